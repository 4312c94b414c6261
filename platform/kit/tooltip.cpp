/*
 * Shows at most one tip window at a time and keeps track of it in g_tip. ShowTip closes the tip
 * before it, builds a TipWindow, which works out its own size in the constructor, and uses that
 * size to hold it back from the right and bottom screen edges. The window deletes itself when
 * closed, and g_tip, a guarded pointer, turns null when that happens.
 */
#include "platform/kit/tooltip.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/kit/qt_text.h"

namespace kit {
namespace {

class TipWindow : public QWidget {
 public:
  explicit TipWindow(const TipSpec& tip)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), background_(tip.background) {
    setObjectName(kTipName);
    setAttribute(Qt::WA_DeleteOnClose);
    // Keeps the keyboard focus in the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);

    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, tip.textColour);
    pal.setColor(QPalette::Text, tip.textColour);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    // The extra room at the right and bottom is for the shadow.
    outer->setContentsMargins(6, 4, 6 + kTipShadow, 4 + kTipShadow);
    outer->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    auto* title = new QLabel(FromCp1252(tip.title), this);
    title->setObjectName("title");
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    head->addWidget(icon);
    head->addWidget(title, 1);
    outer->addLayout(head);

    auto* text = new QLabel(FromCp1252(tip.text), this);
    text->setObjectName("text");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    outer->addWidget(text);

    // As wide as the longest line, wrapped at the limit.
    const int inner = kTipMaxWidth - 12;
    // The huge rectangle sets no limit, so this measures the text unwrapped.
    const int natural =
        text->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), 0, text->text()).width();
    text->setFixedWidth(std::clamp(natural + 1, 1, inner));
    // 22 is the icon's 16 pixels plus the spacing of 6 beside it.
    title->setMaximumWidth(inner - 22);
    setMaximumWidth(kTipMaxWidth + kTipShadow);
    adjustSize();
    // The shadow's offset corners are not part of the window.
    QRegion shape(rect());
    // Box and shadow have the same size and are shifted diagonally, so neither covers the top
    // right and bottom left squares. The mask needs the final size and so follows adjustSize.
    shape -= QRegion(width() - kTipShadow, 0, kTipShadow, kTipShadow);
    shape -= QRegion(0, height() - kTipShadow, kTipShadow, kTipShadow);
    setMask(shape);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect box(0, 0, width() - kTipShadow, height() - kTipShadow);
    p.fillRect(box.translated(kTipShadow, kTipShadow), QColor(0, 0, 0, 90));
    p.fillRect(box, background_);
    p.setPen(QColor(118, 118, 118));
    // A one-pixel pen draws one pixel beyond the given width and height, so the rectangle is
    // shrunk to keep the frame inside the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
  }

 private:
  QColor background_;
};

QPointer<TipWindow> g_tip;

}  // namespace

void ShowTip(const TipSpec& tip, const QPoint& globalPos) {
  HideTip();
  g_tip = new TipWindow(tip);
  QPoint pos = globalPos;
  if (QScreen* screen = QGuiApplication::screenAt(globalPos)) {
    const QRect area = screen->availableGeometry();
    // With a right edge of 1919, a tip 300 wide starts at 1619 at most. A point that lies on no
    // screen is used as given.
    pos.setX(std::min(pos.x(), area.right() - g_tip->width()));
    pos.setY(std::min(pos.y(), area.bottom() - g_tip->height()));
  }
  g_tip->move(pos);
  g_tip->show();
}

void HideTip() {
  if (g_tip) g_tip->close();
  // The closed window is deleted later, from the event loop, so the pointer is cleared here for
  // ShownTip to give null at once.
  g_tip = nullptr;
}

QWidget* ShownTip() {
  return g_tip;
}

}  // namespace kit
