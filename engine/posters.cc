// Message posters: each builds its message on the stack, takes what the
// message must own and posts it; a failed post gives everything back.
#include "engine/posters.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "engine/frame_entries.h"
#include "engine/instance.h"
#include "engine/message_words.h"
#include "engine/views.h"
#include "markup/sax_parser.h"
#include "net/load_requests.h"
#include "net/loader_services.h"

namespace {

using namespace eng_words;


// The enum's underlying type is intptr_t, the type of the code and flag parameters in
// Eng_PostLoadError, so the comparisons there and the mask test stay in one signed width.
enum : intptr_t {
  LOAD_ERROR_GENERIC = -1,
  LOAD_ERROR_FOLDED_LAST = -10,  // codes -1 to -10 are reported as -1
  // Two bits, 0x4000 and 0x8000. The mask is tested with a plain AND, so either bit alone is
  // enough.
  LOAD_FLAGS_HISTORY = 0xC000,
};
// Character set the content processor reads a URL in when no document gives
// one.
constexpr int32_t kProcessorCharset = 4;

// Turns a pointer into a message word. No use is added here: whoever stores an atom, buffer or
// list must already hold the use that the message is to own.
intptr_t W(const void* pointer) {
  return reinterpret_cast<intptr_t>(pointer);
}

void Set(EngineMessage* message, int32_t n, intptr_t value) {
  Eng_SetMessageWord(message, n, value);
}

// Fills three consecutive words, n to n + 2, so the word layout must leave all three free. A null
// origin is written as zeros, which clears anything that stood there.
void SetOrigin(EngineMessage* message, int32_t n, const ActionOrigin* origin) {
  ActionOrigin copy;
  Eng_CopyActionOrigin(&copy, origin);
  // Both kinds share one word: the latest in the low 16 bits, the first in the next 16. The
  // uint16_t casts stop a negative kind from sign-extending over its neighbour: kind -1 with
  // first_kind 2 gives 0x2FFFF. A reader must cut both halves back to 16 bits.
  const intptr_t kinds = static_cast<intptr_t>(uint16_t(copy.kind)) |
                         (static_cast<intptr_t>(uint16_t(copy.first_kind)) << 16);
  Set(message, n, kinds);
  Set(message, n + 1, copy.value);
  Set(message, n + 2, copy.first_value);
}

// Only the type and target are set after the initialisation. Posters that need aux, flags or a
// drop handler set them on the returned copy before posting.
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
  // With a null text the length is ignored too, so a null result means a failed allocation and
  // callers can test for just that.
  return Str_BufFromBytes(text != nullptr ? text : "", text != nullptr ? length : 0);
}

// Posts the message, or releases it (and whatever it owns) on failure.
int PostOrRelease(EngineInstance* instance, EngineMessage* message) {
  // After a 1 the message belongs to the queue and the poster must not release it. After a 0 it
  // has already been released, so callers simply return and must not touch the words' owners
  // again.
  if (Eng_PostMessage(instance, message)) return 1;
  Eng_ReleaseMessage(message);
  return 0;
}

// Loads and redirects pass the installed content processor before they are
// posted: a refusal posts nothing, a hit and its result travel with the
// message, which then owns the result.
int ProcessOrRelease(EngineInstance* instance, EngineMessage* message, StrAtom url,
                     int32_t charset, int32_t hit_word, int32_t result_word) {
  // The hit word is written before any early return, so a load with no URL or no processor is
  // posted as "no hit". The result word is written only after the processor has run.
  Set(message, hit_word, 0);
  if (url == nullptr || instance->content_processor == nullptr) return 1;
  const char* text = Str_AtomText(url);
  intptr_t result = 0;
  const int32_t hit =
      Eng_ProcessUrl(instance, text, int32_t(std::strlen(text)), charset, &result);
  // Negative means refused. Zero and positive answers both go on to be posted, the value itself
  // being kept as the hit word. The message is released here, so a caller seeing 0 must not
  // release it again.
  if (hit < 0) {
    Eng_ReleaseMessage(message);
    return 0;
  }
  Set(message, hit_word, hit);
  Set(message, result_word, result);
  return 1;
}

// The frame services and each of their hooks are optional. This helper and the two after it answer
// 0 or null when the services, the hook or the object is missing, so posters can pass null views
// and frames straight through.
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

// A frame may have no view. The null result is handed on to HostWord, which then gives 0, or
// stored in the message as a null view word.
EngineView* ViewOf(EngineInstance* instance, FrameRecord* frame) {
  const FrameServices* f = instance->frames;
  return f != nullptr && f->view_of != nullptr && frame != nullptr ? f->view_of(f->context, frame)
                                                                   : nullptr;
}

// Shared body of the alert, confirm and prompt posters. The script is the message target and the
// frame travels in a word; has_default selects the prompt's layout, which has a second text and
// keeps the origin at a different word.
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
    // The first text is already stored in the message, so it is given back by releasing the
    // message, not by freeing the copy separately.
    if (second == nullptr) {
      Eng_ReleaseMessage(&m);
      return 0;
    }
    Set(&m, W_PROMPT_DEFAULT, W(second));
  }
  // The origin's place depends on the layout: using the alert's index for a prompt would put the
  // three origin words where the prompt's reader does not look for them.
  SetOrigin(&m, has_default ? W_PROMPT_ORIGIN : W_SCRIPT_ORIGIN, origin);
  return PostOrRelease(instance, &m);
}

}  // namespace

