// Event targets: filling, the deliveries by kind, the event initialisers,
// and the tables through which the port's control and plug-in windows
// reach them.
#include "engine/event_target.h"

#include <cstring>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "port/ui/native_control.h"
#include "port/ui/plugin_window.h"

namespace {

// Routes keys, pen moves, value changes and paints to the engine function that fits what a target
// stands for: a view, a frame, a form control or a plug-in. An init function records the kind, the
// engine and the object, and the kind later decides how the object is cast back and which call is
// made. Controls may also carry an item index, set through Eng_TargetSetMode.
// Eng_InstallPortTargets hands these entry points to the port's windows as two function tables.
// The event initialisers at the end work apart from targets and only fill InputEvent records.
ViewEngineFn g_view_engine = nullptr;

// Without a lookup installed a view names its own engine.
EngineInstance* ViewEngine(EngineView* view) {
  return g_view_engine != nullptr ? g_view_engine(view) : view->engine;
}

// The object is untyped: this cast holds for frame, control and plug-in targets, while a view
// target keeps an EngineView there. Check the kind first.
FrameRecord* Frame(const EventTarget* target) {
  return static_cast<FrameRecord*>(target->object);
}

EngineView* View(const EventTarget* target) {
  return static_cast<EngineView*>(target->object);
}

bool WithItem(const EventTarget* target) {
  return target->sub_mode == ENG_TARGET_WITH_ITEM;
}

// Read the index through here, not from sub_value, which keeps its old number in plain mode. After
// Eng_TargetSetMode with 3 this gives 3; after a further call with -1, sub_value is still 3 but
// this gives -1.
int32_t Item(const EventTarget* target) {
  return WithItem(target) ? int32_t(target->sub_value) : -1;
}

// Null frame or extra leaves the target untouched and answers 0. The engine may still come out
// null when the frame has no owner. The item mode is reset for controls only.
int Fill(EventTarget* target, intptr_t kind, FrameRecord* frame, void* extra) {
  if (frame == nullptr || extra == nullptr) return 0;
  target->kind = kind;
  target->engine = Eng_FrameEngine(frame);
  target->object = frame;
  target->extra = extra;
  if (kind == ENG_TARGET_CONTROL) target->sub_mode = ENG_TARGET_PLAIN;
  return 1;
}

// Frame targets take no keys and answer 0. For views and plug-ins, any type but key down goes out
// as key up; controls receive the type itself.
int KeyEvent(EventTarget* target, intptr_t type, uint32_t key, uint32_t character,
             uint32_t modifiers) {
  EngineInstance* e = target->engine;
  switch (target->kind) {
    case ENG_TARGET_VIEW:
      return int(type == ENG_EVENT_KEY_DOWN
                     ? Eng_ViewKeyDown(e, View(target), key, character, modifiers)
                     : Eng_ViewKeyUp(e, View(target), key, character, modifiers));
    case ENG_TARGET_CONTROL:
      return int(Eng_ControlKeyEvent(e, Frame(target), target->extra, type, Item(target), 0, key,
                                     character, modifiers));
    case ENG_TARGET_PLUGIN:
      return int(type == ENG_EVENT_KEY_DOWN
                     ? Eng_PluginKeyDown(e, Frame(target), target->extra, key, character, modifiers)
                     : Eng_PluginKeyUp(e, Frame(target), target->extra, key, character, modifiers));
    default:
      return 0;
  }
}

// View targets take no pen events and answer 0. For frames and plug-ins, any type but down and up
// is a move, and the button is dropped; controls are given it even then, as -1.
int PenEvent(EventTarget* target, intptr_t type, int32_t x, int32_t y, int32_t button,
             uint32_t modifiers) {
  EngineInstance* e = target->engine;
  switch (target->kind) {
    case ENG_TARGET_FRAME:
      if (type == ENG_EVENT_PEN_DOWN)
        return int(Eng_FramePenDown(e, Frame(target), x, y, button, modifiers));
      if (type == ENG_EVENT_PEN_UP)
        return int(Eng_FramePenUp(e, Frame(target), x, y, button, modifiers));
      return int(Eng_FramePenMove(e, Frame(target), x, y, modifiers));
    case ENG_TARGET_CONTROL:
      return int(Eng_ControlPenEvent(e, Frame(target), target->extra, type, Item(target), 0, x, y,
                                     button, modifiers));
    case ENG_TARGET_PLUGIN:
      if (type == ENG_EVENT_PEN_DOWN)
        return int(Eng_PluginPenDown(e, Frame(target), target->extra, x, y, button, modifiers));
      if (type == ENG_EVENT_PEN_UP)
        return int(Eng_PluginPenUp(e, Frame(target), target->extra, x, y, button, modifiers));
      return int(Eng_PluginPenMove(e, Frame(target), target->extra, x, y, modifiers));
    default:
      return 0;
  }
}

// Every event starts cleared, with no item and a value of 0.
void ClearEvent(InputEvent* event, intptr_t type, uint32_t modifiers) {
  std::memset(event, 0, sizeof *event);
  event->type = type;
  event->modifiers = modifiers;
  event->item_index = -1;
  event->value = 0;
}

// The port's control windows: a target of their own, on the heap.
EventTarget* CreateControlTarget(FrameRecord* frame, intptr_t control) {
  auto* target = static_cast<EventTarget*>(Mem_Alloc(sizeof(EventTarget)));
  if (target == nullptr) return nullptr;
  // Cleared because Fill sets only some of the members. The caller owns the result and gives it
  // back through FreeTarget.
  std::memset(target, 0, sizeof *target);
  if (!Eng_InitControlTarget(target, frame, reinterpret_cast<void*>(control))) {
    Mem_Free(target);
    return nullptr;
  }
  return target;
}

void FreeTarget(EventTarget* target) {
  if (target == nullptr) return;
  Eng_TargetRelease(target);
  Mem_Free(target);
}

const MimeRegistry* ControlMimeRegistry() {
  // The registry lies inside the instance, so the pointer is good only as long as that instance
  // lives.
  EngineInstance* instance = Eng_ControlInstance();
  return instance != nullptr ? &instance->content_types : nullptr;
}

int InitPluginTarget(EventTarget* target, FrameRecord* frame, void* plugin) {
  return Eng_InitPluginTarget(target, frame, plugin);
}

// An HDC converts to the untyped drawing target in a call, but a function taking one cannot fill a
// slot typed for the other, hence this step between.
void PaintPlugin(EventTarget* target, int32_t x, int32_t y, int32_t width, int32_t height, HDC dc) {
  Eng_TargetPaint(target, x, y, width, height, dc);
}

// Filled by position, so the order must follow the struct's members. Down and up functions share a
// signature, and swapping two of them would still compile.
constexpr FormControlEngine kControlEngine = {
    CreateControlTarget, FreeTarget,          Eng_TargetKeyDown, Eng_TargetKeyUp,
    Eng_TargetPenDown,   Eng_TargetPenUp,     Eng_TargetPenMove, Eng_TargetPenDrag,
    Eng_TargetSetMode,   ControlMimeRegistry,
};

// Unlike the control table, this one has no create and free pair: the window side supplies the
// storage and has it filled and released in place.
constexpr PluginWindowEngine kPluginEngine = {
    InitPluginTarget,  Eng_TargetRelease, Eng_TargetKeyDown, Eng_TargetKeyUp,
    Eng_TargetPenDown, Eng_TargetPenUp,   Eng_TargetPenMove, PaintPlugin,
};

}  // namespace

