// End to end: every path, transform, points, colour, length, viewBox and
// preserveAspectRatio value of the installed SVG icons (adwaita-icon-theme's
// symbolic icons, tango-icon-theme's application icons) and of the fixtures of
// librsvg2-tests (reftests/svg1.1 and reftests/adwaita) parses, except the
// values of data/value_deviations.txt, and path data, transform lists and
// colours read as python3-svgelements reads them, within the loss the
// grammar allows.
//
// Tolerances. A number keeps at most 3 fraction digits and is then
// truncated to 1/256: it loses less than kSvgNumberLoss (0.0049). A path's
// end point carries that loss per number that placed it (a relative
// coordinate adds its own to the current point's). A transform is compared
// with svgelements' matrix of its numbers as the engine reads them (the
// script truncates them first), so only the arithmetic differs: 16.16
// products truncated toward zero and sines and cosines from 22 CORDIC
// steps. The four linear elements are held to kLinearLoss, the translation
// to kTranslationLoss per unit of the largest linear element or translation.
// Colours agree exactly, but for the rgb() forms (ColorTolerance).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "svg/raster/tests/python_run.h"
#include "svg/tests/value_check.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLinearLoss = 0.001;
constexpr double kTranslationLoss = 0.001;

const char kRsvgFixtures[] = "/usr/libexec/installed-tests/RSVG/fixtures/reftests";

std::string SourceDir() {
  const char* dir = std::getenv("LARK_SOURCE_DIR");
  return dir ? dir : ".";
}

