// Dialog templates kept as text: a DIALOG line with the frame, then one
// CONTROL line per control, in tab order. Sizes are dialog units, turned into
// pixels by the base units of the dialog's font: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth
// of its character height, both measured as the Windows dialog manager
// measures them. The controls thus grow with the font their texts are
// drawn in, and every text fits the control the template sizes for it.
#pragma once

#include <QFont>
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

// The pixels of one character cell of a dialog's font: 4 horizontal and 8
// vertical dialog units.
struct BaseUnits {
  int x = 0;  // average width of the letters A .. Z and a .. z, rounded
  int y = 0;  // character height (ascent and descent)
  friend bool operator==(const BaseUnits&, const BaseUnits&) = default;
};
BaseUnits BaseUnitsOf(const QFont& font);

// Dialog units to client pixels, rounded to the nearest pixel.
int DluToPixelsX(int dlu, BaseUnits units);
int DluToPixelsY(int dlu, BaseUnits units);
QRect DluToPixels(const TemplateControl& c, BaseUnits units);
QSize DluToPixels(const DialogTemplate& t, BaseUnits units);

// Reads the text form; a malformed line or a repeated id throws TemplateError
// naming the line. Blank lines and lines starting with '#' are skipped.
DialogTemplate ParseTemplate(const std::string& text);

// The controls of a window built from a template in `font`, by id. Binding
// puts a widget at the pixel rectangle of its control; ApplyTabOrder chains
// the bound widgets in template order.
class TemplateForm {
 public:
  TemplateForm(DialogTemplate t, const QFont& font)
      : tpl_(std::move(t)), units_(BaseUnitsOf(font)) {}

  const DialogTemplate& Template() const { return tpl_; }
  BaseUnits Units() const { return units_; }
  // The client size of the window and the rectangle of control `id`.
  QSize ClientSize() const { return DluToPixels(tpl_, units_); }
  QRect Rect(int id) const { return DluToPixels(tpl_.Control(id), units_); }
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
  BaseUnits units_;
  std::map<int, QWidget*> bound_;
};

}  // namespace kit
