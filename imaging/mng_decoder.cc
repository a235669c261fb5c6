/*
 * Walks an MNG stream chunk by chunk, has embedded PNG and JNG images decoded by other decoders,
 * and composes each result as a layer into the frames of one output image. A state block behind a
 * handle carries the position, stream settings and parse state from call to call. On each decode
 * call Run loops over the parse states: ReadChunk checks a chunk, Dispatch applies settings or
 * opens a layer, and Compose places the decoded layer. Positions are offsets, so each call must
 * pass the stream from its first byte. A plain PNG file goes whole to the PNG decoder.
 */
#include "imaging/mng_decoder.h"

#include <zlib.h>

#include <cstring>

#include "imaging/decoder_util.h"
#include "imaging/png_decoder.h"

namespace {

constexpr uint8_t kMngSignature[8] = {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int32_t kForever = 0x7fffffff;  // iteration maximum and timeout meaning "infinite"
constexpr int32_t kLargestSide = 32767;   // largest frame side the engine shows

// Parse states.
enum : int32_t {
  kSignature = 0,
  // From here on every call goes straight to the PNG decoder, which draws into the output image
  // without a layer.
  kPlainPng = 1,
  kChunks = 2,
  kEmbeddedPng = 3,
  kJng = 4,
  // The only state that works inside a chunk: it reads no new chunk until the JPEG data is
  // decoded, then returns to kJng.
  kJdat = 5,
  kEnded = 6,
  kFailed = 7,
};

// Packs the letters in the order Be32 reads them from the stream, so "IEND" becomes 0x49454E44 and
// equals the type word of such a chunk. Being constexpr, it can serve as a case label in Dispatch.
constexpr uint32_t Tag(const char (&name)[5]) {
  return static_cast<uint32_t>(name[0]) << 24 | static_cast<uint32_t>(name[1]) << 16 |
         static_cast<uint32_t>(name[2]) << 8 | static_cast<uint32_t>(name[3]);
}

// Subframe parameters, "current" and "default".
struct Subframe {
  // Modes 1 and 3 give every layer a frame of its own, while 2 and 4 gather the layers up to the
  // next FRAM in one frame. Modes 1 and 2 start a new frame from the previous one's pixels, 3 and
  // 4 from the background.
  int32_t framing_mode;  // 1-4
  int32_t delay;         // ticks
  int32_t timeout;       // ticks; kForever infinite
  int32_t termination;   // from the timeout flag
  int32_t left;          // clipping box, pixels
  int32_t right;
  int32_t top;
  int32_t bottom;
  int32_t sync_id;
};

// Allocated zeroed, which is why parsing begins in kSignature with no layer or sub-decoder. Only
// the fields whose defaults are not zero are filled in by Img_MngCreate and again by the MHDR
// chunk.
struct MngState {
  const ImageDecoderFuncs* funcs;  // the table it was created from
  MemHandle image;                 // output image, set on every decode call
  MemHandle layer;                 // image of the embedded image being decoded, or null
  int32_t at;                      // next chunk, from the start of the data
  int32_t chunk_start;             // start of the chunk last read
  int32_t chunk_end;               // end of the chunk last read
  // Also the first byte of the JPEG data while parse is kJdat, with chunk_end then marking where
  // that data ends.
  int32_t png_start;               // first byte of the embedded PNG stream
  int32_t parse;                   // parse state
  int32_t result;                  // result of the current call
  MemHandle png;                   // PNG sub-decoder state, or null
  MemHandle jpeg;                  // JPEG sub-decoder state, or null
  uint32_t frame_width;            // MHDR
  uint32_t frame_height;
  uint32_t ticks;  // ticks per second, 0 none
  // DEFI
  int32_t object_id;
  int32_t do_not_show;
  int32_t concrete;
  int32_t x;  // layer position in the frame
  int32_t y;
  int32_t clip_left;  // object clipping box
  int32_t clip_right;
  int32_t clip_top;
  int32_t clip_bottom;
  // Global PLTE and tRNS
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
  int32_t palette_count;  // entries, 0-256
  uint8_t alpha[256];     // transparency as PNG alpha
  int32_t alpha_count;
  // TERM
  int32_t term_action;      // 0-3 used
  int32_t term_after;       // action after the iterations, 0-2
  int32_t term_delay;       // ticks added to the last frame
  int32_t term_iterations;  // iteration maximum; default 1
  // BACK
  int32_t back_red;  // 16-bit samples
  int32_t back_green;
  int32_t back_blue;
  int32_t back_mandatory;
  // The last FRAM and the two subframe records
  int32_t fram_mode;
  int32_t fram_flags[4];  // change delay, timeout, clipping, sync id
  Subframe current;
  Subframe defaults;
  // JHDR
  int32_t jng_width;
  int32_t jng_height;
  int32_t jng_colour;
  int32_t jng_depth;
  uint32_t* external_palette;  // engine words (Mem_Alloc), or null
  int32_t external_count;
  int32_t clut_mode;          // 1: palette-index mode
  int32_t frames_made;        // output frames composed
  int32_t layers_since_fram;  // layers composed since the last FRAM
};

// The cast holds only if the pointer given to Img_MngCreate is the funcs member of an
// MngDecoderFuncs and that member sits at its very start.
const MngDecoderFuncs* TableOf(const MngState* s) {
  return reinterpret_cast<const MngDecoderFuncs*>(s->funcs);
}

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Index frames are made only while no external palette is set; an external palette turns a
// clut-mode decode back to the transparent purpose.
int32_t ComposePurpose(const MngState* s) {
  return s->clut_mode && s->external_palette == nullptr ? IMG_PURPOSE_PALETTE_INDEX
                                                        : IMG_PURPOSE_TRANSPARENT;
}

// The clipping box comes from the frame size, so this must run after MHDR has stored it. Index
// frames get mode 3, which never copies an earlier frame.
void DefaultSubframe(const MngState* s, Subframe* f) {
  f->framing_mode = ComposePurpose(s) == IMG_PURPOSE_PALETTE_INDEX ? 3 : 1;
  f->delay = 1;
  f->timeout = kForever;
  f->termination = 0;
  f->left = 0;
  f->right = static_cast<int32_t>(s->frame_width);
  f->top = 0;
  f->bottom = static_cast<int32_t>(s->frame_height);
  f->sync_id = 0;
}

void DefaultDefi(MngState* s) {
  s->object_id = s->do_not_show = s->concrete = s->x = s->y = 0;
  s->clip_left = s->clip_top = 0;
  s->clip_right = static_cast<int32_t>(s->frame_width);
  s->clip_bottom = static_cast<int32_t>(s->frame_height);
}

void DefaultFram(MngState* s) {
  s->fram_mode = 0;
  std::memset(s->fram_flags, 0, sizeof s->fram_flags);
}

// A rectangle from edges, in 64 bits so that no edge pair overflows.
Rect FromEdges(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // Limits a value to plus or minus 0x7fffffff, so the later narrowing to 32 bits keeps its sign.
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < -kForever ? -kForever : v > kForever ? kForever : v);
  };
  int32_t l = clamp(left), t = clamp(top);
  // Edges in the wrong order give an empty rectangle: left 50 and right 20 make -30, which is
  // returned as width 0.
  int64_t w = right - l, h = bottom - t;
  return {l, t, clamp(w < 0 ? 0 : w), clamp(h < 0 ? 0 : h)};
}

