// The print button: the code pane's lines under the row's header, through
// the preview, into a PDF file; no printer gives the message and no job.
#include <QProcess>
#include <QRegularExpression>

#include "tests/wiring/wiring_fixture.h"

namespace wiringtest {
namespace {

using mainwintest::Topic;

// Runs a command line tool and gives its output. A tool that is missing, fails or takes over 20
// seconds is recorded as a test failure and gives an empty string, so the caller goes on.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(20000) || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The page count as pdfinfo reports it, or -1 when there is none to read, which matches no
// expected count.
int PageCount(const std::string& pdf) {
  const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)")
                                        .match(RunTool("pdfinfo", {QString::fromStdString(pdf)}));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

std::string Lines(int count) {
  std::string code;
  for (int i = 1; i <= count; ++i)
    code += (i > 1 ? "\r\n" : "") + std::string("line ") + std::to_string(i);
  return code;
}

class PrintTest : public WiredWindowTest {};

TEST_F(PrintTest, PrintButtonPrintsThePaneUnderTheHeader) {
  struct Case {
    int lines;
    int pages;
  };
  // The two sides of the page break: 82 lines fill one page, and one more starts a second.
  for (const Case c : {Case{82, 1}, Case{83, 2}}) {
    SCOPED_TRACE(c.lines);
    TearDown();
    SetUp();
    StartWired({Topic(101, "alice", "Printed topic", Lines(c.lines))});
    Click(19);
    EXPECT_EQ(PageCount(pdfPath), c.pages);
    const QString text = RunTool("pdftotext", {QString::fromStdString(pdfPath), "-"});
    EXPECT_TRUE(text.contains("Printed topic"));
    // Finding the last line shows that the text was not cut off at the end of a page.
    EXPECT_TRUE(text.contains("line " + QString::number(c.lines)));
    EXPECT_TRUE(ui.Only("alert").empty());
  }
}

TEST_F(PrintTest, NoPrinterSaysSoAndPrintsNothing) {
  StartWired({Topic(101, "alice", "Printed topic", "code")});
  NoPrinters none;
  velmo::WindowServices without{none, client, pickers, server.Host()};
  velmo::WindowCommands other(*window, env, st, without);
  // Attaching again takes the buttons over from the fixture's commands. Those have a working
  // printer, so a click that still reached them would write the PDF file.
  other.Attach();
  Click(19);
  EXPECT_FALSE(std::filesystem::exists(pdfPath));
  ASSERT_EQ(ui.log.size() > 0, true);
  EXPECT_NE(ui.log.back().find("Printer not ready!"), std::string::npos);
}

}  // namespace
}  // namespace wiringtest
