// Images of a page served on loopback: requested through the page, fetched
// once per URL by the engine's loader, decoded as the bytes arrive in the
// engine's service passes, animated on the engine clock, and drawn through
// the frame drawing wrappers. Pixels are compared with ImageMagick's decode
// of the same files: pngsuite's (LARK_TESTDATA) and JPEG and GIF files that
// ImageMagick and gifsicle make at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crypto/tests/ssl_peer.h"
#include "engine/instance.h"
#include "engine/settings.list.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_images.h"
#include "engine/element_events.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "engine/viewport.h"
#include "imaging/debug_png.h"
#include "markup/render/render_tree.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/tests/python_files.h"
#include "port/tests/device_root.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_boxes.h"
#include "style/images/image_draw.h"
#include "style/images/image_host.h"
#include "style/images/image_records.h"
#include "style/images/images.h"

namespace {

// A static file server that writes every path it is asked for to
// requests.log. Under /slow/ a file comes in eight parts a fifth of a
// second apart.
constexpr char kServer[] = R"(import http.server, sys, time
class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def do_GET(self):
        with open('requests.log', 'a') as f:
            f.write(self.path + '\n')
        if self.path.startswith('/slow/'):
            data = open(self.path[len('/slow/'):], 'rb').read()
            self.send_response(200)
            self.send_header('Content-Type', self.guess_type(self.path))
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            step = (len(data) + 7) // 8
            for i in range(0, len(data), step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(0.2)
            return
        return super().do_GET()
http.server.ThreadingHTTPServer.allow_reuse_address = True
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)";

// The engine's hooks are plain functions, so they reach the running test's vectors through these
// pointers. Null means nothing is recorded.
std::vector<PixelSurface*>* g_blits = nullptr;
std::vector<Rect>* g_invalidated = nullptr;
// Element events as "node:type", and boxes marked dirty as "box:y".
std::vector<std::string>* g_events = nullptr;

// Keeps the surface's address and not its pixels, so a test must read them while the image still
// holds that frame.
void RecordBlit(CFrameViewWnd*, HDC, PixelSurface* s, const Rect*, int32_t, int32_t) {
  if (g_blits != nullptr) g_blits->push_back(s);
}
void RecordInvalidate(CFrameViewWnd*, const Rect* r) {
  if (g_invalidated != nullptr) g_invalidated->push_back(*r);
}
void ViewSize(CFrameViewWnd*, int32_t* w, int32_t* h) {
  *w = 240;
  *h = 320;
}
// Writes entries such as "1:9", node 1 and event type 9, which the tests below look for as text.
int RecordEvent(PageObject*, CellRef node, int32_t type) {
  if (g_events != nullptr) g_events->push_back(std::to_string(node) + ":" + std::to_string(type));
  return 1;
}
void RecordDirty(RenderTree*, CellRef box, int32_t y) {
  if (g_events != nullptr) g_events->push_back("dirty " + std::to_string(box) + ":" + std::to_string(y));
}

// Commits the pending load at once, so that navigation goes through without a host deciding on it.
int32_t Dispatch(FrameRecord* f) {
  return Frm_CommitPendingLoad(f, 0, 0);
}

bool Have(const char* program) {
  const std::string probe = std::string("command -v ") + program + " > /dev/null 2>&1";
  // The shell's own lookup decides, so the answer matches what the commands run by Shell and
  // MagickRgba will find.
  return std::system(probe.c_str()) == 0;
}

// Runs a shell command in a folder; true when it succeeded.
bool Shell(const std::string& folder, const std::string& command) {
  // The parentheses make one group of a chain joined with &&, so a failing cd skips all of it and
  // the error output of every part is dropped.
  const std::string line = "cd '" + folder + "' && (" + command + ") 2> /dev/null";
  return std::system(line.c_str()) == 0;
}

// ImageMagick's decode of a file (its first frame) as RGBA bytes.
std::string MagickRgba(const std::string& path, int32_t* width, int32_t* height) {
  // The suffix [0] picks the first frame; without it an animation would print one size per frame.
  const std::string size_line = "identify -format '%w %h' '" + path + "[0]' 2>/dev/null";
  FILE* in = popen(size_line.c_str(), "r");
  if (in == nullptr) return "";
  // Unreadable output gives a size of 0 by 0, which the caller's size checks then report.
  if (std::fscanf(in, "%d %d", width, height) != 2) *width = *height = 0;
  pclose(in);
  // The samples as stored: no gamma or colour-space change (the decoders
  // apply none either).
  const std::string pixels =
      "convert '" + path + "[0]' -set colorspace sRGB -depth 8 rgba:- 2>/dev/null";
  in = popen(pixels.c_str(), "r");
  if (in == nullptr) return "";
  std::string out;
  char buffer[65536];
  // Appends by count, because pixel data holds zero bytes that would cut a C string short.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
  pclose(in);
  return out;
}


// A whole engine instance with one view whose platform side is replaced by recorders. Tests write
// files, start the server, open the page, request images and run service passes until a condition
// holds; then they look at the records, the recorded calls or the pixels.
class ImageLoopback : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    // Connects the image code to the engine's page and host hooks; TearDown takes both out again.
    Paint_InstallImages();
    // Cleared first, then given just the calls these tests observe or answer. It is in the
    // instance before the view is created.
    Frm_ClearUiTable(&table_);
    table_.blit_surface = RecordBlit;
    table_.invalidate_rect = RecordInvalidate;
    table_.get_view_layout_size = ViewSize;
    e_.ui_tables[0] = &table_;
    // Accepts every document with 1. The lambda captures nothing, so it can be stored as a plain
    // function pointer.
    docs_.begin = [](void*, FrameRecord*, LoadHandle, intptr_t, intptr_t) { return 1; };
    e_.views.frames.documents = &docs_;
    e_.views.frames.dispatch = Dispatch;
    // The window handles are arbitrary non-null values with no window behind them; the recorders
    // above ignore them.
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}),
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    root_frame_ = view_->root;
    // Recording starts after the view exists, so calls made while creating it do not show up in a
    // test's vectors.
    g_blits = &blits_;
    g_invalidated = &invalidated_;
    g_events = &events_;
    Page_InstallElementEvents(RecordEvent);
    Paint_SetImageLayoutHook(RecordDirty);
  }
  void TearDown() override {
    // Hooks and recorders are disconnected before the instance ends, so that nothing reported
    // while pages are torn down lands in the vectors. The instance ends before the library it was
    // built on.
    Page_InstallElementEvents(nullptr);
    Paint_SetImageLayoutHook(nullptr);
    g_blits = nullptr;
    g_invalidated = nullptr;
    g_events = nullptr;
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    Paint_SetImageHost(nullptr);
    Page_SetImageHooks(nullptr);
    PortDeviceTest::TearDown();
  }

  ::testing::AssertionResult StartServer() {
    // Needs a temporary folder, which is also the server's working directory: files written there
    // later can be requested without a restart.
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("page.html", "<html><body>images</body></html>\n");
    files_.Write("server.py", kServer);
    // With exec, Python takes over the shell's process, so ending the started process ends the
    // server and not just a shell around it.
    return server_.Start({"sh", "-c", "cd '" + files_.folder() + "' && exec python3 server.py {port}"});
  }
  // Usable only after StartServer, since the port comes from the running server.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
  }
  int32_t Requests(const std::string& path) const {
    std::istringstream in(files_.Read("requests.log"));
    int32_t n = 0;
    // Compares the whole logged path, so "slow/tall.png" and "tall.png" are counted apart.
    for (std::string line; std::getline(in, line);) n += line == "/" + path;
    return n;
  }
  // Plays the host that leaves every message to the engine: each one gets its preset answer and
  // then the default handling.
  void Drain() {
    while (Eng_GetMessageCount(&e_) > 0) {
      EngineMessage* m = Eng_PopMessage(&e_, 0);
      ASSERT_NE(m, nullptr);
      MessageAnswer answer;
      Eng_PresetAnswer(m, &answer);
      Eng_DefaultHandleMessage(&e_, m, &answer);
    }
  }
  // Service passes until `done` holds, for at most ten seconds.
  template <typename Done>
  bool RunUntil(Done done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      // Messages are answered before the pass, so that work waiting on an answer can go on in it.
      // The condition is checked after every pass, and may therefore also sample states that pass
      // by, as the slow PNG test does.
      Drain();
      Eng_RunEngine(&e_);
      if (done()) return true;
      // A short sleep gives the server time to run and keeps the loop from spinning at full speed.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool OpenPage() {
    LoadRequest r;
    std::memset(&r, 0, sizeof r);
    StrAtom atom = Str_AtomFromCStr(Url("page.html").c_str());
    Load_InitRequest(&r, &e_.loader_context, 0, LOAD_METHOD_GET, nullptr, atom, 31, nullptr);
    Str_AtomRelease(atom);
    const int posted = Frm_LoadRequest(root_frame_, nullptr, &r, 0);
    // Freed before the result is looked at, so that a refused request does not leak.
    Load_FreeRequest(&r);
    if (!posted) return false;
    return RunUntil([&] {
      // No load may be pending in the frame or the view, and the page must have its lists, before
      // images are requested on it.
      return root_frame_->pending_load == 0 && view_->pending_loads == 0 &&
             (root_frame_->page.flags & PAGE_LISTS) != 0;
    });
  }
  PageObject* Page() { return &root_frame_->page; }
  // Frames stay in the decoders' 32-bit formats, so that the pixels compare
  // with ImageMagick's without the display's RGB565 rounding.
  void KeepDecodedFormats() {
    // Maps each format to itself, so no conversion takes place for display. It has to be done
    // before the images decode.
    for (int32_t f = 0; f < PIX_FMT_CODE_LIMIT; ++f) e_.pages.formats.display_format[f] = f;
  }
  // Answers the use, one per requesting node; Paint_UseRecord leads from it to the record that
  // uses of the same URL share.
  CellRef Request(const std::string& path, CellRef node) {
    StrAtom url = Str_AtomFromCStr(Url(path).c_str());
    const CellRef u = Paint_RequestImage(Page(), url, node, 0, IMG_LOOKUP_REUSE);
    Str_AtomRelease(url);
    return u;
  }
  bool Settled(CellRef record) {
    const ImageRecord* rec = Paint_Image(Page(), record);
    // A failed image counts as settled too, so that waiting ends; tests that need success check
    // IMG_REC_FAILED themselves. The state must be idle as well, as the flag alone does not say
    // that work has stopped.
    return (rec->flags & (IMG_REC_DECODED | IMG_REC_FAILED)) != 0 && rec->state == IMG_STATE_IDLE;
  }

  // Draws the use at its decode size and compares the blitted pixels with
  // ImageMagick's decode of the file; answers the pixels that differ by
  // more than `tolerance` in a channel.
  int32_t CompareWithMagick(CellRef use, const std::string& path, int32_t tolerance) {
    int32_t w = 0, h = 0;
    const std::string expected = MagickRgba(path, &w, &h);
    const ImageRecord* rec = Paint_Image(Page(), Paint_UseRecord(Page(), use));
    EXPECT_EQ(rec->width, w) << path;
    EXPECT_EQ(rec->height, h) << path;
    // ImageMagick's output has 4 bytes a pixel, so 64 by 48 needs 12288. The decode size must
    // equal the file's size, or pixels at the same x and y would not correspond. The -1 sets "not
    // comparable" apart from a count of differences.
    if (expected.size() != size_t(w) * h * 4 || w != rec->decode_width || h != rec->decode_height)
      return -1;
    FrameDrawState* frame = &root_frame_->draw;
    // Large enough that none of these test images is clipped.
    frame->clip = frame->visible = {0, 0, 4096, 4096};
    const ImageDrawTarget target = {frame, reinterpret_cast<HDC>(intptr_t{0xDC})};
    const Rect box = {0, 0, w, h};
    blits_.clear();
    EXPECT_EQ(Paint_DrawImageFrame(Page(), &target, use, &box), IMG_DRAW_OK) << path;
    // One blit has to carry the whole image; with none, or several, there is no single surface to
    // compare.
    if (blits_.size() != 1) return -1;
    int32_t bad = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t got = PixDebug_ReadPixel(blits_[0], x, y);
        // Rows follow each other without padding: with a width of 64, the pixel at x 3, y 2 starts
        // at byte (2 * 64 + 3) * 4 = 524.
        const auto* want = reinterpret_cast<const uint8_t*>(expected.data()) + (size_t(y) * w + x) * 4;
        // The surface's top byte holds transparency, the reverse of ImageMagick's alpha: 0x00
        // becomes 255, opaque, and 0xFF becomes 0.
        const int alpha = 255 - int(got >> 24);
        if (want[3] == 0 && alpha == 0) continue;  // both fully transparent
        // Reorders the surface's red, green and blue, from high byte to low, into ImageMagick's
        // RGBA order.
        const int channels[4] = {int((got >> 16) & 0xFF), int((got >> 8) & 0xFF), int(got & 0xFF), alpha};
        for (int c = 0; c < 4; ++c) {
          if (std::abs(channels[c] - int(want[c])) > tolerance) {
            // Only the first differing pixel is spelled out, so a wholly wrong image does not
            // flood the output.
            if (bad == 0)
              ADD_FAILURE() << path << " first difference at " << x << "," << y << ": got " << channels[0]
                            << " " << channels[1] << " " << channels[2] << " " << channels[3]
                            << ", ImageMagick " << int(want[0]) << " " << int(want[1]) << " "
                            << int(want[2]) << " " << int(want[3]);
            ++bad;
            // Leaves the channel loop, so that a pixel differing in several channels counts once.
            break;
          }
        }
      }
    }
    return bad;
  }

  // An IMG element's boxes in the frame's render tree: its record and mark,
  // and its ImageBox at (x, y) in a block at (bx, by), the content inset
  // by (1, 2). The use's owner becomes the element; answers the ImageBox.
  CellRef PlaceImage(CellRef use, int32_t bx, int32_t by, int32_t x, int32_t y, int32_t w, int32_t h) {
    RenderTree* t = &root_frame_->viewport.tree;
    const CellRef element = Box_NewKind1(t, 0, 0);
    const CellRef mark = Box_NewKind20(t);
    const CellRef block = Box_NewKind11(t, BLOCK_CODE_BLOCK);
    const CellRef box = Box_NewKind23(t, BoxWord(mark), BoxWord(use));
    EXPECT_NE(element * mark * block * box, 0);
    // These links are the way from an element to its box: the element names its mark, the mark
    // names the box it shows, and the box names the use.
    Box_LinkElement(t, element, kImageInline, mark);
    Box_SetRef(t, mark, FLOW_SHOWN, box);
    Coll_TreeInsertBefore(&t->store, block, 0, box);
    // The outer box is larger than the content by 2 and 4: content of 8 by 8 gives a box of 10 by
    // 12, with the content at (1, 2) inside it.
    const std::pair<int, int32_t> words[] = {{OBJ_X, x}, {OBJ_Y, y}, {OBJ_WIDTH, w + 2}, {OBJ_HEIGHT, h + 4},
                                             {OBJ_CONTENT_LEFT, 1}, {OBJ_CONTENT_TOP, 2},
                                             {OBJ_CONTENT_WIDTH, w}, {OBJ_CONTENT_HEIGHT, h}};
    for (const auto& [word, value] : words) Box_SetI32(t, box, word, value);
    Box_SetI32(t, block, BLOCK_X, bx);
    Box_SetI32(t, block, BLOCK_Y, by);
    Box_SetI32(t, block, BLOCK_WIDTH, 240);
    // Just tall enough to reach the bottom of the image's box, which ends at y + h + 4.
    Box_SetI32(t, block, BLOCK_HEIGHT, y + h + 4);
    // The way back from use to element. Without an owner a use has no geometry, as the geometry
    // test checks.
    Paint_Use(Page(), use)->owner = element;
    return box;
  }
  static constexpr uint8_t kImageInline = 8;  // the layout class of an inline image

  EngineInstance e_;
  // The instance holds pointers to this table and to docs_, so both must last until
  // Eng_TermInstance has run in TearDown.
  UiPlatformTable table_{};
  FrameDocumentHooks docs_{};
  EngineView* view_ = nullptr;
  FrameRecord* root_frame_ = nullptr;
  PythonFiles files_;
  sslpeer::Server server_;
  std::vector<PixelSurface*> blits_;
  std::vector<Rect> invalidated_;
  std::vector<std::string> events_;
};

