// Runs python3 as a reference for the tests and answers what it printed.
#pragma once

#include <cstdio>
#include <string>

// `arguments` follow "python3" on a shell command line. *ok is false when
// python3 could not be run or failed.
inline std::string RunPython(const std::string& arguments, bool* ok) {
  std::string command = "python3 " + arguments;
  FILE* python = popen(command.c_str(), "r");
  std::string out;
  if (!python) {
    *ok = false;
    return out;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, python)) > 0) out.append(chunk, n);
  *ok = pclose(python) == 0;
  return out;
}
