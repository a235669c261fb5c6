/*
 * Builds one HTML page out of the documents selected in a list, parsing them one at a time into
 * the same tree. Begin makes a detached root with a head and a body; Step then opens a nested
 * parse session for each selected document, and FinishEntry moves what that session built into a
 * section of the waiting body and empties the document node for the next one. ClosePage puts the
 * head and body under a single html element, whether the selection ran out, a document failed or
 * Finish cut the work short. The state shared by these steps lives in MultiDocInstance, and End
 * must run last to release what is left.
 */
#include "markup/multi_doc.h"

#include <cstdio>
#include <initializer_list>
#include <new>

#include "markup/doc_list.h"
#include "markup/dom_builder.h"
#include "markup/html_builder.h"
#include "markup/html_elements.names.h"
#include "markup/html_attrs.names.h"
#include "markup/vocabulary.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/mime.h"
#include "port/clock.h"

namespace {

// ClosePage sets kDone so that it does its work once. A failed page carries both bits, which is
// why Step tests kFailed first: testing kDone first would report a plain end.
enum : uint32_t { kDone = 1, kFailed = 2 };

struct MultiDocInstance {
  // Must stay the first member: Self casts the ParserInstance pointer straight to this struct.
  ParserInstance base;
  uint32_t flags;               // kDone, kFailed
  DocTypeHandler* sub_handler;  // of the document being parsed
  // Allocated once in Begin, cleared and reused for each document, deleted in End.
  ParserInstanceRoom* sub;      // its parse
  // True from a successful Doc_SessionBegin until FinishEntry or End, so the session is ended and
  // its load released exactly once.
  bool running;                 // a document is being parsed
  // An index into the selection, not a list position. With positions 2 and 5 selected, next 1
  // stands for position 5.
  int32_t next;                 // the selection's next document
  int32_t finished;             // documents moved into the page
  LoadHandle entry_load;        // the document being parsed, or 0
  DocList* list;
  // Becomes 0 when the page closes, which tells End that there is nothing left here to free.
  CellRef viewer_root;          // holds the page's head and body until the page closes
  CellRef head;
  CellRef body;
  CellRef section;              // of the document being parsed
};
static_assert(sizeof(MultiDocInstance) <= DOC_PARSER_ROOM, "the instance fits its room");

MultiDocInstance* Self(ParserInstance* instance) {
  return reinterpret_cast<MultiDocInstance*>(instance);
}
MultiDocHandler* HandlerOf(ParserInstance* instance) {
  return reinterpret_cast<MultiDocHandler*>(instance->handler);
}
TreeStore* StoreOf(ParserInstance* instance) {
  return &instance->tree->store;
}
TreeLinks* Links(ParserInstance* instance, CellRef node) {
  return Coll_TreeLinks(StoreOf(instance), node);
}

CellRef NewElement(DomTree* tree, const HtmlElementInfo* info) {
  // A missing element record gives the same 0 as a failed creation, so callers have one value to
  // test.
  return info ? Doc_NewHtmlElement(tree, info, 0, -1) : 0;
}
CellRef NewTag(DomTree* tree, int32_t tag) {
  return NewElement(tree, Doc_HtmlElementInfoAt(nullptr, tag));
}

int SetAttribute(DomTree* tree, CellRef node, const HtmlAttrRecord* info, const char* value,
                 int32_t length) {
  if (!info) return 0;
  NameRef name;
  Doc_NameRefInitIndexed(&name, Doc_HtmlVocabularyOf(tree), info);
  return Doc_SetAttribute(tree, node, &name, value, length, 0);
}

int Append(ParserInstance* instance, CellRef parent, CellRef node) {
  // A node of 0 counts as a failed append, so the result of a creation can be passed in unchecked.
  // The reference of 0 puts the node last.
  return node != 0 && Coll_TreeInsertBefore(StoreOf(instance), parent, 0, node);
}

int32_t HtmlTag(ParserInstance* instance, CellRef node) {
  return Doc_HtmlTagOf(instance->tree, node);
}

// The section a document goes into: system or user by its flags.
CellRef NewSection(ParserInstance* instance, int32_t position) {
  MultiDocInstance* self = Self(instance);
  const uint32_t flags = Doc_DocListFlags(self->list, position, 0, DOC_LIST_FLAGS_READ);
  return NewElement(instance->tree, Doc_HtmlPseudoElement((flags & DOC_LIST_SYSTEM)
                                                              ? HTML_PSEUDO_VIEWER_SYSTEM
                                                              : HTML_PSEUDO_VIEWER_USER));
}

// Starts the selection's next document: 1, or 0 when its type has no
// builder, its document cannot be opened or memory ran out.
int StartEntry(ParserInstance* instance) {
  MultiDocInstance* self = Self(instance);
  const int32_t position = Doc_DocListSelected(self->list, self->next);
  const int32_t type = Doc_DocListType(self->list, position);
  auto* sub_handler = static_cast<DocTypeHandler*>(
      Doc_MultiDocFindHandler(&HandlerOf(instance)->slots, type, nullptr));
  // Tested before the load is opened and the section made, so there is nothing to undo.
  if (!sub_handler) return 0;
  LoadHandle load = nullptr;
  if (Doc_DocListOpen(self->list, position, &load) != 0 || !load) return 0;
  const CellRef section = NewSection(instance, position);
  if (!section || !Append(instance, self->body, section)) {
    if (section) Doc_FreeNode(instance->tree, section);
    Load_ReleaseHandle(load);
    return 0;
  }
  *self->sub = ParserInstanceRoom{};
  // The nested session gets this page's own document and tree, so it builds under the document
  // node. If it cannot begin, only the load is released: the section already hangs in the body,
  // and with running still false FinishEntry will skip this document.
  if (!Doc_SessionBegin(&self->sub->base, sub_handler, load, instance->document, instance->tree)) {
    Load_ReleaseHandle(load);
    return 0;
  }
  self->section = section;
  self->sub_handler = sub_handler;
  self->entry_load = load;
  self->running = true;
  return 1;
}

// Moves every child of `from` to the end of `to`.
void MoveChildren(ParserInstance* instance, CellRef from, CellRef to) {
  // The first child is read afresh on each pass, because inserting it under `to` takes it out of
  // `from`; that is also what ends the loop.
  while (CellRef child = Links(instance, from)->first_child)
    Coll_TreeInsertBefore(StoreOf(instance), to, 0, child);
}

// The document built under the document node goes into its section: its
// body's content and attributes, with flag 0x40 its title into the page's
// head; everything else it built is freed.
void FinishEntry(ParserInstance* instance) {
  MultiDocInstance* self = Self(instance);
  // Fail and Finish call this whether or not a document is being parsed.
  if (!self->running) return;
  self->running = false;
  Doc_SessionEnd(&self->sub->base);
  Load_ReleaseHandle(self->entry_load);
  self->entry_load = nullptr;
  self->finished++;
  DomTree* tree = instance->tree;
  const int32_t position = Doc_DocListSelected(self->list, self->next);
  const uint32_t flags = Doc_DocListFlags(self->list, position, 0, DOC_LIST_FLAGS_READ);
  const CellRef root = Doc_RootElement(tree);
  // The parts themselves stay in place and only their children move, so a part's next link is
  // still good after the body of the loop. Without a root element the section gets nothing but its
  // index.
  for (CellRef part = root ? Links(instance, root)->first_child : 0; part != 0;
       part = Links(instance, part)->next) {
    const int32_t tag = HtmlTag(instance, part);
    // A head without the flag matches neither branch and is freed with the rest of the document
    // below.
    if (tag == HTML_TAG_HEAD && (flags & DOC_LIST_MERGE_HEAD)) {
      for (CellRef c = Links(instance, part)->first_child, next; c != 0; c = next) {
        // Read before Append, which relinks the title under the page's head.
        next = Links(instance, c)->next;
        if (HtmlTag(instance, c) == HTML_TAG_TITLE) Append(instance, self->head, c);
      }
    } else if (tag != HTML_TAG_HEAD) {
      MoveChildren(instance, part, self->section);
      auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(tree, part));
      if (tag == HTML_TAG_BODY && payload->attrs != 0) {
        Doc_MergeAttributes(tree, self->section, payload->attrs);
      }
    }
  }
  // The section's place in the list, after what its document gave it.
  char index[16];
  // The longest int32_t takes 11 characters and a terminator, so 16 bytes hold it and n is the
  // full length.
  const int n = std::snprintf(index, sizeof index, "%d", position);
  SetAttribute(tree, self->section, Doc_HtmlPseudoAttr(HTML_PSEUDO_ATTR_CONTENT_INDEX), index, n);
  // The document node has to be empty before the next document starts, or Doc_RootElement could
  // find this one's root again. The section is not touched, since it hangs under viewer_root.
  while (CellRef child = Links(instance, tree->store.root)->first_child) {
    Coll_TreeDetach(StoreOf(instance), child);
    Doc_FreeNode(tree, child);
  }
  self->section = 0;
}

