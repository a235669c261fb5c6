// Window timers, URL parts, navigation from scripts, history moves and
// scrolling, with the browser-object natives and handlers that reach them.
#include "bindings/window.h"

#include <cstring>

#include "base/mem.h"
#include "bindings/host_constructors.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/timer_contexts.h"
#include "engine/history_frames.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/session_history.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "markup/dom_builder.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "port/clock.h"
#include "script/heap.h"
#include "script/jsstring.h"
#include "style/images/image_records.h"

namespace {

// Carries out what scripts ask of their window: timers, location changes, history moves, scrolling
// and form submission. Timers sit in one list per host, placed by remaining time;
// Bind_FireDueTimer starts at most one run per call, and Bind_CompleteTimers notices when a run
// has ended and re-arms or removes the timer, so the host needs to call both. A changed URL part
// is cut, replaced and rebuilt as text, then goes through Bind_NavigateFromScript, as assign,
// replace and reload do. Those loads and form submissions into an existing frame meet in
// Bind_RequestFrameLoad.
constexpr int32_t kUtf8 = 31;            // character-set id of engine text
// Bind_SetTimer stores the arguments from index 0, so the function and the delay take places 0 and
// 1 and must be skipped when the call is built.
constexpr int32_t kTimerArgsFirst = 2;   // stored [function, delay, arguments...]

// ---- Whose window ----

PageScriptEnv* CallerEnv(ScriptContext* context) {
  // This is the page whose script is running, which can differ from the page whose window or
  // location object the script is acting on.
  return context != nullptr ? Bind_EnvOf(context->environment) : nullptr;
}

FrameRecord* CallerFrame(ScriptContext* context) {
  PageScriptEnv* env = CallerEnv(context);
  return env != nullptr ? env->frame : nullptr;
}

// A missing environment or frame does not count as torn down; such a timer is dealt with when
// StartRun finds no environment for it.
bool TornDown(const PageScriptEnv* env) {
  return env != nullptr && env->frame != nullptr &&
         (env->frame->flags & FRAME_SCRIPTS_BLOCKED) != 0;
}

// The environment of the page `frame` shows, or null; with `make` the page's
// environment is made when it has none.
PageScriptEnv* FrameEnv(ScriptHost* host, FrameRecord* frame, bool make) {
  if (frame == nullptr) return nullptr;
  for (int32_t i = 0; i < host->env_count; ++i) {
    PageScriptEnv* env = host->envs[i];
    if (env != nullptr && env->frame == frame) return env;
  }
  // A frame whose page does not point back to it gets no new environment, even when `make` is set.
  if (!make || frame->page.frame != frame) return nullptr;
  PageModuleSlot* slot = Page_GetModule(&frame->page, kScriptModuleId, 1);
  return slot != nullptr ? Bind_PageEnv(&frame->page) : nullptr;
}

// Timer methods act on a window of the caller's origin only: another
// origin's page would otherwise run the caller's code.
bool MayUseTimers(ScriptContext* context, JsObject window) {
  // On refusal the error has already been raised, so the callers return 0 without setting a
  // result.
  if (Bind_CallHostHook(context, window, nullptr, HOST_OP_CALL)) return true;
  Bind_RaiseInhibited(context);
  return false;
}

// ---- The timer list ----

ScriptTimerList* Timers(ScriptHost* host) {
  return &host->timers;
}

// Where a timer of `remaining` goes: after the last timer (from the end)
// whose remaining is below it, else first.
int32_t OrderedPlace(const ScriptTimerList* list, int32_t remaining) {
  // With remaining times 5, 20 and 40, a timer of 30 is tested against 40, then 20, and gets index
  // 2. In an empty list, or with nothing below it, it gets index 0.
  for (int32_t i = list->count - 1; i >= 0; --i) {
    if (list->slots[i].remaining < remaining) return i + 1;
  }
  return 0;
}

// Only closes the gap: what the timer holds must have been freed or copied out before. Removing
// the last slot moves zero bytes.
void RemoveAt(ScriptTimerList* list, int32_t at) {
  std::memmove(&list->slots[at], &list->slots[at + 1],
               sizeof(ScriptTimer) * size_t(list->count - at - 1));
  --list->count;
}

// Moves the timer at `at` to its place by `remaining`; answers its new index.
int32_t Reorder(ScriptTimerList* list, int32_t at) {
  // The copy is needed because RemoveAt writes over the slot. Taking the timer out first also
  // means that opening the gap needs no extra capacity: the count is one lower while the later
  // slots move up.
  const ScriptTimer timer = list->slots[at];
  RemoveAt(list, at);
  const int32_t place = OrderedPlace(list, timer.remaining);
  std::memmove(&list->slots[place + 1], &list->slots[place],
               sizeof(ScriptTimer) * size_t(list->count - place));
  list->slots[place] = timer;
  ++list->count;
  return place;
}

void ClearAndRemove(ScriptTimerList* list, int32_t at) {
  // The order matters: once RemoveAt has run, this index names the next timer, and clearing it
  // would free the wrong one's code.
  Bind_ClearTimer(&list->slots[at], 0);
  RemoveAt(list, at);
}

// Ms since the last bookkeeping; the bookkeeping moves to now.
int32_t TakeElapsed(ScriptHost* host) {
  const uint32_t now = Port_GetEngineTicks();
  // Unsigned subtraction keeps the difference right when the tick counter wraps: from 0xFFFFFFF0
  // to 0x10 is 32 ms. A difference that comes out negative counts as no time at all. Since every
  // call moves last_tick, whoever takes the elapsed time must charge it to the timers, or it is
  // lost to them.
  const int32_t elapsed = int32_t(now - host->last_tick);
  host->last_tick = now;
  return elapsed < 0 ? 0 : elapsed;
}

bool TimerTornDown(const ScriptTimer& timer) {
  return TornDown(Bind_EnvOf(timer.page_env));
}

// The first wait of a timer that is neither running nor torn down:
// ms, 0 when due, idle when none.
int32_t NextDue(const ScriptTimerList* list) {
  for (int32_t i = 0; i < list->count; ++i) {
    // Running timers are passed over because their next wait begins only when the run ends. For
    // the others the answer is one more than what remains: with 0 left the timer is not due yet,
    // and the host should come back after 1 ms.
    const ScriptTimer& t = list->slots[i];
    if (t.running || TimerTornDown(t)) continue;
    // A timer fires once its remaining time is below 0.
    return t.remaining >= 0 ? t.remaining + 1 : 0;
  }
  return kScriptIdle;
}

// Starts the timer's script: the context, or null.
ScriptContext* StartRun(ScriptTimer* timer) {
  // Looked up from the engine environment at each start instead of being kept in the timer, and
  // null when that environment has no page environment. The caller treats null like a failed
  // start.
  PageScriptEnv* env = Bind_EnvOf(timer->page_env);
  if (env == nullptr) return nullptr;
  if (timer->flags & TIMER_FUNCTION) {
    JsValue function;
    // Place 0 holds the function itself. The array keeps a lock on it and stays with the timer
    // after the start, so an interval can call the same function with the same arguments again.
    Coll_GrowArrayGet(timer->code.args, 0, &function);
    return Bind_NewFunctionTimerContext(env, JsObject(function.word), timer->code.args,
                                        kTimerArgsFirst);
  }
  return Bind_NewCodeTimerContext(env, timer->code.text);
}

bool RunEnded(const ScriptContext* context) {
  // An aborted context counts as ended whatever Js_ContextIsRunning says, so a timer whose script
  // was aborted still gets completed.
  return !Js_ContextIsRunning(context) || context->state == JS_STATE_ABORTED;
}

// Frees what a timer's code holds.
void FreeCode(ScriptTimer* timer) {
  // The flags tell which of args and text the timer uses. A function timer owns both the stored
  // values and the separately allocated array record, so the values are released first and the
  // record freed after. A text timer owns one string reference.
  if ((timer->flags & TIMER_FUNCTION) && timer->code.args != nullptr) {
    Bind_FreeTimerArgs(timer->code.args);
    Mem_Free(timer->code.args);
  } else if ((timer->flags & TIMER_TEXT) && timer->code.text != nullptr) {
    Js_AddStringRef(timer->code.text, -1);
  }
  timer->code.args = nullptr;
}

// ---- URL parts ----

// A URL cut into the parts a script sees.
struct UrlPieces {
  UrlSpan scheme;    // with its ":"
  bool slashes;      // "//" follows the scheme
  UrlSpan user;      // user information with its "@"
  UrlSpan host;      // without user information
  UrlSpan port;      // digits after the ":"
  UrlSpan path;
  UrlSpan query;     // with its "?"
  UrlSpan fragment;  // with its "#"
};

void Split(const char* text, int32_t length, UrlPieces* out) {
  UrlParts parts;
  Url_Parse(text, length, &parts);
  *out = UrlPieces{};
  out->scheme = parts.scheme;
  const char* after_scheme = parts.scheme.text + parts.scheme.length;
  // The remaining length is tested first so that the two bytes are read only when they exist.
  out->slashes = text + length - after_scheme >= 2 && after_scheme[0] == '/' &&
                 after_scheme[1] == '/';
  out->host = parts.host;
  for (int32_t i = parts.host.length - 1; i >= 0; --i) {
    if (parts.host.text[i] != '@') continue;
    out->user = UrlSpan{parts.host.text, i + 1};
    out->host = UrlSpan{parts.host.text + i + 1, parts.host.length - i - 1};
    break;
  }
  out->port = parts.port;
  out->path = parts.path;
  out->query = parts.query;
  out->fragment = parts.fragment;
}

bool Named(const char* member, const char* name) {
  return std::strcmp(member, name) == 0;
}

// The part a get answers.
UrlSpan PartOf(const char* member, const UrlPieces& p, const char* url, int32_t url_length) {
  if (Named(member, "hash")) return p.fragment;
  if (Named(member, "host")) {
    // The host and the port lie in the same URL text with ":" between them, so one span from the
    // start of the host to the end of the port yields "example.org:8080". This holds only for
    // pieces cut from one text, as they are on a get.
    const char* end = p.port.length > 0 ? p.port.text + p.port.length : p.host.text + p.host.length;
    return UrlSpan{p.host.text, int32_t(end - p.host.text)};
  }
  if (Named(member, "hostname")) return p.host;
  if (Named(member, "port")) return p.port;
  if (Named(member, "pathname")) return p.path;
  if (Named(member, "search")) return p.query;
  if (Named(member, "protocol")) return p.scheme;
  if (Named(member, "href")) return UrlSpan{url, url_length};
  // An unknown member reads as empty text.
  return UrlSpan{url, 0};
}

bool Append(StrBuf out, const char* bytes, int32_t length) {
  return length <= 0 || Str_BufAppendBytes(out, bytes, length) != 0;
}

// The part with `lead` put in front unless it begins with it.
bool AppendLed(StrBuf out, UrlSpan part, char lead) {
  // An empty part adds nothing, not even its lead character. Otherwise "top" and "#top" both come
  // out as "#top" when the lead is "#".
  if (part.length == 0) return true;
  if (part.text[0] != lead && !Append(out, &lead, 1)) return false;
  return Append(out, part.text, part.length);
}

// The scheme name a protocol value gives: its text up to the first ":", so
// that "http://" names http and never leaves a "//" behind the new ":".
UrlSpan SchemeNameOf(UrlSpan given) {
  // The result points into the given text, so that text has to stay locked until the URL is
  // rebuilt.
  const void* colon = std::memchr(given.text, ':', size_t(given.length));
  if (colon == nullptr) return given;
  return UrlSpan{given.text, int32_t(static_cast<const char*>(colon) - given.text)};
}

// The URL rebuilt from its parts, without the user information.
StrBuf Rebuild(const UrlPieces& p, bool protocol_set) {
  StrBuf out = Str_BufFromBytes("", 0);
  if (out == nullptr) return nullptr;
  bool ok = true;
  if (protocol_set) {
    // The new scheme name (without its ":") gets its ":".
    ok = Append(out, p.scheme.text, p.scheme.length) && Append(out, ":", 1);
  } else {
    ok = Append(out, p.scheme.text, p.scheme.length);
  }
  // The slashes are kept even with an empty host, so a URL that had "//" right after its scheme
  // does not lose it.
  const bool authority = p.host.length > 0 || p.slashes;
  if (ok && authority) ok = Append(out, "//", 2);
  ok = ok && Append(out, p.host.text, p.host.length);
  if (ok && p.port.length > 0) ok = Append(out, ":", 1) && Append(out, p.port.text, p.port.length);
  // After an authority a path begins with "/": its text never joins the
  // host (as "user@" or otherwise).
  if (ok && authority && p.path.length > 0 && p.path.text[0] != '/') ok = Append(out, "/", 1);
  ok = ok && Append(out, p.path.text, p.path.length);
  ok = ok && AppendLed(out, p.query, '?');
  ok = ok && AppendLed(out, p.fragment, '#');
  if (!ok) {
    Mem_FreeBuffer(out);
    return nullptr;
  }
  return out;
}

// ---- Navigation ----

ActionOrigin OriginOf(const NavInitiator* initiator) {
  ActionOrigin origin{};
  // Without an initiator the origin stays all zero, which is also what Bind_RequestFrameLoad posts
  // when it is given none.
  if (initiator == nullptr) return origin;
  origin.kind = int16_t(initiator->kind);
  origin.first_kind = int16_t(initiator->first_kind);
  origin.value = initiator->detail;
  origin.first_value = initiator->first_detail;
  return origin;
}

EngineInstance* EngineOf(const FrameRecord* frame) {
  return frame != nullptr && frame->frame_class != nullptr ? frame->frame_class->engine : nullptr;
}

// The URL of the load a frame is making when its document has none.
StrAtom CurrentLoadUrl(const FrameRecord* frame) {
  const auto pending = reinterpret_cast<LoadHandle>(frame->pending_load);
  if (pending != nullptr && pending->job != nullptr) return pending->job->url;
  return nullptr;
}

StrBuf DocumentFragment(const FrameRecord* frame) {
  const auto handle = reinterpret_cast<LoadHandle>(frame->document_load);
  return handle != nullptr ? handle->fragment : nullptr;
}

// The text of a value, converted; null after a failure that ended the
// script. One reference is the caller's.
ScriptString ValueText(ScriptContext* context, const JsValue* value) {
  JsValue text;
  if (!Js_ValueToStringValue(context, value, &text)) return nullptr;
  // The conversion succeeded but left something other than an owned string, which is treated as
  // out of memory. The value's hold is returned before the script is ended.
  if (text.tag != JS_TAG_STRING) {
    Js_ReleaseValue(&text);
    Js_AbortScript(context);
    return nullptr;
  }
  return text.string;  // the conversion's reference
}

// Holds a movable block in place for a scope (no block: nothing).
class Pinned {
 public:
  // Handles name blocks that may move, so a text pointer taken from one is good only while it is
  // locked. Copying is forbidden because two copies would unlock the same handle twice for one
  // lock.
  explicit Pinned(MemHandle handle) : handle_(handle) {
    if (handle_ != nullptr) Mem_LockHandle(handle_);
  }
  ~Pinned() {
    if (handle_ != nullptr) Mem_UnlockHandle(handle_);
  }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  MemHandle handle_;
};

StrBuf UrlPartOf(ScriptContext* context, const char* member, StrAtom url, StrBuf fragment,
                 JsValue* value, int get) {
  const char* text = url != nullptr ? Str_AtomText(url) : "";
  const int32_t length = url != nullptr ? Str_AtomLength(url) : 0;
  UrlPieces pieces;
  Split(text, length, &pieces);
  // The fragment held apart stands for the one the URL lacks.
  const bool held = pieces.fragment.length == 0 && fragment != nullptr && Str_BufLength(fragment) > 0;
  if (held) pieces.fragment = UrlSpan{static_cast<const char*>(*fragment), Str_BufLength(fragment)};
  if (get) {
    if (held && Named(member, "href")) {
      // The URL and the fragment live in separate blocks, so href cannot be answered as one span
      // the way the other parts can. They are joined in a temporary buffer, which is freed once
      // the value has been made.
      StrBuf whole = Str_BufFromBytes(text, length);
      if (whole == nullptr || !Str_BufAppendBuf(whole, fragment)) {
        if (whole != nullptr) Mem_FreeBuffer(whole);
        *value = Js_Undefined();
        Js_AbortScript(context);
        return nullptr;
      }
      {
        const Pinned pinned(whole);
        Bind_StringValue(context, static_cast<const char*>(*whole), Str_BufLength(whole), value);
      }
      Mem_FreeBuffer(whole);
      return nullptr;
    }
    const UrlSpan part = PartOf(member, pieces, text, length);
    Bind_StringValue(context, part.text, part.length, value);
    return nullptr;
  }
  ScriptString replacement = ValueText(context, value);
  if (replacement == nullptr) return nullptr;
  // This span points into the script string, and the pieces may come to point into it too. The
  // string is unlocked and released only after the new URL has its own copy of the text.
  const UrlSpan given{Js_LockStringText(replacement), Js_StringLength(replacement)};
  StrBuf out = nullptr;
  bool refused = false;
  if (Named(member, "href")) {
    out = Str_BufFromBytes(given.text, given.length);
  } else {
    // Setting host also empties the old port, because the new text may carry one: "b.example:81"
    // over port 80 would otherwise give "b.example:81:80". Setting hostname leaves the port as it
    // was.
    if (Named(member, "hash")) pieces.fragment = given;
    else if (Named(member, "host")) pieces.host = given, pieces.port = UrlSpan{text, 0};
    else if (Named(member, "hostname")) pieces.host = given;
    else if (Named(member, "port")) pieces.port = given;
    else if (Named(member, "pathname")) pieces.path = given;
    else if (Named(member, "search")) pieces.query = given;
    else if (Named(member, "protocol")) pieces.scheme = SchemeNameOf(given);
    // A protocol value that names no scheme changes nothing: no URL, and the
    // script goes on.
    if (!Named(member, "protocol") || Url_IsSchemeName(pieces.scheme.text, pieces.scheme.length))
      out = Rebuild(pieces, Named(member, "protocol"));
    else
      refused = true;
  }
  Mem_UnlockBuffer(replacement);
  Js_AddStringRef(replacement, -1);
  // A null result has two meanings here. A refused protocol value leaves the script running, while
  // any other null is a lack of memory and ends it.
  if (out == nullptr && !refused) Js_AbortScript(context);
  return out;
}

// The document node a node object stands for, 0 for other objects.
CellRef NodeOfObject(ScriptRuntime* runtime, JsObject object) {
  // The object leads to its wrapper table and wrapper record; the record's second key is a node
  // only when the record's kind says so, hence the check before it is used.
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const CellRef wrapper = Bind_ObjectWrapper(runtime, object);
  if (table == nullptr || wrapper == 0) return 0;
  const WrapperRecord* record = Bind_WrapperAt(table, wrapper);
  return record->kind == WRAP_NODE ? CellRef(record->keyB) : 0;
}

// The member name of a property record of the object's module.
const char* PropertyName(const PageScriptEnv* env, int32_t kind, const PropertyRecord* record) {
  const BindingModule* module = Bind_ModuleOfKind(env->host, kind);
  // Names are stored as offsets into the module's name block. Without a module the answer is empty
  // text, which equals none of the member names compared here.
  return module != nullptr ? module->properties->names + record->name.name_offset : "";
}

int32_t ReturnUndefined(ScriptContext* context) {
  Js_ReturnUndefined(context);
  return 0;
}

// An argument read as an integer, 0 when missing; false when the
// conversion has not finished.
bool IntArgOrZero(ScriptContext* context, JsValueStack* arguments, int32_t index, int32_t* out) {
  *out = 0;
  // A missing argument succeeds with 0 and skips the conversion, so scrollTo(5) means x 5 and y 0.
  return index >= arguments->count || Bind_ArgToInt(context, arguments, index, out) != 0;
}

// "1", "-2": the whole text a decimal integer.
bool ParseWholeInt(const char* text, int32_t length, int32_t* out) {
  int32_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Empty text and a lone sign are refused here, before the loop could accept them as 0.
  if (i == length) return false;
  int64_t n = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    // Checking after each digit keeps the 64-bit value from overflowing however long the text is.
    // The limit applies before the sign, so "-2147483647" is accepted and "-2147483648" is not.
    if (n > INT32_MAX) return false;
  }
  *out = int32_t(negative ? -n : n);
  return true;
}

