/*
 * Connects an SVG player to the browser's plug-in interface. Window, stream, key and script calls
 * store their data in the instance or pass it to the player and then ask for a timer, so the real
 * work happens later in Plg_SvgService. That runs one player step, sets the next timer or a watch
 * on loads, and invalidates what changed; the resulting paint event reaches Paint, which copies
 * the player's surface to the screen. GlobalInit must have run before an instance can be made,
 * because the instances share the engine it leaves in the descriptor's private word.
 */
#include "plugins/svg_plugin.h"

#include <cstring>
#include <new>
#include <string>

#include "base/mem.h"
#include "base/num_format.h"
#include "engine/font_service.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "plugins/engine_binding.h"
#include "plugins/instance_queries.h"
#include "port/ui/plugin_table.h"
#include "port/ui/ui_table.h"
#include "svg/raster/results.h"
#include "svg/view_machine.h"

namespace {

// The delay that stands for no service wanted; it has to be tested before a delay is clamped or
// passed to the timer.
constexpr int32_t kNever = 0x7FFFFFFF;
constexpr int32_t kSettingTimeSlice = 111;
constexpr uint32_t kFocusColour = 0xFF8080;
constexpr uint32_t kWhite = 0xFFFFFF;

// The document's bytes as the stream delivers them.
struct StreamSource {
  // Must stay first: the fetch callbacks receive a pointer to this base and cast it back to
  // StreamSource to reach the owner.
  SvgDataSource base;
  SvgPluginInstance* owner;
};

}  // namespace

// The state behind one npp. Putting another member before the player would break the cast in
// InstanceOfPlayer.
struct SvgPluginInstance {
  SvgPlayer player;
  NPP npp = nullptr;
  StreamSource source = {};
  // Grows with each Write and is emptied by NewStream; the player reads it through SourceDescribe.
  std::string bytes;
  // A reference owned by the instance, released when a new stream replaces it and in Destroy.
  StrAtom url = nullptr;
  // NewStream sets it to receiving and DestroyStream to complete or failed; SourcePoll turns it
  // into the answer the player gets.
  int32_t status = SVG_LOAD_NEW;
  uint32_t load_progress = 0;  // the awaited loads' progress when the player went to wait
};

