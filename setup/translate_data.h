// The interface texts that the translation dialog edits: their field
// lengths and English defaults, the reset to those defaults, and the save of
// all thirty texts to the settings record. None of this needs a screen.
#pragma once

#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "state/main_state.h"

namespace setup {

// One interface text of the dialog: how many characters its field edits and
// its English default.
struct InterfaceText {
  int length;
  const char* english;
};
// Texts 1 .. 26 (index n - 1); text n lives in slot CLANG n of the array.
const std::vector<InterfaceText>& InterfaceTexts();

// Slots 40 .. 65 := the English defaults; slots 66 .. 70 untouched.
void RESET_TRANS(velmo::Settings& aVal);
// Writes slots 40 .. 69 into CLANG1 .. CLANG30 of the settings record under
// one try of the record lock; leaves SYSTEM selected. False, with nothing
// written, when the lock was refused or the table has no record.
bool SAVE_TRANS(dbf::WorkAreas& db, velmo::Settings& aVal);
// Every blank text of 1 .. 26 becomes its English default.
void FillDefaultTexts(velmo::Settings& aVal);

}  // namespace setup
