// The pickers' helpers: a filter list as Qt's dialogs take it, a path's
// file name, and the file copy.
#include <gtest/gtest.h>

#include "platform/kit/core/file_copy.h"
#include "platform/kit/core/pickers.h"
#include "platform/kit/qt_pickers.h"
#include "setup_fixture.h"

namespace {

TEST(Pickers, FilterListsAndFileNames) {
  struct {
    const char* filter;
    const char* qt;
  } filters[] = {
      {"BMP (*.bmp)|*.bmp|", "BMP (*.bmp)"},
      {"Programs|*.exe;*.com|All|*.*", "Programs (*.exe *.com);;All (*.*)"},
      {"", ""},
  };
  // Labels and patterns alternate between the bars. Each pair becomes one entry with its patterns
  // in brackets, and semicolons turn into blanks. A label that already shows its pattern does not
  // get it twice.
  for (const auto& f : filters) EXPECT_EQ(kit::QtNameFilters(f.filter).toStdString(), f.qt);
  struct {
    const char* path;
    const char* name;
  } names[] = {{"/a/b/Marble.bmp", "Marble.bmp"},
               {"C:\\x\\y.bmp", "y.bmp"},
               {"plain.bmp", "plain.bmp"},
               {"/dir/", ""}};
  // Both kinds of slash end a folder, and a path that ends in one has an empty file name.
  for (const auto& n : names) EXPECT_EQ(kit::cFileNoPath(n.path), n.name) << n.path;
}

TEST(Pickers, FileCopyReplacesTheTargetAndReportsFailure) {
  const std::string d = testsupport::MakeTempDir("copy");
  std::string big(200000, 'x');
  // One odd byte among equal ones reveals content that was shifted or put together in the wrong
  // order.
  big[12345] = 'y';
  std::ofstream(d + "a", std::ios::binary) << big;
  std::ofstream(d + "b", std::ios::binary) << "old and longer than nothing";
  EXPECT_TRUE(kit::CopyFile(d + "a", d + "b"));
  EXPECT_EQ(setuptest::ReadFile(d + "b"), big);
  // A missing source and a missing target folder both come back as false.
  EXPECT_FALSE(kit::CopyFile(d + "missing", d + "c"));
  EXPECT_FALSE(kit::CopyFile(d + "a", d + "no/such/folder/c"));
}

}  // namespace
