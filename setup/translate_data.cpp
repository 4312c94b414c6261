#include "setup/translate_data.h"

#include "platform/kit/core/text_rules.h"

namespace setup {

namespace slot = velmo::slot;
using velmo::SlotText;

namespace {

constexpr int kEditedTexts = 26;
constexpr int kStoredTexts = 30;

}  // namespace

const std::vector<InterfaceText>& InterfaceTexts() {
  static const std::vector<InterfaceText> texts = {
      {9, "&Delete"},
      {15, "&UnDelete ALL"},
      {15, "&Pack file"},
      {15, "Topic-filter :"},
      {20, "&Set Del. <NO like>"},
      {7, "&Word"},
      {17, "&Author"},
      {20, "New ( &complete )"},
      {20, "New ( &keep <like>)"},
      {20, "&Append"},
      {20, "&Clear all <like>"},
      {10, "&Update"},
      {9, "UPDATE"},
      {9, "Import"},
      {7, "New"},
      {7, "Range :"},
      {3, "to :"},
      {18, "&Velmo import"},
      {18, "&Show Topic"},
      {10, "&Connect"},
      {5, "&Re-"},
      {5, "index"},
      {9, "&Transl."},
      {9, "&Setup"},
      {11, "&Clipb."},
      {8, "&Exit"},
  };
  return texts;
}

void RESET_TRANS(velmo::Settings& aVal) {
  for (int n = 1; n <= kEditedTexts; ++n)
    aVal[slot::CLANG(n)] = std::string(InterfaceTexts()[static_cast<size_t>(n - 1)].english);
}

void FillDefaultTexts(velmo::Settings& aVal) {
  for (int n = 1; n <= kEditedTexts; ++n) {
    if (kit::IsEmptyText(SlotText(aVal, slot::CLANG(n))))
      aVal[slot::CLANG(n)] = std::string(InterfaceTexts()[static_cast<size_t>(n - 1)].english);
  }
}

bool SAVE_TRANS(dbf::WorkAreas& db, velmo::Settings& aVal) {
  db.DbSelectArea("SYSTEM");
  dbf::Area& a = db.Current();
  a.DbGoTop();
  if (a.Eof() || !a.RLock()) return false;
  for (int n = 1; n <= kStoredTexts; ++n)
    a.FieldPut("CLANG" + std::to_string(n), SlotText(aVal, slot::CLANG(n)));
  a.DbCommit();
  a.DbUnlock();
  return true;
}

}  // namespace setup
