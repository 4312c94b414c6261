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

void Get::SetUpNumber(const std::string& picture) {
  length_ = static_cast<int>(picture.size());
  setMaxLength(length_);
  setAlignment(Qt::AlignRight);
  setValidator(new QRegularExpressionValidator(
      QRegularExpression(QString("[0-9]{0,%1}").arg(length_)), this));
}

Get::Get(QWidget* parent, int top, int left, int width, int height, long* var,
         const std::string& picture, const QFont& font)
    : QLineEdit(parent) {
  Place(top, left, width, height, font);
  SetUpNumber(picture);
  show_ = [var] { return QString::number(*var); };
  store_ = [var](const QString& t) { *var = t.toLong(); };
  Update();
}

Get::Get(QWidget* parent, int top, int left, int width, int height, int* var,
         const std::string& picture, const QFont& font)
    : QLineEdit(parent) {
  Place(top, left, width, height, font);
  SetUpNumber(picture);
  show_ = [var] { return QString::number(*var); };
  store_ = [var](const QString& t) { *var = t.toInt(); };
  Update();
}

void Get::Update() {
  setText(show_());
}

}  // namespace kit