// Records the latest action and, once only, the first. On a cleared record, calls with (3, a) and
// then (5, b) leave kind 5, value b, first_kind 3 and first_value a. The record must have been
// cleared before its first use, because first_kind is read. A kind of 0 does not claim the first
// slot, so the next call still can.
void Eng_SetActionOrigin(ActionOrigin* origin, int16_t kind, intptr_t value) {
  origin->kind = kind;
  origin->value = value;
  if (origin->first_kind == 0) {
    origin->first_kind = kind;
    origin->first_value = value;
  }
}

// Zero in first_kind is what Eng_SetActionOrigin takes as "no first action yet", so clearing also
// reopens that slot.
void Eng_ClearActionOrigin(ActionOrigin* origin) {
  std::memset(origin, 0, sizeof *origin);
}

// A null source clears the destination instead of leaving it unset, which lets SetOrigin work on
// an uninitialised local copy.
void Eng_CopyActionOrigin(ActionOrigin* destination, const ActionOrigin* source) {
  if (source != nullptr)
    *destination = *source;
  else
    Eng_ClearActionOrigin(destination);
}

// The pending-load drop handler of type 0: gives back the count the post
// took. The view is found again through the frame.
namespace {
// Also serves Eng_PostLoadRequest's messages. It depends on the target being the frame and on
// W_DROP_INSTANCE holding the instance, so both posters must fill that word before the message can
// be dropped.
void DropLoadUrl(EngineMessage* message) {
  auto* frame = reinterpret_cast<FrameRecord*>(message->target);
  auto* instance = reinterpret_cast<EngineInstance*>(Eng_MessageWord(message, W_DROP_INSTANCE));
  if (instance == nullptr || instance->frames == nullptr) return;
  const FrameServices* f = instance->frames;
  EngineView* view = ViewOf(instance, frame);
  // The kind has to match the one CountLoad was given at posting time: 0 for Eng_PostLoadUrl, 1
  // for Eng_PostLoadRequest. A mismatch would lower the wrong counter and leave the other one
  // raised.
  const int32_t kind = message->type == ENG_MSG_LOAD_URL ? 0 : 1;
  if (view != nullptr && f->change_pending_loads != nullptr)
    f->change_pending_loads(f->context, view, -1, frame, 0, kind);
}

// Type 2's drop handler: the history is no longer busy.
void DropHistoryGo(EngineMessage* message) {
  // The handler gets nothing but the message, so the instance comes from W_DROP_INSTANCE and the
  // view from the target. Without an instance, services or hook it does nothing.
  auto* instance = reinterpret_cast<EngineInstance*>(Eng_MessageWord(message, W_DROP_INSTANCE));
  const FrameServices* f = instance != nullptr ? instance->frames : nullptr;
  if (f != nullptr && f->history_clear_busy != nullptr)
    f->history_clear_busy(f->context, reinterpret_cast<EngineView*>(message->target));
}

// Raises the view's pending-load count by one for this frame; DropLoadUrl makes the same call with
// -1. If the frame has no view, nothing is counted.
void CountLoad(EngineInstance* instance, FrameRecord* frame, int32_t kind) {
  const FrameServices* f = instance->frames;
  EngineView* view = ViewOf(instance, frame);
  if (view != nullptr && f->change_pending_loads != nullptr)
    f->change_pending_loads(f->context, view, +1, frame, 0, kind);
}

// Moves a load request into the message at word n; the caller's record is
// cleared.
void MoveRequest(EngineMessage* message, int32_t n, LoadRequest* request) {
  // The message is addressed as an array of words from its very start, so n is an absolute word
  // index and field k of the request ends up at word n + k. The request must fit in the words that
  // follow n. Clearing the source leaves a single owner for what the request holds; without it
  // both records would give back the same things.
  std::memcpy(reinterpret_cast<intptr_t*>(message) + n, request, sizeof *request);
  std::memset(request, 0, sizeof *request);
}

// Adds the use that the message will own while the caller keeps its own. Null stays null, so
// optional atoms need no test at the call.
StrAtom Ref(StrAtom atom) {
  return atom != nullptr ? Str_AtomAddRef(atom) : nullptr;
}

// A body of 0 means there is none. The use added here is for the message; the caller still holds
// and gives back its own.
void RetainBody(EngineInstance* instance, intptr_t body) {
  const LoaderServices* l = instance->loader;
  if (body != 0 && l != nullptr && l->retain_post_body != nullptr) l->retain_post_body(body);
}

// Frame notices (types 22, 23): the view's host word, the frame's host id,
// the view and the frame.
EngineMessage FrameNotice(EngineInstance* instance, intptr_t type, FrameRecord* frame) {
  // A null frame is accepted: the view is then null, and the host word and host id are both 0.
  EngineView* view = ViewOf(instance, frame);
  EngineMessage m = Start(type, HostWord(instance, view));
  Set(&m, W_FRAME_HOST_ID, HostId(instance, frame));
  Set(&m, W_FRAME_VIEW, W(view));
  Set(&m, W_FRAME_FRAME, W(frame));
  return m;
}
}  // namespace

