// The Flash plug-in's registration, instance life, streams and ticks.

#include "plugins/flash/glue.h"

#include <csetjmp>
#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/strings.h"
#include "engine/page_services.h"
#include "imaging/pixel_format.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/core/core.h"
#include "plugins/flash/core/glue_core.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/host.h"
#include "plugins/flash/host_services.h"
#include "plugins/flash/players.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/port_text.h"
#include "plugins/flash/sound_device.h"
#include "plugins/instance_queries.h"
#include "port/clock.h"
#include "port/ui/plugin_table.h"

namespace {

// Gives null both for a null instance and for one without a record, so callers that use the result
// untested must run only after Flash_New has stored pdata.
FlashInstanceData* DataOf(NPP npp) {
  return npp != nullptr ? static_cast<FlashInstanceData*>(npp->pdata) : nullptr;
}

// The size is the tag that tells this plug-in's longer descriptor from a plain one.
// Flash_RegisterPlugin writes it, and the cast relies on the base descriptor sitting at the start
// of the record.
FlashPluginGlobals* GlobalsOf(PluginDescriptor* record) {
  return record != nullptr && record->size == sizeof(FlashPluginDescriptor)
             ? &reinterpret_cast<FlashPluginDescriptor*>(record)->globals
             : nullptr;
}

uint32_t Now() {
  return Port_GetEngineTicks();
}

// The copy includes the terminator and comes from the Flash pools, so it goes back through
// Flash_Free, not Mem_Free.
char* PoolText(const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(Flash_Alloc(int32_t(n + 1)));
  std::memcpy(copy, text, n + 1);
  return copy;
}

// ---- Hooks of this program ----

int InitHook(PluginHost*, PluginRecord*, PluginDescriptor*) { return 1; }
void TermHook(PluginHost*, PluginRecord*, PluginDescriptor*) {}

// A right-button press or release never reaches the movie.
int EventFilter(NPP, PluginEvent* event, int* handled) {
  if ((event->kind == PLUGIN_EVENT_PEN_DOWN || event->kind == PLUGIN_EVENT_PEN_UP) &&
      event->button == 1) {
    *handled = 1;
    // handled is written only on this path; for any other event the caller's value stays as it
    // was.
    return 0;
  }
  return 1;
}

// TickBody sets no timer itself. It calls this hook last with the milliseconds the tick took, and
// that is what keeps the ticks coming.
int32_t TickDuration(NPP npp, int32_t elapsed, const FlashHostHooks*) {
  return Flash_ScheduleNextTick(npp, elapsed);
}

// ---- The plug-in host's answers ----

NPError HostGetUrlNotify(NPP npp, const char* url, const char* target, void* notify) {
  return Plg_BrowserFuncs()->geturlnotify(npp, url, target, notify);
}
NPError HostPostUrlNotify(NPP npp, const char* url, const char* target, uint32_t length,
                          const char* buffer, uint8_t file, void* notify) {
  return Plg_BrowserFuncs()->posturlnotify(npp, url, target, length, buffer, file, notify);
}
void HostSetTimer(NPP npp, int32_t ms, void (*callback)(NPP)) {
  using SetTimerFn = uint32_t (*)(NPP, int32_t, void (*)(NPP));
  // The services table holds untyped entries, so the cast must match the service's real signature;
  // the compiler can't check it.
  reinterpret_cast<SetTimerFn>(Plg_ServicesTable()[PLUGIN_SERVICE_SET_TIMER])(npp, ms, callback);
}
// 0 means no timer is running, which Flash_SetFrameInterval takes as a reason to start one.
int32_t HostTimerInterval(NPP npp) {
  PluginInstance* i = Plg_InstanceOfNpp(npp);
  return i != nullptr && i->timer != nullptr ? i->timer_interval : 0;
}
// The caller owns the returned text: MakePlayer releases it with Mem_Free.
char* HostBaseUrl(NPP npp) {
  using CopyFn = char* (*)(NPP);
  return reinterpret_cast<CopyFn>(Plg_ServicesTable()[PLUGIN_SERVICE_BASE_URL])(npp);
}
// The display's format for opaque pictures, which the instance's frame
// is drawn in (5-6-5 when the page has none).
int32_t HostDisplayFormat(NPP npp) {
  const PageServices* services = Flash_GetPageServices(npp);
  return services != nullptr ? services->formats.display_format[PIX_FMT_TRGB32]
                             : int32_t{PIX_FMT_RGB565};
}
void HostBlit(NPP npp, intptr_t target, PixelSurface* surface, const Rect* dest, int32_t sx,
              int32_t sy) {
  Plg_BlitSurface(npp, 0, reinterpret_cast<HDC>(target), surface, dest, sx, sy);
}
void HostFill(NPP npp, intptr_t target, const Rect* rect, uint32_t colour) {
  Plg_FillRect(npp, 0, reinterpret_cast<HDC>(target), rect, colour);
}
// The engine keeps no plug-in placeholder pictures.
PixelSurface* HostPlaceholder(NPP, int32_t) { return nullptr; }

// Filled by position, so the entries must follow the field order of FlashGlueHost.
const FlashGlueHost kPluginHostGlue = {HostGetUrlNotify, HostPostUrlNotify, HostSetTimer,
                                       HostTimerInterval, HostBaseUrl,      HostDisplayFormat,
                                       HostBlit,          HostFill,         HostPlaceholder};
// The table in force, held by value. Calls through it don't test the pointers, so a replacement
// has to supply each operation that is used.
FlashGlueHost g_glue_host = kPluginHostGlue;

// ---- The instance's start, outside Flash_RunProtected (no player yet) ----

struct NewArgs {
  // Borrows the arrays passed to Flash_New; they are read only while the player is being made.
  uint16_t mode;
  int16_t argc;
  char** names;
  char** values;
};

// Runs under StartProtected, because core calls may leave by the jump. The player goes into the
// instance record before it is set up, so it can still be reached through npp if a later step
// jumps.
void MakePlayer(NPP npp, FlashPluginGlobals* g, const NewArgs* a) {
  FlashInstanceData* data = DataOf(npp);
  // Counted before the player exists, so an attempt that ends in the jump counts as well.
  ++g->created;
  PlatformPlayer* player = Flash_NewPlayer(g->core_block);
  data->player = player;
  const FlashCoreFuncs* core = Flash_Core();
  core->set_quality(player, "AUTOMEDIUM");
  player->flags[0] = player->flags[1] = 0;
  player->npp = npp;
  player->browser_minor = g->browser_minor;
  player->embed_mode = a->mode;
  if (char* base = g_glue_host.base_url(npp)) {
    player->SetBaseURL(base);
    Mem_Free(base);
  }
  const char* movie = nullptr;
  // Parameters are read only for an embedded movie with both arrays present. Otherwise movie stays
  // null and no request is sent at the end.
  if (a->mode == NP_EMBED && a->argc > 0 && a->names != nullptr && a->values != nullptr)
    Flash_ApplyParameters(player, a->argc, a->names, a->values, g, &movie);
  // Quality never switches by itself, and never runs above "HIGH".
  int32_t automatic = 0, level = 0, high = 0;
  Flash_ParseQuality(core->quality(player), &automatic, &level);
  Flash_ParseQuality("HIGH", &automatic, &high);
  // Parsed levels are 1 for low, 2 for medium and 3 for high or best, so only 3 passes. "AUTOHIGH"
  // and "best" both become plain "HIGH", while the starting "AUTOMEDIUM" is 2 and stays.
  if (high <= level) core->set_quality(player, "HIGH");
  player->flags[1] = 0;
  Flash_DepthForDisplay(g_glue_host.display_format(npp), &player->depth_code,
                        &player->frame_format);
  // The request goes out last, when base URL, quality and frame format are already set on the
  // player.
  if (movie != nullptr) Flash_Host()->get_url(npp, movie, nullptr);
}

// 1 when the player was made; 0 when the core left by the jump.
int StartProtected(NPP npp, FlashPluginGlobals* g, const NewArgs* a) {
  FlashCallContext* c = Flash_GetCallContext();
  std::jmp_buf outer;
  // The outer jump target is kept because this call may sit inside another protected one, whose
  // target must work again afterwards.
  std::memcpy(&outer, &c->jump, sizeof outer);
  FlashPoolSet* const outer_set = c->pool_set;
  // Pool allocations made while the player is built must come from the instance's own set.
  c->pool_set = DataOf(npp)->pool_set;
  ++c->depth;
  // Volatile because it is written after setjmp: a plain local changed there has no defined value
  // once longjmp comes back.
  volatile int made = 0;
  // setjmp gives 0 on the direct call and non-zero when the core jumps back here. In the second
  // case the block is skipped and made is still 0.
  if (setjmp(c->jump) == 0) {
    MakePlayer(npp, g, a);
    made = 1;
  }
  // Both paths pass through here. Without restoring the jump target, a later jump would land in
  // this function's finished stack frame.
  --c->depth;
  std::memcpy(&c->jump, &outer, sizeof outer);
  c->pool_set = outer_set;
  return made;
}

// ---- Protected bodies ----

int32_t SetWindowBody(NPP npp, PlatformPlayer* player, void* argument) {
  const auto* window = static_cast<const NPWindow*>(argument);
  // The player learns of the window before the test below, so a null handle or an empty size is
  // recorded too and not just acted on.
  player->NsSetWindow(window);
  if (window->window == nullptr || window->width == 0 || window->height == 0)
    Flash_Core()->release_display_objects(player);
  Flash_SetCursor(npp, 1);
  // Each window change asks for a tick after 1 ms, which also starts the ticking for a new
  // instance.
  g_glue_host.set_timer(npp, 1, Flash_Tick);
  return NPERR_NO_ERROR;
}

// One argument record shared by the four stream bodies. Each entry point fills the fields its body
// reads and leaves the others zero or null.
struct StreamArgs {
  NPStream* stream;
  uint16_t* stream_type;
  int32_t offset, length;
  const void* buffer;
  NPReason reason;
};

// The lookup goes by the id that NewStreamBody left in pdata, not by a stored pointer. The result
// can be null, and callers must test for it.
PlatformURLStream* StreamOf(PlatformPlayer* player, const NPStream* stream) {
  // Every URL stream of a player is the port's.
  return static_cast<PlatformURLStream*>(
      Flash_GlueCore()->find_stream(player, reinterpret_cast<intptr_t>(stream->pdata)));
}

int32_t NewStreamBody(NPP npp, PlatformPlayer* player, void* argument) {
  auto* a = static_cast<StreamArgs*>(argument);
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  char* url = a->stream->url != nullptr ? PoolText(a->stream->url) : nullptr;
  // The player's first stream is the movie itself and gets a new stream object here. Later streams
  // answer requests, whose id comes back in notifyData.
  const bool first = player->first_stream != 0;
  PlatformURLStream* s = nullptr;
  intptr_t id = 0;
  if (first) {
    void* memory = Flash_Alloc(int32_t(sizeof(PlatformURLStream)));
    // Built in pool memory with placement new, so a plain delete must not be used on it.
    s = new (memory) PlatformURLStream(player, npp);
    s->level = 0;
    id = glue->register_stream(player, s);
    s->id = id;
  } else {
    id = reinterpret_cast<intptr_t>(a->stream->notifyData);
    s = static_cast<PlatformURLStream*>(glue->find_stream(player, id));
  }
  // If the id of a later stream isn't found, nothing is opened and pdata is left alone, yet the
  // call still answers without error.
  if (s != nullptr) {
    a->stream->pdata = reinterpret_cast<void*>(id);
    if (a->stream_type != nullptr) *a->stream_type = NP_NORMAL;
    if (first) {
      // Cleared only once the stream object exists, so a single stream takes the movie's role and
      // sets its start time and URL.
      player->first_stream = 0;
      player->movie_start = Now();
      player->SetMovieURL(url != nullptr ? url : "");
    }
    const char* text = url != nullptr ? url : "";
    // The first stream's URL has already gone to the player through SetMovieURL, so only later
    // streams that opened get theirs set here.
    if (glue->open_stream(s, text, s->level) && !first) glue->set_stream_url(s, text);
  }
  Flash_Free(url);
  return NPERR_NO_ERROR;
}

// Pointer and sizes are reset together: a null buffer tells DestroyStreamBody that nothing is
// pending, and zero sizes make the next WriteBody start afresh.
void DropAssembly(PlatformURLStream* s) {
  Flash_Free(s->assembled);
  s->assembled = nullptr;
  s->assembled_size = s->assembled_capacity = s->arrived = 0;
}

int32_t DestroyStreamBody(NPP, PlatformPlayer* player, void* argument) {
  auto* a = static_cast<StreamArgs*>(argument);
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  if (PlatformURLStream* s = StreamOf(player, a->stream)) {
    // A body of known length that stopped short: what arrived still
    // reaches the core, and the stream ends as failed.
    const bool short_body = s->assembled != nullptr;
    // WriteBody drops the buffer once the body is complete, so a buffer still here means a short
    // one. With 10000 bytes announced and 6000 arrived, 6000 are pushed and the stream ends with
    // 1.
    if (short_body) {
      glue->push_stream(player->core_block(), s->id, s->assembled, int32_t(s->arrived));
      DropAssembly(s);
    }
    glue->end_stream(s, a->reason != NPRES_DONE || short_body ? 1 : 0);
    // The id no longer names a live stream after end_stream, so the host's record must not keep
    // it.
    a->stream->pdata = nullptr;
  }
  // Runs even when the stream wasn't found, so the player learns that the request is over in
  // either case.
  player->NsDoneWithGetURL();
  return NPERR_NO_ERROR;
}

int32_t WriteReadyBody(NPP npp, PlatformPlayer* player, void* argument) {
  auto* a = static_cast<StreamArgs*>(argument);
  if (PlatformURLStream* s = StreamOf(player, a->stream))
    Flash_GlueCore()->set_stream_length(s, a->stream->end);
  // WriteBody reads this as the body's total, so write-ready has to come before the writes of the
  // same stream. 0 stands for an unknown length.
  DataOf(npp)->stream_length = a->stream->end;
  // The largest int32_t, so the host isn't asked to split what it delivers.
  return 0x7FFFFFFF;
}

// Keeps the bytes of a known-length body at their offset; the body goes to
// the core whole once its last byte is in. The copy is grown as bytes
// arrive, never to a length the server only announced.
int32_t WriteBody(NPP npp, PlatformPlayer* player, void* argument) {
  auto* a = static_cast<StreamArgs*>(argument);
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  PlatformURLStream* s = StreamOf(player, a->stream);
  if (s == nullptr) return -1;
  // With a total of 0 the end can't be recognised, so each piece goes straight to the core and
  // nothing is assembled.
  const uint32_t total = DataOf(npp)->stream_length;
  if (total == 0)
    return glue->push_stream(player->core_block(), s->id, a->buffer, a->length) ? a->length : -1;
  // Flash_Write has already refused negative values and sums above 0x7FFFFFFF, so this addition
  // can't wrap.
  const uint32_t end = uint32_t(a->offset) + uint32_t(a->length);
  if (end > total) return a->length;  // past the announced length: accepted, not kept
  if (end > s->assembled_capacity) {
    // Capacity starts at 4096 and doubles, but goes straight to the total once past half of it,
    // which also keeps the doubling from overflowing. For a total of 10000, an end of 6000 gives
    // 8192 and a later end of 9000 gives 10000. A total of 1000 is cut from 4096 to 1000 below.
    uint32_t capacity = s->assembled_capacity < 4096 ? 4096 : s->assembled_capacity;
    while (capacity < end) capacity = capacity > total / 2 ? total : capacity * 2;
    if (capacity > total) capacity = total;
    // The new buffer is made before the old one is freed, so the stream's fields keep pointing at
    // valid memory until the swap.
    auto* grown = static_cast<uint8_t*>(Flash_Alloc(int32_t(capacity)));
    if (s->assembled != nullptr) std::memcpy(grown, s->assembled, s->assembled_size);
    Flash_Free(s->assembled);
    s->assembled = grown;
    s->assembled_capacity = capacity;
  }
  // Fills the gap before a piece that starts beyond the data so far: with 1000 bytes held and an
  // offset of 3000, bytes 1000 to 2999 become zero.
  if (uint32_t(a->offset) > s->assembled_size)
    std::memset(s->assembled + s->assembled_size, 0, uint32_t(a->offset) - s->assembled_size);
  // An empty write may come with a null buffer, which memcpy must not be given.
  if (a->length > 0) std::memcpy(s->assembled + a->offset, a->buffer, size_t(a->length));
  // This and the next line keep the furthest end seen, not a count of bytes, so a repeated or
  // earlier piece leaves them unchanged.
  if (end > s->assembled_size) s->assembled_size = end;
  if (end > s->arrived) s->arrived = end;
  // The body counts as complete when a piece ends exactly at the total, so the pieces must come in
  // order for it to be whole.
  if (end != total) return a->length;
  // The result is kept in a local because the buffer has to outlive the push and be dropped before
  // returning.
  const int pushed = glue->push_stream(player->core_block(), s->id, s->assembled, int32_t(total));
  DropAssembly(s);
  return pushed ? a->length : -1;
}

int32_t TickBody(NPP npp, PlatformPlayer* player, void*) {
  FlashInstanceData* data = DataOf(npp);
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  const FlashHostHooks* hooks = data->hooks;
  uint32_t now = Now();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
  // gives 512, so housekeeping runs.
  if (now - data->last_housekeeping >= 500) {
    glue->housekeeping(player);
    data->last_housekeeping = now;
  }
  // Taken after housekeeping, whose cost is therefore left out of the duration given to
  // tick_duration.
  const uint32_t start = Now();
  // A refusal ends the tick before tick_duration as well, so no next tick is scheduled from here.
  if (hooks != nullptr && hooks->pre_tick != nullptr && !hooks->pre_tick(npp, hooks)) return 0;
  bool go_on = true;
  bool play = true;
  if (hooks != nullptr && hooks->tick_override != nullptr) {
    // The override takes the place of play_step, and its answer decides whether the frame steps
    // and post_tick still run.
    const int answer = hooks->tick_override(npp, hooks);
    go_on = answer != 0;
    play = false;
  }
  if (go_on) {
    if (play) glue->play_step(player);
    FlashPluginGlobals* g = Flash_Host()->lock_globals(npp);
    // A frame_due of 0 means no frame is scheduled, which is why the functions that store a due
    // time avoid 0 for real ones.
    if (g != nullptr && g->frame_due != 0 && Flash_Core()->live_list_active(g->core_block)) {
      // Due times are kept in 31 bits, so the clock is cut to the same range before they are
      // compared.
      now = Now() & 0x7FFFFFFF;
      // With a due time of 5000, an interval of 40 and now at 5130, late is 130 and steps is 3.
      // The loop then runs four times and moves the due time to 5160, just past now. A due time
      // one interval or more ahead gives a negative count and no step.
      const int32_t late = int32_t(now - g->frame_due);
      // No interval: one step.
      int32_t steps = g->frame_interval != 0 ? late / int32_t(g->frame_interval) : 0;
      // Caps the catch-up at 51 steps in one tick. The due time advances only by the steps run, so
      // later ticks take up the rest.
      if (steps > 50) steps = 50;
      // Unlocked before the loop, since Flash_AdvanceFrameDue takes the lock itself on each round;
      // g must not be used after this.
      Flash_Host()->unlock_globals(npp);
      for (int32_t k = 0; k < steps + 1; ++k) {
        glue->list_step(player->core_block());
        Flash_AdvanceFrameDue(npp);
      }
    } else if (g != nullptr) {
      Flash_Host()->unlock_globals(npp);
    }
    if (hooks != nullptr && hooks->post_tick != nullptr) hooks->post_tick(npp, hooks);
  }
  if (hooks != nullptr && hooks->tick_duration != nullptr)
    return hooks->tick_duration(npp, int32_t(Now() - start), hooks);
  return 0;
}

// Answers the entry's outcome as a plug-in result: 2 not running, 5 out of
// memory.
NPError EntryError(int32_t outcome) {
  // Meant for outcomes other than FLASH_ENTRY_DONE: whatever isn't out of memory is answered as 2.
  return outcome == FLASH_ENTRY_NO_MEMORY ? NPError(NPERR_OUT_OF_MEMORY_ERROR) : NPError(2);
}

}  // namespace