// Composes the layer image's frame into the output. 0 when it fails.
int Compose(MngState* s) {
  const int64_t fw = s->frame_width, fh = s->frame_height;
  // The unsigned MHDR sizes were widened to 64 bits, so 0x80000000 is seen as too large here and
  // not as a negative number that would slip past the upper limit.
  if (fw < 1 || fh < 1 || fw > kLargestSide || fh > kLargestSide) return 0;
  const int32_t w = static_cast<int32_t>(fw), h = static_cast<int32_t>(fh);
  const int32_t purpose = ComposePurpose(s);
  int32_t mode = s->current.framing_mode;
  // In modes 2 and 4 a layer joins the open frame unless it is the first since a FRAM. With three
  // frames made and one layer since the FRAM, n is 2, the last frame; right after a FRAM n is 3, a
  // new one.
  bool into_current = s->frames_made > 0 && s->layers_since_fram > 0 && (mode == 2 || mode == 4);
  int32_t n = into_current ? s->frames_made - 1 : s->frames_made;
  if (s->frames_made == 0) {
    if (!Img_SetFirstFrame(s->image, purpose, w, h)) return 0;
  } else if (!into_current) {
    if (mode < 1 || mode > 4) return 0;
    if (!Img_AddFrame(s->image, purpose, n)) return 0;
  }
  DecodedImage* layer_record = Img_LockRecord(s->layer);
  PixelSurface* layer = &layer_record->frame0;
  Rect whole = {0, 0, w, h};
  Rect placed = {s->x, s->y, layer->width, layer->height};
  Rect layer_rect, clip, target, background;
  // The layer is cut by the frame, the DEFI box and the FRAM box, but the background only by the
  // frame and the FRAM box. In a 100 pixel wide frame, a 50 pixel wide layer at x 80 is cut to
  // 80-100, and a FRAM box ending at 90 leaves 80-90.
  Rect_Intersect(&placed, &whole, &layer_rect);
  Rect object_clip = FromEdges(s->clip_left, s->clip_top, s->clip_right, s->clip_bottom);
  Rect subframe_clip =
      FromEdges(s->current.left, s->current.top, s->current.right, s->current.bottom);
  Rect_Intersect(&object_clip, &subframe_clip, &clip);
  int has_target = Rect_Intersect(&layer_rect, &clip, &target);
  int has_background = Rect_Intersect(&whole, &subframe_clip, &background);

  PixelSurface* frame = Img_LockFrame(s->image, n);
  if (!into_current) {
    bool first_after_fram = s->layers_since_fram == 0;
    // The very first frame has no predecessor to copy, so it takes the background path in every
    // mode.
    bool copy = s->frames_made > 0 && (mode == 1 || (mode == 2 && first_after_fram));
    // Pixels outside the background area of a new frame are never left as heap bytes.
    Pix_ClearRect(frame, &whole);
    if (copy) {
      PixelSurface* previous = Img_LockFrame(s->image, n - 1);
      if (previous) {
        Pix_CopyPixels(previous, frame);
        Img_UnlockFrame(s->image, n - 1);
      }
    } else if (has_background) {
      if (s->back_mandatory) {
        // Keeps the high byte of each 16-bit sample, so 0xFF80 becomes 0xFF. The top byte of the
        // word stays 0, which is opaque in the engine's words.
        uint32_t colour = static_cast<uint32_t>(s->back_red >> 8) << 16 |
                          static_cast<uint32_t>(s->back_green >> 8) << 8 |
                          static_cast<uint32_t>(s->back_blue >> 8);
        Pix_FillRect(frame, &background, colour);
      } else {
        Pix_ClearRect(frame, &background);
      }
    }
  }
  // The source position is counted from the layer's own corner: for a layer at x -10 whose target
  // begins at 0, drawing starts at its column 10.
  if (has_target) Pix_DrawInto(layer, target.x - s->x, target.y - s->y, frame, &target);
  Img_UnlockRecord(s->layer);
  // Counted only after the tests above, which need to see 0 for the first layer after a FRAM.
  ++s->layers_since_fram;
  frame->flags |= PIX_FLAG_COMPLETE;
  frame->ready_rows = frame->changed_rows = h;
  frame->changed_top = 0;
  // Turns ticks into milliseconds in 64 bits: a delay of 5 at 100 ticks per second gives 50.
  // Without a tick rate the duration is 0, which also avoids dividing by zero. A layer that joins
  // an open frame sets that frame's duration again.
  int64_t duration = s->ticks ? static_cast<int64_t>(s->current.delay) * 1000 / s->ticks : 0;
  frame->duration = static_cast<int32_t>(duration > kForever ? kForever : duration);
  Img_UnlockFrame(s->image, n);
  if (!into_current) ++s->frames_made;
  s->result |= IMG_DECODE_FRAME_READY;
  return 1;
}

