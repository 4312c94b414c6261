// A grid source over a table work area, named by its alias.
//
// The alias is looked up again at every access, so the grid follows its table
// through a close and a reopen under the same alias, and while no open table
// has the alias the grid shows no rows and touches nothing. The source never
// changes the current work area.
//
// Written against the engine's names; the template parameter lets tests put
// an in-memory stand-in in place of dbf::WorkAreas. Use AreaSource.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/dbf/dbf.h"
#include "platform/kit/grid_source.h"

namespace kit {

template <class Areas>
class BasicAreaSource : public GridSource {
 public:
  using Area = std::remove_pointer_t<decltype(std::declval<Areas&>().Find(std::string_view()))>;
  // Runs the incremental filter on the table (set by the table's owner).
  using FilterHook = std::function<bool(Area& area, const std::string& text)>;

  BasicAreaSource(Areas& areas, std::string alias) : areas_(areas), alias_(std::move(alias)) {}

  // Points the source at another table; nothing else changes.
  void SetAlias(std::string alias) { alias_ = std::move(alias); }
  const std::string& Alias() const { return alias_; }
  void SetFilterHook(FilterHook hook) { filterHook_ = std::move(hook); }

  // The table now open under the alias; nullptr when none is.
  Area* Table() const { return areas_.Find(alias_); }

  long RowCount() override {
    Area* a = Table();
    return a ? static_cast<long>(a->OrdKeyCount()) : 0;
  }
  long CurrentRow() override {
    Area* a = Table();
    return a ? static_cast<long>(a->OrdKeyNo()) : 0;
  }
  void GoToRow(long n) override {
    Area* a = Table();
    if (!a) return;
    if (n >= 1)
      a->OrdKeyGoto(static_cast<uint32_t>(n));  // past the last: end of file
    else
      a->DbGoto(a->LastRec() + 1);
  }
  bool NextRow() override {
    Area* a = Table();
    if (!a || a->Eof()) return false;
    a->DbSkip(1);
    return !a->Eof();
  }
  uint64_t Bookmark() override {
    Area* a = Table();
    return (a && !a->Eof()) ? a->RecNo() : 0;
  }
  void GoToBookmark(uint64_t bookmark) override {
    Area* a = Table();
    if (!a) return;
    a->DbGoto(bookmark == 0 ? a->LastRec() + 1 : static_cast<uint32_t>(bookmark));
  }
  std::string Cell(int n) override {
    Area* a = Table();
    if (!a || n < 1 || n > a->FCount()) return {};
    return ValueText(a->FieldGet(a->FieldName(n)), a->Field(n).dec);
  }
  bool Deleted() override {
    Area* a = Table();
    return a && !a->Eof() && a->Deleted();
  }
  std::string OrderTag() override {
    Area* a = Table();
    return (a && a->IndexOrd() != 0) ? a->OrdName(0) : std::string();
  }
  bool SetOrderTag(const std::string& tag) override {
    Area* a = Table();
    if (!a || a->OrdNumber(tag) == 0) return false;
    uint64_t keep = Bookmark();
    a->OrdSetFocus(tag);
    GoToBookmark(keep);
    return true;
  }
  // Text keys match as a prefix, upper-cased for UPPER() tags; number keys
  // match the typed number. Other key types are not sought.
  bool Seek(const std::string& text, bool soft) override {
    Area* a = Table();
    if (!a || a->IndexOrd() == 0) return false;
    const dbf::TagInfo* tag = a->Tag(a->IndexOrd());
    char type = tag ? tag->keyType : 'C';
    if (type == 'C') {
      std::string key = text;
      if (tag && IsUpperKey(tag->key))
        for (char& c : key)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return a->DbSeek(dbf::Value(key), soft);
    }
    if (type == 'N') {
      char* end = nullptr;
      double number = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0') return false;
      return a->DbSeek(dbf::Value(number), soft);
    }
    return false;
  }
  bool IncrementalFilter(const std::string& text) override {
    Area* a = Table();
    return a && filterHook_ && filterHook_(*a, text);
  }

 private:
  static bool IsUpperKey(const std::string& key) {
    static const char kUpper[] = "UPPER(";
    if (key.size() < sizeof kUpper - 1) return false;
    for (size_t i = 0; i + 1 < sizeof kUpper; ++i) {
      char c = key[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != kUpper[i]) return false;
    }
    return true;
  }

  // A field value as the grid shows it when a column has no data callback.
  template <class V>
  static std::string ValueText(const V& value, int dec) {
    return std::visit(
        [dec](const auto& x) -> std::string {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string>) {
            return x;
          } else if constexpr (std::is_same_v<T, double>) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", dec, x);
            return buf;
          } else if constexpr (std::is_same_v<T, bool>) {
            return x ? "T" : "F";
          } else if constexpr (std::is_same_v<T, std::monostate>) {
            return {};
          } else {
            return x.Dtoc();
          }
        },
        value);
  }

  Areas& areas_;
  std::string alias_;
  FilterHook filterHook_;
};

using AreaSource = BasicAreaSource<dbf::WorkAreas>;

}  // namespace kit
