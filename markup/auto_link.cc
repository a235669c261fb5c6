/*
 * Turns received text into tree nodes, either as an HTML page whose pre element holds the text and
 * its links, or as a flat list of run records. The load's reader hands bytes on to WriteText,
 * which runs them through a matcher filter into a sink; the sink's writer, DispatchMatch, picks an
 * action by pattern id, and the action appends nodes under the instance's current element or its
 * runs node. Begin has to open the pipe before text is written, and end or stop releases it. The
 * ENDED, SUSPENDED and FAILED flags link these steps: once one is set, the page's consumer takes
 * no more text.
 */
#include "markup/auto_link.h"

#include <cstring>

#include "base/bytes.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "net/load_jobs.h"
#include "net/mime.h"

namespace {

constexpr int32_t kHrefId = 50;          // the HTML attribute href
constexpr int32_t kAnchorId = 0;         // the HTML element a
// Page text is stored with its tabs expanded, so the stored length can differ from the length
// passed in. The run scanner stores with DOM_STORE_KEEP alone.
constexpr uint32_t kTextStore = DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS;

// Works because the ParserInstance is the first member of AutoLinkInstance, so both have the same
// address.
AutoLinkInstance* Self(ParserInstance* instance) {
  return reinterpret_cast<AutoLinkInstance*>(instance);
}

// ---- The pipe ----

int DispatchMatch(PipeSink* sink, const FilterToken* token, void* argument) {
  // OpenPipe gives the sink the address of actions.writer. That field comes first in
  // AutoLinkActions, so the same address is the whole table; moving the field would break this
  // cast.
  auto* actions = reinterpret_cast<const AutoLinkActions*>(sink->writer);
  for (int32_t i = 0; i < actions->count; i++) {
    if (actions->entries[i].patternId != static_cast<uint32_t>(token->kind)) continue;
    if (actions->entries[i].action == nullptr) return 4;
    return actions->entries[i].action(static_cast<ParserInstance*>(argument), token);
  }
  return 0;  // an id without an entry is passed over
}

// Returns 0 with filter left null when the matcher gives no instance; the other functions read a
// null filter as "no pipe". The source starts empty, and WriteText points it at real bytes before
// running the pump.
int OpenPipe(AutoLinkInstance* self, AutoLinkHandler* handler) {
  self->filter = Strm_NewFilter(&handler->matcher.base);
  if (self->filter == nullptr) return 0;
  Strm_InitSink(&self->sink, &handler->actions.writer);
  // The last argument comes back to DispatchMatch as its untyped argument and from there to the
  // actions as their instance.
  Strm_InitPump(&self->pump, self->filter, &self->sink, self);
  Strm_InitSource(&self->source, nullptr, 0, -1, 0);
  return 1;
}

// The null filter marks a released pipe, so a second call does nothing, as when a failed begin is
// followed by end. The pump goes before the sink and the filter it was set up with.
void ClosePipe(AutoLinkInstance* self) {
  if (self->filter == nullptr) return;
  Strm_TermPump(&self->pump);
  Strm_TermSink(&self->sink);
  Strm_DeleteFilter(self->filter);
  self->filter = nullptr;
}

// The bytes a write takes: whole lines, or everything with the final flag.
int32_t WholeLines(const char* bytes, int32_t length, int final) {
  if (final) return length;
  // "ab\r\ncd" gives 4, the place after the line feed. "ab\r" gives 0: the CR is set aside and no
  // earlier line end is found, so these bytes wait for the next write.
  int32_t end = length;
  if (end > 0 && bytes[end - 1] == '\r') end--;  // may be the first half of CR LF
  while (end > 0 && bytes[end - 1] != '\n' && bytes[end - 1] != '\r') end--;
  return end;
}

int32_t WriteText(ParserInstance* instance, const char* bytes, int32_t length, int32_t charset,
                  int final) {
  AutoLinkInstance* self = Self(instance);
  if (self->filter == nullptr) return -1;
  int32_t usable = WholeLines(bytes, length, final);
  // Answering 0 leaves the bytes with the reader until a line end arrives. An empty write with the
  // final flag goes on instead, since the pump has to see the end of the text for ENDED to be set.
  if (usable == 0 && !final) return 0;
  self->charset = charset;
  // The matcher's recognisers keep their places as offsets into the bytes
  // they were given, and each write brings other bytes (the rest of a text
  // the last one left unread among them): the matcher starts afresh on
  // them. Whole lines are written, and no match spans a line end.
  auto* handler = reinterpret_cast<AutoLinkHandler*>(instance->handler);
  // Without recognisers there are no such places to go stale, and the same filter serves the whole
  // text.
  if (handler->matcher.registration_count > 0) {
    ClosePipe(self);
    if (!OpenPipe(self, handler)) {
      self->flags |= AUTOLINK_FAILED;
      return -1;
    }
  }
  // With the final flag WholeLines returns the full length, so the source is marked as the last
  // one exactly when final is set.
  Strm_InitSource(&self->source, reinterpret_cast<uint8_t*>(const_cast<char*>(bytes)), usable,
                  charset, final && usable == length);
  int result = Strm_RunPump(&self->pump, &self->source, Doc_HandlerBudget(instance->handler));
  int32_t consumed = Strm_SourceWindow(&self->source)->read;
  // The last bytes taken with the final flag end the text even when the
  // budget ran out on the step that took them.
  if (result == STRM_PUMP_PAUSED && final && usable == length && consumed == usable)
    result = STRM_PUMP_DONE;
  switch (result) {
    case STRM_PUMP_DONE:
      self->flags |= AUTOLINK_ENDED;
      return consumed;
    case STRM_PUMP_PAUSED:
      // What the budget left unread is offered again by the reader.
      return consumed;
    case STRM_PUMP_SUSPENDED:
      // Suspended and failed both answer -1; the flag is what tells them apart afterwards.
      self->flags |= AUTOLINK_SUSPENDED;
      return -1;
    default:
      self->flags |= AUTOLINK_FAILED;
      return -1;
  }
}

// ---- The document ----

const Vocabulary* HtmlVocabulary(ParserInstance* instance) {
  return Doc_SessionVocabulary(instance, VOCAB_HTML);
}

// Appends an element of HTML id `id` under current and enters it.
CellRef OpenElement(ParserInstance* instance, const void* info, CellRef attrs, int32_t word) {
  AutoLinkInstance* self = Self(instance);
  DomTree* tree = instance->tree;
  const Vocabulary* html = HtmlVocabulary(instance);
  // Returning 0 here or below leaves current where it was and the attribute list with the caller,
  // which has to free it.
  if (html == nullptr || info == nullptr) return 0;
  NameRef name;
  Doc_NameRefInitIndexed(&name, html, info);
  CellRef node = Doc_NewElement(tree, &name, attrs, word);
  if (node == 0) return 0;
  Doc_AppendChild(tree, self->current, node);
  // From here on text and elements go inside the new node until Doc_AutoLinkClose moves current
  // back to its parent.
  self->current = node;
  Doc_SetParseEvent(tree, node, 1);
  return node;
}

// These elements carry no attributes, and -1 stands where an anchor passes its source offset.
CellRef OpenTag(ParserInstance* instance, const char* tag) {
  return OpenElement(instance, Doc_LookupHtmlTag(tag, Str_Length(tag)), 0, -1);
}

// Closes from the innermost element outwards, one parent per turn, until the root is reached. A
// second call finds nothing open and just repeats the closing event of the root.
void CloseAll(ParserInstance* instance) {
  AutoLinkInstance* self = Self(instance);
  DomTree* tree = instance->tree;
  while (self->current != 0 && self->current != tree->store.root) Doc_AutoLinkClose(instance);
  self->current = tree->store.root;
  Doc_SetParseEvent(tree, tree->store.root, 0);
}

// Stores text and appends it under `parent`, growing a plain text node
// that ends where the new span begins instead of adding another.
CellRef AppendRun(DomTree* tree, CellRef parent, const char* text, int32_t length) {
  int32_t offset, stored;
  if (!Doc_StoreText(tree, text, length, kTextStore, &offset, &stored)) return 0;
  CellRef last = Coll_TreeLastChild(&tree->store, parent);
  if (last != 0 && Doc_NodeType(tree, last) == &kDomTextType) {
    auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(tree, last));
    // A node at offset 100 with length 20 ends at 120; a span of 5 bytes stored at 120 makes it 25
    // long. A span stored elsewhere, or one that follows an anchor, gets a node of its own.
    if (p->offset + p->length == offset) {
      p->length += stored;
      return last;
    }
  }
  CellRef node = Doc_NewTextNode(tree, offset, stored);
  if (node == 0) return 0;
  Doc_AppendChild(tree, parent, node);
  return node;
}

