#include "plugins/mng_plugin.h"

#include <cstring>

#include "base/mem.h"
#include "base/strings.h"
#include "engine/instance.h"
#include "imaging/decoded_image.h"
#include "imaging/mng_decoder.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "markup/attr_values.h"
#include "plugins/instance_queries.h"
#include "plugins/npapi.h"
#include "plugins/plugin_host.h"
#include "port/ui/plugin_table.h"
#include "port/ui/plugin_window.h"
#include "port/ui/ui_table.h"

namespace {

enum : uint32_t {
  kFinished = 2,   // the animation stays on its frame
  kNoDecoder = 4,  // the decoder could not start, or the data is no image
};

// NPP.pdata: one animation. Engine-heap record, zeroed at creation.
struct MngPluginInstance {
  MemHandle decoder;   // the decoder state while one runs, else null
  MemHandle image;     // the decoded frames, null until decoding starts
  int32_t handed;      // bytes handed to the decoder
  int32_t total;       // the data's length
  const ImageDecoderFuncs* funcs;  // the engine's MNG decoder
  ImageFormatTable* formats;       // the page's image formats
  uint32_t flags;
  NPP npp;
  void* window;  // native handle from NPP_SetWindow
  int32_t width, height;
  NPStream* stream;
  uint32_t background;  // 0x00RRGGBB; 0 (black) without "bgcolor"
  const char* href;     // in the instance's attribute texts; null none
  const char* target;   // "_self" unless given
  int32_t shown;        // the frame shown, -1 before the first
  int32_t loops_played;
  int32_t ahead;   // frames decoded ahead of the one shown
  int32_t frames;  // frames of one play, 0 until the first decoding ended
  MemHandle data;  // the file's bytes, kept while a decoder may need them
};

// Frames decoded ahead of the one shown; the others are decoded again for
// each loop, so a long animation holds three frames, not all of them.
constexpr int32_t kFramesAhead = 2;
// Chunks handed to the decoder in one timer call at most; the rest follow
// at the next.
constexpr int kChunksPerCall = 256;

const NPNetscapeFuncs* g_browser = nullptr;

// Attribute names compare ignoring ASCII case.
bool NameIs(const char* name, const char* word) {
  for (; *name != 0 && *word != 0; ++name, ++word) {
    const char a = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name + 32) : *name;
    if (a != *word) return false;
  }
  return *name == 0 && *word == 0;
}

MngPluginInstance* Of(NPP npp) {
  return npp != nullptr ? static_cast<MngPluginInstance*>(npp->pdata) : nullptr;
}

// A service of the browser's private table, or null.
template <typename Fn>
Fn Service(NPP npp, int32_t word) {
  const intptr_t* services = nullptr;
  if (g_browser == nullptr || g_browser->getvalue == nullptr ||
      g_browser->getvalue(npp, NPN_VARIABLE_SERVICES, &services) != NPERR_NO_ERROR ||
      services == nullptr || services[0] < static_cast<intptr_t>(sizeof(intptr_t)) * (word + 1))
    return nullptr;
  return reinterpret_cast<Fn>(services[word]);
}

bool PlatformOps(NPP npp, PluginPlatformOps* out) {
  auto table_of = Service<void* (*)(NPP)>(npp, PLUGIN_SERVICE_PLATFORM_TABLE);
  void* table = table_of != nullptr ? table_of(npp) : nullptr;
  if (table == nullptr) return false;
  *out = Port_PluginOps(static_cast<const PluginPlatformTable*>(table));
  return true;
}

void SetTimer(NPP npp, int32_t interval, void (*callback)(NPP)) {
  if (auto set = Service<uint32_t (*)(NPP, int32_t, void (*)(NPP))>(npp, PLUGIN_SERVICE_SET_TIMER))
    set(npp, interval, callback);
}
void ClearTimer(NPP npp) {
  if (auto clear = Service<void (*)(NPP)>(npp, PLUGIN_SERVICE_CLEAR_TIMER)) clear(npp);
}

