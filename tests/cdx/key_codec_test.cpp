// Key bytes of numbers, dates, texts and logicals: the exact bytes other
// engines write, and byte order that follows value order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dbf/field_codec.h"
#include "platform/dbf/key_codec.h"

namespace {

// The loop variable must be unsigned: a byte such as 0xBF held in a signed char would shift to a
// negative index.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(KeyCodec, NumberKeysHaveTheSharedByteForm) {
  // A positive number is its IEEE double, high byte first, with the sign bit flipped: 1.0 is
  // 3FF0... and becomes BFF0.... A negative one has all bits inverted: -1.0 is BFF0... and becomes
  // 400FFF.... Byte order then follows value order. Minus zero would invert to 7FFF... and sort
  // apart from zero, so it takes the key of zero.
  struct Case {
    double value;
    const char* hex;
  } cases[] = {
      {0.0, "8000000000000000"},     {-0.0, "8000000000000000"}, {1.0, "BFF0000000000000"},
      {-1.0, "400FFFFFFFFFFFFF"},    {2.5, "C004000000000000"},  {-2.5, "3FFBFFFFFFFFFFFF"},
      {2451545, "C142B42C80000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(dbf::NumberKey(c.value)), c.hex) << c.value;
    double back = dbf::NumberFromKey(dbf::NumberKey(c.value));
    EXPECT_EQ(back, c.value);
    // The comparison above cannot see this, because -0.0 == 0.0 is true.
    EXPECT_FALSE(std::signbit(back) && back == 0) << "-0 must come back as +0";
  }
}

TEST(KeyCodec, FieldNumbersParseToTheSameDoubleEveryEngineGets) {
  // Expected values are whole digits divided once by a power of ten. 30 / 100.0 is the double
  // nearest to 0.3, while 0.1 * 3 ends one bit higher.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"  12.50", 1250 / 100.0},
      {"   0.30", 30 / 100.0},  // not 0.1 * 3
      {"   -7", -7},
      {"  -0.00", 0},
      {"       ", 0},
      {"", 0},
      {"123456789012.34", 12345678901234 / 100.0},
      {"1.5", 15 / 10.0},
      {"  +3", 3},
  };
  for (const Case& c : cases) {
    double got = dbf::internal::ParseNumber(c.text);
    // Comparing the bytes catches a difference in the last bit and also a minus zero, which ==
    // would let pass for "  -0.00".
    EXPECT_EQ(std::memcmp(&got, &c.value, sizeof got), 0) << '"' << c.text << "\" gave " << got;
  }
}

TEST(KeyCodec, NumberKeysSortLikeTheirValues) {
  const char* texts[] = {"-99999.99", " -1000.00", "   -12.50", "   -12.49", "    -0.01",
                         "    -0.00", "         ", "     0.00", "     0.01", "     1.00",
                         "     9.99", "    10.00", "    12.50", " 99999.99"};
  std::vector<std::pair<double, std::string>> items;
  for (const char* t : texts) {
    double v = dbf::internal::ParseNumber(t);
    items.emplace_back(v, dbf::NumberKey(v));
  }
  auto byKey = items;
  // Both sorts are stable and start from the same list, so equal items keep their places in each.
  // std::string compares its characters as unsigned bytes, which keys with a high first byte
  // depend on.
  std::stable_sort(byKey.begin(), byKey.end(),
                   [](auto& a, auto& b) { return a.second < b.second; });
  auto byValue = items;
  std::stable_sort(byValue.begin(), byValue.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(byKey[i].first, byValue[i].first) << i;
  // -0.00, blank and 0.00 share one key.
  EXPECT_EQ(items[5].second, items[6].second);
  EXPECT_EQ(items[6].second, items[7].second);
}

TEST(KeyCodec, DatesAreJulianDaysAndEmptyDatesSortFirst) {
  EXPECT_EQ(dbf::Date::FromDtos("20000101").julian(), 2451545);
  // An empty date is day 0 and shares its key with the number 0, which puts it before each real
  // date.
  EXPECT_EQ(dbf::DateKey(0), dbf::NumberKey(0));
  EXPECT_EQ(Hex(dbf::DateKey(2451545)), "C142B42C80000000");
  const char* ordered[] = {"        ", "17520914", "19991231", "20000101", "20000102", "99991231"};
  for (size_t i = 1; i < std::size(ordered); ++i)
    EXPECT_LT(dbf::DateKey(dbf::Date::FromDtos(ordered[i - 1]).julian()),
              dbf::DateKey(dbf::Date::FromDtos(ordered[i]).julian()))
        << ordered[i];
}

TEST(KeyCodec, TextLogicalAndSeekValues) {
  // Short text is filled with blanks on the right and long text is cut, so the result has exactly
  // the width asked for.
  EXPECT_EQ(dbf::CharKey("abc", 5), "abc  ");
  EXPECT_EQ(dbf::CharKey("abcdef", 3), "abc");
  EXPECT_EQ(dbf::LogicalKey(true), "T");
  EXPECT_EQ(dbf::LogicalKey(false), "F");
  // Text from a value is not padded: "SMI" stays three bytes, so it can serve as the start of a
  // longer key.
  EXPECT_EQ(dbf::KeyFromValue(std::string("SMI")), "SMI");
  EXPECT_EQ(dbf::KeyFromValue(12.0), dbf::NumberKey(12));
  EXPECT_EQ(dbf::KeyFromValue(dbf::Date::FromJulian(2451545)), dbf::DateKey(2451545));
  EXPECT_EQ(dbf::KeyFromValue(true), "T");
  // A value that holds nothing gives an empty key, not an error.
  EXPECT_EQ(dbf::KeyFromValue(dbf::Value{}), "");
}

}  // namespace
