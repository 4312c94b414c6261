// An edit field bound to a variable through a picture: "XXXX" takes that many
// characters of anything, "999" a whole number of at most that many digits.
#pragma once

#include <QLineEdit>
#include <functional>
#include <string>

#include "platform/kit/dialog.h"

namespace kit {

class Get : public QLineEdit, public Updatable {
 public:
  // Text: shows the first characters of `*var` (as many as the picture has
  // X's) and writes the typed text back, blank-padded to that length.
  Get(QWidget* parent, int top, int left, int width, int height, std::string* var,
      const std::string& picture, const QFont& font);
  // Number: digits only, as many as the picture has 9's.
  Get(QWidget* parent, int top, int left, int width, int height, long* var,
      const std::string& picture, const QFont& font);
  Get(QWidget* parent, int top, int left, int width, int height, int* var,
      const std::string& picture, const QFont& font);

  // Shows the variable again.
  void Update() override;

 private:
  Get(QWidget* parent, int top, int left, int width, int height, const std::string& picture,
      const QFont& font, std::function<long()> read, std::function<void(long)> write);
  void Place(int top, int left, int width, int height, const QFont& font);

  int length_ = 0;
  std::function<QString()> show_;
  std::function<void(const QString&)> store_;
};

}  // namespace kit
