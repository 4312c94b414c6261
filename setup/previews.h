// The setup dialog's previews: colour swatches, the gradient and brush
// previews, and the preview browse coloured like the topic browse.
#pragma once

#include <QFont>
#include <QPainter>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/kit/brush.h"
#include "platform/kit/grid.h"
#include "platform/kit/grid_array_source.h"
#include "state/main_state.h"

namespace setup {

// A bitmap control with a border whose picture is painted by a callback.
// A tip with a title shows in the kit's tooltip look, one without as a
// plain tooltip.
class PaintBox : public QWidget {
 public:
  using Painted = std::function<void(PaintBox& box, QPainter& hDC)>;
  explicit PaintBox(QWidget* parent, Painted painted = nullptr);
  void SetPainted(Painted painted) { painted_ = std::move(painted); }
  void SetTip(const std::string& text, const std::string& title);
  // The client area inside the border.
  QRect Client() const { return rect().adjusted(1, 1, -1, -1); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

 private:
  Painted painted_;
  std::string tipText_, tipTitle_;
};

// The Settings array's slots as the main module names and reads them.
namespace slot = velmo::slot;
using velmo::SlotColor;
using velmo::SlotFlag;
using velmo::SlotNumber;
using velmo::SlotText;

// Fills the whole client area of `oPicture` with `nColor`.
void DRAW_COL(PaintBox& oPicture, QPainter& hDC, kit::ColorRef nColor);

// Paints a background preview into `oPicture`: mode 1 the colour nColor1;
// 2 the two-band gradient split at nGradPos (top to bottom with lDirect);
// 3 the bitmap cImgPath + cImageFile tiled at its own size; 4 that bitmap
// stretched over the client area; 5 the image cImgPath + cImageFile2 at its
// own size, or scaled down to fit. A missing file draws nothing: the alert
// about it is the dialog's business, never the painter's.
void DRAW_BMP(PaintBox& oPicture, const std::string& cImgPath, QPainter& hDC, int nPreviewMode,
              bool lDirect, kit::ColorRef nColor1, kit::ColorRef nColor2, double nGradPos,
              const std::string& cImageFile, const std::string& cImageFile2);

// The nine demo rows of the preview browse.
std::vector<kit::ArraySource::Row> DemoRows();

// The preview browse's whole look from the colour slots 26 .. 32; the
// colour rules read the slots at paint time. `oBrwFont` may be null.
void SHOW_XBRW(kit::Grid& oBrowse, velmo::Settings& aVal, const QFont* oBrwFont = nullptr);
// The colour rules again, and a repaint.
void SHOW_NEWBRW(kit::Grid& oBrowse, velmo::Settings& aVal);

}  // namespace setup
