/*
 * Ties setup controls straight to variables owned by the caller. What the user clicks or types is
 * written through the stored pointer or reference at once, and Update() carries the value the
 * other way, from variable to control. The variables must therefore outlive the controls.
 */
#include "setup/controls.h"

#include <QPalette>
#include <QRegularExpressionValidator>
#include <cmath>

#include "platform/kit/qt_text.h"
#include "setup/previews.h"

namespace setup {

RadioGroup::RadioGroup(QWidget* parent, kit::TemplateForm& form, const std::vector<int>& ids,
                       int* var, const QFont& font, std::function<void()> onChange)
    : QObject(parent), var_(var), onChange_(std::move(onChange)) {
  const int n = static_cast<int>(ids.size());
  if (*var_ < 1 || *var_ > n) *var_ = 1;
  for (int i = 0; i < n; ++i) {
    const auto& tc = form.Template().Control(ids[size_t(i)]);
    auto* b = form.Bind(tc.id, new kit::Radio(kit::FromCp1252(tc.text), parent));
    b->setFont(font);
    // Transparent over the window's background, black text.
    b->setAutoFillBackground(false);
    QPalette pal = b->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    b->setPalette(pal);
    // The button id is the value itself, so ids[0] reports 1 and idClicked needs no translation.
    group_.addButton(b, i + 1);
    buttons_.push_back(b);
  }
  Update();
  connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (id == *var_) return;
    *var_ = id;
    if (onChange_) onChange_();
  });
}

void RadioGroup::Update() {
  // Button() indexes without a check, so a value outside the group leaves the marks as they are.
  if (*var_ >= 1 && *var_ <= static_cast<int>(buttons_.size())) Button(*var_)->setChecked(true);
}

NumberEdit::NumberEdit(QWidget* parent, velmo::Settings& aVal, int slot, int width,
                       const QFont& font)
    : QLineEdit(parent), aVal_(aVal), slot_(slot) {
  setFont(font);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setMaxLength(width);
  // The sign takes the place of a digit: width 8 allows 99999999 but only -9999999.
  setValidator(new QRegularExpressionValidator(
      QRegularExpression("-?[0-9]{0," + QString::number(width - 1) + "}|[0-9]{0," +
                         QString::number(width) + "}"),
      this));
  Update();
  // setText() does not emit textEdited, so Update() never writes its rounded number back into the
  // slot.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    aVal_[size_t(slot_)] = t.toDouble();  // "" and "-" are 0
  });
}

void NumberEdit::Update() {
  setText(QString::number(std::llround(SlotNumber(aVal_, slot_))));
}

ShowField::ShowField(QWidget* parent, const std::string* var, const QFont& font)
    : QLineEdit(parent), var_(var) {
  setFont(font);
  setReadOnly(true);
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet("QLineEdit { background: transparent; border: 1px solid gray; }");
  Update();
}

void ShowField::Update() {
  std::string shown = *var_;
  // For empty or blank text the search gives npos, and npos + 1 is 0, so everything is erased.
  shown.erase(shown.find_last_not_of(' ') + 1);
  setText(kit::FromCp1252(shown));
}

}  // namespace setup
