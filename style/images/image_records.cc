// Image records and their uses: creation per URL, the stubs, the uses and
// their node index, notifications and events, reviving lazy images, stale
// uses and release.
#include "style/images/image_records.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/random.h"
#include "markup/attr_decode.h"
#include "net/load_jobs.h"
#include "style/images/image_draw.h"
#include "style/images/image_host.h"
#include "style/images/image_internal.h"

// Finds or makes the record that stands for an image URL, hangs the places that show it below that
// record as child cells, and tells them when the picture changes. A lookup ends in a shared stub,
// a record already there, a waiting record without a load, or a started load. Uses keep their cell
// when a waiting image is revived: they are moved to the record that has the load, and emptied
// records are freed. Replaced uses are only marked at first and collected in a later pass. Nearly
// everything here calls the installed host table, so that has to be set first.
static_assert(offsetof(ImageRecord, url) == offsetof(LoadRecord, url));
// An image record is a load record's cell read through another type, so the fields both use must
// sit at the same offsets; otherwise the load code and the image code would overwrite each other's
// values.
static_assert(offsetof(ImageRecord, load) == offsetof(LoadRecord, load));
static_assert(offsetof(ImageRecord, load_flags) == offsetof(LoadRecord, flags));
static_assert(offsetof(ImageRecord, request_flags) == offsetof(LoadRecord, request_flags));
// A load record of size class 0 holds thirteen words behind its head.
static_assert(sizeof(ImageRecord) <= offsetof(LoadRecord, tail) + 13 * sizeof(intptr_t));

namespace {
// One table serves all pages. Apart from ImageWork, the code here uses it without testing the
// pointer itself; just some of its optional operations are tested for null.
const ImageHost* g_host = nullptr;
DecodeCounts g_counts;
}  // namespace

void Paint_SetImageHost(const ImageHost* host) {
  g_host = host;
}
const ImageHost* Paint_ImageHost() {
  return g_host;
}

DecodeCounts* ImgInternal_Counts() {
  return &g_counts;
}

void Paint_DecodeCounts(int32_t* foreground, int32_t* background) {
  *foreground = g_counts.foreground;
  *background = g_counts.background;
}

// ---- Small helpers shared inside the library ----

int32_t ImgInternal_Setting(PageObject* p, int32_t index) {
  return g_host->setting(g_host->context, p, index);
}
uint32_t ImgInternal_Now() {
  return g_host->now(g_host->context);
}

// The records are the children of the page's load list cell. Image records share that list with
// other loads, so a walk has to check the type of each record it meets.
CellRef ImgInternal_FirstRecord(PageObject* p) {
  return p->load_list != 0 ? Coll_TreeLinks(&p->store, p->load_list)->first_child : 0;
}
CellRef ImgInternal_Next(PageObject* p, CellRef cell) {
  return Coll_TreeLinks(&p->store, cell)->next;
}
CellRef ImgInternal_FirstChild(PageObject* p, CellRef cell) {
  return Coll_TreeLinks(&p->store, cell)->first_child;
}
bool ImgInternal_IsImage(PageObject* p, CellRef r) {
  return r != 0 && Paint_Image(p, r)->type == LOAD_TYPE_IMAGE;
}

// Ends a running decoder and takes it off its counter. 1 when one ran.
int ImgInternal_EndDecoder(PageObject* p, CellRef r) {
  // The instance and its background mark are read into locals and cleared in the record before the
  // destroy call. A second call then finds no instance and answers 0, so a decoder is taken off
  // its counter once.
  ImageRecord* rec = Paint_Image(p, r);
  if (rec->instance == nullptr) return 0;
  MemHandle instance = rec->instance;
  const bool background = (rec->flags & IMG_REC_BACKGROUND) != 0;
  rec->instance = nullptr;
  rec->flags &= ~IMG_REC_BACKGROUND;
  (background ? g_counts.background : g_counts.foreground) -= 1;
  Img_CallDestroy(instance);
  return 1;
}

Rect ImgInternal_GrownViewport(PageObject* p, int32_t margin) {
  // Only the size of the viewport is used. Its document position is dropped because the result is
  // in viewport coordinates: 800 by 600 with margin 100 gives x -100, y -100, width 1000, height
  // 800.
  Rect view = {0, 0, 0, 0};
  g_host->viewport(g_host->context, p, &view);
  const int32_t w = std::max(view.width, 0), h = std::max(view.height, 0);
  // A negative margin counts as 0. The upper limit keeps the width and height sums below from
  // overflowing: for an 800 by 600 view the margin stops at 1073741423, and 800 plus twice that is
  // 2147483646.
  const int32_t m = std::clamp(margin, 0, (INT32_MAX - std::max(w, h)) / 2);
  return Rect{-m, -m, w + 2 * m, h + 2 * m};
}

// Saves the word's former value instead of assuming 0, so holders can nest: an inner one saves 1
// and puts 1 back, and the outermost restores what was there before.
ImageWork::ImageWork(PageObject* page) : page_(page), saved_(0) {
  if (g_host != nullptr && g_host->image_work != nullptr)
    saved_ = g_host->image_work(g_host->context, page_, 1);
}

ImageWork::~ImageWork() {
  if (g_host != nullptr && g_host->image_work != nullptr) g_host->image_work(g_host->context, page_, saved_);
}

