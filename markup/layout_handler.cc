/*
 * Forwards layout work and DOM changes from a frame's binding to the slots of the handler bound to
 * it, answering with a fixed value when the handler or slot is absent. Binding fills the shared
 * LayoutBinding and lets the handler refuse it; unbinding releases it. Stepping runs the handler
 * under a re-entry flag and turns a failed parse into a final result. Inserting, replacing and
 * removing nodes are followed by a step when they succeed, while the other changes only pass on
 * the slot's answer. Frame services are reached through the hooks of the document's pool.
 */
#include "markup/layout_handler.h"

#include <cstring>

namespace {

// The hooks hang off the bound document, so a binding without a document or pool has none, and
// callers must handle null.
const DocFrameHooks* FramesOf(const LayoutBinding* binding) {
  if (binding->document == nullptr || binding->document->pool == nullptr) return nullptr;
  return binding->document->pool->frames;
}

// After a DOM change the handler made, the change is laid out at once.
int32_t StepAfter(LayoutBinding* binding, int32_t result) {
  // Only a result of 0 triggers the step, and the step's own result is dropped: the caller learns
  // how the edit went, not how far layout got. If the edit came from inside a running step, the
  // engine flag makes this nested step return at once.
  if (result == 0) Doc_LayoutHandlerStep(binding);
  return result;
}

}  // namespace

// Zeroing makes every slot null, so the wrappers give their defaults until a document type fills
// them in. It also leaves kind equal to LAYOUT_KIND_HTML, so other types must set it.
void Doc_LayoutHandlerClear(LayoutHandler* handler) { std::memset(handler, 0, sizeof *handler); }

// Returns 1 when the handler accepts the binding. On refusal only the handler pointer is cleared
// again; the document, tree and frame stay set.
int Doc_LayoutHandlerBind(LayoutBinding* binding, LayoutHandler* handler, DocumentRecord* record,
                          void* frame) {
  binding->handler = handler;
  binding->document = record;
  binding->tree = record != nullptr ? &record->tree : nullptr;
  binding->frame = frame;
  binding->viewport = nullptr;
  binding->target = nullptr;
  binding->platform = nullptr;
  binding->renderTree = nullptr;
  const DocFrameHooks* frames = FramesOf(binding);
  // The hook runs after the viewport, target, platform and render tree are nulled, so values it
  // stores there survive. The type words and state are cleared after it but before the handler's
  // bind, which can therefore initialise them.
  if (frames != nullptr && frames->bind_layout != nullptr && frame != nullptr)
    frames->bind_layout(frames->context, frame, binding);
  binding->typeWords[0] = binding->typeWords[1] = binding->typeWords[2] = 0;
  binding->state = 0;
  if (handler == nullptr || handler->bind == nullptr || !handler->bind(binding, handler, record, frame)) {
    binding->handler = nullptr;
    return 0;
  }
  return 1;
}

void Doc_LayoutHandlerUnbind(LayoutBinding* binding, int32_t mode) {
  if (binding->handler != nullptr && binding->handler->release != nullptr)
    binding->handler->release(binding, mode);
  // The pointer is cleared only after release, which may still need it. A second unbind then does
  // nothing.
  binding->handler = nullptr;
}

void Doc_LayoutHandlerStop(LayoutBinding* binding) {
  if (binding->handler != nullptr && binding->handler->stop != nullptr) binding->handler->stop(binding);
}

uint32_t Doc_LayoutHandlerStep(LayoutBinding* binding) {
  LayoutHandler* handler = binding->handler;
  if (handler == nullptr || handler->step == nullptr) return 1;
  const DocFrameHooks* frames = FramesOf(binding);
  // A blocked render tree ends the step before the engine flag is touched, so there is nothing to
  // undo on this return.
  if (frames != nullptr && frames->render_tree_blocked != nullptr && binding->renderTree != nullptr &&
      frames->render_tree_blocked(frames->context, binding->renderTree))
    return 0;
  uint32_t* engine_flags =
      frames != nullptr && frames->engine_flags != nullptr
                               ? frames->engine_flags(frames->context, binding->frame)
                               : nullptr;
  // A step re-entered through a host or script callback does nothing.
  if (engine_flags != nullptr && (*engine_flags & LAYOUT_ENGINE_IN_STEP)) return 0;
  // The bit is set only once the test above has passed, and must be cleared as soon as the handler
  // returns: left set, it would make each later step on this engine return 0 without doing any
  // work.
  if (engine_flags != nullptr) *engine_flags |= LAYOUT_ENGINE_IN_STEP;
  uint32_t result = handler->step(binding);
  if (engine_flags != nullptr) *engine_flags &= ~LAYOUT_ENGINE_IN_STEP;
  // While the handler still has work, a failed parse is not looked at; the checks below wait for a
  // step that reports no more.
  if (result & LAYOUT_STEP_MORE) return result;
  DocumentRecord* record = binding->document;
  // Both bits must be set. A document that has only ended, or only failed so far, passes the
  // handler's result through unchanged.
  if (record == nullptr || (record->flags & (DOC_ENDED | DOC_FAILED)) != (DOC_ENDED | DOC_FAILED))
    return result;
  // The parse failed. A layout that lags it (its slice ended before it
  // caught up) still has the parsed part to lay out: answering "done" now
  // would leave the frame finished with its page half built, never stepped
  // again. A tree the parse closed is laid out to its end by the handler's
  // own steps; one left open no longer grows, so the layout ends with what
  // it built, as at a stop, and its next steps finish it.
  if (result == 0 && binding->tree != nullptr && (binding->tree->flags & DOM_TREE_COMPLETE))
    return 0;
  if (!(binding->state & LAYOUT_STATE_STOPPED)) {
    // The bit is set before the stop call, so a step made from inside the stop slot cannot stop
    // the layout again. Binding clears it, so a new document starts unstopped.
    binding->state |= LAYOUT_STATE_STOPPED;
    Doc_LayoutHandlerStop(binding);
  }
  // This replaces the handler's own result. A layout answering LAYOUT_STEP_WAITING for a failed
  // document, for example, is stopped and reported as ended and failed rather than as waiting.
  return DOC_ENDED | DOC_FAILED;
}

