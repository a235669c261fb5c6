// SMIL presentations in frames (see player.h).
#include "smil/player.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"
#include "engine/content_dispatch.h"
#include "engine/document_hooks.h"
#include "engine/history_frames.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/object_records.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/page_sheets.h"
#include "engine/posters.h"
#include "engine/session_history.h"
#include "engine/settings.h"
#include "engine/smil_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "html/html_layout.h"
#include "html/object_params.h"
#include "imaging/pixel_surface.h"
#include "markup/attr_decode.h"
#include "markup/auto_link.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/layout_handler.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "markup/vocab_nodes.h"
#include "net/content_reader.h"
#include "net/content_type.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "plugins/object_plugins.h"
#include "port/clock.h"
#include "port/ui/frame_draw.h"
#include "smil/builder.h"
#include "smil/control.h"
#include "smil/image_transition.h"
#include "smil/lifecycle.h"
#include "smil/link_state.h"
#include "smil/media_args.h"
#include "smil/node.h"
#include "smil/player_control.h"
#include "smil/player_timer.h"
#include "smil/region_animation.h"
#include "smil/regions.h"
#include "smil/text_transition.h"
#include "smil/timing_attrs.h"
#include "smil/transition.h"
#include "smil/transition_effects.h"
#include "smil/values.h"
#include "style/css_keywords.names.h"
#include "style/css_parser.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_block.h"
#include "style/images/image_records.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_removal.h"
#include "style/layout/format_driver.h"
#include "style/layout/replaced_boxes.h"
#include "style/layout/restyle.h"

namespace {

constexpr int32_t kTypeSmil = 23;
constexpr intptr_t kXmlErrorCode = 8;
constexpr uint32_t kGoForAbandon = 4;
constexpr uint8_t kLevel = 0xC0;    // the player's own declarations
constexpr int32_t kTextPlain = 12;  // the content type a text source must have
constexpr int32_t kLineBreak = -1;  // a text entry that breaks the line
constexpr int32_t kScanSteps = 64;  // reader steps a loaded text source may take
constexpr int32_t kLoadErrorCode = -600;
constexpr int32_t kPollMs = 200;  // between polls of media that decide their duration
constexpr int32_t kUtf8 = 31;

// One item of a text source: a run {offset, length} in the document's text
// store (a length of kLineBreak breaks the line); a link's run also has the
// span of the address it links to (length 0 for a plain run).
struct TextItem {
  int32_t offset = 0, length = 0;
  int32_t link_offset = 0, link_length = 0;
};

// Kinds and play states of a media element, as the host reads them.
enum : int32_t {
  kSmilMediaInfoOther = 0,
  kSmilMediaInfoImg = 1,
  kSmilMediaInfoAnimation = 2,
  kSmilMediaInfoText = 3,
  kSmilMediaInfoVideo = 4,
  kSmilMediaInfoAudio = 5,
};
enum : int32_t { kSmilPlayIdle = 0, kSmilPlayShown = 1, kSmilPlayFrozen = 2, kSmilPlayRemoved = 3 };

// Player flag bits.
enum : uint32_t {
  kFlagLaidOut = 1,  // nothing more to prepare: the step only maintains
  kFlagTreeComplete = 4,
  kFlagRelayout = 8,
  kFlagPaused = 16,
  kFlagErrorNotice = 0x800,
  kFlagNoMemory = 0x1000,
  kFlagLoadError = 0x2000,  // the document's load error went out
};

// The class's settings, each replaced by the engine's SMIL options when its
// changed flag is set (in this order).
struct SmilSettings {
  int32_t media_plugins_off = 0;     // nonzero: media are never given to plug-ins
  int32_t event_slice_ms = 50;       // work of one pass over the due events
  int32_t animate_dur = 0x7FFFFFFF;  // of an animate without dur; none
  int32_t largest_text = 512;        // bytes of a text source's body
  int32_t text_options = 0;          // the plain-text reader's option word
};

}  // namespace

struct SmilPlayer {
  LayoutBinding* binding = nullptr;
  FrameRecord* frame = nullptr;
  EngineInstance* engine = nullptr;
  int32_t run_state = kSmilRunWaitTree;
  uint32_t flags = 0;
  SmilPresentation presentation{};
  bool presentation_made = false;
  CellRef root_box = 0;          // the render root
  CellRef root_element_box = 0;  // the root-layout's (or the document's) element box
  std::map<CellRef, CellRef> images;  // media element -> its image use
  // Shown element -> its box as shown and the box its begin and end are
  // raised at, where the values waiting for them listen: that box, or the
  // box of its link, which lies inside it.
  struct Heard {
    CellRef own;  // the element's box when the values were attached
    CellRef at;   // the box the values listen under
  };
  std::map<CellRef, Heard> heard;
  std::map<CellRef, CellRef> text_loads;  // text element -> its page load record
  // A shown text element whose source could not be had or is no plain text
  // -> the placeholder picture's use that carries its alt text.
  std::map<CellRef, CellRef> placeholders;
  // What the host learns of each media element (made when the timing is
  // read, anew at a restart): its kind, how it plays now, its src and alt.
  struct MediaInfo {
    int32_t kind = 0;        // kSmilMediaInfo*
    int32_t play_state = 0;  // kSmilPlay*
    std::string src, alt;
  };
  std::map<CellRef, MediaInfo> media_info;
  // Image uses whose elements went: the maintenance pass releases their
  // images' frames when nothing else shows them.
  std::vector<CellRef> uses_to_drop;
  // A text element's loaded source as runs in the document's text store.
  std::map<CellRef, std::vector<TextItem>> texts;
  CellRef timer = 0;                  // the page timer, 0 until the first event
  uint32_t clock_base = 0;            // engine tick at which the clock read 0
  uint32_t pause_tick = 0;            // engine tick at which the pause began
  SmilTransitions transitions{};      // transition records and running instances
  SmilAnimations animations{};        // animate records, once the timing is read
  // Media played by plug-ins: what plays each (found when the media are
  // fetched), its embed record, the ones shown now and their poll.
  std::map<CellRef, intptr_t> media_plugins;  // element -> plug-in, 0 none
  std::map<CellRef, CellRef> embeds;          // element -> embed record
  std::vector<CellRef> plugin_media;          // shown, in showing order
  // Image animations shown, whose duration their frames decide, and their
  // poll (clock ms).
  std::vector<CellRef> animated_images;
  uint32_t image_poll_due = 0;
  uint32_t poll_due = 0;                      // clock ms of the next poll
  Rect plugin_area = {-1, -1, -1, -1};        // what plug-ins leave alone
  // What the screen showed over an entering element's region before its
  // box was first painted (viewport pixels), held for its pushWipe.
  struct HeldCapture {
    Rect area;
    PixelSurface pixels;
  };
  std::map<CellRef, HeldCapture> captures;
  bool roots_closed = false;  // the root boxes are complete: the frame can format them
  bool hears_keys = false;  // the key callback is under the root box
  bool releasing = false;   // the document goes: transitions end without touching boxes
};

