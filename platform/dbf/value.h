// Values of table fields: the xBase types C, N, D, L and M.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace dbf {

// A run-time error of the table engine: damaged files, a write without the
// record lock, an unknown field. The message names the file.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A calendar date held as its Julian day number; 0 is the empty date.
class Date {
 public:
  Date() = default;
  static Date FromJulian(int32_t jd) { return Date(jd); }
  // An impossible combination gives the empty date.
  static Date FromYmd(int year, int month, int day);
  // "YYYYMMDD"; 8 blanks or anything invalid give the empty date.
  static Date FromDtos(std::string_view text);

  bool empty() const { return jd_ == 0; }
  int32_t julian() const { return jd_; }
  int year() const;
  int month() const;
  int day() const;
  // "YYYYMMDD", or 8 blanks for the empty date (the stored form).
  std::string Dtos() const;
  // "DD/MM/YYYY", or "  /  /    " for the empty date (the program's date format).
  std::string Dtoc() const;

  friend bool operator==(Date a, Date b) { return a.jd_ == b.jd_; }
  friend auto operator<=>(Date a, Date b) { return a.jd_ <=> b.jd_; }

 private:
  explicit Date(int32_t jd) : jd_(jd) {}
  int32_t jd_ = 0;
};

// A field value: nil, text (C and M, 8-bit bytes), number (N), logical (L) or date (D).
using Value = std::variant<std::monostate, std::string, double, bool, Date>;

}  // namespace dbf