EngineInstance* Eng_FrameEngine(const FrameRecord* frame) {
  if (frame == nullptr) return nullptr;
  // Relies on layout: the frame's first word points to its owner, and the owner's first word is
  // the engine pointer. Moving either member breaks this without a compile error.
  auto* owner = *reinterpret_cast<EngineInstance** const*>(frame);
  return owner != nullptr ? *owner : nullptr;
}

void Eng_SetViewEngineLookup(ViewEngineFn lookup) {
  g_view_engine = lookup;
}

// Leaves extra and the item mode as they were; the view branch of KeyEvent reads neither.
int Eng_InitViewTarget(EventTarget* target, EngineView* view) {
  if (view == nullptr) return 0;
  target->kind = ENG_TARGET_VIEW;
  target->engine = ViewEngine(view);
  target->object = view;
  return 1;
}

int Eng_InitObjectTarget(EventTarget* target, FrameRecord* frame) {
  if (frame == nullptr) return 0;
  target->kind = ENG_TARGET_FRAME;
  target->engine = Eng_FrameEngine(frame);
  target->object = frame;
  return 1;
}

int Eng_InitControlTarget(EventTarget* target, FrameRecord* frame, void* control) {
  return Fill(target, ENG_TARGET_CONTROL, frame, control);
}