namespace {

struct SmilModule {
  DocTypeHandler base;  // first: the handler the dispatch entries name
  EngineInstance* engine = nullptr;
  CellRef entry = 0;     // the builder's document entry
  CellRef previous = 0;  // what type 23 had before
  bool bound = false;    // type 23 names `entry`
  DocumentClass document_class{};
  AutoLinkHandler text_runs{};  // reads plain-text media into runs and line breaks
  bool text_runs_set = false;
  SmilItemChangedFn item_changed = nullptr;  // a child of the body began
  LayoutHandler layout{};
  bool class_set = false;
  SmilCommandBlock command{};     // the one command block of the engine
  SmilSettings settings{};
};

SmilModule* ModuleOf(EngineInstance* e) { return static_cast<SmilModule*>(e->smil_module); }

// The engine's SMIL options replace the class's settings, each when it is
// flagged as changed.
void ApplyOptions(EngineInstance* e, const SmilOptions* options) {
  SmilModule* m = e != nullptr ? ModuleOf(e) : nullptr;
  if (m == nullptr || options == nullptr) return;
  int32_t* const words[] = {&m->settings.media_plugins_off, &m->settings.event_slice_ms,
                            &m->settings.animate_dur, &m->settings.largest_text,
                            &m->settings.text_options};
  for (size_t i = 0; i < std::size(words); ++i)
    if (options->changed[i]) *words[i] = options->values[i];
}

// ---- The document builder as the type's handler ----

struct SmilParse {
  ParserInstance base;
  SmilBuilder* builder;  // new'd at begin, null after end
  int32_t abandoned;     // the history was stepped away once
};
static_assert(sizeof(SmilParse) <= DOC_PARSER_ROOM, "parser room");

SmilParse* Self(ParserInstance* instance) { return reinterpret_cast<SmilParse*>(instance); }
SmilModule* ModuleOf(ParserInstance* instance) {
  return reinterpret_cast<SmilModule*>(instance->handler);
}
FrameRecord* FrameOf(ParserInstance* instance) {
  DocumentRecord* record = instance->document;
  return record != nullptr && record->chain != nullptr
             ? static_cast<FrameRecord*>(record->chain->frame)
             : nullptr;
}

int PostXmlError(void* context, const SaxException* exception) {
  return Eng_PostXmlError(ModuleOf(static_cast<ParserInstance*>(context))->engine, kXmlErrorCode,
                          exception);
}

// A document that cannot be shown is left: the window's history steps
// forward again after a backward navigation, else back, once.
void Abandon(void* context) {
  auto* instance = static_cast<ParserInstance*>(context);
  FrameRecord* frame = FrameOf(instance);
  if (Self(instance)->abandoned || frame == nullptr || frame->view == nullptr) return;
  Self(instance)->abandoned = 1;
  const uint32_t flags = instance->load != nullptr ? instance->load->flags : 0;
  SessionHistory* history = &frame->view->history;
  if (flags & HIST_LOAD_BACK) {
    Hist_RequestGo(history, +1, kGoForAbandon, 0);
    return;
  }
  if (!(flags & HIST_LOAD_FORWARD)) history->flags |= HIST_DROP_CURRENT;
  Hist_RequestGo(history, -1, kGoForAbandon, 0);
}

// A text/css layout's text is a sheet of the page: the page's sheet task
// reads it from the element as it reads a STYLE element's, and the player
// waits for its rules before it styles anything.
int SheetEnded(void* context, CellRef layout) {
  FrameRecord* frame = FrameOf(static_cast<ParserInstance*>(context));
  if (frame == nullptr) return 1;
  CellRef sheet = 0;
  return Page_AddEmbeddedSheet(&frame->page, intptr_t(layout), MEDIA_ALL, SHEET_FLAGS_EMBEDDED,
                               &sheet) == -6
             ? 0
             : 1;
}

uint32_t Consume(LoadHandle, const char* data, int32_t* length, int32_t, int32_t charset, int final,
                 intptr_t user) {
  auto* instance = reinterpret_cast<ParserInstance*>(user);
  SmilBuilder* builder = Self(instance)->builder;
  if (builder == nullptr) {
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  const int32_t r = Doc_SessionWrite(instance, data, *length, data, charset, final);
  if (r < 0 || (builder->flags & SMIL_BUILD_FAILURE)) {
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  // The reader keeps what the parse left (a token still arriving, or the
  // rest of a slice that ran out) and offers it again.
  *length = r;
  return (builder->flags & SMIL_BUILD_FINISHED) ? uint32_t{READER_FINISHED} : 0u;
}

int Begin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load, DocumentRecord*,
          DomTree* tree, int restart) {
  SmilParse* self = Self(instance);
  auto* module = reinterpret_cast<SmilModule*>(handler);
  if (!restart) self->abandoned = 0;
  self->builder = new (std::nothrow) SmilBuilder;
  if (self->builder == nullptr) return 0;
  Load_SetReaderConsumer(&instance->reader, Consume, reinterpret_cast<intptr_t>(instance));
  const char* url = load != nullptr && load->job != nullptr && load->job->url != nullptr
                        ? Str_AtomText(load->job->url)
                        : "";
  const SmilBuilderHooks hooks = {instance, PostXmlError, Abandon, SheetEnded};
  if (!Smil_BuilderBegin(self->builder, tree, handler->vocabularies, &module->engine->xml_source,
                         &hooks, url, instance)) {
    delete self->builder;
    self->builder = nullptr;
    return 0;
  }
  return 1;
}

int32_t Write(ParserInstance* instance, const char* bytes, int32_t n, int32_t, int final) {
  SmilBuilder* builder = Self(instance)->builder;
  if (builder == nullptr) return -1;
  const int32_t used =
      Smil_BuilderWrite(builder, bytes, n, final, Doc_HandlerBudget(instance->handler));
  if (used < 0) return -1;
  Doc_SessionMarkStarted(instance);
  return used;
}

uint32_t Step(ParserInstance* instance) {
  SmilBuilder* builder = Self(instance)->builder;
  if (builder == nullptr) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  const uint32_t bits = Load_PumpReader(&instance->reader);
  if ((bits & READER_FAILED) || (builder->flags & SMIL_BUILD_FAILURE))
    return DOC_STEP_ENDED | DOC_STEP_FAILED;
  if ((bits & READER_FINISHED) || (builder->flags & SMIL_BUILD_FINISHED)) {
    // A body that ended without closing its elements is cut short.
    if (!(builder->flags & SMIL_BUILD_FINISHED) &&
        Smil_BuilderFeed(builder, nullptr, 0, 1) != SMIL_FEED_DONE)
      return DOC_STEP_ENDED | DOC_STEP_FAILED;
    instance->tree->flags |= DOM_TREE_COMPLETE;
    return DOC_STEP_ENDED;
  }
  return 0;
}

void Finish(ParserInstance*) {}

void Release(ParserInstance* instance) {
  SmilParse* self = Self(instance);
  if (self->builder == nullptr) return;
  Smil_BuilderEnd(self->builder);
  delete self->builder;
  self->builder = nullptr;
}

int32_t NodeSize(uint32_t kind, const NameRef* name, int32_t default_size) {
  return Smil_NodeRecordSize(kind, name, default_size);
}

// ---- Player access ----

SmilPlayer* PlayerOf(LayoutBinding* binding) {
  return reinterpret_cast<SmilPlayer*>(binding->typeWords[0]);
}
DomTree* TreeOf(SmilPlayer* p) { return p->binding->tree; }
RenderTree* RenderOf(SmilPlayer* p) { return static_cast<RenderTree*>(p->binding->renderTree); }
DeclStore* DeclsOf(SmilPlayer* p) {
  return reinterpret_cast<HtmlLayoutState*>(p->binding)->page.decls;
}
PageObject* PageOf(SmilPlayer* p) { return &p->frame->page; }
SmilNode* NodeOf(SmilPlayer* p, CellRef element) {
  return static_cast<SmilNode*>(Doc_NodePayload(TreeOf(p), element));
}
const TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

// The SMIL elements of the tree in document order (without recursion: a
// document may nest deeply).
std::vector<CellRef> ElementsOf(DomTree* tree) {
  std::vector<CellRef> out;
  const CellRef root = tree->store.root;
  CellRef n = root != 0 ? Links(tree, root)->first_child : 0;
  while (n != 0) {
    const bool smil = Smil_NodeKind(tree, n) >= 0;
    if (smil) out.push_back(n);
    if (smil && Links(tree, n)->first_child != 0) {
      n = Links(tree, n)->first_child;
      continue;
    }
    while (n != 0 && n != root && Links(tree, n)->next == 0) n = Links(tree, n)->parent;
    n = n != 0 && n != root ? Links(tree, n)->next : 0;
  }
  return out;
}

std::string AttrText(DomTree* tree, CellRef element, int32_t id) {
  int32_t offset = 0, length = 0;
  if (!Doc_GetAttribute(tree, element, nullptr, id, VOCAB_SMIL, &offset, &length) || offset < 0)
    return {};
  return std::string(Doc_TextBase(tree) + offset, size_t(length));
}

// The document's load error -600: the presentation cannot be shown whole.
void PostPresentationError(SmilPlayer* p) {
  LoadHandle document = reinterpret_cast<LoadHandle>(p->frame->document_load);
  Eng_PostLoadError(p->engine, p->frame, kLoadErrorCode, -1, Frm_GetDocumentUrl(p->frame),
                    document != nullptr ? intptr_t(document->flags & LOAD_KIND_MASK) : 0, 0, 0);
}

}  // namespace

void Smil_AddPlayerFlags(SmilPlayer* p, uint32_t flags) {
  // Both go out when both are asked for at once; neither after a notice.
  const bool noticed = (p->flags & kFlagErrorNotice) != 0;
  if ((flags & kFlagErrorNotice) && !noticed)
    Eng_PostInputError(p->engine, 2, p->frame, 0, nullptr, 11);
  if ((flags & kFlagLoadError) && !noticed) PostPresentationError(p);
  p->run_state = kSmilRunStopped;
  p->flags |= flags;
  Smil_StopPageTimer(PageOf(p), p->timer);
}

namespace {

int32_t MediaInfoKind(int32_t element_kind) {
  switch (element_kind) {
    case SMIL_EL_IMG:
      return kSmilMediaInfoImg;
    case SMIL_EL_ANIMATION:
      return kSmilMediaInfoAnimation;
    case SMIL_EL_TEXT:
    case SMIL_EL_TEXTSTREAM:
      return kSmilMediaInfoText;
    case SMIL_EL_VIDEO:
      return kSmilMediaInfoVideo;
    case SMIL_EL_AUDIO:
      return kSmilMediaInfoAudio;
    default:
      return kSmilMediaInfoOther;
  }
}

// A media element's play state, for the host.
void SetPlayState(SmilPlayer* p, CellRef element, int32_t state) {
  auto at = p->media_info.find(element);
  if (at != p->media_info.end()) at->second.play_state = state;
}

// ---- Media ----

bool IsImageAnimation(SmilPlayer* p, CellRef element) {
  const std::string src = AttrText(TreeOf(p), element, SMIL_ATTR_SRC);
  const size_t dot = src.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = src.substr(dot + 1);
  const int32_t type = Mime_LookupType(&p->engine->content_types, ext.data(),
                                       int32_t(ext.size()), MIME_BY_EXTENSION);
  return type == 14;  // image/gif
}

bool IsImageMedia(SmilPlayer* p, CellRef element) {
  const int32_t kind = Smil_NodeKind(TreeOf(p), element);
  return kind == SMIL_EL_IMG || (kind == SMIL_EL_ANIMATION && IsImageAnimation(p, element));
}

void MarkFailed(SmilPlayer* p, CellRef element) { NodeOf(p, element)->timing |= kSmilMediaFailed; }

// Audio, video and an animation that is no image (media_args.cc and the
// plug-in path at the end of this file).
bool IsPluginMedia(SmilPlayer* p, CellRef element);
CellRef EmbedOf(SmilPlayer* p, CellRef element);
int FindMediaPlugin(SmilPlayer* p, CellRef element);
int ShowPluginMedia(SmilPlayer* p, CellRef element);
void RemovePluginMedia(SmilPlayer* p, CellRef element);
int32_t PollDelay(SmilPlayer* p);
void RunPluginPoll(SmilPlayer* p);

// Starts the image and text fetches; plug-in media are not played here
// and are skipped. 0 out of memory.
int FetchMedia(SmilPlayer* p) {
  DomTree* tree = TreeOf(p);
  PageObject* page = PageOf(p);
  const HtmlPageContext& context = reinterpret_cast<HtmlLayoutState*>(p->binding)->page;
  const StrAtom base = context.base_url != nullptr ? context.base_url : Frm_GetDocumentUrl(p->frame);
  for (CellRef node : ElementsOf(tree)) {
    const int32_t kind = Smil_NodeKind(tree, node);
    if (!Smil_IsMediaKind(kind) || kind == SMIL_EL_REF) continue;
    if (kind == SMIL_EL_TEXT || kind == SMIL_EL_TEXTSTREAM) {
      const std::string src = AttrText(tree, node, SMIL_ATTR_SRC);
      CellRef record = 0;
      const int32_t started =
          src.empty() ? int32_t{LOAD_ERR_REFUSED}
                      : Page_LoadMediaResource(page, base, src.data(), int32_t(src.size()), &record);
      if (started == LOAD_ERR_NO_MEMORY) return 0;
      if (started != 0 || record == 0) {
        MarkFailed(p, node);
        continue;
      }
      try {
        p->text_loads[node] = record;
      } catch (const std::bad_alloc&) {
        return 0;
      }
      continue;
    }
    if (IsPluginMedia(p, node)) {
      if (!FindMediaPlugin(p, node)) return 0;
      continue;
    }
    if (!IsImageMedia(p, node)) {
      MarkFailed(p, node);
      continue;
    }
    const std::string src = AttrText(tree, node, SMIL_ATTR_SRC);
    CellRef record = 0;
    const int32_t found =
        src.empty() ? int32_t{IMG_ERR_BAD_URL}
                    : Paint_FindOrCreateImage(page, base, src.data(), int32_t(src.size()),
                                              context.charset, IMG_LOOKUP_REUSE, &record);
    if (found == IMG_ERR_NO_MEMORY) return 0;
    if (found != IMG_OK || record == 0) {
      MarkFailed(p, node);
      continue;
    }
    const CellRef use = Paint_AddImageUse(page, record, 0, node, 0);
    if (use == 0) return 0;
    const std::string alt = AttrText(tree, node, SMIL_ATTR_ALT);
    if (!alt.empty() && !Paint_SetImageUseText(page, use, alt.data(), int32_t(alt.size())))
      return 0;
    try {
      p->images[node] = use;
    } catch (const std::bad_alloc&) {
      Paint_FreeImageUse(page, use);
      return 0;
    }
  }
  return 1;
}

bool MediaSettled(SmilPlayer* p) {
  PageObject* page = PageOf(p);
  for (const auto& [node, record] : p->text_loads)
    if (!Page_IsLoadRecordDone(page, record)) return false;
  for (const auto& [node, use] : p->images) {
    const CellRef record = Paint_UseRecord(page, use);
    if (record != 0 && !Paint_IsImageSettled(page, record)) return false;
  }
  return true;
}

// The text-run scanner's items of a text source, in order, as the player
// keeps them: text runs, links (with their own text run) and line breaks.
// Links come only from the recognisers a host adds to the scanner's
// matcher. 0 out of memory or a failed read.
int ScanText(SmilPlayer* p, LoadHandle load, std::vector<TextItem>* out) {
  SmilModule* module = ModuleOf(p->engine);
  if (module == nullptr || !module->text_runs_set) return 0;
  DomTree* tree = TreeOf(p);
  ParserInstanceRoom room{};
  auto* scan = reinterpret_cast<AutoLinkInstance*>(&room);
  scan->splitLines = 1;
  if (!Doc_SessionBegin(&room.base, &module->text_runs.base, load, nullptr, tree)) return 0;
  // The whole body has arrived: each step hands on what the reader decoded,
  // and the last one ends the scan.
  uint32_t step = 0;
  for (int32_t i = 0; i < kScanSteps && !(scan->flags & AUTOLINK_ENDED); ++i) {
    step = Doc_SessionStep(&room.base);
    if (step & READER_FAILED) break;
  }
  int ok =
      (scan->flags & AUTOLINK_ENDED) && !(scan->flags & AUTOLINK_FAILED) && !(step & READER_FAILED);
  try {
    for (CellRef r = ok ? Coll_TreeLinks(&tree->store, scan->runs)->first_child : 0; r != 0;
         r = Coll_TreeLinks(&tree->store, r)->next) {
      const auto* run = static_cast<const TextRunRecord*>(Coll_TreePayload(&tree->store, r));
      if (run->kind == TEXTRUN_BREAK) {
        out->push_back({0, kLineBreak, 0, 0});
      } else if (run->kind == TEXTRUN_TEXT) {
        out->push_back({run->offset, run->length, 0, 0});
      } else if (CellRef text = Coll_TreeLinks(&tree->store, r)->first_child) {
        const auto* shown = static_cast<const TextRunRecord*>(Coll_TreePayload(&tree->store, text));
        out->push_back({shown->offset, shown->length, run->offset, run->length});
      }
    }
  } catch (const std::bad_alloc&) {
    ok = 0;
  }
  if (scan->runs != 0) Coll_TreeFreeSubtree(&tree->store, scan->runs);
  Doc_SessionEnd(&room.base);
  return ok;
}

// A loaded text source as runs in the document's text store. 0 out of
// memory; a source that is not plain text, cannot be read or is too long
// fails its element (too long also tells the host).
int ReadText(SmilPlayer* p, CellRef element, CellRef record) {
  PageObject* page = PageOf(p);
  LoadHandle load = Page_Record(page, record)->load;
  if (load == nullptr || Load_IsFailed(load) || Load_GetContentType(load) != kTextPlain) {
    MarkFailed(p, element);
    return 1;
  }
  if (Load_GetReceivedLength(load) > ModuleOf(p->engine)->settings.largest_text) {
    MarkFailed(p, element);
    PostPresentationError(p);
    return 1;
  }
  std::vector<TextItem> runs;
  if (!ScanText(p, load, &runs)) return 0;
  try {
    p->texts[element] = std::move(runs);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int ReadTexts(SmilPlayer* p) {
  for (const auto& [node, record] : p->text_loads)
    if (!ReadText(p, node, record)) return 0;
  return 1;
}

// ---- Style ----

void SetLength(DeclWriter* w, int32_t property, const SmilLength& length) {
  if (length.unit < 0) return;
  Css_SetNumber(w, property, length.unit, CSS_CODE_VALUE, length.value);
}

// The page's rules that match an element (a text/css layout's sheet among
// them): 1 with the list (null when none matched), 0 out of memory.
int MatchPageRules(SmilPlayer* p, CellRef element, const CssCascadeList** matched) {
  return Html_MatchStyleRules(reinterpret_cast<HtmlLayoutState*>(p->binding), element, matched) !=
         -6;
}

// The matched rules of one origin, written at that origin's level over what
// the writer holds.
void ApplyPageRules(SmilPlayer* p, const CssCascadeList* matched, uint32_t origin, DeclWriter* w) {
  if (matched == nullptr) return;
  constexpr uint8_t kOriginLevels[] = {0x20, 0x40, 0x80};  // default, user, author sheets
  const uint8_t level = w->level;
  w->level = kOriginLevels[origin];
  Html_ApplyMatchedRules(reinterpret_cast<HtmlLayoutState*>(p->binding), matched, int32_t(origin),
                         w);
  w->level = level;
}

// The root-layout (or, without one, the document node): a block without
// margins in black on its background, as large as the root-layout says,
// then as the page's rules for the root-layout say.
int StyleRoot(SmilPlayer* p, CellRef root_layout, CellRef* block) {
  DomTree* tree = TreeOf(p);
  const CssCascadeList* matched = nullptr;
  if (root_layout != 0 && !MatchPageRules(p, root_layout, &matched)) return 0;
  DeclWriter w;
  if (!Css_BeginDeclWrite(&w, DeclsOf(p), block, 0, kLevel)) return 0;
  Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
  for (int32_t property : {CSS_PROP_MARGIN_TOP, CSS_PROP_MARGIN_RIGHT, CSS_PROP_MARGIN_BOTTOM,
                           CSS_PROP_MARGIN_LEFT})
    Css_SetNumber(&w, property, CSS_UNIT_PX, CSS_CODE_VALUE, 0);
  Css_SetColor(&w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x000000);
  ApplyPageRules(p, matched, CSS_ORIGIN_DEFAULT, &w);
  ApplyPageRules(p, matched, CSS_ORIGIN_USER, &w);
  Css_SetColor(&w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, Smil_RootBackground(tree));
  if (root_layout != 0) {
    for (const auto& [attr, property] :
         {std::pair<int32_t, int32_t>{SMIL_ATTR_WIDTH, CSS_PROP_WIDTH},
          std::pair<int32_t, int32_t>{SMIL_ATTR_HEIGHT, CSS_PROP_HEIGHT}}) {
      const std::string text = AttrText(tree, root_layout, attr);
      SmilLength length{0, -1};
      if (!text.empty() && Smil_ParseLength(text.data(), int32_t(text.size()), &length))
        SetLength(&w, property, length);
    }
  }
  ApplyPageRules(p, matched, CSS_ORIGIN_AUTHOR, &w);
  return Css_EndDeclWrite(&w);
}

// A text element's `param` children: its text's size and colour.
void StyleTextParams(SmilPlayer* p, CellRef element, DeclWriter* w) {
  DomTree* tree = TreeOf(p);
  static const std::pair<const char*, int32_t> kSizes[] = {
      {"xx-large", CSS_KW_XX_LARGE}, {"x-large", CSS_KW_X_LARGE}, {"large", CSS_KW_LARGE},
      {"medium", CSS_KW_MEDIUM},     {"small", CSS_KW_SMALL},     {"x-small", CSS_KW_X_SMALL},
      {"xx-small", CSS_KW_XX_SMALL}};
  for (CellRef c = Links(tree, element)->first_child; c != 0; c = Links(tree, c)->next) {
    if (Smil_NodeKind(tree, c) != SMIL_EL_PARAM) continue;
    const std::string name = AttrText(tree, c, SMIL_ATTR_NAME);
    const std::string value = AttrText(tree, c, SMIL_ATTR_VALUE);
    if (name.empty() || value.empty()) continue;
    if (name == "font-size" || name == "textsize") {
      bool keyword = false;
      for (const auto& [text, code] : kSizes) {
        if (value == text) {
          Css_SetKeyword(w, CSS_PROP_FONT_SIZE, 0, code);
          keyword = true;
        }
      }
      if (keyword) continue;
      size_t digits = 0;
      while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
      const std::string unit = value.substr(digits);
      if (digits == 0 || digits > 4 || !(unit.empty() || unit == "px" || unit == "pt")) continue;
      Css_SetNumber(w, CSS_PROP_FONT_SIZE, unit == "pt" ? CSS_UNIT_PT : CSS_UNIT_PX,
                    CSS_CODE_VALUE, std::stoi(value.substr(0, digits)));
    } else if (name == "color" || name == "foreground-color") {
      uint32_t color = 0;
      if (Smil_ParseColor(value.data(), int32_t(value.size()), &color))
        Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, color);
    }
  }
}

// A media element's own box: a positioned block, placed where its region
// says or where the page's rules say (a text/css layout's), clipped unless
// the region's fit lets the image overflow. The author's rules come last.
int StyleMedia(SmilPlayer* p, CellRef element, CellRef parent_block, CellRef* block) {
  DomTree* tree = TreeOf(p);
  const CssCascadeList* matched = nullptr;
  if (!MatchPageRules(p, element, &matched)) return 0;
  const CellRef region = Smil_RegionOf(tree, element);
  DeclWriter w;
  if (!Css_BeginDeclWrite(&w, DeclsOf(p), block, parent_block, kLevel)) return 0;
  Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
  Css_SetKeyword(&w, CSS_PROP_POSITION, 0, CSS_KW_ABSOLUTE);
  const int32_t kind = Smil_NodeKind(tree, element);
  const bool text = kind == SMIL_EL_TEXT || kind == SMIL_EL_TEXTSTREAM;
  if (text) Css_SetKeyword(&w, CSS_PROP_OVERFLOW, 0, CSS_KW_HIDDEN);
  ApplyPageRules(p, matched, CSS_ORIGIN_DEFAULT, &w);
  ApplyPageRules(p, matched, CSS_ORIGIN_USER, &w);
  if (text) StyleTextParams(p, element, &w);
  int32_t fit = kSmilFitNone;
  if (region != 0) {
    const std::string fit_text = AttrText(tree, region, SMIL_ATTR_FIT);
    fit = fit_text.empty() ? kSmilFitNone : Smil_FitOf(fit_text.data(), int32_t(fit_text.size()));
  }
  if (!text && (fit == kSmilFitNone || fit == kSmilFitSlice))
    Css_SetKeyword(&w, CSS_PROP_OVERFLOW, 0, CSS_KW_HIDDEN);
  if (region != 0) {
    const SmilRegionRules rules = Smil_RegionRulesOf(tree, region);
    SetLength(&w, CSS_PROP_TOP, rules.top);
    SetLength(&w, CSS_PROP_LEFT, rules.left);
    SetLength(&w, CSS_PROP_WIDTH, rules.width);
    SetLength(&w, CSS_PROP_HEIGHT, rules.height);
    if (rules.has_z_index) Css_SetNumber(&w, CSS_PROP_Z_INDEX, CSS_UNIT_NUMBER, CSS_CODE_VALUE,
                                         rules.z_index);
    if (rules.background == 1 && rules.color != 0xFF000000u)
      Css_SetColor(&w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, rules.color);
  }
  ApplyPageRules(p, matched, CSS_ORIGIN_AUTHOR, &w);
  return Css_EndDeclWrite(&w);
}

// The image inside it: inline, sized by the region's fit once the image's
// own size is known.
int StyleImage(SmilPlayer* p, CellRef element, CellRef use, CellRef parent_block, CellRef* block) {
  DomTree* tree = TreeOf(p);
  DeclWriter w;
  if (!Css_BeginDeclWrite(&w, DeclsOf(p), block, parent_block, kLevel)) return 0;
  Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_INLINE);
  const CellRef region = Smil_RegionOf(tree, element);
  int32_t iw = 0, ih = 0;
  if (region != 0 && Paint_GetImageUseSize(PageOf(p), use, &iw, &ih, 0) == 1) {
    const std::string fit_text = AttrText(tree, region, SMIL_ATTR_FIT);
    const int32_t fit =
        fit_text.empty() ? kSmilFitNone : Smil_FitOf(fit_text.data(), int32_t(fit_text.size()));
    const SmilRegionRules rules = Smil_RegionRulesOf(tree, region);
    const int32_t rw = rules.width.unit == kSmilUnitPx ? rules.width.value : -1;
    const int32_t rh = rules.height.unit == kSmilUnitPx ? rules.height.value : -1;
    const SmilFitSize size = Smil_FitImage(fit, rw, rh, iw, ih);
    SetLength(&w, CSS_PROP_WIDTH, size.width);
    SetLength(&w, CSS_PROP_HEIGHT, size.height);
  }
  return Css_EndDeclWrite(&w);
}

// ---- Boxes ----

// The box a media element's boxes go into: its nearest ancestor's box,
// else the root-layout's.
// The block style of an element's box, which its children's styles
// inherit from; 0 for a box of another kind.
CellRef BlockStyleOf(RenderTree* render, CellRef box) {
  return Box_Kind(render, box) == BOX_KIND_ELEMENT ? Box_GetRef(render, box, ELEM_STYLE_SECOND) : 0;
}

CellRef ParentBox(SmilPlayer* p, CellRef element) {
  DomTree* tree = TreeOf(p);
  for (CellRef a = Links(tree, element)->parent; a != 0 && a != tree->store.root;
       a = Links(tree, a)->parent) {
    if (Smil_NodeKind(tree, a) < 0) continue;
    const CellRef box = CellRef(NodeOf(p, a)->element.renderRecord);
    if (box != 0) return box;
  }
  return p->root_element_box;
}

int BuildRoot(SmilPlayer* p) {
  DomTree* tree = TreeOf(p);
  RenderTree* render = RenderOf(p);
  const CellRef root_layout = Smil_FindRootLayout(tree);
  CellRef root_block = 0, element_block = 0;
  int ok = 0;
  DeclWriter w;
  if (Css_BeginDeclWrite(&w, DeclsOf(p), &root_block, 0, kLevel)) {
    Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
    Css_SetColor(&w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, 0xFFFFFF);
    ok = Css_EndDeclWrite(&w) && StyleRoot(p, root_layout, &element_block);
  }
  if (ok) {
    if (Viewport* vp = Frm_GetViewport(p->frame)) Page_UpdateScrollBars(vp);
    render->flags |= RT_MARK_INSERTS;
    p->root_box = Box_BuildRoot(render, root_block);
    ok = p->root_box != 0 &&
         Lay_OpenElementBox(render, p->root_box, nullptr, root_layout, element_block,
                            &p->root_element_box) &&
         p->root_element_box != 0;
    render->flags &= ~uint32_t{RT_MARK_INSERTS};
  }
  Css_ReleaseBlock(&root_block, DeclsOf(p));
  Css_ReleaseBlock(&element_block, DeclsOf(p));
  return ok;
}

int CloseRoot(SmilPlayer* p) {
  RenderTree* render = RenderOf(p);
  p->roots_closed = true;
  int ok = 1;
  if (p->root_element_box != 0 && Box_Kind(render, p->root_element_box) == BOX_KIND_ELEMENT)
    ok = Lay_CloseElementBox(render, nullptr, p->root_element_box);
  if (ok && p->root_box != 0 && Box_Kind(render, p->root_box) == BOX_KIND_ELEMENT)
    ok = Lay_CloseElementBox(render, nullptr, p->root_box);
  return ok;
}

void RepaintAll(SmilPlayer* p) {
  Viewport* view = Frm_GetViewport(p->frame);
  if (view == nullptr) return;
  Rect all;
  Page_GetViewportRect(view, &all);
  Page_ClipToViewport(view);
  Frm_InvalidateRect(&p->frame->draw, &all);
}

void RepaintElement(void* context, CellRef) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (!p->releasing) RepaintAll(p);
}

// The link of an `a` around the element goes with its picture: the page
// record of the a's box (inside the element's box) is released, so a tap
// or a key finds nothing there.
void ReleaseAnchor(SmilPlayer* p, CellRef element, CellRef box) {
  if (Smil_NodeKind(TreeOf(p), Links(TreeOf(p), element)->parent) != SMIL_EL_A) return;
  RenderTree* render = RenderOf(p);
  for (CellRef c = Coll_TreeLinks(&render->store, box)->first_child; c != 0;
       c = Coll_TreeLinks(&render->store, c)->next) {
    if (Box_Kind(render, c) != BOX_KIND_ELEMENT) continue;
    Lay_DetachPageRecord(render, c);
    Lay_DropPageRecord(render, c);
    return;
  }
}

void SetVisibility(SmilPlayer* p, CellRef element, CellRef box, int32_t keyword) {
  DeclarationRecord d{};
  d.property = uint8_t(CSS_PROP_VISIBILITY);
  d.kind = uint8_t(CSS_KIND_KEYWORD);
  d.flags = kLevel;
  d.keyword = uint8_t(keyword);
  if (!Lay_EditElementStyle(RenderOf(p), element, box, &d)) Smil_AddPlayerFlags(p, kFlagNoMemory);
  p->flags |= kFlagRelayout;
}

// A box a transOut took away stays hidden until its element ends. Not
// while the player is released: its boxes may be gone by then.
void HideElement(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (p->releasing) return;
  const CellRef box = CellRef(NodeOf(p, element)->element.renderRecord);
  if (box == 0) return;
  ReleaseAnchor(p, element, box);
  SetVisibility(p, element, box, CSS_KW_HIDDEN);
}

int StartTextTransOut(SmilPlayer* p, CellRef element, CellRef record);

// An image animation's frames stand still (`hold`) or go on from the frame
// shown.
void HoldImageFrames(SmilPlayer* p, CellRef element, bool hold) {
  auto image = p->images.find(element);
  if (image == p->images.end() || Smil_NodeKind(TreeOf(p), element) != SMIL_EL_ANIMATION) return;
  PageObject* page = PageOf(p);
  const CellRef record = Paint_UseRecord(page, image->second);
  if (record != 0)
    Paint_Image(page, record)->due = Port_GetEngineTicks() + (hold ? 0x7FFFFFFFu : 0u);
}

// The kind-10 event: an image's or a text's transOut begins.
int TransOutHook(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (NodeOf(p, element)->element.renderRecord == 0) return 1;
  const CellRef record = Smil_FindTransition(&p->transitions, element, SMIL_ATTR_TRANSOUT);
  if (record == 0) return 1;
  auto found = p->images.find(element);
  if (found == p->images.end()) return StartTextTransOut(p, element, record);
  // The transition takes away the frame shown: the frames under it stop.
  HoldImageFrames(p, element, true);
  Smil_StartImageTransOut(&p->transitions, element, record, PageOf(p), found->second,
                          RepaintElement, HideElement);
  return 1;
}

void DropCapture(SmilPlayer* p, CellRef element) {
  auto at = p->captures.find(element);
  if (at == p->captures.end()) return;
  Pix_FreePixels(&at->second.pixels);
  p->captures.erase(at);
}

void DropAllCaptures(SmilPlayer* p) {
  for (auto& held : p->captures) Pix_FreePixels(&held.second.pixels);
  p->captures.clear();
}

// A pushWipe pushes the image in over what the screen showed, which is only
// there before the box is first painted: the region under it is copied as
// the box is built, and the part under the box is cut out once the
// transition starts and the box has its place.
void CaptureRegion(SmilPlayer* p, CellRef element, CellRef region_box) {
  DropCapture(p, element);
  const Viewport* view = Frm_GetViewport(p->frame);
  Rect area;
  if (view == nullptr || !Smil_ElementBoxRect(RenderOf(p), view, region_box, &area) ||
      area.width <= 0 || area.height <= 0)
    return;
  SmilPlayer::HeldCapture held{area, {}};
  Pix_InitSurface(&held.pixels, &p->engine->pages.pixels);
  if (!Smil_CaptureArea(p->frame, &area, &held.pixels)) {
    Pix_FreePixels(&held.pixels);
    return;
  }
  p->captures[element] = held;
}

// The transition's capture: the held copy under the element's box, `width`
// by `height` from its top left corner (black where the region did not
// reach). Used once.
int CaptureUnder(void* context, CellRef element, int32_t width, int32_t height,
                 PixelSurface* into) {
  auto* p = static_cast<SmilPlayer*>(context);
  auto at = p->captures.find(element);
  if (at == p->captures.end() || width <= 0 || height <= 0) return 0;
  const SmilPlayer::HeldCapture& held = at->second;
  int32_t x = 0, y = 0;
  Rect box;
  const CellRef own = CellRef(NodeOf(p, element)->element.renderRecord);
  if (Smil_ElementBoxRect(RenderOf(p), Frm_GetViewport(p->frame), own, &box)) {
    x = box.x - held.area.x;
    y = box.y - held.area.y;
  }
  Pix_FreePixels(into);
  Pix_SetFormat(into, held.pixels.format_code);
  Pix_SetSize(into, width, height);
  int ok = Pix_AllocPixels(into);
  if (ok) {
    const Rect all = {0, 0, width, height};
    Pix_FillRect(into, &all, 0);
    Pix_CopyArea(const_cast<PixelSurface*>(&held.pixels), x, y, into);
    into->flags |= PIX_FLAG_COMPLETE;
    into->ready_rows = height;
  } else {
    Pix_FreePixels(into);
  }
  DropCapture(p, element);
  return ok;
}

// A link's text resolved against the document's base in the document's
// charset (the tree's text is UTF-8); null when it cannot be resolved.
StrAtom ResolveLink(SmilPlayer* p, const char* text, int32_t length) {
  const HtmlPageContext& context = reinterpret_cast<HtmlLayoutState*>(p->binding)->page;
  const StrAtom base = context.base_url != nullptr ? context.base_url : Frm_GetDocumentUrl(p->frame);
  const int32_t charset = Frm_GetDocumentCharset(p->frame, 0);
  StrAtom resolved = nullptr;
  int32_t url_charset = -1;
  if (Doc_ResolveUrlAttribute(base, text, length, kUtf8, charset >= 0 ? charset : kUtf8,
                              &p->engine->schemes, nullptr, &resolved, &url_charset) != 0) {
    if (resolved != nullptr) Str_AtomRelease(resolved);
    return nullptr;
  }
  return resolved;
}

// The URL an `a` element links to.
StrAtom LinkUrl(SmilPlayer* p, CellRef a) {
  const std::string href = AttrText(TreeOf(p), a, SMIL_ATTR_HREF);
  return ResolveLink(p, href.data(), int32_t(href.size()));
}

// The box of an `a` around a media element, inside the media's own box so
// that both go together: its page record carries the link (a tap or Enter
// follows it) with its target, link state and accesskey, and hears the
// focus that draws it highlighted. A link found in a text source
// (`in_text`: `a` is the text element) is an inline box among the text's
// runs, without target or accesskey.
int OpenAnchor(SmilPlayer* p, CellRef a, StrAtom url, CellRef parent, CellRef* anchor,
               bool in_text = false) {
  RenderTree* render = RenderOf(p);
  StrAtom bare = nullptr;
  if (Url_StripFragment(url, &bare) != URL_OK) bare = nullptr;
  const bool visited = bare != nullptr && Frm_IsVisited(p->frame, bare);
  if (bare != nullptr) Str_AtomRelease(bare);
  // The link is styled as the page's rules style an HTML link in its state
  // (a stand-in HTML `a` is matched: the SMIL one is no HTML element).
  const CssCascadeList* matched = nullptr;
  const HtmlElementInfo* info = Doc_LookupHtmlTag("a", 1);
  const CellRef stand_in = info != nullptr ? Doc_NewHtmlElement(TreeOf(p), info, 0, 0) : 0;
  int ok = stand_in != 0 && MatchPageRules(p, stand_in, &matched);
  if (stand_in != 0) Doc_FreeNode(TreeOf(p), stand_in);
  CellRef block = 0;
  DeclWriter w;
  ok = ok && Css_BeginDeclWrite(&w, DeclsOf(p), &block,
                                Box_GetRef(render, parent, ELEM_STYLE_SECOND), kLevel);
  if (ok) {
    Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, in_text ? CSS_KW_INLINE : CSS_KW_BLOCK);
    auto* state = reinterpret_cast<HtmlLayoutState*>(p->binding);
    const uint32_t link_state = state->link_state;
    state->link_state = visited ? HTML_LINK_VISITED : HTML_LINK_UNVISITED;
    for (uint32_t origin : {CSS_ORIGIN_DEFAULT, CSS_ORIGIN_USER, CSS_ORIGIN_AUTHOR})
      ApplyPageRules(p, matched, origin, &w);
    state->link_state = link_state;
    ok = Css_EndDeclWrite(&w);
  }
  // A link among text runs keeps its inline boxes, so that a tap finds it.
  ok = ok &&
       (in_text ? Lay_OpenLinkElementBox(render, parent, nullptr, a, block, anchor)
                : Lay_OpenElementBox(render, parent, nullptr, a, block, anchor)) &&
       *anchor != 0;
  Css_ReleaseBlock(&block, DeclsOf(p));
  if (!ok) return 0;
  PageObject* page = PageOf(p);
  const CellRef record = Page_GetNodeRecord(render, *anchor, intptr_t(a));
  // Its target names the frame (or window) the link loads into; none is the
  // presentation's own.
  const std::string name = in_text ? std::string() : AttrText(TreeOf(p), a, SMIL_ATTR_TARGET);
  StrAtom target =
      name.empty() ? nullptr : Str_AtomFromBytes(name.data(), int32_t(name.size()));
  if (!name.empty() && target == nullptr) return 0;
  const CellRef link = record != 0 ? Page_SetLinkRecord(page, record, url, target) : 0;
  if (target != nullptr) Str_AtomRelease(target);
  if (link == 0) return 0;
  PageElementRecord* e = Page_ElementAt(page, record);
  e->flags |= PEL_LINK | (visited ? PEL_STATE_VISITED : PEL_STATE_LINK);
  const std::string key = in_text ? std::string() : AttrText(TreeOf(p), a, SMIL_ATTR_ACCESSKEY);
  if (!key.empty() && key[0] > ' ' && key[0] < 0x7F) e->shortcut = intptr_t(uint8_t(key[0]));
  return Smil_ListenForLinkStates(page, record);
}

