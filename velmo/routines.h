// The collection browser's routines on the current collection that need no
// window: rating and deletion marks, marking by words and authors, the
// incremental filter, the board picture, the export file.
#pragma once

#include <string>

#include "network/net.h"
#include "platform/kit/core/text_rules.h"
#include "state/main_state.h"

namespace velmo {

using net::Env;

// Rating and deletion marks.
void SET_LIKE(Env& env, MainState& st);
void SET_DEL(Env& env, MainState& st);
void DEL_TFILTER(Env& env, MainState& st);
void T_UNDELETE(Env& env, MainState& st);
// False when the pack failed (the collection is then left as it was).
bool T_PACK(Env& env, MainState& st);
void T_DELETE(Env& env, MainState& st, const std::string& folder);

// Marking: 1 filter words in the code, 2 author, 3 author with the words
// noted, 4 clear ratings and notes.
void SET_TFILTER(Env& env, MainState& st, int nMarkMode);

// The incremental all-words filter on the current table; true when at least
// one record passes.
bool BRWFILTER(dbf::WorkAreas& db, const std::string& text);

// The board picture number (1 .. 11) of the current record of cSampleAlias.
int SET_COUNTRY(dbf::WorkAreas& db, const MainState& st);

// The export file's name for the current record (no folder) and its bytes.
std::string ExportFileName(dbf::Area& area);
std::string ExportFileText(const MainState& st);

// The runtime's text rules, under the names the routines use.
using kit::ContainsFolded;
using kit::IsEmptyText;
using kit::TrimBoth;
using kit::TrimRight;
using kit::UpperAscii;

}  // namespace velmo
