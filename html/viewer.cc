#include "html/viewer.h"

#include <map>
#include <string_view>
#include <new>

#include "engine/content_dispatch.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "html/dom_changes.h"
#include "html/element_start_end.h"
#include "html/forms/forms.h"
#include "html/frame_documents.h"
#include "html/html_layout.h"
#include "html/presentational.h"
#include "markup/attr_decode.h"
#include "markup/attr_values.h"
#include "markup/doc_list.h"
#include "markup/html_attrs.names.h"
#include "markup/html_dom.h"
#include "markup/multi_doc.h"
#include "markup/vocabulary.h"
#include "net/load_jobs.h"
#include "net/mime.h"
#include "net/mime_types.names.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_block.h"
#include "style/images/image_records.h"
#include "style/layout/restyle.h"

namespace {

struct ViewerModule {
  MultiDocHandler builder;
  HtmlLayoutHandler layout;
  CellRef entry = 0;
  EngineInstance* engine = nullptr;
};

std::map<EngineInstance*, ViewerModule*>& Modules() {
  static std::map<EngineInstance*, ViewerModule*> modules;
  return modules;
}

HtmlLayoutState* StateOf(LayoutBinding* binding) {
  return reinterpret_cast<HtmlLayoutState*>(binding);
}

// An attribute's text, or empty.
std::string_view Attr(DomTree* tree, CellRef node, int32_t id) {
  const void* info = id == HTML_PSEUDO_ATTR_CONTENT_INDEX ? static_cast<const void*>(
                                                                Doc_HtmlPseudoAttr(id))
                                                          : Doc_HtmlAttrInfoAt(0, 0, nullptr, id);
  auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(tree, node));
  if (!info || payload->attrs == 0) return {};
  AttrList* list = Doc_AttrListAt(tree, payload->attrs);
  const AttrEntry* entries = Doc_AttrEntries(list);
  for (int32_t i = 0; i < list->count; ++i) {
    if (entries[i].name.word != info || entries[i].valueOffset < 0) continue;
    return {Doc_TextBase(tree) + entries[i].valueOffset, size_t(entries[i].valueLength)};
  }
  return {};
}

uint32_t ColorAttr(DomTree* tree, CellRef node, int32_t id) {
  const std::string_view text = Attr(tree, node, id);
  return text.empty() ? kDocNoColor : Doc_ParseHtmlColor(text.data(), int32_t(text.size()));
}

// The list entry's flags behind a section, by its VwrContentIdx.
uint32_t EntryFlags(LayoutBinding* binding, CellRef section) {
  const std::string_view index = Attr(binding->tree, section, HTML_PSEUDO_ATTR_CONTENT_INDEX);
  int32_t position = 0;
  for (char c : index) {
    if (c < '0' || c > '9' || position > 1000) return 0;
    position = position * 10 + (c - '0');
  }
  if (index.empty()) return 0;
  DocumentRecord* record = binding->document;
  auto* frame = static_cast<FrameRecord*>(binding->frame);
  DocList* list = record && frame ? Doc_DocListOfLoad(record->load,
                                                      &frame->frame_class->engine->doc_lists)
                                  : nullptr;
  return list ? Doc_DocListFlags(list, position, 0, DOC_LIST_FLAGS_READ) : 0;
}

// An element record's background colour, kDocNoColor when it has none.
uint32_t BackgroundOf(RenderTree* tree, CellRef record, bool own_only = false) {
  DeclRecordBuffer buffer{};
  buffer.record.property = CSS_PROP_BACKGROUND_COLOR;
  if (Css_GetElementDeclaration(tree, record, &buffer) != 1 ||
      buffer.record.kind != CSS_KIND_COLOR || buffer.record.keyword != CSS_CODE_VALUE ||
      (buffer.record.value & 0xFF000000u))
    return kDocNoColor;
  // The colour the BODY took from its last section is not its own.
  if (own_only && (buffer.record.flags & CSS_DECL_LEVEL_MASK) == CSS_LEVEL_HANDLER)
    return kDocNoColor;
  return buffer.record.value;
}