namespace {

TreeStore* S(PageObject* p) {
  return &p->store;
}

// Equal atoms match at once, and two nulls count as the same URL. Different atoms are still
// compared by text, so equal URLs match even when their atoms differ.
bool SameUrl(StrAtom a, StrAtom b) {
  return a == b || (a != nullptr && b != nullptr && std::strcmp(Str_AtomText(a), Str_AtomText(b)) == 0);
}

bool EmptyUrl(StrAtom url) {
  return url == nullptr || Str_AtomText(url)[0] == '\0';
}

// True when a lookup must not start a fetch by itself: images are off, or the load area is a
// margin rather than -1, which means eager loading.
bool ImagesHeld(PageObject* p) {
  return g_host->images_off(g_host->context, p) || g_host->load_area(g_host->context, p) != -1;
}

// The pointers are cleared in the use before the objects are freed, so a repeated call finds
// nothing left to free.
void FreeUseContents(PageObject* p, CellRef u) {
  ImageUse* use = Paint_Use(p, u);
  MemHandle scaled = use->scaled;
  StrBuf text = use->text;
  use->scaled = nullptr;
  use->text = nullptr;
  if (scaled != nullptr) Img_Destroy(scaled);
  if (text != nullptr) Mem_FreeBuffer(text);
}

// Index entries pointing at the use go with it.
void DropIndexEntries(PageObject* p, CellRef u) {
  if (p->page_records == 0) return;
  CellRef e = ImgInternal_FirstChild(p, p->page_records);
  while (e != 0) {
    // The next entry is read first because the current one may be freed below. The walk goes on
    // after a match, so several entries for one use all go.
    const CellRef next = ImgInternal_Next(p, e);
    auto* entry = static_cast<ImageNodeEntry*>(Coll_TreePayload(S(p), e));
    if (entry->use == u) {
      Coll_TreeDetach(S(p), e);
      Coll_TreeFreeSubtree(S(p), e);
    }
    e = next;
  }
}

// The contents go first because their pointers are stored in the cell. The index entries go before
// the cell as well, so that no later node lookup answers a freed use.
void FreeUse(PageObject* p, CellRef u) {
  FreeUseContents(p, u);
  DropIndexEntries(p, u);
  Coll_TreeDetach(S(p), u);
  Coll_TreeFreeSubtree(S(p), u);
}

// Stops a record's load, frees its data, uses and cell.
void FreeRecord(PageObject* p, CellRef r) {
  // Releasing in mode 1 ends the decoder and frees the uses while the cell is still in the list.
  // Then the load is stopped, and the cell itself goes last because both earlier steps need it.
  Paint_ReleaseImageData(p, r, 0, 1);
  g_host->stop_load(g_host->context, p, r);
  Coll_TreeDetach(S(p), r);
  Coll_TreeFreeSubtree(S(p), r);
}

CellRef NewUse(PageObject* p, CellRef r, int32_t kind, CellRef owner, CellRef node, int extended) {
  const CellRef u = Coll_TreeNewNodeZeroed(S(p), sizeof(ImageUse));
  if (u == 0) return 0;
  ImageUse* use = Paint_Use(p, u);
  use->kind = kind;
  use->flags = extended ? uint32_t{IMG_USE_EXTENDED} : 0u;
  use->owner = owner;
  use->node = node;
  // -1 stands for no layout size yet, the same value that releasing the image data puts back. The
  // zeroed cell already covers the scaled copy and the text.
  use->layout_width = use->layout_height = -1;
  Coll_TreeInsertBefore(S(p), r, 0, u);
  return u;
}

// Points the node's entry at the use, changing an entry already there so that a node does not
// collect several. New entries get kind 0 from the zeroed cell, which is the kind searched for
// here. Answers 0 without an index or without memory.
int SetIndexEntry(PageObject* p, CellRef node, CellRef u) {
  if (p->page_records == 0) return 0;
  for (CellRef e = ImgInternal_FirstChild(p, p->page_records); e != 0; e = ImgInternal_Next(p, e)) {
    auto* entry = static_cast<ImageNodeEntry*>(Coll_TreePayload(S(p), e));
    if (entry->kind == 0 && entry->node == node) {
      entry->use = u;
      return 1;
    }
  }
  const CellRef e = Coll_TreeNewNodeZeroed(S(p), sizeof(ImageNodeEntry));
  if (e == 0) return 0;
  auto* entry = static_cast<ImageNodeEntry*>(Coll_TreePayload(S(p), e));
  entry->node = node;
  entry->use = u;
  Coll_TreeInsertBefore(S(p), p->page_records, 0, e);
  return 1;
}

CellRef FindUse(PageObject* p, CellRef r, int32_t kind, bool by_node, CellRef key) {
  for (CellRef u = ImgInternal_FirstChild(p, r); u != 0; u = ImgInternal_Next(p, u)) {
    const ImageUse* use = Paint_Use(p, u);
    if (use->kind != kind) continue;
    // Element uses are told apart by their node, style uses by the key kept in their owner field.
    // List uses are searched with owner 0, so a record needs just one of them.
    if ((by_node ? use->node : use->owner) == key) return u;
  }
  return 0;
}

// An image record of the URL: in state WAITING (waiting = true) or past it.
CellRef FindImageRecord(PageObject* p, StrAtom url, bool waiting) {
  for (CellRef r = ImgInternal_FirstRecord(p); r != 0; r = ImgInternal_Next(p, r)) {
    const ImageRecord* rec = Paint_Image(p, r);
    // Released records have lost their image type and are passed over here, so a lookup does not
    // hand out a record whose data is gone.
    if (rec->type != LOAD_TYPE_IMAGE || !SameUrl(rec->url, url)) continue;
    if ((rec->state == IMG_STATE_WAITING) == waiting) return r;
  }
  return 0;
}

int InitStub(PageObject* p, CellRef r, uint32_t flags) {
  ImageRecord* rec = Paint_Image(p, r);
  rec->type = LOAD_TYPE_IMAGE;
  rec->flags = flags;
  rec->state = IMG_STATE_IDLE;
  rec->decode_width = rec->decode_height = rec->width = rec->height = -1;
  rec->release_index = -1;
  return 1;
}

// Moves a use to another record: it loses its scaled copy and all flags but
// the extended one, and its box is laid out or repainted.
void MoveUse(PageObject* p, CellRef u, CellRef to) {
  Coll_TreeDetach(S(p), u);
  Coll_TreeInsertBefore(S(p), to, 0, u);
  ImageUse* use = Paint_Use(p, u);
  // Clearing the flags also takes off a stale mark and the marks left from the old record's image.
  // The cell keeps its reference during the move, so index entries pointing at it stay valid.
  use->flags &= IMG_USE_EXTENDED;
  MemHandle scaled = use->scaled;
  use->scaled = nullptr;
  if (scaled != nullptr) Img_Destroy(scaled);
  // A box that needs no new layout is repainted instead.
  if (g_host->relayout_use == nullptr || !g_host->relayout_use(g_host->context, p, u))
    Paint_NotifyImageUses(p, to, u, IMG_NOTIFY_REPAINT);
}

bool Invalidate(PageObject* p, CellRef u, const Rect* band) {
  Rect rect;
  if (g_host->use_rect == nullptr || !g_host->use_rect(g_host->context, p, u, &rect)) return false;
  if (band != nullptr) {
    // The band counts from the top of the box. A box at y 200 with a band at 50 of height 20 gives
    // a part at y 250, which is then cut to the box; an empty remainder invalidates nothing.
    Rect part = {rect.x, rect.y + band->y, rect.width, band->height};
    if (!Rect_Intersect(&rect, &part, &rect)) return false;
  }
  if (g_host->invalidate != nullptr) g_host->invalidate(g_host->context, p, &rect);
  return true;
}

// The band of rows decoded since the last notice, in box rows.
bool ChangedBand(PageObject* p, CellRef r, CellRef u, Rect* band) {
  ImageRecord* rec = Paint_Image(p, r);
  MemHandle image = rec->image;
  if (image == nullptr || Img_FrameCount(image) < 1) return false;
  PixelSurface* frame = Img_LockFrame(image, 0);
  // A complete frame gives no band, and the caller then invalidates the whole box. The values
  // needed later are copied out because the frame is unlocked before the box is asked for.
  const bool partial = frame != nullptr && !(frame->flags & PIX_FLAG_COMPLETE);
  int32_t top = frame != nullptr ? frame->changed_top : 0;
  int32_t rows = frame != nullptr ? frame->changed_rows : 0;
  const int32_t height = frame != nullptr ? frame->height : 0;
  Img_UnlockFrame(image, 0);
  if (!partial || rows <= 0 || height <= 0) return false;
  Rect box;
  if (g_host->use_rect == nullptr || !g_host->use_rect(g_host->context, p, u, &box)) return false;
  if (box.height != height) {
    // Scales the band from frame rows to box rows. With a frame of 100 rows in a box of 200, rows
    // 10 to 15 give bottom 31 and top 20, so 11 rows; the extra row covers a fraction lost at the
    // lower edge.
    const int32_t bottom = Num_MulDivSaturate(top + rows, box.height, height) + 1;
    top = Num_MulDivSaturate(top, box.height, height);
    rows = bottom - top;
  }
  *band = {0, top, box.width, rows};
  return true;
}

bool CompleteDisplayable(PageObject* p, CellRef r) {
  ImageRecord* rec = Paint_Image(p, r);
  if (!(rec->flags & IMG_REC_DISPLAYABLE) || rec->image == nullptr) return false;
  MemHandle image = rec->image;
  // A current frame below 0 means none is chosen yet, and the first frame is checked instead. The
  // displayable mark alone is not enough: the frame must also have all its rows.
  const int32_t current = Img_LockRecord(image)->current_frame;
  Img_UnlockRecord(image);
  PixelSurface* frame = Img_LockFrame(image, current < 0 ? 0 : current);
  const bool complete = frame != nullptr && (frame->flags & PIX_FLAG_COMPLETE);
  Img_UnlockFrame(image, current < 0 ? 0 : current);
  return complete;
}

void CanvasReady(PageObject* p, CellRef u) {
  if (g_host->canvas_ready != nullptr && Paint_Use(p, u)->kind == IMG_USE_STYLE)
    g_host->canvas_ready(g_host->context, p, u);
}

// The use's rectangle meets the viewport grown by a margin.
bool UseMeetsArea(PageObject* p, CellRef u, int32_t margin) {
  Rect at;
  if (g_host->use_rect == nullptr || !g_host->use_rect(g_host->context, p, u, &at)) return false;
  const Rect area = ImgInternal_GrownViewport(p, margin);
  Rect meet;
  return Rect_Intersect(&at, &area, &meet) != 0;
}

// The use lies where decoded data is kept: a negative area stands for the
// whole document when decoding waits for painting, else for the viewport.
bool InDecodeArea(PageObject* p, CellRef u) {
  const int32_t area = g_host->decode_area(g_host->context, p);
  if (area == IMG_AREA_KEEP_ALL) return true;
  if (area < 0) return ImgInternal_Setting(p, IMG_SET_DEFER_DECODE) != 0 || UseMeetsArea(p, u, 0);
  return UseMeetsArea(p, u, area);
}

}  // namespace