// ---- User events on shown elements ----

// A callback record under an element's page record: the value waiting for
// the event (the record's event word) on that element.
struct UserEventRecord {
  PageNodeRecord head;
  int32_t attr_id;
  int32_t offset;
  CellRef element;   // the waiting element
  CellRef heard_at;  // where begins and ends of the element it waits for rise
};
constexpr int32_t kUserEventExtra =
    int32_t(sizeof(UserEventRecord) - offsetof(PageNodeRecord, value));

// A tap or Enter (activation), focus in or focus out on the element begins
// or ends the waiting element; the events it schedules run in the next
// slice.
void OnUserEvent(PageObject* page, CellRef, PageNodeRecord* record, PageEvent* event) {
  SmilPlayer* p = page != nullptr ? Smil_PlayerOfFrame(page->frame) : nullptr;
  if (p == nullptr || !p->presentation_made || p->run_state != kSmilRunPlaying ||
      record == nullptr || event == nullptr)
    return;
  const auto* r = reinterpret_cast<const UserEventRecord*>(record);
  const int32_t code = Page_EventTypeId(event);
  // A begin or end rises from the box it is raised at for the element that
  // began or ended; one that bubbles up from another element's is not this
  // one's.
  if ((code == kSmilCodeBegin || code == kSmilCodeEnd) && CellRef(event->target) != r->heard_at)
    return;
  const SmilDependent d{std::string(), code, r->offset, r->element, r->attr_id, 0};
  if (!Smil_TriggerDependent(&p->presentation, d)) Smil_AddPlayerFlags(p, 0);
}

