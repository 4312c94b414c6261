/*
 * Turns a colour description into pixels. The factories build a Brush of one kind and fill the
 * fields that kind uses; Render then picks the painting code by kind and returns a new image,
 * leaving the brush unchanged. Gradients are worked out as one colour per line, circles as one per
 * pixel, and both mix colours through Blend.
 */
#include "platform/kit/brush.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace kit {

namespace {

// A ColorRef holds red in its lowest byte: 0xFF8000 is red 0, green 0x80, blue 0xFF.
int Red(ColorRef c) {
  return c & 0xFF;
}
int Green(ColorRef c) {
  return (c >> 8) & 0xFF;
}
int Blue(ColorRef c) {
  return (c >> 16) & 0xFF;
}

ColorRef Rgb(int r, int g, int b) {
  return ColorRef(r) | (ColorRef(g) << 8) | (ColorRef(b) << 16);
}

// The difference is signed, so blending downwards works too; from 10 to 20 at 0.25 gives 12.5,
// rounded to 13.
int BlendComponent(int a, int b, double t) {
  return int(std::lround(a + (b - a) * t));
}

ColorRef Blend(ColorRef a, ColorRef b, double t) {
  return Rgb(BlendComponent(Red(a), Red(b), t), BlendComponent(Green(a), Green(b), t),
             BlendComponent(Blue(a), Blue(b), t));
}

QRgb ToQRgb(ColorRef c) {
  return qRgb(Red(c), Green(c), Blue(c));
}

}  // namespace

std::vector<ColorRef> GradientLines(const GradientList& bands, int extent) {
  std::vector<ColorRef> lines;
  if (extent <= 0) return lines;
  // An empty list paints black rather than leaving the area unpainted.
  if (bands.empty()) return std::vector<ColorRef>(extent, 0);
  lines.reserve(extent);
  for (size_t i = 0; i < bands.size(); ++i) {
    const GradientBand& band = bands[i];
    int left = extent - int(lines.size());
    int n = left;
    if (i + 1 < bands.size()) {
      double fraction = std::clamp(band.fraction, 0.0, 1.0);
      // For 10 lines a fraction of 0.25 gives 2.5, rounded to 3; `left` caps bands whose fractions
      // add up to more than the whole.
      n = std::min(left, int(std::lround(fraction * extent)));
    }
    // Dividing by n - 1 puts `to` exactly on the last line; a single line would divide by zero.
    for (int k = 0; k < n; ++k)
      lines.push_back(n == 1 ? band.from : Blend(band.from, band.to, double(k) / (n - 1)));
  }
  return lines;
}

void GradientFill(QPainter& painter, const QRect& rect, const GradientList& bands, bool vertical) {
  if (rect.isEmpty()) return;
  std::vector<ColorRef> lines = GradientLines(bands, vertical ? rect.height() : rect.width());
  for (int i = 0; i < int(lines.size()); ++i) {
    QRect line = vertical ? QRect(rect.left(), rect.top() + i, rect.width(), 1)
                          : QRect(rect.left() + i, rect.top(), 1, rect.height());
    painter.fillRect(line, FromColorRef(lines[i]));
  }
}

ColorRef CircleColor(const QSize& size, int x, int y, ColorRef centre, ColorRef edge) {
  // Pixel centres lie on whole coordinates, so the corner pixels are exactly
  // half the diagonal away and mirrored pixels are equally far.
  double cx = (size.width() - 1) / 2.0;
  double cy = (size.height() - 1) / 2.0;
  // In an area of 7 by 9 the middle is (3, 4) and the radius 5, so pixel (6, 4), 3 away, gets t =
  // 0.6.
  double radius = std::hypot(cx, cy);
  if (radius <= 0) return centre;
  double t = std::min(1.0, std::hypot(x - cx, y - cy) / radius);
  return Blend(centre, edge, t);
}

std::shared_ptr<Brush> Brush::Solid(ColorRef color) {
  std::shared_ptr<Brush> b(new Brush(Kind::Solid));
  b->color1_ = color;
  return b;
}

std::shared_ptr<Brush> Brush::Gradient(GradientList bands, bool vertical) {
  std::shared_ptr<Brush> b(new Brush(Kind::Gradient));
  b->bands_ = std::move(bands);
  b->vertical_ = vertical;
  return b;
}

std::shared_ptr<Brush> Brush::Circle(ColorRef centre, ColorRef edge) {
  std::shared_ptr<Brush> b(new Brush(Kind::Circle));
  b->color1_ = centre;
  b->color2_ = edge;
  return b;
}

std::shared_ptr<Brush> Brush::Pattern(QImage tile) {
  // A null tile has no width or height, and Render's loops, which step by them, would never end.
  if (tile.isNull()) return nullptr;
  std::shared_ptr<Brush> b(new Brush(Kind::Pattern));
  b->tile_ = tile.convertToFormat(QImage::Format_RGB32);
  return b;
}

std::shared_ptr<Brush> Brush::PatternFile(const std::string& path) {
  return Pattern(QImage(QString::fromStdString(path)));
}

QImage Brush::Render(const QSize& size) const {
  QImage image(size, QImage::Format_RGB32);
  // An empty size gives a null image, which can't be painted on.
  if (image.isNull()) return image;
  switch (kind_) {
    case Kind::Solid:
      image.fill(FromColorRef(color1_));
      break;
    case Kind::Gradient: {
      QPainter p(&image);
      GradientFill(p, image.rect(), bands_, vertical_);
      break;
    }
    case Kind::Circle:
      for (int y = 0; y < size.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
          row[x] = ToQRgb(CircleColor(size, x, y, color1_, color2_));
      }
      break;
    case Kind::Pattern: {
      QPainter p(&image);
      // Tiles at the right and bottom may stick out and are clipped: at width 100, tiles of 32
      // start at 0, 32, 64 and 96.
      for (int y = 0; y < size.height(); y += tile_.height())
        for (int x = 0; x < size.width(); x += tile_.width()) p.drawImage(x, y, tile_);
      break;
    }
  }
  return image;
}

}  // namespace kit
