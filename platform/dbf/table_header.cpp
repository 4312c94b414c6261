/*
 * Turns the header of a table file into a TableLayout and builds such a header from a field list.
 * ReadLayout checks an existing file and throws on a header that contradicts itself or the file
 * size. For a new table, CheckStructure must come first: it tidies the fields, and BuildHeader
 * copies them without checking again. CountRecords works from the file size, while HeaderCount and
 * WriteCountAndDate handle the count stored in the header. Numbers are little-endian.
 */
#include "platform/dbf/table_header.h"

#include <cstring>
#include <ctime>
#include <set>

namespace dbf::internal {
namespace {

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutLe16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Types whose field holds a block of the memo file (memo, general, picture).
bool IsMemoType(char t) {
  return t == 'M' || t == 'G' || t == 'P';
}

bool ValidNameChar(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '_');
}

}  // namespace

TableLayout ReadLayout(const File& file) {
  const std::string& path = file.path();
  unsigned char head[32];
  const size_t got = file.ReadAt(head, 32, 0);
  const uint64_t size = file.Size();
  if (size < 32 || got != 32)
    Throw(path, "truncated table header (" + std::to_string(size) + " bytes)");
  TableLayout t;
  t.version = head[0];
  t.recCount = Le32(head + 4);
  t.headerLen = Le16(head + 8);
  t.recLen = Le16(head + 10);
  // 65 bytes is the least a header can take: 32 fixed, one 32-byte descriptor and the end mark. A
  // record needs its deletion byte and at least one byte of data. CountRecords later divides by
  // this length.
  if (t.headerLen < 32 + 32 + 1 || t.recLen < 2)
    Throw(path, "damaged table header (header length " + std::to_string(t.headerLen) +
                    ", record length " + std::to_string(t.recLen) + ")");
  if (t.headerLen > size) Throw(path, "truncated table header (field list cut off)");

  std::string desc(t.headerLen - 32, '\0');
  file.ReadExact(desc.data(), desc.size(), 32, "the field list");
  // Offsets are summed from the widths, starting after the deletion byte; the offset stored in a
  // descriptor is not read. Fields of 10 and 5 bytes get 1 and 11, and need a record of 16.
  uint32_t offset = 1;
  bool ended = false;
  std::set<std::string> names;
  for (size_t at = 0; at < desc.size(); at += 32) {
    if (desc[at] == 0x0D) {
      ended = true;
      break;
    }
    if (at + 32 > desc.size()) break;
    const auto* d = reinterpret_cast<const unsigned char*>(desc.data() + at);
    FieldDef f;
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    f.name = Upper(std::string_view(desc.data() + at, n));
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = static_cast<char>(d[11]);
    f.len = d[16];
    f.dec = d[17];
    // Names are compared after upper-casing, so "Name" and "NAME" count as duplicates here.
    if (f.name.empty() || f.len == 0 || !names.insert(f.name).second)
      Throw(path, "damaged field descriptor " + std::to_string(t.fields.size() + 1));
    t.fields.push_back(f);
    t.offsets.push_back(offset);
    offset += static_cast<uint32_t>(f.len);
    if (IsMemoType(f.type)) t.hasMemo = true;
  }
  if (t.fields.empty()) Throw(path, "damaged table header (no fields)");
  // A list that fills its space exactly may lack the 0x0D mark; with leftover bytes and no mark it
  // is refused.
  if (!ended && desc.size() % 32 != 0) Throw(path, "damaged table header (field list not ended)");
  // Records longer than their fields are accepted; the extra bytes belong to no field.
  if (offset > t.recLen)
    Throw(path, "damaged table header (fields need " + std::to_string(offset) +
                    " bytes, records hold " + std::to_string(t.recLen) + ")");
  return t;
}

