// Printing the sample of the current browse row: a header with its title,
// author, post date and link on the first page, then the code lines, paged,
// each page with its number at the bottom.
#pragma once

#include <string>

#include "platform/kit/core/printer.h"
#include "platform/kit/core/ui.h"
#include "platform/os/clock.h"

namespace velmo {

// The print services PRINTBOX works with.
struct PrintEnv {
  kit::PrintService& printers;
  kit::Ui& ui;
  os::Clock& clock;  // today's date beside the link
};

// Prints the lines of `oCode` under the header, through the preview when
// `lPreview`. With no printer to be had, says "Printer not ready!" and
// prints nothing.
void PRINTBOX(PrintEnv& env, bool lPreview, kit::LineSource& oCode, const std::string& cPrnTitle,
              const std::string& cPrnAuthor, const std::string& cPrnLink,
              const std::string& cPrnDate);

}  // namespace velmo
