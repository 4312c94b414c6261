/*
 * Records a print job in memory and renders it in one go. PrintBegin picks the output and hands
 * back a QtPrinter, PageBegin and InchSay fill its page list, and End replays the list through
 * Render on a QPrinter set up for that output. No page is drawn before End. Positions stay in
 * inches until Render, so the same list serves every output.
 */
#include "platform/kit/printer_qt.h"

#include <cstdlib>
#include <vector>

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/kit/fonts.h"
#include "platform/kit/qt_text.h"
#include "platform/kit/rich_edit.h"

namespace kit {

namespace {

// Printer device units per inch: the kit's font heights are device units,
// and at this resolution a height of 60 is a tenth of an inch, as on the
// common office printers.
constexpr int kResolution = 600;

struct TextItem {
  double row, col;
  QString text;
  PrintFont font;
};
using Page = std::vector<TextItem>;

QFont ToQFont(const PrintFont& f) {
  // A negative height is the character height, a positive one the cell
  // height; both are taken as the character height in device units here.
  return MakeFont(QString::fromStdString(f.face), std::abs(f.height), f.bold);
}

void Render(QPrinter* printer, const std::vector<Page>& pages) {
  QPainter painter;
  if (!painter.begin(printer)) return;
  double dpiX = printer->logicalDpiX(), dpiY = printer->logicalDpiY();
  for (size_t i = 0; i < pages.size(); ++i) {
    // begin() has already opened the first page, so three pages need two calls.
    if (i > 0) printer->newPage();
    for (const TextItem& item : pages[i]) {
      QFont font = ToQFont(item.font);
      painter.setFont(font);
      // Measured for the printer, not the screen. drawText places the baseline, so the ascent is
      // added to make the row the top of the text: at 600 dots per inch, row 2 puts the top at
      // 1200.
      QFontMetricsF metrics(font, printer);
      painter.drawText(QPointF(item.col * dpiX, item.row * dpiY + metrics.ascent()), item.text);
    }
  }
  painter.end();
}

// Must run before a painter begins on the printer, as a later change of resolution does not affect
// the job.
void SetUp(QPrinter& printer, const std::string& document) {
  printer.setResolution(kResolution);
  printer.setDocName(FromCp1252(document));
}

enum class Output { Preview, Printer, Pdf };

class QtPrinter : public Printer {
 public:
  QtPrinter(Output output, std::string document, std::string pdfPath, QWidget* parent)
      : output_(output),
        document_(std::move(document)),
        pdfPath_(std::move(pdfPath)),
        parent_(parent) {}

  void PageBegin() override {
    pages_.emplace_back();
    open_ = true;
  }
  // The recorded page stays as it is; an InchSay after this starts a new one.
  void PageEnd() override { open_ = false; }
  void InchSay(double row, double col, const std::string& text, const PrintFont& font) override {
    if (!open_) PageBegin();  // text outside a page starts one
    pages_.back().push_back({row, col, FromCp1252(text), font});
  }

  void End() override {
    if (ended_) return;
    ended_ = true;
    switch (output_) {
      case Output::Pdf: {
        QPrinter printer(QPrinter::HighResolution);
        SetUp(printer, document_);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdfPath_));
        // Without margins, row 0 and column 0 meet at the corner of the sheet.
        printer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        Render(&printer, pages_);
        break;
      }
      case Output::Printer: {
        QPrinter printer(QPrinter::HighResolution);
        SetUp(printer, document_);
        Render(&printer, pages_);
        break;
      }
      case Output::Preview: {
        // The preview outlives this call (it is not modal): it owns its
        // printer and a copy of the pages, and deletes both when closed.
        auto* printer = new QPrinter(QPrinter::HighResolution);
        SetUp(*printer, document_);
        auto* dialog = new QPrintPreviewDialog(printer, parent_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setWindowTitle(FromCp1252(document_));
        // paintRequested can come again, for instance when the user changes the page setup, so the
        // lambda redraws from its own copy; this QtPrinter may be gone by then.
        QObject::connect(dialog, &QPrintPreviewDialog::paintRequested,
                         [pages = pages_](QPrinter* p) { Render(p, pages); });
        // A QPrinter is not a QObject and cannot be a child of the dialog, so its deletion hangs
        // on the dialog's destroyed signal.
        QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
        dialog->show();
        break;
      }
    }
  }

 private:
  Output output_;
  std::string document_;
  std::string pdfPath_;
  QWidget* parent_;
  std::vector<Page> pages_;
  bool open_ = false;
  bool ended_ = false;
};

}  // namespace

int PaneLines::LineCount() {
  return pane_.LineCount();
}

std::string PaneLines::Line(int n) {
  return pane_.Line(n);
}

QtPrintService::QtPrintService(QWidget* previewParent) : previewParent_(previewParent) {}

std::unique_ptr<QtPrintService> QtPrintService::ToPdf(std::string pdfPath) {
  auto service = std::make_unique<QtPrintService>();
  service->pdfPath_ = std::move(pdfPath);
  return service;
}

// Returns null when the job cannot start, so the result needs a test before use. A PDF path
// overrides `preview`, and the preview is chosen before the test for a default printer because it
// works without one.
std::unique_ptr<Printer> QtPrintService::PrintBegin(const std::string& document, bool preview) {
  if (!pdfPath_.empty()) {
    QFile file(QString::fromStdString(pdfPath_));
    // Opening for writing tries the path before anything is recorded, and creates the file or
    // empties an existing one. The file is closed again on return, and End writes the PDF under
    // the same name.
    if (!file.open(QIODevice::WriteOnly)) return nullptr;
    return std::make_unique<QtPrinter>(Output::Pdf, document, pdfPath_, nullptr);
  }
  if (preview) return std::make_unique<QtPrinter>(Output::Preview, document, "", previewParent_);
  if (QPrinterInfo::defaultPrinter().isNull()) return nullptr;
  return std::make_unique<QtPrinter>(Output::Printer, document, "", nullptr);
}

}  // namespace kit
