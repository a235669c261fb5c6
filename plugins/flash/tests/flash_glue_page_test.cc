// The Flash plug-in in the whole program on the headless screen, with the
// recording core (and the mixer, text-field and device-text tables it
// carries) attached before the program starts and "Shockwave Flash"
// switched on in the profile: an OBJECT and an EMBED each get a player
// with their parameters and window, the movie's bytes, frames in their
// boxes, a loadVariables POST, an FSCommand, page script calls and keys; a
// movie opened by itself fills the page; leaving ends every instance, then
// the plug-in shuts down once. A movie with sound and text plays a tone
// through the device's wave output, draws device text, and takes typed
// characters into its field.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/mem.h"
#include "device/ui/driver.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "device/wave.h"
#include "engine/instance.h"
#include "engine/page_services.h"
#include "engine/views.h"
#include "imaging/pixel_format.h"
#include "plugins/engine_binding.h"
#include "plugins/flash/bitmap.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/core/device_text.h"
#include "plugins/flash/core/sound.h"
#include "plugins/flash/core/text_field.h"
#include "plugins/flash/edit.h"
#include "plugins/flash/fonts.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/players.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/tests/recording_field.h"
#include "plugins/flash/tests/recording_glue.h"
#include "plugins/flash/tests/recording_mixer.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "plugins/tests/page_fixture.h"
#include "port/ui/font_face.h"
#include "port/ui/plugin_window.h"
#include "port/ui/tests/golden_screen.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"

namespace {

constexpr const char* kMoviesPage = R"html(<html><head><title>Movies</title>
<script>
function m_DoFSCommand(command, args) {
  if (command == "calls") { calls(); return; }
  var p = document.getElementById("said");
  p.replaceChild(document.createTextNode(command + " " + args), p.firstChild);
  document.title = p.firstChild.data;
}
function calls() {
  var m = document.getElementById("m");
  if (!m || !m.GotoFrame) { setTimeout(calls, 100); return; }
  m.GotoFrame(2);
  m.TGotoLabel("/clip", "end");
  m.SetVariable("v", "7");
  m.yyy = "written";
  m.GotoFrame = 0;
  document.title = "v=" + m.GetVariable("v") + " " + typeof m.yyy + " " + typeof m.GotoFrame;
}
</script></head>
<body style="margin: 8px; background: #ffffff">
<object id=m classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width=100 height=50>
<param name=movie value="movie.swf"><param name=flashvars value="a=1&amp;b=2">
<param name=bgcolor value="#ff0000"><param name=name value="m"></object>
<embed type="application/x-shockwave-flash" src="movie.swf" width=100 height=50 bgcolor="#0000ff">
<p id=said>nothing yet</p>
</body></html>
)html";

// One movie with sound, device text and an editable field, on yellow.
constexpr const char* kMediaPage = R"html(<html><head><title>Media</title></head>
<body style="margin: 8px; background: #ffffff">
<embed type="application/x-shockwave-flash" src="media.swf" width=200 height=96 bgcolor="#ffffcc">
<p>below</p>
</body></html>
)html";

// Files by their extension's type; POST bodies logged after the path, and
// /vars answers "b=2".
constexpr const char* kServer = R"(
import http.server, os, sys
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
types = {".html": "text/html", ".swf": "application/x-shockwave-flash"}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write("GET " + self.path + "\n")
        name = os.path.basename(self.path.split("?")[0])
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
        except OSError:
            self.send_error(404)
            return
        self.answer(body, types.get(os.path.splitext(name)[1], "text/plain"))
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(log_path, "a") as log:
            log.write("POST " + self.path + " " + self.headers.get("Content-Type", "") + " " +
                      body.decode("latin-1") + "\n")
        self.answer(b"b=2", "text/plain")
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

const char kMovie[] = "FWS\x06\x20\x00\x00\x00movie";

using plugintest::ReadAll;

// What the movie of the media page does beyond its frame, as a core's
// player would: a mixer playing one second of a 440 Hz tone, a display
// list of device-text runs, and an editable single-line field of a
// version-5 movie that takes the keys the core dispatches.
struct MediaMovie {
  PlatformPlayer* player = nullptr;
  std::unique_ptr<RecordingMixer> mixer;
  int32_t format = 0;
  int started = -1;        // StartDevice's answer; -1 not asked yet
  bool sound_done = false;
  int64_t tone_done = 0;   // frames mixed, when done
  int32_t played = 0;      // buffers played, when done
  RecordingField field{0, 5};
  PlatformTextRenderer renderer;
  RecFrameKey drawn;            // the frame the runs last went into
  bool dirty = true;            // the field changed since
  int renders = 0;
  std::vector<LOGFONTW> fonts;  // the device font of each run of the first render
};
MediaMovie* g_media = nullptr;

