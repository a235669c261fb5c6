// The engine's public entries for navigation, input, painting and hit
// tests: thin checks in front of the frame and page layer, each ending by
// waking the host.
#include "engine/view_interface.h"

#include <cstring>

#include "base/charset.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "net/loader_services.h"
#include "net/url.h"

namespace {

// Internal constants for Eng_OpenUrl: the one init_request result that counts as a bad URL, and
// the charset used for every Unicode-group value and for an out-of-range script group.
enum : int32_t {
  LOAD_REFUSED = -8,
  CHARSET_UTF8 = 31,
};

// Null-tolerant step to the frame table, so an entry needs one check to cover both a missing
// instance and an instance without frame services. Single hooks in the table may still be null and
// are tested before each call.
const FrameServices* Frames(EngineInstance* instance) {
  return instance != nullptr ? instance->frames : nullptr;
}

// Answers null alike for a missing instance, frame table, top_frame hook or view, so a caller that
// gets a frame back also knows that instance and instance->frames are set. Eng_OpenUrl relies on
// this.
FrameRecord* TopFrame(EngineInstance* instance, EngineView* view) {
  const FrameServices* f = Frames(instance);
  return f != nullptr && f->top_frame != nullptr && view != nullptr ? f->top_frame(f->context, view)
                                                                    : nullptr;
}

// The engine's default script charset, through the group's storage table.
int32_t DefaultScriptCharset(EngineInstance* instance) {
  // The group indexes kCsStorageCharsets directly, so the range test must come first: 0 to
  // CS_GROUP_COUNT - 1 read the table, while -1 or CS_GROUP_COUNT itself gives UTF-8. The instance
  // must not be null; Eng_OpenUrl has established that through TopFrame.
  const int32_t group = instance->script_charset;
  return group >= 0 && group < CS_GROUP_COUNT ? kCsStorageCharsets[group] : CHARSET_UTF8;
}

// Common last step of view input. A missing table or hook leaves the result 0, but the host is
// still woken. The wake comes after the handler, so that work the handler queued is already there
// when the host looks.
intptr_t ToView(EngineInstance* instance, EngineView* view, InputEvent* event) {
  const FrameServices* f = Frames(instance);
  intptr_t result = 0;
  if (f != nullptr && f->handle_view_event != nullptr)
    result = f->handle_view_event(f->context, view, event);
  Eng_WakeHost(instance);
  return result;
}

// Common last step of frame and form-control input, built like ToView. The frame is passed
// separately from the event, so the event's own frame field does not choose the receiver here.
intptr_t ToFrame(EngineInstance* instance, FrameRecord* frame, InputEvent* event) {
  const FrameServices* f = Frames(instance);
  intptr_t result = 0;
  if (f != nullptr && f->handle_frame_event != nullptr)
    result = f->handle_frame_event(f->context, frame, event);
  Eng_WakeHost(instance);
  return result;
}

// Reads instance->plugins without a null test of the instance, so callers must pass Ready first.
// Plug-in events use this separate hook table and do not pass through the frame's event handler;
// without the table or its hook the result is 0.
intptr_t ToPlugin(EngineInstance* instance, FrameRecord* frame, void* plugin, InputEvent* event) {
  const PluginHostHooks* p = instance->plugins;
  intptr_t result = 0;
  if (p != nullptr && p->send_event != nullptr)
    result = p->send_event(p->context, frame, plugin, event);
  Eng_WakeHost(instance);
  return result;
}

// Tests pointers only. It says nothing about the hook tables in the instance, which ToView,
// ToFrame and ToPlugin test for themselves.
bool Ready(EngineInstance* instance, const void* object) {
  return instance != nullptr && object != nullptr;
}

// Three-pointer form for calls that also need a control or a plug-in. A null in any of the three
// makes the caller answer 0 before an event is built.
bool Ready(EngineInstance* instance, const void* object, const void* extra) {
  return Ready(instance, object) && extra != nullptr;
}

// Adds the control's part to an event that is already filled. Callers run it after the initialiser
// or the memset; a memset afterwards would wipe the control and turn item -1, meaning none, into
// item 0.
void WithControl(InputEvent* event, void* control, int32_t item, intptr_t value) {
  event->control = control;
  event->item_index = item;
  event->value = value;
}

// Builds the key event on the stack, so the pointer handed to the view handler is good only until
// this call returns.
intptr_t ViewKey(EngineInstance* instance, EngineView* view, intptr_t type, uint32_t key,
                 uint32_t character, uint32_t modifiers) {
  if (!Ready(instance, view)) return 0;
  InputEvent event;
  Eng_InitKeyEvent(&event, type, key, character, modifiers);
  return ToView(instance, view, &event);
}

intptr_t FramePen(EngineInstance* instance, FrameRecord* frame, intptr_t type, int32_t x, int32_t y,
                  int32_t button, uint32_t modifiers) {
  if (!Ready(instance, frame)) return 0;
  InputEvent event;
  // The initialiser takes modifiers before button, the reverse of this function's own parameter
  // order. Both are 32-bit integers, so swapping them would still compile and send a button number
  // as modifier bits.
  Eng_InitPenEvent(&event, type, x, y, modifiers, button);
  return ToFrame(instance, frame, &event);
}

// Differs from ViewKey in its route only: the same key event goes to the plug-in hook together
// with its frame, and both pointers must be present.
intptr_t PluginKey(EngineInstance* instance, FrameRecord* frame, void* plugin, intptr_t type,
                   uint32_t key, uint32_t character, uint32_t modifiers) {
  if (!Ready(instance, frame, plugin)) return 0;
  InputEvent event;
  Eng_InitKeyEvent(&event, type, key, character, modifiers);
  return ToPlugin(instance, frame, plugin, &event);
}

intptr_t PluginPen(EngineInstance* instance, FrameRecord* frame, void* plugin, intptr_t type,
                   int32_t x, int32_t y, int32_t button, uint32_t modifiers) {
  if (!Ready(instance, frame, plugin)) return 0;
  InputEvent event;
  // Modifiers come before button here too, unlike in the parameter list above.
  Eng_InitPenEvent(&event, type, x, y, modifiers, button);
  return ToPlugin(instance, frame, plugin, &event);
}

}  // namespace