namespace {

SvgPluginInstance* InstanceOf(NPP npp) {
  // New sets pdata and Destroy clears it, so a call arriving after Destroy finds null and is
  // turned away by the callers.
  return npp ? static_cast<SvgPluginInstance*>(npp->pdata) : nullptr;
}

SvgPluginInstance* InstanceOfPlayer(SvgPlayer* player) {
  // The player is the instance's first member.
  return reinterpret_cast<SvgPluginInstance*>(player);
}

// ---- The stream as a data source ----

void SourceRelease(SvgDataSource*) {}  // the bytes are the instance's

// The view lends the instance's own buffer and copies nothing. A later Write may move the string's
// storage, so the pointer must be fetched again after more bytes arrive.
void SourceDescribe(SvgDataSource* source, SvgFetchView* out) {
  SvgPluginInstance* i = reinterpret_cast<StreamSource*>(source)->owner;
  out->url = i->url;
  out->data = i->bytes.empty() ? nullptr : reinterpret_cast<const uint8_t*>(i->bytes.data());
  out->length = int32_t(i->bytes.size());
  out->mime_type = SVG_MIME_SVG;
  out->charset = -2;
  out->status = i->status;
}

void SourceReleaseData(SvgDataSource*) {}

int SourcePoll(SvgDataSource* source) {
  // A stream not yet started and one still receiving both answer that the data comes later.
  switch (reinterpret_cast<StreamSource*>(source)->owner->status) {
    case SVG_LOAD_COMPLETE:
      return 0;
    case SVG_LOAD_FAILED:
      return SVG_FAILED;
    default:
      return SVG_LATER;
  }
}

// One table serves all instances: it holds no state, and each callback finds its instance through
// the source pointer it is given.
SvgFetchTable g_stream_table = {SourceRelease, SourceDescribe, SourceReleaseData, SourcePoll,
                                nullptr, 0, nullptr};

// ---- Host services ----

const intptr_t* Services() { return Plg_ServicesTable(); }

// The slot is a bare word, so the function type written here has to match SetTimer in the services
// table exactly. The host keeps one timer per instance, and a new delay therefore replaces the one
// pending.
void ScheduleService(NPP npp, int32_t delay) {
  using SetTimerFn = uint32_t (*)(NPP, int32_t, void (*)(NPP));
  reinterpret_cast<SetTimerFn>(Services()[PLUGIN_SERVICE_SET_TIMER])(npp, delay, Plg_SvgService);
}

// Removes both ways a service can come about, the timer and the watch on loads.
void ClearService(NPP npp) {
  using ClearTimerFn = void (*)(NPP);
  reinterpret_cast<ClearTimerFn>(Services()[PLUGIN_SERVICE_CLEAR_TIMER])(npp);
  Plg_WakeInstanceWhen(npp, nullptr, nullptr);
}

// Whether bytes, a type or the end of a load the player waits for came
// since it went to wait.
bool LoadsMoved(NPP npp) {
  SvgPluginInstance* i = InstanceOf(npp);
  // Compares with the progress Plg_SvgService saved when it set the watch. A missing instance
  // counts as moved, and the service then returns at once.
  return i == nullptr || Svg_PlayerLoadProgress(&i->player) != i->load_progress;
}

bool PlatformOps(NPP npp, PluginPlatformOps* out) {
  using TableFn = void* (*)(NPP);
  auto* table = static_cast<PluginPlatformTable*>(
      reinterpret_cast<TableFn>(Services()[PLUGIN_SERVICE_PLATFORM_TABLE])(npp));
  // On false the output is left as it was, so callers must test the result before they use it.
  if (table == nullptr) return false;
  *out = Port_PluginOps(table);
  return true;
}

void InvalidateDirty(NPP npp, const Rect* rect) {
  Plg_InvalidateRect(npp, Plg_GetInstanceNativeWindow(npp), rect);
}

// Backspace and Escape belong to the browser: the keyboard focus goes back
// to the page of the instance's frame.
void ReleaseKey(NPP npp) {
  FrameRecord* frame = Plg_GetInstanceFrame(npp);
  PluginPlatformOps ops;
  // Does nothing if the frame, the platform table or the focus function is missing; HandleEvent
  // reports the key as taken even so.
  if (frame == nullptr || !PlatformOps(npp, &ops) || ops.focus_window == nullptr) return;
  ops.focus_window(reinterpret_cast<intptr_t>(frame->drawing_target), nullptr);
}

// Whether any of the instance's area shows in its frame's view: a drawing
// scrolled out of sight is not serviced until a window change, key or paint
// wakes it again.
bool IsVisible(NPP npp) {
  PluginInstance* instance = Plg_InstanceOfNpp(npp);
  Rect shown;
  return instance != nullptr &&
         Plg_VisibleInstanceRect(Plg_GetInstanceFrame(npp), instance, nullptr, &shown) == 1;
}

void FillRect(NPP npp, intptr_t target, const Rect* rect, uint32_t colour) {
  Plg_FillRect(npp, 0, reinterpret_cast<HDC>(target), rect, colour);
}

// The player's surface handed to the host's blit: 5-5-5 pixels with an
// opacity bit are shown as the display's 5-5-5 format, others as they are.
void Blit(NPP npp, intptr_t target, SvgPlayer* player, const Rect* rect) {
  PixelSurface* surface = &player->surface;
  uint8_t* pixels = Pix_Lock(surface, nullptr, nullptr);
  if (pixels == nullptr) return;
  // A second surface header over the same pixels, so the format is relabelled without copying. It
  // is terminated before the player's surface is unlocked, because it borrows that memory.
  PixelSurface shown;
  Pix_InitSurface(&shown, surface->registry);
  Pix_SetFormat(&shown, surface->format_code == PIX_FMT_ARGB1555 ? PIX_FMT_TRGB1555
                                                                  : surface->format_code);
  Pix_SetSize(&shown, surface->width, surface->height);
  Pix_AttachPixels(&shown, pixels, nullptr, nullptr);
  // The rectangle gives the part to copy and also its place on the target, so the drawing is
  // neither moved nor scaled.
  Plg_BlitSurface(npp, 0, reinterpret_cast<HDC>(target), &shown, rect, rect->x, rect->y);
  Pix_TermSurface(&shown);
  Pix_Unlock(surface);
}

void Paint(NPP npp, intptr_t target, const Rect* rect) {
  SvgPluginInstance* i = InstanceOf(npp);
  SvgPlayer* player = &i->player;
  // The exposed area joins what was already dirty, and a single copy serves both.
  Svg_PlayerAddDirty(player, rect);
  // The surface is copied only when there is a presentation and no paint rectangle is pending.
  // Otherwise the area is filled with white and the dirty area is kept, so that a later paint
  // still copies it.
  if (player->presentation != nullptr && Rect_IsEmpty(&player->paint_rect)) {
    Rect dirty;
    Svg_PlayerGetDirty(player, &dirty);
    Rect window{0, 0, player->width, player->height};
    Rect shown;
    // The dirty area may reach beyond the window, so only the part inside is copied.
    if (Rect_Intersect(&dirty, &window, &shown)) Blit(npp, target, player, &shown);
    Svg_PlayerClearDirty(player);
    Rect box;
    // The focus frame is drawn straight on the target and never enters the player's surface. For a
    // box of {10, 10, 20, 5} the bottom edge lies at y 14 and the right edge at x 29, both inside
    // the box.
    if (Svg_PlayerFocusBox(player, &box) == 0 && !Rect_IsEmpty(&box)) {
      const Rect edges[4] = {{box.x, box.y, box.width, 1},
                             {box.x, box.y + box.height - 1, box.width, 1},
                             {box.x, box.y, 1, box.height},
                             {box.x + box.width - 1, box.y, 1, box.height}};
      for (const Rect& edge : edges) FillRect(npp, target, &edge, kFocusColour);
      // The next copy takes the frame away again.
      Svg_PlayerAddDirty(player, &box);
    }
  } else {
    FillRect(npp, target, rect, kWhite);
  }
  const int32_t delay = Svg_PlayerNextServiceDelay(player);
  // A due time of 0 or less becomes 1, so a paint does not ask for a service with no delay at all.
  if (delay != kNever) ScheduleService(npp, delay < 1 ? 1 : delay);
}

// ---- Callbacks of the player ----

int OpenUrl(SvgPlayer* player, StrAtom url, StrAtom target) {
  SvgPluginInstance* i = InstanceOfPlayer(player);
  const NPNetscapeFuncs* browser = Plg_BrowserFuncs();
  if (browser == nullptr || i->npp == nullptr || url == nullptr) return 0;
  // The atom's text is copied by its length, which gives geturl a terminated string. A link
  // without a target opens in _self, and the result is 0 whether or not the browser was called.
  const std::string text(Str_AtomText(url), size_t(Str_AtomLength(url)));
  const std::string where =
      target ? std::string(Str_AtomText(target), size_t(Str_AtomLength(target))) : "_self";
  browser->geturl(i->npp, text.c_str(), where.c_str());
  return 0;
}

void FocusUpDown(SvgPlayer* player, bool down) {
  if (player->presentation == nullptr) return;
  // Zero means no element: a focus of 0 is passed on as it is, and a next that stays 0 leads to
  // the pan below.
  CellRef focus = 0, next = 0;
  Svg_PresentationFocused(player->presentation, &focus);
  if (down) {
    Svg_PresentationNextFocusable(player->presentation, focus, &next);
  } else {
    Svg_PresentationPreviousFocusable(player->presentation, focus, &next);
  }
  GeoRect box{};
  if (next != 0 && Svg_PresentationElementBox(player->presentation, next, &box) == 0) {
    const Rect r{box.x, box.y, box.width, box.height};
    const Rect window{0, 0, player->width, player->height};
    Rect meet;
    // The focus moves only to an element that shows at least partly in the window. One wholly
    // outside leaves the focus where it is and pans by 50, so repeated presses bring it into
    // reach.
    if (Rect_Intersect(&r, &window, &meet)) {
      Svg_PlayerRestartPass(player);
      Svg_PlayerSetFocus(player, next);
      Svg_PlayerScrollIntoView(player, &r);
      return;
    }
  }
  Svg_PlayerPan(player, 0, down ? 50 : -50);
}

// ---- Global life ----

int32_t SettingOr(EngineInstance* engine, int32_t id, int32_t fallback) {
  const intptr_t value = engine->applied[id];
  // Zero and negative values count as not set. The id indexes the applied settings directly and
  // must lie within them.
  return value > 0 ? int32_t(value) : fallback;
}

// The format the display shows opaque pictures in: the drawing is painted
// in that family, so that its copy to the screen converts no pixel.
int32_t DisplayFormatOf(const EngineInstance* engine) {
  return engine->pages.formats.display_format[PIX_FMT_TRGB32];
}

int GlobalInit(PluginHost* host, PluginRecord*, PluginDescriptor* record) {
  auto* engine = static_cast<EngineInstance*>(host->engine);
  if (engine == nullptr) return 0;
  // The cast relies on two things: the record was registered by Plg_RegisterSvgPluginAs as part of
  // the larger descriptor, and the base is its first member.
  auto* d = reinterpret_cast<SvgPluginDescriptor*>(record);
  // Zeroed memory means that the fields not set below start out as 0 or null.
  auto* globals =
      static_cast<SvgPluginGlobals*>(Mem_AllocZeroed(int32_t(sizeof(SvgPluginGlobals))));
  if (globals == nullptr) return 0;
  globals->engine = Svg_EngineNew();
  if (globals->engine == nullptr) {
    Mem_Free(globals);
    return 0;
  }
  SvgEngine* svg = globals->engine;
  globals->registry = &engine->pages.pixels;
  Svg_EngineSetLoader(svg, &engine->loader_context, &engine->schemes);
  Svg_EngineSetPageServices(svg, globals->registry);
  Svg_EngineSetTextFuncs(svg, const_cast<FontServiceFuncs*>(d->text_funcs));
  Img_InitFormatTable(&d->formats, globals->registry);
  // Has to follow Img_InitFormatTable, whose entries it partly overrides with formats of the
  // display's family.
  Plg_SvgSetImageDisplayFormats(&d->formats, DisplayFormatOf(engine));
  Svg_EngineSetImageFormats(svg, &d->formats);
  globals->constrain_pan = 1;
  globals->open_url = OpenUrl;
  globals->key_command = Plg_SvgKeyCommand;
  // Pairs image type numbers with the decoders the browser engine already has, so pictures inside
  // a drawing use the same ones.
  const struct {
    int32_t type;
    const ImageDecoderFuncs* funcs;
  } decoders[] = {{14, &engine->gif.funcs}, {15, &engine->jpeg}, {17, &engine->png},
                  {19, &engine->mng.funcs}, {37, &engine->wbmp}, {18, &engine->bmp}};
  for (const auto& entry : decoders) {
    // One refused decoder fails the whole start: the engine is freed before the globals, and the
    // private word has not been set yet.
    if (!Svg_EngineAddDecoder(svg, entry.type, entry.funcs)) {
      Svg_EngineFree(svg);
      Mem_Free(globals);
      return 0;
    }
  }
  SvgSettings settings;
  Svg_EngineGetSettings(svg, &settings);
  const int32_t group = engine->derived.script_group;
  settings.words[SVG_SETTING_SCRIPT_GROUP] = group;
  // Groups 0 to 15 choose text charset 31 and any other chooses -1: group 7 gives 31, group 16
  // gives -1.
  settings.words[SVG_SETTING_TEXT_CHARSET] = group >= 0 && group <= 15 ? 31 : -1;
  const int32_t slice = SettingOr(engine, kSettingTimeSlice, 100);
  // All the budget words in this range get the same time slice, 100 unless the browser's setting
  // is positive.
  for (int32_t w = SVG_SETTING_BUDGET; w <= SVG_SETTING_PAINT_BUDGET; ++w) settings.words[w] = slice;
  Svg_EngineSetSettings(svg, &settings);
  Svg_ViewInstall(svg);
  // Stored last, so that New and GlobalShutdown see either finished globals or nothing.
  record->private_word = reinterpret_cast<intptr_t>(globals);
  return 1;
}

void GlobalShutdown(PluginHost*, PluginRecord*, PluginDescriptor* record) {
  auto* globals = reinterpret_cast<SvgPluginGlobals*>(record->private_word);
  // Null when the start failed or the shutdown has already run, since the word is zeroed below.
  if (globals == nullptr) return;
  Svg_EngineFree(globals->engine);
  Mem_Free(globals);
  record->private_word = 0;
}

SvgPluginGlobals* GlobalsOf(NPP npp) {
  using PrivateWordFn = intptr_t (*)(NPP);
  // Reads through the host's service the word that GlobalInit stored in the descriptor; it is null
  // before that.
  return reinterpret_cast<SvgPluginGlobals*>(
      reinterpret_cast<PrivateWordFn>(Services()[PLUGIN_SERVICE_PRIVATE_WORD])(npp));
}

// ---- NPP entry points ----

NPError New(NPMIMEType, NPP npp, uint16_t, int16_t, char**, char**, NPSavedData*) {
  SvgPluginGlobals* globals = GlobalsOf(npp);
  if (globals == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  auto* i = new (std::nothrow) SvgPluginInstance();
  if (i == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  npp->pdata = i;
  i->npp = npp;
  // The owner link must be in place before NewStream opens the player on this source, as the
  // callbacks follow it without a test.
  i->source = StreamSource{{&g_stream_table}, i};
  if (const NPNetscapeFuncs* browser = Plg_BrowserFuncs())
    browser->setvalue(npp, NPN_VARIABLE_WINDOWLESS, reinterpret_cast<void*>(1));
  const EngineInstance* engine = Plg_GetEngineInstance(npp);
  if (engine == nullptr) {
    // Cleared before the delete, so that later calls on this npp find no instance instead of freed
    // memory.
    npp->pdata = nullptr;
    delete i;
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  // Comes after the last failing exit, so the error path above has no player to terminate.
  Svg_PlayerInit(&i->player, globals, Plg_SvgDisplayFormat(DisplayFormatOf(engine)));
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP npp, NPSavedData**) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr) return NPERR_NO_ERROR;
  i->npp = npp;
  // The timer and the watch go first, as both would call Plg_SvgService. The player is then
  // terminated while the bytes and the URL it reads through its source still exist; those go last.
  ClearService(npp);
  Svg_PlayerTerm(&i->player);
  if (i->url) Str_AtomRelease(i->url);
  delete i;
  npp->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP npp, NPWindow* window) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || window == nullptr) return NPERR_GENERIC_ERROR;
  // Refreshed by the entry points that reach the instance, because OpenUrl starts from the player
  // and has only this stored copy.
  i->npp = npp;
  if (!Svg_PlayerSetWindowSize(&i->player, int32_t(window->width), int32_t(window->height)))
    return NPERR_OUT_OF_MEMORY_ERROR;
  // A delay of 0 leaves the work to Plg_SvgService, outside the host's call.
  ScheduleService(npp, 0);
  return NPERR_NO_ERROR;
}