TEST_F(ImageLoopback, PngSuiteImagesDecodeAsImageMagickDecodesThem) {
  const char* data = std::getenv("LARK_TESTDATA");
  const std::string suite = std::string(data != nullptr ? data : "") + "/pngsuite";
  // Missing test data skips the test, whereas missing tools below make it fail.
  if (data == nullptr || !std::filesystem::exists(suite + "/basn2c08.png"))
    GTEST_SKIP() << "pngsuite missing: set LARK_TESTDATA";
  ASSERT_FALSE(!Have("convert") || !Have("identify") || !Have("python3"))
      << "ImageMagick or python3 missing";
  ASSERT_TRUE(StartServer());
  // Opaque and transparent, every colour type, interlaced and not, 1 to
  // 16 bits.
  const std::vector<std::string> names = {"basn0g01", "basn0g08", "basn2c08", "basn3p04",
                                          "basn4a08", "basn6a08", "ibasn0g08", "ibasn2c16",
                                          "ibasn3p08", "basn6a16", "ftbbn3p08", "ftp0n2c08"};
  for (const std::string& name : names) {
    std::filesystem::copy_file(suite + "/" + name + ".png", files_.folder() + "/" + name + ".png");
  }
  KeepDecodedFormats();
  ASSERT_TRUE(OpenPage());
  std::vector<CellRef> uses;
  // Every request is made before the first service pass, so the twelve images load and decode side
  // by side.
  for (const std::string& name : names) uses.push_back(Request(name + ".png", 1));
  ASSERT_TRUE(RunUntil([&] {
    for (CellRef u : uses)
      if (!Settled(Paint_UseRecord(Page(), u))) return false;
    return true;
  }));
  for (size_t i = 0; i < names.size(); ++i) {
    const ImageRecord* rec = Paint_Image(Page(), Paint_UseRecord(Page(), uses[i]));
    // Checked apart from the pixels, because Settled is also true for an image that failed.
    EXPECT_FALSE(rec->flags & IMG_REC_FAILED) << names[i];
    // 16-bit samples keep their high byte where ImageMagick rounds.
    EXPECT_EQ(CompareWithMagick(uses[i], files_.folder() + "/" + names[i] + ".png", 1), 0) << names[i];
  }
}