int Eng_OpenUrl(EngineInstance* instance, EngineView* view, const char* url, StrAtom referer,
                intptr_t load_flags, int32_t charset) {
  // The top frame is looked up before anything is allocated, so this early return has nothing to
  // release. A null view or instance also ends here.
  FrameRecord* top = TopFrame(instance, view);
  if (top == nullptr || url == nullptr) return 0;
  // The default is filled in before the Unicode test below, so a default that is itself in the
  // Unicode group is also turned into UTF-8. In the other order it would slip through unchanged.
  if (charset == -1) charset = DefaultScriptCharset(instance);
  if (Cs_Group(charset) == CS_GROUP_UNICODE) charset = CHARSET_UTF8;
  StrAtom atom = nullptr;
  // The base is null, so the text has no document to be resolved against. A failure here, or a
  // null atom, answers 0 without a notice; the bad-URL notice is kept for URLs that the loader
  // turns down.
  if (Url_ResolveAndEncode(nullptr, url, int32_t(std::strlen(url)), charset, charset,
                           &instance->schemes, &atom) != 0 ||
      atom == nullptr)
    return 0;
  const LoaderServices* l = instance->loader;
  // No null test is needed: TopFrame gave a frame only because this table exists. Its load_request
  // hook is still tested before use.
  const FrameServices* f = instance->frames;
  // From here on the function holds a reference to the atom, and each way out must release it
  // exactly once.
  if (l == nullptr || l->init_request == nullptr) {
    Str_AtomRelease(atom);
    return 0;
  }
  LoadRequest request;
  // Zeroed first, so that fields which init_request leaves alone do not hold stack garbage when
  // the request is loaded or freed.
  std::memset(&request, 0, sizeof request);
  const int32_t made =
      l->init_request(l->context, &request, load_flags, LOAD_METHOD_GET, referer, atom, charset, 0);
  // Asked only after the request was made. A loader without the has_scheme_handler hook is taken
  // to handle every scheme, so the load goes on.
  const bool no_handler =
      made == 0 && l->has_scheme_handler != nullptr && !l->has_scheme_handler(l->context, atom);
  // Three outcomes part here. A result of -8 posts the notice with no request to free; 0 without a
  // scheme handler frees the request and posts the same notice; any other nonzero result, say -3,
  // skips this block and answers 0 silently below.
  if (made == LOAD_REFUSED || no_handler) {
    if (made == 0 && l->free_request != nullptr) l->free_request(&request);
    // The notice carries the atom, so it has to be posted before the reference is released on the
    // next line.
    Eng_PostInputError(instance, ENG_NOTICE_VIEW, view, ENG_NOTICE_BAD_URL, atom, 0);
    Str_AtomRelease(atom);
    return 0;
  }
  // Last use of the atom in this function; releasing it before the result test covers both the
  // failed and the loading path with one call.
  Str_AtomRelease(atom);
  if (made != 0) return 0;
  int result = 0;
  // The request lives on this stack frame and is freed right after the call, whatever the frame
  // answered. Without the hook the result stays 0, yet the request is still freed and the host
  // woken.
  if (f->load_request != nullptr) result = f->load_request(f->context, top, &request);
  if (l->free_request != nullptr) l->free_request(&request);
  Eng_WakeHost(instance);
  return result;
}

