// svg_render in.svg out.png width height: the engine's drawing of an SVG
// file as a PNG, for looking at it beside another renderer's.
#include <cstdio>
#include <cstdlib>

#include "base/mem.h"
#include "imaging/debug_png.h"
#include "svg/tests/render_file.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: svg_render in.svg out.png width height\n");
    return 2;
  }
  MemRegion region = {nullptr, 26214400};  // the engine heap, as in the program
  if (Mem_InitHeapOverRegions(&region, -1) == nullptr) return 2;
  int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  if (width < 1 || height < 1 || width > 4096 || height > 4096) {
    std::fprintf(stderr, "svg_render: bad size for %s\n", argv[1]);
    return 2;
  }
  PixelSurface surface;
  Pix_InitSurface(&surface, SvgTest_Registry());
  int result = SvgTest_RenderFile(argv[1], width, height, &surface);
  if (result != 0) {
    std::fprintf(stderr, "svg_render: %s: result %d\n", argv[1], result);
    Pix_FreePixels(&surface);
    return 1;
  }
  int written = PixDebug_WritePng(&surface, argv[2]);
  Pix_FreePixels(&surface);
  return written ? 0 : 1;
}
