/*
 * Checks the conversions into and out of CP1252: single bytes survive the round trip, while
 * characters without a form and malformed UTF-8 turn into question marks.
 */
#include "platform/kit/core/cp1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1252, RoundTripsEveryByte) {
  for (int b = 0; b < 256; ++b) {
    // The count constructor keeps a length of one even for byte 0, which a C string would lose.
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(kit::Utf8ToCp1252(kit::Cp1252ToUtf8(one)), one) << b;
  }
}

TEST(Cp1252, ConvertsFromUtf8) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},                  // e acute
      {"\xE2\x82\xAC 5", "\x80 5"},                // euro sign
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},  // curly quotes
      {"\xE4\xB8\xAD", "?"},                       // CJK: no form
      {"\xF0\x9F\x98\x80!", "?!"},                 // emoji: no form
      {"\xC3", "?"},                               // truncated sequence
      {"\xC0\xAF", "??"},                          // overlong
      {"\xFF\xFEx", "??x"},                        // invalid lead bytes
  };
  for (const auto& c : cases) EXPECT_EQ(kit::Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

TEST(Cp1252, Latin1ControlsBecomeQuestionMarks) {
  // 0x80 and 0x9F are controls in Latin-1 but printable in CP1252, so copying them would change
  // their meaning; 0xE9 and 0xA0 mean the same in both.
  EXPECT_EQ(kit::Latin1ToCp1252("a\xE9\x80\x9F\xA0"), "a\xE9??\xA0");
}

}  // namespace
