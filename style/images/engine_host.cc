// The image host over the engine: settings from the instance's applied
// copy, the view's areas, loads through the page's load records, geometry
// and relayouts through the frame's render tree, events through the page's
// element-event dispatch, repaints and text through the frame drawing
// wrappers, and the page hooks the engine core calls.
#include "style/images/images.h"

#include <algorithm>

#include "base/mem.h"
#include "engine/element_events.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_fonts.h"
#include "engine/page_images.h"
#include "engine/page_services.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/clock.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_boxes.h"
#include "style/images/image_draw.h"
#include "style/images/image_fit.h"
#include "style/images/image_host.h"
#include "style/images/image_records.h"

namespace {

constexpr uint32_t kImageRequest = 0x120;  // image load kind and cache bits
// Stands in wherever the document's charset is unknown, which shows as a negative number.
constexpr int32_t kUtf8 = 31;
constexpr int32_t kMediumFont = -5;  // the logical size of the page's default font
// The text colour answered for a page without a frame.
constexpr uint32_t kNoColour = 0xFF000000;

// Null when the page has no frame or the frame has no class, so each caller must test the result.
EngineInstance* Engine(PageObject* p) {
  return p->frame != nullptr && p->frame->frame_class != nullptr ? p->frame->frame_class->engine
                                                                 : nullptr;
}

// The range check comes first because the index is used unchecked on both the applied settings and
// the table of defaults. A page with no engine gets the table's default value, and an index out of
// range gets 0.
int32_t Setting(void*, PageObject* p, int32_t index) {
  if (index < 0 || index >= ENG_SETTING_COUNT) return 0;
  // Animation is switched per view: the frame's copy of the view's words.
  if (index == IMG_SET_ANIMATE && p->frame != nullptr)
    return (p->frame->display.flags_b & VIEW_B_NO_ANIMATION) ? 0 : 1;
  EngineInstance* e = Engine(p);
  return e != nullptr ? int32_t(e->applied[index]) : kEngSettingInfo[index].default_value;
}

uint32_t Now(void*) {
  return Port_GetEngineTicks();
}

// With a frame, the view's own switch decides and the engine setting is not consulted. Without
// one, Engine() also finds nothing, so Setting answers the table's default.
int ImagesOff(void* c, PageObject* p) {
  if (p->frame != nullptr) return (p->frame->display.flags_b & VIEW_B_IMAGES_OFF) != 0;
  return Setting(c, p, IMG_SET_IMAGES) == 0;
}

int32_t LoadArea(void* c, PageObject* p) {
  return Setting(c, p, IMG_SET_LOAD_AREA);
}

// What the host set through Eng_SetViewLoadArea; everything is kept
// without a view.
int32_t DecodeArea(void*, PageObject* p) {
  if (p->frame == nullptr || p->frame->view == nullptr) return IMG_AREA_KEEP_ALL;
  return p->frame->view->display.load_margin;
}

// The rectangle is position and size, not two corners: the scroll offset, then width and height.
// Negative sizes are raised to 0, and a page without a frame gets an empty rectangle.
void Viewport(void*, PageObject* p, Rect* out) {
  *out = {0, 0, 0, 0};
  if (p->frame == nullptr) return;
  int32_t w = 0, h = 0;
  Frm_GetViewLayoutSize(&p->frame->draw, &w, &h);
  *out = {p->frame->scroll.x, p->frame->scroll.y, std::max(w, 0), std::max(h, 0)};
}

int64_t HeapBytes(void*) {
  int32_t pages = 0, size = 0;
  Mem_GetHeapPageCount(&pages);
  Mem_GetPageSize(&size);
  // The cast widens before the multiplication: 40000 pages of 65536 bytes make 2621440000, more
  // than an int32_t holds.
  return int64_t(pages) * size;
}

int AnimationPaused(void*, PageObject* p) {
  return (p->flags & PAGE_FROZEN) != 0;
}

// A page that has no frame, or whose frame has no view, does not count as suspended.
int ViewSuspended(void*, PageObject* p) {
  const FrameRecord* f = p->frame;
  return f != nullptr && f->view != nullptr && (f->view->state & VIEW_STATE_HOLD_DRAWING) != 0;
}

int FitsWidth(void*, PageObject* p) {
  return p->frame != nullptr && (p->frame->display.flags_a & VIEW_A_FIT) != 0;
}

// The frame keeps the load as an integer, with 0 for none, hence the cast. The caller gets a
// cloned handle and the frame's own stays in place.
LoadHandle CloneDocumentLoad(void*, PageObject* p) {
  const FrameRecord* f = p->frame;
  if (f == nullptr || f->document_load == 0) return nullptr;
  return Load_CloneHandle(reinterpret_cast<LoadHandle>(f->document_load));
}

StrAtom DocumentUrl(void*, PageObject* p) {
  return p->frame != nullptr ? Frm_GetDocumentUrl(p->frame) : nullptr;
}

// Returns 0 for a new record, 1 for an existing one and a negative code on failure: -2 without a
// frame, class or loader, -1 when memory runs out, -8 when the request cannot be made for another
// reason. The record is cleared first, so these early failures leave it 0.
int32_t StartLoad(void*, PageObject* p, StrAtom url, int32_t mode, CellRef* out) {
  *out = 0;
  if (p->frame == nullptr || p->frame->frame_class == nullptr) return -2;
  LoaderContext* loader = p->frame->frame_class->loader;
  if (loader == nullptr) return -2;
  // The document's charset goes with the request, next to the document's URL and load, which give
  // the context for the image's own URL.
  const int32_t charset = Frm_GetDocumentCharset(p->frame, 0);
  LoadRequest request;
  const int32_t made =
      Load_InitRequest(&request, loader, kImageRequest, LOAD_METHOD_GET, Frm_GetDocumentUrl(p->frame),
                       url, charset < 0 ? kUtf8 : charset,
                       reinterpret_cast<LoadHandle>(p->frame->document_load));
  if (made != 0) return made == LOAD_ERR_NO_MEMORY ? -1 : -8;
  const int32_t started = Page_StartLoad(p, &request, LOAD_TYPE_IMAGE, 0,
                                         mode == IMG_START_NEW ? PAGE_START_NEW : PAGE_START_EXISTING, out);
  // Done before the result is examined, so that the request is freed whether the start succeeded
  // or failed.
  Load_FreeRequest(&request);
  // Page_StartLoad: 1 a new (or released) record, 0 an existing one.
  if (started == 1) return 0;
  // The two success codes swap meaning on the way out: the page's 0 becomes 1 here, and its 1
  // became 0 above. Other values pass through unchanged.
  if (started == 0) return 1;
  return started;
}

void StopLoad(void*, PageObject* p, CellRef record) {
  Page_StopLoadRecord(p, record);
}

// Null both for a page without services and for a type that has no registered decoder, so the
// caller need not tell them apart.
const ImageDecoderFuncs* FindDecoder(void*, PageObject* p, int32_t type) {
  if (p->services == nullptr) return nullptr;
  const ImageDecoderEntry* entry = Eng_FindDecoder(p->services, type);
  return entry != nullptr ? entry->funcs : nullptr;
}

ImageFormatTable* Formats(void*, PageObject* p) {
  return p->services != nullptr ? &p->services->formats : nullptr;
}

int32_t ContentType(void*, LoadHandle load) {
  return Load_GetContentType(load);
}
int32_t DrmInfo(void*, LoadHandle load) {
  // Asked before: the inner type it gave has no decoder either.
  if (!Load_IsDrmContent(load) || load->drm_info != nullptr) return -1;
  // Reached only for protected content not yet asked about. The result keeps "not complete yet"
  // apart as -2, so that it is not taken for the final -1.
  intptr_t argument = 0;
  Load_InitDrmArg(&argument);
  const int32_t result = Load_GetDrmInfo(load, argument, nullptr);
  return result == LOAD_OK ? 0 : result == LOAD_ERR_NOT_COMPLETE ? -2 : -1;
}
int32_t Received(void*, LoadHandle load) {
  return Load_GetReceivedLength(load);
}
int32_t Total(void*, LoadHandle load) {
  return Load_GetTotalLength(load);
}
int Complete(void*, LoadHandle load) {
  return Load_IsComplete(load);
}
int HasData(void*, LoadHandle load) {
  return Load_GetDataBuffer(load) != nullptr;
}
// Pair with UnlockData on the same load once the bytes have been read.
const uint8_t* LockData(void*, LoadHandle load) {
  return static_cast<const uint8_t*>(Load_LockData(load));
}
void UnlockData(void*, LoadHandle load) {
  Load_UnlockData(load);
}
void Abort(void*, LoadHandle load) {
  Load_Abort(load);
}

int UseRect(void*, PageObject* p, CellRef use, Rect* out) {
  return Paint_GetUseRect(p, use, out);
}
int RelayoutUse(void*, PageObject* p, CellRef use) {
  return Paint_RelayoutImageUse(p, use);
}
void RetargetBox(void*, PageObject* p, CellRef old, CellRef use, int size_known) {
  Paint_RetargetImageBox(p, old, use, size_known);
}
void DispatchEvent(void*, PageObject* p, CellRef node, int32_t event) {
  Page_DispatchElementEvent(p, node, event);
}

// Without a frame there is no drawing surface, so this does nothing, as does Flush below.
void Invalidate(void*, PageObject* p, const Rect* rect) {
  if (p->frame != nullptr) Frm_InvalidateRect(&p->frame->draw, rect);
}
void Flush(void*, PageObject* p) {
  if (p->frame != nullptr) Frm_FlushRepaint(&p->frame->draw);
}
int IsCanvasUse(void*, PageObject* p, CellRef use) {
  if (p->frame == nullptr) return 0;
  // The leading :: is needed: inside this namespace a plain Viewport names the host function
  // above, not the engine's type.
  const ::Viewport* vp = Frm_GetViewport(p->frame);
  // The test against 0 keeps an empty use from matching a viewport that has no canvas image.
  return vp != nullptr && use != 0 && Page_CanvasImageUse(vp) == use ? 1 : 0;
}
void CanvasReady(void*, PageObject* p, CellRef use) {
  if (p->frame == nullptr) return;
  ::Viewport* vp = Frm_GetViewport(p->frame);
  // The flag is raised only for the use that is the canvas image at this moment; any other use
  // leaves the viewport alone.
  if (use != 0 && Page_CanvasImageUse(vp) == use) vp->flags |= VIEWPORT_CANVAS_READY;
}
// Holds events back until the page carries its finished flag.
int AcceptsEvents(void*, PageObject* p) {
  return (p->flags & PAGE_FINISHED) != 0;
}
const SchemeRegistry* Schemes(void*, PageObject* p) {
  EngineInstance* e = Engine(p);
  return e != nullptr ? &e->schemes : nullptr;
}
// Hands back the result of Eng_SetDecodeMode, or 0 when the page has no engine to switch.
uint32_t ImageWorkWord(void*, PageObject* p, uint32_t on) {
  EngineInstance* e = Engine(p);
  return e != nullptr ? Eng_SetDecodeMode(e, on) : 0;
}
// A missing frame is given -1, so it shares the fallback with a document of unknown charset.
int32_t Charset(void*, PageObject* p) {
  const int32_t charset = p->frame != nullptr ? Frm_GetDocumentCharset(p->frame, 0) : -1;
  return charset < 0 ? kUtf8 : charset;
}
// The page's default font: the default family at the medium size, in the
// document's charset. Made on first use, which may move the page's cells
// and the heap's blocks; its record's address holds until the next
// allocation.
FontHandle DefaultFont(PageObject* p) {
  if (p->frame == nullptr) return nullptr;
  const FontRequest medium = {kMediumFont, 0, 0, 0, 0, 0};
  return Eng_GetFont(p, nullptr, &medium, Charset(nullptr, p));
}
// The font record is read at once and its address not kept, because a later allocation may move
// it. -1 means that there is no font.
int32_t FontHeight(void*, PageObject* p) {
  FontHandle font = DefaultFont(p);
  return font != nullptr ? Eng_FontRecord(font)->metrics[FONT_METRIC_HEIGHT] : -1;
}
// The font must come before the text: making it can move the page's cells, which would leave an
// earlier pointer to the use stale. Answers -1 when either is missing.
int32_t TextWidth(void*, PageObject* p, CellRef use) {
  FontHandle font = DefaultFont(p);
  if (font == nullptr) return -1;
  const StrBuf text = Paint_Use(p, use)->text;  // read once the font is there
  if (text == nullptr) return -1;
  TextLengthRule rule;
  Eng_TextLengthRuleFor(Charset(nullptr, p), &rule);
  // The font record is looked up here, not earlier, so that no allocation in between can
  // invalidate its address. The length rule comes from the same charset as the font, so bytes are
  // grouped into characters consistently.
  return Eng_MeasureText(p->frame, Eng_FontRecord(font), static_cast<const uint8_t*>(*text),
                         Str_BufLength(text), 0, &rule);
}
CQZ3Font* PageFont(void*, PageObject* p) {
  FontHandle font = DefaultFont(p);
  return font != nullptr ? Eng_FontRecord(font)->font : nullptr;
}
uint32_t TextColour(void*, PageObject* p, CellRef use) {
  return p->frame != nullptr ? Paint_ImageUseTextColour(p, use) : kNoColour;
}
uint32_t BidiFlags(void*, PageObject* p, CellRef use) {
  return p->frame != nullptr ? Paint_ImageUseBidiFlags(p, use) : 0;
}
// The slot number is checked at both ends before it indexes the services' array; a bad one gives
// null.
MemHandle Icon(void*, PageObject* p, int32_t which) {
  if (p->services == nullptr || which < 0 || which >= ENG_BUILTIN_IMAGE_SLOTS) return nullptr;
  return p->services->builtin_images[which];
}

// The context is null because none of these functions uses it: they find what they need from the
// page or load passed in. Designated initialisers must follow the order in which ImageHost
// declares its members.
const ImageHost kEngineHost = {
    .context = nullptr,
    .setting = Setting,
    .now = Now,
    .images_off = ImagesOff,
    .load_area = LoadArea,
    .decode_area = DecodeArea,
    .viewport = Viewport,
    .heap_bytes = HeapBytes,
    .animation_paused = AnimationPaused,
    .view_suspended = ViewSuspended,
    .fits_width = FitsWidth,
    .document_url = DocumentUrl,
    .clone_document_load = CloneDocumentLoad,
    .start_load = StartLoad,
    .stop_load = StopLoad,
    .find_decoder = FindDecoder,
    .image_formats = Formats,
    .content_type = ContentType,
    .drm_info = DrmInfo,
    .received = Received,
    .total = Total,
    .complete = Complete,
    .has_data = HasData,
    .lock_data = LockData,
    .unlock_data = UnlockData,
    .abort = Abort,
    .use_rect = UseRect,
    .is_canvas_use = IsCanvasUse,
    .relayout_use = RelayoutUse,
    .retarget_box = RetargetBox,
    .invalidate = Invalidate,
    .flush = Flush,
    .canvas_ready = CanvasReady,
    .dispatch_event = DispatchEvent,
    .accepts_events = AcceptsEvents,
    .icon = Icon,
    .schemes = Schemes,
    .image_work = ImageWorkWord,
    .font_height = FontHeight,
    .text_width = TextWidth,
    .default_font = PageFont,
    .charset = Charset,
    .text_colour = TextColour,
    .bidi_flags = BidiFlags,
};

// Filled by position, so the order must match the members of PageImageHooks; two hooks of the same
// type could be swapped without a compile error.
const PageImageHooks kPageHooks = {Paint_StepPageImages,  Paint_DropImagesOutside,
                                   Paint_ReleasePageImages, Paint_ApplyDecodeArea,
                                   Paint_GetMaxImageSize, Paint_RefitPageImages,
                                   Paint_DropUnusedImageFrames};

}  // namespace

// The table is a constant with static lifetime, so the caller may keep the pointer and must not
// free it.
const ImageHost* Paint_EngineImageHost() {
  return &kEngineHost;
}

// Connects both directions: the image code reaches the engine through the host table, and the page
// core reaches the image code through the hooks. Both tables live as long as the program, so the
// stored pointers stay valid.
void Paint_InstallImages() {
  Paint_SetImageHost(&kEngineHost);
  Page_SetImageHooks(&kPageHooks);
}
