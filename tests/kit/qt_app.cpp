/*
 * Registers an environment that creates the QApplication before the first test and deletes it
 * after the last one, and finds or answers windows for tests that are blocked in a modal loop.
 */
#include "tests/kit/qt_app.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace kittest {
namespace {

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to argc and argv, so both must outlive SetUp().
    static int argc = 1;
    static char name[] = "test_kit";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

// Runs before main(); googletest then owns the environment and deletes it.
[[maybe_unused]] testing::Environment* const g_env =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QWidget* FindWindow(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (name.isEmpty() ? w->isModal() || w->windowModality() != Qt::NonModal
                       : w->objectName() == name)
      return w;
  }
  return nullptr;
}

void WhenModalShows(const std::function<void(QWidget*)>& fn) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    // Stopped before `fn` runs, because `fn` may spin an event loop in which another timeout would
    // call it again.
    timer->stop();
    timer->deleteLater();
    fn(w);
  });
  timer->start();
}

}  // namespace kittest
