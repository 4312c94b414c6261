/*
 * Keeps a column of radio buttons in step with one int. Clicks and arrow keys both end in Choose,
 * which writes the variable, corrects the marks through Update, moves the focus and then reports a
 * change; Update only reads the variable.
 */
#include "platform/kit/rad_menu.h"

#include <QKeyEvent>
#include <cmath>

#include "platform/kit/qt_text.h"

namespace kit {

RadMenu::RadMenu(QWidget* parent, int top, int left, int itemWidth, double itemHeight,
                 const std::vector<std::string>& items, int* var, const QFont& font,
                 std::function<void()> onChange)
    : QWidget(parent), var_(var), onChange_(std::move(onChange)) {
  const int n = static_cast<int>(items.size());
  // Half-pixel heights round half up: 37.5 puts the items at 0, 38, 75, ...
  auto offset = [itemHeight](int i) { return static_cast<int>(std::floor(i * itemHeight + 0.5)); };
  setGeometry(left, top, itemWidth, offset(n));
  setAutoFillBackground(false);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::ButtonText, Qt::black);
  for (int i = 0; i < n; ++i) {
    auto* item = new Radio(FromCp1252(items[static_cast<size_t>(i)]), this);
    // The height is the distance to the next rounded top, so no gaps appear: at 37.5 the items are
    // 38, 37, 38, ... pixels high.
    item->setGeometry(0, offset(i), itemWidth, offset(i + 1) - offset(i));
    // Update sets the marks instead; an exclusive group would refuse to uncheck its checked
    // button, which a variable outside 1 .. n needs.
    item->setAutoExclusive(false);
    item->setAutoFillBackground(false);
    item->setFont(font);
    item->setPalette(pal);
    item->installEventFilter(this);
    connect(item, &QRadioButton::clicked, this, [this, i] { Choose(i + 1); });
    items_.push_back(item);
  }
  Update();
}

void RadMenu::Choose(int n) {
  if (n < 1 || n > Count()) return;
  const bool changed = *var_ != n;
  *var_ = n;
  // A click on the item already selected has just unchecked it; this checks it again.
  Update();
  Item(n)->setFocus();
  if (changed && onChange_) onChange_();
}

void RadMenu::Update() {
  for (int i = 1; i <= Count(); ++i) Item(i)->setChecked(i == *var_);
}

bool RadMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Down:
      case Qt::Key_Right:
        step = 1;
        break;
      case Qt::Key_Up:
      case Qt::Key_Left:
        step = -1;
        break;
      default:
        break;
    }
    if (step != 0) {
      int at = 1;
      for (int i = 1; i <= Count(); ++i)
        if (Item(i) == watched) at = i;
      // Adding Count() keeps the sum from going negative: with 3 items, Up from item 1 gives (0 -
      // 1 + 3) % 3 + 1 = 3.
      Choose((at - 1 + step + Count()) % Count() + 1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kit
