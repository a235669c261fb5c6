// Images of a page served on loopback: requested through the page, fetched
// once per URL by the engine's loader, decoded as the bytes arrive in the
// engine's service passes, animated on the engine clock, and drawn through
// the frame drawing wrappers. Pixels are compared with ImageMagick's decode
// of the same files: pngsuite's (LARK_TESTDATA) and JPEG and GIF files that
// ImageMagick and gifsicle make at test time.
#include <gtest/gtest.h>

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
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_images.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/views.h"
#include "imaging/debug_png.h"
#include "net/tests/python_files.h"
#include "port/tests/device_root.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_host.h"
#include "style/images/image_records.h"
#include "style/images/images.h"

namespace {

// A static file server that writes every path it is asked for to
// requests.log.
constexpr char kServer[] = R"(import http.server, sys
class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def do_GET(self):
        with open('requests.log', 'a') as f:
            f.write(self.path + '\n')
        return super().do_GET()
http.server.ThreadingHTTPServer.allow_reuse_address = True
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)";

std::vector<PixelSurface*>* g_blits = nullptr;

void RecordBlit(CFrameViewWnd*, HDC, PixelSurface* s, const Rect*, int32_t, int32_t) {
  if (g_blits != nullptr) g_blits->push_back(s);
}

int32_t Dispatch(FrameRecord* f) {
  return Frm_CommitPendingLoad(f, 0, 0);
}

bool Have(const char* program) {
  const std::string probe = std::string("command -v ") + program + " > /dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Runs a shell command in a folder; true when it succeeded.
bool Shell(const std::string& folder, const std::string& command) {
  const std::string line = "cd '" + folder + "' && (" + command + ") 2> /dev/null";
  return std::system(line.c_str()) == 0;
}

// ImageMagick's decode of a file (its first frame) as RGBA bytes.
std::string MagickRgba(const std::string& path, int32_t* width, int32_t* height) {
  const std::string size_line = "identify -format '%w %h' '" + path + "[0]' 2>/dev/null";
  FILE* in = popen(size_line.c_str(), "r");
  if (in == nullptr) return "";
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
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
  pclose(in);
  return out;
}


class ImageLoopback : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    Paint_InstallImages();
    Frm_ClearUiTable(&table_);
    table_.blit_surface = RecordBlit;
    e_.ui_tables[0] = &table_;
    docs_.begin = [](void*, FrameRecord*, LoadHandle, intptr_t, intptr_t) { return 1; };
    e_.views.frames.documents = &docs_;
    e_.views.frames.dispatch = Dispatch;
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}),
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    root_frame_ = view_->root;
    g_blits = &blits_;
  }
  void TearDown() override {
    g_blits = nullptr;
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    Paint_SetImageHost(nullptr);
    Page_SetImageHooks(nullptr);
    PortDeviceTest::TearDown();
  }

  bool StartServer() {
    if (!files_.ok()) return false;
    files_.Write("page.html", "<html><body>images</body></html>\n");
    files_.Write("server.py", kServer);
    return server_.Start({"sh", "-c", "cd '" + files_.folder() + "' && exec python3 server.py {port}"});
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
  }
  int32_t Requests(const std::string& path) const {
    std::istringstream in(files_.Read("requests.log"));
    int32_t n = 0;
    for (std::string line; std::getline(in, line);) n += line == "/" + path;
    return n;
  }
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      Drain();
      Eng_RunEngine(&e_);
      if (done()) return true;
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
    Load_FreeRequest(&r);
    if (!posted) return false;
    return RunUntil([&] {
      return root_frame_->pending_load == 0 && view_->pending_loads == 0 &&
             (root_frame_->page.flags & PAGE_LISTS) != 0;
    });
  }
  PageObject* Page() { return &root_frame_->page; }
  // Frames stay in the decoders' 32-bit formats, so that the pixels compare
  // with ImageMagick's without the display's RGB565 rounding.
  void KeepDecodedFormats() {
    for (int32_t f = 0; f < PIX_FMT_CODE_LIMIT; ++f) e_.pages.formats.display_format[f] = f;
  }
  CellRef Request(const std::string& path, CellRef node) {
    StrAtom url = Str_AtomFromCStr(Url(path).c_str());
    const CellRef u = Paint_RequestImage(Page(), url, node, 0, IMG_LOOKUP_REUSE);
    Str_AtomRelease(url);
    return u;
  }
  bool Settled(CellRef record) {
    const ImageRecord* rec = Paint_Image(Page(), record);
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
    if (expected.size() != size_t(w) * h * 4 || w != rec->decode_width || h != rec->decode_height)
      return -1;
    FrameDrawState* frame = &root_frame_->draw;
    frame->clip = frame->visible = {0, 0, 4096, 4096};
    const ImageDrawTarget target = {frame, reinterpret_cast<HDC>(intptr_t{0xDC})};
    const Rect box = {0, 0, w, h};
    blits_.clear();
    EXPECT_EQ(Paint_DrawImageFrame(Page(), &target, use, &box), IMG_DRAW_OK) << path;
    if (blits_.size() != 1) return -1;
    int32_t bad = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t got = PixDebug_ReadPixel(blits_[0], x, y);
        const auto* want = reinterpret_cast<const uint8_t*>(expected.data()) + (size_t(y) * w + x) * 4;
        const int alpha = 255 - int(got >> 24);
        if (want[3] == 0 && alpha == 0) continue;  // both fully transparent
        const int channels[4] = {int((got >> 16) & 0xFF), int((got >> 8) & 0xFF), int(got & 0xFF), alpha};
        for (int c = 0; c < 4; ++c) {
          if (std::abs(channels[c] - int(want[c])) > tolerance) {
            if (bad == 0)
              ADD_FAILURE() << path << " first difference at " << x << "," << y << ": got " << channels[0]
                            << " " << channels[1] << " " << channels[2] << " " << channels[3]
                            << ", ImageMagick " << int(want[0]) << " " << int(want[1]) << " "
                            << int(want[2]) << " " << int(want[3]);
            ++bad;
            break;
          }
        }
      }
    }
    return bad;
  }

  EngineInstance e_;
  UiPlatformTable table_{};
  FrameDocumentHooks docs_{};
  EngineView* view_ = nullptr;
  FrameRecord* root_frame_ = nullptr;
  PythonFiles files_;
  sslpeer::Server server_;
  std::vector<PixelSurface*> blits_;
};

