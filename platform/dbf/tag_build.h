// The keys of several tags from one read of the table, made and sorted on
// several threads at once, and each tag's tree laid out there too. Placing
// the tags in their index file stays the caller's, one after the other in
// tag order, so that the file is the same, byte for byte, whatever the
// number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dbf/cdx_file.h"
#include "platform/dbf/key_expr.h"

namespace dbf {

struct TagSource {
  const KeyExpr* key = nullptr;
  const CondExpr* cond = nullptr;  // nullptr: every record has a key
  bool unique = false;
};

// The sorted keys of each tag over `count` records of `recLen` bytes at
// `records` (record 1 first), each tag's tree laid out over them
// (CdxKeys::LayOut). `threads` 0 means one per core (or as many as the
// environment variable VELMO_TAG_THREADS says), at most one per tag; 1 makes
// them all on the calling thread. `alongside`, when given, runs on the
// calling thread meanwhile.
std::vector<CdxKeys> BuildTagKeys(const char* records, uint32_t count, uint32_t recLen,
                                  const std::vector<TagSource>& tags, unsigned threads = 0,
                                  const std::function<void()>& alongside = {});

}  // namespace dbf
