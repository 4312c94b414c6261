// The board page readers on arbitrary pages: no crash, no hang, and the
// code conversion always ends. The first bytes choose markers and an
// occurrence for the general marker search; the whole input is read as a
// page the way the board import reads one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/scrape.h"
#include "platform/kit/core/uchartoval.h"

namespace {

class FixedClock : public os::Clock {
 public:
  double Steady() override { return 0; }
  void Sleep(double) override {}
  os::Ymd Today() override { return {2026, 12, 21}; }
};

// Code blocks read from one page; enough to reach every path.
constexpr int kMaxBlocks = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FixedClock clock;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (size >= 3) {
    const size_t startLen = data[0] % 8, endLen = data[1] % 8;
    const int occur = static_cast<int8_t>(data[2]);
    std::string_view rest = input.substr(3);
    std::string_view start = rest.substr(0, startLen);
    std::string_view end = rest.substr(start.size(), endLen);
    std::string_view text = rest.substr(start.size() + end.size());
    std::string before, after;
    std::string between = importer::TEXTBETWEEN(text, start, end, occur, &before, &after);
    if (between.size() + before.size() > text.size()) __builtin_trap();
    importer::TEXTBETWEEN(text, start, end, std::nullopt, &before, &after);
  }

  const std::string page(input);
  importer::PAGECOUNT(page);
  importer::TEXTBETWEEN(importer::TEXTBETWEEN(page, "<h2>", "</h2>", 1), ">", "</a>", 1);
  importer::TEXTBETWEEN(page, "viewtopic.php?f=", "&amp", 1);
  for (int n = 1; n <= kMaxBlocks; ++n) {
    std::string before;
    std::string block = importer::TEXTBETWEEN(page, "<code>", "</code>", n, &before);
    if (block.empty()) break;
    dbf::Date date;
    importer::GETUSERNAME(before, &date, clock);
    importer::EXTRACTPRGCODE(block);
  }
  dbf::Date date;
  importer::GETUSERNAME(page, &date, clock);
  importer::EXTRACTPRGCODE(page);
  kit::UCHARTOVAL(page, 'D', clock);
  return 0;
}
