// The whole-document box build (see html_build.h).
#include "html/html_build.h"

#include "html/incremental_build.h"

int Html_BuildDocumentBoxes(HtmlLayoutState* state, RenderTree* tree, PageObject* page) {
  HtmlIncrementalBuild build;
  Html_BeginIncrementalBuild(&build, state, tree);
  build.boxes.page = page;
  build.slice_ms = -1;
  // Without a slice every step runs a whole cycle; the last one finishes.
  // A build held by a load cannot finish here: nothing waited for arrives
  // while this loop runs.
  int result;
  while ((result = Html_FormatStep(&build)) == 0) {
  }
  Html_EndBoxBuild(&build.boxes);
  return result == 1 && !(state->flags & HTML_BUILD_FAILED) ? 1 : 0;
}
