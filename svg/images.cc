/*
 * Advances two kinds of resource in deadline-bound slices, keeping progress in a pool record
 * between calls. An image step moves through a state machine that alternates between decoding the
 * next frame and waiting for its display time, until the last pass ends or decoding fails. A
 * stream step inflates 1024 bytes at a time into a memory source that was attached beforehand.
 * Both read a shared SvgDataSource through describe and release pairs. Their results tell the
 * caller whether to come back for more time (SVG_OUT_OF_TIME) or for more input (SVG_LATER).
 */
#include "svg/images.h"

#include <cstring>

#include "net/http_decoder.h"
#include "svg/raster/results.h"
#include "svg/resources.h"

// The loader sizes its record pools with these two values.
int32_t Svg_ImageRecordSize() { return int32_t(sizeof(SvgImageRecord)); }
int32_t Svg_CompressedRecordSize() { return int32_t(sizeof(SvgCompressedRecord)); }

// ---- Images ----

SvgImageRecord* Svg_ImageRecordNew(SvgResourceSet* set, int32_t id, int32_t mime_type) {
  // The decoder and format table are checked before anything is taken, so an unsupported type
  // costs no pool slot. The record starts at frame -1, which makes frame 0 the first one asked
  // for.
  SvgLoaderContext* loader = set->loader;
  const auto* decoder = loader->decoders
                            ? static_cast<const ImageDecoderFuncs*>(
                                  Svg_KeyTableFind(loader->decoders, mime_type))
                            : nullptr;
  if (decoder == nullptr || loader->image_formats == nullptr) return nullptr;
  auto* record = static_cast<SvgImageRecord*>(Svg_PoolAlloc(&loader->image_records));
  if (record == nullptr) return nullptr;
  MemHandle image = Img_Create(loader->image_formats);
  if (image == nullptr) {
    Svg_PoolRelease(&loader->image_records, record);
    return nullptr;
  }
  *record = SvgImageRecord{id, SVG_IMAGE_NEW, image, decoder, nullptr, kSvgNoTime, -1, 0};
  return record;
}

// The decoder instance goes before the image it decodes into, and the slot is returned last
// because both handles are read from it.
void Svg_ImageRecordFree(SvgResourceSet* set, SvgImageRecord* record) {
  if (record == nullptr) return;
  if (record->instance) Img_CallDestroy(record->instance);
  if (record->image) Img_Destroy(record->image);
  Svg_PoolRelease(&set->loader->image_records, record);
}

// Resources of other kinds, and images without a record, answer kSvgNoTime, so a caller can ask
// about any resource.
int32_t Svg_ImageNextTime(const SvgResource* resource) {
  if (resource->kind != SVG_RESOURCE_IMAGE || resource->record == nullptr) return kSvgNoTime;
  return static_cast<const SvgImageRecord*>(resource->record)->next_time;
}

// A negative loop count means one pass and 0 means endless play. With a count of 3, passes 1 and 2
// answer 0 and pass 3 answers 1.
int Svg_ImageLoopsDone(const SvgImageRecord* record) {
  int32_t loops = Img_LoopCount(record->image);
  if (loops < 0) return record->passes >= 1 ? 1 : 0;
  if (loops == 0) return 0;
  return record->passes >= loops ? 1 : 0;
}