constexpr FlashTextColour kBlack = {0, 0, 0, 255};
constexpr FlashTextColour kNavy = {0, 0, 128, 255};
constexpr FlashTextColour kRed = {255, 0, 0, 255};
constexpr int32_t kTwelvePixels = 240;  // twips

// One run in its own format; its font goes after the run.
void DrawRun(PlatformTextRenderer* r, const FlashCoreTextFormat& format, int32_t version,
             int32_t y, std::u16string text, const FlashTextColour& colour) {
  r->SetFormat(format, version);
  r->DrawRun(6, y, text.data(), int32_t(text.size()), version, colour);
  if (g_media->renders == 0) {
    LOGFONTW font = {};
    const PlatformFont* f = r->format.font;
    if (f != nullptr && f->native != nullptr && f->native->font != nullptr)
      GetObjectW(f->native->font, int32_t(sizeof font), &font);
    g_media->fonts.push_back(font);
  }
  Flash_DeleteFont(r->format.font);
  r->format.font = nullptr;
}

// The field's Shift_JIS bytes as UTF-16 for the renderer.
std::u16string FieldText(const std::string& sjis) {
  if (sjis.empty()) return std::u16string();
  CsText measure = {reinterpret_cast<const uint8_t*>(sjis.data()), int32_t(sjis.size())};
  const int32_t room = Cs_Convert(nullptr, &measure, 33, 1);
  if (room <= 0 || room == INT32_MAX) return std::u16string();
  std::vector<uint8_t> out(size_t(room) + 2);
  CsText source = {reinterpret_cast<const uint8_t*>(sjis.data()), int32_t(sjis.size())};
  const int32_t made = Cs_Convert(out.data(), &source, 33, 1);
  std::u16string text;
  for (int32_t k = 0; k + 1 < made; k += 2) text += char16_t(out[k] | out[k + 1] << 8);
  return text;
}

int32_t DeviceTextCount(FlashCorePlayer* player) {
  return g_media != nullptr && player == g_media->player ? 4 : 0;
}

void RenderDisplayList(FlashCorePlayer*, FlashDrawState* state) {
  PlatformTextRenderer* r = &g_media->renderer;
  r->TakeState(*state);
  r->ChangeClip(state->clip);
  const FlashCoreTextFormat typewriter = {kTwelvePixels, 0, "_typewriter", 0, nullptr};
  const FlashCoreTextFormat japanese = {kTwelvePixels, FLASH_FORMAT_JAPANESE, nullptr, 0, nullptr};
  const FlashCoreTextFormat password = {kTwelvePixels, 0, nullptr, 2, nullptr};
  DrawRun(r, typewriter, 5, 18, u"abc", kBlack);
  DrawRun(r, japanese, 5, 40, u"\u65E5\u672C\u8A9E", kNavy);  // 日本語
  DrawRun(r, password, 6, 62, u"\u2022", kRed);
  DrawRun(r, japanese, 5, 84, FieldText(g_media->field.text), kBlack);
  r->RestoreState(*state);
  ++g_media->renders;
}

const FlashCoreDeviceTextFuncs kDeviceText = {DeviceTextCount, RenderDisplayList, {}};

// The device has played every block it was given (a stop would drop a
// block still queued from the recording).
bool DevicePlayedAll(FlashSoundDevice* device) {
  if (device == nullptr || device->handle == nullptr) return true;
  Dev_WaveOutSettle(device->handle);
  for (const WAVEHDR& h : device->headers)
    if ((h.dwFlags & WHDR_INQUEUE) != 0) return false;
  return true;
}

