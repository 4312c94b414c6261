/*
 * Runs PRINTBOX against recording fakes and checks page breaks, positions, fonts, header texts and
 * the order of calls. The fixture joins a print service, a user interface and a clock into one
 * environment, and its Print helpers add fixed topic details, so a test chooses just the code
 * lines and the preview flag. The outcome is then read from service.pages, the texts grouped by
 * page, or from service.log, the sequence of calls. Both grow with each print, so a test that
 * prints repeatedly must clear what it reads.
 */
#include "velmo/printbox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "print_fixture.h"
#include "tests/support/fakes.h"

namespace {

using printtest::Fixed;
using printtest::Numbered;
using printtest::Pane;
using printtest::RecordingService;
using printtest::Say;

class PrintBoxTest : public testing::Test {
 protected:
  void Print(kit::LineSource& pane, bool preview = true) {
    // The author ends in five blanks, while the expected header has four between name and date, so
    // the padding has to be trimmed first.
    velmo::PRINTBOX(env, preview, pane, "Title of the topic", "Some Author     ",
                    "http://localhost/viewtopic.php?t=42", "03/05/2024");
  }
  void Print(std::vector<std::string> lines) {
    Pane pane(std::move(lines));
    Print(pane);
  }
  // The code lines of a page (everything in the line font).
  std::vector<Say> CodeLines(size_t page) {
    std::vector<Say> out;
    // Relies on the header and the page number being bold, which FirstPageHeaderAndFonts checks.
    for (const Say& s : service.pages.at(page))
      if (!s.font.bold) out.push_back(s);
    return out;
  }
  std::string PageNumberOf(size_t page) {
    for (const Say& s : service.pages.at(page))
      if (s.row == 11.10 && s.col == 4.00) return s.text;
    return "(none)";
  }