TEST_F(ImageLoopback, JpegsBaselineAndProgressiveMatchImageMagick) {
  ASSERT_FALSE(!Have("convert") || !Have("python3")) << "ImageMagick or python3 missing";
  ASSERT_TRUE(StartServer());
  // The fixed seed makes the same plasma picture on every run. The first file is baseline;
  // "-interlace Plane" makes the second progressive.
  ASSERT_TRUE(Shell(files_.folder(),
                    "convert -size 64x48 gradient:red-blue -quality 92 base.jpg && "
                    "convert -size 64x48 plasma:fractal -seed 7 -quality 92 -interlace Plane prog.jpg"));
  KeepDecodedFormats();
  ASSERT_TRUE(OpenPage());
  const CellRef base = Request("base.jpg", 1);
  const CellRef prog = Request("prog.jpg", 2);
  ASSERT_TRUE(RunUntil([&] {
    return Settled(Paint_UseRecord(Page(), base)) && Settled(Paint_UseRecord(Page(), prog));
  }));
  // Both are libjpeg's decode; rounding of the colour conversion may differ.
  EXPECT_EQ(CompareWithMagick(base, files_.folder() + "/base.jpg", 3), 0);
  EXPECT_EQ(CompareWithMagick(prog, files_.folder() + "/prog.jpg", 3), 0);
  // Low memory keeps decoded images while the host keeps image memory;
  // otherwise it drops them (the allocation is worth trying again); painted
  // again, one decodes anew from the load's data, without a second fetch.
  const CellRef record = Paint_UseRecord(Page(), base);
  e_.applied[ENG_SET_KEEP_IMAGE_MEMORY] = 1;
  // 0 tells the caller that nothing was freed, and the frame count after it confirms that the
  // decoded image stayed.
  EXPECT_EQ(Eng_OnLowMemory(&e_, 4096), 0);
  EXPECT_GT(Img_FrameCount(Paint_Image(Page(), record)->image), 0);
  // As the memory manager does: try again while something was freed; the
  // answers end once nothing is left to free.
  e_.applied[ENG_SET_KEEP_IMAGE_MEMORY] = 0;
  // Counts the calls that answered 1. The bound of 16 keeps a never-ending series from hanging the
  // test, and the check below for fewer than 16 shows that the answers ended by themselves.
  int retries = 0;
  while (Eng_OnLowMemory(&e_, 4096) == 1 && retries < 16) ++retries;
  EXPECT_GE(retries, 1);
  EXPECT_LT(retries, 16);
  EXPECT_EQ(Img_FrameCount(Paint_Image(Page(), record)->image), 0);
  // Does what painting would do: dropped images wait for it before they decode again.
  Paint_ClearDecodeDeferral(Page(), base);
  ASSERT_TRUE(RunUntil([&] { return Settled(record); }));
  EXPECT_EQ(CompareWithMagick(base, files_.folder() + "/base.jpg", 3), 0);
  // The total for the whole test, so the second decode must have used the bytes already loaded.
  EXPECT_EQ(Requests("base.jpg"), 1);
}

