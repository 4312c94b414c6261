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
// The largest block size written to: 32 × 512 bytes, the largest that the
// FoxPro block size setting gives. Files with larger blocks are read only.
constexpr uint32_t kMaxBlockSize = 16384;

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
  // The whole file as its mapping holds it now, empty where it cannot be
  // mapped; valid until the next call on this file. Readers on other
  // threads find memos in it with TextIn, which touches nothing else.
  std::string_view Mapped() const;
  // The memo at `block` inside `bytes` (from Mapped) where View finds it
  // in the mapping; false when it does not lie whole inside them past the
  // header (View then reads it or names the fault).
  bool TextIn(std::string_view bytes, uint32_t block, std::string_view* text) const;

  // DbError naming the file when a memo cannot be written without harm: a
  // block size of 0 or beyond kMaxBlockSize, or the record's present memo
  // (`oldBlock`, 0 for none) pointing into the header.
  void CheckWritable(uint32_t oldBlock) const;

  // Stores `text` at the next free block and returns it (0 for an empty
  // text). A memo is never overwritten in place: the record switches to the
  // new blocks when it is written, and the old space is left. DbError naming
  // the file, with nothing written, when the next free block lies past the
  // end of the file or the block size is out of range.
  uint32_t Write(std::string_view text);

  // Writes into `out` (an empty file) a memo file of the same block size
  // holding the memos at the blocks of `remap` (keys) one after the other in
  // block order, and fills in each memo's new block. Every memo is checked
  // before anything is written.
  void WriteCompacted(const File& out, std::map<uint32_t, uint32_t>& remap);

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
  void WriteBlock(uint32_t block, uint32_t type, std::string_view data);
  [[noreturn]] void Damaged(const std::string& why) const;
  void Lock();
  void Unlock();

  File file_;
  uint32_t blockSize_ = kDefaultBlockSize;
  uint64_t knownSize_ = 0;  // file size when last looked at
  char scratch_[4096];
};

}  // namespace dbf::internal
