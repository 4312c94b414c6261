// The Help record's twenty fields as the tests read them.
#pragma once

#include <string>
#include <vector>

#include "platform/dbf/dbf.h"

namespace helptest {

inline const char* const kFields[20] = {"TEXT1A", "TEXT1B", "TEXT1C", "TEXT1D", "TEXT2A",
                                        "TEXT2B", "TEXT2C", "TEXT2D", "TEXT3A", "TEXT3B",
                                        "TEXT3C", "TEXT3D", "TEXT4A", "TEXT4B", "TEXT4C",
                                        "TEXT4D", "TEXT5A", "TEXT5B", "TEXT5C", "TEXT5D"};

// Every field of the HELP table's first record, in field order.
inline std::vector<std::string> Record(dbf::WorkAreas& db) {
  dbf::Area& a = db.Get("HELP");
  a.DbGoTop();
  std::vector<std::string> out;
  for (const char* f : kFields) out.push_back(a.GetC(f));
  return out;
}

}  // namespace helptest