uint32_t AutoLinkConsumer(LoadHandle, const char* data, int32_t* length, int32_t, int32_t charset,
                          int final, intptr_t user) {
  auto* instance = reinterpret_cast<ParserInstance*>(user);
  AutoLinkInstance* self = Self(instance);
  // The length is left as it came, so bytes offered after the end count as taken.
  if (self->flags & AUTOLINK_ENDED) return READER_FINISHED;
  if (self->flags & (AUTOLINK_SUSPENDED | AUTOLINK_FAILED)) {
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  Doc_SessionMarkStarted(instance);
  int32_t n = *length;
  int32_t r = Doc_SessionWrite(instance, data, n, data, charset, final);
  if (r < 0) {
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  *length = r < n ? r : n;
  // WriteText sets the flag during the write above, so this is the one call that sees the text
  // end: it closes the open elements and marks the tree complete.
  if (self->flags & AUTOLINK_ENDED) {
    CloseAll(instance);
    instance->tree->flags |= DOM_TREE_COMPLETE;
    return READER_FINISHED;
  }
  return 0;
}

// Builds html with an empty head, then body and pre, and leaves current at pre so that the text
// lands there. The filter is nulled before OpenPipe so that a failure leaves a state ClosePipe can
// read.
int AutoLinkBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle, DocumentRecord*,
                  DomTree* tree, int) {
  AutoLinkInstance* self = Self(instance);
  auto* h = reinterpret_cast<AutoLinkHandler*>(handler);
  self->linkLimit = h->linkLimit;
  self->linkCount = 0;
  self->flags = 0;
  self->filter = nullptr;
  self->runs = 0;
  if (!OpenPipe(self, h)) return 0;
  // Takes the place of the reader's base consumer because the page must be closed and marked
  // complete when its text ends; RunBegin keeps the base one.
  instance->reader.consumer = AutoLinkConsumer;
  // Shown as an HTML page, whatever type the load has.
  self->current = Doc_SetMimeType(tree, MIME_TEXT_HTML);
  bool ok = OpenTag(instance, "html") != 0 && OpenTag(instance, "head") != 0;
  if (ok) {
    // Closes head, so that body becomes its sibling and not its child.
    Doc_AutoLinkClose(instance);
    ok = OpenTag(instance, "body") != 0 && OpenTag(instance, "pre") != 0;
  }
  if (!ok) ClosePipe(self);
  return ok ? 1 : 0;
}

}  // namespace

