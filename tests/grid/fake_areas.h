// An in-memory stand-in for the engine's work areas, with just what the
// grid's area source calls. A table that has been closed records every later
// use as a test failure, so tests see whether the grid touched it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/dbf/dbf.h"

namespace gridtest {

// Changes only the ASCII letters a to z, whatever the locale. Aliases, field names, tag names and
// UPPER() keys all go through it, so they compare alike.
inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Keeps each record as text and counts record numbers from 1; LastRec() + 1 is the end position.
// No index is stored: Keys() works out the order afresh on each call, so a new filter or tag takes
// effect at once.
class FakeArea {
 public:
  using Value = std::variant<std::monostate, std::string, double>;
  using Record = std::vector<std::string>;

  FakeArea(std::vector<dbf::FieldDef> fields, std::vector<Record> records)
      : fields_(std::move(fields)), records_(std::move(records)), deleted_(records_.size()) {}

  // Test set-up.
  void AddTag(const std::string& name, const std::string& key, char keyType = 'C') {
    // A tag's place in the list is its order number, from 1. The name must be given in upper case,
    // because OrdNumber raises only the name it looks for. The key is a field name or
    // UPPER(field), the two forms KeyOf reads.
    dbf::TagInfo tag;
    tag.name = name;
    tag.key = key;
    tag.keyType = keyType;
    tags_.push_back(tag);
  }
  void SetDeleted(uint32_t recno, bool on) { deleted_.at(recno - 1) = on; }
  void SetFilter(std::function<bool(const Record&)> filter) { filter_ = std::move(filter); }
  void MarkClosed() { closed_ = true; }
  // Counts calls to Use(), and one method may make several, so compare it with zero or look for
  // growth, not for an exact number.
  int uses = 0;

  // The engine's names.
  int FCount() const { return Use(), static_cast<int>(fields_.size()); }
  std::string FieldName(int pos) const {
    Use();
    return pos >= 1 && pos <= FCount() ? fields_[pos - 1].name : std::string();
  }
  // The comma runs the closed check before the value is read, here and in the other one-line
  // methods. A position outside the fields throws, where FieldName returns an empty name.
  const dbf::FieldDef& Field(int pos) const { return Use(), fields_.at(pos - 1); }
  Value FieldGet(std::string_view name) {
    Use();
    // This index counts from 0, while the positions given to FieldName and Field count from 1.
    int pos = FieldPos(name);
    // At the end there is no record to read, so the field's type decides between zero and empty
    // text.
    if (Eof()) return fields_[pos].type == 'N' ? Value(0.0) : Value(std::string());
    const std::string& text = records_[recno_ - 1][pos];
    if (fields_[pos].type == 'N') return std::stod(text);
    return text;
  }
  uint32_t LastRec() const { return Use(), static_cast<uint32_t>(records_.size()); }
  uint32_t RecNo() const { return Use(), recno_; }
  bool Eof() const { return Use(), recno_ > records_.size(); }
  bool Deleted() { return Use(), !Eof() && deleted_[recno_ - 1]; }
  // Goes by record number and ignores order and filter; a number past the last record becomes the
  // end position.
  void DbGoto(uint32_t recno) { Use(), recno_ = std::min<uint32_t>(recno, LastRec() + 1); }
  void DbSkip(long n) {
    std::vector<uint32_t> keys = Keys();
    long at = Position(keys);
    // Zero means the current record is not among the keys, being at the end or hidden by the
    // filter; the skip then goes to the end. Otherwise, with four keys, skipping 1 from the fourth
    // asks for key 5, which OrdKeyGoto turns into the end, and skipping back from the first stays
    // there.
    at = at == 0 ? static_cast<long>(keys.size()) + 1 : at + n;
    OrdKeyGoto(static_cast<uint32_t>(std::max(1L, at)));
  }
  int IndexOrd() const { return Use(), order_; }
  std::string OrdName(int order) const {
    Use();
    int n = order == 0 ? order_ : order;
    return n >= 1 && n <= static_cast<int>(tags_.size()) ? tags_[n - 1].name : std::string();
  }
  int OrdNumber(std::string_view tag) const {
    Use();
    for (size_t i = 0; i < tags_.size(); ++i)
      if (tags_[i].name == Upper(std::string(tag))) return static_cast<int>(i) + 1;
    return 0;
  }
  bool OrdSetFocus(std::string_view tag) {
    int n = OrdNumber(tag);
    // An unknown tag leaves the order as it was. The current record does not move in either case.
    if (n) order_ = n;
    return n != 0;
  }
  const dbf::TagInfo* Tag(int order) const {
    Use();
    return order >= 1 && order <= static_cast<int>(tags_.size()) ? &tags_[order - 1] : nullptr;
  }
  uint32_t OrdKeyCount() { return static_cast<uint32_t>(Keys().size()); }
  uint32_t OrdKeyNo() { return static_cast<uint32_t>(Position(Keys())); }
  void OrdKeyGoto(uint32_t n) {
    std::vector<uint32_t> keys = Keys();
    recno_ = (n >= 1 && n <= keys.size()) ? keys[n - 1] : LastRec() + 1;
  }
  // Walks the keys in order and takes the first that fits. An order must be set, because KeyOf
  // reads the controlling tag. The last argument is ignored.
  bool DbSeek(const dbf::Value& key, bool soft, bool = false) {
    std::vector<uint32_t> keys = Keys();
    for (uint32_t recno : keys) {
      std::string k = KeyOf(recno);
      bool match = false, greater = false;
      if (const auto* text = std::get_if<std::string>(&key)) {
        // Text matches by its start, so "CH" finds "CHARLIE"; numbers must be equal.
        match = k.compare(0, text->size(), *text) == 0;
        greater = k > *text;
      } else if (const auto* number = std::get_if<double>(&key)) {
        match = std::stod(k) == *number;
        greater = std::stod(k) > *number;
      }
      // A soft seek stops at the first greater key but still returns false, since found_ takes
      // only the match.
      if (match || (soft && greater)) {
        recno_ = recno;
        return found_ = match;
      }
    }
    recno_ = LastRec() + 1;
    return found_ = false;
  }

