// script_conformance: runs the numbered third-edition-era conformance cases
// under test/language and those of the built-in classes the engine has and compares them with a
// list of expected failures.
//
// Usage: script_conformance SUITE_DIR EXPECTED_FILE [--list]
// Answers 77 (skipped) when SUITE_DIR does not exist.
// Each case runs in a fresh engine after harness/sta.js, harness/assert.js
// and its own includes (none for `raw` cases); `onlyStrict` cases do not
// apply. A case passes when it runs to its end, or for a `negative` case
// when it ends with an uncaught error of the named type. The expected file
// holds lines "path: reason"; the run fails when a case outside it fails.
// With --list every failing case is printed as such a line, its reason the
// error it ended with.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "script/code.h"
#include "tools/script/shell.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 77;  // the suite is missing: CTest shows the run as skipped
// Instructions and native steps one case may run: far beyond the largest
// case, a minute or so of work for an endless one.
constexpr uint64_t kCaseWork = 2'000'000'000;

struct Case {
  std::string negative_type;          // error name a negative case must end with
  std::vector<std::string> includes;  // harness files
  bool only_strict = false;
  bool raw = false;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The names of a "[a, b]" list, or of "- a" lines that follow.
void ReadList(const std::string& value, std::istringstream& lines, std::vector<std::string>* out) {
  std::string v = Trim(value);
  if (!v.empty() && v[0] == '[') {
    std::string inner = v.substr(1, v.find(']') - 1);
    std::istringstream items(inner);
    std::string item;
    while (std::getline(items, item, ',')) {
      if (!Trim(item).empty()) out->push_back(Trim(item));
    }
    return;
  }
  std::streampos at = lines.tellg();
  std::string line;
  while (std::getline(lines, line)) {
    std::string t = Trim(line);
    if (t.rfind("- ", 0) != 0) {
      lines.seekg(at);
      return;
    }
    out->push_back(Trim(t.substr(2)));
    at = lines.tellg();
  }
}

Case ReadFrontMatter(const std::string& text) {
  Case c;
  size_t a = text.find("/*---");
  size_t b = text.find("---*/");
  if (a == std::string::npos || b == std::string::npos || b < a) return c;
  std::istringstream lines(text.substr(a + 5, b - a - 5));
  std::string line;
  bool in_negative = false;
  while (std::getline(lines, line)) {
    std::string t = Trim(line);
    bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!indented) in_negative = false;
    if (t.rfind("negative:", 0) == 0) {
      in_negative = true;
    } else if (in_negative && t.rfind("type:", 0) == 0) {
      c.negative_type = Trim(t.substr(5));
    } else if (t.rfind("includes:", 0) == 0) {
      ReadList(t.substr(9), lines, &c.includes);
    } else if (t.rfind("flags:", 0) == 0) {
      std::vector<std::string> flags;
      ReadList(t.substr(6), lines, &flags);
      for (const std::string& f : flags) {
        if (f == "onlyStrict") c.only_strict = true;
        if (f == "raw") c.raw = true;
      }
    }
  }
  return c;
}

