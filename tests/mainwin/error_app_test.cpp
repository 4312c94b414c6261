// A run-time error inside an event handler reaches the error report and
// ends the program's event loops.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

#include "platform/kit/reporting_app.h"
#include "tests/mainwin/window_fixture.h"
#include "tests/support/child.h"

namespace mainwintest {
namespace {

// A window whose first paint fails.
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
  // The error dialog is answered as soon as it shows.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        testsupport::TellParent("shown " + box->text().toStdString());
        box->accept();
      }
  });
  answer.start(10);
  FailingWindow window;
  const int result = window.exec();
  testsupport::TellParent("ended " + std::to_string(result));
  return 0;
}

TEST(ReportingApplication, AnErrorInAHandlerIsReportedAndEndsTheLoops) {
  const std::string folder = testsupport::MakeTempDir("errors");
  testsupport::Child child("failing_handler", {folder});
  EXPECT_EQ(child.ReadLine(), "shown table damaged: SAMPLES1.DBF");
  EXPECT_EQ(child.ReadLine(), "ended 0");
  EXPECT_EQ(child.Wait(), 0);
  const std::string log = ReadBytes(folder + "error.log");
  EXPECT_NE(log.find("table damaged: SAMPLES1.DBF"), std::string::npos) << log;
}

}  // namespace
}  // namespace mainwintest
