// Loading and decoding in time slices, the animation step, and dropping
// decoded data outside the decode region.
#include <algorithm>
#include <cstdint>

#include "base/mem.h"
#include "net/load_jobs.h"
#include "style/images/image_draw.h"
#include "style/images/image_host.h"
#include "style/images/image_internal.h"
#include "style/images/image_records.h"

namespace {

// May be null, which HeapBytes and the stepping entry points test for. The step helpers below them
// use the result untested, so a new entry point that leads to them needs the same test.
const ImageHost* H() {
  return Paint_ImageHost();
}

// Sniff and decode see every byte received so far; the data stays locked
// only for the call.
struct LoadData {
  LoadHandle load;
  const uint8_t* bytes;
  int32_t received;
  int32_t total;
  bool complete;
};

// The completion flag is read before the lock and stays set when the lock fails, so StepLoad can
// tell a finished load without readable bytes, which fails the image, from one that is worth
// waiting for.
bool LockData(LoadHandle load, LoadData* d) {
  const ImageHost* h = H();
  d->load = load;
  d->received = h->received(h->context, load);
  d->total = h->total(h->context, load);
  d->complete = h->complete(h->context, load) != 0;
  d->bytes = h->lock_data(h->context, load);
  if (d->bytes == nullptr) d->received = 0;
  return d->bytes != nullptr;
}

// Clearing the pointer makes a second call do nothing. The other fields stay readable, and
// StepLoad still consults the completion flag after unlocking.
void UnlockData(LoadData* d) {
  if (d->bytes != nullptr) H()->unlock_data(H()->context, d->load);
  d->bytes = nullptr;
}

// Limits that no setting gives come from the heap: an image whose full
// size would fill the heap fails, and a decoded frame may take at most a
// sixteenth of it (frames are four bytes a pixel).
int64_t HeapBytes() {
  // With no host, no callback or an answer that is not positive, 26214400 bytes are assumed. The
  // limits derived from it are pixel counts: 6553600 for the full size and 1638400 for a decoded
  // frame.
  const ImageHost* h = H();
  int64_t bytes = h != nullptr && h->heap_bytes != nullptr ? h->heap_bytes(h->context) : 0;
  return bytes > 0 ? bytes : int64_t{26214400};
}

// Only a negative setting counts as not given. Zero is taken as a real limit, which no image with
// at least one pixel meets.
int64_t IntrinsicLimit(PageObject* p) {
  const int32_t set = ImgInternal_Setting(p, IMG_SET_INTRINSIC_PIXELS);
  return set >= 0 ? set : Paint_DefaultIntrinsicPixels();
}

int64_t DecodedLimit(PageObject* p) {
  const int32_t set = ImgInternal_Setting(p, IMG_SET_DECODED_PIXELS);
  return set >= 0 ? set : Paint_DefaultDecodedPixels();
}

// Once the load is complete the received count stands in for the announced total, so the decoder
// is told a size that matches the bytes it gets. StepHeader passes -1 for both targets to ask for
// the image's own size.
int32_t Sniff(const ImageDecoderFuncs* decoder, const LoadData& d, int32_t tw, int32_t th,
              int32_t* w, int32_t* h) {
  return Img_CallSniff(decoder, d.bytes, d.received, d.complete ? d.received : d.total, tw, th, w, h);
}

// Chooses the decode size: the target, halved until the frame fits the
// decoded pixel limit. 1 chosen, 0 more data needed, 3 not possible.
int ProbeDecodeSize(PageObject* p, CellRef r, const LoadData& d, int32_t* out_w, int32_t* out_h) {
  ImageRecord* rec = Paint_Image(p, r);
  // A settled size is returned without sniffing. This is how a decode restarted by
  // RefreshDecodeSize keeps the size chosen there when it passes through StepHeader again.
  if (rec->flags & IMG_REC_DECODE_SIZED) {
    *out_w = rec->decode_width;
    *out_h = rec->decode_height;
    return 1;
  }
  const ImageDecoderFuncs* decoder = rec->decoder;
  int32_t tw = 0, th = 0;
  Paint_GetDecodeLimits(p, r, &tw, &th);
  int32_t w = 0, h = 0;
  int result = Sniff(decoder, d, tw, th, &w, &h);
  if (result != IMG_SNIFF_RECOGNISED) return result == IMG_SNIFF_NEED_DATA ? 0 : 3;
  const int64_t limit = DecodedLimit(p);
  // The product is taken in 64 bits because two large sides can overflow 32. With a limit of
  // 1638400 and no target, a 4000x3000 image is sniffed again for 2000x1500 and then 1000x750; if
  // the decoder answers with those sizes, 750000 pixels fit and the loop ends.
  while (w >= 1 && h >= 1 && int64_t(w) * h > limit) {
    tw = tw > 0 ? tw / 2 : w / 2;
    th = th > 0 ? th / 2 : h / 2;
    // A target that reaches zero ends the search, since no smaller size is left to ask for. An
    // image one pixel wide that is over the limit therefore fails at its first halving.
    if (tw == 0 || th == 0) return 3;
    result = Sniff(decoder, d, tw, th, &w, &h);
    if (result != IMG_SNIFF_RECOGNISED) return result == IMG_SNIFF_NEED_DATA ? 0 : 3;
  }
  if (w < 1 || h < 1) return 3;
  *out_w = w;
  *out_h = h;
  return 1;
}

// Before each step of a record past its header: a larger decode size than
// the one in use (a new style use) restarts the decode. 1 go on, 0 end the
// step.
int RefreshDecodeSize(PageObject* p, CellRef r, const LoadData& d) {
  const ImageRecord* rec = Paint_Image(p, r);
  if (rec->flags & (IMG_REC_DECODE_SIZED | IMG_REC_PARTIAL | IMG_REC_NOT_LOADABLE | IMG_REC_FAILED))
    return 1;
  // In these states there is no decode size in use to compare with; StepHeader will choose the
  // first one.
  if (rec->state == IMG_STATE_WAITING || rec->state == IMG_STATE_FETCHING ||
      rec->state == IMG_STATE_HEADER || rec->decoder == nullptr)
    return 1;
  int32_t w = 0, h = 0;
  const int result = ProbeDecodeSize(p, r, d, &w, &h);
  if (result == 0) return 0;
  if (result != 1) {
    Paint_FailImage(p, r);
    return 0;
  }
  ImageRecord* now = Paint_Image(p, r);
  // One larger side is enough to restart. With 400x300 in use, a probe of 800x600 clears the
  // frames and decodes again, while 200x150 leaves the larger frames as they are.
  if (w > now->decode_width || h > now->decode_height) {
    const bool deferred = (now->flags & IMG_REC_DEFERRED) != 0;
    Paint_ResetImageDecode(p, r, 0);
    now = Paint_Image(p, r);
    // The reset sets the deferred flag, which would make StepLoad hold the image before decoding.
    // It is taken off again unless the image was deferred beforehand.
    if (!deferred) now->flags &= ~IMG_REC_DEFERRED;
    now->decode_width = w;
    now->decode_height = h;
  }
  // Set even when the size in use is kept, so that later steps skip the probe.
  now->flags |= IMG_REC_DECODE_SIZED;
  return 1;
}

// The header: intrinsic size, then the decode size. Answers the wake-up.
int32_t StepHeader(PageObject* p, CellRef r, const LoadData& d) {
  ImageRecord* rec = Paint_Image(p, r);
  // Too few bytes is no failure while more may come. A complete load goes on however short it is,
  // and the sniff decides.
  if (d.received < IMG_HEADER_BYTES && !d.complete) return IMG_WAKE_IDLE;
  // A decode reset leaves this flag and the intrinsic size in place, so a restarted image skips
  // the check and does not lay out its uses a second time.
  if (!(rec->flags & IMG_REC_SIZE_KNOWN)) {
    int32_t w = 0, h = 0;
    const int result = Sniff(rec->decoder, d, -1, -1, &w, &h);
    if (result == IMG_SNIFF_NEED_DATA) return IMG_WAKE_NOW;
    if (result != IMG_SNIFF_RECOGNISED || w < 1 || h < 1 || w > IMG_MAX_SIDE || h > IMG_MAX_SIDE ||
        int64_t(w) * h > IntrinsicLimit(p)) {
      Paint_FailImage(p, r);
      return IMG_WAKE_IDLE;
    }
    rec = Paint_Image(p, r);
    rec->width = w;
    rec->height = h;
    rec->flags |= IMG_REC_SIZE_KNOWN;
    // The uses are told as soon as the intrinsic size is known, before a frame has been decoded.
    Paint_RelayoutImageUses(p, r);
  }
  // This must follow the storing of width and height above: for a style use, Paint_GetDecodeLimits
  // derives the target from those two fields.
  int32_t w = 0, h = 0;
  const int result = ProbeDecodeSize(p, r, d, &w, &h);
  if (result == 0) return IMG_WAKE_NOW;
  if (result != 1) {
    Paint_FailImage(p, r);
    return IMG_WAKE_IDLE;
  }
  rec = Paint_Image(p, r);
  rec->decode_width = w;
  rec->decode_height = h;
  rec->flags |= IMG_REC_DECODE_SIZED;
  rec->state = IMG_STATE_SIZED;
  return IMG_WAKE_NOW;
}

// A new decoder instance, counted in the foreground or background.
bool StartDecoder(PageObject* p, CellRef r, bool background) {
  // Gives false with the record unchanged when the decoder cannot be created; the callers decide
  // how the image fails.
  ImageRecord* rec = Paint_Image(p, r);
  MemHandle instance = Img_CallCreate(rec->decoder);
  if (instance == nullptr) return false;
  // The record is looked up again instead of keeping the pointer across the decoder call, as
  // StepDecode also does after decoding.
  rec = Paint_Image(p, r);
  rec->instance = instance;
  if (background) rec->flags |= IMG_REC_BACKGROUND;
  // The record's flag picks the counter, not the argument: a record already marked as background
  // is counted there even when a foreground start was asked for. Flag and counter have to change
  // together, as they do in StepDecode.
  DecodeCounts* counts = ImgInternal_Counts();
  ((rec->flags & IMG_REC_BACKGROUND) ? counts->background : counts->foreground) += 1;
  return true;
}

// The last loop: the loop count is positive and all but one are played.
bool InLastLoop(MemHandle image) {
  // With a loop count of 3 this holds once 2 loops are played. A loop count of 0 never has a last
  // loop, since StepAnimation repeats such an image without end.
  const DecodedImage* d = Img_LockRecord(image);
  const bool last = d->loop_count > 0 && d->loops_played >= d->loop_count - 1;
  Img_UnlockRecord(image);
  return last;
}

int32_t StepDecode(PageObject* p, CellRef r, const LoadData& d) {
  ImageRecord* rec = Paint_Image(p, r);
  // The decoder rests while enough undropped frames are held. StepAnimation releases a frame,
  // lowers this count and asks for an immediate wake, which lets decoding go on.
  if (rec->frames_ahead >= rec->lookahead) return IMG_WAKE_IDLE;
  const ImageHost* h = H();
  // A pause takes hold only from the second frame on, so a paused page still gets a first picture
  // of each image.
  if (h->animation_paused != nullptr && h->animation_paused(h->context, p) &&
      Img_FrameCount(rec->image) > 1) {
    rec->due = ImgInternal_Now() + IMG_RECHECK_MS;
    rec->flags |= IMG_REC_RECHECK;
    return IMG_WAKE_IDLE;
  }
  MemHandle image = rec->image;
  int result = Img_CallDecode(rec->instance, image, d.bytes, d.received,
                              d.complete ? d.received : d.total, rec->decode_width,
                              rec->decode_height);
  // A decoder that still wants data once all of it is here never gets more.
  if (result == IMG_DECODE_NEED_DATA && d.complete) result = IMG_DECODE_ERROR;
  rec = Paint_Image(p, r);
  const int32_t frames = Img_FrameCount(image);
  // Without animation (off, or the view held from drawing) a first frame
  // is the whole image.
  const bool still = ImgInternal_Setting(p, IMG_SET_ANIMATE) == 0 ||
                     (h->view_suspended != nullptr && h->view_suspended(h->context, p));
  if (still) {
    // Treating the first ready frame as the end stops the decoder here, and the record goes idle
    // below because its single frame is still held.
    if (frames == 1 && (result & IMG_DECODE_FRAME_READY)) result |= IMG_DECODE_FINISHED;
  } else if ((result & (IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY)) &&
             !(rec->flags & IMG_REC_BACKGROUND) && frames > 1) {
    // Animations after their first frame hold no foreground slot.
    DecodeCounts* counts = ImgInternal_Counts();
    // The slot moves from one count to the other along with the flag, so that waiting images can
    // start while this animation goes on decoding. The flag test above keeps it from being moved
    // twice.
    counts->foreground -= 1;
    counts->background += 1;
    rec->flags |= IMG_REC_BACKGROUND;
  }
  const bool error = (result & 3) == IMG_DECODE_ERROR;
  if ((result & IMG_DECODE_FRAME_READY) && !error) {
    rec->flags |= IMG_REC_DISPLAYABLE;
    rec->frames_ahead += 1;
    // Only a repeated pass gets here, as the decoded flag is set when a first pass ends. Once as
    // many frames are held as the image has, nothing needs decoding again; releasing starts over
    // from frame 0.
    if ((rec->flags & IMG_REC_DECODED) && rec->frames_ahead == frames) {
      rec->release_index = 0;
      result |= IMG_DECODE_FINISHED;
    }
    // The animation step found no usable frame and put off its next look. Now that one is ready,
    // the due time is pulled forward to avoid waiting out the recheck interval.
    if (rec->flags & IMG_REC_RECHECK) {
      rec->flags &= ~IMG_REC_RECHECK;
      rec->due = ImgInternal_Now();
    }
  }
  if (!(result & IMG_DECODE_FINISHED)) return IMG_WAKE_NOW;
  rec->flags |= IMG_REC_DECODED;
  const int32_t displayable = Img_CountDisplayFrames(image);
  // Frames decoded before the error are kept and shown. The partial flag also exempts the record
  // from Paint_DropScaledFrames, so these frames are not discarded when it scrolls out of the
  // area.
  if (error) {
    rec->flags |= IMG_REC_PARTIAL;
    rec->frames_ahead = displayable;
  }
  if (displayable > 0) rec->flags |= IMG_REC_DISPLAYABLE;
  // The finished instance goes before a new one may be started below, since the record has room
  // for one instance.
  ImgInternal_EndDecoder(p, r);
  rec = Paint_Image(p, r);
  // Starts over only if another loop follows and some frames are gone. With 10 frames of which 4
  // are still held, a new decoder is started; with all 10 held, the loop plays from memory and the
  // record goes idle.
  if (!InLastLoop(image) && rec->frames_ahead != frames && !error && frames > 1) {
    // Frames were released: the next loop is decoded again from the start.
    if (!StartDecoder(p, r, true)) {
      rec = Paint_Image(p, r);
      rec->state = IMG_STATE_IDLE;
      rec->flags |= IMG_REC_FAILED | IMG_REC_ENDED;
      return IMG_WAKE_IDLE;
    }
    return IMG_WAKE_NOW;
  }
  rec->state = IMG_STATE_IDLE;
  if (!Img_ConvertFrames(image)) Paint_Image(p, r)->flags |= IMG_REC_FAILED | IMG_REC_ENDED;
  if (error) Paint_NotifyImageUses(p, r, 0, IMG_NOTIFY_REPAINT);
  return IMG_WAKE_IDLE;
}

// Advances a load by one slice. A fetching record goes on to its header in the same call, and a
// sized one to its first decode, but the header and the decode fall in separate calls. Every
// return after the data is locked has to unlock it first.
int32_t StepLoad(PageObject* p, CellRef r) {
  const ImageHost* h = H();
  ImageRecord* rec = Paint_Image(p, r);
  if (rec->type != LOAD_TYPE_IMAGE || rec->load == nullptr || rec->image == nullptr)
    return IMG_WAKE_IDLE;
  if (rec->state == IMG_STATE_IDLE || rec->state == IMG_STATE_WAITING) return IMG_WAKE_IDLE;
  LoadHandle load = rec->load;
  if (!h->has_data(h->context, load)) {
    if (h->complete(h->context, load)) Paint_FailImage(p, r);
    return IMG_WAKE_IDLE;
  }
  LoadData d{};
  if (!LockData(load, &d)) {
    if (d.complete) Paint_FailImage(p, r);
    return IMG_WAKE_IDLE;
  }
  int32_t wake = IMG_WAKE_NOW;
  if (!RefreshDecodeSize(p, r, d)) {
    UnlockData(&d);
    // A zero from the refresh means either that the image failed, which left it idle, or that more
    // data is wanted, which left its state alone. The state tells the two apart.
    return Paint_Image(p, r)->state <= IMG_STATE_WAITING ? IMG_WAKE_IDLE : IMG_WAKE_NOW;
  }
  rec = Paint_Image(p, r);
  if (rec->state == IMG_STATE_FETCHING) {
    const int32_t type = h->content_type(h->context, load);
    // A negative type means it is not known yet. That is a reason to wait while the load runs and
    // a failure once it is complete.
    if (type < 0) {
      UnlockData(&d);
      if (d.complete) Paint_FailImage(p, r);
      return IMG_WAKE_IDLE;
    }
    const ImageDecoderFuncs* decoder = h->find_decoder(h->context, p, type);
    if (decoder == nullptr) {
      // Wrapped content is decoded by the type it holds, known once asked.
      const int32_t wrapped = h->drm_info != nullptr ? h->drm_info(h->context, load) : -1;
      UnlockData(&d);
      if (wrapped == 0) return IMG_WAKE_NOW;
      if (wrapped == -2) return IMG_WAKE_IDLE;
      Paint_FailImage(p, r);
      return IMG_WAKE_IDLE;
    }
    rec = Paint_Image(p, r);
    rec->decoder = decoder;
    rec->state = IMG_STATE_HEADER;
  }
  rec = Paint_Image(p, r);
  if (rec->state == IMG_STATE_HEADER) {
    wake = StepHeader(p, r, d);
  } else {
    if (rec->state == IMG_STATE_SIZED) {
      // A setting of 0 or less means no cap. With a cap of 2 and two foreground decoders running,
      // the image stays sized and idle until a later step finds a free slot; background animations
      // do not count against it.
      const int32_t most = ImgInternal_Setting(p, IMG_SET_MAX_DECODES);
      if ((rec->flags & (IMG_REC_DEFERRED | IMG_REC_UNREFERENCED)) ||
          (most > 0 && ImgInternal_Counts()->foreground >= most)) {
        wake = IMG_WAKE_IDLE;
      } else if (!StartDecoder(p, r, false)) {
        UnlockData(&d);
        Paint_FailImage(p, r);
        return IMG_WAKE_IDLE;
      } else {
        rec = Paint_Image(p, r);
        rec->frames_ahead = 0;
        rec->state = IMG_STATE_DECODING;
        rec->lookahead = IMG_LOOKAHEAD;
      }
    }
    rec = Paint_Image(p, r);
    // A record that was held back above is still in the sized state, so it skips this and keeps
    // its idle wake.
    if (rec->state == IMG_STATE_DECODING && rec->instance != nullptr) wake = StepDecode(p, r, d);
  }
  UnlockData(&d);
  // The step may have finished or failed the image, so its final state overrides the wake chosen
  // above.
  const int32_t state = Paint_Image(p, r)->state;
  return state == IMG_STATE_IDLE || state == IMG_STATE_WAITING ? IMG_WAKE_IDLE : wake;
}

// A frame that cannot be locked, or has a negative duration, counts as 0. The lower bound is
// applied last and wins over the upper one: with a longest delay of 50 and a shortest of 100, a
// duration of 70 becomes 50 and then 100.
int32_t FrameDelay(PageObject* p, MemHandle image, int32_t frame) {
  PixelSurface* s = Img_LockFrame(image, frame);
  int32_t delay = s != nullptr ? s->duration : 0;
  Img_UnlockFrame(image, frame);
  if (delay < 0) delay = 0;
  const int32_t longest = ImgInternal_Setting(p, IMG_SET_LONGEST_DELAY);
  const int32_t shortest = ImgInternal_Setting(p, IMG_SET_SHORTEST_DELAY);
  if (longest > 0) delay = std::min(delay, longest);
  if (shortest > 0) delay = std::max(delay, shortest);
  return delay;
}

struct FrameState {
  bool exists;
  bool complete;
  bool changed;
};
// Copies what the animation step needs, so the frame is unlocked before the uses are notified.
FrameState ReadFrame(MemHandle image, int32_t frame) {
  PixelSurface* s = Img_LockFrame(image, frame);
  FrameState f{s != nullptr, s != nullptr && (s->flags & PIX_FLAG_COMPLETE) != 0,
               s != nullptr && s->changed_rows > 0};
  Img_UnlockFrame(image, frame);
  return f;
}
// Called after the uses are notified, so the rows still count as changed while they are being
// told.
void ClearChanged(MemHandle image, int32_t frame) {
  PixelSurface* s = Img_LockFrame(image, frame);
  if (s != nullptr) s->changed_rows = 0;
  Img_UnlockFrame(image, frame);
}

// Moves the shown frame on when it is due, then drops at most one frame that is no longer needed.
// The result is the time until the next call, or idle once the animation has ended.
int32_t StepAnimation(PageObject* p, CellRef r) {
  ImageRecord* rec = Paint_Image(p, r);
  if (rec->type != LOAD_TYPE_IMAGE || rec->image == nullptr || rec->url == nullptr ||
      Str_AtomText(rec->url)[0] == '\0')
    return IMG_WAKE_IDLE;
  if (!(rec->flags & IMG_REC_NEEDED) || (rec->flags & IMG_REC_ENDED)) return IMG_WAKE_IDLE;
  if (rec->state != IMG_STATE_IDLE && rec->state != IMG_STATE_DECODING) return IMG_WAKE_IDLE;
  MemHandle image = rec->image;
  const int32_t frames = Img_FrameCount(image);
  if (frames < 1) return IMG_WAKE_IDLE;
  const uint32_t now = ImgInternal_Now();
  DecodedImage* d = Img_LockRecord(image);
  int32_t current = d->current_frame;
  const int32_t loops = d->loop_count;
  int32_t played = d->loops_played;
  Img_UnlockRecord(image);
  // With decoding over and no decoder running, a frame that is not
  // complete now never will be: the animation ends instead of re-checking
  // every second for ever.
  const bool settled = (rec->flags & IMG_REC_DECODED) && rec->instance == nullptr;
  // The signed difference stays right when the clock wraps: with now at 5 and due at 0xFFFFFFFB it
  // is 10, so the frame is due.
  if (int32_t(now - rec->due) >= 0) {
    if (current >= 0) {
      const bool last_loop = loops > 0 && played >= loops - 1;
      int32_t next = current;
      // Playback goes one frame at a time and waits for an incomplete one. If the step comes late,
      // frames are shown later, not skipped.
      if (current < frames - 1) {
        if (ReadFrame(image, current + 1).complete) {
          next = current + 1;
        } else if (settled) {
          rec->flags |= IMG_REC_ENDED;
        }
      } else if (rec->flags & IMG_REC_DECODED) {
        if (last_loop || ReadFrame(image, 0).complete) {
          // With 2 loops, the first pass ends with played at 1 and returns to frame 0; the second
          // makes it 2 and ends on the last frame. Endless animations stay at 1, so their counter
          // cannot grow without bound.
          played = loops == 0 ? 1 : played + 1;
          if (loops > 0 && played >= loops) {
            rec->flags |= IMG_REC_ENDED;
          } else {
            next = 0;
          }
        } else if (settled) {
          rec->flags |= IMG_REC_ENDED;
        }
      }
      d = Img_LockRecord(image);
      d->loops_played = played;
      d->current_frame = next;
      Img_UnlockRecord(image);
      if (rec->flags & IMG_REC_ENDED) {
        Paint_NotifyImageUses(p, r, 0, IMG_NOTIFY_REPAINT);
      } else if (next == current) {
        rec = Paint_Image(p, r);
        rec->due = now + IMG_RECHECK_MS;
        rec->flags |= IMG_REC_RECHECK;
      } else {
        const int32_t delay = FrameDelay(p, image, next);
        Paint_NotifyImageUses(p, r, 0, next == 0 ? IMG_NOTIFY_REPAINT | IMG_NOTIFY_LOAD : IMG_NOTIFY_REPAINT);
        ClearChanged(image, next);
        rec = Paint_Image(p, r);
        rec->due = now + uint32_t(delay);
        current = next;
      }
    } else {
      // Nothing has been shown yet. A single frame waits until decoding is over, because a second
      // frame could still arrive, whereas an image already known to have several starts as soon as
      // its first is complete.
      const FrameState first = ReadFrame(image, 0);
      rec = Paint_Image(p, r);
      if (first.complete && frames == 1 && (rec->flags & IMG_REC_DECODED)) {
        d = Img_LockRecord(image);
        d->current_frame = 0;
        Img_UnlockRecord(image);
        rec->flags |= IMG_REC_ENDED;
        current = 0;
      } else if (first.complete && frames > 1) {
        d = Img_LockRecord(image);
        d->current_frame = 0;
        Img_UnlockRecord(image);
        current = 0;
        rec->release_index = 0;
        rec->flags &= ~IMG_REC_RECHECK;
        rec->due = now + uint32_t(FrameDelay(p, image, 0));
      } else if (settled) {
        rec->flags |= IMG_REC_ENDED;
      } else {
        rec->due = now + IMG_RECHECK_MS;
        rec->flags |= IMG_REC_RECHECK;
      }
      // The repaint comes once the first frame is the current one: a
      // background draws only the current frame.
      if (first.changed) {
        Paint_NotifyImageUses(p, r, 0, first.complete ? IMG_NOTIFY_REPAINT | IMG_NOTIFY_LOAD
                                                      : IMG_NOTIFY_ROWS);
        ClearChanged(image, 0);
      }
    }
  }
  rec = Paint_Image(p, r);
  int32_t wake = (rec->flags & IMG_REC_ENDED) ? IMG_WAKE_IDLE
                                              : std::max<int32_t>(0, int32_t(rec->due - now));
  // Frames behind the one shown are released once they are not needed:
  // while the decoder runs ahead, or in the last loop.
  d = Img_LockRecord(image);
  // Read again because the code above may have moved the frame and the loop count.
  const bool last_loop = d->loop_count > 0 && d->loops_played >= d->loop_count - 1;
  current = d->current_frame;
  Img_UnlockRecord(image);
  const bool decoding = rec->instance != nullptr;
  // The frame being shown is never the one released. A running decoder gives up a frame only when
  // its lookahead is full; without one, frames go only in the last loop and only behind the
  // current frame, since earlier loops still need them.
  if (frames > 1 && current >= 0 && rec->release_index >= 0 && rec->release_index != current &&
      ((decoding && rec->frames_ahead >= rec->lookahead) ||
       (last_loop && rec->release_index < current))) {
    const int32_t index = rec->release_index;
    if (decoding) {
      Img_CallReleaseFrame(rec->instance, image, index);
    } else {
      Img_FreeFrame(image, index);
    }
    rec = Paint_Image(p, r);
    // Wraps round with the loop: after frame 9 of 10 comes frame 0. The lower held count is what
    // allows StepDecode to run again.
    rec->release_index = index + 1 >= frames ? 0 : index + 1;
    rec->frames_ahead -= 1;
    if (decoding) wake = IMG_WAKE_NOW;
  }
  const ImageHost* h = H();
  if (h->animation_paused != nullptr && h->animation_paused(h->context, p)) return IMG_WAKE_IDLE;
  return wake;
}

}  // namespace