// Writes what is known only at the end of the stream: loop count, end action, the pause after the
// last frame and the image size. It runs on MEND and also when all data has arrived without one,
// so frames made by then still get these values.
void Terminate(MngState* s) {
  DecodedImage* record = Img_LockRecord(s->image);
  // Only action 3 with a positive iteration count repeats. A count of 0, or one that turned
  // negative when read as signed, plays once and ends on the last frame.
  if (s->term_action != 3 || s->term_iterations <= 0) {
    record->loop_count = 1;
    record->end_action = s->term_action == 1   ? IMG_END_NOTHING
                         : s->term_action == 2 ? IMG_END_FIRST_FRAME
                                               : IMG_END_LAST_FRAME;
  } else {
    int32_t loops = s->term_iterations == kForever ? 0 : s->term_iterations;
    record->end_action = s->term_after == 1 || s->term_after == 2 ? s->term_after : 0;
    int32_t limit = record->owner->max_loops;
    // A loop count of 0 stands for endless here, so it has to be tested apart from the comparison.
    // With a limit of 5, both 0 and 9 become 5 while 3 stays; a limit of -1 leaves the count
    // alone.
    if (limit != -1 && (loops == 0 || loops > limit)) loops = limit;
    record->loop_count = loops;
  }
  Img_UnlockRecord(s->image);
  if (s->ticks != 0 && s->frames_made > 0) {
    PixelSurface* last = Img_LockFrame(s->image, s->frames_made - 1);
    if (last) {
      // The TERM delay lengthens the last frame and adds no new one: 50 ticks at 100 per second
      // add 500 milliseconds.
      int64_t grown = last->duration + static_cast<int64_t>(s->term_delay) * 1000 / s->ticks;
      last->duration = static_cast<int32_t>(grown > kForever ? kForever : grown);
      Img_UnlockFrame(s->image, s->frames_made - 1);
    }
  }
  if (s->frame_width >= 1 && s->frame_height >= 1 && s->frame_width <= kLargestSide &&
      s->frame_height <= kLargestSide) {
    record = Img_LockRecord(s->image);
    record->width = static_cast<int32_t>(s->frame_width);
    record->height = static_cast<int32_t>(s->frame_height);
    Img_UnlockRecord(s->image);
  }
}

