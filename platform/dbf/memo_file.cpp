/*
 * Reads, appends and compacts memo texts in a file of equal blocks, where a memo's block number
 * times the block size is its byte offset. Reads try the file's mapping first, then one buffered
 * read, and fall back to ReadHead, which checks the bounds and throws with the reason. Write
 * appends under the memo lock, while WriteCompacted checks the wanted memos and then copies them
 * closed up into another file. knownSize_ caches the file size and is refreshed when a block seems
 * to lie past it, since another program may have appended.
 */
#include "platform/dbf/memo_file.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dbf/value.h"

namespace dbf::internal {
namespace {

uint32_t Be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1] << 16 | p[2] << 8 | p[3]);
}
void PutBe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

constexpr uint32_t kTextType = 1;
constexpr double kMemoLockWait = 10.0;  // seconds; others hold it only while allocating

// Copies `len` bytes between files, in the kernel where it can.
void CopyRange(const File& from, uint64_t at, const File& to, uint64_t toAt, uint64_t len) {
  while (len > 0) {
    auto in = static_cast<off_t>(at), out = static_cast<off_t>(toAt);
    // Both offsets are passed explicitly, so neither file's own position is used or moved. What is
    // left when the kernel stops is finished by the loop below, from the same at, toAt and len.
    const ssize_t r = ::copy_file_range(from.fd(), &in, to.fd(), &out, len, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // not for these files, or the source ends: copied below
    at += uint64_t(r), toAt += uint64_t(r), len -= uint64_t(r);
  }
  std::vector<char> buf;
  while (len > 0) {
    buf.resize(std::min<uint64_t>(len, 1 << 20));
    const size_t got = from.ReadAt(buf.data(), buf.size(), at);
    if (got == 0) Throw(from.path(), "a memo lies past the end of the file");
    to.WriteAt(buf.data(), got, toAt);
    at += got, toAt += got, len -= got;
  }
}

}  // namespace

MemoFile::MemoFile(File file) : file_(std::move(file)) {
  unsigned char h[8];
  knownSize_ = file_.Size();
  if (knownSize_ < kMemoHeaderSize || file_.ReadAt(h, 8, 0) != 8)
    Throw(file_.path(), "truncated memo file header (" + std::to_string(knownSize_) + " bytes)");
  // The size is taken as 32 bits first; when that gives 0 or more than 65535, the low 16 bits
  // alone are used. Bytes 00 01 00 40 read as 65600, so the block size becomes 64.
  uint32_t size = Be32(h + 4);
  if (size == 0 || size > 0xFFFF) size = static_cast<uint32_t>(h[6] << 8 | h[7]);
  if (size == 0) Throw(file_.path(), "damaged memo file header (block size 0)");
  blockSize_ = size;
}

