/*
 * Serves one in-memory resource to the image code through a table of host callbacks. Initialising
 * a world registers the decoders and installs the table; a page opened on it then gets a new load
 * record for each load the image code starts. The caller moves data by feeding the loads, and the
 * callbacks report the bytes fed so far, the content type and the completion state. All callbacks
 * work on the one current world, so worlds cannot overlap, and pages must be closed before their
 * world ends.
 */
#include "style/images/tests/memory_host.h"

#include <algorithm>
#include <cstring>

#include "net/load_jobs.h"
#include "net/mime.h"
#include "style/images/image_records.h"

namespace {

// The callbacks ignore their context argument and read this instead. It is set first in
// MemImages_Init and cleared last in MemImages_Term; a second Init in between would redirect every
// callback to the new world.
MemoryImages* g_world = nullptr;

MemoryLoad* L(LoadHandle h) {
  return reinterpret_cast<MemoryLoad*>(h);
}

int32_t Setting(void*, PageObject*, int32_t index) {
  return index >= 0 && index < ENG_SETTING_COUNT ? g_world->settings[index] : 0;
}
uint32_t Now(void*) {
  return g_world->now;
}
int ImagesOff(void*, PageObject*) {
  return g_world->settings[IMG_SET_IMAGES] == 0;
}
int32_t LoadArea(void*, PageObject*) {
  return g_world->settings[IMG_SET_LOAD_AREA];
}
int32_t DecodeArea(void*, PageObject*) {
  return 0x7FFFFFFF;
}
void Viewport(void*, PageObject*, Rect* out) {
  *out = g_world->viewport;
}
int64_t Heap(void*) {
  int32_t pages = 0, size = 0;
  Mem_GetHeapPageCount(&pages);
  Mem_GetPageSize(&size);
  return int64_t(pages) * size;
}
int NotPaused(void*, PageObject*) {
  return 0;
}
StrAtom NoDocument(void*, PageObject*) {
  return nullptr;
}
// Each load is its own heap object, so the handle stays valid when the vector grows. The URL is
// recorded but does not choose the data. If no record can be made the answer is -1, and the unused
// MemoryLoad stays in the vector until the page closes.
int32_t StartLoad(void*, PageObject* p, StrAtom url, int32_t, CellRef* out) {
  g_world->loads.push_back(std::make_unique<MemoryLoad>());
  auto* load = reinterpret_cast<LoadHandle>(g_world->loads.back().get());
  return Page_NewLoadRecord(p, 0, url, load, 0, out) == 0 ? 0 : -1;
}
// Clears the record's handle and URL after use, so stopping the same record again does nothing;
// MemImages_ClosePage relies on this when it walks records that may already be stopped. The
// MemoryLoad itself is only marked, not freed.
void StopLoad(void*, PageObject* p, CellRef r) {
  LoadRecord* rec = Page_Record(p, r);
  if (rec->load != nullptr) L(rec->load)->aborted = true;
  rec->load = nullptr;
  if (rec->url != nullptr) Str_AtomRelease(rec->url);
  rec->url = nullptr;
}
const ImageDecoderFuncs* FindDecoder(void*, PageObject*, int32_t type) {
  const ImageDecoderEntry* e = Eng_FindDecoder(&g_world->services, type);
  return e != nullptr ? e->funcs : nullptr;
}
ImageFormatTable* Formats(void*, PageObject*) {
  return &g_world->services.formats;
}
// The type is withheld, as -2, until the first byte has been fed.
int32_t ContentType(void*, LoadHandle h) {
  return L(h)->fed > 0 ? g_world->type : -2;
}
int32_t Received(void*, LoadHandle h) {
  return L(h)->fed;
}
// The size stays unknown (-1) until the load completes, even when every byte has already been fed
// by count.
int32_t Total(void*, LoadHandle h) {
  return L(h)->complete ? L(h)->fed : -1;
}
int Complete(void*, LoadHandle h) {
  return L(h)->complete || L(h)->aborted;
}
int HasData(void*, LoadHandle h) {
  return L(h)->fed > 0;
}
// Without copy_data the pointer leads to the whole resource, including bytes not yet fed, so the
// reader must keep to the received count. With it, the buffer is cut to the fed length so that a
// memory checker can catch reads past it. All loads share that one buffer: the next lock
// invalidates the pointer from the last.
const uint8_t* Lock(void*, LoadHandle h) {
  if (!g_world->copy_data) return g_world->bytes;
  g_world->copy.assign(g_world->bytes, g_world->bytes + L(h)->fed);
  g_world->copy.shrink_to_fit();
  return g_world->copy.data();
}
void Unlock(void*, LoadHandle) {}
void Abort(void*, LoadHandle h) {
  L(h)->aborted = true;
}
int UseRect(void*, PageObject*, CellRef, Rect* out) {
  *out = g_world->viewport;
  return 1;
}
int Accepts(void*, PageObject*) {
  return 1;
}

}  // namespace

