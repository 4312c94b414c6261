// What the settings routines need of the main window's author combo box.
#pragma once

#include <string>
#include <vector>

namespace kit {

class ComboBox {
 public:
  virtual ~ComboBox() = default;
  // New items: the value is emptied first, then the change callback runs
  // with the value matched against the new items.
  virtual void SetItems(const std::vector<std::string>& items) = 0;
  // Shows the bound value (selecting the matching item), without the change
  // callback.
  virtual void Refresh() = 0;
};

}  // namespace kit
