// Controls of the setup dialog that sit at their own template places: radio
// groups of separately placed buttons, whole-number edits bound to a slot of
// the Settings array, and bordered fields that only show a text.
#pragma once

#include <QButtonGroup>
#include <QFont>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/dialog.h"
#include "platform/kit/radio.h"
#include "platform/kit/template.h"
#include "state/main_state.h"

namespace setup {

// Buttons ids[0] .. ids[n-1] stand for the values 1 .. n of `*var`. A value
// outside 1 .. n is set to 1 when the group is built. `onChange` runs when
// the user picks another value, not when the selected one is clicked again.
class RadioGroup : public QObject, public kit::Updatable {
 public:
  RadioGroup(QWidget* parent, kit::TemplateForm& form, const std::vector<int>& ids, int* var,
             const QFont& font, std::function<void()> onChange = nullptr);
  void Update() override;
  kit::Radio* Button(int value) const { return buttons_[size_t(value - 1)]; }

 private:
  std::vector<kit::Radio*> buttons_;
  QButtonGroup group_;
  int* var_;
  std::function<void()> onChange_;
};

// A right-aligned whole number of up to `width` digits, written into its
// slot as it is typed.
class NumberEdit : public QLineEdit, public kit::Updatable {
 public:
  NumberEdit(QWidget* parent, velmo::Settings& aVal, int slot, int width, const QFont& font);
  void Update() override;

 private:
  velmo::Settings& aVal_;
  int slot_;
};

// A bordered field that shows a text and takes no input.
class ShowField : public QLineEdit, public kit::Updatable {
 public:
  ShowField(QWidget* parent, const std::string* var, const QFont& font);
  void Update() override;

 private:
  const std::string* var_;
};

}  // namespace setup
