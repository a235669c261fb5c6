// What the page's images need of the world around them: the frame's
// settings and areas, the page's loads, the document's events and the
// geometry of the boxes that show the images. The page layer fills one
// table (style/images/engine_host.cc) over the engine's frames, pages and
// loads; tests fill their own.
//
// Does not: keep state (every operation reads the page's current state) or
// own the loads it answers (they are the load records' own).
//
// Every operation receives the table's context and the page first. An
// operation left null answers what "nothing there" means: no geometry, no
// event, no relayout.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "imaging/decoded_image.h"
#include "net/load_jobs.h"

struct PageObject;
struct SchemeRegistry;
struct CQZ3Font;

// Load starts (Page_StartLoad modes).
enum : int32_t {
  IMG_START_EXISTING = 0,  // an existing live record of the URL is answered as it is
  IMG_START_NEW = 2,       // always a new record
};

struct ImageHost {
  void* context;

  // ---- Settings and areas ----
  // An engine setting's applied value (EngineSettings index).
  int32_t (*setting)(void* context, PageObject* page, int32_t index);
  // Engine clock, ms.
  uint32_t (*now)(void* context);
  // 1 when images are off for the page's frame.
  int (*images_off)(void* context, PageObject* page);
  // The view's load area (-1 eager, >= 0 margin) and decode area
  // (0x7FFFFFFF keep all, >= 0 margin, 0x80000000 keep nothing).
  int32_t (*load_area)(void* context, PageObject* page);
  int32_t (*decode_area)(void* context, PageObject* page);
  // The viewport in document coordinates.
  void (*viewport)(void* context, PageObject* page, Rect* out);
  // The engine heap in bytes, for the default image limits.
  int64_t (*heap_bytes)(void* context);
  // 1 while the page's animations are paused.
  int (*animation_paused)(void* context, PageObject* page);
  // 1 while the page's view holds its drawing (suspended): an image then
  // decodes only its first frame. Null: never.
  int (*view_suspended)(void* context, PageObject* page);
  // 1 when the frame fits its content to the screen's width: no image is
  // decoded wider than the viewport.
  int (*fits_width)(void* context, PageObject* page);

  // ---- Loads ----
  StrAtom (*document_url)(void* context, PageObject* page);  // no reference added; null none
  // A second handle reading the frame's document load from its start, for
  // the page's own URL shown as an image; null none. Null hook: never.
  LoadHandle (*clone_document_load)(void* context, PageObject* page);
  // Starts (or finds) the load record of an image URL: 0 new record (typed
  // as nothing yet), 1 an existing record, negative as Page_StartLoad
  // (-1 out of memory, -2 refused, other failures).
  int32_t (*start_load)(void* context, PageObject* page, StrAtom url, int32_t mode, CellRef* out);
  void (*stop_load)(void* context, PageObject* page, CellRef record);  // aborts and drops it
  // The decoder for a content type; null none.
  const ImageDecoderFuncs* (*find_decoder)(void* context, PageObject* page, int32_t content_type);
  ImageFormatTable* (*image_formats)(void* context, PageObject* page);
  // A load's content type (-2 not known yet), bytes received, total (-1
  // unknown), completion; the data is locked between lock_data and
  // unlock_data.
  int32_t (*content_type)(void* context, LoadHandle load);
  // Asks what DRM-wrapped content holds, once: 0 when its inner type is
  // known now (content_type answers it), -2 while the load is incomplete,
  // -1 otherwise (not wrapped, asked before, no agent). May be null.
  int32_t (*drm_info)(void* context, LoadHandle load);
  int32_t (*received)(void* context, LoadHandle load);
  int32_t (*total)(void* context, LoadHandle load);
  int (*complete)(void* context, LoadHandle load);
  int (*has_data)(void* context, LoadHandle load);
  const uint8_t* (*lock_data)(void* context, LoadHandle load);
  void (*unlock_data)(void* context, LoadHandle load);
  void (*abort)(void* context, LoadHandle load);

  // ---- Document and boxes ----
  // The use's rectangle in viewport coordinates: 1 when it has geometry.
  int (*use_rect)(void* context, PageObject* page, CellRef use, Rect* out);
  // 1 when the use is the document's canvas background (may be null: none is).
  int (*is_canvas_use)(void* context, PageObject* page, CellRef use);
  // The use's box is laid out again now that its size is known: 1, or 0
  // when it needs no relayout (no box, or a size of its own).
  int (*relayout_use)(void* context, PageObject* page, CellRef use);
  // The element's box that showed `old` shows `use` now; with
  // size_known 0 the box waits for the new image's size.
  void (*retarget_box)(void* context, PageObject* page, CellRef old, CellRef use, int size_known);
  // Invalidates a rectangle of the frame (viewport coordinates) and flushes.
  void (*invalidate)(void* context, PageObject* page, const Rect* rect);
  void (*flush)(void* context, PageObject* page);
  // A style use has a complete frame to show (or moved to a record that
  // has): when it is the document's canvas background, the canvas starts
  // painting it.
  void (*canvas_ready)(void* context, PageObject* page, CellRef use);
  // Dispatches a page event (9 load, 12 error) to a node.
  void (*dispatch_event)(void* context, PageObject* page, CellRef node, int32_t event);
  // 1 when the page accepts events (its document is ready).
  int (*accepts_events)(void* context, PageObject* page);
  // The placeholder icons (0 loading, 1 broken, 2 no source): a
  // DecodedImage, null when the host gave none.
  MemHandle (*icon)(void* context, PageObject* page, int32_t which);
  // The URL schemes relative URLs resolve with.
  const SchemeRegistry* (*schemes)(void* context, PageObject* page);
  // The engine's image-work word: set to `on`, answers what it was. While
  // it is 1 a low-memory call drops no image data under the running work.
  uint32_t (*image_work)(void* context, PageObject* page, uint32_t on);
  // The page's default font: its height, and the width of an element
  // use's alternative text in the document's charset (-1 each while there
  // is no font). Finding the font may allocate in the page: the text is
  // read only once the font is there.
  int32_t (*font_height)(void* context, PageObject* page);
  int32_t (*text_width)(void* context, PageObject* page, CellRef use);
  // For a placeholder's alternative text: the page's default font (null
  // none), the document's charset, and the element's text colour
  // (0xFF000000: none), and its text's direction flags (DOC_BIDI_*; may
  // be null: left to right).
  CQZ3Font* (*default_font)(void* context, PageObject* page);
  int32_t (*charset)(void* context, PageObject* page);
  uint32_t (*text_colour)(void* context, PageObject* page, CellRef use);
  uint32_t (*bidi_flags)(void* context, PageObject* page, CellRef use);
};

// The table the image code uses; null until the page layer installs one.
void Paint_SetImageHost(const ImageHost* host);
const ImageHost* Paint_ImageHost();