TEST_F(ImageLoopback, OneFetchPerUrlAndAnAnimationThatEnds) {
  ASSERT_FALSE(!Have("convert") || !Have("gifsicle") || !Have("python3"))
      << "ImageMagick, gifsicle or python3 missing";
  ASSERT_TRUE(StartServer());
  // Three frames of 3 hundredths of a second. A loop count of 1 in the file means one repeat after
  // the first pass, which is why the decoded image below reports 2 loops.
  ASSERT_TRUE(Shell(files_.folder(),
                    "convert -size 16x12 xc:red f1.gif && convert -size 16x12 xc:lime f2.gif && "
                    "convert -size 16x12 xc:blue f3.gif && "
                    "gifsicle --loopcount=1 --delay=3 f1.gif f2.gif f3.gif > anim.gif"));
  ASSERT_TRUE(OpenPage());
  std::vector<CellRef> uses;
  for (CellRef node = 1; node <= 3; ++node) uses.push_back(Request("anim.gif", node));
  CellRef style = 0;
  StrAtom url = Str_AtomFromCStr(Url("anim.gif").c_str());
  // A style use goes in by another call than an element's request, yet must end up on the same
  // record.
  ASSERT_EQ(Paint_AddStyleImageUse(Page(), url, 99, &style), IMG_OK);
  Str_AtomRelease(url);
  const CellRef record = Paint_UseRecord(Page(), uses[0]);
  for (CellRef u : uses) EXPECT_EQ(Paint_UseRecord(Page(), u), record);
  EXPECT_EQ(Paint_UseRecord(Page(), style), record);
  // Marked by hand, as nothing is painted in this test.
  Paint_MarkImageNeeded(Page(), uses[0]);
  const bool ended =
      RunUntil([&] { return (Paint_Image(Page(), record)->flags & IMG_REC_ENDED) != 0; });
  const ImageRecord* rec = Paint_Image(Page(), record);
  // The message shows where the animation stood if it did not end in time.
  ASSERT_TRUE(ended) << "state " << rec->state << " flags " << std::hex << rec->flags << std::dec
                     << " frames " << Img_FrameCount(rec->image) << " ahead " << rec->frames_ahead
                     << " release " << rec->release_index;
  EXPECT_FALSE(rec->flags & IMG_REC_FAILED);
  // The decoded image may be read only between this lock and the unlock below.
  const DecodedImage* d = Img_LockRecord(rec->image);
  EXPECT_EQ(d->frame_count, 3);
  EXPECT_EQ(d->loop_count, 2);
  EXPECT_EQ(d->loops_played, 2);
  // It rests on the last frame, index 2 of 0 to 2, and does not go back to the first.
  EXPECT_EQ(d->current_frame, 2);
  Img_UnlockRecord(rec->image);
  EXPECT_EQ(Requests("anim.gif"), 1);
  int32_t fg = -1, bg = -1;
  Paint_DecodeCounts(&fg, &bg);
  // An ended animation must have given up its decoder, whether it was counted as foreground or
  // background.
  EXPECT_EQ(fg + bg, 0);
}

}  // namespace