namespace {

// The frame's display time, -1 for none.
int32_t FrameDuration(MemHandle image, int32_t frame) {
  PixelSurface* surface = Img_LockFrame(image, frame);
  int32_t duration = surface ? surface->duration : -1;
  Img_UnlockFrame(image, frame);
  return duration;
}

// Clearing the handle keeps Svg_ImageRecordFree from destroying the instance a second time.
void DropInstance(SvgImageRecord* record) {
  if (record->instance) Img_CallDestroy(record->instance);
  record->instance = nullptr;
}

// The image handle is kept, so frames decoded before the error remain until the record is freed.
int Fail(SvgImageRecord* record, SvgResourceSet* set) {
  DropInstance(record);
  record->state = SVG_IMAGE_FAILED;
  record->next_time = kSvgNoTime;
  return Svg_ResourceReportCode(set, record->resource, SVG_NOTIFY_DECODE_ERROR);
}

int Finish(SvgImageRecord* record) {
  DropInstance(record);
  record->state = SVG_IMAGE_FINISHED;
  record->next_time = kSvgNoTime;
  return 0;
}

int DecodeStep(SvgImageRecord* record, SvgResourceSet* set, SvgDataSource* source) {
  // Before the first pass ends, the frame count may still grow, so next == count means asking the
  // decoder for another frame. Afterwards it means wrapping: with 3 frames and frame 2 shown, next
  // goes from 3 to 0.
  int32_t count = Img_FrameCount(record->image);
  int32_t next = record->frame + 1;
  if (record->passes >= 1 && next == count) next = 0;
  int answer;
  // A frame still complete from an earlier pass is not decoded again. The answer is made up to
  // match what a decoder would give, so the pass counting below works the same way.
  if (Svg_ImageFrameReady(record, next)) {
    answer = IMG_DECODE_FRAME_READY | (next == count - 1 ? IMG_DECODE_FINISHED : 0);
  } else {
    SvgFetchView view;
    Svg_SourceDescribe(source, &view);
    int final_data = view.status == SVG_LOAD_COMPLETE || view.status == SVG_LOAD_FAILED;
    // The decoder gets a valid pointer even when no bytes have arrived. The total length is passed
    // as -1 until the load has ended and the length is known.
    static const uint8_t kNothing[1] = {0};
    answer = Img_CallDecode(record->instance, record->image, view.data ? view.data : kNothing,
                            view.length, final_data ? view.length : -1, 0, 0);
    Svg_SourceReleaseData(source);
    // Data that ended while the decoder still asks for more never comes:
    // a decode error, as the page's own images have it.
    if (final_data && answer == IMG_DECODE_NEED_DATA) answer = IMG_DECODE_ERROR;
    if (!final_data && answer == IMG_DECODE_NEED_DATA) return SVG_LATER;
  }
  if ((answer & 3) == IMG_DECODE_ERROR) return Fail(record, set);
  // Frame-ready is tested apart from the low two bits, since one answer can carry both a frame and
  // the end of the pass.
  if (answer & IMG_DECODE_FRAME_READY) {
    // Releases the frame before the one on display, which itself must stay. In a two-frame loop
    // showing frame 1, previous and next are both 0, and releasing it would discard the frame just
    // made ready.
    int32_t previous = record->frame - 1;
    if (previous >= 0 && previous != next) {
      Img_CallReleaseFrame(record->instance, record->image, previous);
    }
  }
  const bool ended = (answer & 3) == IMG_DECODE_FINISHED;
  if (ended) {
    // A pass is counted when its last frame is decoded, before that frame is shown. Endless images
    // stay at 1, which is enough to enable wrapping above and cannot overflow.
    record->passes = Img_LoopCount(record->image) == 0 ? 1 : record->passes + 1;
    if (!Svg_ImageLoopsDone(record)) {
      // Another pass starts with a fresh decoder instance, because the old one has reached its
      // end.
      DropInstance(record);
      record->instance = Img_CallCreate(record->decoder);
      if (record->instance == nullptr) {
        record->state = SVG_IMAGE_FAILED;
        record->next_time = kSvgNoTime;
        return SVG_NO_MEMORY;
      }
    } else if (!Img_ConvertFrames(record->image)) {
      return Fail(record, set);
    }
  }
  if (answer & IMG_DECODE_FRAME_READY) {
    record->state = SVG_IMAGE_SHOWING;
    return SVG_OUT_OF_TIME;
  }
  // No frame and no end: with all the data present the decoder can be called again at once,
  // otherwise the step waits for more bytes.
  if (!ended) {
    SvgFetchView view;
    Svg_SourceDescribe(source, &view);
    int final_data = view.status == SVG_LOAD_COMPLETE || view.status == SVG_LOAD_FAILED;
    Svg_SourceReleaseData(source);
    return final_data ? SVG_OUT_OF_TIME : SVG_LATER;
  }
  if (Svg_ImageLoopsDone(record)) return Finish(record);
  return SVG_OUT_OF_TIME;
}

int ShowStep(SvgImageRecord* record, SvgResourceSet* set) {
  // The difference is taken unsigned and read as signed, so the comparison survives clock
  // wraparound. With now at 0x7FFFFFF0 and the frame due at 0x80000010, it gives 32 and the frame
  // waits, where a plain signed comparison would call it overdue.
  if (record->next_time != kSvgNoTime &&
      int32_t(uint32_t(record->next_time) - uint32_t(set->now)) > 0) {
    return 0;
  }
  if (record->next_time == kSvgNoTime) return 0;  // a frame shown for good
  int32_t count = Img_FrameCount(record->image);
  record->frame = count > 0 ? (record->frame + 1) % count : 0;
  if (DecodedImage* image = Img_LockRecord(record->image)) {
    image->current_frame = record->frame;
    image->loops_played = record->passes;
    Img_UnlockRecord(record->image);
  }
  // The next due time builds on the previous due time, not on now, so late steps do not slow the
  // animation. A frame due at 1000 and shown at 1030 with a duration of 100 sets 1100, not 1130.
  int32_t duration = FrameDuration(record->image, record->frame);
  record->next_time =
      duration < 0 ? kSvgNoTime : int32_t(uint32_t(record->next_time) + uint32_t(duration));
  // The event goes out after the image record holds the new frame, and before the finish test, so
  // the last frame is announced too.
  if (!Svg_ResourcePostEvent(set, SVG_EVENT_FRAME, record->resource)) return SVG_NO_MEMORY;
  // The last frame of the last pass stays.
  if (Svg_ImageLoopsDone(record) && record->frame == count - 1) return Finish(record);
  record->state = SVG_IMAGE_DECODING;
  return SVG_OUT_OF_TIME;
}

}  // namespace

