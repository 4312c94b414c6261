// The table structures the system uses, built from their record layouts,
// and small file helpers for the engine's tests.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbf/dbf.h"

namespace dbftest {

// A collection table: one sample per record, 234-byte records.
inline std::vector<dbf::FieldDef> CollectionFields() {
  // With the deletion mark the fields before CODE take 224 bytes, and its ten make 234. The pack
  // tests compute file offsets from this, so a changed width or order breaks them.
  return {{"TOPICNO", 'N', 6, 0}, {"VELMO", 'N', 2, 0},   {"T_DELETE", 'N', 1, 0},
          {"DATE", 'D', 8, 0},    {"AUTHOR", 'C', 40, 0}, {"LIKE", 'N', 1, 0},
          {"INFO1", 'C', 15, 0},  {"INFO2", 'C', 15, 0},  {"TOPIC", 'C', 65, 0},
          {"LINK", 'C', 70, 0},   {"CODE", 'M', 10, 0}};
}

// The help table: twenty memos TEXT1A .. TEXT5D.
inline std::vector<dbf::FieldDef> HelpFields() {
  std::vector<dbf::FieldDef> f;
  // The page letter runs fastest: TEXT1A to TEXT1D come before TEXT2A.
  for (int lang = 1; lang <= 5; ++lang)
    for (char page : {'A', 'B', 'C', 'D'})
      f.push_back({"TEXT" + std::to_string(lang) + page, 'M', 10, 0});
  return f;
}

// The settings table, 220 fields, in the mixed case its creator writes.
inline std::vector<dbf::FieldDef> SystemFields() {
  std::vector<dbf::FieldDef> f;
  auto add = [&](const std::string& name, char type, int len, int dec = 0) {
    f.push_back({name, type, len, dec});
  };
  // Adds one field for each number from `from` to `to`, both included, so the order of the calls
  // is the order of the columns.
  auto row = [&](const std::string& stem, int from, int to, char type, int len) {
    for (int k = from; k <= to; ++k) add(stem + std::to_string(k), type, len);
  };
  add("nDStyle", 'N', 1);
  add("nDColorF", 'N', 8);
  add("nDColorB", 'N', 8);
  // Three characters with one decimal, the point included, so 9.9 is the largest value.
  add("nDGradPos", 'N', 3, 1);
  add("lDDirect", 'L', 1);
  add("cDBrush", 'C', 20);
  add("nBSColor", 'N', 8);
  row("nBRColor", 1, 6, 'N', 8);
  row("nFValue", 1, 5, 'N', 8);
  add("lVelmoUpd", 'L', 1);
  row("nRecords", 1, 7, 'N', 3);
  add("lFUpdate", 'L', 1);
  add("nFWHDir", 'N', 1);
  row("cFWHDir", 1, 5, 'C', 30);
  add("cEditDir", 'C', 50);
  row("nOrder", 1, 7, 'N', 1);
  row("nTVelmo", 1, 7, 'N', 1);
  row("nTRecord", 1, 7, 'N', 4);
  row("nNewApp", 1, 7, 'N', 1);
  row("nSTopic", 1, 7, 'N', 6);
  row("nETopic", 1, 7, 'N', 6);
  row("nSSTopic", 1, 7, 'N', 6);
  row("nESTopic", 1, 7, 'N', 6);
  // The number after the underscore is the outer loop: cAuthor1_1 to cAuthor9_1, then cAuthor1_2,
  // 63 fields in all. The names reach ten characters, the most a DBF field name can have.
  for (int n = 1; n <= 7; ++n)
    for (int k = 1; k <= 9; ++k)
      add("cAuthor" + std::to_string(k) + "_" + std::to_string(n), 'C', 25);
  row("nAuthPos", 1, 7, 'N', 1);
  add("nSample", 'N', 1);
  row("nTSelect", 1, 7, 'N', 1);
  add("nFSelect", 'N', 1);
  // The stem already ends in a digit, so these are cTFilter11 to cTFilter17 and the next row is
  // cTFilter21 to cTFilter27.
  row("cTFilter1", 1, 7, 'C', 20);
  row("cTFilter2", 1, 7, 'C', 20);
  // Stands apart from the row below because it is 40 wide and not 20.
  add("cLang1", 'C', 40);
  row("cLang", 2, 30, 'C', 20);
  row("nTFilter", 1, 7, 'N', 1);
  return f;
}

// Binary mode keeps every byte as stored. A file that can't be opened gives an empty string, not
// an error.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  // Truncating drops the old content first, so a shorter text leaves no old bytes behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each byte goes through unsigned char so that values from 0x80 up are not sign-extended, and the
// top byte is widened before its shift so that it can't overflow an int. The caller must make sure
// that at + 3 lies inside the string.
inline uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8 |
                               static_cast<unsigned char>(b[at + 2]) << 16) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline uint32_t Le16(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
// The first byte is the highest: 00 00 00 08 gives 8, where Le32 would give 0x08000000.
inline uint32_t Be32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1]) << 16 |
                               static_cast<unsigned char>(b[at + 2]) << 8 |
                               static_cast<unsigned char>(b[at + 3]));
}

inline uint64_t Inode(const std::string& path) {
  struct stat st;
  // A failed stat gives 0, so two missing files compare as equal.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a few threads and lets them end, as every copy of the program does
// (Qt's own threads, the tag builders). The kernel may drop the mappings of
// a process that ran several threads a while after reporting its end, so a
// copy killed in a test is only like a real one after this.
inline void RunThreadsAsACopyDoes() {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] {});
  for (auto& t : threads) t.join();
}

}  // namespace dbftest