namespace {

TEST_F(ImageLoopback, UsesHaveTheirBoxesGeometryEventsAndTheViewsDecodeArea) {
  ASSERT_FALSE(!Have("convert") || !Have("python3")) << "ImageMagick or python3 missing";
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(Shell(files_.folder(), "convert -size 8x8 xc:red near.gif && convert -size 8x8 xc:blue far.gif"));
  ASSERT_TRUE(OpenPage());
  ASSERT_TRUE(root_frame_->viewport.flags & VIEWPORT_ACTIVE);
  // The visible area has to be set by hand, because no window ever paints this view.
  root_frame_->draw.visible = root_frame_->draw.clip = {0, 0, 240, 320};
  Page()->flags |= PAGE_FINISHED;  // the document is ready: events are delivered
  const CellRef near_use = Request("near.gif", 1);
  const CellRef far_use = Request("far.gif", 2);
  // No such file is made, so the server answers with an error and the image fails.
  const CellRef broken_use = Request("missing.gif", 3);
  const CellRef near_box = PlaceImage(near_use, 10, 20, 5, 7, 8, 8);
  // At y 2000 this box lies far below the 320 high view, which the decode area checks further down
  // rely on.
  PlaceImage(far_use, 0, 2000, 0, 0, 8, 8);
  root_frame_->viewport.scroll_y = 4;

  // Geometry: the ImageBox's content rectangle, placed through its block,
  // less the scroll position.
  Rect r;
  ASSERT_EQ(Paint_GetUseRect(Page(), near_use, &r), 1);
  // Block 10, box 5 and content inset 1 make 16. Downwards, block 20, box 7 and inset 2, less the
  // scroll of 4, make 25.
  EXPECT_EQ(r.x, 16);
  EXPECT_EQ(r.y, 25);
  EXPECT_EQ(r.width, 8);
  EXPECT_EQ(r.height, 8);
  EXPECT_EQ(Paint_GetImageBox(Page(), near_use), near_box);
  EXPECT_EQ(Paint_GetUseRect(Page(), broken_use, &r), 0) << "no owner, no geometry";
  // In a group fixed to the viewport the box does not scroll.
  const CellRef fixed_use = Request("near.gif", 4);
  const CellRef fixed_box = PlaceImage(fixed_use, 10, 20, 5, 7, 8, 8);
  {
    RenderTree* tree = &root_frame_->viewport.tree;
    const CellRef group = Box_NewKind8(tree, 0);
    ASSERT_NE(group, 0u);
    Box_SetI32(tree, group, GROUP_TYPE, 3);
    // Moves the image's block under the group, so that the way up from the box passes through it.
    ASSERT_TRUE(Coll_TreeInsertBefore(&tree->store, group, 0, Coll_TreeLinks(&tree->store, fixed_box)->parent));
  }
  ASSERT_EQ(Paint_GetUseRect(Page(), fixed_use, &r), 1);
  // 20 + 7 + 2 = 29, with the scroll of 4 not taken off.
  EXPECT_EQ(r.y, 29);
  Paint_Use(Page(), broken_use)->owner = near_box;  // a box, not an element
  EXPECT_EQ(Paint_GetUseRect(Page(), broken_use, &r), 0);
  EXPECT_EQ(Paint_GetImageBox(Page(), broken_use), 0u);
  // Taken back so that the wrong owner plays no part in the decoding below.
  Paint_Use(Page(), broken_use)->owner = 0;
  RenderTree* t = &root_frame_->viewport.tree;
  // A background on a block element covers its block; one on the root
  // element is the canvas's, the viewport.
  CellRef style_use = 0;
  StrAtom bg = Str_AtomFromCStr(Url("near.gif").c_str());
  ASSERT_EQ(Paint_AddStyleImageUse(Page(), bg, 0, &style_use), IMG_OK);
  Str_AtomRelease(bg);
  const CellRef holder = Box_NewKind1(t, 0, 0);
  const CellRef holder_block = Box_NewKind11(t, BLOCK_CODE_BLOCK);
  Box_LinkElement(t, holder, 2, holder_block);
  const std::pair<int, int32_t> holder_words[] = {{BLOCK_X, 3}, {BLOCK_Y, 100}, {BLOCK_WIDTH, 50}, {BLOCK_HEIGHT, 30}};
  for (const auto& [word, value] : holder_words) Box_SetI32(t, holder_block, word, value);
  Paint_Use(Page(), style_use)->owner = holder;
  ASSERT_EQ(Paint_GetUseRect(Page(), style_use, &r), 1);
  EXPECT_EQ(r.x, 3);
  // The block's 100 less the scroll of 4. A background covers the block itself, so there is no
  // content inset.
  EXPECT_EQ(r.y, 96);
  EXPECT_EQ(r.width, 50);
  EXPECT_EQ(r.height, 30);
  EXPECT_EQ(Paint_GetImageBox(Page(), style_use), holder_block);
  // The same element is made the root for a moment, to show that the root alone changes the
  // answer, and the real root is put back afterwards.
  const CellRef root_element = t->rootElement;
  t->rootElement = holder;
  root_frame_->viewport.client_width = 240;
  root_frame_->viewport.client_height = 320;
  ASSERT_EQ(Paint_GetUseRect(Page(), style_use, &r), 1);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, Page_ViewportWidth(&root_frame_->viewport));
  EXPECT_EQ(r.height, Page_ViewportHeight(&root_frame_->viewport));
  t->rootElement = root_element;
  Paint_FreeStyleImageUse(Page(), style_use);
  // The colour is set on the box's flow parent and must be found from there, as the box itself has
  // none of its own.
  Box_SetI32(t, Box_GetRef(t, near_box, OBJ_FLOW), FLOW_COLOR, 0x123456);
  EXPECT_EQ(Paint_ImageUseTextColour(Page(), near_use), 0x123456u);
  // Its alternative text takes the element's direction flags.
  EXPECT_EQ(Paint_ImageUseBidiFlags(Page(), near_use), 0u);