// Returns 1 once the load is queued, 0 otherwise. Past the null test the caller's request is used
// up whatever the result, since it is moved and cleared before the processor or the queue can
// refuse.
int Eng_PostLoadUrl(EngineInstance* instance, FrameRecord* frame, FrameRecord* source,
                    LoadRequest* request, intptr_t value, intptr_t key,
                    const ActionOrigin* origin) {
  if (frame == nullptr || request == nullptr) return 0;
  EngineMessage m = Start(ENG_MSG_LOAD_URL, W(frame));
  m.drop = DropLoadUrl;
  // The request moves into the message: the caller's record is cleared.
  MoveRequest(&m, ENG_LOAD_REQUEST, request);
  // Reads the mark out of the moved request, so it must come after MoveRequest; the caller's
  // record is all zeros by now. The comparison reduces the mark to 0 or 1.
  Set(&m, W_LOAD_MARKED,
      Eng_MessageWord(&m, int32_t(ENG_LOAD_REQUEST) + int32_t(LOAD_REQUEST_MARK_WORD)) != 0);
  Set(&m, ENG_LOAD_SOURCE, W(source));
  Set(&m, ENG_LOAD_VALUE, value);
  Set(&m, ENG_LOAD_KEY, key);
  SetOrigin(&m, ENG_LOAD_ORIGIN, origin);
  Set(&m, W_DROP_INSTANCE, W(instance));
  // The URL is read in the source document's character set.
  const int32_t source_charset = source != nullptr ? Frm_GetDocumentCharset(source, 0) : -1;
  // The atom is only borrowed from the request inside the message. It stays owned there, so no use
  // is added for the processor call.
  const auto url = reinterpret_cast<StrAtom>(
      Eng_MessageWord(&m, int32_t(ENG_LOAD_REQUEST) + int32_t(LREQ_URL)));
  // The order matters: the || stops at the first failure, and the helper that failed has already
  // released the message. That gives exactly one release, whichever of the two steps says no.
  if (!ProcessOrRelease(instance, &m, url, source_charset >= 0 ? source_charset : kProcessorCharset,
                        W_LOAD_PROCESSOR_HIT, W_LOAD_PROCESSOR_RESULT) ||
      !PostOrRelease(instance, &m))
    return 0;
  // Counted only once the message is queued, so a failed post owes nothing.
  CountLoad(instance, frame, 0);
  return 1;
}

// Posts a load that already has a resource record. It does not go through the content processor,
// and it is counted under kind 1. As in Eng_PostLoadUrl, the request is used up even when posting
// fails.
int Eng_PostLoadRequest(EngineInstance* instance, FrameRecord* frame, LoadRequest* request,
                        intptr_t resource, intptr_t aux, intptr_t value,
                        const ActionOrigin* origin) {
  if (frame == nullptr || request == nullptr) return 0;
  EngineMessage m = Start(ENG_MSG_LOAD_RESOURCE, W(frame));
  m.aux = aux;
  m.drop = DropLoadUrl;
  MoveRequest(&m, W_RESOURCE_REQUEST, request);
  Set(&m, W_RESOURCE_RECORD, resource);
  Set(&m, W_RESOURCE_VALUE, value);
  SetOrigin(&m, W_RESOURCE_ORIGIN, origin);
  Set(&m, W_DROP_INSTANCE, W(instance));
  if (!PostOrRelease(instance, &m)) return 0;
  CountLoad(instance, frame, 1);
  return 1;
}

// Builds a snapshot of the history step: the frame entries, the target's URLs and, where it
// matches, its cache entry. The list and target hooks are required and their absence posts
// nothing; the position hook is optional.
int Eng_PostHistoryGo(EngineInstance* instance, EngineView* view, intptr_t step, intptr_t flag,
                      const ActionOrigin* origin) {
  const FrameServices* f = instance->frames;
  if (view == nullptr || f == nullptr || f->history_frame_list == nullptr ||
      f->history_target == nullptr)
    return 0;
  EngineMessage m = Start(ENG_MSG_HISTORY_GO, W(view));
  m.drop = DropHistoryGo;
  Set(&m, W_DROP_INSTANCE, W(instance));
  Set(&m, W_HISTORY_STEP, step);
  Set(&m, W_HISTORY_FLAG, flag);
  if (f->history_position != nullptr)
    Set(&m, W_HISTORY_POSITION, f->history_position(f->context, view));
  SetOrigin(&m, W_HISTORY_ORIGIN, origin);
  // The first call, with no buffer, only asks for the number of entries. A count of zero or less
  // skips the list, and the message is still posted without one.
  const int32_t count = f->history_frame_list(f->context, view, step, nullptr, 0);
  if (count > 0) {
    MemHandle list = Mem_NewHandle(count * int32_t(sizeof(HistoryFrameEntry)));
    if (list == nullptr) return 0;
    auto* entries = static_cast<HistoryFrameEntry*>(Mem_LockHandle(list));
    // Entries are zeroed before the second read so that one the hook does not fill holds nothing
    // to give back. The raw pointer is used only between the lock and the unlock.
    std::memset(entries, 0, sizeof(HistoryFrameEntry) * size_t(count));
    const int32_t again = f->history_frame_list(f->context, view, step, entries, count);
    Mem_UnlockHandle(list);
    // The entries written hold their uses: a release gives them back.
    Set(&m, W_HISTORY_COUNT, std::clamp(again, 0, count));
    Set(&m, W_HISTORY_LIST, W(list));
    if (again != count) {  // the history changed between the reads
      Eng_ReleaseMessage(&m);
      return 0;
    }
  }
  StrAtom url = nullptr, second = nullptr;
  intptr_t cache_entry = 0;
  // The atoms go into the message just as the hook returned them, without Ref, unlike atoms that
  // come from a caller as parameters.
  f->history_target(f->context, view, step, &url, &second, &cache_entry);
  Set(&m, W_HISTORY_URL, W(url));
  Set(&m, W_HISTORY_SECOND, W(second));
  // The target's cache entry counts only when the frame list holds it too.
  auto list = reinterpret_cast<MemHandle>(Eng_MessageWord(&m, W_HISTORY_LIST));
  // Searches the snapshot for the target's cache entry and stops at the first match. With no list,
  // no cache entry or no match, W_HISTORY_CACHE is not written. The block is reached through the
  // handle on each pass, so no raw pointer is kept after the unlock.
  for (int32_t i = 0; list != nullptr && cache_entry != 0 && i < count; ++i) {
    if (static_cast<HistoryFrameEntry*>(*list)[i].cache_entry == cache_entry) {
      Set(&m, W_HISTORY_CACHE, cache_entry);
      break;
    }
  }
  return PostOrRelease(instance, &m);
}