  RecordingService service;
  testsupport::FakeUi ui;
  testsupport::FakeClock clock;
  // Must stay below the three fakes: members are initialised in declaration order, and env is
  // built from them.
  velmo::PrintEnv env{service, ui, clock};
};

TEST_F(PrintBoxTest, PagesHold82LinesThen85) {
  struct Case {
    int lines;
    std::vector<size_t> perPage;
  };
  // The counts sit on both sides of each page break: 82 + 85 = 167 fills two pages, 168 opens a
  // third. No lines still give one page.
  std::vector<Case> cases = {
      {0, {0}},        {1, {1}},           {82, {82}},          {83, {82, 1}},
      {167, {82, 85}}, {168, {82, 85, 1}}, {252, {82, 85, 85}}, {253, {82, 85, 85, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines");
    service.pages.clear();
    Print(Numbered(c.lines));
    ASSERT_EQ(service.pages.size(), c.perPage.size());
    int expectNext = 1;
    for (size_t p = 0; p < c.perPage.size(); ++p) {
      std::vector<Say> code = CodeLines(p);
      ASSERT_EQ(code.size(), c.perPage[p]) << "page " << p + 1;
      // Page 1 starts lower to leave room for the header. Its last row is 0.90 + 81 * 0.12 =
      // 10.62, a later page's 0.50 + 84 * 0.12 = 10.58, both above the number at 11.10.
      double top = p == 0 ? 0.90 : 0.50;
      for (size_t i = 0; i < code.size(); ++i) {
        EXPECT_EQ(code[i].text, "line " + std::to_string(expectNext++));
        // Compared as two-decimal text, since repeated sums of 0.12 need not equal the product bit
        // for bit.
        EXPECT_EQ(Fixed(code[i].row), Fixed(top + 0.12 * i));
        EXPECT_EQ(code[i].col, 0.95);
      }
      EXPECT_EQ(PageNumberOf(p), "Page :  " + std::to_string(p + 1));
    }
    EXPECT_EQ(expectNext, c.lines + 1);
  }
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(PrintBoxTest, FirstPageHeaderAndFonts) {
  clock.today = {2025, 1, 7};
  Print(Numbered(90));
  // Header texts, in order, on page 1 only.
  std::vector<std::string> expected = {
      "say|0.40|0.95|Title of the topic",
      "say|0.52|0.95|Some Author    Date : 03/05/2024",
      "say|0.64|0.95|http://localhost/viewtopic.php?t=42",
      "say|0.64|6.80|Date : 07/01/2025",
  };
  std::vector<std::string> log = service.log.lines;
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "begin|FWH SAMPLE FILE|preview");
  EXPECT_EQ(log[1], "page");
  EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.begin() + 6), expected);
  for (size_t p = 0; p < service.pages.size(); ++p) {
    for (const Say& s : service.pages[p]) {
      EXPECT_EQ(s.font.face, "Arial");
      EXPECT_EQ(s.font.height, -60);
      // Rows below 0.9 are header on page 1, but later pages have code from 0.50 on, so there the
      // number's row alone counts.
      bool header = s.row < 0.9 || s.row == 11.10;
      if (p > 0) header = s.row == 11.10;
      EXPECT_EQ(s.font.bold, header) << s.text;
    }
  }
  EXPECT_EQ(service.pages[1].size(), 8u + 1u);  // the rest of the lines and the number
}

TEST_F(PrintBoxTest, EmptyPaneStillPrintsTheHeaderPage) {
  Print(std::vector<std::string>{});
  std::vector<std::string> expected = {
      "begin|FWH SAMPLE FILE|preview",
      "page",
      "say|0.40|0.95|Title of the topic",
      "say|0.52|0.95|Some Author    Date : 03/05/2024",
      "say|0.64|0.95|http://localhost/viewtopic.php?t=42",
      "say|0.64|6.80|Date : 21/12/2026",
      "say|11.10|4.00|Page :  1",
      "endpage",
      "end",
  };
  EXPECT_EQ(service.log.lines, expected);
}

TEST_F(PrintBoxTest, LongLinesAreCutAt255Characters) {
  std::string l300(300, 'x');
  // A repeating alphabet shows a cut at the wrong end, which equal characters would hide.
  for (size_t i = 0; i < l300.size(); ++i) l300[i] = char('a' + i % 26);
  std::string l255 = l300.substr(0, 255), l256 = l300.substr(0, 256);
  // Bytes of Windows-1252 text count one each.
  std::string accents(260, '\xE9');
  Print({l300, l255, l256, accents, ""});
  std::vector<Say> code = CodeLines(0);
  ASSERT_EQ(code.size(), 5u);
  EXPECT_EQ(code[0].text, l255);
  EXPECT_EQ(code[1].text, l255);
  EXPECT_EQ(code[2].text, l255);
  EXPECT_EQ(code[3].text, std::string(255, '\xE9'));
  EXPECT_EQ(code[4].text, "");
}

TEST_F(PrintBoxTest, LinesAreReadBeforeAnythingIsPrinted) {
  // Pane and printer share one log, which makes the order of reading and printing visible.
  Pane pane(Numbered(3), &service.log);
  Print(pane, false);
  std::vector<std::string> head(service.log.lines.begin(), service.log.lines.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"begin|FWH SAMPLE FILE|direct", "count", "line|1",
                                            "line|2", "line|3", "page"}));
  EXPECT_EQ(service.log.lines.back(), "end");
  // Every page is closed before the next begins.
  int open = 0;
  for (const std::string& l : service.log.lines) {
    if (l == "page") {
      EXPECT_EQ(open++, 0);
    } else if (l == "endpage") {
      EXPECT_EQ(--open, 0);
    } else if (l.rfind("say|", 0) == 0) {
      EXPECT_EQ(open, 1) << l;
    }
  }
}

TEST_F(PrintBoxTest, NoPrinterStopsWithAMessage) {
  service.noPrinter = true;
  // The logging pane proves that no line is even counted once the printer is refused.
  Pane pane(Numbered(5), &service.log);
  Print(pane);
  EXPECT_EQ(ui.log, (std::vector<std::string>{"stop|Stop|Printer not ready!"}));
  EXPECT_EQ(service.log.lines, (std::vector<std::string>{"begin|FWH SAMPLE FILE|preview"}));
  EXPECT_TRUE(service.pages.empty());
}

}  // namespace