bool ContainsNoCase(const char* text, int32_t length, const char* pattern, int32_t n) {
  // Only the letters A to Z are folded; other bytes must match exactly. An empty pattern matches
  // at the first position.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  for (int32_t at = 0; at + n <= length; ++at) {
    int32_t k = 0;
    while (k < n && lower(text[at + k]) == lower(pattern[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

SessionHistory* ViewHistory(FrameRecord* frame) {
  // A view without a history class is treated as having no history.
  if (frame == nullptr || frame->view == nullptr || frame->view->history.history_class == nullptr)
    return nullptr;
  return &frame->view->history;
}

}  // namespace

// ---- Timers ----

int32_t Bind_SetTimer(ScriptContext* context, JsObject window, JsValueStack* arguments,
                      int repeat) {
  if (!MayUseTimers(context, window)) return 0;
  if (arguments->count < 2) return ReturnUndefined(context);
  ScriptRuntime* runtime = context->runtime;
  JsValue first;
  Js_CopyArg(arguments, 0, &first);
  // A callable first argument makes a function timer; anything else is read as script text. The
  // choice fixes what the timer will own and how FreeCode later releases it.
  const JsObject function = Js_GetCallableObject(&first);
  ScriptString text = nullptr;
  if (function == 0) {
    text = Js_GetArgString(context, arguments, 0);
    if (text == nullptr) return 0;
  }
  int32_t delay = 0;
  if (!Bind_ArgToInt(context, arguments, 1, &delay)) return 0;
  PageScriptEnv* env = Bind_ObjectEnv(runtime, window);
  // The page the window shows now gets an environment if it has none, since the timer's script
  // will run there. The timer remembers both this one and the window object's own, and
  // Bind_RemoveEnvTimers tests both.
  PageScriptEnv* page = env != nullptr ? FrameEnv(env->host, Bind_ObjectFrame(runtime, window), true)
                                       : nullptr;
  if (page == nullptr) return ReturnUndefined(context);
  ScriptTimer timer{};
  timer.env = env;
  timer.page_env = page->script_env;
  timer.remaining = delay;
  timer.period = uint32_t(delay);
  if (function != 0) {
    timer.flags = uint16_t(TIMER_FUNCTION | (repeat ? TIMER_REPEAT : TIMER_ONCE));
    timer.code.args = static_cast<GrowArray*>(Mem_AllocZeroed(sizeof(GrowArray)));
    if (timer.code.args == nullptr) {
      Js_AbortScript(context);
      return 0;
    }
    // On failure the stored values are already released and the script ended, so only the array
    // record is left to free.
    if (!Bind_CopyTimerArgs(context, timer.code.args, arguments, 0)) {
      Mem_Free(timer.code.args);
      return 0;
    }
  } else {
    timer.flags = uint16_t(TIMER_TEXT | (repeat ? TIMER_REPEAT : TIMER_ONCE));
    timer.code.text = text;
    // The argument's string belongs to the call, so the timer takes a reference of its own, which
    // FreeCode gives back.
    Js_AddStringRef(text, 1);
  }
  uint32_t id = 0;
  if (!Bind_AddTimer(env->host, &timer, &id)) {
    // The list took nothing, so the array or the string reference is still held by this local
    // timer. After a successful add the list's copy owns it and the local one must not be freed.
    FreeCode(&timer);
    Js_AbortScript(context);
    return 0;
  }
  Js_ReturnInteger(context, int32_t(id));
  return 0;
}

int32_t Bind_ClearTimerById(ScriptContext* context, JsObject window, JsValueStack* arguments) {
  if (!MayUseTimers(context, window)) return 0;
  if (arguments->count < 1) return ReturnUndefined(context);
  int32_t id = 0;
  if (!Bind_ArgToInt(context, arguments, 0, &id)) return 0;
  ScriptRuntime* runtime = context->runtime;
  PageScriptEnv* env = Bind_ObjectEnv(runtime, window);
  // Unlike setting a timer, clearing does not make an environment: a page without one has no timer
  // to find. Ids start above 0, so zero and negative values are ignored without an error.
  PageScriptEnv* page =
      env != nullptr ? FrameEnv(env->host, Bind_ObjectFrame(runtime, window), false) : nullptr;
  // A clear reaches only the timers set through this window.
  if (page != nullptr && id > 0) Bind_CancelTimer(env->host, page, uint32_t(id));
  return ReturnUndefined(context);
}

int Bind_AddTimer(ScriptHost* host, const ScriptTimer* timer, uint32_t* out_id) {
  ScriptTimerList* list = Timers(host);
  if (list->count == list->capacity) {
    const int32_t capacity = list->capacity > 0 ? list->capacity * 2 : 8;
    auto* grown = static_cast<ScriptTimer*>(
        Mem_Realloc(list->slots, int32_t(sizeof(ScriptTimer)) * capacity));
    // The list is changed only after the allocation succeeded, so on failure the old slots and the
    // count stand, and the timer's code remains the caller's to free.
    if (grown == nullptr) return 0;
    list->slots = grown;
    list->capacity = capacity;
  }
  // The clock stands still while the list is empty. Without this restart, a 100 ms timer added
  // after 5 idle seconds would be charged those 5000 ms and be due at the next pass.
  if (list->count == 0) host->last_tick = Port_GetEngineTicks();
  const uint32_t id = ++host->last_timer_id;
  list->slots[list->count] = *timer;
  list->slots[list->count].id = id;
  ++list->count;
  Reorder(list, list->count - 1);
  *out_id = id;
  return 1;
}

void Bind_CancelTimer(ScriptHost* host, PageScriptEnv* env, uint32_t id) {
  ScriptTimerList* list = Timers(host);
  for (int32_t i = 0; i < list->count; ++i) {
    ScriptTimer& t = list->slots[i];
    if (t.id != id || t.env == nullptr) continue;
    // A timer that runs in another page is left alone. The search can stop, as the id has been
    // found.
    if (env != nullptr && t.page_env != env->script_env) return;
    if (t.running) {
      // The script being run may be the one clearing its own timer, so its context cannot be
      // destroyed here. The mark keeps an interval from being re-armed, and Bind_CompleteTimers
      // removes the timer once the run has ended.
      t.flags |= TIMER_CLEARED_WHILE_RUNNING;
    } else {
      ClearAndRemove(list, i);
    }
    return;
  }
}

void Bind_RemoveEnvTimers(ScriptHost* host, PageScriptEnv* env) {
  ScriptTimerList* list = Timers(host);
  // Timers made through the page and timers that run in it both go: the
  // engine environment of the latter is about to be destroyed.
  for (int32_t i = list->count - 1; i >= 0; --i) {
    const ScriptTimer& t = list->slots[i];
    if (t.env == env || t.page_env == env->script_env) ClearAndRemove(list, i);
  }
}

int Bind_EnvHasTimers(ScriptHost* host, const PageScriptEnv* env) {
  const ScriptTimerList* list = Timers(host);
  for (int32_t i = 0; i < list->count; ++i) {
    const ScriptTimer& t = list->slots[i];
    // A timer cleared during its run will not fire again, so it no longer counts.
    if (t.flags & TIMER_CLEARED_WHILE_RUNNING) continue;
    if (t.env == env || (t.page_env != nullptr && t.page_env == env->script_env)) return 1;
  }
  return 0;
}

void Bind_ClearTimer(ScriptTimer* timer, int keep_run) {
  // With `keep_run` set the context is left alive and merely forgotten by the timer; otherwise it
  // is ended before the code it was started from is freed.
  if (!keep_run && timer->context != nullptr) Bind_EndTimerContext(timer->context);
  FreeCode(timer);
  *timer = ScriptTimer{};
}

int32_t Bind_FireDueTimer(ScriptHost* host) {
  ScriptTimerList* list = Timers(host);
  if (list->count == 0) return kScriptIdle;
  const int32_t elapsed = TakeElapsed(host);
  int32_t due = -1;
  // Every waiting timer is charged the elapsed time, and the walk ends at the front, so `due` is
  // the lowest index below 0. A timer with 10 left is not due after 10 ms, since 0 is not below 0,
  // but is after 11.
  for (int32_t i = list->count - 1; i >= 0; --i) {
    ScriptTimer& t = list->slots[i];
    if (TimerTornDown(t) || t.running || t.env == nullptr ||
        (t.flags & TIMER_CLEARED_WHILE_RUNNING))
      continue;
    t.remaining -= elapsed;
    if (t.remaining < 0) due = i;
  }
  if (due >= 0) {
    ScriptTimer& t = list->slots[due];
    ScriptContext* context = StartRun(&t);
    if (context != nullptr) {
      t.context = context;
      t.running = 1;
    } else if (t.flags & TIMER_REPEAT) {
      t.remaining = int32_t(t.period);
      Reorder(list, due);
    } else {
      ClearAndRemove(list, due);
    }
  }
  return NextDue(list);
}

int32_t Bind_CompleteTimers(ScriptHost* host) {
  ScriptTimerList* list = Timers(host);
  if (list->count == 0) return kScriptIdle;
  const int32_t elapsed = TakeElapsed(host);
  int32_t ended = -1;
  int32_t cleared = -1;
  for (int32_t i = list->count - 1; i >= 0; --i) {
    ScriptTimer& t = list->slots[i];
    if (TimerTornDown(t)) continue;
    if (t.running) {
      // The lowest index wins, so one ended run is handled per call; others wait for a later one.
      // A timer marked as running but without a context counts as ended.
      if (t.context == nullptr || RunEnded(t.context)) ended = i;
    } else if (t.flags & TIMER_CLEARED_WHILE_RUNNING) {
      cleared = i;
      break;
    } else {
      t.remaining -= elapsed;
    }
  }
  if (cleared >= 0) {
    ClearAndRemove(list, cleared);
    // Removing a lower slot moved the ended timer down by one: with `cleared` 2 and `ended` 4 it
    // is now at 3.
    if (ended > cleared) --ended;
  }
  if (ended >= 0) {
    ScriptTimer& t = list->slots[ended];
    if ((t.flags & TIMER_REPEAT) && !(t.flags & TIMER_CLEARED_WHILE_RUNNING)) {
      Bind_EndTimerContext(t.context);
      t.context = nullptr;
      t.running = 0;
      // The period starts over at completion, not at the previous start: an interval of 100 ms
      // whose script takes 30 ms begins its next run 130 ms or more after the last. The old
      // context is ended first, as each run gets a new one.
      t.remaining = int32_t(t.period);
      Reorder(list, ended);
    } else {
      // A one-time timer, or one cleared during its run, is done.
      ClearAndRemove(list, ended);
    }
  }
  return NextDue(list);
}

ScriptTimer* Bind_FindTimerByContext(ScriptHost* host, const ScriptContext* context) {
  if (host == nullptr || context == nullptr) return nullptr;
  ScriptTimerList* list = Timers(host);
  for (int32_t i = 0; i < list->count; ++i) {
    // The answer points into the slots, so it holds only until the list changes: adding may move
    // the whole block, and removing or reordering puts another timer in the slot.
    if (list->slots[i].context == context) return &list->slots[i];
  }
  return nullptr;
}

void Bind_FreeTimerList(ScriptTimerList* list) {
  // The slots are cleared in place without closing gaps, because the whole block is freed next.
  for (int32_t i = 0; i < list->count; ++i) Bind_ClearTimer(&list->slots[i], 0);
  Mem_Free(list->slots);
  *list = ScriptTimerList{};
}

// ---- URL parts ----

StrBuf Bind_UrlPart(ScriptContext* context, const char* member, StrAtom url, StrBuf fragment,
                    JsValue* value, int get) {
  // The texts stay put while the parts are cut and the result is made.
  const Pinned pinned_url(url);
  const Pinned pinned_fragment(fragment);
  return UrlPartOf(context, member, url, fragment, value, get);
}


// ---- Navigation ----

int32_t Bind_NavigateFromScript(ScriptContext* context, JsObject, FrameRecord* target,
                                FrameRecord* caller, StrAtom base, uint32_t flags,
                                const char* text, int32_t length) {
  if (target == nullptr || target->frame_class == nullptr || text == nullptr) return 0;
  LoaderContext* loader = target->frame_class->loader;
  if (loader == nullptr) return 0;
  StrAtom referer = caller != nullptr ? Frm_GetDocumentUrl(caller) : nullptr;
  int32_t charset =
      caller != nullptr && caller->frame_class != nullptr ? Frm_GetDocumentCharset(caller, 0) : -1;
  // Without a calling document, or when its character set is unknown, the text is read as engine
  // text.
  if (charset < 0) charset = kUtf8;
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  const int32_t made =
      Load_InitRequestRelative(&request, loader, flags | SCRIPT_LOAD_FROM_SCRIPT, LOAD_METHOD_GET,
                               referer, base, text, length, charset, nullptr);
  // Only lack of memory ends the script and is reported to the caller. Any other reason the
  // request could not be made, such as an unusable URL, lets the script go on as if the navigation
  // had been asked for.
  if (made == LOAD_ERR_NO_MEMORY) {
    Js_AbortScript(context);
    return BIND_NO_MEMORY;
  }
  if (made != 0) return 0;
  NavInitiator initiator;
  // The running script is recorded as the initiator, so the load can be traced to it after this
  // call has returned.
  Bind_FillInitiator(context, &initiator);
  Bind_RequestFrameLoad(target, caller, &request, 0, &initiator);
  Load_FreeRequest(&request);
  return 0;
}

int Bind_RequestFrameLoad(FrameRecord* target, FrameRecord* caller, LoadRequest* request,
                          intptr_t form, const NavInitiator* initiator) {
  EngineInstance* engine = EngineOf(target);
  if (engine == nullptr || request == nullptr) return 0;
  // A view in this state loads at once, without the initiator. Otherwise the request is prepared
  // first and then posted with its origin, so the load starts after the script's call.
  if (target->view != nullptr && (target->view->state & VIEW_STATE_HOST_NAVIGATED))
    return Frm_LoadRequest(target, caller, request, form);
  Frm_PrepareRequest(target, request);
  const ActionOrigin origin = OriginOf(initiator);
  return Eng_PostLoadUrl(engine, target, caller, request, form, 0, &origin);
}

int32_t Bind_LocationLoad(ScriptContext* context, JsObject location, JsValueStack* arguments,
                          int32_t mode, StrAtom caller_base) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, location);
  if (frame == nullptr) return ReturnUndefined(context);
  FrameRecord* caller = CallerFrame(context);
  if (mode == LOCATION_RELOAD) {
    if (Frm_GetLoadKindBits(frame) & NAV_KIND_SILENT) return ReturnUndefined(context);
    StrAtom url = Frm_GetDocumentUrl(frame);
    if (url == nullptr) return ReturnUndefined(context);
    uint32_t flags = 0;
    // The three forms differ: reload() passes no flag, reload(true) asks for a forced reload and
    // reload(false) for a cached one.
    if (arguments->count > 0)
      flags = Js_GetArgBoolean(arguments, 0) ? SCRIPT_LOAD_RELOAD_FORCED : SCRIPT_LOAD_RELOAD_CACHED;
    int32_t done;
    {
      // The document's own URL is passed both as the text and as the base. The pin keeps the text
      // pointer valid during the call.
      const Pinned pinned(url);
      done = Bind_NavigateFromScript(context, location, frame, caller, url, flags,
                                     Str_AtomText(url), Str_AtomLength(url));
    }
    return done == 0 ? ReturnUndefined(context) : 0;
  }
  if (arguments->count < 1) return ReturnUndefined(context);
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  StrAtom base = caller_base;
  uint32_t flags = 0;
  if (mode == LOCATION_REPLACE) {
    flags = SCRIPT_LOAD_REPLACE;
    // A replacement is resolved against the document being replaced when it has a URL, and against
    // the caller's base otherwise.
    if (StrAtom own = Frm_GetDocumentUrl(frame); own != nullptr) base = own;
  }
  // The text is the argument's: it goes with the call's frame once a result
  // is set, so it is let go of first.
  int32_t done;
  {
    const Pinned pinned(text);
    done = Bind_NavigateFromScript(context, location, frame, caller, base, flags,
                                   Js_StringText(text), Js_StringLength(text));
  }
  // A non-zero result means the script has been ended for lack of memory, so no result is set.
  return done == 0 ? ReturnUndefined(context) : 0;
}

int32_t Bind_HistoryGo(ScriptContext* context, JsObject object, int32_t delta) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  if (frame == nullptr) return ReturnUndefined(context);
  if (delta == 0) {
    // history.go(0) is a reload without arguments; the empty stack makes the reload branch pass no
    // flag, and that branch never reads the null base.
    JsValueStack none{};
    return Bind_LocationLoad(context, object, &none, LOCATION_RELOAD, nullptr);
  }
  if (frame->view != nullptr) {
    const ActionOrigin origin = Bind_ScriptOrigin(context);
    Eng_HistoryGo(frame->view, delta, 0, &origin);
  }
  return ReturnUndefined(context);
}

