// End to end: the installed icon themes' SVG files and the struct-cond,
// shapes-intro and coords fixtures of librsvg2-tests become documents
// through the test builder; every element is set up once, and the outline
// bounds of each shape (user space, untransformed, whole units) agree with
// python3-svgelements' bounding box of the shape parsed alone.
//
// Tolerance: the rasteriser's bounds are whole units around the flattened
// outline; curves are flattened to within 2 units and the bounds rounded
// outwards: each edge may differ by up to kEdgeTolerance units. Shapes
// whose outline holds percentages (resolved only against a viewport when
// painting) and path data with elliptical arcs (outlines draw only quarter
// arcs of an axis-aligned ellipse and pass over other arcs) are counted apart
// and not compared; so are outlines without area (lines: a fill outline of
// no area has empty bounds) and files with internal DTD entities, which the
// SAX parser does not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "svg/raster/tests/python_run.h"
#include "svg/tests/document_check.h"

namespace {

namespace fs = std::filesystem;

constexpr double kEdgeTolerance = 2.0;
const char kRsvgSvg11[] = "/usr/libexec/installed-tests/RSVG/fixtures/reftests/svg1.1";

std::string SourceDir() {
  const char* dir = std::getenv("LARK_SOURCE_DIR");
  return dir ? dir : ".";
}

std::vector<std::string> SvgFiles(const fs::path& root, const std::vector<std::string>& prefixes,
                                  const std::string& suffix) {
  std::vector<std::string> files;
  std::error_code error;
  if (!fs::is_directory(root, error)) return files;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(error) || name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    bool wanted = prefixes.empty();
    for (const std::string& p : prefixes) wanted = wanted || name.rfind(p, 0) == 0;
    if (wanted) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Totals {
  int files = 0, elements = 0, shapes = 0, compared = 0, percent = 0, no_bounds = 0;
  int malformed = 0, reference_none = 0, arcs = 0, no_area = 0, entity_files = 0;
  double worst = 0;
};

// file -> index -> "x0 y0 x1 y1" or "none"
using Reference = std::map<std::string, std::map<int, std::string>>;

Reference ReferenceBounds(const std::vector<std::string>& files) {
  const fs::path list =
      fs::temp_directory_path() / ("svg_outline_bounds_" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(list);
    for (const std::string& f : files) out << f << "\n";
  }
  const std::string script = SourceDir() + "/svg/tests/data/outline_bounds.py";
  const std::string program = "import sys; sys.argv = [\"outline_bounds.py\", \"" + list.string() +
                              "\"]; exec(open(\"" + script + "\").read())";
  const std::string output = RunPython(program, {"/usr/bin/python3", "python3"});
  fs::remove(list);
  Reference reference;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    reference[line.substr(0, a)][std::stoi(line.substr(a + 1, b - a - 1))] = line.substr(b + 1);
  }
  return reference;
}

void CheckFiles(const std::vector<std::string>& files, Totals* totals) {
  const Reference reference = ReferenceBounds(files);
  ASSERT_FALSE(reference.empty()) << "python3 with svgelements gave nothing";
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("<!ENTITY") != std::string::npos) {
      // The SAX parser does not read internal subsets: their entities are
      // unknown and the document ends there.
      ++totals->entity_files;
      continue;
    }
    std::vector<SvgCheckLine> lines;
    int parse = 0;
    ASSERT_TRUE(SvgCheck_Document(text.str(), &lines, &parse)) << file;
    EXPECT_EQ(parse, 2) << file;
    ++totals->files;
    const auto found = reference.find(file);
    for (const SvgCheckLine& line : lines) {
      ++totals->elements;
      totals->malformed += line.malformed;
      EXPECT_EQ(line.setup_result, 0) << file << ": " << SvgCheck_Format(line);
      if (line.category != 3) continue;
      ++totals->shapes;
      if (line.percent) {
        ++totals->percent;
        continue;
      }
      if (line.arcs) {
        ++totals->arcs;
        continue;
      }
      if (line.bounds_result != 0) {
        ++totals->no_bounds;
        continue;
      }
      if (found == reference.end()) continue;
      const auto it = found->second.find(line.index);
      if (it == found->second.end()) continue;
      std::vector<double> box = ParseNumbers(it->second);
      if (box.size() != 4) {
        ++totals->reference_none;
        continue;
      }
      if (line.x0 == line.x1 && line.y0 == line.y1 && (box[0] == box[2] || box[1] == box[3])) {
        ++totals->no_area;  // a fill outline without area has empty bounds
        continue;
      }
      const double ours[4] = {double(line.x0), double(line.y0), double(line.x1), double(line.y1)};
      double worst = 0;
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(ours[k] - box[k]));
      totals->worst = std::max(totals->worst, worst);
      ++totals->compared;
      EXPECT_LE(worst, kEdgeTolerance)
          << file << ": " << SvgCheck_Format(line) << " against " << it->second;
    }
  }
}

void Report(const char* what, const Totals& t) {
  std::printf(
      "  %s: %d files read, %d with internal entities not read, %d elements, %d shapes, %d "
      "compared (worst edge %.2f), "
      "%d with percentages, %d paths with arcs, %d without area, %d without bounds, "
      "%d none in svgelements, %d malformed\n",
      what, t.files, t.entity_files, t.elements, t.shapes, t.compared, t.worst, t.percent, t.arcs,
      t.no_area, t.no_bounds, t.reference_none, t.malformed);
}

TEST(DocumentBounds, InstalledIconThemes) {
  std::vector<std::string> files = SvgFiles("/usr/share/icons/Adwaita", {}, "-symbolic.svg");
  const std::vector<std::string> tango =
      SvgFiles("/usr/share/icons/Tango/scalable/apps", {}, ".svg");
  ASSERT_GT(files.size(), 100u) << "adwaita-icon-theme is not installed (make deps)";
  ASSERT_GT(tango.size(), 20u) << "tango-icon-theme is not installed (make deps)";
  files.insert(files.end(), tango.begin(), tango.end());
  Totals totals;
  CheckFiles(files, &totals);
  Report("icon themes", totals);
  EXPECT_GT(totals.compared, 500);
}

TEST(DocumentBounds, RsvgStructureShapesAndCoordinates) {
  const std::vector<std::string> files =
      SvgFiles(kRsvgSvg11, {"struct-cond", "shapes-intro", "coords"}, ".svg");
  ASSERT_FALSE(files.empty()) << "librsvg2-tests is not installed (make deps installs it)";
  Totals totals;
  CheckFiles(files, &totals);
  Report("librsvg2-tests struct-cond, shapes-intro, coords", totals);
  EXPECT_GT(totals.compared, 100);
}

}  // namespace
