// The document side of every frame (see frame_documents.h).
#include "html/frame_documents.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>

#include "base/cs_names.h"
#include "base/mem.h"
#include "engine/document_hooks.h"
#include "engine/focus_order.h"
#include "engine/hit_test.h"
#include "engine/image_maps.h"
#include "engine/input_translation.h"
#include "engine/layout_page.h"
#include "engine/navigation.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/page_services.h"
#include "engine/page_sheets.h"
#include "engine/pump.h"
#include "engine/settings.h"
#include "engine/viewport.h"
#include "engine/visited_store.h"
#include "html/dom_changes.h"
#include "html/element_start_end.h"
#include "html/feed_view.h"
#include "html/forms/form_page.h"
#include "html/html_frames.h"
#include "html/html_layout.h"
#include "html/incremental_build.h"
#include "html/meta_refresh.h"
#include "html/viewer.h"
#include "markup/auto_link.h"
#include "markup/browsing_modes.h"
#include "markup/doc_driver.h"
#include "markup/doc_list.h"
#include "markup/dom_builder.h"
#include "markup/html_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/layout_handler.h"
#include "markup/media_types.names.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/style_records.h"
#include "markup/script_text.h"
#include "net/content_reader.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"
#include "plugins/object_plugins.h"
#include "port/ui/frame_draw.h"
#include "style/css_parser.h"
#include "style/decl_block.h"
#include "style/images/image_records.h"
#include "style/layout/format_driver.h"
#include "style/layout/text_selection.h"

// What the loads pass decided an OBJECT (or IFRAME) shows.
struct HtmlObjectDecision {
  int32_t mode = 0;       // HTML_OBJECT_*
  // The image use (image), the object record (inline frame) or the embed
  // record (plug-in).
  CellRef word = 0;
  CellRef data_load = 0;  // the load whose headers tell the DATA's type, while it is asked
  CellRef embed = 0;      // the embed record of a plug-in object, EMBED or APPLET
  LoadHandle stream = nullptr;  // the plug-in's data stream (the plug-in host's)
  CellRef stream_load = 0;      // the page's record of a plug-in OBJECT's DATA load
  bool stream_asked = false;    // its data stream was asked for once
  bool decided = false;
};

// Sequence numbers of a document's elements: each is numbered in document
// order when the page first asks, going on from the last one numbered, so
// a page being built numbers each new element once; an element put in
// before that point later gets the next number, as a counter would give.
struct ElementNumbers {
  const DomTree* tree = nullptr;                 // the tree they belong to
  std::unordered_map<CellRef, int32_t> numbers;  // element node -> number
  CellRef last = 0;                              // the last node the walk reached, 0 none
  int32_t next = 0;                              // the next number to give
};

struct HtmlFrameDocument {
  HtmlLayoutState state;  // the binding first: the handler's slots take it as the state
  FrameRecord* frame;     // the owner
  DocumentChain chain;    // the parse of the frame's document load
  DocTypePair pair;       // the builder the load was committed with, and the class below
  DeclStore decls;        // the page's declaration blocks (the render tree counts on them)
  CssEnvironment env;     // the rule store's property table and shared values
  CssOwner owner;         // the page, its media and its import and URL hooks
  CssParser parser;       // the page's rule store, the sheets' rules parsed into it
  bool decls_open;
  bool env_open;
  bool parser_open;
  bool parsed;            // every parse of the chain has ended
  // The frame left the document but keeps its load: the chain holds only
  // its first record, closed, for a re-parse; no hook sees the document.
  bool kept_for_reparse = false;
  std::map<CellRef, CellRef> image_uses;  // IMG or image INPUT node -> its image use
  std::map<CellRef, HtmlObjectDecision> objects;  // OBJECT or IFRAME node -> what it shows
  ElementNumbers numbers;                         // element sequence numbers given so far
  StrAtom base = nullptr;  // the URL a BASE element gave (held); null: the document's own
};

