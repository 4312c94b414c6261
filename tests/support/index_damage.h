// Damage done to a compound index file the way a crash or a bad disk leaves
// it, for the tests of what the program does on meeting it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The header page of the tag whose key expression is `key`, 0 when none.
inline size_t TagHeaderOf(const std::string& index, const std::string& key) {
  for (size_t page = 0; page + 1024 <= index.size(); page += 512)
    if (index.compare(page + 512, key.size() + 1, key + std::string(1, '\0')) == 0) return page;
  return 0;
}

// Makes the first child of the root of the tag with key expression `key`
// (of `keyLen` bytes) the root itself: a page loop that reads meet only
// when they walk that tag. False when the tag's root is a leaf.
inline bool LoopTagRoot(std::string& index, const std::string& key, int keyLen) {
  const size_t tag = TagHeaderOf(index, key);
  if (tag == 0) return false;
  uint32_t root = 0;
  std::memcpy(&root, index.data() + tag, 4);
  if (index[root] & 2) return false;  // a leaf: no child to point back
  const size_t child = root + 12 + static_cast<size_t>(keyLen) + 4;
  for (int i = 0; i < 4; ++i) index[child + size_t(i)] = char(root >> (24 - 8 * i));
  return true;
}

// Garbage over the entries of the tag list (the index's first tag header's
// root page).
inline void ScrambleTagList(std::string& index) {
  uint32_t list = 0;
  std::memcpy(&list, index.data(), 4);
  for (size_t i = 24; i < 512; ++i) index[list + i] = char(0xA5 ^ (i * 7));
}

}  // namespace testsupport
