// The page's images: one image record per distinct URL of the page and one
// use per place that shows it (an IMG or image input, a background, a list
// marker), the loading of each record's data, its decoding in time slices
// and its animation.
//
// Does not: lay out or paint boxes (image_draw.h draws a use given its
// rectangle; the host answers a use's geometry), expand character
// references in URLs without the document's parser, or keep pointers to
// records across calls: records and uses are cells of the page's store and
// move with every allocation.
//
// Limits first: an image wider or higher than 32767 pixels fails; so does
// one of more pixels than the intrinsic pixel limit (setting 86, or a
// quarter of the engine heap at four bytes a pixel when the settings set
// none), and decoded frames are halved until they fit the decoded pixel
// limit (setting 85, or a sixteenth of the heap). At most two frames of an
// animation are decoded ahead of the one shown.
//
// An image record is a load record of the page's load list (type image):
// the load-record head, then the image words below. Its uses are its
// children in the page's store.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/region.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "engine/page.h"
#include "imaging/decoded_image.h"
#include "net/load_jobs.h"

// Image flags.
enum : uint32_t {
  IMG_REC_SIZE_KNOWN = 0x1,         // intrinsic size known
  IMG_REC_ENDED = 0x2,              // animation ended: no more frame steps
  IMG_REC_FAILED = 0x4,             // no image will be shown
  IMG_REC_NOT_LOADABLE = 0x8,       // no source, or a source that may not be fetched
  IMG_REC_NEEDED = 0x10,            // a use was painted or requested; only needed records animate
  IMG_REC_DEFERRED = 0x20,          // decode waits until a use is painted in the decode region
  IMG_REC_DISPLAYABLE = 0x40,       // at least one frame can be shown
  IMG_REC_UNAVAILABLE = 0x80,       // excluded from Paint_IsImageAvailable
  IMG_REC_PARTIAL = 0x100,          // the decoder stopped with an error after some data
  IMG_REC_DECODED = 0x200,          // decoding finished
  IMG_REC_LOAD_PENDING = 0x400,     // load event pending
  IMG_REC_LOAD_SENT = 0x800,        // load event delivered
  IMG_REC_ERROR_PENDING = 0x1000,   // error event pending
  IMG_REC_ERROR_SENT = 0x2000,      // error event delivered
  IMG_REC_RECHECK = 0x4000,         // waiting on the one-second re-check (due tick in use)
  IMG_REC_DECODE_SIZED = 0x8000,    // decode size chosen
  IMG_REC_STYLE_USE = 0x10000,      // has a style use: decoded at its scaled intrinsic size
  IMG_REC_USE_REPLACED = 0x20000,   // a use was replaced; stale uses are collected at the tick
  IMG_REC_UNREFERENCED = 0x40000,   // all uses gone; keeps its load, does not decode
  IMG_REC_BACKGROUND = 0x80000,     // its decoder counts as a background decode
};

// States.
enum ImageState : int32_t {
  IMG_STATE_IDLE = 0,       // finished, failed, or nothing to do
  IMG_STATE_WAITING = 1,    // not to be fetched yet (images off, or lazy)
  IMG_STATE_FETCHING = 2,   // waiting for the content type
  IMG_STATE_HEADER = 3,     // reading the header
  IMG_STATE_SIZED = 4,      // size known, waiting to start decoding
  IMG_STATE_DECODING = 5,
};

// Use kinds and use flags.
enum : int32_t {
  IMG_USE_ELEMENT = 0,  // IMG, image input, object image, image document
  IMG_USE_STYLE = 1,    // background image of a box
  IMG_USE_LIST = 2,     // list-style-image marker
};
enum : uint32_t {
  IMG_USE_EXTENDED = 0x1,      // the extra word is in use
  IMG_USE_SCALE_FAILED = 0x2,  // scaling to the box size failed
  IMG_USE_STALE = 0x4,         // the element now shows another image
};

// Notification modes (bits).
enum : int32_t {
  IMG_NOTIFY_ROWS = 0,    // repaint only the newly decoded rows
  IMG_NOTIFY_REPAINT = 1,
  IMG_NOTIFY_LOAD = 2,
  IMG_NOTIFY_ERROR = 4,
};