void Redraw(MngPluginInstance* m) {
  PluginPlatformOps ops;
  if (!PlatformOps(m->npp, &ops)) return;
  CPluginHostWnd* window =
      m->window != nullptr ? PluginHost_FromHandle(static_cast<HWND>(m->window)) : nullptr;
  const Rect all = {0, 0, m->width, m->height};
  if (ops.invalidate_rect) ops.invalidate_rect(window, &all);
  if (ops.update_window) ops.update_window(window);
}

void StopDecoder(MngPluginInstance* m) {
  if (m->decoder != nullptr && m->funcs != nullptr) m->funcs->destroy(m->decoder);
  m->decoder = nullptr;
}

// A frame with transparency takes the background, in place; an opaque
// pixel stays as it is, so a second pass changes nothing.
void Composite(PixelSurface* frame, uint32_t background) {
  if (frame->format_code != PIX_FMT_TRGB32_KEYED || frame->stride <= 0) return;
  uint8_t* pixels = Pix_Lock(frame, nullptr, nullptr);
  if (pixels == nullptr) return;
  for (int32_t y = 0; y < frame->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) *
                                                         static_cast<size_t>(frame->stride));
    for (int32_t x = 0; x < frame->width; ++x) row[x] = Plg_MngComposite(row[x], background);
  }
  Pix_Unlock(frame);
}

// Whether the frame holds its decoded pixels.
bool FrameReady(MngPluginInstance* m, int32_t frame) {
  if (m->image == nullptr || frame < 0 || frame >= Img_FrameCount(m->image)) return false;
  PixelSurface* f = Img_LockFrame(m->image, frame);
  const bool ready = f != nullptr && f->pixels != nullptr && (f->flags & PIX_FLAG_COMPLETE);
  if (f != nullptr) Img_UnlockFrame(m->image, frame);
  return ready;
}

int32_t FrameDelay(MngPluginInstance* m, int32_t frame) {
  PixelSurface* f = Img_LockFrame(m->image, frame);
  const int32_t delay = f != nullptr && f->duration > 0 ? f->duration : 0;
  if (f != nullptr) Img_UnlockFrame(m->image, frame);
  return delay;
}

int32_t LoopCount(MngPluginInstance* m) {
  const int32_t loops = Img_LoopCount(m->image);
  return loops < 0 ? 1 : loops;  // none given: a single play
}

// The loop being played is the last: its frames are not shown again.
bool OnLastLoop(MngPluginInstance* m) {
  const int32_t loops = LoopCount(m);
  return loops > 0 && m->loops_played >= loops - 1;
}

void DropData(MngPluginInstance* m) {
  if (m->data != nullptr) Mem_FreeBuffer(m->data);
  m->data = nullptr;
}

// The end of the chunk that follows the bytes handed so far (the file's
// signature first): the decoder is given the file a chunk at a time, so
// that each step completes at most the frame that chunk ends.
int32_t NextChunkEnd(const uint8_t* bytes, int32_t handed, int32_t total) {
  constexpr int32_t kSignature = 8, kChunkFrame = 12;  // length, type, CRC
  if (handed < kSignature) return total < kSignature ? total : kSignature;
  if (total - handed < kChunkFrame) return total;
  const uint32_t length = uint32_t(bytes[handed]) << 24 | uint32_t(bytes[handed + 1]) << 16 |
                          uint32_t(bytes[handed + 2]) << 8 | bytes[handed + 3];
  const int64_t end = int64_t{handed} + kChunkFrame + length;
  return end > total ? total : static_cast<int32_t>(end);
}