// Filled by position in the field order of FlashHostHooks. A null entry means that the hook is
// absent, and callers test for it before calling.
const FlashHostHooks kFlashHostHooks = {
    InitHook,    TermHook, intptr_t(sizeof(FlashInstanceData)), Flash_BindHostServicesHook,
    nullptr,     EventFilter, nullptr, Flash_BindHostServicesHook, nullptr, nullptr,
    TickDuration, nullptr};

const FlashGlueHost* Flash_GlueHost() {
  return &g_glue_host;
}

// The table is copied, so the caller's needn't outlive the call, and null brings back the plug-in
// host's own answers.
void Flash_SetGlueHost(const FlashGlueHost* host) {
  g_glue_host = host != nullptr ? *host : kPluginHostGlue;
}

// ---- Registration ----

int Flash_RegisterPlugin(PluginHost* host) {
  FlashPluginDescriptor d;
  // The plug-in's globals begin life here as zeros: not failed, no pool set, no core block and no
  // frame due.
  std::memset(&d, 0, sizeof d);
  PluginDescriptor& b = d.base;
  // The size of the whole record, not of the base; GlobalsOf finds the globals only when it sees
  // this value.
  b.size = sizeof(FlashPluginDescriptor);
  b.name = Str_BufFromCStr("Shockwave Flash");
  b.description = Str_BufFromCStr("Shockwave Flash 6.0 r72");
  b.mime_types = Str_BufFromCStr("application/x-shockwave-flash");
  b.suffixes = Str_BufFromCStr("swf");
  b.class_ids = Str_BufFromCStr("clsid:D27CDB6E-AE6D-11cf-96B8-444553540000");
  b.type_descriptions = Str_BufFromCStr("flash plugin file (*.swf)");
  b.global_init = Flash_GlobalInit;
  b.global_shutdown = Flash_GlobalShutdown;
  b.funcs.size = sizeof(NPPluginFuncs);
  b.funcs.newp = Flash_New;
  b.funcs.destroy = Flash_Destroy;
  b.funcs.setwindow = Flash_SetWindow;
  b.funcs.newstream = Flash_NewStream;
  b.funcs.destroystream = Flash_DestroyStream;
  b.funcs.asfile = Flash_StreamAsFile;
  b.funcs.writeready = Flash_WriteReady;
  b.funcs.write = Flash_Write;
  b.funcs.event = Flash_HandleEvent;
  b.funcs.getvalue = Flash_GetValue;
  d.globals.hooks = &kFlashHostHooks;
  const bool texts = b.name && b.description && b.mime_types && b.suffixes && b.class_ids &&
                     b.type_descriptions;
  if (texts && Plg_RegisterPlugin(host, &b)) return 1;
  // Reached when a text couldn't be made or the host refused. After a successful registration the
  // texts belong to the registered record and must not be freed here.
  for (StrBuf* text : {&b.name, &b.description, &b.mime_types, &b.suffixes, &b.class_ids,
                       &b.type_descriptions})
    if (*text) Mem_FreeHandle(*text);
  return 0;
}

