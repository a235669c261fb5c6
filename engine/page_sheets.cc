// Style sheets of a page: the records, activation, the two-pass sheet task
// and the frame tick's step.
#include "engine/page_sheets.h"

#include <cstring>

#include "base/charset.h"
#include "engine/instance.h"
#include "engine/page_fonts.h"
#include "engine/settings.h"
#include "engine/style_forwards.h"
#include "engine/views.h"
#include "net/content_type.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/clock.h"
#include "style/css_parser.h"

namespace {

PageEmbeddedSheetFn g_embedded = nullptr;
PageRestyleFn g_restyle = nullptr;

constexpr int32_t kUtf8 = 31;
// Bytes of a sheet's rules read between two looks at the clock.
constexpr int32_t kSheetPiece = 16 * 1024;

TreeStore* Store(PageObject* p) {
  return &p->store;
}

EngineInstance* Engine(const PageObject* p) {
  return p->frame->frame_class->engine;
}

uint32_t Kind(const StyleSheetRecord* s) {
  return s->flags & SHEET_KIND_MASK;
}

bool External(const StyleSheetRecord* s) {
  return Kind(s) != SHEET_EMBEDDED;
}

bool Active(const StyleSheetRecord* s) {
  return (s->flags & SHEET_ACTIVE) != 0;
}

bool Loading(const StyleSheetRecord* s) {
  return Active(s) && s->state >= SHEET_TO_REQUEST && s->state <= SHEET_DATA;
}

bool Waiting(const StyleSheetRecord* s) {
  return Active(s) && s->state >= SHEET_TO_REQUEST && s->state <= SHEET_IMPORTS_DONE;
}

int32_t DocumentCharset(const PageObject* p) {
  const int32_t cs = Frm_GetDocumentCharset(p->frame, 0);
  return cs < 0 ? kUtf8 : cs;
}

// One step of a walk through the sheet tree below the root: entering a
// node goes to its first child (or leaves it), leaving goes to the next
// sibling (or leaves the parent). False once the root is reached.
bool WalkStep(const PageObject* p, CellRef* node, int* edge) {
  const TreeLinks* l = Coll_TreeLinks(&p->store, *node);
  if (*edge == 1 && l->first_child != 0) {
    *node = l->first_child;
    return true;
  }
  if (*edge == 1) {
    *edge = 0;
    return true;
  }
  if (l->next != 0) {
    *node = l->next;
    *edge = 1;
    return true;
  }
  *node = l->parent;
  return *node != 0 && *node != p->sheets;
}

bool FirstStep(const PageObject* p, CellRef* node, int* edge) {
  if (p->sheets == 0) return false;
  *node = Coll_TreeLinks(&p->store, p->sheets)->first_child;
  *edge = 1;
  return *node != 0;
}

bool OutOfTime(uint32_t start, int32_t budget) {
  return budget >= 0 && int32_t(Port_GetEngineTicks() - start) >= budget;
}

CellRef NewSheet(PageObject* p, intptr_t owner, StrAtom url, uint32_t media, uint32_t flags) {
  if (!(p->flags & PAGE_LISTS) || p->sheets == 0) return 0;
  const CellRef r = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(StyleSheetRecord)));
  if (r == 0) return 0;
  StyleSheetRecord* s = Page_SheetAt(p, r);
  s->flags = flags;
  s->owner = owner;
  s->media_mask = media;
  s->url = url != nullptr ? Str_AtomAddRef(url) : nullptr;
  return r;
}

// Rules read in part, the rest due in the slices after.
bool StillDue(const StyleSheetRecord* s) {
  return s->state == SHEET_IMPORTS_DONE && s->resume > 0;
}

void DropKeptText(StyleSheetRecord* s) {
  if (s->text != nullptr) Mem_FreeBuffer(s->text);
  s->text = nullptr;
}

