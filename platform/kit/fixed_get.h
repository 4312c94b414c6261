// An edit field of a fixed number of characters bound to a text variable: it
// always holds exactly that many characters, typing overwrites (or, after
// the Insert key, inserts) within them and what is pushed past the end is
// lost. Handing the text back keeps whatever the variable held beyond the
// field's length, so a longer stored text keeps its unseen tail.
#pragma once

#include <QLineEdit>
#include <string>

#include "platform/kit/dialog.h"

namespace kit {

// The field's characters for `value`: its first `length` bytes, blank-padded.
std::string FixedShown(const std::string& value, int length);
// The variable after the field hands back `field` (cut or padded to
// `length`): the field's characters, then `value`'s tail past `length`.
std::string FixedMerged(const std::string& field, const std::string& value, int length);
// `text` (of `length` characters) with `typed` put at `pos`: overwriting, or
// inserting and dropping what is pushed past the end.
std::string FixedTyped(const std::string& text, int pos, const std::string& typed, bool overwrite,
                       int length);

class FixedGet : public QLineEdit, public Updatable {
 public:
  FixedGet(QWidget* parent, int top, int left, int width, int height, std::string* var, int length,
           const QFont& font);

  void Update() override;
  int Length() const { return length_; }
  bool Overwrite() const { return overwrite_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  std::string Bytes() const;
  void Put(const std::string& bytes, int cursor);
  void Type(const QString& text);
  void Store();

  std::string* var_;
  int length_;
  bool overwrite_ = true;
};

}  // namespace kit