// What a section shows where it has no colour of its own: its BODY's
// background, white when that is transparent.
uint32_t SectionBackground(HtmlLayoutState* state, CellRef section) {
  DomTree* tree = state->binding.tree;
  RenderTree* boxes = Html_RenderTreeOf(state);
  for (CellRef n = Coll_TreeLinks(&tree->store, section)->parent; n != 0 && boxes != nullptr;
       n = Coll_TreeLinks(&tree->store, n)->parent) {
    if (Doc_NodeType(tree, n)->kind != DOM_KIND_ELEMENT || Doc_HtmlTagOf(tree, n) != HTML_TAG_BODY)
      continue;
    const CellRef record = Html_RenderRecordOf(state, n);
    if (record == 0 || Box_Kind(boxes, record) != BOX_KIND_ELEMENT) break;
    const uint32_t colour = BackgroundOf(boxes, record, true);
    return colour != kDocNoColor ? colour : 0xFFFFFF;
  }
  return 0xFFFFFF;
}

int ViewerCascade(LayoutBinding* binding, CellRef node, void* payload, void* out) {
  HtmlLayoutState* state = StateOf(binding);
  auto* writer = static_cast<DeclWriter*>(out);
  if (!Html_ComputeElementCascade(state, node, static_cast<const CssCascadeList*>(payload), writer))
    return 0;
  DomTree* tree = binding->tree;
  const int32_t tag = Doc_HtmlTagOf(tree, node);
  if (tag != HTML_PSEUDO_VIEWER_SYSTEM && tag != HTML_PSEUDO_VIEWER_USER) return 1;
  const uint32_t flags = EntryFlags(binding, node);
  const uint32_t background = ColorAttr(tree, node, HTML_ATTR_BGCOLOR);
  const uint32_t text = ColorAttr(tree, node, HTML_ATTR_TEXT);
  const int32_t level = int32_t((flags & DOC_LIST_LEVEL_MASK) >> DOC_LIST_LEVEL_SHIFT);
  return Css_SetKeyword(writer, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK) &&
         Css_SetKeyword(writer, CSS_PROP_CLEAR, 0, CSS_KW_BOTH) &&
         Css_SetColor(writer, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE,
                      SectionBackground(state, node)) &&
         Html_ApplyBodyAttributes(state, node, writer) &&
         (background == kDocNoColor ||
          Css_SetColor(writer, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, background)) &&
         (text == kDocNoColor || Css_SetColor(writer, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, text)) &&
         // Levels 1-7 are the font size steps, xx-small (-8) to xx-large
         // (-2); 0 is medium (-5).
         Css_SetNumber(writer, CSS_PROP_FONT_SIZE, CSS_UNIT_PX, CSS_CODE_VALUE,
                       level == 0 ? -5 : level - 9);
}

// Entry flags: the document may be used as an image only by a system
// section; its image is not offered as available; it may not be used as
// an image at all.
constexpr uint32_t kSystemOnly = 0x2;
constexpr uint32_t kNotAvailable = 0x4;
constexpr uint32_t kNotUsable = 0x8;
// An entry flag: the document's image is fetched in the loader's
// high-priority class, ahead of the page's other loads.
constexpr uint32_t kPriorityLoad = 0x10;
// An entry flag: the links and controls of the document's section take no
// focus.
constexpr uint32_t kNotFocusable = 0x80;

// ---- Links: the host opens them ----

struct ViewerLink {
  FrameRecord* frame;
  CellRef link;      // the element's link record, whose URL and target are asked
  CellRef node;      // the A element
  intptr_t system;   // 1 when it lies in a system section
};

ViewerLink* LinkOf(PageNodeRecord* record) {
  return reinterpret_cast<ViewerLink*>(reinterpret_cast<char*>(record) + sizeof(PageNodeRecord));
}

