// The Flash plug-in's glue against the recording core: registration and
// lookup, parameters, streams, ticks, input, painting, the movie's URL
// requests and the script methods.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "imaging/pixel_surface.h"
#include "plugins/flash/bitmap.h"
#include "plugins/flash/core/device_text.h"
#include "plugins/flash/core/sound.h"
#include "plugins/flash/core/text_field.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/host_services.h"
#include "plugins/flash/players.h"
#include "plugins/flash/tests/recording_field.h"
#include "plugins/flash/tests/recording_glue.h"
#include "plugins/flash/tests/recording_mixer.h"
#include "plugins/plugin_host.h"
#include "port/clock.h"

namespace {

using Strings = std::vector<std::string>;

// ---- A clock the tests move ----

uint32_t g_ticks = 100000;
uint32_t g_tick_step = 0;  // ms each read moves the clock on

// A read returns the time before the step is added, so the first one sees g_ticks unchanged and
// the step shows at the next. Wall time stands still. The source carries no context, which is why
// the clock lives in globals.
void UseTestClock() {
  PortClockSource source = {};
  source.ticks = [](void*) {
    const uint32_t now = g_ticks;
    g_ticks += g_tick_step;
    return now;
  };
  source.now = [](void*) { return int64_t(1700000000); };
  Port_SetClockSource(&source);
}

// The host calls are plain function pointers and cannot capture the fixture, so lock_globals
// reaches the current record through this pointer.
FlashPluginDescriptor* g_descriptor = nullptr;

// Runs the glue between a fake host and a recording core, each of which logs the calls it
// receives. The descriptor stands for the registration, and its globals are shared by the
// instances of one test. An instance goes through Start, then Window or OpenMovie if the test
// needs them, and each of these clears both logs so that a test compares only what its own calls
// caused.
class Glue : public testing::Test {
 protected:
  void SetUp() override {
    g_ticks = 100000;
    g_tick_step = 0;
    UseTestClock();
    g_core = &core_;
    Rec_InstallHost(&host_);
    // The globals live in the registration's record, as the host keeps them.
    g_descriptor = &descriptor_;
    // Starts from the calls that Rec_InstallHost has just put in place and changes one of them, so
    // this has to come after it.
    FlashHostCalls calls = *Flash_Host();
    calls.lock_globals = [](NPP npp) -> FlashPluginGlobals* {
      // Only instances on the host's list get the globals. An unlisted one gets null, so a test
      // must list its instance before it calls Flash_New.
      for (FakeInstance* i : g_host->instances)
        if (&i->npp == npp) return &g_descriptor->globals;
      return nullptr;
    };
    Flash_SetHostCalls(&calls);
    Rec_InstallGlue(&glue_);
    // The record starts as all zeros. The hooks are set after the clearing, which would wipe them,
    // and before Flash_GlobalInit, which calls through them.
    std::memset(&descriptor_, 0, sizeof descriptor_);
    descriptor_.base.size = sizeof descriptor_;
    descriptor_.globals.hooks = &kFlashHostHooks;
    ASSERT_EQ(Flash_GlobalInit(nullptr, nullptr, &descriptor_.base), 1);
  }
  void TearDown() override {
    // Instances end first, while the globals and pools they use still exist. Those without
    // instance data were never started or have already been destroyed by the test.
    for (FakeInstance* i : host_.instances)
      if (i->npp.pdata != nullptr) Flash_Destroy(&i->npp, nullptr);
    // The shutdown still needs the recording glue, the host and the core, so these are removed
    // only after it.
    Flash_GlobalShutdown(nullptr, nullptr, &descriptor_.base);
    Rec_RemoveGlue();
    Rec_RemoveHost();
    Port_SetClockSource(nullptr);
    g_core = nullptr;
    g_descriptor = nullptr;
  }

  // Starts an instance (embedded unless told) with the argument list.
  void Start(FakeInstance* instance, std::vector<const char*> names = {},
             std::vector<const char*> values = {}, uint16_t mode = NP_EMBED) {
    // Listed before Flash_New, because lock_globals answers only for listed instances.
    host_.instances.push_back(instance);
    ASSERT_EQ(Flash_New(const_cast<char*>("application/x-shockwave-flash"), &instance->npp, mode,
                        int16_t(names.size()), const_cast<char**>(names.data()),
                        const_cast<char**>(values.data()), nullptr),
              NPERR_NO_ERROR);
    // Drops what construction logged, so the expected lists in the tests begin with the test's own
    // first call.
    core_.calls.clear();
    host_.log.clear();
  }
  // The host's shutdown after the last instance and its init before the next.
  void Restart() {
    // When the last instance ends, the core is released and the globals are marked failed, so the
    // next instance would get no player. Loops that create and destroy one instance per case call
    // this in between.
    Flash_GlobalShutdown(nullptr, nullptr, &descriptor_.base);
    ASSERT_EQ(Flash_GlobalInit(nullptr, nullptr, &descriptor_.base), 1);
  }
  // Answers null both when there is no instance data and when the data has no player, so tests can
  // check for a missing player directly.
  PlatformPlayer* Player(FakeInstance* instance) {
    auto* data = static_cast<FlashInstanceData*>(instance->npp.pdata);
    return data != nullptr ? data->player : nullptr;
  }
  void Window(FakeInstance* instance, int32_t width, int32_t height) {
    // The window record points at the instance's own host_window, so it stays valid as long as the
    // instance does.
    instance->has_window = true;
    instance->window.window = &instance->host_window;
    instance->window.width = uint32_t(width);
    instance->window.height = uint32_t(height);
    ASSERT_EQ(Flash_SetWindow(&instance->npp, &instance->window), NPERR_NO_ERROR);
    core_.calls.clear();
    host_.log.clear();
  }
  // Opens the movie's stream (the first one).
  void OpenMovie(FakeInstance* instance, NPStream* stream, uint32_t total) {
    // A total of 0 stands for an unknown length, and the glue then passes the body on write by
    // write.
    stream->url = "http://127.0.0.1/movie.swf";
    stream->end = total;
    uint16_t type = 0;
    ASSERT_EQ(Flash_NewStream(&instance->npp, nullptr, stream, 0, &type), NPERR_NO_ERROR);
    EXPECT_EQ(type, NP_NORMAL);
    // The glue takes as much as the browser has, so tests choose the sizes of their writes freely.
    ASSERT_EQ(Flash_WriteReady(&instance->npp, stream), 0x7FFFFFFF);
  }