// The services and the image code are given addresses inside the world, so it must stay in place
// until MemImages_Term. The resource's bytes, size and type are left for the caller to fill in.
void MemImages_Init(MemoryImages* w) {
  g_world = w;
  PageServices_Init(&w->services, 0);
  Img_GifInitFuncs(&w->gif);
  Img_JpegInitFuncs(&w->jpeg);
  Img_PngInitFuncs(&w->png);
  Img_BmpInitFuncs(&w->bmp);
  // Built from the PNG and JPEG functions, which therefore have to be set up first.
  Img_MngInitFuncs(&w->mng, &w->png, &w->jpeg);
  Page_RegisterDecoder(&w->services, MIME_IMAGE_GIF, &w->gif.funcs);
  Page_RegisterDecoder(&w->services, MIME_IMAGE_JPEG, &w->jpeg);
  Page_RegisterDecoder(&w->services, MIME_IMAGE_PNG, &w->png);
  Page_RegisterDecoder(&w->services, MIME_IMAGE_BMP, &w->bmp);
  Page_RegisterDecoder(&w->services, MIME_VIDEO_X_MNG, &w->mng.funcs);
  // Overwrites whatever the caller put here, so changes to settings belong after this call.
  for (int32_t i = 0; i < ENG_SETTING_COUNT; ++i) w->settings[i] = kEngSettingInfo[i].default_value;
  w->now = 1000;
  w->viewport = {0, 0, 240, 320};
  ImageHost& h = w->host;
  h = ImageHost{};
  h.setting = Setting;
  h.now = Now;
  h.images_off = ImagesOff;
  h.load_area = LoadArea;
  h.decode_area = DecodeArea;
  h.viewport = Viewport;
  h.heap_bytes = Heap;
  h.animation_paused = NotPaused;
  h.document_url = NoDocument;
  h.start_load = StartLoad;
  h.stop_load = StopLoad;
  h.find_decoder = FindDecoder;
  h.image_formats = Formats;
  h.content_type = ContentType;
  h.received = Received;
  h.total = Total;
  h.complete = Complete;
  h.has_data = HasData;
  h.lock_data = Lock;
  h.unlock_data = Unlock;
  h.abort = Abort;
  h.use_rect = UseRect;
  h.accepts_events = Accepts;
  Paint_SetImageHost(&h);
}

// Takes the host away before anything it reaches is torn down, and ends the MNG functions before
// the PNG and JPEG ones they were built from.
void MemImages_Term(MemoryImages* w) {
  Paint_SetImageHost(nullptr);
  Img_MngTermFuncs(&w->mng);
  Img_GifTermFuncs(&w->gif);
  Img_JpegTermFuncs(&w->jpeg);
  Img_PngTermFuncs(&w->png);
  Img_BmpTermFuncs(&w->bmp);
  PageServices_Term(&w->services);
  g_world = nullptr;
}

bool MemImages_OpenPage(MemoryImages* w, PageObject* p) {
  *p = PageObject{};
  p->services = &w->services;
  if (!Coll_TreeInit(&p->store)) return false;
  p->load_list = Coll_TreeNewNodeZeroed(&p->store, 0);
  p->page_records = Coll_TreeNewNodeZeroed(&p->store, 0);
  p->flags = PAGE_LISTS;
  return p->load_list != 0 && p->page_records != 0;
}

// The order matters: images go first, then the remaining loads are stopped while their records
// still exist, then the store holding those records is freed. The MemoryLoads go last, because
// StopLoad still writes to them through the records' handles.
void MemImages_ClosePage(MemoryImages* w, PageObject* p) {
  Paint_ReleasePageImages(p);
  if (p->load_list != 0) {
    // StopLoad leaves the record in the tree, so its next link can still be read afterwards.
    for (CellRef r = Coll_TreeLinks(&p->store, p->load_list)->first_child; r != 0;
         r = Coll_TreeLinks(&p->store, r)->next)
      StopLoad(nullptr, p, r);
  }
  Coll_TreeTerm(&p->store);
  Coll_CellPoolFree(&p->store.pool);
  w->loads.clear();
}

void MemImages_Feed(MemoryImages* w, int32_t count) {
  for (auto& load : w->loads) {
    // Counts are capped at the resource's size: with 100 bytes, 90 fed and a count of 20, the load
    // ends at 100. It still is not complete, since only a negative count marks the end.
    load->fed = count < 0 ? w->size : std::min(w->size, load->fed + count);
    if (count < 0) load->complete = true;
  }
}