// ---- Access ----

ImageRecord* Paint_Image(PageObject* p, CellRef r) {
  // The pointer leads into the page's tree store, whose cells can move when something is allocated
  // there. Keep the CellRef across such a step and fetch the pointer again afterwards.
  return static_cast<ImageRecord*>(Coll_TreePayload(&p->store, r));
}
ImageUse* Paint_Use(PageObject* p, CellRef u) {
  return static_cast<ImageUse*>(Coll_TreePayload(&p->store, u));
}
CellRef Paint_UseRecord(PageObject* p, CellRef u) {
  return Coll_TreeLinks(&p->store, u)->parent;
}
int32_t Paint_CountUses(PageObject* p, CellRef r) {
  int32_t n = 0;
  for (CellRef u = ImgInternal_FirstChild(p, r); u != 0; u = ImgInternal_Next(p, u)) ++n;
  return n;
}

// ---- Set-up and release ----

int Paint_InitImageStubs(PageObject* p) {
  // The flags go by stub index, and the same table stands in Paint_ReleaseImageStubs. Both must
  // agree, or a stub would behave differently after a reset.
  static constexpr uint32_t kFlags[3] = {IMG_REC_NOT_LOADABLE | IMG_REC_FAILED, IMG_REC_FAILED, 0};
  for (int i = 0; i < 3; ++i) {
    // Stubs already made are kept, so a call after running out of memory makes just the missing
    // ones. They are not inserted in the load list; the page reaches them through this array.
    if (p->builtin_images[i] != 0) continue;
    const CellRef r = Coll_TreeNewNodeZeroed(S(p), sizeof(ImageRecord));
    if (r == 0) return 0;
    InitStub(p, r, kFlags[i]);
    p->builtin_images[i] = r;
  }
  return 1;
}

CellRef Paint_ImageStub(PageObject* p, int32_t which) {
  if (which < 0 || which > 2) return 0;
  if (p->builtin_images[which] == 0 && !Paint_InitImageStubs(p)) return 0;
  return p->builtin_images[which];
}

void Paint_ReleaseImageStubs(PageObject* p, int32_t mode) {
  static constexpr uint32_t kFlags[3] = {IMG_REC_NOT_LOADABLE | IMG_REC_FAILED, IMG_REC_FAILED, 0};
  for (int i = 0; i < 3; ++i) {
    const CellRef r = p->builtin_images[i];
    if (r == 0) continue;
    Paint_ReleaseImageData(p, r, 0, 1);
    if (mode == 1) {
      Coll_TreeFreeSubtree(S(p), r);
      p->builtin_images[i] = 0;
    } else {
      // Releasing the data has just turned the type to released. Setting the stub up again makes
      // it an image record once more, under the same cell, for later lookups.
      InitStub(p, r, kFlags[i]);
    }
  }
}

int Paint_InitImageRecord(PageObject* p, CellRef r, uint32_t flags) {
  if (!Page_SetLoadRecordType(p, r, LOAD_TYPE_IMAGE)) return 0;
  MemHandle image = Img_Create(g_host->image_formats(g_host->context, p));
  if (image == nullptr) {
    // Without an image object the record must not pass for an image, so its type is taken back
    // before the failure is reported. Freeing the record is left to the caller.
    Paint_Image(p, r)->type = LOAD_TYPE_RELEASED;
    return 0;
  }
  ImageRecord* rec = Paint_Image(p, r);
  // A deferral passed in by the caller is dropped: the page's setting alone decides whether
  // decoding waits.
  rec->flags = flags & ~IMG_REC_DEFERRED;
  if (ImgInternal_Setting(p, IMG_SET_DEFER_DECODE) != 0) rec->flags |= IMG_REC_DEFERRED;
  if (g_host->images_off(g_host->context, p)) {
    rec->state = IMG_STATE_WAITING;
  } else {
    // An eager view, with load area -1, starts in the fetching state. With a margin of 0 or more
    // the record waits until one of its uses is revived.
    rec->state = g_host->load_area(g_host->context, p) == -1 ? IMG_STATE_FETCHING : IMG_STATE_WAITING;
  }
  rec->decoder = nullptr;
  rec->instance = nullptr;
  rec->decode_width = rec->decode_height = rec->width = rec->height = -1;
  rec->image = image;
  rec->due = ImgInternal_Now();
  rec->frames_ahead = 0;
  rec->lookahead = 0;
  rec->release_index = -1;
  return 1;
}