// Releases whatever exists of the current layer and its decoders. The pointers are cleared
// afterwards, so it can be called at any stage, also twice or after a half-finished setup.
void DropLayer(MngState* s) {
  const MngDecoderFuncs* table = TableOf(s);
  if (s->png) table->png->destroy(s->png);
  if (s->jpeg) table->jpeg->destroy(s->jpeg);
  if (s->layer) Img_Destroy(s->layer);
  s->png = s->jpeg = s->layer = nullptr;
}

// A PNG sub-decoder with the global or external palette. 0 out of memory.
int CreatePng(MngState* s, bool signature) {
  const MngDecoderFuncs* table = TableOf(s);
  s->png = table->png->create(table->png);
  if (s->png == nullptr) return 0;
  // An embedded stream begins at its IHDR chunk, with no PNG signature before it.
  if (!signature) Img_PngSetNoSignature(s->png);
  if (s->clut_mode) Img_PngSetClutMode(s->png);
  if (s->external_palette) {
    return Img_PngSetGlobalPalette(s->png, s->external_palette, s->external_count);
  }
  if (s->palette_count > 0) {
    uint32_t words[256];
    for (int32_t i = 0; i < s->palette_count; ++i) {
      // Entries beyond the end of tRNS are opaque.
      uint32_t a = i < s->alpha_count ? s->alpha[i] : 255;
      // PNG alpha is turned round into the engine's transparency byte: alpha 255 gives 0 and alpha
      // 64 gives 191. An opaque entry of red 0x12, green 0x34, blue 0x56 becomes 0x00123456.
      words[i] =
          (255 - a) << 24 | static_cast<uint32_t>(s->red[i]) << 16 | s->green[i] << 8 | s->blue[i];
    }
    return Img_PngSetGlobalPalette(s->png, words, s->palette_count);
  }
  return 1;
}

// The layer shares the output image's format table, so both belong to the same set of image
// formats.
MemHandle NewLayer(MngState* s) {
  DecodedImage* record = Img_LockRecord(s->image);
  ImageFormatTable* table = record->owner;
  Img_UnlockRecord(s->image);
  return Img_Create(table);
}

