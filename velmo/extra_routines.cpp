#include "velmo/extra_routines.h"

#include <cmath>

#include "state/collections.h"
#include "velmo/buttons.h"
#include "velmo/routines.h"

namespace velmo {
namespace {

constexpr std::uint32_t kRed = 255;
constexpr int kImportButton = Number(MainButton::BoardImport);

// The search goes on behind the inserted text, so a replacement that contains the searched word is
// not replaced again. An empty word would match at every position, hence the early return.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::string SHOWMEMO(const std::string& text, const std::string& word, const std::string&) {
  std::string doc =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang3082"
      "{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue0;\\red128\\green64\\blue64;"
      "\\red0\\green0\\blue128;}"
      "\\viewkind4\\uc1"
      "\\pard\\fs20" +
      (text.empty() ? std::string(" ") : text) + "}";
  ReplaceAll(doc, word, "\\highlight1" + word + "\\highlight0");
  return doc;
}

// The match is 0-based and the pane counts from 1: " abc " in "xxABC" is found at 2 and colours 3
// characters from position 3.
void SHOW_COLOR(ColourPane& pane, const std::string& text, const std::string& word) {
  if (word.empty()) return;
  const std::string wanted = UpperAscii(TrimBoth(word));
  if (wanted.empty()) return;
  const size_t at = UpperAscii(text).find(wanted);
  if (at == std::string::npos) return;
  pane.ColourRange(static_cast<int>(at) + 1, static_cast<int>(wanted.size()), kRed);
}

// The picture changes even when the record lock is refused, and SYSTEM stays the selected work
// area afterwards.
bool BTN_IMAGE(ButtonPictures& buttons, bool flag, dbf::WorkAreas& db,
               const std::string& cImgPath) {
  flag = !flag;
  buttons.SetButtonBitmap(kImportButton, cImgPath + (flag ? "Green.bmp" : "Red.bmp"));
  buttons.RedrawButton(kImportButton);
  db.DbSelectArea("SYSTEM");
  dbf::Area& sys = db.Current();
  sys.DbGoTop();
  if (!sys.Eof() && sys.RLock()) {
    sys.FieldPut("LVELMOUPD", flag);
    sys.DbCommit();
    sys.DbUnlock();
  }
  return flag;
}

int NextBoardCode(int code) {
  if (code == 6) return 1;
  if (code >= 1 && code <= 5) return code + 1;
  return code;
}

int BoardOfCode(int code) {
  if (code >= 1 && code <= int(kBoards.size())) return kBoards[size_t(code - 1)];
  return code == 6 ? kBoards[0] : 0;
}

std::string SET_VELMO(net::Env& env, MainState& st, const std::string& boardHost) {
  env.db.DbSelectArea(st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  // Without the lock nothing may be written: the topic stays as it is.
  net::NET_CHANGE(env, net::kTries, net::kWaitSeconds, [&](dbf::Area& r) {
    // Read under the lock, so that another copy's change is stepped on.
    const int v = static_cast<int>(r.GetN("VELMO"));
    const int next = NextBoardCode(v);
    if (next == v) return;
    r.FieldPut("VELMO", double(next));
    if (st.lUpdLinks) {
      const long topic = std::lround(r.GetN("TOPICNO"));
      r.FieldPut("LINK", "http://" + boardHost + "/viewtopic.php?f=" +
                             std::to_string(BoardOfCode(next)) + "&t=" + std::to_string(topic));
    }
  });
  return a.GetC("LINK");
}

}  // namespace velmo
