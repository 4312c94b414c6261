// The kit's brush: what a window's background is painted with. A brush is a
// description (a solid colour, a gradient list, a circle gradient or a
// bitmap tile) that is rendered at the size of the area it fills, so the
// gradients always span the whole client area. Brushes are shared: a window
// keeps its share as long as it wears the brush, the maker drops its own
// share as soon as it has handed the brush over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

#include "platform/kit/colorref.h"

class QPainter;

namespace kit {

// One band of a gradient list: it covers `fraction` of the extent and blends
// linearly from `from` (its first line) to `to` (its last line).
struct GradientBand {
  double fraction;
  ColorRef from;
  ColorRef to;
};
using GradientList = std::vector<GradientBand>;

// The colour of each line across `extent` lines: the bands are laid one
// after the other from the start, each but the last over its fraction of the
// extent rounded to whole lines (as far as lines remain), the last over what
// is left. A band of one line has its start colour.
std::vector<ColorRef> GradientLines(const GradientList& bands, int extent);

// Paints a gradient list into `rect`: with `vertical` the colours change
// from the top to the bottom (every row of one colour), otherwise from the
// left to the right (every column of one colour).
void GradientFill(QPainter& painter, const QRect& rect, const GradientList& bands, bool vertical);

// The colour of a circle gradient at pixel (x, y) of an area of `size`:
// `centre` at the middle, `edge` at the corner pixels, each of red, green and
// blue blended linearly by the distance from the middle.
ColorRef CircleColor(const QSize& size, int x, int y, ColorRef centre, ColorRef edge);

class Brush {
 public:
  enum class Kind { Solid, Gradient, Circle, Pattern };

  static std::shared_ptr<Brush> Solid(ColorRef color);
  static std::shared_ptr<Brush> Gradient(GradientList bands, bool vertical);
  static std::shared_ptr<Brush> Circle(ColorRef centre, ColorRef edge);
  // A bitmap repeated at its own size from the top-left corner.
  static std::shared_ptr<Brush> Pattern(QImage tile);
  // The pattern brush of an image file; nullptr when it cannot be read.
  static std::shared_ptr<Brush> PatternFile(const std::string& path);

  Kind kind() const { return kind_; }

  // The brush as it fills an area of `size`.
  QImage Render(const QSize& size) const;

 private:
  explicit Brush(Kind kind) : kind_(kind) {}

  Kind kind_;
  ColorRef color1_ = 0;
  ColorRef color2_ = 0;
  GradientList bands_;
  bool vertical_ = true;
  QImage tile_;
};

}  // namespace kit
