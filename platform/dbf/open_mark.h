// The mark every copy puts on a table it opens, shared or exclusive, and the
// check that the table's name still names the file that was opened.
//
// The files that are to take a table's name (the new files of a pack or zap)
// get the exclusive mark before anything can reach them, through the same
// function, so that whatever file the name points to is held at every moment.
#pragma once

#include "platform/dbf/file_io.h"

namespace dbf::internal {

// Marks `file` as opened shared or exclusively, without waiting: false when
// another open's mark conflicts (or access is refused); DbError naming the
// file for other failures.
bool MarkOpen(const File& file, bool shared);

// Whether the file's path names the open file: false when another file has
// taken the name since it was opened (a swap), or the name is gone.
bool NamesOpenFile(const File& file);

}  // namespace dbf::internal
