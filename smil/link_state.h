// The look of a SMIL link in the page's focus states. The page record of a
// link's box hears focus, blur, activation and hover; its state flags switch
// as any page item's do, and while the link has the focus its box's own
// declarations carry the focus highlight (the bits a focused HTML link gets
// when the page's rules give it no look of its own), so an image under a
// link focused by the keys is drawn highlighted and ringed; blur takes the
// highlight away again. The link's rectangle is repainted on each change.
//
// Does not: move the focus (the page's navigator does), follow the link
// (its link record does), or match style rules for the states (the page's
// rules gave the link its look when its box was built).
#pragma once

#include <cstdint>

#include "base/cell_pool.h"

struct DeclStore;
struct PageObject;

// The page events a link's state record hears.
uint32_t Smil_LinkStateEvents();
// The focus bits a link's box carries for its page record's PEL_* flags:
// the highlight while focused, else none.
uint32_t Smil_LinkFocusBits(uint32_t flags);
// `own` (may be 0) with the focus bits set to exactly `bits`, as a new block
// in *out (a counted reference the caller releases): 1, or 0 out of memory.
int Smil_LinkStateBlock(DeclStore* store, CellRef own, uint32_t bits, CellRef* out);
// Links the state record under the link's page element record (once): 1,
// or 0 out of memory.
int Smil_ListenForLinkStates(PageObject* page, CellRef record);
// What the record does on a page event (its type id): switches the
// element record's state flags and, when they changed, restyles and
// repaints the link's box. 1 when the state changed.
int Smil_OnLinkStateEvent(PageObject* page, CellRef record, int32_t event);