NPError NewStream(NPP npp, NPMIMEType, NPStream* stream, uint8_t, uint16_t* stype) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || stream == nullptr) return NPERR_GENERIC_ERROR;
  i->npp = npp;
  if (stype) *stype = NP_NORMAL;
  // One document at a time: a new stream replaces the last.
  Svg_PlayerClose(&i->player);
  // Only after the player has been closed: an open one could still read these bytes through the
  // source.
  i->bytes.clear();
  if (i->url) Str_AtomRelease(i->url);
  i->url = Str_AtomFromCStr(stream->url ? stream->url : "");
  i->status = SVG_LOAD_RECEIVING;
  // Opened before any byte has come. The poll answers that data comes later until DestroyStream,
  // so the player can work on a document still arriving.
  if (i->url == nullptr || !Svg_PlayerOpen(&i->player, &i->source.base))
    return NPERR_OUT_OF_MEMORY_ERROR;
  // The presentation belongs to the player just opened, so this cannot be done earlier.
  if (FrameRecord* frame = Plg_GetInstanceFrame(npp))
    Svg_PresentationSetTextContext(i->player.presentation, frame);
  ScheduleService(npp, 0);
  return NPERR_NO_ERROR;
}

NPError DestroyStream(NPP npp, NPStream*, NPReason reason) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr) return NPERR_NO_ERROR;
  i->npp = npp;
  // Any reason other than a normal end counts as a failed load. The bytes received so far stay in
  // the buffer, and the scheduled service lets the player see the new status.
  i->status = reason == NPRES_DONE ? SVG_LOAD_COMPLETE : SVG_LOAD_FAILED;
  ScheduleService(npp, 0);
  return NPERR_NO_ERROR;
}