  RecordingCore core_;
  FakeFlashHost host_;
  RecordingGlue glue_;
  FlashPluginDescriptor descriptor_;
  // none_ is never started and keeps no instance data; the painting test uses it for the case
  // without a player.
  FakeInstance a_, b_, c_, none_;
};

// ---- Registration and lookup ----

TEST(FlashRegistration, TheClassIdTheTypeAndASwfNameFindThePlugin) {
  PluginHost host;
  Plg_InitHost(&host, nullptr);
  ASSERT_EQ(Flash_RegisterPlugin(&host), 1);
  struct Case {
    const char* mime;
    const char* class_id;
    const char* file;
  };
  // One way of finding the plug-in per row, with the other keys null and their lengths 0. The
  // class id matches in either letter case, and the file is matched by its .swf ending.
  const Case cases[] = {
      {nullptr, "clsid:D27CDB6E-AE6D-11cf-96B8-444553540000", nullptr},
      {nullptr, "CLSID:d27cdb6e-ae6d-11CF-96b8-444553540000", nullptr},
      {"application/x-shockwave-flash", nullptr, nullptr},
      {nullptr, nullptr, "intro.swf"},
  };
  for (const Case& c : cases) {
    PluginRecord* found = Plg_FindPlugin(
        &host, c.mime, c.mime ? int32_t(std::strlen(c.mime)) : 0, c.class_id,
        c.class_id ? int32_t(std::strlen(c.class_id)) : 0, c.file,
        c.file ? int32_t(std::strlen(c.file)) : 0, nullptr);
    ASSERT_NE(found, nullptr) << (c.mime ? c.mime : c.class_id ? c.class_id : c.file);
    EXPECT_STREQ(Plg_BufText(found->descriptor->name), "Shockwave Flash");
    EXPECT_STREQ(Plg_BufText(found->descriptor->description), "Shockwave Flash 6.0 r72");
    // The size tells that the record is the larger Flash descriptor, which is what makes the cast
    // on the next line valid.
    EXPECT_EQ(found->descriptor->size, sizeof(FlashPluginDescriptor));
    const auto* flash = reinterpret_cast<FlashPluginDescriptor*>(found->descriptor);
    EXPECT_EQ(flash->globals.hooks, &kFlashHostHooks);
  }
  // A near miss in the extension finds nothing.
  EXPECT_EQ(Plg_FindPlugin(&host, nullptr, 0, nullptr, 0, "intro.swx", 9, nullptr), nullptr);
  // The hook table answers the record's real size.
  EXPECT_EQ(kFlashHostHooks.instance_bytes, intptr_t(sizeof(FlashInstanceData)));
  Plg_TermHost(&host);
}

// A core brings its other tables; another core or none takes them away.
TEST(FlashRegistration, ACoresTablesComeAndGoWithIt) {
  // Only the address of this table is compared, so its entries can stay null.
  const FlashCoreDeviceTextFuncs device_text = {};
  FlashCoreFuncs full = kRecordingCore;
  full.sound = Rec_MixerFuncs();
  full.text = Rec_TextFieldFuncs();
  full.device_text = &device_text;
  Flash_AttachCore(&full);
  EXPECT_EQ(Flash_CoreSound(), Rec_MixerFuncs());
  EXPECT_EQ(Flash_CoreText(), Rec_TextFieldFuncs());
  EXPECT_EQ(Flash_CoreDeviceText(), &device_text);
  Flash_AttachCore(&kRecordingCore);  // a core without them
  EXPECT_EQ(Flash_CoreSound(), nullptr);
  EXPECT_EQ(Flash_CoreText(), nullptr);
  EXPECT_EQ(Flash_CoreDeviceText(), nullptr);
  // The tables are attached once more so that attaching null has something to take away.
  Flash_AttachCore(&full);
  Flash_AttachCore(nullptr);
  EXPECT_EQ(Flash_Core(), nullptr);
  EXPECT_EQ(Flash_CoreSound(), nullptr);
  EXPECT_EQ(Flash_CoreText(), nullptr);
  EXPECT_EQ(Flash_CoreDeviceText(), nullptr);
}

// ---- Parameters ----

struct ParameterCase {
  // names and values are parallel lists as the browser passes them. Either side may hold a null,
  // and the PARAM entry has no value.
  const char* what;
  std::vector<const char*> names, values;
  Strings core;       // the core's log, without the player's construction and quality
  Strings requested;  // the host's URL requests
};

// Each row gets a fresh instance, so one row's settings cannot reach the next. The list order
// matters within a row, because parameters are applied as they come: salign adds to the scale set
// before it, 3 and 80 giving 83, while a later scale overwrites it, 80 becoming 3.
TEST_F(Glue, ParametersConfigureThePlayer) {
  // Colours need six digits after an optional #: 00FF80 gives 0,255,128, three digits are ignored
  // and bad digits count as 0. Numbers stop at the first other character and are capped at
  // 2147483647. For switches "yes" and "1" are on and "on" is off. A null name or value skips its
  // entry. The movie is requested only for names after PARAM, where src wins over movie; a src
  // before PARAM is left to the browser and suppresses the request.
  const ParameterCase cases[] = {
      {"bgcolor with #", {"bgcolor"}, {"#00FF80"}, {"background 0,255,128,255 mode 3"}, {}},
      {"bgcolor without #", {"bgcolor"}, {"00ff80"}, {"background 0,255,128,255 mode 3"}, {}},
      {"three digits", {"bgcolor"}, {"#FFF"}, {}, {}},
      {"not hex", {"bgcolor"}, {"#GG0000"}, {"background 0,0,0,255 mode 3"}, {}},
      {"salign after scale", {"scale", "salign"}, {"NoScale", "tl"}, {"scale 3", "scale 83"}, {}},
      {"salign before scale is lost", {"salign", "SCALE"}, {"tl", "noscale"},
       {"scale 80", "scale 3"}, {}},
      {"unknown scale", {"scale", "salign"}, {"tiny", "BR"}, {"scale 160"}, {}},
      {"speed limit digits", {"speedlimit"}, {"12x"}, {"speedlimit 12"}, {}},
      {"speed limit letter first", {"speedlimit"}, {"x12"}, {"speedlimit 0"}, {}},
      {"speed limit too long", {"speedlimit"}, {"99999999999999"}, {"speedlimit 2147483647"}, {}},
      {"loop yes 1 on", {"loop", "loop", "LOOP"}, {"yes", "1", "on"},
       {"loop 1", "loop 1", "loop 0"}, {}},
      {"play false", {"play"}, {"false"}, {"stop"}, {}},
      {"menu and device font", {"menu", "devicefont"}, {"-0", "+3"}, {"menu 0", "devicefont 1"},
       {}},
      {"flashvars", {"FlashVars"}, {"a=1&b=2"}, {"variables a=1&b=2 level 0 version 6"}, {}},
      {"script access", {"allowscriptaccess"}, {"always"}, {"script access always"}, {}},
      {"value missing", {"loop", nullptr, "menu"}, {nullptr, "true", "true"}, {"menu 1"}, {}},
      {"object with a movie", {"classid", "PARAM", "movie"}, {"clsid:x", nullptr, "m.swf"}, {},
       {"get m.swf (none)"}},
      {"src after PARAM beats movie", {"type", "PARAM", "movie", "src"},
       {"t", nullptr, "m.swf", "s.swf"}, {}, {"get s.swf (none)"}},
      {"embed src attribute loads itself", {"type", "src"}, {"t", "s.swf"}, {}, {}},
      {"src before PARAM", {"src", "PARAM", "movie"}, {"s.swf", nullptr, "m.swf"}, {}, {}},
  };
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeInstance instance;
    host_.log.clear();
    core_.calls.clear();
    host_.instances.push_back(&instance);
    ASSERT_EQ(Flash_New(nullptr, &instance.npp, NP_EMBED, int16_t(c.names.size()),
                        const_cast<char**>(c.names.data()), const_cast<char**>(c.values.data()),
                        nullptr),
              NPERR_NO_ERROR);
    // Construction and the quality settings appear for each instance, so they are left out here;
    // the quality test below covers them.
    Strings core;
    for (const std::string& line : core_.calls)
      if (line != "construct player" && line.rfind("set quality", 0) != 0) core.push_back(line);
    EXPECT_EQ(core, c.core);
    EXPECT_EQ(host_.log, c.requested);
    ASSERT_NE(Player(&instance), nullptr);
    // The destroyed instance is a local of the loop, so it has to leave the host's list before it
    // goes out of scope.
    Flash_Destroy(&instance.npp, nullptr);
    host_.instances.pop_back();
    Restart();
  }
}

