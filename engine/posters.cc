// Message posters: each builds its message on the stack, takes what the
// message must own and posts it; a failed post gives everything back.
#include "engine/posters.h"

#include <cstring>

#include "base/mem.h"
#include "engine/instance.h"
#include "net/loader_services.h"

namespace {

enum : int32_t {
  // Type 0.
  W_LOAD_MARKED = 1,
  W_LOAD_PROCESSOR_HIT = 38,
  // Types 3 and 10-12.
  W_COOKIE_URL = 5,
  W_COOKIE_TEXT = 6,
  W_SCRIPT_FRAME = 5,
  W_SCRIPT_TEXT = 6,
  W_SCRIPT_ORIGIN = 7,
  W_PROMPT_DEFAULT = 7,
  W_PROMPT_ORIGIN = 8,
  // Type 14.
  W_CLOSE_FRAME = 5,
  W_CLOSE_VALUE = 6,
  W_CLOSE_ORIGIN = 7,
  // Type 16.
  W_OPTION = 5,
  // Types 20, 21, 24.
  W_NOTICE_VIEW = 5,
  W_STATUS_TEXT = 6,
  W_STATUS_BIT = 7,
  W_BUSY_STATE = 6,
  // Type 27.
  W_ERROR_VALUE = 5,
  W_ERROR_HOST = 6,
  W_ERROR_HOST_ID = 7,
  W_ERROR_VIEW = 8,
  W_ERROR_FRAME = 9,
  W_ERROR_URL = 10,
  W_ERROR_FLAGS = 11,
  W_ERROR_VALUE_12 = 12,
  W_ERROR_MARK = 13,
  // Type 31.
  W_FORM_HOST = 5,
  W_FORM_VIEW = 6,
  W_FORM_FRAME = 7,
  W_FORM_FIRST = 8,
  W_FORM_SECOND = 9,
};

enum : intptr_t {
  LOAD_ERROR_GENERIC = -1,
  LOAD_ERROR_FOLDED_LAST = -10,  // codes -1 to -10 are reported as -1
  LOAD_FLAGS_HISTORY = 0xC000,
};

intptr_t W(const void* pointer) {
  return reinterpret_cast<intptr_t>(pointer);
}

void Set(EngineMessage* message, int32_t n, intptr_t value) {
  Eng_SetMessageWord(message, n, value);
}

void SetOrigin(EngineMessage* message, int32_t n, const ActionOrigin* origin) {
  ActionOrigin copy;
  Eng_CopyActionOrigin(&copy, origin);
  const intptr_t kinds =
      static_cast<intptr_t>(uint16_t(copy.kind)) | (static_cast<intptr_t>(uint16_t(copy.first_kind)) << 16);
  Set(message, n, kinds);
  Set(message, n + 1, copy.value);
  Set(message, n + 2, copy.first_value);
}

EngineMessage Start(intptr_t type, intptr_t target) {
  EngineMessage m;
  Eng_InitMessage(&m);
  m.type = type;
  m.target = target;
  return m;
}

// A string-buffer copy of a text span, or null when out of memory. A null
// text makes an empty copy.
StrBuf Copy(const char* text, int32_t length) {
  return Str_BufFromBytes(text != nullptr ? text : "", text != nullptr ? length : 0);
}

// Posts the message, or releases it (and whatever it owns) on failure.
int PostOrRelease(EngineInstance* instance, EngineMessage* message) {
  if (Eng_PostMessage(instance, message)) return 1;
  Eng_ReleaseMessage(message);
  return 0;
}

intptr_t HostWord(EngineInstance* instance, EngineView* view) {
  const FrameServices* f = instance->frames;
  return f != nullptr && f->view_host_word != nullptr && view != nullptr
             ? f->view_host_word(f->context, view)
             : 0;
}

intptr_t HostId(EngineInstance* instance, FrameRecord* frame) {
  const FrameServices* f = instance->frames;
  return f != nullptr && f->frame_host_id != nullptr && frame != nullptr
             ? f->frame_host_id(f->context, frame)
             : 0;
}

EngineView* ViewOf(EngineInstance* instance, FrameRecord* frame) {
  const FrameServices* f = instance->frames;
  return f != nullptr && f->view_of != nullptr && frame != nullptr ? f->view_of(f->context, frame)
                                                                  : nullptr;
}

int PostScriptDialog(EngineInstance* instance, intptr_t type, intptr_t script, FrameRecord* frame,
                     const char* text, int32_t length, const char* default_text,
                     int32_t default_length, bool has_default, const ActionOrigin* origin,
                     MessageDropFn drop) {
  EngineMessage m = Start(type, script);
  m.drop = drop;
  Set(&m, W_SCRIPT_FRAME, W(frame));
  StrBuf copy = Copy(text, length);
  if (copy == nullptr) return 0;
  Set(&m, W_SCRIPT_TEXT, W(copy));
  if (has_default) {
    StrBuf second = Copy(default_text, default_length);
    if (second == nullptr) {
      Eng_ReleaseMessage(&m);
      return 0;
    }
    Set(&m, W_PROMPT_DEFAULT, W(second));
  }
  SetOrigin(&m, has_default ? W_PROMPT_ORIGIN : W_SCRIPT_ORIGIN, origin);
  return PostOrRelease(instance, &m);
}

}  // namespace