// The bytes came with the writes: the data is only locked and let go.
void StreamAsFile(NPP npp, NPStream* stream, const char*) {
  using LockFn = const void* (*)(NPP, NPStream*, int32_t*);
  using UnlockFn = void (*)(NPP, NPStream*);
  int32_t length = 0;
  reinterpret_cast<LockFn>(Services()[PLUGIN_SERVICE_LOCK_STREAM])(npp, stream, &length);
  reinterpret_cast<UnlockFn>(Services()[PLUGIN_SERVICE_UNLOCK_STREAM])(npp, stream);
}

// A constant 65536 bytes, since the buffer grows as needed. It is an offer and not a limit: Write
// takes whatever length it is given.
int32_t WriteReady(NPP, NPStream*) { return 0x10000; }

int32_t Write(NPP npp, NPStream*, int32_t, int32_t len, void* buffer) {
  SvgPluginInstance* i = InstanceOf(npp);
  // In the plug-in interface a negative count tells the browser to give up the stream. The offset
  // parameter is not read, so the document is simply the buffers in the order they arrive.
  if (i == nullptr || len < 0 || buffer == nullptr) return -1;
  i->npp = npp;
  // The exception must not pass into the host that made the call. A failed append leaves the bytes
  // received earlier unchanged.
  try {
    i->bytes.append(static_cast<const char*>(buffer), size_t(len));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  ScheduleService(npp, 0);
  return len;
}

int16_t HandleEvent(NPP npp, void* data) {
  SvgPluginInstance* i = InstanceOf(npp);
  auto* event = static_cast<PluginEvent*>(data);
  if (i == nullptr || event == nullptr) return 0;
  i->npp = npp;
  switch (event->kind) {
    case PLUGIN_EVENT_KEY_DOWN: {
      if (event->key == 0x10008 || event->key == 0x1001B) {
        ReleaseKey(npp);
        return 1;
      }
      // Kind 1 is the only kind Plg_SvgKeyCommand acts on.
      const SvgKeyEvent key{1, event->key};
      const int result = Svg_PlayerDispatchKey(&i->player, &key);
      ScheduleService(npp, 0);
      // The player answers 0 for a key it has dealt with, while the host expects 1, so the sense
      // is turned round. The service is asked for in both cases.
      return result == 0 ? 1 : 0;
    }
    case PLUGIN_EVENT_PEN_DOWN:
      return 1;  // the drawing takes no pointer input
    case PLUGIN_EVENT_PAINT: {
      const Rect rect{event->rect[0], event->rect[1], event->rect[2], event->rect[3]};
      Paint(npp, event->target, &rect);
      return 1;
    }
    default:
      return 0;
  }
}

// ---- Script methods ----

int32_t ParseDecimal(const char* text) {
  return Num_ParseInt(text, int32_t(std::strlen(text)), nullptr, nullptr, 10, nullptr);
}

template <int Count>
bool Takes(int32_t argc) {
  // The count must match exactly. A call with another number of arguments does nothing and still
  // returns 0, so the script gets no error.
  return argc == Count;
}

// Ends the script methods that change the player: the change is worked out and shown by the
// service that follows.
void Done(NPP npp) { ScheduleService(npp, 0); }

int32_t MethodNothing(NPP, const char*, const char*, int32_t, const char* const*,
                      PluginScriptValue*) {
  // Bound to start, pause and seek, so that scripts may call them without an error although they
  // have no effect.
  return 0;
}

int32_t MethodBegin(NPP npp, const char*, const char*, int32_t argc, const char* const* argv,
                    PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<1>(argc)) return 0;
  // The argument is an element's id, passed with its length. Whether such an element was found is
  // not reported to the script.
  Svg_PlayerBeginElement(&i->player, argv[0], int32_t(std::strlen(argv[0])));
  Done(npp);
  return 0;
}

