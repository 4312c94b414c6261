// The kit's printer, as the system's routines print through it. The Qt
// implementation is kit::QtPrintService (platform/kit/printer_qt.h); tests
// record the calls instead. Texts are Windows-1252.
#pragma once

#include <memory>
#include <string>

namespace kit {

// A print font: face, height as the kit gives it (negative: the character
// height in printer device units) and weight.
struct PrintFont {
  std::string face;
  int height = 0;
  bool bold = false;
};

// A print job that has a device to print on.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void PageBegin() = 0;
  virtual void PageEnd() = 0;
  // Writes `text` with its top-left corner `row` inches from the top and
  // `col` inches from the left of the page.
  virtual void InchSay(double row, double col, const std::string& text, const PrintFont& font) = 0;
  // Ends the job: shows the preview, or sends the pages to the printer.
  virtual void End() = 0;
};

class PrintService {
 public:
  virtual ~PrintService() = default;
  // Starts a job on the default printer, with no printer dialog. With
  // `preview` the pages are shown in a preview window (not modal) from which
  // the user prints. nullptr when there is no printer to print on.
  virtual std::unique_ptr<Printer> PrintBegin(const std::string& document, bool preview) = 0;
};

// A text pane's lines as printing reads them.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual int LineCount() = 0;
  // Line `n` (1-based) without its line end.
  virtual std::string Line(int n) = 0;
};

}  // namespace kit
