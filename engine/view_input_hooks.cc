/*
 * Routes key and pen events between the shell, the engine's targets and the shell's own actions.
 * An event from the shell is packed into a HookEvent and offered to the hook of its class; a
 * nonzero answer delivers it to the target, otherwise the test and action of that class get their
 * turn. Input a page has already seen comes back through the page's default-action hook and
 * Eng_HookDispatch, which goes directly to the test and action. Both directions share the
 * ViewInputHooks record that the engine points to between Eng_InitInputHooks and
 * Eng_TermInputHooks.
 */
#include "engine/view_input_hooks.h"

#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/page_events.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"
#include "plugins/instance_window.h"

namespace {

// The class indexes the three arrays directly, so it must lie in 0 to 5; HOOK_CLASSES itself is
// already out of range.
bool ValidClass(intptr_t c) { return c >= 0 && c < HOOK_CLASSES; }

// Both bits are required: a prevented mark on an event that cannot be cancelled does not count as
// handled.
bool PageHandled(uint32_t flags) {
  return (flags & (PEV_CANCELABLE | PEV_PREVENTED)) == (PEV_CANCELABLE | PEV_PREVENTED);
}

// The event as the target names it: kind, engine, view, frame, extra.
HookEvent Prepare(ViewInputHooks* hooks, EventTarget* target, intptr_t event_class) {
  // Zeroing gives a null target the kind HOOK_TARGET_NONE and leaves its view, frame and extra
  // null.
  HookEvent e{};
  e.engine = hooks->engine;
  e.event_class = event_class;
  if (target == nullptr) return e;
  e.kind = target->kind + 1;
  // The type behind object depends on the kind: a view for view targets, a frame for the others.
  // Casting without this test would read the wrong record.
  if (target->kind == ENG_TARGET_VIEW) {
    e.view = static_cast<EngineView*>(target->object);
    e.frame = e.view != nullptr ? e.view->root : nullptr;
  } else {
    e.frame = static_cast<FrameRecord*>(target->object);
    e.view = e.frame != nullptr ? e.frame->view : nullptr;
    e.extra = target->extra;
  }
  return e;
}

// An action reports success with 0, while this function reports it with 1. Without both a test and
// an action, only the page's verdict counts.
intptr_t ActionStage(ViewInputHooks* hooks, HookEvent* e) {
  const intptr_t c = e->event_class;
  InputTestFn test = hooks->test[c];
  InputActionFn action = hooks->action[c];
  intptr_t result = 0;
  if (test != nullptr && action != nullptr && test(hooks, e, c) != 0) {
    if (action(hooks, e) == 0) {
      e->flags |= HOOK_ACTION_HANDLED;
      result = 1;
    }
  }
  // The page's verdict wins over the action's. If the page handled the event and the action
  // declines with 1, result is still 0 but the answer is 1.
  return (e->flags & HOOK_PAGE_HANDLED) ? 1 : result;
}

// A class whose hook is null is not delivered, so its events fall through to the action stage.
bool Deliver(ViewInputHooks* hooks, EventTarget* target, HookEvent* e) {
  if (target == nullptr) return false;
  InputHookFn hook = hooks->hook[e->event_class];
  return hook != nullptr && hook(hooks, e) != 0;
}

intptr_t KeyEntry(ViewInputHooks* hooks, EventTarget* target, intptr_t event_class, uint32_t key,
                  uint32_t character, uint32_t modifiers) {
  if (hooks == nullptr) return 0;
  HookEvent e = Prepare(hooks, target, event_class);
  e.modifiers = modifiers;
  e.key = key;
  e.x = character;
  // The hook may change the HookEvent, but delivery uses the original arguments; such changes
  // reach only the action stage. Character events are delivered through the key-down entry, with
  // HOOK_NO_KEY as their key.
  if (Deliver(hooks, target, &e)) {
    return event_class == HOOK_KEY_UP ? Eng_TargetKeyUp(target, key, character, modifiers)
                                      : Eng_TargetKeyDown(target, key, character, modifiers);
  }
  return ActionStage(hooks, &e);
}

intptr_t PenEntry(ViewInputHooks* hooks, EventTarget* target, intptr_t event_class, int32_t x,
                  int32_t y, int32_t button, uint32_t modifiers) {
  if (hooks == nullptr) return 0;
  HookEvent e = Prepare(hooks, target, event_class);
  e.modifiers = modifiers;
  e.key = button;
  e.x = x;
  e.y = y;
  if (Deliver(hooks, target, &e)) {
    switch (event_class) {
      case HOOK_PEN_DOWN: return Eng_TargetPenDown(target, x, y, button, modifiers);
      case HOOK_PEN_UP: return Eng_TargetPenUp(target, x, y, button, modifiers);
      default: return Eng_TargetPenMove(target, x, y, modifiers);
    }
  }
  return ActionStage(hooks, &e);
}

// The page's default-action hook: input the page has seen goes to the
// frame's engine's dispatcher; without one the page's own verdict holds.
int FromPage(RenderTree* tree, PageEvent* event, intptr_t control) {
  FrameRecord* frame = static_cast<FrameRecord*>(tree->frame);
  EngineInstance* engine = Eng_FrameEngine(frame);
  // The page hook is installed without naming an engine, so the dispatcher is looked up through
  // the frame of the tree that raised the event.
  if (engine != nullptr && engine->hook_dispatch != nullptr)
    return engine->hook_dispatch(frame, event, control);
  return PageHandled(event->flags) ? 1 : 0;
}

}  // namespace