// Works in two steps: read the fields into locals, then apply them to the current and default
// records. For the bytes 2, 0, 2, 0, 0, 0 and a 32-bit 10, the mode is 2, the name is empty, and
// delay flag 2 makes 10 both the current and the default delay.
void ParseFram(MngState* s, const uint8_t* d, int32_t length) {
  // Makes the next layer open a new frame, also in the modes that gather layers.
  s->layers_since_fram = 0;
  DefaultFram(s);
  // The record's defaults, which a field cut off by the chunk's end keeps:
  // a change flag whose field is missing then changes nothing visible.
  int32_t delay = 1, timeout = kForever, clip_type = 0, sync = 0;
  int32_t edges[4] = {0, static_cast<int32_t>(s->frame_width), 0,
                      static_cast<int32_t>(s->frame_height)};
  // The lambda lets a chunk that ends early stop the reading while the code after it still applies
  // the fields read so far.
  [&] {
    if (length < 1) return;
    s->fram_mode = d[0];
    int32_t i = 1;
    while (i < length && d[i] != 0) ++i;
    if (i >= length) return;  // a name without terminator ends the parse
    ++i;
    // Flags beyond the chunk's end keep the 0 that DefaultFram set, meaning no change.
    for (int k = 0; k < 4 && i < length; ++k) s->fram_flags[k] = d[i++];
    if (s->fram_flags[0]) {
      if (length - i < 4) return;
      delay = static_cast<int32_t>(Be32(d + i));
      i += 4;
    }
    if (s->fram_flags[1]) {
      if (length - i < 4) return;
      timeout = static_cast<int32_t>(Be32(d + i));
      i += 4;
    }
    if (s->fram_flags[2]) {
      if (length - i < 17) return;
      clip_type = d[i];
      for (int k = 0; k < 4; ++k) edges[k] = static_cast<int32_t>(Be32(d + i + 1 + 4 * k));
      i += 17;
    }
    if (s->fram_flags[3]) {
      if (length - i < 4) return;
      sync = static_cast<int32_t>(Be32(d + i));
    }
  }();
  // Changes made for one subframe only end here. The sections below then apply this chunk's values
  // on top, so this copy has to come first.
  s->current = s->defaults;
  if (s->fram_mode > 0) {
    // Index frames stay in mode 3 whatever the stream asks for.
    int32_t mode = ComposePurpose(s) == IMG_PURPOSE_PALETTE_INDEX ? 3 : s->fram_mode;
    s->current.framing_mode = s->defaults.framing_mode = mode;
  }
  int32_t f = s->fram_flags[0];
  if (f) {
    s->current.delay = delay;
    if (f == 2) s->defaults.delay = delay;
  }
  f = s->fram_flags[1];
  if (f) {
    s->current.timeout = timeout;
    // The timeout flag carries two things: the termination rule, and in even values that the
    // default changes too. Flags 1 and 2 give rule 0, 3 and 4 rule 1, 7 and 8 rule 3; so 4 means
    // rule 1, for the default as well.
    s->current.termination = (f - 1) / 2;
    if (f % 2 == 0) {
      s->defaults.timeout = timeout;
      s->defaults.termination = s->current.termination;
    }
  }
  f = s->fram_flags[2];
  if (f) {
    Subframe* targets[2] = {&s->current, f == 2 ? &s->defaults : nullptr};
    for (Subframe* t : targets) {
      if (t == nullptr) continue;
      if (clip_type == 0) {
        t->left = edges[0];
        t->right = edges[1];
        t->top = edges[2];
        t->bottom = edges[3];
      } else {
        // Any clip type but 0 moves the existing box by the given amounts. The sum is made in 64
        // bits because two signed 32-bit values could overflow.
        t->left = static_cast<int32_t>(static_cast<int64_t>(t->left) + edges[0]);
        t->right = static_cast<int32_t>(static_cast<int64_t>(t->right) + edges[1]);
        t->top = static_cast<int32_t>(static_cast<int64_t>(t->top) + edges[2]);
        t->bottom = static_cast<int32_t>(static_cast<int64_t>(t->bottom) + edges[3]);
      }
    }
  }
  f = s->fram_flags[3];
  if (f) {
    s->current.sync_id = sync;
    if (f == 2) s->defaults.sync_id = sync;
  }
}

// Reads the chunk at the read position. 1 complete (type, data and length
// out), 0 not yet complete, 3 bad CRC.
int ReadChunk(MngState* s, const uint8_t* data, int32_t available, uint32_t* type, int32_t* data_at,
              int32_t* length) {
  if (available - s->at < 8) return 0;
  const uint8_t* p = data + s->at;
  // Held in 64 bits so that a length field of up to 4294967295 stays positive in the comparison
  // below.
  int64_t size = Be32(p);
  // A chunk adds 12 bytes to its data: length, type and CRC, 4 each. A 13-byte IHDR thus needs 25
  // bytes. Passing this test also proves that the size fits the 32-bit values set below.
  if (size > available - s->at - 12) return 0;
  *type = Be32(p + 4);
  *length = static_cast<int32_t>(size);
  *data_at = s->at + 8;
  // The CRC covers the type and the data but not the length field, hence the start at p + 4 and
  // the 4 extra bytes. On a mismatch chunk_start and chunk_end keep their old values.
  uint32_t crc = static_cast<uint32_t>(crc32(0, p + 4, static_cast<uInt>(size + 4)));
  if (crc != Be32(p + 8 + size)) return 3;
  s->chunk_start = s->at;
  s->chunk_end = s->at + 12 + static_cast<int32_t>(size);
  return 1;
}

