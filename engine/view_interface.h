// The engine's public entries for navigation, input, painting and hit
// tests. Each checks its arguments (a missing view, frame, control or
// plug-in instance makes it do nothing and answer 0), hands the work to
// the frame and page layer and ends by waking the host, so that the pump
// serves whatever the call started.
//
// Does not (yet): reload, stop, walk the history or move the focus between
// frames. Views are made and freed by the entries in engine/views.h.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "engine/event_target.h"

struct EngineInstance;
struct EngineView;
struct FrameRecord;

enum : int32_t { ENG_HIT_WORDS = 9 };

// Navigation: resolves the text as an absolute URL and asks the view's top
// frame to load it. A URL the loader refuses, or whose scheme has no
// handler, gives one bad-URL notice (type 30, subtype 5) about the view.
// Charset -1: the engine's default script charset. Answers the frame's
// result, or 0.
int Eng_OpenUrl(EngineInstance* instance, EngineView* view, const char* url, StrAtom referer,
                intptr_t load_flags, int32_t charset);
int Eng_CloseWindowRequest(EngineInstance* instance, EngineView* view, intptr_t value);

// Input for a view's page controller.
intptr_t Eng_ViewKeyDown(EngineInstance* instance, EngineView* view, uint32_t key,
                         uint32_t character, uint32_t modifiers);
intptr_t Eng_ViewKeyUp(EngineInstance* instance, EngineView* view, uint32_t key, uint32_t character,
                       uint32_t modifiers);
intptr_t Eng_ViewPressEnter(EngineInstance* instance, EngineView* view);

// Input for a frame's viewport.
intptr_t Eng_FramePenDown(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                          int32_t button, uint32_t modifiers);
intptr_t Eng_FramePenUp(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                        int32_t button, uint32_t modifiers);
intptr_t Eng_FramePenMove(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                          uint32_t modifiers);
intptr_t Eng_FramePenDrag(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                          uint32_t modifiers);
intptr_t Eng_FrameClickControl(EngineInstance* instance, FrameRecord* frame, void* control);
intptr_t Eng_FramePressEnterOnControl(EngineInstance* instance, FrameRecord* frame, void* control);

// Form-control input: the event goes to the frame's viewport with the
// control, the item index (-1 none) and the value word.
intptr_t Eng_ControlKeyEvent(EngineInstance* instance, FrameRecord* frame, void* control,
                             intptr_t type, int32_t item, intptr_t value, uint32_t key,
                             uint32_t character, uint32_t modifiers);
intptr_t Eng_ControlPenEvent(EngineInstance* instance, FrameRecord* frame, void* control,
                             intptr_t type, int32_t item, intptr_t value, int32_t x, int32_t y,
                             int32_t button, uint32_t modifiers);
intptr_t Eng_ControlKeyDown(EngineInstance* instance, FrameRecord* frame, void* control,
                            uint32_t key, uint32_t character, uint32_t modifiers);
intptr_t Eng_ControlKeyUp(EngineInstance* instance, FrameRecord* frame, void* control, uint32_t key,
                          uint32_t character, uint32_t modifiers);
intptr_t Eng_ControlItemKeyDown(EngineInstance* instance, FrameRecord* frame, void* control,
                                int32_t item, uint32_t key, uint32_t character, uint32_t modifiers);
intptr_t Eng_ControlItemKeyUp(EngineInstance* instance, FrameRecord* frame, void* control,
                              int32_t item, uint32_t key, uint32_t character, uint32_t modifiers);
intptr_t Eng_ControlPenDown(EngineInstance* instance, FrameRecord* frame, void* control, int32_t x,
                            int32_t y, int32_t button, uint32_t modifiers);
intptr_t Eng_ControlPenUp(EngineInstance* instance, FrameRecord* frame, void* control, int32_t x,
                          int32_t y, int32_t button, uint32_t modifiers);
intptr_t Eng_ControlPenMove(EngineInstance* instance, FrameRecord* frame, void* control, int32_t x,
                            int32_t y, uint32_t modifiers);
intptr_t Eng_ControlItemPenDown(EngineInstance* instance, FrameRecord* frame, void* control,
                                int32_t item, int32_t x, int32_t y, int32_t button,
                                uint32_t modifiers);
