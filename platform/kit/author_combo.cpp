/*
 * Keeps an editable combo box and a string owned by the caller in step; the string must outlive
 * the widget. Typing writes the string silently, while picking from the list writes it and reports
 * the 1-based position. SetItems and Refresh work the other way, from program to widget, and go
 * through Select, which blocks signals.
 */
#include "platform/kit/author_combo.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include "platform/kit/qt_text.h"

namespace kit {
namespace {

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

AuthorCombo::AuthorCombo(QWidget* parent, int top, int left, int width, int height,
                         std::string* value, const QFont& font, std::function<void(int)> onChange)
    : QComboBox(parent), value_(value), onChange_(std::move(onChange)) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);  // what the user types stays as typed
  setFont(font);
  const int editHeight = sizeHint().height();
  setGeometry(left, top, width, editHeight);
  const int rowHeight = fontMetrics().height() + 2;
  // With a height of 200, an edit field of 24 and rows of 18, (200 - 24) / 18 gives 9 rows; the
  // outer max keeps at least one.
  setMaxVisibleItems(std::max(1, (height - editHeight) / std::max(1, rowHeight)));

  // Typing changes the value only; choosing from the list also runs the callback.
  connect(lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { *value_ = ToCp1252(text); });
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    *value_ = items_[static_cast<size_t>(index)];
    if (onChange_) onChange_(index + 1);
  });
}

void AuthorCombo::Select(int index) {
  const QSignalBlocker block(this);
  setCurrentIndex(index);
  // Needed when the index is already -1: setCurrentIndex then changes nothing and typed text would
  // stay.
  if (index < 0) setEditText({});
}

void AuthorCombo::SetItems(const std::vector<std::string>& items) {
  {
    const QSignalBlocker block(this);
    clear();
    items_ = items;
    for (const std::string& item : items) addItem(FromCp1252(item));
  }
  value_->clear();
  int blank = -1;
  for (size_t i = 0; i < items_.size() && blank < 0; ++i)
    if (Trim(items_[i]).empty()) blank = static_cast<int>(i);
  Select(blank);
  // Runs last, so the callback sees the emptied value and the final selection.
  if (onChange_) onChange_(blank + 1);
}

void AuthorCombo::Refresh() {
  const std::string wanted = Trim(*value_);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (Trim(items_[i]) == wanted) {
      Select(static_cast<int>(i));
      return;
    }
  }
  Select(-1);
  const QSignalBlocker block(this);
  // Must follow Select(-1), which empties the edit field.
  setEditText(FromCp1252(*value_));
}

}  // namespace kit