// The engine keeps a plain pointer to the caller's record, so the record must stay alive until
// Eng_TermInputHooks. Initialising a record again discards the hooks, tests and actions set on it.
int Eng_InitInputHooks(ViewInputHooks* hooks, EngineInstance* engine) {
  *hooks = ViewInputHooks{};
  hooks->engine = engine;
  for (intptr_t c = 0; c < HOOK_CLASSES; ++c) hooks->hook[c] = Eng_InputDefaultHook;
  if (engine != nullptr) {
    engine->input_hooks = hooks;
    engine->hook_dispatch = Eng_HookDispatch;
    Page_SetDefaultActionHook(FromPage);
  }
  return 1;
}

void Eng_TermInputHooks(ViewInputHooks* hooks) {
  EngineInstance* engine = hooks->engine;
  // If another record has been installed since, the engine keeps that one. FromPage stays
  // registered, but with no dispatcher it falls back to the page's own verdict.
  if (engine != nullptr && engine->input_hooks == hooks) {
    engine->input_hooks = nullptr;
    engine->hook_dispatch = nullptr;
  }
}

int Eng_SetInputHook(ViewInputHooks* hooks, intptr_t event_class, InputHookFn hook) {
  if (!ValidClass(event_class)) return 0;
  hooks->hook[event_class] = hook;
  return 1;
}

int Eng_SetInputTestAction(ViewInputHooks* hooks, intptr_t event_class, InputTestFn test,
                           InputActionFn action) {
  // Passing null for either function switches the action stage off for this class.
  if (!ValidClass(event_class)) return 0;
  hooks->test[event_class] = test;
  hooks->action[event_class] = action;
  return 1;
}

intptr_t Eng_InputKeyDown(ViewInputHooks* hooks, EventTarget* target, uint32_t key,
                          uint32_t modifiers) {
  return KeyEntry(hooks, target, HOOK_KEY_DOWN, key, HOOK_NO_CHAR, modifiers);
}

intptr_t Eng_InputChar(ViewInputHooks* hooks, EventTarget* target, uint32_t character,
                       uint32_t modifiers) {
  return KeyEntry(hooks, target, HOOK_CHAR, HOOK_NO_KEY, character, modifiers);
}

intptr_t Eng_InputKeyUp(ViewInputHooks* hooks, EventTarget* target, uint32_t key,
                        uint32_t modifiers) {
  return KeyEntry(hooks, target, HOOK_KEY_UP, key, HOOK_NO_CHAR, modifiers);
}

intptr_t Eng_InputPenDown(ViewInputHooks* hooks, EventTarget* target, int32_t x, int32_t y,
                          int32_t button, uint32_t modifiers) {
  return PenEntry(hooks, target, HOOK_PEN_DOWN, x, y, button, modifiers);
}

intptr_t Eng_InputPenUp(ViewInputHooks* hooks, EventTarget* target, int32_t x, int32_t y,
                        int32_t button, uint32_t modifiers) {
  return PenEntry(hooks, target, HOOK_PEN_UP, x, y, button, modifiers);
}

intptr_t Eng_InputPenMove(ViewInputHooks* hooks, EventTarget* target, int32_t x, int32_t y,
                          uint32_t modifiers) {
  return PenEntry(hooks, target, HOOK_PEN_MOVE, x, y, -1, modifiers);
}