// ---- Global life ----

int Flash_GlobalInit(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record) {
  FlashPluginGlobals* g = GlobalsOf(record);
  if (g == nullptr) return 0;
  // Answers success without setting anything up; Flash_New makes no player while failed is set.
  if (g->failed) return 1;
  g->initialised = 0;
  auto* block = Mem_AllocZeroed(kFlashCoreBlockBytes);
  if (block == nullptr) return 0;
  Flash_ResetCallContext();
  g->core_block = block;
  int plugin_major = 0, plugin_minor = 0, browser_major = 0, browser_minor = 0;
  Plg_GetVersion(&plugin_major, &plugin_minor, &browser_major, &browser_minor);
  g->browser_minor = browser_minor;
  g->failed = 0;
  auto* set = static_cast<FlashPoolSet*>(Mem_AllocZeroed(int32_t(sizeof(FlashPoolSet))));
  if (set == nullptr || !Flash_PoolSetInit(set)) {
    Mem_Free(set);
    return 0;
  }
  g->pool_set = set;
  g->created = g->finished = 0;
  // No pool set is in force between calls; each protected call puts its own in place and takes it
  // away again.
  Flash_GetCallContext()->pool_set = nullptr;
  Flash_RebaseClock();
  Flash_SoundInit();
  Flash_SoundSetAllocator(Flash_Alloc, Flash_Free);
  g->frame_due = g->frame_interval = 0;
  // The hook runs last, with pools, clock and sound ready for it. A refusal undoes sound and pools
  // and leaves initialised at 0.
  if (g->hooks != nullptr && g->hooks->global_init != nullptr &&
      !g->hooks->global_init(host, plugin, record)) {
    Flash_SoundTerm();
    Flash_PoolSetRelease(g->pool_set);
    Mem_Free(g->pool_set);
    g->pool_set = nullptr;
    g->created = g->finished = 0;
    g->failed = 0;
    return 0;
  }
  g->initialised = 1;
  return 1;
}