// The page becomes an html element holding its head and body, once.
uint32_t ClosePage(ParserInstance* instance, uint32_t result) {
  MultiDocInstance* self = Self(instance);
  // Later calls hand back the result they were given, so Finish may follow a page that Step has
  // closed.
  if (self->flags & kDone) return result;
  self->flags |= kDone;
  DomTree* tree = instance->tree;
  const CellRef html = NewTag(tree, HTML_TAG_HTML);
  if (html && Coll_TreeInsertBefore(&tree->store, tree->store.root,
                                    Links(instance, tree->store.root)->first_child, html)) {
    // Both must move out before viewer_root is freed, since freeing it takes whatever still hangs
    // under it.
    Append(instance, html, self->head);
    Append(instance, html, self->body);
    Doc_FreeNode(tree, self->viewer_root);
  } else {
    if (html) Doc_FreeNode(tree, html);
    // Out of memory: the page shows what it has under ViewerRoot.
    Append(instance, tree->store.root, self->viewer_root);
    self->flags |= kFailed;
    result = DOC_STEP_ENDED | DOC_STEP_FAILED;
  }
  // These nodes now belong to the tree; End would otherwise treat them as still its own.
  self->viewer_root = self->head = self->body = 0;
  Doc_SessionMarkStarted(instance);
  // Step clears this flag after every nested step. It stays set from here on, because Step returns
  // early once kDone is set.
  tree->flags |= DOM_TREE_COMPLETE;
  Doc_SetParseEvent(tree, tree->store.root, 0);
  return result;
}

