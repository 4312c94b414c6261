// A radio menu bound to a number 1 .. n: item i stands at the group's top +
// (i - 1) x the item height; clicking an item or moving to it with the arrow
// keys (wrapping at the ends) selects it, and the change callback runs only
// when the number really changes.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/dialog.h"
#include "platform/kit/radio.h"

namespace kit {

class RadMenu : public QWidget, public Updatable {
 public:
  // Texts are Windows-1252; "&" underlines the next letter. Items are
  // transparent with black text in `font`.
  RadMenu(QWidget* parent, int top, int left, int itemWidth, double itemHeight,
          const std::vector<std::string>& items, int* var, const QFont& font,
          std::function<void()> onChange = nullptr);

  // Selects item `n` as a user choice would.
  void Choose(int n);
  // Shows the variable again (no callback).
  void Update() override;

  int Count() const { return static_cast<int>(items_.size()); }
  Radio* Item(int n) const { return items_[static_cast<size_t>(n - 1)]; }
  // The top of item `n` in the parent's client pixels.
  int ItemTop(int n) const { return y() + Item(n)->y(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<Radio*> items_;
  int* var_;
  std::function<void()> onChange_;
};

}  // namespace kit