// The message gets its own use of the URL and of the post body, so the caller may give back its
// own as soon as this returns, whether or not the post worked.
int Eng_PostHttpControl(EngineInstance* instance, intptr_t request, StrAtom url, intptr_t value,
                        intptr_t post_body) {
  EngineMessage m = Start(ENG_MSG_HTTP_CONTROL, request);
  Set(&m, W_HTTP_URL, W(Ref(url)));
  Set(&m, W_HTTP_VALUE, value);
  RetainBody(instance, post_body);
  Set(&m, W_HTTP_BODY, post_body);
  return PostOrRelease(instance, &m);
}

// The processor is asked about url, not about location. If it refuses, the && skips the post and
// the message, with both atom uses, is already released.
int Eng_PostHttpCallback(EngineInstance* instance, intptr_t request, intptr_t status,
                         intptr_t value, intptr_t method, StrAtom url, StrAtom location) {
  EngineMessage m = Start(ENG_MSG_REDIRECT, request);
  Set(&m, W_REDIRECT_STATUS, status);
  Set(&m, W_REDIRECT_VALUE, value);
  Set(&m, W_REDIRECT_METHOD, method);
  Set(&m, W_REDIRECT_URL, W(Ref(url)));
  Set(&m, W_REDIRECT_LOCATION, W(Ref(location)));
  return ProcessOrRelease(instance, &m, url, kProcessorCharset, W_REDIRECT_PROCESSOR_HIT,
                          W_REDIRECT_PROCESSOR_RESULT) &&
         PostOrRelease(instance, &m);
}

// The URL uses the same word as in Eng_PostHttpControl, but the body has a word of its own,
// W_CONFIRM_BODY.
int Eng_PostPostConfirm(EngineInstance* instance, intptr_t request, StrAtom url,
                        intptr_t post_body) {
  EngineMessage m = Start(ENG_MSG_POST_CONFIRM, request);
  Set(&m, W_HTTP_URL, W(Ref(url)));
  RetainBody(instance, post_body);
  Set(&m, W_CONFIRM_BODY, post_body);
  return PostOrRelease(instance, &m);
}

int Eng_PostAuthRequest(EngineInstance* instance, intptr_t request, intptr_t value_5,
                        intptr_t value_6, const char* challenge, int32_t challenge_length,
                        const char* realm, int32_t realm_length, StrAtom url, StrAtom proxy,
                        intptr_t port) {
  EngineMessage m = Start(ENG_MSG_CREDENTIALS, request);
  Set(&m, W_AUTH_VALUE_5, value_5);
  Set(&m, W_AUTH_VALUE_6, value_6);
  StrBuf challenge_copy = Copy(challenge, challenge_length);
  // The realm is copied only if the challenge copy worked, so the single null test on realm_copy
  // covers both failures. Both words are stored before that test, so a challenge copy that did
  // succeed is released along with the message.
  StrBuf realm_copy = challenge_copy != nullptr ? Copy(realm, realm_length) : nullptr;
  Set(&m, W_AUTH_CHALLENGE, W(challenge_copy));
  Set(&m, W_AUTH_REALM, W(realm_copy));
  if (realm_copy == nullptr) {
    Eng_ReleaseMessage(&m);
    return 0;
  }
  Set(&m, W_AUTH_URL, W(Ref(url)));
  Set(&m, W_AUTH_PROXY, W(Ref(proxy)));
  Set(&m, W_AUTH_PORT, port);
  const LoaderServices* l = instance->loader;
  // Stored credentials are optional: without the loader or its hook, the four words for them are
  // not written here. The lookup uses the caller's realm text, not the copy now held by the
  // message.
  if (l != nullptr && l->stored_credentials != nullptr) {
    StrBuf user = nullptr, password = nullptr;
    intptr_t w14 = 0, w15 = 0;
    // value_6 is the challenge's target: a proxy's login is looked up for the proxy.
    l->stored_credentials(l->http, realm, realm_length, url, value_6, &user, &password, &w14,
                          &w15);
    Set(&m, W_AUTH_USER, W(user));
    Set(&m, W_AUTH_PASSWORD, W(password));
    Set(&m, W_AUTH_WORD_14, w14);
    Set(&m, W_AUTH_WORD_15, w15);
  }
  return PostOrRelease(instance, &m);
}

