// A run-time error inside an event handler reaches the error report once and
// ends the process with a failure status; nothing after the handler runs.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "platform/kit/reporting_app.h"
#include "tests/mainwin/window_fixture.h"
#include "tests/support/child.h"

namespace mainwintest {
namespace {

// A window whose every paint fails, as a grid over a damaged file does: the
// window repaints while the error dialog is up.
class FailingWindow : public QDialog {
 protected:
  void paintEvent(QPaintEvent*) override {
    throw std::runtime_error("table damaged: SAMPLES1.DBF");
  }
};

VELMO_CHILD(failing_handler) {
  int argc = 1;
  char name[] = "velmo_child";
  char* argv[] = {name, nullptr};
  kit::ReportingApplication app(argc, argv, args.at(0));
  // Each error dialog is answered a moment after it shows, so that the
  // window behind it has repainted meanwhile.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w);
          box && box->isVisible() && !box->property("seen").toBool()) {
        box->setProperty("seen", true);
        testsupport::TellParent("shown " + box->text().replace('\n', '|').toStdString());
        QTimer::singleShot(200, box, [box] {
          for (QWidget* other : QApplication::topLevelWidgets()) other->update();
          QTimer::singleShot(100, box, [box] { box->accept(); });
        });
      }
  });
  answer.start(10);
  FailingWindow window;
  const int result = window.exec();
  testsupport::TellParent("ended " + std::to_string(result));
  return 0;
}

TEST(ReportingApplication, AnErrorInAHandlerIsShownAndLoggedOnceAndEndsTheProcessWithFailure) {
  const std::string folder = testsupport::MakeTempDir("errors");
  testsupport::Child child("failing_handler", {folder});
  EXPECT_EQ(child.ReadLine(), "shown table damaged: SAMPLES1.DBF||The program ends.");
  // No second dialog, and the window's loop does not go on after it.
  EXPECT_EQ(child.ReadLine(), "");
  EXPECT_EQ(child.Wait(), kit::kErrorExitCode);
  const std::string log = ReadBytes(folder + "error.log");
  EXPECT_NE(log.find("table damaged: SAMPLES1.DBF"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace mainwintest