// A link in a section does not navigate the frame: the host is asked to
// open its URL.
void OpenLink(PageObject* page, CellRef, PageNodeRecord* record, PageEvent* event) {
  const ViewerLink link = *LinkOf(record);
  if (link.frame != page->frame) return;
  event->flags |= PEV_STOPPED | PEV_PREVENTED;
  const PageNodeRecord* l = Page_NodeRecordAt(page, link.link);
  if (!(l->record_flags & PNR_HAS_URL) || l->value == 0) return;
  const intptr_t summary[7] = {reinterpret_cast<intptr_t>(link.frame), l->value, l->second,
                               intptr_t(link.node), 0, 1, link.system};
  Eng_PostOpenUrl(link.frame->frame_class->engine, 0, summary);
}

// The tag of the section holding the node, -1 outside any.
int32_t PartOf(DomTree* tree, CellRef node) {
  for (CellRef n = node; n != 0; n = Coll_TreeLinks(&tree->store, n)->parent) {
    const int32_t tag = Doc_HtmlTagOf(tree, n);
    if (tag == HTML_PSEUDO_VIEWER_SYSTEM || tag == HTML_PSEUDO_VIEWER_USER) return tag;
  }
  return -1;
}

// Whether a form of the frame's page lies in a system section.
int FormInSystemPart(FrameRecord* frame, intptr_t node) {
  DomTree* tree = node != 0 ? Html_FrameDocumentTree(frame) : nullptr;
  return tree != nullptr && PartOf(tree, CellRef(node)) == HTML_PSEUDO_VIEWER_SYSTEM ? 1 : 0;
}

// The link record keeps the link's URL, focus and visited state but stops
// listening to activation; a record beside it hands the link to the host.
int LinkMade(HtmlBoxBuild* b, CellRef node, CellRef element) {
  PageObject* page = b->page;
  const CellRef link = Page_FindChildRecord(page, element, 0, PNR_LINK);
  if (link == 0 || !(Page_NodeRecordAt(page, link)->record_flags & PNR_HAS_URL)) return 1;
  const CellRef record = Page_NewCallbackRecord(page, PNR_EVENT_ACTIVATE, 0,
                                                reinterpret_cast<intptr_t>(&OpenLink), nullptr,
                                                int32_t(2 * sizeof(intptr_t) + sizeof(ViewerLink)));
  if (record == 0) return 0;
  auto* frame = static_cast<FrameRecord*>(b->state->binding.frame);
  *LinkOf(Page_NodeRecordAt(page, record)) = ViewerLink{
      frame, link, node, PartOf(b->state->binding.tree, node) == HTML_PSEUDO_VIEWER_SYSTEM};
  Page_NodeRecordAt(page, link)->event = PNR_EVENT_NONE;
  return Page_LinkRecord(page, element, record);
}

// A section's LINK, VLINK and ALINK become the page's link colours from
// there on.
int SectionEntered(HtmlBoxBuild* b, CellRef node) {
  const int32_t tag = Doc_HtmlTagOf(b->state->binding.tree, node);
  if (tag != HTML_PSEUDO_VIEWER_SYSTEM && tag != HTML_PSEUDO_VIEWER_USER) return 1;
  // The element records made inside the section follow its entry's flag.
  if (EntryFlags(&b->state->binding, node) & kNotFocusable)
    b->page->flags |= PAGE_NOT_FOCUSABLE;
  else
    b->page->flags &= ~uint32_t{PAGE_NOT_FOCUSABLE};
  return Html_AddColourRules(b->state, node, 1);
}

