// The kit's index builder: adds tags to a table's structural index.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/dbf/dbf.h"

namespace kit {

// One entry of the builder's list: a name, or a {tag, key} pair.
using CdxItem = std::variant<std::string, std::pair<std::string, std::string>>;

// The {tag, key} the builder makes of one entry for a table: a pair
// unchanged; "name(expression)" the name with the text between the first "("
// and the last ")"; "DELETED" (any case) the key entry + "()"; a character
// field "UPPER(" + name + ")"; any other name itself.
std::pair<std::string, std::string> CdxTagFor(const dbf::Area& area, const CdxItem& item);

// Builds one tag per entry over every record of the current table, in list
// order. Without a list: one tag per field in field order (memo fields none)
// and then "DELETED" with the key "DELETED()". With `inMemory` each tag goes
// into a temporary in-memory bag "TMP", additive to the open indexes.
void FW_CDXCREATE(dbf::Area& area, const std::vector<CdxItem>* list = nullptr,
                  bool inMemory = false);

}  // namespace kit