TEST_F(Glue, NameBaseAndLiveConnectReachThePlayerAndGlobals) {
  Start(&a_, {"name", "base", "swliveconnect"}, {"m", "http://x/", "true"});
  ASSERT_NE(Player(&a_), nullptr);
  EXPECT_STREQ(Player(&a_)->embed_name, "m");
  EXPECT_STREQ(Player(&a_)->base_url, "http://x/");
  // swliveconnect is kept in the globals shared by the registration, not in the player.
  EXPECT_EQ(descriptor_.globals.live_connect, 1u);
  EXPECT_EQ(descriptor_.globals.created, 1);
}

TEST_F(Glue, QualityNeverSwitchesByItselfNorRunsAboveHigh) {
  struct Case {
    const char* answer;  // what the core reads back
    Strings set;
  };
  // The default comes first and the parameter second. The glue then reads the quality back from
  // the core, and an answer of BEST or HIGH makes it set HIGH as a third step. MEDIUM or no answer
  // leaves the second setting in place.
  const Case cases[] = {
      {"BEST", {"set quality AUTOMEDIUM", "set quality best", "set quality HIGH"}},
      {"HIGH", {"set quality AUTOMEDIUM", "set quality best", "set quality HIGH"}},
      {"MEDIUM", {"set quality AUTOMEDIUM", "set quality best"}},
      {nullptr, {"set quality AUTOMEDIUM", "set quality best"}},
  };
  for (const Case& c : cases) {
    // Set before Flash_New, because the quality is read back while the instance is being made.
    core_.quality = c.answer;
    FakeInstance instance;
    core_.calls.clear();
    host_.instances.push_back(&instance);
    const char* names[] = {"quality"};
    const char* values[] = {"best"};
    Flash_New(nullptr, &instance.npp, NP_EMBED, 1, const_cast<char**>(names),
              const_cast<char**>(values), nullptr);
    Strings set;
    for (const std::string& line : core_.calls)
      if (line.rfind("set quality", 0) == 0) set.push_back(line);
    EXPECT_EQ(set, c.set) << (c.answer ? c.answer : "none");
    EXPECT_EQ(Player(&instance)->flags[1], 0);
    Flash_Destroy(&instance.npp, nullptr);
    host_.instances.pop_back();
    Restart();
  }
}

TEST(FlashDepth, DisplayFormatsGiveTheirDepthAndFrameFormat) {
  struct Case {
    int32_t display, depth, frame;
  };
  // Display formats 4 and 9 give depth 5, formats 6 and 10 give depth 4, and the others listed
  // give 7. The frame takes the display's own format except for 25, 26 and 28, which get format 1
  // and are converted when painted.
  const Case cases[] = {{1, 7, 1},  {3, 7, 3},  {4, 5, 4},  {9, 5, 9},  {6, 4, 6},
                        {10, 4, 10}, {25, 7, 1}, {26, 7, 1}, {28, 7, 1}, {14, 7, 14}};
  for (const Case& c : cases) {
    int32_t depth = 0, frame = 0;
    Flash_DepthForDisplay(c.display, &depth, &frame);
    EXPECT_EQ(depth, c.depth) << c.display;
    EXPECT_EQ(frame, c.frame) << c.display;
  }
  int32_t automatic = 0, level = 0;
  // "AutoLow" is split into the automatic mark and level 1, whatever its letter case. An unknown
  // word such as "fast" answers 0.
  EXPECT_EQ(Flash_ParseQuality("AutoLow", &automatic, &level), 1);
  EXPECT_EQ(automatic, 1);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(Flash_ParseQuality("fast", &automatic, &level), 0);
  EXPECT_EQ(Flash_ParseBool("YES"), 1);
  EXPECT_EQ(Flash_ParseBool("0"), 0);
  // "on" counts as false, as it does for the loop parameter above.
  EXPECT_EQ(Flash_ParseBool("on"), 0);
  // Two hex digits in either case make one byte: 15 * 16 + 15 = 255.
  EXPECT_EQ(Flash_HexPair("fF"), 255);
}

// ---- Streams ----

TEST_F(Glue, AKnownLengthBodyReachesTheCoreOnceWhole) {
  Start(&a_);
  NPStream stream = {};
  OpenMovie(&a_, &stream, 10000);
  std::string body(10000, '\0');
  // The alphabet repeats every 26 bytes, so the pieces at 0, 4000 and 8000 start with a, w and s.
  // A piece put in the wrong place would change the body.
  for (size_t k = 0; k < body.size(); ++k) body[k] = char('a' + k % 26);
  // Offset and length of each write. Together they cover the 10000 bytes without a gap or an
  // overlap.
  const int32_t cuts[][2] = {{0, 4000}, {4000, 4000}, {8000, 2000}};
  for (const auto& cut : cuts)
    EXPECT_EQ(Flash_Write(&a_.npp, &stream, cut[0], cut[1], body.data() + cut[0]), cut[1]);
  EXPECT_EQ(Flash_DestroyStream(&a_.npp, &stream, NPRES_DONE), NPERR_NO_ERROR);
  // Three writes but one push: with a known length the glue gathers the body and hands it over
  // whole, then reports the end.
  EXPECT_EQ(core_.calls, (Strings{"open 1 http://127.0.0.1/movie.swf level 0", "length 1 10000",
                                  "push 1 10000", "end 1 done"}));
  ASSERT_EQ(glue_.pushed.size(), 1u);
  EXPECT_EQ(glue_.pushed[0], body);
  EXPECT_STREQ(Player(&a_)->movie_url, "http://127.0.0.1/movie.swf");
  EXPECT_EQ(Player(&a_)->first_stream, 0u);
}

