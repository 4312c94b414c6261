/*
 * Prints a sample in one run. All lines are first copied from the pane, then page 1 is printed
 * with the header, and further pages follow while lines remain. One index runs through both page
 * loops, so 200 lines give pages of 82, 85 and 33.
 */
#include "velmo/printbox.h"

#include <cstdio>
#include <vector>

#include "velmo/routines.h"

namespace velmo {

namespace {

// The counts keep the text above the page number at 11.10 inches: the last line falls at 0.90 + 81
// * 0.12 = 10.62 on page 1 and at 0.50 + 84 * 0.12 = 10.58 on later pages.
constexpr int kFirstPageLines = 82;
constexpr int kNextPageLines = 85;
constexpr size_t kMaxLineLength = 255;  // what the pane's line read returns at most
constexpr double kLineStep = 0.12;
constexpr double kLeft = 0.95;

std::string DateText(const os::Ymd& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
  return buf;
}

}  // namespace

void PRINTBOX(PrintEnv& env, bool lPreview, kit::LineSource& oCode, const std::string& cPrnTitle,
              const std::string& cPrnAuthor, const std::string& cPrnLink,
              const std::string& cPrnDate) {
  // The fonts belong to this print run only.
  const kit::PrintFont oHeadFont{"Arial", -60, true};
  const kit::PrintFont oLineFont{"Arial", -60, false};

  std::unique_ptr<kit::Printer> oPrn = env.printers.PrintBegin("FWH SAMPLE FILE", lPreview);
  if (!oPrn) {
    env.ui.MsgStop("Printer not ready!");
    return;
  }

  // Every line is read before anything is printed.
  std::vector<std::string> lines;
  int nLines = oCode.LineCount();
  for (int n = 1; n <= nLines; ++n) {
    std::string line = oCode.Line(n);
    // Cuts by bytes: a line of 300 keeps its first 255, and the rest is not carried over.
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
    lines.push_back(std::move(line));
  }

  auto pageNumber = [&](int nPage) {
    oPrn->InchSay(11.10, 4.00, "Page :  " + std::to_string(nPage), oHeadFont);
  };

  // Page 1, always printed, with the header.
  oPrn->PageBegin();
  oPrn->InchSay(0.40, kLeft, cPrnTitle, oHeadFont);
  oPrn->InchSay(0.52, kLeft, TrimRight(cPrnAuthor) + "    Date : " + cPrnDate, oHeadFont);
  oPrn->InchSay(0.64, kLeft, cPrnLink, oHeadFont);
  oPrn->InchSay(0.64, 6.80, "Date : " + DateText(env.clock.Today()), oHeadFont);
  size_t next = 0;
  // With no lines this loop does nothing, and page 1 carries just the header and its number.
  for (int i = 0; i < kFirstPageLines && next < lines.size(); ++i, ++next)
    oPrn->InchSay(0.90 + i * kLineStep, kLeft, lines[next], oLineFont);
  int nPage = 1;
  pageNumber(nPage);
  oPrn->PageEnd();

  while (next < lines.size()) {
    oPrn->PageBegin();
    for (int i = 0; i < kNextPageLines && next < lines.size(); ++i, ++next)
      oPrn->InchSay(0.50 + i * kLineStep, kLeft, lines[next], oLineFont);
    pageNumber(++nPage);
    oPrn->PageEnd();
  }

  oPrn->End();
}

}  // namespace velmo