namespace {

// The engine setting by which a response header wins over a META of its
// name (off by default).
constexpr int kMetaHeadersWinSetting = ENG_SET_SHELL_WORD_113;

// Engine-wide ticks the page's default body margins give (px).
enum : int32_t { PAGE_MARGIN_H = 8, PAGE_MARGIN_V = 8 };

// Never destroyed: frames may leave their documents during exit.
std::map<FrameRecord*, HtmlFrameDocument*>& Documents() {
  static auto* documents = new std::map<FrameRecord*, HtmlFrameDocument*>;
  return *documents;
}

// The document whose parse runs: the builders' page services name no
// frame, and a parse step runs for one frame at a time.
HtmlFrameDocument* g_parsing = nullptr;

struct Parsing {
  explicit Parsing(HtmlFrameDocument* doc) : saved(g_parsing) { g_parsing = doc; }
  ~Parsing() { g_parsing = saved; }
  HtmlFrameDocument* saved;
};

// The builder each frame's document was last begun with: a restart after
// the frame left its document begins the same builder again.
std::map<FrameRecord*, intptr_t>& Builders() {
  static auto* builders = new std::map<FrameRecord*, intptr_t>;
  return *builders;
}

// The frame's document, shown or kept for a re-parse.
HtmlFrameDocument* AnyDocumentOf(FrameRecord* frame) {
  auto found = Documents().find(frame);
  return found == Documents().end() ? nullptr : found->second;
}

// The document the frame shows (one kept for a re-parse has no tree).
HtmlFrameDocument* DocumentOf(FrameRecord* frame) {
  HtmlFrameDocument* doc = AnyDocumentOf(frame);
  return doc != nullptr && !doc->kept_for_reparse ? doc : nullptr;
}

HtmlLayoutState* PresentationState(FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  return doc ? &doc->state : nullptr;
}

EngineInstance* EngineOf(FrameRecord* frame) { return frame->frame_class->engine; }

DomTree* TreeOf(HtmlFrameDocument* doc) {
  DocumentRecord* record = doc->chain.current;
  return record ? &record->tree : nullptr;
}

// ---- The page's style ----

// Copies a sheet text setting (a string buffer word, 0 none) into the
// environment: false out of memory.
bool CopySheet(int (*set)(CssEnvironment*, const char*, int32_t), CssEnvironment* env,
               intptr_t word) {
  const StrBuf text = reinterpret_cast<StrBuf>(word);
  if (!text) return true;
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  const int ok = set(env, bytes, Str_BufLength(text));
  Mem_UnlockBuffer(text);
  return ok != 0;
}

int OpenStyle(HtmlFrameDocument* doc) {
  PageObject* page = &doc->frame->page;
  // Each page's environment starts from the engine's: the same property
  // reader and the output device its values are measured for.
  const CssEnvironment* shared = page->services ? &page->services->style_environment : nullptr;
  doc->env_open =
      Css_InitEnvironment(&doc->env, shared ? shared->read_property_name : nullptr) != 0;
  if (!doc->env_open) return 0;
  if (shared) {
    std::memcpy(doc->env.device, shared->device, sizeof doc->env.device);
    doc->env.system_colors = shared->system_colors;  // the host's, when it installed them
  }
  // The store's "medium" border is the one the page's sheets are parsed
  // for, so a border with no width and a declared "medium" agree.
  doc->decls_open =
      Css_InitDeclStore(&doc->decls, &doc->env.device[CSS_DEVICE_MEDIUM], nullptr) != 0;
  if (!doc->decls_open) return 0;
  // The engine's default and user sheets, as last applied.
  const EngineInstance* engine = EngineOf(doc->frame);
  if (!CopySheet(Css_SetDefaultSheetText, &doc->env, engine->applied[ENG_SET_DEFAULT_SHEET_TEXT]) ||
      !CopySheet(Css_SetUserSheetText, &doc->env, engine->applied[ENG_SET_USER_SHEET_TEXT]))
    return 0;
  doc->owner = CssOwner{};
  Page_FillCssOwner(page, &doc->owner);
  if (doc->owner.media_mask == 0) doc->owner.media_mask = 1u << CSS_MEDIA_SCREEN;
  doc->owner.media_groups = Css_MediaGroupsOf(doc->owner.media_mask);
  doc->parser_open = Css_OpenParser(&doc->parser, &doc->env, &doc->owner) != 0;
  if (!doc->parser_open) return 0;
  Page_SetStyleParser(page, &doc->parser);
  return 1;
}

void CloseStyle(HtmlFrameDocument* doc) {
  if (doc->frame->page.style_parser == reinterpret_cast<intptr_t>(&doc->parser))
    Page_SetStyleParser(&doc->frame->page, nullptr);
  if (doc->parser_open) Css_CloseParser(&doc->parser);
  if (doc->env_open) Css_FreeEnvironment(&doc->env);
  if (doc->decls_open) Css_FreeDeclStore(&doc->decls);
  doc->parser_open = doc->env_open = doc->decls_open = false;
}

// The page context the element cascade reads.
void FillPageContext(HtmlFrameDocument* doc) {
  FrameRecord* f = doc->frame;
  HtmlPageContext& c = doc->state.page;
  DomTree* tree = TreeOf(doc);
  c.decls = &doc->decls;
  c.parser = &doc->parser;
  c.schemes = &EngineOf(f)->schemes;
  c.base_url = doc->base != nullptr ? doc->base : Frm_GetDocumentUrl(f);
  c.charset = tree && tree->textCharset >= 0 ? tree->textCharset : int32_t{CS_UTF8};
  c.margin_width = f->viewport.margin_width;
  c.margin_height = f->viewport.margin_height;
  c.page_margin_h = PAGE_MARGIN_H;
  c.page_margin_v = PAGE_MARGIN_V;
  // What the sink was told of NOEMBED, NOFRAMES and NOSCRIPT, the layout
  // shows alike.
  c.view_flags = f->display.flags_a & (HTML_VIEW_SHOW_NOEMBED | HTML_VIEW_SHOW_NOFRAMES);
  c.frame_flags = f->display.flags_b & (HTML_FRAME_SCRIPTS_OFF | HTML_FRAME_HIDE_NOSCRIPT);
  c.scripts_enabled = Page_ScriptsOn(f);
  c.frame_mode = 0;
  c.visited = f->view ? &f->view->view_class->visited : nullptr;
  c.meta_headers_win = EngineOf(f)->applied[kMetaHeadersWinSetting] != 0;
}

// ---- The build's questions ----

HtmlFrameDocument* Doc(void* context) { return static_cast<HtmlFrameDocument*>(context); }

CellRef ImageUseOf(void* context, CellRef node);

// A page the object builder made around the frame's own content.
bool IsObjectDocument(const HtmlFrameDocument* doc) {
  return doc->pair.handler != nullptr &&
         doc->pair.handler == &EngineOf(doc->frame)->object_builder.base;
}

// The image record of a page made around the frame's own image: the
// page's record of its address, else a new one reading a clone of the
// frame's load (no second fetch; none at all with images off).
int32_t FrameImageRecord(HtmlFrameDocument* doc, CellRef* record) {
  *record = 0;
  FrameRecord* f = doc->frame;
  PageObject* page = &f->page;
  const StrAtom url = Frm_GetDocumentUrl(f);
  if (url == nullptr) return IMG_ERR_BAD_URL;
  page->flags |= PAGE_HAS_IMAGES;
  *record = Page_FindLoadRecord(page, LOAD_TYPE_IMAGE, url, 0);
  if (*record != 0) return IMG_OK;
  LoadHandle own = reinterpret_cast<LoadHandle>(f->document_load);
  LoadHandle clone = nullptr;
  if (own != nullptr && !(f->display.flags_b & VIEW_B_IMAGES_OFF)) {
    clone = Load_CloneHandle(own);
    if (clone == nullptr) return IMG_ERR_NO_MEMORY;
  }
  *record = Paint_NewImageRecord(page, url, clone, 0);
  if (*record == 0) {
    if (clone != nullptr) {
      Load_Abort(clone);
      Load_ReleaseHandle(clone);
    }
    return IMG_ERR_NO_MEMORY;
  }
  return IMG_OK;
}

// The image use of an element whose image is named by the attribute.
int LoadImageOf(HtmlFrameDocument* doc, CellRef node, const char* attribute) {
  PageObject* page = &doc->frame->page;
  if (doc->image_uses.count(node)) return 0;
  const char* src = nullptr;
  int32_t length = 0;
  CellRef use = 0;
  CellRef record = 0;
  int32_t found = IMG_ERR_BAD_URL;
  // A multi-document view takes its images from its documents' group,
  // unless its host lets them load as a page's do.
  const EngineView* view = doc->frame->view;
  DocList* list = view && (view->extension_flags & VIEW_EXT_VIEWER_IMAGES_LOAD)
                      ? nullptr
                      : Doc_DocListOfLoad(reinterpret_cast<LoadHandle>(doc->frame->document_load),
                                          &EngineOf(doc->frame)->doc_lists);
  if (Html_GetAttribute(&doc->state, node, attribute, &src, &length) && src)
    found = IsObjectDocument(doc) ? FrameImageRecord(doc, &record)
            : list ? Html_ViewerImageRecord(doc->frame, list, node, doc->state.page.base_url, src,
                                            length, doc->state.page.charset, &record)
                   : Paint_FindOrCreateImage(page, doc->state.page.base_url, src, length,
                                             doc->state.page.charset, IMG_LOOKUP_REUSE, &record);
  if (found == IMG_ERR_NO_MEMORY) return -6;
  if (found == IMG_OK && record) {
    use = Paint_AddImageUse(page, record, 0, node, 0);
  } else {
    // No source, or one that is no URL: a use without an image, shown as
    // its placeholder.
    use = Paint_RequestImage(page, nullptr, node, 0, 0);
  }
  if (!use) return -6;
  try {
    doc->image_uses[node] = use;
  } catch (const std::bad_alloc&) {
    // The use stays the page's, bound to no node, as a released one.
    if (ImageUse* kept = Paint_Use(page, use)) {
      kept->node = 0;
      kept->owner = 0;
    }
    return -6;
  }
  return 1;
}

int LoadImage(void* context, CellRef node) {
  return LoadImageOf(Doc(context), node, "src");
}

// ---- Objects and inline frames ----

bool MimeIs(const EngineInstance* engine, int32_t type, const char* name) {
  return type >= 0 &&
         Mime_LookupType(&engine->content_types, name, int32_t(std::strlen(name)), MIME_BY_NAME) ==
             type;
}

// What a content type makes of an OBJECT: an image when a decoder takes
// it (and images are on), an inline frame for HTML (unless the frame
// shows none), else its content.
int32_t ModeOfType(HtmlFrameDocument* doc, int32_t type) {
  PageObject* page = &doc->frame->page;
  if (type >= 0 && page->services && Eng_FindDecoder(page->services, type)) {
    page->flags |= PAGE_HAS_IMAGES;
    // With images off the content shows instead.
    return (doc->frame->display.flags_b & VIEW_B_IMAGES_OFF) ? HTML_OBJECT_CONTENT
                                                              : HTML_OBJECT_IMAGE;
  }
  if (MimeIs(EngineOf(doc->frame), type, "text/html"))
    return (doc->frame->display.flags_a & VIEW_A_NO_INLINE_FRAMES) ? HTML_OBJECT_CONTENT
                                                                    : HTML_OBJECT_FRAME;
  return HTML_OBJECT_CONTENT;
}

// The image record's load still waits for an approval.
bool ImagePending(PageObject* page, CellRef record) {
  const ImageRecord* image = Paint_Image(page, record);
  return image->load_flags & (LOAD_RECORD_APPROVAL | LOAD_RECORD_SHARED_WAIT);
}

// The OBJECT's mode made real: its image use or its object record; an
// image that cannot be had shows the content. -2 while the image's load
// waits for its approval.
int TakeMode(HtmlFrameDocument* doc, CellRef node, HtmlObjectDecision* d, int32_t mode) {
  PageObject* page = &doc->frame->page;
  d->mode = HTML_OBJECT_CONTENT;
  if (mode == HTML_OBJECT_IMAGE) {
    if (LoadImageOf(doc, node, "data") < 0) return -6;
    const CellRef use = ImageUseOf(doc, node);
    const CellRef record = use ? Paint_UseRecord(page, use) : 0;
    if (record && ImagePending(page, record)) return -2;
    d->decided = true;
    // No source, or one that will not load: the content shows.
    if (!record) return 0;
    const ImageRecord* image = Paint_Image(page, record);
    if (!image->load && image->state != IMG_STATE_WAITING) return 0;
    d->mode = mode;
    d->word = use;
    return 0;
  }
  d->decided = true;
  if (mode == HTML_OBJECT_FRAME) {
    d->word = Page_NewObjectRecord(page, node);
    if (!d->word) return -6;
    d->mode = mode;
  }
  return 0;
}

// The element's embed record, made when it has none: false out of memory.
bool EmbedRecordOf(PageObject* page, CellRef node, HtmlObjectDecision* d) {
  if (!d->embed) d->embed = Page_NewEmbedRecord(page, static_cast<intptr_t>(node));
  return d->embed != 0;
}

// The plug-in's data stream from the element's URL attribute, asked for
// once: 0, or -6 out of memory (a stream that cannot start leaves the
// plug-in without one).
int AskStream(HtmlFrameDocument* doc, CellRef node, HtmlObjectDecision* d, const char* attribute,
              int32_t type) {
  if (d->stream_asked) return 0;
  FrameRecord* f = doc->frame;
  const StrAtom own_url = Frm_GetDocumentUrl(f);
  LoadHandle own = reinterpret_cast<LoadHandle>(f->document_load);
  auto same_url = [](const LoadRecord* r, void* url) {
    return r->url == static_cast<StrAtom>(url) ? 1 : 0;
  };
  if (IsObjectDocument(doc) && own_url != nullptr && own != nullptr &&
      Page_FindLoadRecordByCallback(&f->page, 0, same_url, own_url) == 0) {
    // A page made around the frame's own content: the plug-in reads the
    // frame's load, not a second fetch of it.
    d->stream_asked = true;
    LoadHandle clone = Load_CloneHandle(own);
    if (clone == nullptr) return -6;
    const int32_t taken =
        Plg_StreamFrameLoad(&f->page, own_url, clone, static_cast<intptr_t>(d->embed));
    if (taken != 0) {  // not taken: the plug-in goes without a stream
      Load_Abort(clone);
      Load_ReleaseHandle(clone);
    }
    return taken == -6 ? -6 : 0;
  }
  const char* url = nullptr;
  int32_t length = 0;
  if (Html_GetAttribute(&doc->state, node, attribute, &url, &length) && url && length > 0) {
    const int32_t started = Plg_LoadObjectData(&doc->frame->page, doc->state.page.base_url, url,
                                               length, type, static_cast<intptr_t>(d->embed),
                                               &d->stream);
    if (started == -6) return -6;
  }
  d->stream_asked = true;
  return 0;
}

// The DATA of a plug-in OBJECT, loaded as a load of the page's own (the
// host approves it as it does the page's other loads) and handed to the
// plug-in as its stream once it runs: 0 streamed (or no stream: no DATA,
// or one that cannot be loaded), -2 while the host has not answered, 1
// when the host refused it, -6 out of memory.
int StreamObjectData(HtmlFrameDocument* doc, CellRef node, HtmlObjectDecision* d) {
  PageObject* page = &doc->frame->page;
  if (!d->stream_load) {
    const char* data = nullptr;
    int32_t length = 0;
    if (!Html_GetAttribute(&doc->state, node, "data", &data, &length) || !data || length <= 0) {
      d->stream_asked = true;
      return 0;
    }
    const int32_t started =
        Page_LoadPluginData(page, doc->state.page.base_url, data, length, &d->stream_load);
    if (started == LOAD_ERR_NO_MEMORY) return -6;
    if (started != 0 || !d->stream_load) {
      d->stream_load = 0;
      d->stream_asked = true;
      return 0;
    }
  }
  const LoadRecord* r = Page_Record(page, d->stream_load);
  if (!r->load) return (r->flags & (LOAD_RECORD_APPROVAL | LOAD_RECORD_SHARED_WAIT)) ? -2 : 1;
  d->stream_asked = true;
  LoadHandle clone = Load_CloneHandle(r->load);
  if (clone == nullptr) return -6;
  const int32_t taken = Plg_StreamFrameLoad(page, r->url, clone, static_cast<intptr_t>(d->embed));
  if (taken != 0) {  // not taken: the plug-in goes without a stream
    Load_Abort(clone);
    Load_ReleaseHandle(clone);
  }
  return taken == -6 ? -6 : 0;
}

// An OBJECT shown by a plug-in: its embed record and its DATA as the
// plug-in's stream. The decision waits while the host has not answered
// for the DATA's load; a load the host refuses leaves the content.
int TakePlugin(HtmlFrameDocument* doc, CellRef node, HtmlObjectDecision* d, int32_t type) {
  d->mode = HTML_OBJECT_CONTENT;
  if (!EmbedRecordOf(&doc->frame->page, node, d)) return -6;
  if (IsObjectDocument(doc)) {
    if (AskStream(doc, node, d, "data", type) < 0) return -6;
  } else if (!d->stream_asked) {
    const int streamed = StreamObjectData(doc, node, d);
    if (streamed == -2 || streamed == -6) return streamed;
    if (streamed == 1) {
      d->decided = true;
      return 0;
    }
  }
  d->decided = true;
  d->mode = HTML_OBJECT_PLUGIN;
  d->word = d->embed;
  return 0;
}

// The type the DATA load answers with: -2 while its headers have not come,
// -1 when it tells none.
int32_t DataType(HtmlFrameDocument* doc, CellRef node, HtmlObjectDecision* d) {
  PageObject* page = &doc->frame->page;
  if (!d->data_load) {
    const char* data = nullptr;
    int32_t length = 0;
    if (!Html_GetAttribute(&doc->state, node, "data", &data, &length) || !data || length <= 0)
      return -1;
    const int32_t started =
        Page_LoadMediaResource(page, doc->state.page.base_url, data, length, &d->data_load);
    if (started == LOAD_ERR_NO_MEMORY) return -6;
    if (started != 0 || !d->data_load) return -1;
  }
  const LoadRecord* r = Page_Record(page, d->data_load);
  if (!r->load) return (r->flags & (LOAD_RECORD_APPROVAL | LOAD_RECORD_SHARED_WAIT)) ? -2 : -1;
  const int32_t state = Load_GetJobState(r->load);
  const bool ended = Load_IsFailed(r->load) || Load_IsStopped(r->load) || state == JOB_STATE_DONE;
  if (!ended && state < JOB_STATE_HEADERS && state != JOB_STATE_LOCAL_FILE) return -2;
  const int32_t type = Load_GetContentType(r->load);
  if (type > 0) return type;
  return ended ? -1 : -2;
}

// An attribute with a value, as a span (null when absent or empty).
struct Span {
  const char* text = nullptr;
  int32_t length = 0;
};
Span ValueOf(HtmlFrameDocument* doc, CellRef node, const char* name) {
  Span span;
  if (!Html_GetAttribute(&doc->state, node, name, &span.text, &span.length) || !span.text ||
      span.length <= 0)
    return {};
  return span;
}

// A plug-in was found: the page notes plug-in content, and unless the
// frame shows no plug-ins the OBJECT is one.
bool PluginsShown(HtmlFrameDocument* doc) {
  doc->frame->page.flags |= PAGE_HAS_PLUGIN_DATA;
  return !(doc->frame->display.flags_a & VIEW_A_PLUGINS_OFF);
}

int DecideObjectElement(HtmlFrameDocument* doc, CellRef node, HtmlObjectDecision* d) {
  PageObject* page = &doc->frame->page;
  const Span type = ValueOf(doc, node, "type");
  const Span class_id = ValueOf(doc, node, "classid");
  int32_t id = -1;
  intptr_t plugin = 0, by_type = 0;
  if (type.text) {
    id = Mime_LookupType(&EngineOf(doc->frame)->content_types, type.text, type.length,
                         MIME_BY_NAME);
  }
  if (type.text || class_id.text)
    plugin = Plg_FindPlugin(type.text, type.length, class_id.text, class_id.length, nullptr, 0,
                            &by_type);
  // A plug-in named by the class id wins over what the type shows.
  if (type.text && (!plugin || by_type)) {
    const int32_t mode = ModeOfType(doc, id);
    if (mode != HTML_OBJECT_CONTENT) return TakeMode(doc, node, d, mode);
  }
  if (plugin && PluginsShown(doc)) return TakePlugin(doc, node, d, id);
  if (type.text || (doc->frame->display.flags_a & VIEW_A_NO_TYPE_DISCOVERY))
    return TakeMode(doc, node, d, HTML_OBJECT_CONTENT);
  // Without a type the DATA's answer tells, once its headers have come;
  // the load itself is not wanted beyond that.
  const int32_t answered = DataType(doc, node, d);
  if (answered == -2 || answered == -6) return answered;
  if (d->data_load) {
    Page_StopLoadRecord(page, d->data_load);
    d->data_load = 0;
  }
  if (answered < 0) return TakeMode(doc, node, d, HTML_OBJECT_CONTENT);
  const int32_t mode = ModeOfType(doc, answered);
  if (mode != HTML_OBJECT_CONTENT) return TakeMode(doc, node, d, mode);
  // Another type: a plug-in by its name, the class id or the DATA's suffix.
  const char* name = Mime_GetTypeName(&EngineOf(doc->frame)->content_types, answered);
  const Span data = ValueOf(doc, node, "data");
  plugin = Plg_FindPlugin(name, name ? int32_t(std::strlen(name)) : 0, class_id.text,
                          class_id.length, data.text, data.length, &by_type);
  if (plugin && PluginsShown(doc)) return TakePlugin(doc, node, d, -1);
  return TakeMode(doc, node, d, HTML_OBJECT_CONTENT);
}

// An EMBED: its embed record and SRC as the plug-in's stream. It shows a
// plug-in box only while a plug-in host is there; otherwise, or with
// plug-ins off, an empty box.
int DecideEmbed(HtmlFrameDocument* doc, CellRef node, HtmlObjectDecision* d) {
  PageObject* page = &doc->frame->page;
  if (!EmbedRecordOf(page, node, d)) return -6;
  d->decided = true;
  d->word = d->embed;
  page->flags |= PAGE_HAS_PLUGIN_DATA;
  if ((doc->frame->display.flags_a & VIEW_A_PLUGINS_OFF) || !Plg_ObjectHostSlot()) return 0;
  const Span type = ValueOf(doc, node, "type");
  const int32_t id = type.text ? Mime_LookupType(&EngineOf(doc->frame)->content_types, type.text,
                                                 type.length, MIME_BY_NAME)
                               : -1;
  if (AskStream(doc, node, d, "src", id) < 0) return -6;
  d->mode = HTML_OBJECT_PLUGIN;
  return 0;
}

// An APPLET is a plug-in when one shows Java, else its content.
int DecideApplet(HtmlFrameDocument* doc, CellRef node, HtmlObjectDecision* d) {
  PageObject* page = &doc->frame->page;
  if (!EmbedRecordOf(page, node, d)) return -6;
  d->decided = true;
  d->word = d->embed;
  intptr_t by_type = 0;
  const int32_t length = int32_t(std::strlen(HTML_APPLET_TYPE));
  if (Plg_FindPlugin(HTML_APPLET_TYPE, length, nullptr, 0, nullptr, 0, &by_type) &&
      PluginsShown(doc))
    d->mode = HTML_OBJECT_PLUGIN;
  return 0;
}

int DecideObject(void* context, CellRef node) {
  HtmlFrameDocument* doc = Doc(context);
  PageObject* page = &doc->frame->page;
  HtmlObjectDecision* d = nullptr;
  try {
    d = &doc->objects[node];
  } catch (const std::bad_alloc&) {
    return -6;
  }
  if (d->decided) return 0;
  switch (Doc_HtmlTagOf(doc->state.binding.tree, node)) {
    case HTML_TAG_IFRAME:
      d->word = Page_NewObjectRecord(page, node);
      if (!d->word) return -6;
      d->decided = true;
      d->mode = HTML_OBJECT_FRAME;
      return 0;
    case HTML_TAG_EMBED:
      return DecideEmbed(doc, node, d);
    case HTML_TAG_APPLET:
      return DecideApplet(doc, node, d);
    default:
      return DecideObjectElement(doc, node, d);
  }
}

int32_t ObjectShown(void* context, CellRef node, CellRef* word) {
  HtmlFrameDocument* doc = Doc(context);
  *word = 0;
  auto found = doc->objects.find(node);
  if (found == doc->objects.end() || !found->second.decided) return HTML_OBJECT_CONTENT;
  *word = found->second.word;
  return found->second.mode;
}

CellRef ImageUseOf(void* context, CellRef node) {
  HtmlFrameDocument* doc = Doc(context);
  auto found = doc->image_uses.find(node);
  return found == doc->image_uses.end() ? 0 : found->second;
}

// An image record whose load has ended, failed or cannot reach its server.
int RecordSettled(PageObject* page, CellRef record) {
  if (!record || Paint_IsImageSettled(page, record)) return 1;
  const LoadHandle load = Paint_Image(page, record)->load;
  return load != nullptr && Load_ServerOutOfReach(load) ? 1 : 0;
}

// An image whose server is out of reach holds the build no longer: it is
// laid out at its placeholder's size and again when its size comes.
int ImageSettled(void* context, CellRef node) {
  PageObject* page = &Doc(context)->frame->page;
  CellRef use = ImageUseOf(context, node);
  return use ? RecordSettled(page, Paint_UseRecord(page, use)) : 1;
}

// The record the list item's marker takes once its boxes are built.
int ListImageSettled(void* context, StrAtom url) {
  PageObject* page = &Doc(context)->frame->page;
  CellRef record = 0;
  const int32_t found = Paint_LookupImage(page, url, IMG_LOOKUP_REUSE, &record);
  if (found == IMG_ERR_NO_MEMORY) return -6;
  return found == IMG_OK ? RecordSettled(page, record) : 1;
}

CellRef SheetOfNode(PageObject* page, CellRef node) {
  if (!page->sheets) return 0;
  for (CellRef c = Coll_TreeLinks(&page->store, page->sheets)->first_child; c;
       c = Coll_TreeLinks(&page->store, c)->next)
    if (Page_SheetAt(page, c)->owner == static_cast<intptr_t>(node)) return c;
  return 0;
}

int SheetReady(void* context, CellRef node) {
  PageObject* page = &Doc(context)->frame->page;
  return Page_IsSheetReady(page, SheetOfNode(page, node));
}

int SheetsReady(void* context) {
  return Page_AreSheetsReady(&Doc(context)->frame->page, 0);
}

// The end of the document: the response's Refresh header (a META refresh
// wins unless the engine lets the header win), the load marked complete,
// the refresh timer armed, the image events that waited fired.
int Finished(void* context) {
  HtmlFrameDocument* doc = Doc(context);
  FrameRecord* frame = doc->frame;
  PageObject* page = &frame->page;
  const int header_wins = EngineOf(frame)->applied[ENG_SET_HTML_WORD_114] != 0;
  if (!Html_ApplyRefreshHeader(&doc->state, page, reinterpret_cast<LoadHandle>(frame->document_load),
                               header_wins))
    return 0;
  Page_MarkLoadComplete(page);
  Page_ArmRefresh(page);
  Paint_FirePendingImageEvents(page);
  // Scripts with "defer" start once the document has loaded.
  if (doc->chain.current != nullptr) Doc_RunDeferredScripts(doc->chain.current);
  return 1;
}

// ---- The change queue's questions ----

FormStore* PageForms(void* context) {
  return Form_PageStore(&Doc(context)->frame->page);
}

// What the node showed is forgotten: the decision on an OBJECT (its
// object record stays the page's, its frame going with the page; the load
// that was to tell its type stops; its plug-in instance ends, the embed
// record staying the page's) and its image use.
void ForgetShown(HtmlFrameDocument* doc, CellRef node) {
  PageObject* page = &doc->frame->page;
  auto object = doc->objects.find(node);
  if (object != doc->objects.end()) {
    if (object->second.embed)
      Plg_DestroyObjectInstance(page, static_cast<intptr_t>(object->second.embed));
    if (object->second.mode == HTML_OBJECT_FRAME && object->second.word && (page->flags & PAGE_LISTS))
      Page_ObjectRecordAt(page, object->second.word)->element = 0;
    if (object->second.data_load && (page->flags & PAGE_LISTS))
      Page_StopLoadRecord(page, object->second.data_load);
    if (object->second.stream_load && (page->flags & PAGE_LISTS))
      Page_StopLoadRecord(page, object->second.stream_load);
    doc->objects.erase(object);
  }
  auto found = doc->image_uses.find(node);
  if (found == doc->image_uses.end()) return;
  if (ImageUse* use = Paint_Use(page, found->second)) {
    use->node = 0;
    use->owner = 0;
  }
  doc->image_uses.erase(found);
}

// A removed node that goes loses the links the page's records keep to it
// (its style sheet, its form or form control, its image use), so that a
// later node in the
// same cell starts records of its own. A control that loses its node
// leaves its form and hides its native window.
void NodeRemoved(void* context, CellRef node, int freed) {
  HtmlFrameDocument* doc = Doc(context);
  if (!freed) return;
  // A style sheet loses its element: its rules go at the next reapply.
  if (CellRef sheet = SheetOfNode(&doc->frame->page, node)) {
    Page_ActivateSheet(&doc->frame->page, sheet, 0);
    Page_SheetAt(&doc->frame->page, sheet)->owner = 0;
  }
  if (FormStore* store = PageForms(context)) {
    if (CellRef record = Form_RecordOfNode(store, node)) {
      DomTree* dom = doc->state.binding.tree;
      if (Doc_HtmlTagOf(dom, node) != HTML_TAG_FORM) Form_DetachControl(store, record);
      // Dropping a binding that exists allocates nothing.
      Form_BindNode(store, node, 0);
    }
  }
  ForgetShown(doc, node);
}

// A TYPE or DATA change: what the OBJECT showed is forgotten, so that its
// rebuild decides again.
void ForgetObject(void* context, CellRef node) { ForgetShown(Doc(context), node); }

// Invalidates the element's rectangle (the whole view for record 0) and
// repaints it.
void Repaint(void* context, CellRef record) {
  FrameRecord* f = Doc(context)->frame;
  Viewport* vp = &f->viewport;
  Rect rect = {};
  if (record == 0) {
    Page_GetViewportRect(vp, &rect);
  } else if (!Page_GetElementRect(f, record, &rect)) {
    return;
  }
  Page_ClipToViewport(vp);
  Frm_InvalidateRect(&f->draw, &rect);
  Frm_FlushRepaint(&f->draw);
}

// Whether the frame's visited store holds the URL (without its fragment).
bool LinkVisited(HtmlFrameDocument* doc, StrAtom url) {
  VisitedStore* visited = doc->state.page.visited;
  StrAtom bare = nullptr;
  if (!visited || Url_StripFragment(url, &bare) != URL_OK) return false;
  bool found = Frm_VisitedLookup(visited, bare) != nullptr;
  Str_AtomRelease(bare);
  return found;
}

// A link's new URL: its page record follows (an element built without a
// page record keeps none) and its look is rebuilt with its link state.
int UpdateLink(void* context, CellRef node, StrAtom url) {
  HtmlFrameDocument* doc = Doc(context);
  PageObject* page = &doc->frame->page;
  RenderTree* tree = &doc->frame->viewport.tree;
  CellRef record = Html_RenderRecordOf(&doc->state, node);
  CellRef element = record ? Page_ElementPageRecord(tree, record) : 0;
  if (element) {
    StrAtom target = nullptr;
    if (!Html_LinkTarget(&doc->state, node, &target)) return 0;
    // The link record passes its flags up to the element's.
    const uint32_t was_link = Page_ElementAt(page, element)->flags & PEL_LINK;
    CellRef link = Page_SetLinkRecord(page, element, url, target);
    if (target) Str_AtomRelease(target);
    if (!link) return 0;
    PageElementRecord* e = Page_ElementAt(page, element);
    e->flags &= ~uint32_t{PEL_LINK | PEL_STATE_LINK | PEL_STATE_VISITED};
    if (url) e->flags |= PEL_LINK | (LinkVisited(doc, url) ? PEL_STATE_VISITED : PEL_STATE_LINK);
    // An anchor that became a link, or a link that stopped being one, takes
    // its place in the focus orders (or leaves them) now, with the
    // rectangle only links are given, not at the next layout.
    if (e->kind == PAGE_RECORD_ELEMENT && (e->flags & PEL_LINK) != was_link) {
      Page_UpdateElementRecord(page, element);
      Page_BuildFocusOrders(page);
    }
  }
  return Html_RestyleElement(&doc->state, node, 1) == HTML_ATTR_CHANGE_OK ? 1 : 0;
}

// Edits come from scripts inside the engine's pass, which then runs on;
// an edit made between passes wakes the host so that the page formats and
// paints without waiting for some other event.
void Wake(void* context) {
  EngineInstance* engine = EngineOf(Doc(context)->frame);
  if (!(engine->flags & ENG_INSTANCE_IN_SERVICE)) Eng_WakeHost(engine);
}

CellRef FormRecordOf(void* context, CellRef node) {
  const FormStore* store = PageForms(context);
  return store ? Form_RecordOfNode(store, node) : 0;
}

// A SELECT whose options came or went is measured again; its box is
// formatted again when the control's size changed.
void MeasureSelect(void* context, CellRef select) {
  FormStore* store = PageForms(context);
  CellRef control = store ? Form_RecordOfNode(store, select) : 0;
  if (control && Form_MeasureControl(store, control)) Form_InvalidateControlBox(store, control);
}

// A control or plug-in object whose boxes go hides its native window (it
// is shown again where its element is built next).
void ElementReleased(void* context, CellRef node, int32_t tag) {
  if (tag == HTML_TAG_OBJECT || tag == HTML_TAG_EMBED || tag == HTML_TAG_APPLET) {
    HtmlFrameDocument* doc = Doc(context);
    auto found = doc->objects.find(node);
    if (found != doc->objects.end() && found->second.mode == HTML_OBJECT_PLUGIN &&
        found->second.embed)
      Plg_HideObjectWindow(&doc->frame->page, static_cast<intptr_t>(found->second.embed));
    return;
  }
  if (tag != HTML_TAG_BUTTON && tag != HTML_TAG_INPUT && tag != HTML_TAG_SELECT &&
      tag != HTML_TAG_TEXTAREA)
    return;
  FormStore* store = PageForms(context);
  if (CellRef control = store ? Form_RecordOfNode(store, node) : 0)
    Form_HideNativeControl(store, control);
}

// The element's handler text for the event code (target is the element,
// or the document node for BODY's window handlers, kept on the root's
// record). An element not laid out yet gets its handlers when it is built.
int SetEventText(void* context, CellRef target, int32_t code, const char* text, int32_t length) {
  HtmlFrameDocument* doc = Doc(context);
  RenderTree* tree = &doc->frame->viewport.tree;
  DomTree* dom = doc->state.binding.tree;
  CellRef record = dom && target == dom->store.root ? tree->rootElement
                                                    : Html_RenderRecordOf(&doc->state, target);
  if (!record) return 1;
  CellRef element = Page_GetNodeRecord(tree, record, static_cast<intptr_t>(target));
  return element && Page_SetAttrTextRecord(&doc->frame->page, element, code, text, length) ? 1 : 0;
}

// The element's names in the page's index are made again from its
// attributes (a MAP's map name too).
int RegisterNames(void* context, CellRef node) {
  HtmlFrameDocument* doc = Doc(context);
  HtmlIncrementalBuild* build = doc->state.build;
  CellRef record = Html_RenderRecordOf(&doc->state, node);
  if (!build || !record) return 1;
  Page_RemoveNameEntries(&doc->frame->page, static_cast<intptr_t>(record));
  return Html_RegisterElementNames(&build->boxes, node);
}

// The page's rules are built again from its style sheets: the rule store
// is emptied (the sheet guard goes with it) and every sheet is applied
// again in order; linked sheets come from their loads again. The rules the
// build adds (BODY's colours) come back when the rebuild meets BODY. The
// sheets may need further steps (a sheet still arriving, a slice used up):
// the element built again waits for them (the build holds while the sheets
// are not ready). 1, or 0 out of memory.
int ReapplySheets(void* context) {
  HtmlFrameDocument* doc = Doc(context);
  if (!doc->parser_open) return 1;
  Css_ResetParser(&doc->parser);
  return Page_RestartStyleSheets(&doc->frame->page) == -6 ? 0 : 1;
}

// An AREA's shape or coordinates changed: its map's areas are taken again.
int UpdateArea(void* context, CellRef area) {
  HtmlIncrementalBuild* build = Doc(context)->state.build;
  return build ? Html_UpdateMapAreas(&build->boxes, area) : 1;
}

// An image's USEMAP changed: its map binding follows.
int RenewMap(void* context, CellRef node) {
  HtmlIncrementalBuild* build = Doc(context)->state.build;
  return build ? Html_RenewImageMap(&build->boxes, node) : 1;
}


// Tree walk edges.
enum : int { kEdgeLeave = 0, kEdgeEnter = 1 };

// A removed subtree stays whole while a page module (the script host)
// holds one of its elements: every element of it is offered in turn.
int MayFree(void* context, CellRef node) {
  HtmlFrameDocument* doc = Doc(context);
  FrameRecord* frame = doc->frame;
  PageServices* services = frame->page.services;
  DomTree* tree = TreeOf(doc);
  if (services == nullptr || tree == nullptr) return 1;
  TreeWalker w;
  Coll_TreeWalkInit(&w, node, kEdgeEnter);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &tree->store, &at, &edge), at) {
    if (edge == kEdgeEnter && Doc_NodeKind(tree, at) == DOM_KIND_ELEMENT &&
        !Page_QueryModules(services, frame, intptr_t(at)))
      return 0;
    if (at == node && edge == kEdgeLeave) break;
  }
  return 1;
}