// The movie's play step: the mixer fed and polled, then the frame drawn
// again with its text when its pixels or the field changed.
void MediaStep(PlatformPlayer* player) {
  MediaMovie* m = g_media;
  if (m == nullptr) return;
  if (m->player == nullptr) m->player = player;
  if (player != m->player) return;
  if (m->started < 0) {
    m->mixer = std::make_unique<RecordingMixer>();
    m->mixer->player = player;
    int32_t buffers = 0, bytes = 0;
    m->mixer->GetPreferredFormat(&m->format, &buffers, &bytes);
    m->mixer->tone_frames = 44100;  // one second
    m->started = m->mixer->StartDevice();
  }
  if (m->mixer != nullptr && m->started == 1) {
    m->mixer->Poll();
    m->mixer->Mix();
    if (m->mixer->tone_done == m->mixer->tone_frames && m->mixer->PlayedCount() >= 22 &&
        DevicePlayedAll(m->mixer->device)) {
      m->tone_done = m->mixer->tone_done;
      m->played = m->mixer->PlayedCount();
      m->mixer->StopDevice();
      m->mixer.reset();
      m->sound_done = true;
    }
  }
  PlatformBitmap* frame = player->frame;
  if (frame == nullptr || !frame->allocated || !Flash_FrameHasDeviceText(player, 1, 0)) return;
  if (!m->dirty && m->drawn == Rec_FrameKey(frame)) return;
  Rec_DrawFrame(player, 0xFFFFCC);
  const int32_t placement[2] = {0, 0};
  Flash_RenderWithDeviceText(player, frame, {0, frame->surface.width, 0, frame->surface.height},
                             placement);
  Flash_InvalidateRect(player, 0, 0, frame->surface.width, frame->surface.height);
  m->drawn = Rec_FrameKey(frame);
  m->dirty = false;
}

// The runs as the device's own text calls draw them into the window: the
// faces by name, the sizes the movie's fonts were given, the bullet as the
// character it shows as.
struct PeerRun {
  const char16_t* face;
  int32_t baseline;
  std::u16string text;
  COLORREF colour;
};

void DrawPeer(HWND window, const std::vector<LOGFONTW>& fonts, const std::vector<PeerRun>& runs) {
  HDC dc = GetDC(window);
  RECT all = {};
  GetClientRect(window, &all);
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 204));
  FillRect(dc, &all, yellow);
  DeleteObject(yellow);
  SetBkMode(dc, TRANSPARENT);
  for (size_t k = 0; k < runs.size() && k < fonts.size(); ++k) {
    LOGFONTW description = {};
    description.lfHeight = fonts[k].lfHeight;
    description.lfCharSet = fonts[k].lfCharSet;
    std::u16string(runs[k].face).copy(description.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&description);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SetTextColor(dc, runs[k].colour);
    ExtTextOutW(dc, 6, runs[k].baseline - metrics.tmAscent, 0, nullptr, runs[k].text.data(),
                uint32_t(runs[k].text.size()), nullptr);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  ReleaseDC(window, dc);
}

// The core's key dispatch: the field has the focus.
void MediaKey(FlashCorePlayer* player, const FlashCoreKey* key) {
  if (g_media == nullptr || player != g_media->player) return;
  Flash_EditTextHandleKey(&g_media->field, key);
  g_media->dirty = true;
}

class FlashGluePage : public plugintest::PluginPage {
 protected:
  void SetUp() override {
    g_core = &core_;
    g_glue = &glue_;
    glue_.log_steps = false;
    // The core brings its mixer, field and device-text tables along.
    core_funcs_ = kRecordingCore;
    core_funcs_.sound = Rec_MixerFuncs();
    core_funcs_.text = Rec_TextFieldFuncs();
    core_funcs_.device_text = &kDeviceText;
    Flash_AttachCore(&core_funcs_);
    Flash_AttachGlueCore(&kRecordingGlue);
    plugintest::PluginPage::SetUp();
  }
  void TearDown() override {
    plugintest::PluginPage::TearDown();
    Flash_AttachGlueCore(nullptr);
    Flash_AttachCore(nullptr);
    Dev_WaveOutRecordTo("");
    g_media = nullptr;
    g_glue = nullptr;
    g_core = nullptr;
  }
  CPluginEntry* Entry() { return EntryNamed("Shockwave Flash"); }
  bool Serve() {
    if (!files_.ok()) return false;
    files_.Write("movies.html", kMoviesPage);
    files_.Write("movie.swf", std::string(kMovie, sizeof kMovie - 1));
    files_.Write("full.swf", std::string(kMovie, sizeof kMovie - 1));
    files_.Write("other.html", "<html><body>elsewhere</body></html>");
    files_.Write("media.html", kMediaPage);
    files_.Write("media.swf", std::string(kMovie, sizeof kMovie - 1));
    log_ = files_.folder() + "/requests.log";
    return PluginPage::Serve(kServer, {files_.folder(), log_, "{port}"});
  }
  int Count(const std::string& line) const {
    return int(std::count(core_.calls.begin(), core_.calls.end(), line));
  }
  bool Has(const std::string& line) const { return Count(line) > 0; }
  PluginInstance* Instance(size_t k) {
    PluginHost* host = Plg_HostOf(GetEngine());
    return host != nullptr && host->instances.size() > k ? host->instances[k].get() : nullptr;
  }
  PlatformPlayer* Player(size_t k) {
    PluginInstance* i = Instance(k);
    auto* data = i != nullptr ? static_cast<FlashInstanceData*>(i->npp.pdata) : nullptr;
    return data != nullptr ? data->player : nullptr;
  }
  COLORREF Pixel(size_t k) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    PluginInstance* i = Instance(k);
    if (i == nullptr || !Plg_GetInstanceRect(i, &x, &y, &width, &height)) return RGB(1, 2, 3);
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    return Drv_Pixel(r.left + x + width / 2, r.top + y + height / 2);
  }

  // Switches "Shockwave Flash" on and starts the program again.
  void StartWithFlash() { StartEnabled("Shockwave Flash"); }

  RecordingCore core_;
  RecordingGlue glue_;
  FlashCoreFuncs core_funcs_ = {};
  std::string log_;
};