uint32_t Doc_AutoLinkStep(ParserInstance* instance) {
  uint32_t bits = Load_PumpReader(&instance->reader);
  if (bits & READER_FAILED) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  if (!(bits & READER_FINISHED)) return 0;
  // A load that ends without a byte never reaches the consumer: the page
  // still ends, empty.
  if (!(Self(instance)->flags & (AUTOLINK_ENDED | AUTOLINK_SUSPENDED | AUTOLINK_FAILED))) {
    int32_t none = 0;
    // The length of 0 with the final flag passes through WriteText to the pump, which lets the
    // usual end path close and complete the page.
    uint32_t ended = AutoLinkConsumer(instance->load, "", &none, 0, CS_UTF8, 1,
                                      reinterpret_cast<intptr_t>(instance));
    if (ended & READER_FAILED) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  }
  return DOC_STEP_ENDED;
}

namespace {

void AutoLinkFinish(ParserInstance* instance) {
  // A line still waiting for its end is shown with what was parsed.
  ContentReader* reader = &instance->reader;
  AutoLinkInstance* self = Self(instance);
  // Needs a live pipe and a text that has not ended, been suspended or failed; otherwise the
  // waiting bytes are left alone.
  if (reader->text != nullptr && reader->text_length > 0 && self->filter != nullptr &&
      !(self->flags & (AUTOLINK_ENDED | AUTOLINK_SUSPENDED | AUTOLINK_FAILED))) {
    // The reader holds its text in the storage charset of the charset in effect.
    const TextCharset* charset = &instance->charset;
    int32_t storage = charset->group >= 0 && charset->group < CS_GROUP_COUNT
                          ? Cs_StorageCharset(charset)
                          : CS_UTF8;
    const char* text = static_cast<const char*>(Mem_LockBuffer(reader->text));
    // The final flag makes WholeLines accept the unfinished line. The result is not looked at, as
    // the elements are closed below either way.
    WriteText(instance, text, reader->text_length, storage, 1);
    Mem_UnlockBuffer(reader->text);
    // Marks the bytes as used, so that they are not written a second time.
    reader->text_length = 0;
  }
  CloseAll(instance);
  Self(instance)->flags |= AUTOLINK_ENDED;
}

void ReleasePipe(ParserInstance* instance) {
  // The filter field gets its value in begin, so it is looked at just for a session that was
  // opened.
  if (instance->flags & DOC_SESSION_OPEN) ClosePipe(Self(instance));
}

// ---- Actions ----

int TextAction(ParserInstance* instance, const FilterToken* match) {
  if (!Doc_AutoLinkAppendText(instance, reinterpret_cast<const char*>(match->data), match->length))
    return 3;
  return 0;
}

// A URL serves as both target and label. For the other kinds the target is built first: the phone
// match "555" is labelled "555" and points to "tel:555". The source offset comes from the match's
// address within the text being written.
int LinkAction(ParserInstance* instance, const FilterToken* match) {
  const auto* text = reinterpret_cast<const char*>(match->data);
  int32_t source = Doc_SessionSourceOffset(instance, text);
  if (match->kind == static_cast<int32_t>(AUTOLINK_URL))
    return Doc_AutoLinkEmit(instance, text, match->length, text, match->length, source) ? 0 : 3;
  StrBuf target = Doc_AutoLinkTarget(static_cast<uint32_t>(match->kind), text, match->length);
  if (target == nullptr) return 3;
  int ok = Doc_AutoLinkEmit(instance, static_cast<const char*>(*target), Str_BufLength(target), text,
                            match->length, source);
  Mem_FreeBuffer(target);
  return ok ? 0 : 3;
}

// ---- Text-run scanner ----

CellRef NewRun(DomTree* tree, CellRef parent, uint32_t kind, int32_t offset, int32_t length) {
  CellRef run = Coll_TreeNewNodeZeroed(&tree->store, sizeof(TextRunRecord));
  if (run == 0) return 0;
  auto* r = static_cast<TextRunRecord*>(Coll_TreePayload(&tree->store, run));
  r->kind = kind;
  r->offset = offset;
  r->length = length;
  Coll_TreeInsertBefore(&tree->store, parent, 0, run);
  return run;
}

CellRef NewTextRun(DomTree* tree, CellRef parent, const char* text, int32_t length) {
  int32_t offset, stored;
  if (!Doc_StoreText(tree, text, length, DOM_STORE_KEEP, &offset, &stored)) return 0;
  return NewRun(tree, parent, TEXTRUN_TEXT, offset, stored);
}

// With splitLines set, "ab\r\n\ncd" becomes the text "ab", two breaks and the text "cd"; an empty
// line adds a break but no empty text run. Without it, a match that is not empty becomes one run,
// line ends included.
int RunTextAction(ParserInstance* instance, const FilterToken* match) {
  AutoLinkInstance* self = Self(instance);
  DomTree* tree = instance->tree;
  const auto* text = reinterpret_cast<const char*>(match->data);
  int32_t n = match->length;
  if (!self->splitLines) return n == 0 || NewTextRun(tree, self->runs, text, n) ? 0 : 3;
  int32_t start = 0;
  for (int32_t i = 0; i < n; i++) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    if (i > start && NewTextRun(tree, self->runs, text + start, i - start) == 0) return 3;
    if (NewRun(tree, self->runs, TEXTRUN_BREAK, 0, 0) == 0) return 3;
    // CR LF counts as one break. WholeLines holds back a CR at the end of a write that is not
    // final, so the pair is not split between two writes.
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') i++;
    start = i + 1;
  }
  if (n > start && NewTextRun(tree, self->runs, text + start, n - start) == 0) return 3;
  return 0;
}

