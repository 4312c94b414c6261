/*
 * Gives radio buttons one shared proxy style that replaces the glyph size and label gap and passes
 * other metrics on; TextRect asks the same style, so it follows those values.
 */
#include "platform/kit/radio.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionButton>

namespace kit {
namespace {

constexpr int kGlyph = 13;
constexpr int kGap = 4;

class RadioStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight)
      return kGlyph;
    if (metric == PM_RadioButtonLabelSpacing) return kGap;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// One style for every radio button, living as long as the application.
QStyle* SharedRadioStyle() {
  // setStyle takes no ownership, so the application is made the parent. When it deletes the style,
  // this pointer turns null and the next call makes a new one.
  static QPointer<RadioStyle> style;
  if (!style) {
    style = new RadioStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

Radio::Radio(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
  setStyle(SharedRadioStyle());
}

QRect Radio::TextRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
}

}  // namespace kit
