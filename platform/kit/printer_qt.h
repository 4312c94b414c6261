// The kit's printer on Qt Print Support: pages are recorded as they are
// written and rendered when the job ends, into the preview window, onto the
// default printer or into a PDF file.
#pragma once

#include <memory>
#include <string>

#include "platform/kit/core/printer.h"

class QWidget;

namespace kit {

class RichEdit;

// A rich-edit pane's lines as printing reads them.
class PaneLines : public LineSource {
 public:
  explicit PaneLines(const RichEdit& pane) : pane_(pane) {}
  int LineCount() override;
  std::string Line(int n) override;

 private:
  const RichEdit& pane_;
};

class QtPrintService : public PrintService {
 public:
  // Jobs go to the system's default printer, or into a preview window over
  // `previewParent`. A preview needs no printer (it can print to a PDF
  // file); printing directly needs one.
  explicit QtPrintService(QWidget* previewParent = nullptr);
  // Every job is written to the PDF file `pdfPath` (A4, no margins), preview
  // or not; no job when the file cannot be written.
  static std::unique_ptr<QtPrintService> ToPdf(std::string pdfPath);

  std::unique_ptr<Printer> PrintBegin(const std::string& document, bool preview) override;

 private:
  QWidget* previewParent_ = nullptr;
  std::string pdfPath_;
};

}  // namespace kit