// The link record spans the stored target, and its child run spans the text as it was matched.
// Both ways of building the target give a buffer owned here, freed once its bytes are stored.
int RunLinkAction(ParserInstance* instance, const FilterToken* match) {
  AutoLinkInstance* self = Self(instance);
  DomTree* tree = instance->tree;
  const auto* text = reinterpret_cast<const char*>(match->data);
  StrBuf target = match->kind == static_cast<int32_t>(AUTOLINK_URL)
                      ? Str_BufFromBytes(text, match->length)
                      : Doc_AutoLinkTarget(static_cast<uint32_t>(match->kind), text, match->length);
  if (target == nullptr) return 3;
  int32_t offset, stored;
  int ok = Doc_StoreText(tree, static_cast<const char*>(*target), Str_BufLength(target),
                         DOM_STORE_KEEP, &offset, &stored);
  Mem_FreeBuffer(target);
  if (!ok) return 3;
  CellRef link = NewRun(tree, self->runs, TEXTRUN_LINK, offset, stored);
  if (link == 0 || NewTextRun(tree, link, text, match->length) == 0) return 3;
  self->linkCount++;
  return 0;
}

int RunBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle, DocumentRecord*,
             DomTree* tree, int) {
  AutoLinkInstance* self = Self(instance);
  // Saved first because the clearing below wipes the fields after the ParserInstance base, this
  // one included.
  int32_t split = self->splitLines;  // set by the scanner's user before the session
  std::memset(reinterpret_cast<uint8_t*>(self) + sizeof(ParserInstance), 0,
              sizeof(AutoLinkInstance) - sizeof(ParserInstance));
  self->splitLines = split;
  self->linkLimit = reinterpret_cast<AutoLinkHandler*>(handler)->linkLimit;
  // The holder has no payload and is not put under the document's root; the runs are its children.
  self->runs = Coll_TreeNewNodeZeroed(&tree->store, 0);
  if (self->runs == 0) return 0;
  if (!OpenPipe(self, reinterpret_cast<AutoLinkHandler*>(handler))) {
    Coll_TreeFreeSubtree(&tree->store, self->runs);
    self->runs = 0;
    return 0;
  }
  return 1;  // the base consumer writes everything offered
}