// One slice of a sheet read in part from the text kept on its record. The
// text is taken off the record while the parser reads it (a sheet stopped or
// made again meanwhile finds none to drop) and goes back while the sheet is
// still due.
void RunKeptPass(PageObject* p, CellRef r) {
  StyleSheetRecord* s = Page_SheetAt(p, r);
  const StrBuf text = s->text;
  const int32_t charset = s->text_charset;
  s->text = nullptr;
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  Page_SetSheetLoaded(p, r, bytes, Str_BufLength(text), charset, 0);
  Mem_UnlockBuffer(text);
  s = Page_SheetAt(p, r);
  if (StillDue(s) && s->text == nullptr) {
    s->text = text;
    s->text_charset = charset;
  } else {
    Mem_FreeBuffer(text);
  }
}

// The received body of an external sheet as text, and its charset.
StrBuf BodyText(PageObject* p, const StyleSheetRecord* s, int32_t* charset) {
  LoadRecord* load = s->load != 0 ? Page_Record(p, s->load) : nullptr;
  if (load == nullptr || load->load == nullptr) return nullptr;
  LoadHandle h = load->load;
  const int32_t header = h->job != nullptr ? Load_GetHeaderCharset(h->job) : -1;
  int32_t group = Cs_Group(DocumentCharset(p));
  TextCharset tc = {&group, -1, int16_t(header >= 0 ? header : DocumentCharset(p)), 0};
  tc.group = int16_t(Cs_Group(tc.charset));
  StrBuf text = Load_GetBodyText(h, &tc, nullptr);
  *charset = Cs_StorageCharset(&tc);
  if (*charset < 0) *charset = tc.charset;
  return text;
}

// Hands a sheet's text to the parser for one pass. 0, or -6 when an
// external sheet's body cannot be had.
int32_t RunPass(PageObject* p, CellRef r, int first_pass) {
  StyleSheetRecord* s = Page_SheetAt(p, r);
  if (!first_pass && s->resume > 0 && s->text != nullptr) {
    RunKeptPass(p, r);
    return 0;
  }
  DropKeptText(s);
  if (!External(s)) {
    const intptr_t owner = s->owner;
    if (g_embedded == nullptr || !g_embedded(p, r, owner, first_pass))
      Page_SetSheetLoaded(p, r, nullptr, 0, 0, first_pass);
    return 0;
  }
  const LoadRecord* load = s->load != 0 ? Page_Record(p, s->load) : nullptr;
  if (load == nullptr || load->load == nullptr || Load_GetError(load->load) != 0) {
    // Nothing came: the sheet counts as ready without rules.
    Page_SheetAt(p, r)->state = SHEET_IDLE;
    return 0;
  }
  int32_t charset = 0;
  StrBuf text = BodyText(p, s, &charset);
  if (text == nullptr) {
    Page_SheetAt(p, r)->state = SHEET_IDLE;
    return -6;
  }
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  Page_SetSheetLoaded(p, r, bytes, Str_BufLength(text), charset, first_pass);
  Mem_UnlockBuffer(text);
  // A body read in part stays decoded for the slices after: converting the
  // whole body again for every piece would cost its length each slice.
  s = Page_SheetAt(p, r);
  if (!first_pass && StillDue(s) && s->text == nullptr) {
    s->text = text;
    s->text_charset = charset;
  } else {
    Mem_FreeBuffer(text);
  }
  return 0;
}

// The parser's import loader over Page_AddImportedSheet.
int AddImport(void* page, int32_t rule_offset, void* sheet, StrAtom url, uint32_t media,
              uint32_t order) {
  auto* p = static_cast<PageObject*>(page);
  const CellRef parent = CellRef(reinterpret_cast<uintptr_t>(sheet));
  CellRef out = 0;
  const uint32_t flags = SHEET_FLAGS_IMPORTED | (order & SHEET_BUILDER_MARK);
  return Page_AddImportedSheet(p, parent, rule_offset, url, media, flags, &out) == 0 ? 1 : 0;
}