int32_t MethodEnd(NPP npp, const char*, const char*, int32_t argc, const char* const* argv,
                  PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<1>(argc)) return 0;
  Svg_PlayerEndElement(&i->player, argv[0], int32_t(std::strlen(argv[0])));
  Done(npp);
  return 0;
}

int32_t MethodScale(NPP npp, const char*, const char*, int32_t argc, const char* const* argv,
                    PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<1>(argc)) return 0;
  // Reaches the same zoom call the keys use with 80 and 125, so those numbers give a script the
  // same steps.
  Svg_PlayerZoom(&i->player, ParseDecimal(argv[0]));
  Done(npp);
  return 0;
}

int32_t MethodRotate(NPP npp, const char*, const char*, int32_t argc, const char* const* argv,
                     PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<1>(argc)) return 0;
  // The same call the rotation keys make with -45 and 45.
  Svg_PlayerRotate(&i->player, ParseDecimal(argv[0]));
  Done(npp);
  return 0;
}

int32_t MethodTranslate(NPP npp, const char*, const char*, int32_t argc, const char* const* argv,
                        PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<2>(argc)) return 0;
  // The first argument is the horizontal distance and the second the vertical, in the order the
  // pan keys use.
  Svg_PlayerPan(&i->player, ParseDecimal(argv[0]), ParseDecimal(argv[1]));
  Done(npp);
  return 0;
}