intptr_t Eng_ControlItemPenUp(EngineInstance* instance, FrameRecord* frame, void* control,
                              int32_t item, int32_t x, int32_t y, int32_t button,
                              uint32_t modifiers);
intptr_t Eng_ControlItemPenMove(EngineInstance* instance, FrameRecord* frame, void* control,
                                int32_t item, int32_t x, int32_t y, uint32_t modifiers);
// The same with a value word for the control and no item.
intptr_t Eng_ControlValueKeyDown(EngineInstance* instance, FrameRecord* frame, void* control,
                                 intptr_t value, uint32_t key, uint32_t character,
                                 uint32_t modifiers);
intptr_t Eng_ControlValueKeyUp(EngineInstance* instance, FrameRecord* frame, void* control,
                               intptr_t value, uint32_t key, uint32_t character,
                               uint32_t modifiers);
intptr_t Eng_ControlValuePenDown(EngineInstance* instance, FrameRecord* frame, void* control,
                                 intptr_t value, int32_t x, int32_t y, int32_t button,
                                 uint32_t modifiers);
intptr_t Eng_ControlValuePenUp(EngineInstance* instance, FrameRecord* frame, void* control,
                               intptr_t value, int32_t x, int32_t y, int32_t button,
                               uint32_t modifiers);
intptr_t Eng_ControlValuePenMove(EngineInstance* instance, FrameRecord* frame, void* control,
                                 intptr_t value, int32_t x, int32_t y, uint32_t modifiers);
intptr_t Eng_ControlChanged(EngineInstance* instance, FrameRecord* frame, void* control);
intptr_t Eng_ControlEvent1022(EngineInstance* instance, FrameRecord* frame, void* control);

// Plug-in input, through the frame's plug-in host.
intptr_t Eng_PluginKeyDown(EngineInstance* instance, FrameRecord* frame, void* plugin, uint32_t key,
                           uint32_t character, uint32_t modifiers);
intptr_t Eng_PluginKeyUp(EngineInstance* instance, FrameRecord* frame, void* plugin, uint32_t key,
                         uint32_t character, uint32_t modifiers);
intptr_t Eng_PluginPenDown(EngineInstance* instance, FrameRecord* frame, void* plugin, int32_t x,
                           int32_t y, int32_t button, uint32_t modifiers);
intptr_t Eng_PluginPenUp(EngineInstance* instance, FrameRecord* frame, void* plugin, int32_t x,
                         int32_t y, int32_t button, uint32_t modifiers);
intptr_t Eng_PluginPenMove(EngineInstance* instance, FrameRecord* frame, void* plugin, int32_t x,
                           int32_t y, uint32_t modifiers);
intptr_t Eng_PluginClick(EngineInstance* instance, FrameRecord* frame, void* plugin);
intptr_t Eng_PluginPaint(EngineInstance* instance, FrameRecord* frame, void* plugin,
                         const Rect* rect, void* drawing_target);

// A prepared event: with a frame in it to that frame (Enter and clicks on
// its control), otherwise to the view.
intptr_t Eng_DispatchInputEvent(EngineInstance* instance, EngineView* view, InputEvent* event);

// Frames, painting, scrolling and hit tests.
void Eng_UpdateFrameLayout(EngineInstance* instance, FrameRecord* frame);
void Eng_UpdateViewLayout(EngineInstance* instance, EngineView* view);
void Eng_PaintFrame(EngineInstance* instance, FrameRecord* frame, void* drawing_target,
                    const Rect* rect);
void Eng_ScrollFrame(EngineInstance* instance, FrameRecord* frame, int32_t dx, int32_t dy);
void Eng_ScrollFrameTo(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y);
// Fill the nine-word hit record for a point or a node; 1, or 0 for a
// missing frame.
int Eng_HitTest(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                intptr_t out[ENG_HIT_WORDS]);
int Eng_HitTestNode(EngineInstance* instance, FrameRecord* frame, void* node,
                    intptr_t out[ENG_HIT_WORDS]);

// ---- Queries of a view's and a frame's document ----
// A missing view or frame answers 0, -1 for the character sets and the
// source, and nothing is changed.