int32_t Doc_LayoutNodesInserting(LayoutBinding* b, CellRef parent, CellRef ref, CellRef node) {
  if (b->handler == nullptr || b->handler->nodesInserting == nullptr) return -1;
  // Unlike the insert, replace and remove wrappers, this one runs no layout step after the slot
  // returns.
  return b->handler->nodesInserting(b, parent, ref, node);
}

int32_t Doc_LayoutNodeRemoved(LayoutBinding* b, CellRef node, int freed, int notify) {
  if (b->handler == nullptr || b->handler->nodeRemoved == nullptr) return -1;
  return b->handler->nodeRemoved(b, node, freed, notify);
}

int Doc_LayoutMayFreeNode(LayoutBinding* b, CellRef node) {
  if (b->handler == nullptr || b->handler->mayFreeNode == nullptr) return 1;
  // The slot takes the node twice, as node and same; the wrapper passes one reference for both, as
  // do the parse and busy tests below.
  return b->handler->mayFreeNode(b, node, node);
}

int32_t Doc_LayoutInsertNodes(LayoutBinding* b, CellRef parent, CellRef ref, CellRef first,
                              CellRef last) {
  if (b->handler == nullptr || b->handler->insertNodes == nullptr) return -1;
  return StepAfter(b, b->handler->insertNodes(b, parent, ref, first, last));
}

int32_t Doc_LayoutReplaceNodes(LayoutBinding* b, intptr_t x, intptr_t y, intptr_t z) {
  if (b->handler == nullptr || b->handler->replaceNodes == nullptr) return -1;
  return StepAfter(b, b->handler->replaceNodes(b, x, y, z));
}

int32_t Doc_LayoutReplaceWithFragment(LayoutBinding* b, CellRef target, int outer,
                                      CellRef fragment, intptr_t script) {
  if (b->handler == nullptr || b->handler->replaceWithFragment == nullptr) return -1;
  // The slot's result goes back without a step, even when it is 0, so any layout of the new
  // content is left to the slot or to a later step.
  return b->handler->replaceWithFragment(b, target, outer, fragment, script);
}

int32_t Doc_LayoutRemoveNodes(LayoutBinding* b, CellRef parent, CellRef first, CellRef last) {
  if (b->handler == nullptr || b->handler->removeNodes == nullptr) return -1;
  return StepAfter(b, b->handler->removeNodes(b, parent, first, last));
}

int32_t Doc_LayoutRestyle(LayoutBinding* b, CellRef node, uint32_t flags) {
  if (b->handler == nullptr || b->handler->restyle == nullptr) return -1;
  return b->handler->restyle(b, node, flags);
}

int32_t Doc_LayoutSetAttribute(LayoutBinding* b, CellRef element, const NameRef* name,
                               const char* value, int32_t length) {
  if (b->handler == nullptr || b->handler->setAttribute == nullptr) return -10;
  return b->handler->setAttribute(b, element, name, value, length);
}

int32_t Doc_LayoutRemoveAttribute(LayoutBinding* b, CellRef element, int32_t vocabulary,
                                  const void* attr_info) {
  if (b->handler == nullptr || b->handler->removeAttribute == nullptr) return -10;
  return b->handler->removeAttribute(b, element, vocabulary, attr_info);
}

int Doc_LayoutIsParseNode(LayoutBinding* b, CellRef node) {
  if (b->handler == nullptr || b->handler->isParseNode == nullptr) return 0;
  return b->handler->isParseNode(b, node, node);
}

int Doc_LayoutIsNodeBusy(LayoutBinding* b, CellRef node) {
  if (b->handler == nullptr || b->handler->isNodeBusy == nullptr) return 0;
  return b->handler->isNodeBusy(b, node, node);
}

int Doc_LayoutIsNodeBusy2(LayoutBinding* b, CellRef node) {
  if (b->handler == nullptr || b->handler->isNodeBusy2 == nullptr) return 0;
  return b->handler->isNodeBusy2(b, node, node);
}

int32_t Doc_LayoutTextChanged(LayoutBinding* b, CellRef text_node, int32_t offset, int32_t length,
                              int32_t change) {
  const DocFrameHooks* frames = FramesOf(b);
  // This path uses the frame hook rather than a handler slot, so it works the same whether or not
  // a handler is bound. A zero answer from the hook means that it moved nothing, and becomes
  // LAYOUT_TEXT_REBUILD.
  if (frames == nullptr || frames->text_changed == nullptr || b->renderTree == nullptr ||
      !frames->text_changed(frames->context, b, text_node, offset, length, change))
    return LAYOUT_TEXT_REBUILD;
  return 0;
}
