/*
 * Keeps a line edit at exactly length_ characters by doing the common edits itself on a
 * blank-padded byte string. A change reads the widget with Bytes, edits the string, shows it with
 * Put and then calls Store, which reads the widget again, so Put has to come first. Cursor and
 * selection positions serve as byte indexes, which relies on one byte per character. Keys not
 * handled here go to QLineEdit, and the length is restored afterwards.
 */
#include "platform/kit/fixed_get.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "platform/kit/qt_text.h"

namespace kit {

// With length 5, "AB" gives "AB   " and "ABCDEFG" gives "ABCDE". The length must not be negative:
// the cast would turn it into a huge size.
std::string FixedShown(const std::string& value, int length) {
  std::string shown = value.substr(0, static_cast<size_t>(length));
  shown.resize(static_cast<size_t>(length), ' ');
  return shown;
}

// Field "XY" over value "ABCDEFG" with length 5 gives "XY   FG". A value without a tail comes back
// exactly `length` long.
std::string FixedMerged(const std::string& field, const std::string& value, int length) {
  std::string merged = FixedShown(field, length);
  if (value.size() > static_cast<size_t>(length))
    merged += value.substr(static_cast<size_t>(length));
  return merged;
}

// With "ABCDE", "xy" typed at 1 gives "AxyDE" when overwriting; inserting makes "AxyBCDE", which
// is cut to "AxyBC".
std::string FixedTyped(const std::string& text, int pos, const std::string& typed, bool overwrite,
                       int length) {
  std::string out = FixedShown(text, length);
  size_t at = static_cast<size_t>(std::clamp(pos, 0, length));
  if (overwrite) {
    for (char c : typed) {
      if (at >= out.size()) break;
      out[at++] = c;
    }
  } else {
    out.insert(at, typed);
  }
  return FixedShown(out, length);
}

FixedGet::FixedGet(QWidget* parent, int top, int left, int width, int height, std::string* var,
                   int length, const QFont& font)
    : QLineEdit(parent), var_(var), length_(length) {
  setGeometry(left, top, width, height);
  setFont(font);
  setFrame(true);
  setDragEnabled(false);
  setAcceptDrops(false);
  Update();
}

void FixedGet::Update() {
  Put(FixedShown(*var_, length_), 0);
}

std::string FixedGet::Bytes() const {
  return FixedShown(ToCp1252(text()), length_);
}

void FixedGet::Put(const std::string& bytes, int cursor) {
  setText(FromCp1252(bytes));
  setCursorPosition(std::clamp(cursor, 0, length_));
}

void FixedGet::Store() {
  *var_ = FixedMerged(Bytes(), *var_, length_);
}

// Keys, pasted text and input methods all come through here, so they share one filter and one
// length rule. Text with nothing left after the filter leaves even the selection alone.
void FixedGet::Type(const QString& text) {
  std::string typed;
  for (char c : ToCp1252(text))
    if (static_cast<unsigned char>(c) >= 0x20) typed += c;  // no line ends or tabs
  if (typed.empty()) return;
  std::string bytes = Bytes();
  int pos = cursorPosition();
  if (hasSelectedText()) {
    pos = selectionStart();
    // The bytes are short after this; FixedTyped pads them again. With "BC" selected in "ABCDE",
    // typing "x" goes from "ADE" to "AxDE " and leaves the cursor at 2.
    bytes.erase(static_cast<size_t>(pos), static_cast<size_t>(selectionLength()));
    // What was selected is replaced, so the typed text goes in, not over.
    Put(FixedTyped(bytes, pos, typed, false, length_), pos + static_cast<int>(typed.size()));
  } else {
    Put(FixedTyped(bytes, pos, typed, overwrite_, length_), pos + static_cast<int>(typed.size()));
  }
  Store();
}

void FixedGet::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Enter moves on, as Tab does; it never presses a button of the window.
    focusNextChild();
    e->accept();
    return;
  }
  if (key == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
    overwrite_ = !overwrite_;
    e->accept();
    return;
  }
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete || e->matches(QKeySequence::Cut)) {
    // The copy must come before Put, because setting the text drops the selection.
    if (e->matches(QKeySequence::Cut) && hasSelectedText()) copy();
    std::string bytes = Bytes();
    int from = cursorPosition();
    int count = 1;
    if (hasSelectedText()) {
      from = selectionStart();
      count = selectionLength();
    } else if (key == Qt::Key_Backspace) {
      if (from == 0) return;
      --from;
    } else if (key != Qt::Key_Delete || from >= length_) {
      return;
    }
    bytes.erase(static_cast<size_t>(from), static_cast<size_t>(count));
    // The rest moves left and blanks fill the end: "ABCDE" without its "B" becomes "ACDE ".
    Put(FixedShown(bytes, length_), from);
    Store();
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Paste)) {
    Type(QGuiApplication::clipboard()->text());
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) {
    e->accept();  // the field keeps its length; there is no undo history
    return;
  }
  const QString typed = e->text();
  if (!typed.isEmpty() && typed.at(0).isPrint() &&
      !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    Type(typed);
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
  // Keys left to the line edit (word deletion and the like) must not
  // shorten the field either.
  if (text().size() != length_) {
    // Setting the text moves the cursor, so its place is read first.
    const int pos = cursorPosition();
    Put(Bytes(), pos);
    Store();
  }
}

void FixedGet::inputMethodEvent(QInputMethodEvent* e) {
  // Text still being composed is not shown; it enters the field once it is committed.
  if (!e->commitString().isEmpty()) Type(e->commitString());
  e->accept();
}

void FixedGet::contextMenuEvent(QContextMenuEvent* e) {
  // The standard menu would paste and undo past the field's rules.
  e->accept();
}

void FixedGet::focusOutEvent(QFocusEvent* e) {
  Store();
  QLineEdit::focusOutEvent(e);
}

}  // namespace kit
