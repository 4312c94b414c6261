#include "platform/kit/core/uchartoval.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kit {
namespace {

// Larger numbers are no day, month or year anyway; capping keeps them from
// overflowing.
constexpr int kNumberCap = 1000000;
// Two-digit years are placed in the century that starts here.
constexpr int kDateEpoch = 1900;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Month 1 .. 12 named anywhere in `upper`, or 0.
int MonthNamed(const std::string& upper) {
  static constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int m = 0; m < 12; ++m)
    if (upper.find(kMonths[m]) != std::string::npos) return m + 1;
  return 0;
}

// The runs of digits of `text`, in order (an empty entry counts as 0). With
// `padAtColon`, a colon met while fewer than two numbers are listed first
// pads the list to two entries.
std::vector<int> Numbers(std::string_view text, bool padAtColon) {
  std::vector<int> numbers;
  int pending = -1;  // the run being read, -1 when none
  for (char c : text) {
    if (IsDigit(c)) {
      int d = c - '0';
      pending = pending < 0 ? d : (pending >= kNumberCap / 10 ? kNumberCap : pending * 10 + d);
      continue;
    }
    if (c == ':' && padAtColon)
      while (numbers.size() < 2) numbers.push_back(0);
    if (pending >= 0) numbers.push_back(pending);
    pending = -1;
  }
  if (pending >= 0) numbers.push_back(pending);
  return numbers;
}

int At(const std::vector<int>& v, size_t i) {
  return i < v.size() ? v[i] : 0;
}

dbf::Date Build(int year, int month, int day, os::Clock& clock) {
  if (year == 0) year = clock.Today().year;
  if (year < 100) {
    year += 1900;
    if (year < kDateEpoch) year += 100;
  }
  return dbf::Date::FromYmd(year, month, day);
}

}  // namespace

dbf::Date UCHARTOVAL(std::string_view text, char type, os::Clock& clock) {
  if (type != 'D') throw std::invalid_argument(std::string("UCHARTOVAL: unsupported type ") + type);
  std::string upper;
  bool letters = false;
  for (char c : text) {
    upper += Upper(c);
    letters = letters || IsLetter(c);
  }
  if (upper.find_first_not_of(" \t\r\n") == std::string::npos) return {};

  if (!letters) {
    std::vector<int> n = Numbers(upper, false);
    return Build(At(n, 2), At(n, 1), At(n, 0), clock);
  }
  int month = MonthNamed(upper);
  if (month == 0) return {};
  std::vector<int> n = Numbers(upper, true);
  int day = At(n, 0), year = At(n, 1);
  if (day > 31) std::swap(day, year);
  return Build(year, month, day, clock);
}

}  // namespace kit
