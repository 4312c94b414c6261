// Fuzz target for the index reader: the input is opened as a .CDX file and
// every tag is walked, counted, numbered and searched. Damage must end in a
// DbError, never in a crash or an endless loop.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dbf/cdx_file.h"

namespace {

std::string TempPath() {
  static std::string path = [] {
    char name[] = "/tmp/fuzz_cdx_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

void WalkTag(dbf::CdxFile& cdx, const dbf::CdxTagDef& tag) {
  uint32_t count = cdx.KeyCount(tag.name);
  uint32_t seen = 0;
  for (auto e = cdx.First(tag.name); e && seen <= count; e = cdx.Next(tag.name, *e)) ++seen;
  seen = 0;
  for (auto e = cdx.Last(tag.name); e && seen <= count; e = cdx.Prev(tag.name, *e)) ++seen;
  if (auto e = cdx.AtKeyNo(tag.name, count / 2 + 1)) {
    cdx.KeyNo(tag.name, *e);
    cdx.RelPos(tag.name, *e);
    cdx.Seek(tag.name, e->key);
    cdx.Seek(tag.name, e->key.substr(0, 1), true);
    cdx.SeekLast(tag.name, e->key);
  }
  cdx.AtRelPos(tag.name, 0.5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = TempPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    dbf::CdxFile::Options options;
    options.shared = false;
    options.readOnly = true;
    auto cdx = dbf::CdxFile::Open(path, options);
    for (const auto& tag : cdx->Tags()) {
      try {
        WalkTag(*cdx, tag);
      } catch (const dbf::DbError&) {
      }
    }
    cdx->Check();
  } catch (const dbf::DbError&) {
  }
  return 0;
}