// The values waiting for user events on a shown element listen at the page
// record of its box (of its link's box, `anchor`, when it is in one); an
// element that waits for them takes the focus, drawn as a link's is.
// 1, or 0 out of memory.
int AttachUserEvents(SmilPlayer* p, CellRef element, CellRef anchor) {
  SmilUserEvents events;
  if (!Smil_UserEventsOf(&p->presentation, element, &events)) return 1;
  const CellRef own = CellRef(NodeOf(p, element)->element.renderRecord);
  const bool on_anchor = events.target != element && anchor != 0;
  const CellRef box = on_anchor ? anchor : own;
  if (box == 0) return 1;
  PageObject* page = PageOf(p);
  const CellRef record =
      Page_GetNodeRecord(RenderOf(p), box, intptr_t(on_anchor ? events.target : element));
  if (record == 0) return 0;
  for (const SmilDependent& d : events.dependents) {
    const CellRef callback =
        Page_NewCallbackRecord(page, d.code, 0, reinterpret_cast<intptr_t>(&OnUserEvent), nullptr,
                               kUserEventExtra);
    if (callback == 0) return 0;
    auto* r = reinterpret_cast<UserEventRecord*>(Page_NodeRecordAt(page, callback));
    r->attr_id = d.attr_id;
    r->offset = d.offset;
    r->element = d.element;
    r->heard_at = box;
    if (!Page_LinkRecord(page, record, callback)) {
      Page_ReleaseRecord(page, callback);
      return 0;
    }
  }
  // Begins and ends are raised where the values listen: at the link's box
  // when they listen there (it lies inside the element's own box, off the
  // way up from it), else at the element's own.
  if (own != 0) p->heard[element] = SmilPlayer::Heard{own, box};
  if (!events.focusable) return 1;
  Page_ElementAt(page, record)->flags |= PEL_LINK;
  return Smil_ListenForLinkStates(page, record);
}

// AttachUserEvents; out of memory stops the player.
bool AttachUserEventsOrStop(SmilPlayer* p, CellRef element, CellRef anchor) {
  if (AttachUserEvents(p, element, anchor)) return true;
  Smil_AddPlayerFlags(p, kFlagNoMemory);
  return false;
}

// A transOut is timed from the element's begin; a repeat shows the media
// again but leaves it where it was.
void ScheduleTransOutAtBegin(SmilPlayer* p, CellRef element) {
  if (NodeOf(p, element)->begin_time != Smil_Now(p)) return;
  if (!Smil_ScheduleTransOutAtBegin(&p->transitions, element))
    Smil_AddPlayerFlags(p, kFlagNoMemory);
}
int ShowImage(SmilPlayer* p, CellRef element) {
  auto found = p->images.find(element);
  if (found == p->images.end()) return 1;  // its image could not be had: nothing shows
  RenderTree* render = RenderOf(p);
  const CellRef parent = ParentBox(p, element);
  if (parent == 0) return 0;
  // A link that cannot be resolved shows nothing.
  const CellRef a = Links(TreeOf(p), element)->parent;
  StrAtom url = nullptr;
  if (Smil_NodeKind(TreeOf(p), a) == SMIL_EL_A && (url = LinkUrl(p, a)) == nullptr) return 1;
  const CellRef parent_block = BlockStyleOf(render, parent);
  CellRef own = 0, inner = 0, box = 0, image = 0, anchor = 0;
  const CellRef trans_in = p->transitions.tree != nullptr
                               ? Smil_FindTransition(&p->transitions, element, SMIL_ATTR_TRANSIN)
                               : 0;
  int32_t type = 0, subtype = 0;
  if (trans_in != 0) Smil_RecordTypeSubtype(&p->transitions, trans_in, &type, &subtype);
  if (type == SMIL_TRANS_PUSH_WIPE) CaptureRegion(p, element, parent);
  render->flags |= RT_MARK_INSERTS;
  int ok = StyleMedia(p, element, parent_block, &own) &&
           Lay_OpenElementBox(render, parent, nullptr, element, own, &box) && box != 0;
  if (ok) {
    NodeOf(p, element)->element.renderRecord = box;
    CellRef holder = box;
    if (url != nullptr && (ok = OpenAnchor(p, a, url, box, &anchor))) holder = anchor;
    ok = ok &&
         StyleImage(p, element, found->second, Box_GetRef(render, holder, ELEM_STYLE_SECOND),
                    &inner) &&
         Lay_AddImageBox(render, holder, nullptr, inner, found->second, &image) &&
         (anchor == 0 || Lay_CloseElementBox(render, nullptr, anchor)) &&
         Lay_CloseElementBox(render, nullptr, box);
  }
  render->flags &= ~uint32_t{RT_MARK_INSERTS};
  if (url != nullptr) Str_AtomRelease(url);
  Css_ReleaseBlock(&own, DeclsOf(p));
  Css_ReleaseBlock(&inner, DeclsOf(p));
  p->flags |= kFlagRelayout;
  if (ok && !AttachUserEvents(p, element, anchor)) ok = 0;
  // An image animation lasts, without a dur of its own, until its frames
  // ended: its poll watches it.
  if (ok && Smil_NodeKind(TreeOf(p), element) == SMIL_EL_ANIMATION) {
    try {
      if (p->animated_images.empty()) p->image_poll_due = Smil_Now(p) + kPollMs;
      p->animated_images.push_back(element);
    } catch (const std::bad_alloc&) {
      ok = 0;
    }
  }
  if (!ok) Smil_AddPlayerFlags(p, kFlagNoMemory);
  // A transIn draws the image in over its transition; one that cannot be
  // set up leaves the image shown at once. A transOut is timed to end with
  // the element.
  if (ok && p->transitions.tree != nullptr) {
    if (trans_in != 0 &&
        !Smil_StartImageTransIn(&p->transitions, element, trans_in, PageOf(p), found->second,
                                RepaintElement, CaptureUnder))
      DropCapture(p, element);
    ScheduleTransOutAtBegin(p, element);
  }
  return ok;
}

// ---- A text transition's stand-in ----

CellRef ElementBoxOf(void* context, CellRef element) {
  return CellRef(NodeOf(static_cast<SmilPlayer*>(context), element)->element.renderRecord);
}

void RemoveRecordBoxes(SmilPlayer* p, CellRef record);

// Boxes in the element's place, styled as its own, showing the image use;
// `bare`: without the region's background, so what lies under the element
// shows through the picture's transparent pixels.
CellRef BuildStandIn(void* context, CellRef element, CellRef use, int bare) {
  auto* p = static_cast<SmilPlayer*>(context);
  RenderTree* render = RenderOf(p);
  const CellRef parent = ParentBox(p, element);
  if (parent == 0) return 0;
  const CellRef parent_block = BlockStyleOf(render, parent);
  CellRef own = 0, inner = 0, box = 0, image = 0;
  render->flags |= RT_MARK_INSERTS;
  int ok = StyleMedia(p, element, parent_block, &own) &&
           Lay_OpenElementBox(render, parent, nullptr, element, own, &box) && box != 0;
  ok = ok && StyleImage(p, element, use, Box_GetRef(render, box, ELEM_STYLE_SECOND), &inner) &&
       Lay_AddImageBox(render, box, nullptr, inner, use, &image) &&
       Lay_CloseElementBox(render, nullptr, box);
  render->flags &= ~uint32_t{RT_MARK_INSERTS};
  Css_ReleaseBlock(&own, DeclsOf(p));
  Css_ReleaseBlock(&inner, DeclsOf(p));
  p->flags |= kFlagRelayout;
  if (ok && bare) {
    DeclarationRecord d{};
    d.property = uint8_t(CSS_PROP_BACKGROUND_COLOR);
    d.kind = uint8_t(CSS_KIND_COLOR);
    d.flags = kLevel;
    d.keyword = uint8_t(CSS_CODE_VALUE);
    d.value = 0xFF000000u;  // transparent
    ok = Lay_EditElementStyle(render, element, box, &d);
  }
  if (!ok && box != 0) RemoveRecordBoxes(p, box);
  return ok ? box : 0;
}

// Not while the player is released: the boxes go with the document.
int RemoveStandIn(void* context, CellRef record) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (p->releasing) return 0;
  RemoveRecordBoxes(p, record);
  return 1;
}

void ShowElementAgain(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  const CellRef box = CellRef(NodeOf(p, element)->element.renderRecord);
  if (!p->releasing && box != 0) SetVisibility(p, element, box, CSS_KW_VISIBLE);
}

void HideWhileStoodIn(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  const CellRef box = CellRef(NodeOf(p, element)->element.renderRecord);
  if (!p->releasing && box != 0) SetVisibility(p, element, box, CSS_KW_HIDDEN);
}

constexpr SmilTextTransitionHost kTextHost = {ElementBoxOf,     BuildStandIn,   RemoveStandIn,
                                              ShowElementAgain, RepaintElement, HideWhileStoodIn,
                                              HideElement};

// A transIn shows the text through a stand-in: its own boxes stay hidden
// until the transition ends (or could not be set up). A transOut is timed
// to end with the element.
void StartTextTransitions(SmilPlayer* p, CellRef element, CellRef box) {
  if (p->transitions.tree == nullptr) return;
  if (CellRef trans_in = Smil_FindTransition(&p->transitions, element, SMIL_ATTR_TRANSIN)) {
    SetVisibility(p, element, box, CSS_KW_HIDDEN);
    if (!Smil_StartTextTransIn(&p->transitions, element, trans_in, PageOf(p), RenderOf(p), p->frame,
                               &p->engine->pages.pixels, &kTextHost))
      SetVisibility(p, element, box, CSS_KW_VISIBLE);
  }
  ScheduleTransOutAtBegin(p, element);
}

int StartTextTransOut(SmilPlayer* p, CellRef element, CellRef record) {
  Smil_StartTextTransOut(&p->transitions, element, record, PageOf(p), RenderOf(p), p->frame,
                         &p->engine->pages.pixels, &kTextHost);
  return 1;
}

CellRef BuildStandIn(void* context, CellRef element, CellRef use, int bare);

// A text source that could not be had, or is no plain text, and media no
// plug-in plays show the frame's placeholder picture with the element's alt
// text in their place.
int ShowPlaceholder(SmilPlayer* p, CellRef element) {
  PageObject* page = PageOf(p);
  const CellRef stub = Paint_ImageStub(page, IMG_STUB_EMPTY_SOURCE);
  const CellRef use = stub != 0 ? Paint_AddImageUse(page, stub, 0, element, 0) : 0;
  const std::string alt = AttrText(TreeOf(p), element, SMIL_ATTR_ALT);
  int ok = use != 0 &&
           (alt.empty() || Paint_SetImageUseText(page, use, alt.data(), int32_t(alt.size())));
  CellRef box = 0;
  if (ok) {
    try {
      p->placeholders[element] = use;
    } catch (const std::bad_alloc&) {
      ok = 0;
    }
  }
  if (ok) ok = (box = BuildStandIn(p, element, use, 0)) != 0;
  if (!ok) {
    if (use != 0) Paint_FreeImageUse(page, use);
    p->placeholders.erase(element);
    Smil_AddPlayerFlags(p, kFlagNoMemory);
    return 0;
  }
  NodeOf(p, element)->element.renderRecord = box;
  return 1;
}

// A link of a text source: its run inside an anchor box that carries the
// address. One whose address cannot be resolved stays plain text.
int AddTextLink(SmilPlayer* p, CellRef element, CellRef box, const TextItem& item) {
  RenderTree* render = RenderOf(p);
  CellRef record = 0;
  const StrAtom url = ResolveLink(p, Doc_TextBase(TreeOf(p)) + item.link_offset, item.link_length);
  if (url == nullptr)
    return Lay_AddTextRun(render, box, nullptr, item.offset, item.length, &record);
  CellRef anchor = 0;
  const int ok = OpenAnchor(p, element, url, box, &anchor, true) &&
                 Lay_AddTextRun(render, anchor, nullptr, item.offset, item.length, &record) &&
                 Lay_CloseElementBox(render, nullptr, anchor);
  Str_AtomRelease(url);
  return ok;
}

// A text element's box: its lines as text runs with line breaks between.
int ShowText(SmilPlayer* p, CellRef element) {
  auto found = p->texts.find(element);
  if (found == p->texts.end())
    return ShowPlaceholder(p, element) && AttachUserEventsOrStop(p, element, 0);
  RenderTree* render = RenderOf(p);
  const CellRef parent = ParentBox(p, element);
  if (parent == 0) return 0;
  // Inside an `a` the whole text links (one that cannot be resolved shows
  // nothing), and the links of the text itself are plain text.
  const CellRef a = Links(TreeOf(p), element)->parent;
  const bool in_a = Smil_NodeKind(TreeOf(p), a) == SMIL_EL_A;
  StrAtom url = nullptr;
  if (in_a && (url = LinkUrl(p, a)) == nullptr) return 1;
  const CellRef parent_block = BlockStyleOf(render, parent);
  CellRef own = 0, box = 0, anchor = 0;
  render->flags |= RT_MARK_INSERTS;
  int ok = StyleMedia(p, element, parent_block, &own) &&
           Lay_OpenElementBox(render, parent, nullptr, element, own, &box) && box != 0;
  if (ok) {
    NodeOf(p, element)->element.renderRecord = box;
    CellRef holder = box;
    if (url != nullptr && (ok = OpenAnchor(p, a, url, box, &anchor))) holder = anchor;
    for (const TextItem& item : found->second) {
      if (!ok) break;
      CellRef record = 0;
      constexpr uint16_t kClearNone = 82;
      if (item.length == kLineBreak) {
        ok = Lay_AddLineBreakBox(render, holder, nullptr, kClearNone, &record);
      } else if (item.link_length > 0 && !in_a) {
        ok = AddTextLink(p, element, holder, item);
      } else if (item.length > 0) {
        ok = Lay_AddTextRun(render, holder, nullptr, item.offset, item.length, &record);
      }
    }
    ok = ok && (anchor == 0 || Lay_CloseElementBox(render, nullptr, anchor)) &&
         Lay_CloseElementBox(render, nullptr, box);
  }
  render->flags &= ~uint32_t{RT_MARK_INSERTS};
  if (url != nullptr) Str_AtomRelease(url);
  Css_ReleaseBlock(&own, DeclsOf(p));
  p->flags |= kFlagRelayout;
  if (!ok) Smil_AddPlayerFlags(p, kFlagNoMemory);
  if (ok) StartTextTransitions(p, element, box);
  return ok && AttachUserEventsOrStop(p, element, anchor);
}

