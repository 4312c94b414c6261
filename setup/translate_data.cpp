#include "setup/translate_data.h"

#include "platform/kit/core/text_rules.h"

namespace setup {
namespace {

constexpr int kFirstSlot = 40;  // text n is in slot 39 + n
constexpr int kEditedTexts = 26;
constexpr int kStoredTexts = 30;

}  // namespace

std::string SlotText(const dbf::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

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
    aVal[static_cast<size_t>(kFirstSlot + n - 1)] =
        std::string(InterfaceTexts()[static_cast<size_t>(n - 1)].english);
}

void FillDefaultTexts(velmo::Settings& aVal) {
  for (int n = 1; n <= kEditedTexts; ++n) {
    dbf::Value& slot = aVal[static_cast<size_t>(kFirstSlot + n - 1)];
    if (kit::IsEmptyText(SlotText(slot)))
      slot = std::string(InterfaceTexts()[static_cast<size_t>(n - 1)].english);
  }
}

bool SAVE_TRANS(dbf::WorkAreas& db, velmo::Settings& aVal) {
  db.DbSelectArea("SYSTEM");
  dbf::Area& a = db.Current();
  a.DbGoTop();
  if (a.Eof() || !a.RLock()) return false;
  for (int n = 1; n <= kStoredTexts; ++n)
    a.FieldPut("CLANG" + std::to_string(n),
               SlotText(aVal[static_cast<size_t>(kFirstSlot + n - 1)]));
  a.DbCommit();
  a.DbUnlock();
  return true;
}

}  // namespace setup