// The page's modules hear that a subtree changed (live collections).
void NodeChanged(void* context, CellRef node) {
  HtmlFrameDocument* doc = Doc(context);
  FrameRecord* frame = doc->frame;
  if (frame->page.services != nullptr)
    Page_NotifyModules(frame->page.services, frame, intptr_t(node));
}

// Plug-ins just switched off: every instance of the page ends with its
// streams, and the embed records go, so that the elements built again show
// what a page without plug-ins shows (an OBJECT or APPLET its content, an
// EMBED an empty box). An element whose boxes still stand (outside the
// range built again) keeps its record, which its object box names.
void ReleasePlugins(HtmlFrameDocument* doc) {
  FrameRecord* frame = doc->frame;
  PageObject* page = &frame->page;
  const PluginHostHooks* plugins = EngineOf(frame)->plugins;
  if (plugins != nullptr && plugins->page_reset != nullptr)
    plugins->page_reset(plugins->context, page);
  RenderTree* tree = &frame->viewport.tree;
  for (auto& [node, d] : doc->objects) {
    if (!d.embed) continue;
    if (d.mode == HTML_OBJECT_PLUGIN) d.mode = HTML_OBJECT_CONTENT;
    const CellRef element = Html_RenderRecordOf(&doc->state, node);
    if (element && Box_GetRef(tree, element, ELEM_PRINCIPAL) != 0) continue;
    if (d.word == d.embed) d.word = 0;
    Page_FreeEmbedRecord(page, d.embed);
    d.embed = 0;
    d.stream = nullptr;
  }
}