// Closes nothing itself: it posts a close-window request about the view, with the caller's value,
// and passes on the poster's answer.
int Eng_CloseWindowRequest(EngineInstance* instance, EngineView* view, intptr_t value) {
  if (!Ready(instance, view)) return 0;
  return Eng_PostCloseWindow(instance, nullptr, view, value, nullptr);
}

intptr_t Eng_ViewKeyDown(EngineInstance* instance, EngineView* view, uint32_t key,
                         uint32_t character, uint32_t modifiers) {
  return ViewKey(instance, view, ENG_EVENT_KEY_DOWN, key, character, modifiers);
}

intptr_t Eng_ViewKeyUp(EngineInstance* instance, EngineView* view, uint32_t key, uint32_t character,
                       uint32_t modifiers) {
  return ViewKey(instance, view, ENG_EVENT_KEY_UP, key, character, modifiers);
}

// One full keystroke, down then up. Only the down event carries the newline character; the up
// event says it has none. The answer is that of the key-up, and the key-down's is dropped. Each
// half goes through ToView, so the host is woken twice.
intptr_t Eng_ViewPressEnter(EngineInstance* instance, EngineView* view) {
  if (!Ready(instance, view)) return 0;
  Eng_ViewKeyDown(instance, view, ENG_KEY_ENTER, '\n', 0);
  return Eng_ViewKeyUp(instance, view, ENG_KEY_ENTER, ENG_NO_CHARACTER, 0);
}

intptr_t Eng_FramePenDown(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                          int32_t button, uint32_t modifiers) {
  return FramePen(instance, frame, ENG_EVENT_PEN_DOWN, x, y, button, modifiers);
}

intptr_t Eng_FramePenUp(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                        int32_t button, uint32_t modifiers) {
  return FramePen(instance, frame, ENG_EVENT_PEN_UP, x, y, button, modifiers);
}

// A move changes no button, so the button number is -1, not 0, which the click helpers pass as a
// real button. Buttons held during the move can be told only through the modifiers.
intptr_t Eng_FramePenMove(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                          uint32_t modifiers) {
  return FramePen(instance, frame, ENG_EVENT_PEN_MOVE, x, y, -1, modifiers);
}

// A drag is a plain move with the left-button bit added to the caller's modifiers. The OR keeps
// the other bits, and setting the bit twice does no harm.
intptr_t Eng_FramePenDrag(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                          uint32_t modifiers) {
  return Eng_FramePenMove(instance, frame, x, y, modifiers | ENG_MOD_LEFT_BUTTON);
}

// A click made of pen down and pen up on the control, at 0,0 with button 0, no modifiers, item -1
// and value 0. The handler therefore has to find its target from the control pointer and not from
// the position. The pen-up's answer is returned.
intptr_t Eng_FrameClickControl(EngineInstance* instance, FrameRecord* frame, void* control) {
  if (!Ready(instance, frame, control)) return 0;
  Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_DOWN, -1, 0, 0, 0, 0, 0);
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_UP, -1, 0, 0, 0, 0, 0);
}