// The load may be null: such a record only remembers the URL, and a later revival gets the data.
// If set-up fails, the cell just added to the list is taken out again, so 0 leaves nothing behind.
CellRef Paint_NewImageRecord(PageObject* p, StrAtom url, LoadHandle load, uint32_t flags) {
  CellRef r = 0;
  if (Page_NewLoadRecord(p, 0, url, load, 0, &r) != 0 || r == 0) return 0;
  if (!Paint_InitImageRecord(p, r, flags)) {
    FreeRecord(p, r);
    return 0;
  }
  p->flags |= PAGE_HAS_IMAGES;
  return r;
}

void Paint_FreeImageRecord(PageObject* p, CellRef r) {
  if (r != 0) FreeRecord(p, r);
}

// The answer tells the caller about the cell: 0 when the uses are kept, 1 when just their contents
// were freed, and in mode 1, which frees the uses too, 1 only if no load handle remains. The cell
// itself is left for the caller to free.
int Paint_ReleaseImageData(PageObject* p, CellRef r, int keep_uses, int32_t mode) {
  for (CellRef u = ImgInternal_FirstChild(p, r); u != 0; u = ImgInternal_Next(p, u)) {
    ImageUse* use = Paint_Use(p, u);
    MemHandle scaled = use->scaled;
    use->scaled = nullptr;
    use->layout_width = use->layout_height = -1;
    if (scaled != nullptr) Img_Destroy(scaled);
    if (!keep_uses) {
      use = Paint_Use(p, u);
      StrBuf text = use->text;
      use->text = nullptr;
      if (text != nullptr) Mem_FreeBuffer(text);
    }
  }
  // The decoder is ended while the record still has its image. From the released type on, searches
  // and walks for images pass this record by.
  ImgInternal_EndDecoder(p, r);
  ImageRecord* rec = Paint_Image(p, r);
  MemHandle image = rec->image;
  rec->image = nullptr;
  rec->type = LOAD_TYPE_RELEASED;
  if (image != nullptr) Img_Destroy(image);
  if (keep_uses) return 0;
  if (mode != 1) return 1;
  CellRef u = ImgInternal_FirstChild(p, r);
  while (u != 0) {
    const CellRef next = ImgInternal_Next(p, u);
    FreeUse(p, u);
    u = next;
  }
  return Paint_Image(p, r)->load == nullptr ? 1 : 0;
}

void Paint_ReleasePageImages(PageObject* p) {
  if (!(p->flags & (PAGE_LISTS | PAGE_KEPT))) return;
  for (CellRef r = ImgInternal_FirstRecord(p); r != 0; r = ImgInternal_Next(p, r)) {
    // The record cells stay in the list with their type changed, so the walk can still read the
    // next link from the one just released.
    if (Paint_Image(p, r)->type == LOAD_TYPE_IMAGE) Paint_ReleaseImageData(p, r, 0, 1);
  }
  Paint_ReleaseImageStubs(p, 1);
}

// ---- Requests ----

CellRef Paint_FindImage(PageObject* p, StrAtom url) {
  if (p == nullptr || url == nullptr) return 0;
  // A record past waiting is preferred, as it may already have data or a load. A waiting one is
  // answered only when there is no other.
  const CellRef r = FindImageRecord(p, url, false);
  return r != 0 ? r : FindImageRecord(p, url, true);
}

int32_t Paint_LookupImage(PageObject* p, StrAtom url, uint32_t flags, CellRef* out) {
  *out = 0;
  // While images are held, a lookup starts no load. It shares the waiting record of the URL or
  // makes one without a load, which set-up puts into the waiting state under the same conditions
  // as tested here.
  if (!(flags & IMG_LOOKUP_FORCE) && ImagesHeld(p)) {
    if (EmptyUrl(url)) {
      *out = Paint_ImageStub(p, IMG_STUB_NOT_FETCHED);
      return *out != 0 ? IMG_OK : IMG_ERR_NO_MEMORY;
    }
    CellRef r = FindImageRecord(p, url, true);
    if (r == 0) r = Paint_NewImageRecord(p, url, nullptr, 0);
    if (r == 0) return IMG_ERR_NO_MEMORY;
    // The record is about to get a use again, so the mark for a record kept without uses is taken
    // off. The other ways out that answer an existing record do the same.
    Paint_Image(p, r)->flags &= ~IMG_REC_UNREFERENCED;
    *out = r;
    return IMG_OK;
  }
  // A missing source and an empty one get different stubs: a null URL leads to the no-source stub,
  // a URL of length 0 to the empty-source stub.
  if (url == nullptr || EmptyUrl(url)) {
    *out = Paint_ImageStub(p, url == nullptr ? IMG_STUB_NO_SOURCE : IMG_STUB_EMPTY_SOURCE);
    return *out != 0 ? IMG_OK : IMG_ERR_NO_MEMORY;
  }
  if (flags & IMG_LOOKUP_REUSE) {
    const CellRef r = FindImageRecord(p, url, false);
    if (r != 0) {
      Paint_Image(p, r)->flags &= ~IMG_REC_UNREFERENCED;
      *out = r;
      return IMG_OK;
    }
  }
  // The page's own document is not fetched again as an image of itself,
  // unless the page allows it.
  if (!(p->flags & PAGE_SELF_IMAGES) && SameUrl(url, g_host->document_url(g_host->context, p))) {
    const CellRef r = Paint_NewImageRecord(p, url, nullptr, IMG_REC_NOT_LOADABLE | IMG_REC_FAILED);
    if (r == 0) return IMG_ERR_NO_MEMORY;
    // Set-up has chosen fetching or waiting. This record will not be loaded, so its state is put
    // to idle after that; doing it earlier would be overwritten.
    Paint_Image(p, r)->state = IMG_STATE_IDLE;
    *out = r;
    return IMG_OK;
  }
  const int32_t mode = (flags & IMG_LOOKUP_NEW) ? IMG_START_NEW : IMG_START_EXISTING;
  CellRef r = 0;
  int32_t answer = g_host->start_load(g_host->context, p, url, mode, &r);
  // A record that waits to be fetched has no load to share: fetch anew.
  if (answer == 1 && r != 0 && Paint_Image(p, r)->type == LOAD_TYPE_IMAGE &&
      Paint_Image(p, r)->load == nullptr) {
    // The second call forces a new record and replaces both the answer and the reference, so the
    // checks below look at the new record and not the waiting one.
    answer = g_host->start_load(g_host->context, p, url, IMG_START_NEW, &r);
  }
  if (answer == 1 && r != 0 && Paint_Image(p, r)->type == LOAD_TYPE_IMAGE) {
    Paint_Image(p, r)->flags &= ~IMG_REC_UNREFERENCED;
    *out = r;
    return IMG_OK;
  }
  // Reached with a new record, and also with an existing record of another type, which becomes an
  // image record here. If that fails, freeing the record also stops its load.
  if (answer >= 0 && r != 0) {
    if (!Paint_InitImageRecord(p, r, 0)) {
      FreeRecord(p, r);
      return IMG_ERR_NO_MEMORY;
    }
    p->flags |= PAGE_HAS_IMAGES;
    *out = r;
    return IMG_OK;
  }
  if (answer == -2) {
    // A refused URL still gets a record, marked as failed, so that its uses have a parent and the
    // lookup succeeds. An idle state keeps it from counting as waiting.
    r = Paint_NewImageRecord(p, url, nullptr, IMG_REC_NOT_LOADABLE | IMG_REC_FAILED);
    if (r == 0) return IMG_ERR_NO_MEMORY;
    Paint_Image(p, r)->state = IMG_STATE_IDLE;
    *out = r;
    return IMG_OK;
  }
  if (r != 0) FreeRecord(p, r);
  return answer == -1 ? IMG_ERR_NO_MEMORY : IMG_ERR_BAD_URL;
}