int64_t Paint_DefaultIntrinsicPixels() {
  return HeapBytes() / 4;
}

int64_t Paint_DefaultDecodedPixels() {
  return HeapBytes() / 16;
}

int32_t Paint_StepImageLoad(PageObject* p, CellRef r) {
  if (H() == nullptr) return IMG_WAKE_IDLE;
  const ImageWork work(p);
  return StepLoad(p, r);
}

int32_t Paint_StepImageAnimation(PageObject* p, CellRef r) {
  if (H() == nullptr) return IMG_WAKE_IDLE;
  return StepAnimation(p, r);
}

// Loads step before animations, so a frame decoded in this pass can be shown in the same pass. The
// smallest wake of all the images wins, with idle as the starting value that others undercut.
int32_t Paint_StepPageImages(PageObject* p) {
  if (H() == nullptr || !(p->flags & PAGE_LISTS)) return IMG_WAKE_IDLE;
  const ImageWork work(p);
  // The page's tick: uses replaced since the last pass go, and events held
  // until the document was ready are delivered now that it is.
  Paint_CollectStaleImageUses(p);
  if (H()->accepts_events != nullptr && H()->accepts_events(H()->context, p))
    Paint_FirePendingImageEvents(p);
  int32_t wake = IMG_WAKE_IDLE;
  for (CellRef r = ImgInternal_FirstRecord(p); r != 0; r = ImgInternal_Next(p, r)) {
    if (ImgInternal_IsImage(p, r)) wake = std::min(wake, StepLoad(p, r));
  }
  for (CellRef r = ImgInternal_FirstRecord(p); r != 0; r = ImgInternal_Next(p, r)) {
    if (ImgInternal_IsImage(p, r)) wake = std::min(wake, StepAnimation(p, r));
  }
  return wake;
}