int32_t Bind_ScrollWindow(ScriptContext* context, JsObject window, JsValueStack* arguments,
                          int absolute) {
  int32_t x = 0, y = 0;
  // Both conversions must finish before anything scrolls. When one has not, the call ends without
  // a result and without having moved the page.
  if (!IntArgOrZero(context, arguments, 0, &x) || !IntArgOrZero(context, arguments, 1, &y))
    return 0;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, window);
  if (EngineInstance* engine = EngineOf(frame); engine != nullptr) {
    if (absolute)
      Eng_ScrollFrameTo(engine, frame, x, y);
    else
      Eng_ScrollFrame(engine, frame, x, y);
  }
  return ReturnUndefined(context);
}

int32_t Bind_AssignLocation(ScriptContext* context, JsObject object, const JsValue* value) {
  ScriptString text = ValueText(context, value);
  if (text == nullptr) return BIND_NO_MEMORY;
  int32_t result = 0;
  FrameRecord* target = Bind_ObjectFrame(context->runtime, object);
  // Assigning empty text does nothing, but the string's reference is still returned below.
  if (Js_StringLength(text) > 0 && target != nullptr) {
    FrameRecord* caller = CallerFrame(context);
    // Relative text is resolved against the page of the script that assigns, not the page being
    // navigated; the target's URL serves only when the caller has none.
    StrAtom base = caller != nullptr ? Frm_GetDocumentUrl(caller) : nullptr;
    if (base == nullptr) base = Frm_GetDocumentUrl(target);
    const Pinned pinned(text);
    result = Bind_NavigateFromScript(context, object, target, caller, base, 0,
                                     Js_StringText(text), Js_StringLength(text));
  }
  Js_AddStringRef(text, -1);
  return result;
}