int32_t Paint_FindOrCreateImage(PageObject* p, StrAtom base, const char* text, int32_t length,
                                int32_t charset, uint32_t flags, CellRef* out) {
  *out = 0;
  if (length < 0 || text == nullptr) return Paint_LookupImage(p, nullptr, flags, out);
  // Leading bytes up to 0x20 are skipped: two spaces before "a.png" turn length 7 into 5. Text of
  // blanks alone ends at length 0 and becomes the empty URL, which needs no scheme table.
  while (length > 0 && uint8_t(*text) <= 0x20) {
    ++text;
    --length;
  }
  StrAtom url = nullptr;
  if (length == 0) {
    url = Str_AtomFromCStr("");
  } else {
    const SchemeRegistry* schemes = g_host->schemes != nullptr ? g_host->schemes(g_host->context, p) : nullptr;
    if (schemes == nullptr) return IMG_ERR_BAD_URL;
    int32_t url_charset = 0;
    const int32_t resolved =
        (flags & IMG_LOOKUP_DECODED)
            ? Doc_ResolveUrlText(base, text, length, charset, charset, schemes, &url, &url_charset)
            : Doc_ResolveUrlAttribute(base, text, length, charset, charset, schemes, nullptr, &url,
                                      &url_charset);
    if (resolved != 0 || url == nullptr) {
      // The resolver may have set an atom even though it failed, so it is released here too. Once
      // made, the atom is released on both ways out.
      if (url != nullptr) Str_AtomRelease(url);
      return resolved == IMG_ERR_NO_MEMORY ? IMG_ERR_NO_MEMORY : IMG_ERR_BAD_URL;
    }
  }
  if (url == nullptr) return IMG_ERR_NO_MEMORY;
  const int32_t result = Paint_LookupImage(p, url, flags, out);
  Str_AtomRelease(url);
  return result;
}

CellRef Paint_RequestImage(PageObject* p, StrAtom url, CellRef node, int extended, uint32_t flags) {
  CellRef r = 0;
  if (Paint_LookupImage(p, url, flags, &r) != IMG_OK || r == 0) return 0;
  // The use is added with owner 0, so it gets no entry in the node index; Paint_FindNodeUse does
  // not find it through this call.
  return Paint_AddImageUse(p, r, 0, node, extended);
}

CellRef Paint_AddImageUse(PageObject* p, CellRef r, CellRef owner, CellRef node, int extended) {
  // A node has one element use per record. When its source goes back to an image whose old use is
  // not collected yet, that use is taken again and its stale mark cleared, so the next collection
  // leaves it alone.
  CellRef u = FindUse(p, r, IMG_USE_ELEMENT, true, node);
  if (u != 0) {
    ImageUse* use = Paint_Use(p, u);
    use->owner = owner;
    use->flags &= ~IMG_USE_STALE;
    return u;
  }
  u = NewUse(p, r, IMG_USE_ELEMENT, owner, node, extended);
  if (u == 0) return 0;
  if (node != 0 && owner != 0 && !SetIndexEntry(p, node, u)) {
    // A use with both node and owner must be findable through the index. If the entry cannot be
    // made, the new use is freed again and the caller sees a plain failure.
    FreeUse(p, u);
    return 0;
  }
  return u;
}

CellRef Paint_FindNodeUse(PageObject* p, CellRef node) {
  if (p->page_records == 0) return 0;
  for (CellRef e = ImgInternal_FirstChild(p, p->page_records); e != 0; e = ImgInternal_Next(p, e)) {
    const auto* entry = static_cast<ImageNodeEntry*>(Coll_TreePayload(S(p), e));
    if (entry->kind == 0 && entry->node == node) return entry->use;
  }
  return 0;
}

int Paint_SetImageUseText(PageObject* p, CellRef u, const char* text, int32_t length) {
  StrBuf copy = nullptr;
  if (text != nullptr) {
    // The copy is made before the old text is touched, so running out of memory leaves the use as
    // it was. Null text removes the old one.
    copy = Str_BufFromBytes(text, length);
    if (copy == nullptr) return 0;
  }
  ImageUse* use = Paint_Use(p, u);
  StrBuf old = use->text;
  use->text = copy;
  if (old != nullptr) Mem_FreeBuffer(old);
  return 1;
}

int32_t Paint_AddStyleImageUse(PageObject* p, StrAtom url, CellRef key, CellRef* out) {
  *out = 0;
  CellRef r = 0;
  const int32_t found = Paint_LookupImage(p, url, IMG_LOOKUP_REUSE, &r);
  if (found != IMG_OK) return found;
  CellRef u = FindUse(p, r, IMG_USE_STYLE, false, key);
  if (u == 0) {
    u = NewUse(p, r, IMG_USE_STYLE, key, 0, 0);
    if (u == 0) return IMG_ERR_NO_MEMORY;
  }
  Paint_Use(p, u)->flags &= ~IMG_USE_STALE;
  ImageRecord* rec = Paint_Image(p, r);
  // The first style use makes the record choose its decode size again, since the size chosen so
  // far did not count a style use. The mark keeps later style uses from repeating this; stubs have
  // no image and are left out.
  if (!(rec->flags & IMG_REC_STYLE_USE) && rec->image != nullptr) {
    rec->flags = (rec->flags | IMG_REC_STYLE_USE) & ~IMG_REC_DECODE_SIZED;
  }
  *out = u;
  return IMG_OK;
}

void Paint_FreeStyleImageUse(PageObject* p, CellRef u) {
  if (u != 0) FreeUse(p, u);
}

void Paint_FreeImageUse(PageObject* p, CellRef u) {
  // A use without a record above it is left alone, which Paint_FreeStyleImageUse does not check.
  if (u != 0 && Paint_UseRecord(p, u) != 0) FreeUse(p, u);
}