// The element records of a subtree, children before their parent.
void CollectRecords(RenderTree* render, CellRef record, std::vector<CellRef>* out) {
  std::vector<std::pair<CellRef, bool>> stack = {{record, false}};
  while (!stack.empty()) {
    auto [at, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      out->push_back(at);
      continue;
    }
    stack.push_back({at, true});
    for (CellRef c = Coll_TreeLinks(&render->store, at)->first_child; c != 0;
         c = Coll_TreeLinks(&render->store, c)->next) {
      if (Box_Kind(render, c) == BOX_KIND_ELEMENT) stack.push_back({c, false});
    }
  }
}

// ---- Image frames of media that went ----

// Whether a shown element still shows the image record.
bool RecordOnScreen(SmilPlayer* p, CellRef record) {
  for (const auto& [element, use] : p->images)
    if (NodeOf(p, element)->element.renderRecord != 0 && Paint_UseRecord(PageOf(p), use) == record)
      return true;
  return false;
}

// The image of a use whose element went: unless it failed, cannot load or
// stopped part way (those keep what they have), its decoding is reset, and
// so its frames freed, when no shown element shows it.
void DropImageUse(SmilPlayer* p, CellRef use) {
  std::replace(p->uses_to_drop.begin(), p->uses_to_drop.end(), use, CellRef{0});
  PageObject* page = PageOf(p);
  const CellRef record = Paint_UseRecord(page, use);
  if (record == 0) return;
  constexpr uint32_t kKeeps = IMG_REC_FAILED | IMG_REC_NOT_LOADABLE | IMG_REC_PARTIAL;
  if ((Paint_Image(page, record)->flags & kKeeps) || RecordOnScreen(p, record)) return;
  Paint_StopMediaImage(page, record);
}

// The same, at the next maintenance pass.
void QueueImageUseRelease(SmilPlayer* p, CellRef use) {
  try {
    p->uses_to_drop.push_back(use);
  } catch (const std::bad_alloc&) {
    Smil_AddPlayerFlags(p, kFlagNoMemory);
  }
}

void DropListedImageUses(SmilPlayer* p) {
  std::vector<CellRef> listed;
  listed.swap(p->uses_to_drop);
  for (CellRef use : listed)
    if (use != 0) DropImageUse(p, use);
}

// ---- The presentation's hooks ----

bool IsAnimate(SmilPlayer* p, CellRef element) {
  const int32_t kind = Smil_NodeKind(TreeOf(p), element);
  return kind == SMIL_EL_ANIMATE || kind == SMIL_EL_ANIMATECOLOR;
}

int ShowMedia(SmilPlayer* p, CellRef element);

int Show(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (IsAnimate(p, element)) return Smil_StartAnimation(&p->animations, element);
  const int shown = ShowMedia(p, element);
  if (shown && NodeOf(p, element)->element.renderRecord != 0)
    SetPlayState(p, element, kSmilPlayShown);
  return shown;
}

int ShowMedia(SmilPlayer* p, CellRef element) {
  if (NodeOf(p, element)->element.renderRecord != 0) return 1;  // shown already
  const int32_t kind = Smil_NodeKind(TreeOf(p), element);
  const bool text = kind == SMIL_EL_TEXT || kind == SMIL_EL_TEXTSTREAM;
  // A text whose source failed still shows its alt text.
  if (!text && (NodeOf(p, element)->timing & kSmilMediaFailed)) return 1;
  // Animations that begin with the element set its first show.
  auto initial = [&] {
    return p->animations.tree == nullptr || Smil_ApplyInitialValues(&p->animations, element);
  };
  if (IsImageMedia(p, element)) return ShowImage(p, element) && initial();
  if (text) return ShowText(p, element) && initial();
  if (IsPluginMedia(p, element))
    return ShowPluginMedia(p, element) && AttachUserEventsOrStop(p, element, 0) && initial();
  return 1;
}

void Remove(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (IsAnimate(p, element)) {
    if (!Smil_RemoveAnimation(&p->animations, element)) Smil_AddPlayerFlags(p, kFlagNoMemory);
    return;
  }
  SetPlayState(p, element, kSmilPlayRemoved);
  p->heard.erase(element);
  if (p->transitions.tree != nullptr) Smil_DropTransition(&p->transitions, element);
  DropCapture(p, element);
  if (p->animations.tree != nullptr) Smil_StopChildAnimations(&p->animations, element);
  SmilNode* node = NodeOf(p, element);
  const CellRef record = CellRef(node->element.renderRecord);
  if (record == 0) return;
  RemovePluginMedia(p, element);
  node->element.renderRecord = 0;
  // The image use no longer names a box: its notices (a size, a frame)
  // would reach a record that is gone.
  auto image = p->images.find(element);
  if (image != p->images.end()) {
    if (ImageUse* use = image->second != 0 ? Paint_Use(PageOf(p), image->second) : nullptr)
      use->owner = 0;
  }
  RemoveRecordBoxes(p, record);
  // Its image's frames go once nothing shows them: an image animation's at
  // once, a still image's at the next maintenance pass.
  if (image != p->images.end()) {
    if (Smil_NodeKind(TreeOf(p), element) == SMIL_EL_ANIMATION)
      DropImageUse(p, image->second);
    else
      QueueImageUseRelease(p, image->second);
  }
  // A placeholder's use is made at each show: it goes with its box.
  auto placeholder = p->placeholders.find(element);
  if (placeholder != p->placeholders.end()) {
    Paint_FreeImageUse(PageOf(p), placeholder->second);
    p->placeholders.erase(placeholder);
  }
}

// An element record's subtree and its boxes.
void RemoveRecordBoxes(SmilPlayer* p, CellRef record) {
  RenderTree* render = RenderOf(p);
  // Children first, each record's boxes before the record, as the
  // document's own removals go.
  std::vector<CellRef> records;
  CollectRecords(render, record, &records);
  // Boxes go in post order, text runs before the block that holds them
  // (freed first, their container would be gone and its cells reused by
  // the next removal).
  Lay_ForgetSubtree(render, record);
  Lay_RemoveSubtreeBoxes(render, record);
  for (CellRef at : records) {
    Lay_DetachPageRecord(render, at);
    Lay_DropPageRecord(render, at);
    Lay_FreeElementRecord(render, at);
  }
  p->flags |= kFlagRelayout;
}

// A frozen element keeps its boxes; a transition of its own ends with it
// (its steps stop with the element): a transOut ends in the hide. Sound
// cannot be frozen, so a frozen audio goes; a frozen video or plug-in
// animation is told to hold its picture rather than play on.
void Freeze(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (IsAnimate(p, element)) {
    Smil_FreezeAnimation(&p->animations, element);
    return;
  }
  if (Smil_NodeKind(TreeOf(p), element) == SMIL_EL_AUDIO) {
    Remove(context, element);
    return;
  }
  SetPlayState(p, element, kSmilPlayFrozen);
  if (p->transitions.tree != nullptr) Smil_DropTransition(&p->transitions, element);
  // A frozen image animation holds the frame it shows; one whose animation
  // has ended is drawn once more on its last frame.
  HoldImageFrames(p, element, true);
  auto image = p->images.find(element);
  if (image != p->images.end() && image->second != 0)
    Paint_RepaintEndedMediaImage(PageOf(p), Paint_UseRecord(PageOf(p), image->second));
  if (IsPluginMedia(p, element)) {
    const CellRef embed = EmbedOf(p, element);
    if (embed != 0) Plg_CallObjectInstance(PageOf(p), intptr_t(embed), 0, kSmilPluginFreeze, 0);
  }
}
// Raises a begin or end through the page's event dispatch at the box where
// the values waiting for it listen (the element's, or its link's). 0 when
// it cannot go that way and the presentation triggers the values itself:
// the element has no box (or no longer the one they listen under), or the
// page's queue holds other events, behind which this one could outlive the
// box it names.
int Fire(void* context, CellRef element, int32_t code) {
  auto* p = static_cast<SmilPlayer*>(context);
  PageObject* page = PageOf(p);
  const auto heard = p->heard.find(element);
  if (page == nullptr || heard == p->heard.end() || p->run_state != kSmilRunPlaying) return 0;
  if (heard->second.own != CellRef(NodeOf(p, element)->element.renderRecord)) return 0;
  if (Page_QueuedEventCount(page) != 0) return 0;
  PageEvent event;
  Page_InitEvent(&event, code);
  if (event.type == nullptr) return 0;
  event.target = intptr_t(heard->second.at);
  return Page_QueueEvent(page, &event) ? 1 : 0;
}
// A child of the body that began (itself, or what its `a` holds) tells
// the class's item-changed hook which item of the body plays now.
void TellItemChanged(SmilPlayer* p, CellRef item) {
  SmilModule* m = ModuleOf(p->engine);
  DomTree* tree = TreeOf(p);
  const CellRef body = Links(tree, item)->parent;
  if (m == nullptr || m->item_changed == nullptr || Smil_NodeKind(tree, body) != SMIL_EL_BODY)
    return;
  int32_t index = 0;
  for (CellRef c = Links(tree, body)->first_child; c != 0 && c != item; c = Links(tree, c)->next)
    if (Smil_NodeKind(tree, c) >= 0) ++index;
  m->item_changed(p->frame, index);
}

// An `a` whose actuate is "onLoad" follows its link as soon as what it
// holds begins (a childless one as it begins itself); a link that cannot
// be followed stops the presentation.
int Begun(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  DomTree* tree = TreeOf(p);
  const CellRef a =
      Smil_NodeKind(tree, element) == SMIL_EL_A ? element : Links(tree, element)->parent;
  if (Smil_NodeKind(tree, a) != SMIL_EL_A || AttrText(tree, a, SMIL_ATTR_ACTUATE) != "onLoad") {
    TellItemChanged(p, Smil_NodeKind(tree, a) == SMIL_EL_A ? a : element);
    return kSmilBegunGoOn;
  }
  const std::string href = AttrText(tree, a, SMIL_ATTR_HREF);
  return Smil_Navigate(p, href.data(), int32_t(href.size())) ? kSmilBegunLeft : 0;
}
void Ended(void*) {}
// An end moved by a value with an offset takes the pending transOut start
// with it.
int EndMoved(void* context, CellRef element, int32_t remaining) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (p->transitions.tree == nullptr ||
      Smil_RescheduleTransOut(&p->transitions, element, remaining))
    return 1;
  Smil_AddPlayerFlags(p, kFlagNoMemory);
  return 0;
}
int32_t Media(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  const int32_t kind = Smil_NodeKind(TreeOf(p), element);
  const bool plugin = kind == SMIL_EL_AUDIO || kind == SMIL_EL_VIDEO ||
                      (kind == SMIL_EL_ANIMATION && !IsImageAnimation(p, element));
  // An image animation shown plays until its frames end (its poll decides).
  if (kind == SMIL_EL_ANIMATION && !plugin)
    return p->images.count(element) != 0 ? kSmilMediaPlugin : kSmilMediaNone;
  if (!plugin) return kSmilMediaNone;
  // Played by a plug-in, it lasts until the plug-in says it finished.
  auto found = p->media_plugins.find(element);
  const bool played = found != p->media_plugins.end() && found->second != 0 &&
                      !ModuleOf(p->engine)->settings.media_plugins_off;
  return played ? kSmilMediaPlugin : kSmilMediaNoPlugin;
}

// The timeline's callbacks get the presentation; its hooks' context is the player.
SmilPlayer* Of(void* presentation) {
  return static_cast<SmilPlayer*>(static_cast<SmilPresentation*>(presentation)->hooks.context);
}
uint32_t Now(void* presentation) { return Smil_Now(Of(presentation)); }
void Arm(void* presentation, const SmilEvent* first, int32_t delay) {
  SmilPlayer* p = Of(presentation);
  PageObject* page = PageOf(p);
  // The plug-in poll shares the one timer.
  const int32_t poll = PollDelay(p);
  const bool due = first != nullptr || poll >= 0;
  if (poll >= 0 && (first == nullptr || poll < delay)) delay = poll;
  if (!due || (p->flags & kFlagPaused) || p->run_state == kSmilRunStopped) {
    Smil_StopPageTimer(page, p->timer);
    return;
  }
  p->timer = Smil_StartPageTimer(page, p->timer, delay);
  if (p->timer == 0) Smil_AddPlayerFlags(p, kFlagNoMemory);
}

int FileDependent(void* context, CellRef element, int32_t attr, const SmilTimeValue* value,
                  const char*, int32_t) {
  return Smil_FileDependent(static_cast<SmilPresentation*>(context), element, attr, value);
}

// Every timed element's timing, read once before the body begins (and
// again at a restart, when every media element is idle again).
void ReadTiming(SmilPlayer* p) {
  DomTree* tree = TreeOf(p);
  p->media_info.clear();
  for (CellRef node : ElementsOf(tree)) {
    const int32_t kind = Smil_NodeKind(tree, node);
    if (kind < 0) continue;
    if (Smil_IsMediaKind(kind)) {
      try {
        p->media_info[node] = SmilPlayer::MediaInfo{MediaInfoKind(kind), kSmilPlayIdle,
                                                    AttrText(tree, node, SMIL_ATTR_SRC),
                                                    AttrText(tree, node, SMIL_ATTR_ALT)};
      } catch (const std::bad_alloc&) {
        Smil_AddPlayerFlags(p, kFlagNoMemory);
        return;
      }
    }
    SmilTimingRegistrar registrar{&p->presentation, FileDependent};
    Smil_ReadElementTiming(tree, node, ModuleOf(p->engine)->settings.animate_dur, &registrar);
    NodeOf(p, node)->state = kSmilStateIdle;
  }
}

// ---- Transitions and region animation ----

CellRef BoxOfElement(void* context, CellRef element) {
  return CellRef(NodeOf(static_cast<SmilPlayer*>(context), element)->element.renderRecord);
}
// The box an animation restyles is the one the element showed when it
// began; once the element shows another (or none), that box has left the
// tree.
int BoxInTree(void* context, CellRef element, CellRef box) {
  return box != 0 && BoxOfElement(context, element) == box;
}
int CurrentValue(void* context, CellRef element, int32_t property, SmilAnimValue* out) {
  auto* p = static_cast<SmilPlayer*>(context);
  const CellRef box = BoxOfElement(p, element);
  if (box == 0) return 0;
  DeclRecordBuffer buffer{};
  buffer.record.property = uint8_t(property);
  if (!Css_GetElementDeclaration(RenderOf(p), box, &buffer) ||
      buffer.record.keyword == CSS_CODE_ABSENT)
    return 0;
  const DeclarationRecord& r = buffer.record;
  const bool colour = r.kind == CSS_KIND_COLOR;
  const bool length = r.kind == CSS_KIND_INTEGER && r.keyword == CSS_CODE_VALUE;
  *out = SmilAnimValue{property, colour ? kSmilValueColour : length ? kSmilValueLength : 0,
                       colour ? 0 : int32_t(r.flags & 7), int32_t(r.value)};
  return 1;
}
uint32_t BoxBackground(void* context, CellRef element) {
  SmilAnimValue v{};
  return CurrentValue(context, element, kSmilPropBackgroundColor, &v) &&
                 v.kind == kSmilValueColour
             ? uint32_t(v.value)
             : 0xFF000000u;
}
int Restyle(void* context, CellRef element, CellRef box, const SmilAnimValue* v) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (box == 0 || (v->kind != kSmilValueLength && v->kind != kSmilValueColour)) return 0;
  DeclarationRecord d{};
  d.property = uint8_t(v->property);
  d.kind = v->kind == kSmilValueColour ? uint8_t(CSS_KIND_COLOR) : uint8_t(CSS_KIND_INTEGER);
  d.flags = uint8_t((v->kind == kSmilValueLength ? (v->unit & 7) : 0) | kLevel);
  d.keyword = CSS_CODE_VALUE;
  d.value = uint32_t(v->value);
  // A text in its transition shows through the transition's stand-in,
  // which moves and sizes with it.
  const CellRef stand_in = Smil_TextTransitionStandIn(&p->transitions, element);
  if (stand_in != 0 && !Lay_EditElementStyle(RenderOf(p), element, stand_in, &d)) return 0;
  if (!Lay_EditElementStyle(RenderOf(p), element, box, &d)) return 0;
  p->flags |= kFlagRelayout;
  return 1;
}
// A sound level goes to the element's plug-in (command 10 with a pointer to
// the percent); media that no plug-in plays have nothing to tell it, and an
// element that plays no sound at all cannot take one.
int SoundLevel(void* context, CellRef element, int32_t level) {
  auto* p = static_cast<SmilPlayer*>(context);
  if (!IsPluginMedia(p, element)) return 0;
  if (const CellRef embed = EmbedOf(p, element))
    Plg_CallObjectInstance(PageOf(p), intptr_t(embed), 0, kSmilPluginSoundLevel,
                           reinterpret_cast<intptr_t>(&level));
  return 1;
}
int PluginMedia(void* context, CellRef element) {
  return IsPluginMedia(static_cast<SmilPlayer*>(context), element) ? 1 : 0;
}
int32_t ActiveDurationOf(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  const SmilNode* n = NodeOf(p, element);
  const int32_t simple = Smil_SimpleDuration(n, Smil_NodeKind(TreeOf(p), element), Media(p, element));
  // The whole count the attribute gives, not the iterations still left.
  const std::string count = AttrText(TreeOf(p), element, SMIL_ATTR_REPEATCOUNT);
  return Smil_ActiveDuration(n, simple, Smil_RepeatCountOf(count.data(), int32_t(count.size())));
}
int HasBox(void* context, CellRef element) { return BoxOfElement(context, element) != 0; }
// The player shows an element from its show until its removal (frozen, it
// stays shown), unless its media show for no time at all.
int Shown(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  return NodeOf(p, element)->shown != kSmilHidden && Smil_ShowsAtAll(&p->presentation, element);
}
void AddFlagsHook(void* context, uint32_t flags) {
  Smil_AddPlayerFlags(static_cast<SmilPlayer*>(context), flags);
}