void Eng_SetActionOrigin(ActionOrigin* origin, int16_t kind, intptr_t value) {
  origin->kind = kind;
  origin->value = value;
  if (origin->first_kind == 0) {
    origin->first_kind = kind;
    origin->first_value = value;
  }
}

void Eng_ClearActionOrigin(ActionOrigin* origin) {
  std::memset(origin, 0, sizeof *origin);
}

void Eng_CopyActionOrigin(ActionOrigin* destination, const ActionOrigin* source) {
  if (source != nullptr)
    *destination = *source;
  else
    Eng_ClearActionOrigin(destination);
}

// The pending-load drop handler of type 0: gives back the count the post
// took. The view is found again through the frame.
namespace {
void DropLoadUrl(EngineMessage* message) {
  auto* frame = reinterpret_cast<FrameRecord*>(message->target);
  EngineInstance* instance = reinterpret_cast<EngineInstance*>(Eng_MessageWord(message, 40));
  if (instance == nullptr || instance->frames == nullptr) return;
  const FrameServices* f = instance->frames;
  EngineView* view = ViewOf(instance, frame);
  if (view != nullptr && f->change_pending_loads != nullptr)
    f->change_pending_loads(f->context, view, -1, frame, 0, 0);
}
}  // namespace

int Eng_PostLoadUrl(EngineInstance* instance, FrameRecord* frame, FrameRecord* source,
                    LoadRequest* request, intptr_t value, intptr_t key, const ActionOrigin* origin) {
  if (frame == nullptr || request == nullptr) return 0;
  EngineMessage m = Start(ENG_MSG_LOAD_URL, W(frame));
  m.drop = DropLoadUrl;
  // The request moves into the message: the caller's record is cleared.
  std::memcpy(reinterpret_cast<intptr_t*>(&m) + ENG_LOAD_REQUEST, request, sizeof *request);
  std::memset(request, 0, sizeof *request);
  Set(&m, W_LOAD_MARKED, Eng_MessageWord(&m, int32_t(ENG_LOAD_REQUEST) + int32_t(LOAD_REQUEST_MARK_WORD)) != 0);
  Set(&m, ENG_LOAD_SOURCE, W(source));
  Set(&m, ENG_LOAD_VALUE, value);
  Set(&m, ENG_LOAD_KEY, key);
  SetOrigin(&m, ENG_LOAD_ORIGIN, origin);
  Set(&m, W_LOAD_PROCESSOR_HIT, 0);
  // The drop handler finds the instance in the record's last word.
  Set(&m, ENG_MESSAGE_WORDS - 1, W(instance));
  if (!PostOrRelease(instance, &m)) return 0;
  // Counted only once the message is queued, so a failed post owes nothing.
  const FrameServices* f = instance->frames;
  EngineView* view = ViewOf(instance, frame);
  if (view != nullptr && f->change_pending_loads != nullptr)
    f->change_pending_loads(f->context, view, +1, frame, 0, 0);
  return 1;
}

int Eng_PostCookiePrompt(EngineInstance* instance, intptr_t request, StrAtom url, const char* text,
                         int32_t length) {
  EngineMessage m = Start(ENG_MSG_COOKIE_PROMPT, request);
  StrBuf copy = Copy(text, length);
  if (copy == nullptr) return 0;
  if (url != nullptr) Str_AtomAddRef(url);
  Set(&m, W_COOKIE_URL, W(url));
  Set(&m, W_COOKIE_TEXT, W(copy));
  return PostOrRelease(instance, &m);
}

int Eng_PostScriptAlert(EngineInstance* instance, intptr_t script, FrameRecord* frame,
                        const char* text, int32_t length, const ActionOrigin* origin,
                        MessageDropFn drop) {
  return PostScriptDialog(instance, ENG_MSG_SCRIPT_ALERT, script, frame, text, length, nullptr, 0,
                          false, origin, drop);
}

