#include "platform/kit/dlg_back.h"

#include <memory>
#include <optional>

#include "platform/kit/core/text_rules.h"
#include "platform/os/files.h"

namespace kit {

void DLG_BACK(BrushTarget& oTarget, double nBackStyle, ColorRef nColor1, ColorRef nColor2,
              bool lDirect, double nGradPos, const std::string& cBrushFile,
              const std::string& cImgPath, Ui& ui) {
  std::shared_ptr<Brush> oBrush;
  if (nBackStyle == 1) {
    oBrush = Brush::Solid(nColor1);
  } else if (nBackStyle == 2) {
    oBrush = Brush::Gradient({{nGradPos, nColor1, nColor2}, {nGradPos, nColor2, nColor1}}, lDirect);
  } else if (nBackStyle == 3) {
    oBrush = Brush::Circle(nColor1, nColor2);
  } else if (nBackStyle == 4) {
    std::string name = TrimRight(cBrushFile);
    if (name.empty()) return;
    // Bitmap names are kept as Windows spelt them: looked up regardless of case.
    std::optional<std::string> path = os::FindNoCase(cImgPath, name);
    if (!path || !os::FileExists(*path)) {
      ui.MsgAlert("File : " + name + "\r\ndoes not exist\r\nto create Background !", "ATTENTION");
      return;
    }
    // A file that is there but is no readable image leaves the background
    // as it was.
    oBrush = Brush::PatternFile(*path);
    if (!oBrush) return;
  } else {
    return;
  }
  oTarget.SetBrush(oBrush);
  oBrush.reset();  // the window holds the only share now
}

}  // namespace kit