// Going idle keeps StepLoad from touching the record again. The load is aborted only if it is
// still running, and the uses hear of the error last, when the record is already in its final
// state.
void Paint_FailImage(PageObject* p, CellRef r) {
  const ImageHost* h = H();
  ImageRecord* rec = Paint_Image(p, r);
  rec->flags |= IMG_REC_FAILED;
  rec->state = IMG_STATE_IDLE;
  ImgInternal_EndDecoder(p, r);
  rec = Paint_Image(p, r);
  if (rec->load != nullptr && !h->complete(h->context, rec->load)) h->abort(h->context, rec->load);
  Paint_NotifyImageUses(p, r, 0, IMG_NOTIFY_REPAINT | IMG_NOTIFY_ERROR);
}

void Paint_GetDecodeLimits(PageObject* p, CellRef r, int32_t* width, int32_t* height) {
  const ImageRecord* rec = Paint_Image(p, r);
  if (rec->flags & IMG_REC_STYLE_USE) {
    int32_t w = rec->width, h = rec->height;
    Paint_ScaleStyleImageSize(p, &w, &h);
    *width = w;
    *height = h;
    return;
  }
  Rect view = {0, 0, 0, 0};
  // For either side, 0 means no limit and is passed on as -1, a negative setting means the
  // viewport, and a positive one is the limit itself. An empty viewport gives 1, because
  // ProbeDecodeSize takes a target of 0 or less as no target.
  const int32_t mw = ImgInternal_Setting(p, IMG_SET_MAX_WIDTH);
  const int32_t mh = ImgInternal_Setting(p, IMG_SET_MAX_HEIGHT);
  if (mw < 0 || mh < 0) H()->viewport(H()->context, p, &view);
  *width = mw == 0 ? -1 : mw < 0 ? std::max(view.width, 1) : mw;
  *height = mh == 0 ? -1 : mh < 0 ? std::max(view.height, 1) : mh;
  const ImageHost* h = H();
  if (h->fits_width != nullptr && h->fits_width(h->context, p)) {
    H()->viewport(H()->context, p, &view);
    // Fitting to the width can only narrow the limit. In a viewport 800 wide, no limit becomes
    // 800, 1024 becomes 800 and 640 stays.
    const int32_t most = std::max(view.width, 1);
    *width = *width < 0 ? most : std::min(*width, most);
  }
}