void Flash_GlobalShutdown(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record) {
  FlashPluginGlobals* g = GlobalsOf(record);
  if (g == nullptr) return;
  g->initialised = 0;
  if (g->hooks != nullptr && g->hooks->global_term != nullptr)
    g->hooks->global_term(host, plugin, record);
  if (g->pool_set != nullptr) {
    FlashCallContext* c = Flash_GetCallContext();
    FlashPoolSet* previous = c->pool_set;
    // Releasing the live list gives back pool memory, so the plug-in's set must be current during
    // the call and may be released only afterwards.
    c->pool_set = g->pool_set;
    if (const FlashCoreFuncs* core = Flash_Core(); core != nullptr && g->core_block != nullptr)
      core->live_list_release_all(g->core_block);
    c->pool_set = previous;
    Flash_PoolSetRelease(g->pool_set);
    Mem_Free(g->pool_set);
    g->pool_set = nullptr;
    g->created = g->finished = 0;
  }
  g->failed = 0;
  Flash_SoundTerm();
  // Freed after the live list is released, because that call still works on the block.
  Mem_Free(g->core_block);
  g->core_block = nullptr;
  Flash_ResetHostServices();
}

// ---- Instances ----

NPError Flash_New(NPMIMEType, NPP npp, uint16_t mode, int16_t argc, char* names[],
                  char* values[], NPSavedData*) {
  // Each path answers NPERR_NO_ERROR; a start that failed shows in the null pdata instead.
  if (npp == nullptr) return NPERR_NO_ERROR;
  npp->pdata = nullptr;
  FlashPluginGlobals* g = Flash_Host()->lock_globals(npp);
  if (g == nullptr) return NPERR_NO_ERROR;
  if (g->failed || g->pool_set == nullptr || Flash_Core() == nullptr ||
      Flash_GlueCore() == nullptr) {
    Flash_Host()->unlock_globals(npp);
    return NPERR_NO_ERROR;
  }
  const FlashHostHooks* hooks = g->hooks;
  const intptr_t wanted = hooks != nullptr ? hooks->instance_bytes : 0;
  // The record holds pointers: never less than its own size.
  const int32_t bytes = int32_t(wanted > intptr_t(sizeof(FlashInstanceData))
                                    ? wanted
                                    : intptr_t(sizeof(FlashInstanceData)));
  // Zeroed, so player is null until MakePlayer sets it, and Flash_SetWindow can test for that.
  auto* data = static_cast<FlashInstanceData*>(Mem_AllocZeroed(bytes));
  if (data == nullptr) {
    Flash_Host()->unlock_globals(npp);
    Flash_InvalidateInstance(npp);
    return NPERR_NO_ERROR;
  }
  data->hooks = hooks;
  data->pool_set = g->pool_set;
  data->state = FLASH_INSTANCE_RUNNING;
  data->last_housekeeping = Now();
  // Attached before the hook and the player's start, since both reach the record only through npp.
  npp->pdata = data;
  if (hooks != nullptr && hooks->new_instance != nullptr && !hooks->new_instance(npp, hooks)) {
    Mem_Free(data);
    npp->pdata = nullptr;
    Flash_Host()->unlock_globals(npp);
    Flash_InvalidateInstance(npp);
    return NPERR_NO_ERROR;
  }
  const NewArgs args = {mode, argc, names, values};
  // The globals stay locked across the start because MakePlayer reads and counts in them.
  if (StartProtected(npp, g, &args)) {
    Flash_Host()->unlock_globals(npp);
    return NPERR_NO_ERROR;
  }
  Flash_Host()->unlock_globals(npp);
  FlashCallContext* c = Flash_GetCallContext();
  FlashPoolSet* previous = c->pool_set;
  // The teardown must work with the instance's pools in force; StartProtected has already put the
  // previous set back.
  c->pool_set = data->pool_set;
  Flash_KillInstance(npp);
  c->pool_set = previous;
  Mem_Free(npp->pdata);
  npp->pdata = nullptr;
  Flash_InvalidateInstance(npp);
  if (FlashPluginGlobals* again = Flash_Host()->lock_globals(npp)) {
    // After a jump during start, the whole plug-in is marked, not just this instance. Flash_New
    // then gives up early until Flash_GlobalShutdown clears the mark.
    again->failed = 1;
    Flash_Host()->unlock_globals(npp);
  }
  return NPERR_NO_ERROR;
}

