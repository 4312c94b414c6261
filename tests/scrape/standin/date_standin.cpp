// Date::FromYmd for test programs built before the table engine provides it.
#include "platform/dbf/value.h"

namespace dbf {

Date Date::FromYmd(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return {};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return {};
  // Julian day number of a Gregorian date.
  const int a = (14 - month) / 12, y = year + 4800 - a, m = month + 12 * a - 3;
  return FromJulian(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

}  // namespace dbf