 private:
  void Use() const {
    // Const methods are counted too, hence the cast. ADD_FAILURE does not stop the caller, which
    // goes on to return its data.
    ++const_cast<FakeArea*>(this)->uses;
    if (closed_) ADD_FAILURE() << "a closed table was touched";
  }
  int FieldPos(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].name == Upper(std::string(name))) return static_cast<int>(i);
    throw dbf::DbError("no field " + std::string(name));
  }
  // The key of a record in the controlling order.
  std::string KeyOf(uint32_t recno) const {
    const dbf::TagInfo& tag = tags_[order_ - 1];
    bool upper = tag.key.rfind("UPPER(", 0) == 0;
    // For "UPPER(AUTHOR)", 13 characters, this takes 13 - 7 = 6 from position 6: "AUTHOR".
    std::string field = upper ? tag.key.substr(6, tag.key.size() - 7) : tag.key;
    std::string text = records_[recno - 1][FieldPos(field)];
    return upper ? Upper(text) : text;
  }
  // Record numbers in the controlling order that pass the filter.
  std::vector<uint32_t> Keys() const {
    Use();
    // Deleted records are kept in the list. It starts in record order, and the stable sort leaves
    // equal keys that way.
    std::vector<uint32_t> keys;
    for (uint32_t i = 1; i <= records_.size(); ++i)
      if (!filter_ || filter_(records_[i - 1])) keys.push_back(i);
    if (order_ != 0) {
      bool number = tags_[order_ - 1].keyType == 'N';
      std::stable_sort(keys.begin(), keys.end(), [&](uint32_t a, uint32_t b) {
        return number ? std::stod(KeyOf(a)) < std::stod(KeyOf(b)) : KeyOf(a) < KeyOf(b);
      });
    }
    return keys;
  }
  long Position(const std::vector<uint32_t>& keys) const {
    auto it = std::find(keys.begin(), keys.end(), recno_);
    // Counts from 1; zero means not in the list, which DbSkip relies on.
    return it == keys.end() ? 0 : static_cast<long>(it - keys.begin()) + 1;
  }

  std::vector<dbf::FieldDef> fields_;
  std::vector<Record> records_;
  std::vector<bool> deleted_;
  std::vector<dbf::TagInfo> tags_;
  std::function<bool(const Record&)> filter_;
  int order_ = 0;
  // In an empty table, 1 is already the end position.
  uint32_t recno_ = 1;
  bool found_ = false;
  bool closed_ = false;
};

class FakeAreas {
 public:
  FakeArea* Find(std::string_view alias) {
    auto it = open_.find(Upper(std::string(alias)));
    return it == open_.end() ? nullptr : it->second;
  }
  FakeArea& Open(const std::string& alias, std::unique_ptr<FakeArea> area) {
    all_.push_back(std::move(area));
    // Opening an alias again points it at the new area. Areas are held by pointer, so references
    // returned earlier stay valid.
    open_[Upper(alias)] = all_.back().get();
    return *all_.back();
  }
  // The table object stays alive (marked closed) so that a late use shows.
  void Close(const std::string& alias) {
    FakeArea* area = Find(alias);
    if (area) area->MarkClosed();
    open_.erase(Upper(alias));
  }

 private:
  std::vector<std::unique_ptr<FakeArea>> all_;
  std::map<std::string, FakeArea*> open_;
};

}  // namespace gridtest
