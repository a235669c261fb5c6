/*
 * Runs Python programs through a shell, trying the interpreters in order, and turns the text they
 * print into doubles for comparison.
 */
#include "svg/raster/tests/python_run.h"

#include <cstdio>
#include <sstream>

std::string RunPython(const std::string& program, const std::vector<std::string>& interpreters) {
  for (const std::string& interpreter : interpreters) {
    std::string command = interpreter + " -c '" + program + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) continue;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (pclose(pipe) == 0 && !text.empty()) return text;
  }
  return "";
}

// Reading stops at the first word that is not a number, so "1 2 x 3" gives just 1 and 2.
std::vector<double> ParseNumbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}