  // Decoded, each image relays its box out from the box's top once its size
  // is known, repaints it and fires its load event; the missing one its
  // error event.
  Paint_MarkImageNeeded(Page(), near_use);
  Paint_MarkImageNeeded(Page(), far_use);
  const CellRef near_rec = Paint_UseRecord(Page(), near_use);
  const CellRef far_rec = Paint_UseRecord(Page(), far_use);
  const CellRef broken_rec = Paint_UseRecord(Page(), broken_use);
  // A loaded GIF is finished once it has ended, even with one frame; the missing file can only
  // settle as failed.
  ASSERT_TRUE(RunUntil([&] {
    return (Paint_Image(Page(), near_rec)->flags & IMG_REC_ENDED) &&
           (Paint_Image(Page(), far_rec)->flags & IMG_REC_ENDED) && Settled(broken_rec);
  }));
  const CellRef near_block = Coll_TreeLinks(&t->store, near_box)->parent;
  auto seen = [&](const std::string& what) {
    return std::find(events_.begin(), events_.end(), what) != events_.end();
  };
  // 27 is the block's 20 plus the box's 7: the top of the outer box in page coordinates, without
  // the content inset or the scroll. The box marked dirty is the enclosing block.
  EXPECT_TRUE(seen("dirty " + std::to_string(near_block) + ":27"));
  // Type 9 is the load event of nodes 1 and 2; type 12 is the error event of node 3.
  EXPECT_TRUE(seen("1:9"));
  EXPECT_TRUE(seen("2:9"));
  EXPECT_TRUE(seen("3:12"));
  EXPECT_TRUE(Paint_Image(Page(), broken_rec)->flags & IMG_REC_FAILED);
  bool repainted = false;
  // Looks for the exact rectangle that Paint_GetUseRect gave above, among whatever else was
  // repainted.
  for (const Rect& i : invalidated_) repainted |= i.x == 16 && i.y == 25 && i.width == 8 && i.height == 8;
  EXPECT_TRUE(repainted);
  // A box whose element gives its size is not laid out again.
  events_.clear();
  // Called first without the flag, so that the 0 below is known to come from IMG_BOX_SIZE_GIVEN.
  EXPECT_EQ(Paint_RelayoutImageUse(Page(), near_use), 1);
  events_.clear();
  Box_SetI32(t, near_box, IMG_BOX_FLAGS, IMG_BOX_SIZE_GIVEN);
  EXPECT_EQ(Paint_RelayoutImageUse(Page(), near_use), 0);
  EXPECT_TRUE(events_.empty());

  // The host's decode area: the viewport alone keeps the image inside it,
  // "keep none" drops both, "keep all" changes nothing; painted again, they
  // decode anew from the loads' data.
  Eng_SetViewLoadArea(&e_, view_, 0);
  EXPECT_EQ(Img_FrameCount(Paint_Image(Page(), near_rec)->image), 1);
  EXPECT_EQ(Img_FrameCount(Paint_Image(Page(), far_rec)->image), 0);
  Eng_SetViewLoadArea(&e_, view_, VIEW_LOAD_AREA_UNLIMITED);
  EXPECT_EQ(Img_FrameCount(Paint_Image(Page(), near_rec)->image), 0);
  Eng_SetViewLoadArea(&e_, view_, VIEW_LOAD_AREA_ALL);
  // Widening the area brings nothing back by itself; frames return when the deferral is cleared
  // and the image decodes again.
  EXPECT_EQ(Img_FrameCount(Paint_Image(Page(), near_rec)->image), 0);
  Paint_ClearDecodeDeferral(Page(), near_use);
  Paint_ClearDecodeDeferral(Page(), far_use);
  ASSERT_TRUE(RunUntil([&] { return Settled(near_rec) && Settled(far_rec); }));
  EXPECT_EQ(Img_CountDisplayFrames(Paint_Image(Page(), near_rec)->image), 1);
  EXPECT_EQ(Img_CountDisplayFrames(Paint_Image(Page(), far_rec)->image), 1);
  // Three uses of near.gif and two decodes still make a single fetch.
  EXPECT_EQ(Requests("near.gif"), 1);
  EXPECT_EQ(Requests("far.gif"), 1);

  // A new source: the element's box shows the new use.
  StrAtom far_url = Str_AtomFromCStr(Url("far.gif").c_str());
  // The new source is far.gif, already loaded for node 2. What changes is the use: the box must
  // name the new one, and the new one must lead back to the same box.
  const CellRef swapped = Paint_SetImageSource(Page(), 1, far_url, near_use);
  Str_AtomRelease(far_url);
  ASSERT_NE(swapped, 0u);
  EXPECT_NE(swapped, near_use);
  EXPECT_EQ(Box_GetRef(t, near_box, IMG_BOX_USE), swapped);
  EXPECT_EQ(Paint_GetImageBox(Page(), swapped), near_box);
}

