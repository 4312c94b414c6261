// The text of the setup dialog's template (resources/templates/DPAINTER.dlg),
// compiled into the program by the build.
#pragma once

#include <string>

namespace setup {

const std::string& DpainterTemplateText();

}  // namespace setup
