#include "platform/dbf/key_codec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dbf {

void NumberKeyTo(double v, char* out) {
  uint64_t bits = 0;
  if (v != 0) std::memcpy(&bits, &v, sizeof bits);  // -0 and +0 share the key of +0
  if (bits >> 63)
    bits = ~bits;
  else
    bits ^= uint64_t{1} << 63;
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}

std::string NumberKey(double v) {
  std::string key(8, '\0');
  NumberKeyTo(v, key.data());
  return key;
}

double NumberFromKey(std::string_view key) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8 && i < key.size(); ++i)
    bits = bits << 8 | static_cast<unsigned char>(key[i]);
  if (bits >> 63)
    bits ^= uint64_t{1} << 63;
  else
    bits = ~bits;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double ParseFieldNumber(std::string_view text) {
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t digits = 0;
  int count = 0, fraction = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      ++count;
      if (point) ++fraction;
    } else {
      break;
    }
  }
  if (count == 0) return 0;
  double v;
  if (count > 19 || fraction > 22) {
    // Wider than any field we write: let the library round it.
    std::string copy(text);
    v = std::fabs(std::strtod(copy.c_str(), nullptr));
  } else {
    v = static_cast<double>(digits) / kPow10[fraction];
  }
  if (v == 0) return 0;
  return negative ? -v : v;
}

int32_t JulianFromYmd(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return 0;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int last = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > last) return 0;
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

int32_t JulianFromDtos(std::string_view text) {
  if (text.size() < 8) return 0;
  int parts[8];
  for (int i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    parts[i] = text[i] - '0';
  }
  int y = parts[0] * 1000 + parts[1] * 100 + parts[2] * 10 + parts[3];
  int m = parts[4] * 10 + parts[5];
  int d = parts[6] * 10 + parts[7];
  return JulianFromYmd(y, m, d);
}

std::string DateKey(int32_t julian) {
  return NumberKey(julian);
}

std::string CharKey(std::string_view text, int width) {
  std::string key(text.substr(0, static_cast<size_t>(width)));
  key.resize(static_cast<size_t>(width), ' ');
  return key;
}

std::string LogicalKey(bool v) {
  return v ? "T" : "F";
}

std::string KeyFromValue(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* n = std::get_if<double>(&v)) return NumberKey(*n);
  if (auto* d = std::get_if<Date>(&v)) return DateKey(d->julian());
  if (auto* b = std::get_if<bool>(&v)) return LogicalKey(*b);
  return {};
}

}  // namespace dbf
