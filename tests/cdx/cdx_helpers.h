// Shared pieces of the index tests: a record builder, a reference model of a
// tag, and walks over a tag in both directions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/cdx_file.h"
#include "platform/dbf/key_expr.h"

namespace cdxtest {

using Model = std::set<std::pair<std::string, uint32_t>>;

// An open without sharing (no locks, no change counter).
inline dbf::CdxFile::Options Exclusive() {
  dbf::CdxFile::Options o;
  o.shared = false;
  return o;
}

inline dbf::CdxTagDef Def(const std::string& name, const std::string& expr, char type, int len) {
  // Fields not set here keep the defaults of the definition type.
  dbf::CdxTagDef d;
  d.name = name;
  d.keyExpr = expr;
  d.keyType = type;
  d.keyLen = len;
  return d;
}

// A record buffer of a structure: deletion byte, then blank fields; Set
// writes a field's stored text (numbers right-aligned as given).
class Record {
 public:
  explicit Record(const std::vector<dbf::FieldDef>& fields) : layout_(fields) {
    // A blank first byte means not deleted, so a new record is live and all its fields are empty.
    bytes_.assign(static_cast<size_t>(layout_.recordLen), ' ');
  }
  Record& Set(const std::string& name, const std::string& text) {
    int i = layout_.Find(name);
    EXPECT_GE(i, 0) << name;
    const dbf::FieldDef& f = layout_.fields[static_cast<size_t>(i)];
    // Cutting the text to the field width first keeps f.len - value.size() below from dropping
    // under zero.
    std::string value = text.substr(0, static_cast<size_t>(f.len));
    // Numbers get blanks in front and other types behind: 12.50 in a field 9 wide gets four
    // leading blanks.
    if (f.type == 'N')
      value.insert(0, static_cast<size_t>(f.len) - value.size(), ' ');
    else
      value.resize(static_cast<size_t>(f.len), ' ');
    // The value is now exactly as long as the field, so replacing it never moves the fields after
    // it.
    bytes_.replace(static_cast<size_t>(layout_.offsets[static_cast<size_t>(i)]), value.size(),
                   value);
    return *this;
  }
  Record& Delete(bool deleted = true) {
    bytes_[0] = deleted ? '*' : ' ';
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  dbf::RecordLayout layout_;
  std::string bytes_;
};

inline std::vector<dbf::CdxEntry> Forward(dbf::CdxFile& cdx, const std::string& tag) {
  std::vector<dbf::CdxEntry> out;
  // Each step passes the last entry itself rather than a stored position, so the walk also
  // exercises finding an entry again.
  for (auto e = cdx.First(tag); e; e = cdx.Next(tag, *e)) {
    out.push_back(*e);
    // The cap ends a walk that page links running in a circle would otherwise keep going forever.
    if (out.size() > 10'000'000) break;
  }
  return out;
}

inline std::vector<dbf::CdxEntry> Backward(dbf::CdxFile& cdx, const std::string& tag) {
  std::vector<dbf::CdxEntry> out;
  for (auto e = cdx.Last(tag); e; e = cdx.Prev(tag, *e)) {
    out.push_back(*e);
    if (out.size() > 10'000'000) break;
  }
  return out;
}

inline std::vector<dbf::CdxEntry> Entries(const Model& model) {
  std::vector<dbf::CdxEntry> out;
  // The set iterates by key and then by record number, the order in which a tag must list its
  // entries.
  for (auto& [k, r] : model) out.push_back({k, r});
  return out;
}

inline std::string Join(const std::vector<std::string>& lines) {
  // No lines give an empty string, so comparing the result with "" tests for no problems and
  // prints the messages when there are some.
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

inline std::string ReadFile(const std::string& path) {
  // Binary mode keeps every byte as stored. A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t U32(const std::string& b, size_t at) {
  // Going through unsigned char stops bytes from 0x80 up from being sign-extended over the higher
  // ones. Bytes 00 06 00 00 give 1536. The caller must make sure that four bytes exist from at on.
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline uint32_t U32BE(const std::string& b, size_t at) {
  // The same number 1536 is stored here as 00 00 06 00, the order used inside interior page
  // entries.
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}
inline uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
inline void PutU32(std::string& b, size_t at, uint32_t v) {
  // The cast keeps the low eight bits of each shift. The string must already reach at + 4, as
  // nothing is appended.
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
inline void PutU32BE(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// Header offsets of the tags of a file, by name, read from the directory's
// root leaf (enough for the small files of the tests).
inline std::map<std::string, uint32_t> TagHeaders(const std::string& file) {
  std::map<std::string, uint32_t> out;
  uint32_t root = U32(file, 0);
  const size_t page = root;
  int n = U16(file, page + 2);
  // The field widths are read from the page because they can differ between leaves.
  int recBits = static_cast<unsigned char>(file[page + 20]);
  int dupBits = static_cast<unsigned char>(file[page + 21]);
  int bytes = static_cast<unsigned char>(file[page + 23]);
  std::string prev;
  // Key text is packed from the page end downwards, so the cursor starts just past the page and
  // moves back before each read.
  size_t cursor = page + 512;
  for (int i = 0; i < n; ++i) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k)
      v |= static_cast<uint64_t>(
               static_cast<unsigned char>(file[page + 24 + static_cast<size_t>(i * bytes + k)]))
           << (8 * k);
    // The 64-bit one keeps the shift valid even for a 32-bit record number. In the directory this
    // number is the offset of the tag's header.
    uint32_t rec = static_cast<uint32_t>(v & ((uint64_t{1} << recBits) - 1));
    int dup = static_cast<int>((v >> recBits) & ((1u << dupBits) - 1));
    int trl = static_cast<int>((v >> (recBits + dupBits)) & ((1u << dupBits) - 1));
    // Directory keys are 10 bytes long. A first entry T shares nothing and has 9 trailing blanks,
    // so 10 - 0 - 9 = 1 character is stored.
    int stored = 10 - dup - trl;
    cursor -= static_cast<size_t>(stored);
    std::string key =
        prev.substr(0, static_cast<size_t>(dup)) + file.substr(cursor, static_cast<size_t>(stored));
    // The blanks are put back for the next round because its shared count refers to the full key,
    // while the map gets the name without them.
    prev = key + std::string(static_cast<size_t>(trl), ' ');
    out[key] = rec;
  }
  return out;
}

}  // namespace cdxtest
