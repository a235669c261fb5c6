// Message filters: which queued or popped messages are about a frame, a
// view, a request, a connection or a download, and the cancellation
// shortcuts built on them.
#include <cstring>

#include "base/mem.h"
#include "engine/frame_services.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/messages.list.h"
#include "engine/posters.h"

namespace {

// Words of the payloads the filters read.
enum : int32_t {
  // Word numbers count from the start of the record, so word n is payload[n - 5].
  W_LOAD_SOURCE_FRAME = 5,   // type 0
  // The request is embedded in the message from word 6, so its own word 2 is message word 6 + 2 =
  // 8. In type 1 the request starts at word 5, which puts the same flags in word 7.
  W_LOAD_REQUEST_FLAGS = 8,  // type 0: word 2 of its load request (words 6-31)
  W_LOAD_KEY = 33,           // type 0
  W_RESOURCE_FLAGS = 7,      // type 1: word 2 of its load request (words 5-30)
  W_HISTORY_COUNT = 11,      // type 2
  W_HISTORY_LIST = 12,       // type 2
  W_SCRIPT_FRAME = 5,        // types 10-12
  W_OPEN_BY = 7,             // type 13: 8 when opened by a script
  W_CLOSE_FRAME = 5,         // type 14
  W_CLOSE_ASKED_BY = 6,      // type 14: 2 when asked by the page
  W_PLUGIN_FRAME = 7,        // type 15
  W_NOTICE_VIEW = 5,         // types 20 and 24
  W_FRAME_NOTICE_VIEW = 6,   // types 22, 23, 31
  W_FRAME_NOTICE_FRAME = 7,  // types 22, 23, 31
  W_LOCATION_FRAME = 5,      // type 25
  W_ERROR_VIEW = 8,          // types 27 and 30
  W_ERROR_FRAME = 9,         // types 27 and 30
  W_ERROR_LOAD_FLAGS = 11,   // type 27
};

enum : intptr_t {
  OPENED_BY_SCRIPT = 8,
  CLOSE_ASKED_BY_PAGE = 2,
  MODE_ALL = 0,         // kind 7: every message about the frame
  // A mode that is neither 0 nor 2 falls between the two: FrameRules then still matches
  // sub-resource loads but skips the rules that need mode 0.
  MODE_SPARE_LOADS = 2  // kind 7: sub-resource loads survive
};

intptr_t Word(const EngineMessage* message, int32_t n) {
  return Eng_MessageWord(message, n);
}

// Answers 0 for frame 0 and while no hook is installed, so callers must read 0 as "no view" and
// not as a view to compare with.
intptr_t ViewOf(const EngineQueue* queue, intptr_t frame) {
  if (frame == 0 || queue->frame_hooks == nullptr || queue->frame_hooks->view_of_frame == nullptr)
    return 0;
  return reinterpret_cast<intptr_t>(
      queue->frame_hooks->view_of_frame(reinterpret_cast<const void*>(frame)));
}

// The view of a frame word equals a (never when the frame has no view).
bool FrameInView(const EngineQueue* queue, intptr_t frame, intptr_t view) {
  const intptr_t v = ViewOf(queue, frame);
  // Without the test for 0, a filter whose view word is 0 would match messages about frames that
  // have no view.
  return v != 0 && v == view;
}

// Script dialogs belong to every frame while they have none of their own.
bool ScriptFrameIs(const EngineMessage* message, intptr_t frame) {
  const intptr_t f = Word(message, W_SCRIPT_FRAME);
  return f == 0 || f == frame;
}

// Type 2's frame list: whether it holds the frame; with strip, the frame's
// entry is removed and its cache-entry use given back.
bool HistoryListHas(EngineQueue* queue, EngineMessage* message, intptr_t frame, bool strip) {
  // The list is reached through a handle: one dereference gives the block of entries. An absent
  // list or a count of 0 or less holds no frame.
  auto list = reinterpret_cast<MemHandle>(Word(message, W_HISTORY_LIST));
  const intptr_t count = Word(message, W_HISTORY_COUNT);
  if (list == nullptr || count <= 0) return false;
  auto* entries = static_cast<HistoryFrameEntry*>(*list);
  for (intptr_t i = 0; i < count; ++i) {
    if (entries[i].frame != frame) continue;
    if (!strip) return true;
    // Read before the move below, which overwrites this entry with the one after it.
    const intptr_t cache_entry = entries[i].cache_entry;
    // Closes the gap. With count 4 and i 1, the 4 - 1 - 1 = 2 entries from index 2 move to index
    // 1; for the last entry the size is 0 and nothing moves.
    std::memmove(&entries[i], &entries[i + 1], sizeof(HistoryFrameEntry) * size_t(count - i - 1));
    // The shorter count keeps the later release of the message, which walks count entries, from
    // giving back this entry's use a second time.
    Eng_SetMessageWord(message, W_HISTORY_COUNT, count - 1);
    const MessageFrameHooks* hooks = queue->frame_hooks;
    if (cache_entry != 0 && hooks != nullptr && hooks->release_cache_use != nullptr)
      hooks->release_cache_use(queue->instance, cache_entry);
    // Stripping answers false on purpose: the navigation stays queued for the frames that remain
    // in its list and is not cancelled because one of them went away.
    return false;
  }
  return false;
}

// Kinds 1 (any_mode) and 7 (with its mode): messages about a frame.
bool FrameRules(EngineQueue* queue, EngineMessage* message, intptr_t frame, bool any_mode,
                intptr_t mode) {
  // Kind 1 behaves as mode 0 except for history navigations, where it only looks and never edits
  // the list.
  const bool mode_all = any_mode || mode == MODE_ALL;
  switch (message->type) {
    case ENG_MSG_LOAD_URL:
      return mode_all && (message->target == frame || Word(message, W_LOAD_SOURCE_FRAME) == frame);
    case ENG_MSG_LOAD_RESOURCE:
      // Kind 1 passes mode 0, so its sub-resource loads match here too. With mode 2 they stay
      // queued, and load-URL messages stay as well because mode_all is false.
      return mode != MODE_SPARE_LOADS && message->target == frame;
    case ENG_MSG_HISTORY_GO:
      if (any_mode) return HistoryListHas(queue, message, frame, false);
      // Matching has a side effect here: kind 7 with mode 0 edits the message in place, so this
      // filter must be used only when the frame is really to be removed.
      if (mode == MODE_ALL) HistoryListHas(queue, message, frame, true);
      return false;
    case ENG_MSG_SCRIPT_ALERT:
    case ENG_MSG_SCRIPT_CONFIRM:
    case ENG_MSG_SCRIPT_PROMPT:
      // Dialogs are matched whatever the mode, and one whose frame word is 0 matches for every
      // frame asked about.
      return ScriptFrameIs(message, frame);
    case ENG_MSG_OPEN_WINDOW:
    case ENG_MSG_VIEW_OPTION:
    case ENG_MSG_OPEN_URL:
    case ENG_MSG_ELEMENT_TEXT:
      return message->target == frame;
    case ENG_MSG_CLOSE_WINDOW:
      return Word(message, W_CLOSE_FRAME) == frame;
    case ENG_MSG_PLUGIN_REQUEST:
    case ENG_MSG_FORM_CONTROL:
      // Plugin requests keep their frame in word 7 too (W_PLUGIN_FRAME), so both types can share
      // this case.
      return Word(message, W_FRAME_NOTICE_FRAME) == frame;
    case ENG_MSG_FRAME_LOAD_STATE:
    case ENG_MSG_FRAME_LOAD_EVENT:
      return mode_all && Word(message, W_FRAME_NOTICE_FRAME) == frame;
    case ENG_MSG_LOCATION_CHANGED:
      return mode_all && Word(message, W_LOCATION_FRAME) == frame;
    case ENG_MSG_LOAD_ERROR:
    case ENG_MSG_INPUT_NOTICE:
      return mode_all && Word(message, W_ERROR_FRAME) == frame;
    default:
      return false;
  }
}

// Kinds 2 and 8: messages about a view.
bool ViewRules(const EngineQueue* queue, const EngineMessage* message, intptr_t view) {
  // Messages that carry their view are compared directly and match even without hooks. Those that
  // carry only a frame go through the view_of_frame hook and match nothing until it is installed.
  switch (message->type) {
    case ENG_MSG_LOAD_URL:
      // Either end is enough: the frame to be loaded or the frame the load came from.
      return FrameInView(queue, message->target, view) ||
             FrameInView(queue, Word(message, W_LOAD_SOURCE_FRAME), view);
    case ENG_MSG_LOAD_RESOURCE:
    case ENG_MSG_OPEN_WINDOW:
    case ENG_MSG_VIEW_OPTION:
    case ENG_MSG_OPEN_URL:
    case ENG_MSG_ELEMENT_TEXT:
      return FrameInView(queue, message->target, view);
    case ENG_MSG_HISTORY_GO:
    case ENG_MSG_LOCATION_CHANGED:
    case ENG_MSG_SETTINGS_APPLIED:
      // For a history navigation the target is the view itself; its frames are only in the list
      // that the frame rules search.
      return message->target == view;
    case ENG_MSG_SCRIPT_ALERT:
    case ENG_MSG_SCRIPT_CONFIRM:
    case ENG_MSG_SCRIPT_PROMPT: {
      const intptr_t f = Word(message, W_SCRIPT_FRAME);
      return f == 0 || FrameInView(queue, f, view);
    }
    case ENG_MSG_CLOSE_WINDOW:
      return message->target == view || FrameInView(queue, Word(message, W_CLOSE_FRAME), view);
    case ENG_MSG_PLUGIN_REQUEST:
      return FrameInView(queue, Word(message, W_PLUGIN_FRAME), view);
    case ENG_MSG_WINDOW_CLOSED:
    case ENG_MSG_BUSY_STATE:
      return Word(message, W_NOTICE_VIEW) == view;
    case ENG_MSG_FRAME_LOAD_STATE:
    case ENG_MSG_FRAME_LOAD_EVENT:
    case ENG_MSG_FORM_CONTROL:
      return Word(message, W_FRAME_NOTICE_VIEW) == view;
    case ENG_MSG_LOAD_ERROR:
    case ENG_MSG_INPUT_NOTICE:
      return Word(message, W_ERROR_VIEW) == view;
    default:
      return false;
  }
}

// Kind 3: loads marked with the request flag and a few script messages.
bool ObjectRules(const EngineMessage* message, intptr_t frame) {
  // Narrower than the frame rules: loads and load errors count only when their request carries
  // ENG_REQUEST_MARKED, and window messages only when a script opened the window or the page asked
  // for the close.
  switch (message->type) {
    case ENG_MSG_LOAD_URL:
      return (Word(message, W_LOAD_REQUEST_FLAGS) & ENG_REQUEST_MARKED) &&
             (message->target == frame || Word(message, W_LOAD_SOURCE_FRAME) == frame);
    case ENG_MSG_LOAD_RESOURCE:
      return (Word(message, W_RESOURCE_FLAGS) & ENG_REQUEST_MARKED) && message->target == frame;
    case ENG_MSG_SCRIPT_ALERT:
    case ENG_MSG_SCRIPT_CONFIRM:
    case ENG_MSG_SCRIPT_PROMPT:
      return ScriptFrameIs(message, frame);
    case ENG_MSG_OPEN_WINDOW:
      return Word(message, W_OPEN_BY) == OPENED_BY_SCRIPT && message->target == frame;
    case ENG_MSG_CLOSE_WINDOW:
      return Word(message, W_CLOSE_ASKED_BY) == CLOSE_ASKED_BY_PAGE &&
             Word(message, W_CLOSE_FRAME) == frame;
    case ENG_MSG_LOAD_ERROR:
      return (Word(message, W_ERROR_LOAD_FLAGS) & ENG_REQUEST_MARKED) &&
             Word(message, W_ERROR_FRAME) == frame;
    default:
      return false;
  }
}

// Whether the type's list line names the filter kind; kinds 0 (all) and 6
// (a test) take every type.
bool KindCanSelect(intptr_t type, intptr_t kind) {
  // Caller-defined types have no line in the table, so the built-in rules can select them only
  // through these two kinds; for other kinds they depend on their own predicate.
  if (kind == ENG_FILTER_ALL || kind == ENG_FILTER_TEST) return true;
  // Guards both the table index and the shift below; the type of an empty record, -1, stops here
  // as well.
  if (type < 0 || type >= ENG_MESSAGE_TYPES || kind < 0 || kind >= ENG_FILTER_KINDS) return false;
  // Bit number kind of the mask decides. A mask of 0x82 has bits 1 and 7 set: shifted by 7 it ends
  // in 1, so kind 7 is accepted; shifted by 2 it gives 0x20, which ends in 0, so kind 2 is
  // refused.
  return (kEngMessageInfo[type].filters >> kind) & 1;
}

bool KindMatches(EngineQueue* queue, EngineMessage* message, const MessageFilter* filter) {
  const intptr_t type = message->type;
  // The table is asked before any rule runs, so a case in the rule functions has effect only if
  // the type's list line also names the kind. A new message type needs both.
  if (!KindCanSelect(type, filter->kind)) return false;
  switch (filter->kind) {
    case ENG_FILTER_ALL:
      return true;
    case ENG_FILTER_FRAME:
      return FrameRules(queue, message, filter->a, true, 0);
    case ENG_FILTER_FRAME_MODE:
      return FrameRules(queue, message, filter->a, false, filter->b);
    case ENG_FILTER_VIEW:
    case ENG_FILTER_VIEW_ALL:
      return ViewRules(queue, message, filter->a);
    case ENG_FILTER_OBJECT:
      return ObjectRules(message, filter->a);
    case ENG_FILTER_REQUEST:
    case ENG_FILTER_CONNECTION:
    case ENG_FILTER_DOWNLOAD:
      // The target means something different per type, and the mask test above is what limits this
      // comparison to types whose target is of the filter's sort.
      return message->target == filter->a;
    case ENG_FILTER_TEST: {
      auto test = reinterpret_cast<MessageTestFn>(filter->b);
      return test != nullptr && test(message, filter->a) != 0;
    }
    case ENG_FILTER_FRAME_LOAD:
      // A load must be for a frame of view a and carry key c; frame word b narrows it to one
      // frame, and 0 there accepts each frame of the view.
      return FrameInView(queue, message->target, filter->a) &&
             (filter->b == 0 || message->target == filter->b) &&
             Word(message, W_LOAD_KEY) == filter->c;
    default:
      return false;
  }
}

// The filter can live on the stack because Eng_CancelMessages does all its matching before it
// returns. A purge put off by a peek goes by the cancelled flag and needs no filter.
void CancelWith(EngineInstance* instance, intptr_t kind, intptr_t a, intptr_t b, intptr_t c) {
  const MessageFilter filter = {kind, a, b, c};
  Eng_CancelMessages(&instance->queue, &filter);
}

// Overload for addresses: turns a pointer into the word that a filter compares; the two-argument
// Word reads a message instead.
intptr_t Word(const void* pointer) {
  return reinterpret_cast<intptr_t>(pointer);
}

}  // namespace

