// The system clipboard through Qt: the text as given, its CR LF line ends
// included.
#pragma once

#include "platform/kit/core/clipboard.h"

namespace kit {

class QtClipboard : public Clipboard {
 public:
  void SetText(const std::string& text) override;
};

}  // namespace kit