// Run records need no closing, so finishing just sets the flag.
void RunFinish(ParserInstance* instance) { Self(instance)->flags |= AUTOLINK_ENDED; }

// Also the clean-up of a failed InitCommon, when the action table may be partly filled or still
// empty.
void TermCommon(AutoLinkHandler* handler) {
  Strm_TermKeyValueFilter(&handler->matcher);
  Mem_Free(handler->actions.entries);
  handler->actions.entries = nullptr;
  handler->actions.count = 0;
}

// The shared set-up of both handlers: their begin and finish, the text
// action of id 0 and the link action of ids 1-3.
int InitCommon(AutoLinkHandler* handler, SchemeRegistry* schemes, const TextOptions* text_options,
               ResolverCallbacks* resolver_callbacks,
               const VocabularyRegistry* vocabularies, const intptr_t* settings, DocBeginFn begin,
               DocVoidFn finish, AutoLinkActionFn text, AutoLinkActionFn link) {
  // Zeroing gives the action table null entries and a count of 0, the state from which
  // Doc_AutoLinkSetAction grows it.
  std::memset(handler, 0, sizeof *handler);
  Doc_InitHandlerBase(&handler->base, schemes, text_options, resolver_callbacks, vocabularies,
                      settings);
  handler->linkLimit = AUTOLINK_NO_LIMIT;
  if (!Strm_InitKeyValueFilter(&handler->matcher)) return 0;
  Strm_InitWriter(&handler->actions.writer, DispatchMatch);
  handler->base.begin = begin;
  handler->base.write = WriteText;
  handler->base.step = Doc_AutoLinkStep;
  handler->base.finish = finish;
  handler->base.end = ReleasePipe;
  handler->base.stop = ReleasePipe;
  // Stops at the first entry that cannot be added; TermCommon then frees the matcher and the
  // entries made so far.
  if (Doc_AutoLinkSetAction(&handler->actions, AUTOLINK_TEXT, text) &&
      Doc_AutoLinkSetAction(&handler->actions, AUTOLINK_URL, link) &&
      Doc_AutoLinkSetAction(&handler->actions, AUTOLINK_PHONE, link) &&
      Doc_AutoLinkSetAction(&handler->actions, AUTOLINK_MAIL, link))
    return 1;
  TermCommon(handler);
  return 0;
}

}  // namespace

