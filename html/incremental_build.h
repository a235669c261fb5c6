// The incremental build: the HTML handler's format step, which turns the
// document into boxes behind the DOM builder a little at a time, in three
// document-order walks, each one behind the one before it:
//   1. loads: starts the loads of images as soon as their elements exist;
//   2. style and holds: stops the build before an image without a size, a
//      BODY while a blocking style sheet is loading, and a STYLE or LINK
//      until its sheet is ready;
//   3. boxes: element start and end, text runs (element_start_end.h).
// Holds are not failures: the pass stops before the held node and tries it
// again on the next step, so an image that never arrives holds the build
// until its load ends or the frame stops (IncrementalReflow avoids holds).
//
// While the document grows the render tree gets an interim format at most
// once a second; when the boxes reach the end of the document a relayout
// is requested, the final format runs and the page hears that the document
// is built (HtmlBuildQuestions::finished).
//
// Queued DOM changes run first in every step when the state has a change
// queue (dom_changes.h); a subtree build runs the same passes over a range
// of nodes, stopping after its last node.
//
// An OBJECT that the page decides to show as an inline frame, an image or
// a plug-in has its content passed over by every pass (the loads pass
// waits at it while its decision waits for a load's headers or an image's
// approval); so has an APPLET shown by a plug-in and an IFRAME whose frame
// box was built.
//
// Does not: hold for external
// scripts (there is no script host yet). The page's answers come through
// HtmlBuildQuestions; a slot left null means there is nothing of that kind
// to wait for (no image loads, no style sheets).
//
// Results: see Html_FormatStep.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "markup/render/render_tree.h"
#include "html/element_start_end.h"

// What the build asks of the page and its loads (context is handed back).
struct HtmlBuildQuestions {
  void* context;
  // Starts the load of an IMG's (or image INPUT's) image and makes its
  // image use: 1 made, 0 it already had one, -6 out of memory.
  int (*loadImage)(void* context, CellRef node);
  // 1 when the element's image has settled (its load ended or failed).
  int (*imageSettled)(void* context, CellRef node);
  // 1 when the style sheet of a STYLE or LINK element is ready.
  int (*sheetReady)(void* context, CellRef node);
  // 1 when every blocking style sheet of the page is ready.
  int (*sheetsReady)(void* context);
  // The document is completely built: the page's end-of-document work (a
  // Refresh header, the load marked complete, pending image events).
  // 1 done, 0 failed.
  int (*finished)(void* context);
  // Decides what an OBJECT shows (EMBED and APPLET: whether a plug-in
  // does), and gives an IFRAME its object record:
  // 0 decided (or nothing to decide), -2 not yet (the load that tells has
  // no headers yet), -6 out of memory.
  int (*decideObject)(void* context, CellRef node);
  // Finds or makes the page's image record of a list item's image (its
  // load starts): 1 when it has settled (or cannot be had), 0 not yet,
  // -6 out of memory.
  int (*listImageSettled)(void* context, StrAtom url);
};

// View flags the formats read (the frame's view flag word).
enum : uint32_t {
  HTML_VIEW_FORMAT_AT_END = 0x1,   // with 0x2 clear: the whole document at once
  HTML_VIEW_NO_INTERIM = 0x2,      // no interim formats
  HTML_VIEW_FORMAT_BELOW = 0x4,    // interim formats only once the view's bottom is reached
};
// The interval of interim formats while the document grows (ms).
enum : int32_t { HTML_INTERIM_FORMAT_MS = 1000 };

// Build phases.
enum : int32_t {
  HTML_PHASE_START = 0,
  HTML_PHASE_LOADS = 1,
  HTML_PHASE_STYLE = 2,
  HTML_PHASE_BOXES = 3,
  HTML_PHASE_FINISH = 4,
};

// A pass's reach: the last event it handled (node 0: none yet).
struct HtmlPassReach {
  CellRef node;
  int32_t edge;  // 1 entered, 0 left
};

