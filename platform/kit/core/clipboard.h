// What the program needs of the system clipboard: one text put on it.
#pragma once

#include <string>

namespace kit {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Empties the clipboard and puts `text` (Windows-1252, CR LF) on it.
  virtual void SetText(const std::string& text) = 0;
};

}  // namespace kit
