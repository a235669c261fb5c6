/*
 * Draws SVG text or an SVG file into a pixel surface for tests, by two routes that share one pixel
 * format registry. The text route builds the document itself, then runs the build jobs, the update
 * pass and the paint pass, each only if the one before returned 0. The file route hands the bytes
 * to an engine and steps a player to rest twice, before and after fitting the root to the size,
 * then copies the player's surface. Both give the caller's surface its format and size only after
 * the earlier stages succeeded.
 */
#include "svg/tests/render_file.h"

#include <fstream>
#include <sstream>

#include "net/scheme.h"
#include "svg/build.h"
#include "svg/player.h"
#include "svg/requests.h"
#include "svg/view_machine.h"
#include "svg/paint.h"
#include "svg/raster/raster_target.h"
#include "svg/raster/results.h"
#include "svg/tests/svg_test_builder.h"
#include "svg/update.h"

PixelFormatRegistry* SvgTest_Registry() {
  // Filled once, on the first call; later calls return the same address, so surfaces and engines
  // made by different tests agree on the formats.
  static PixelFormatRegistry registry = [] {
    PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return r;
  }();
  return &registry;
}

int SvgTest_RenderText(const std::string& text, int32_t width, int32_t height,
                       PixelSurface* out) {
  SvgTestDocument doc;
  if (!doc.Build(text)) return 1;
  SvgDocument* document = doc.document();
  // The drawing fills the surface: an outer viewport of its size.
  Svg_LengthSetInt(&document->outer_width, width, SVG_UNIT_PX);
  Svg_LengthSetInt(&document->outer_height, height, SVG_UNIT_PX);
  PixelFormatRegistry* registry = SvgTest_Registry();
  SvgRenderHost host = {0, &registry, nullptr};
  SvgRenderTree tree;
  // The last plain return: past it the tree and the queue need their Term calls, so later failures
  // travel in result down to the end.
  if (!Svg_RenderTreeInit(&host, &tree)) return SVG_NO_MEMORY;
  SvgBuildQueue queue;
  Svg_BuildQueueInit(&queue);
  SvgView view{};
  view.tree = &tree;
  view.builds = &queue;
  SvgDeadline never;
  // One deadline without a limit serves all passes. Nothing here resumes a pass, so one that
  // stopped for time would be returned as a failure.
  Svg_DeadlineStart(&never, kSvgNoTimeLimit);
  int result = Svg_ViewQueueDocumentJob(&view, document, tree.root);
  if (result == 0) result = Svg_BuildRunJobs(&view, &never);
  SvgPaintJob job;
  if (result == 0) {
    Svg_PaintJobStartUpdate(&tree, &job, width, height);
    result = Svg_PaintJobRunUpdate(&tree, &job, &never);
    // Closes the update whether or not the run succeeded.
    Svg_PaintJobFinishUpdate(&tree, &job);
  }
  if (result == 0) {
    Pix_SetFormat(out, PIX_FMT_ARGB1555);
    Pix_SetSize(out, width, height);
    result = Pix_AllocPixels(out) ? 0 : SVG_NO_MEMORY;
  }
  if (result == 0) {
    const Rect whole = {0, 0, width, height};
    Ras_FillSurfaceRect(out, &whole, 0x00FFFFFF);
    RasterTarget target;
    Ras_InitTargetWhole(&target, out);
    Svg_PaintJobStartPaint(&tree, &job, width, height);
    Svg_PaintJobAddRect(&job, &whole);
    result = Svg_PaintJobRunPaint(&tree, &job, &target, 1, &never);
    Pix_Unlock(out);
  }
  Svg_BuildQueueTerm(&queue);
  Svg_RenderTreeTerm(&tree);
  return result;
}