// Takes a writable message because a kind 7 filter may strip a frame from a history list. An empty
// record has to be refused first, since kind 0 would otherwise accept it like any other type.
int Eng_MessageMatches(EngineQueue* queue, EngineMessage* message, const MessageFilter* filter) {
  if (message->type == ENG_MESSAGE_NONE) return 0;
  if (KindMatches(queue, message, filter)) return 1;
  const intptr_t predicate = Word(message, ENG_WORD_PREDICATE);
  // The flag test must come before the call: in the engine's own types word 7 is ordinary payload,
  // for instance a frame, and not a function.
  if ((message->flags & ENG_MSG_CALLER_DEFINED) && predicate != 0)
    return reinterpret_cast<MessagePredicateFn>(predicate)(message, filter) != 0;
  return 0;
}

int Eng_FiltersEqual(const MessageFilter* f, const MessageFilter* g) {
  // An unknown kind equals nothing, not even itself. Kinds 2 and 8 differ here although they run
  // the same rules.
  if (f->kind != g->kind || f->kind < 0 || f->kind >= ENG_FILTER_KINDS) return 0;
  // Only the words a kind reads are compared, so {1, F, 0, 0} and {1, F, 9, 0} are equal for the
  // same frame F.
  switch (f->kind) {
    case ENG_FILTER_ALL:
      return 1;
    case ENG_FILTER_TEST:
    case ENG_FILTER_FRAME_MODE:
      return f->a == g->a && f->b == g->b;
    case ENG_FILTER_FRAME_LOAD:
      return f->a == g->a && f->b == g->b && f->c == g->c;
    default:
      return f->a == g->a;
  }
}

