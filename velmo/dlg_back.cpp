#include "velmo/dlg_back.h"

#include <memory>
#include <optional>

#include "platform/os/files.h"
#include "velmo/routines.h"

namespace velmo {

void DLG_BACK(kit::BrushTarget& oTarget, double nBackStyle, kit::ColorRef nColor1,
              kit::ColorRef nColor2, bool lDirect, double nGradPos, const std::string& cBrushFile,
              const std::string& cImgPath, kit::Ui& ui) {
  std::shared_ptr<kit::Brush> oBrush;
  if (nBackStyle == 1) {
    oBrush = kit::Brush::Solid(nColor1);
  } else if (nBackStyle == 2) {
    oBrush =
        kit::Brush::Gradient({{nGradPos, nColor1, nColor2}, {nGradPos, nColor2, nColor1}}, lDirect);
  } else if (nBackStyle == 3) {
    oBrush = kit::Brush::Circle(nColor1, nColor2);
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
    oBrush = kit::Brush::PatternFile(*path);
    if (!oBrush) return;
  } else {
    return;
  }
  oTarget.SetBrush(oBrush);
  oBrush.reset();  // the window holds the only share now
}

}  // namespace velmo
