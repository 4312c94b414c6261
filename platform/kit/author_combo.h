// The editable combo box of the author filter: an edit field with a list of
// presets, bound to a text variable.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/core/combo.h"

namespace kit {

class AuthorCombo : public QComboBox, public ComboBox {
 public:
  // `*value` is the bound text (Windows-1252); `onChange` gets the position
  // of the selected item, 1 .. n, or 0 when none is selected. `height`
  // includes the dropped list.
  AuthorCombo(QWidget* parent, int top, int left, int width, int height, std::string* value,
              const QFont& font, std::function<void(int)> onChange);

  // New items: the value is emptied, then the change callback runs with the
  // first blank item selected, or with none (0) when no item is blank.
  void SetItems(const std::vector<std::string>& items) override;
  // Shows the value: selects the first item equal to it apart from leading
  // and trailing blanks, else shows the value as typed text. No callback.
  void Refresh() override;

  // The selected item, 1 .. n, or 0.
  int Selected() const { return currentIndex() + 1; }

 private:
  void Select(int index);  // 0-based, -1 for none; no signals

  std::string* value_;
  std::function<void(int)> onChange_;
  std::vector<std::string> items_;
};

}  // namespace kit