// Page events dispatched to an image's node.
enum : int32_t {
  IMG_EVENT_LOAD = 9,
  IMG_EVENT_ERROR = 12,
};

// Lookup flags.
enum : uint32_t {
  IMG_LOOKUP_REUSE = 1,     // reuse an existing record for the URL
  IMG_LOOKUP_NEW = 2,       // always start a new load
  IMG_LOOKUP_FORCE = 4,     // fetch even when images are off or lazy
  IMG_LOOKUP_DECODED = 8,   // the URL text is already decoded
};

// Results.
enum : int32_t {
  IMG_OK = 0,
  IMG_ERR_NO_MEMORY = -6,
  IMG_ERR_BAD_URL = -8,
};

// Wake-up times.
enum : int32_t {
  IMG_WAKE_NOW = 0,
  IMG_WAKE_IDLE = 0x7FFFFFFF,
  IMG_RECHECK_MS = 1000,   // the re-check of a record waiting for its next frame
  IMG_LOOKAHEAD = 2,       // frames decoded ahead of the one shown
  IMG_MAX_SIDE = 32767,    // widest and highest image accepted
  IMG_HEADER_BYTES = 32,   // bytes awaited before the header is sniffed
};

// The view's decode area beside its margins.
enum : int32_t {
  IMG_AREA_KEEP_ALL = 0x7FFFFFFF,
  IMG_AREA_KEEP_NONE = INT32_MIN,
};

// Engine settings read here.
enum : int32_t {
  IMG_SET_ANIMATE = 2,          // 0: only the first frame is decoded
  IMG_SET_LOAD_AREA = 4,
  IMG_SET_IMAGES = 33,          // 0: images off
  IMG_SET_IMAGE_SCALE = 60,     // 1/256 units
  IMG_SET_SCALED_COPIES = 66,   // every use keeps a scaled copy
  IMG_SET_TEXT_SCALE = 76,      // 1/256 units
  IMG_SET_MAX_DECODES = 77,     // foreground decodes at once; <= 0 none
  IMG_SET_LONGEST_DELAY = 80,   // ms; <= 0 none
  IMG_SET_MAX_HEIGHT = 81,      // 0 none, negative the viewport height
  IMG_SET_MAX_WIDTH = 82,       // 0 none, negative the viewport width
  IMG_SET_DECODED_PIXELS = 85,  // negative: the heap's default
  IMG_SET_INTRINSIC_PIXELS = 86,  // negative: the heap's default
  IMG_SET_SHORTEST_DELAY = 96,  // ms; <= 0 none
  IMG_SET_PIXEL_BUDGET = 128,   // largest temporary surface while drawing
  IMG_SET_DEFER_DECODE = 142,   // decode new images only once painted
};

// The image words behind the load-record head.
struct ImageRecord {
  uint16_t kind;                     // load-record size class 0
  int16_t type;                      // LOAD_TYPE_IMAGE; LOAD_TYPE_RELEASED once released
  StrAtom url;                       // one reference; empty for the stubs
  LoadHandle load;                   // the fetch; null when none
  uint32_t load_flags;               // LOAD_RECORD_* bits, the load machinery's
  uint32_t processor;                // the load machinery's
  uint32_t request_flags;            // the load machinery's
  uint32_t flags;                    // IMG_REC_* bits
  int32_t state;                     // ImageState
  const ImageDecoderFuncs* decoder;  // chosen for the content type; null none
  MemHandle instance;                // running decoder state; null when none
  int32_t decode_width;              // pixels frames are decoded at; -1 not chosen
  int32_t decode_height;
  int32_t width;                     // intrinsic, from the header; -1 unknown
  int32_t height;
  MemHandle image;                   // the DecodedImage; null for the stubs and once released
  uint32_t due;                      // engine ms of the next animation step or re-check
  int32_t frames_ahead;              // frames decoded and not yet released
  int32_t lookahead;                 // IMG_LOOKAHEAD while decoding
  int32_t release_index;             // next frame to release; -1 none
};