NPError Flash_SetWindow(NPP npp, NPWindow* window) {
  if (!Flash_CheckInstance(npp)) return 2;
  FlashInstanceData* data = DataOf(npp);
  if (data->player == nullptr) return NPERR_GENERIC_ERROR;
  // A null window is passed on as an all-zero one, so the body releases the display objects as for
  // a closed window; the caller still gets an error.
  NPWindow none = {};
  const bool missing = window == nullptr;
  int32_t result = 0;
  const int32_t outcome = Flash_RunProtected(npp, SetWindowBody, missing ? &none : window, &result);
  if (outcome != FLASH_ENTRY_DONE) return EntryError(outcome);
  return missing ? NPERR_GENERIC_ERROR : NPERR_NO_ERROR;
}

NPError Flash_NewStream(NPP npp, NPMIMEType, NPStream* stream, uint8_t, uint16_t* stream_type) {
  if (stream == nullptr || Flash_GlueCore() == nullptr) return NPERR_GENERIC_ERROR;
  StreamArgs args = {stream, stream_type, 0, 0, nullptr, 0};
  const int32_t outcome = Flash_RunProtected(npp, NewStreamBody, &args, nullptr);
  return outcome == FLASH_ENTRY_DONE ? NPError(NPERR_NO_ERROR) : EntryError(outcome);
}