// Reads the same settings as the decode limits, but no limit is INT32_MAX here, and an empty
// viewport gives 0 instead of 1.
void Paint_GetMaxImageSize(PageObject* p, int32_t* width, int32_t* height) {
  const int32_t mw = ImgInternal_Setting(p, IMG_SET_MAX_WIDTH);
  const int32_t mh = ImgInternal_Setting(p, IMG_SET_MAX_HEIGHT);
  Rect view = {0, 0, 0, 0};
  if (mw < 0 || mh < 0) H()->viewport(H()->context, p, &view);
  *width = mw == 0 ? INT32_MAX : mw < 0 ? view.width : mw;
  *height = mh == 0 ? INT32_MAX : mh < 0 ? view.height : mh;
}

int Paint_ResetImageDecode(PageObject* p, CellRef r, int animated_only) {
  ImageRecord* rec = Paint_Image(p, r);
  // Set ahead of the checks, so an image with nothing to reset is deferred as well. A caller that
  // wants decoding to go on has to clear the flag itself.
  rec->flags |= IMG_REC_DEFERRED;
  if (rec->state != IMG_STATE_IDLE && rec->state != IMG_STATE_DECODING) return 0;
  if (rec->flags & (IMG_REC_FAILED | IMG_REC_NOT_LOADABLE)) return 0;
  rec->flags &= ~(IMG_REC_DECODED | IMG_REC_ENDED | IMG_REC_DISPLAYABLE | IMG_REC_RECHECK);
  // An animated reset forgets that the load event was sent, so it can be raised again. Otherwise
  // only an event still pending is withdrawn, and one already sent stays sent.
  if (animated_only) {
    rec->flags &= ~(IMG_REC_LOAD_PENDING | IMG_REC_LOAD_SENT);
  } else if ((rec->flags & IMG_REC_LOAD_PENDING) && !(rec->flags & IMG_REC_LOAD_SENT)) {
    rec->flags &= ~IMG_REC_LOAD_PENDING;
  }
  // Back to fetching, not waiting: the load and its bytes are kept, and the next step finds the
  // decoder again.
  rec->state = IMG_STATE_FETCHING;
  const int stopped = ImgInternal_EndDecoder(p, r);
  rec = Paint_Image(p, r);
  // The decoder is ended first because it decodes into this image.
  Img_Clear(rec->image);
  rec->frames_ahead = 0;
  rec->release_index = -1;
  rec->due = ImgInternal_Now();
  return stopped;
}