int Eng_PostServerCertPrompt(EngineInstance* instance, intptr_t connection, intptr_t reason,
                             const CertList* chain) {
  EngineMessage m = Start(ENG_MSG_SERVER_CERT, connection);
  Set(&m, W_CERT_REASON, reason);
  CertList* copy = chain != nullptr ? X509_CopyCertList(chain) : nullptr;
  // Separates "no chain", which is posted with a null word, from a failed copy. The message owns
  // nothing yet, so returning without a release loses nothing.
  if (chain != nullptr && copy == nullptr) return 0;
  Set(&m, W_CERT_CHAIN, W(copy));
  return PostOrRelease(instance, &m);
}

int Eng_PostClientCertChoice(EngineInstance* instance, intptr_t connection,
                             const CertListSet* set) {
  EngineMessage m = Start(ENG_MSG_CLIENT_CERT, connection);
  CertListSet* copy = set != nullptr ? X509_CopyCertListSet(set) : nullptr;
  // As with the certificate chain, a null set is valid and only a failed copy stops the post, at a
  // point where the message still owns nothing.
  if (set != nullptr && copy == nullptr) return 0;
  Set(&m, W_CERT_SET, W(copy));
  return PostOrRelease(instance, &m);
}

int Eng_PostOpenWindow(EngineInstance* instance, FrameRecord* frame, StrAtom target_name,
                       StrAtom features, intptr_t value, LoadRequest* request, intptr_t value_35,
                       intptr_t script, const ActionOrigin* origin, MessageDropFn drop) {
  EngineMessage m = Start(ENG_MSG_OPEN_WINDOW, W(frame));
  m.drop = drop;
  // "_blank" names no window: a new one is always made.
  const bool blank = target_name != nullptr && Str_AtomEqualsSpan(target_name, "_blank", 6);
  // A "_blank" target is stored as null, the same as no name at all, so the receiver cannot tell
  // the two apart and has one case to handle.
  Set(&m, W_OPEN_NAME, W(blank ? nullptr : Ref(target_name)));
  Set(&m, W_OPEN_FEATURES, W(Ref(features)));
  Set(&m, W_OPEN_BY, value);
  Set(&m, W_OPEN_HAS_REQUEST, request != nullptr);
  // The request is optional and W_OPEN_HAS_REQUEST tells the receiver whether its words mean
  // anything. If there is one, it is moved and the caller's record cleared even if the post later
  // fails. The mark is read from the moved copy, because the caller's is zero by then.
  if (request != nullptr) {
    MoveRequest(&m, W_OPEN_REQUEST, request);
    m.aux = Eng_MessageWord(&m, int32_t(W_OPEN_REQUEST) + int32_t(LOAD_REQUEST_MARK_WORD)) != 0;
  }
  Set(&m, W_OPEN_VALUE, value_35);
  SetOrigin(&m, W_OPEN_ORIGIN, origin);
  Set(&m, W_OPEN_SCRIPT, script);
  return PostOrRelease(instance, &m);
}

int Eng_PostPluginRequest(EngineInstance* instance, intptr_t host, intptr_t kind, intptr_t request,
                          intptr_t frame, intptr_t value, const char* first, StrAtom atom,
                          const char* second, const char* third) {
  EngineMessage m = Start(ENG_MSG_PLUGIN_REQUEST, host);
  Set(&m, W_PLUGIN_KIND, kind);
  Set(&m, W_PLUGIN_REQUEST, request);
  Set(&m, W_PLUGIN_FRAME, frame);
  Set(&m, W_PLUGIN_VALUE, value);
  const char* texts[3] = {first, second, third};
  // A null text becomes an empty buffer, so all three text words are non-null in a posted message.
  // The copies go to consecutive words; if the third fails, the first two are already in the
  // message and are released with it.
  for (int32_t i = 0; i < 3; ++i) {
    StrBuf copy = Str_BufFromCStr(texts[i] != nullptr ? texts[i] : "");
    if (copy == nullptr) {
      Eng_ReleaseMessage(&m);
      return 0;
    }
    Set(&m, W_PLUGIN_TEXTS + i, W(copy));
  }
  Set(&m, W_PLUGIN_ATOM, W(Ref(atom)));
  return PostOrRelease(instance, &m);
}

int Eng_PostFrameLoadState(EngineInstance* instance, FrameRecord* frame, intptr_t state,
                           StrAtom url) {
  EngineMessage m = FrameNotice(instance, ENG_MSG_FRAME_LOAD_STATE, frame);
  Set(&m, W_FRAME_URL, W(Ref(url)));
  Set(&m, W_FRAME_STATE, state);
  return PostOrRelease(instance, &m);
}

int Eng_PostFrameLoadEvent(EngineInstance* instance, FrameRecord* frame, intptr_t event) {
  EngineMessage m = FrameNotice(instance, ENG_MSG_FRAME_LOAD_EVENT, frame);
  Set(&m, W_FRAME_EVENT, event);
  return PostOrRelease(instance, &m);
}

// Returns 1 without posting when the location notices setting is off, so that callers do not take
// a disabled notice for a failure.
int Eng_PostLocationChanged(EngineInstance* instance, FrameRecord* frame, intptr_t value) {
  if (instance->applied[ENG_SET_LOCATION_NOTICES] == 0) return 1;
  EngineMessage m = Start(ENG_MSG_LOCATION_CHANGED, W(ViewOf(instance, frame)));
  Set(&m, W_LOCATION_FRAME, W(frame));
  Set(&m, W_LOCATION_VALUE, value);
  const FrameServices* f = instance->frames;
  // The origin comes from the frame, not the caller. Without services, hook or frame it is null,
  // and SetOrigin writes zeros.
  const ActionOrigin* origin = f != nullptr && f->frame_origin != nullptr && frame != nullptr
                                   ? f->frame_origin(f->context, frame)
                                   : nullptr;
  SetOrigin(&m, W_LOCATION_ORIGIN, origin);
  return PostOrRelease(instance, &m);
}