// Transition records and animate bindings, once the timing is read.
// A key pressed while the presentation plays reaches the values waiting
// for it; the events they schedule run in the next slice.
void OnKeyPress(PageObject* page, CellRef, PageNodeRecord*, PageEvent* event) {
  SmilPlayer* p = page != nullptr ? Smil_PlayerOfFrame(page->frame) : nullptr;
  if (p == nullptr || !p->presentation_made || p->run_state != kSmilRunPlaying) return;
  const intptr_t key = event->detail[PEV_D_KEY_CHAR];
  if (key < 0 || key > 255) return;
  if (!Smil_KeyPressed(&p->presentation, int32_t(key))) Smil_AddPlayerFlags(p, 0);
}

// One key callback under the root box, where every key press of the page
// arrives, when some value waits for a key.
int ListenForKeys(SmilPlayer* p) {
  if (p->hears_keys || !Smil_WaitsForKeys(&p->presentation)) return 1;
  PageObject* page = PageOf(p);
  const CellRef element =
      p->root_box != 0
          ? Page_GetNodeRecord(RenderOf(p), p->root_box, intptr_t(TreeOf(p)->store.root))
          : 0;
  if (element == 0) return 0;
  const CellRef record =
      Page_NewCallbackRecord(page, PEV_KEYPRESS, 0, reinterpret_cast<intptr_t>(&OnKeyPress),
                             nullptr, int32_t(sizeof(PageNodeRecord)));
  if (record == 0 || !Page_LinkRecord(page, element, record)) return 0;
  p->hears_keys = true;
  return 1;
}

void RelayoutIfNeeded(SmilPlayer* p);
// A transition starts on the boxes as they are laid out now.
void FinishFormat(void* context) {
  RelayoutIfNeeded(static_cast<SmilPlayer*>(context));
}
// A text that shows the placeholder picture takes no transOut.
int TransOutEligible(void* context, CellRef element) {
  auto* p = static_cast<SmilPlayer*>(context);
  const int32_t kind = Smil_NodeKind(TreeOf(p), element);
  const bool text = kind == SMIL_EL_TEXT || kind == SMIL_EL_TEXTSTREAM;
  return text && p->placeholders.count(element) != 0 ? 0 : 1;
}

void PrepareEffects(SmilPlayer* p) {
  const SmilTransitionHooks transition_hooks{
      p,    ActiveDurationOf, HasBox, FinishFormat, AddFlagsHook, TransOutHook, TransOutEligible,
      Shown};
  Smil_InitTransitions(&p->transitions, TreeOf(p), &p->presentation.timeline, transition_hooks);
  Smil_ParseAllTransitions(&p->transitions);
  const SmilAnimationHooks animation_hooks{
      p, BoxOfElement, BoxInTree, CurrentValue, BoxBackground, Restyle, SoundLevel, PluginMedia};
  Smil_InitAnimations(&p->animations, TreeOf(p), &p->presentation.timeline, animation_hooks);
  Smil_BindAllAnimates(&p->animations);
}

int OtherEvent(void* context, CellRef element, int32_t kind) {
  auto* p = static_cast<SmilPlayer*>(context);
  switch (kind) {
    case kSmilEventTransitionIn:
      return p->transitions.tree ? Smil_TransitionEvent(&p->transitions, element) : 1;
    case kSmilEventTransitionOut:
      return p->transitions.tree ? Smil_TransOutEvent(&p->transitions, element) : 1;
    case kSmilEventRegionAnimation:
      return p->animations.tree ? Smil_AnimationEvent(&p->animations, element) : 1;
    default:
      return 1;
  }
}

// ---- The class's slots ----

void RelayoutIfNeeded(SmilPlayer* p) {
  RenderTree* render = RenderOf(p);
  if (!(p->flags & kFlagRelayout)) return;
  // Cleared whatever follows: a timer asking for the step at once while the
  // flag stayed would never let the engine sleep.
  p->flags &= ~uint32_t{kFlagRelayout};
  if (render != nullptr && render->rootBox != 0) {
    const int32_t options[1] = {1};  // formatted in slices by the frame
    Lay_FinishFormatPass(render, options);
    Box_RequestRelayout(render);
    Lay_RequestReformat(render);
    RepaintAll(p);
  }
}

void Maintain(SmilPlayer* p) {
  if (p->presentation_made && p->presentation.format_requested)
    Smil_FinishEndedContainers(&p->presentation);
  RelayoutIfNeeded(p);
  DropListedImageUses(p);
}

// A presentation stopped (by the user, by an error's box, by a failure)
// after its root boxes were opened and before it played: they are closed as
// they stand, else the frame would format boxes that never end, for ever.
void CloseRootsLeftOpen(SmilPlayer* p) {
  RenderTree* render = RenderOf(p);
  if (p->roots_closed || p->root_box == 0 || render == nullptr) return;
  if (!CloseRoot(p)) p->flags |= kFlagNoMemory;
  const int32_t options[1] = {1};
  if (render->rootBox != 0) Lay_FinishFormatPass(render, options);
  Box_RequestRelayout(render);
  Page_MarkLoadComplete(PageOf(p));
}

uint32_t FormatStep(LayoutBinding* binding) {
  SmilPlayer* p = PlayerOf(binding);
  if (p == nullptr) return LAYOUT_STEP_MORE;
  if (p->flags & kFlagLaidOut) {
    CloseRootsLeftOpen(p);
    Maintain(p);
    return LAYOUT_STEP_MORE;
  }
  DomTree* tree = TreeOf(p);
  RenderTree* render = RenderOf(p);
  const auto budget = int32_t(p->engine->applied[ENG_SET_SMIL_WORD_111]);
  const uint32_t started = Port_GetEngineTicks();
  for (;;) {
    switch (p->run_state) {
      case kSmilRunWaitTree:
        if (binding->document == nullptr || tree == nullptr || render == nullptr) return 0;
        if (!(tree->flags & DOM_TREE_COMPLETE)) {
          // A parse that ended without completing the tree failed.
          if (p->frame->flags & FRAME_PARSED) {
            Smil_AddPlayerFlags(p, 0);
            p->flags |= kFlagLaidOut;
            return LAYOUT_STEP_MORE;
          }
          return LAYOUT_STEP_WAITING;
        }
        p->flags |= kFlagTreeComplete;
        p->run_state = kSmilRunFetch;
        break;
      case kSmilRunFetch:
        if (!FetchMedia(p)) {
          Smil_AddPlayerFlags(p, kFlagNoMemory);
          break;
        }
        p->run_state = kSmilRunWaitMedia;
        break;
      case kSmilRunWaitMedia:
        if (!MediaSettled(p)) return LAYOUT_STEP_WAITING;
        p->run_state = kSmilRunRead;
        break;
      case kSmilRunRead:
      case kSmilRunWaitSheet:
        // A text/css layout's rules place the boxes: they are read first
        // (the frame's sheet task reads them between steps).
        if (!Page_AreSheetsReady(PageOf(p), 0)) {
          p->run_state = kSmilRunWaitSheet;
          return LAYOUT_STEP_WAITING;
        }
        p->run_state = kSmilRunRead;
        if (Smil_RootLayoutCount(tree) > 1) {
          Smil_AddPlayerFlags(p, 0);
          break;
        }
        if (!ReadTexts(p) || !BuildRoot(p)) {
          Smil_AddPlayerFlags(p, kFlagNoMemory);
          break;
        }
        ReadTiming(p);
        PrepareEffects(p);
        if (!ListenForKeys(p)) Smil_AddPlayerFlags(p, kFlagNoMemory);
        p->run_state = kSmilRunReady;
        break;
      case kSmilRunReady:
        p->run_state = kSmilRunPlaying;
        return 0;
      case kSmilRunPlaying: {
        if (!CloseRoot(p)) p->flags |= kFlagNoMemory;
        p->clock_base = Port_GetEngineTicks();
        if (p->flags & kFlagPaused) p->pause_tick = p->clock_base;
        // A jump stored while preparing starts the presentation at its item.
        SmilCommandBlock* jump = &ModuleOf(p->engine)->command;
        if (jump->command == kSmilCmdJump) {
          jump->pending = 1;
          if (!Smil_RunPlayerCommand(p)) Smil_AddPlayerFlags(p, 0);
        } else if (!Smil_StartBody(&p->presentation)) {
          Smil_AddPlayerFlags(p, 0);
        }
        const int32_t options[1] = {1};
        if (render->rootBox != 0) Lay_FinishFormatPass(render, options);
        Box_RequestRelayout(render);
        p->flags = (p->flags | kFlagLaidOut) & ~uint32_t{kFlagRelayout};
        Page_MarkLoadComplete(PageOf(p));
        return LAYOUT_STEP_MORE;
      }
      case kSmilRunStopped:
      default:
        CloseRootsLeftOpen(p);
        p->flags |= kFlagErrorNotice | kFlagLaidOut;
        Page_MarkLoadComplete(PageOf(p));
        return LAYOUT_STEP_MORE;
    }
    if (budget >= 0 && Port_GetEngineTicks() - started >= uint32_t(budget)) return 0;
  }
}

int Attach(LayoutBinding* binding, LayoutHandler*, DocumentRecord*, void* frame) {
  auto* p = new (std::nothrow) SmilPlayer;
  if (p == nullptr) return 0;
  p->binding = binding;
  p->frame = static_cast<FrameRecord*>(frame);
  p->engine = p->frame->frame_class->engine;
  binding->typeWords[0] = reinterpret_cast<uintptr_t>(p);
  binding->state = 0;
  // A command stored for an earlier presentation is not for this one.
  Smil_ClearCommand(&ModuleOf(p->engine)->command);
  // A presentation is laid out in its author's pixels: its regions must
  // meet its images, which the view's text size does not scale.
  p->frame->display.flags_a &= ~uint32_t{VIEW_A_TEXT_SCALE};
  // The presentation's tree and store are known now; the clock runs from
  // the body's begin.
  SmilTimeline timeline{nullptr, 0, nullptr, Now, Arm};
  SmilLifecycleHooks hooks{p,     Show,  Remove,     Freeze, Fire,
                           Ended, Media, OtherEvent, Begun,  EndMoved};
  Smil_InitPresentation(&p->presentation, binding->tree, timeline, hooks);
  p->presentation_made = true;
  return 1;
}

void ReleasePlayer(LayoutBinding* binding, int32_t) {
  SmilPlayer* p = PlayerOf(binding);
  if (p == nullptr) return;
  binding->typeWords[0] = 0;
  binding->state = 0;
  Smil_StopPageTimer(PageOf(p), p->timer);
  p->releasing = true;
  if (p->transitions.tree != nullptr) Smil_StopAllTransitions(&p->transitions);
  DropAllCaptures(p);
  if (p->presentation_made) Smil_TermPresentation(&p->presentation);
  delete p;
}

void StopPlayer(LayoutBinding* binding) {
  if (SmilPlayer* p = PlayerOf(binding)) p->flags |= kFlagLaidOut;
}

// ---- The engine's SMIL interface ----

SmilPlayer* PresentationOf(FrameRecord* frame) { return Smil_PlayerOfFrame(frame); }
void FillControlHooks(SmilPlayerHooks* hooks);  // at the end of this file
int HookPause(SmilPlayer* p) { return Smil_Pause(p); }
int HookResume(SmilPlayer* p) { return Smil_Resume(p); }
int HookIsPaused(SmilPlayer* p) { return Smil_IsPaused(p); }

SmilPlayerHooks MakePlayerHooks() {
  SmilPlayerHooks h = {};
  h.presentation = PresentationOf;
  h.pause = HookPause;
  h.resume = HookResume;
  h.is_paused = HookIsPaused;
  h.set_options = ApplyOptions;
  FillControlHooks(&h);
  return h;
}
const SmilPlayerHooks kPlayerHooks = MakePlayerHooks();

int InitBinderStep(EngineInstance* e) { return Smil_InitBinder(e); }
int RegisterClassStep(EngineInstance* e) { return Smil_RegisterClass(e); }
const SmilModuleHooks kModuleHooks = {InitBinderStep, RegisterClassStep, Smil_ReleaseModule};

}  // namespace

// ---- Module ----

int Smil_InitBinder(EngineInstance* e) {
  if (e->smil_module != nullptr) return 1;
  auto* m = new (std::nothrow) SmilModule{};
  if (m == nullptr) return 0;
  m->engine = e;
  Doc_InitHandlerBase(&m->base, &e->schemes, &e->derived.text_options, &e->document_resolver,
                      &e->vocabularies, e->applied);
  m->base.begin = Begin;
  m->base.write = Write;
  m->base.end = Release;
  m->base.step = Step;
  m->base.finish = Finish;
  m->base.stop = Release;
  m->base.bindingFor = Smil_BindingFor;
  m->document_class = {Html_BeginFrameDocument, NodeSize};
  m->text_runs_set = Doc_InitTextRunScanner(&m->text_runs, &e->schemes, &e->derived.text_options,
                                            &e->document_resolver, &e->vocabularies, e->applied);
  DocTypeHandlerTable* table = &e->doc_types;
  m->entry = DocType_NewDocEntry(table, reinterpret_cast<intptr_t>(&m->base), 0);
  if (!m->text_runs_set || m->entry == 0 ||
      !Frm_SetContentHandler(table, kTypeSmil, m->entry, &m->previous) ||
      !Html_SetDocumentClass(&m->base, &m->document_class)) {
    e->smil_module = m;
    Smil_ReleaseModule(e);
    return 0;
  }
  m->bound = true;
  e->smil_module = m;
  return 1;
}

int Smil_RegisterClass(EngineInstance* e) {
  SmilModule* m = ModuleOf(e);
  if (m == nullptr) return 0;
  LayoutHandler* h = &m->layout;
  Doc_LayoutHandlerClear(h);
  h->kind = LAYOUT_KIND_SMIL;
  h->release = ReleasePlayer;
  h->bind = Attach;
  h->step = FormatStep;
  h->stop = StopPlayer;
  if (!Html_SetDocumentLayout(&m->base, h)) return 0;
  m->class_set = true;
  return 1;
}

KeyValueFilterClass* Smil_TextMatcher(EngineInstance* instance) {
  SmilModule* m = instance != nullptr ? ModuleOf(instance) : nullptr;
  return m != nullptr && m->text_runs_set ? &m->text_runs.matcher : nullptr;
}