int Eng_PostScriptConfirm(EngineInstance* instance, intptr_t script, FrameRecord* frame,
                          const char* text, int32_t length, const ActionOrigin* origin,
                          MessageDropFn drop) {
  return PostScriptDialog(instance, ENG_MSG_SCRIPT_CONFIRM, script, frame, text, length, nullptr,
                          0, false, origin, drop);
}

int Eng_PostScriptPrompt(EngineInstance* instance, intptr_t script, FrameRecord* frame,
                         const char* text, int32_t length, const char* default_text,
                         int32_t default_length, const ActionOrigin* origin, MessageDropFn drop) {
  return PostScriptDialog(instance, ENG_MSG_SCRIPT_PROMPT, script, frame, text, length,
                          default_text, default_length, true, origin, drop);
}

int Eng_PostCloseWindow(EngineInstance* instance, FrameRecord* frame, EngineView* view,
                        intptr_t value, const ActionOrigin* origin) {
  EngineMessage m = Start(ENG_MSG_CLOSE_WINDOW, W(view));
  Set(&m, W_CLOSE_FRAME, W(frame));
  Set(&m, W_CLOSE_VALUE, value);
  SetOrigin(&m, W_CLOSE_ORIGIN, origin);
  return PostOrRelease(instance, &m);
}

int Eng_PostViewOption(EngineInstance* instance, FrameRecord* top, const intptr_t option[4]) {
  EngineMessage m = Start(ENG_MSG_VIEW_OPTION, W(top));
  Set(&m, W_OPTION, option[0]);
  Set(&m, W_OPTION + 1, option[1]);
  Set(&m, W_OPTION + 2, -1);
  Set(&m, W_OPTION + 3, -1);
  return PostOrRelease(instance, &m);
}

int Eng_PostContentToHost(EngineInstance* instance, intptr_t download) {
  EngineMessage m = Start(ENG_MSG_CONTENT_TO_HOST, download);
  return PostOrRelease(instance, &m);
}

int Eng_PostContentToHost2(EngineInstance* instance, intptr_t download) {
  EngineMessage m = Start(ENG_MSG_CONTENT_DONE, download);
  return PostOrRelease(instance, &m);
}

int Eng_PostWindowClosed(EngineInstance* instance, EngineView* view) {
  EngineMessage m = Start(ENG_MSG_WINDOW_CLOSED, HostWord(instance, view));
  Set(&m, W_NOTICE_VIEW, W(view));
  return PostOrRelease(instance, &m);
}

int Eng_PostNetworkStatus(EngineInstance* instance, intptr_t event_bit, StrAtom text) {
  EngineMessage m = Start(ENG_MSG_NETWORK_STATUS, 0);
  if (text != nullptr) Str_AtomAddRef(text);
  Set(&m, W_STATUS_TEXT, W(text));
  Set(&m, W_STATUS_BIT, event_bit);
  return PostOrRelease(instance, &m);
}

int Eng_PostBusyState(EngineInstance* instance, EngineView* view, intptr_t state) {
  EngineMessage m = Start(ENG_MSG_BUSY_STATE, HostWord(instance, view));
  Set(&m, W_NOTICE_VIEW, W(view));
  Set(&m, W_BUSY_STATE, state);
  return PostOrRelease(instance, &m);
}

int Eng_PostLoadError(EngineInstance* instance, FrameRecord* frame, intptr_t code, intptr_t value,
                      StrAtom url, intptr_t load_flags, intptr_t value_12, int mark) {
  const bool folded = code <= LOAD_ERROR_GENERIC && code >= LOAD_ERROR_FOLDED_LAST;
  EngineMessage m = Start(ENG_MSG_LOAD_ERROR, folded ? LOAD_ERROR_GENERIC : code);
  EngineView* view = ViewOf(instance, frame);
  Set(&m, W_ERROR_VALUE, value);
  Set(&m, W_ERROR_HOST, HostWord(instance, view));
  Set(&m, W_ERROR_HOST_ID, HostId(instance, frame));
  Set(&m, W_ERROR_VIEW, W(view));
  Set(&m, W_ERROR_FRAME, W(frame));
  if (url != nullptr) Str_AtomAddRef(url);
  Set(&m, W_ERROR_URL, W(url));
  Set(&m, W_ERROR_FLAGS, load_flags);
  Set(&m, W_ERROR_VALUE_12, value_12);
  Set(&m, W_ERROR_MARK, (load_flags & LOAD_FLAGS_HISTORY) && value_12 == 0 && mark != 0);
  return PostOrRelease(instance, &m);
}

