/*
 * Reads a text dialog template into a DialogTemplate, converts its dialog units to pixels and
 * places widgets by control id. ParseTemplate cuts lines with Words, converts fields with Number
 * and Style, and reports errors as TemplateError. TemplateForm then binds widgets at the converted
 * rectangles, and ApplyTabOrder, called once the widgets are bound, links them in the order of the
 * CONTROL lines.
 */
#include "platform/kit/template.h"

#include <QFontMetrics>
#include <set>
#include <sstream>

namespace kit {

namespace {

// Splits a line into words; a word in double quotes may hold blanks, and
// "" inside it stands for one quote.
std::vector<std::string> Words(const std::string& line, int lineNo) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    // A carriage return counts as a blank, so text with CR LF line ends parses the same.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string w;
    // A quote opens a quoted word only at the word's start; in ab"c it is an ordinary character.
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          // Look ahead before closing: "say ""hi""" becomes say "hi", its last quote being the one
          // that closes.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            w += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        w += line[i++];
      }
      if (!closed) throw TemplateError("template line " + std::to_string(lineNo) + ": open quote");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        w += line[i++];
    }
    // A quoted empty word is kept, so "" can fill a field such as the title and the field count
    // still matches.
    out.push_back(w);
  }
  return out;
}

long Number(const std::string& w, int lineNo, int base = 10) {
  try {
    size_t used = 0;
    long v = std::stol(w, &used, base);
    // std::stol stops at the first character it cannot use, so 12px would read as 12; comparing
    // the length rejects it. Its own exceptions end in the same error below.
    if (used == w.size()) return v;
  } catch (const std::exception&) {
  }
  throw TemplateError("template line " + std::to_string(lineNo) + ": bad number \"" + w + "\"");
}

unsigned long Style(const std::string& w, int lineNo) {
  // A bare 0x falls through to the decimal reading, which uses only the 0 and so rejects it.
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
    return static_cast<unsigned long>(Number(w.substr(2), lineNo, 16));
  return static_cast<unsigned long>(Number(w, lineNo));
}

}  // namespace

// The reference points into controls and is valid only while that vector is unchanged.
const TemplateControl& DialogTemplate::Control(int id) const {
  for (const auto& c : controls)
    if (c.id == id) return c;
  throw TemplateError("template " + name + " has no control " + std::to_string(id));
}

bool DialogTemplate::Has(int id) const {
  for (const auto& c : controls)
    if (c.id == id) return true;
  return false;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  // Half the width of the 52 letters per 26, rounded up from the half: the
  // dialog manager's average character width.
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // letters / 26 is twice the average width, so adding 1 before halving rounds it: 338 pixels give
  // 13, then 14 / 2 = 7 for an average of 6.5.
  return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

int DluToPixelsX(int dlu, BaseUnits units) {
  // Adding half the divisor rounds: 50 units at x = 7 give 352 / 4 = 88 for 87.5.
  return (dlu * units.x + 2) / 4;
}
int DluToPixelsY(int dlu, BaseUnits units) {
  return (dlu * units.y + 4) / 8;
}

QRect DluToPixels(const TemplateControl& c, BaseUnits units) {
  // Position and size are rounded separately, so edges can differ by a pixel: with units.x = 7, x
  // = 2 and width = 2 end at 4 + 4 = 8, while 4 units convert to 7.
  return QRect(DluToPixelsX(c.x, units), DluToPixelsY(c.y, units), DluToPixelsX(c.width, units),
               DluToPixelsY(c.height, units));
}

QSize DluToPixels(const DialogTemplate& t, BaseUnits units) {
  return QSize(DluToPixelsX(t.width, units), DluToPixelsY(t.height, units));
}

DialogTemplate ParseTemplate(const std::string& text) {
  DialogTemplate t;
  bool haveDialog = false;
  std::set<int> ids;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    auto w = Words(line, lineNo);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string where = "template line " + std::to_string(lineNo);
    if (w[0] == "DIALOG") {
      if (w.size() != 8 || haveDialog) throw TemplateError(where + ": bad DIALOG line");
      haveDialog = true;
      t.name = w[1];
      t.width = static_cast<int>(Number(w[2], lineNo));
      t.height = static_cast<int>(Number(w[3], lineNo));
      t.style = Style(w[4], lineNo);
      t.fontFace = w[5];
      t.fontPoints = static_cast<int>(Number(w[6], lineNo));
      t.title = w[7];
    } else if (w[0] == "CONTROL") {
      // The keyword and eight fields; a CONTROL line is accepted only after the DIALOG line.
      if (w.size() != 9 || !haveDialog) throw TemplateError(where + ": bad CONTROL line");
      TemplateControl c;
      c.id = static_cast<int>(Number(w[1], lineNo));
      c.cls = w[2];
      c.x = static_cast<int>(Number(w[3], lineNo));
      c.y = static_cast<int>(Number(w[4], lineNo));
      c.width = static_cast<int>(Number(w[5], lineNo));
      c.height = static_cast<int>(Number(w[6], lineNo));
      c.style = Style(w[7], lineNo);
      c.text = w[8];
      // Ids must be unique, since Control returns the first match and a form binds one widget per
      // id.
      if (!ids.insert(c.id).second)
        throw TemplateError(where + ": control " + std::to_string(c.id) + " repeated");
      t.controls.push_back(std::move(c));
    } else {
      throw TemplateError(where + ": unknown line \"" + w[0] + "\"");
    }
  }
  if (!haveDialog) throw TemplateError("template without a DIALOG line");
  return t;
}

void TemplateForm::BindWidget(int id, QWidget* w) {
  const QRect r = Rect(id);  // throws for an unknown id
  if (bound_.count(id))
    throw TemplateError("control " + std::to_string(id) + " of " + tpl_.name + " bound twice");
  // Both checks come before this line, so a refused widget is left untouched. The form stores the
  // bare pointer and does not own the widget.
  w->setGeometry(r);
  w->setProperty("templateId", id);
  bound_[id] = w;
}

QWidget* TemplateForm::Widget(int id) const {
  auto it = bound_.find(id);
  return it == bound_.end() ? nullptr : it->second;
}

std::vector<int> TemplateForm::BoundIds() const {
  std::vector<int> out;
  // Walks the template because bound_ is sorted by id, not by tab order.
  for (const auto& c : tpl_.controls)
    if (bound_.count(c.id)) out.push_back(c.id);
  return out;
}

void TemplateForm::ApplyTabOrder() const {
  QWidget* previous = nullptr;
  for (int id : BoundIds()) {
    QWidget* w = Widget(id);
    // Qt leaves a control that takes no focus out of the chain, and a link
    // through it would break the chain there.
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    // Qt links only widgets of the same window, so they must have their parents by now.
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

}  // namespace kit