// Decodes until two frames are ready ahead of the one shown. At the file's
// end the decoder goes; another starts at once for the next loop, unless
// this loop is the last or the animation is so short that all its frames
// stay.
void DecodeAhead(MngPluginInstance* m) {
  for (int chunk = 0; chunk < kChunksPerCall && m->decoder != nullptr && m->ahead < kFramesAhead;
       ++chunk) {
    const auto* bytes = static_cast<const uint8_t*>(Mem_LockBuffer(m->data));
    m->handed = NextChunkEnd(bytes, m->handed, m->total);
    const int result =
        m->funcs->decode(m->decoder, m->image, bytes, m->handed, m->total, m->width, m->height);
    Mem_UnlockBuffer(m->data);
    if ((result & 3) == IMG_DECODE_ERROR) {
      // What was made stays; nothing more is decoded.
      StopDecoder(m);
      if (m->frames == 0) m->frames = Img_FrameCount(m->image);
      DropData(m);
      return;
    }
    if (result & IMG_DECODE_FRAME_READY) ++m->ahead;
    if (!(result & IMG_DECODE_FINISHED)) continue;
    StopDecoder(m);
    if (m->frames == 0) m->frames = Img_FrameCount(m->image);
    m->handed = 0;
    if (!OnLastLoop(m) && m->frames >= 3) {
      m->decoder = m->funcs->create(m->funcs);
      if (m->decoder == nullptr) m->flags |= kFinished | kNoDecoder;
    }
    if (m->decoder == nullptr) DropData(m);
  }
}

// The next frame of the animation, when one is due.
void Advance(NPP npp) {
  MngPluginInstance* m = Of(npp);
  if (m == nullptr) return;
  if ((m->flags & kFinished) || m->image == nullptr) {
    ClearTimer(npp);
    return;
  }
  DecodeAhead(m);
  const int32_t left = m->shown;
  int32_t next = left + 1;
  if (m->frames > 0 && next >= m->frames) next = 0;  // from the last frame
  if (!FrameReady(m, next)) {
    // Still to be decoded; without a decoder it never comes.
    if (m->decoder == nullptr) {
      m->flags |= kFinished;
      ClearTimer(npp);
    } else {
      SetTimer(npp, 1, Advance);
    }
    return;
  }
  if (left < 0) {
    m->shown = 0;
    if (m->frames == 1) m->flags |= kFinished;
  } else if (next != 0) {
    m->shown = next;
  } else {
    // A loop is done.
    const int32_t loops = LoopCount(m);
    m->loops_played = loops == 0 ? 1 : m->loops_played + 1;
    if (loops > 0 && m->loops_played >= loops) {
      m->flags |= kFinished;
    } else {
      m->shown = 0;
    }
  }
  if (m->shown != left) {
    // The frame shown is no longer ahead. The one just left is decoded
    // again when it comes round (a decoder still runs), or never shown
    // again (the last loop): its pixels go.
    if (m->ahead > 0) --m->ahead;
    if (left >= 0 && (m->decoder != nullptr || OnLastLoop(m))) Img_FreeFrame(m->image, left);
    // The frame now shown takes the background once, not at every paint.
    if (PixelSurface* frame = Img_LockFrame(m->image, m->shown)) {
      Composite(frame, m->background);
      Img_UnlockFrame(m->image, m->shown);
    }
  }
  Redraw(m);
  if (m->flags & kFinished) {
    ClearTimer(npp);
    return;
  }
  // The frames to come, and the end of the file, whose loop delay
  // lengthens the last frame, before that frame's delay is read.
  DecodeAhead(m);
  // The timer is due when the frame has been shown for its delay.
  const int32_t delay = FrameDelay(m, m->shown);
  SetTimer(npp, delay > 0 ? delay : 1, Advance);
}

