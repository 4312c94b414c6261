/*
 * Converts numbers and memo block references between their in-memory values and the fixed-width
 * bytes of a record. The functions keep no state, and the writers fill the whole field, so nothing
 * of an earlier value survives. Number writing formats first and tests the width afterwards,
 * falling back to a clamped value; reading accepts blank fields as zero.
 */
#include "platform/dbf/field_codec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dbf::internal {
namespace {

// Right-aligns `text` in `len` bytes.
void PutRight(char* dst, int len, const char* text, int n) {
  // `n` must not exceed `len`, or the text would start before `dst`.
  std::memset(dst, ' ', static_cast<size_t>(len));
  std::memcpy(dst + (len - n), text, static_cast<size_t>(n));
}

// The widest value of a sign that fits the field, as text.
std::string Largest(int len, int dec, bool negative) {
  const int decimals = dec > 0 ? dec : 0;
  const int sign = negative ? 1 : 0;
  // For width 5 with 2 decimals this leaves 2 digits, giving "99.99", or 1 after a minus sign,
  // giving "-9.99".
  const int intDigits = len - sign - (decimals ? decimals + 1 : 0);
  if (intDigits < 1 && !(decimals && len - sign - 1 >= 1)) return std::string(1, '0');
  std::string s(static_cast<size_t>(sign), '-');
  if (intDigits >= 1) {
    s.append(static_cast<size_t>(intDigits), '9');
    if (decimals) s.append(1, '.').append(static_cast<size_t>(decimals), '9');
  } else {
    // No room for an integer digit: width 3 with 2 decimals gives ".99", or "-.9" when negative.
    s.append(1, '.').append(static_cast<size_t>(len - sign - 1), '9');
  }
  return s;
}

}  // namespace

bool PutNumber(char* dst, int len, int dec, double value) {
  if (std::isnan(value)) value = 0;
  const int decimals = dec > 0 ? dec : 0;
  char buf[400];
  int n = -1;
  // Infinities and huge values leave `n` at -1, which leads to the clamp below.
  if (std::isfinite(value) && std::fabs(value) < 1e300) {
    n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    // "-0" and "-0.0" are zero.
    bool allZero = n > 0;
    for (int i = 0; i < n && allZero; ++i)
      if (buf[i] != '-' && buf[i] != '0' && buf[i] != '.') allZero = false;
    if (allZero && buf[0] == '-') {
      // Moving `n` bytes takes the terminating NUL along.
      std::memmove(buf, buf + 1, static_cast<size_t>(n));
      --n;
    }
  }
  // "0.5" and "-0.5" may drop the zero to fit: ".5", "-.5".
  if (n > 1 && n == len + 1) {
    const int zero = buf[0] == '-' ? 1 : 0;
    if (buf[zero] == '0' && buf[zero + 1] == '.') {
      std::memmove(buf + zero, buf + zero + 1, static_cast<size_t>(n - zero));
      --n;
    }
  }
  // The width is tested after rounding: 9.996 in width 4 with 2 decimals becomes "10.00" and is
  // clamped to "9.99".
  if (n > 0 && n <= len) {
    PutRight(dst, len, buf, n);
    return true;
  }
  const std::string widest = Largest(len, decimals, value < 0);
  PutRight(dst, len, widest.data(), static_cast<int>(widest.size()));
  return false;
}

double ParseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\0')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t digits = 0;
  int count = 0, fraction = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // The limit on `fraction` also keeps the index into `kPow10` within its 20 entries.
      if (count >= 18 || fraction >= 19) {  // beyond exact integers: let the C library round
        std::string s(text);
        return std::strtod(s.c_str(), nullptr);
      }
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      // Leading zeros don't count as significant digits.
      if (digits) ++count;
      if (point) ++fraction;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
  double v = static_cast<double>(digits);
  // "-1.25" arrives here as 125 with 2 fraction digits.
  if (fraction) v /= kPow10[fraction];
  return negative && v != 0 ? -v : v;
}

uint32_t ParseMemoRef(std::string_view raw, bool* ok) {
  if (ok) *ok = true;
  if (raw.size() == 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
    // The top byte is widened before its shift, which could otherwise reach the sign bit of an
    // int.
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
  }
  uint64_t v = 0;
  bool digitSeen = false;
  for (char c : raw) {
    if (c == ' ' || c == '\0') {
      if (digitSeen) break;
      continue;
    }
    if (c < '0' || c > '9' || v > 0xFFFFFFFFull / 10) {
      if (ok) *ok = false;
      return 0;
    }
    v = v * 10 + static_cast<uint64_t>(c - '0');
    digitSeen = true;
  }
  // The check in the loop still lets a last digit carry 429496729 up to 4294967299, just past 32
  // bits.
  if (v > 0xFFFFFFFFull) {
    if (ok) *ok = false;
    return 0;
  }
  return static_cast<uint32_t>(v);
}

void PutMemoRef(char* dst, int len, uint32_t block) {
  if (len == 4) {
    for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>((block >> (8 * i)) & 0xFF);
    return;
  }
  // Block 0 means no memo and is stored as blanks, which ParseMemoRef reads back as 0.
  if (block == 0) {
    std::memset(dst, ' ', static_cast<size_t>(len));
    return;
  }
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%u", block);
  PutRight(dst, len, buf, n);
}

}  // namespace dbf::internal
