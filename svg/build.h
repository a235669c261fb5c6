// Render-tree construction: build jobs walk a document (or one element's
// subtree) in document order and make, for every element that is drawn,
// the render node of its kind with its transform, presentation properties
// and geometry; containers parent the nodes of their children. The same
// jobs build use instances (a job for the referenced element under the use
// node), the chosen child of a switch, the content of referenced documents
// shown through image, gradients with their stops and SVG fonts with their
// glyph outlines. Jobs run in time slices, never ahead of the parser, and
// new jobs go to the front of the list so that an instance is built before
// its use's job goes on.
//
// Does not: fetch resources (the view's request hook does), lay out or
// paint, or stop at a malformed attribute value (it is replaced by the
// initial value and counted in the queue's tally).
//
// Results: 0 done; -3 caught up with the parser; -15 a job was queued that
// runs first; -2 the slice is used; -6, -1 or -8 the job stopped with an
// error (-8 also reports the document to the view).
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "base/tree_store.h"
#include "svg/document.h"
#include "svg/grammar.h"
#include "svg/raster/deadline.h"
#include "svg/render_tree.h"
#include "svg/view.h"

// Reference states of use and image elements (word 12).
enum : int32_t {
  SVG_REF_NONE = 0,       // nothing requested yet
  SVG_REF_REQUESTED = 1,  // a fetch was requested
  SVG_REF_DOCUMENT = 2,   // an SVG document is attached
  SVG_REF_IMAGE = 3,      // a decoded image is attached
  SVG_REF_FAILED = 5,
};

struct SvgBuildJob {
  SvgDocument* document;
  CellRef start;    // the document node or the element the job builds
  CellRef top;      // the render node the job builds under
  CellRef parent;   // where new nodes go
  CellRef current;  // the node made last
  int32_t skip;     // depth inside a skipped subtree
  int32_t depth;    // elements entered and not left, the start counted
  int32_t stop;     // 1 ends the walk
  TreeWalker walker;
};

// Render nodes one view builds at most: use instances of use instances
// grow as a power of their depth, so a small document could ask for more
// nodes than memory holds. Elements past the bound are not drawn.
inline constexpr int32_t kSvgMaxBuiltNodes = 1 << 16;
// Elements a job nests at most: each new node marks every node above it for
// painting again, so a nest without end would cost its depth per node.
// Deeper elements are not drawn; what follows the nest is.
inline constexpr int32_t kSvgMaxBuildDepth = 1000;

struct SvgBuildQueue {
  GrowArray jobs;        // SvgBuildJob; the last one is the front of the list
  SvgParseTally tally;   // malformed and clamped values met by the walks
  int32_t building;      // documents queued that are not attached yet
  int32_t nodes;         // render nodes made for elements
};

int Svg_BuildQueueInit(SvgBuildQueue* queue);  // 1, or 0 out of memory
void Svg_BuildQueueTerm(SvgBuildQueue* queue);
int32_t Svg_BuildQueueCount(const SvgBuildQueue* queue);

// A job for the document's root under node, at the end of the list.
int Svg_ViewQueueDocumentJob(SvgView* view, SvgDocument* document, CellRef node);
// A job for one element under node, at the front of the list.
int Svg_ViewQueueElementJob(SvgView* view, SvgDocument* document, CellRef element, CellRef node);

// Runs one job as far as it goes.
int Svg_BuildJobRun(SvgView* view, SvgDeadline* deadline, SvgBuildJob* job);
// Runs the front job until the list is empty (0), the parser is caught up
// (-3), the slice is used (-2) or a job fails (its error; the job is
// dropped).
int Svg_BuildRunJobs(SvgView* view, SvgDeadline* deadline);

// Entry points of the view, the resource set and the animation tick.
int Svg_ViewAttachDocument(SvgView* view, SvgDocument* document, CellRef element,
                           SvgDocument* referenced);
int Svg_ViewAttachImage(SvgView* view, SvgDocument* document, CellRef element, MemHandle image);
int Svg_BuildTextRun(SvgView* view, SvgDocument* document, CellRef node, int32_t offset,
                     int32_t length);
int Svg_BuildApplyViewport(SvgView* view, SvgDocument* document, CellRef viewport);
// Damages and empties every rendering of the element.
void Svg_ViewDamageElement(SvgView* view, SvgDocument* document, CellRef element);
// The rebuild of an element whose reference changed (the animation's hook).
int Svg_BuildRebuildElement(SvgView* view, SvgDocument* document, CellRef element);

// 0 class built and walked, 1 skipped, 2 visited alone, 3 symbol.
int32_t Svg_BuildElementClass(SvgDocument* document, CellRef element);