int Eng_InitPluginTarget(EventTarget* target, FrameRecord* frame, void* plugin) {
  return Fill(target, ENG_TARGET_PLUGIN, frame, plugin);
}

void Eng_TargetSetMode(EventTarget* target, int32_t index) {
  // 0 is a valid item; any negative index returns the target to plain mode.
  if (index >= 0) {
    target->sub_mode = ENG_TARGET_WITH_ITEM;
    target->sub_value = index;
  } else {
    target->sub_mode = ENG_TARGET_PLAIN;
  }
}

void Eng_TargetRelease(EventTarget*) {}

int Eng_TargetKeyDown(EventTarget* target, uint32_t key, uint32_t character, uint32_t modifiers) {
  return KeyEvent(target, ENG_EVENT_KEY_DOWN, key, character, modifiers);
}

int Eng_TargetKeyUp(EventTarget* target, uint32_t key, uint32_t character, uint32_t modifiers) {
  return KeyEvent(target, ENG_EVENT_KEY_UP, key, character, modifiers);
}

int Eng_TargetPenDown(EventTarget* target, int32_t x, int32_t y, int32_t button,
                      uint32_t modifiers) {
  return PenEvent(target, ENG_EVENT_PEN_DOWN, x, y, button, modifiers);
}

int Eng_TargetPenUp(EventTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers) {
  return PenEvent(target, ENG_EVENT_PEN_UP, x, y, button, modifiers);
}

int Eng_TargetPenMove(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers) {
  // A move has no button of its own, so -1 is passed.
  return PenEvent(target, ENG_EVENT_PEN_MOVE, x, y, -1, modifiers);
}

void Eng_TargetPenDrag(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers) {
  // A drag is a move with the left-button modifier added; the result is dropped, so the caller
  // never learns whether it was taken.
  PenEvent(target, ENG_EVENT_PEN_MOVE, x, y, -1, modifiers | ENG_MOD_LEFT_BUTTON);
}

void Eng_TargetValueChanged(EventTarget* target) {
  if (target->kind != ENG_TARGET_CONTROL) return;
  Eng_ControlChanged(target->engine, Frame(target), target->extra);
}

void Eng_TargetPaint(EventTarget* target, int32_t x, int32_t y, int32_t width, int32_t height,
                     void* drawing_target) {
  // Other kinds are ignored, since only a plug-in target keeps a plug-in in extra.
  if (target->kind != ENG_TARGET_PLUGIN) return;
  const Rect rect = {x, y, width, height};
  Eng_PluginPaint(target->engine, Frame(target), target->extra, &rect, drawing_target);
}

int Eng_InitKeyEvent(InputEvent* event, intptr_t type, uint32_t key, uint32_t character,
                     uint32_t modifiers) {
  ClearEvent(event, type, modifiers);
  event->key = key;
  event->character = character;
  return 1;
}

// The button comes last here, after the modifiers, unlike in the target calls. Key and character
// stay 0.
int Eng_InitPenEvent(InputEvent* event, intptr_t type, int32_t x, int32_t y, uint32_t modifiers,
                     int32_t button) {
  ClearEvent(event, type, modifiers);
  event->x = x;
  event->y = y;
  event->button = button;
  return 1;
}

void Eng_InstallPortTargets() {
  // Both tables are constants with static storage, so the pointers stay good for the whole run.
  Port_SetFormControlEngine(&kControlEngine);
  Port_SetPluginWindowEngine(&kPluginEngine);
}