// The decoder's first step; the frames come as the animation plays.
void Start(MngPluginInstance* m) {
  if (m->funcs == nullptr || m->formats == nullptr || m->data == nullptr) {
    m->flags |= kNoDecoder;
    return;
  }
  m->decoder = m->funcs->create(m->funcs);
  if (m->decoder == nullptr) {
    m->flags |= kNoDecoder;
    DropData(m);
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(Mem_LockBuffer(m->data));
  int32_t w = 0, h = 0;
  const int sniff = m->funcs->sniff(bytes, m->total, m->total, m->width, m->height, &w, &h);
  Mem_UnlockBuffer(m->data);
  if ((sniff & 3) == IMG_SNIFF_RECOGNISED) m->image = Img_Create(m->formats);
  m->handed = 0;
  m->ahead = 0;
  m->shown = -1;
  if (m->image != nullptr) DecodeAhead(m);
  if (!FrameReady(m, 0)) {
    StopDecoder(m);
    DropData(m);
    m->flags |= kNoDecoder;
    Redraw(m);
    return;
  }
  Advance(m->npp);
}

// ---- The plug-in's functions ----

NPError New(NPMIMEType, NPP npp, uint16_t, int16_t argc, char* names[], char* values[],
            NPSavedData*) {
  auto* m = static_cast<MngPluginInstance*>(Mem_AllocZeroed(sizeof(MngPluginInstance)));
  if (m == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  npp->pdata = m;
  m->npp = npp;
  m->shown = -1;
  m->target = "_self";
  if (EngineInstance* engine = Plg_GetEngineInstance(npp)) {
    m->funcs = &engine->mng.funcs;
    m->formats = &engine->pages.formats;
  }
  for (int16_t i = 0; i < argc; ++i) {
    if (names[i] == nullptr || values[i] == nullptr) continue;
    if (NameIs(names[i], "bgcolor")) {
      const uint32_t colour =
          Doc_ParseHtmlColor(values[i], static_cast<int32_t>(std::strlen(values[i])));
      m->background = colour == kDocNoColor ? 0 : colour & 0xFFFFFF;
    } else if (NameIs(names[i], "href")) {
      m->href = values[i];
    } else if (NameIs(names[i], "target")) {
      m->target = values[i];
    }
  }
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP npp, NPSavedData**) {
  MngPluginInstance* m = Of(npp);
  if (m == nullptr) return NPERR_NO_ERROR;
  ClearTimer(npp);
  StopDecoder(m);
  if (m->image != nullptr) Img_Destroy(m->image);
  if (m->data != nullptr) Mem_FreeBuffer(m->data);
  Mem_Free(m);
  npp->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP npp, NPWindow* window) {
  MngPluginInstance* m = Of(npp);
  if (m == nullptr || window == nullptr) return NPERR_NO_ERROR;
  m->window = window->window;
  m->width = static_cast<int32_t>(window->width);
  m->height = static_cast<int32_t>(window->height);
  Redraw(m);
  return NPERR_NO_ERROR;
}

NPError NewStream(NPP npp, NPMIMEType, NPStream* stream, uint8_t, uint16_t* type) {
  if (MngPluginInstance* m = Of(npp)) m->stream = stream;
  *type = NP_ASFILEONLY;
  return NPERR_NO_ERROR;
}

NPError DestroyStream(NPP npp, NPStream* stream, NPReason) {
  MngPluginInstance* m = Of(npp);
  if (m != nullptr && m->stream == stream) m->stream = nullptr;
  return NPERR_NO_ERROR;
}

void StreamAsFile(NPP npp, NPStream* stream, const char*) {
  MngPluginInstance* m = Of(npp);
  if (m == nullptr || m->image != nullptr || m->decoder != nullptr) return;
  auto lock = Service<const void* (*)(NPP, NPStream*, int32_t*)>(npp, PLUGIN_SERVICE_LOCK_STREAM);
  auto unlock = Service<void (*)(NPP, NPStream*)>(npp, PLUGIN_SERVICE_UNLOCK_STREAM);
  if (lock == nullptr || unlock == nullptr) return;
  int32_t length = 0;
  const void* bytes = lock(npp, stream, &length);
  if (bytes != nullptr && length > 0) {
    m->data = Mem_NewBuffer(length);
    if (m->data != nullptr) {
      std::memcpy(Mem_LockBuffer(m->data), bytes, static_cast<size_t>(length));
      Mem_UnlockBuffer(m->data);
      m->handed = m->total = length;
    }
  }
  unlock(npp, stream);
  Start(m);
}

int32_t WriteReady(NPP, NPStream*) { return 65536; }
int32_t Write(NPP, NPStream*, int32_t, int32_t length, void*) { return length; }

void Paint(MngPluginInstance* m, HDC dc) {
  PluginPlatformOps ops;
  if (!PlatformOps(m->npp, &ops)) return;
  const Rect all = {0, 0, m->width, m->height};
  PixelSurface* frame = FrameReady(m, m->shown) ? Img_LockFrame(m->image, m->shown) : nullptr;
  if (frame == nullptr) {
    if (ops.fill_rect) ops.fill_rect(0, dc, &all, m->background);
    return;
  }
  if (ops.blit_surface) {
    if (frame->width == m->width && frame->height == m->height) {
      Rect shown = all;
      if (frame->ready_rows < shown.height) shown.height = frame->ready_rows;
      ops.blit_surface(0, dc, frame, &shown, 0, 0);
    } else if (m->width > 0 && m->height > 0) {
      PixelSurface scaled;
      Pix_InitSurface(&scaled, frame->registry);
      if (Pix_ScaleTo(frame, m->width, m->height, &scaled)) {
        Rect shown = all;
        if (scaled.ready_rows < shown.height) shown.height = scaled.ready_rows;
        ops.blit_surface(0, dc, &scaled, &shown, 0, 0);
      }
      Pix_TermSurface(&scaled);
    }
  }
  Img_UnlockFrame(m->image, m->shown);
}

int16_t HandleEvent(NPP npp, void* record) {
  MngPluginInstance* m = Of(npp);
  auto* event = static_cast<PluginEvent*>(record);
  if (m == nullptr || event == nullptr) return 1;
  if (event->kind == PLUGIN_EVENT_PEN_DOWN && m->href != nullptr && g_browser != nullptr &&
      g_browser->geturl != nullptr) {
    g_browser->geturl(npp, m->href, m->target);
  } else if (event->kind == PLUGIN_EVENT_PAINT) {
    Paint(m, reinterpret_cast<HDC>(event->target));
  }
  return 1;
}

int GlobalInit(PluginHost* host, PluginRecord*, PluginDescriptor*) {
  if (host != nullptr && host->browser != nullptr) g_browser = host->browser;
  return 1;
}
void GlobalShutdown(PluginHost*, PluginRecord*, PluginDescriptor*) {}

}  // namespace

uint32_t Plg_MngComposite(uint32_t pixel, uint32_t background) {
  const uint32_t t = pixel >> 24;
  if (t == 0) return pixel;
  if (t == 255) return background & 0xFFFFFF;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (pixel >> shift) & 0xFF, b = (background >> shift) & 0xFF;
    const uint32_t v = (255 - t) * c + t * b + 128;
    out |= ((v + (v >> 8)) >> 8) << shift;
  }
  return out;
}

