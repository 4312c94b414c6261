/*
 * Paints a progress meter from three stored values. The setters record a value and call update(),
 * and paintEvent redraws everything from the values later, when the event loop delivers the paint.
 * Layers go on from back to front: outer box, inner box, background gradient, bar, text.
 */
#include "platform/kit/meter_ex.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "platform/kit/qt_text.h"

namespace kit {

namespace {
// Red sits in the low byte: Rgb(198, 203, 213) gives 0xD5CBC6.
constexpr ColorRef Rgb(int r, int g, int b) {
  return ColorRef(r | g << 8 | b << 16);
}
}  // namespace

const GradientList MeterEx::kBackground = {{0.5, Rgb(198, 203, 213), Rgb(219, 224, 233)},
                                           {0.5, Rgb(224, 238, 237), Rgb(224, 238, 237)}};
const GradientList MeterEx::kBar = {{0.5, Rgb(255, 251, 229), Rgb(250, 223, 143)},
                                    {0.5, Rgb(244, 194, 51), Rgb(252, 235, 173)}};

MeterEx::MeterEx(QWidget* parent, int row, int col, int width, int height, int total)
    : QWidget(parent), total_(total) {
  setGeometry(col, row, width, height);
  show();
}

void MeterEx::SetTotal(int total) {
  total_ = total;
  update();
}

void MeterEx::Set(int pos) {
  pos_ = pos;
  update();
}

void MeterEx::SetText(const std::string& text) {
  text_ = text;
  update();
}

QRect MeterEx::Inside() const {
  return rect().adjusted(2, 2, -2, -2);
}

// A widget 204 pixels wide leaves 200 inside, so position 1 of 3 gives 200 * 1 / 3 = 66. The
// product is taken in 64 bits to avoid overflow. With a total of zero or less, a position above 0
// shows a full bar.
int MeterEx::BarWidth() const {
  int width = std::max(0, Inside().width());
  if (pos_ <= 0) return 0;
  if (total_ <= 0 || pos_ >= total_) return width;
  return int(qint64(width) * pos_ / total_);
}

void MeterEx::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPainterPath outer;
  outer.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.setClipPath(outer);
  p.fillRect(rect(), FromColorRef(kOuterBox));
  QRect inner = rect().adjusted(1, 1, -1, -1);
  p.fillRect(inner, FromColorRef(kInnerBox));

  QRect inside = Inside();
  GradientFill(p, inside, kBackground, true);
  int bar = BarWidth();
  if (bar > 0) {
    // The bar's gradient runs over the full height, so it matches the
    // background's bands line for line.
    p.save();
    // Intersecting keeps the rounded outline set above in force. The restore afterwards lifts the
    // bar's clip, or the text would be cut off at the bar's end.
    p.setClipRect(QRect(inside.left(), inside.top(), bar, inside.height()), Qt::IntersectClip);
    GradientFill(p, inside, kBar, true);
    p.restore();
  }
  if (!text_.empty()) {
    p.setPen(Qt::black);
    p.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine, FromCp1252(text_));
  }
}

}  // namespace kit
