// The segmented slider: a title above a horizontal track, a thumb that
// snaps to one of the items spread along the track, and the item texts
// under it. The user picks an item by clicking or dragging near it or with
// the arrow keys; the on-select callback hears of every change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/kit/brush.h"

namespace kit {

class Selex : public QWidget {
  Q_OBJECT

 public:
  // `items` and `title` are Windows-1252; `option` (1-based) is the item the
  // thumb starts on, held within the items.
  Selex(QWidget* parent, const QRect& geometry, std::vector<std::string> items,
        const std::string& title, int option);

  int option() const { return option_; }
  // Moves the thumb without calling the on-select callback.
  void SetOption(int option);
  void SetOnSelect(std::function<void(int option)> onSelect) { onSelect_ = std::move(onSelect); }
  const std::vector<std::string>& items() const { return items_; }
  const std::string& title() const { return title_; }

  // Where things are drawn.
  QRect TrackRect() const;
  QRect ThumbRect() const;
  int ItemX(int option) const;  // the centre of item `option` along the track
  QRect ItemTextRect(int option) const;
  QRect TitleRect() const;

  // The look.
  static const GradientList kFace;   // the whole control, top to bottom
  static const GradientList kTrack;  // the track, left to right
  static constexpr ColorRef kThumb = 14853684;
  static constexpr ColorRef kItemText = 128;
  static constexpr ColorRef kSelectedText = 32768;
  static constexpr ColorRef kTitleText = 0;
  static constexpr int kThumbWidth = 40;
  static constexpr int kThumbHeight = 25;
  static constexpr int kThumbRound = 10;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int TitleHeight() const;
  int NearestOption(int x) const;
  void Select(int option);  // a choice of the user

  std::vector<std::string> items_;
  std::string title_;
  int option_ = 1;
  std::function<void(int)> onSelect_;
};

}  // namespace kit
