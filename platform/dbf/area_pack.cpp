// Pack and zap: the table, its memo file and its structural index are
// written anew beside the old ones and swapped in as a whole (FileSwap), so
// that a crash at any moment leaves either the table before or the table
// after.
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <map>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/field_codec.h"
#include "platform/dbf/file_swap.h"

namespace dbf {

using internal::File;
using internal::Throw;

namespace {

constexpr size_t kReadBytes = 1 << 20;   // records read at once
constexpr size_t kWriteBytes = 4 << 20;  // records written at once

void NeedExclusive(const Area::Impl& a, const char* what) {
  if (a.shared || a.readOnly)
    Throw(a.path, std::string(what) + " needs the table opened exclusively");
}

// Calls `fn(recno, bytes)` for the records 1 .. count, reading many at once.
template <typename Fn>
void ForEachRecord(Area::Impl& a, uint32_t count, Fn fn) {
  const uint32_t recLen = a.layout.recLen;
  const uint32_t per = std::max<uint32_t>(1, static_cast<uint32_t>(kReadBytes / recLen));
  std::string chunk;
  for (uint32_t first = 1; first <= count; first += per) {
    const uint32_t n = std::min(per, count - first + 1);
    chunk.resize(size_t(n) * recLen);
    a.dbf.ReadExact(chunk.data(), chunk.size(), a.layout.headerLen + uint64_t(first - 1) * recLen,
                    "a record");
    for (uint32_t k = 0; k < n; ++k) fn(first + k, chunk.data() + size_t(k) * recLen);
  }
}

// The table's header as it stands, with `count` records.
void WriteHeader(Area::Impl& a, const File& table, uint32_t count) {
  std::string header(a.layout.headerLen, '\0');
  a.dbf.ReadExact(header.data(), header.size(), 0, "the table header");
  table.WriteAt(header.data(), header.size(), 0);
  internal::WriteCountAndDate(table, count);
}

// Replaces the table's files: `fill` writes the new table file and, when the
// table has one, the new memo file; the structural index is built from the
// new records; then the swap. Until the swap is settled the area goes back
// to the old files on any failure.
void Replace(Area::Impl& a, const std::function<void(const File& table, const File* memo)>& fill) {
  a.ReleaseLocks();
  internal::FileSwap swap(a.path);
  File& table = swap.Add(a.path);
  File* memo = a.memo.valid() ? &swap.Add(a.memo.file().path()) : nullptr;
  fill(table, memo);
  // The indexes are built from the new table, read through the area.
  std::swap(a.dbf, table);
  const uint32_t oldCount = a.knownCount;
  std::exception_ptr failure;
  try {
    a.RefreshCount();
    if (a.indexes) a.indexes->BuildInto(swap);
    swap.Commit();
  } catch (...) {
    if (!swap.Decided()) {
      std::swap(a.dbf, table);
      a.knownCount = oldCount;
      throw;
    }
    failure = std::current_exception();  // settled all the same: go on with the new files
  }
  if (memo) a.memo = internal::MemoFile(std::move(*memo));
  a.layout.recCount = a.knownCount;
  if (a.indexes) a.indexes->Swapped();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void Area::DbPack() {
  Impl& a = *impl_;
  NeedExclusive(a, "pack");
  a.Flush();
  const uint32_t count = a.RefreshCount();
  const uint32_t recLen = a.layout.recLen;
  std::vector<int> memoFields;
  for (size_t i = 0; i < a.layout.fields.size(); ++i)
    if (a.layout.fields[i].type == 'M' && a.memo.valid()) memoFields.push_back(int(i));

  // The memos the kept records use, every reference checked before anything
  // is written.
  std::map<uint32_t, uint32_t> remap;
  if (!memoFields.empty()) {
    ForEachRecord(a, count, [&](uint32_t n, const char* rec) {
      if (rec[0] == '*') return;
      for (int i : memoFields) {
        bool ok = true;
        const uint32_t b = internal::ParseMemoRef(
            std::string_view(rec + a.layout.offsets[i], a.layout.fields[i].len), &ok);
        if (!ok)
          Throw(a.path, "damaged memo reference in field " + a.layout.fields[i].name +
                            " of record " + std::to_string(n));
        if (b) remap[b] = 0;
      }
    });
  }

  Replace(a, [&](const File& table, const File* memo) {
    if (memo) a.memo.WriteCompacted(*memo, remap);
    uint32_t kept = 0;
    std::string out;
    uint64_t at = a.layout.headerLen;
    ForEachRecord(a, count, [&](uint32_t, const char* rec) {
      if (rec[0] == '*') return;
      ++kept;
      const size_t start = out.size();
      out.append(rec, recLen);
      for (int i : memoFields) {
        char* ref = out.data() + start + a.layout.offsets[i];
        const int len = a.layout.fields[i].len;
        const uint32_t b = internal::ParseMemoRef(std::string_view(ref, len));
        if (b) internal::PutMemoRef(ref, len, remap[b]);
      }
      if (out.size() >= kWriteBytes) {
        table.WriteAt(out.data(), out.size(), at);
        at += out.size();
        out.clear();
      }
    });
    out += internal::kEndOfFile;
    table.WriteAt(out.data(), out.size(), at);
    WriteHeader(a, table, kept);
  });
  DbGoTop();
}

void Area::DbZap() {
  Impl& a = *impl_;
  NeedExclusive(a, "zap");
  for (auto& m : a.memos) m.reset();
  a.dirty = false;
  a.unindexed = false;
  Replace(a, [&](const File& table, const File* memo) {
    WriteHeader(a, table, 0);
    table.WriteAt(&internal::kEndOfFile, 1, a.layout.headerLen);
    if (memo) {
      const std::string header = internal::MemoFile::EmptyHeader(a.memo.blockSize());
      memo->WriteAt(header.data(), header.size(), 0);
    }
  });
  a.LoadEof();
  a.bof = true;
}

}  // namespace dbf
