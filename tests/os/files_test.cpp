#include "platform/os/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/os/helpers.h"
#include "tests/support/child.h"

namespace {

TEST(FolderOf, KeepsTheFolderWithItsSlash) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/opt/velmo/Velmo", "/opt/velmo/"},
      {"/opt/velmo/", "/opt/velmo/"},
      {"/Velmo", "/"},
      {"Velmo", ""},
      {"IMAGES/Exit.bmp", "IMAGES/"},
  };
  for (const auto& c : cases) EXPECT_EQ(os::FolderOf(c.path), c.folder) << c.path;
}

class NoCaseLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeTempDir("nocase");
    // Two names that differ only in case, one with a non-ASCII letter, a
    // folder, and one ordinary bitmap.
    for (const char* name : {"EXIT.bmp", "Like1.bmp", "LIKE1.BMP", "\xC4rger.txt", "Samples1.cdx"})
      ostest::WriteFile(dir + name, name);
    std::filesystem::create_directory(dir + "Export");
  }
  std::string dir;
};

TEST_F(NoCaseLookup, FindsNamesWithoutRegardToAsciiCase) {
  struct Case {
    const char* asked;
    const char* found;  // nullptr: nothing found
  } cases[] = {
      {"EXIT.bmp", "EXIT.bmp"},  // exact
      {"Exit.Bmp", "EXIT.bmp"},  // other case
      {"samples1.CDX", "Samples1.cdx"},
      {"Like1.bmp", "Like1.bmp"},  // an exact match wins over a case variant
      {"LIKE1.BMP", "LIKE1.BMP"},
      {"like1.bmp", "LIKE1.BMP"},  // no exact match: the smallest name, every time
      {"\xE4rger.txt", nullptr},   // only ASCII letters fold
      {"\xC4rger.txt", "\xC4rger.txt"},
      {"export", "Export"},  // folders are entries too
      {"Missing.bmp", nullptr},
      {"", nullptr},
      {"..", nullptr},
      {"Export/../EXIT.bmp", nullptr},  // a name, never a path
  };
  for (const auto& c : cases) {
    auto found = os::FindNoCase(dir, c.asked);
    if (c.found) {
      ASSERT_TRUE(found) << c.asked;
      EXPECT_EQ(*found, dir + c.found) << c.asked;
    } else {
      EXPECT_FALSE(found) << c.asked << " gave " << found.value_or("");
    }
  }
}

TEST_F(NoCaseLookup, FolderMayLackItsSlash) {
  std::string folder = dir.substr(0, dir.size() - 1);
  EXPECT_EQ(os::FindNoCase(folder, "exit.bmp").value_or(""), dir + "EXIT.bmp");
  EXPECT_FALSE(os::FindNoCase(dir + "NoSuchFolder", "EXIT.bmp"));
}

TEST_F(NoCaseLookup, ResolveAndExistenceFollowTheLookup) {
  EXPECT_EQ(os::ResolveNoCase(dir + "Exit.Bmp"), dir + "EXIT.bmp");
  EXPECT_EQ(os::ResolveNoCase(dir + "New.dbf"), dir + "New.dbf");  // to be created as asked
  EXPECT_EQ(os::ResolveNoCase(dir), dir);

  EXPECT_TRUE(os::FileExists(dir + "exit.BMP"));
  EXPECT_FALSE(os::FileExists(dir + "New.dbf"));
  EXPECT_FALSE(os::FileExists(dir + "Export"));  // a folder is not a file
  EXPECT_TRUE(os::FolderExists(dir + "Export"));
  EXPECT_TRUE(os::FolderExists(dir + "Export/"));
  EXPECT_FALSE(os::FolderExists(dir + "EXIT.bmp"));
  EXPECT_FALSE(os::FolderExists(dir + "Missing"));
}

}  // namespace
