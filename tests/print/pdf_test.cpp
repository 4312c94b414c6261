// Prints through the Qt printer into real PDF files and reads them back with
// poppler's pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "platform/kit/printer_qt.h"
#include "platform/kit/rich_edit.h"
#include "print_fixture.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_test_app.h"
#include "velmo/printbox.h"

namespace {

// A tool that cannot start, runs beyond 20 seconds, crashes or returns a nonzero code is reported
// as a test failure, and the caller gets an empty string.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed (is poppler-utils installed?): "
                  << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

int PageCount(const std::string& pdf) {
  QString info = RunTool("pdfinfo", {QString::fromStdString(pdf)});
  QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
  // No page count gives -1, which matches no expected count, so a failed tool cannot pass for an
  // empty document.
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of the pages, blanks collapsed (the PDF keeps positions, not
// blanks). The crop box reaches far beyond the paper, so that text running
// off the page is read too.
QString Text(const std::string& pdf) {
  QString text = RunTool("pdftotext", {"-layout", "-x", "0", "-y", "0", "-W", "30000", "-H",
                                       "30000", QString::fromStdString(pdf), "-"});
  // Only blanks are merged; line ends and form feeds stay, and the tests use them to find the end
  // of a line and of a page.
  return text.replace(QRegularExpression(" +"), " ");
}

class PdfTest : public testing::Test {
 protected:
  // Prints straight to the file `pdf` with no preview. PrintEnv is built from the service, the
  // fake ui and the fake clock, and messages shown to the user end up in ui.log, where the tests
  // look for them.
  void Print(const std::string& pdf, std::vector<std::string> lines) {
    auto service = kit::QtPrintService::ToPdf(pdf);
    velmo::PrintEnv env{*service, ui, clock};
    printtest::Pane pane(std::move(lines));
    velmo::PRINTBOX(env, true, pane, "Printing a sample", "Jane Doe  ", "http://localhost/t=7",
                    "01/02/2023");
  }

  QApplication& app = TestApp();
  std::string folder = testsupport::MakeTempDir();
  testsupport::FakeUi ui;
  testsupport::FakeClock clock;
};

TEST_F(PdfTest, PageCounts) {
  for (auto [lines, pages] :
       std::vector<std::pair<int, int>>{{0, 1}, {82, 1}, {83, 2}, {167, 2}, {168, 3}}) {
    SCOPED_TRACE(testing::Message() << lines << " lines");
    std::string pdf = folder + "p" + std::to_string(lines) + ".pdf";
    Print(pdf, printtest::Numbered(lines));
    EXPECT_EQ(PageCount(pdf), pages);
  }
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(PdfTest, HeaderPageNumbersAndLinesOnThePages) {
  std::string pdf = folder + "sample.pdf";
  std::string longLine;
  // Each piece has ten characters, so piece i starts at 10 * i. Piece 25, the Z one, starts at
  // 250, which puts the cut after 255 characters in its middle.
  for (int i = 0; i < 30; ++i) longLine += "w" + std::string(8, char('A' + i % 26)) + ".";
  longLine.resize(300);  // characters 251 .. 254 are "ZZZZ", 255 on are cut
  ASSERT_EQ(longLine.substr(250, 10), "wZZZZZZZZ.");
  std::vector<std::string> lines = printtest::Numbered(168);
  // The literal is split because a hex escape takes in every hex digit that follows: "\xDFe" would
  // be read as one number. Replacing lines instead of adding them keeps the total at 168 and so
  // the page breaks.
  lines[1] =
      "Gr\xFC\xDF"
      "e \x80 5";  // Windows-1252: u-umlaut, sharp s, euro
  lines[2] = longLine;
  Print(pdf, lines);
  ASSERT_EQ(PageCount(pdf), 3);
  EXPECT_TRUE(RunTool("pdfinfo", {QString::fromStdString(pdf)}).contains("FWH SAMPLE FILE"));

  QStringList pages = Text(pdf).split('\f');
  // pdftotext ends each page with a form feed, so the split leaves an extra piece after the last
  // page.
  ASSERT_GE(pages.size(), 3);
  EXPECT_TRUE(pages[0].contains("Printing a sample"));
  EXPECT_TRUE(pages[0].contains("Jane Doe Date : 01/02/2023"));
  EXPECT_TRUE(pages[0].contains("http://localhost/t=7"));
  EXPECT_TRUE(pages[0].contains("Date : 21/12/2026"));
  EXPECT_TRUE(pages[0].contains(QString::fromUtf8("Grüße € 5")));
  // The line end right after character 255 shows that nothing more was printed on that line.
  EXPECT_TRUE(pages[0].contains(QString::fromStdString(longLine.substr(0, 255) + "\n")));
  EXPECT_FALSE(pages[0].contains(QString::fromStdString(longLine.substr(0, 256))));
  EXPECT_TRUE(pages[0].contains("line 82"));
  EXPECT_FALSE(pages[0].contains("line 83"));
  EXPECT_TRUE(pages[1].contains("line 83"));
  EXPECT_TRUE(pages[1].contains("line 167"));
  EXPECT_TRUE(pages[2].contains("line 168"));
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(pages[p].contains(QString("Page : %1").arg(p + 1))) << p;
    // The title belongs to the first page alone; for page 0 this check holds by itself.
    EXPECT_FALSE(pages[p].contains("Printing a sample") && p > 0);
  }
}

TEST_F(PdfTest, PrintsTheLinesOfACodePane) {
  kit::RichEdit pane(nullptr, 0, 0, 300, 200, QFont());
  std::string wide(300, 'q');
  pane.SetText("FUNCTION Main()\r\n" + wide + "\r\n\r\nRETURN NIL");
  printtest::RecordingService service;
  velmo::PrintEnv env{service, ui, clock};
  kit::PaneLines lines(pane);
  velmo::PRINTBOX(env, true, lines, "T", "A", "L", "D");
  ASSERT_EQ(service.pages.size(), 1u);
  std::vector<std::string> code;
  // The header is set in bold and the code is not, so the font tells them apart.
  for (const printtest::Say& s : service.pages[0])
    if (!s.font.bold) code.push_back(s.text);
  // The 300 characters are cut to 255, and the empty line between the two line ends keeps its
  // place.
  EXPECT_EQ(code,
            (std::vector<std::string>{"FUNCTION Main()", wide.substr(0, 255), "", "RETURN NIL"}));
}

TEST_F(PdfTest, UnwritableFileIsNoPrinter) {
  Print(folder + "no/such/folder/x.pdf", printtest::Numbered(3));
  // The full log is compared, so the failure must be told exactly once and with nothing beside it.
  EXPECT_EQ(ui.log, (std::vector<std::string>{"stop|Stop|Printer not ready!"}));
}

TEST_F(PdfTest, PreviewOpensAWindowThatDoesNotBlock) {
  kit::QtPrintService service;
  velmo::PrintEnv env{service, ui, clock};
  printtest::Pane pane(printtest::Numbered(100));
  velmo::PRINTBOX(env, true, pane, "T", "A", "L", "D");  // returns with the preview open
  QPrintPreviewDialog* preview = nullptr;
  // PRINTBOX hands back no window, so the preview is looked for among the visible top-level ones.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible()) preview = d;
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(preview->isModal());
  EXPECT_EQ(preview->windowTitle(), "FWH SAMPLE FILE");
  auto* view = preview->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(view, nullptr);
  // The preview may lay out its pages only once events run, so the count is polled. 100 lines need
  // two pages: 82 and then 18.
  QTRY_COMPARE_WITH_TIMEOUT(view->pageCount(), 2, 5000);
  // The guard turns null when the dialog is destroyed, so the wait below proves that closing
  // deletes the window and does not merely hide it.
  QPointer<QPrintPreviewDialog> guard(preview);
  preview->close();
  QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
  EXPECT_TRUE(ui.log.empty());
}

}  // namespace