// The top frame document's URL with a reference the caller drops.
StrAtom Eng_GetViewUrl(EngineView* view);
// The full URL of the frame's document load with its fragment (a new
// reference) and the fragment's charset (-1 none).
StrAtom Eng_GetFrameUrl(FrameRecord* frame, int32_t* out_charset);
StrAtom Eng_GetViewTopUrl(EngineView* view, int32_t* out_charset);
// A copy of the top frame's title the caller frees; 0 without one.
StrBuf Eng_GetViewTitle(EngineView* view);
// The byte length of the frame's (0: the top frame's) document body once
// its load finished well and its type is text, the bytes copied into the
// buffer when one is given; -1 otherwise.
int32_t Eng_GetFrameSource(EngineView* view, FrameRecord* frame, char* buffer);
intptr_t Eng_GetFrameLoadContext(FrameRecord* frame);  // the document load, 0 none
// The charset the document's source was read in (the one a reload forced,
// else the detected one); the Mode1 form: of its stored text.
int32_t Eng_GetFrameCharset(FrameRecord* frame);
int32_t Eng_GetFrameCharsetMode1(FrameRecord* frame);
// Whether the document arrived with a server certificate chain, and the
// chain's stored size (0 for an insecure page).
int Eng_IsFrameSecure(FrameRecord* frame);
int Eng_IsViewSecure(EngineView* view);
int32_t Eng_GetFrameSecurity(FrameRecord* frame);
// A key for the page of the view's focused frame (the top frame when none
// has the focus); the page's answer.
intptr_t Eng_HandleViewKey(EngineInstance* instance, EngineView* view, uint32_t key);

// ---- Fragments and named anchors of the top frame ----
// Whether the URL without its fragment is the top frame document's.
int Eng_FrameUrlMatchesFragmentTarget(EngineView* view, StrAtom url);
// When it is: the URL's fragment becomes the document load's, the page
// scrolls to its target and a fragment-shown event (type 23, event 1) is
// posted; 1 when done.
int Eng_ScrollToFragment(EngineInstance* instance, EngineView* view, StrAtom url, intptr_t value);
// The element a name (an anchor's name or an id) names in the finished
// top frame document: 1 and the element, or 0.
int Eng_FindNamedAnchor(EngineView* view, const char* name, intptr_t* out_node);


// ---- Text selection, copy and find ----
// Each acts on the view's selection frame (the frame the pen or a find last
// selected in; the top frame until then); nothing, and 0, when the view has
// none or that frame has no laid-out document.

// Selects the whole document; 1 when the frame has one.
int Eng_SelectAll(EngineView* view);
// Extends the selection from its start to the text nearest the point (view
// coordinates of the selection frame, resp. of `frame`); 1 when done.
int Eng_ExtendSelection(EngineView* view, int32_t x, int32_t y);
int Eng_FrameExtendSelection(FrameRecord* frame, int32_t x, int32_t y);
// 1 when a selection exists and its two ends differ.
int Eng_HasSelection(EngineView* view);
// Removes the selection (repainting what it covered).
void Eng_ClearSelection(EngineView* view);
// Selects the text that a rectangle (view coordinates of the selection
// frame) meets: 1 when the selection changed, 0 when it meets no text (the
// selection stays as it was).
int Eng_SelectInRect(EngineView* view, const Rect* rect);
// Collapses the selection to its start.
void Eng_CollapseSelection(EngineView* view);
// The selected text in UTF-8, lines joined by "\r\n", replaces the text of
// `buffer` (a StrBuf the caller owns; emptied when nothing is selected).
// The limited form keeps at most `limit` bytes (-1: no limit), never
// cutting a character. Answers the text's length in bytes, 0 for none.
int32_t Eng_CopySelection(EngineView* view, StrBuf buffer);
int32_t Eng_CopySelectionLimited(EngineView* view, StrBuf buffer, int32_t limit);
// Finds UTF-8 text from the selection: direction 0 forward, 1 backward;
// flags ENG_FIND_*. The match is selected and scrolled to the middle of the
// view when it is not wholly in view. 1 when found.
enum : int32_t {
  ENG_FIND_FORWARD = 0,
  ENG_FIND_BACKWARD = 1,
  ENG_FIND_IGNORE_CASE = 2,  // ASCII letters only
  ENG_FIND_WHOLE_WORDS = 4,
  ENG_FIND_WRAP = 8,         // nothing further: start again at the other end
};
int Eng_FindText(EngineView* view, const char* text, int32_t length, int32_t direction,
                 int32_t flags);