int Svg_ImageFrameReady(const SvgImageRecord* record, int32_t frame) {
  if (frame < 0 || frame >= Img_FrameCount(record->image)) return 0;
  // Frames are inspected only under a lock, and the flag is copied out before the unlock.
  PixelSurface* surface = Img_LockFrame(record->image, frame);
  int ready = surface && (surface->flags & PIX_FLAG_COMPLETE) ? 1 : 0;
  Img_UnlockFrame(record->image, frame);
  return ready;
}

int Svg_ImageStep(SvgImageRecord* record, SvgResourceSet* set, const SvgDeadline* deadline,
                  SvgDataSource* source) {
  // Starting from SVG_OUT_OF_TIME means a deadline already spent on entry reports work left
  // without touching the record.
  int result = SVG_OUT_OF_TIME;
  while (result == SVG_OUT_OF_TIME && Svg_DeadlineActive(deadline)) {
    switch (record->state) {
      case SVG_IMAGE_NEW:
        record->state = SVG_IMAGE_NEEDS_DECODER;
        // Makes the first frame due at once and gives the later due times their starting point.
        record->next_time = set->now;
        result = SVG_OUT_OF_TIME;
        break;
      case SVG_IMAGE_NEEDS_DECODER:
        record->instance = Img_CallCreate(record->decoder);
        if (record->instance == nullptr) {
          record->state = SVG_IMAGE_FAILED;
          record->next_time = kSvgNoTime;
          return SVG_NO_MEMORY;
        }
        record->state = SVG_IMAGE_DECODING;
        result = SVG_OUT_OF_TIME;
        break;
      case SVG_IMAGE_DECODING:
        if (source == nullptr) return Fail(record, set);
        result = DecodeStep(record, set, source);
        break;
      case SVG_IMAGE_SHOWING:
        result = ShowStep(record, set);
        break;
      // Finished and failed images have nothing left to do.
      default:
        return 0;
    }
  }
  return result;
}

// ---- Compressed streams ----

SvgCompressedRecord* Svg_CompressedRecordNew(SvgResourceSet* set, int32_t id) {
  auto* record =
      static_cast<SvgCompressedRecord*>(Svg_PoolAlloc(&set->loader->compressed_records));
  if (record == nullptr) return nullptr;
  *record = SvgCompressedRecord{id, 0, nullptr, nullptr, 0, 0, nullptr};
  // Feeds the decoder from the view the current step lends it. Each view holds the stream from its
  // start, so consumed is the offset of the next byte: with length 3000, consumed 2048 and
  // capacity 1024, it copies 952. The end is reported only when the load is over and everything
  // left was handed out.
  auto read = [](void* context, uint8_t* buffer, int32_t capacity, int32_t* count) -> int32_t {
    auto* r = static_cast<SvgCompressedRecord*>(context);
    const SvgFetchView* in = r->input;
    *count = 0;
    if (in == nullptr) return HTTP_BODY_MORE;
    int32_t left = in->data ? in->length - r->consumed : 0;
    if (left < 0) left = 0;
    int32_t n = left < capacity ? left : capacity;
    if (n > 0) std::memcpy(buffer, in->data + r->consumed, size_t(n));
    r->consumed += n;
    *count = n;
    const bool final_data = in->status == SVG_LOAD_COMPLETE || in->status == SVG_LOAD_FAILED;
    return final_data && n == left ? HTTP_BODY_DONE : HTTP_BODY_MORE;
  };
  // The decoder keeps the record's address as its read context, so the record must stay in place
  // for as long as the decoder lives.
  record->decoder = Http_NewDecoder(HTTP_DECODE_GZIP, HttpBodySource{read, record});
  if (record->decoder == nullptr) {
    Svg_PoolRelease(&set->loader->compressed_records, record);
    return nullptr;
  }
  return record;
}

