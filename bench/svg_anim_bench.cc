// One animation tick of 1000 running animations on 1000 elements (half move
// x through three values, a quarter change their fill, a quarter rotate),
// each element drawn by one render node: timing service, reset, value
// computation and the push into the nodes. The document time advances by
// 16 ms a tick, so every value changes and every node is written.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/mem.h"
#include "svg/anim_tick.h"
#include "svg/render_tree.h"
#include "svg/tests/anim_test_setup.h"
#include "svg/tests/svg_test_builder.h"

namespace {

constexpr int kElements = 1000;

bool HeapReady() {
  // The outcome is kept, failure included: a failed set-up is not tried again, and the benchmark
  // is skipped with an error.
  static bool ready = [] {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

std::string Document() {
  std::string text = "<svg xmlns='http://www.w3.org/2000/svg'>";
  for (int i = 0; i < kElements; ++i) {
    std::string id = "e" + std::to_string(i);
    text += "<rect id='" + id + "' width='10' height='10'>";
    // Even numbers animate x, remainder 1 of 4 the fill, and remainder 3 the rotation: 500, 250
    // and 250 of the 1000 elements. All repeat without end, so no iteration count outlasts them.
    if (i % 2 == 0)
      text += "<animate attributeName='x' values='0;100;50' dur='3s' repeatCount='indefinite'/>";
    else if (i % 4 == 1)
      text += "<animate attributeName='fill' from='#000000' to='#ff8000' dur='2s' "
              "repeatCount='indefinite'/>";
    else
      text += "<animateTransform attributeName='transform' type='rotate' from='0' to='360' "
              "dur='4s' repeatCount='indefinite'/>";
    text += "</rect>";
  }
  return text + "</svg>";
}

// The view keeps pointers to the hooks, the tree and the Scene itself, so a Scene must stay at its
// address once Make has run.
struct Scene {
  SvgRenderHost host = {0, nullptr, nullptr};
  SvgRenderTree tree{};
  SvgViewHooks hooks{};
  SvgView view{};
  int32_t now = 0;
  SvgTestDocument doc;

  // Make stores this as the view's owner, which lets the hook get from the view back to the
  // scene's clock.
  static int32_t Time(SvgView* view) { return static_cast<Scene*>(view->owner)->now; }

  bool Make() {
    if (!Svg_RenderTreeInit(&host, &tree) || doc.Build(Document()) != 1) return false;
    hooks.document_time = Time;
    view = {&hooks, &tree, nullptr, this};
    // The animations are set up from the document, so this has to follow Build; a single failed
    // one rejects the scene.
    for (const SvgTestAnimation& a : SvgTest_SetUpAnimations(doc.document()))
      if (a.result != 0) return false;
    // Each element's renderRecord gets an anchor, and the anchor is linked to a drawable node
    // under the root, which leads from an element to its node. The ids must match those written by
    // Document.
    for (int i = 0; i < kElements; ++i) {
      CellRef anchor = Svg_TreeNewAnchor(&tree);
      CellRef node = Svg_TreeNewNode(&tree, tree.root, 0, SVG_NODE_DRAWABLE);
      if (anchor == 0 || node == 0 || !Svg_NodeInitProperties(&tree, node)) return false;
      Svg_NodeNewPayload(&tree, node, SVG_NODE_SHAPE_PAYLOAD);
      Svg_AnchorLink(&tree, anchor, node);
      std::string id = "e" + std::to_string(i);
      Svg_ElementAt(doc.document(), doc.ById(id))->dom.renderRecord = anchor;
    }
    return true;
  }
  ~Scene() { Svg_RenderTreeTerm(&tree); }
};

void Tick1000(benchmark::State& state) {
  if (!HeapReady()) {
    state.SkipWithError("no heap");
    return;
  }
  // The scene is made after the heap is ready, and the unique_ptr destroys it on the early returns
  // as well.
  auto scene = std::make_unique<Scene>();
  if (!scene->Make()) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  int32_t next = 0;
  for (auto _ : state) {
    // 16 ms moves x by about 1.07 in its first half cycle, where it covers 100 in 1500 ms.
    scene->now += 16;
    // Any result but 0 ends the run, so a failed tick is not reported as a fast one.
    if (Svg_AnimationTick(&scene->view, scene->doc.document(), &next) != 0) {
      state.SkipWithError("tick failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}
BENCHMARK(Tick1000)->Name("AnimationTick/1000")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
