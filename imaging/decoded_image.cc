/*
 * Keeps the movable record behind a decoded image: its size, loop state and frames, with frame 0
 * inline and later ones in a separately allocated array. Decoders allocate frames through the
 * owner table, which picks the pixel format, and the finished frames are then converted to the
 * table's display formats. That table also holds one spare pixel buffer, passed from a freed frame
 * 0 to the next allocation. Records and the array are locked around each use, and a frame's lock
 * and unlock must be paired. The last functions forward calls to a decoder through its function
 * table.
 */
#include "imaging/decoded_image.h"

#include <cstring>

// The engine clock, in milliseconds, from the port.
uint32_t Port_GetEngineTicks();

namespace {

constexpr int32_t kDecodeDefaults[IMG_PURPOSES] = {1, 2, 6, 1, 2, 2, 20};
// Display formats of the formats 1..19.
constexpr int32_t kDisplayDefaults[20] = {0,  4,  8,  8,  4, 5, 8, 9, 8, 9,
                                          10, 11, 12, 13, 4, 8, 8, 4, 8, 8};

DecodedImage* Lock(MemHandle image) {
  return static_cast<DecodedImage*>(Mem_LockHandle(image));
}
void Unlock(MemHandle image) {
  Mem_UnlockHandle(image);
}

int32_t ReadField(MemHandle image, int32_t DecodedImage::*field) {
  if (image == nullptr) return 0;
  int32_t value = Lock(image)->*field;
  Unlock(image);
  return value;
}

// Runs fn on every frame's surface, the record locked.
template <typename Fn>
void ForEachFrame(DecodedImage* record, Fn fn) {
  // Frame 0 is passed even when the frame count is 0, so fn has to cope with a surface without
  // storage.
  fn(&record->frame0);
  if (record->frame_array == nullptr) return;
  auto* frames = static_cast<PixelSurface*>(Mem_LockBuffer(record->frame_array));
  for (int32_t k = 1; k < record->frame_count; ++k) fn(&frames[k - 1]);
  Mem_UnlockBuffer(record->frame_array);
}

// The spare frame buffer. Committing a large frame's pages costs a page
// fault for each of them on every decode, far more than the decoding itself
// on some hosts, so the buffer of a large frame that is freed is kept (one at
// a time) for the next frame of about its size. It never stands in the way:
// it is kept only while the heap has twice its size free besides, a frame it
// does not fit frees it first, and a low-memory handler can free it.
constexpr int32_t kSpareMinBytes = 256 * 1024;

void ReleaseSpare(ImageFormatTable* table) {
  if (table->spare_pixels) Mem_FreeBuffer(table->spare_pixels);
  table->spare_pixels = nullptr;
}

// Frees a frame's storage, keeping a large plain pixel buffer as the spare.
void FreeFrameKeepingSpare(ImageFormatTable* table, PixelSurface* frame) {
  // A buffer qualifies only if it is the frame's whole storage, with no plane or extra part beside
  // it.
  bool plain = (frame->flags & PIX_STORAGE_MASK) == PIX_STORAGE_BUFFERS && frame->pixels &&
               !frame->plane && !frame->extra;
  if (plain) {
    auto pixels = static_cast<MemHandle>(frame->pixels);
    int32_t size = Mem_BufferSize(pixels);
    int32_t free_bytes = 0, largest = 0;
    Mem_GetFreeStats(&free_bytes, &largest);
    // Halving the free bytes instead of doubling the size avoids overflow. A 1 MB buffer is kept
    // only with at least 2 MB free.
    if (size >= kSpareMinBytes && free_bytes / 2 >= size) {
      ReleaseSpare(table);
      table->spare_pixels = pixels;
      // The table owns the buffer from here on; clearing the pointer keeps the free call below
      // from releasing it.
      frame->pixels = nullptr;
    }
  }
  Pix_FreePixels(frame);
}

// Gives the surface the spare buffer when it fits (at least as large, at
// most twice as large): 1 when it did. A spare that does not fit is freed.
int TakeSpare(ImageFormatTable* table, PixelSurface* frame) {
  MemHandle spare = table->spare_pixels;
  if (spare == nullptr) return 0;
  // The slot is emptied first, because the buffer ends up either in the frame or freed, never
  // still in the table.
  table->spare_pixels = nullptr;
  int64_t bytes = static_cast<int64_t>(frame->stride) * frame->height;
  int32_t size = Mem_BufferSize(spare);
  // A spare of 1,000,000 bytes serves frames of 500,000 to 1,000,000 bytes and is cut to the exact
  // size. The product is taken in 64 bits, so the comparison with the size holds for large frames
  // too.
  if (Pix_IsPlaneFormat(frame->format_code) || frame->stride < 0 || frame->height < 0 ||
      bytes > size || bytes < size / 2 || !Mem_ResizeBuffer(spare, static_cast<int32_t>(bytes))) {
    Mem_FreeBuffer(spare);
    return 0;
  }
  frame->pixels = spare;
  frame->plane = nullptr;
  frame->extra = nullptr;
  frame->flags = (frame->flags & ~PIX_STORAGE_MASK) | PIX_STORAGE_BUFFERS;
  return 1;
}

// Only frame 0 is offered as the spare, since the table holds just one; later frames are freed
// outright. The array goes last, after its surfaces have given up their storage.
void FreeFrames(DecodedImage* record) {
  ImageFormatTable* table = record->owner;
  bool first = true;
  ForEachFrame(record, [&](PixelSurface* frame) {
    if (first && table) {
      FreeFrameKeepingSpare(table, frame);
    } else {
      Pix_FreePixels(frame);
    }
    first = false;
  });
  if (record->frame_array) Mem_FreeBuffer(record->frame_array);
  record->frame_array = nullptr;
}

// Binds a surface to format and size and gives it storage; on failure the
// surface is left empty.
int AllocFrame(DecodedImage* record, PixelSurface* frame, int32_t format, int32_t width,
               int32_t height) {
  // Old storage is released before the surface is set up afresh. Format and size must both be set
  // before the spare is tried, as its fit is judged from the stride, height and format code.
  if (frame->flags & PIX_STORAGE_MASK) Pix_FreePixels(frame);
  Pix_InitSurface(frame, record->owner->registry);
  Pix_SetFormat(frame, format);
  Pix_SetSize(frame, width, height);
  if (record->owner && TakeSpare(record->owner, frame)) return 1;
  if (Pix_AllocPixels(frame)) return 1;
  Pix_FreePixels(frame);
  return 0;
}

int SetFirstFrame(MemHandle image, int32_t format, int32_t width, int32_t height) {
  DecodedImage* record = Lock(image);
  int result = 0;
  // Refuses while frame 0 still has any flag set, so a second call cannot replace a live frame. An
  // image whose frame 0 has been emptied may get a new one and keeps its frame count.
  if (record->frame_count == 0 || record->frame0.flags == 0) {
    result = AllocFrame(record, &record->frame0, format, width, height);
    if (result) {
      // The size is recorded only on success; frames added later are allocated with it.
      record->width = width;
      record->height = height;
      if (record->frame_count == 0) record->frame_count = 1;
    }
  }
  Unlock(image);
  return result;
}

bool ValidPurpose(int32_t purpose) {
  return purpose >= 0 && purpose < IMG_PURPOSES;
}

}  // namespace

