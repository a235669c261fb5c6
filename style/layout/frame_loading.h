// Frameset documents and frame sources: a frameset's grid is built from its
// rows and cols texts and its children, the frame that shows the frameset
// gets one sub-frame per cell, and every FRAME (or inline frame) names its
// sub-frame and starts loading its source.
//
// Does not: restore the sub-frames' session history on a history
// navigation (the session history does not offer it yet), lay frames out
// (the host's frameset layout does), or read the document itself: the
// document layer answers for the document a render tree shows through
// Lay_InstallFrameDocumentHook; without it every frameset build fails.
//
// Results: 1 done, 0 out of memory or no document, unless a function says
// otherwise.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/render/render_tree.h"

struct SchemeRegistry;

// What frame loading reads of the document a render tree shows.
struct LayFrameDocument {
  const char* text;               // the document's text store
  int32_t textLength;             // bytes of it in use
  StrAtom baseUrl;                // the base (or the document's own) URL, no reference; may be null
  int32_t charset;                // the document's charset id
  const SchemeRegistry* schemes;  // URL resolution, may be null
};
// 1 with the tree's document, 0 when the tree shows none.
using LayFrameDocumentHook = int (*)(RenderTree* tree, LayFrameDocument* out);
// Installs (or with null removes) the hook for every render tree.
void Lay_InstallFrameDocumentHook(LayFrameDocumentHook hook);

// Render tree flag: the frames of the frameset are loaded; it is not built
// again (beside RT_FRAMESET_BUILT, the frameset was built once).
enum : uint32_t { RT_FRAMES_LOADED = 128 };

// Load flag every frame source load carries.
enum : uint32_t { LAY_FRAME_SOURCE_LOAD = 0x200000 };

// 1 when the box is a FramesetBox (a frameset document's root is one).
int Lay_IsFramesetBox(const RenderTree* tree, CellRef box);

// Builds the grids and loads the frames of a frameset document whose root
// box is given: each FramesetBox gets its grid and sub-frames, each
// FrameBox loads its source, in document order; the first failure stops the
// walk with 0. Nothing happens (1) once the frames are loaded.
int Lay_LoadFrameset(RenderTree* tree, CellRef root_box);

// One frameset's grid: the frame record (FramesetBox word 1; the tree's own
// frame for the root) is marked as outer or nested frameset, gets the grid
// and makes its sub-frames, which are handed to the box's FramesetBox and
// FrameBox children in order. 0 out of memory or without the document; 1
// also when the frame could not make its sub-frames for another reason.
int Lay_BuildFrameGrid(RenderTree* tree, CellRef frameset_box);

// Names a sub-frame and starts loading its source. frame_words holds a
// FrameBox's words (index 1 the sub-frame record, 2 and 3 the name text,
// 4-6 the margin and scrolling settings, 7 and 8 the source text). A
// source that is missing, cannot be resolved or is refused shows the empty
// built-in document ("about:blank" without a source) and marks the
// sub-frame as a placeholder.
int Lay_LoadFrameSource(RenderTree* tree, const BoxWord* frame_words);