// What the format step asks of the state's change queue, when it has one.
struct HtmlChangeSteps {
  // Runs the queued changes before the passes: 0 go on, -2 yield with
  // more to do, -6 out of memory.
  int (*process)(HtmlLayoutState* state);
  // Pass 3 of a subtree build has left its last node: ends the build.
  int (*endSubtree)(HtmlLayoutState* state);
};

struct HtmlIncrementalBuild {
  HtmlBoxBuild boxes = {};       // state, render tree, list counters
  HtmlBuildQuestions questions = {};
  int32_t slice_ms = 100;        // PageMakerMaxStay: negative no limit
  bool incremental_reflow = false;  // IncrementalReflow: images never hold
  uint32_t (*ticks)() = nullptr;    // the engine clock; null: Port_GetEngineTicks
  TreeWalker walkers[3] = {};
  HtmlPassReach reach[2] = {};   // passes 1 and 2
  int32_t new_image_uses = 0;    // made by pass 1 since the last phase 1
  uint32_t view_flags = 0;       // HTML_VIEW_FORMAT_... of the frame's view
  uint32_t next_interim = 0;     // engine tick of the next interim format
  bool force_format = false;     // the frame asks for a format now
  const HtmlChangeSteps* changes = nullptr;  // null: the state has no change queue
  CellRef stop_node = 0;         // a subtree build's last node: the passes stop after it
  CellRef skipping[3] = {};      // per pass: the element whose content it passes over
  bool held = false;             // this step: a pass stopped at a hold
  int32_t handled = 0;           // this step: events the walks handled
  // The text node the boxes pass last entered while the document is parsed,
  // and how much of its text it built: the parse may go on storing the
  // node's line in it (the rest of a line whose first part came earlier).
  CellRef open_text = 0;
  int32_t open_built = 0;
};

// The step's answer when it did nothing but find the build held (by an
// image, a style sheet or a script still loading): nothing to do until a
// load moves, so the frame need not be served again at once.
enum : int { HTML_STEP_WAITING = 4 };

// A build of the state's document into the tree, on the heap (null out of
// memory), and its release (null is ignored).
HtmlIncrementalBuild* Html_NewIncrementalBuild(HtmlLayoutState* state, RenderTree* tree);
void Html_DeleteIncrementalBuild(HtmlIncrementalBuild* build);

// Starts a build of the state's document into the render tree.
void Html_BeginIncrementalBuild(HtmlIncrementalBuild* build, HtmlLayoutState* state,
                                RenderTree* tree);

// One format step: 0 more to do at once (the slice is used up, pass 1 found
// nothing new or has just made image uses, or a cycle of the three passes
// ran); HTML_STEP_WAITING when the cycle handled nothing (it stands at a
// hold or has caught up with the document built so far); 1 stopped or the
// document is completely built; 3 building failed (the state's flags then
// have HTML_BUILD_DONE | HTML_BUILD_FAILED, so later steps answer 1).
int Html_FormatStep(HtmlIncrementalBuild* build);

// The interim format of a growing document: at most once a second, never
// in frameset mode or with HTML_VIEW_NO_INTERIM. 1, or 0 when the
// formatting failed.
int Html_InterimFormat(HtmlIncrementalBuild* build);
// The end-of-document work: the final format, then the page's. 1, or 0.
int Html_FinishBuild(HtmlIncrementalBuild* build);

// 1 while the build's boxes have still to reach past the end of `node`
// (the box pass has not left it yet and the build is not done); 0 once
// the node's boxes are built, or when it has no build.
int Html_BoxesPending(const HtmlIncrementalBuild* build, CellRef node);

// Whether the element is an OBJECT decided to show an inline frame, an
// image or a plug-in, or an APPLET a plug-in shows: its content is never
// laid out.
bool Html_ContentShownElsewhere(const HtmlBoxBuild* boxes, CellRef node, int32_t tag);
