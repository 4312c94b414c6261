// Browser routines that no window calls yet: a word highlighted in rich
// text, a word coloured in a text pane, the board-import button's picture
// with its settings flag, and the stepping of a topic's board code.
#pragma once

#include <cstdint>
#include <string>

#include "network/net.h"
#include "state/main_state.h"

namespace velmo {

// `text` as a small RTF document with every occurrence of `word` in the
// whole document (case-sensitive, its control words included) highlighted
// in red. The third argument is not used.
std::string SHOWMEMO(const std::string& text, const std::string& word,
                     const std::string& unused = "");

// What SHOW_COLOR needs of a text pane.
class ColourPane {
 public:
  virtual ~ColourPane() = default;
  // Colours `count` characters from the 1-based position `from`.
  virtual void ColourRange(int from, int count, std::uint32_t colorRef) = 0;
};

// Colours red the first occurrence, ASCII case ignored, of `word` (trimmed
// at both ends) in `text` on `pane`; an empty word or no hit colours nothing.
void SHOW_COLOR(ColourPane& pane, const std::string& text, const std::string& word);

// What BTN_IMAGE needs of the main window's command buttons (1 .. 25).
class ButtonPictures {
 public:
  virtual ~ButtonPictures() = default;
  virtual void SetButtonBitmap(int button, const std::string& bitmapFile) = 0;
  virtual void RedrawButton(int button) = 0;
};

// Turns the flag over, shows it on the board-import button (17): "Red.bmp"
// when it becomes false, "Green.bmp" when true, and stores it in LVELMOUPD
// of the settings record (skipped when the record lock is refused). Returns
// the new flag.
bool BTN_IMAGE(ButtonPictures& buttons, bool flag, dbf::WorkAreas& db, const std::string& cImgPath);

// The board code after `code`: 6 -> 1 -> 2 -> 3 -> 4 -> 5 -> 6; any other
// code stays.
int NextBoardCode(int code);
// The board number of board codes 1 .. 6 (6 counts as board 3).
int BoardOfCode(int code);

// Steps the board code of the current topic of cSampleAlias under its record
// lock and, with st.lUpdLinks, rebuilds its LINK on `boardHost`. Returns the
// topic's LINK afterwards (unchanged when the lock could not be had).
std::string SET_VELMO(net::Env& env, MainState& st, const std::string& boardHost);

}  // namespace velmo