// A restyle that asks for the images again. The frame's options are taken
// again from its view first. The uses of images that wait (images off, or
// outside the load area) and, when images were just switched off, of every
// image are let go, so that the elements built again ask anew; an element
// whose boxes still stand (outside the range built again) keeps its use,
// which its image box points at. Records nothing uses any more are let go
// or wait to decode again; nothing is fetched twice. Last, the page's loads
// of the kinds just switched off stop; plug-ins just switched off end
// before that.
int ReloadImages(void* context) {
  HtmlFrameDocument* doc = Doc(context);
  FrameRecord* frame = doc->frame;
  PageObject* page = &frame->page;
  const uint32_t off = Frm_RecomputeOptions(frame);
  RenderTree* tree = &frame->viewport.tree;
  for (auto it = doc->image_uses.begin(); it != doc->image_uses.end();) {
    const CellRef record = Paint_UseRecord(page, it->second);
    const CellRef element = Html_RenderRecordOf(&doc->state, it->first);
    const bool laid_out = element && Box_GetRef(tree, element, ELEM_PRINCIPAL) != 0;
    const bool let_go = record && !laid_out &&
                        ((off & FRAME_STOP_IMAGES) ||
                         Paint_Image(page, record)->state == IMG_STATE_WAITING);
    if (!let_go) {
      ++it;
      continue;
    }
    Paint_FreeImageUse(page, it->second);
    it = doc->image_uses.erase(it);
  }
  Paint_ReloadImages(page);
  if (off & FRAME_STOP_PLUGINS) ReleasePlugins(doc);
  if (off != 0) Page_AbortLoadsOfKinds(page, off);
  return 1;
}

