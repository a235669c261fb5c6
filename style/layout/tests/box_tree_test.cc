// Golden box trees: each case in tests/data/box_trees is a document (and
// an optional author sheet) and the dump of the boxes it builds; index.txt
// lists the cases. A case file:
//
//   # what the case shows
//   @css
//   ...sheet...
//   @html
//   ...document...
//   @dump
//   ...expected dump (box_test_support.h)...
//
// The last line of the run says how many cases passed and failed. With
// LARK_PRINT_DUMPS set, every case's actual dump is printed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

std::string DataDir() {
  const char* source = std::getenv("LARK_SOURCE_DIR");
  return std::string(source ? source : ".") + "/style/layout/tests/data/box_trees/";
}

struct Case {
  std::string name, css, html, dump;
};

bool ReadCase(const std::string& name, Case* out) {
  std::ifstream in(DataDir() + name);
  if (!in) return false;
  out->name = name;
  std::string line, *section = nullptr;
  while (std::getline(in, line)) {
    if (line == "@css") section = &out->css;
    else if (line == "@html") section = &out->html;
    else if (line == "@dump") section = &out->dump;
    else if (section) *section += line + (section == &out->dump ? "\n" : "");
    else if (!line.empty() && line[0] != '#') return false;
  }
  return true;
}

using BoxTreeFiles = BoxTest;

TEST_F(BoxTreeFiles, EveryIndexedCaseGivesItsDump) {
  RunIndexedCases(DataDir(), "box trees", [this](const std::string& name, CaseOutcome* out) {
    Case c;
    if (!ReadCase(name, &c)) return false;
    Fresh();
    out->problem = Build(c.html, c.css);
    out->actual = Dump();
    out->expected = c.dump;
    return true;
  });
}

}  // namespace
}  // namespace box_test
