#include "velmo/dlg_back.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace velmo {

namespace {

std::string TrimRight(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// The regular file of `folder` named `name` apart from ASCII case (an exact
// match wins): bitmap names are kept as Windows spelt them.
std::optional<std::string> FindImage(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  std::error_code ec;
  if (fs::is_regular_file(dir / name, ec)) return (dir / name).string();
  std::optional<std::string> found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (SameNoCase(it->path().filename().string(), name) && it->is_regular_file(ec)) {
      found = it->path().string();
      break;
    }
  }
  return found;
}

}  // namespace

void DLG_BACK(kit::BrushTarget& oTarget, double nBackStyle, kit::ColorRef nColor1,
              kit::ColorRef nColor2, bool lDirect, double nGradPos, const std::string& cBrushFile,
              const std::string& cImgPath, kit::Ui& ui) {
  std::shared_ptr<kit::Brush> oBrush;
  if (nBackStyle == 1) {
    oBrush = kit::Brush::Solid(nColor1);
  } else if (nBackStyle == 2) {
    oBrush =
        kit::Brush::Gradient({{nGradPos, nColor1, nColor2}, {nGradPos, nColor2, nColor1}}, lDirect);
  } else if (nBackStyle == 3) {
    oBrush = kit::Brush::Circle(nColor1, nColor2);
  } else if (nBackStyle == 4) {
    std::string name = TrimRight(cBrushFile);
    if (name.empty()) return;
    std::optional<std::string> path = FindImage(cImgPath, name);
    if (!path) {
      ui.MsgAlert("File : " + name + "\r\ndoes not exist\r\nto create Background !", "ATTENTION");
      return;
    }
    // A file that is there but is no readable image leaves the background
    // as it was.
    oBrush = kit::Brush::PatternFile(*path);
    if (!oBrush) return;
  } else {
    return;
  }
  oTarget.SetBrush(oBrush);
  oBrush.reset();  // the window holds the only share now
}

}  // namespace velmo
