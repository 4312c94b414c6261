/*
 * Paints the setup dialog's small preview boxes and gives its sample grid its colours. PaintBox
 * handles border, clipping and tip, and leaves the picture to a callback, which can use DRAW_COL
 * or DRAW_BMP because the painter's origin already lies at the client area's corner. For the grid,
 * ApplyColors installs rules that look up the colour slots while painting, along with a few
 * colours passed as fixed values. SHOW_XBRW sets the full look, and SHOW_NEWBRW repeats just the
 * colours.
 */
#include "setup/previews.h"

#include <QHelpEvent>
#include <QImage>
#include <QPaintEvent>
#include <QToolTip>
#include <cmath>
#include <optional>

#include "platform/kit/colorref.h"
#include "platform/kit/core/text_rules.h"
#include "platform/kit/image_file.h"
#include "platform/kit/qt_text.h"
#include "platform/kit/tooltip.h"
#include "platform/os/files.h"

namespace setup {

PaintBox::PaintBox(QWidget* parent, Painted painted)
    : QWidget(parent), painted_(std::move(painted)) {}

void PaintBox::SetTip(const std::string& text, const std::string& title) {
  tipText_ = text;
  tipTitle_ = title;
  // Only an untitled tip is given to Qt; a titled one is shown by event(), which tests tipTitle_
  // for this.
  if (title.empty()) setToolTip(kit::FromCp1252(text));
}

void PaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (painted_) {
    // The save and restore keep the callback's pen, clip and offset away from the border drawn
    // below. Client() is in widget coordinates, so the clip is set before the translation;
    // afterwards the callback's (0, 0) is the widget's (1, 1).
    p.save();
    p.setClipRect(Client());
    p.translate(Client().topLeft());
    painted_(*this, p);
    p.restore();
  }
  p.setPen(Qt::black);
  // A one pixel pen draws the right and bottom edges just outside the rectangle's size, hence the
  // -1: in a 100 x 50 box they fall on column 99 and row 49, the last visible ones.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool PaintBox::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip && !tipTitle_.empty()) {
    auto* help = static_cast<QHelpEvent*>(e);
    kit::ShowTip({tipText_, tipTitle_}, help->globalPos() + QPoint(0, 20));
    // Returning true marks the event as handled, so Qt's own tooltip handling does not run as
    // well.
    return true;
  }
  if (e->type() == QEvent::Leave && !tipTitle_.empty()) kit::HideTip();
  return QWidget::event(e);
}

void DRAW_COL(PaintBox& oPicture, QPainter& hDC, kit::ColorRef nColor) {
  hDC.fillRect(QRect(QPoint(0, 0), oPicture.Client().size()), kit::FromColorRef(nColor));
}

namespace {

// A null image is the one answer for a blank name, a file not found and a file Qt can't read, so
// callers need only test isNull. Trailing blanks are cut before the name is looked up.
QImage LoadImage(const std::string& cImgPath, const std::string& name) {
  std::string trimmed = kit::TrimRight(name);
  if (trimmed.empty()) return {};
  std::optional<std::string> path = os::FindNoCase(cImgPath, trimmed);
  if (!path) return {};
  return QImage(kit::FromCp1252(*path));
}

}  // namespace

void DRAW_BMP(PaintBox& oPicture, const std::string& cImgPath, QPainter& hDC, int nPreviewMode,
              bool lDirect, kit::ColorRef nColor1, kit::ColorRef nColor2, double nGradPos,
              const std::string& cImageFile, const std::string& cImageFile2) {
  const QSize size = oPicture.Client().size();
  const QRect area(QPoint(0, 0), size);
  switch (nPreviewMode) {
    case 1:
      hDC.fillRect(area, kit::FromColorRef(nColor1));
      break;
    case 2:
      // The second band has the colours swapped, so the bands meet in nColor2 and nColor1 lies at
      // both outer ends.
      kit::GradientFill(hDC, area, {{nGradPos, nColor1, nColor2}, {nGradPos, nColor2, nColor1}},
                        lDirect);
      break;
    case 3: {
      QImage tile = LoadImage(cImgPath, cImageFile);
      // This also protects the loops below: a null image has width and height 0, and they would
      // never advance.
      if (tile.isNull()) break;
      // The last tiles may overhang and are cut by the clip set in paintEvent: a 50 wide tile in a
      // 120 wide area is drawn at 0, 50 and 100.
      for (int row = 0; row < size.height(); row += tile.height())
        for (int col = 0; col < size.width(); col += tile.width()) hDC.drawImage(col, row, tile);
      break;
    }
    case 4: {
      QImage image = LoadImage(cImgPath, cImageFile);
      if (!image.isNull()) hDC.drawImage(area, image);
      break;
    }
    case 5: {
      QImage image = LoadImage(cImgPath, cImageFile2);
      if (image.isNull()) break;
      if (image.width() < size.width() && image.height() < size.height()) {
        hDC.drawImage(0, 0, image);
      } else {
        // The smaller ratio makes both sides fit: a 200 x 100 image in a 100 x 80 area has ratios
        // 0.5 and 0.8 and becomes 100 x 50. At least one side reaches or exceeds the area here, so
        // the ratio is at most 1 and nothing is enlarged.
        double ratio =
            std::min(double(size.width()) / image.width(), double(size.height()) / image.height());
        hDC.drawImage(QRect(0, 0, int(image.width() * ratio), int(image.height() * ratio)), image);
      }
      break;
    }
    default:
      break;
  }
}