struct RequestArgs {
  std::string url;
};

// loadVariables("vars", POST) as the core makes it.
int32_t LoadVariables(NPP npp, PlatformPlayer* player, void* argument) {
  const auto* a = static_cast<const RequestArgs*>(argument);
  void* memory = Flash_Alloc(int32_t(sizeof(PlatformURLStream)));
  auto* stream = new (memory) PlatformURLStream(player, npp);
  stream->id = Flash_GlueCore()->register_stream(player, stream);
  const size_t n = a->url.size() + 1;
  stream->url = static_cast<char*>(Flash_Alloc(int32_t(n)));
  std::memcpy(stream->url, a->url.c_str(), n);
  stream->data = "a=1";
  return stream->RequestURL();
}

int32_t SayHello(NPP, PlatformPlayer* player, void*) {
  return player->HandleFSCommand("FSCommand:show", "hello");
}

TEST_F(FlashGluePage, MoviesPlayInTheirBoxesAndAnswerThePage) {
  ASSERT_NO_FATAL_FAILURE(StartWithFlash());
  ASSERT_TRUE(Serve());
  Drv_AnswerPrompts({IDYES, IDYES, IDYES});
  ASSERT_TRUE(Open("movies.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Count("construct player") == 2 && glue_.pushed.size() >= 2 && Idle();
  })) << ReadAll(log_);
  // One start of the plug-in; each element a player with its parameters.
  PluginRecord* flash = Instance(0)->plugin;
  ASSERT_NE(flash, nullptr);
  const FlashPluginGlobals& globals = reinterpret_cast<FlashPluginDescriptor*>(flash->descriptor)->globals;
  EXPECT_EQ(globals.initialised, 1u);
  EXPECT_EQ(globals.created, 2);
  EXPECT_TRUE(Has("background 255,0,0,255 mode 3"));
  EXPECT_TRUE(Has("variables a=1&b=2 level 0 version 6"));
  EXPECT_TRUE(Has("background 0,0,255,255 mode 3"));
  EXPECT_TRUE(Has("open 1 " + Url("movie.swf") + " level 0") ||
              Has("open 2 " + Url("movie.swf") + " level 0"));
  for (const std::string& pushed : glue_.pushed)
    EXPECT_EQ(pushed, std::string(kMovie, sizeof kMovie - 1));
  ASSERT_NE(Player(0), nullptr);
  ASSERT_NE(Player(1), nullptr);
  EXPECT_STREQ(Player(0)->embed_name, "m");
  // The player's window is its box: 100 x 50 at the view's text scale.
  EXPECT_NEAR(Player(0)->window.width, 100 * Top()->display.text_scale / VIEW_SCALE_ONE, 1);
  EXPECT_NEAR(Player(0)->window.height, 50 * Top()->display.text_scale / VIEW_SCALE_ONE, 1);
  // Each frame in its colour, in its box.
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Pixel(0) == RGB(255, 0, 0) && Pixel(1) == RGB(0, 0, 255);
  })) << std::hex << Pixel(0) << " " << Pixel(1);

  // loadVariables with POST: the exact body at the server, the answer on
  // the stream the request named.
  const RequestArgs vars = {Url("vars")};
  int32_t sent = 0;
  const size_t streams = glue_.streams.size();
  ASSERT_EQ(Flash_RunProtected(&Instance(0)->npp, LoadVariables, const_cast<RequestArgs*>(&vars),
                               &sent),
            FLASH_ENTRY_DONE);
  EXPECT_EQ(sent, 1);
  const std::string id = std::to_string(streams + 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Has("end " + id + " done"); }))
      << ReadAll(log_);
  EXPECT_NE(ReadAll(log_).find("POST /vars application/x-www-form-urlencoded a=1\n"),
            std::string::npos)
      << ReadAll(log_);
  EXPECT_TRUE(Has("open " + id + " " + Url("vars") + " level -1"));
  EXPECT_EQ(glue_.pushed.back(), "b=2");

  // An FSCommand rewrites the paragraph.
  ASSERT_EQ(Flash_RunProtected(&Instance(0)->npp, SayHello, nullptr, &sent), FLASH_ENTRY_DONE);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() == "show hello"; })) << Title();
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  RepaintAll();
  golden::ExpectScreenMatches("plugins/flash/tests/golden", "flash_movies_240x320");

  // Page script calls reach the core; GetVariable answers the core's text.
  const auto calls = [](NPP, PlatformPlayer* player, void*) -> int32_t {
    return player->HandleFSCommand("FSCommand:calls", "");
  };
  ASSERT_EQ(Flash_RunProtected(&Instance(0)->npp, calls, nullptr, &sent), FLASH_ENTRY_DONE);
  // A property write goes to the plug-in's setter (its getter still answers
  // the tick count), and a method's name cannot be written over.
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() == "v=7 number function"; })) << Title();
  EXPECT_TRUE(Has("goto  2"));
  EXPECT_TRUE(Has("goto /clip 5"));
  EXPECT_TRUE(Has("set variable v=7"));
  EXPECT_TRUE(Has("get variable v"));

  // Keys reach the movie with its focus: Left is the core's key 1.
  auto* window = static_cast<CPluginHostWnd*>(Instance(0)->port_window);
  ASSERT_TRUE(window && window->window);
  SetFocus(window->window);
  Drv_Key(VK_LEFT);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Has("key dispatch 1"); }));
  EXPECT_TRUE(Has("key down 1"));
  EXPECT_TRUE(Has("key up 1"));

  // Leaving the page ends both, then the plug-in shuts down once.
  ASSERT_TRUE(Open("other.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Has("live list release all"); }));
  EXPECT_EQ(Count("live list remove instance"), 2);
  EXPECT_EQ(Count("release display objects") >= 2, true);

  // A movie opened by itself gets a player of its own, full page, fed the
  // file.
  core_.calls.clear();
  glue_.pushed.clear();
  ASSERT_TRUE(Open("full.swf"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Count("construct player") == 1 && !glue_.pushed.empty() && Idle();
  }));
  ASSERT_NE(Player(0), nullptr);
  EXPECT_EQ(Player(0)->embed_mode, NP_FULL);
  EXPECT_EQ(glue_.pushed[0], std::string(kMovie, sizeof kMovie - 1));
  EXPECT_TRUE(Has("open " + std::to_string(glue_.streams.size()) + " " + Url("full.swf") +
                  " level 0"));
}

