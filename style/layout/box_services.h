// What box construction and style assignment need of the modules beside
// them (fonts of the page, image records and uses, plug-in instances, the
// engine's marquee speeds), as one table those modules install at start-up.
//
// A slot left empty gives the plain answer: a font without metrics (all 0),
// no background or marker image, no plug-in instance. None claims work it
// did not do: an image use is never made up, an object never pretends to
// have an instance.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"
#include "markup/render/render_tree.h"

// The fields of a page font record that layout reads.
struct LayFontMetrics {
  int32_t id;       // 32-bit number of the font record (stored in text styles)
  int32_t ascent;   // px
  int32_t descent;  // px
  int32_t emSize;   // px: the platform font height less its internal leading
};

struct LayoutServices {
  // Metrics of the font record a computed block names: 1, or 0 unknown.
  int (*fontMetrics)(RenderTree* tree, MemHandle font, LayFontMetrics* out);
  // The element's use of the image at url as a background or a list marker
  // (LAY_IMAGE_*): the one it has (no new reference), else a new one; 0
  // with *error set (-6 out of memory) when none can be made.
  CellRef (*useImage)(RenderTree* tree, CellRef element, StrAtom url, int32_t kind,
                      int32_t* error);
  // Gives a use back.
  void (*releaseImageUse)(RenderTree* tree, CellRef use);
  // Sets the use's owner word (its word 4) to the element record.
  void (*setUseOwner)(RenderTree* tree, CellRef use, CellRef element);
  // 1 when the use's image record knows its size; *loading = 1 in load state 1.
  int (*imageKnowsSize)(RenderTree* tree, CellRef use, int* loading);
  // The natural size of a list-marker image that can be shown now (its
  // record loaded without error, the use not failed, a decoded frame): 1,
  // else 0.
  int (*markerImageSize)(RenderTree* tree, CellRef use, int32_t* width, int32_t* height);
  // Creates the plug-in instance of an object record with the size in the
  // parameters: 1 made, 0 out of memory, -1 no instance (other failures).
  int (*createPluginInstance)(RenderTree* tree, CellRef object_record, BoxWord* parameters);
  // The engine's fast, normal and slow marquee speeds.
  void (*marqueeSpeeds)(RenderTree* tree, int32_t speeds[3]);
  // The page's marquee record of the element (made when missing; the DOM
  // node gets its marquee reference): the record, 0 when out of memory.
  // Without this slot marquees are built as the blocks they stand in.
  CellRef (*marqueeRecord)(RenderTree* tree, CellRef element, CellRef dom_node);
  // Tells a marquee record that its content is complete.
  void (*endMarqueeContent)(RenderTree* tree, CellRef marquee_record);
  // 1 when the page's marquees stand still (its option bit 0x200).
  int (*marqueesStill)(RenderTree* tree);
  // Notes in the viewport that the page has fixed content (its flag 0x200).
  void (*noteFixedContent)(RenderTree* tree);
  // Inline frames. The sub-frame of an IFRAME's page record with its child
  // view, made with width x height (px) when it has none yet (*created 1):
  // 1 with *subframe (the engine's FrameRecord), 0 when it cannot be made.
  // Without this slot an inline frame gets no box and shows its fallback.
  int (*subframeView)(RenderTree* tree, CellRef page_record, int32_t width, int32_t height,
                      int* created, void** subframe);
  // Asks the host to validate the child view of the record's sub-frame.
  void (*validateChildView)(RenderTree* tree, CellRef page_record);
  // Gives the record's sub-frame the content size (px) its box was laid
  // out at, so its document is formatted for it before it is painted.
  void (*sizeSubframe)(RenderTree* tree, CellRef page_record, int32_t width, int32_t height);
};

enum : int32_t { LAY_IMAGE_BACKGROUND = 1, LAY_IMAGE_LIST = 2 };

// Installs (or with null removes) the table for every render tree.
void Lay_InstallBoxServices(const LayoutServices* services);
const LayoutServices* Lay_BoxServices();

// The readers by name; each gives the plain answer when its slot is empty.
int Lay_FontMetrics(RenderTree* tree, MemHandle font, LayFontMetrics* out);
void Lay_ReleaseImageUse(RenderTree* tree, CellRef use);
void Lay_SetImageUseOwner(RenderTree* tree, CellRef use, CellRef element);
// The viewport's layout width and height (engine/layout_page.h), 0 without.
void Lay_ViewportSize(RenderTree* tree, int32_t* width, int32_t* height);

// Sets up the image use of a background (or list) image URL (kind
// LAY_IMAGE_*): handle 0 and result 0 without a URL; the old use is released
// when it is replaced; -6 when no memory (handle 0). An image that cannot be
// had for other reasons gives handle 0 and result 0.
int Lay_UpdateImageUse(RenderTree* tree, CellRef element, StrAtom url, int32_t kind,
                       CellRef* handle);
