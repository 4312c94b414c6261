// The FPT memo file: a 512-byte header (next free block and block size, both
// big-endian) and memo blocks, each a big-endian type and length and then
// the bytes. Allocation happens under the memo lock (byte 0 of the file).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/dbf/file_io.h"

namespace dbf::internal {

constexpr uint32_t kMemoHeaderSize = 512;
constexpr uint32_t kDefaultBlockSize = 64;

class MemoFile {
 public:
  MemoFile() = default;
  // Takes an open memo file and checks its header.
  explicit MemoFile(File file);

  // A new empty memo file's header.
  static std::string EmptyHeader(uint32_t blockSize = kDefaultBlockSize);

  bool valid() const { return file_.valid(); }
  const File& file() const { return file_; }
  uint32_t blockSize() const { return blockSize_; }

  // The bytes of the memo at `block` (0 = none: ""). DbError naming the file
  // when the block or its length lies past the end.
  std::string Read(uint32_t block);
  void ReadInto(uint32_t block, std::string& out);
  // The same bytes where they lie in the file's mapping, valid until the
  // next call on this file; read into `spare` when the file cannot be mapped.
  std::string_view View(uint32_t block, std::string& spare);

  // Stores `text` and returns its block (0 for an empty text). The memo at
  // `oldBlock` is overwritten when the new text fits its blocks; otherwise
  // the text goes to the next free block and the old space is left.
  uint32_t Write(uint32_t oldBlock, std::string_view text);

  // Empties the file to its header (block size kept).
  void Zap();

  // Moves the memos at the blocks of `remap` (keys) together after the
  // header, in block order, and cuts the file after the last one; fills in
  // each memo's new block. Every memo is checked before anything moves.
  void Compact(std::map<uint32_t, uint32_t>& remap);

 private:
  struct BlockHead {
    uint32_t type;
    uint32_t len;
  };
  BlockHead ReadHead(uint32_t block);
  uint32_t BlocksFor(uint64_t len) const;
  uint32_t FirstBlock() const { return (kMemoHeaderSize + blockSize_ - 1) / blockSize_; }
  uint32_t ReadNextFree();
  void WriteNextFree(uint32_t next);
  void WriteBlock(uint32_t block, uint32_t type, std::string_view data, bool padToBlock);
  void Lock();
  void Unlock();

  File file_;
  uint32_t blockSize_ = kDefaultBlockSize;
  uint64_t knownSize_ = 0;  // file size when last looked at
  char scratch_[4096];
};

}  // namespace dbf::internal
