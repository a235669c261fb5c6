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
  std::ifstream index(DataDir() + "index.txt");
  ASSERT_TRUE(index) << "no index in " << DataDir();
  int passed = 0, failed = 0;
  bool print = std::getenv("LARK_PRINT_DUMPS") != nullptr;
  std::string name;
  while (std::getline(index, name)) {
    if (name.empty() || name[0] == '#') continue;
    Case c;
    if (!ReadCase(name, &c)) {
      ADD_FAILURE() << name << ": cannot read the case";
      ++failed;
      continue;
    }
    Fresh();
    std::string problem = Build(c.html, c.css);
    std::string dump = Dump();
    if (print) std::printf("== %s\n%s", name.c_str(), dump.c_str());
    if (problem.empty() && dump == c.dump) {
      ++passed;
    } else {
      ++failed;
      ADD_FAILURE() << name << ": " << problem << "\nexpected:\n" << c.dump << "actual:\n" << dump;
    }
  }
  std::printf("box trees: %d passed, %d failed\n", passed, failed);
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace box_test