int Paint_ResetImageDecodeKeep(PageObject* p, CellRef r) {
  return Paint_ResetImageDecode(p, r, 0);
}

int Paint_StopMediaImage(PageObject* p, CellRef r) {
  if (!ImgInternal_IsImage(p, r)) return 0;
  if (Paint_Image(p, r)->flags & (IMG_REC_FAILED | IMG_REC_NOT_LOADABLE | IMG_REC_PARTIAL)) return 0;
  const int stopped = Paint_ResetImageDecodeKeep(p, r);
  Paint_Image(p, r)->flags &= ~IMG_REC_NEEDED;
  // With no rectangle every use counts as outside, so all scaled frames go. The reset inside does
  // nothing further, as the record is already back to fetching, and that is why the result of the
  // first reset is the one returned.
  Paint_DropScaledFrames(p, r, nullptr, 0);
  return stopped;
}

void Paint_RepaintEndedMediaImage(PageObject* p, CellRef r) {
  if (ImgInternal_IsImage(p, r) && (Paint_Image(p, r)->flags & IMG_REC_ENDED))
    Paint_NotifyImageUses(p, r, 0, IMG_NOTIFY_REPAINT);
}

// Drops the scaled frames of the uses outside the rectangle, and the decoded frames too if no use
// is left inside. The result tells whether a decoder was stopped, not whether memory was freed. A
// use without a rectangle counts as outside.
int Paint_DropScaledFrames(PageObject* p, CellRef r, const Rect* rect, int only_animated) {
  ImageRecord* rec = Paint_Image(p, r);
  if (rec->type != LOAD_TYPE_IMAGE || rec->image == nullptr ||
      (rec->flags & (IMG_REC_FAILED | IMG_REC_NOT_LOADABLE | IMG_REC_PARTIAL)))
    return 0;
  if (only_animated && Img_FrameCount(rec->image) < 2) return 0;
  const ImageHost* h = H();
  bool all_outside = true;
  for (CellRef u = ImgInternal_FirstChild(p, r); u != 0; u = ImgInternal_Next(p, u)) {
    bool outside = true;
    Rect at;
    // The canvas background is always kept: without it the whole page
    // would show bare until it is decoded again.
    if (rect != nullptr && h->is_canvas_use != nullptr && h->is_canvas_use(h->context, p, u)) {
      outside = false;
    } else if (rect != nullptr && h->use_rect != nullptr && h->use_rect(h->context, p, u, &at)) {
      Rect meet;
      outside = !Rect_Intersect(&at, rect, &meet);
    }
    if (!outside) {
      all_outside = false;
      continue;
    }
    ImageUse* use = Paint_Use(p, u);
    MemHandle scaled = use->scaled;
    use->scaled = nullptr;
    if (scaled != nullptr) Img_Destroy(scaled);
  }
  // An image with no uses also ends up here, since the loop found nothing inside.
  if (all_outside) return Paint_ResetImageDecode(p, r, only_animated);
  // A use lies inside, so the image may decode again if an earlier reset had deferred it.
  Paint_Image(p, r)->flags &= ~IMG_REC_DEFERRED;
  return 0;
}