void Img_InitFormatTable(ImageFormatTable* table, PixelFormatRegistry* registry) {
  std::memcpy(table->decode_format, kDecodeDefaults, sizeof kDecodeDefaults);
  // A format without a default of its own keeps its pixels as they are.
  for (int32_t f = 0; f < PIX_FMT_CODE_LIMIT; ++f) {
    // The default targets map to themselves (1 goes to 4, and 4 stays 4), so converting again asks
    // for the format the frame already has.
    table->display_format[f] = f >= 1 && f < 20 ? kDisplayDefaults[f] : f;
  }
  table->max_loops = -1;
  table->registry = registry;
  table->spare_pixels = nullptr;
}

void Img_TermFormatTable(ImageFormatTable* table) {
  ReleaseSpare(table);
}

int Img_ReleaseSpareFrame(ImageFormatTable* table) {
  if (table == nullptr || table->spare_pixels == nullptr) return 0;
  ReleaseSpare(table);
  return 1;
}

void Img_SetTableEntry(ImageFormatTable* table, int32_t format, int32_t display_format) {
  // Codes outside the table are ignored. Only the display side changes; the decoding formats keep
  // their values.
  if (format >= 0 && format < PIX_FMT_CODE_LIMIT) table->display_format[format] = display_format;
}

void Img_FitSize(int32_t* width, int32_t* height, int32_t max_width, int32_t max_height) {
  int32_t w = *width, h = *height;
  if (max_width <= 0 && max_height > 0) {
    if (h > max_height) {
      // Multiplied in 64 bits before dividing: 300 x 200 with a height limit of 100 becomes 150 x
      // 100. Smaller images are never enlarged.
      int32_t scaled = static_cast<int32_t>(static_cast<int64_t>(w) * max_height / h);
      *width = scaled == 0 && w > 0 ? 1 : scaled;
      *height = max_height;
    }
  } else if (max_width > 0 && max_height > 0) {
    if (w > max_width) *width = max_width;
    if (h > max_height) *height = max_height;
  } else if (max_width > 0) {
    if (w > max_width) {
      // The division rounds down, so 1000 x 2 with a width limit of 100 gives height 0, which is
      // raised to 1.
      int32_t scaled = static_cast<int32_t>(static_cast<int64_t>(h) * max_width / w);
      *height = scaled == 0 && h > 0 ? 1 : scaled;
      *width = max_width;
    }
  }
}

