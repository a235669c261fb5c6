// Hand-written animations (data/animations) ticked at chosen document times
// give the values and matrices that chromium gave for the same files
// (expected.txt, written by tools/svg_anim_sample.py): attribute values
// within 0.02 units (0.04 where a key time is no whole 256th: 0.8 is kept
// as 204/256), colours within one step a channel, matrices within 0.01 an
// element.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svg/anim_tick.h"
#include "svg/current_values.h"
#include "svg/render_tree.h"
#include "svg/tests/anim_test_setup.h"
#include "svg/tests/svg_test_builder.h"

namespace {

std::string SourceDir() {
  // Without the variable the data is looked for below the working directory.
  const char* dir = std::getenv("LARK_SOURCE_DIR");
  return dir ? dir : ".";
}
std::string Folder() {
  return SourceDir() + "/svg/tests/data/animations/";
}

// One line of expected.txt after its file name. The word in what picks the comparison: "ctm" takes
// six values, "fill" one rgb() text, and anything else is an attribute name with one number.
struct Sample {
  double time;  // seconds
  std::string id, what;
  std::vector<std::string> values;
};

// Groups the lines by file and keeps their order within a file, which the test needs to tick
// through the times as written. A file that can't be opened gives an empty map, caught by the
// test's count check.
std::map<std::string, std::vector<Sample>> ReadExpected() {
  std::map<std::string, std::vector<Sample>> out;
  std::ifstream in(Folder() + "expected.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string file;
    Sample s;
    // Words are split at white space, so a colour must be written without spaces, as rgb(1,2,3),
    // to stay one value.
    words >> file >> s.time >> s.id >> s.what;
    std::string v;
    while (words >> v) s.values.push_back(v);
    out[file].push_back(s);
  }
  return out;
}

// One document with a render tree and a view of its own, and a clock that the test sets by hand.
// Load comes first, then Node for the elements whose matrices are wanted, then the ticks.
struct Player {
  SvgRenderHost host = {0, nullptr, nullptr};
  SvgRenderTree tree{};
  SvgViewHooks hooks{};
  SvgView view{};
  // The document time in milliseconds, which Time hands to the tick.
  int32_t now = 0;
  SvgTestDocument doc;
  std::map<std::string, CellRef> nodes;

  static int32_t Time(SvgView* view) { return static_cast<Player*>(view->owner)->now; }

  bool Load(const std::string& text) {
    if (!Svg_RenderTreeInit(&host, &tree)) return false;
    hooks.document_time = Time;
    // The view points back into this object, and Time finds the clock through that pointer, so a
    // loaded Player must stay where it is.
    view = {&hooks, &tree, nullptr, this};
    if (doc.Build(text) != 1) return false;
    // One refused animation fails the load: otherwise its samples would be compared with values
    // that nothing animates.
    for (const SvgTestAnimation& a : SvgTest_SetUpAnimations(doc.document()))
      if (a.result != 0) return false;
    return true;
  }
  ~Player() { Svg_RenderTreeTerm(&tree); }

