// The kit's pickers: the colour dialog, the open-file dialogs and the folder
// browser, as the system's routines call them. The Qt implementation is
// kit::QtPickers (platform/kit/qt_pickers.h); tests answer them with a
// recording stand-in. Texts and paths are Windows-1252.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

class Pickers {
 public:
  virtual ~Pickers() = default;

  // The colour dialog, opened on `initial` (0x00BBGGRR). `flags` 2 opens it
  // with its custom-colour part expanded. Cancel returns `initial`.
  virtual std::uint32_t ChooseColor(std::uint32_t initial, int flags) = 0;
  // The open-file dialog: `filter` as "Label|mask|Label|mask|...", `title`,
  // and the folder it starts in. The chosen file's full path, "" on cancel.
  virtual std::string cGetFile32(const std::string& filter, const std::string& title,
                                 const std::string& startFolder) = 0;
  // The open-file dialog titled `title`, with `maskAndStart` as its file
  // mask and start name ("" for none). The full path, "" on cancel.
  virtual std::string CGETFILE(const std::string& maskAndStart, const std::string& title) = 0;
  // The folder browser titled `caption`, with `start` preselected ("" for
  // none). The chosen folder's full path, "" on cancel.
  virtual std::string CGETDIR(const std::string& caption, const std::string& start) = 0;
};

// The name of a path without its folder.
std::string cFileNoPath(const std::string& path);

}  // namespace kit
