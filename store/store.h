// The tables and settings store: the seven collection tables with their
// index, the settings table SYSTEM and the help table HELP, and the way of the
// settings record into the Settings array and the main-window state and back.
#pragma once

#include <string>
#include <vector>

#include "network/net.h"
#include "platform/kit/core/cdxcreate.h"
#include "platform/kit/core/combo.h"
#include "state/main_state.h"

namespace store {

using net::Env;

// The Sample record of the collection tables SAMPLES1 .. SAMPLES7.
const std::vector<dbf::FieldDef>& SampleFields();
// The Help record: TEXT1A .. TEXT5D, twenty memos.
const std::vector<dbf::FieldDef>& HelpFields();
// The Settings record: 220 fields, 3077 bytes.
const std::vector<dbf::FieldDef>& SystemFields();
// The eight tags of the Collection index, in order.
const std::vector<kit::CdxItem>& CollectionTags();

// Creates what is missing of the seven collections, opens all shared and
// selects collection `nSampleNo` (0 taken as 1) with order st.nBrwOrder.
void DBF_OPEN(Env& env, velmo::MainState& st, int nSampleNo);
// Closes every table and erases the seven index files, except those of a
// collection another copy still has open (named in an alert). Returns the
// numbers of the collections whose index was kept.
std::vector<int> DEL_INDEX(Env& env, const velmo::MainState& st);
// The program's own copy of the index builder (see kit::FW_CDXCREATE).
void FW_CDXCREATE1(dbf::Area& area, const std::vector<kit::CdxItem>* list, bool inMemory);

// Creates HELP.DBF with one empty record; leaves HELP open shared, current,
// its record locked.
void CREATE_HELP(Env& env, const std::string& cPath);
// Creates SYSTEM.DBF with its one record of defaults; leaves SYSTEM open
// shared, current, on record 1, no lock held.
void CREATE_SYS(Env& env, const std::string& cPath);
// A SYSTEM or HELP table open in the current area that has no record (a
// creation whose append was given up) gets it now; when that fails too the
// table is closed and removed and the program ends with a message.
void EnsureSystemRecord(Env& env, const std::string& path);
void EnsureHelpRecord(Env& env, const std::string& path);

// The settings record into memory: the full read (lPartial false) or the
// partial one of a collection switch.
void READ_SYS(Env& env, velmo::MainState& st, bool lPartial);
// Writes NSAMPLE and collection nSaveNo's fields; false when the record lock
// was refused (nothing written).
bool SAVE_SYS(Env& env, velmo::MainState& st, int nSaveNo);
// Loads the current collection's presets into the author combo.
void READ_AUTH(Env& env, velmo::MainState& st, kit::ComboBox& oAuthor);
// Re-reads the current collection's board, mode, presets, filter words.
void LOAD_DATA(Env& env, velmo::MainState& st);
// The settings table selected and on its record, as the translation and
// setup dialogs expect it; nothing when it is not open.
void SelectSettingsRecord(Env& env);
// The current collection's work area becomes the current one.
void SelectCollection(Env& env, const velmo::MainState& st);

// The older INI-file settings ("SAMPLES.INI", section "Samples").
struct IniValues {
  long nStart = 0;
  long nEnd = 0;
};
IniValues GET_INI(velmo::MainState& st);
void SAVE_INI(const velmo::MainState& st, const IniValues& ini);

// The board's host from "BOARD.INI" beside the program (key Host), created
// with "localhost" when missing.
std::string BoardHost(const std::string& cPath);

// Field name helpers: stem + collection number ("NORDER" + 3), and the author
// preset k of collection n ("CAUTHOR3_5").
std::string CollectionField(const std::string& stem, int n);
std::string AuthorField(int k, int n);

}  // namespace store