std::vector<std::string> SvgFiles(const fs::path& root, const std::string& suffix) {
  std::vector<std::string> files;
  std::error_code error;
  if (!fs::is_directory(root, error)) return files;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().string();
    if (it->is_regular_file(error) && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// "kind<TAB>value" lines of the deviation file: values the grammar refuses
// on purpose (see the comments there).
std::set<std::pair<std::string, std::string>> Deviations() {
  std::set<std::pair<std::string, std::string>> out;
  std::ifstream in(SourceDir() + "/svg/tests/data/value_deviations.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The value may be empty: everything after the first tab.
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) out.insert({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

// rgb() keeps the integer part of a component where svgelements rounds; a
// percentage also drops its fraction (up to 2.55 levels) before it is
// scaled. Names and hexadecimal forms agree exactly.
double ColorTolerance(const std::string& value) {
  if (value.find('%') != std::string::npos) return 3;
  return value.find("rgb") != std::string::npos ? 1 : 0;
}

struct Tally {
  std::map<std::string, int> values, malformed, compared;
  double worst_path = 0, worst_linear = 0, worst_translation = 0;
};

// Checks every value of the files; failures name the value and its file.
void CheckFiles(const std::vector<std::string>& files, Tally* tally) {
  const fs::path list = fs::temp_directory_path() / ("svg_icon_values_" +
                                                     std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(list);
    for (const std::string& f : files) out << f << "\n";
  }
  const std::string script = SourceDir() + "/svg/tests/data/icon_values.py";
  const std::string program = "import sys; sys.argv = [\"icon_values.py\", \"" + list.string() +
                              "\"]; exec(open(\"" + script + "\").read())";
  const std::string output = RunPython(program, {"/usr/bin/python3", "python3"});
  fs::remove(list);
  ASSERT_FALSE(output.empty()) << "python3 with svgelements gave nothing";
  const auto deviations = Deviations();
  std::istringstream lines(output);
  std::string line;
  bool ended = false;
  while (std::getline(lines, line)) {
    if (line.rfind("files ", 0) == 0) {
      ended = true;
      EXPECT_NE(line.find(" unreadable 0"), std::string::npos) << line;
      continue;
    }
    const std::vector<std::string> parts = Split(line, '\t');
    ASSERT_EQ(parts.size(), 4u) << line;
    const std::string &kind = parts[0], &value = parts[1], &reference = parts[2],
                      &file = parts[3];
    const ValueCheck check = CheckSvgValue(kind, value);
    ASSERT_TRUE(check.known_kind) << kind;
    ++tally->values[kind];
    if (check.result != 0) {
      ++tally->malformed[kind];
      EXPECT_TRUE(deviations.count({kind, value}))
          << kind << " value refused (" << check.result << "): \"" << value << "\" in " << file;
      continue;
    }
    if (reference == "-" || check.numbers.empty()) continue;
    const std::vector<double> want = ParseNumbers(reference);
    ++tally->compared[kind];
    if (kind == "path") {
      ASSERT_EQ(check.numbers.size(), want.size()) << value << " in " << file;
      for (size_t i = 0; i < want.size(); ++i) {
        const double off = std::fabs(check.numbers[i] - want[i]);
        tally->worst_path = std::max(tally->worst_path, off / check.tolerances[i]);
        EXPECT_LE(off, check.tolerances[i] + 1e-9)
            << "end point number " << i << " of " << value << " in " << file;
      }
    } else if (kind == "transform") {
      ASSERT_EQ(want.size(), 6u) << value;
      double scale = 1;
      for (int i = 0; i < 4; ++i) scale = std::max(scale, std::fabs(want[i]));
      for (int i = 0; i < 6; ++i) {
        const double off = std::fabs(check.numbers[i] - want[i]);
        const double limit =
            i < 4 ? kLinearLoss : kTranslationLoss * std::max({scale, std::fabs(want[4]),
                                                               std::fabs(want[5])});
        double& worst = i < 4 ? tally->worst_linear : tally->worst_translation;
        worst = std::max(worst, off / limit);
        EXPECT_LE(off, limit) << "matrix number " << i << " of " << value << " in " << file;
      }
    } else {
      ASSERT_EQ(check.numbers.size(), want.size()) << value;
      const double limit = ColorTolerance(value);
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_LE(std::fabs(check.numbers[i] - want[i]), limit)
            << kind << " " << value << " in " << file;
      }
    }
  }
  EXPECT_TRUE(ended) << "the value list ended early";
}

void Report(const char* what, size_t files, const Tally& tally) {
  std::printf("%s: %zu files\n", what, files);
  for (const auto& [kind, count] : tally.values) {
    const auto m = tally.malformed.find(kind);
    const auto c = tally.compared.find(kind);
    std::printf("  %-9s %5d values, %3d listed deviations, %5d compared with svgelements\n",
                kind.c_str(), count, m == tally.malformed.end() ? 0 : m->second,
                c == tally.compared.end() ? 0 : c->second);
  }
  std::printf("  worst share of the tolerance used: path %.2f, linear %.2f, translation %.2f\n",
              tally.worst_path, tally.worst_linear, tally.worst_translation);
}

TEST(IconValues, InstalledIconThemes) {
  std::vector<std::string> files = SvgFiles("/usr/share/icons/Adwaita", "-symbolic.svg");
  // Tango's full-colour icons come from another drawing program than
  // Adwaita's symbolic ones, so the two sets write their values differently.
  const std::vector<std::string> tango = SvgFiles("/usr/share/icons/Tango/scalable/apps", ".svg");
  ASSERT_GT(files.size(), 100u) << "adwaita-icon-theme is not installed (make deps)";
  ASSERT_GT(tango.size(), 20u) << "tango-icon-theme is not installed (make deps)";
  files.insert(files.end(), tango.begin(), tango.end());
  Tally tally;
  CheckFiles(files, &tally);
  Report("icon themes", files.size(), tally);
  EXPECT_GT(tally.compared["path"], 500);
}

TEST(IconValues, RsvgReferenceFixtures) {
  std::vector<std::string> files = SvgFiles(fs::path(kRsvgFixtures) / "svg1.1", ".svg");
  const std::vector<std::string> adwaita = SvgFiles(fs::path(kRsvgFixtures) / "adwaita", ".svg");
  ASSERT_FALSE(files.empty() || adwaita.empty())
      << "librsvg2-tests is not installed (make deps installs it)";
  files.insert(files.end(), adwaita.begin(), adwaita.end());
  Tally tally;
  CheckFiles(files, &tally);
  Report("librsvg2-tests fixtures", files.size(), tally);
  EXPECT_GT(tally.compared["transform"], 50);
}

}  // namespace