// The image keeps a pointer to the table and uses it again when its frames are allocated,
// converted and freed, so the table must outlive the image. Width and height start at 0 from the
// zeroed record.
MemHandle Img_Create(ImageFormatTable* table) {
  MemHandle image = Mem_NewHandleZeroed(sizeof(DecodedImage));
  if (image == nullptr) return nullptr;
  DecodedImage* record = Lock(image);
  record->owner = table;
  record->end_action = IMG_END_LAST_FRAME;
  record->frame_count = 0;
  record->loop_count = IMG_LOOPS_UNSET;
  record->current_frame = -1;
  record->created = Port_GetEngineTicks();
  record->loops_played = 0;
  Pix_InitSurface(&record->frame0, table->registry);
  record->frame_array = nullptr;
  Unlock(image);
  return image;
}

void Img_Destroy(MemHandle image) {
  if (image == nullptr) return;
  FreeFrames(Lock(image));
  Unlock(image);
  Mem_FreeHandle(image);
}

// Empties the image for another decode but keeps its owner, creation time and last size. The
// frames are freed before the count is reset, because the walk over the array depends on that
// count.
void Img_Clear(MemHandle image) {
  if (image == nullptr) return;
  DecodedImage* record = Lock(image);
  FreeFrames(record);
  record->end_action = IMG_END_LAST_FRAME;
  record->frame_count = 0;
  record->loop_count = IMG_LOOPS_UNSET;
  record->current_frame = -1;
  record->loops_played = 0;
  Unlock(image);
}

int32_t Img_FrameCount(MemHandle image) {
  return ReadField(image, &DecodedImage::frame_count);
}
int32_t Img_LoopCount(MemHandle image) {
  return ReadField(image, &DecodedImage::loop_count);
}
int32_t Img_Width(MemHandle image) {
  return ReadField(image, &DecodedImage::width);
}
int32_t Img_Height(MemHandle image) {
  return ReadField(image, &DecodedImage::height);
}
int32_t Img_EndAction(MemHandle image) {
  return ReadField(image, &DecodedImage::end_action);
}

// Reads the field by itself because ReadField takes only signed fields.
uint32_t Img_Created(MemHandle image) {
  if (image == nullptr) return 0;
  uint32_t created = Lock(image)->created;
  Unlock(image);
  return created;
}

DecodedImage* Img_LockRecord(MemHandle image) {
  return Lock(image);
}
void Img_UnlockRecord(MemHandle image) {
  Unlock(image);
}

// Looks up the format and drops its lock before handing over to the shared helper, which takes its
// own. A purpose out of range fails without touching the image.
int Img_SetFirstFrame(MemHandle image, int32_t purpose, int32_t width, int32_t height) {
  if (!ValidPurpose(purpose)) return 0;
  DecodedImage* record = Lock(image);
  int32_t format = record->owner->decode_format[purpose];
  Unlock(image);
  return SetFirstFrame(image, format, width, height);
}

int Img_SetFrameFormat(MemHandle image, int32_t format, int32_t width, int32_t height) {
  return SetFirstFrame(image, format, width, height);
}

