// The index layer of a work area, in three parts over one class: the
// orders, their files and the steps of a walk through a tag
// (area_orders.cpp); the key changes that keep every order right on each
// change of the table (area_order_changes.cpp); seeks, key counts and key
// positions (area_positions.cpp).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/cdx_file.h"
#include "platform/dbf/key_expr.h"

namespace dbf::internal {

// One index file: the structural index (name "") or a temporary bag.
struct Bag {
  std::string name;
  std::unique_ptr<CdxFile> file;
};

// One order: a tag of a bag with its parsed expressions.
struct OrderInfo {
  Bag* bag = nullptr;
  TagInfo info;
  CdxTagDef def;
  KeyExpr key;
  std::optional<CondExpr> cond;  // a FOR condition written by another tool
};

class IndexLayer;

// The controlling tag as a way through the records.
class TagOrder final : public RecordOrder {
 public:
  explicit TagOrder(IndexLayer& layer) : layer_(layer) {}
  uint32_t First() override;
  uint32_t Last() override;
  uint32_t Next(uint32_t from) override;
  uint32_t Prev(uint32_t from) override;

 private:
  // Where a step goes from: the entry the last step found when the area
  // then loaded just its record and the tag has not changed since, else the
  // record's key as it reads now. Steps of one move thus go from entry to
  // entry, even past a record whose key another copy has changed in the
  // table but not yet in the index (its key would lead back to itself).
  CdxEntry From(const OrderInfo& o, uint32_t from);
  uint32_t Found(const std::optional<CdxEntry>& e);

  // A forward walk reads the entries ahead in one call and asks the memory
  // early for their records and memos, which lie all over the files. The
  // entries are handed out while the walk goes on from one to the next and
  // the index has not changed since they were read.
  bool FromWindow(const OrderInfo& o, uint32_t from);

  IndexLayer& layer_;
  std::optional<CdxEntry> last_;
  uint64_t lastMoves_ = 0, lastVersion_ = 0;
  const OrderInfo* lastOrder_ = nullptr;
  std::vector<CdxEntry> window_;
  size_t windowAt_ = 0;
  uint32_t windowCounter_ = 0;
};

// Puts the area back where it stood before a walk.
struct Restore {
  Area::Impl& a;
  uint32_t recno;
  bool eof, bof;
  explicit Restore(Area::Impl& area) : a(area), recno(area.recno), eof(area.eof), bof(area.bof) {}
  ~Restore() {
    try {
      if (eof) {
        a.LoadEof();
        a.recno = recno;
      } else {
        a.Load(recno);
      }
    } catch (...) {
      a.LoadEof();
    }
    a.bof = bof;
  }
};

// Holds a file's write lock for a scope; Done() releases it and reports a
// failure to write the change counter, a scope left by an error releases it
// quietly.
struct WriteLock {
  CdxFile& file;
  bool held = true;
  explicit WriteLock(CdxFile& f) : file(f) { file.LockWrite(); }
  void Done() {
    held = false;
    file.Unlock();
  }
  ~WriteLock() {
    if (!held) return;
    try {
      file.Unlock();
    } catch (...) {
      // The error that left the scope is the one to report.
    }
  }
};

bool FileExists(const std::string& path);

class IndexLayer final : public IndexHooks {
 public:
  explicit IndexLayer(Area::Impl& area)
      : a(area),
        structuralPath(internal::ResolveNoCase(internal::WithExtension(area.path, ".CDX"))) {
    if (FileExists(structuralPath)) OpenStructural();
  }

  Area::Impl& a;
  std::string structuralPath;
  std::unique_ptr<Bag> structural;
  std::vector<std::unique_ptr<Bag>> temps;
  std::vector<OrderInfo> orders;  // order n is orders[n - 1]
  int current = 0;                // controlling order, 0 = natural
  uint64_t writes = 0;            // this copy's changes to the table
  TagOrder tagOrder{*this};
  std::vector<CdxFile*> held;  // files read-locked by HoldRead, innermost last

