// The table file's header: 32 bytes of table facts, the field descriptors
// and the 0x0D that ends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "platform/dbf/file_io.h"

namespace dbf::internal {

constexpr uint8_t kVersionPlain = 0x03;  // dBASE III without memo
constexpr uint8_t kVersionMemo = 0xF5;   // with an FPT memo file
constexpr uint8_t kCodePage1252 = 0x03;
constexpr char kEndOfFile = 0x1A;

struct TableLayout {
  uint8_t version = kVersionPlain;
  uint32_t recCount = 0;
  uint32_t headerLen = 0;
  uint32_t recLen = 0;
  std::vector<FieldDef> fields;
  std::vector<uint32_t> offsets;  // of each field in the record (flag byte = 0)
  bool hasMemo = false;           // a field needs the memo file
};

// Reads and checks the header of an open table: every descriptor inside the
// header, widths adding up within the record length. DbError naming the file
// otherwise. The count at offset 4 is kept as `recCount`; the records are
// counted by the file's size (CountRecords).
TableLayout ReadLayout(const File& file);

// The table's records: the whole records between the header and the end of
// the file. A partial last record and the end mark are not counted. Every
// operation counts this way, whatever the header's count says.
uint32_t CountRecords(const File& file, const TableLayout& layout);

// The count the header holds at offset 4; behind CountRecords after a copy
// ended between writing a record and writing its count.
uint32_t HeaderCount(const File& file);

// Checks a structure for DbCreate and gives it in stored form (names upper
// case, fixed widths of D, L and M). DbError naming `path` when invalid.
std::vector<FieldDef> CheckStructure(const std::vector<FieldDef>& fields, const std::string& path);

// The whole header of a new, empty table of that structure.
std::string BuildHeader(const std::vector<FieldDef>& fields);

// The 3 date bytes of the header for today (year - 1900, month, day).
void PutUpdateDate(unsigned char out[3]);

// Writes the update date and the record count (bytes 1 .. 7).
void WriteCountAndDate(const File& file, uint32_t count);

}  // namespace dbf::internal
