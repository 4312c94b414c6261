/*
 * Draws a push button from a two-band gradient face, an optional border, a bitmap and a caption,
 * and runs a stored action when clicked. The setters store their state and request a repaint;
 * paintEvent reads that state and paints from back to front. Hover and pressed state combine in
 * Hot() to pick the face colour. The rounded shape is a mask tied to the size, so it is rebuilt on
 * each resize.
 */
#include "platform/kit/btn_bmp.h"

#include <QBitmap>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>

#include "platform/kit/colorref.h"
#include "platform/kit/image_file.h"
#include "platform/kit/qt_text.h"

namespace kit {
namespace {

constexpr int kMargin = 4;  // between the edge, the bitmap and the caption
constexpr int kCorner = 6;  // the ellipse that cuts the corners
const QColor kOutline(141, 178, 227);
const QColor kLightLine(237, 242, 248);

}  // namespace

CaptionLayout LayOutCaption(const std::string& caption) {
  // A caption needs a blank at both ends to be centred: " Exit " is centred, "Exit " is
  // right-aligned, and a lone blank is too short to count.
  const bool framed = caption.size() >= 2 && caption.front() == ' ' && caption.back() == ' ';
  return {FromCp1252(caption).trimmed(), framed ? Qt::AlignHCenter : Qt::AlignRight};
}

QColor FaceColour(bool hot, bool red) {
  // The values are 0x00BBGGRR, so 0xA0A0FF is red 255, green 160, blue 160; the hot colour is a
  // light blue in both variants.
  if (red) return FromColorRef(hot ? 0xFFDCB9 : 0xA0A0FF);
  return FromColorRef(hot ? 0xFFC488 : 0xAFAFAF);
}

BtnBmp::BtnBmp(QWidget* parent, int top, int left, int width, int height,
               const std::string& bitmapFile, const std::string& caption, const QFont& font)
    : QAbstractButton(parent) {
  setGeometry(left, top, width, height);
  setFont(font);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  caption_ = LayOutCaption(caption);
  setText(caption_.text);  // gives the "&" accelerator
  SetBitmap(bitmapFile);
  // The action is looked up at click time, so it may be set or replaced after construction;
  // without one a click does nothing.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
  CutCorners();
}

void BtnBmp::SetLayout(Layout layout) {
  layout_ = layout;
  update();
}

void BtnBmp::SetBorder(bool on) {
  border_ = on;
  update();
}

void BtnBmp::SetRed(bool on) {
  red_ = on;
  update();
}

void BtnBmp::SetTransparent(bool on) {
  transparent_ = on;
  update();
}

void BtnBmp::SetBitmap(const std::string& bitmapFile) {
  bitmap_ = MaskTopLeftColour(LoadBitmap(FromCp1252(bitmapFile)));
  update();
}

int BtnBmp::BitmapLeft() const {
  if (layout_ == Layout::Center || caption_.text.isEmpty()) return (width() - bitmap_.width()) / 2;
  return kMargin;
}

QRect BtnBmp::CaptionArea() const {
  int left = kMargin;
  // With a 16-pixel bitmap on a 100-pixel button the caption starts at 4 + 16 + 4 = 24 and is 72
  // wide; a centred bitmap leaves it 92, margin to margin.
  if (!bitmap_.isNull() && layout_ == Layout::Left) left = BitmapLeft() + bitmap_.width() + kMargin;
  return QRect(left, 0, width() - kMargin - left, height());
}

int BtnBmp::CaptionFlags() const {
  // A caption too wide for one line breaks between its words, as the
  // platform's buttons do.
  return static_cast<int>(caption_.horizontal | Qt::AlignVCenter) | Qt::TextShowMnemonic |
         Qt::TextWordWrap;
}

void BtnBmp::CutCorners() {
  // A button not yet given its place has no face to cut; it is cut when it
  // gets its size.
  if (size().isEmpty()) return;
  QBitmap mask(size());
  // Pixels left at color0 are cut away; only the rounded rectangle painted in color1 shows.
  mask.fill(Qt::color0);
  QPainter p(&mask);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::color1);
  p.drawRoundedRect(QRectF(0, 0, width(), height()), kCorner / 2.0, kCorner / 2.0);
  p.end();
  setMask(mask);
}

void BtnBmp::resizeEvent(QResizeEvent* e) {
  QAbstractButton::resizeEvent(e);
  CutCorners();
}

void BtnBmp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  if (!transparent_) {
    // Two bands, each half the height: A to white, then white back to A.
    const QColor a = FaceColour(Hot(), red_);
    const int half = h / 2;
    QLinearGradient upper(0, 0, 0, half);
    upper.setColorAt(0, a);
    upper.setColorAt(1, Qt::white);
    p.fillRect(0, 0, w, half, upper);
    QLinearGradient lower(0, half, 0, h);
    lower.setColorAt(0, Qt::white);
    lower.setColorAt(1, a);
    // The lower band takes h - half, so an odd height loses no line: 25 gives 12 and 13.
    p.fillRect(0, half, w, h - half, lower);
  }
  if (border_) {
    p.setBrush(Qt::NoBrush);
    // The light line goes first, so the outline covers it where the two cross.
    p.setPen(kLightLine);
    p.drawRoundedRect(QRect(1, 1, w - 2, h - 2), kCorner / 2, kCorner / 2);
    p.setPen(kOutline);
    p.drawRoundedRect(QRect(0, 0, w - 2, h - 2), kCorner / 2, kCorner / 2);
  }

  const int shift = isDown() ? 1 : 0;
  if (!bitmap_.isNull())
    p.drawPixmap(BitmapLeft() + shift, (h - bitmap_.height()) / 2 + shift, bitmap_);
  if (!caption_.text.isEmpty()) {
    p.setFont(font());
    p.setPen(isEnabled() ? Qt::black : Qt::gray);
    p.drawText(CaptionArea().translated(shift, shift), CaptionFlags(), caption_.text);
  }
  if (hasFocus()) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(2, 2, w - 5, h - 5);
  }
}

bool BtnBmp::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    if (!tip_.text.empty() || !tip_.title.empty())
      ShowTip(tip_, static_cast<QHelpEvent*>(e)->globalPos() + QPoint(0, 20));
    // Reported as handled even without a tip text, so the base class does not process the event.
    return true;
  }
  return QAbstractButton::event(e);
}

void BtnBmp::enterEvent(QEnterEvent* e) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void BtnBmp::leaveEvent(QEvent* e) {
  hover_ = false;
  HideTip();
  update();
  QAbstractButton::leaveEvent(e);
}

void BtnBmp::mousePressEvent(QMouseEvent* e) {
  HideTip();
  QAbstractButton::mousePressEvent(e);
}

}  // namespace kit