TEST_F(ImageLoopback, RestartingAnimationsThroughTheFramePlaysThemAgain) {
  ASSERT_FALSE(!Have("convert") || !Have("gifsicle") || !Have("python3"))
      << "ImageMagick, gifsicle or python3 missing";
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(Shell(files_.folder(),
                    "convert -size 6x6 xc:red g1.gif && convert -size 6x6 xc:lime g2.gif && "
                    "gifsicle --loopcount=1 --delay=2 g1.gif g2.gif > spin.gif"));
  ASSERT_TRUE(OpenPage());
  root_frame_->draw.visible = root_frame_->draw.clip = {0, 0, 240, 320};
  Page()->flags |= PAGE_FINISHED;
  const CellRef use = Request("spin.gif", 5);
  PlaceImage(use, 0, 0, 0, 0, 6, 6);
  Paint_MarkImageNeeded(Page(), use);
  const CellRef record = Paint_UseRecord(Page(), use);
  auto ended = [&] { return (Paint_Image(Page(), record)->flags & IMG_REC_ENDED) != 0; };
  ASSERT_TRUE(RunUntil(ended));
  // Counts the load events of node 5, so that a second one after the restart can be told from the
  // first.
  auto loads = [&] { return std::count(events_.begin(), events_.end(), std::string("5:9")); };
  EXPECT_EQ(loads(), 1);
  // Emptied so that the repaint checked below can only come from the refresh.
  invalidated_.clear();
  Frm_RefreshAnimations(root_frame_);
  const ImageRecord* rec = Paint_Image(Page(), record);
  // Restarting throws the decoded frames away and clears the ended flag; the load's bytes remain,
  // so the animation can be decoded again.
  EXPECT_EQ(Img_FrameCount(rec->image), 0);
  EXPECT_FALSE(rec->flags & IMG_REC_ENDED);
  EXPECT_TRUE(rec->flags & IMG_REC_DEFERRED) << "decodes again once painted";
  ASSERT_FALSE(invalidated_.empty()) << "the viewport is repainted";
  EXPECT_EQ(invalidated_.back().width, 240);
  // Takes the place of the repaint that would let the image decode again.
  Paint_ClearDecodeDeferral(Page(), use);
  ASSERT_TRUE(RunUntil(ended));
  const DecodedImage* d = Img_LockRecord(Paint_Image(Page(), record)->image);
  // The count starts over: 2 loops, one pass and one repeat, and not 4 for both runs together.
  EXPECT_EQ(d->loops_played, 2);
  EXPECT_EQ(d->current_frame, 1);
  Img_UnlockRecord(Paint_Image(Page(), record)->image);
  EXPECT_EQ(loads(), 2) << "the load event fires again";
  EXPECT_EQ(Requests("spin.gif"), 1);
}

}  // namespace

namespace {

TEST_F(ImageLoopback, PlaceholdersDrawTheEnginesBuiltInIcons) {
  ASSERT_FALSE(!Have("convert") || !Have("python3")) << "ImageMagick or python3 missing";
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(Shell(files_.folder(), "convert -size 8x8 xc:red here.gif"));
  // Loaded before the page opens, so that the first drawing can already find them.
  ASSERT_EQ(Eng_LoadBuiltinIcons(&e_), 1);
  ASSERT_TRUE(OpenPage());
  FrameDrawState* frame = &root_frame_->draw;
  frame->clip = frame->visible = {0, 0, 240, 320};
  const ImageDrawTarget target = {frame, reinterpret_cast<HDC>(intptr_t{0xDC})};
  const Rect box = {0, 0, 60, 40};
  // The surface the first blit of a use's drawing showed.
  auto first_blit = [&](CellRef use) -> PixelSurface* {
    // Cleared for every drawing, so the first entry belongs to this use. Null means that nothing
    // was blitted.
    blits_.clear();
    Paint_DrawImageUse(Page(), &target, use, &box);
    return blits_.empty() ? nullptr : blits_.front();
  };
  auto icon = [&](int32_t which) {
    MemHandle image = e_.pages.builtin_images[which];
    // The lock is used to learn the surface's address. After the unlock it serves for comparison
    // only and is not read.
    PixelSurface* s = image != nullptr ? Img_LockFrame(image, 0) : nullptr;
    if (image != nullptr) Img_UnlockFrame(image, 0);
    return s;
  };
  // Without these checks a missing icon would equal a drawing without a blit, both null, and the
  // comparisons below would pass for nothing.
  ASSERT_NE(icon(IMG_ICON_LOADING), nullptr);
  ASSERT_NE(icon(IMG_ICON_BROKEN), nullptr);
  const CellRef loading = Request("here.gif", 1);
  // Drawn before any service pass has run since the request, so no bytes can have been decoded.
  EXPECT_EQ(first_blit(loading), icon(IMG_ICON_LOADING)) << "not decoded yet";
  const CellRef broken = Request("missing.gif", 2);
  const CellRef own = Request("page.html", 3);
  ASSERT_TRUE(RunUntil([&] {
    return Settled(Paint_UseRecord(Page(), broken)) && Settled(Paint_UseRecord(Page(), loading));
  }));
  EXPECT_EQ(first_blit(broken), icon(IMG_ICON_BROKEN));
  // The page's own URL is not loadable: the no-source icon, which the
  // engine leaves to the host, is not there.
  EXPECT_TRUE(Paint_Image(Page(), Paint_UseRecord(Page(), own))->flags & IMG_REC_NOT_LOADABLE);
  EXPECT_EQ(first_blit(own), nullptr);
  EXPECT_EQ(Requests("page.html"), 1) << "fetched as the page only";
  // Decoded, the image covers the box: no icon.
  PixelSurface* shown = first_blit(loading);
  // Two checks, because a null surface would also differ from the loading icon.
  EXPECT_NE(shown, nullptr);
  EXPECT_NE(shown, icon(IMG_ICON_LOADING));
}

}  // namespace