void Eng_CancelMatching(EngineInstance* instance, const MessageFilter* filter) {
  Eng_CancelMessages(&instance->queue, filter);
}

// Mode 0 cancels everything the frame rules find and takes the frame out of queued history
// navigations; mode 2 leaves URL and sub-resource loads and the navigations' lists alone.
void Eng_CancelFrameMessages(EngineInstance* instance, const void* frame, intptr_t mode) {
  CancelWith(instance, ENG_FILTER_FRAME_MODE, Word(frame), mode, 0);
}

void Eng_CancelObjectMessages(EngineInstance* instance, const void* object) {
  CancelWith(instance, ENG_FILTER_OBJECT, Word(object), 0, 0);
}

void Eng_CancelViewMessages(EngineInstance* instance, const void* view) {
  CancelWith(instance, ENG_FILTER_VIEW_ALL, Word(view), 0, 0);
}

namespace {

// A queued request to load a URL into a frame of the view (argument: the
// engine and the view); the frame's view is asked of the frame layer.
struct ViewLoads {
  const EngineInstance* instance;
  const void* view;
};
int LoadUrlIntoView(const EngineMessage* message, intptr_t argument) {
  const auto* loads = reinterpret_cast<const ViewLoads*>(argument);
  const FrameServices* f = loads->instance->frames;
  // Kind 6 hands messages of every type to its test, so the type is checked before the target may
  // be treated as a frame.
  if (message->type != ENG_MSG_LOAD_URL || message->target == 0 || f == nullptr ||
      f->view_of == nullptr)
    return 0;
  // Asks the instance's frame services, not the queue's frame hooks, so this test works
  // independently of whether those hooks are installed.
  return f->view_of(f->context, reinterpret_cast<FrameRecord*>(message->target)) == loads->view;
}

}  // namespace

