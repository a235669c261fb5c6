// A whole-document box build: walks the DOM once in document order and,
// for every HTML element, writes its declarations through the element
// cascade and builds its boxes through box construction (tables as their
// parts, list items with their ordinals, images, line breaks); text nodes
// become text runs. The BODY's colour attributes become page rules when it
// is entered, and the content of a link is built in the link's state.
//
// Does not: build incrementally behind the parser or in time slices, load
// sub-resources (images are built without an image use), create plug-in
// objects, inline frames or frames (their elements are built as ordinary
// elements, so their fallback content shows), or build frameset documents.
//
// Results: 1 done, 0 out of memory (what was built stays in the tree).
#pragma once

#include "html/html_layout.h"
#include "markup/render/render_tree.h"

int Html_BuildDocumentBoxes(HtmlLayoutState* state, RenderTree* tree);