namespace {

// Set only while the decode area test runs, because the hook is a plain function.
std::vector<int32_t>* g_margins = nullptr;
// Notes the margin in place of dropping frames, and answers 0 as if none was dropped.
int RecordArea(PageObject*, CellRef, int32_t margin) {
  if (g_margins != nullptr) g_margins->push_back(margin);
  return 0;
}

TEST_F(ImageLoopback, TheFrameAppliesTheViewsAreaOrTheBackgroundRule) {
  ASSERT_TRUE(Have("python3")) << "python3 missing";
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(OpenPage());
  std::vector<int32_t> margins;
  g_margins = &margins;
  const PageImageHooks* installed = Page_ImageHooks();
  static PageImageHooks hooks;  // outlives the test: TearDown still calls it
  // A copy keeps every other hook working; just the decode area call is replaced.
  hooks = *installed;
  hooks.apply_decode_area = RecordArea;
  Page_SetImageHooks(&hooks);
  EXPECT_EQ(Frm_DropImageFramesOutside(root_frame_, 0, FRAME_IMAGES_VIEW_AREA), 0);
  EXPECT_TRUE(margins.empty()) << "a page without images has nothing to apply";
  // Set by hand, as no image is requested here; the frame goes by this flag alone to decide
  // whether there is something to apply.
  Page()->flags |= PAGE_HAS_IMAGES;
  // Setting the area applies it at once, which gives the first of the two 320 entries; the call
  // after it gives the second.
  Eng_SetViewLoadArea(&e_, view_, 320);
  Frm_DropImageFramesOutside(root_frame_, 0, FRAME_IMAGES_VIEW_AREA);
  e_.applied[ENG_SET_IMAGE_SCHEDULE_142] = 0;
  Frm_DropImageFramesOutside(root_frame_, 0, FRAME_IMAGES_BACKGROUND);
  e_.applied[ENG_SET_IMAGE_SCHEDULE_142] = 1;
  Frm_DropImageFramesOutside(root_frame_, 0, FRAME_IMAGES_BACKGROUND);
  // In the background the setting decides: 0 gives the largest margin, so nothing falls outside,
  // and 1 gives a margin of 0, the viewport alone.
  EXPECT_EQ(margins, std::vector<int32_t>({320, 320, 0x7FFFFFFF, 0}));
  // Cleared before the local vector goes out of scope, and the saved hooks are put back.
  g_margins = nullptr;
  Page_SetImageHooks(installed);
}

}  // namespace

namespace {

TEST_F(ImageLoopback, ImagesDecodeAsTheirBytesArrive) {
  ASSERT_FALSE(!Have("convert") || !Have("python3")) << "ImageMagick or python3 missing";
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(Shell(files_.folder(), "convert -size 40x400 gradient:yellow-navy -depth 8 tall.png"));
  KeepDecodedFormats();
  ASSERT_TRUE(OpenPage());
  // Under /slow/ the eight parts take about 1.6 seconds, which leaves many service passes with an
  // incomplete image.
  const CellRef use = Request("slow/tall.png", 1);
  const CellRef record = Paint_UseRecord(Page(), use);
  // Seen while the bytes still arrive: a first frame with some rows ready
  // and some not.
  int32_t partial_rows = 0;
  // The condition doubles as a probe: every pass looks for a half-ready frame before it asks
  // whether the image has settled.
  ASSERT_TRUE(RunUntil([&] {
    const ImageRecord* rec = Paint_Image(Page(), record);
    if (rec->image != nullptr && Img_FrameCount(rec->image) > 0 && !(rec->flags & IMG_REC_DECODED)) {
      const PixelSurface* s = Img_LockFrame(rec->image, 0);
      // Keeps the first partial height seen. A frame with no rows or with all of them proves
      // nothing about decoding along the way.
      if (s != nullptr && s->ready_rows > 0 && s->ready_rows < s->height && partial_rows == 0)
        partial_rows = s->ready_rows;
      Img_UnlockFrame(rec->image, 0);
    }
    return Settled(record);
  }));
  EXPECT_GT(partial_rows, 0) << "decoded only once every byte was there";
  // The server reads tall.png for the slow path, so that file is the one to compare with. Lossless
  // 8-bit samples allow no tolerance.
  EXPECT_EQ(CompareWithMagick(use, files_.folder() + "/tall.png", 0), 0);
  EXPECT_EQ(Requests("slow/tall.png"), 1);
}

}  // namespace

namespace {

TEST_F(ImageLoopback, AViewWithAnimationOffDecodesOneFrame) {
  ASSERT_FALSE(!Have("convert") || !Have("gifsicle") || !Have("python3"))
      << "ImageMagick, gifsicle or python3 missing";
  ASSERT_TRUE(StartServer());
  // A loop count of 0 repeats for ever, so without the view's flag this animation would not reach
  // its end.
  ASSERT_TRUE(Shell(files_.folder(),
                    "convert -size 6x6 xc:red h1.gif && convert -size 6x6 xc:lime h2.gif && "
                    "gifsicle --loopcount=0 --delay=2 h1.gif h2.gif > still.gif"));
  ASSERT_TRUE(OpenPage());
  // Set before the request, so that the image is decoded under it from the start.
  root_frame_->display.flags_b |= VIEW_B_NO_ANIMATION;
  const CellRef use = Request("still.gif", 1);
  Paint_MarkImageNeeded(Page(), use);
  const CellRef record = Paint_UseRecord(Page(), use);
  ASSERT_TRUE(RunUntil([&] { return (Paint_Image(Page(), record)->flags & IMG_REC_ENDED) != 0; }));
  const ImageRecord* rec = Paint_Image(Page(), record);
  // One frame out of the file's two, and still ended, idle and not failed: the image is finished
  // as a still picture.
  EXPECT_EQ(Img_FrameCount(rec->image), 1);
  EXPECT_EQ(rec->state, IMG_STATE_IDLE);
  EXPECT_FALSE(rec->flags & IMG_REC_FAILED);
}

}  // namespace
