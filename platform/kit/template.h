// Dialog templates kept as text: a DIALOG line with the frame, then one
// CONTROL line per control, in tab order. Sizes are dialog units, turned into
// pixels with fixed base units: a horizontal unit is a quarter of a 6-pixel
// character width, a vertical unit an eighth of a 13-pixel character height
// (the base units of an 8-point "MS Sans Serif" at 96 dots per inch), so the
// layout does not depend on the fonts of the machine.
#pragma once

#include <QRect>
#include <QWidget>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kit {

class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TemplateControl {
  int id = 0;
  std::string cls;  // the declared class: BUTTON, EDIT, TBtnBmp, TBitmap ...
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  unsigned long style = 0;
  std::string text;  // Windows-1252
};

struct DialogTemplate {
  std::string name;
  int width = 0, height = 0;  // dialog units
  unsigned long style = 0;
  std::string fontFace;
  int fontPoints = 0;
  std::string title;
  std::vector<TemplateControl> controls;  // template order = tab order

  // The control of `id`; throws TemplateError when the template has none.
  const TemplateControl& Control(int id) const;
  bool Has(int id) const;
};

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

// Dialog units to client pixels.
int DluToPixelsX(int dlu);
int DluToPixelsY(int dlu);
QRect DluToPixels(const TemplateControl& c);
QSize DluToPixels(const DialogTemplate& t);

// Reads the text form; a malformed line or a repeated id throws TemplateError
// naming the line. Blank lines and lines starting with '#' are skipped.
DialogTemplate ParseTemplate(const std::string& text);

// The controls of a window built from a template, by id. Binding puts a
// widget at the pixel rectangle of its control; ApplyTabOrder chains the
// bound widgets in template order.
class TemplateForm {
 public:
  explicit TemplateForm(DialogTemplate t) : tpl_(std::move(t)) {}

  const DialogTemplate& Template() const { return tpl_; }
  QRect Rect(int id) const { return DluToPixels(tpl_.Control(id)); }
  // Places `w` at control `id` and records it; throws when `id` is unknown
  // or already bound.
  template <class W>
  W* Bind(int id, W* w) {
    BindWidget(id, w);
    return w;
  }
  QWidget* Widget(int id) const;  // nullptr when not bound
  template <class W>
  W* As(int id) const {
    return dynamic_cast<W*>(Widget(id));
  }
  // Ids of the bound widgets, in template order.
  std::vector<int> BoundIds() const;
  // Chains the bound widgets that take focus by Tab, in template order.
  void ApplyTabOrder() const;

 private:
  void BindWidget(int id, QWidget* w);

  DialogTemplate tpl_;
  std::map<int, QWidget*> bound_;
};

}  // namespace kit
