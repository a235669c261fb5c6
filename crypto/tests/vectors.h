// Reading the public known-answer files of Debian's python3-cryptography-vectors
// package: NIST response files and the package's RFC transcriptions, both
// "NAME = value" lines grouped into blank-line separated records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VectorRecord {
  std::string section;                        // the last "[...]" line seen, e.g. "ENCRYPT"
  std::map<std::string, std::string> fields;  // upper-case name -> value as written
  bool Has(const char* name) const { return fields.count(name) != 0; }
  const std::string& Get(const char* name) const { return fields.at(name); }
};

// The package's data folder, or "" when the package is not installed.
std::string VectorsDir();

// Reads one file under VectorsDir(); false when it cannot be opened.
bool ReadVectorFile(const std::string& relative, std::vector<VectorRecord>* out);

std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const uint8_t* bytes, size_t n);
inline std::string ToHex(const std::vector<uint8_t>& v) {
  return ToHex(v.data(), v.size());
}

// Fails the calling test when the vector package is missing.
#define REQUIRE_VECTORS()            \
  ASSERT_FALSE(VectorsDir().empty()) \
      << "python3-cryptography-vectors is not installed (make deps installs it)"