int32_t ResolveUrl(void* page, StrAtom base, const char* text, int32_t length, int32_t,
                   StrAtom* out) {
  auto* p = static_cast<PageObject*>(page);
  StrAtom url = nullptr;
  const int32_t r = Eng_ResolvePageUrl(p, base, text, length, &url);
  // The page keeps its reference; the parser gets one of its own.
  *out = r == 0 && url != nullptr ? Str_AtomAddRef(url) : nullptr;
  return r;
}

void ReleaseUrls(PageObject* p) {
  CellRef node;
  int edge;
  if (!FirstStep(p, &node, &edge)) return;
  do {
    if (edge != 1) continue;
    StyleSheetRecord* s = Page_SheetAt(p, node);
    DropKeptText(s);
    if (s->url != nullptr) Str_AtomRelease(s->url);
    s->url = nullptr;
    s->load = 0;
  } while (WalkStep(p, &node, &edge));
}

}  // namespace

void Page_SetSheetHooks(PageEmbeddedSheetFn embedded, PageRestyleFn restyle) {
  g_embedded = embedded;
  g_restyle = restyle;
}

void Page_SetStyleParser(PageObject* p, CssParser* parser) {
  p->style_parser = reinterpret_cast<intptr_t>(parser);
}

void Page_FillCssOwner(PageObject* p, CssOwner* owner) {
  owner->page = p;
  owner->media_mask = p->frame != nullptr ? p->frame->display.media_mask : uint32_t{MEDIA_ALL};
  owner->Page_AddImportedSheet = AddImport;
  owner->Doc_ResolveUrlText = ResolveUrl;
}

StyleSheetRecord* Page_SheetAt(const PageObject* p, CellRef r) {
  return static_cast<StyleSheetRecord*>(Coll_TreePayload(&p->store, r));
}

int32_t Page_AddEmbeddedSheet(PageObject* p, intptr_t owner, uint32_t media, uint32_t flags,
                              CellRef* out) {
  // Its url() and @import resolve against the document's base (a BASE
  // element's URL), as the page's other URLs do.
  *out = NewSheet(p, owner, Page_StyleBaseUrl(p), media,
                  (flags & ~SHEET_KIND_MASK) | SHEET_EMBEDDED);
  if (*out == 0) return -6;
  Coll_TreeInsertBefore(Store(p), p->sheets, 0, *out);
  Page_ActivateSheet(p, *out, 1);
  return 0;
}

int32_t Page_AddLinkedSheet(PageObject* p, intptr_t owner, StrAtom url, uint32_t media,
                            uint32_t flags, CellRef* out) {
  *out = NewSheet(p, owner, url, media, (flags & ~SHEET_KIND_MASK) | SHEET_LINKED);
  if (*out == 0) return -6;
  Coll_TreeInsertBefore(Store(p), p->sheets, 0, *out);
  Page_ActivateSheet(p, *out, (flags & SHEET_ACTIVE) != 0);
  return 0;
}

