// Runs the independent python3 reader of packed record files
// (packed_records.py) over bytes the engine saved and answers its JSON
// output, or an empty string when python3 or the script is missing.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline std::string DecodePacked(const char* kind, const std::vector<uint8_t>& bytes) {
  const char* source = std::getenv("LARK_SOURCE_DIR");
  if (source == nullptr) return "";
  char path[] = "/tmp/packed_recordsXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  close(fd);
  std::string out;
  if (written) {
    const std::string command = std::string("python3 ") + source +
                                "/engine/tests/packed_records.py " + kind + " " + path;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char chunk[4096];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
      if (pclose(pipe) != 0) out.clear();
    }
  }
  unlink(path);
  return out;
}