CellRef Paint_AddListImageUse(PageObject* p, StrAtom url) {
  CellRef r = 0;
  if (Paint_LookupImage(p, url, IMG_LOOKUP_REUSE, &r) != IMG_OK || r == 0) return 0;
  const CellRef u = FindUse(p, r, IMG_USE_LIST, false, 0);
  return u != 0 ? u : NewUse(p, r, IMG_USE_LIST, 0, 0, 0);
}

CellRef Paint_ReviveImage(PageObject* p, CellRef u, int move_all) {
  const CellRef r = Paint_UseRecord(p, u);
  ImageRecord* rec = Paint_Image(p, r);
  // Stubs, released records and empty URLs have nothing to fetch, so the use stays where it is.
  if (rec->type != LOAD_TYPE_IMAGE || EmptyUrl(rec->url) || rec->image == nullptr) return r;
  const StrAtom url = rec->url;
  CellRef target = r;
  if (!SameUrl(url, g_host->document_url(g_host->context, p))) {
    // The force flag passes the hold that made the record wait, and reuse prefers a record of the
    // URL that is already past waiting. If the lookup fails, the use stays with its old record.
    if (Paint_LookupImage(p, url, IMG_LOOKUP_REUSE | IMG_LOOKUP_FORCE, &target) != IMG_OK ||
        target == 0)
      return r;
  } else if (rec->load == nullptr && !(rec->flags & (IMG_REC_FAILED | IMG_REC_NOT_LOADABLE)) &&
             g_host->clone_document_load != nullptr) {
    // The page's own document is the image: it is read once more from the
    // frame's load, never fetched again.
    if (LoadHandle clone = g_host->clone_document_load(g_host->context, p))
      Paint_Image(p, r)->load = clone;
  }
  ImageRecord* t = Paint_Image(p, target);
  t->flags |= IMG_REC_NEEDED;
  // A waiting record that already has a load needs no further lookup and can go on at once. This
  // is how the page's own document proceeds after the clone above.
  if (t->state == IMG_STATE_WAITING && t->load != nullptr) t->state = IMG_STATE_FETCHING;
  if (target == r) return r;
  MoveUse(p, u, target);
  CanvasReady(p, u);
  // The old record may be freed here, so callers must go on with the record answered by this
  // method and not with the one they knew before.
  if (ImgInternal_FirstChild(p, r) == 0) FreeRecord(p, r);
  // Other records of the URL still waiting hand their uses over too.
  CellRef w = ImgInternal_FirstRecord(p);
  while (w != 0) {
    // The next record is read before this one can be freed. The old record is met here too if it
    // still has uses, so its other uses can follow the first one.
    const CellRef next = ImgInternal_Next(p, w);
    ImageRecord* wr = Paint_Image(p, w);
    if (w != target && wr->type == LOAD_TYPE_IMAGE && wr->state == IMG_STATE_WAITING &&
        SameUrl(wr->url, Paint_Image(p, target)->url)) {
      CellRef wu = ImgInternal_FirstChild(p, w);
      while (wu != 0) {
        const CellRef wnext = ImgInternal_Next(p, wu);
        // Without move_all, just the uses with owner 0 follow, such as list uses. Those of an
        // element or style owner stay waiting until they are revived themselves.
        if (move_all || Paint_Use(p, wu)->owner == 0) MoveUse(p, wu, target);
        wu = wnext;
      }
      if (ImgInternal_FirstChild(p, w) == 0) FreeRecord(p, w);
    }
    w = next;
  }
  return target;
}

int Paint_RestartImageForUse(PageObject* p, CellRef u, int move_all) {
  if (u == 0 || Paint_UseRecord(p, u) == 0) return 0;
  const CellRef r = Paint_ReviveImage(p, u, move_all);
  if (r == 0) return 0;
  // The decode area is applied to the record the use hangs under after the revival, because the
  // former one may be gone.
  Paint_ApplyDecodeArea(p, r, g_host->decode_area(g_host->context, p));
  return 1;
}

int Paint_IsUseDisplayable(PageObject* p, CellRef u) {
  const CellRef r = Paint_UseRecord(p, u);
  return r != 0 && CompleteDisplayable(p, r) ? 1 : 0;
}

void Paint_MarkImageNeeded(PageObject* p, CellRef u) {
  ImageRecord* rec = Paint_Image(p, Paint_UseRecord(p, u));
  // Repeated calls leave the due time alone; just the change to needed makes the record due now.
  if (rec->flags & IMG_REC_NEEDED) return;
  rec->flags |= IMG_REC_NEEDED;
  rec->due = ImgInternal_Now();
}

void Paint_TouchImageUse(PageObject* p, CellRef u) {
  p->flags |= PAGE_HAS_IMAGES;
  // Nothing is revived in eager mode, where records do not wait for the load area, or while images
  // are off.
  if (!g_host->images_off(g_host->context, p) && g_host->load_area(g_host->context, p) >= 0)
    Paint_ReviveImage(p, u, 0);
}

void Paint_ClearDecodeDeferral(PageObject* p, CellRef u) {
  if (g_host->decode_area(g_host->context, p) == IMG_AREA_KEEP_NONE) return;
  Paint_Image(p, Paint_UseRecord(p, u))->flags &= ~IMG_REC_DEFERRED;
}

// Gives the element a use for the new URL and hands the old use's owner, text and box over to it.
// Answers 0 when the lookup or the new use fails, and the old use then stays in place unchanged.
CellRef Paint_SetImageSource(PageObject* p, CellRef element, StrAtom url, CellRef old) {
  CellRef r = 0;
  if (Paint_LookupImage(p, url, 0, &r) != IMG_OK || r == 0) return 0;
  const CellRef owner = old != 0 ? Paint_Use(p, old)->owner : 0;
  const CellRef u = Paint_AddImageUse(p, r, owner, element, 0);
  // If the URL leads to the record already shown, the same use comes back and there is nothing to
  // replace. Going on would mark the live use stale.
  if (u == 0 || u == old) return u;
  // A lazy image whose new use lies in the load area is fetched now.
  const int32_t load_area = g_host->load_area(g_host->context, p);
  if (load_area >= 0 && UseMeetsArea(p, u, load_area)) {
    Paint_TouchImageUse(p, u);
    // The touch may have moved the use to another record and freed the old one, so the record is
    // asked for again before it is used below.
    r = Paint_UseRecord(p, u);
  }
  ImageRecord* rec = Paint_Image(p, r);
  if (!(rec->flags & (IMG_REC_FAILED | IMG_REC_NOT_LOADABLE | IMG_REC_PARTIAL)) &&
      r != p->builtin_images[IMG_STUB_NOT_FETCHED]) {
    rec->flags |= IMG_REC_NEEDED;
    if ((rec->flags & IMG_REC_DEFERRED) && InDecodeArea(p, u)) Paint_Image(p, r)->flags &= ~IMG_REC_DEFERRED;
  }
  int32_t old_w = -1, old_h = -1;
  bool old_known = false;
  if (old != 0) {
    // The old use stays, stale, until the page's next pass collects it;
    // its text moves to the new use.
    old_known = Paint_GetImageUseSize(p, old, &old_w, &old_h, 0) != 0;
    // This mark tells Paint_CollectStaleImageUses which records to look through; a stale use under
    // an unmarked record would not be collected.
    Paint_Image(p, Paint_UseRecord(p, old))->flags |= IMG_REC_USE_REPLACED;
    ImageUse* o = Paint_Use(p, old);
    StrBuf text = o->text;
    o->text = nullptr;
    o->flags |= IMG_USE_STALE;
    Paint_Use(p, u)->text = text;
    p->flags |= PAGE_HAS_IMAGES;
  }
  int32_t w = -1, h = -1;
  const bool known = Paint_GetImageUseSize(p, u, &w, &h, 0) != 0;
  // The element's box shows the new use; it is laid out again unless the
  // size stays the same.
  if (old != 0 && g_host->retarget_box != nullptr) g_host->retarget_box(g_host->context, p, old, u, known);
  // Only two real sizes that agree save the layout: 100 by 80 replaced by a known 100 by 80 keeps
  // the box. A placeholder size counts as unknown, so such a box is laid out again.
  if (!(old_known && known && old_w == w && old_h == h) && g_host->relayout_use != nullptr)
    g_host->relayout_use(g_host->context, p, u);
  // A failed or already complete image may bring no further notice from the decoder, so the new
  // use is repainted right away.
  if ((Paint_Image(p, r)->flags & IMG_REC_FAILED) || CompleteDisplayable(p, r))
    Paint_NotifyImageUses(p, r, u, IMG_NOTIFY_REPAINT);
  return u;
}

