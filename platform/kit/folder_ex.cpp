/*
 * Paints a row of tabs and keeps one child page visible below it. The constructor fills the
 * captions, bitmaps, enabled flags and pages in step, and LayOutTabs derives the tab rectangles
 * from them. Painting and hit testing read the same rectangles, so a tab reacts exactly where it
 * is drawn. Tab numbers start at 1 and vector indexes at 0; tab number 0 means no tab.
 */
#include "platform/kit/folder_ex.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/kit/image_file.h"
#include "platform/kit/qt_text.h"

namespace kit {
namespace {

constexpr int kTabPad = 6;     // inside a tab, left and right
constexpr int kTabGap = 4;     // between bitmap and caption
constexpr int kTabSpace = 2;   // between two tabs
constexpr int kTabExtraH = 8;  // above and below the tallest content

}  // namespace

TFolderEx::TFolderEx(QWidget* parent, int top, int left, int width, int height,
                     const std::vector<std::string>& captions,
                     const std::vector<std::string>& bitmapFiles, const QFont& font)
    : QWidget(parent) {
  setGeometry(left, top, width, height);
  setFont(font);
  // Without tracking, move events arrive only while a button is held, and hover_ would not follow
  // the mouse.
  setMouseTracking(true);
  for (size_t i = 0; i < captions.size(); ++i) {
    captions_.push_back(FromCp1252(captions[i]));
    // A caption without a file gets a null pixmap, which keeps bitmaps_ as long as captions_.
    bitmaps_.push_back(i < bitmapFiles.size() ? LoadBitmap(QString::fromStdString(bitmapFiles[i]))
                                              : QPixmap());
    enabled_.push_back(true);
    auto* page = new QWidget(this);
    page->setFocusPolicy(Qt::ClickFocus);
    page->setVisible(i == 0);
    pages_.push_back(page);
  }
  LayOutTabs();
  SetTransparent(false);
}

// The tallest content sets the height of the row: a 16 pixel font with a 20 pixel bitmap gives 28.
// A caption 30 wide beside a bitmap 20 wide makes a tab of 6 + 30 + 6 + 20 + 4 = 66, and the next
// one starts at 68.
void TFolderEx::LayOutTabs() {
  const QFontMetrics fm(font());
  int contentH = fm.height();
  for (const QPixmap& b : bitmaps_) contentH = std::max(contentH, b.height());
  tabHeight_ = contentH + kTabExtraH;
  tabRects_.clear();
  int x = 0;
  for (size_t i = 0; i < captions_.size(); ++i) {
    int w = kTabPad + fm.horizontalAdvance(captions_[i]) + kTabPad;
    if (!bitmaps_[i].isNull()) w += bitmaps_[i].width() + kTabGap;
    tabRects_.emplace_back(x, 0, w, tabHeight_);
    x += w + kTabSpace;
  }
  for (QWidget* page : pages_) page->setGeometry(0, tabHeight_, width(), height() - tabHeight_);
}

void TFolderEx::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayOutTabs();
}

void TFolderEx::SetTransparent(bool on) {
  transparent_ = on;
  setAutoFillBackground(!on);
  for (QWidget* page : pages_) page->setAutoFillBackground(!on);
  update();
}

// Disabling the selected tab changes its gradient and caption colour but leaves its page shown.
void TFolderEx::SetTabEnabled(int n, bool on) {
  enabled_.at(static_cast<size_t>(n - 1)) = on;
  update();
}

QRect TFolderEx::TabRect(int n) const {
  return tabRects_.at(static_cast<size_t>(n - 1));
}

const GradientList& TFolderEx::TabGradient(int n) const {
  if (!enabled_.at(static_cast<size_t>(n - 1))) return aGradDis;
  if (n == option_) return n == hover_ ? aGradOver : aGradSel;
  return n == hover_ ? aGradOverUnsel : aGradUnsel;
}

void TFolderEx::SetOption(int n) {
  // The range test has to come before the lookup in enabled_, which is not checked.
  if (n < 1 || n > Count() || n == option_ || !enabled_[static_cast<size_t>(n - 1)]) return;
  Page(option_)->hide();
  option_ = n;
  Page(n)->show();
  Page(n)->setFocus();
  update();
  // Runs last, so the callback finds the new page shown and nOption already changed.
  if (onChange_) onChange_(n);
}

// Gives 0 in the gaps between tabs and to the right of the last one.
int TFolderEx::TabAt(const QPoint& pos) const {
  for (size_t i = 0; i < tabRects_.size(); ++i)
    if (tabRects_[i].contains(pos)) return static_cast<int>(i) + 1;
  return 0;
}

void TFolderEx::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int n = 1; n <= Count(); ++n) {
    const QRect r = TabRect(n);
    GradientFill(p, r, TabGradient(n), true);
    int x = r.left() + kTabPad;
    const QPixmap& b = TabBitmap(n);
    if (!b.isNull()) {
      p.drawPixmap(x, r.top() + (r.height() - b.height()) / 2, b);
      x += b.width() + kTabGap;
    }
    p.setPen(enabled_[static_cast<size_t>(n - 1)] ? Qt::black : Qt::gray);
    p.drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               TabCaption(n));
  }
}

void TFolderEx::mouseMoveEvent(QMouseEvent* e) {
  const int at = TabAt(e->position().toPoint());
  if (at != hover_) {
    hover_ = at;
    update();
  }
  QWidget::mouseMoveEvent(e);
}

void TFolderEx::leaveEvent(QEvent* e) {
  hover_ = 0;
  update();
  QWidget::leaveEvent(e);
}

void TFolderEx::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    const int at = TabAt(e->position().toPoint());
    if (at != 0) SetOption(at);
  }
  QWidget::mousePressEvent(e);
}

}  // namespace kit
