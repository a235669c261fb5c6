// svg_value_check: reads lines "kind<TAB>value" (from the file named on the
// command line, or standard input) and prints for each
// "kind<TAB>result<TAB>clamps<TAB>what was read<TAB>value". The last line
// counts the values and the malformed ones. Exit status 1 when a kind is
// unknown.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "base/mem.h"
#include "svg/tests/value_check.h"

int main(int argc, char** argv) {
  MemRegion region = {nullptr, 26214400};  // the engine heap, as in the program
  if (Mem_InitHeapOverRegions(&region, -1) == nullptr) return 2;
  std::ifstream file;
  if (argc > 1) {
    file.open(argv[1]);
    if (!file) {
      std::fprintf(stderr, "svg_value_check: cannot read %s\n", argv[1]);
      return 2;
    }
  }
  std::istream& in = argc > 1 ? static_cast<std::istream&>(file) : std::cin;
  std::string line;
  long values = 0, malformed = 0;
  int status = 0;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string kind = line.substr(0, tab), value = line.substr(tab + 1);
    const ValueCheck check = CheckSvgValue(kind, value);
    if (!check.known_kind) status = 1;
    ++values;
    if (check.result != 0) ++malformed;
    std::printf("%s\t%d\t%d\t%s\t%s\n", kind.c_str(), check.result, check.clamps,
                check.output.c_str(), value.c_str());
  }
  std::printf("%ld values, %ld malformed\n", values, malformed);
  Mem_TermHeap(&region, -1);
  return status;
}