// The BODY takes its last section's background when they differ, so what
// shows of the BODY between and beside the sections ends the page in it.
int SectionsLeft(HtmlBoxBuild* b, CellRef node) {
  DomTree* tree = b->state->binding.tree;
  const int32_t tag = Doc_HtmlTagOf(tree, node);
  if (tag == HTML_PSEUDO_VIEWER_SYSTEM || tag == HTML_PSEUDO_VIEWER_USER) {
    b->page->flags &= ~uint32_t{PAGE_NOT_FOCUSABLE};
    return 1;
  }
  if (tag != HTML_TAG_BODY) return 1;
  const auto record_of = [&](CellRef n) -> CellRef {
    if (Doc_NodeType(tree, n)->kind != DOM_KIND_ELEMENT) return 0;
    const CellRef r = CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, n))->renderRecord);
    return r != 0 && Box_Kind(b->tree, r) == BOX_KIND_ELEMENT ? r : 0;
  };
  const CellRef body = record_of(node);
  const CellRef first = Coll_TreeLinks(&tree->store, node)->first_child;
  if (body == 0 || first == 0) return 1;
  CellRef last = 0;
  for (CellRef c = Coll_TreeLinks(&tree->store, first)->previous; last == 0;
       c = Coll_TreeLinks(&tree->store, c)->previous) {
    last = record_of(c);
    if (c == first) break;
  }
  if (last == 0) return 1;
  const uint32_t colour = BackgroundOf(b->tree, last);
  uint32_t own = BackgroundOf(b->tree, body);
  if (own == kDocNoColor) own = 0xFFFFFF;
  if (colour == kDocNoColor || colour == own) return 1;
  DeclarationRecord d{};
  d.property = CSS_PROP_BACKGROUND_COLOR;
  d.kind = CSS_KIND_COLOR;
  d.flags = CSS_LEVEL_HANDLER;
  d.keyword = CSS_CODE_VALUE;
  d.value = colour;
  return Lay_EditElementStyle(b->tree, node, body, &d);
}

// The leave check: a list's page never hands a navigation to its frame.
int32_t LeaveCheck(LayoutBinding*, void*, StrAtom, int* go_on) {
  if (go_on) *go_on = 0;
  return -8;
}

void FreeModule(ViewerModule* m) {
  EngineInstance* e = m->engine;
  Html_SetDocumentLayout(&m->builder.base, nullptr);
  if (m->entry != 0) DocType_RemoveEntry(&e->doc_types, m->entry);
  Doc_TermMultiDocBuilder(&m->builder);
  delete m;
}

}  // namespace

