// svg_document_check FILE...: per element of each SVG file, a line
// "index<TAB>name<TAB>id<TAB>category<TAB>condition<TAB>malformed<TAB>
// clamped<TAB>bounds" (bounds: "x0 y0 x1 y1" of the outline in user space,
// "-" without one), after a "# file" line; then the totals.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "svg/tests/document_check.h"

int main(int argc, char** argv) {
  MemRegion region = {nullptr, 26214400};  // the engine heap, as in the program
  if (Mem_InitHeapOverRegions(&region, -1) == nullptr) return 2;
  int files = 0, unreadable = 0, elements = 0, malformed = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<SvgCheckLine> lines;
    int parse = 0;
    ++files;
    if (!in || !SvgCheck_Document(text.str(), &lines, &parse)) {
      ++unreadable;
      std::printf("# %s unreadable\n", argv[i]);
      continue;
    }
    std::printf("# %s parse %d\n", argv[i], parse);
    for (const SvgCheckLine& line : lines) {
      std::printf("%s\n", SvgCheck_Format(line).c_str());
      ++elements;
      malformed += line.malformed;
    }
  }
  std::printf("%d files, %d unreadable, %d elements, %d malformed\n", files, unreadable, elements,
              malformed);
  Mem_TermHeap(&region, -1);
  return unreadable == 0 ? 0 : 1;
}