int32_t Bind_FormSubmitOrReset(ScriptContext* context, JsObject form, int submit) {
  ScriptRuntime* runtime = context->runtime;
  FrameRecord* frame = Bind_ObjectFrame(runtime, form);
  DocumentRecord* document = nullptr;
  const CellRef node = NodeOfObject(runtime, form);
  if (frame == nullptr || node == 0 || !Bind_ObjectDocument(runtime, form, &document))
    return ReturnUndefined(context);
  // The parser is still building the form: the call is made again later.
  if (Doc_IsNodeBusy(document, node)) {
    // Returns without setting a result, because the same call will run again from its start;
    // nothing may have been changed before this point.
    Js_SuspendNative(context);
    return 0;
  }
  FormStore* store = Form_PageStore(&frame->page);
  const CellRef record = store != nullptr ? Form_RecordOfNode(store, node) : 0;
  if (record == 0) return ReturnUndefined(context);
  if (!submit) {
    Form_ResetForm(store, record);
    return ReturnUndefined(context);
  }
  if (frame->frame_class == nullptr) return ReturnUndefined(context);
  // The submit event does not fire for a script's submission.
  FormSubmitContext where = {};
  where.loader = frame->frame_class->loader;
  where.schemes =
      frame->frame_class->engine != nullptr ? &frame->frame_class->engine->schemes : nullptr;
  where.base = Frm_GetDocumentUrl(frame);
  where.referrer = where.base;
  where.frame = frame;
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  if (!Form_BuildSubmitRequest(store, &where, &request, record, 0, 0, 0, 0, 1))
    return ReturnUndefined(context);
  // The load or the new window remembers that the running script asked.
  NavInitiator initiator;
  Bind_FillInitiator(context, &initiator);
  const StrAtom target = Form_Form(store, record)->target;
  // No target or an empty one means the form's own frame. A name is looked up, and a null answer
  // means no frame has it, so the request goes to a new window of that name below.
  FrameRecord* to = target == nullptr || Str_AtomLength(target) == 0
                        ? frame
                        : Page_ResolveTarget(frame->view, frame, target);
  if (to != nullptr) {
    Bind_RequestFrameLoad(to, frame, &request, intptr_t(record), &initiator);
  } else if (EngineInstance* engine = EngineOf(frame); engine != nullptr) {
    constexpr intptr_t kOpenedByForm = 2;  // the open-window message's kind for a form
    Frm_PrepareRequest(frame, &request);
    const ActionOrigin origin = OriginOf(&initiator);
    Eng_PostOpenWindow(engine, frame, target, nullptr, kOpenedByForm, &request, intptr_t(record),
                       0, &origin, nullptr);
  }
  Load_FreeRequest(&request);
  return ReturnUndefined(context);
}