namespace {

// Steps until the player wants no service before the clock moves; false
// when a step fails or the bound of steps is reached.
bool StepUntilIdle(SvgPlayer* player) {
  // The bound turns a player that never comes to rest into a failure instead of a hang.
  for (int i = 0; i < 100000; ++i) {
    const int result = Svg_PlayerStep(player);
    if (result != 0 && result != SVG_LATER && result != SVG_OUT_OF_TIME) return false;
    // Out of time means work is left over, so the test for rest is skipped and the player stepped
    // again.
    if (result == SVG_OUT_OF_TIME) continue;
    if (Svg_PlayerNextServiceDelay(player) != 0 && Rect_IsEmpty(&player->paint_rect)) return true;
  }
  return false;
}

}  // namespace

int SvgTest_RenderFile(const std::string& path, int32_t width, int32_t height,
                       PixelSurface* out, void* text_funcs) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // A failed open sets the fail flag of in. An empty file sets only that of bytes, so it passes
  // here with empty text.
  if (!in) return 1;
  const std::string text = bytes.str();
  TreeStore scheme_store{};
  SchemeRegistry schemes{};
  if (!Coll_TreeInit(&scheme_store)) return SVG_NO_MEMORY;
  if (Url_InitSchemeRegistry(&schemes, &scheme_store) != 1) {
    Coll_TreeTerm(&scheme_store);
    return SVG_NO_MEMORY;
  }
  // Stays the answer when the engine, the atom or the source is null, and also when the append or
  // the open fails.
  int result = SVG_NO_MEMORY;
  SvgEngine* engine = Svg_EngineNew();
  SvgPluginGlobals globals{engine, SvgTest_Registry(), 1, nullptr, nullptr};
  SvgPlayer player{};
  if (engine != nullptr) {
    Svg_EngineSetPageServices(engine, SvgTest_Registry());
    Svg_EngineSetLoader(engine, nullptr, &schemes);
    Svg_EngineSetTextFuncs(engine, text_funcs);
    Svg_ViewInstall(engine);
    Svg_PlayerInit(&player, &globals, PIX_FMT_ARGB1555);
    Svg_PlayerSetWindowSize(&player, width, height);
    StrAtom url = Str_AtomFromCStr(("file://" + path).c_str());
    SvgMemorySource* source =
        url ? Svg_MemorySourceNew(url, SVG_MIME_SVG, SVG_LOAD_COMPLETE) : nullptr;
    if (url) Str_AtomRelease(url);
    if (source != nullptr &&
        Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(text.data()),
                               int32_t(text.size())) == 0 &&
        Svg_PlayerOpen(&player, &source->base)) {
      result = StepUntilIdle(&player) ? 0 : SVG_FAILED;
      // The root takes the surface's size, as the drawing of an image
      // fills its box, and the whole surface is drawn again.
      if (result == 0 && player.presentation != nullptr &&
          Svg_PresentationMainDocument(player.presentation) != nullptr) {
        Svg_PresentationResize(player.presentation, width, height, 1);
        Svg_PlayerInvalidate(&player);
        result = StepUntilIdle(&player) ? 0 : SVG_FAILED;
      } else if (result == 0) {
        result = SVG_FAILED;
      }
    } else if (source != nullptr) {
      // Released here only if the append or the open failed; after a successful open this function
      // leaves the source alone.
      Svg_SourceRelease(&source->base);
    }
  }
  if (result == 0) {
    // Taking the player's own format lets the pixels be copied between surfaces of one format.
    // This must come before the player is torn down.
    Pix_SetFormat(out, player.surface.format_code);
    Pix_SetSize(out, width, height);
    result = Pix_AllocPixels(out) ? 0 : SVG_NO_MEMORY;
    if (result == 0) Pix_CopyPixels(&player.surface, out);
  }
  if (engine != nullptr) {
    Svg_PlayerTerm(&player);
    Svg_EngineFree(engine);
  }
  // The engine was given the registry's address, so the registry goes after it, and the store the
  // registry was built on goes last.
  Url_TermSchemeRegistry(&schemes);
  Coll_TreeTerm(&scheme_store);
  return result;
}