int32_t Plg_MngFramesHeld(NPP npp) {
  MngPluginInstance* m = Of(npp);
  if (m == nullptr || m->image == nullptr) return 0;
  int32_t held = 0;
  for (int32_t f = 0; f < Img_FrameCount(m->image); ++f) held += FrameReady(m, f) ? 1 : 0;
  return held;
}

int Plg_RegisterMngPlugin(PluginHost* host) {
  PluginDescriptor d{};
  d.size = sizeof d;
  d.flags = 0;
  d.name = Str_BufFromCStr("MNG plugin");
  d.description = Str_BufFromCStr("MNG plugin for using internal decoder");
  d.mime_types = Str_BufFromCStr("video/x-mng");
  d.suffixes = Str_BufFromCStr("mng");
  d.type_descriptions = Str_BufFromCStr("MNG image file (*.mng)");
  d.class_ids = nullptr;
  d.global_init = GlobalInit;
  d.global_shutdown = GlobalShutdown;
  d.funcs.size = sizeof d.funcs;
  d.funcs.newp = New;
  d.funcs.destroy = Destroy;
  d.funcs.setwindow = SetWindow;
  d.funcs.newstream = NewStream;
  d.funcs.destroystream = DestroyStream;
  d.funcs.asfile = StreamAsFile;
  d.funcs.writeready = WriteReady;
  d.funcs.write = Write;
  d.funcs.event = HandleEvent;
  if (d.name && d.description && d.mime_types && d.suffixes && d.type_descriptions &&
      Plg_RegisterPlugin(host, &d))
    return 1;
  for (StrBuf* text : {&d.name, &d.description, &d.mime_types, &d.suffixes, &d.type_descriptions})
    if (*text != nullptr) Mem_FreeHandle(*text);
  return 0;
}
