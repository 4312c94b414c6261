// Opening a table's file: the open mark, the check that the name still names
// the file that was opened, and the finishing of a swap that a crash left
// behind, always with the exclusive right to the table and before anything
// of the table is read.
#pragma once

#include <string>

#include "platform/dbf/file_io.h"

namespace dbf::internal {

// Opens a file for reading (and writing unless readOnly); -1 with errno set.
int OpenFd(const std::string& path, bool readOnly);
// Whether an open's errno means "refused" (NetErr) rather than a failure.
bool Refused(int err);

// Whether the file's path names the open file: false when another file has
// taken the name since it was opened (a swap), or the name is gone.
bool NamesOpenFile(const File& file);

// Finishes or undoes a swap of the table a crash left behind, under an
// exclusive open of its own; false when another copy holds the table (or the
// swap's new table file).
bool FinishLeftSwap(const std::string& path);

// The table file at `path`, open and marked shared or exclusive. An invalid
// File when another copy's open mark or access rights refuse it; DbError when
// the file is missing or cannot be opened.
File OpenTableFile(const std::string& path, bool shared, bool readOnly);

}  // namespace dbf::internal
