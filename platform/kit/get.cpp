/*
 * Binds a line edit to a variable through two closures: show_ makes the text and store_ takes it
 * back. The text and number constructors set up their own pair, and the long and int forms
 * delegate to the number one. Qt sends textEdited for the user's edits but not for setText, so
 * Update can refresh the field without writing to the variable. The closures hold the variable's
 * address, so it must outlive the field.
 */
#include "platform/kit/get.h"

#include <QRegularExpressionValidator>

#include "platform/kit/qt_text.h"

namespace kit {

void Get::Place(int top, int left, int width, int height, const QFont& font) {
  setGeometry(left, top, width, height);
  setFont(font);
  setFrame(true);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (store_) store_(t);
  });
}

Get::Get(QWidget* parent, int top, int left, int width, int height, std::string* var,
         const std::string& picture, const QFont& font)
    : QLineEdit(parent), length_(static_cast<int>(picture.size())) {
  Place(top, left, width, height, font);
  setMaxLength(length_);
  show_ = [this, var] {
    std::string shown = var->substr(0, static_cast<size_t>(length_));
    // For an all-blank text the search gives npos, and npos + 1 is 0, so the whole text goes.
    shown.erase(shown.find_last_not_of(' ') + 1);
    return FromCp1252(shown);
  };
  store_ = [this, var](const QString& t) {
    std::string value = ToCp1252(t).substr(0, static_cast<size_t>(length_));
    value.resize(static_cast<size_t>(length_), ' ');
    *var = value;
  };
  Update();
}

Get::Get(QWidget* parent, int top, int left, int width, int height, const std::string& picture,
         const QFont& font, std::function<long()> read, std::function<void(long)> write)
    : QLineEdit(parent), length_(static_cast<int>(picture.size())) {
  Place(top, left, width, height, font);
  setMaxLength(length_);
  setAlignment(Qt::AlignRight);
  setValidator(new QRegularExpressionValidator(
      QRegularExpression(QString("[0-9]{0,%1}").arg(length_)), this));
  show_ = [read] { return QString::number(read()); };
  // An emptied field stores 0, which is what toLong gives for an empty text.
  store_ = [write](const QString& t) { write(t.toLong()); };
  Update();
}

Get::Get(QWidget* parent, int top, int left, int width, int height, long* var,
         const std::string& picture, const QFont& font)
    : Get(
          parent, top, left, width, height, picture, font, [var] { return *var; },
          [var](long v) { *var = v; }) {}

Get::Get(QWidget* parent, int top, int left, int width, int height, int* var,
         const std::string& picture, const QFont& font)
    : Get(
          parent, top, left, width, height, picture, font, [var] { return long{*var}; },
          [var](long v) { *var = static_cast<int>(v); }) {}

void Get::Update() {
  setText(show_());
}

}  // namespace kit