int Paint_DropImagesOutside(PageObject* p, const Rect* rect, int only_animated) {
  if (H() == nullptr || !(p->flags & PAGE_LISTS)) return 0;
  int result = 0;
  for (CellRef r = ImgInternal_FirstRecord(p); r != 0; r = ImgInternal_Next(p, r)) {
    if (ImgInternal_IsImage(p, r)) result |= Paint_DropScaledFrames(p, r, rect, only_animated);
  }
  return result;
}

namespace {

// Pieces of decoded data an image record holds: its frames and the scaled
// frames of its uses.
int64_t DecodedPieces(PageObject* p, CellRef r) {
  const ImageRecord* rec = Paint_Image(p, r);
  int64_t pieces = rec->image != nullptr ? Img_FrameCount(rec->image) : 0;
  for (CellRef u = ImgInternal_FirstChild(p, r); u != 0; u = ImgInternal_Next(p, u))
    if (Paint_Use(p, u)->scaled != nullptr) ++pieces;
  return pieces;
}

}  // namespace

int Paint_DropUnusedImageFrames(PageObject* p, const Rect* rect, int only_animated) {
  if (H() == nullptr || !(p->flags & PAGE_LISTS)) return 0;
  int freed = 0;
  for (CellRef r = ImgInternal_FirstRecord(p); r != 0; r = ImgInternal_Next(p, r)) {
    if (!ImgInternal_IsImage(p, r)) continue;
    // The pieces are counted before and after because the drop reports only a stopped decoder;
    // scaled frames or finished frames that went would otherwise be missed.
    const int64_t held = DecodedPieces(p, r);
    const int stopped = Paint_DropScaledFrames(p, r, rect, only_animated);
    if (stopped || DecodedPieces(p, r) < held) freed = 1;
  }
  return freed;
}