void Smil_SetItemChangedHook(EngineInstance* instance, SmilItemChangedFn hook) {
  if (SmilModule* m = instance != nullptr ? ModuleOf(instance) : nullptr) m->item_changed = hook;
}

void Smil_ReleaseModule(EngineInstance* e) {
  SmilModule* m = ModuleOf(e);
  if (m == nullptr) return;
  DocTypeHandlerTable* table = &e->doc_types;
  Html_SetDocumentLayout(&m->base, nullptr);
  Html_SetDocumentClass(&m->base, nullptr);
  if (m->bound) {
    // Type 23 goes back to what it had (the host) before the entry goes.
    if (m->previous != 0) Frm_SetContentHandler(table, kTypeSmil, m->previous, nullptr);
  }
  if (m->entry != 0) DocType_RemoveEntry(table, m->entry);
  if (m->text_runs_set) Doc_TermTextRunScanner(&m->text_runs);
  Doc_HandlerBaseRelease(&m->base);
  e->smil_module = nullptr;
  delete m;
}

void Smil_InstallPlayer() {
  Eng_SetSmilModuleHooks(&kModuleHooks);
  Eng_SetSmilPlayerHooks(&kPlayerHooks);
  Smil_SetPageTimerHook(Smil_TimerFired);
}

void Smil_RemovePlayer() {
  if (Eng_SmilModuleHooks() == &kModuleHooks) Eng_SetSmilModuleHooks(nullptr);
  Eng_SetSmilPlayerHooks(nullptr);
  Smil_SetPageTimerHook(nullptr);
}

SmilPlayer* Smil_PlayerOfFrame(FrameRecord* frame) {
  if (frame == nullptr || frame->frame_class == nullptr) return nullptr;
  SmilModule* m = ModuleOf(frame->frame_class->engine);
  LayoutBinding* binding = m != nullptr ? Html_FrameLayoutBinding(frame) : nullptr;
  if (binding == nullptr || binding->handler != &m->layout) return nullptr;
  return PlayerOf(binding);
}

int32_t Smil_RunState(const SmilPlayer* p) { return p->run_state; }

int Smil_Navigate(SmilPlayer* p, const char* text, int32_t length) {
  // A link that leaves the presentation, as the engine's own link requests go.
  constexpr uint32_t kLinkRequestFlags = 0x10300;
  LoaderContext* loader = p->frame->frame_class->loader;
  if (loader == nullptr) return 0;
  StrAtom url = ResolveLink(p, text, length);
  if (url == nullptr) return 0;
  const int32_t charset = Frm_GetDocumentCharset(p->frame, 0);
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  const int32_t made =
      Load_InitRequest(&request, loader, kLinkRequestFlags, LOAD_METHOD_GET,
                       Frm_GetDocumentUrl(p->frame), url, charset >= 0 ? charset : kUtf8,
                       reinterpret_cast<LoadHandle>(p->frame->document_load));
  Str_AtomRelease(url);
  const int asked = made == 0 && Frm_LoadRequest(p->frame, p->frame, &request, 0) != 0;
  Load_FreeRequest(&request);
  return asked ? 1 : 0;
}

uint32_t Smil_Now(const SmilPlayer* p) {
  const uint32_t tick = (p->flags & kFlagPaused) ? p->pause_tick : Port_GetEngineTicks();
  return tick - p->clock_base;
}

namespace {
// The image animations shown stand still while the presentation is paused
// and go on from their frame when it resumes (a frozen one stays held).
void HoldImageAnimations(SmilPlayer* p, bool hold) {
  // One that a transOut takes away stays held.
  for (CellRef element : p->animated_images)
    if (NodeOf(p, element)->shown == kSmilShown &&
        (hold || p->transitions.tree == nullptr ||
         Smil_ElementInstance(&p->transitions, element) == 0))
      HoldImageFrames(p, element, hold);
}
}  // namespace

int Smil_Pause(SmilPlayer* p) {
  if (p->flags & kFlagPaused) return 0;
  // A plug-in that cannot pause keeps the presentation running.
  if (const int refused = Smil_PluginCommandAll(p, kSmilPluginPause, 0)) return refused;
  p->pause_tick = Port_GetEngineTicks();
  p->flags |= kFlagPaused;
  Smil_StopPageTimer(PageOf(p), p->timer);
  HoldImageAnimations(p, true);
  return 0;
}

int Smil_Resume(SmilPlayer* p) {
  if (!(p->flags & kFlagPaused)) return 0;
  if (const int refused = Smil_PluginCommandAll(p, kSmilPluginResume, 0)) return refused;
  // The clock goes on from where it stood: the pause does not count.
  p->clock_base += Port_GetEngineTicks() - p->pause_tick;
  p->flags &= ~uint32_t{kFlagPaused};
  HoldImageAnimations(p, false);
  Smil_ArmTimer(&p->presentation.timeline);
  return 0;
}

int Smil_IsPaused(const SmilPlayer* p) { return (p->flags & kFlagPaused) ? 1 : 0; }

int32_t Smil_ServiceEvents(SmilPlayer* p, int32_t slice_ms) {
  if (p->run_state != kSmilRunPlaying || (p->flags & kFlagPaused) || !p->presentation_made)
    return Smil_TimerIdle();
  RunPluginPoll(p);
  const int left = Smil_RunEvents(&p->presentation, slice_ms);
  if (p->presentation.failed) {
    Smil_AddPlayerFlags(p, 0);
    return Smil_TimerIdle();
  }
  // Changed boxes are laid out by the frame's next step, at once.
  if (left || (p->flags & kFlagRelayout) || p->presentation.format_requested) return 0;
  return Smil_TimerIdle();
}

namespace {
// At least one event runs in a pass, whatever the setting says.
int32_t EventSlice(SmilPlayer* p) {
  return std::max(1, ModuleOf(p->engine)->settings.event_slice_ms);
}
}  // namespace

int32_t Smil_TimerFired(PageObject* page) {
  SmilPlayer* p = page != nullptr ? Smil_PlayerOfFrame(page->frame) : nullptr;
  return p != nullptr ? Smil_ServiceEvents(p, EventSlice(p)) : Smil_TimerIdle();
}

// ---- Media played by plug-ins ----