// What the page offers the change queue and the attribute reactions.
int SetChangeQuestions(HtmlFrameDocument* doc) {
  HtmlChangeQueue* queue = Html_ChangeQueue(&doc->state);
  if (!queue) return 0;
  queue->questions = HtmlChangeQuestions{};
  queue->questions.context = doc;
  queue->questions.nodeRemoved = NodeRemoved;
  queue->questions.measureSelect = MeasureSelect;
  queue->questions.elementReleased = ElementReleased;
  queue->questions.wake = Wake;
  queue->questions.reapplySheets = ReapplySheets;
  queue->questions.reloadImages = ReloadImages;
  queue->questions.mayFree = MayFree;
  queue->questions.nodeChanged = NodeChanged;
  HtmlAttributeQuestions attributes = {};
  attributes.context = doc;
  attributes.formStore = PageForms;
  attributes.formRecordOf = FormRecordOf;
  attributes.setEventText = SetEventText;
  attributes.registerNames = RegisterNames;
  attributes.renewMap = RenewMap;
  attributes.updateArea = UpdateArea;
  attributes.updateLink = UpdateLink;
  attributes.repaint = Repaint;
  attributes.forgetObject = ForgetObject;
  return Html_SetAttributeQuestions(&doc->state, &attributes);
}

// The build's time slice and image holds as the engine's settings say now.
void ApplyBuildSettings(HtmlFrameDocument* doc) {
  HtmlIncrementalBuild* build = doc->state.build;
  if (!build) return;
  const EngineInstance* engine = EngineOf(doc->frame);
  // The build takes what the pass has left of its slice after the scripts
  // (a script that makes elements for its whole quota leaves their boxes to
  // the build: both in one pass were two slices long), and a tenth of it at
  // least, so that the page still grows while a long script runs.
  const auto slice = static_cast<int32_t>(engine->applied[ENG_SET_SMIL_WORD_111]);
  build->slice_ms = Eng_PassSliceLeft(engine, slice, slice / 10);
  build->incremental_reflow = engine->applied[ENG_SET_LAYOUT_HANDLER_63] != 0;
}

// ---- The document class: binds the HTML layout handler ----

// What the modules that bring builders of their own give for their
// handlers' documents, eight handlers at most each.
template <typename T>
struct PerHandler {
  struct Slot {
    const DocTypeHandler* handler;
    T value;
  };
  Slot slots[8] = {};

  T Find(const DocTypeHandler* handler) const {
    for (const Slot& s : slots)
      if (s.handler == handler && s.value != nullptr) return s.value;
    return nullptr;
  }
  // Null takes the handler's slot back. 0 when all eight are taken.
  int Set(const DocTypeHandler* handler, T value) {
    Slot* free_slot = nullptr;
    for (Slot& s : slots) {
      if (s.handler == handler) {
        s.value = value;
        if (value == nullptr) s.handler = nullptr;
        return 1;
      }
      if (s.handler == nullptr && free_slot == nullptr) free_slot = &s;
    }
    if (value == nullptr) return 1;
    if (free_slot == nullptr) return 0;
    *free_slot = {handler, value};
    return 1;
  }
};

// Layout handlers other builders' documents bind in place of the HTML one.
PerHandler<LayoutHandler*> g_layouts;

LayoutHandler* LayoutFor(const DocTypeHandler* handler) { return g_layouts.Find(handler); }

// How the parses of other builders tell that they took all they can of
// what their loads delivered.
PerHandler<DocWaitsForLoadFn> g_waits;

int BeginDocument(DocumentRecord* record, const DocumentClass*) {
  if (!record->chain || !record->chain->frame) return 0;
  auto* frame = static_cast<FrameRecord*>(record->chain->frame);
  HtmlFrameDocument* doc = DocumentOf(frame);
  LayoutHandler* own = doc ? LayoutFor(doc->pair.handler) : nullptr;
  LayoutHandler* handler = own ? own : EngineOf(frame)->html_layout;
  if (!doc || !handler) return 0;
  Doc_LayoutHandlerUnbind(&doc->state.binding, LAYOUT_RELEASE_DESTROY);
  if (!Doc_LayoutHandlerBind(&doc->state.binding, handler, record, frame)) return 0;
  // A page made around the frame's own image or plug-in content shows it
  // alone: a plug-in there runs full page.
  if (IsObjectDocument(doc))
    frame->page.flags |= HTML_PAGE_SINGLE_OBJECT;
  else
    frame->page.flags &= ~uint32_t{HTML_PAGE_SINGLE_OBJECT};
  FillPageContext(doc);
  // Another presentation builds its boxes its own way; a variant of the
  // HTML one (the viewer's) builds them as HTML does.
  if (own && own->kind != LAYOUT_KIND_HTML) return 1;
  HtmlIncrementalBuild* build = doc->state.build;
  build->boxes.page = &frame->page;
  build->boxes.image_use = ImageUseOf;
  build->boxes.image_context = doc;
  build->boxes.object_shown = ObjectShown;
  build->boxes.link_made = reinterpret_cast<HtmlLayoutHandler*>(handler)->link_made;
  build->boxes.element_entered = reinterpret_cast<HtmlLayoutHandler*>(handler)->element_entered;
  build->boxes.element_left = reinterpret_cast<HtmlLayoutHandler*>(handler)->element_left;
  build->questions = {doc,         LoadImage, ImageSettled, SheetReady,
                      SheetsReady, Finished,  DecideObject, ListImageSettled};
  return SetChangeQuestions(doc);
}

const DocumentClass kHtmlDocumentClass = {BeginDocument, Html_NodePayloadSize};

// Document classes of other handlers than the HTML ones.
PerHandler<const DocumentClass*> g_classes;

const DocumentClass* ClassFor(const DocTypeHandler* handler) {
  const DocumentClass* own = g_classes.Find(handler);
  return own != nullptr ? own : &kHtmlDocumentClass;
}

// ---- The pool's frame hooks ----

LayoutBinding* LayoutBindingOf(void*, void* frame) {
  HtmlFrameDocument* doc = DocumentOf(static_cast<FrameRecord*>(frame));
  return doc ? &doc->state.binding : nullptr;
}

void BindLayout(void*, void* frame, LayoutBinding* binding) {
  auto* f = static_cast<FrameRecord*>(frame);
  binding->viewport = &f->viewport;
  binding->target = f->drawing_target;
  binding->platform = f->view ? f->view->ui : nullptr;
  binding->renderTree = &f->viewport.tree;
}

// Bit 8 of the engine's flag word (LAYOUT_ENGINE_IN_STEP) guards layout steps.
uint32_t* EngineFlags(void*, void* frame) {
  return &EngineOf(static_cast<FrameRecord*>(frame))->flags;
}

// Every document of the frame's chain ended (stopped, cleared or reset for
// a re-parse).
void DocumentsEnded(void*, void* frame) { static_cast<FrameRecord*>(frame)->flags |= FRAME_PARSED; }

// Text scripts wrote becomes the frame's new document: a memory load of its
// own copy of the bytes, left open for further writes.
int LoadWrittenText(void*, void* frame, StrAtom url, int32_t type, StrBuf text, int32_t charset,
                    uint32_t handle_flags) {
  auto* f = static_cast<FrameRecord*>(frame);
  if (!url) url = Frm_GetDocumentUrl(f);
  if (!url) return 0;
  const int32_t length = text ? Str_BufLength(text) : 0;
  const char* bytes = length > 0 ? static_cast<const char*>(Mem_LockBuffer(text)) : nullptr;
  int ok = Frm_LoadMemoryDocument(f, url, type, bytes, length, charset, handle_flags);
  if (bytes) Mem_UnlockBuffer(text);
  return ok;
}

// A layout step waits while the render tree is being re-measured: while box
// sizing marks the boxes that shrank, and while a table is measured across
// slices (the walk stands at the table; boxes the build adds meanwhile
// would change what is being measured). The formatting passes go on and
// finish the measure.
int RenderTreeBlocked(void*, void* render_tree) {
  const auto* tree = static_cast<const RenderTree*>(render_tree);
  return (tree->flags & RT_REMEASURE) != 0 || Lay_TableMeasureUnderWay(tree);
}