// Answers 1 with the scaled image size once it is known. Otherwise it answers 0, with a
// placeholder size for element uses and -1 by -1 for the others. With force set, an element gets
// the placeholder size even if the image size is known.
int Paint_GetImageUseSize(PageObject* p, CellRef u, int32_t* width, int32_t* height, int force) {
  const ImageRecord* rec = Paint_Image(p, Paint_UseRecord(p, u));
  const int32_t scale = ImgInternal_Setting(p, IMG_SET_TEXT_SCALE);
  *width = *height = -1;
  if ((rec->flags & IMG_REC_SIZE_KNOWN) && !force) {
    int32_t w = rec->width, h = rec->height;
    // A scale of 256 leaves the size as it is, and 0 or less is ignored. The same rule is applied
    // to the placeholder size below.
    if (scale != 256 && scale > 0) Paint_ScaleBySetting(&w, &h, scale);
    *width = w;
    *height = h;
    return 1;
  }
  if (Paint_Use(p, u)->kind != IMG_USE_ELEMENT) return 0;
  int32_t icon_w = 0, icon_h = 0;
  MemHandle icon = g_host->icon != nullptr ? g_host->icon(g_host->context, p, 0) : nullptr;
  if (icon != nullptr) {
    icon_w = Img_Width(icon);
    icon_h = Img_Height(icon);
  }
  // The font may be made now, moving the page's cells: the use is read
  // again after.
  const int32_t font = g_host->font_height != nullptr ? g_host->font_height(g_host->context, p) : -1;
  int32_t text = -1;
  if (Paint_Use(p, u)->text != nullptr && g_host->text_width != nullptr)
    text = g_host->text_width(g_host->context, p, u);
  // A width of -1 means there is no text or no font, and then the icon and the smaller pad are
  // enough. Text 40 wide beside an icon 16 wide gives 56 plus the text pad.
  int32_t w = text >= 0 ? text + icon_w + IMG_PLACEHOLDER_TEXT_PAD : icon_w + IMG_PLACEHOLDER_PAD;
  // Without a font the height is -1, and the icon's height, at least 0 here, wins. The box
  // therefore still gets the pad.
  int32_t h = std::max(font, icon_h) + IMG_PLACEHOLDER_PAD;
  if (scale != 256 && scale > 0) Paint_ScaleBySetting(&w, &h, scale);
  *width = w;
  *height = h;
  return 0;
}

int Paint_IsImageSettled(PageObject* p, CellRef r) {
  const ImageRecord* rec = Paint_Image(p, r);
  // Settled means that waiting longer is not needed for layout: there is no load, it failed, or
  // the size is known. Otherwise the load has to be complete.
  if (rec->load == nullptr || (rec->flags & (IMG_REC_FAILED | IMG_REC_SIZE_KNOWN))) return 1;
  return g_host->complete(g_host->context, rec->load) ? 1 : 0;
}

int Paint_IsImageAvailable(PageObject* p, CellRef r) {
  const ImageRecord* rec = Paint_Image(p, r);
  // Unlike the settled test, a record without a load counts as not available. A complete load
  // counts even before a frame can be shown, as long as it has not failed.
  if (rec->type != LOAD_TYPE_IMAGE || (rec->flags & IMG_REC_UNAVAILABLE) || rec->load == nullptr)
    return 0;
  if (rec->flags & IMG_REC_DISPLAYABLE) return 1;
  return g_host->complete(g_host->context, rec->load) && !(rec->flags & IMG_REC_FAILED) ? 1 : 0;
}

// ---- Notifications and upkeep ----