int32_t MethodIdentity(NPP npp, const char*, const char*, int32_t argc, const char* const*,
                       PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<0>(argc)) return 0;
  Svg_PlayerResetView(&i->player);
  Done(npp);
  return 0;
}

int32_t MethodNext(NPP npp, const char*, const char*, int32_t argc, const char* const*,
                   PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<0>(argc)) return 0;
  Svg_PlayerFocusNext(&i->player);
  Done(npp);
  return 0;
}

int32_t MethodPrevious(NPP npp, const char*, const char*, int32_t argc, const char* const*,
                       PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<0>(argc)) return 0;
  Svg_PlayerFocusPrevious(&i->player);
  Done(npp);
  return 0;
}

int32_t MethodActivate(NPP npp, const char*, const char*, int32_t argc, const char* const*,
                       PluginScriptValue*) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr || !Takes<0>(argc)) return 0;
  // Sends a made-up key press through the same dispatch as a real one, so a script and a key
  // activate the focused element in the same way. The result is dropped.
  const SvgKeyEvent key{1, 0x1000A};
  Svg_PlayerDispatchKey(&i->player, &key);
  Done(npp);
  return 0;
}

// The names are what scripts call. An entry added or removed here also needs a new count in
// kScripting, which is written by hand.
const PluginScriptMethod kMethods[] = {
    {"start", MethodNothing, "method start"},
    {"pause", MethodNothing, "method pause"},
    {"seek", MethodNothing, "method seek"},
    {"beginElementById", MethodBegin, "method beginElementById"},
    {"endElementById", MethodEnd, "method endElementById"},
    {"scale", MethodScale, "method scale"},
    {"rotate", MethodRotate, "method rotate"},
    {"translate", MethodTranslate, "method translate"},
    {"identity", MethodIdentity, "method identity"},
    {"next", MethodNext, "method next"},
    {"previous", MethodPrevious, "method previous"},
    {"activate", MethodActivate, "method activate"},
};
const PluginScriptTable kScripting = {12, kMethods, 0, nullptr, "object userdata"};

