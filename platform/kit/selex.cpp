/*
 * Draws a title, a track, item texts and a thumb, and turns mouse and key input into a 1-based
 * option. Mouse handlers map x to the nearest item and key handlers step from option_; both go
 * through Select, which drops invalid or unchanged values, repaints and calls the callback.
 * SetOption moves the thumb silently. Painting and hit testing share ItemX, and the rectangles are
 * computed afresh from size, font and title, so a resize leaves nothing stale.
 */
#include "platform/kit/selex.h"

#include <algorithm>
#include <cstdlib>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/kit/qt_text.h"

namespace kit {

namespace {

constexpr int kTrackHeight = 6;

}  // namespace

const GradientList Selex::kFace = {{0.5, 16770250, 16312263}, {0.5, 16312263, 16770250}};
const GradientList Selex::kTrack = {{0.5, 8388608, 16312263}, {0.5, 16312263, 8388608}};

Selex::Selex(QWidget* parent, const QRect& geometry, std::vector<std::string> items,
             const std::string& title, int option)
    : QWidget(parent), items_(std::move(items)), title_(title) {
  setGeometry(geometry);
  // Key events reach a widget only while it has focus; this policy lets both Tab and a click give
  // it.
  setFocusPolicy(Qt::StrongFocus);
  SetOption(option);
}

void Selex::SetOption(int option) {
  // std::clamp needs low <= high, so the upper bound is at least 1; with no items option_ is 1
  // although there is no item 1.
  option_ = std::clamp(option, 1, std::max(1, int(items_.size())));
  update();
}

int Selex::TitleHeight() const {
  return title_.empty() ? 0 : fontMetrics().height();
}

QRect Selex::TrackRect() const {
  // The thumb must fit at both ends, so the track runs between the centres
  // of the first and the last thumb position.
  int left = kThumbWidth / 2;
  int width = std::max(1, this->width() - kThumbWidth);
  int centre = TitleHeight() + kThumbHeight / 2;
  return QRect(left, centre - kTrackHeight / 2, width, kTrackHeight);
}

int Selex::ItemX(int option) const {
  QRect track = TrackRect();
  int n = int(items_.size());
  // A lone item sits mid-track, and n - 1 below is never zero.
  if (n <= 1) return track.center().x();
  // Width 240 with five items gives a track from 20, 200 wide: item 2 is at 20 + round(199 / 4) =
  // 70, item 5 at 219, the track's last pixel.
  return track.left() + int(std::lround(double(track.width() - 1) * (option - 1) / (n - 1)));
}

QRect Selex::ThumbRect() const {
  return QRect(ItemX(option_) - kThumbWidth / 2, TitleHeight(), kThumbWidth, kThumbHeight);
}

QRect Selex::ItemTextRect(int option) const {
  int n = std::max(1, int(items_.size()));
  // Each text gets the room between its neighbours' midpoints, at least the
  // width of its own text.
  int room =
      std::max(width() / n, fontMetrics().horizontalAdvance(FromCp1252(items_.at(option - 1))));
  int top = TitleHeight() + kThumbHeight;
  return QRect(ItemX(option) - room / 2, top, room, std::max(0, height() - top));
}

QRect Selex::TitleRect() const {
  return QRect(2, 0, width() - 4, TitleHeight());
}

// Only x counts. On a tie the lower option wins: with items at 70 and 120, x = 95 gives the first
// of them. Without items the result is 1, which Select refuses.
int Selex::NearestOption(int x) const {
  int best = 1;
  for (int i = 2; i <= int(items_.size()); ++i)
    if (std::abs(ItemX(i) - x) < std::abs(ItemX(best) - x)) best = i;
  return best;
}

void Selex::Select(int option) {
  // The key handler relies on this check: at either end it asks for option 0 or one past the last.
  // A drag that stays near the same item stops here too.
  if (items_.empty() || option < 1 || option > int(items_.size()) || option == option_) return;
  option_ = option;
  update();
  if (onSelect_) onSelect_(option_);
}

void Selex::paintEvent(QPaintEvent*) {
  QPainter p(this);
  GradientFill(p, rect(), kFace, true);
  if (!title_.empty()) {
    p.setPen(FromColorRef(kTitleText));
    p.drawText(TitleRect(), Qt::AlignLeft | Qt::AlignVCenter, FromCp1252(title_));
  }
  GradientFill(p, TrackRect(), kTrack, false);
  for (int i = 1; i <= int(items_.size()); ++i) {
    p.setPen(FromColorRef(i == option_ ? kSelectedText : kItemText));
    p.drawText(ItemTextRect(i), Qt::AlignHCenter | Qt::AlignTop, FromCp1252(items_[i - 1]));
  }
  if (!items_.empty()) {
    QPainterPath thumb;
    // Rounded as by an ellipse of kThumbRound across the corners.
    thumb.addRoundedRect(QRectF(ThumbRect()), kThumbRound / 2.0, kThumbRound / 2.0);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(thumb, FromColorRef(kThumb));
  }
}

void Selex::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Select(NearestOption(event->position().toPoint().x()));
}

void Selex::mouseMoveEvent(QMouseEvent* event) {
  // In a move event button() is empty; buttons() holds those still pressed.
  if (event->buttons() & Qt::LeftButton) Select(NearestOption(event->position().toPoint().x()));
}

void Selex::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      Select(option_ - 1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      Select(option_ + 1);
      break;
    case Qt::Key_Home:
      Select(1);
      break;
    case Qt::Key_End:
      Select(int(items_.size()));
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace kit
