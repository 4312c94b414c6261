// The pictures the windows load from the image folder: each one there under
// some case of its name, a 24-bit BMP that fits the control it is drawn in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>

#include "platform/os/files.h"
#include "tests/os/helpers.h"

namespace {

struct Picture {
  const char* name;  // as a window names it
  int maxWidth, maxHeight;
};

// Limits come from the smallest control each picture is used in: picker
// buttons of 21 x 18, 21-pixel dialog buttons, the 12-pixel like boxes, the
// 16 x 17 flag boxes, 26-pixel browse rows, the main window's buttons.
const Picture kPictures[] = {
    {"Help.bmp", 24, 24},     {"Edit.Bmp", 16, 16},     {"Copy.Bmp", 16, 16},
    {"Dislike.bmp", 20, 20},  {"Like1.bmp", 12, 12},    {"Like2.bmp", 12, 12},
    {"Like3.bmp", 12, 12},    {"Like4.bmp", 12, 12},    {"Green.bmp", 16, 16},
    {"Red.bmp", 16, 16},      {"Sort.bmp", 20, 20},     {"Down.bmp", 24, 24},
    {"IMPORT.bmp", 24, 24},   {"FWH.bmp", 16, 16},      {"Fwh.Bmp", 16, 16},
    {"Print.bmp", 24, 24},    {"EXPLORER.bmp", 24, 24}, {"RESET.bmp", 16, 16},
    {"Reset.Bmp", 16, 16},    {"BOOKS.bmp", 24, 24},    {"CREATE.bmp", 24, 24},
    {"EXIT.bmp", 16, 16},     {"Exit.Bmp", 16, 16},     {"SAVE.bmp", 16, 16},
    {"Save.Bmp", 16, 16},     {"Paint1.Bmp", 16, 16},   {"Counter.bmp", 24, 24},
    {"Classes.Bmp", 16, 16},  {"Function.Bmp", 16, 16}, {"Window.Bmp", 16, 16},
    {"Private.Bmp", 16, 16},  {"Classes.bmp", 16, 16},  {"U-Kingdom.bmp", 16, 17},
    {"Spain.bmp", 16, 17},    {"Italy.bmp", 16, 17},    {"Germany.bmp", 16, 17},
    {"Portugal.bmp", 16, 17}, {"MARBLE.bmp", 512, 512}, {"Marble.bmp", 512, 512},
};

uint32_t U32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// Checks one file as an uncompressed 24-bit BMP within the limits.
void ExpectPicture(const std::string& folder, const Picture& p) {
  auto path = os::FindNoCase(folder, p.name);
  ASSERT_TRUE(path) << p.name << " missing in " << folder;
  std::string b = ostest::ReadFile(*path);
  ASSERT_GE(b.size(), 54u) << *path;
  EXPECT_EQ(b.substr(0, 2), "BM") << *path;
  EXPECT_EQ(U16(b, 28), 24) << *path << ": bits per pixel";
  EXPECT_EQ(U32(b, 30), 0u) << *path << ": compressed";
  int width = int(U32(b, 18));
  int height = std::abs(int(U32(b, 22)));
  EXPECT_TRUE(width > 0 && width <= p.maxWidth && height > 0 && height <= p.maxHeight)
      << *path << " is " << width << " x " << height;
  size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  EXPECT_GE(b.size(), U32(b, 10) + stride * size_t(height)) << *path << ": cut short";
}

std::string SourceImages() {
  return VELMO_SOURCE_IMAGES;
}

TEST(Bitmaps, EveryPictureIsThereAndFitsItsControl) {
  for (const auto& p : kPictures) ExpectPicture(SourceImages(), p);
}

TEST(Bitmaps, TheBuildCopiesThemBesideTheProgram) {
#ifndef VELMO_IMAGES_COPIED
  GTEST_SKIP() << "built without the windows";
#else
  for (const auto& p : kPictures) ExpectPicture(VELMO_BUILT_IMAGES, p);
#endif
}

TEST(Bitmaps, EachNameOnceAndEveryFileWithItsLicence) {
  std::string licences = ostest::ReadFile(SourceImages() + "LICENSES.md");
  std::set<std::string> folded;
  for (const auto& entry : std::filesystem::directory_iterator(SourceImages())) {
    std::string name = entry.path().filename().string();
    if (name == "LICENSES.md") continue;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_TRUE(folded.insert(lower).second) << name << " is there twice in different case";
    EXPECT_NE(licences.find("| " + name + " |"), std::string::npos)
        << name << " has no licence note";
  }
}

}  // namespace
