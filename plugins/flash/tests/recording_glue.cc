// The recording core's glue operations and the scripted glue host.

#include "plugins/flash/tests/recording_glue.h"

#include <cstdio>
#include <cstring>

#include "plugins/flash/bitmap.h"
#include "plugins/flash/pools.h"

// Plays the core's glue operations and the glue's host for a test. Core operations log into
// g_core->calls and host actions into g_host->log, while scripted answers are read from g_glue, so
// all three globals must be set before the glue runs. Some calls also leave state that later ones
// use: a registered stream is found again by its identifier, a background colour is what PlayStep
// draws with, and a variable set can be read back.
RecordingGlue* g_glue = nullptr;

namespace {

void Log(const std::string& line) { g_core->calls.push_back(line); }
std::string N(int64_t v) { return std::to_string(v); }

char* PoolText(const std::string& text) {
  // Room for the text and its terminator comes from the instance's pools, so this must run inside
  // an entry. The caller gets a copy of its own, separate from the string kept in g_glue.
  auto* copy = static_cast<char*>(Flash_Alloc(int32_t(text.size() + 1)));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

RecordingTimeline* Of(void* timeline) { return static_cast<RecordingTimeline*>(timeline); }

const char* const kSettings[] = {"", "loop", "scale", "speedlimit", "devicefont", "menu"};

void SetSetting(FlashCorePlayer*, int32_t setting, int32_t value) {
  // The setting number indexes the table directly and must be 0 to 5. Setting 3 with value 1 logs
  // "speedlimit 1".
  Log(std::string(kSettings[setting]) + " " + N(value));
}
void SetPlay(FlashCorePlayer*, int32_t play) { Log(play ? "play" : "stop"); }
void SetBackground(FlashCorePlayer* player, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                   int32_t mode) {
  // Remembered for PlayStep, which draws nothing for a player without an entry here. Red 0x33,
  // green 0x66 and blue 0x99 pack to 0x336699; alpha goes only into the log.
  g_glue->colours[player] = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  Log("background " + N(r) + "," + N(g) + "," + N(b) + "," + N(a) + " mode " + N(mode));
}
void DecodeVariables(FlashCorePlayer*, const char* text, int32_t level, int32_t version) {
  Log(std::string("variables ") + text + " level " + N(level) + " version " + N(version));
}
void SetScriptAccess(FlashCorePlayer*, const char* text) {
  Log(std::string("script access ") + text);
}
int32_t MovieVersion(FlashCorePlayer*) { return g_glue->version; }

intptr_t RegisterStream(FlashCorePlayer*, FlashCoreUrlStream* stream) {
  g_glue->streams.push_back(stream);
  // The size after the push is the index plus one, so the first stream is 1 and 0 is left to mean
  // no stream. Nothing here removes an entry, which keeps identifiers stable after a stream ends.
  return intptr_t(g_glue->streams.size());
}
FlashCoreUrlStream* FindStream(FlashCorePlayer*, intptr_t id) {
  // Identifiers below 1 must be turned away before the subtraction below, where 0 would index in
  // front of the list.
  if (id <= 0 || size_t(id) > g_glue->streams.size()) return nullptr;
  return g_glue->streams[size_t(id) - 1];
}
int32_t IdOf(FlashCoreUrlStream* stream) {
  // Gives the identifier used in the log lines: 0 for a stream that was not registered, and the
  // lower one if it was registered twice.
  for (size_t k = 0; k < g_glue->streams.size(); ++k)
    if (g_glue->streams[k] == stream) return int32_t(k + 1);
  return 0;
}
int OpenStream(FlashCoreUrlStream* stream, const char* url, int32_t level) {
  Log("open " + N(IdOf(stream)) + " " + url + " level " + N(level));
  return 1;
}
void SetStreamUrl(FlashCoreUrlStream* stream, const char* url) {
  Log("stream url " + N(IdOf(stream)) + " " + url);
}
void SetStreamLength(FlashCoreUrlStream* stream, uint32_t total) {
  Log("length " + N(IdOf(stream)) + " " + N(total));
}
int PushStream(void*, intptr_t id, const void* bytes, int32_t length) {
  // An unknown identifier answers 0 and leaves no trace in the log.
  if (id <= 0 || size_t(id) > g_glue->streams.size()) return 0;
  Log("push " + N(id) + " " + N(length));
  // Copied with its length, so zero bytes are kept and the caller may reuse its buffer.
  g_glue->pushed.emplace_back(static_cast<const char*>(bytes), size_t(length));
  return 1;
}
void EndStream(FlashCoreUrlStream* stream, int32_t failed) {
  Log("end " + N(IdOf(stream)) + (failed ? " failed" : " done"));
}
char* RequestText(FlashCorePlayer*, const char* url, int32_t) {
  return *url != 0 ? PoolText(url) : nullptr;
}
void RemoveLevel(FlashCorePlayer*, int32_t level) { Log("remove level " + N(level)); }
uint32_t BytesLoaded(FlashCorePlayer*) { return g_glue->loaded; }
uint32_t TotalLength(FlashCorePlayer*) { return g_glue->total; }

void Housekeeping(FlashCorePlayer*) { Log("housekeeping"); }
void PlayStep(FlashCorePlayer* player) {
  if (g_glue->log_steps) Log("play step");
  // A frame is drawn once into each new set of pixels or size.
  auto* platform = static_cast<PlatformPlayer*>(player);
  auto colour = g_glue->colours.find(player);
  // Draws when the player has a colour and a frame whose pixels or size differ from the last one
  // drawn. The first lookup in drawn creates a key of size -1, which matches no real frame, so the
  // first step draws. Going from 100x50 to 200x50 at the same address draws again, but a new
  // colour alone does not.
  if (colour != g_glue->colours.end() && platform->frame != nullptr &&
      !(g_glue->drawn[player] == Rec_FrameKey(platform->frame))) {
    g_glue->drawn[player] = Rec_FrameKey(platform->frame);
    Rec_DrawFrame(platform, colour->second);
  }
  // Runs on every play step, whether or not a frame was drawn.
  if (g_glue->after_step) g_glue->after_step(platform);
}
void ListStep(void*) {
  if (g_glue->log_steps) Log("list step");
}

void KeyDispatch(FlashCorePlayer* player, const FlashCoreKey* key) {
  Log("key dispatch " + N(key->code));
  // Comes after the log line, so whatever the hook causes is logged behind its key.
  if (g_glue->after_key) g_glue->after_key(player, key);
}
void Mouse(FlashCorePlayer*, int32_t kind, int32_t x, int32_t y) {
  // Any kind other than down and up is logged as "move".
  const char* name = kind == FLASH_MOUSE_DOWN ? "down" : kind == FLASH_MOUSE_UP ? "up" : "move";
  Log(std::string("mouse ") + name + " " + N(x) + "," + N(y));
}
int32_t CursorKind(FlashCorePlayer*) { return g_glue->cursor; }

void* FindTarget(FlashCorePlayer*, const char* path) {
  // A null or empty path means the root. Only the exact text "/clip" finds the other timeline. The
  // pointers returned are what the timeline operations cast back through Of, so those must not be
  // given the null of a failed search.
  if (path == nullptr || *path == 0) return &g_glue->root;
  if (std::strcmp(path, "/clip") == 0) return &g_glue->clip;
  return nullptr;
}
int32_t IsPlaying(void* t) { return Of(t)->playing; }
void SetPlaying(void* t, int32_t play) {
  Of(t)->playing = play;
  Log((play ? "play " : "stop ") + Of(t)->path);
}
int32_t HasFrames(FlashCorePlayer*) { return 1; }
int32_t CurrentFrame(void* t) { return Of(t)->frame; }
void GotoFrame(void* t, int32_t frame) {
  Of(t)->frame = frame;
  Log("goto " + Of(t)->path + " " + N(frame));
}
int32_t FramesLoaded(void* t) { return Of(t)->loaded; }
// The label "end" is frame 5 on any timeline; other labels answer -1.
int32_t FindLabel(void*, const char* label) { return std::strcmp(label, "end") == 0 ? 5 : -1; }
void CallFrame(void* t, int32_t frame) { Log("call " + Of(t)->path + " " + N(frame)); }
int32_t Busy(FlashCorePlayer*) { return g_glue->busy; }
void RunActions(FlashCorePlayer*) { Log("run actions"); }
void Pan(FlashCorePlayer*, int32_t x, int32_t y, int32_t mode) {
  Log("pan " + N(x) + "," + N(y) + " mode " + N(mode));
}
void Zoom(FlashCorePlayer*, int32_t percent) { Log("zoom " + N(percent)); }
void ZoomRect(FlashCorePlayer*, int32_t l, int32_t t, int32_t r, int32_t b) {
  Log("zoom rect " + N(l) + "," + N(t) + "," + N(r) + "," + N(b));
}
void LoadMovie(FlashCorePlayer*, double layer, const char* url) {
  // The layer is cut to a whole number for the log: 2.7 reads as 2.
  Log("load movie " + N(int64_t(layer)) + " " + url);
}
void SetVariable(FlashCorePlayer*, const char* name, const char* value) {
  g_glue->variables[name] = value;
  Log(std::string("set variable ") + name + "=" + value);
}
char* GetVariable(FlashCorePlayer*, const char* name) {
  Log(std::string("get variable ") + name);
  auto found = g_glue->variables.find(name);
  // A name never set answers null, which differs from a variable set to an empty text: that one
  // gives an allocated empty string.
  return found != g_glue->variables.end() ? PoolText(found->second) : nullptr;
}
void SetProperty(void* t, int32_t property, const char* value) {
  Log("set property " + Of(t)->path + " " + N(property) + "=" + value);
}
char* GetProperty(void*, int32_t property) { return PoolText("p" + N(property)); }
// The fraction shows how the caller converts: property 4 answers 4.75, which becomes 4 when cut
// and 5 when rounded. It also differs from the text answer "p4".
double GetPropertyNumber(void*, int32_t property) { return property + 0.75; }
void GuardEnter(FlashCorePlayer*) { Log("guard"); }
void GuardLeave(FlashCorePlayer*) { Log("unguard"); }
int32_t Permitted(FlashCorePlayer*) { return g_glue->permitted; }

// ---- Host ----

NPError GetUrlNotify(NPP, const char* url, const char* target, void* notify) {
  // The notify pointer is logged as a decimal number and not followed, so a test may pass a small
  // made-up value and look for it in the log. The answer is success whatever url_answer says.
  g_host->log.push_back(std::string("get-notify ") + url + " " + (target ? target : "(none)") +
                        " " + N(reinterpret_cast<intptr_t>(notify)));
  return NPERR_NO_ERROR;
}
NPError PostUrlNotify(NPP, const char* url, const char* target, uint32_t length,
                      const char* buffer, uint8_t, void* notify) {
  g_host->log.push_back(std::string("post-notify ") + url + " " + (target ? target : "(none)") +
                        " " + N(reinterpret_cast<intptr_t>(notify)));
  // The log line leaves the body out; it is kept here by length, zero bytes included.
  g_glue->posts.emplace_back(buffer, length);
  return NPERR_NO_ERROR;
}
// The callback is not kept, so no timer fires by itself.
void SetTimer(NPP, int32_t ms, void (*)(NPP)) { g_host->log.push_back("timer " + N(ms)); }
int32_t TimerInterval(NPP) { return g_glue->timer_interval; }
char* BaseUrl(NPP) { return nullptr; }
int32_t DisplayFormat(NPP) { return g_glue->display_format; }
void Blit(NPP, intptr_t, PixelSurface* surface, const Rect* d, int32_t sx, int32_t sy) {
  // Compared by address: "frame" appears only if the test has pointed g_glue->frame at that
  // surface.
  const char* which = surface == g_glue->frame ? "frame" : "other";
  g_host->log.push_back(std::string("blit ") + which + " format " + N(surface->format_code) + " " + N(d->x) + "," +
                        N(d->y) + " " + N(d->width) + "x" + N(d->height) + " from " + N(sx) +
                        "," + N(sy));
}
void Fill(NPP, intptr_t, const Rect* r, uint32_t colour) {
  char hex[16];
  // Padded to six digits, so 0xFF reads "0000FF".
  std::snprintf(hex, sizeof hex, "%06X", colour);
  g_host->log.push_back("fill " + N(r->x) + "," + N(r->y) + " " + N(r->width) + "x" +
                        N(r->height) + " " + hex);
}
PixelSurface* Placeholder(NPP, int32_t number) {
  return number == 1 ? g_glue->placeholder : nullptr;
}

}  // namespace

// Filled by position in the order of FlashCoreGlueFuncs. Several neighbours share a signature,
// such as CurrentFrame and FramesLoaded, so the compiler would not notice some swaps.
const FlashCoreGlueFuncs kRecordingGlue = {
    SetSetting,   SetPlay,      SetBackground, DecodeVariables, SetScriptAccess, MovieVersion,
    RegisterStream, FindStream, OpenStream,    SetStreamUrl,    SetStreamLength, PushStream,
    EndStream,    RequestText,  RemoveLevel,   BytesLoaded,     TotalLength,     Housekeeping,
    PlayStep,     ListStep,     KeyDispatch,   Mouse,           CursorKind,      FindTarget,
    IsPlaying,    SetPlaying,   HasFrames,     CurrentFrame,    GotoFrame,       FramesLoaded,
    FindLabel,    CallFrame,    Busy,          RunActions,      Pan,             Zoom,
    ZoomRect,     LoadMovie,    SetVariable,   GetVariable,     SetProperty,     GetProperty,
    GetPropertyNumber, GuardEnter, GuardLeave, Permitted,
};

const FlashGlueHost kRecordingGlueHost = {GetUrlNotify,  PostUrlNotify, SetTimer,
                                          TimerInterval, BaseUrl,       DisplayFormat,
                                          Blit,          Fill,          Placeholder};

void Rec_InstallGlue(RecordingGlue* glue) {
  // Set before the tables are attached, since their operations read it without a null check.
  // Rec_RemoveGlue detaches first and clears it last for the same reason.
  g_glue = glue;
  Flash_AttachGlueCore(&kRecordingGlue);
  Flash_SetGlueHost(&kRecordingGlueHost);
}

void Rec_RemoveGlue() {
  Flash_AttachGlueCore(nullptr);
  Flash_SetGlueHost(nullptr);
  g_glue = nullptr;
}
