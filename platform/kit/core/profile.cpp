/*
 * Reads and changes INI files as lists of lines, with no state kept between calls. Both public
 * functions load the whole file, follow the section headers and compare trimmed names. Reading
 * returns the first match; writing replaces that line or inserts a new one, then swaps in a
 * complete new file. Comments and unrelated entries therefore survive a write.
 */
#include "platform/kit/core/profile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace kit {
namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Folds ASCII letters only; accented letters in 8-bit names must match exactly.
bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> ReadLines(const std::string& file, bool* exists) {
  std::ifstream in(file, std::ios::binary);
  *exists = static_cast<bool>(in);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Lines are held without their CR, because the writer adds CR LF to each one again.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "[name]" gives name; anything else "".
std::string SectionOf(const std::string& line) {
  const std::string t = Trim(line);
  // An empty name in brackets also yields "", so "[]" does not end the section before it.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return Trim(t.substr(1, t.size() - 2));
  return "";
}

bool KeyOf(const std::string& line, std::string* key, std::string* value) {
  // The first "=" splits the line, so "a=b=c" has the key a and the value "b=c". Lines starting
  // with ";" are comments even when they hold a "=".
  const auto eq = line.find('=');
  if (eq == std::string::npos || Trim(line).rfind(';', 0) == 0) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return true;
}

}  // namespace

std::string GetPvProfString(const std::string& section, const std::string& key,
                            const std::string& def, const std::string& file) {
  bool exists = false;
  bool inSection = false;
  for (const auto& line : ReadLines(file, &exists)) {
    const std::string sec = SectionOf(line);
    if (!sec.empty()) {
      // Set anew at each header, so a section that appears twice is searched in both places.
      inSection = SameNoCase(sec, section);
      continue;
    }
    std::string k, v;
    if (inSection && KeyOf(line, &k, &v) && SameNoCase(k, key)) return v;
  }
  return def;
}

bool WritePProString(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& file) {
  bool exists = false;
  std::vector<std::string> lines = ReadLines(file, &exists);
  const std::string entry = key + "=" + value;
  bool inSection = false, done = false;
  size_t sectionEnd = std::string::npos;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string sec = SectionOf(lines[i]);
    if (!sec.empty()) {
      // The next header ends the search, which leaves sectionEnd inside the first matching
      // section.
      if (inSection) break;
      inSection = SameNoCase(sec, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    std::string k, v;
    if (!inSection) continue;
    if (KeyOf(lines[i], &k, &v) && SameNoCase(k, key)) {
      lines[i] = entry;
      done = true;
    } else if (!Trim(lines[i]).empty()) {
      // Remembers the place after the last line with text. With the header at index 0, an entry at
      // 1 and a blank line at 2, the new entry goes in at 2, ahead of the blank line.
      sectionEnd = i + 1;
    }
  }
  if (!done) {
    if (sectionEnd == std::string::npos) {
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    } else {
      lines.insert(lines.begin() + static_cast<long>(sectionEnd), entry);
    }
  }
  const std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\r\n";
    // Stream errors persist, so this one test also catches a failed open or an earlier failed
    // write.
    if (!out.flush()) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  // The stream has been closed by the end of its block, so the finished file takes the target's
  // name in one step.
  return std::rename(tmp.c_str(), file.c_str()) == 0;
}

}  // namespace kit