// Runs one case; empty when it passed, else what went wrong.
std::string RunCase(const fs::path& root, const fs::path& file, const Case& c) {
  ScriptShell shell;
  if (!Shell_Open(&shell, 0)) return "the engine could not start";
  // A case is bounded by the work it does, not by the time it takes, so a
  // loaded or slow machine fails no case; an endless case still ends.
  shell.max_slices = INT32_MAX;
  shell.max_work = kCaseWork;
  std::vector<std::string> parts;
  if (!c.raw) {
    parts.push_back("sta.js");
    parts.push_back("assert.js");
  }
  for (const std::string& include : c.includes) parts.push_back(include);
  std::vector<char> out(1024);
  char name[64];
  std::string failure;
  for (const std::string& part : parts) {
    std::string text = ReadText(root / "harness" / part);
    int r = Shell_Run(&shell, text.data(), static_cast<int32_t>(text.size()), JS_CODE_GLOBAL,
                      out.data(), static_cast<int32_t>(out.size()), name, sizeof name);
    if (r != SHELL_DONE) {
      failure = "harness " + part + " failed: " + out.data();
      break;
    }
  }
  if (failure.empty()) {
    std::string text = ReadText(file);
    int r = Shell_Run(&shell, text.data(), static_cast<int32_t>(text.size()), JS_CODE_GLOBAL,
                      out.data(), static_cast<int32_t>(out.size()), name, sizeof name);
    if (!c.negative_type.empty()) {
      if (r != SHELL_THROWN) {
        failure = "expected " + c.negative_type + ", ran to its end";
      } else if (c.negative_type != name) {
        failure = "expected " + c.negative_type + ", got " + out.data();
      }
    } else if (r == SHELL_THROWN) {
      failure = std::string("uncaught ") + out.data();
    } else if (r == SHELL_ABORTED) {
      failure = "aborted";
    } else if (r == SHELL_UNFINISHED) {
      failure = "did not finish";
    }
  }
  Shell_Close(&shell);
  for (char& ch : failure) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  return failure;
}

std::map<std::string, std::string> ReadExpected(const fs::path& path) {
  std::map<std::string, std::string> expected;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    expected[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return expected;
}

// The folders of the suite that run: the language and the built-in classes
// the engine has.
const char* const kFolders[] = {
    "language",           "built-ins/Array",  "built-ins/Boolean", "built-ins/Date",
    "built-ins/Function", "built-ins/Math",   "built-ins/Number",  "built-ins/Object",
    "built-ins/RegExp",   "built-ins/String",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: script_conformance SUITE_DIR EXPECTED_FILE [--list]\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code missing;
  if (!fs::exists(root, missing)) {
    // One of the outside suites; the build points at it (LARK_TESTDATA).
    std::printf("skipped: the test262-es3 suite is missing (no %s); set LARK_TESTDATA to the "
                "folder that holds test262-es3/ (see README.md)\n",
                argv[1]);
    return kSkipped;
  }
  if (!fs::is_directory(root / "test" / "language")) {
    std::fprintf(stderr, "script_conformance: no cases under %s\n", argv[1]);
    return 2;
  }
  const bool list = argc > 3 && std::string(argv[3]) == "--list";
  std::map<std::string, std::string> expected = ReadExpected(argv[2]);
  std::vector<fs::path> files;
  for (const char* folder : kFolders) {
    std::error_code error;
    if (!fs::is_directory(root / "test" / folder, error)) {
      std::fprintf(stderr, "no conformance cases in %s\n", (root / "test" / folder).c_str());
      return 2;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root / "test" / folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".js" &&
          entry.path().filename().string()[0] == 'S') {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  MemRegion region = {nullptr, 26214400};
  if (Mem_InitHeapOverRegions(&region, -1) == nullptr) return 2;
  int passed = 0, failed = 0, skipped = 0, unexpected = 0, fixed = 0;
  for (const fs::path& file : files) {
    std::string relative = fs::relative(file, root).generic_string();
    Case c = ReadFrontMatter(ReadText(file));
    if (c.only_strict) {
      ++skipped;
      continue;
    }
    std::string failure = RunCase(root, file, c);
    bool listed = expected.count(relative) != 0;
    if (failure.empty()) {
      ++passed;
      if (listed) {
        ++fixed;
        std::printf("passes now, take it off the list: %s\n", relative.c_str());
      }
      continue;
    }
    ++failed;
    if (list) std::printf("%s: %s\n", relative.c_str(), failure.c_str());
    if (!listed) {
      ++unexpected;
      if (!list) std::printf("FAIL %s: %s\n", relative.c_str(), failure.c_str());
    }
  }
  Mem_TermHeap(&region, -1);
  std::printf("%d passed, %d failed\n", passed, failed);
  std::printf("(%d expected failures, %d unexpected, %d listed but passing, %d not applicable)\n",
              failed - unexpected, unexpected, fixed, skipped);
  return unexpected == 0 ? 0 : 1;
}
