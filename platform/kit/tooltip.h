// The tooltip of the command buttons: an ordinary tooltip window with a drop
// shadow, the title beside the information icon above the text, black text on
// pale yellow, at most 300 pixels wide; a CR LF in the text breaks the line.
#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>
#include <string>

namespace kit {

struct TipSpec {
  std::string text;   // Windows-1252, CR LF breaks lines
  std::string title;  // Windows-1252
  QColor textColour = Qt::black;
  QColor background = QColor(251, 254, 214);  // COLORREF 14089979
};

inline constexpr int kTipMaxWidth = 300;
inline constexpr int kTipShadow = 3;
inline constexpr const char* kTipName = "kitTip";

// Shows the tip at `globalPos` (its top-left corner), replacing any tip shown.
void ShowTip(const TipSpec& tip, const QPoint& globalPos);
void HideTip();
// The tip window on screen, or null.
QWidget* ShownTip();

}  // namespace kit
