/*
 * Turns index entries into tag and key pairs and creates those tags on a table. FW_CDXCREATE
 * resolves the whole list through CdxTagFor before it creates anything, then builds in one call
 * or, in memory, tag by tag.
 */
#include "platform/kit/core/cdxcreate.h"

#include "platform/kit/core/text_rules.h"

namespace kit {
std::pair<std::string, std::string> CdxTagFor(const dbf::Area& area, const CdxItem& item) {
  if (const auto* pair = std::get_if<std::pair<std::string, std::string>>(&item)) return *pair;
  const std::string& name = std::get<std::string>(item);
  const auto open = name.find('(');
  const auto close = name.rfind(')');
  // "T(LEFT(A,3))" gives tag T and key LEFT(A,3), because the search for ")" runs from the end.
  if (open != std::string::npos && close != std::string::npos && close > open)
    return {name.substr(0, open), name.substr(open + 1, close - open - 1)};
  if (UpperAscii(name) == "DELETED") return {name, name + "()"};
  const int pos = area.FieldPos(name);
  if (pos > 0 && area.Field(pos).type == 'C') return {name, "UPPER(" + name + ")"};
  return {name, name};
}

void FW_CDXCREATE(dbf::Area& area, const std::vector<CdxItem>* list, bool inMemory) {
  std::vector<std::pair<std::string, std::string>> tags;
  // An empty list differs from a null one: it collects no tags.
  if (list) {
    for (const auto& item : *list) tags.push_back(CdxTagFor(area, item));
  } else {
    for (const auto& f : area.Fields()) {
      if (f.type == 'M') continue;
      tags.push_back(CdxTagFor(area, f.name));
    }
    tags.emplace_back("DELETED", "DELETED()");
  }
  if (!inMemory) {
    area.OrdCreate(tags);  // every tag from one read of the table
    return;
  }
  for (const auto& [tag, key] : tags) area.OrdCreateTemp("TMP", tag, key);
}

}  // namespace kit