uint32_t Fail(ParserInstance* instance) {
  Self(instance)->flags |= kFailed;
  // What the failed document had built so far is kept: it goes into its section before the page
  // closes.
  FinishEntry(instance);
  return ClosePage(instance, DOC_STEP_ENDED | DOC_STEP_FAILED);
}

int Begin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load, DocumentRecord*,
          DomTree* tree, int) {
  MultiDocInstance* self = Self(instance);
  DocList* list = Doc_DocListOfLoad(load, reinterpret_cast<MultiDocHandler*>(handler)->lists);
  // A negative position marks the end of the selection, so an empty selection is refused here.
  if (!list || Doc_DocListSelected(list, 0) < 0) return 0;
  auto* sub = new (std::nothrow) ParserInstanceRoom{};
  if (!sub) return 0;
  Doc_SetMimeType(tree, MIME_TEXT_HTML);
  const CellRef root = NewElement(tree, Doc_HtmlPseudoElement(HTML_PSEUDO_VIEWER_ROOT));
  const CellRef head = NewTag(tree, HTML_TAG_HEAD);
  const CellRef body = NewTag(tree, HTML_TAG_BODY);
  const bool ok = root && head && body && Append(instance, root, head) &&
                  Append(instance, root, body) &&
                  SetAttribute(tree, body, Doc_HtmlAttrInfoAt(0, 0, nullptr, HTML_ATTR_MARGINHEIGHT),
                               "0", 1) &&
                  SetAttribute(tree, body, Doc_HtmlAttrInfoAt(0, 0, nullptr, HTML_ATTR_MARGINWIDTH),
                               "0", 1);
  if (!ok) {
    // The chain above stops at its first failure. If appending the body failed, the head goes with
    // root while the body has to be freed by itself.
    for (CellRef node : {head, body}) {
      if (node && !Coll_TreeIsAttached(&tree->store, node)) Doc_FreeNode(tree, node);
    }
    if (root) Doc_FreeNode(tree, root);  // with what was appended
    delete sub;
    return 0;
  }
  self->flags = 0;
  self->sub = sub;
  self->running = false;
  self->next = 0;
  self->finished = 0;
  self->entry_load = nullptr;
  self->list = list;
  self->viewer_root = root;
  self->head = head;
  self->body = body;
  self->section = 0;
  Doc_SetParseEvent(tree, tree->store.root, 1);
  return 1;
}