// The frame's options the HTML sink reads when its parse begins: table
// markup ignored, plug-ins, frames and inline frames off (the view's first
// option word holds them as the sink names them), NOSCRIPT hidden, and
// whether scripts run there (NOSCRIPT content is then kept as text).
uint32_t ParseOptions(void*, void* frame) {
  const auto* f = static_cast<const FrameRecord*>(frame);
  if (f == nullptr) return 0;
  uint32_t options = f->display.flags_a & (SINK_FRAME_NO_TABLES | SINK_FRAME_NO_PLUGINS |
                                           SINK_FRAME_NO_FRAMES | SINK_FRAME_NO_IFRAMES);
  if (f->display.flags_b & HTML_FRAME_HIDE_NOSCRIPT) options |= SINK_FRAME_HIDE_NOSCRIPT;
  if (Page_ScriptsOn(f)) options |= SINK_FRAME_SCRIPTING;
  return options;
}
static_assert(uint32_t(SINK_FRAME_NO_TABLES) == uint32_t(VIEW_A_BIT_3) &&
                  uint32_t(SINK_FRAME_NO_PLUGINS) == uint32_t(VIEW_A_PLUGINS_OFF) &&
                  uint32_t(SINK_FRAME_NO_FRAMES) == uint32_t(VIEW_A_BIT_5) &&
                  uint32_t(SINK_FRAME_NO_IFRAMES) == uint32_t(VIEW_A_BIT_6),
              "the view's option bits are the sink's");

// A script's new text moves the run that shows the node; the presentations
// other than HTML build the node again.
int TextChanged(void*, LayoutBinding* binding, CellRef node, int32_t offset, int32_t length,
                int32_t change) {
  const HtmlFrameDocument* doc = DocumentOf(static_cast<FrameRecord*>(binding->frame));
  if (!doc || binding != &doc->state.binding || !binding->handler ||
      binding->handler->kind != LAYOUT_KIND_HTML)
    return 0;
  return Html_TextChanged(binding, node, offset, length, change);
}

const DocFrameHooks kPoolHooks = {nullptr,    DocumentsEnded,    LoadWrittenText, LayoutBindingOf,
                                  BindLayout, RenderTreeBlocked, EngineFlags,     TextChanged,
                                  ParseOptions};

// ---- The builders' page services ----

// The sink tells once per document whether it holds content or a frame
// set: the frame settles the view's focus and its window's border on it.
int ContentStart(void*, int frameset) {
  if (g_parsing) Frm_OnDocumentKind(g_parsing->frame, frameset);
  return 1;
}

int HasTitle(void*) { return g_parsing && g_parsing->frame->title != nullptr; }

void SetTitle(void*, const char* text, int32_t n, int32_t charset) {
  if (g_parsing) Frm_SetTitle(g_parsing->frame, text, n, charset);
}

// A BASE element's URL: the page's images, objects, media, forms and
// scripts resolve against it from now on, as its sheets do.
void BaseChanged(void*, StrAtom url) {
  if (!g_parsing || url == nullptr) return;
  if (g_parsing->base != nullptr) Str_AtomRelease(g_parsing->base);
  g_parsing->base = Str_AtomAddRef(url);
  g_parsing->state.page.base_url = g_parsing->base;
}

int AddStyleSheet(void*, CellRef node, StrAtom url, uint32_t media, uint32_t flags) {
  if (!g_parsing) return 1;
  PageObject* page = &g_parsing->frame->page;
  CellRef sheet = 0;
  // The builder's sheet flags are the page's (kind, active, alternate, in body).
  int32_t result = url ? Page_AddLinkedSheet(page, static_cast<intptr_t>(node), url, media, flags,
                                             &sheet)
                       : Page_AddEmbeddedSheet(page, static_cast<intptr_t>(node), media, flags,
                                               &sheet);
  return result == -6 ? 0 : 1;
}

// ---- The frame's document hooks ----

// What the page built goes: its viewport's records, the layout, the
// style; `drop_chain` says what becomes of the parse.
void CloseDocument(HtmlFrameDocument* doc, int32_t reason, void (*drop_chain)(DocumentChain*)) {
  FrameRecord* f = doc->frame;
  // The render tree's records hold declaration blocks of the page's store.
  Page_CloseViewport(&f->viewport);
  Doc_LayoutHandlerUnbind(&doc->state.binding, reason);
  drop_chain(&doc->chain);
  CloseStyle(doc);
  // A build that failed half way (out of memory) may leave its state bound
  // without a binding that would unbind it.
  Html_ForgetBoundState(&doc->state);
  if (doc->base != nullptr) Str_AtomRelease(doc->base);
  doc->base = nullptr;
}

void FreeDocument(HtmlFrameDocument* doc, int32_t reason = LAYOUT_RELEASE_DESTROY) {
  if (!doc->kept_for_reparse) CloseDocument(doc, reason, Doc_ChainClear);
  else Doc_ChainClear(&doc->chain);
  Documents().erase(doc->frame);
  delete doc;
}

// The frame leaves the document but keeps its load: the chain is reset to
// its first record, whose tree goes and whose load stays for a re-parse.
void KeepForReparse(HtmlFrameDocument* doc, int32_t reason) {
  if (doc->kept_for_reparse) return;
  CloseDocument(doc, reason, Doc_ChainResetToFirst);
  doc->state = HtmlLayoutState{};
  doc->image_uses.clear();
  doc->objects.clear();
  doc->numbers = ElementNumbers{};
  doc->parsed = false;
  doc->kept_for_reparse = true;
}

// A kept document is parsed again from the bytes its load already has, in
// the charset the load forces (or one decided anew): the first record
// restarts its builder, which binds the layout again.
int Reparse(HtmlFrameDocument* doc) {
  doc->kept_for_reparse = false;
  if (!OpenStyle(doc)) {
    FreeDocument(doc);
    return 0;
  }
  const DocTypeHandler* handler = doc->pair.handler;
  // The charset the last parse settled on goes: the reader decides again,
  // from the load's forced charset when it has one.
  constexpr int32_t kUndecided = -1;  // charset and group both -1
  Doc_ChainSetCharset(&doc->chain, handler->charsetContext, -1, kUndecided);
  Parsing parsing(doc);
  if (!Doc_ChainReparse(&doc->chain)) {
    FreeDocument(doc);
    return 0;
  }
  return 1;
}

// The layout handler learns why its document goes: a frame dropped, a
// document kept (a deck's card change, a frameset rebuilt around it) or
// one replaced by a new document.
int32_t ReleaseReason(int32_t leave_mode) {
  switch (leave_mode) {
    case FRAME_LEAVE_KEEP:
      return LAYOUT_RELEASE_KEEP;
    case FRAME_LEAVE_REPLACE:
      return LAYOUT_RELEASE_RELOAD;
    default:
      return LAYOUT_RELEASE_DESTROY;
  }
}

// A frame that keeps its document (a card change, a frame set rebuilt, a
// new charset) keeps the load for a re-parse; any other leave drops it.
void Leave(void*, FrameRecord* frame, int32_t mode) {
  HtmlFrameDocument* doc = AnyDocumentOf(frame);
  if (!doc) return;
  if (mode == FRAME_LEAVE_KEEP)
    KeepForReparse(doc, ReleaseReason(mode));
  else
    FreeDocument(doc, ReleaseReason(mode));
}

int Begin(void*, FrameRecord* frame, LoadHandle load, intptr_t handler, intptr_t) {
  if (HtmlFrameDocument* old = AnyDocumentOf(frame)) FreeDocument(old, LAYOUT_RELEASE_RELOAD);
  auto* doc = new (std::nothrow) HtmlFrameDocument{};
  if (!doc) return 0;
  doc->frame = frame;
  try {
    Documents()[frame] = doc;
  } catch (const std::bad_alloc&) {
    delete doc;
    return 0;
  }
  if (!OpenStyle(doc)) {
    FreeDocument(doc);
    return 0;
  }
  try {
    Builders()[frame] = handler;
  } catch (const std::bad_alloc&) {
    FreeDocument(doc);
    return 0;
  }
  Doc_InitChain(&doc->chain, &EngineOf(frame)->doc_pool_ref);
  doc->chain.frame = frame;
  doc->pair = {reinterpret_cast<DocTypeHandler*>(handler),
               ClassFor(reinterpret_cast<DocTypeHandler*>(handler))};
  Parsing parsing(doc);
  if (!Doc_ChainBegin(&doc->chain, load, &doc->pair)) {
    FreeDocument(doc);
    return 0;
  }
  return 1;
}

// Where the reader of the chain's shown document stood: a step after which
// it stands at the same place, with nothing new received, left text its
// parse cannot take before more comes (a token still arriving).
struct ReadMark {
  const ContentReader* reader = nullptr;
  int32_t offset = 0, converted = 0, text_length = 0, received = -1;

  explicit ReadMark(DocumentChain* chain) {
    if (chain->current == nullptr || chain->current->load == nullptr) return;
    reader = &Doc_RecordParser(chain->current)->reader;
    offset = reader->offset;
    converted = reader->converted;
    text_length = reader->text_length;
    received = Load_GetReceivedLength(chain->current->load);
  }
  bool StoodStill(const ContentReader* r, LoadHandle load) const {
    return r == reader && r->text_length > 0 && r->pushed_length == 0 && r->offset == offset &&
           r->converted == converted && r->text_length == text_length &&
           Load_GetReceivedLength(load) == received && !Load_IsComplete(load) &&
           !(r->status & (READER_FINISHED | READER_FAILED));
  }
};

// A parse whose step only hands on what its load received (an HTML parse,
// plain text): with its reader waiting for bytes, or standing still, it has
// nothing to do until the load moves on.
bool ReadsOnlyItsLoad(const ParserInstance* parser) {
  return parser->handler != nullptr &&
         (parser->handler->step == Doc_HtmlStep || parser->handler->step == Doc_AutoLinkStep);
}

// Whether every document of the chain still being read stands still until
// a load moves on: an external script's load, or its own load's next bytes
// (a parse that took all it can of what came, or that its builder says
// so: Html_SetDocumentWaits). A document fed by
// script writes or fragments, or read from a load made in memory, has work
// of its own.
bool ChainWaitsForLoads(DocumentChain* chain, const ReadMark& before) {
  if (chain->current == nullptr) return false;
  constexpr uint32_t kBusy =
      DOC_WRITE_LEVELS | DOC_WRITTEN_WAITING | DOC_FRAGMENT_PENDING | DOC_WRITE_OPEN;
  bool waits = false;
  for (DocumentRecord* r = &chain->first; r != nullptr; r = r->next) {
    if (r->flags & (DOC_CLOSED | DOC_ENDED)) continue;
    if (r->flags & kBusy) return false;
    if (r->flags & DOC_SCRIPT_LOAD_WAITING) {
      waits = true;
      continue;
    }
    const ParserInstance* parser = Doc_RecordParser(r);
    if (parser->handler == nullptr || r->load == nullptr ||
        (r->load->flags & LOAD_KIND_GENERATED))
      return false;
    if (ReadsOnlyItsLoad(parser)) {
      if (!Load_ReaderWaitsForBytes(&parser->reader) &&
          !before.StoodStill(&parser->reader, r->load))
        return false;
    } else {
      const DocWaitsForLoadFn own = g_waits.Find(parser->handler);
      if (own == nullptr || !own(parser)) return false;
    }
    waits = true;
  }
  return waits;
}