int Img_AddFrame(MemHandle image, int32_t purpose, int32_t frame) {
  if (!ValidPurpose(purpose)) return 0;
  DecodedImage* record = Lock(image);
  int result = 0;
  // A number equal to the count appends a frame; a smaller one gives an existing frame new
  // storage. With no frame 0 yet nothing passes this test.
  if (frame >= 1 && frame <= record->frame_count) {
    bool grown = true;
    if (frame == record->frame_count) {
      // Frame k lives in slot k - 1, so appending frame 3 needs three slots.
      int32_t bytes = static_cast<int32_t>(sizeof(PixelSurface)) * frame;
      if (record->frame_array == nullptr) {
        record->frame_array = Mem_NewBufferZeroed(bytes);
        grown = record->frame_array != nullptr;
      } else {
        grown = Mem_ResizeBuffer(record->frame_array, bytes) != 0;
      }
      if (grown) {
        // A fresh slot holds no storage yet.
        auto* frames = static_cast<PixelSurface*>(Mem_LockBuffer(record->frame_array));
        // AllocFrame looks at the flags to decide whether there is old storage to free, so
        // leftover bytes in a new slot would be taken for a live surface.
        std::memset(&frames[frame - 1], 0, sizeof(PixelSurface));
        Mem_UnlockBuffer(record->frame_array);
      }
    }
    if (grown) {
      auto* frames = static_cast<PixelSurface*>(Mem_LockBuffer(record->frame_array));
      result = AllocFrame(record, &frames[frame - 1], record->owner->decode_format[purpose],
                          record->width, record->height);
      Mem_UnlockBuffer(record->frame_array);
      // The count grows only once the pixels exist. After a failure the same frame number can be
      // tried again, and its slot is cleared anew.
      if (result && frame == record->frame_count) record->frame_count = frame + 1;
    }
  }
  Unlock(image);
  return result;
}

// On success the record stays locked, and for frames in the array the array too, until
// Img_UnlockFrame. When null is returned no lock is left behind.
PixelSurface* Img_LockFrame(MemHandle image, int32_t frame) {
  DecodedImage* record = Lock(image);
  if (frame < 1 || record->frame_count == 1) return &record->frame0;
  if (frame >= record->frame_count || record->frame_array == nullptr) {
    Unlock(image);
    return nullptr;
  }
  auto* frames = static_cast<PixelSurface*>(Mem_LockBuffer(record->frame_array));
  return &frames[frame - 1];
}

void Img_UnlockFrame(MemHandle image, int32_t frame) {
  // The record is still locked by Img_LockFrame, so it is read through the handle without another
  // lock. The branches repeat those of the lock call, which is why the frame number and frame
  // count must be the same in both.
  auto* record = static_cast<DecodedImage*>(*image);
  if (frame < 1 || record->frame_count == 1) {
    Unlock(image);
    return;
  }
  if (frame >= record->frame_count || record->frame_array == nullptr) return;
  Mem_UnlockBuffer(record->frame_array);
  Unlock(image);
}

void Img_CopyFrame(MemHandle image, int32_t from, int32_t to) {
  PixelSurface* source = Img_LockFrame(image, from);
  PixelSurface* destination = Img_LockFrame(image, to);
  // Nothing is copied unless both frames exist. The locks are released in reverse order, each only
  // if it was obtained.
  if (source && destination) Pix_CopyPixels(source, destination);
  if (destination) Img_UnlockFrame(image, to);
  if (source) Img_UnlockFrame(image, from);
}

// Gives up the pixels but keeps the slot and the frame count. The buffer is not offered as the
// spare. In a one-frame image every frame number means frame 0.
void Img_FreeFrame(MemHandle image, int32_t frame) {
  PixelSurface* surface = Img_LockFrame(image, frame);
  if (surface == nullptr) return;
  Pix_FreePixels(surface);
  Img_UnlockFrame(image, frame);
}

int Img_ConvertFrames(MemHandle image) {
  DecodedImage* record = Lock(image);
  const ImageFormatTable* table = record->owner;
  int result = 1;
  ForEachFrame(record, [&](PixelSurface* frame) {
    // Frames still being decoded are skipped and do not count as failures. A failed conversion
    // does not stop the others; it only turns the overall result to 0.
    if (!(frame->flags & PIX_FLAG_COMPLETE)) return;
    int32_t code = frame->format_code;
    int32_t target = code >= 0 && code < PIX_FMT_CODE_LIMIT ? table->display_format[code] : code;
    if (!Pix_ConvertFormat(frame, target)) result = 0;
  });
  Unlock(image);
  return result;
}

int32_t Img_CountDisplayFrames(MemHandle image) {
  DecodedImage* record = Lock(image);
  int32_t count = 0;
  ForEachFrame(record, [&](PixelSurface* frame) {
    if (frame->flags & PIX_FLAG_COMPLETE) ++count;
  });
  Unlock(image);
  return count;
}

