// The engine's public entries for a view's focus, its active frame, its
// shortcut keys and its load progress: checks in front of the page
// controller, each waking the host when something visible may change.
// A missing view, frame or record makes an entry do nothing and answer 0.
#pragma once

#include <cstdint>

#include "engine/link_targets.h"

struct EngineView;
struct FrameRecord;

// Makes `target` the active frame of `frame`'s view (null: none is); 1 when
// the active frame changed.
int Eng_SetActiveFrame(FrameRecord* frame, FrameRecord* target);

// Moves the view's focus to a record of the frame (0: no record), scrolled
// by dx, dy; mode is the page's FOCUS_* bits. The page's answer (1 when the
// old control's value changed). The quiet form scrolls the record into
// view and does not wake the host.
int Eng_SetFocusNode(FrameRecord* frame, intptr_t record, int32_t dx, int32_t dy, uint32_t mode);
int Eng_SetFocusNodeQuiet(FrameRecord* frame, intptr_t record, int32_t dx);

// The focus description of the view's focus frame (its focused record, or
// the given one) with the view moved by dx, dy.
void Eng_GetFocusInfo(EngineView* view, FocusInfo* out, int32_t dx, int32_t dy);
void Eng_GetFocusInfoAt(EngineView* view, FocusInfo* out, intptr_t record, int32_t dx, int32_t dy);
// The same as Eng_GetFocusInfo, and when the focus frame (the top frame
// while none has the focus) has no focused record, the focus behaviour asks for map areas at the point, the instance
// lets image-map areas take the focus and the page is not in focus mode:
// the map areas of circle and polygon shape under the point x, y (view
// coordinates of that frame) in out->map_areas.
void Eng_GetFocusInfoWithMaps(EngineView* view, FocusInfo* out, int32_t x, int32_t y);

// Entries of a focus description: 0 the current record, 1-4 the candidates
// up, down, previous, next.
enum : int32_t { ENG_FOCUS_ENTRY_CURRENT = 0, ENG_FOCUS_ENTRY_COUNT = 5 };
// The scroll distances that bring the entry's rectangle into its frame's
// client area (0 when it is inside, the top left edge first when it is
// larger); 1, or 0 with both zero when the entry names no record.
int Eng_FocusScrollDelta(const FocusInfo* info, int32_t index, int32_t* out_dx, int32_t* out_dy);
// Whether image-map areas take the focus in the instance of the
// description's frame (0 without a frame).
int32_t Eng_GetMapFocusSetting(const FocusInfo* info);

// Activates the first element of the frame's page that names the key as
// its shortcut (access key); 1 when one did.
int Eng_ActivateShortcutKey(FrameRecord* frame, intptr_t key, intptr_t value1, intptr_t value2);
// Activates the frame's focused element as a tap would; 1 when there is one.
int Eng_ActivateFocused(FrameRecord* frame, intptr_t value);

// Resets a progress record to finished (every stage, 100 %); with a view,
// its class's progress computation sees the reset record.
void Eng_ResetProgress(EngineView* view, ViewProgress* progress);
