/*
 * Runs the page's image code against a fake host. SetUp fills host_ with the H functions below,
 * which read their answers from the running fixture through g_page, so a test steers the host by
 * changing fixture fields. A test serves bytes under a URL, requests the image, feeds the load and
 * steps the page; the load handle the page holds is the address of a FakeLoad owned by loads_.
 * Effects come back as text in log_ and as counts in fetches_ and clones_. TearDown lets the
 * records go while the decoders and the host are still in place.
 */
#include "style/images/tests/image_fixture.h"

#include <algorithm>

#include "engine/settings.h"
#include "net/load_jobs.h"
#include "net/mime.h"

namespace imgtest {

namespace {

// The host functions are plain functions and ignore their context argument, so they find the
// fixture here. It allows one live fixture at a time.
ImagePage* g_page = nullptr;

int32_t ContentTypeFor(const std::string& url) {
  // The length test comes first because the subtraction is unsigned and would wrap for a URL
  // shorter than the suffix.
  auto ends = [&](const char* s) {
    const std::string e = s;
    return url.size() >= e.size() && url.compare(url.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".gif")) return MIME_IMAGE_GIF;
  if (ends(".png")) return MIME_IMAGE_PNG;
  if (ends(".jpg")) return MIME_IMAGE_JPEG;
  if (ends(".bmp")) return MIME_IMAGE_BMP;
  return MIME_TEXT_PLAIN;
}

// A value given through Set wins; otherwise the engine's own default applies, so a test names just
// the settings it cares about.
int32_t HSetting(void*, PageObject*, int32_t index) {
  auto it = g_page->settings_.find(index);
  if (it != g_page->settings_.end()) return it->second;
  return kEngSettingInfo[index].default_value;
}
uint32_t HNow(void*) {
  return g_page->now_;
}
int HImagesOff(void*, PageObject*) {
  return g_page->images_off_;
}
int32_t HLoadArea(void*, PageObject*) {
  return g_page->load_area_;
}
int32_t HDecodeArea(void*, PageObject*) {
  return g_page->decode_area_;
}
void HViewport(void*, PageObject*, Rect* out) {
  *out = g_page->viewport_;
}
int64_t HHeap(void*) {
  return g_page->heap_bytes_;
}
int HFitsWidth(void*, PageObject*) {
  return g_page->fits_width_ ? 1 : 0;
}
int HPaused(void*, PageObject*) {
  return 0;
}
int HSuspended(void*, PageObject*) {
  return g_page->view_suspended_ ? 1 : 0;
}
// Makes an atom on every call; Url files the reference in atoms_, and TearDown releases it.
StrAtom HDocumentUrl(void*, PageObject*) {
  return g_page->Url(g_page->document_url_);
}
FakeLoad* L(LoadHandle load) {
  return reinterpret_cast<FakeLoad*>(load);
}
// A load of what the page serves at the URL (nothing when it serves none).
std::unique_ptr<FakeLoad> ServedLoad(const std::string& url) {
  auto load = std::make_unique<FakeLoad>();
  load->url = url;
  auto it = g_page->served_.find(url);
  // An unserved URL still gets a load, with empty bytes: once fed with -1 it is complete with a
  // total of 0 and has no data.
  if (it != g_page->served_.end()) load->bytes = it->second;
  return load;
}
// Answers 1 with an existing image record, 0 with a released or a new record, and -1 when no
// record could be made.
int32_t HStartLoad(void*, PageObject* p, StrAtom url, int32_t mode, CellRef* out) {
  *out = 0;
  if (mode == IMG_START_EXISTING) {
    for (CellRef r = Coll_TreeLinks(&p->store, p->load_list)->first_child; r != 0;
         r = Coll_TreeLinks(&p->store, r)->next) {
      const ImageRecord* rec = Paint_Image(p, r);
      // URLs are compared as atoms, by handle and not by text. A released record also matches, but
      // is answered with 0 so that the caller can tell it from a live image.
      if (rec->url == url && (rec->type == LOAD_TYPE_IMAGE || rec->type == LOAD_TYPE_RELEASED)) {
        *out = r;
        return rec->type == LOAD_TYPE_IMAGE ? 1 : 0;
      }
    }
  }
  const std::string text = Str_AtomText(url);
  // Reached only when no existing record was handed back, so Fetches counts real starts and not
  // reuses.
  g_page->fetches_[text] += 1;
  auto load = ServedLoad(text);
  // The record gets the raw address while the unique_ptr still owns the load. On failure the load
  // is freed on return; on success the move into loads_ leaves the address unchanged.
  if (Page_NewLoadRecord(p, 0, url, reinterpret_cast<LoadHandle>(load.get()), 0, out) != 0) return -1;
  g_page->loads_.push_back(std::move(load));
  return 0;
}
// A second handle has its own FakeLoad and its own fed count from zero. It counts in clones_, not
// in fetches_.
LoadHandle HCloneDocumentLoad(void*, PageObject*) {
  g_page->clones_ += 1;
  auto load = ServedLoad(g_page->document_url_);
  LoadHandle handle = reinterpret_cast<LoadHandle>(load.get());
  g_page->loads_.push_back(std::move(load));
  return handle;
}
// The FakeLoad itself stays in loads_, marked aborted, so its address remains valid. Both fields
// are nulled, which makes a second call on the same record harmless.
void HStopLoad(void*, PageObject* p, CellRef r) {
  LoadRecord* rec = Page_Record(p, r);
  if (rec->load != nullptr) L(rec->load)->aborted = true;
  rec->load = nullptr;
  if (rec->url != nullptr) Str_AtomRelease(rec->url);
  rec->url = nullptr;
}
const ImageDecoderFuncs* HFindDecoder(void*, PageObject*, int32_t type) {
  const ImageDecoderEntry* e = Eng_FindDecoder(&g_page->services_, type);
  return e != nullptr ? e->funcs : nullptr;
}
ImageFormatTable* HFormats(void*, PageObject*) {
  return &g_page->services_.formats;
}
int32_t HContentType(void*, LoadHandle load) {
  return L(load)->type;
}
// A URL ending in ".dm" is wrapped content whose inner type is that of the
// name before it ("a.gif.dm" holds a GIF).
int32_t HDrmInfo(void*, LoadHandle load) {
  FakeLoad* l = L(load);
  const std::string& url = l->url;
  // -1 means not wrapped, or already unwrapped; -2 means wrapped but still incomplete. After the
  // one 0 answer, drm_asked keeps Feed from overwriting the inner type.
  if (url.size() < 3 || url.compare(url.size() - 3, 3, ".dm") != 0 || l->drm_asked) return -1;
  if (!l->complete) return -2;
  l->drm_asked = true;
  l->type = ContentTypeFor(url.substr(0, url.size() - 3));
  return 0;
}
int32_t HReceived(void*, LoadHandle load) {
  return L(load)->fed;
}
// The total is unknown, -1, until the load completes, even when all the bytes have been fed.
int32_t HTotal(void*, LoadHandle load) {
  return L(load)->complete ? L(load)->fed : -1;
}
// An aborted load counts as complete, since no more bytes will come.
int HComplete(void*, LoadHandle load) {
  return L(load)->complete || L(load)->aborted;
}
int HHasData(void*, LoadHandle load) {
  return L(load)->fed > 0;
}
// Points at the whole resource, including bytes not yet fed; HReceived tells how many of them
// count as arrived.
const uint8_t* HLock(void*, LoadHandle load) {
  return reinterpret_cast<const uint8_t*>(L(load)->bytes.data());
}
void HUnlock(void*, LoadHandle) {}
void HAbort(void*, LoadHandle load) {
  L(load)->aborted = true;
}
int HUseRect(void*, PageObject* p, CellRef use, Rect* out) {
  auto it = g_page->rects_.find(use);
  if (it == g_page->rects_.end()) it = g_page->node_rects_.find(Paint_Use(p, use)->node);
  if (it == g_page->node_rects_.end()) return 0;
  *out = it->second;
  return 1;
}
int HIsCanvasUse(void*, PageObject*, CellRef use) {
  // The test for 0 matters because canvas_use_ is 0 when the page has no canvas background.
  return use != 0 && use == g_page->canvas_use_ ? 1 : 0;
}
void HInvalidate(void*, PageObject*, const Rect* r) {
  g_page->log_.push_back(std::string(g_page->image_work_ ? "(work) " : "") + "invalidate " + std::to_string(r->x) + "," + std::to_string(r->y) + "," +
                         std::to_string(r->width) + "," + std::to_string(r->height));
}
int HRelayout(void*, PageObject*, CellRef use) {
  g_page->log_.push_back("relayout " + std::to_string(use));
  return 1;
}
void HRetarget(void*, PageObject*, CellRef old, CellRef use, int known) {
  g_page->log_.push_back("box " + std::to_string(old) + " -> " + std::to_string(use) +
                         (known ? " sized" : " waiting"));
}
void HEvent(void*, PageObject*, CellRef node, int32_t event) {
  g_page->log_.push_back("event " + std::to_string(event) + " node " + std::to_string(node));
}
int HAccepts(void*, PageObject*) {
  return g_page->accepts_events_;
}
MemHandle HIcon(void*, PageObject*, int32_t which) {
  return g_page->icons_[which];
}
const SchemeRegistry* HSchemes(void*, PageObject*) {
  return &g_page->schemes_;
}
// Answers the previous word so that a caller can put it back. While it is non-zero, HInvalidate
// marks its log lines with "(work) ".
uint32_t HImageWork(void*, PageObject*, uint32_t on) {
  const uint32_t was = g_page->image_work_;
  g_page->image_work_ = on;
  return was;
}
CQZ3Font* HDefaultFont(void*, PageObject*) {
  // The pointer is a mere non-null marker with no font object behind it; a negative font_height_
  // means no font.
  return g_page->font_height_ < 0 ? nullptr : reinterpret_cast<CQZ3Font*>(intptr_t{0xF0});
}
int32_t HCharset(void*, PageObject*) {
  return 31;
}
uint32_t HTextColour(void*, PageObject*, CellRef) {
  return 0x000000;
}
int32_t HFontHeight(void*, PageObject*) {
  return g_page->font_height_;
}
int32_t HTextWidth(void*, PageObject* p, CellRef use) {
  const StrBuf text = Paint_Use(p, use)->text;
  // -1 means the width can't be told. Otherwise it is bytes times char_width_: 5 bytes at 6 give
  // 30.
  if (g_page->font_height_ < 0 || text == nullptr) return -1;
  return Str_BufLength(text) * g_page->char_width_;
}

}  // namespace

void ImagePage::SetUp() {
  // Set first, because every host function that reads fixture state goes through it.
  g_page = this;
  PageServices_Init(&services_, 0);
  Img_GifInitFuncs(&gif_);
  Img_PngInitFuncs(&png_);
  Img_JpegInitFuncs(&jpeg_);
  Page_RegisterDecoder(&services_, MIME_IMAGE_GIF, &gif_.funcs);
  Page_RegisterDecoder(&services_, MIME_IMAGE_PNG, &png_);
  Page_RegisterDecoder(&services_, MIME_IMAGE_JPEG, &jpeg_);
  Img_BmpInitFuncs(&bmp_);
  Page_RegisterDecoder(&services_, MIME_IMAGE_BMP, &bmp_);
  host_ = ImageHost{};
  host_.setting = HSetting;
  host_.now = HNow;
  host_.images_off = HImagesOff;
  host_.load_area = HLoadArea;
  host_.decode_area = HDecodeArea;
  host_.viewport = HViewport;
  host_.heap_bytes = HHeap;
  host_.animation_paused = HPaused;
  host_.view_suspended = HSuspended;
  host_.fits_width = HFitsWidth;
  host_.document_url = HDocumentUrl;
  host_.clone_document_load = HCloneDocumentLoad;
  host_.start_load = HStartLoad;
  host_.stop_load = HStopLoad;
  host_.find_decoder = HFindDecoder;
  host_.image_formats = HFormats;
  host_.content_type = HContentType;
  host_.drm_info = HDrmInfo;
  host_.received = HReceived;
  host_.total = HTotal;
  host_.complete = HComplete;
  host_.has_data = HHasData;
  host_.lock_data = HLock;
  host_.unlock_data = HUnlock;
  host_.abort = HAbort;
  host_.use_rect = HUseRect;
  host_.is_canvas_use = HIsCanvasUse;
  host_.invalidate = HInvalidate;
  host_.relayout_use = HRelayout;
  host_.retarget_box = HRetarget;
  host_.dispatch_event = HEvent;
  host_.accepts_events = HAccepts;
  host_.icon = HIcon;
  host_.schemes = HSchemes;
  host_.font_height = HFontHeight;
  host_.image_work = HImageWork;
  host_.default_font = HDefaultFont;
  host_.charset = HCharset;
  host_.text_colour = HTextColour;
  host_.text_width = HTextWidth;
  ASSERT_TRUE(Coll_TreeInit(&scheme_pool_));
  ASSERT_TRUE(Url_InitSchemeRegistry(&schemes_, &scheme_pool_));
  Paint_SetImageHost(&host_);
  page_ = PageObject{};
  page_.services = &services_;
  ASSERT_TRUE(Coll_TreeInit(&page_.store));
  // HStartLoad and TearDown walk the children of this node, so it must exist before the first
  // request.
  page_.load_list = Coll_TreeNewNodeZeroed(&page_.store, 0);
  page_.page_records = Coll_TreeNewNodeZeroed(&page_.store, 0);
  page_.flags = PAGE_LISTS;
  ASSERT_TRUE(Paint_InitImageStubs(&page_));
}

void ImagePage::TearDown() {
  // Records go as the page's reset lets them go: data, uses, loads.
  for (CellRef r = Coll_TreeLinks(&page_.store, page_.load_list)->first_child; r != 0;
       r = Coll_TreeLinks(&page_.store, r)->next) {
    // Decoded data goes before the load it came from is stopped. Stopping leaves the cell linked,
    // so the walk can still read its next link.
    if (Paint_Image(&page_, r)->type == LOAD_TYPE_IMAGE) Paint_ReleaseImageData(&page_, r, 0, 1);
    HStopLoad(nullptr, &page_, r);
  }
  Paint_ReleaseImageStubs(&page_, 1);
  // Starting at -1 makes the checks fail if the call leaves the counts unwritten.
  int32_t fg = -1, bg = -1;
  Paint_DecodeCounts(&fg, &bg);
  EXPECT_EQ(fg, 0) << "foreground decoders left running";
  EXPECT_EQ(bg, 0) << "background decoders left running";
  Coll_TreeTerm(&page_.store);
  Coll_CellPoolFree(&page_.store.pool);
  for (StrAtom a : atoms_) Str_AtomRelease(a);
  for (MemHandle& icon : icons_) {
    if (icon != nullptr) Img_Destroy(icon);
  }
  Img_GifTermFuncs(&gif_);
  Img_PngTermFuncs(&png_);
  Img_JpegTermFuncs(&jpeg_);
  PageServices_Term(&services_);
  Url_TermSchemeRegistry(&schemes_);
  Coll_TreeTerm(&scheme_pool_);
  Coll_CellPoolFree(&scheme_pool_.pool);
  Paint_SetImageHost(nullptr);
  g_page = nullptr;
}

void ImagePage::Serve(const std::string& url, const std::string& bytes) {
  // A load copies these bytes when it starts, so serve before requesting; serving again affects
  // later loads only.
  served_[url] = bytes;
}

FakeLoad* ImagePage::LoadOf(const std::string& url) {
  // Searches from the newest load, so after a second fetch of a URL the latest one is found.
  for (auto it = loads_.rbegin(); it != loads_.rend(); ++it) {
    if ((*it)->url == url) return it->get();
  }
  return nullptr;
}

void ImagePage::Feed(const std::string& url, int32_t count) {
  FakeLoad* load = LoadOf(url);
  ASSERT_NE(load, nullptr) << url;
  if (!load->drm_asked) load->type = ContentTypeFor(url);
  const int32_t size = int32_t(load->bytes.size());
  // Clamped to the resource: with 100 bytes, 90 fed and a count of 20, fed becomes 100. That alone
  // does not complete the load; only a negative count does.
  load->fed = count < 0 ? size : std::min(size, load->fed + count);
  if (count < 0) load->complete = true;
}

void ImagePage::FeedAll() {
  for (auto& load : loads_) {
    if (!load->aborted) Feed(load->url, -1);
  }
}

int32_t ImagePage::Fetches(const std::string& url) const {
  auto it = fetches_.find(url);
  return it == fetches_.end() ? 0 : it->second;
}

StrAtom ImagePage::Url(const std::string& text) {
  StrAtom a = Str_AtomFromCStr(text.c_str());
  atoms_.push_back(a);
  return a;
}

CellRef ImagePage::Request(const std::string& url, CellRef node) {
  return Paint_RequestImage(&page_, Url(url), node, 0, IMG_LOOKUP_REUSE);
}

int32_t ImagePage::Run(int32_t limit_ms) {
  const uint32_t start = now_;
  // The guard ends the loop if steps keep asking to be woken at once, which would leave the clock
  // standing still.
  for (int guard = 0; guard < 100000; ++guard) {
    const int32_t wake = Step();
    if (wake == IMG_WAKE_IDLE) break;
    // Stops before passing the limit: with a limit of 100, 90 already moved and a wake of 20, the
    // clock stays and 90 is answered.
    if (int32_t(now_ - start) + wake > limit_ms) break;
    now_ += uint32_t(wake);
  }
  return int32_t(now_ - start);
}

}  // namespace imgtest