struct ImageUse {
  int32_t kind;          // IMG_USE_*
  uint32_t flags;        // IMG_USE_* bits
  MemHandle scaled;      // DecodedImage: the current frame at the drawn size; null none
  StrBuf text;           // owned alternative text; null none
  CellRef owner;         // the box record (style uses: their key); 0 none
  int32_t layout_width;  // from image layout; -1 unknown
  int32_t layout_height;
  CellRef node;          // element uses: the element node; 0 none
  uint32_t extra;        // extended element uses only; 0
};

// The per-node index entries under the page's element records.
struct ImageNodeEntry {
  int32_t kind;  // 0
  CellRef node;
  CellRef use;
};

// The placeholder of an element image whose size is not known: room for
// the icon and the alternative text.
enum : int32_t {
  IMG_PLACEHOLDER_PAD = 10,       // around the icon (and below the text line)
  IMG_PLACEHOLDER_TEXT_PAD = 15,  // around icon and text together
};

// Stubs: requests that will never load.
enum : int32_t {
  IMG_STUB_NO_SOURCE = 0,
  IMG_STUB_EMPTY_SOURCE = 1,
  IMG_STUB_NOT_FETCHED = 2,
};

// Record and use access (valid until the next allocation in the page).
ImageRecord* Paint_Image(PageObject* page, CellRef record);
ImageUse* Paint_Use(PageObject* page, CellRef use);
CellRef Paint_UseRecord(PageObject* page, CellRef use);
int32_t Paint_CountUses(PageObject* page, CellRef record);
// The engine-wide running decoders.
void Paint_DecodeCounts(int32_t* foreground, int32_t* background);

// Set-up and release.
int Paint_InitImageStubs(PageObject* page);
CellRef Paint_ImageStub(PageObject* page, int32_t which);
void Paint_ReleaseImageStubs(PageObject* page, int32_t mode);
int Paint_InitImageRecord(PageObject* page, CellRef record, uint32_t flags);
CellRef Paint_NewImageRecord(PageObject* page, StrAtom url, LoadHandle load, uint32_t flags);
int Paint_ReleaseImageData(PageObject* page, CellRef record, int keep_uses, int32_t mode);
// Stops the record's load and frees its data, its uses and the record.
void Paint_FreeImageRecord(PageObject* page, CellRef record);
// Everything of the page's images before its store goes.
void Paint_ReleasePageImages(PageObject* page);

// Requests.
// The record for a URL written in the document (leading spaces and control
// bytes skipped, resolved against the base; `flags` IMG_LOOKUP_DECODED when
// the text holds no character references): IMG_OK and *out, or an error.
// A negative length means no URL at all.
int32_t Paint_FindOrCreateImage(PageObject* page, StrAtom base, const char* text, int32_t length,
                                int32_t charset, uint32_t flags, CellRef* out);
int32_t Paint_LookupImage(PageObject* page, StrAtom url, uint32_t flags, CellRef* out);
// The page's record for a URL (one being fetched first, else one waiting),
// or 0; unlike the lookup, nothing is made or changed.
CellRef Paint_FindImage(PageObject* page, StrAtom url);
// url null: no source; an empty atom: empty source.
CellRef Paint_RequestImage(PageObject* page, StrAtom url, CellRef node, int extended,
                           uint32_t flags);
CellRef Paint_AddImageUse(PageObject* page, CellRef record, CellRef owner, CellRef node,
                          int extended);