// Same keystroke as Eng_ViewPressEnter, but aimed at a control: the events go to the frame with
// the control attached and no item. The key-up's answer is returned.
intptr_t Eng_FramePressEnterOnControl(EngineInstance* instance, FrameRecord* frame, void* control) {
  if (!Ready(instance, frame, control)) return 0;
  Eng_ControlKeyEvent(instance, frame, control, ENG_EVENT_KEY_DOWN, -1, 0, ENG_KEY_ENTER, '\n', 0);
  return Eng_ControlKeyEvent(instance, frame, control, ENG_EVENT_KEY_UP, -1, 0, ENG_KEY_ENTER,
                             ENG_NO_CHARACTER, 0);
}

// All control key entries end here. The Item forms set the item and leave value 0, the Value forms
// set the value and leave item -1, and the plain forms use -1 and 0. The type is passed on
// unchecked, so callers must give a key event type.
intptr_t Eng_ControlKeyEvent(EngineInstance* instance, FrameRecord* frame, void* control,
                             intptr_t type, int32_t item, intptr_t value, uint32_t key,
                             uint32_t character, uint32_t modifiers) {
  if (!Ready(instance, frame, control)) return 0;
  InputEvent event;
  Eng_InitKeyEvent(&event, type, key, character, modifiers);
  WithControl(&event, control, item, value);
  return ToFrame(instance, frame, &event);
}

// The pen counterpart, with the same item and value convention. Here too the initialiser takes
// modifiers before button.
intptr_t Eng_ControlPenEvent(EngineInstance* instance, FrameRecord* frame, void* control,
                             intptr_t type, int32_t item, intptr_t value, int32_t x, int32_t y,
                             int32_t button, uint32_t modifiers) {
  if (!Ready(instance, frame, control)) return 0;
  InputEvent event;
  Eng_InitPenEvent(&event, type, x, y, modifiers, button);
  WithControl(&event, control, item, value);
  return ToFrame(instance, frame, &event);
}

// The plain control forms do no checks of their own; a null instance, frame or control is caught
// in Eng_ControlKeyEvent or Eng_ControlPenEvent, which answer 0.
intptr_t Eng_ControlKeyDown(EngineInstance* instance, FrameRecord* frame, void* control,
                            uint32_t key, uint32_t character, uint32_t modifiers) {
  return Eng_ControlKeyEvent(instance, frame, control, ENG_EVENT_KEY_DOWN, -1, 0, key, character,
                             modifiers);
}

intptr_t Eng_ControlKeyUp(EngineInstance* instance, FrameRecord* frame, void* control, uint32_t key,
                          uint32_t character, uint32_t modifiers) {
  return Eng_ControlKeyEvent(instance, frame, control, ENG_EVENT_KEY_UP, -1, 0, key, character,
                             modifiers);
}

// Names one item inside the control. Item 0 is a real item, so a caller without one must pass -1
// or use Eng_ControlKeyDown.
intptr_t Eng_ControlItemKeyDown(EngineInstance* instance, FrameRecord* frame, void* control,
                                int32_t item, uint32_t key, uint32_t character,
                                uint32_t modifiers) {
  return Eng_ControlKeyEvent(instance, frame, control, ENG_EVENT_KEY_DOWN, item, 0, key, character,
                             modifiers);
}

intptr_t Eng_ControlItemKeyUp(EngineInstance* instance, FrameRecord* frame, void* control,
                              int32_t item, uint32_t key, uint32_t character, uint32_t modifiers) {
  return Eng_ControlKeyEvent(instance, frame, control, ENG_EVENT_KEY_UP, item, 0, key, character,
                             modifiers);
}

intptr_t Eng_ControlPenDown(EngineInstance* instance, FrameRecord* frame, void* control, int32_t x,
                            int32_t y, int32_t button, uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_DOWN, -1, 0, x, y, button,
                             modifiers);
}