int32_t Page_AddImportedSheet(PageObject* p, CellRef parent, intptr_t owner, StrAtom url,
                              uint32_t media, uint32_t flags, CellRef* out) {
  *out = 0;
  if (parent == 0 || url == nullptr || !(p->flags & PAGE_LISTS)) return -5;
  for (CellRef c = parent; c != 0 && c != p->sheets; c = Coll_TreeLinks(&p->store, c)->parent) {
    const StyleSheetRecord* s = Page_SheetAt(p, c);
    if (s->url == url || (s->url != nullptr && Str_AtomLength(s->url) == Str_AtomLength(url) &&
                          std::memcmp(Str_AtomText(s->url), Str_AtomText(url),
                                      size_t(Str_AtomLength(url))) == 0))
      return -8;
  }
  flags = (flags & ~SHEET_KIND_MASK) | SHEET_IMPORTED;
  for (CellRef c = Coll_TreeLinks(&p->store, parent)->first_child; c != 0;
       c = Coll_TreeLinks(&p->store, c)->next) {
    StyleSheetRecord* s = Page_SheetAt(p, c);
    if (Kind(s) != SHEET_IMPORTED || s->owner != owner || s->state != SHEET_IDLE) continue;
    StrAtom old = s->url;
    s->url = Str_AtomAddRef(url);
    s->media_mask = media;
    s->flags = flags;
    s->load = 0;
    s->parse_flags = 0;
    if (old != nullptr) Str_AtomRelease(old);
    Page_ActivateSheet(p, c, 1);
    *out = c;
    return 0;
  }
  *out = NewSheet(p, owner, url, media, flags);
  if (*out == 0) return -6;
  Coll_TreeInsertBefore(Store(p), parent, 0, *out);
  Page_ActivateSheet(p, *out, 1);
  return 0;
}

void Page_ActivateSheet(PageObject* p, CellRef r, int active) {
  StyleSheetRecord* s = Page_SheetAt(p, r);
  s->flags &= ~SHEET_VISITED;
  s->state = SHEET_IDLE;
  s->resume = 0;
  DropKeptText(s);
  if (!active) s->flags &= ~SHEET_ACTIVE;
  if (!Active(s)) return;
  const FrameRecord* f = p->frame;
  if (!Page_MediaMatches(p, s->media_mask)) return;
  const uint32_t inhibit = f != nullptr ? f->display.flags_b : 0;
  if (External(s)) {
    p->flags |= PAGE_HAS_SHEETS;
    const uint32_t bit = Kind(s) == SHEET_LINKED ? uint32_t{CSS_INHIBIT_LINK} : uint32_t{CSS_INHIBIT_IMPORT};
    if (!(inhibit & bit)) s->state = SHEET_TO_REQUEST;
  } else if (!(inhibit & CSS_INHIBIT_STYLE_TAG)) {
    s->state = SHEET_DATA;
  }
}

void Page_SetSheetLoaded(PageObject* p, CellRef r, const char* text, int32_t length,
                         int32_t charset, int first_pass) {
  auto* parser = reinterpret_cast<CssParser*>(p->style_parser);
  if (text != nullptr && parser != nullptr) {
    const StyleSheetRecord* s = Page_SheetAt(p, r);
    CssSheetContext context = {};
    context.sheet = reinterpret_cast<void*>(uintptr_t{r});
    context.base_url = s->url;
    context.text = text;
    context.length = length;
    context.charset = charset;
    context.order = (s->flags & ~SHEET_KIND_MASK) | SHEET_IMPORTED;
    context.import_pass = first_pass ? 1 : 0;
    // The rules of a long sheet are read a piece at a time within the
    // builder's time budget; the next slice goes on where this one stopped.
    context.resume = first_pass ? 0 : s->resume;
    context.chunk = first_pass ? 0 : kSheetPiece;
    const int32_t budget = int32_t(Engine(p)->applied[ENG_SET_BUILDER_WORD_20]);
    const uint32_t start = Port_GetEngineTicks();
    do {
      Css_ParseAuthorSheet(parser, &context);
    } while (context.resume > 0 && !OutOfTime(start, budget));
    StyleSheetRecord* read = Page_SheetAt(p, r);
    read->parse_flags |= context.media;
    read->resume = context.resume;
    if (context.resume > 0) return;  // rules still to read: the sheet stays due
  }
  Page_SheetAt(p, r)->state = first_pass ? int32_t{SHEET_IMPORTS_DONE} : int32_t{SHEET_COMPLETE};
}

