// Event targets: the record a window that takes input for the engine holds,
// naming what its input is for (a view, a frame, a form control of a frame
// or a plug-in instance of a frame), and the deliveries that turn the
// window's pen, key, value and paint events into input events for the
// engine's entries.
//
// Does not: own or release anything (the window's owner keeps the view,
// frame, control or plug-in instance alive while it may deliver), queue
// events, or decide what an event means. A delivery to a kind that has no
// entry for it does nothing. Callers ignore the delivery results.
//
// Words that hold addresses are pointer-sized; their order and meaning are
// those of the six-word record the port's windows embed.
#pragma once

#include <cstdint>

struct EngineInstance;
struct EngineView;
struct FrameRecord;

// Target kinds.
enum : intptr_t {
  ENG_TARGET_VIEW = 0,
  ENG_TARGET_FRAME = 1,
  ENG_TARGET_CONTROL = 2,
  ENG_TARGET_PLUGIN = 3,
};

// Control sub-modes.
enum : intptr_t {
  ENG_TARGET_PLAIN = 0,      // events carry no item index
  ENG_TARGET_WITH_ITEM = 1,  // events carry the sub-mode value as item index
};

struct EventTarget {
  intptr_t kind;           // ENG_TARGET_*
  EngineInstance* engine;  // the view's engine, or the engine reached through the frame
  void* object;            // kind 0: the EngineView; kinds 1-3: the FrameRecord
  void* extra;             // kind 2: the control record; kind 3: the plug-in instance
  intptr_t sub_mode;       // kind 2: ENG_TARGET_PLAIN or _WITH_ITEM
  intptr_t sub_value;      // the item index while the sub-mode is _WITH_ITEM
};
static_assert(sizeof(EventTarget) == 6 * sizeof(void*), "six words");

// Input event types.
enum : intptr_t {
  ENG_EVENT_KEY_DOWN = 1,
  ENG_EVENT_KEY_UP = 2,
  ENG_EVENT_PEN_DOWN = 3,
  ENG_EVENT_PEN_UP = 4,
  ENG_EVENT_PEN_MOVE = 5,
  ENG_EVENT_PAINT = 7,
  ENG_EVENT_ENTER = 0x100A,          // press Enter on a control or in a view
  ENG_EVENT_CLICK = 0x100B,          // click a control
  ENG_EVENT_VALUE_CHANGED = 0x100E,  // a control's value changed
  ENG_EVENT_CONTROL = 0x1022,        // a control event of that kind
};

// Modifier bits and key codes.
enum : uint32_t {
  ENG_MOD_SHIFT = 1,
  ENG_MOD_CONTROL = 2,
  ENG_MOD_ALT = 8,
  ENG_MOD_LEFT_BUTTON = 16,  // also added by a drag delivery
  ENG_MOD_RIGHT_BUTTON = 32,
  ENG_MOD_MIDDLE_BUTTON = 64,
  ENG_MOD_REPEAT = 0x80000000u,  // key events: the key was already down
  ENG_KEY_BASE = 0x10000,        // virtual key + this; alone: a typed character
  ENG_KEY_ENTER = 0x1000A,
  ENG_NO_CHARACTER = 0xFFFF,
};

// The engine's input record: sixteen words, cleared before it is filled.
// Pointer-sized words so that the frame, drawing target and control words
// hold addresses.
struct InputEvent {
  intptr_t type;        // ENG_EVENT_*
  FrameRecord* frame;   // the frame, for the types that carry one
  intptr_t x, y;        // pen events: client coordinates of the window
  intptr_t modifiers;   // ENG_MOD_* bits
  intptr_t key;         // key events: virtual key + 0x10000, or 0x10000 for a character
  intptr_t character;   // key events: the character, or 0xFFFF for none
  intptr_t rect[4];     // paint: x, y, width, height
  void* target;         // paint: the window's drawing target
  void* control;        // form-control events: the control record
  intptr_t item_index;  // form-control events: the item, -1 none
  intptr_t value;       // form-control events: a value word; 0 otherwise
  intptr_t button;      // pen down and up: 0 left, 1 right, 2 middle; -1 pen moves
};
static_assert(sizeof(InputEvent) == 16 * sizeof(void*), "sixteen words");

// The engine a frame belongs to: the frame's first word points to a record
// whose first word is the engine.
EngineInstance* Eng_FrameEngine(const FrameRecord* frame);

// The engine of a view: its engine field, read through the lookup the
// views layer installs (null until then: a view target then has no engine
// and its deliveries do nothing).
using ViewEngineFn = EngineInstance* (*)(EngineView* view);
void Eng_SetViewEngineLookup(ViewEngineFn lookup);

// Filling. Each answers 1, or 0 (the record untouched) for a null object
// or, for kinds 2 and 3, a null extra.
int Eng_InitViewTarget(EventTarget* target, EngineView* view);
int Eng_InitObjectTarget(EventTarget* target, FrameRecord* frame);
int Eng_InitControlTarget(EventTarget* target, FrameRecord* frame, void* control);
int Eng_InitPluginTarget(EventTarget* target, FrameRecord* frame, void* plugin);
// A value >= 0 becomes the item index with sub-mode 1; a negative value
// switches the index off and keeps the old value.
void Eng_TargetSetMode(EventTarget* target, int32_t index);
void Eng_TargetRelease(EventTarget* target);

// Deliveries.
int Eng_TargetKeyDown(EventTarget* target, uint32_t key, uint32_t character, uint32_t modifiers);
int Eng_TargetKeyUp(EventTarget* target, uint32_t key, uint32_t character, uint32_t modifiers);
int Eng_TargetPenDown(EventTarget* target, int32_t x, int32_t y, int32_t button,
                      uint32_t modifiers);
int Eng_TargetPenUp(EventTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers);
int Eng_TargetPenMove(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers);
void Eng_TargetPenDrag(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers);
void Eng_TargetValueChanged(EventTarget* target);
void Eng_TargetPaint(EventTarget* target, int32_t x, int32_t y, int32_t width, int32_t height,
                     void* drawing_target);

// Event initialisers: clear the record, fill it, item index -1, value 0.
int Eng_InitKeyEvent(InputEvent* event, intptr_t type, uint32_t key, uint32_t character,
                     uint32_t modifiers);
int Eng_InitPenEvent(InputEvent* event, intptr_t type, int32_t x, int32_t y, uint32_t modifiers,
                     int32_t button);

// The port's control and plug-in windows reach the targets through these
// tables; Eng_InitLibrary installs them.
void Eng_InstallPortTargets();