// Considers only the frame being loaded, unlike the view rules, which also match on the source
// frame. The argument word holds the address of a local, valid because matching ends before this
// returns.
void Eng_CancelViewLoadMessages(EngineInstance* instance, const void* view) {
  const ViewLoads loads = {instance, view};
  CancelWith(instance, ENG_FILTER_TEST, reinterpret_cast<intptr_t>(&loads),
             reinterpret_cast<intptr_t>(&LoadUrlIntoView), 0);
}

namespace {

// A queued load of a frame of the view for a history entry.
struct EntryLoads {
  const EngineInstance* instance;
  const void* view;
  intptr_t entry;
};
int LoadForEntry(const EngineMessage* message, intptr_t argument) {
  const auto* loads = reinterpret_cast<const EntryLoads*>(argument);
  // The type comes first because the value word has this meaning only in a load-URL message;
  // comparing the entry next avoids asking the frame layer about unrelated loads.
  if (message->type != ENG_MSG_LOAD_URL || Eng_MessageWord(message, ENG_LOAD_VALUE) != loads->entry)
    return 0;
  const FrameServices* f = loads->instance->frames;
  if (message->target == 0 || f == nullptr || f->view_of == nullptr) return 0;
  return f->view_of(f->context, reinterpret_cast<FrameRecord*>(message->target)) == loads->view;
}

}  // namespace