int Eng_PostProgress(EngineInstance* instance, EngineView* view) {
  // A disabled notice counts as success, as in Eng_PostLocationChanged.
  if (!(instance->flags & ENG_INSTANCE_PROGRESS)) return 1;
  EngineMessage m = Start(ENG_MSG_PROGRESS, W(view));
  const FrameServices* f = instance->frames;
  // The hook writes straight into the message from word W_PROGRESS on, so it must keep to the
  // words set aside there. A null view is posted with those words as Start left them.
  if (f != nullptr && f->progress_record != nullptr && view != nullptr)
    f->progress_record(f->context, view, reinterpret_cast<intptr_t*>(&m) + W_PROGRESS);
  return PostOrRelease(instance, &m);
}

int Eng_PostOpenUrl(EngineInstance* instance, intptr_t aux, const intptr_t summary[7]) {
  EngineMessage m = Start(ENG_MSG_OPEN_URL, 0);
  m.aux = aux;
  for (int32_t i = 0; i < SUMMARY_WORDS; ++i) Set(&m, W_SUMMARY + i, summary[i]);
  // The loop has already stored the pointers, so the results of Ref are dropped: the calls only
  // add the uses the message will own. Subtracting W_SUMMARY turns a message word index into an
  // index of the caller's array.
  Ref(reinterpret_cast<StrAtom>(summary[W_SUMMARY_URL - W_SUMMARY]));
  Ref(reinterpret_cast<StrAtom>(summary[W_SUMMARY_SECOND - W_SUMMARY]));
  RetainBody(instance, summary[W_SUMMARY_BODY - W_SUMMARY]);
  return PostOrRelease(instance, &m);
}

int Eng_PostElementText(EngineInstance* instance, intptr_t aux, FrameRecord* frame, StrAtom url) {
  EngineMessage m = Start(ENG_MSG_ELEMENT_TEXT, W(frame));
  m.aux = aux;
  Set(&m, W_ELEMENT_URL, W(Ref(url)));
  return PostOrRelease(instance, &m);
}

int Eng_PostProcessorAnswer(EngineInstance* instance, intptr_t kind, FrameRecord* frame,
                            intptr_t value, StrAtom atom, intptr_t value_7) {
  EngineMessage m = Start(ENG_MSG_PROCESSOR_ANSWER, W(frame));
  m.aux = kind;
  Set(&m, W_PROCESSOR_VALUE, value);
  Set(&m, W_PROCESSOR_ATOM, W(Ref(atom)));
  Set(&m, W_PROCESSOR_VALUE_7, value_7);
  return PostOrRelease(instance, &m);
}

// No use is added for result: the word is passed on as given, and the receiver can take it out
// with Eng_TakeProcessorResult.
int Eng_PostProcessorResult(EngineInstance* instance, intptr_t kind, FrameRecord* frame,
                            intptr_t value, intptr_t result) {
  EngineMessage m = Start(ENG_MSG_PROCESSOR_RESULT, W(frame));
  m.aux = kind;
  Set(&m, W_PROCESSOR_VALUE, value);
  Set(&m, W_PROCESSOR_RESULT, result);
  return PostOrRelease(instance, &m);
}

int Eng_PostProcessorError(EngineInstance* instance, intptr_t kind, intptr_t value_5,
                           intptr_t value_6, StrAtom atom, intptr_t code) {
  // Here the error code takes the target's place, unlike the other two processor messages, which
  // have the frame there. The kind stays in aux in all three.
  EngineMessage m = Start(ENG_MSG_PROCESSOR_ERROR, code);
  m.aux = kind;
  Set(&m, W_PROCESSOR_VALUE, value_5);
  Set(&m, W_PROCESSOR_VALUE_6, value_6);
  Set(&m, W_PROCESSOR_ERROR_ATOM, W(Ref(atom)));
  return PostOrRelease(instance, &m);
}

int Eng_PostSettingsApplied(EngineInstance* instance, EngineView* view, intptr_t value) {
  EngineMessage m = Start(ENG_MSG_SETTINGS_APPLIED, W(view));
  Set(&m, W_SETTINGS_VALUE, value);
  return PostOrRelease(instance, &m);
}

// Only load and redirect messages pass through ProcessOrRelease and so have a hit word. It sits at
// a different index in each, and other types answer 0.
intptr_t Eng_MessageProcessorHit(const EngineMessage* message) {
  if (message->type == ENG_MSG_LOAD_URL) return Eng_MessageWord(message, W_LOAD_PROCESSOR_HIT);
  if (message->type == ENG_MSG_REDIRECT) return Eng_MessageWord(message, W_REDIRECT_PROCESSOR_HIT);
  return 0;
}

// Moves the processor's result out of the message to the caller. Which word holds it depends on
// the type; a type without one gives 0.
intptr_t Eng_TakeProcessorResult(EngineMessage* message) {
  int32_t n;
  switch (message->type) {
    case ENG_MSG_LOAD_URL:
      n = W_LOAD_PROCESSOR_RESULT;
      break;
    case ENG_MSG_REDIRECT:
      n = W_REDIRECT_PROCESSOR_RESULT;
      break;
    case ENG_MSG_PROCESSOR_RESULT:
      n = W_PROCESSOR_RESULT;
      break;
    default:
      return 0;
  }
  const intptr_t result = Eng_MessageWord(message, n);
  // Zeroing the word completes the hand-over: a later release of the message no longer finds the
  // result, and a second call returns 0.
  Set(message, n, 0);
  return result;
}