namespace {

struct EmbedArgsRef {
  ObjectParamList list;  // what the plug-in host reads
  SmilArgList args;      // the pool it points into
};

bool IsPluginMedia(SmilPlayer* p, CellRef element) {
  const int32_t kind = Smil_NodeKind(TreeOf(p), element);
  return kind == SMIL_EL_AUDIO || kind == SMIL_EL_VIDEO ||
         (kind == SMIL_EL_ANIMATION && !IsImageAnimation(p, element));
}

// The plug-in that plays the element's type (its type attribute, else its
// source's suffix), 0 none. 0 out of memory.
int FindMediaPlugin(SmilPlayer* p, CellRef element) {
  DomTree* tree = TreeOf(p);
  const std::string type = AttrText(tree, element, SMIL_ATTR_TYPE);
  const std::string src = AttrText(tree, element, SMIL_ATTR_SRC);
  intptr_t entry = 0;
  const intptr_t plugin =
      Plg_FindPlugin(type.empty() ? nullptr : type.data(), int32_t(type.size()), nullptr, 0,
                     src.empty() ? nullptr : src.data(), int32_t(src.size()), &entry);
  try {
    p->media_plugins[element] = plugin;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

CellRef EmbedOf(SmilPlayer* p, CellRef element) {
  auto found = p->embeds.find(element);
  return found != p->embeds.end() ? found->second : 0;
}

// A px length of an attribute, else `fallback`.
int32_t PxAttr(SmilPlayer* p, CellRef element, int32_t attr, int32_t fallback) {
  if (element == 0) return fallback;
  const std::string text = AttrText(TreeOf(p), element, attr);
  SmilLength length{0, -1};
  if (text.empty() || !Smil_ParseLength(text.data(), int32_t(text.size()), &length) ||
      length.unit != kSmilUnitPx || length.value < 0)
    return fallback;
  return length.value;
}

// The media type a plug-in is told: the type attribute, else the type
// registered for the source's file extension; empty when neither is known.
std::string MediaTypeOf(SmilPlayer* p, CellRef element) {
  std::string type = AttrText(TreeOf(p), element, SMIL_ATTR_TYPE);
  if (!type.empty()) return type;
  const std::string src = AttrText(TreeOf(p), element, SMIL_ATTR_SRC);
  const size_t dot = src.rfind('.');
  if (dot == std::string::npos) return type;
  const std::string ext = src.substr(dot + 1);
  const int32_t id = Mime_LookupType(&p->engine->content_types, ext.data(), int32_t(ext.size()),
                                     MIME_BY_EXTENSION);
  const char* name = id > 0 ? Mime_GetTypeName(&p->engine->content_types, id) : nullptr;
  return name != nullptr ? std::string(name) : type;
}

// The values the argument list is made of; false out of memory or for a
// source that cannot be resolved.
bool CollectValues(SmilPlayer* p, CellRef element, SmilPluginValues* v) {
  DomTree* tree = TreeOf(p);
  const std::string src = AttrText(tree, element, SMIL_ATTR_SRC);
  if (!src.empty()) {
    // Against the document's base, in the document's charset.
    StrAtom resolved = ResolveLink(p, src.data(), int32_t(src.size()));
    if (resolved == nullptr) return false;
    v->has_src = true;
    v->src = Str_AtomText(resolved);
    Str_AtomRelease(resolved);
  }
  // The engine keeps the host's volume even when it was set before any
  // presentation existed.
  v->system_volume = p->engine->smil_volume;
  const CellRef root_layout = Smil_FindRootLayout(tree);
  v->root_width = PxAttr(p, root_layout, SMIL_ATTR_WIDTH, 0);
  v->root_height = PxAttr(p, root_layout, SMIL_ATTR_HEIGHT, 0);
  v->area_x = p->plugin_area.x;
  v->area_y = p->plugin_area.y;
  v->area_width = p->plugin_area.width;
  v->area_height = p->plugin_area.height;
  return true;
}

// The object inside the element's box fills it: the region's px size, else
// the root-layout's.
int StyleObject(SmilPlayer* p, CellRef element, CellRef parent_block, int32_t width,
                int32_t height, CellRef* block) {
  (void)element;
  DeclWriter w;
  if (!Css_BeginDeclWrite(&w, DeclsOf(p), block, parent_block, kLevel)) return 0;
  Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
  Css_SetNumber(&w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, width);
  Css_SetNumber(&w, CSS_PROP_HEIGHT, CSS_UNIT_PX, CSS_CODE_VALUE, height);
  return Css_EndDeclWrite(&w);
}

// Opens the element's positioned box in its region, hidden for audio; its
// style block (*own) is the caller's to release once the box is closed.
int OpenMediaBox(SmilPlayer* p, CellRef element, bool hidden, CellRef* own, CellRef* box) {
  RenderTree* render = RenderOf(p);
  const CellRef parent = ParentBox(p, element);
  if (parent == 0) return 0;
  const CellRef parent_block = BlockStyleOf(render, parent);
  int ok = StyleMedia(p, element, parent_block, own);
  if (ok && hidden) {
    DeclWriter w;
    ok = Css_BeginDeclWrite(&w, DeclsOf(p), own, parent_block, kLevel);
    if (ok) {
      Css_SetKeyword(&w, CSS_PROP_VISIBILITY, 0, CSS_KW_HIDDEN);
      ok = Css_EndDeclWrite(&w);
    }
  }
  return ok && Lay_OpenElementBox(render, parent, nullptr, element, *own, box) && *box != 0;
}

// Without a plug-in: the element's placeholder picture with its alt text
// (the audio's box hidden).
int ShowWithoutPlugin(SmilPlayer* p, CellRef element, bool hidden) {
  if (!ShowPlaceholder(p, element)) return 0;
  const CellRef box = CellRef(NodeOf(p, element)->element.renderRecord);
  if (hidden) SetVisibility(p, element, box, CSS_KW_HIDDEN);
  if (p->run_state == kSmilRunStopped) return 0;
  StartTextTransitions(p, element, box);
  return 1;
}

int ShowPluginMedia(SmilPlayer* p, CellRef element) {
  const bool hidden = Smil_NodeKind(TreeOf(p), element) == SMIL_EL_AUDIO;
  auto found = p->media_plugins.find(element);
  if (found == p->media_plugins.end() || found->second == 0 ||
      ModuleOf(p->engine)->settings.media_plugins_off)
    return ShowWithoutPlugin(p, element, hidden);
  PageObject* page = PageOf(p);
  DomTree* tree = TreeOf(p);
  RenderTree* render = RenderOf(p);
  SmilPluginValues values;
  try {
    if (!CollectValues(p, element, &values)) {
      Smil_AddPlayerFlags(p, kFlagNoMemory);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    Smil_AddPlayerFlags(p, kFlagNoMemory);
    return 0;
  }
  CellRef embed = EmbedOf(p, element);
  if (embed == 0) {
    embed = Page_NewEmbedRecord(page, intptr_t(element));
    if (embed == 0) {
      Smil_AddPlayerFlags(p, kFlagNoMemory);
      return 0;
    }
    try {
      p->embeds[element] = embed;
    } catch (const std::bad_alloc&) {
      Page_FreeEmbedRecord(page, embed);
      Smil_AddPlayerFlags(p, kFlagNoMemory);
      return 0;
    }
  }
  // Without room for its arguments the plug-in still plays, without them.
  EmbedArgsRef args{};
  Smil_BuildPluginArgs(tree, element, values, &args.args);
  const std::string src = AttrText(tree, element, SMIL_ATTR_SRC);
  const std::string type = MediaTypeOf(p, element);
  args.list.url = src.empty() ? nullptr : src.data();
  args.list.url_length = int32_t(src.size());
  args.list.type = type.empty() ? nullptr : type.data();
  args.list.type_length = int32_t(type.size());
  args.list.hidden = hidden ? 1 : 0;
  args.list.buffer = args.args.pool;
  args.list.used = args.args.used;
  args.list.count = args.args.count;
  args.list.names = args.args.names;
  args.list.values = args.args.values;
  // The data stream first: the instance takes it when it is made.
  if (!src.empty()) {
    const HtmlPageContext& context = reinterpret_cast<HtmlLayoutState*>(p->binding)->page;
    const StrAtom base =
        context.base_url != nullptr ? context.base_url : Frm_GetDocumentUrl(p->frame);
    LoadHandle load = nullptr;
    if (Plg_LoadObjectData(page, base, src.data(), int32_t(src.size()), -1, intptr_t(embed),
                           &load) == -6) {
      Smil_FreePluginArgs(&args.args);
      Smil_AddPlayerFlags(p, kFlagNoMemory);
      return 0;
    }
  }
  const CellRef region = Smil_RegionOf(tree, element);
  const CellRef root_layout = Smil_FindRootLayout(tree);
  const int32_t width = PxAttr(p, region, SMIL_ATTR_WIDTH, PxAttr(p, root_layout, SMIL_ATTR_WIDTH,
                                                                   OBJECT_DEFAULT_SIZE));
  const int32_t height = PxAttr(p, region, SMIL_ATTR_HEIGHT,
                                PxAttr(p, root_layout, SMIL_ATTR_HEIGHT, OBJECT_DEFAULT_SIZE));
  render->flags |= RT_MARK_INSERTS;
  CellRef box = 0, own = 0, object_style = 0, object = 0;
  int ok = OpenMediaBox(p, element, hidden, &own, &box);
  if (ok) {
    NodeOf(p, element)->element.renderRecord = box;
    BoxWord parameters[PLUGIN_PARAMETER_WORDS] = {};
    parameters[PLUGIN_ARGUMENTS] = reinterpret_cast<BoxWord>(&args.list);
    parameters[PLUGIN_EXPLICIT_SIZE] = 1;
    parameters[PLUGIN_WIDTH] = width;
    parameters[PLUGIN_HEIGHT] = height;
    ok = StyleObject(p, element, Box_GetRef(render, box, ELEM_STYLE_SECOND), width, height,
                     &object_style) &&
         Lay_AddObjectBox(render, box, nullptr, embed, object_style, parameters, &object) &&
         (object == 0 || Lay_CloseElementBox(render, nullptr, object)) &&
         Lay_CloseElementBox(render, nullptr, box);
  }
  render->flags &= ~uint32_t{RT_MARK_INSERTS};
  Css_ReleaseBlock(&object_style, DeclsOf(p));
  Css_ReleaseBlock(&own, DeclsOf(p));
  Smil_FreePluginArgs(&args.args);
  p->flags |= kFlagRelayout;
  if (!ok) {
    Smil_AddPlayerFlags(p, kFlagNoMemory);
    return 0;
  }
  try {
    if (p->plugin_media.empty()) p->poll_due = Smil_Now(p) + kPollMs;
    p->plugin_media.push_back(element);
  } catch (const std::bad_alloc&) {
    Smil_AddPlayerFlags(p, kFlagNoMemory);
    return 0;
  }
  return 1;
}

// The element's instance goes with its box (an image animation leaves its
// poll's list).
void RemovePluginMedia(SmilPlayer* p, CellRef element) {
  auto image = std::find(p->animated_images.begin(), p->animated_images.end(), element);
  if (image != p->animated_images.end()) p->animated_images.erase(image);
  auto at = std::find(p->plugin_media.begin(), p->plugin_media.end(), element);
  if (at == p->plugin_media.end()) return;
  p->plugin_media.erase(at);
  if (const CellRef embed = EmbedOf(p, element))
    Plg_DestroyObjectInstance(PageOf(p), intptr_t(embed));
}

// Ms until a list's poll, -1 without entries.
int32_t ListPollDelay(SmilPlayer* p, const std::vector<CellRef>& list, uint32_t due) {
  if (list.empty()) return -1;
  const auto left = int32_t(due - Smil_Now(p));
  return left > 0 ? left : 0;
}

// Ms to the next poll, -1 none.
int32_t PollDelay(SmilPlayer* p) {
  const int32_t plugins = ListPollDelay(p, p->plugin_media, p->poll_due);
  const int32_t images = ListPollDelay(p, p->animated_images, p->image_poll_due);
  if (plugins < 0) return images;
  return images < 0 ? plugins : std::min(plugins, images);
}

// Whether an element's media finished playing: an image animation whose
// frames ended (or that cannot play: failed, not loadable, cut short) and
// runs no transition; plug-in media whose plug-in says so (without a
// plug-in record there is nothing to play).
bool MediaFinished(SmilPlayer* p, CellRef element, bool image) {
  PageObject* page = PageOf(p);
  if (image) {
    auto found = p->images.find(element);
    if (found == p->images.end()) return true;
    if (p->transitions.tree != nullptr && Smil_ElementInstance(&p->transitions, element) != 0)
      return false;
    const CellRef record = Paint_UseRecord(page, found->second);
    constexpr uint32_t kDone =
        IMG_REC_FAILED | IMG_REC_NOT_LOADABLE | IMG_REC_PARTIAL | IMG_REC_ENDED;
    return record == 0 || (Paint_Image(page, record)->flags & kDone) != 0;
  }
  const CellRef embed = EmbedOf(p, element);
  return embed == 0 ||
         Plg_CallObjectInstance(page, intptr_t(embed), 1, kSmilPluginQueryFinished, 0) == -1;
}

// Image animations and plug-in media whose duration their media decide end
// when their media finished: the duration becomes the time they played.
void RunPluginPoll(SmilPlayer* p) {
  const uint32_t now = Smil_Now(p);
  const bool images = ListPollDelay(p, p->animated_images, p->image_poll_due) == 0;
  const bool plugins = ListPollDelay(p, p->plugin_media, p->poll_due) == 0;
  if (!images && !plugins) return;
  std::vector<std::pair<CellRef, bool>> shown;  // element, an image animation
  try {
    if (images) {
      p->image_poll_due = now + kPollMs;
      for (CellRef element : p->animated_images) shown.emplace_back(element, true);
    }
    if (plugins) {
      p->poll_due = now + kPollMs;
      for (CellRef element : p->plugin_media) shown.emplace_back(element, false);
    }
  } catch (const std::bad_alloc&) {
    Smil_AddPlayerFlags(p, kFlagNoMemory);
    return;
  }
  // Media slow to answer cannot hold the engine: the walk goes on at the
  // next poll.
  constexpr uint32_t kPollWorkMs = 1000;
  const uint32_t started = Port_GetEngineTicks();
  for (const auto& [element, image] : shown) {
    if (Port_GetEngineTicks() - started >= kPollWorkMs) break;
    SmilNode* n = NodeOf(p, element);
    if (n->state != kSmilStateActive || n->shown != kSmilShown) continue;
    if (Smil_Kind(n->timing, kSmilShiftDur) != kSmilKindUnspecified ||
        (n->timing & kSmilComputedDurValid))
      continue;
    if (!MediaFinished(p, element, image)) continue;
    n = NodeOf(p, element);
    n->computed_dur = int32_t(now - n->begin_time);
    n->timing |= kSmilComputedDurValid;
    Smil_CancelEvents(&p->presentation.timeline, element, 1u << kSmilEventSimpleEnd);
    const CellRef event =
        Smil_ScheduleEvent(&p->presentation.timeline, element, 0, kSmilEventSimpleEnd);
    if (event == 0) {
      Smil_AddPlayerFlags(p, kFlagNoMemory);
      return;
    }
    NodeOf(p, element)->simple_end_event = event;
  }
  Smil_ArmTimer(&p->presentation.timeline);
}

// ---- Control ----

int32_t ControlRunState(void* player) { return static_cast<SmilPlayer*>(player)->run_state; }
int ControlRestart(void* player) { return Smil_Restart(static_cast<SmilPlayer*>(player)); }
void ControlStarted(void* player) {
  auto* p = static_cast<SmilPlayer*>(player);
  p->flags |= kFlagRelayout;
  Smil_ArmTimer(&p->presentation.timeline);
}
void ControlScroll(void* player, int32_t x, int32_t y) {
  auto* p = static_cast<SmilPlayer*>(player);
  Frm_SetScrollTarget(p->frame, x, y, -1);
}

// The node after `node` in document order below the document node, 0 past
// the last.
CellRef NextInDocument(DomTree* tree, CellRef node) {
  if (Links(tree, node)->first_child != 0) return Links(tree, node)->first_child;
  for (CellRef n = node; n != 0 && n != tree->store.root; n = Links(tree, n)->parent) {
    if (Links(tree, n)->next != 0) return Links(tree, n)->next;
  }
  return 0;
}

// The 1-based position of a node in document order (the document node
// itself not counted); -1 when it is not in the document.
int32_t DocumentPosition(DomTree* tree, CellRef node) {
  int32_t position = 0;
  for (CellRef n = Links(tree, tree->store.root)->first_child; n != 0 && position < INT32_MAX;
       n = NextInDocument(tree, n)) {
    ++position;
    if (n == node) return position;
  }
  return -1;
}

int Store(SmilPlayer* p, int32_t command, int32_t index) {
  SmilCommandBlock* block = &ModuleOf(p->engine)->command;
  *block = SmilCommandBlock{command, 0, index, 0, -1, 0, 0, 1};
  return Smil_RunPlayerCommand(p);
}

// ---- The engine's interface ----

int32_t HookSlideCount(SmilPlayer* p) { return Smil_GetItemCount(p); }
int32_t HookCurrentSlide(SmilPlayer* p) { return Smil_GetCurrentItem(p); }
int HookCommand(SmilPlayer* p, int32_t command, int32_t slide, const int32_t* state,
                int32_t after) {
  switch (command) {
    case kSmilCmdReplay: return Smil_CmdReplay(p);
    case kSmilCmdPrevious: return Smil_CmdPrevious(p);
    case kSmilCmdNext: return Smil_CmdNext(p);
    case kSmilCmdItem: return Smil_CmdGoto(p, slide);
    case kSmilCmdJump: return state != nullptr ? Smil_CmdJump(p, state, after ? 1 : 0) : 0;
    default: return 0;
  }
}
int HookGetState(SmilPlayer* p, FrameRecord*, int32_t out[SMIL_STATE_WORDS]) {
  return Smil_GetStatus(p, out);
}
int32_t HookPendingCount(SmilPlayer* p) { return Smil_GetMinWaitCount(p); }
// Slides have no description of their own.
int HookSlideInfo(SmilPlayer*, int32_t, int32_t*) { return -8; }
int HookTimeStep(SmilPlayer* p) {
  const int32_t wait = Smil_ServiceEvents(p, EventSlice(p));
  Maintain(p);
  return wait == 0 ? -2 : 0;
}
int HookSetClip(SmilPlayer* p, const Rect* clip) {
  Smil_SetPluginRect(p, clip);
  return 0;
}
int HookGetMeta(SmilPlayer* p, const char* name, int32_t length, char* buffer, int32_t size,
                int32_t* out_length) {
  return Smil_GetMeta(p, name, length, buffer, size, out_length);
}
// Back to the beginning, then played from there.
int HookRestart(SmilPlayer* p) {
  if (p->run_state != kSmilRunPlaying) return 0;
  if (!Smil_Restart(p)) return 0;
  if (!Smil_StartBody(&p->presentation)) {
    Smil_AddPlayerFlags(p, 0);
    return 0;
  }
  p->flags |= kFlagRelayout;
  return 1;
}
// The media elements in document order: the iterator's position counts
// the elements walked (0 at the start). The record: kind, play state, the
// element (its src and alt are read from it), then zeros.
int HookNextMedia(SmilMediaIterator* it, int32_t out[SMIL_MEDIA_WORDS]) {
  SmilPlayer* p = it->player;
  if (p == nullptr || TreeOf(p) == nullptr) return 0;
  const std::vector<CellRef> elements = ElementsOf(TreeOf(p));
  for (size_t i = size_t(std::max<intptr_t>(it->position, 0)); i < elements.size(); ++i) {
    auto at = p->media_info.find(elements[i]);
    if (at == p->media_info.end()) continue;
    std::fill(out, out + SMIL_MEDIA_WORDS, 0);
    out[0] = at->second.kind;
    out[1] = at->second.play_state;
    out[2] = int32_t(elements[i]);
    it->position = intptr_t(i + 1);
    return 1;
  }
  it->position = intptr_t(elements.size());
  return 0;
}

int HookMediaEvent(SmilPlayer* p, int32_t event, int32_t value) {
  if (event != SMIL_VOLUME_EVENT) return 0;
  const int32_t argument[1] = {value};
  return Smil_SendPluginCommand(p, argument);
}

void FillControlHooks(SmilPlayerHooks* h) {
  h->slide_count = HookSlideCount;
  h->current_slide = HookCurrentSlide;
  h->command = HookCommand;
  h->get_state = HookGetState;
  h->pending_count = HookPendingCount;
  h->slide_info = HookSlideInfo;
  h->time_step = HookTimeStep;
  h->set_clip = HookSetClip;
  h->get_meta = HookGetMeta;
  h->restart = HookRestart;
  h->media_event = HookMediaEvent;
  h->next_media = HookNextMedia;
}

}  // namespace

int Smil_CmdReplay(SmilPlayer* p) { return Store(p, kSmilCmdReplay, 0); }
int Smil_CmdPrevious(SmilPlayer* p) { return Store(p, kSmilCmdPrevious, 0); }
int Smil_CmdNext(SmilPlayer* p) { return Store(p, kSmilCmdNext, 0); }
int Smil_CmdGoto(SmilPlayer* p, int32_t index) { return Store(p, kSmilCmdItem, index); }

int Smil_CmdJump(SmilPlayer* p, const int32_t status[kSmilStatusWords], int32_t delta) {
  SmilCommandBlock* block = &ModuleOf(p->engine)->command;
  if (!Smil_StoreJump(block, status, delta)) return 0;
  return Smil_RunPlayerCommand(p);  // not pending: it waits for the start
}

int Smil_RunPlayerCommand(SmilPlayer* p) {
  SmilCommandBlock* block = &ModuleOf(p->engine)->command;
  if (!p->presentation_made) {
    if (block->command != kSmilCmdJump) Smil_ClearCommand(block);
    return 1;
  }
  const SmilControlOps ops = {p, ControlRunState, ControlRestart, ControlStarted, ControlScroll,
                              nullptr};
  return Smil_RunCommand(block, &p->presentation, ops);
}

int Smil_GetStatus(SmilPlayer* p, int32_t out[kSmilStatusWords]) {
  if (p->run_state != kSmilRunPlaying) return 0;
  out[0] = Smil_GetCurrentItem(p);
  out[1] = Smil_GetItemCount(p) - 1;
  // The focused node's place in the document, -1 when nothing has the focus.
  out[2] = -1;
  if (p->frame->focused_record != 0 && TreeOf(p) != nullptr) {
    const PageElementRecord* e = Page_ElementAt(PageOf(p), CellRef(p->frame->focused_record));
    if (e != nullptr && e->node != 0) out[2] = DocumentPosition(TreeOf(p), CellRef(e->node));
  }
  Frm_GetScrollPosition(p->frame, &out[3], &out[4]);
  return 1;
}

int32_t Smil_GetItemCount(SmilPlayer* p) {
  return TreeOf(p) != nullptr ? Smil_ItemCountOf(TreeOf(p)) : 0;
}

int32_t Smil_GetCurrentItem(SmilPlayer* p) {
  return p->presentation_made ? Smil_CurrentItemOf(&p->presentation) : -1;
}

int32_t Smil_GetMinWaitCount(SmilPlayer* p) {
  return p->presentation_made ? p->presentation.pending_min : 0;
}

int Smil_GetMeta(SmilPlayer* p, const char* name, int32_t length, char* buffer, int32_t size,
                 int32_t* out_length) {
  *out_length = 0;
  if (TreeOf(p) == nullptr || !(TreeOf(p)->flags & DOM_TREE_COMPLETE)) return -5;
  return Smil_MetaOf(TreeOf(p), name, length, buffer, size, out_length);
}

int Smil_Restart(SmilPlayer* p) {
  if (!p->presentation_made || TreeOf(p) == nullptr || Smil_FindBody(TreeOf(p)) == 0) {
    Smil_AddPlayerFlags(p, 0);
    return 0;
  }
  Smil_StopPageTimer(PageOf(p), p->timer);
  // Every shown element goes (plug-in media with their instances), every
  // pending event with them; timing is read anew.
  Smil_ResetPresentation(&p->presentation);
  DropAllCaptures(p);
  p->plugin_media.clear();
  p->animated_images.clear();
  // The view goes back to the presentation's top left.
  Frm_ScrollTo(p->frame, 0, 0);
  ReadTiming(p);
  if (p->run_state == kSmilRunStopped) return 0;
  p->flags |= kFlagRelayout;
  Maintain(p);
  return 1;
}

int Smil_PluginCommandAll(SmilPlayer* p, int32_t command, intptr_t argument) {
  int first = 0;
  const std::vector<CellRef> shown = p->plugin_media;
  for (CellRef element : shown) {
    const CellRef embed = EmbedOf(p, element);
    if (embed == 0) continue;
    const int32_t answer =
        Plg_CallObjectInstance(PageOf(p), intptr_t(embed), 0, command, argument);
    // A plug-in without the entry (or not started) has nothing to refuse.
    if (answer != 0 && answer != -5 && first == 0) first = answer;
  }
  return first;
}

void Smil_SetPluginRect(SmilPlayer* p, const Rect* area) {
  Smil_PluginCommandAll(p, kSmilPluginArea, reinterpret_cast<intptr_t>(area));
  p->plugin_area = area != nullptr ? *area : Rect{-1, -1, -1, -1};
}

int Smil_SendPluginCommand(SmilPlayer* p, const int32_t* argument) {
  const int answer =
      Smil_PluginCommandAll(p, kSmilPluginHostCommand, reinterpret_cast<intptr_t>(argument));
  if (argument != nullptr) p->engine->smil_volume = argument[0];
  return answer;
}