// Handles one chunk between images. 0 go on, else the call ends with s->result.
int Dispatch(MngState* s, uint32_t type, const uint8_t* d, int32_t length) {
  switch (type) {
    case Tag("MHDR"):
      // A short MHDR leaves the size alone but still resets the settings. The size is stored first
      // because the defaults below build their boxes from it.
      if (length >= 12) {
        s->frame_width = Be32(d);
        s->frame_height = Be32(d + 4);
        s->ticks = Be32(d + 8);
      }
      DefaultDefi(s);
      DefaultFram(s);
      DefaultSubframe(s, &s->current);
      DefaultSubframe(s, &s->defaults);
      break;
    case Tag("DEFI"):
      // Every DEFI starts from the defaults, so fields missing from a short chunk do not carry
      // over from the DEFI before it.
      DefaultDefi(s);
      if (length >= 2) s->object_id = d[0] << 8 | d[1];
      if (length >= 3) s->do_not_show = d[2];
      if (length >= 4) s->concrete = d[3];
      if (length >= 12) {
        s->x = static_cast<int32_t>(Be32(d + 4));
        s->y = static_cast<int32_t>(Be32(d + 8));
      }
      if (length >= 28) {
        s->clip_left = static_cast<int32_t>(Be32(d + 12));
        s->clip_right = static_cast<int32_t>(Be32(d + 16));
        s->clip_top = static_cast<int32_t>(Be32(d + 20));
        s->clip_bottom = static_cast<int32_t>(Be32(d + 24));
      }
      break;
    case Tag("PLTE"): {
      int32_t count = length / 3;
      // A palette too large for the arrays counts as none at all, and is not cut to 256 entries.
      if (count > 256) count = 0;
      for (int32_t i = 0; i < count; ++i) {
        s->red[i] = d[3 * i];
        s->green[i] = d[3 * i + 1];
        s->blue[i] = d[3 * i + 2];
      }
      s->palette_count = count;
      break;
    }
    case Tag("tRNS"):
      s->alpha_count = length > 256 ? 256 : length;
      std::memcpy(s->alpha, d, static_cast<size_t>(s->alpha_count));
      break;
    case Tag("TERM"):
      if (length >= 1) s->term_action = d[0];
      // The full form takes 10 bytes: action, after-action, 4 of delay and 4 of iterations. A
      // shorter chunk with action 3 keeps the earlier iteration count, 1 by default.
      if (length >= 10 && d[0] == 3) {
        s->term_after = d[1] <= 2 ? d[1] : 0;
        s->term_delay = static_cast<int32_t>(Be32(d + 2));
        s->term_iterations = static_cast<int32_t>(Be32(d + 6));
      }
      break;
    case Tag("BACK"):
      if (length >= 6) {
        s->back_red = d[0] << 8 | d[1];
        s->back_green = d[2] << 8 | d[3];
        s->back_blue = d[4] << 8 | d[5];
        s->back_mandatory = length >= 7 ? d[6] : 0;
      }
      break;
    case Tag("FRAM"):
      ParseFram(s, d, length);
      break;
    case Tag("IHDR"):
      // Opens a layer with the palette as it stands now; a later PLTE between images affects only
      // the PNG decoders created after it.
      s->layer = NewLayer(s);
      if (s->layer == nullptr || !CreatePng(s, false)) {
        DropLayer(s);
        s->parse = kFailed;
        s->result = IMG_DECODE_ERROR;
        return 1;
      }
      // The embedded stream starts at this chunk, which is read again.
      s->png_start = s->at = s->chunk_start;
      s->parse = kEmbeddedPng;
      break;
    case Tag("JHDR"):
      if (length < 16) break;
      s->jng_width = static_cast<int32_t>(Be32(d));
      s->jng_height = static_cast<int32_t>(Be32(d + 4));
      s->jng_colour = d[8];
      s->jng_depth = d[9];
      s->layer = NewLayer(s);
      // Without a layer no decoder is created, so the one null test below covers both failures.
      s->jpeg = s->layer ? TableOf(s)->jpeg->create(TableOf(s)->jpeg) : nullptr;
      if (s->jpeg == nullptr) {
        DropLayer(s);
        s->parse = kFailed;
        s->result = IMG_DECODE_ERROR;
        return 1;
      }
      s->parse = kJng;
      break;
    case Tag("MEND"):
      Terminate(s);
      s->parse = kEnded;
      s->result |= IMG_DECODE_FINISHED;
      return 1;
    // Other chunk types are passed over, since Run has already moved the read position behind
    // them. This also swallows the remaining IDAT and IEND chunks of an embedded PNG that was
    // given up.
    default:
      break;
  }
  return 0;
}

