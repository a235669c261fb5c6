#include "svg/tests/render_file.h"

#include "svg/build.h"
#include "svg/paint.h"
#include "svg/raster/raster_target.h"
#include "svg/raster/results.h"
#include "svg/tests/svg_test_builder.h"
#include "svg/update.h"

PixelFormatRegistry* SvgTest_Registry() {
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
  if (!Svg_RenderTreeInit(&host, &tree)) return SVG_NO_MEMORY;
  SvgBuildQueue queue;
  Svg_BuildQueueInit(&queue);
  SvgView view{};
  view.tree = &tree;
  view.builds = &queue;
  SvgDeadline never;
  Svg_DeadlineStart(&never, kSvgNoTimeLimit);
  int result = Svg_ViewQueueDocumentJob(&view, document, tree.root);
  if (result == 0) result = Svg_BuildRunJobs(&view, &never);
  SvgPaintJob job;
  if (result == 0) {
    Svg_PaintJobStartUpdate(&tree, &job, width, height);
    result = Svg_PaintJobRunUpdate(&tree, &job, &never);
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