std::vector<kit::ArraySource::Row> DemoRows() {
  return {{"Row1 - 1", "Row1 - 2", "Row1 - 3"}, {"Row2 -1", "Row2 - 2", "Row2 - 3"},
          {"Row3 -1", "Row3 - 2", "Row3- 3"},   {"Row4 -1", "Row4 - 2", "Row4- 3"},
          {"Row5 -1", "Row5 - 2", "Row5- 3"},   {"Row6 -1", "Row6 - 2", "Row6- 3"},
          {"Row7 -1", "Row7 - 2", "Row7- 3"},   {"Row8 -1", "Row8 - 2", "Row8- 3"},
          {"Row9 - 1", "Row9 - 2", "Row9- 3"}};
}

namespace {

constexpr kit::ColorRef kRed = 255;

// Text of the rows: NBRCOLOR5, red for a deleted record of a table.
kit::ColorRef RowText(kit::Grid& b, const velmo::Settings& aVal) {
  return b.RowDeleted() ? kRed : SlotColor(aVal, slot::NBRCOLOR5);
}

// The rules hold aVal by reference, so the array must live as long as the grid can paint.
void ApplyColors(kit::Grid& b, velmo::Settings& aVal) {
  b.SetFocusedRowColors([&aVal] {
    return kit::GridColors{SlotColor(aVal, slot::NBRCOLOR5), SlotColor(aVal, slot::NBRCOLOR3)};
  });
  // Stripes follow KeyNo: rows 1 and 3 take NBRCOLOR2, rows 2 and 4 NBRCOLOR1.
  auto ordinary = [&b, &aVal] {
    return kit::GridColors{RowText(b, aVal),
                           SlotColor(aVal, b.KeyNo() % 2 == 0 ? slot::NBRCOLOR1 : slot::NBRCOLOR2)};
  };
  for (int n = 1; n <= b.ColumnCount(); ++n) b.Column(n).colors = ordinary;
  b.SetSelectedColors([&b, &aVal] {
    return kit::GridColors{RowText(b, aVal), SlotColor(aVal, slot::NBRCOLOR4)};
  });
  // These colours and the selector's are read once, now; a later slot change reaches them only
  // through another call.
  b.SetDefaultColors({SlotColor(aVal, slot::NBRCOLOR5), 0xFFFFFF});
  b.SetRecordSelectorColor(SlotColor(aVal, slot::NBSCOLOR));
  // Has to follow the loop over the columns, which would otherwise replace this rule with the
  // ordinary one.
  if (b.ColumnCount() >= 2)
    b.Column(2).colors = [&aVal] { return kit::GridColors{0, SlotColor(aVal, slot::NBRCOLOR6)}; };
}

}  // namespace

void SHOW_XBRW(kit::Grid& oBrowse, velmo::Settings& aVal, const QFont* oBrwFont) {
  oBrowse.SetMarquee(kit::Grid::Marquee::Row);
  ApplyColors(oBrowse, aVal);
  oBrowse.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  oBrowse.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  oBrowse.SetFooterVisible(false);
  oBrowse.SetRowHeight(20);
  oBrowse.setFrameShape(QFrame::Box);
  for (int n = 1; n <= std::min(3, oBrowse.ColumnCount()); ++n) oBrowse.Column(n).width = 65;
  if (oBrwFont && *oBrwFont != oBrowse.font()) oBrowse.setFont(*oBrwFont);
  oBrowse.SetRecordSelector(true, 50);
  oBrowse.SetRecordSelectorHeader("Nr.");
  oBrowse.SetRecordSelectorColor(SlotColor(aVal, slot::NBSCOLOR));
  oBrowse.Refresh();
}

void SHOW_NEWBRW(kit::Grid& oBrowse, velmo::Settings& aVal) {
  ApplyColors(oBrowse, aVal);
  oBrowse.Refresh();
}

}  // namespace setup
