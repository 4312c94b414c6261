// The command button of every window: a bitmap from a file beside a caption
// on a rounded, two-band gradient face, with a titled tooltip.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <functional>
#include <string>

#include "platform/kit/tooltip.h"

namespace kit {

// Where the caption goes on the face, from the caption as the window gives it.
struct CaptionLayout {
  QString text;              // trimmed, CR LF as '\n', "&" kept for the mnemonic
  Qt::Alignment horizontal;  // centred when framed by blanks, else right-aligned
};
CaptionLayout LayOutCaption(const std::string& caption);

// Colour A of the face: the band colour at rest and under the mouse (or held).
QColor FaceColour(bool hot, bool red);

class BtnBmp : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Layout { Left, Center };

  // Position and size in client pixels of `parent`; `bitmapFile` is a full
  // path (looked up without regard to case; a missing file shows no bitmap);
  // `caption` and tooltip texts are Windows-1252.
  BtnBmp(QWidget* parent, int top, int left, int width, int height, const std::string& bitmapFile,
         const std::string& caption, const QFont& font);

  void SetLayout(Layout layout);
  void SetBorder(bool on);       // the outline and the light line inside it
  void SetRed(bool on);          // the red colours of the dialogs' Exit buttons
  void SetTransparent(bool on);  // no face: the window's background shows
  void SetBitmap(const std::string& bitmapFile);
  void SetTip(const TipSpec& tip) { tip_ = tip; }
  void SetAction(std::function<void()> action) { action_ = std::move(action); }
  // A number the window gives the button (its place in the window's list).
  void SetNumber(int n) { number_ = n; }

  int Number() const { return number_; }
  bool HasBitmap() const { return !bitmap_.isNull(); }
  bool Hot() const { return hover_ || isDown(); }
  const CaptionLayout& Caption() const { return caption_; }
  // Where the caption is drawn (right of a left bitmap) and how.
  QRect CaptionArea() const;
  int CaptionFlags() const;
  const TipSpec& Tip() const { return tip_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void CutCorners();
  int BitmapLeft() const;

  QPixmap bitmap_;
  CaptionLayout caption_;
  Layout layout_ = Layout::Left;
  bool border_ = false;
  bool red_ = false;
  bool transparent_ = false;
  bool hover_ = false;
  int number_ = 0;
  TipSpec tip_;
  std::function<void()> action_;
};

}  // namespace kit