CellRef Paint_FindNodeUse(PageObject* page, CellRef node);
int Paint_SetImageUseText(PageObject* page, CellRef use, const char* text, int32_t length);
int32_t Paint_AddStyleImageUse(PageObject* page, StrAtom url, CellRef key, CellRef* out);
void Paint_FreeStyleImageUse(PageObject* page, CellRef use);
// Frees an element's use (its node's link to it goes with the caller).
void Paint_FreeImageUse(PageObject* page, CellRef use);
CellRef Paint_AddListImageUse(PageObject* page, StrAtom url);
CellRef Paint_SetImageSource(PageObject* page, CellRef element, StrAtom url, CellRef use);
CellRef Paint_ReviveImage(PageObject* page, CellRef use, int move_all);
// Revives the use's image (fetched even while images wait to be seen) and
// applies the view's decode area to its record: 1, 0 for no use.
int Paint_RestartImageForUse(PageObject* page, CellRef use, int move_all);
void Paint_MarkImageNeeded(PageObject* page, CellRef use);
void Paint_TouchImageUse(PageObject* page, CellRef use);
void Paint_ClearDecodeDeferral(PageObject* page, CellRef use);
// 1 with the intrinsic size (text-scaled) when it is known and not forced;
// else 0 with the placeholder's size for an element use, -1, -1 for others.
int Paint_GetImageUseSize(PageObject* page, CellRef use, int32_t* width, int32_t* height, int force);
int Paint_IsImageSettled(PageObject* page, CellRef record);
// 1 when the use's image has a complete frame to show.
int Paint_IsUseDisplayable(PageObject* page, CellRef use);
int Paint_IsImageAvailable(PageObject* page, CellRef record);

// Notifications and upkeep.
void Paint_NotifyImageUses(PageObject* page, CellRef record, CellRef use, int32_t mode);
void Paint_FirePendingImageEvents(PageObject* page);
void Paint_CollectStaleImageUses(PageObject* page);
// A restyle asked for the page's images again: a record no element uses
// any more goes when it holds no load, else it drops its decoded frames and
// waits, unreferenced, to be decoded again from the data it has; a used
// record is left as it is (a background decode starts again). Nothing is
// fetched again, and the built-in stand-ins stay.
void Paint_ReloadImages(PageObject* page);
void Paint_RelayoutImageUses(PageObject* page, CellRef record);

// Loading, decoding and animation.
int32_t Paint_StepImageLoad(PageObject* page, CellRef record);
int32_t Paint_StepImageAnimation(PageObject* page, CellRef record);
// Both steps over every image record: the smallest wake-up.
int32_t Paint_StepPageImages(PageObject* page);
void Paint_FailImage(PageObject* page, CellRef record);
void Paint_GetDecodeLimits(PageObject* page, CellRef record, int32_t* width, int32_t* height);
void Paint_GetMaxImageSize(PageObject* page, int32_t* width, int32_t* height);
int Paint_ResetImageDecode(PageObject* page, CellRef record, int animated_only);
int Paint_ResetImageDecodeKeep(PageObject* page, CellRef record);
// A media player's image that stops being shown: its decode is reset, it
// no longer animates and its uses lose their scaled frames (failed, not
// loadable and partly decoded images are left as they are). 1 when a
// running decoder was stopped.
int Paint_StopMediaImage(PageObject* page, CellRef record);
// A media player's image whose animation has ended is repainted.
void Paint_RepaintEndedMediaImage(PageObject* page, CellRef record);
int Paint_DropScaledFrames(PageObject* page, CellRef record, const Rect* rect, int only_animated);
int Paint_DropImagesOutside(PageObject* page, const Rect* rect, int only_animated);
// The same for low memory: nonzero when decoded data was freed (a scaled
// frame, an image's frames or a running decoder), so that a failed
// allocation is worth trying again; 0 when nothing was left to free.
int Paint_DropUnusedImageFrames(PageObject* page, const Rect* rect, int only_animated);
void Paint_StartImagesInArea(PageObject* page, const Rect* rect);
// Applies a decode-area margin around the viewport to one record (0: all):
// IMG_AREA_KEEP_NONE drops every decoded image, IMG_AREA_KEEP_ALL and
// other negative margins leave them alone. 1 when a running decode was
// stopped.
int Paint_ApplyDecodeArea(PageObject* page, CellRef record, int32_t margin);
void Paint_StartUsesInArea(PageObject* page, CellRef record, const Rect* rect);
// The default limits the heap gives: pixels of one intrinsic image and of
// one decoded frame.
int64_t Paint_DefaultIntrinsicPixels();
int64_t Paint_DefaultDecodedPixels();
