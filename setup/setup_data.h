// What the setup dialog writes and copies: the author presets of one
// collection, the dialog's settings, and the copy of one collection's table
// over another's. None of this needs a screen.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "network/net.h"
#include "state/main_state.h"

namespace setup {

// The nine presets of one collection, 1-based (slot 0 unused), each as
// stored: 25 characters with its trailing blanks.
using AuthorPresets = std::array<std::string, 10>;

// Reads the presets of collection `cNumber` ("1" .. "7") from the settings
// record, which it first reads afresh from the file. No lock.
void READ_AUTHOR(dbf::WorkAreas& db, const std::string& cNumber, AuthorPresets& aSAuthor);
// Writes the nine presets of collection `n` under one attempt at the record
// lock; false when the lock was refused (nothing written).
bool SAVE_AUTHOR(dbf::WorkAreas& db, int n, const AuthorPresets& aSAuthor);

// Writes the background, browse colours, seek mode, the five numbers, the
// active folder, the folders and the editor; false when the record lock was
// refused (nothing written).
bool SAVE_DATA(dbf::WorkAreas& db, const velmo::Settings& aVal, int nSeekMode, int nSourceDirNo,
               const std::string& cSourceDir1, const std::string& cSourceDir2,
               const std::string& cSourceDir3, const std::string& cSourceDir4,
               const std::string& cSourceDir5, const std::string& cEditorCmd);

// The widths of the settings fields that the dialog's pickers fill.
inline constexpr size_t kFolderWidth = 30;  // CFWHDIR1 .. CFWHDIR5
inline constexpr size_t kEditorWidth = 50;  // CEDITDIR
inline constexpr size_t kBrushWidth = 20;   // CDBRUSH

// How a collection copy ended.
enum class CopyResult { Copied, Same, InUse, Failed };

// Copies collection nCopySrc over collection nCopyDst in the folder `cPath`
// (with its trailing '/'): the copy is made under temporary names beside the
// tables while both tables are held exclusively, checked, given its index
// (one tag per field and DELETED) and only then put in place of the
// destination. The same collection twice, a table another copy of the
// program has open, and any failure are reported through env.ui; on failure
// the destination keeps its files. Both tables are open shared again
// afterwards, the source where it was, the destination at its first record in
// its former order, and the destination's area is selected.
// `buildIndex` builds the copy's index (the kit's builder without a list).
using IndexBuilder = std::function<void(dbf::Area& area)>;
void DefaultIndex(dbf::Area& area);
CopyResult T_COPY(net::Env& env, const std::string& cPath, int nCopySrc, int nCopyDst,
                  const IndexBuilder& buildIndex = DefaultIndex);

// The main window's re-read of the settings after the setup dialog: the
// Settings array, the seek mode, the folders, the active folder and the
// editor as stored, and the current collection's presets into aAuthors,
// while the collection on show and the main window's unsaved choices for it
// stay as they are. The author filter becomes the preset of the selected
// slot (slot 1 when none is selected), so that filter and slot agree.
void ReadSettingsAfterSetup(net::Env& env, velmo::MainState& st);

}  // namespace setup
