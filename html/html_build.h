// The whole document built at once: the incremental build (see
// incremental_build.h) run without a time limit and without anything to
// wait for, for builders that have the complete document. With a page,
// event-handler attributes are registered on its element records.
//
// Results: 1 done, 0 out of memory (what was built stays in the tree).
#pragma once

#include "engine/page.h"
#include "html/html_layout.h"
#include "markup/render/render_tree.h"

int Html_BuildDocumentBoxes(HtmlLayoutState* state, RenderTree* tree, PageObject* page = nullptr);
