/*
 * Converts dates between calendar parts, fixed-width text and a day number. Input goes through
 * FromYmd, which gives the empty date for anything impossible, and the getters and formatters work
 * the parts out again from the number on each call.
 */
#include "platform/dbf/value.h"

#include <cstdio>

namespace dbf {
namespace {

// Gregorian calendar <-> Julian day number (2000-01-01 = 2451545).
int32_t ToJulian(int y, int m, int d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day
  // last. For 2000-01-01, a = 1, yy = 6799 and mm = 10.
  const int a = (14 - m) / 12;
  const int yy = y + 4800 - a;
  const int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

struct Ymd {
  int y, m, d;
};

Ymd FromJulianDay(int32_t jd) {
  const int a = jd + 32044;
  const int b = (4 * a + 3) / 146097;
  const int c = a - 146097 * b / 4;
  const int d = (4 * c + 3) / 1461;
  const int e = c - 1461 * d / 4;
  const int m = (5 * e + 2) / 153;
  return {100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10), e - (153 * m + 2) / 5 + 1};
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

Date Date::FromYmd(int year, int month, int day) {
  // The month is tested before DaysIn runs, because DaysIn indexes its table with it.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month))
    return Date();
  return Date(ToJulian(year, month, day));
}

Date Date::FromDtos(std::string_view text) {
  if (text.size() != 8) return Date();
  int v[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  size_t pos = 0;
  for (int part = 0; part < 3; ++part) {
    for (int i = 0; i < widths[part]; ++i, ++pos) {
      const char c = text[pos];
      if (c < '0' || c > '9') return Date();
      v[part] = v[part] * 10 + (c - '0');
    }
  }
  // Digits alone do not make a date: "20230229" parses but comes back empty from FromYmd.
  return FromYmd(v[0], v[1], v[2]);
}

int Date::year() const {
  return empty() ? 0 : FromJulianDay(jd_).y;
}
int Date::month() const {
  return empty() ? 0 : FromJulianDay(jd_).m;
}
int Date::day() const {
  return empty() ? 0 : FromJulianDay(jd_).d;
}

std::string Date::Dtos() const {
  if (empty()) return std::string(8, ' ');
  const Ymd t = FromJulianDay(jd_);
  char buf[40];  // room for any int in each place
  // FromJulian accepts numbers beyond year 9999; the remainder keeps such years to four digits.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.y % 10000, t.m, t.d);
  return buf;
}

std::string Date::Dtoc() const {
  if (empty()) return "  /  /    ";
  const Ymd t = FromJulianDay(jd_);
  char buf[40];  // room for any int in each place
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.d, t.m, t.y % 10000);
  return buf;
}

}  // namespace dbf
