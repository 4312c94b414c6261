#include <cmath>

#include "velmo/routines.h"

namespace velmo {
namespace {

// A stored file name is used only when it is a plain name: no folder
// separators, not "." or "..", not empty.
bool PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

// Every line end (CR LF, LF or a lone CR) becomes CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string ExportFileName(dbf::Area& area) {
  const std::string topicName = "T_" + std::to_string(std::llround(area.GetN("TOPICNO"))) + ".PRG";
  if (area.GetN("VELMO") < 7) return topicName;
  const std::string stored = TrimBoth(area.GetC("AUTHOR"));
  return PlainFileName(stored) ? stored : topicName;
}

std::string ExportFileText(const MainState& st) {
  return WithCrLf("// " + st.cCurTopic + "\r\n// " + st.cCurLink + "\r\n\r\n" + st.cCurCode) +
         '\x1A';
}

}  // namespace velmo