std::string MemoFile::EmptyHeader(uint32_t blockSize) {
  std::string h(kMemoHeaderSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(h.data());
  PutBe32(p, (kMemoHeaderSize + blockSize - 1) / blockSize);
  PutBe32(p + 4, blockSize);
  return h;
}

// Counts the 8-byte head with the text and rounds up: at 64 bytes a block, 56 bytes of text fit in
// one block and 57 take two. An empty text still counts one.
uint32_t MemoFile::BlocksFor(uint64_t len) const {
  return static_cast<uint32_t>((8 + len + blockSize_ - 1) / blockSize_);
}

MemoFile::BlockHead MemoFile::ReadHead(uint32_t block) {
  const uint64_t at = uint64_t(block) * blockSize_;
  unsigned char h[8];
  if (block < FirstBlock())
    Throw(file_.path(), "memo block " + std::to_string(block) + " lies inside the header");
  if (at + 8 > knownSize_) knownSize_ = file_.Size();
  if (at + 8 > knownSize_ || file_.ReadAt(h, 8, at) != 8)
    Throw(file_.path(), "memo block " + std::to_string(block) + " lies past the end of the file");
  BlockHead head{Be32(h), Be32(h + 4)};
  // The sum is 64 bits wide, so a damaged length near 4 GB cannot wrap round and pass the check.
  if (at + 8 + head.len > knownSize_) knownSize_ = file_.Size();
  if (at + 8 + head.len > knownSize_)
    Throw(file_.path(), "memo at block " + std::to_string(block) + " (" + std::to_string(head.len) +
                            " bytes) runs past the end of the file");
  return head;
}

void MemoFile::ReadInto(uint32_t block, std::string& out) {
  out.clear();
  if (block == 0) return;
  // One read takes the block header and, for most memos, the whole text.
  constexpr size_t kFirstRead = 4096;
  const uint64_t at = uint64_t(block) * blockSize_;
  if (block >= FirstBlock()) {
    // From the mapping: the text is copied once.
    if (const char* h = file_.View(at, 8)) {
      const uint32_t len = Be32(reinterpret_cast<const unsigned char*>(h) + 4);
      if (const char* text = file_.View(at + 8, len)) {
        out.assign(text, len);
        return;
      }
    }
    const size_t got = file_.ReadAt(scratch_, kFirstRead, at);
    // With fewer than 8 bytes, `got - 8` would wrap to a huge number and the length test would
    // pass. A full read of 4096 bytes settles texts of up to 4088 bytes here.
    if (got >= 8) {
      const auto* h = reinterpret_cast<const unsigned char*>(scratch_);
      const uint32_t len = Be32(h + 4);
      if (len <= got - 8) {
        out.assign(scratch_ + 8, len);
        return;
      }
    }
  }
  const BlockHead head = ReadHead(block);
  out.resize(head.len);
  file_.ReadExact(out.data(), head.len, at + 8, "a memo");
}

// The result points either into the mapping or into `spare`, so `spare` must outlive it and stay
// unchanged while it is used.
std::string_view MemoFile::View(uint32_t block, std::string& spare) {
  if (block == 0) return {};
  const uint64_t at = uint64_t(block) * blockSize_;
  if (block >= FirstBlock()) {
    if (const char* h = file_.View(at, 8)) {
      const uint32_t len = Be32(reinterpret_cast<const unsigned char*>(h) + 4);
      if (const char* text = file_.View(at + 8, len)) return {text, len};
    }
  }
  ReadInto(block, spare);
  return spare;
}

std::string_view MemoFile::Mapped() const {
  const uint64_t size = file_.Size();
  const char* bytes = size ? file_.View(0, size) : nullptr;
  return bytes ? std::string_view(bytes, size) : std::string_view();
}

bool MemoFile::TextIn(std::string_view bytes, uint32_t block, std::string_view* text) const {
  if (block == 0) {
    *text = {};
    return true;
  }
  const uint64_t at = uint64_t(block) * blockSize_;
  if (block < FirstBlock() || at + 8 > bytes.size()) return false;
  const uint32_t len = Be32(reinterpret_cast<const unsigned char*>(bytes.data() + at + 4));
  if (at + 8 + len > bytes.size()) return false;
  *text = bytes.substr(at + 8, len);
  return true;
}

std::string MemoFile::Read(uint32_t block) {
  std::string out;
  ReadInto(block, out);
  return out;
}

void MemoFile::Damaged(const std::string& why) const {
  Throw(file_.path(), "damaged memo file (" + why + ")");
}

void MemoFile::CheckWritable(uint32_t oldBlock) const {
  if (blockSize_ > kMaxBlockSize) Damaged("block size " + std::to_string(blockSize_));
  if (oldBlock != 0 && oldBlock < FirstBlock())
    Damaged("a memo at block " + std::to_string(oldBlock) + ", inside the header");
}

// Must run under the memo lock, held until WriteNextFree is done; otherwise two programs could be
// given the same block. With 64-byte blocks and a file of 1000 bytes, `used` is 16 (1063 / 64): a
// header saying 12 is raised to 16, and one saying 17 is refused.
uint32_t MemoFile::ReadNextFree() {
  unsigned char b[4];
  file_.ReadExact(b, 4, 0, "the memo header");
  uint32_t next = Be32(b);
  const uint64_t size = file_.Size();
  const uint64_t used = (size + blockSize_ - 1) / blockSize_;
  // A next free block past the end means the file was cut short: writing
  // there would leave a hole that reads as empty memos.
  if (next > used)
    Damaged("next free block " + std::to_string(next) + " lies past the end of the file at block " +
            std::to_string(used));
  // Never hand out blocks that already hold data, whatever the header says.
  if (next < used) next = static_cast<uint32_t>(used);
  if (next < FirstBlock()) next = FirstBlock();
  return next;
}

void MemoFile::WriteNextFree(uint32_t next) {
  unsigned char b[4];
  PutBe32(b, next);
  file_.WriteAt(b, 4, 0);
}

void MemoFile::WriteBlock(uint32_t block, uint32_t type, std::string_view data) {
  unsigned char head[8];
  PutBe32(head, type);
  PutBe32(head + 4, static_cast<uint32_t>(data.size()));
  static const char kZeros[4096] = {};
  const uint64_t used = 8 + data.size();
  // For 100 bytes of text in 64-byte blocks, 108 are used, two blocks are taken and 20 zero bytes
  // follow. Filling the last block keeps the file's end on a block boundary.
  uint64_t pad = uint64_t(BlocksFor(data.size())) * blockSize_ - used;
  std::vector<iovec> parts;
  parts.push_back({head, 8});
  if (!data.empty()) parts.push_back({const_cast<char*>(data.data()), data.size()});
  for (uint64_t left = pad; left > 0;) {
    const size_t n = left < sizeof kZeros ? size_t(left) : sizeof kZeros;
    parts.push_back({const_cast<char*>(kZeros), n});
    left -= n;
  }
  uint64_t offset = uint64_t(block) * blockSize_;
  size_t first = 0;
  while (first < parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - first, IOV_MAX));
    ssize_t r = ::pwritev(file_.fd(), parts.data() + first, count, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      Throw(file_.path(), std::string("write failed (") + std::strerror(errno) + ")");
    }
    // pwritev may write less than asked. Parts written whole are passed over and the first
    // unfinished one is shortened from the front, so the next round goes on at the exact byte:
    // after 50 bytes, the 8-byte head is done and the text part moves on by 42.
    offset += static_cast<uint64_t>(r);
    size_t done = static_cast<size_t>(r);
    while (first < parts.size() && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    if (first < parts.size()) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  if (offset > knownSize_) knownSize_ = offset;
}

void MemoFile::Lock() {
  if (!file_.LockWithin(kMemoLockOffset, 1, kMemoLockWait))
    Throw(file_.path(), "the memo file stays locked by another program");
}

void MemoFile::Unlock() {
  file_.Unlock(kMemoLockOffset, 1);
}

uint32_t MemoFile::Write(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() > 0xFFFFFFFFull - 8) Throw(file_.path(), "memo text too long");
  CheckWritable(0);
  // Taken outside the try block, so that a failed Lock is not followed by an Unlock.
  Lock();
  try {
    const uint32_t block = ReadNextFree();
    const uint64_t next = uint64_t(block) + BlocksFor(text.size());
    if (next > 0xFFFFFFFFull) Throw(file_.path(), "memo file full");
    // The memo goes in before the header moves on. If writing stops in between, the header still
    // gives the old block, but ReadNextFree goes by the file size and passes over the bytes
    // already there.
    WriteBlock(block, kTextType, text);
    WriteNextFree(static_cast<uint32_t>(next));
    Unlock();
    return block;
  } catch (...) {
    Unlock();
    throw;
  }
}