void Svg_CompressedRecordFree(SvgResourceSet* set, SvgCompressedRecord* record) {
  if (record == nullptr) return;
  // The output is left alone here, because its own resource owns it.
  Http_FreeDecoder(record->decoder);
  Svg_PoolRelease(&set->loader->compressed_records, record);
}

int Svg_CompressedAttachOutput(SvgResourceSet* set, int32_t id, SvgCompressedRecord* record) {
  StrAtom url = Svg_ResourceUrl(set, id);
  SvgMemorySource* output = Svg_MemorySourceNew(url, SVG_MIME_SVG, SVG_LOAD_WAITING_TYPE);
  // The URL reference taken above is dropped whether or not the source was made.
  if (url) Str_AtomRelease(url);
  if (output == nullptr) return SVG_NO_MEMORY;
  if (Svg_ResourceAdd(set, Svg_ResourceRequest(set, id), &output->base) == 0) {
    Svg_SourceRelease(&output->base);
    return SVG_NO_MEMORY;
  }
  // Set only once the resource set has accepted the source. Until then the pointer is null and
  // Svg_CompressedStep does nothing.
  record->output = output;
  return 0;
}

namespace {

// The output status changes last, when the record is already marked done and its decoder is gone.
void EndStream(SvgCompressedRecord* record, int32_t status) {
  Http_FreeDecoder(record->decoder);
  record->decoder = nullptr;
  record->state = 1;
  Svg_MemorySourceSetStatus(record->output, status);
}

}  // namespace

int Svg_CompressedStep(SvgCompressedRecord* record, SvgResourceSet* set,
                       const SvgDeadline* deadline, SvgDataSource* source) {
  if (record->state == 1 || record->output == nullptr) return 0;
  constexpr int32_t kStep = 1024;
  int result = SVG_OUT_OF_TIME;
  while (result == SVG_OUT_OF_TIME && Svg_DeadlineActive(deadline)) {
    uint8_t* out = Svg_MemorySourceReserve(record->output, kStep);
    if (out == nullptr) {
      Svg_MemorySourceCommit(record->output, 0);
      EndStream(record, SVG_LOAD_FAILED);
      return SVG_NO_MEMORY;
    }
    SvgFetchView view;
    Svg_SourceDescribe(source, &view);
    // The view lives on this stack frame, so the pointer is lent for the read alone and cleared
    // before the source data is released.
    record->input = &view;
    int32_t count = 0;
    int32_t read = Http_DecoderRead(record->decoder, out, kStep, &count);
    record->input = nullptr;
    Svg_SourceReleaseData(source);
    // Bytes are committed before the answer is examined, because a read that ends or fails can
    // still have delivered some.
    if (count > 0) {
      Svg_MemorySourceCommit(record->output, count);
      record->produced += count;
    }
    // The output's charset comes from its XML declaration once complete.
    if (Svg_MemorySourceCharset(record->output) == -2) {
      SvgFetchView produced;
      Svg_SourceDescribe(&record->output->base, &produced);
      int32_t charset = Svg_SniffXmlCharset(produced.data, produced.length);
      Svg_SourceReleaseData(&record->output->base);
      if (charset != SVG_OUT_OF_TIME) {
        Svg_MemorySourceSetCharset(record->output, charset == -1 ? 31 : charset);
        Svg_MemorySourceSetStatus(record->output, SVG_LOAD_RECEIVING);
      }
    }
    if (read == HTTP_BODY_MORE) {
      // A read that gave bytes is followed by another at once; one that gave none waits for more
      // input.
      result = count > 0 ? SVG_OUT_OF_TIME : SVG_LATER;
      continue;
    }
    if (read == HTTP_BODY_DONE) {
      EndStream(record, SVG_LOAD_COMPLETE);
      return 0;
    }
    if (read == HTTP_BODY_NO_MEMORY) {
      EndStream(record, SVG_LOAD_FAILED);
      return SVG_NO_MEMORY;
    }
    // A bad header, corrupt data or a stream cut short: what was inflated
    // is still parsed.
    EndStream(record, SVG_LOAD_COMPLETE);
    return Svg_ResourceReportCode(set, record->resource, SVG_NOTIFY_CORRUPT_STREAM);
  }
  return result;
}
