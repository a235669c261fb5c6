// Layout handlers: the presentation class of a document type (HTML, feed
// view, WML, SMIL), its binding to a frame's current document, and the
// wrappers through which the frame, the document-level edit operations and
// the DOM call its slots.
//
// Does not: implement any slot (the document types do), build render boxes,
// or reach frames except through the pool's DocFrameHooks. A null slot
// gives its wrapper's fixed default: -1 for DOM changes, -10 for attribute
// changes, 0 for busy tests, 1 for "may free" and for a step without a
// handler.
#pragma once

#include <cstdint>

#include "markup/doc_driver.h"

struct LayoutHandler;
struct LayoutBinding;

enum : uint32_t {
  LAYOUT_KIND_HTML = 0,
  LAYOUT_KIND_FEED_VIEW = 1,
  LAYOUT_KIND_WML = 2,
  LAYOUT_KIND_SMIL = 3,
};

enum : uint32_t {
  LAYOUT_STATE_STOPPED = 1,     // binding state: the load was stopped
  LAYOUT_STEP_MORE = 1,         // step result: more work
  LAYOUT_STEP_WAITING = 4,      // step result: held by a load; nothing to do until one moves
  LAYOUT_STEP_NEW_DOCUMENT = 8,  // step result: the frame must start its document anew
  LAYOUT_ENGINE_IN_STEP = 0x100,  // engine flag word: a layout step runs (bit 8)
};

// Doc_LayoutTextChanged: the node has no run to move; build it again.
enum : int32_t { LAYOUT_TEXT_REBUILD = 1 };

enum : int32_t {
  LAYOUT_RELEASE_DESTROY = 0,
  LAYOUT_RELEASE_KEEP = 1,
  LAYOUT_RELEASE_RELOAD = 2,
};

// The frame's binding of one handler to its current document; the type's
// per-frame state follows it in the frame record.
struct LayoutBinding {
  LayoutHandler* handler;    // null when nothing is bound
  DocumentRecord* document;  // the bound document
  DomTree* tree;             // its tree
  void* frame;               // the frame
  void* viewport;            // the frame's viewport record
  void* target;              // the frame's host drawing target
  const void* platform;      // the view's UI platform table
  void* renderTree;          // the frame's render tree
  uintptr_t typeWords[3];    // the type's words, cleared at binding
  uint32_t state;            // LAYOUT_STATE_* and the type's bits
};

struct LayoutHandler {
  uint32_t kind;  // LAYOUT_KIND_*
  void (*release)(LayoutBinding* binding, int32_t mode);                                  // 1
  int (*bind)(LayoutBinding* binding, LayoutHandler* handler, DocumentRecord* record,
              void* frame);                                                                // 2
  uint32_t (*step)(LayoutBinding* binding);                                                // 3
  void (*stop)(LayoutBinding* binding);                                                    // 4
  int (*styleElement)(LayoutBinding* binding, CellRef node, void* payload, void* style);  // 5
  int32_t (*navigate)(LayoutBinding* binding, void* request, StrAtom url, int* go_on);     // 6
  void* reserved7;                                                                         // 7
  int32_t (*runScript)(LayoutBinding* binding, CellRef element, void* script,
                       intptr_t argument);                                                 // 8
  void* reserved9;                                                                         // 9
  int32_t (*nodesInserting)(LayoutBinding* binding, CellRef parent, CellRef ref,
                            CellRef node);                                                 // 10
  int32_t (*nodeRemoved)(LayoutBinding* binding, CellRef node, int freed, int notify);   // 11
  int (*mayFreeNode)(LayoutBinding* binding, CellRef node, CellRef same);                  // 12
  int32_t (*insertNodes)(LayoutBinding* binding, CellRef parent, CellRef ref, CellRef first,
                         CellRef last);                                                    // 13
  int32_t (*replaceNodes)(LayoutBinding* binding, intptr_t a, intptr_t b, intptr_t c);    // 14
  int32_t (*replaceWithFragment)(LayoutBinding* binding, CellRef target, int outer,
                                 CellRef fragment, intptr_t script);                       // 15
  int32_t (*removeNodes)(LayoutBinding* binding, CellRef parent, CellRef first,
                         CellRef last);                                                    // 16
  int32_t (*restyle)(LayoutBinding* binding, CellRef node, uint32_t flags);               // 17
  int32_t (*setAttribute)(LayoutBinding* binding, CellRef element, const NameRef* name,
                          const char* value, int32_t length);                              // 18
  int32_t (*removeAttribute)(LayoutBinding* binding, CellRef element, int32_t vocabulary,
                             const void* attr_info);                                       // 19
  int (*isParseNode)(LayoutBinding* binding, CellRef node, CellRef same);                  // 20
  int (*isNodeBusy)(LayoutBinding* binding, CellRef node, CellRef same);                   // 21
  int (*isNodeBusy2)(LayoutBinding* binding, CellRef node, CellRef same);                  // 22
};

void Doc_LayoutHandlerClear(LayoutHandler* handler);
int Doc_LayoutHandlerBind(LayoutBinding* binding, LayoutHandler* handler, DocumentRecord* record,
                          void* frame);
void Doc_LayoutHandlerUnbind(LayoutBinding* binding, int32_t mode);
void Doc_LayoutHandlerStop(LayoutBinding* binding);
uint32_t Doc_LayoutHandlerStep(LayoutBinding* binding);

int32_t Doc_LayoutNodesInserting(LayoutBinding* binding, CellRef parent, CellRef ref, CellRef node);
int32_t Doc_LayoutNodeRemoved(LayoutBinding* binding, CellRef node, int freed, int notify);
int Doc_LayoutMayFreeNode(LayoutBinding* binding, CellRef node);
int32_t Doc_LayoutInsertNodes(LayoutBinding* binding, CellRef parent, CellRef ref, CellRef first,
                              CellRef last);
int32_t Doc_LayoutReplaceNodes(LayoutBinding* binding, intptr_t a, intptr_t b, intptr_t c);
int32_t Doc_LayoutReplaceWithFragment(LayoutBinding* binding, CellRef target, int outer,
                                      CellRef fragment, intptr_t script);
int32_t Doc_LayoutRemoveNodes(LayoutBinding* binding, CellRef parent, CellRef first, CellRef last);
int32_t Doc_LayoutRestyle(LayoutBinding* binding, CellRef node, uint32_t flags);
int32_t Doc_LayoutSetAttribute(LayoutBinding* binding, CellRef element, const NameRef* name,
                               const char* value, int32_t length);
int32_t Doc_LayoutRemoveAttribute(LayoutBinding* binding, CellRef element, int32_t vocabulary,
                                  const void* attr_info);
int Doc_LayoutIsParseNode(LayoutBinding* binding, CellRef node);
int Doc_LayoutIsNodeBusy(LayoutBinding* binding, CellRef node);
int Doc_LayoutIsNodeBusy2(LayoutBinding* binding, CellRef node);
// Hands the text node's new span to the render tree before the node takes
// it (the pool's text_changed hook moves the run that shows the node and
// its fragments by `change`, the new offset less the old, and marks the
// layout dirty from the run's first line). 0 done; LAYOUT_TEXT_REBUILD when
// no single run shows the node's text (none was built, or the text grew
// into several while it was parsed) or no hook is installed: the caller
// then builds the node again.
int32_t Doc_LayoutTextChanged(LayoutBinding* binding, CellRef text_node, int32_t offset,
                              int32_t length, int32_t change);
