/*
 * Locates the installed vector folder, reads its text files into records and converts between hex
 * and bytes. Reading looks the folder up again on each call, closes a record at a blank line, a
 * "[...]" line or the end of the file, and appends to the caller's list without clearing it.
 */
#include "crypto/tests/vectors.h"

#include <sys/stat.h>
#include <cctype>
#include <fstream>

std::string VectorsDir() {
  static const char* const kCandidates[] = {
      "/usr/lib/python3/dist-packages/cryptography_vectors",
      "/usr/local/lib/python3/dist-packages/cryptography_vectors",
  };
  for (const char* dir : kCandidates) {
    struct stat st;
    if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  }
  return "";
}

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

}  // namespace

bool ReadVectorFile(const std::string& relative, std::vector<VectorRecord>* out) {
  std::ifstream in(VectorsDir() + "/" + relative);
  if (!in) return false;
  std::string section, line;
  VectorRecord current;
  auto flush = [&] {
    // Runs of blank lines yield no empty records, because a record without fields is dropped here.
    if (!current.fields.empty()) out->push_back(current);
    current = VectorRecord();
    // One heading covers the records after it until the next heading.
    current.section = section;
  };
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty()) {
      flush();
    } else if (line[0] == '#') {
      continue;
    } else if (line[0] == '[') {
      flush();
      section = line.substr(1, line.find(']') - 1);
      current.section = section;
    } else {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name = Trim(line.substr(0, eq));
      for (char& c : name) c = char(toupper(static_cast<unsigned char>(c)));
      // A name repeated within one record keeps its last value.
      current.fields[name] = Trim(line.substr(eq + 1));
    }
  }
  flush();
  return true;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // An odd last digit is ignored, so "abc" gives the single byte ab. std::stoi throws when a pair
  // does not start as a number.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}