// Runs the states until the call must end; the result is in s->result.
void Run(MngState* s, const uint8_t* data, int32_t available, int32_t total) {
  const MngDecoderFuncs* table = TableOf(s);
  const bool all = Img_AllPresent(available, total);
  for (;;) {
    switch (s->parse) {
      case kSignature:
        if (available < 8) {
          // Fewer than 8 bytes is final only when nothing more will come; otherwise the call
          // returns and waits.
          if (all) {
            s->result = IMG_DECODE_ERROR;
            s->parse = kFailed;
          }
          return;
        }
        if (std::memcmp(data, kMngSignature, 8) == 0) {
          s->at = 8;
          s->parse = kChunks;
        } else if (std::memcmp(data, kPngSignature, 8) == 0 && CreatePng(s, true)) {
          s->parse = kPlainPng;
        } else {
          s->parse = kFailed;
          s->result = IMG_DECODE_ERROR;
          return;
        }
        break;
      case kPlainPng:
        s->result = table->png->decode(s->png, s->image, data, available, total, -1, -1);
        return;
      case kChunks:
      case kEmbeddedPng:
      case kJng: {
        uint32_t type;
        int32_t at, length;
        int read = ReadChunk(s, data, available, &type, &at, &length);
        // A bad CRC ends the decode for good, as kFailed is never left. Frames composed earlier
        // remain in the output image.
        if (read == 3) {
          DropLayer(s);
          s->parse = kFailed;
          s->result = IMG_DECODE_ERROR;
          return;
        }
        if (read == 0) {
          if (!all) return;
          // Everything has arrived without MEND: end here rather than wait.
          DropLayer(s);
          Terminate(s);
          // Only a stream that stops exactly at a chunk boundary, with no embedded image open,
          // counts as finished. A partial chunk at the end makes it a failure.
          bool clean = s->parse == kChunks && s->at == available;
          s->parse = clean ? kEnded : kFailed;
          s->result |= clean ? IMG_DECODE_FINISHED : IMG_DECODE_ERROR;
          return;
        }
        if (s->parse == kChunks) {
          // Moved on before Dispatch, because an IHDR sets the position back to its own start.
          s->at = s->chunk_end;
          if (Dispatch(s, type, data + at, length)) return;
        } else if (s->parse == kEmbeddedPng) {
          s->at = s->chunk_end;
          // The PNG decoder gets the stream from its first byte up to the end of this chunk, so
          // the length grows each time: 25 bytes after IHDR, then 137 after an IDAT with 100 data
          // bytes. The total is passed as -1 because the end is not known until IEND.
          int png = table->png->decode(s->png, s->layer, data + s->png_start,
                                       s->chunk_end - s->png_start, -1, -1, -1);
          bool iend = type == Tag("IEND");
          if (png == IMG_DECODE_ERROR || iend) {
            // Only a failed Compose is reported. A PNG that cannot be decoded is dropped quietly
            // and reading goes on with the next chunk.
            bool failed =
                iend && png != IMG_DECODE_ERROR && Img_FrameCount(s->layer) > 0 && !Compose(s);
            DropLayer(s);
            s->parse = kChunks;
            if (failed) {
              s->result = IMG_DECODE_ERROR;  // this layer is lost; the stream goes on
              return;
            }
          }
        } else {
          s->at = s->chunk_end;
          // The layer is null once a JDAT has been decoded, so a further one before IEND is passed
          // over and not given to a destroyed JPEG decoder.
          if (type == Tag("JDAT") && s->layer) {
            s->png_start = at;  // the JPEG stream: the chunk's data
            // Narrowed to the end of the data, without the CRC. The read position already lies
            // behind the whole chunk, so kJng can later continue from it.
            s->chunk_end = at + length;
            s->parse = kJdat;
          } else if (type == Tag("IEND")) {
            DropLayer(s);
            s->parse = kChunks;
          }
        }
        if (s->result & IMG_DECODE_FINISHED) return;
        break;
      }
      case kJdat: {
        int32_t length = s->chunk_end - s->png_start;
        int jpeg = IMG_DECODE_PROGRESS;
        // The whole stream is present, but a progressive file takes a step
        // per scan: a few steps per call, and the next call goes on where
        // this one stopped, until the JPEG decoder finishes.
        for (int i = 0; i < 8 && !(jpeg & IMG_DECODE_FINISHED); ++i) {
          jpeg =
              table->jpeg->decode(s->jpeg, s->layer, data + s->png_start, length, length, -1, -1);
        }
        if (!(jpeg & IMG_DECODE_FINISHED)) {
          // The parse state stays kJdat, so the next call resumes the same JPEG decoder at the
          // same offset, even if the caller's buffer has moved.
          s->result = IMG_DECODE_PROGRESS;
          return;
        }
        bool failed = (jpeg & IMG_DECODE_FINISHED) && jpeg != IMG_DECODE_ERROR && !Compose(s);
        table->jpeg->destroy(s->jpeg);
        // Cleared at once, since DropLayer runs again at IEND and would otherwise destroy the
        // decoder and layer a second time.
        s->jpeg = nullptr;
        Img_Destroy(s->layer);
        s->layer = nullptr;
        s->parse = kJng;
        if (failed) {
          s->result = IMG_DECODE_ERROR;  // this layer is lost; the stream goes on
          return;
        }
        if (s->result & IMG_DECODE_FINISHED) return;
        break;
      }
      case kEnded:
        s->result = IMG_DECODE_FINISHED;
        return;
      default:
        s->result = IMG_DECODE_ERROR;
        return;
    }
  }
}

}  // namespace