CellRef Bind_SetImageSource(ScriptContext* context, JsObject, PageObject* page, StrAtom text,
                            CellRef node, CellRef use) {
  if (page == nullptr || node == 0) return 0;
  if (use == 0) use = Paint_FindNodeUse(page, node);
  // The image load the new source starts is the running script's doing.
  const ActionOrigin origin = context != nullptr ? Bind_ScriptOrigin(context) : ActionOrigin{};
  // The page holds a pointer to this local origin, so it must be taken back before returning; that
  // also keeps later image loads from being put down to this script.
  Page_SetInitiator(page, &origin);
  const CellRef answer = Paint_SetImageSource(page, node, text, use);
  Page_SetInitiator(page, nullptr);
  return answer;
}

// ---- Natives ----

int32_t Bind_BomSetTimeout(ScriptContext* context, JsObject self, JsObject,
                           JsValueStack* arguments) {
  return Bind_SetTimer(context, self, arguments, 0);
}

int32_t Bind_BomSetInterval(ScriptContext* context, JsObject self, JsObject,
                            JsValueStack* arguments) {
  return Bind_SetTimer(context, self, arguments, 1);
}

int32_t Bind_BomClearTimeout(ScriptContext* context, JsObject self, JsObject,
                             JsValueStack* arguments) {
  return Bind_ClearTimerById(context, self, arguments);
}

