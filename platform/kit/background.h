// A window's background brush. Any widget can wear a brush: its Background
// paints the brush over the whole client area before the widget paints
// itself, so children drawn transparent (labels, radios) show it. Gradient
// and circle brushes are rendered at the client size and again whenever that
// size changes.
#pragma once

#include <memory>

#include <QImage>
#include <QObject>

#include "platform/kit/brush.h"

class QWidget;

namespace kit {

// What a brush can be handed to.
class BrushTarget {
 public:
  virtual ~BrushTarget() = default;
  // Takes a share of `brush`, releases the previous one and repaints at once.
  virtual void SetBrush(std::shared_ptr<const Brush> brush) = 0;
};

class Background : public QObject, public BrushTarget {
  Q_OBJECT

 public:
  // The background of `window`, made on first use; it lives as long as the
  // window and releases its brush with it.
  static Background& Of(QWidget* window);

  void SetBrush(std::shared_ptr<const Brush> brush) override;
  const std::shared_ptr<const Brush>& brush() const { return brush_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit Background(QWidget* window);

  QWidget* window_;
  std::shared_ptr<const Brush> brush_;
  QImage rendered_;  // the brush at the current client size; null when stale
};

// A window's SetBrush: Background::Of(window).SetBrush(brush).
void SetBrush(QWidget* window, std::shared_ptr<const Brush> brush);

}  // namespace kit
