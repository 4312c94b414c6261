// A small table with a tag of every key type, and a plain model of the
// order each tag must give: the records sorted by the key's value, then by
// record number.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "platform/dbf/index_check.h"
#include "tests/support/child.h"

namespace orderstest {

inline std::vector<dbf::FieldDef> Fields() {
  return {{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 9, 2}, {"DAY", 'D', 8, 0}, {"FLAG", 'L', 1, 0}};
}

// Tag name, key expression; orders 1 .. 5 in this order.
inline const std::vector<std::pair<std::string, std::string>>& Tags() {
  static const std::vector<std::pair<std::string, std::string>> tags = {{"NAME", "UPPER(NAME)"},
                                                                        {"AMOUNT", "AMOUNT"},
                                                                        {"DAY", "DAY"},
                                                                        {"FLAG", "FLAG"},
                                                                        {"DELETED", "DELETED()"}};
  return tags;
}

// One record as the model sees it.
struct Row {
  std::string name;  // as stored, padded to 20
  double amount = 0;
  int32_t day = 0;  // Julian day, 0 = empty
  bool flag = false;
  bool deleted = false;
};

inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// Whether row a comes before row b in tag `order` (1-based), ties by number.
inline bool Before(int order, const std::vector<Row>& rows, uint32_t a, uint32_t b) {
  const Row &x = rows[a - 1], &y = rows[b - 1];
  auto cmp = [&](auto u, auto v) { return u < v ? -1 : v < u ? 1 : 0; };
  int c = 0;
  switch (order) {
    case 1:
      c = cmp(Upper(x.name), Upper(y.name));
      break;
    case 2:
      c = cmp(x.amount, y.amount);
      break;
    case 3:
      c = cmp(x.day, y.day);
      break;
    case 4:
      c = cmp(x.flag, y.flag);
      break;
    default:
      c = cmp(x.deleted, y.deleted);
  }
  return c != 0 ? c < 0 : a < b;
}

inline std::vector<uint32_t> SortedBy(int order, const std::vector<Row>& rows) {
  std::vector<uint32_t> out(rows.size());
  for (uint32_t i = 0; i < out.size(); ++i) out[i] = i + 1;
  std::stable_sort(out.begin(), out.end(),
                   [&](uint32_t a, uint32_t b) { return Before(order, rows, a, b); });
  return out;
}

// Random values with many duplicates, signs and decimals, empty dates, and
// names in mixed case with a shared beginning so that keys compress.
struct Gen {
  std::mt19937 rng;
  explicit Gen(uint32_t seed) : rng(seed) {}
  int Below(int n) { return int(rng() % uint32_t(n)); }
  Row Next() {
    Row r;
    static const char* const stems[] = {"alpha", "Alpha", "ALPHABET", "beta", "Betamax", "gamma"};
    std::string n = std::string(stems[Below(6)]) + std::to_string(Below(400));
    if (Below(20) == 0) n = "";
    r.name = n + std::string(20 - n.size(), ' ');
    r.amount = (Below(200000) - 100000) / 100.0;
    if (Below(10) == 0) r.amount = 0;
    r.day = Below(8) == 0 ? 0 : 2451545 + Below(4000) - 2000;
    r.flag = Below(2) == 1;
    return r;
  }
};

inline void Put(dbf::Area& a, const Row& r) {
  a.FieldPut("NAME", r.name);
  a.FieldPut("AMOUNT", r.amount);
  a.FieldPut("DAY", dbf::Date::FromJulian(r.day));
  a.FieldPut("FLAG", r.flag);
}

// Walks every order top to bottom (and a stretch bottom-up) and compares
// with the model; OrdKeyNo must give each place, OrdKeyCount the total.
inline void ExpectOrdersMatch(dbf::Area& a, const std::vector<Row>& rows) {
  for (int order = 1; order <= int(Tags().size()); ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    a.DbSetOrder(order);
    const auto want = SortedBy(order, rows);
    std::vector<uint32_t> have;
    bool placesRight = true;
    for (a.DbGoTop(); !a.Eof(); a.DbSkip()) {
      have.push_back(a.RecNo());
      if (have.size() % 7 == 1 && a.OrdKeyNo() != have.size()) placesRight = false;
    }
    EXPECT_EQ(have, want);
    EXPECT_TRUE(placesRight);
    EXPECT_EQ(a.OrdKeyCount(), rows.size());
    std::vector<uint32_t> back;
    a.DbGoBottom();
    for (int i = 0; i < 50 && !a.Bof(); ++i, a.DbSkip(-1)) back.push_back(a.RecNo());
    std::vector<uint32_t> tail(want.rbegin(), want.rbegin() + std::min<size_t>(50, want.size()));
    EXPECT_EQ(back, tail);
  }
}

inline void ExpectIndexSound(const std::string& table) {
  const auto faults = dbf::CheckTableIndex(table);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

}  // namespace orderstest