NPError Flash_DestroyStream(NPP npp, NPStream* stream, NPReason reason) {
  if (stream == nullptr || Flash_GlueCore() == nullptr) return NPERR_GENERIC_ERROR;
  StreamArgs args = {stream, nullptr, 0, 0, nullptr, reason};
  const int32_t outcome = Flash_RunProtected(npp, DestroyStreamBody, &args, nullptr);
  return outcome == FLASH_ENTRY_DONE ? NPError(NPERR_NO_ERROR) : EntryError(outcome);
}

void Flash_StreamAsFile(NPP, NPStream*, const char*) {}

int32_t Flash_WriteReady(NPP npp, NPStream* stream) {
  if (stream == nullptr || Flash_GlueCore() == nullptr) return -1;
  StreamArgs args = {stream, nullptr, 0, 0, nullptr, 0};
  int32_t result = -1;
  if (Flash_RunProtected(npp, WriteReadyBody, &args, &result) != FLASH_ENTRY_DONE) return -1;
  return result;
}

int32_t Flash_Write(NPP npp, NPStream* stream, int32_t offset, int32_t length, void* buffer) {
  // The end is added up in 64 bits, so an offset of 0x7FFFFFFF with length 1 is refused instead of
  // wrapping. WriteBody's unsigned arithmetic depends on these checks.
  if (stream == nullptr || Flash_GlueCore() == nullptr || offset < 0 || length < 0 ||
      (buffer == nullptr && length > 0) ||
      int64_t(offset) + length > 0x7FFFFFFF)
    return -1;
  StreamArgs args = {stream, nullptr, offset, length, buffer, 0};
  int32_t result = -1;
  if (Flash_RunProtected(npp, WriteBody, &args, &result) != FLASH_ENTRY_DONE) return -1;
  return result;
}