NPError GetValue(NPP, int32_t variable, void* value) {
  // Answered with a null pointer and success. Other variables not known here also report success
  // but leave the value untouched, so success alone does not mean that something was stored.
  if (variable == 1) {
    if (value) *static_cast<void**>(value) = nullptr;
    return NPERR_NO_ERROR;
  }
  if (variable != NPP_VARIABLE_SCRIPTING || value == nullptr) return NPERR_NO_ERROR;
  auto* registrar = static_cast<PluginScriptRegistrar*>(value);
  // The registrar gets the address of a constant table, which stays valid for as long as this code
  // is loaded.
  return registrar->register_table(registrar->holder, &kScripting) == 0
             ? NPERR_NO_ERROR
             : NPERR_OUT_OF_MEMORY_ERROR;
}

}  // namespace

SvgPlayer* Plg_SvgPlayerOf(NPP npp) {
  SvgPluginInstance* i = InstanceOf(npp);
  return i ? &i->player : nullptr;
}

int32_t Plg_SvgDisplayFormat(int32_t display) {
  // The player paints a 5-5-5 display in the variant with an opacity bit, and Blit changes the
  // label back when it copies. Other formats pass through unchanged.
  return display == PIX_FMT_TRGB1555 ? PIX_FMT_ARGB1555 : display;
}

void Plg_SvgSetImageDisplayFormats(ImageFormatTable* table, int32_t display) {
  int32_t opaque, keyed;
  // Switching on the translated format lets a TRGB1555 display use the ARGB1555 case. A format not
  // listed leaves the table as it was initialised.
  switch (Plg_SvgDisplayFormat(display)) {
    case PIX_FMT_TRGB32:
    case PIX_FMT_TRGB32_KEYED:
      opaque = PIX_FMT_TRGB32, keyed = PIX_FMT_TRGB32_KEYED;
      break;
    case PIX_FMT_RGB565:
    case PIX_FMT_RGB565_PLANE:
    case PIX_FMT_RGB565_GKEY:
      opaque = PIX_FMT_RGB565, keyed = PIX_FMT_RGB565_PLANE;
      break;
    case PIX_FMT_RGB444:
    case 12:  // a 4-4-4 display of the other code
      opaque = PIX_FMT_RGB444, keyed = PIX_FMT_RGB444_PLANE;
      break;
    case PIX_FMT_ARGB1555:
      opaque = PIX_FMT_ARGB1555, keyed = PIX_FMT_ARGB1555_PLANE;
      break;
    default:
      return;
  }
  // Entries 1 and 14 take the opaque format, 2 and 15 the one for pictures with transparency: an
  // RGB565 display gives RGB565 and RGB565_PLANE.
  Img_SetTableEntry(table, 1, opaque);
  Img_SetTableEntry(table, 2, keyed);
  Img_SetTableEntry(table, 14, opaque);
  Img_SetTableEntry(table, 15, keyed);
}

int Plg_SvgKeyCommand(SvgPlayer* player, const SvgKeyEvent* event) {
  // The player first decides whether the key is a shortcut at all. The function returns 0 on every
  // path, so its result does not tell whether a command ran.
  if (Svg_PlayerKeyToShortcut(player, event) == 0 || event->kind != 1) return 0;
  switch (event->code) {
    case 0x10009:
      Svg_PlayerFocusNext(player);
      break;
    case 0x10050:
      Svg_PlayerFocusPrevious(player);
      break;
    case 0x10026:
    case 0x10062:
      // Up and down try to move the focus first and pan only when no visible element is next; left
      // and right always pan.
      FocusUpDown(player, false);
      break;
    case 0x10028:
    case 0x10068:
      FocusUpDown(player, true);
      break;
    case 0x10025:
    case 0x10066:
      Svg_PlayerPan(player, -50, 0);
      break;
    case 0x10027:
    case 0x10064:
      Svg_PlayerPan(player, 50, 0);
      break;
    case 0x10049:
    case 0x10061:
      // Read as percentages, 80 and 125 are reciprocal (0.80 times 1.25 is 1), so one step out and
      // one step in cancel out.
      Svg_PlayerZoom(player, 80);
      break;
    case 0x1004F:
    case 0x10063:
      Svg_PlayerZoom(player, 125);
      break;
    case 0x1004C:
    case 0x10067:
      // Eight steps of 45 in one direction make a full turn.
      Svg_PlayerRotate(player, -45);
      break;
    case 0x10052:
    case 0x10069:
      Svg_PlayerRotate(player, 45);
      break;
    case 0x10060:
    case 0x10065:
      Svg_PlayerResetView(player);
      break;
    default:
      break;
  }
  return 0;
}

