// A text pane: plain text with CR LF handed back, a vertical scroll bar,
// optionally a horizontal one with the bars kept visible, and web addresses
// highlighted.
#pragma once

#include <QPlainTextEdit>
#include <string>

namespace kit {

class RichEdit : public QPlainTextEdit {
 public:
  struct Options {
    bool horizontalBar = false;  // long lines scroll instead of wrapping
    bool keepBars = false;       // bars stay visible, disabled, when not needed
  };

  RichEdit(QWidget* parent, int top, int left, int width, int height, const QFont& font,
           Options options);
  RichEdit(QWidget* parent, int top, int left, int width, int height, const QFont& font)
      : RichEdit(parent, top, left, width, height, font, Options{}) {}

  // Texts are Windows-1252 with CR LF line ends.
  void SetText(const std::string& text);
  std::string GetText() const;
  // Caret to the start of line 1, scrolled to the top.
  void GoTop();

  // The pane's lines, as printing reads them: their count, and line n
  // (1-based) cut after 255 characters; "" outside 1 .. count.
  int LineCount() const;
  std::string Line(int n) const;
};

}  // namespace kit