int Eng_HookDispatch(FrameRecord* frame, const PageEvent* event, intptr_t extra) {
  if (event == nullptr) return 0;
  const bool handled = PageHandled(event->flags);
  intptr_t event_class;
  bool pen = true;
  switch (Page_EventTypeId(event)) {
    case PEV_MOUSEDOWN: event_class = HOOK_PEN_DOWN; break;
    case PEV_MOUSEUP: event_class = HOOK_PEN_UP; break;
    case PEV_MOUSEMOVE: event_class = HOOK_PEN_MOVE; break;
    case PEV_KEYDOWN: event_class = HOOK_KEY_DOWN; pen = false; break;
    case PEV_KEYPRESS: event_class = HOOK_CHAR; pen = false; break;
    case PEV_KEYUP: event_class = HOOK_KEY_UP; pen = false; break;
    default: return handled ? 1 : 0;
  }
  EngineInstance* engine = Eng_FrameEngine(frame);
  ViewInputHooks* hooks = engine != nullptr ? engine->input_hooks : nullptr;
  if (hooks == nullptr) return handled ? 1 : 0;
  HookEvent e{};
  e.kind = pen ? HOOK_TARGET_FRAME : HOOK_TARGET_VIEW;
  // A control overrides the kind chosen by event type. A key press is normally for the view (1)
  // and a mouse event for the frame (2), but an explicit event with a nonzero extra becomes 3 in
  // both cases.
  if ((event->flags & PEV_EXPLICIT) && extra != 0) e.kind = HOOK_TARGET_CONTROL;
  e.engine = engine;
  e.frame = frame;
  e.view = frame->view;
  e.extra = reinterpret_cast<void*>(extra);
  e.event_class = event_class;
  // An event the page handled carries 1 | 2 = 3, which makes Eng_InputNavTest refuse it.
  e.flags = HOOK_FROM_ENGINE | (handled ? intptr_t{HOOK_PAGE_HANDLED} : 0);
  if (pen) {
    // The view point is used only when the event is flagged as having one; otherwise x and y come
    // from the event's other coordinate pair.
    const bool in_view = (event->flags & PEV_VIEW_POINT) != 0;
    e.x = event->detail[in_view ? PEV_D_VIEW_X : PEV_D_X];
    e.y = event->detail[in_view ? PEV_D_VIEW_Y : PEV_D_Y];
    e.key = event->detail[PEV_D_BUTTON];
    e.modifiers = event->detail[PEV_D_MODIFIERS];
  } else {
    e.key = event->detail[PEV_D_KEY_CODE];
    e.x = event->detail[PEV_D_KEY_CHAR];
    e.modifiers = event->detail[PEV_D_KEY_MODIFIERS];
  }
  // The delivery hook is not asked here, since the page has already had this event and delivering
  // it would send it round again.
  return int(ActionStage(hooks, &e));
}

// Events from the shell start with flags 0 and are therefore delivered. With this hook in place, a
// shell event that has a target reaches an action only once the engine reports it back.
intptr_t Eng_InputDefaultHook(ViewInputHooks*, HookEvent* event) {
  return (event->flags & HOOK_FROM_ENGINE) == 0 ? 1 : 0;
}

// Kinds 0 to 2 pass. Controls (3) and plug-ins (4) are left out, so keys meant for them do not
// move the focus.
intptr_t Eng_InputNavTest(ViewInputHooks*, HookEvent* event, intptr_t) {
  return (event->flags & HOOK_PAGE_HANDLED) == 0 && event->kind >= HOOK_TARGET_NONE &&
                 event->kind <= HOOK_TARGET_FRAME
             ? 1
             : 0;
}

intptr_t Eng_InputAlways() { return 1; }

intptr_t Eng_InputFocusNode(const HookEvent* event) {
  if (event == nullptr || event->kind != HOOK_TARGET_CONTROL || event->extra == nullptr ||
      event->frame == nullptr)
    return 0;
  FormControlInfo info;
  // The control is looked up in the tree of the event's own frame, so extra and frame must belong
  // together. A failed lookup answers 0, the same as no control.
  if (!Page_ReadFormControl(&event->frame->viewport.tree, reinterpret_cast<intptr_t>(event->extra),
                            &info))
    return 0;
  return info.node;
}

void* Eng_InputPluginWindow(const HookEvent* event) {
  // Eng_HookDispatch never sets the plug-in kind, so of the events built here only those prepared
  // from a shell target can get past this test.
  if (event == nullptr || event->kind != HOOK_TARGET_PLUGIN) return nullptr;
  return Plg_GetInstanceWindow(event->extra);
}