TEST_F(Glue, ABodyCutShortStillReachesTheCoreAndEndsAsFailed) {
  Start(&a_);
  NPStream stream = {};
  OpenMovie(&a_, &stream, 10000);
  // 6000 of the 10000 promised bytes arrive. They are all the same letter, so both writes can send
  // the start of the buffer.
  const std::string arrived(6000, 'x');
  EXPECT_EQ(Flash_Write(&a_.npp, &stream, 0, 3000, const_cast<char*>(arrived.data())), 3000);
  EXPECT_EQ(Flash_Write(&a_.npp, &stream, 3000, 3000, const_cast<char*>(arrived.data())), 3000);
  Player(&a_)->request_in_progress = 1;
  EXPECT_EQ(Flash_DestroyStream(&a_.npp, &stream, NPRES_DONE), NPERR_NO_ERROR);
  EXPECT_EQ(Player(&a_)->request_in_progress, 0) << "any stream's end clears the request mark";
  // The browser says NPRES_DONE, yet the core hears "failed" because the count fell short. The
  // bytes gathered so far are pushed before that end, so a partly loaded movie can still be used.
  EXPECT_EQ(core_.calls, (Strings{"open 1 http://127.0.0.1/movie.swf level 0", "length 1 10000",
                                  "push 1 6000", "end 1 failed"}));
  ASSERT_EQ(glue_.pushed.size(), 1u);
  EXPECT_EQ(glue_.pushed[0], arrived);
}

TEST_F(Glue, AnUnknownLengthGoesWriteByWriteAndLaterStreamsFindTheirRequest) {
  Start(&a_);
  NPStream movie = {};
  // With a total of 0 there is no length to gather towards, so each write becomes its own push and
  // no "length" line is logged.
  OpenMovie(&a_, &movie, 0);
  char bytes[] = "FWS-abc";
  EXPECT_EQ(Flash_Write(&a_.npp, &movie, 0, 3, bytes), 3);
  EXPECT_EQ(Flash_Write(&a_.npp, &movie, 3, 4, bytes + 3), 4);
  EXPECT_EQ(glue_.pushed, (Strings{"FWS", "-abc"}));
  // A request of the movie: its stream carries the identifier back.
  PlatformURLStream request(Player(&a_), &a_.npp);
  glue_.streams.push_back(&request);
  // The identifier matches notifyData below, and this is how the new stream finds its request. The
  // first stream is known to the core as 1, so the request takes 2.
  request.id = 2;
  NPStream answer = {};
  answer.url = "http://127.0.0.1/vars";
  answer.notifyData = reinterpret_cast<void*>(intptr_t(2));
  core_.calls.clear();
  EXPECT_EQ(Flash_NewStream(&a_.npp, nullptr, &answer, 0, nullptr), NPERR_NO_ERROR);
  // The identifier is kept in the stream's pdata, where later writes can find it.
  EXPECT_EQ(answer.pdata, reinterpret_cast<void*>(intptr_t(2)));
  EXPECT_EQ(core_.calls, (Strings{"open 2 http://127.0.0.1/vars level -1",
                                  "stream url 2 http://127.0.0.1/vars"}));
  // A stream nobody asked for is accepted and ignored.
  NPStream stray = {};
  stray.url = "http://127.0.0.1/other";
  stray.notifyData = reinterpret_cast<void*>(intptr_t(9));
  EXPECT_EQ(Flash_NewStream(&a_.npp, nullptr, &stray, 0, nullptr), NPERR_NO_ERROR);
  // Opening the stray stream succeeded, but no request has the identifier 9, so the write is
  // refused with -1 and the core hears nothing of it.
  EXPECT_EQ(Flash_Write(&a_.npp, &stray, 0, 3, bytes), -1);
}

// ---- Ticks ----

TEST_F(Glue, ASlowSliceIsFollowedByRest) {
  Start(&a_);
  struct Case {
    int32_t elapsed;
    Strings timers;
  };
  // More than 1200 ms of work earns a rest of 1500 ms; exactly 1200 does not, and the next slice
  // comes after 1 ms. A negative time sets no timer at all.
  const Case cases[] = {{1300, {"timer 1500"}}, {1201, {"timer 1500"}}, {1200, {"timer 1"}},
                        {0, {"timer 1"}},       {-1, {}}};
  for (const Case& c : cases) {
    host_.log.clear();
    // The elapsed time comes back unchanged, whichever timer was chosen.
    EXPECT_EQ(Flash_ScheduleNextTick(&a_.npp, c.elapsed), c.elapsed);
    EXPECT_EQ(host_.log, c.timers) << c.elapsed;
  }
  // A whole tick that takes 1300 ms.
  host_.log.clear();
  // Each clock read now moves time on by 1300 ms, so the reads within one tick lie far enough
  // apart to exceed the limit of 1200. The step goes back to 0 right after the tick.
  g_tick_step = 1300;
  Flash_Tick(&a_.npp);
  g_tick_step = 0;
  EXPECT_EQ(host_.log, Strings{"timer 1500"});
}

TEST_F(Glue, ClockedStepsCatchUpAtMostFiftyOneTimes) {
  Start(&a_);
  struct Case {
    int32_t late;  // ms the frame is overdue (negative: early)
    uint32_t interval;
    int steps;
  };
  // With an interval of 10, a frame 25 ms late is stepped at 25, 15 and 5 ms late, which makes 3.
  // A frame 5 ms early is less than one interval away and gets one step, while 15 ms early gets
  // none. 90000 ms late would need thousands of steps and stops at 51. An interval of 0 cannot
  // catch up, so it steps once.
  const Case cases[] = {{25, 10, 3}, {0, 10, 1},   {-5, 10, 1},    {-15, 10, 0},
                        {90000, 10, 51}, {40, 0, 1}};
  for (const Case& c : cases) {
    descriptor_.globals.frame_interval = c.interval;
    // The due time is kept in 31 bits, so it is masked here in the way Flash_SetFrameDue stores
    // it.
    descriptor_.globals.frame_due = (g_ticks - uint32_t(c.late)) & 0x7FFFFFFF;
    core_.calls.clear();
    Flash_Tick(&a_.npp);
    int steps = 0;
    // Play steps and housekeeping are logged in the same list; only the clocked steps count here.
    for (const std::string& line : core_.calls) steps += line == "list step";
    EXPECT_EQ(steps, c.steps) << c.late << " " << c.interval;
  }
  // No clocked stepping while the core's list is idle.
  core_.live_list_active = 0;
  core_.calls.clear();
  Flash_Tick(&a_.npp);
  EXPECT_EQ(core_.calls, Strings{"play step"});
}