NPError Flash_GetValue(NPP npp, int32_t variable, void* value) {
  if (variable != NPP_VARIABLE_SCRIPTING || value == nullptr || !Flash_CheckInstance(npp))
    return NPERR_GENERIC_ERROR;
  // value is not an output slot here: the caller passes in a registrar, and the script table is
  // handed to its callback, where 0 means success.
  auto* registrar = static_cast<PluginScriptRegistrar*>(value);
  if (registrar->register_table == nullptr) return NPERR_GENERIC_ERROR;
  return registrar->register_table(registrar->holder, Flash_ScriptTable()) == 0
             ? NPERR_NO_ERROR
             : NPERR_OUT_OF_MEMORY_ERROR;
}

// ---- Ticks ----

void Flash_Tick(NPP npp) {
  if (Flash_GlueCore() != nullptr) Flash_RunProtected(npp, TickBody, nullptr, nullptr);
}

// A negative time sets no timer. A tick of up to 1200 ms is followed after 1 ms, a longer one
// after 1500 ms.
int32_t Flash_ScheduleNextTick(NPP npp, int32_t elapsed) {
  if (elapsed < 0) return elapsed;
  g_glue_host.set_timer(npp, elapsed < 1201 ? 1 : 1500, Flash_Tick);
  return elapsed;
}