std::vector<FieldDef> CheckStructure(const std::vector<FieldDef>& fields, const std::string& path) {
  if (fields.empty()) Throw(path, "a table needs at least one field");
  std::vector<FieldDef> out;
  std::set<std::string> names;
  uint32_t recLen = 1;
  for (const FieldDef& in : fields) {
    FieldDef f = in;
    f.name = Upper(in.name);
    f.type = Upper(std::string(1, in.type))[0];
    bool ok = !f.name.empty() && f.name.size() <= 10;
    for (size_t i = 0; ok && i < f.name.size(); ++i) ok = ValidNameChar(f.name[i], i == 0);
    if (!ok) Throw(path, "invalid field name \"" + in.name + "\"");
    if (!names.insert(f.name).second) Throw(path, "field " + f.name + " is given twice");
    switch (f.type) {
      case 'C':
        ok = f.len >= 1 && f.len <= 254;
        f.dec = 0;
        break;
      case 'N':
        // Decimals need room for the point and a digit before it: width 5 allows 3 decimals, not
        // 4.
        ok = f.len >= 1 && f.len <= 20 && f.dec >= 0 && (f.dec == 0 || f.dec <= f.len - 2);
        break;
      case 'D':
        // Widths given for D, L and M are replaced by the fixed ones, not refused.
        f.len = 8, f.dec = 0;
        break;
      case 'L':
        f.len = 1, f.dec = 0;
        break;
      case 'M':
        f.len = 10, f.dec = 0;
        break;
      default:
        ok = false;
    }
    if (!ok)
      Throw(path, "invalid type or width for field " + f.name + " (" + std::string(1, in.type) +
                      " " + std::to_string(in.len) + "." + std::to_string(in.dec) + ")");
    recLen += static_cast<uint32_t>(f.len);
    out.push_back(f);
  }
  // Both lengths are stored in 16 bits. The header length allows 2046 fields: 32 + 65472 + 1 =
  // 65505.
  if (recLen > 65535 || 32 + 32 * out.size() + 1 > 65535)
    Throw(path, "too many or too wide fields");
  return out;
}

void PutUpdateDate(unsigned char out[3]) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  out[0] = static_cast<unsigned char>(tm.tm_year);  // years since 1900
  out[1] = static_cast<unsigned char>(tm.tm_mon + 1);
  out[2] = static_cast<unsigned char>(tm.tm_mday);
}

std::string BuildHeader(const std::vector<FieldDef>& fields) {
  const size_t headerLen = 32 + 32 * fields.size() + 1;
  std::string h(headerLen, '\0');
  auto* p = reinterpret_cast<unsigned char*>(h.data());
  bool memo = false;
  uint32_t recLen = 1;
  for (const FieldDef& f : fields) {
    memo = memo || f.type == 'M';
    recLen += static_cast<uint32_t>(f.len);
  }
  p[0] = memo ? kVersionMemo : kVersionPlain;
  PutUpdateDate(p + 1);
  PutLe32(p + 4, 0);
  PutLe16(p + 8, static_cast<uint32_t>(headerLen));
  PutLe16(p + 10, recLen);
  p[29] = kCodePage1252;
  uint32_t offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* d = p + 32 + 32 * i;
    // Needs names of at most 10 bytes, as CheckStructure ensures, so that a zero follows the name
    // within its 11 bytes.
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    d[11] = static_cast<unsigned char>(fields[i].type);
    PutLe32(d + 12, offset);
    d[16] = static_cast<unsigned char>(fields[i].len);
    d[17] = static_cast<unsigned char>(fields[i].dec);
    offset += static_cast<uint32_t>(fields[i].len);
  }
  p[headerLen - 1] = 0x0D;
  return h;
}

uint32_t CountRecords(const File& file, const TableLayout& layout) {
  const uint64_t size = file.Size();
  if (size <= layout.headerLen) return 0;
  // A part record at the end is not counted: a header of 97, records of 16 and a size of 137 leave
  // 40 bytes, so 2.
  const uint64_t whole = (size - layout.headerLen) / layout.recLen;
  return whole < 0xFFFFFFFFull ? static_cast<uint32_t>(whole) : 0xFFFFFFFEu;
}

uint32_t HeaderCount(const File& file) {
  unsigned char b[4];
  file.ReadExact(b, 4, 4, "the record count");
  return Le32(b);
}

void WriteCountAndDate(const File& file, uint32_t count) {
  // Bytes 1 to 3 take the date and 4 to 7 the count, in one write that leaves the version byte
  // alone.
  unsigned char b[7];
  PutUpdateDate(b);
  PutLe32(b + 3, count);
  file.WriteAt(b, 7, 1);
}

}  // namespace dbf::internal