TEST_F(Glue, HousekeepingComesEveryHalfSecond) {
  Start(&a_);
  Flash_Tick(&a_.npp);
  // One millisecond short of the half second, so this tick only plays. The next millisecond makes
  // exactly 500, and the housekeeping comes ahead of that tick's play step.
  g_ticks += 499;
  Flash_Tick(&a_.npp);
  g_ticks += 1;
  Flash_Tick(&a_.npp);
  EXPECT_EQ(core_.calls, (Strings{"play step", "play step", "housekeeping", "play step"}));
}

TEST_F(Glue, FrameDueAndIntervalKeepTheirRules) {
  Start(&a_);
  // The top bit is dropped, which leaves 0 here, and 0 is stored as 1. A due time is therefore
  // never 0 after this call.
  Flash_SetFrameDue(&a_.npp, 0x80000000u);
  EXPECT_EQ(descriptor_.globals.frame_due, 1u);
  Flash_SetFrameDue(&a_.npp, 0xFFFFFFFFu);
  EXPECT_EQ(descriptor_.globals.frame_due, 0x7FFFFFFFu);
  // The second call is longer and does not replace the stored 40, yet it still asks the host for a
  // timer of 80.
  Flash_SetFrameInterval(&a_.npp, 40);
  Flash_SetFrameInterval(&a_.npp, 80);  // a shorter one stands
  EXPECT_EQ(descriptor_.globals.frame_interval, 40u);
  EXPECT_EQ(host_.log, (Strings{"timer 40", "timer 80"}));
  // A timer of 20 ms is already running. It fires sooner than the 30 asked for, so no new one is
  // set.
  glue_.timer_interval = 20;
  host_.log.clear();
  Flash_SetFrameInterval(&a_.npp, 30);
  EXPECT_EQ(host_.log, Strings{});
  // 0 is stored although an interval was set; the rule about shorter intervals does not hold it
  // back.
  Flash_SetFrameInterval(&a_.npp, 0);
  EXPECT_EQ(descriptor_.globals.frame_interval, 0u);
  // Advancing wraps round within 31 bits: 0x7FFFFFFF + 1 masks to 0, which becomes 1.
  descriptor_.globals.frame_due = 0x7FFFFFFF;
  descriptor_.globals.frame_interval = 1;
  Flash_AdvanceFrameDue(&a_.npp);
  EXPECT_EQ(descriptor_.globals.frame_due, 1u);
}

TEST_F(Glue, AFailedPluginLeavesThePlaceholder) {
  Start(&a_);
  Window(&a_, 40, 30);
  PixelSurface picture = {};
  picture.width = 16;
  picture.height = 12;
  picture.format_code = 4;
  glue_.placeholder = &picture;
  // Sets the failed mark by hand while the player is alive. The next event notices it, drops the
  // player and paints the placeholder instead.
  descriptor_.globals.failed = 1;
  PluginEvent paint = {};
  paint.kind = PLUGIN_EVENT_PAINT;
  paint.rect[2] = 40;
  paint.rect[3] = 30;
  EXPECT_EQ(Flash_HandleEvent(&a_.npp, &paint), 0);
  EXPECT_EQ(Player(&a_), nullptr);
  Strings drawn;
  for (const std::string& line : host_.log)
    if (line.rfind("fill", 0) == 0 || line.rfind("blit", 0) == 0) drawn.push_back(line);
  // The box is filled white first, so the picture lies on top of it. The picture keeps its own
  // size of 16 by 12 and starts 5 pixels in from the corner; it is neither stretched nor centred.
  EXPECT_EQ(drawn, (Strings{"fill 0,0 40x30 FFFFFF", "blit other format 4 5,5 16x12 from 0,0"}));
  // A new instance while the flag is set gets no player.
  Start(&b_);
  EXPECT_EQ(Player(&b_), nullptr);
}

// ---- Input ----

struct InputCase {
  // One event and what should come of it: handled is the answer to the host, and core lists the
  // calls the core receives.
  const char* what;
  int32_t kind, key, character, button, modifiers;
  int handled;
  Strings core;
};

