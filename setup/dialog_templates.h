// The texts of the dialog templates (resources/templates/*.dlg), compiled
// into the program by the build.
#pragma once

#include <string>

namespace setup {

const std::string& DpainterTemplateText();   // the setup dialog
const std::string& TranslateTemplateText();  // the translation dialog

}  // namespace setup