int32_t Bind_BomClearInterval(ScriptContext* context, JsObject self, JsObject,
                              JsValueStack* arguments) {
  return Bind_ClearTimerById(context, self, arguments);
}

int32_t Bind_BomBack(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  return Bind_HistoryGo(context, self, -1);
}

int32_t Bind_BomForward(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  return Bind_HistoryGo(context, self, 1);
}

namespace {

// The history offset history.go(where) names: a whole decimal integer (for
// anything but a string) at which the view has an entry, or the oldest
// entry whose address holds the text in any letter case. False for none.
bool GoOffset(SessionHistory* history, const char* chars, int32_t length, bool by_text,
              int32_t* out) {
  // A number must name an existing entry, so go(5) with two entries ahead does nothing instead of
  // moving as far as it can.
  if (!by_text) return ParseWholeInt(chars, length, out) && Hist_EntryAt(history, *out) != nullptr;
  // Offsets count from the current entry at 0. With the third of five entries current, the walk
  // down stops at -2 and the search runs from -2 to 2, so the oldest match wins.
  int32_t oldest = 0;
  while (Hist_EntryAt(history, oldest - 1) != nullptr) --oldest;
  for (int32_t offset = oldest; Hist_EntryAt(history, offset) != nullptr; ++offset) {
    StrAtom url = nullptr;
    StrBuf title = nullptr;
    int32_t title_charset = 0;
    if (!Hist_GetEntryInfo(history, offset, &url, &title, &title_charset)) continue;
    const bool match =
        url != nullptr && ContainsNoCase(Str_AtomText(url), Str_AtomLength(url), chars, length);
    // Each successful lookup hands over the URL and the title. Both are released before the match
    // is acted on, so leaving the loop early leaks neither.
    if (url != nullptr) Str_AtomRelease(url);
    if (title != nullptr) Mem_FreeBuffer(title);
    if (match) {
      *out = offset;
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t Bind_BomGo(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  if (arguments->count < 1) return ReturnUndefined(context);
  JsValue where;
  Js_CopyArg(arguments, 0, &where);
  // The type is read from the argument before it is turned into text: go(2) moves two entries
  // ahead, while go("2") looks for an address containing "2".
  const bool by_text = Js_IsString(&where);
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  SessionHistory* history = ViewHistory(Bind_ObjectFrame(context->runtime, self));
  if (history == nullptr) return ReturnUndefined(context);
  int32_t offset = 0;
  bool found;
  {
    // The argument's text goes with the call's frame once a result is set.
    const Pinned pinned(text);
    found = GoOffset(history, Js_StringText(text), Js_StringLength(text), by_text, &offset);
  }
  // A text that matches the current entry gives offset 0, which Bind_HistoryGo turns into a
  // reload.
  return found ? Bind_HistoryGo(context, self, offset) : ReturnUndefined(context);
}

int32_t Bind_BomScroll(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  return Bind_ScrollWindow(context, self, arguments, 1);
}

int32_t Bind_BomScrollTo(ScriptContext* context, JsObject self, JsObject,
                         JsValueStack* arguments) {
  return Bind_ScrollWindow(context, self, arguments, 1);
}

int32_t Bind_BomScrollBy(ScriptContext* context, JsObject self, JsObject,
                         JsValueStack* arguments) {
  return Bind_ScrollWindow(context, self, arguments, 0);
}

int32_t Bind_BomAssign(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  FrameRecord* caller = CallerFrame(context);
  return Bind_LocationLoad(context, self, arguments, LOCATION_ASSIGN,
                           caller != nullptr ? Frm_GetDocumentUrl(caller) : nullptr);
}

int32_t Bind_BomReplace(ScriptContext* context, JsObject self, JsObject,
                        JsValueStack* arguments) {
  FrameRecord* caller = CallerFrame(context);
  return Bind_LocationLoad(context, self, arguments, LOCATION_REPLACE,
                           caller != nullptr ? Frm_GetDocumentUrl(caller) : nullptr);
}

int32_t Bind_BomReload(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  return Bind_LocationLoad(context, self, arguments, LOCATION_RELOAD, nullptr);
}

// ---- Handlers ----

int Bind_BomLocationPart(ScriptContext* context, PageScriptEnv* env, JsObject object,
                         int32_t kind, const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;  // writable
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  if (frame == nullptr) return 1;
  const char* member = PropertyName(env, kind, record);
  StrAtom url = Frm_GetDocumentUrl(frame);
  if (mode == BIND_MODE_GET) {
    // A frame without a document URL leaves the value as it was passed in.
    if (url != nullptr) Bind_UrlPart(context, member, url, DocumentFragment(frame), value, 1);
    return 1;
  }
  // The separate fragment belongs to the document, so it is not combined with the URL of a pending
  // load, which is used when the document has no URL yet.
  StrBuf fragment = url != nullptr ? DocumentFragment(frame) : nullptr;
  if (url == nullptr) url = CurrentLoadUrl(frame);
  if (url == nullptr) return 1;
  StrBuf rebuilt = Bind_UrlPart(context, member, url, fragment, value, 0);
  // Null means either that the protocol value was refused or that the script has been ended; in
  // both cases there is nothing to load.
  if (rebuilt == nullptr) return 1;
  {
    const Pinned pinned(rebuilt);
    Bind_NavigateFromScript(context, object, frame, CallerFrame(context), url, 0,
                            static_cast<const char*>(*rebuilt), Str_BufLength(rebuilt));
  }
  Mem_FreeBuffer(rebuilt);
  return 1;
}

int Bind_BomLocation(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;  // writable
  if (!Named(PropertyName(env, kind, record), "location")) return 1;
  if (mode == BIND_MODE_PUT) {
    // The navigation's result is dropped because the handler reports the property as handled
    // either way; a lack of memory has already ended the script.
    Bind_AssignLocation(context, object, value);
    return 1;
  }
  Bind_WrapPropertyValue(&env->wrappers, context, object, record, HOST_KIND_LOCATION, value);
  return 1;
}

int Bind_BomWindowObject(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                         const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;  // read-only
  // A write is accepted and ignored, so assigning to such a property raises no error here and
  // leaves the object in place.
  if (mode == BIND_MODE_PUT) return 1;
  Bind_WrapPropertyValue(&env->wrappers, context, object, record, record->result_kind, value);
  return 1;
}