  // The key position OrdKeyGoto went to: a scroll bar asks for it right
  // after the jump, and until the area moves or anything is written the
  // answer is the one the jump found under its lock.
  struct Jump {
    uint64_t moves = ~0ull, writes = 0, filterGen = 0;
    int order = 0;
    uint32_t keyNo = 0;
  } jump;

  void Jumped(uint32_t keyNo) { jump = {a.moves, writes, a.filterGen, current, keyNo}; }
  bool JustJumped() const {
    return jump.moves == a.moves && jump.writes == writes && jump.filterGen == a.filterGen &&
           jump.order == current && !a.eof;
  }

  // The passing records of the current order and filter.
  struct Passing {
    bool valid = false;
    int order = 0;
    uint64_t filterGen = 0, writes = 0;
    uint32_t count = 0, counter = 0;
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> position;  // by record number: 1-based place, 0 = rejected
  } passing, spare;                  // the current filter's and the one's before it

  CdxFile::Options FileOptions() const {
    CdxFile::Options o;
    o.shared = a.shared;
    o.readOnly = a.readOnly;
    o.fields = &a.layout.fields;
    return o;
  }

  void OpenStructural() {
    auto bag = std::make_unique<Bag>();
    bag->file = CdxFile::Open(structuralPath, FileOptions());
    structural = std::move(bag);
    SyncOrders();
  }

  // Another copy may have made the structural index after this one opened
  // the table; its changes must reach it from then on.
  void PickUpStructural() {
    if (!structural && a.shared && FileExists(structuralPath)) OpenStructural();
  }

  std::vector<Bag*> Bags() {
    std::vector<Bag*> out;
    if (structural) out.push_back(structural.get());
    for (auto& t : temps) out.push_back(t.get());
    return out;
  }

  OrderInfo* Current() { return current ? &orders[static_cast<size_t>(current - 1)] : nullptr; }

  void SyncOrders();
  void Build(const std::vector<OrderInfo*>& targets);

  // ---- the hooks (area_order_changes.cpp) ----

  // A walk that defers its flush (Area::DeferFlush) keeps each index's
  // write lock from one record to the next, so that the pages its records
  // change are written once for many of them; for no longer than
  // kWriteHoldSeconds, so that other copies wait no longer than that.
  struct HeldWrite {
    CdxFile* file;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<HeldWrite> heldWrites;
  static constexpr double kWriteHoldSeconds = 0.25;

  bool HoldsWrite(const CdxFile* f) const {
    return std::any_of(heldWrites.begin(), heldWrites.end(),
                       [f](const HeldWrite& h) { return h.file == f; });
  }

  void EndHeldWrites(bool onlyOld = false) override;
  ~IndexLayer() override;

  std::vector<CdxFile*> staged;  // files write-locked by Stage, in locking order
  // What the last Stage changed, to take it back in a held session (Abandon).
  struct Staged {
    uint32_t recno = 0;
    bool hadKeys = false;
    std::string before, after;
  } lastStaged;

  void Stage(uint32_t recno, const std::string_view* before, std::string_view after) override;
  void ChangeKeys(uint32_t recno, const std::string_view* before, std::string_view after);
  void Commit() override;
  void Abandon() noexcept override;

  // The structural index built for the new records, until the swap is done.
  std::unique_ptr<CdxFile> pendingStructural;

  void BuildInto(internal::FileSwap& swap) override;
  void Swapped() override;

  // ---- walks (area_orders.cpp) ----

  RecordOrder* Controlling() override { return current ? &tagOrder : nullptr; }
  void HoldRead(bool trustCache) override;
  void ReleaseRead() override;
  bool OrderRecords(std::vector<uint32_t>& out) override;

  // ---- positions (area_positions.cpp) ----

  std::string KeyOfRecord(const OrderInfo& o) const { return o.key.Eval(a.record); }
  const Passing& Pass();
  uint32_t FirstPassing() override;
};

inline IndexLayer* Layer(const Area::Impl& a) {
  return static_cast<IndexLayer*>(a.indexes.get());
}

}  // namespace dbf::internal