intptr_t Eng_ControlPenUp(EngineInstance* instance, FrameRecord* frame, void* control, int32_t x,
                          int32_t y, int32_t button, uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_UP, -1, 0, x, y, button,
                             modifiers);
}

// Button -1, as in Eng_FramePenMove; the same holds for the Item and Value moves.
intptr_t Eng_ControlPenMove(EngineInstance* instance, FrameRecord* frame, void* control, int32_t x,
                            int32_t y, uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_MOVE, -1, 0, x, y, -1,
                             modifiers);
}

intptr_t Eng_ControlItemPenDown(EngineInstance* instance, FrameRecord* frame, void* control,
                                int32_t item, int32_t x, int32_t y, int32_t button,
                                uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_DOWN, item, 0, x, y, button,
                             modifiers);
}

intptr_t Eng_ControlItemPenUp(EngineInstance* instance, FrameRecord* frame, void* control,
                              int32_t item, int32_t x, int32_t y, int32_t button,
                              uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_UP, item, 0, x, y, button,
                             modifiers);
}

intptr_t Eng_ControlItemPenMove(EngineInstance* instance, FrameRecord* frame, void* control,
                                int32_t item, int32_t x, int32_t y, uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_MOVE, item, 0, x, y, -1,
                             modifiers);
}

// The value word is an opaque integer at this level: it is copied into the event unread, and 0
// looks the same as the plain form.
intptr_t Eng_ControlValueKeyDown(EngineInstance* instance, FrameRecord* frame, void* control,
                                 intptr_t value, uint32_t key, uint32_t character,
                                 uint32_t modifiers) {
  return Eng_ControlKeyEvent(instance, frame, control, ENG_EVENT_KEY_DOWN, -1, value, key,
                             character, modifiers);
}

intptr_t Eng_ControlValueKeyUp(EngineInstance* instance, FrameRecord* frame, void* control,
                               intptr_t value, uint32_t key, uint32_t character,
                               uint32_t modifiers) {
  return Eng_ControlKeyEvent(instance, frame, control, ENG_EVENT_KEY_UP, -1, value, key,
                             character, modifiers);
}

intptr_t Eng_ControlValuePenDown(EngineInstance* instance, FrameRecord* frame, void* control,
                                 intptr_t value, int32_t x, int32_t y, int32_t button,
                                 uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_DOWN, -1, value, x, y, button,
                             modifiers);
}

intptr_t Eng_ControlValuePenUp(EngineInstance* instance, FrameRecord* frame, void* control,
                               intptr_t value, int32_t x, int32_t y, int32_t button,
                               uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_UP, -1, value, x, y, button,
                             modifiers);
}

intptr_t Eng_ControlValuePenMove(EngineInstance* instance, FrameRecord* frame, void* control,
                                 intptr_t value, int32_t x, int32_t y, uint32_t modifiers) {
  return Eng_ControlPenEvent(instance, frame, control, ENG_EVENT_PEN_MOVE, -1, value, x, y, -1,
                             modifiers);
}

// Neither a key nor a pen event, so it is zeroed by hand instead of through an initialiser. Item
// -1 is then set explicitly, since the zeroed field would name item 0.
intptr_t Eng_ControlChanged(EngineInstance* instance, FrameRecord* frame, void* control) {
  if (!Ready(instance, frame, control)) return 0;
  InputEvent event;
  std::memset(&event, 0, sizeof event);
  event.type = ENG_EVENT_VALUE_CHANGED;
  WithControl(&event, control, -1, 0);
  return ToFrame(instance, frame, &event);
}

intptr_t Eng_ControlEvent1022(EngineInstance* instance, FrameRecord* frame, void* control) {
  if (!Ready(instance, frame, control)) return 0;
  InputEvent event;
  std::memset(&event, 0, sizeof event);
  event.type = ENG_EVENT_CONTROL;
  // This event also carries its frame, which Eng_ControlChanged leaves null; ToFrame passes the
  // frame separately in both cases.
  event.frame = frame;
  WithControl(&event, control, -1, 0);
  return ToFrame(instance, frame, &event);
}

