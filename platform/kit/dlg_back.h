// DLG_BACK: the background of the program's windows, from the six
// background settings (style, first colour, second colour, direction, split,
// brush file). Every window of the program, the main window and the setup,
// translation and help windows, wears it.
#pragma once

#include <string>

#include "platform/kit/background.h"
#include "platform/kit/core/ui.h"

namespace kit {

// Gives `oTarget` the background of style `nBackStyle`: 1 the solid colour
// `nColor1`; 2 two gradient bands split at `nGradPos`, from `nColor1` to
// `nColor2` and back, changing from the top to the bottom with `lDirect`,
// else from the left to the right; 3 a circle gradient from `nColor1` in the
// middle to `nColor2` at the corners; 4 the bitmap `cBrushFile` of the image
// folder `cImgPath` tiled from the top-left corner. A missing bitmap is
// reported through `ui` and changes nothing; a blank name and any other
// style change nothing. No share of the brush is kept here.
void DLG_BACK(BrushTarget& oTarget, double nBackStyle, ColorRef nColor1, ColorRef nColor2,
              bool lDirect, double nGradPos, const std::string& cBrushFile,
              const std::string& cImgPath, Ui& ui);

}  // namespace kit