// The documents of a chain that waits for its loads hand the text each
// holds back at the end of what came (a line whose end has not come) on to
// its tree, so that a page whose server stalls shows all the text that
// came. True when some went in.
bool HandOnHeldText(DocumentChain* chain) {
  bool handed = false;
  for (DocumentRecord* r = &chain->first; r != nullptr; r = r->next) {
    if (r->flags & (DOC_CLOSED | DOC_ENDED | DOC_SCRIPT_LOAD_WAITING)) continue;
    ParserInstance* parser = Doc_RecordParser(r);
    if (parser->handler != nullptr && parser->handler->step == Doc_HtmlStep)
      handed |= Doc_HtmlHandOnHeldText(parser) != 0;
  }
  return handed;
}

int ParseStep(void*, FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  if (!doc) return 1;
  Parsing parsing(doc);
  const ReadMark before(&doc->chain);
  int32_t wake = 0x7FFFFFFF;
  doc->parsed = Doc_ChainService(&doc->chain, &wake) != 0;
  if (doc->parsed) return 1;
  // Held by a load (a script's, or the document's own while its server
  // holds the rest of the body): the load's progress (a socket ready, its
  // time-out due) wakes the engine; a pass at once would only ask the
  // socket again. Text handed on meanwhile is taken in at once (one more
  // pass, which finds the parse waiting again).
  if (!ChainWaitsForLoads(&doc->chain, before)) return 0;
  return HandOnHeldText(&doc->chain) ? 0 : 2;
}

// The charset a document of the chain was declared in once the layout had
// begun to build from its tree (the document is to be read anew), or -1.
int32_t NewDocumentCharset(DocumentChain* chain) {
  for (DocumentRecord* r = &chain->first; r != nullptr; r = r->next) {
    if (r->flags & (DOC_CLOSED | DOC_ENDED)) continue;
    ParserInstance* parser = Doc_RecordParser(r);
    if (parser->handler == nullptr || parser->handler->step != Doc_HtmlStep) continue;
    if (const int32_t charset = Doc_HtmlNewDocumentCharset(parser); charset >= 0) return charset;
  }
  return -1;
}

int LayoutStep(void*, FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  if (!doc || !doc->state.binding.handler) return 1;
  if (const int32_t charset = NewDocumentCharset(&doc->chain); charset >= 0) {
    // A charset declared after the build began: the document is read again
    // from its load as a new one, in that charset (this one goes with it).
    if (auto load = reinterpret_cast<LoadHandle>(frame->document_load))
      load->forced_charset = charset;
    if (!Frm_StartNewDocument(frame)) return 1;
    return 0;
  }
  RenderTree* tree = &frame->viewport.tree;
  // The viewport sets its tree up after the parse began.
  tree->declarations = &doc->decls;
  tree->document = TreeOf(doc);  // line formatting reads its text store
  FillPageContext(doc);
  ApplyBuildSettings(doc);
  const bool was_built = (doc->state.flags & HTML_BUILD_DONE) != 0;
  uint32_t built = Doc_LayoutHandlerStep(&doc->state.binding);
  if (built & LAYOUT_STEP_NEW_DOCUMENT) {
    // The document is read again from its load as a new one (this one
    // goes with it).
    if (!Frm_StartNewDocument(frame)) return 1;
    return 0;
  }
  // The build's last step may be long (it closes every element still open
  // at the document's end, thousands on a page that closes none), and so
  // may the format of what it finished (their one line): when the build
  // ended past the middle of the pass's slice, the format goes to the next
  // pass, which gives the host its turn between the two. Once a document.
  const auto slice = static_cast<int32_t>(EngineOf(frame)->applied[ENG_SET_SMIL_WORD_111]);
  if (!was_built && (doc->state.flags & HTML_BUILD_DONE) && tree->rootBox && slice > 0 &&
      Eng_PassSliceLeft(EngineOf(frame), slice, 0) < slice / 2)
    return 0;
  // Formatting behind the build, a slice at a time; while the build takes in
  // new content, what lies below the view may wait for more of it.
  if (built == 0) tree->flags |= RT_INPUT_FLOWING;
  int32_t formatted = Page_ViewportLayoutStep(&frame->viewport);
  tree->flags &= ~uint32_t{RT_INPUT_FLOWING};
  // A build ended before its first box (stopped while it waited for a sheet)
  // leaves nothing to format: the formatter would wait for a root box that
  // never comes and ask for a pass at once, for ever.
  if (built & LAYOUT_STEP_MORE) return formatted == 1 || !tree->rootBox ? 1 : 0;
  // A build held by a load (an image, a sheet, a script) sleeps once what
  // was built is formatted: the load's progress wakes the engine, and the
  // frame is served again then.
  const bool formatting = formatted != 1 && Lay_HasFormatWork(&frame->viewport.tree);
  return (built & LAYOUT_STEP_WAITING) && !formatting ? 2 : 0;
}

void Stop(void*, FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  if (!doc) return;
  Doc_ChainStop(&doc->chain);
  Doc_LayoutHandlerStop(&doc->state.binding);
}

// The document is built again from the load it already has, with the
// builder it was committed with: the body is kept whole in the load, so
// nothing is fetched again. A forced character set (-1: detect again)
// becomes the load's, which the parse takes over any declaration.
int Restart(void*, FrameRecord* frame, const intptr_t* charset_pair) {
  LoadHandle load = reinterpret_cast<LoadHandle>(frame->document_load);
  const auto builder = Builders().find(frame);
  if (!load || builder == Builders().end()) return 0;
  const intptr_t handler = builder->second;
  if (charset_pair) load->forced_charset = charset_pair[0] >= 0 ? int32_t(charset_pair[0]) : -2;
  // The title is read again with the document.
  if (frame->title) {
    Mem_FreeBuffer(frame->title);
    frame->title = nullptr;
  }
  // The document of this load and builder is parsed again in its own
  // records; another one is begun anew.
  HtmlFrameDocument* doc = AnyDocumentOf(frame);
  if (doc && doc->pair.handler == reinterpret_cast<DocTypeHandler*>(handler) &&
      (doc->chain.first.flags & DOC_IN_USE) && doc->chain.first.load == load) {
    KeepForReparse(doc, LAYOUT_RELEASE_RELOAD);
    return Reparse(doc);
  }
  return Begin(nullptr, frame, load, handler, 0);
}

int Focusable(void*, FrameRecord* frame) { return DocumentOf(frame) != nullptr; }

int32_t Charset(void*, FrameRecord* frame, int32_t which) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  DomTree* tree = doc ? TreeOf(doc) : nullptr;
  if (!tree) return -1;
  // A document not read from bytes (a memory text) has no other charset
  // than the one its text is kept in.
  if (which == FRM_CHARSET_SOURCE && tree->sourceCharset >= 0) return tree->sourceCharset;
  return tree->textCharset;
}

// The frame stops (or starts) being its view's selection frame: its range
// goes, repainted.
void ClearSelection(void*, FrameRecord* frame) {
  Lay_ClearSelection(&frame->viewport.tree, 1);
}

StrAtom BaseUrl(void*, FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  return doc ? doc->state.page.base_url : nullptr;
}

// The shown document's layout handler is asked before the frame navigates
// away; a handler without a leave check lets every navigation go on.
int32_t Navigate(void*, FrameRecord* frame, LoadRequest* request, StrAtom url, int* go_on) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  LayoutBinding* binding = doc ? &doc->state.binding : nullptr;
  if (!binding || !binding->handler || !binding->handler->navigate) {
    *go_on = 1;
    return 0;
  }
  return binding->handler->navigate(binding, request, url, go_on);
}

void ProcessorAnswered(void*, FrameRecord* frame, int32_t answer) {
  DocumentRecord* record = Html_FrameDocumentRecord(frame);
  if (record == nullptr) return;
  record->processorState &= ~uint32_t{DOC_PROC_AWAITED};
  Doc_ProcessorAnswered(record, answer);
}

FrameDocumentHooks MakeFrameHooks() {
  FrameDocumentHooks d = {};
  d.leave = Leave;
  d.begin = Begin;
  d.parse_step = ParseStep;
  d.layout_step = LayoutStep;
  d.stop = Stop;
  d.focusable = Focusable;
  d.charset = Charset;
  d.restart = Restart;
  d.clear_selection = ClearSelection;
  d.base_url = BaseUrl;
  d.navigate = Navigate;
  d.processor_answered = ProcessorAnswered;
  return d;
}
const FrameDocumentHooks kFrameHooks = MakeFrameHooks();

// ---- The canvas ----

Viewport* ViewportOf(const RenderTree* tree) { return static_cast<Viewport*>(tree->viewport); }

static_assert(VIEWPORT_ATTACHMENT_WORD == VIEWPORT_BACKGROUND_VALUES + int{SB_ATTACHMENT});
static_assert(VIEWPORT_IMAGE_WORD == VIEWPORT_BACKGROUND_VALUES + int{SB_IMAGE});

// The root's background becomes the viewport's canvas: its colour, and its
// decoration group's words (image use, attachment, position, repeat) as the
// canvas's background data. An image already shown elsewhere on the page
// has its frame now: no notice will come for it.
void SetCanvasBackground(RenderTree* tree, int32_t color, CellRef group) {
  Viewport* vp = ViewportOf(tree);
  if (!vp) return;
  uint32_t canvas = color == STYLE_COLOR_NONE ? kViewportBlank : static_cast<uint32_t>(color) & 0xFFFFFF;
  const StyleRecord* record = group ? Box_StyleAt(tree, group) : Box_DefaultStyle(1);
  intptr_t data[VIEWPORT_BACKGROUND_WORDS] = {};
  const int32_t values = std::min(Box_StyleValueCount(1),
                                  int32_t{VIEWPORT_BACKGROUND_WORDS - VIEWPORT_BACKGROUND_VALUES});
  for (int32_t i = 0; record && i < values; ++i)
    data[VIEWPORT_BACKGROUND_VALUES + i] = record->value[i];
  data[VIEWPORT_IMAGE_WORD] = static_cast<intptr_t>(static_cast<uint32_t>(data[VIEWPORT_IMAGE_WORD]));
  Page_SetViewportBackground(vp, canvas, data);
  auto* page = static_cast<PageObject*>(tree->page);
  CellRef use = Page_CanvasImageUse(vp);
  if (page && use && Paint_IsUseDisplayable(page, use)) vp->flags |= VIEWPORT_CANVAS_READY;
}