// The tables came with the core: the tone reaches the wave output through
// the browser's buffer ring sample for sample, the runs show in the faces
// the device resolves, typed characters reach the field in Shift_JIS and
// show in it.
TEST_F(FlashGluePage, AMovieSoundsDrawsDeviceTextAndTakesTypedKeys) {
  MediaMovie media;
  g_media = &media;
  glue_.after_step = MediaStep;
  glue_.after_key = MediaKey;
  EXPECT_EQ(Flash_CoreSound(), Rec_MixerFuncs());
  EXPECT_EQ(Flash_CoreText(), Rec_TextFieldFuncs());
  EXPECT_EQ(Flash_CoreDeviceText(), &kDeviceText);
  const std::string wav_path =
      testing::TempDir() + "flash_page_tone_" + std::to_string(getpid()) + ".wav";
  Dev_WaveOutRecordTo(wav_path);
  ASSERT_NO_FATAL_FAILURE(StartWithFlash());
  ASSERT_TRUE(Serve());
  Drv_AnswerPrompts({IDYES, IDYES});
  ASSERT_TRUE(Open("media.html"));

  // Sound: the preferred format, one second of tone, every buffer played.
  // The test installs no buffer ring: the browser's own brings the blocks
  // to the device.
  ASSERT_TRUE(shelltest::RunUntil([&] { return media.sound_done || media.started == 0; }))
      << "started " << media.started;
  EXPECT_EQ(media.format, FLASH_SOUND_STEREO | FLASH_SOUND_16BIT | 12);
  ASSERT_EQ(media.started, 1);
  EXPECT_EQ(media.tone_done, 44100);
  EXPECT_EQ(media.played, 22);  // 21 whole buffers and the rest
  Dev_WaveOutRecordTo("");
  const RecToneCheck check = Rec_CheckToneRecording(wav_path, 44100);
  EXPECT_EQ(check.bytes, 44u + 44100 * 4);
  EXPECT_EQ(check.first_wrong, -1);
  EXPECT_EQ(check.soxi, "44100 2 16 44100");  // rate, channels, bits, samples
  std::remove(wav_path.c_str());

  // Text: "abc" in the typewriter face, Japanese in the Gothic face, the
  // bullet as U+30FB; the field still empty.
  ASSERT_TRUE(shelltest::RunUntil([&] { return media.renders > 0 && Idle(); }));
  // The movie's frame takes the format the display shows opaque pictures in.
  ASSERT_NE(media.player, nullptr);
  int32_t depth = 0, format = 0;
  Flash_DepthForDisplay(GetEngine()->pages.formats.display_format[PIX_FMT_TRGB32], &depth, &format);
  EXPECT_EQ(media.player->frame_format, format);
  EXPECT_EQ(media.player->depth_code, depth);
  RepaintAll();
  golden::ExpectScreenMatches("plugins/flash/tests/golden", "flash_text_240x320");

  // Keys: "a", U+3042 and Enter reach the field through the core's
  // dispatch; Enter inserts nothing in a single-line field.
  auto* window = static_cast<CPluginHostWnd*>(Instance(0)->port_window);
  ASSERT_TRUE(window && window->window);
  SetFocus(window->window);
  Drv_Type(u"a\u3042");
  Drv_Key(VK_RETURN);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("key dispatch 13") == 1; }))
      << media.field.Log();
  EXPECT_EQ(media.field.Log(),
            "begin, insert 0x61, end 1, refresh, begin, insert 0x82A0, end 1, refresh, refresh");
  EXPECT_EQ(media.field.text, "a\x82\xA0");
  ASSERT_TRUE(shelltest::RunUntil([&] { return !media.dirty && Idle(); }));
  RepaintAll();
  golden::ExpectScreenMatches("plugins/flash/tests/golden", "flash_typed_240x320");

  // The faces asked of the device, and the same strings drawn by the
  // device's own calls in the movie's place: each pixel within the 16-bit
  // frame's rounding of the 24-bit screen.
  const char16_t* courier = u"Courier New";
  const char16_t* gothic = u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF";  // ＭＳ Ｐゴシック
  ASSERT_EQ(media.fonts.size(), 4u);
  EXPECT_EQ(std::u16string(media.fonts[0].lfFaceName), courier);
  for (size_t k = 1; k < 4; ++k) EXPECT_EQ(std::u16string(media.fonts[k].lfFaceName), gothic) << k;
  RECT box = {};
  GetWindowRect(window->window, &box);
  std::vector<COLORREF> movie;
  for (int32_t y = box.top; y < box.bottom; ++y)
    for (int32_t x = box.left; x < box.right; ++x) movie.push_back(Drv_Pixel(x, y));
  DrawPeer(window->window, media.fonts,
           {{courier, 18, u"abc", RGB(0, 0, 0)},
            {gothic, 40, u"\u65E5\u672C\u8A9E", RGB(0, 0, 128)},
            {gothic, 62, u"\u30FB", RGB(248, 0, 0)},
            {gothic, 84, u"a\u3042", RGB(0, 0, 0)}});
  int32_t apart = 0, ink = 0;
  size_t at = 0;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    for (int32_t x = box.left; x < box.right; ++x, ++at) {
      const COLORREF peer = Drv_Pixel(x, y);
      int32_t most = 0;
      for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int32_t((movie[at] >> shift) & 0xFF) -
                                       int32_t((peer >> shift) & 0xFF)));
      apart += most > 12;
      ink += (peer & 0xFF) < 0x80;  // little red: the black and navy runs
    }
  }
  EXPECT_GT(ink, 200);
  EXPECT_EQ(apart, 0) << "of " << movie.size() << " pixels";
}

}  // namespace