TEST_F(ImageLoopback, PngSuiteImagesDecodeAsImageMagickDecodesThem) {
  const char* data = std::getenv("LARK_TESTDATA");
  const std::string suite = std::string(data != nullptr ? data : "") + "/pngsuite";
  if (data == nullptr || !std::filesystem::exists(suite + "/basn2c08.png"))
    GTEST_SKIP() << "pngsuite missing: set LARK_TESTDATA";
  if (!Have("convert") || !Have("identify") || !Have("python3"))
    GTEST_SKIP() << "ImageMagick or python3 missing";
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
  for (const std::string& name : names) uses.push_back(Request(name + ".png", 1));
  ASSERT_TRUE(RunUntil([&] {
    for (CellRef u : uses)
      if (!Settled(Paint_UseRecord(Page(), u))) return false;
    return true;
  }));
  for (size_t i = 0; i < names.size(); ++i) {
    const ImageRecord* rec = Paint_Image(Page(), Paint_UseRecord(Page(), uses[i]));
    EXPECT_FALSE(rec->flags & IMG_REC_FAILED) << names[i];
    // 16-bit samples keep their high byte where ImageMagick rounds.
    EXPECT_EQ(CompareWithMagick(uses[i], files_.folder() + "/" + names[i] + ".png", 1), 0) << names[i];
  }
}

TEST_F(ImageLoopback, JpegsBaselineAndProgressiveMatchImageMagick) {
  if (!Have("convert") || !Have("python3")) GTEST_SKIP() << "ImageMagick or python3 missing";
  ASSERT_TRUE(StartServer());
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
}

TEST_F(ImageLoopback, OneFetchPerUrlAndAnAnimationThatEnds) {
  if (!Have("convert") || !Have("gifsicle") || !Have("python3"))
    GTEST_SKIP() << "ImageMagick, gifsicle or python3 missing";
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(Shell(files_.folder(),
                    "convert -size 16x12 xc:red f1.gif && convert -size 16x12 xc:lime f2.gif && "
                    "convert -size 16x12 xc:blue f3.gif && "
                    "gifsicle --loopcount=1 --delay=3 f1.gif f2.gif f3.gif > anim.gif"));
  ASSERT_TRUE(OpenPage());
  std::vector<CellRef> uses;
  for (CellRef node = 1; node <= 3; ++node) uses.push_back(Request("anim.gif", node));
  CellRef style = 0;
  StrAtom url = Str_AtomFromCStr(Url("anim.gif").c_str());
  ASSERT_EQ(Paint_AddStyleImageUse(Page(), url, 99, &style), IMG_OK);
  Str_AtomRelease(url);
  const CellRef record = Paint_UseRecord(Page(), uses[0]);
  for (CellRef u : uses) EXPECT_EQ(Paint_UseRecord(Page(), u), record);
  EXPECT_EQ(Paint_UseRecord(Page(), style), record);
  Paint_MarkImageNeeded(Page(), uses[0]);
  const bool ended =
      RunUntil([&] { return (Paint_Image(Page(), record)->flags & IMG_REC_ENDED) != 0; });
  const ImageRecord* rec = Paint_Image(Page(), record);
  ASSERT_TRUE(ended) << "state " << rec->state << " flags " << std::hex << rec->flags << std::dec
                     << " frames " << Img_FrameCount(rec->image) << " ahead " << rec->frames_ahead
                     << " release " << rec->release_index;
  EXPECT_FALSE(rec->flags & IMG_REC_FAILED);
  const DecodedImage* d = Img_LockRecord(rec->image);
  EXPECT_EQ(d->frame_count, 3);
  EXPECT_EQ(d->loop_count, 2);
  EXPECT_EQ(d->loops_played, 2);
  EXPECT_EQ(d->current_frame, 2);
  Img_UnlockRecord(rec->image);
  EXPECT_EQ(Requests("anim.gif"), 1);
  int32_t fg = -1, bg = -1;
  Paint_DecodeCounts(&fg, &bg);
  EXPECT_EQ(fg + bg, 0);
}

}  // namespace
