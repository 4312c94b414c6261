// The kit's text-to-date conversion on the date texts of board posts.
#include "platform/kit/core/uchartoval.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/fakes.h"

namespace {

TEST(UcharToVal, DateTable) {
  struct Case {
    const char* text;
    int y, m, d;  // 0, 0, 0 for the empty date
  } cases[] = {
      {"", 0, 0, 0},
      {" \t\r\n ", 0, 0, 0},
      {"JAN 05, 2015 10:23 AM", 2015, 1, 5},
      {"  DEC 25, 1999  ", 1999, 12, 25},
      {"jan 05, 2015", 2015, 1, 5},
      {"SEPTEMBER 3, 2015", 2015, 9, 3},
      {"JUN MAY 03, 2015", 2015, 5, 3},  // the first month of the year that is named
      {"FOO 05, 2015", 0, 0, 0},
      {"10:23 AM JAN 05, 2015", 0, 0, 0},  // a time in front leaves the day empty
      {"JAN 05 2015 10:23:45", 2015, 1, 5},
      {"2015 JAN 05", 2015, 1, 5},  // day above 31: day and year change places
      {"JAN 05, 15", 1915, 1, 5},
      {"JAN 05, 99", 1999, 1, 5},
      {"JAN 05, 100", 100, 1, 5},
      {"JAN 05", 2026, 1, 5},  // no year: the current one
      {"JAN 05, 0", 2026, 1, 5},
      {"JAN 0, 2015", 0, 0, 0},
      {"JAN, 2015", 0, 0, 0},
      {"APR 31, 2015", 0, 0, 0},
      {"FEB 29, 2015", 0, 0, 0},
      {"FEB 29, 2016", 2016, 2, 29},
      {"JAN 05, 99999", 0, 0, 0},
      {"JAN 99999999999999999999, 2015", 0, 0, 0},
      {"JAN 05, 99999999999999999999", 0, 0, 0},
      {"05/01/2015", 2015, 1, 5},  // digits only: day, month, year
      {"05/01/15", 1915, 1, 5},
      {"31/04/2015", 0, 0, 0},
  };
  testsupport::FakeClock clock;  // today is in 2026
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dbf::Date want = c.y ? dbf::Date::FromYmd(c.y, c.m, c.d) : dbf::Date();
    ASSERT_TRUE(!c.y || !want.empty());
    EXPECT_EQ(kit::UCHARTOVAL(c.text, 'D', clock), want);
  }
}

TEST(UcharToVal, YearZeroFollowsTheClock) {
  testsupport::FakeClock clock;
  clock.today = {2031, 6, 1};
  EXPECT_EQ(kit::UCHARTOVAL("MAR 02", 'D', clock), dbf::Date::FromYmd(2031, 3, 2));
}

TEST(UcharToVal, OnlyDates) {
  testsupport::FakeClock clock;
  EXPECT_THROW(kit::UCHARTOVAL("12", 'N', clock), std::invalid_argument);
}

}  // namespace
