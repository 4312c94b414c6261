// Walks that test every record's memo before they visit the records the
// test wants: the test runs first over the records in the table's own
// order, where the memos were written one after the other and the files are
// read from front to back, spread over threads; the records it wants are
// then visited in the controlling order.
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/field_codec.h"

namespace dbf {

using internal::Throw;

namespace {

// What the test said of one record, from the memo reference seen then.
struct Tested {
  unsigned what = 0;
  uint32_t block = 0;
  bool seen = false;  // false: not tested yet (its memo is not whole in the mapping)
};

// A thread needs enough records to pay for its start.
constexpr uint32_t kRecordsPerThread = 8192;
constexpr unsigned kMaxThreads = 4;
constexpr uint32_t kChunk = 1024;  // records a thread takes at a time
constexpr size_t kAhead = 8;       // records asked of the memory ahead of the visits

// Tests the memo of field `i` of records 1 .. count as the mappings hold
// them, on several threads; entry r is record r's. A record whose memo
// reference or memo is not sound there is left unseen, for the walk to read
// the usual way (which names the fault).
std::vector<Tested> TestInFileOrder(Area::Impl& a, int i, uint32_t count,
                                    const std::function<unsigned(std::string_view)>& test) {
  std::vector<Tested> tested(size_t(count) + 1);
  if (count == 0 || !a.memo.valid()) return tested;
  const uint32_t recLen = a.layout.recLen;
  const char* records = a.dbf.View(a.layout.headerLen, size_t(count) * recLen);
  const std::string_view memos = a.memo.Mapped();
  if (!records || memos.empty()) return tested;
  const size_t offset = a.layout.offsets[size_t(i)];
  const size_t width = size_t(a.layout.fields[size_t(i)].len);
  const internal::MemoFile& memo = a.memo;

  std::atomic<uint32_t> next{1};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    try {
      for (uint32_t from; !failed.load(std::memory_order_relaxed) &&
                          (from = next.fetch_add(kChunk, std::memory_order_relaxed)) <= count;) {
        const uint32_t to = uint32_t(std::min<uint64_t>(uint64_t(from) + kChunk - 1, count));
        for (uint32_t r = from; r <= to; ++r) {
          const char* rec = records + size_t(r - 1) * recLen;
          bool ok = true;
          const uint32_t block = internal::ParseMemoRef({rec + offset, width}, &ok);
          std::string_view text;
          if (!ok || !memo.TextIn(memos, block, &text)) continue;
          tested[r] = {test(text), block, true};
        }
      }
    } catch (...) {
      if (!failed.exchange(true)) failure = std::current_exception();
    }
  };
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = std::min({hardware, kMaxThreads, 1 + count / kRecordsPerThread});
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
  return tested;
}

}  // namespace

void Area::DbScanMemo(std::string_view field, const std::function<unsigned(std::string_view)>& test,
                      const std::function<void(unsigned)>& visit) {
  Impl& a = *impl_;
  const int i = a.FieldOrThrow(field);
  if (a.layout.fields[size_t(i)].type != 'M')
    Throw(a.path, "field " + a.layout.fields[size_t(i)].name + " is not a memo field");
  a.Flush();
  std::vector<uint32_t> order;
  const bool indexed = a.indexes && a.indexes->OrderRecords(order);
  const uint32_t count = a.RefreshCount();
  const std::vector<Tested> tested = TestInFileOrder(a, i, count, test);
  if (!indexed) {
    order.resize(count);
    for (uint32_t r = 1; r <= count; ++r) order[r - 1] = r;
  }
  // Records the test did not turn down are reached, with what it said of
  // them; the others are not read again.
  struct Reach {
    uint32_t recno;
    Tested tested;
  };
  std::vector<Reach> reach;
  for (uint32_t r : order)
    if (r > count)
      reach.push_back({r, {}});
    else if (!tested[r].seen || tested[r].what != 0)
      reach.push_back({r, tested[r]});

  auto memoBlock = [&] {
    bool ok = true;
    const uint32_t block = internal::ParseMemoRef(
        {a.record.data() + a.layout.offsets[size_t(i)], size_t(a.layout.fields[size_t(i)].len)},
        &ok);
    return ok ? block : ~uint32_t(0);
  };
  auto reachOne = [&](uint32_t r, const Tested& t) {
    a.Flush();  // what the last visit left, as a move writes it
    a.found = false;
    a.bof = false;
    a.Load(r);
    if (!a.Passes()) return;
    const unsigned what = t.seen && memoBlock() == t.block ? t.what : test(FieldView(field));
    if (what) visit(what);
  };
  for (size_t k = 0; k < reach.size(); ++k) {
    if (k + kAhead < reach.size()) a.Prefetch(reach[k + kAhead].recno, false);
    reachOne(reach[k].recno, reach[k].tested);
  }
  // Natural order goes on to the records appended meanwhile, as a walk does.
  if (!indexed)
    for (uint32_t r = count + 1; r <= a.knownCount || r <= a.RefreshCount(); ++r) reachOne(r, {});
  a.Flush();
  a.RefreshCount();
  a.LoadEof();
  a.found = false;
  a.bof = a.knownCount == 0;
}

}  // namespace dbf
