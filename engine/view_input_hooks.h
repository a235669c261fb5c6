// View input hooks: what stands between the shell's windows and the
// engine's event targets. Per event class a hook decides whether an event
// goes straight to its target; when it does not (or there is no target) a
// test and an action may handle it. The engine calls back through the same
// record after the page has seen an input event, so that the shell can act
// on keys the page left alone (focus navigation, scrolling).
//
// Does not: give the control node of a form-control event or the native
// window of a plug-in event (the forms' and plug-in host's lookups are not
// reachable from here).
#pragma once

#include <cstdint>

#include "engine/event_target.h"

struct EngineInstance;
struct EngineView;
struct FrameRecord;
struct PageEvent;
struct ViewInputHooks;

// Event classes.
enum : intptr_t {
  HOOK_KEY_DOWN = 0,
  HOOK_CHAR = 1,
  HOOK_KEY_UP = 2,
  HOOK_PEN_DOWN = 3,
  HOOK_PEN_UP = 4,
  HOOK_PEN_MOVE = 5,
  HOOK_CLASSES = 6,
};
// Target kinds of a hook event (the EventTarget kind + 1).
enum : intptr_t {
  HOOK_TARGET_NONE = 0,
  HOOK_TARGET_VIEW = 1,
  HOOK_TARGET_FRAME = 2,
  HOOK_TARGET_CONTROL = 3,
  HOOK_TARGET_PLUGIN = 4,
};
// Hook event flags.
enum : intptr_t {
  HOOK_FROM_ENGINE = 1,     // the engine reported it after the page saw it
  HOOK_PAGE_HANDLED = 2,    // the page handled it
  HOOK_ACTION_HANDLED = 4,  // an action handled it
};
enum : intptr_t { HOOK_NO_KEY = 0x10000, HOOK_NO_CHAR = 65535 };

// What hooks, tests and actions receive. Pointer-sized words, in order.
struct HookEvent {
  intptr_t kind;            // HOOK_TARGET_*
  EngineInstance* engine;
  EngineView* view;         // the target's view (of its frame for kinds 2-4)
  FrameRecord* frame;       // view targets: the view's top frame
  void* extra;              // the control or plug-in instance; from the engine: its word
  intptr_t event_class;     // HOOK_KEY_DOWN ..
  intptr_t flags;           // HOOK_* flags
  intptr_t modifiers;
  intptr_t key;             // key code (HOOK_NO_KEY none) or pen button (-1 moves)
  intptr_t x;               // character (HOOK_NO_CHAR none) or pen x
  intptr_t y;               // pen y
};

using InputHookFn = intptr_t (*)(ViewInputHooks* hooks, HookEvent* event);
using InputTestFn = intptr_t (*)(ViewInputHooks* hooks, HookEvent* event, intptr_t slot);
using InputActionFn = intptr_t (*)(ViewInputHooks* hooks, HookEvent* event);

struct ViewInputHooks {
  EngineInstance* engine;
  InputHookFn hook[HOOK_CLASSES];      // nonzero: deliver to the target
  InputTestFn test[HOOK_CLASSES];      // nonzero: the action applies
  InputActionFn action[HOOK_CLASSES];  // 0 when it handled the event
};

// Installs the record and Eng_HookDispatch in the engine; every class gets
// the default hook and no test or action. 1.
int Eng_InitInputHooks(ViewInputHooks* hooks, EngineInstance* engine);
void Eng_TermInputHooks(ViewInputHooks* hooks);
// 0 for a class outside 0-5.
int Eng_SetInputHook(ViewInputHooks* hooks, intptr_t event_class, InputHookFn hook);
int Eng_SetInputTestAction(ViewInputHooks* hooks, intptr_t event_class, InputTestFn test,
                           InputActionFn action);

// The shell's entries: the delivery's result when the hook lets the event
// through to its target, else the action stage's.
intptr_t Eng_InputKeyDown(ViewInputHooks* hooks, EventTarget* target, uint32_t key,
                          uint32_t modifiers);
intptr_t Eng_InputChar(ViewInputHooks* hooks, EventTarget* target, uint32_t character,
                       uint32_t modifiers);
intptr_t Eng_InputKeyUp(ViewInputHooks* hooks, EventTarget* target, uint32_t key,
                        uint32_t modifiers);
intptr_t Eng_InputPenDown(ViewInputHooks* hooks, EventTarget* target, int32_t x, int32_t y,
                          int32_t button, uint32_t modifiers);
intptr_t Eng_InputPenUp(ViewInputHooks* hooks, EventTarget* target, int32_t x, int32_t y,
                        int32_t button, uint32_t modifiers);
intptr_t Eng_InputPenMove(ViewInputHooks* hooks, EventTarget* target, int32_t x, int32_t y,
                          uint32_t modifiers);

// The engine's report of an input event the page has seen: 1 when it
// counts as handled (by the page or an action), else 0.
int Eng_HookDispatch(FrameRecord* frame, const PageEvent* event, intptr_t extra);

intptr_t Eng_InputDefaultHook(ViewInputHooks* hooks, HookEvent* event);  // not from the engine
// Key navigation applies: the page left the event alone and it is for a
// view or frame (or nothing).
intptr_t Eng_InputNavTest(ViewInputHooks* hooks, HookEvent* event, intptr_t slot);
intptr_t Eng_InputAlways();
// For an event on a form control: the control's DOM node; else 0.
intptr_t Eng_InputFocusNode(const HookEvent* event);
// For an event on a plug-in instance: the instance's native window (the
// plug-in host's answer); else null.
void* Eng_InputPluginWindow(const HookEvent* event);