// Without a loader, its hook or a request the answer is 0, no confirmation needed.
int Eng_RequestNeedsPostConfirm(EngineInstance* instance, intptr_t request) {
  const LoaderServices* l = instance->loader;
  return l != nullptr && l->needs_post_confirmation != nullptr && request != 0
             ? l->needs_post_confirmation(l->http, request)
             : 0;
}

int Eng_PostCookiePrompt(EngineInstance* instance, intptr_t request, StrAtom url, const char* text,
                         int32_t length) {
  EngineMessage m = Start(ENG_MSG_COOKIE_PROMPT, request);
  StrBuf copy = Copy(text, length);
  // The text is copied before the URL's use is added, so at this point the message owns nothing
  // and a plain return is enough.
  if (copy == nullptr) return 0;
  Set(&m, W_COOKIE_URL, W(Ref(url)));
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
  return PostScriptDialog(instance, ENG_MSG_SCRIPT_CONFIRM, script, frame, text, length, nullptr, 0,
                          false, origin, drop);
}

// The true argument selects the prompt layout, not the presence of a default: a null default_text
// still travels as an empty buffer.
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
  // A character-set rebuild carries its two ids here; the other options -1.
  Set(&m, W_OPTION + 2, option[2]);
  Set(&m, W_OPTION + 3, option[3]);
  return PostOrRelease(instance, &m);
}

int Eng_PostContentToHost(EngineInstance* instance, intptr_t download) {
  EngineMessage m = Start(ENG_MSG_CONTENT_TO_HOST, download);
  return PostOrRelease(instance, &m);
}

// Differs from Eng_PostContentToHost only in the message type, ENG_MSG_CONTENT_DONE.
int Eng_PostContentToHost2(EngineInstance* instance, intptr_t download) {
  EngineMessage m = Start(ENG_MSG_CONTENT_DONE, download);
  return PostOrRelease(instance, &m);
}

int Eng_PostDownloadProgress(EngineInstance* instance, intptr_t download) {
  // Downloads have their own flag word, separate from the one Eng_PostProgress tests. With the bit
  // clear nothing is posted and the call still reports success.
  if (!(instance->download_flags & ENG_DOWNLOAD_PROGRESS)) return 1;
  EngineMessage m = Start(ENG_MSG_DOWNLOAD_PROGRESS, download);
  // Both numbers start at 0 and are posted that way when no hook is there to fill them.
  intptr_t received = 0, total = 0;
  const FrameServices* f = instance->frames;
  if (f != nullptr && f->download_progress != nullptr)
    f->download_progress(f->context, download, &received, &total);
  Set(&m, W_DOWNLOAD_RECEIVED, received);
  Set(&m, W_DOWNLOAD_TOTAL, total);
  return PostOrRelease(instance, &m);
}

// The target is the host's word for the view, not the view itself, which travels in W_NOTICE_VIEW.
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
  // Codes -1 down to -10 are all posted as -1: -7 becomes -1, while -11, 0 and positive codes pass
  // unchanged. The folded code is the message target, so the original is not kept.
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
  // The word is 1 only if all three hold: at least one history bit, value_12 equal to 0 and a
  // nonzero mark. Flags 0x4000 with value_12 0 and mark 1 give 1; the same with value_12 5 gives
  // 0.
  Set(&m, W_ERROR_MARK, (load_flags & LOAD_FLAGS_HISTORY) && value_12 == 0 && mark != 0);
  return PostOrRelease(instance, &m);
}

int Eng_PostInputError(EngineInstance* instance, intptr_t kind, void* object, intptr_t subtype,
                       StrAtom text, intptr_t code) {
  EngineMessage m = Start(ENG_MSG_INPUT_NOTICE, kind);
  EngineView* view = nullptr;
  FrameRecord* frame = nullptr;
  // The kind decides what object points to, so a wrong pairing would cast it to the wrong type. A
  // view notice has no frame; a frame notice finds its view through the frame. For other kinds
  // object is ignored and both stay null, making the host words 0.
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
    const int32_t cell =
        subtype == ENG_NOTICE_OUT_OF_MEMORY ? ENG_INSERT_RESERVED_1 : ENG_INSERT_RESERVED_2;
    // Goes to the queue directly instead of through PostOrRelease, so the release on failure has
    // to be done here. The function returns 0 on this path even when the notice was queued, so the
    // result says nothing about delivery.
    if (Eng_QueueInsert(&instance->queue, &m, ENG_INSERT_FRONT | cell) == 0) Eng_ReleaseMessage(&m);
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
    // Null texts become empty buffers. A copy that fails on the second pass leaves the first one
    // to be released with the message.
    StrBuf copy = Str_BufFromCStr(texts[i] != nullptr ? texts[i] : "");
    if (copy == nullptr) {
      Eng_ReleaseMessage(&m);
      return 0;
    }
    Set(&m, W_FORM_FIRST + i, W(copy));
  }
  return PostOrRelease(instance, &m);
}