uint32_t Step(ParserInstance* instance) {
  MultiDocInstance* self = Self(instance);
  if (self->flags & kFailed) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  if (self->flags & kDone) return DOC_STEP_ENDED;
  const int32_t budget = Doc_HandlerBudget(instance->handler);
  const uint32_t start = Port_GetEngineTicks();
  DomTree* tree = instance->tree;
  for (;;) {
    if (!self->running) {
      // Tested at the start of a pass, so when the budget ran out after the last document the next
      // Step closes the page.
      if (Doc_DocListSelected(self->list, self->next) < 0) return ClosePage(instance, DOC_STEP_ENDED);
      if (!StartEntry(instance)) return Fail(instance);
    }
    const uint32_t result = Doc_SessionStep(&self->sub->base);
    // Each document records its own charset, and nothing is laid out
    // before the page closes: the page is complete only then.
    Doc_SetParseEvent(tree, tree->store.root, 1);
    tree->flags &= ~uint32_t{DOM_TREE_TEXT_CHARSET | DOM_TREE_COMPLETE};
    if (result == (DOC_STEP_ENDED | DOC_STEP_FAILED)) return Fail(instance);
    // The nested parse is not over: running stays true and the next Step resumes the same session.
    if (result != DOC_STEP_ENDED) return 0;
    FinishEntry(instance);
    // Advanced only after FinishEntry, which still uses next to look up the document's position
    // and flags.
    self->next++;
    // The budget is checked between documents; a negative one sets no limit, and 0 ends the call
    // after one finished document. The unsigned subtraction survives a wrap of the tick counter:
    // from 0xFFFFFFF0 to 0x10 is 32 ticks.
    if (budget >= 0 && int32_t(Port_GetEngineTicks() - start) >= budget) return 0;
  }
}

// Ends the page early: the running document keeps what it has built, and selected documents not
// yet started are left out.
void Finish(ParserInstance* instance) {
  MultiDocInstance* self = Self(instance);
  if (self->running) Doc_SessionFinish(&self->sub->base);
  FinishEntry(instance);
  ClosePage(instance, DOC_STEP_ENDED);
}

void End(ParserInstance* instance) {
  MultiDocInstance* self = Self(instance);
  // Unlike FinishEntry, this drops the running document without moving its content into the
  // section.
  if (self->running) {
    self->running = false;
    Doc_SessionEnd(&self->sub->base);
    Load_ReleaseHandle(self->entry_load);
    self->entry_load = nullptr;
  }
  if (self->viewer_root) {
    DomTree* tree = instance->tree;
    // Reached with a root only if the page never closed. An attached root is left to the tree.
    if (!Coll_TreeIsAttached(&tree->store, self->viewer_root)) Doc_FreeNode(tree, self->viewer_root);
    self->viewer_root = self->head = self->body = 0;
  }
  // Comes after the session has ended, because the session lives in this room.
  delete self->sub;
  self->sub = nullptr;
}

void Stop(ParserInstance* instance) {
  MultiDocInstance* self = Self(instance);
  // Only passed on: nothing is moved or freed, so Finish or End still has its work to do.
  if (self->running) Doc_SessionStop(&self->sub->base);
}

}  // namespace

int Doc_InitMultiDocBuilder(MultiDocHandler* handler, const ContentGroupClass* lists,
                            SchemeRegistry* schemes, const TextOptions* text_options,
                            ResolverCallbacks* resolver_callbacks,
                            const VocabularyRegistry* vocabularies, const intptr_t* settings) {
  *handler = MultiDocHandler{};
  Doc_InitHandlerBase(&handler->base, schemes, text_options, resolver_callbacks, vocabularies,
                      settings);
  // Set after the base is initialised, so that these entries are the ones that stand.
  handler->base.begin = Begin;
  handler->base.step = Step;
  handler->base.finish = Finish;
  handler->base.end = End;
  handler->base.stop = Stop;
  handler->base.prepareConverter = Doc_HtmlPrepareConverter;
  Doc_InitHandlerSlots(&handler->slots);
  // Only the pointer is kept and Begin reads it for every page, so the class must outlive the
  // handler.
  handler->lists = lists;
  return 1;
}

void Doc_TermMultiDocBuilder(MultiDocHandler* handler) {
  Doc_HandlerBaseRelease(&handler->base);
}