int Paint_ApplyDecodeArea(PageObject* p, CellRef r, int32_t margin) {
  if (H() == nullptr || !(p->flags & PAGE_LISTS)) return 0;
  // Tested before the sign of the margin, so it takes effect whatever its value. A record of 0
  // stands for all images of the page.
  if (margin == IMG_AREA_KEEP_NONE) {
    return r != 0 ? Paint_DropScaledFrames(p, r, nullptr, 0) : Paint_DropImagesOutside(p, nullptr, 0);
  }
  if (margin < 0 || margin == IMG_AREA_KEEP_ALL) return 0;
  const Rect area = ImgInternal_GrownViewport(p, margin);
  return r != 0 ? Paint_DropScaledFrames(p, r, &area, 0) : Paint_DropImagesOutside(p, &area, 0);
}

void Paint_StartUsesInArea(PageObject* p, CellRef r, const Rect* rect) {
  const ImageRecord* rec = Paint_Image(p, r);
  if (rec->image == nullptr || (rec->flags & (IMG_REC_FAILED | IMG_REC_NOT_LOADABLE | IMG_REC_PARTIAL)))
    return;
  const ImageHost* h = H();
  CellRef u = ImgInternal_FirstChild(p, r);
  while (u != 0) {
    // The successor is read before the use is touched, so the walk does not depend on what that
    // call does to the list.
    const CellRef next = ImgInternal_Next(p, u);
    Rect at, meet;
    // No rectangle means every use is started. With one, a use whose own rectangle cannot be had
    // is left alone.
    const bool meets = rect == nullptr || (h->use_rect != nullptr && h->use_rect(h->context, p, u, &at) &&
                                           Rect_Intersect(&at, rect, &meet));
    if (meets) Paint_TouchImageUse(p, u);
    u = next;
  }
}

void Paint_StartImagesInArea(PageObject* p, const Rect* rect) {
  CellRef r = ImgInternal_FirstRecord(p);
  while (r != 0) {
    const CellRef next = ImgInternal_Next(p, r);
    if (ImgInternal_IsImage(p, r)) Paint_StartUsesInArea(p, r, rect);
    r = next;
  }
}