int Eng_PostCustomMessage(EngineInstance* instance, intptr_t type, intptr_t aux, MessageDropFn drop,
                          MessageCallbackFn callback, MessageReleaseFn release,
                          MessagePredicateFn predicate, const void* data, int32_t size) {
  // A size of 0 is allowed with or without data; a negative size, or a positive one with null
  // data, is refused before anything is allocated.
  if (size < 0 || (size > 0 && data == nullptr)) return 0;
  // At least one byte is asked for, so that an empty payload still has a non-null target and a
  // null result can only mean a failed allocation.
  void* copy = Mem_Alloc(size > 0 ? size : 1);
  if (copy == nullptr) return 0;
  if (size > 0) std::memcpy(copy, data, size_t(size));
  EngineMessage m = Start(type, W(copy));
  m.aux = aux;
  // Marks the target as the private copy made above, so the caller's buffer can go as soon as this
  // returns.
  m.flags = ENG_MSG_DATA_COPY;
  m.drop = drop;
  Set(&m, ENG_WORD_CALLBACK, W(reinterpret_cast<void*>(callback)));
  Set(&m, ENG_WORD_PREDICATE, W(reinterpret_cast<void*>(predicate)));
  Set(&m, ENG_WORD_RELEASE, W(reinterpret_cast<void*>(release)));
  // PostOrRelease does not fit here: the caller's release word has to be cleared between the
  // failed post and the release of the message.
  if (Eng_PostMessage(instance, &m)) return 1;
  // The caller's release never ran for a message that was never queued.
  Set(&m, ENG_WORD_RELEASE, 0);
  Eng_ReleaseMessage(&m);
  return 0;
}

// The counterpart of Eng_PostCustomMessage without a copy: target is passed through as it is and
// flagged as the caller's.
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
  // A failed post is not followed by a release, because the target still belongs to the caller,
  // who must deal with it after a 0.
  return Eng_PostMessage(instance, &m);
}

int Eng_PostXmlError(EngineInstance* instance, intptr_t code, const SaxException* exception) {
  EngineMessage m = Start(ENG_MSG_XML_ERROR, 0);
  m.aux = code;
  std::string text, url;
  int32_t line = 0, column = 0;
  if (exception != nullptr) {
    // The id without the common prefix: "xml/vc-element", "xml/rule-39" ...
    const size_t prefix = std::strlen(kSaxExceptionPrefix);
    // The prefix is cut only when the id really starts with it; any other id is posted whole. With
    // no exception the text stays empty and line and column are 0.
    text = exception->id.compare(0, prefix, kSaxExceptionPrefix) == 0 ? exception->id.substr(prefix)
                                                                        : exception->id;
    url = exception->locator.system_id;
    line = exception->locator.line;
    column = exception->locator.column;
  }
  // The text and the atom are kept in locals until both exist, so neither failure path needs to
  // release the message.
  StrBuf copy = Str_BufFromBytes(text.data(), int32_t(text.size()));
  if (copy == nullptr) return 0;
  // An empty URL gives a null atom on purpose, which is why the failure test also checks that the
  // URL was not empty.
  StrAtom atom = url.empty() ? nullptr : Str_AtomFromBytes(url.data(), int32_t(url.size()));
  if (!url.empty() && atom == nullptr) {
    // The text buffer is not in the message yet, so it has to be freed by hand.
    Mem_FreeBuffer(copy);
    return 0;
  }
  Set(&m, ENG_XML_ERROR_TEXT, W(copy));
  Set(&m, ENG_XML_ERROR_URL, W(atom));
  Set(&m, ENG_XML_ERROR_LINE, line);
  Set(&m, ENG_XML_ERROR_COLUMN, column);
  return PostOrRelease(instance, &m);
}

// Gives back the text and URL that Eng_PostXmlError stored, then zeroes both words, so a second
// call on the same message does nothing.
void Eng_ReleaseXmlErrorRecord(EngineMessage* message) {
  auto text = reinterpret_cast<StrBuf>(Eng_MessageWord(message, ENG_XML_ERROR_TEXT));
  auto url = reinterpret_cast<StrAtom>(Eng_MessageWord(message, ENG_XML_ERROR_URL));
  if (text != nullptr) Mem_FreeBuffer(text);
  if (url != nullptr) Str_AtomRelease(url);
  Eng_SetMessageWord(message, ENG_XML_ERROR_TEXT, 0);
  Eng_SetMessageWord(message, ENG_XML_ERROR_URL, 0);
}

int Eng_PostWmlError(EngineInstance* instance, FrameRecord* frame, intptr_t subtype) {
  EngineMessage m = Start(ENG_MSG_WML_ERRORS, W(frame));
  m.aux = subtype;
  return PostOrRelease(instance, &m);
}

int Eng_PostWmlAccessDenied(EngineInstance* instance, FrameRecord* frame,
                            const std::string_view texts[4]) {
  EngineMessage m = Start(ENG_MSG_WML_ERRORS, W(frame));
  // Same message type as Eng_PostWmlError, which puts its subtype in aux. The fixed 2 here tells
  // the receiver that the four text words are filled.
  m.aux = 2;
  for (int32_t i = 0; i < 4; ++i) {
    // A string_view need not end in a zero byte, so the copy goes by length. A default-constructed
    // view has null data, which Copy turns into an empty buffer.
    StrBuf copy = Copy(texts[i].data(), int32_t(texts[i].size()));
    if (copy == nullptr) {
      Eng_ReleaseMessage(&m);
      return 0;
    }
    Set(&m, ENG_WML_DENIED_URL + i, W(copy));
  }
  return PostOrRelease(instance, &m);
}