// Rapid-Render shows HTML without positioning or hiding: every box stays
// in the flow and visible.
int PositioningOff(RenderTree* tree) {
  auto* f = static_cast<FrameRecord*>(tree->frame);
  if (f == nullptr || f->layout_mode != DOC_MODE_RAPID) return 0;
  const LayoutBinding* binding = Html_FrameLayoutBinding(f);
  return binding && binding->handler && binding->handler->kind == LAYOUT_KIND_HTML ? 1 : 0;
}

// Layout's hooks with the canvas and positioning slots filled, while layout
// leaves them empty.
LayoutHooks g_hooks = {};
const LayoutHooks* g_layout_hooks = nullptr;

void InstallCanvasHook() {
  const LayoutHooks* current = Box_LayoutHooks();
  if (!current || current->setCanvasBackground || current == &g_hooks) return;
  g_layout_hooks = current;
  g_hooks = *current;
  g_hooks.setCanvasBackground = SetCanvasBackground;
  if (!g_hooks.positioningOff) g_hooks.positioningOff = PositioningOff;
  Box_InstallLayoutHooks(&g_hooks);
}

void RemoveCanvasHook() {
  if (Box_LayoutHooks() == &g_hooks) Box_InstallLayoutHooks(g_layout_hooks);
  g_layout_hooks = nullptr;
}

// Rapid-Render's pre-scan starts the page's images, sheets and scripts.
int32_t PreloadResource(void*, void* frame, StrAtom url, int32_t kind) {
  auto* f = static_cast<FrameRecord*>(frame);
  if (f == nullptr || !(f->page.flags & PAGE_LISTS)) return -8;
  CellRef record = 0;
  if (kind == DOC_SCAN_IMAGE) {
    // Fetched now, for the page shown in full, even though the reduced page
    // shows none and images may load only as they come into view; the
    // view's own images-off setting still holds.
    if (f->view == nullptr || (f->view->display.flags_b & VIEW_B_IMAGES_OFF)) return -8;
    const int32_t found =
        Paint_LookupImage(&f->page, url, IMG_LOOKUP_REUSE | IMG_LOOKUP_FORCE, &record);
    return found == IMG_ERR_NO_MEMORY ? -6 : found == IMG_OK ? 0 : -8;
  }
  constexpr int32_t kSheetLoad = 20, kScriptLoad = 21;
  const int32_t started = Page_LoadSubresource(
      &f->page, url, kind == DOC_SCAN_STYLE_SHEET ? kSheetLoad : kScriptLoad, &record);
  return started == LOAD_ERR_NO_MEMORY ? -6 : started == 0 ? 0 : -8;
}

int ScanFinished(void*, void* frame) {
  auto* f = static_cast<FrameRecord*>(frame);
  HtmlFrameDocument* doc = f != nullptr ? DocumentOf(f) : nullptr;
  if (doc == nullptr || doc->chain.current == nullptr) return 1;
  ParserInstance* parser = Doc_RecordParser(doc->chain.current);
  if (parser->handler != &EngineOf(f)->reduced_builder.html.base) return 1;
  return Doc_ReducedScanFinished(parser);
}

void SetPreloadHooks(ReducedModeHooks* hooks, bool on) {
  hooks->resource = on ? PreloadResource : nullptr;
  hooks->scanFinished = on ? ScanFinished : nullptr;
}

void SetPageServices(HtmlSinkHandler* handler, bool on) {
  // A sheet without "media" applies to every medium.
  if (on && handler->defaultMedia == 0) handler->defaultMedia = MEDIA_ALL;
  handler->page = on ? HtmlSinkServices{nullptr, ContentStart, HasTitle,    SetTitle,
                                        AddStyleSheet, nullptr, nullptr, nullptr,
                                        BaseChanged}
                     : HtmlSinkServices{};
}

}  // namespace

int Html_InstallFrameDocuments(EngineInstance* e) {
  // The documents are the process's, so the lookup outlives any instance.
  Html_SetPresentationStateLookup(PresentationState);
  e->views.frames.documents = &kFrameHooks;
  e->doc_pool.frames = &kPoolHooks;
  SetPageServices(&e->html_builder, true);
  SetPageServices(&e->object_builder, true);
  SetPageServices(&e->reduced_builder.html, true);
  SetPreloadHooks(&e->reduced_builder.modes, true);
  InstallCanvasHook();
  // Feeds are shown by the feed view; without it they go to the host.
  Html_InstallFeeds(e);
  // Document lists are shown by the multi-document viewer.
  Html_InstallViewer(e);
  return 1;
}

void Html_RemoveFrameDocuments(EngineInstance* e) {
  for (auto it = Documents().begin(); it != Documents().end();) {
    HtmlFrameDocument* doc = it->second;
    ++it;
    if (doc->frame->frame_class->engine == e) FreeDocument(doc);
  }
  // After the documents: a frame still showing a list or a feed holds their
  // builders and layout handlers until it goes.
  Html_RemoveViewer(e);
  Html_RemoveFeeds(e);
  Builders().clear();
  if (e->views.frames.documents == &kFrameHooks) e->views.frames.documents = nullptr;
  if (e->doc_pool.frames == &kPoolHooks) e->doc_pool.frames = nullptr;
  SetPageServices(&e->html_builder, false);
  SetPageServices(&e->object_builder, false);
  SetPageServices(&e->reduced_builder.html, false);
  SetPreloadHooks(&e->reduced_builder.modes, false);
  RemoveCanvasHook();
}

HtmlFrameDocument* Html_FrameDocument(FrameRecord* frame) { return DocumentOf(frame); }

// The embed record stays (the refused instance names it) until the page
// goes; the plug-in host closed the stream.
int Html_ShowObjectContent(FrameRecord* frame, CellRef node) {
  HtmlFrameDocument* doc = frame ? DocumentOf(frame) : nullptr;
  DomTree* tree = doc ? TreeOf(doc) : nullptr;
  if (!tree) return 1;
  auto found = doc->objects.find(node);
  if (found == doc->objects.end() || found->second.mode != HTML_OBJECT_PLUGIN) return 1;
  const int32_t tag = Doc_HtmlTagOf(tree, node);
  if (tag != HTML_TAG_OBJECT && tag != HTML_TAG_APPLET) return 1;  // an EMBED has no content
  found->second.mode = HTML_OBJECT_CONTENT;
  found->second.stream = nullptr;
  if (!Html_InDocument(&doc->state, node)) return 1;
  return Html_QueueRestyle(&doc->state.binding, node, 0) == HTML_CHANGE_OK;
}

int Html_BeginFrameDocument(DocumentRecord* record, const DocumentClass* document_class) {
  return BeginDocument(record, document_class);
}

int Html_SetDocumentLayout(const DocTypeHandler* handler, LayoutHandler* layout) {
  return g_layouts.Set(handler, layout);
}

LayoutBinding* Html_FrameLayoutBinding(FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  return doc ? &doc->state.binding : nullptr;
}

DocumentRecord* Html_FrameDocumentRecord(FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  return doc ? doc->chain.current : nullptr;
}

namespace {

// The node after `node` in document order, 0 at the end.
CellRef NextInOrder(const DomTree* tree, CellRef node) {
  const TreeLinks* links = Coll_TreeLinks(&tree->store, node);
  if (links->first_child != 0) return links->first_child;
  for (CellRef c = node; c != 0; c = Coll_TreeLinks(&tree->store, c)->parent) {
    const CellRef next = Coll_TreeLinks(&tree->store, c)->next;
    if (next != 0) return next;
  }
  return 0;
}

// Whether the node still hangs in the document (not taken out since).
bool InDocument(const DomTree* tree, CellRef node) {
  CellRef c = node;
  while (Coll_TreeLinks(&tree->store, c)->parent != 0) c = Coll_TreeLinks(&tree->store, c)->parent;
  return c == tree->store.root;
}

}  // namespace

int32_t Html_ElementSequence(FrameRecord* frame, CellRef node) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  DomTree* tree = doc ? TreeOf(doc) : nullptr;
  if (!tree || node == 0 || tree->store.root == 0) return -1;
  if (Doc_NodeType(tree, node) != &kDomElementType) return -1;
  ElementNumbers& n = doc->numbers;
  if (n.tree != tree) n = ElementNumbers{tree, {}, 0, 0};
  if (const auto found = n.numbers.find(node); found != n.numbers.end()) return found->second;
  if (!InDocument(tree, node)) return -1;
  if (n.last != 0 && !InDocument(tree, n.last)) n.last = 0;
  // On from the last node reached; an element put in before it is found by
  // a walk from the start.
  for (int pass = 0; pass < 2; ++pass) {
    CellRef c = pass == 0 && n.last != 0 ? NextInOrder(tree, n.last) : tree->store.root;
    for (; c != 0; c = NextInOrder(tree, c)) {
      if (pass == 0) n.last = c;
      if (Doc_NodeType(tree, c) == &kDomElementType && !n.numbers.count(c))
        n.numbers.emplace(c, n.next++);
      if (c == node) return n.numbers[node];
    }
  }
  return -1;
}

DomTree* Html_FrameDocumentTree(FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  return doc ? TreeOf(doc) : nullptr;
}

int Html_FrameDocumentBuilt(FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  return doc && (doc->state.flags & HTML_BUILD_DONE) && !(doc->state.flags & HTML_BUILD_FAILED);
}

int Html_FrameDocumentBuildEnded(FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  return doc && (doc->state.flags & HTML_BUILD_DONE);
}

CellRef Html_FrameImageUse(FrameRecord* frame, CellRef node) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  return doc ? ImageUseOf(doc, node) : 0;
}

void Html_FrameSetImageUse(FrameRecord* frame, CellRef node, CellRef use) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  if (!doc || !use) return;
  auto found = doc->image_uses.find(node);
  if (found != doc->image_uses.end()) found->second = use;
}

int Html_FrameImagesSettled(FrameRecord* frame) {
  HtmlFrameDocument* doc = DocumentOf(frame);
  if (!doc) return 1;
  PageObject* page = &frame->page;
  for (const auto& [node, use] : doc->image_uses) {
    CellRef record = Paint_UseRecord(page, use);
    if (!record) continue;
    if (!Paint_IsImageSettled(page, record)) return 0;
    if (!(Paint_Image(page, record)->flags & IMG_REC_FAILED) &&
        !Paint_IsImageAvailable(page, record))
      return 0;
  }
  return 1;
}

int Html_SetDocumentClass(const DocTypeHandler* handler, const DocumentClass* document_class) {
  return g_classes.Set(handler, document_class);
}

int Html_SetDocumentWaits(const DocTypeHandler* handler, DocWaitsForLoadFn waits) {
  return g_waits.Set(handler, waits);
}