int Doc_InitAutoLinkBuilder(AutoLinkHandler* handler, SchemeRegistry* schemes,
                            const TextOptions* text_options,
                            ResolverCallbacks* resolver_callbacks,
                            const VocabularyRegistry* vocabularies, const intptr_t* settings) {
  return InitCommon(handler, schemes, text_options, resolver_callbacks, vocabularies, settings,
                    AutoLinkBegin, AutoLinkFinish, TextAction, LinkAction);
}

void Doc_TermAutoLinkBuilder(AutoLinkHandler* handler) { TermCommon(handler); }

int Doc_InitTextRunScanner(AutoLinkHandler* handler, SchemeRegistry* schemes,
                           const TextOptions* text_options,
                           ResolverCallbacks* resolver_callbacks,
                           const VocabularyRegistry* vocabularies, const intptr_t* settings) {
  return InitCommon(handler, schemes, text_options, resolver_callbacks, vocabularies, settings,
                    RunBegin, RunFinish, RunTextAction, RunLinkAction);
}

void Doc_TermTextRunScanner(AutoLinkHandler* handler) { TermCommon(handler); }

// Replaces the function of a known id in place, so an id has one entry and the order of entries
// does not matter to DispatchMatch. A new id grows the table by one.
int Doc_AutoLinkSetAction(AutoLinkActions* actions, uint32_t pattern_id, AutoLinkActionFn function) {
  for (int32_t i = 0; i < actions->count; i++) {
    if (actions->entries[i].patternId == pattern_id) {
      actions->entries[i].action = function;
      return 1;
    }
  }
  auto* grown = static_cast<AutoLinkAction*>(
      Mem_Realloc(actions->entries, (actions->count + 1) * static_cast<int32_t>(sizeof(AutoLinkAction))));
  // The old table is still held by actions when growing fails, so it stays usable and is freed
  // later by TermCommon.
  if (grown == nullptr) return 0;
  actions->entries = grown;
  actions->entries[actions->count++] = {pattern_id, function};
  return 1;
}

