// The gradient progress meter that an import run shows on the main window:
// a horizontal bar in a rounded double box, painted with two-band
// gradients, with a progress text written over it. It is driven through
// kit::MeterBox, so the import does not depend on Qt.
#pragma once

#include <string>

#include <QWidget>

#include "platform/kit/brush.h"
#include "platform/kit/core/ui.h"

namespace kit {

class MeterEx : public QWidget, public MeterBox {
  Q_OBJECT

 public:
  // A meter at (`row`, `col`) of `parent`, `width` x `height` pixels, over
  // `total` steps, at position 0.
  MeterEx(QWidget* parent, int row, int col, int width, int height, int total);

  void SetTotal(int total) override;
  void Set(int pos) override;                      // a position above the total shows a full bar
  void SetText(const std::string& text) override;  // Windows-1252

  int total() const { return total_; }
  int position() const { return pos_; }
  const std::string& text() const { return text_; }
  // The width of the bar inside the box, in pixels.
  int BarWidth() const;

  // The look: background and bar gradients from the top to the bottom, and
  // the inner and outer box colours.
  static const GradientList kBackground;
  static const GradientList kBar;
  static constexpr ColorRef kInnerBox = 0;
  static constexpr ColorRef kOuterBox = 16777215;
  static constexpr int kRadius = 3;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect Inside() const;  // within both boxes

  int total_;
  int pos_ = 0;
  std::string text_;
};

}  // namespace kit