void MemoFile::WriteCompacted(const File& out, std::map<uint32_t, uint32_t>& remap) {
  CheckWritable(0);
  // Check every memo first: nothing is written unless all are sound and apart.
  std::vector<std::pair<uint32_t, uint32_t>> memos;  // block, blocks taken
  uint64_t end = 0;
  // The map runs in block order, so comparing each memo with the end of the one before is enough
  // to find an overlap. A key of 0 is refused by ReadHead like other blocks inside the header.
  for (auto& [block, ignored] : remap) {
    const BlockHead head = ReadHead(block);
    if (uint64_t(block) * blockSize_ < end)
      Damaged("memos at block " + std::to_string(block) + " overlap");
    end = uint64_t(block) * blockSize_ + 8 + head.len;
    memos.emplace_back(block, BlocksFor(head.len));
  }
  std::string header = EmptyHeader(blockSize_);
  header.resize(size_t(FirstBlock()) * blockSize_, '\0');
  out.WriteAt(header.data(), header.size(), 0);
  // The memos go over in runs of neighbours, whole blocks at a time; the
  // file is then cut to whole blocks (a last memo without its padding).
  const uint64_t size = file_.Size();
  uint32_t next = FirstBlock();
  for (size_t i = 0; i < memos.size();) {
    // With 64-byte blocks and memos at 8 (two blocks), 10 and 20 (one each), the first run takes 8
    // and 10 and copies three blocks to 8; the second moves 20 to 11, and `next` ends at 12.
    const uint32_t from = memos[i].first, to = next;
    uint32_t blocks = 0;
    do {
      remap[memos[i].first] = next;
      next += memos[i].second;
      blocks += memos[i].second;
      ++i;
    } while (i < memos.size() && memos[i].first == from + blocks);
    const uint64_t at = uint64_t(from) * blockSize_;
    CopyRange(file_, at, out, uint64_t(to) * blockSize_,
              std::min<uint64_t>(uint64_t(blocks) * blockSize_, size - at));
  }
  out.Truncate(uint64_t(next) * blockSize_);
  unsigned char b[4];
  PutBe32(b, next);
  out.WriteAt(b, 4, 0);
}

}  // namespace dbf::internal
