// Box construction's services from the engine's page: fonts and images.
#include "style/layout/box_page_services.h"

#include "engine/input_translation.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/page_fonts.h"
#include "engine/page_timers.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_records.h"

namespace {

PageObject* PageOf(RenderTree* tree) {
  return static_cast<PageObject*>(tree->page);
}

int FontMetrics(RenderTree*, MemHandle font, LayFontMetrics* out) {
  const FontRecord* record = Eng_FontRecord(font);
  if (!record) return 0;
  out->id = static_cast<int32_t>(record->cell);
  out->ascent = record->metrics[FONT_METRIC_ASCENT];
  out->descent = record->metrics[FONT_METRIC_DESCENT];
  out->emSize = record->metrics[FONT_METRIC_HEIGHT];
  return 1;
}

CellRef UseImage(RenderTree* tree, CellRef element, StrAtom url, int32_t kind, int32_t* error) {
  PageObject* page = PageOf(tree);
  *error = 0;
  if (!page) return 0;
  if (kind == LAY_IMAGE_LIST) {
    CellRef use = Paint_AddListImageUse(page, url);
    if (!use) *error = IMG_ERR_NO_MEMORY;
    return use;
  }
  CellRef use = 0;
  *error = Paint_AddStyleImageUse(page, url, element, &use);
  if (*error != IMG_OK) return 0;
  // A background is needed as soon as its box has it: only needed images
  // step on to their first frame, whose arrival repaints the boxes.
  if (use) Paint_MarkImageNeeded(page, use);
  return use;
}

void ReleaseUse(RenderTree* tree, CellRef use) {
  if (PageOf(tree)) Paint_FreeStyleImageUse(PageOf(tree), use);
}

void SetOwner(RenderTree* tree, CellRef use, CellRef element) {
  if (PageOf(tree)) Paint_Use(PageOf(tree), use)->owner = element;
}

int KnowsSize(RenderTree* tree, CellRef use, int* loading) {
  PageObject* page = PageOf(tree);
  *loading = 0;
  if (!page) return 0;
  const ImageRecord* record = Paint_Image(page, Paint_UseRecord(page, use));
  // Declared sizes wait for an image not yet fetched, unless the view asks
  // for them at once.
  const auto* frame = static_cast<const FrameRecord*>(tree->frame);
  *loading =
      record->state == IMG_STATE_WAITING && !(frame && (frame->display.flags_b & VIEW_B_BIT_1));
  return (record->flags & IMG_REC_SIZE_KNOWN) != 0;
}

int MarkerImageSize(RenderTree* tree, CellRef use, int32_t* width, int32_t* height) {
  PageObject* page = PageOf(tree);
  if (!page) return 0;
  if (Paint_Use(page, use)->flags & IMG_USE_SCALE_FAILED) return 0;
  CellRef record_cell = Paint_UseRecord(page, use);
  const ImageRecord* record = Paint_Image(page, record_cell);
  if (!(record->flags & IMG_REC_SIZE_KNOWN) || (record->flags & IMG_REC_FAILED)) return 0;
  if (!(record->flags & IMG_REC_DISPLAYABLE)) return 0;
  *width = record->width;
  *height = record->height;
  return 1;
}

// A fixed box stays put while the page scrolls: the viewport repaints
// instead of moving what it shows.
void NoteFixedContent(RenderTree* tree) {
  if (auto* vp = static_cast<Viewport*>(tree->viewport)) vp->flags |= VIEWPORT_FIXED_CONTENT;
}

// The page's timer record of a marquee: the page moves its content. The
// element's page record gets one reference to it (a kind-10 record, which
// goes again when the element's boxes do).
CellRef MarqueeRecord(RenderTree* tree, CellRef element, CellRef node) {
  PageObject* page = PageOf(tree);
  if (page == nullptr) return 0;
  const CellRef marquee = Page_GetMarqueeRecord(page, intptr_t(element));
  if (marquee == 0 || node == 0) return marquee;
  const CellRef owner = Page_GetNodeRecord(tree, element, intptr_t(node));
  if (owner == 0) return 0;
  const CellRef ref = Page_FindChildRecord(page, owner, 0, PNR_MARQUEE);
  if (ref != 0) {
    Page_NodeRecordAt(page, ref)->value = intptr_t(marquee);
    return marquee;
  }
  const CellRef made = Page_NewKind10Record(page, intptr_t(marquee));
  if (made == 0) return 0;
  if (!Page_LinkRecord(page, owner, made)) {
    Coll_TreeFreeSubtree(&page->store, made);
    return 0;
  }
  return marquee;
}

// The step delays (ms) of the fast, normal and slow marquee speeds.
void MarqueeSpeeds(RenderTree*, int32_t speeds[3]) {
  speeds[0] = 60;
  speeds[1] = 85;
  speeds[2] = 150;
}

// An inline frame's object frame: made (or a kept one taken) the first
// time its object record is laid out, the same one afterwards.
int SubframeView(RenderTree* tree, CellRef page_record, int32_t width, int32_t height,
                 int* created, void** subframe) {
  PageObject* page = PageOf(tree);
  *created = 0;
  *subframe = nullptr;
  if (!page || !page_record) return 1;
  ObjectRecord* record = Page_ObjectRecordAt(page, page_record);
  if (record->flags & OBJECT_SIZED) {
    *subframe = Page_ObjectRecordFrame(page, page_record);
    return 1;
  }
  FrameRecord* frame = nullptr;
  if (!Page_PrepareObjectFrame(page, page_record, width, height, &frame)) return 0;
  *created = frame != nullptr;
  *subframe = frame;
  return 1;
}

// An inline frame takes the size its box is laid out at: its object
// record and frame keep it, and its view is resized to it.
void SizeSubframe(RenderTree* tree, CellRef page_record, int32_t width, int32_t height) {
  PageObject* page = PageOf(tree);
  if (!page || !page_record) return;
  ObjectRecord* record = Page_ObjectRecordAt(page, page_record);
  if (!(record->flags & OBJECT_SIZED)) return;
  record->width = width;
  record->height = height;
  FrameRecord* child = Page_ObjectRecordFrame(page, page_record);
  if (!child) return;
  child->object_rect.width = width;
  child->object_rect.height = height;
  Frm_ResizeViewAt(&child->draw, width, height);
}

void ValidateChildView(RenderTree* tree, CellRef page_record) {
  if (PageOf(tree) && page_record) Page_ValidateChildView(PageOf(tree), page_record);
}

}  // namespace

void Lay_FillPageBoxServices(LayoutServices* services) {
  services->fontMetrics = FontMetrics;
  services->useImage = UseImage;
  services->releaseImageUse = ReleaseUse;
  services->setUseOwner = SetOwner;
  services->imageKnowsSize = KnowsSize;
  services->markerImageSize = MarkerImageSize;
  services->noteFixedContent = NoteFixedContent;
  services->marqueeRecord = MarqueeRecord;
  services->marqueeSpeeds = MarqueeSpeeds;
  services->subframeView = SubframeView;
  services->sizeSubframe = SizeSubframe;
  services->validateChildView = ValidateChildView;
}