// At the link limit (-8) the text is still appended, just without an anchor, and nothing is
// closed. Closing then would leave pre instead. A -6 makes the action stop the pipe.
int Doc_AutoLinkEmit(ParserInstance* instance, const char* target, int32_t target_length,
                     const char* text, int32_t text_length, int32_t source_offset) {
  int32_t made = Doc_AutoLinkNewAnchor(instance, target, target_length, source_offset);
  if (made == -6) return 0;
  if (!Doc_AutoLinkAppendText(instance, text, text_length)) return 0;
  if (made == 0) Doc_AutoLinkClose(instance);
  return 1;
}

int32_t Doc_AutoLinkNewAnchor(ParserInstance* instance, const char* target, int32_t length,
                              int32_t source_offset) {
  AutoLinkInstance* self = Self(instance);
  // Tested before anything is allocated: with a limit of 3, the fourth call answers -8.
  if (self->linkCount >= self->linkLimit) return -8;
  DomTree* tree = instance->tree;
  const Vocabulary* html = HtmlVocabulary(instance);
  const void* href = Doc_HtmlAttrInfoAt(0, 0, nullptr, kHrefId);
  const void* anchor = Doc_HtmlElementInfoAt(nullptr, kAnchorId);
  if (html == nullptr || href == nullptr || anchor == nullptr) return -6;
  CellRef list = Doc_NewAttrList(tree, 1);
  if (list == 0) return -6;
  NameRef name;
  Doc_NameRefInitIndexed(&name, html, href);
  // The list belongs to the element once OpenElement succeeds. If either step fails it has no
  // owner, so it is freed here.
  if (!Doc_AttrListPut(Doc_AttrListAt(tree, list), tree, &name, target, length, 0, -1) ||
      OpenElement(instance, anchor, list, source_offset) == 0) {
    Doc_FreeAttrListRecord(tree, list);
    return -6;
  }
  // Counted after the anchor is open, so failed tries do not use up the limit.
  self->linkCount++;
  return 0;
}

int Doc_AutoLinkAppendText(ParserInstance* instance, const char* text, int32_t length) {
  if (length <= 0) return 1;
  const CellRef node = AppendRun(instance->tree, Self(instance)->current, text, length);
  if (node == 0) return 0;
  // The parse stands after the text, so that the page is built and shown as
  // its lines come (the node grows with the lines after it).
  DomTree* tree = instance->tree;
  tree->parseNode = node;
  tree->parseEdge = 0;
  tree->flags |= DOM_TREE_PARSE_POINT;
  return 1;
}

void Doc_AutoLinkClose(ParserInstance* instance) {
  AutoLinkInstance* self = Self(instance);
  DomTree* tree = instance->tree;
  // The root is not closed here; CloseAll sets its closing event itself.
  if (self->current == 0 || self->current == tree->store.root) return;
  Doc_SetParseEvent(tree, self->current, 0);
  self->current = Coll_TreeLinks(&tree->store, self->current)->parent;
}

// "TEL:123" is kept as it is, "123" becomes "tel:123" and "a@b" becomes "mailto:a@b". Another
// pattern id gives a plain copy of the text. The caller frees the buffer.
StrBuf Doc_AutoLinkTarget(uint32_t pattern_id, const char* text, int32_t length) {
  const char* prefix = nullptr;
  if (pattern_id == AUTOLINK_PHONE) {
    if (!Str_SpanStartsWithCStrNoCase(text, length, "tel:") &&
        !Str_SpanStartsWithCStrNoCase(text, length, "tel-av:"))
      prefix = "tel:";
  } else if (pattern_id == AUTOLINK_MAIL) {
    if (!Str_SpanStartsWithCStrNoCase(text, length, "mailto:")) prefix = "mailto:";
  }
  StrBuf target = Str_BufFromCStr(prefix != nullptr ? prefix : "");
  if (target == nullptr) return nullptr;
  if (!Str_BufAppendBytes(target, text, length)) {
    Mem_FreeBuffer(target);
    return nullptr;
  }
  return target;
}