void Page_KeepSheetText(PageObject* p, CellRef r, const char* text, int32_t length,
                        int32_t charset) {
  StyleSheetRecord* s = Page_SheetAt(p, r);
  if (!StillDue(s) || s->text != nullptr || text == nullptr) return;
  const StrBuf copy = Str_BufFromBytes(text, length);
  if (copy == nullptr) return;  // the slices after put it together again
  s = Page_SheetAt(p, r);
  s->text = copy;
  s->text_charset = charset;
}

namespace {

// Whether some sheet still loading has a server out of reach: the page then
// stops waiting for its sheets (for good, for this document), so that a
// host that cannot be reached does not keep it blank; the sheets still load
// and the page is restyled when they come.
bool SheetsUnheld(PageObject* p) {
  if (p->flags & PAGE_SHEETS_UNHELD) return true;
  CellRef node;
  int edge;
  if (!FirstStep(p, &node, &edge)) return false;
  do {
    if (edge != 1) continue;
    const StyleSheetRecord* s = Page_SheetAt(p, node);
    if (!Loading(s) || s->load == 0) continue;
    const LoadHandle load = Page_Record(p, s->load)->load;
    if (load != nullptr && Load_ServerOutOfReach(load)) {
      p->flags |= PAGE_SHEETS_UNHELD;
      return true;
    }
  } while (WalkStep(p, &node, &edge));
  return false;
}

}  // namespace

int Page_IsSheetReady(PageObject* p, CellRef r) {
  if ((p->flags & PAGE_SHEETS_NO_WAIT) || r == 0) return 1;
  return Waiting(Page_SheetAt(p, r)) && !SheetsUnheld(p) ? 0 : 1;
}

int Page_AreSheetsReady(PageObject* p, int ignore_marked) {
  if (p->flags & PAGE_SHEETS_NO_WAIT) return 1;
  CellRef node;
  int edge;
  if (!FirstStep(p, &node, &edge)) return 1;
  do {
    if (edge != 1) continue;
    const StyleSheetRecord* s = Page_SheetAt(p, node);
    if (ignore_marked && (s->flags & SHEET_BUILDER_MARK)) continue;
    if (Waiting(s)) return SheetsUnheld(p) ? 1 : 0;
  } while (WalkStep(p, &node, &edge));
  return 1;
}

namespace {

// The sheet task; `*out_idle` tells whether it did nothing at all (it only
// found sheets still loading).
int32_t RunSheetTask(PageObject* p, int32_t budget, int* out_added, bool* out_idle) {
  if (out_added != nullptr) *out_added = 0;
  *out_idle = true;
  const uint32_t start = Port_GetEngineTicks();
  bool complete = true;
  bool rules_due = false;
  CellRef node;
  int edge;
  // First walk: requests, then the imports pass of every sheet whose text
  // is there.
  if (FirstStep(p, &node, &edge)) {
    do {
      StyleSheetRecord* s = Page_SheetAt(p, node);
      if (edge == 0) {
        if (complete && s->state == SHEET_IMPORTS_DONE) rules_due = true;
        continue;
      }
      s->flags |= SHEET_VISITED;
      bool worked = false;
      if (External(s) && s->state == SHEET_TO_REQUEST) {
        CellRef load = 0;
        const int32_t r = Page_LoadSubresource(p, s->url, PAGE_SHEET_LOAD_KIND, &load);
        s = Page_SheetAt(p, node);
        if (r == 0) {
          s->state = SHEET_DATA;
          s->load = load;
        } else {
          s->state = SHEET_IDLE;
          if (r == LOAD_ERR_NO_MEMORY) return -6;
        }
        worked = true;
      }
      if (!External(s) && s->state == SHEET_TO_REQUEST) s->state = SHEET_DATA;
      if (s->state == SHEET_DATA) {
        if (External(s) && s->load != 0) {
          const LoadRecord* load = Page_Record(p, s->load);
          const bool held = (load->flags & (LOAD_RECORD_APPROVAL | LOAD_RECORD_SHARED_WAIT)) != 0;
          if (held || (load->load != nullptr && !Load_IsComplete(load->load))) {
            complete = false;
            continue;
          }
        }
        if (RunPass(p, node, 1) == -6) return -6;
        worked = true;
      }
      if (worked) *out_idle = false;
      if (worked && OutOfTime(start, budget)) return -2;
    } while (WalkStep(p, &node, &edge));
  }
  if (!rules_due) return complete ? 0 : -2;
  // Second walk: the rules, in document order, while nothing before is
  // still loading.
  bool allowed = true;
  if (FirstStep(p, &node, &edge)) {
    do {
      const StyleSheetRecord* s = Page_SheetAt(p, node);
      if (edge == 1) {
        if (Loading(s)) allowed = false;
        continue;
      }
      if (!allowed || s->state != SHEET_IMPORTS_DONE) continue;
      if (RunPass(p, node, 0) == -6) return -6;
      *out_idle = false;
      // A sheet read in part holds back the ones after it, which keeps
      // the rules in document order.
      if (Page_SheetAt(p, node)->state == SHEET_IMPORTS_DONE) return -2;
      if (out_added != nullptr) *out_added = 1;
      if (OutOfTime(start, budget)) return -2;
    } while (WalkStep(p, &node, &edge));
  }
  return allowed ? 0 : -2;
}

}  // namespace