void Paint_NotifyImageUses(PageObject* p, CellRef r, CellRef only, int32_t mode) {
  ImageRecord* rec = Paint_Image(p, r);
  const bool accepts = g_host->accepts_events != nullptr && g_host->accepts_events(g_host->context, p);
  struct EventBits {
    int32_t mode;
    uint32_t pending, sent;
  };
  static constexpr EventBits kEvents[2] = {{IMG_NOTIFY_LOAD, IMG_REC_LOAD_PENDING, IMG_REC_LOAD_SENT},
                                           {IMG_NOTIFY_ERROR, IMG_REC_ERROR_PENDING, IMG_REC_ERROR_SENT}};
  for (const EventBits& e : kEvents) {
    if (!(mode & e.mode)) continue;
    // Load and error are each announced once per record. A repeated notice loses its event bit
    // here and goes on just as a repaint of the uses.
    if (rec->flags & e.sent) {
      mode &= ~e.mode;
      continue;
    }
    // The pending mark is set even when the page does not accept events yet, so
    // Paint_FirePendingImageEvents can deliver the event later. The sent mark is set before any
    // event is dispatched, so a notice arriving meanwhile does not send it twice.
    rec->flags |= e.pending;
    if (accepts) {
      rec->flags |= e.sent;
    } else {
      mode &= ~e.mode;
    }
  }
  bool invalidated = false;
  // With `only` given, the loop runs for that single use and then ends; otherwise it goes through
  // the record's children.
  for (CellRef u = only != 0 ? only : ImgInternal_FirstChild(p, r); u != 0;
       u = only != 0 ? 0 : ImgInternal_Next(p, u)) {
    const int32_t kind = Paint_Use(p, u)->kind;
    if (kind == IMG_USE_ELEMENT) {
      Rect band;
      // While rows are still arriving, just the changed band of an element's box is invalidated. A
      // repaint request, or a frame without a usable band, takes the whole box.
      if (!(mode & IMG_NOTIFY_REPAINT) && ChangedBand(p, r, u, &band)) {
        invalidated |= Invalidate(p, u, &band);
      } else {
        invalidated |= Invalidate(p, u, nullptr);
      }
      const CellRef node = Paint_Use(p, u)->node;
      if (node != 0 && g_host->dispatch_event != nullptr) {
        if (mode & IMG_NOTIFY_LOAD) g_host->dispatch_event(g_host->context, p, node, IMG_EVENT_LOAD);
        if (mode & IMG_NOTIFY_ERROR) g_host->dispatch_event(g_host->context, p, node, IMG_EVENT_ERROR);
      }
    } else {
      if (kind == IMG_USE_LIST && (mode & IMG_NOTIFY_LOAD) && g_host->relayout_use != nullptr)
        g_host->relayout_use(g_host->context, p, u);
      // Style and list images are not shown row by row: without a repaint request they are
      // invalidated only once the current frame is complete.
      if ((mode & IMG_NOTIFY_REPAINT) || CompleteDisplayable(p, r)) {
        CanvasReady(p, u);
        invalidated |= Invalidate(p, u, nullptr);
      }
    }
    if (mode & IMG_NOTIFY_LOAD) {
      ImageUse* use = Paint_Use(p, u);
      MemHandle scaled = use->scaled;
      // A scaled copy may have been made from a partly decoded frame. Dropping it when the load
      // event goes out makes a later paint build it from the finished image.
      use->scaled = nullptr;
      if (scaled != nullptr) Img_Destroy(scaled);
    }
  }
  // One flush after the loop covers the rectangles of all uses; it is skipped when none of them
  // had anything to invalidate.
  if (invalidated && g_host->flush != nullptr) g_host->flush(g_host->context, p);
}

void Paint_FirePendingImageEvents(PageObject* p) {
  for (CellRef r = ImgInternal_FirstRecord(p); r != 0; r = ImgInternal_Next(p, r)) {
    const ImageRecord* rec = Paint_Image(p, r);
    if (rec->type != LOAD_TYPE_IMAGE) continue;
    int32_t mode = 0;
    // An event counts as outstanding while it is pending but not sent. If the page still does not
    // accept events, the notice leaves it pending for another call.
    if ((rec->flags & IMG_REC_LOAD_PENDING) && !(rec->flags & IMG_REC_LOAD_SENT)) mode |= IMG_NOTIFY_LOAD;
    if ((rec->flags & IMG_REC_ERROR_PENDING) && !(rec->flags & IMG_REC_ERROR_SENT)) mode |= IMG_NOTIFY_ERROR;
    if (mode != 0) Paint_NotifyImageUses(p, r, 0, mode);
  }
}

void Paint_ReloadImages(PageObject* p) {
  if (!(p->flags & PAGE_LISTS)) return;
  CellRef r = ImgInternal_FirstRecord(p);
  while (r != 0) {
    const CellRef next = ImgInternal_Next(p, r);
    ImageRecord* rec = Paint_Image(p, r);
    const bool stub = std::find(std::begin(p->builtin_images), std::end(p->builtin_images), r) !=
                      std::end(p->builtin_images);
    const bool used = ImgInternal_FirstChild(p, r) != 0;
    // A record in use is left alone unless its decoder runs in the background. Stubs and other
    // load types are passed over as well.
    if (rec->type != LOAD_TYPE_IMAGE || stub || (used && !(rec->flags & IMG_REC_BACKGROUND))) {
      r = next;
      continue;
    }
    // Without uses and without a load there is nothing worth keeping, so the record is freed. An
    // unused record with a load stays in the list, marked as unreferenced, for a later lookup to
    // take up.
    if (!used && rec->load == nullptr) {
      FreeRecord(p, r);
      r = next;
      continue;
    }
    Paint_DropScaledFrames(p, r, nullptr, 0);
    rec = Paint_Image(p, r);
    // A record still in use keeps decoding for its uses.
    if (!used) rec->flags |= IMG_REC_UNREFERENCED;
    rec->flags &= ~IMG_REC_DEFERRED;
    if (ImgInternal_Setting(p, IMG_SET_DEFER_DECODE) != 0) rec->flags |= IMG_REC_DEFERRED;
    // A waiting record keeps waiting, as its fetch has not been asked for. The others go back to
    // fetching so that their steps run again.
    if (rec->state != IMG_STATE_WAITING) rec->state = IMG_STATE_FETCHING;
    r = next;
  }
}

void Paint_CollectStaleImageUses(PageObject* p) {
  CellRef r = ImgInternal_FirstRecord(p);
  while (r != 0) {
    const CellRef next = ImgInternal_Next(p, r);
    ImageRecord* rec = Paint_Image(p, r);
    if (rec->type != LOAD_TYPE_IMAGE || !(rec->flags & IMG_REC_USE_REPLACED)) {
      r = next;
      continue;
    }
    // The mark is cleared before the uses are checked, so the next pass skips this record until
    // another of its uses is replaced.
    rec->flags &= ~IMG_REC_USE_REPLACED;
    bool all_stale = true;
    CellRef u = ImgInternal_FirstChild(p, r);
    while (u != 0) {
      const CellRef unext = ImgInternal_Next(p, u);
      if (Paint_Use(p, u)->flags & IMG_USE_STALE) {
        FreeUse(p, u);
      } else {
        all_stale = false;
      }
      u = unext;
    }
    rec = Paint_Image(p, r);
    // This also holds for a record that has no uses left at all, since the loop then found none
    // that is still live.
    if (all_stale) {
      if (rec->load != nullptr) {
        // Kept for reuse: the decoded data goes, the fetch stays.
        Paint_ResetImageDecode(p, r, 0);
        rec = Paint_Image(p, r);
        rec->flags |= IMG_REC_UNREFERENCED;
        rec->flags &= ~IMG_REC_DEFERRED;
        if (ImgInternal_Setting(p, IMG_SET_DEFER_DECODE) != 0) rec->flags |= IMG_REC_DEFERRED;
        rec->state = IMG_STATE_FETCHING;
      } else {
        FreeRecord(p, r);
      }
    } else {
      // With some uses gone, those left may all lie outside the area where decoded data is kept,
      // so the record is checked against it again.
      Paint_ApplyDecodeArea(p, r, g_host->decode_area(g_host->context, p));
    }
    r = next;
  }
}

void Paint_RelayoutImageUses(PageObject* p, CellRef r) {
  if (g_host->relayout_use == nullptr) return;
  for (CellRef u = ImgInternal_FirstChild(p, r); u != 0; u = ImgInternal_Next(p, u)) {
    // Style and list uses are passed over; list uses get their layout from the load notice
    // instead.
    if (Paint_Use(p, u)->kind == IMG_USE_ELEMENT) g_host->relayout_use(g_host->context, p, u);
  }
}