intptr_t Eng_PluginKeyDown(EngineInstance* instance, FrameRecord* frame, void* plugin, uint32_t key,
                           uint32_t character, uint32_t modifiers) {
  return PluginKey(instance, frame, plugin, ENG_EVENT_KEY_DOWN, key, character, modifiers);
}

intptr_t Eng_PluginKeyUp(EngineInstance* instance, FrameRecord* frame, void* plugin, uint32_t key,
                         uint32_t character, uint32_t modifiers) {
  return PluginKey(instance, frame, plugin, ENG_EVENT_KEY_UP, key, character, modifiers);
}

intptr_t Eng_PluginPenDown(EngineInstance* instance, FrameRecord* frame, void* plugin, int32_t x,
                           int32_t y, int32_t button, uint32_t modifiers) {
  return PluginPen(instance, frame, plugin, ENG_EVENT_PEN_DOWN, x, y, button, modifiers);
}

intptr_t Eng_PluginPenUp(EngineInstance* instance, FrameRecord* frame, void* plugin, int32_t x,
                         int32_t y, int32_t button, uint32_t modifiers) {
  return PluginPen(instance, frame, plugin, ENG_EVENT_PEN_UP, x, y, button, modifiers);
}

intptr_t Eng_PluginPenMove(EngineInstance* instance, FrameRecord* frame, void* plugin, int32_t x,
                           int32_t y, uint32_t modifiers) {
  return PluginPen(instance, frame, plugin, ENG_EVENT_PEN_MOVE, x, y, -1, modifiers);
}

// Pen down and up at 0,0 with button 0, like Eng_FrameClickControl but through the plug-in hook.
// The first answer is dropped and the second returned.
intptr_t Eng_PluginClick(EngineInstance* instance, FrameRecord* frame, void* plugin) {
  if (!Ready(instance, frame, plugin)) return 0;
  Eng_PluginPenDown(instance, frame, plugin, 0, 0, 0, 0);
  return Eng_PluginPenUp(instance, frame, plugin, 0, 0, 0, 0);
}

intptr_t Eng_PluginPaint(EngineInstance* instance, FrameRecord* frame, void* plugin,
                         const Rect* rect, void* drawing_target) {
  // The drawing target is not tested here, unlike in Eng_PaintFrame: a null one is passed to the
  // plug-in hook as it is.
  if (!Ready(instance, frame, plugin) || rect == nullptr) return 0;
  InputEvent event;
  std::memset(&event, 0, sizeof event);
  event.type = ENG_EVENT_PAINT;
  // The four words are position and size, not two corners: a rectangle at 10,20 that is 300 wide
  // and 150 high is sent as 10, 20, 300, 150. They are copied, so the event does not point at the
  // caller's Rect.
  event.rect[0] = rect->x;
  event.rect[1] = rect->y;
  event.rect[2] = rect->width;
  event.rect[3] = rect->height;
  event.target = drawing_target;
  // The memset left 0, which would name the first item; -1 says there is none.
  event.item_index = -1;
  return ToPlugin(instance, frame, plugin, &event);
}

// The event's own frame decides the route, and the view counts only when that frame is null. Enter
// and click are shorthand types that are expanded into down and up pairs; other types are passed
// on unchanged, in the caller's event.
intptr_t Eng_DispatchInputEvent(EngineInstance* instance, EngineView* view, InputEvent* event) {
  if (instance == nullptr || event == nullptr) return 0;
  FrameRecord* frame = event->frame;
  if (frame == nullptr) {
    if (view == nullptr) return 0;
    // Only Enter is expanded for a view. A click without a frame has no control to be aimed at and
    // goes to the view handler as it stands.
    if (event->type == ENG_EVENT_ENTER) return Eng_ViewPressEnter(instance, view);
    return ToView(instance, view, event);
  }
  if (event->type == ENG_EVENT_ENTER) {
    if (event->control == nullptr) {
      const FrameServices* f = Frames(instance);
      // Enter in a frame but on no control becomes a keystroke for the view that owns the frame,
      // not for the view argument, which may be null or another one. If no owner is found,
      // Eng_ViewPressEnter gets null and answers 0.
      EngineView* owner =
          f != nullptr && f->view_of != nullptr ? f->view_of(f->context, frame) : nullptr;
      return Eng_ViewPressEnter(instance, owner);
    }
    return Eng_FramePressEnterOnControl(instance, frame, event->control);
  }
  // The click is rebuilt from the control pointer alone, so other details in the prepared event,
  // such as its modifiers, are not carried over. A null control answers 0.
  if (event->type == ENG_EVENT_CLICK) return Eng_FrameClickControl(instance, frame, event->control);
  return ToFrame(instance, frame, event);
}

