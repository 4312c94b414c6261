/*
 * Writes run-time errors to a log in a fresh temporary folder, shows them in a dialog, and checks
 * both against exact text. AppendErrorLog is called directly with fixed times, while
 * RunReportingErrors gets a body that throws and then one that returns. The dialog blocks its
 * caller, so the hook that reads and closes it must be set up before the throwing call.
 */
#include "platform/kit/error_report.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <stdexcept>

#include "tests/kit/kit_fixtures.h"
#include "tests/kit/qt_app.h"

namespace {

// A log that cannot be opened reads as "<missing>", so it can't be mistaken for an empty one.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads the error dialog that comes up next and closes it.
void CloseErrorDialog(QString* text) {
  kittest::WhenModalShows([text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    *text = box->text();
    box->accept();
  });
}

TEST(ErrorReport, AppendsDatedLinesAndKeepsEarlierOnes) {
  const QString dir = kittest::TempFolder();
  const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
  ASSERT_TRUE(kit::AppendErrorLog(dir.toStdString(), "first", when));
  // Sixty seconds later gives 05:07:07. The CR LF inside the message becomes one blank, which
  // keeps one entry to one line, and the byte E9 is written unchanged.
  ASSERT_TRUE(kit::AppendErrorLog(dir.toStdString(), "two\r\nlines \xE9", when.addSecs(60)));
  EXPECT_EQ(ReadAll(dir + "error.log"),
            "04/03/2026 05:06:07  first\n04/03/2026 05:07:07  two lines \xE9\n");
}

TEST(ErrorReport, WritesIntoAnExistingLogOfAnotherCase) {
  const QString dir = kittest::TempFolder();
  {
    QFile f(dir + "ERROR.LOG");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old\n");
  }
  // No time is passed here, so only the start and the end of the log can be compared.
  ASSERT_TRUE(kit::AppendErrorLog(dir.toStdString(), "new"));
  EXPECT_TRUE(ReadAll(dir + "ERROR.LOG").startsWith("old\n"));
  EXPECT_TRUE(ReadAll(dir + "ERROR.LOG").endsWith("  new\n"));
  EXPECT_FALSE(QFile::exists(dir + "error.log"));
}

TEST(ErrorReport, MissingFolderIsNoCrash) {
  EXPECT_FALSE(kit::AppendErrorLog("/nonexistent/velmo/folder/", "x"));
}

TEST(ErrorReport, ExceptionAtTheTopIsShownOnceAndLogged) {
  const QString dir = kittest::TempFolder();
  QString shown;
  CloseErrorDialog(&shown);
  int code = kit::RunReportingErrors(dir.toStdString(), []() -> int {
    throw std::runtime_error("Memo file missing: SAMPLES1.FPT");
  });
  EXPECT_EQ(code, 1);
  // The dialog says that the program ends; the log holds the message alone.
  EXPECT_EQ(shown, "Memo file missing: SAMPLES1.FPT\n\nThe program ends.");
  EXPECT_TRUE(ReadAll(dir + "error.log").endsWith("  Memo file missing: SAMPLES1.FPT\n"));

  EXPECT_EQ(kit::RunReportingErrors(dir.toStdString(), [] { return 0; }), 0);
  // The run that returned 0 added no line.
  EXPECT_EQ(ReadAll(dir + "error.log").count('\n'), 1);
}

}  // namespace
