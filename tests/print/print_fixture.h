// A code pane of given lines and a printer that records what it is asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kit/core/printer.h"

namespace printtest {

// Every call is one line of `log`: "begin|doc|preview", "page", "say|row|col|text|font",
// "endpage", "end", "count", "line|n".
struct Log {
  std::vector<std::string> lines;
};

inline std::string Fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

class Pane : public kit::LineSource {
 public:
  Pane(std::vector<std::string> lines, Log* log = nullptr) : lines_(std::move(lines)), log_(log) {}
  int LineCount() override {
    if (log_) log_->lines.push_back("count");
    return int(lines_.size());
  }
  std::string Line(int n) override {
    if (log_) log_->lines.push_back("line|" + std::to_string(n));
    return lines_.at(n - 1);
  }

 private:
  std::vector<std::string> lines_;
  Log* log_;
};

// One printed text.
struct Say {
  double row, col;
  std::string text;
  kit::PrintFont font;
};

class RecordingPrinter : public kit::Printer {
 public:
  RecordingPrinter(Log& log, std::vector<std::vector<Say>>& pages) : log_(log), pages_(pages) {}
  void PageBegin() override {
    log_.lines.push_back("page");
    pages_.emplace_back();
  }
  void PageEnd() override { log_.lines.push_back("endpage"); }
  void InchSay(double row, double col, const std::string& text,
               const kit::PrintFont& font) override {
    log_.lines.push_back("say|" + Fixed(row) + "|" + Fixed(col) + "|" + text);
    if (pages_.empty()) pages_.emplace_back();  // text outside a page: caught by the log
    pages_.back().push_back({row, col, text, font});
  }
  void End() override { log_.lines.push_back("end"); }

 private:
  Log& log_;
  std::vector<std::vector<Say>>& pages_;
};

class RecordingService : public kit::PrintService {
 public:
  std::unique_ptr<kit::Printer> PrintBegin(const std::string& document, bool preview) override {
    log.lines.push_back("begin|" + document + "|" + (preview ? "preview" : "direct"));
    if (noPrinter) return nullptr;
    return std::make_unique<RecordingPrinter>(log, pages);
  }

  Log log;
  std::vector<std::vector<Say>> pages;
  bool noPrinter = false;
};

// Lines "1", "2", ... "n".
inline std::vector<std::string> Numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

}  // namespace printtest
