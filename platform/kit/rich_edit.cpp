/*
 * Sets up a plain text editor as a pane with chosen scroll bar behaviour and coloured addresses,
 * and converts its text between Qt strings and Windows-1252 on the way in and out. The highlighter
 * and the bar handlers are attached once, in the constructor, and then follow changes of text and
 * range by themselves.
 */
#include "platform/kit/rich_edit.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include "platform/kit/qt_text.h"

namespace kit {
namespace {

constexpr int kMaxLine = 255;

// Web and mail addresses as the pane detects them.
class UrlHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override {
    // An address runs up to the next blank, angle bracket or quote. The pattern is static, so it
    // is built only once.
    static const QRegularExpression url(R"((?:https?://|ftp://|file://|mailto:|www\.)[^\s<>"']+)",
                                        QRegularExpression::CaseInsensitiveOption);
    QTextCharFormat link;
    link.setForeground(QColor(0, 0, 255));
    link.setFontUnderline(true);
    for (auto it = url.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), link);
    }
  }
};

void DisableWhenIdle(QScrollBar* bar) {
  auto apply = [bar](int min, int max) { bar->setEnabled(max > min); };
  // Passing the bar as context ties the connection to its lifetime. The direct call below covers
  // the range the bar already has, for which no signal comes.
  QObject::connect(bar, &QScrollBar::rangeChanged, bar, apply);
  apply(bar->minimum(), bar->maximum());
}

}  // namespace

RichEdit::RichEdit(QWidget* parent, int top, int left, int width, int height, const QFont& font,
                   Options options)
    : QPlainTextEdit(parent) {
  setGeometry(left, top, width, height);
  setFont(font);
  setLineWrapMode(options.horizontalBar ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  const Qt::ScrollBarPolicy policy =
      options.keepBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
  setVerticalScrollBarPolicy(policy);
  setHorizontalScrollBarPolicy(options.horizontalBar ? policy : Qt::ScrollBarAlwaysOff);
  if (options.keepBars) {
    DisableWhenIdle(verticalScrollBar());
    DisableWhenIdle(horizontalScrollBar());
  }
  // The document becomes the highlighter's parent and deletes it.
  new UrlHighlighter(document());
}

void RichEdit::SetText(const std::string& text) {
  setPlainText(FromCp1252(text));
}

std::string RichEdit::GetText() const {
  return ToCp1252(toPlainText());
}

void RichEdit::GoTop() {
  QTextCursor c = textCursor();
  // Moving without keeping the anchor also drops any selection.
  c.movePosition(QTextCursor::Start);
  setTextCursor(c);
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

int RichEdit::LineCount() const {
  // A block is a paragraph, so a wrapped line counts once and an empty pane still counts one.
  return document()->blockCount();
}

std::string RichEdit::Line(int n) const {
  if (n < 1 || n > LineCount()) return {};
  // The cut counts characters before the conversion to Windows-1252.
  return ToCp1252(document()->findBlockByNumber(n - 1).text().left(kMaxLine));
}

}  // namespace kit