// To be called once the frame's viewport size has changed; the frame layer does the work in
// viewport_resized. The host is woken even if that hook is missing, but not if the frame or the
// table is.
void Eng_UpdateFrameLayout(EngineInstance* instance, FrameRecord* frame) {
  const FrameServices* f = Frames(instance);
  if (frame == nullptr || f == nullptr) return;
  if (f->viewport_resized != nullptr) f->viewport_resized(f->context, frame);
  Eng_WakeHost(instance);
}

void Eng_UpdateViewLayout(EngineInstance* instance, EngineView* view) {
  // Needs no checks here: a missing view or instance makes TopFrame answer null, and the frame
  // form then returns at once.
  Eng_UpdateFrameLayout(instance, TopFrame(instance, view));
}

// Paints straight into the caller's target during the call. Unlike the layout and scroll entries
// it does not wake the host.
void Eng_PaintFrame(EngineInstance* instance, FrameRecord* frame, void* drawing_target,
                    const Rect* rect) {
  const FrameServices* f = Frames(instance);
  if (f == nullptr || frame == nullptr || drawing_target == nullptr || rect == nullptr) return;
  if (f->paint_viewport != nullptr) f->paint_viewport(f->context, frame, drawing_target, rect);
}

// Moves by a distance, so repeated calls add up: twice with dy 40 asks for 80 in all. Limits at
// the document's edges are not applied here.
void Eng_ScrollFrame(EngineInstance* instance, FrameRecord* frame, int32_t dx, int32_t dy) {
  const FrameServices* f = Frames(instance);
  if (f == nullptr || frame == nullptr) return;
  if (f->scroll_by != nullptr) f->scroll_by(f->context, frame, dx, dy);
  Eng_WakeHost(instance);
}

// Takes a position instead of a distance, so repeating the call with the same numbers asks for the
// same place.
void Eng_ScrollFrameTo(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y) {
  const FrameServices* f = Frames(instance);
  if (f == nullptr || frame == nullptr) return;
  if (f->scroll_to != nullptr) f->scroll_to(f->context, frame, x, y);
  Eng_WakeHost(instance);
}

int Eng_HitTest(EngineInstance* instance, FrameRecord* frame, int32_t x, int32_t y,
                intptr_t out[ENG_HIT_WORDS]) {
  const FrameServices* f = Frames(instance);
  if (frame == nullptr || out == nullptr) return 0;
  // Cleared before the hook is looked at, so the caller reads zeros and not old data when nothing
  // fills the record. The size is spelled out because an array parameter is really a pointer:
  // sizeof out would be 8 on a 64-bit target, while the nine words take 72 bytes.
  std::memset(out, 0, sizeof(intptr_t) * ENG_HIT_WORDS);
  if (f != nullptr && f->hit_test != nullptr) f->hit_test(f->context, frame, nullptr, x, y, out);
  // 1 means that the record was written, not that something was hit. Even a null instance gives 1,
  // with a record of zeros.
  return 1;
}

int Eng_HitTestNode(EngineInstance* instance, FrameRecord* frame, void* node,
                    intptr_t out[ENG_HIT_WORDS]) {
  const FrameServices* f = Frames(instance);
  if (frame == nullptr || out == nullptr) return 0;
  std::memset(out, 0, sizeof(intptr_t) * ENG_HIT_WORDS);
  // Same hook as the point test, told apart by the node: here the node is given and the point is
  // 0,0, there the node is null. A null node therefore makes this the same call as a point test at
  // 0,0.
  if (f != nullptr && f->hit_test != nullptr) f->hit_test(f->context, frame, node, 0, 0, out);
  return 1;
}