int Html_InstallViewer(EngineInstance* e) {
  if (Modules().count(e)) return 1;
  auto* m = new (std::nothrow) ViewerModule{};
  if (m == nullptr) return 0;
  m->engine = e;
  Doc_InitMultiDocBuilder(&m->builder, &e->doc_lists, &e->schemes, &e->derived.text_options,
                          &e->document_resolver, &e->vocabularies, e->applied);
  Html_InitLayoutHandler(&m->layout, nullptr);
  Html_InstallChangeSlots(&m->layout);
  m->layout.base.styleElement = ViewerCascade;
  m->layout.link_made = LinkMade;
  m->layout.element_entered = SectionEntered;
  m->layout.element_left = SectionsLeft;
  m->layout.base.navigate = LeaveCheck;
  m->entry = DocType_NewDocEntry(&e->doc_types, reinterpret_cast<intptr_t>(&m->builder.base), 0);
  bool ok =
      m->entry != 0 &&
      Doc_MultiDocBindHandler(&m->builder.slots, MIME_TEXT_HTML, &e->html_builder.base,
                              DOC_PARSER_ROOM, nullptr) &&
      Doc_MultiDocBindHandler(&m->builder.slots, MIME_TEXT_PLAIN, &e->auto_link.base,
                              DOC_PARSER_ROOM, nullptr) &&
      Frm_SetContentHandler(&e->doc_types, MIME_MULTIDOC_PRIVATE, m->entry, nullptr) &&
      Html_SetDocumentLayout(&m->builder.base, &m->layout.base);
  if (ok) {
    Form_SetSystemPartQuery(FormInSystemPart);
    try {
      Modules()[e] = m;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) FreeModule(m);
  return ok ? 1 : 0;
}

void Html_RemoveViewer(EngineInstance* e) {
  auto found = Modules().find(e);
  if (found == Modules().end()) return;
  ViewerModule* m = found->second;
  Modules().erase(found);
  FreeModule(m);
}

namespace {

// The page's image record whose load fetches the URL, 0 none.
CellRef ImageLoading(PageObject* page, StrAtom url) {
  auto fetches = [](const LoadRecord* record, void* wanted) {
    const auto* load = record->type == LOAD_TYPE_IMAGE ? record->load : nullptr;
    return load != nullptr && load->job != nullptr && load->job->url != nullptr &&
                   std::string_view(Str_AtomText(load->job->url)) ==
                       Str_AtomText(static_cast<StrAtom>(wanted))
               ? 1
               : 0;
  };
  return Page_FindLoadRecordByCallback(page, 0, fetches, url);
}

}  // namespace

int32_t Html_ViewerImageRecord(FrameRecord* f, DocList* list, CellRef node, StrAtom base,
                               const char* text, int32_t length, int32_t charset, CellRef* out) {
  *out = 0;
  while (length > 0 && uint8_t(*text) <= 0x20) {
    ++text;
    --length;
  }
  if (length <= 0) return IMG_ERR_BAD_URL;
  EngineInstance* e = f->frame_class->engine;
  StrAtom url = nullptr;
  int32_t url_charset = 0;
  const int32_t resolved = Doc_ResolveUrlAttribute(base, text, length, charset, charset,
                                                   &e->schemes, nullptr, &url, &url_charset);
  if (resolved != 0 || url == nullptr) {
    if (url != nullptr) Str_AtomRelease(url);
    return resolved == IMG_ERR_NO_MEMORY ? IMG_ERR_NO_MEMORY : IMG_ERR_BAD_URL;
  }
  PageObject* page = &f->page;
  page->flags |= PAGE_HAS_IMAGES;
  int32_t result = IMG_OK;
  DomTree* tree = Html_FrameDocumentTree(f);
  const bool system_part =
      tree != nullptr && node != 0 && PartOf(tree, node) == HTML_PSEUDO_VIEWER_SYSTEM;
  // A system section finds an image by what its load fetches (its own
  // images are kept under no URL); a user section by the URL asked for.
  *out = system_part ? ImageLoading(page, url) : Paint_FindImage(page, url);
  if (*out == 0) {
    const int32_t position = Doc_DocListFind(list, Str_AtomText(url), Str_AtomLength(url));
    const uint32_t flags =
        position >= 0 ? Doc_DocListFlags(list, position, 0, DOC_LIST_FLAGS_READ) : 0;
    // A document kept for system sections is not shown by a user's one.
    const bool refused = (flags & kNotUsable) || ((flags & kSystemOnly) && !system_part);
    LoadHandle load = nullptr;
    if (position >= 0 && !refused && Doc_DocListOpen(list, position, &load) == 0) {
      // A system section's own image is kept under no URL: no other page
      // element finds it by its address.
      StrAtom kept = (flags & kSystemOnly) ? Str_AtomFromCStr("") : Str_AtomAddRef(url);
      *out = kept != nullptr ? Paint_NewImageRecord(page, kept, load, 0) : 0;
      if (kept != nullptr) Str_AtomRelease(kept);
      if (*out == 0) {
        Load_ReleaseHandle(load);
        load = nullptr;
      } else if (flags & kNotAvailable) {
        ImageRecord* image = Paint_Image(page, *out);
        image->flags |= IMG_REC_UNAVAILABLE;
        image->state = IMG_STATE_FETCHING;
      }
      if (load != nullptr && load->job != nullptr && (flags & kPriorityLoad))
        Load_SetJobPriority(load->job, 1);
    } else {
      *out = Paint_NewImageRecord(page, url, nullptr,
                                  IMG_REC_FAILED | (position >= 0 ? IMG_REC_NOT_LOADABLE : 0u));
      if (*out != 0 && !(f->display.flags_b & VIEW_B_IMAGES_OFF))
        Eng_PostElementText(e, 0, f, url);
    }
    if (*out == 0) result = IMG_ERR_NO_MEMORY;
  }
  Str_AtomRelease(url);
  return result;
}
