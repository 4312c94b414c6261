#include "platform/kit/background.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace kit {

namespace {
const char* const kObjectName = "kit_background";
}

Background::Background(QWidget* window) : QObject(window), window_(window) {
  setObjectName(kObjectName);
  window_->installEventFilter(this);
}

Background& Background::Of(QWidget* window) {
  auto* found = window->findChild<Background*>(kObjectName, Qt::FindDirectChildrenOnly);
  return found ? *found : *new Background(window);
}

void Background::SetBrush(std::shared_ptr<const Brush> brush) {
  brush_ = std::move(brush);
  rendered_ = QImage();
  if (window_->isVisible())
    window_->repaint();
  else
    window_->update();
}

bool Background::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && brush_) {
    if (event->type() == QEvent::Resize) {
      rendered_ = QImage();
    } else if (event->type() == QEvent::Paint) {
      // The paint event is being delivered to the window, so painting on it
      // here is allowed; the window's own painting follows on top.
      if (rendered_.size() != window_->size()) rendered_ = brush_->Render(window_->size());
      QPainter painter(window_);
      painter.drawImage(0, 0, rendered_);
    }
  }
  return false;
}

void SetBrush(QWidget* window, std::shared_ptr<const Brush> brush) {
  Background::Of(window).SetBrush(std::move(brush));
}

}  // namespace kit
