// A program folder with the settings table, the help table and the seven
// collections (without their index), for the tests of the setup's routines
// and of its dialog.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "state/main_state.h"
#include "store/store.h"
#include "tests/support/fakes.h"
#include "tests/support/tables_test.h"

namespace setuptest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The byte offset of a field in the settings record (after the deletion flag).
inline int SystemOffset(const std::string& field) {
  int offset = 1;
  for (const auto& f : store::SystemFields()) {
    if (f.name == field) return offset;
    offset += f.len;
  }
  ADD_FAILURE() << "no field " << field;
  return 0;
}

inline int SystemWidth(const std::string& field) {
  for (const auto& f : store::SystemFields())
    if (f.name == field) return f.len;
  return 0;
}

struct SetupTables : testsupport::TablesTest {
  velmo::MainState st;

  void SetUp() override {
    st.C_PATH = dir;
    store::CREATE_HELP(env, dir);
    store::CREATE_SYS(env, dir);
    // The collections without their index, which the copy's tests look at.
    for (int n = 1; n <= 7; ++n) {
      const std::string alias = "SAMPLES" + std::to_string(n);
      db.DbCreate(dir + alias + ".DBF", store::SampleFields(), "DBFCDX", false);
      db.DbUseArea(true, "DBFCDX", dir + alias + ".DBF", alias, true);
    }
    store::READ_SYS(env, st, false);
    db.DbSelectArea("SYSTEM");
  }

  std::string SystemRecord() {
    const std::string bytes = ReadFile(dir + "SYSTEM.DBF");
    const int header = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
    return bytes.substr(size_t(header), 3077);
  }
  std::string Field(const std::string& name) {
    return SystemRecord().substr(size_t(SystemOffset(name)), size_t(SystemWidth(name)));
  }

  // Collection n's records: topic number and code, in record order.
  void Fill(int n, const std::vector<std::pair<long, std::string>>& rows) {
    dbf::Area& a = db.Get("SAMPLES" + std::to_string(n));
    for (const auto& [topic, code] : rows) {
      ASSERT_TRUE(a.DbAppend());
      a.FieldPut("TOPICNO", double(topic));
      a.FieldPut("AUTHOR", std::string("Author ") + std::to_string(topic));
      a.FieldPut("CODE", code);
      a.DbCommit();
      a.DbUnlock();
    }
  }
  std::vector<std::string> Rows(int n) {
    dbf::Area& a = db.Get("SAMPLES" + std::to_string(n));
    std::vector<std::string> out;
    const uint32_t at = a.RecNo();
    for (uint32_t r = 1; r <= a.LastRec(); ++r) {
      a.DbGoto(r);
      out.push_back(std::to_string(std::lround(a.GetN("TOPICNO"))) + "|" + a.GetC("CODE"));
    }
    a.DbGoto(at);
    return out;
  }
  std::string Stem(int n) { return dir + "SAMPLES" + std::to_string(n); }
};

}  // namespace setuptest