// Keeps only pointers to the PNG and JPEG tables, so both must outlive this table and every
// decoder made from it.
void Img_MngInitFuncs(MngDecoderFuncs* table, const ImageDecoderFuncs* png,
                      const ImageDecoderFuncs* jpeg) {
  table->funcs = {Img_MngSniff,  Img_MngCreate,    Img_MngDestroy,
                  Img_MngDecode, Img_MngDirtyRect, Img_MngReleaseFrame};
  table->png = png;
  table->jpeg = jpeg;
}

void Img_MngTermFuncs(MngDecoderFuncs*) {}

int Img_MngSniff(const uint8_t* data, int32_t available, int32_t total, int32_t, int32_t,
                 int32_t* out_width, int32_t* out_height) {
  // Signature, chunk length and chunk type fill 16 bytes; width and height follow at 16 and 20.
  // This layout is the same for the first chunk of an MNG and of a PNG, so one reader serves both.
  if (available < 24) return Img_SniffShort(available, total);
  if (std::memcmp(data, kMngSignature, 8) != 0 && std::memcmp(data, kPngSignature, 8) != 0) {
    return IMG_SNIFF_NOT_MINE;
  }
  // Clearing the top bit keeps the signed value from becoming negative.
  auto width = static_cast<int32_t>(Be32(data + 16) & 0x7FFFFFFF);
  auto height = static_cast<int32_t>(Be32(data + 20) & 0x7FFFFFFF);
  if (width < 1 || height < 1) return IMG_SNIFF_NOT_MINE;
  *out_width = width;
  *out_height = height;
  return IMG_SNIFF_RECOGNISED;
}

MemHandle Img_MngCreate(const ImageDecoderFuncs* funcs) {
  MemHandle state = Mem_NewHandleZeroed(sizeof(MngState));
  if (state == nullptr) return nullptr;
  auto* s = static_cast<MngState*>(Mem_LockHandle(state));
  s->funcs = funcs;
  // The zeroed block would mean no iterations; 1 is the default for a stream whose TERM gives no
  // count.
  s->term_iterations = 1;
  DefaultDefi(s);
  DefaultFram(s);
  // The frame size is still 0 here, so these boxes are empty until MHDR sets them again. Compose
  // refuses a frame of size 0, so no layer can appear before MHDR.
  DefaultSubframe(s, &s->current);
  DefaultSubframe(s, &s->defaults);
  Mem_UnlockHandle(state);
  return state;
}

void Img_MngDestroy(MemHandle state) {
  if (state == nullptr) return;
  auto* s = static_cast<MngState*>(Mem_LockHandle(state));
  DropLayer(s);
  if (s->external_palette) Mem_Free(s->external_palette);
  Mem_UnlockHandle(state);
  Mem_FreeHandle(state);
}

int Img_MngDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                  int32_t total, int32_t, int32_t) {
  auto* s = static_cast<MngState*>(Mem_LockHandle(state));
  s->image = image;
  // The result starts afresh on every call, while failure and completion are remembered in the
  // parse state.
  s->result = IMG_DECODE_PROGRESS;
  Run(s, data, available, total);
  int result = s->result;
  Mem_UnlockHandle(state);
  return result;
}

int Img_MngDirtyRect(MemHandle, Rect*) {
  return -1;
}

void Img_MngReleaseFrame(MemHandle, MemHandle image, int32_t frame) {
  Img_FreeFrame(image, frame);
}

// Stores a copy of at most 256 words for the PNG decoders created from now on; one already running
// keeps what it was given. A null palette or a count below 1 just removes the old one and returns
// 1.
int Img_MngSetPalette(MemHandle state, const uint32_t* palette, int32_t count) {
  auto* s = static_cast<MngState*>(Mem_LockHandle(state));
  if (s->external_palette) Mem_Free(s->external_palette);
  // Cleared before the allocation, so a failure leaves no palette and not a freed pointer.
  s->external_palette = nullptr;
  s->external_count = 0;
  int ok = 1;
  if (palette && count > 0) {
    if (count > 256) count = 256;
    s->external_palette = static_cast<uint32_t*>(Mem_Alloc(count * 4));
    ok = s->external_palette != nullptr;
    if (ok) {
      std::memcpy(s->external_palette, palette, static_cast<size_t>(count) * 4);
      s->external_count = count;
    }
  }
  Mem_UnlockHandle(state);
  return ok;
}

// Has to be called before decoding starts: the subframe defaults read it at MHDR, and each PNG
// decoder reads it only when it is created.
void Img_MngSetClutMode(MemHandle state) {
  static_cast<MngState*>(Mem_LockHandle(state))->clut_mode = 1;
  Mem_UnlockHandle(state);
}