// Builds a new image by repeating the current frame until it covers the requested size, then
// converts it to the display format. The result is the caller's to destroy; the source image keeps
// its pixels.
MemHandle Img_MakeTiled(MemHandle image, int32_t width, int32_t height) {
  DecodedImage* record = Lock(image);
  const int32_t tile_width = record->width, tile_height = record->height;
  ImageFormatTable* table = record->owner;
  Unlock(image);
  if (tile_width <= 0 || tile_height <= 0 || width <= 0 || height <= 0) return nullptr;
  // Rounds up to whole tiles, so no tile is cut: width 250 with 100-pixel tiles gives 349 / 100 *
  // 100 = 300. The result may therefore be larger than asked.
  int64_t full_width = (static_cast<int64_t>(width) + tile_width - 1) / tile_width * tile_width;
  int64_t full_height =
      (static_cast<int64_t>(height) + tile_height - 1) / tile_height * tile_height;
  if (full_width > INT32_MAX || full_height > INT32_MAX) return nullptr;

  MemHandle tiled = Img_Create(table);
  if (tiled == nullptr) return nullptr;
  // The record was unlocked while the new image was allocated, and it is movable, so its address
  // is fetched again.
  record = Lock(image);
  PixelSurface* source = Img_LockFrame(image, record->current_frame);
  // The frame must have the image's own size, because the copy below steps by it. The new image
  // takes the same pixel format, so rows can be copied as raw bytes.
  int ok = source != nullptr && source->width == tile_width && source->height == tile_height &&
           Img_SetFrameFormat(tiled, source->format_code, static_cast<int32_t>(full_width),
                              static_cast<int32_t>(full_height));
  if (ok) {
    DecodedImage* out_record = Lock(tiled);
    PixelSurface* out = &out_record->frame0;
    int32_t bytes = source->format->bytes_per_pixel;
    uint8_t *in_plane, *out_plane;
    uint8_t* in = Pix_Lock(source, &in_plane, nullptr);
    uint8_t* to = Pix_Lock(out, &out_plane, nullptr);
    ok = in != nullptr && to != nullptr;
    bool plane = in_plane && out_plane && Pix_IsPlaneFormat(source->format_code);
    for (int64_t row = 0; ok && row < full_height; ++row) {
      // Output rows wrap around the tile: with a tile height of 40, row 85 copies source row 5.
      int64_t from_row = row % tile_height;
      for (int64_t x = 0; x < full_width; x += tile_width) {
        std::memcpy(to + row * out->stride + x * bytes, in + from_row * source->stride,
                    static_cast<size_t>(tile_width) * bytes);
        if (plane) {
          std::memcpy(out_plane + row * out->plane_stride + x,
                      in_plane + from_row * source->plane_stride, tile_width);
        }
      }
    }
    Pix_Unlock(out);
    Pix_Unlock(source);
    // The pixels were copied unchanged, so the converted mark is carried over with them.
    out->flags |= PIX_FLAG_COMPLETE | (source->flags & PIX_FLAG_CONVERTED);
    out->ready_rows = out->height;
    if (ok) {
      int32_t code = out->format_code;
      int32_t target = code >= 0 && code < PIX_FMT_CODE_LIMIT ? table->display_format[code] : code;
      ok = Pix_ConvertFormat(out, target);
    }
    Unlock(tiled);
  }
  // The record is still locked here, so the current frame number is the one that was locked above.
  if (source) Img_UnlockFrame(image, record->current_frame);
  Unlock(image);
  if (!ok) {
    Img_Destroy(tiled);
    return nullptr;
  }
  return tiled;
}

int Img_CallSniff(const ImageDecoderFuncs* funcs, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height, int32_t* out_width,
                  int32_t* out_height) {
  return funcs->sniff(data, available, total, max_width, max_height, out_width, out_height);
}

MemHandle Img_CallCreate(const ImageDecoderFuncs* funcs) {
  return funcs->create(funcs);
}

namespace {

// The table a decoder state was created from: the first word of its record.
const ImageDecoderFuncs* FuncsOf(MemHandle state) {
  const ImageDecoderFuncs* funcs;
  std::memcpy(&funcs, *state, sizeof funcs);
  return funcs;
}

}  // namespace

int Img_CallDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                   int32_t total, int32_t max_width, int32_t max_height) {
  return FuncsOf(state)->decode(state, image, data, available, total, max_width, max_height);
}

void Img_CallDestroy(MemHandle state) {
  // The state handle is dead after this call and must not be passed to any of these functions
  // again.
  FuncsOf(state)->destroy(state);
}

int Img_CallDirtyRect(MemHandle state, Rect* out) {
  return FuncsOf(state)->dirty_rect(state, out);
}

void Img_CallReleaseFrame(MemHandle state, MemHandle image, int32_t frame) {
  FuncsOf(state)->release_frame(state, image, frame);
}