int32_t Page_RunSheetTask(PageObject* p, int32_t budget, int* out_added) {
  bool idle = false;
  return RunSheetTask(p, budget, out_added, &idle);
}

int Page_StepStyleSheets(PageObject* p) {
  constexpr int kDone = 1, kPending = 0, kWaiting = 2, kNoMemory = 3;
  if (p->flags & PAGE_SHEETS_NO_WAIT) return kDone;
  const int32_t budget = int32_t(Engine(p)->applied[ENG_SET_BUILDER_WORD_20]);
  int added = 0;
  bool idle = false;
  const int32_t r = RunSheetTask(p, budget, &added, &idle);
  if (r == -6) return kNoMemory;
  const bool laid_out = (p->flags & PAGE_LAYOUT_BEGUN) || (p->frame->flags & FRAME_TICKING);
  if (added && laid_out && g_restyle != nullptr && g_restyle(p) == -6) return kNoMemory;
  return r == 0 ? kDone : idle ? kWaiting : kPending;
}

void Page_StopStyleSheets(PageObject* p) {
  CellRef node;
  int edge;
  if (!FirstStep(p, &node, &edge)) return;
  do {
    StyleSheetRecord* s = Page_SheetAt(p, node);
    if (edge != 1 || !Waiting(s)) continue;
    // A stopped page is no longer served sheets: one whose rules were read
    // in part keeps them, one with none read counts as ready without rules,
    // as a sheet whose load failed.
    s->state = s->resume > 0 ? int32_t{SHEET_COMPLETE} : int32_t{SHEET_IDLE};
    s->resume = 0;
    DropKeptText(s);
  } while (WalkStep(p, &node, &edge));
}

int32_t Page_RestartStyleSheets(PageObject* p) {
  p->flags &= ~PAGE_SHEETS_NO_WAIT;
  if (p->sheets == 0) return 0;
  for (CellRef top = Coll_TreeLinks(&p->store, p->sheets)->first_child; top != 0;
       top = Coll_TreeLinks(&p->store, top)->next) {
    Page_ActivateSheet(p, top, 1);
    CellRef node = Coll_TreeLinks(&p->store, top)->first_child;
    int edge = 1;
    while (node != 0) {
      if (edge == 1) Page_ActivateSheet(p, node, 0);
      if (!WalkStep(p, &node, &edge) || node == top) break;
    }
  }
  const int32_t budget = int32_t(Engine(p)->applied[ENG_SET_BUILDER_WORD_20]);
  return Page_RunSheetTask(p, budget, nullptr);
}

void Page_ReleaseSheets(PageObject* p) {
  ReleaseUrls(p);
}
