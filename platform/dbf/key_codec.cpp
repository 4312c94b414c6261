/*
 * Turns values into key bytes that sort correctly under a plain byte comparison, and numbers back
 * from them. Dates pass through NumberKey as Julian days, so dates and numbers share one format.
 */
#include "platform/dbf/key_codec.h"

#include <cstring>

namespace dbf {

void NumberKeyTo(double v, char* out) {
  uint64_t bits = 0;
  if (v != 0) std::memcpy(&bits, &v, sizeof bits);  // -0 and +0 share the key of +0
  // 1.0 has the bits 3FF0... and becomes BFF0...; -1.0 has BFF0... and becomes 400F..., which
  // sorts below it. Inverting all bits of negatives also reverses their order, so that -2 comes
  // before -1.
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
  // A set top bit marks a non-negative number here, the reverse of the test in NumberKeyTo.
  if (bits >> 63)
    bits ^= uint64_t{1} << 63;
  else
    bits = ~bits;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string DateKey(int32_t julian) {
  return NumberKey(julian);
}

std::string CharKey(std::string_view text, int width) {
  // With a width of 4, "AB" gains two blanks and "ABCDE" loses its E.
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

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace dbf