  // Makes a drawable node under the root on the first call for an id and ties it to the element
  // through an anchor. Later calls return the same node from the map, so the one read after a tick
  // is the one made before it.
  CellRef Node(const std::string& id) {
    auto found = nodes.find(id);
    if (found != nodes.end()) return found->second;
    CellRef anchor = Svg_TreeNewAnchor(&tree);
    CellRef node = Svg_TreeNewNode(&tree, tree.root, 0, SVG_NODE_DRAWABLE);
    Svg_NodeInitProperties(&tree, node);
    Svg_NodeNewPayload(&tree, node, SVG_NODE_SHAPE_PAYLOAD);
    Svg_AnchorLink(&tree, anchor, node);
    Svg_ElementAt(doc.document(), doc.ById(id))->dom.renderRecord = anchor;
    return nodes[id] = node;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AnimationSamples, TicksGiveTheValuesChromiumGave) {
  auto expected = ReadExpected();
  ASSERT_GE(expected.size(), 12u) << "missing " << Folder() << "expected.txt";
  int compared = 0;
  double worst_value = 0, worst_matrix = 0;
  for (const auto& [file, samples] : expected) {
    SCOPED_TRACE(file);
    Player player;
    ASSERT_TRUE(player.Load(ReadFile(Folder() + file)));
    SvgDocument* document = player.doc.document();
    // The nodes must exist before the first tick, so that it finds a place for the transforms;
    // elements without matrix samples get none.
    for (const Sample& s : samples)
      if (s.what == "ctm") player.Node(s.id);
    double last_time = -1;
    for (const Sample& s : samples) {
      SCOPED_TRACE(std::to_string(s.time) + " " + s.id + " " + s.what);
      // Samples that share a time are read from one tick. The start value of -1 makes the first
      // sample tick, even at time 0.
      if (s.time != last_time) {
        // Rounded, not cut: a decimal time times 1000 can fall just below the whole millisecond.
        player.now = static_cast<int32_t>(std::lround(s.time * 1000));
        int32_t next;
        ASSERT_EQ(Svg_AnimationTick(&player.view, document, &next), 0);
        last_time = s.time;
      }
      CellRef element = player.doc.ById(s.id);
      if (s.what == "ctm") {
        CellRef node = player.Node(s.id);
        GeoMatrix m;
        // A node without a transform record has nothing animated to show, so the element's base
        // transform is compared instead.
        CellRef t = Svg_TreeNode(&player.tree, node)->transform;
        if (t != 0)
          m = static_cast<SvgTransformRecord*>(Svg_TreeRecord(&player.tree, t))->local;
        else
          Svg_GetBaseTransform(document, element, &m);
        // getCTM's a b c d e f.
        const double got[6] = {m.m00 / 65536.0, m.m10 / 65536.0, m.m01 / 65536.0,
                               m.m11 / 65536.0, m.m02 / 65536.0, m.m12 / 65536.0};
        ASSERT_EQ(s.values.size(), 6u);
        for (int i = 0; i < 6; ++i) {
          double want = std::stod(s.values[i]);
          EXPECT_NEAR(got[i], want, 0.01) << "element " << i;
          worst_matrix = std::max(worst_matrix, std::fabs(got[i] - want));
        }
      } else if (s.what == "fill") {
        SvgValue v{};
        ASSERT_EQ(Svg_GetCurrentValue(document, element, SVG_AT_FILL, &v), 0);
        int r = 0, g = 0, b = 0;
        ASSERT_EQ(std::sscanf(s.values[0].c_str(), "rgb(%d,%d,%d)", &r, &g, &b), 3);
        EXPECT_EQ(v.paint.kind, 1);
        // The shift binds tighter than the mask: 0xFF8000 gives 255, 128 and 0 for the three
        // channels.
        EXPECT_NEAR(static_cast<int>(v.paint.value >> 16 & 255), r, 1);
        EXPECT_NEAR(static_cast<int>(v.paint.value >> 8 & 255), g, 1);
        EXPECT_NEAR(static_cast<int>(v.paint.value & 255), b, 1);
      } else {
        const SvgAttrRecord* attr =
            Svg_LookupAttrName(s.what.data(), static_cast<int32_t>(s.what.size()));
        ASSERT_NE(attr, nullptr);
        SvgValue v{};
        ASSERT_EQ(Svg_GetCurrentValue(document, element, Svg_NameId(attr), &v), 0);
        double want = std::stod(s.values[0]);
        // Lengths are in 256ths of a unit, so 1280 reads as 5.0.
        EXPECT_NEAR(v.length.value / 256.0, want, file == "key_times.svg" ? 0.04 : 0.02);
        worst_value = std::max(worst_value, std::fabs(v.length.value / 256.0 - want));
      }
      ++compared;
    }
  }
  // The worst differences show how much of the tolerance is used; colours are counted but have no
  // part in them.
  std::printf("%d samples compared; worst value %.4f, worst matrix element %.4f\n", compared,
              worst_value, worst_matrix);
}

}  // namespace