void Flash_SetFrameDue(NPP npp, uint32_t tick) {
  FlashPluginGlobals* g = Flash_Host()->lock_globals(npp);
  if (g == nullptr) return;
  // 0 is stored as 0 and so cancels the due time, while 0x80000000, whose low 31 bits are also 0,
  // is kept as 1 to stay a real one.
  g->frame_due = tick == 0x80000000u ? 1 : tick & 0x7FFFFFFF;
  Flash_Host()->unlock_globals(npp);
}

void Flash_SetFrameInterval(NPP npp, uint32_t ms) {
  FlashPluginGlobals* g = Flash_Host()->lock_globals(npp);
  if (g == nullptr) return;
  ms &= 0x7FFFFFFF;
  // A non-zero interval can only get shorter: with 40 stored, 100 is ignored and 20 is taken. 0
  // clears it, after which any value is accepted.
  if (!(g->frame_interval != 0 && ms != 0 && g->frame_interval < ms)) g->frame_interval = ms;
  Flash_Host()->unlock_globals(npp);
  if (ms == 0) return;
  const int32_t current = g_glue_host.timer_interval(npp);
  // The timer is set again only when none runs or the running one is slower than the new interval.
  if (current == 0 || current > int32_t(ms)) g_glue_host.set_timer(npp, int32_t(ms), Flash_Tick);
}

void Flash_AdvanceFrameDue(NPP npp) {
  FlashPluginGlobals* g = Flash_Host()->lock_globals(npp);
  if (g == nullptr) return;
  const uint32_t due = (g->frame_due + g->frame_interval) & 0x7FFFFFFF;
  // The sum wraps within 31 bits, and a result of 0 would read as nothing due, so it becomes 1.
  g->frame_due = due == 0 ? 1 : due;
  Flash_Host()->unlock_globals(npp);
}

// ---- Quality and depth ----

int Flash_ParseQuality(const char* text, int32_t* automatic, int32_t* level) {
  *automatic = 0;
  *level = 0;
  // Both outputs are already 0 here, so a null text leaves defined values.
  if (text == nullptr) return 0;
  if (Str_CompareNNoCase(text, "auto", 4) == 0) {
    *automatic = 1;
    // Skips the prefix so the rest is matched as a plain level: "AUTOHIGH" gives automatic 1 and
    // level 3. "auto" alone gives automatic 1 but level 0, and the function answers 0.
    text += 4;
  }
  if ((Str_CompareNoCase(text, "LOW") == 0)) {
    *level = 1;
  } else if ((Str_CompareNoCase(text, "MEDIUM") == 0)) {
    *level = 2;
  } else if ((Str_CompareNoCase(text, "HIGH") == 0) || (Str_CompareNoCase(text, "best") == 0)) {
    *level = 3;
  }
  return *level != 0 ? 1 : 0;
}

void Flash_DepthForDisplay(int32_t display, int32_t* depth_code, int32_t* frame_format) {
  *frame_format = display;
  // The frame keeps the display's own format except in the 25 to 28 group: 8 gives code 5 and
  // frame format 8, while 26 gives code 7 and frame format 1. An unlisted format gets code 7 and
  // is kept.
  switch (display) {
    case 4: case 5: case 8: case 9:
      *depth_code = 5;
      break;
    case 6: case 7: case 10:
      *depth_code = 4;
      break;
    case 25: case 26: case 27: case 28:
      *depth_code = 7;
      *frame_format = 1;  // converted to the display's format at paint time
      break;
    default:
      *depth_code = 7;
      break;
  }
}