int Eng_PostInputError(EngineInstance* instance, intptr_t kind, void* object, intptr_t subtype,
                       StrAtom text, intptr_t code) {
  EngineMessage m = Start(ENG_MSG_INPUT_NOTICE, kind);
  EngineView* view = nullptr;
  FrameRecord* frame = nullptr;
  if (kind == ENG_NOTICE_VIEW) {
    view = static_cast<EngineView*>(object);
  } else if (kind == ENG_NOTICE_FRAME || kind == ENG_NOTICE_FRAME_2) {
    frame = static_cast<FrameRecord*>(object);
    view = ViewOf(instance, frame);
  }
  Set(&m, ENG_NOTICE_SUBTYPE, subtype);
  Set(&m, ENG_NOTICE_HOST, HostWord(instance, view));
  Set(&m, ENG_NOTICE_HOST_ID, HostId(instance, frame));
  Set(&m, ENG_NOTICE_VIEW_WORD, W(view));
  Set(&m, ENG_NOTICE_FRAME_WORD, W(frame));
  if (text != nullptr) Str_AtomAddRef(text);
  Set(&m, ENG_NOTICE_TEXT, W(text));
  Set(&m, ENG_NOTICE_CODE, code);
  if (subtype == ENG_NOTICE_OUT_OF_MEMORY || subtype == ENG_NOTICE_OUT_OF_MEMORY_IMAGES) {
    // Out of memory: the notice must get through, so it takes the cell held
    // back for it, goes first and wakes nobody.
    const int32_t cell = subtype == ENG_NOTICE_OUT_OF_MEMORY ? ENG_INSERT_RESERVED_1
                                                             : ENG_INSERT_RESERVED_2;
    if (Eng_QueueInsert(&instance->queue, &m, ENG_INSERT_FRONT | cell) == 0)
      Eng_ReleaseMessage(&m);
    return 0;
  }
  return PostOrRelease(instance, &m);
}

int Eng_PostFormControlMessage(EngineInstance* instance, FrameRecord* frame, const char* first,
                               const char* second) {
  EngineView* view = ViewOf(instance, frame);
  EngineMessage m = Start(ENG_MSG_FORM_CONTROL, HostWord(instance, view));
  Set(&m, W_FORM_HOST, HostId(instance, frame));
  Set(&m, W_FORM_VIEW, W(view));
  Set(&m, W_FORM_FRAME, W(frame));
  const char* texts[2] = {first, second};
  for (int32_t i = 0; i < 2; ++i) {
    StrBuf copy = Str_BufFromCStr(texts[i] != nullptr ? texts[i] : "");
    if (copy == nullptr) {
      Eng_ReleaseMessage(&m);
      return 0;
    }
    Set(&m, W_FORM_FIRST + i, W(copy));
  }
  return PostOrRelease(instance, &m);
}

int Eng_PostCustomMessage(EngineInstance* instance, intptr_t type, intptr_t aux,
                          MessageDropFn drop, MessageCallbackFn callback, MessageReleaseFn release,
                          MessagePredicateFn predicate, const void* data, int32_t size) {
  if (size < 0 || (size > 0 && data == nullptr)) return 0;
  void* copy = Mem_Alloc(size > 0 ? size : 1);
  if (copy == nullptr) return 0;
  if (size > 0) std::memcpy(copy, data, size_t(size));
  EngineMessage m = Start(type, W(copy));
  m.aux = aux;
  m.flags = ENG_MSG_DATA_COPY;
  m.drop = drop;
  Set(&m, ENG_WORD_CALLBACK, W(reinterpret_cast<void*>(callback)));
  Set(&m, ENG_WORD_PREDICATE, W(reinterpret_cast<void*>(predicate)));
  Set(&m, ENG_WORD_RELEASE, W(reinterpret_cast<void*>(release)));
  if (Eng_PostMessage(instance, &m)) return 1;
  // The caller's release never ran for a message that was never queued.
  Set(&m, ENG_WORD_RELEASE, 0);
  Eng_ReleaseMessage(&m);
  return 0;
}

int Eng_PostCallbackMessage(EngineInstance* instance, intptr_t type, intptr_t aux,
                            MessageDropFn drop, MessageCallbackFn callback,
                            MessageReleaseOwnFn release, MessagePredicateFn predicate,
                            intptr_t target) {
  EngineMessage m = Start(type, target);
  m.aux = aux;
  m.flags = ENG_MSG_CALLER_OWNS;
  m.drop = drop;
  Set(&m, ENG_WORD_CALLBACK, W(reinterpret_cast<void*>(callback)));
  Set(&m, ENG_WORD_RELEASE, W(reinterpret_cast<void*>(release)));
  Set(&m, ENG_WORD_PREDICATE, W(reinterpret_cast<void*>(predicate)));
  return Eng_PostMessage(instance, &m);
}