void Eng_DropHistoryMessages(EngineInstance* instance, const void* view, intptr_t,
                             const void* entry) {
  // A null entry must stop here: as 0 it would select the view's loads whose value word is 0.
  if (instance == nullptr || entry == nullptr) return;
  const EntryLoads loads = {instance, view, Word(entry)};
  CancelWith(instance, ENG_FILTER_TEST, reinterpret_cast<intptr_t>(&loads),
             reinterpret_cast<intptr_t>(&LoadForEntry), 0);
}

void Eng_CancelRequestMessages(EngineInstance* instance, const void* request) {
  CancelWith(instance, ENG_FILTER_REQUEST, Word(request), 0, 0);
}

void Eng_CancelConnectionMessages(EngineInstance* instance, const void* connection) {
  CancelWith(instance, ENG_FILTER_CONNECTION, Word(connection), 0, 0);
}

// A null frame cancels the loads with this key in any frame of the view.
void Eng_CancelFrameLoadMessages(EngineInstance* instance, const void* view, const void* frame,
                                 intptr_t key) {
  CancelWith(instance, ENG_FILTER_FRAME_LOAD, Word(view), Word(frame), key);
}

// The download is an id, not an address, and is compared with the target word as it is.
void Eng_CancelDownloadMessages(EngineInstance* instance, intptr_t download) {
  CancelWith(instance, ENG_FILTER_DOWNLOAD, download, 0, 0);
}