// Being handled and reaching the core are separate things. The keypad 5, a key without a printable
// character and the right button are answered with 1 and start the next slice, yet the core hears
// nothing of them.
TEST_F(Glue, EventsReachTheCoreTranslated) {
  Start(&a_);
  glue_.cursor = 2;
  // Special keys map to small codes: F1 at 0x70 gives 41, so F12 at 0x7B, 11 further on, gives 52.
  // Both forms of Enter give 13. A letter goes down as its character, 97 for a, but comes up as
  // its key, 65, because the release carries no character. Button 1 is swallowed on press and
  // release, while 2 and -1 pass as ordinary pointer events.
  const InputCase cases[] = {
      {"left", PLUGIN_EVENT_KEY_DOWN, 0x10025, 0, 0, 0, 1, {"key down 1", "key dispatch 1"}},
      {"engine enter", PLUGIN_EVENT_KEY_DOWN, 0x1000A, '\n', 0, 0, 1, {"key down 13", "key dispatch 13"}},
      {"window enter", PLUGIN_EVENT_KEY_DOWN, 0x1000D, 0xFFFF, 0, 0, 1, {"key down 13", "key dispatch 13"}},
      {"F1", PLUGIN_EVENT_KEY_DOWN, 0x10070, 0, 0, 0, 1, {"key down 41", "key dispatch 41"}},
      {"F12", PLUGIN_EVENT_KEY_DOWN, 0x1007B, 0, 0, 0, 1, {"key down 52", "key dispatch 52"}},
      {"keypad 5", PLUGIN_EVENT_KEY_DOWN, 0x10065, '5', 0, 0, 1, {}},
      {"letter", PLUGIN_EVENT_KEY_DOWN, 0x10041, 'a', 0, 1, 1, {"key down 97", "key dispatch 97"}},
      {"no character", PLUGIN_EVENT_KEY_DOWN, 0x10041, 0xFFFF, 0, 0, 1, {}},
      {"control character", PLUGIN_EVENT_KEY_DOWN, 0x10041, 3, 0, 0, 1, {}},
      {"letter up", PLUGIN_EVENT_KEY_UP, 0x10041, 0, 0, 0, 1, {"key up 65"}},
      {"left up", PLUGIN_EVENT_KEY_UP, 0x10025, 0, 0, 0, 1, {"key up 1"}},
      {"pen down", PLUGIN_EVENT_PEN_DOWN, 0, 0, 0, 0, 1, {"mouse down 12,-3"}},
      {"right button", PLUGIN_EVENT_PEN_DOWN, 0, 0, 1, 0, 1, {}},
      {"right release", PLUGIN_EVENT_PEN_UP, 0, 0, 1, 0, 1, {}},
      {"pen up", PLUGIN_EVENT_PEN_UP, 0, 0, 2, 0, 1, {"mouse up 12,-3"}},
      {"pen move", PLUGIN_EVENT_PEN_MOVE, 0, 0, -1, 0, 1, {"mouse move 12,-3"}},
      {"other", 6, 0, 0, 0, 0, 0, {}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    PluginEvent e = {};
    e.kind = c.kind;
    e.key = c.key;
    e.character = c.character;
    e.button = c.button;
    e.modifiers = c.modifiers;
    e.x = 12;
    // The coordinate arrives as 16 unsigned bits and has to be sign-extended: 0xFFFD is -3, a
    // point above the movie's box. Without this it would be 65533.
    e.y = 0xFFFD;  // 16 bits, signed
    core_.calls.clear();
    host_.log.clear();
    EXPECT_EQ(Flash_HandleEvent(&a_.npp, &e), c.handled);
    EXPECT_EQ(core_.calls, c.core);
    // A handled event asks for the next slice at once; a move sets the
    // pointer the core asks for.
    Strings timers;
    for (const std::string& line : host_.log)
      if (line.rfind("timer", 0) == 0) timers.push_back(line);
    EXPECT_EQ(timers, c.handled ? Strings{"timer 1"} : Strings{});
    if (c.kind == PLUGIN_EVENT_PEN_MOVE) {
      // The pointer shape is set before the timer is asked for, so it is the first line of the
      // log.
      EXPECT_EQ(host_.log.front(), "cursor 90");
    }
  }
  FlashCoreKey key = {};
  PluginEvent shift = {};
  shift.kind = PLUGIN_EVENT_KEY_DOWN;
  // This key becomes code 14. It is filled into both code fields and marked as special, and
  // modifiers 3 set both shift entries.
  shift.key = 0x10026;
  shift.modifiers = 3;
  Flash_KeyToCore(&shift, &key);
  EXPECT_EQ(key.code, 14);
  EXPECT_EQ(key.code_again, 14);
  EXPECT_EQ(key.special, 1);
  EXPECT_EQ(key.shift[0], 1);
  EXPECT_EQ(key.shift[1], 1);
  EXPECT_EQ(key.down, 1);
}

// ---- Painting ----

TEST_F(Glue, PaintingBlitsTheFrameOrFillsWhite) {
  PluginEvent paint = {};
  paint.kind = PLUGIN_EVENT_PAINT;
  paint.rect[0] = 4;
  paint.rect[1] = 6;
  paint.rect[2] = 20;
  paint.rect[3] = 10;
  // No instance data at all: the placeholder without a picture.
  host_.instances.push_back(&none_);
  EXPECT_EQ(Flash_HandleEvent(&none_.npp, &paint), 0);
  EXPECT_EQ(host_.log, Strings{"fill 4,6 20x10 FFFFFF"});
  // A player without pixels: white only.
  Start(&a_);
  // The same white fill as before, but answered with 1, because here a player has handled the
  // paint.
  EXPECT_EQ(Flash_HandleEvent(&a_.npp, &paint), 1);
  EXPECT_EQ(host_.log, Strings{"fill 4,6 20x10 FFFFFF"});
  // Its frame, as it is.
  Window(&a_, 40, 30);
  // Tells the recorder which surface is the frame, so that the log says "frame" for it and "other"
  // for anything else that is blitted.
  glue_.frame = &Player(&a_)->frame->surface;
  EXPECT_EQ(Flash_HandleEvent(&a_.npp, &paint), 1);
  // The source position equals the target position: the frame is laid out like the window, so a
  // partial paint copies the matching part of it.
  EXPECT_EQ(host_.log, Strings{"blit frame format 4 4,6 20x10 from 4,6"});
}

TEST_F(Glue, OnDisplaysOfFormats25To28EveryPaintConvertsTheFrame) {
  struct Case {
    int32_t display;
    const char* blit;
  };
  // The pixel library converts to 25; it refuses 26 from the frame's
  // format, and the frame is drawn as it is.
  const Case cases[] = {{25, "blit other format 25 0,0 40x30 from 0,0"},
                        {26, "blit frame format 1 0,0 40x30 from 0,0"}};
  for (const Case& c : cases) {
    // Set before Start, because the player chooses its frame format from the display when it is
    // made.
    glue_.display_format = c.display;
    // Each display format gets an instance of its own, as the first one already has a player and a
    // frame.
    FakeInstance& instance = c.display == 25 ? a_ : b_;
    Start(&instance);
    EXPECT_EQ(Player(&instance)->frame_format, 1);
    Window(&instance, 40, 30);
    glue_.frame = &Player(&instance)->frame->surface;
    PluginEvent paint = {};
    paint.kind = PLUGIN_EVENT_PAINT;
    paint.rect[2] = 40;
    paint.rect[3] = 30;
    EXPECT_EQ(Flash_HandleEvent(&instance.npp, &paint), 1);
    // The second paint must log the same blit again: the converted picture is made anew each time
    // and does not replace the frame.
    EXPECT_EQ(Flash_HandleEvent(&instance.npp, &paint), 1);
    EXPECT_EQ(host_.log, (Strings{c.blit, c.blit}));
    // Converting leaves the frame itself in format 1, the one the player goes on drawing in.
    EXPECT_EQ(Player(&instance)->frame->surface.format_code, 1);
  }
}

// ---- The movie's requests ----

int32_t Request(NPP, PlatformPlayer* player, void* argument) {
  // Runs inside Flash_RunProtected, as a request made by a movie would. The answer of RequestURL
  // travels back as the result of the entry.
  auto* stream = static_cast<PlatformURLStream*>(argument);
  (void)player;
  return stream->RequestURL();
}

TEST_F(Glue, RequestsChooseTheirBrowserCall) {
  Start(&a_);
  struct Case {
    const char* what;
    const char* url;
    const char* target;
    const char* data;
    int32_t length;
    const char* type;
    uint32_t flags;
    int32_t level;
    int answer;
    Strings log;
    Strings core;
    const char* post;
  };
  const std::string amf(40, '\x02');
  // Data makes a post and no data a get. A length of 0 is measured from the text, so "a=1" sends
  // Content-Length 3, and an empty text falls back to a get. A type with CR or LF is refused,
  // since it would add header lines of its own. A get into level 0 removes that level first.
  // mailto in any letter case goes out without a notification, and an empty URL sends nothing.
  const Case cases[] = {
      {"form post", "http://h/v", nullptr, "a=1", 0, nullptr, 0x80, 0, 1,
       {"post-notify http://h/v (none) 7"}, {},
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1"},
      {"empty post text", "http://h/v", nullptr, "", 0, nullptr, 0x100, 0, 1,
       {"get-notify http://h/v (none) 7"}, {}, nullptr},
      {"amf", "http://h/gw", nullptr, amf.data(), 40, nullptr, 0x200 | 0x80, -1, 1,
       {"post-notify http://h/gw (none) 7"}, {}, nullptr},
      {"own type", "http://h/v", nullptr, "b", 0, "text/plain", 0, -1, 1,
       {"post-notify http://h/v (none) 7"}, {},
       "Content-Type: text/plain\r\nContent-Length: 1\r\n\r\nb"},
      {"type with CR", "http://h/v", nullptr, "a=1", 0, "text/plain\r\nX-A: 1", 0, -1, 0, {}, {},
       nullptr},
      {"type with LF", "http://h/v", nullptr, "a=1", 0, "a\nb", 0, -1, 0, {}, {}, nullptr},
      {"get into level 0", "http://h/m.swf", nullptr, nullptr, 0, nullptr, 0, 0, 1,
       {"get-notify http://h/m.swf (none) 7"}, {"remove level 0"}, nullptr},
      {"mailto", "MailTo:a@b", nullptr, nullptr, 0, nullptr, 0, -1, 1,
       {"get MailTo:a@b (none)"}, {}, nullptr},
      {"mailto with target", "mailto:a@b", "_blank", nullptr, 0, nullptr, 0, -1, 1,
       {"get mailto:a@b _blank"}, {}, nullptr},
      {"no request form", "", nullptr, nullptr, 0, nullptr, 0, -1, 0, {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.log.clear();
    core_.calls.clear();
    glue_.posts.clear();
    // The rows share one player, so the marks left by one request are cleared before the next.
    Player(&a_)->pending_request = 0;
    Player(&a_)->request_in_progress = 0;
    PlatformURLStream stream(Player(&a_), &a_.npp);
    stream.url = const_cast<char*>(c.url);
    stream.target = const_cast<char*>(c.target);
    stream.data = c.data;
    stream.length = c.length;
    stream.content_type = c.type;
    stream.flags = c.flags;
    stream.level = c.level;
    // The identifier is handed to the browser as the notify value, and so it closes the notifying
    // lines of the log.
    stream.id = 7;
    // Starts at a value no row expects, so an answer of 0 is known to have been written.
    int32_t answer = -1;
    ASSERT_EQ(Flash_RunProtected(&a_.npp, Request, &stream, &answer), FLASH_ENTRY_DONE);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(host_.log, c.log);
    EXPECT_EQ(core_.calls, c.core);
    // Only an untargeted request that went out marks the player busy.
    EXPECT_EQ(Player(&a_)->request_in_progress, c.answer == 1 && c.target == nullptr ? 1 : 0);
    if (c.post != nullptr) {
      ASSERT_EQ(glue_.posts.size(), 1u);
      EXPECT_EQ(glue_.posts[0], c.post);
    }
    // This body is built at run time and has no readable text for the table. It must follow the
    // header byte for byte, all 40 of them.
    if (std::string(c.what) == "amf") {
      ASSERT_EQ(glue_.posts.size(), 1u);
      EXPECT_EQ(glue_.posts[0],
                "Content-Type: application/x-amf\r\nContent-Length: 40\r\n\r\n" + amf);
    }
    if (std::string(c.what) == "mailto") {
      // The mailto request goes out without a notify value, so no stream will bring its identifier
      // back. It is left on the player instead.
      EXPECT_EQ(Player(&a_)->pending_request, 7);
    }
  }
}

// ---- Script methods ----

struct ScriptCase {
  // One script call: its arguments as texts, the calls the core should receive, and the type and
  // text of the answer.
  const char* method;
  Strings args;
  Strings core;
  int32_t type;  // of the answer; 0 none
  std::string value;
};

TEST_F(Glue, ScriptMethodsDriveThePlayer) {
  Start(&a_);
  // A starting value for v, which the SetVariable row replaces with 7 before GetVariable reads it.
  glue_.variables["v"] = "old";
  // The order of the rows matters, as they share one player: CurrentFrame answers 2 after
  // GotoFrame 2, Back does nothing once Rewind has gone to 0, and Forward then goes to 1.
  // FlashVersion is 6 * 65536 = 393216. A wrong number of arguments, arguments in the wrong order,
  // a negative frame or an unknown label leave the core alone and give no answer. An unset
  // variable is still asked for, but gives none either.
  const ScriptCase cases[] = {
      {"FlashVersion", {}, {}, PLUGIN_SCRIPT_NUMBER, "393216"},
      {"GotoFrame", {"-1"}, {}, 0, ""},
      {"GotoFrame", {"2"}, {"guard", "goto  2", "unguard"}, 0, ""},
      {"GotoFrame", {"2", "3"}, {}, 0, ""},
      {"CurrentFrame", {}, {}, PLUGIN_SCRIPT_NUMBER, "2"},
      {"Rewind", {}, {"guard", "goto  0", "unguard"}, 0, ""},
      {"Back", {}, {}, 0, ""},
      {"Forward", {}, {"guard", "goto  1", "unguard"}, 0, ""},
      {"TGotoFrame", {"3", "/clip"}, {"goto /clip 3", "run actions", "screen update"}, 0, ""},
      {"TGotoFrame", {"/clip", "3"}, {}, 0, ""},
      {"TGotoLabel", {"/clip", "end"}, {"goto /clip 5", "run actions", "screen update"}, 0, ""},
      {"TGotoLabel", {"/clip", "nowhere"}, {}, 0, ""},
      {"TCurrentFrame", {"/clip"}, {}, PLUGIN_SCRIPT_NUMBER, "5"},
      {"TCurrentFrame", {"/none"}, {}, PLUGIN_SCRIPT_NUMBER, "-1"},
      {"SetVariable", {"v", "7"}, {"guard", "set variable v=7", "unguard"}, 0, ""},
      {"GetVariable", {"v"}, {"guard", "get variable v", "unguard"}, PLUGIN_SCRIPT_STRING, "7"},
      {"GetVariable", {"w"}, {"guard", "get variable w", "unguard"}, 0, ""},
      {"PercentLoaded", {}, {}, PLUGIN_SCRIPT_NUMBER, "0"},
      {"TGetProperty", {"/clip", "4"}, {}, PLUGIN_SCRIPT_STRING, "p4"},
      {"TGetPropertyAsNumber", {"/clip", "2"}, {}, PLUGIN_SCRIPT_NUMBER, "2"},
      {"TSetProperty", {"/clip", "2", "9"}, {"set property /clip 2=9"}, 0, ""},
      {"TCallLabel", {"/clip", "end"}, {"call /clip 5"}, 0, ""},
      {"TCallFrame", {"/clip", "-2"}, {}, 0, ""},
      {"TStopPlay", {"/clip"}, {"stop /clip"}, 0, ""},
      {"IsPlaying", {}, {}, PLUGIN_SCRIPT_NUMBER, "1"},
      {"Pan", {"3", "4", "1"}, {"pan 3,4 mode 0"}, 0, ""},
      {"Zoom", {"50"}, {"zoom 50"}, 0, ""},
      {"LoadMovie", {"1", "next.swf"}, {"guard", "load movie 1 next.swf", "unguard"}, 0, ""},
      {"hoge", {"x"}, {}, 0, ""},
      {"TCurrentLabel", {"/clip"}, {}, 0, ""},
  };
  const PluginScriptTable* table = Flash_ScriptTable();
  ASSERT_EQ(table->method_count, 31);
  ASSERT_EQ(table->property_count, 1);
  EXPECT_STREQ(table->properties[0].name, "yyy");
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.args.size()));
    const PluginScriptMethod* method = nullptr;
    for (int32_t k = 0; k < table->method_count; ++k)
      if (std::strcmp(table->methods[k].name, c.method) == 0) method = &table->methods[k];
    ASSERT_NE(method, nullptr);
    EXPECT_STREQ(method->description, "method UD");
    std::vector<const char*> argv;
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    PluginScriptValue result = {};
    core_.calls.clear();
    // The function returns 0 for bad arguments too, so a script sees a missing answer and not an
    // error.
    EXPECT_EQ(method->function(&a_.npp, c.method, method->description, int32_t(argv.size()),
                               argv.data(), &result),
              0);
    EXPECT_EQ(core_.calls, c.core);
    EXPECT_EQ(result.type, c.type);
    if (result.type == PLUGIN_SCRIPT_NUMBER) {
      EXPECT_EQ(std::to_string(result.value), c.value);
    } else if (result.type == PLUGIN_SCRIPT_STRING) {
      EXPECT_STREQ(reinterpret_cast<const char*>(result.value), c.value.c_str());
      // A text answer is handed over in browser memory, and the caller has to free it with the
      // browser's own memfree.
      Plg_BrowserFuncs()->memfree(reinterpret_cast<void*>(result.value));
    }
  }
  // A known length gives the share loaded, without overflow.
  glue_.total = 4000000000u;
  // A quarter is loaded. Multiplying this count by 100 would not fit in 32 bits, so a plain 32-bit
  // calculation would not give 25.
  glue_.loaded = 1000000000u;
  PluginScriptValue result = {};
  for (int32_t k = 0; k < table->method_count; ++k)
    if (std::strcmp(table->methods[k].name, "PercentLoaded") == 0)
      table->methods[k].function(&a_.npp, "", "", 0, nullptr, &result);
  EXPECT_EQ(result.value, 25);
  // A root the core does not permit to change stays.
  glue_.permitted = 0;
  core_.calls.clear();
  const char* two[] = {"2"};
  table->methods[5].function(&a_.npp, "", "", 1, two, &result);
  // The guard is opened and closed in a pair even when the change is refused, with no call to the
  // core in between.
  EXPECT_EQ(core_.calls, (Strings{"guard", "unguard"}));
}

TEST_F(Glue, ScriptingIsRegisteredThroughVariable100) {
  Start(&a_);
  struct Holder {
    const PluginScriptTable* table = nullptr;
  } holder;
  // The registrar is a pointer with a plain function, so the lambda captures nothing and receives
  // the holder as its first argument.
  PluginScriptRegistrar registrar = {&holder, [](void* h, const PluginScriptTable* table) {
                                       static_cast<Holder*>(h)->table = table;
                                       return int32_t(0);
                                     }};
  EXPECT_EQ(Flash_GetValue(&a_.npp, NPP_VARIABLE_SCRIPTING, &registrar), NPERR_NO_ERROR);
  EXPECT_EQ(holder.table, Flash_ScriptTable());
  // An unknown variable is refused with an error and does not register the table again.
  EXPECT_EQ(Flash_GetValue(&a_.npp, 101, &registrar), NPERR_GENERIC_ERROR);
}

TEST_F(Glue, TheLastInstanceEndingReleasesTheCore) {
  Start(&a_);
  Start(&b_);
  EXPECT_EQ(descriptor_.globals.created, 2);
  // The new-instance hook made the last one current; its end forgets it.
  EXPECT_EQ(Flash_CurrentHostServices()->instance, &b_.npp);
  EXPECT_EQ(Flash_CurrentHostServices()->platform, &host_.platform);
  // b was the current instance, so its end clears that field. The platform table stays, as it
  // belongs to the host and not to the instance.
  EXPECT_EQ(Flash_Destroy(&b_.npp, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(Flash_CurrentHostServices()->instance, nullptr);
  Flash_Tick(&a_.npp);  // the tick hook binds its instance
  EXPECT_EQ(Flash_CurrentHostServices()->instance, &a_.npp);
  EXPECT_EQ(Flash_Destroy(&a_.npp, nullptr), NPERR_NO_ERROR);
  // With no instance left the pools are gone, and the failed mark keeps a new instance from making
  // a player in them until the next global init.
  EXPECT_EQ(descriptor_.globals.pool_set, nullptr);
  EXPECT_EQ(descriptor_.globals.failed, 1u);
  EXPECT_EQ(Flash_CurrentHostServices()->instance, nullptr);
  EXPECT_EQ(Flash_CurrentHostServices()->platform, &host_.platform);
  // The host's shutdown and next init make players again.
  Flash_GlobalShutdown(nullptr, nullptr, &descriptor_.base);
  ASSERT_EQ(Flash_GlobalInit(nullptr, nullptr, &descriptor_.base), 1);
  Start(&c_);
  EXPECT_NE(Player(&c_), nullptr);
}

// The host's global init hook hears the host, the plug-in and its record.
TEST_F(Glue, TheGlobalInitHookHearsTheHost) {
  // SetUp has already run the init with the usual hooks, so it is undone first and can then be run
  // again with the changed ones.
  Flash_GlobalShutdown(nullptr, nullptr, &descriptor_.base);
  // Static, because a lambda used as a plain function pointer cannot capture locals. The values
  // outlast the test, so they are reset before use.
  static PluginHost* heard;
  static PluginDescriptor* heard_record;
  heard = nullptr;
  heard_record = nullptr;
  FlashHostHooks hooks = kFlashHostHooks;
  hooks.global_init = [](PluginHost* host, PluginRecord* plugin, PluginDescriptor* record) {
    heard = host;
    heard_record = record;
    // Passes the call on to the usual hook, so the host's own part of the init still happens.
    return kFlashHostHooks.global_init(host, plugin, record);
  };
  descriptor_.globals.hooks = &hooks;
  PluginHost host;
  ASSERT_EQ(Flash_GlobalInit(&host, nullptr, &descriptor_.base), 1);
  EXPECT_EQ(heard, &host);
  EXPECT_EQ(heard_record, &descriptor_.base);
  Flash_GlobalShutdown(&host, nullptr, &descriptor_.base);
  // The changed hooks are a local of this test, and TearDown would otherwise reach them after they
  // are gone. The init that follows gives TearDown a started plug-in to shut down.
  descriptor_.globals.hooks = &kFlashHostHooks;
  ASSERT_EQ(Flash_GlobalInit(nullptr, nullptr, &descriptor_.base), 1);
}

}  // namespace
