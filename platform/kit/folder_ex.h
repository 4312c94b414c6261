// A tabbed folder: a row of tabs along the top, each with a bitmap at its
// left and a caption, over a stack of pages (child panels, one shown at a
// time). Tabs are painted as vertical gradients, one list per state, and
// have no border line. Selecting a tab other than the current one hides the
// old page, shows and focuses the new one and then runs the change callback;
// clicking the current tab does nothing.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/brush.h"

namespace kit {

class TFolderEx : public QWidget {
 public:
  // Position and size in client pixels of `parent`; one tab per caption,
  // `bitmapFiles` (full paths, looked up without regard to case; a missing
  // file shows no bitmap) in the same order. Captions are Windows-1252.
  TFolderEx(QWidget* parent, int top, int left, int width, int height,
            const std::vector<std::string>& captions, const std::vector<std::string>& bitmapFiles,
            const QFont& font);

  // The tab colours by state.
  GradientList aGradSel;        // selected
  GradientList aGradOver;       // selected, under the mouse
  GradientList aGradUnsel;      // not selected
  GradientList aGradOverUnsel;  // not selected, under the mouse
  GradientList aGradDis;        // disabled

  int Count() const { return static_cast<int>(pages_.size()); }
  // Page n (1-based), the folder's aDialogs[n].
  QWidget* Page(int n) const { return pages_.at(static_cast<size_t>(n - 1)); }
  // The selected page number (1 at creation).
  int nOption() const { return option_; }

  // Runs with the new page number after a selection changed the page.
  void SetOnChange(std::function<void(int)> onChange) { onChange_ = std::move(onChange); }
  // Selects page n as a click on its tab does.
  void SetOption(int n);

  // Transparent: the folder paints nothing behind its tabs and pages, so the
  // window's background shows wherever a page has no brush of its own.
  void SetTransparent(bool on);
  bool Transparent() const { return transparent_; }
  void SetTabEnabled(int n, bool on);

  // Where tab n is drawn, in the folder's pixels; the height of the tab row.
  QRect TabRect(int n) const;
  int TabHeight() const { return tabHeight_; }
  // The gradient tab n is painted with now.
  const GradientList& TabGradient(int n) const;
  const QPixmap& TabBitmap(int n) const { return bitmaps_.at(static_cast<size_t>(n - 1)); }
  QString TabCaption(int n) const { return captions_.at(static_cast<size_t>(n - 1)); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  int TabAt(const QPoint& pos) const;
  void LayOutTabs();

  std::vector<QWidget*> pages_;
  std::vector<QString> captions_;
  std::vector<QPixmap> bitmaps_;
  std::vector<QRect> tabRects_;
  std::vector<bool> enabled_;
  int tabHeight_ = 0;
  int option_ = 1;
  int hover_ = 0;
  bool transparent_ = false;
  std::function<void(int)> onChange_;
};

}  // namespace kit