void Plg_SvgService(NPP npp) {
  SvgPluginInstance* i = InstanceOf(npp);
  if (i == nullptr) return;
  i->npp = npp;
  // Whatever brought this call about is cancelled first, so the only timer or watch left
  // afterwards is the one chosen below.
  ClearService(npp);
  SvgPlayer* player = &i->player;
  // Returning here leaves no timer set, so a hidden or empty drawing uses no time.
  if (player->presentation == nullptr || !IsVisible(npp)) return;
  const int result = Svg_PlayerStep(player);
  // Stays like this when nothing below asks for a timer, which is the condition for watching loads
  // instead.
  int32_t delay = kNever;
  if (result == SVG_LATER) {
    // The delay is held between 1 and 300: 0 becomes 1 and 5000 becomes 300. No delay at all
    // becomes 300 too, unless the player is waiting for data, when it is kept and no timer is set.
    delay = Svg_PlayerNextServiceDelay(player);
    // Bytes of the stream come with Write and its end with DestroyStream,
    // both of which ask for a service, and loads over the engine's loader
    // are watched in each service pass: waiting for them needs no timer.
    if (delay != kNever || !Svg_PlayerWaitsForData(player))
      delay = delay < 1 ? 1 : delay > 300 ? 300 : delay;
  } else if (result == SVG_OUT_OF_TIME) {
    // The step used up its budget with work left, so it goes on as soon as possible; returning in
    // between gives the host its turn.
    delay = 0;
  } else if (result == 0) {
    // The step is finished, and the next one is due when the player says. There is no upper bound
    // here, unlike the waiting case.
    delay = Svg_PlayerNextServiceDelay(player);
    if (delay != kNever && delay < 1) delay = 1;
  } else {
    // Any other result is a failure: the document is closed, and the delay stays at never, so it
    // is not tried again.
    Svg_PlayerClose(player);
  }
  if (delay != kNever) {
    ScheduleService(npp, delay);
  } else if (Svg_PlayerWatchedLoads(player) > 0) {
    // Saved before the watch is set, because LoadsMoved compares against it; an old value would
    // make the watch fire at once.
    i->load_progress = Svg_PlayerLoadProgress(player);
    Plg_WakeInstanceWhen(npp, LoadsMoved, Plg_SvgService);
  }
  Rect dirty;
  Svg_PlayerGetDirty(player, &dirty);
  // Nothing is invalidated while a paint rectangle is pending, as Paint would only fill the area
  // with white. The dirty area is kept by the player for a later pass.
  if (!Rect_IsEmpty(&dirty) && Rect_IsEmpty(&player->paint_rect)) InvalidateDirty(npp, &dirty);
}

int Plg_RegisterSvgPluginAs(PluginHost* host, const FontServiceFuncs* text_funcs,
                            const char* mime_types, const char* suffixes, const char* filter) {
  SvgPluginDescriptor d{};
  // The size of the whole derived descriptor, although only its base is passed on, since
  // GlobalInit casts back to the larger type.
  d.base.size = uint32_t(sizeof(SvgPluginDescriptor));
  d.base.name = Str_BufFromCStr("SVG");
  d.base.description = Str_BufFromCStr("SVG");
  d.base.mime_types = Str_BufFromCStr(mime_types);
  d.base.suffixes = Str_BufFromCStr(suffixes);
  d.base.type_descriptions = Str_BufFromCStr(filter);
  d.base.global_init = GlobalInit;
  d.base.global_shutdown = GlobalShutdown;
  NPPluginFuncs& f = d.base.funcs;
  f.size = uint16_t(sizeof(NPPluginFuncs));
  f.version = 0;
  f.newp = New;
  f.destroy = Destroy;
  f.setwindow = SetWindow;
  f.newstream = NewStream;
  f.destroystream = DestroyStream;
  f.asfile = StreamAsFile;
  f.writeready = WriteReady;
  f.write = Write;
  f.event = HandleEvent;
  f.getvalue = GetValue;
  d.text_funcs = text_funcs;
  StrBuf texts[] = {d.base.name, d.base.description, d.base.mime_types, d.base.suffixes,
                    d.base.type_descriptions};
  bool made = true;
  // All five strings are tested together, so one failed allocation is enough to skip the
  // registration.
  for (StrBuf b : texts) made = made && b != nullptr;
  // After a successful registration the string buffers are not freed here. When it fails they
  // still belong to this function, and those that were made are released below.
  if (made && Plg_RegisterPlugin(host, &d.base)) return 1;
  for (StrBuf b : texts)
    if (b) Mem_FreeHandle(b);
  return 0;
}

int Plg_RegisterSvgPlugin(PluginHost* host, const FontServiceFuncs* text_funcs) {
  return Plg_RegisterSvgPluginAs(host, text_funcs, "image/svg+xml", "svg, svgz", "SVG(*.svg)");
}
