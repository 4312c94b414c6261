// What the main window's handlers do to the state and the tables: the start
// step, the row change, the collection switch, the browse's order, band and
// note edits, and the re-read after the setup dialog. The
// windows call these and only show what they leave in the state.
#pragma once

#include <string>

#include "network/net.h"
#include "platform/kit/core/combo.h"
#include "state/main_state.h"

namespace velmo {

// True while the current collection's table is open (the re-index closes
// every table).
bool CollectionOpen(net::Env& env, const MainState& st);
// True while the current collection is open and stands on a record, not at
// the end of the file.
bool AtRecord(net::Env& env, const MainState& st);

// cCurLink := the LINK of the current collection's current record as stored
// (with its trailing blanks); nothing when the table is not open.
void LoadStoredLink(net::Env& env, MainState& st);

// The window's start step: LOAD_DATA, then cCurLink (trimmed) and cCurCode
// from the current collection's current record.
void StartStepState(net::Env& env, MainState& st);

// The browse's row change: the current-row variables and the filter words
// from the current record (ReloadRow), the link as stored.
void RowChanged(net::Env& env, MainState& st);

// The collection switch, once the radio has stored the new nSampleNo: saves
// the collection left (nOldSampleNo), reads the new one's state and loads its
// author presets into `oAuthor` with its stored slot. False, with nSampleNo
// back at the collection left and nothing read, when the settings record is
// held by another copy.
bool SwitchToCollection(net::Env& env, MainState& st, kit::ComboBox& oAuthor);

// Collection `n` ("Samples" + n as the browse names it) in order `k`, the
// record pointer on its record; the band text that names it.
std::string SetCollectionOrder(dbf::WorkAreas& db, int n, int k);
// The band text of `alias` (as the browse names it) in its controlling
// order, with `saved` as the order the settings keep.
std::string BandText(const std::string& alias, dbf::Area& area, int saved);
// A header click: column `column` becomes the browse order of the current
// collection; the band text for `bandAlias`.
std::string SortByColumn(net::Env& env, MainState& st, int column, const std::string& bandAlias);

// The incremental filter of the browse over the table `alias` (BRWFILTER on
// it, selected first).
bool FilterBrowse(net::Env& env, const std::string& alias, const std::string& text);

// A note typed into column 7 (INFO1) or 8 (INFO2) of the current record,
// written under its lock; the filter words then follow the record as a row
// change leaves them.
void WriteNote(net::Env& env, MainState& st, int column, const std::string& text);

// After the setup dialog: the settings read again (ReadSettingsAfterSetup),
// the collection selected again, and the presets as saved given to
// `oAuthor` while the author slot and filter the re-read chose stay.
void AfterSetup(net::Env& env, MainState& st, kit::ComboBox& oAuthor);

}  // namespace velmo
