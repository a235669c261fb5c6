// Message posters and the default handling of the host's answers.
//
// One poster per message type builds the message on its own stack, copies
// or takes a reference on what the message must own, and posts it. Every
// poster answers 1 when the message was queued and 0 otherwise; a failed
// poster releases its own copy, so nothing leaks and nothing half-owned
// reaches the queue. What each type owns is listed in engine/messages.list;
// Eng_ReleaseMessage gives it back.
//
// The host answers every message it takes with exactly one call of
// Eng_DefaultHandleMessage and an answer record; the engine then carries out
// the decision, releases the message and wakes the host. A handler starts
// from the type's preset answer (Eng_PresetAnswer), so a host that looks at
// only some types still answers the others sensibly.
//
// Does not (yet): post XML errors (the parser's error record) or WML errors (the WML layer posts
// its own), or pass loads and redirects through a content processor; the default handling of those
// types is in place for when they are posted.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/strings.h"
#include "engine/message.h"
#include "engine/messages.list.h"

struct EngineView;
struct FrameRecord;
struct LoadRequest;
struct CertList;
struct CertListSet;

// What started an action: an event, a script or a link.
struct ActionOrigin {
  int16_t kind;        // the latest kind, 0 none
  int16_t first_kind;  // the first kind set since the last clear
  intptr_t value;      // the latest value
  intptr_t first_value;
};
void Eng_SetActionOrigin(ActionOrigin* origin, int16_t kind, intptr_t value);
void Eng_ClearActionOrigin(ActionOrigin* origin);
void Eng_CopyActionOrigin(ActionOrigin* destination, const ActionOrigin* source);

// Owners of message items that are not plain strings give them back
// through these; installed once by the owners (null, or a slot left null:
// an item of that kind cannot have been made, and nothing is given back).
struct MessageOwnerHooks {
  void (*free_request)(LoadRequest* request);            // Load_FreeRequest
  void (*release_cache_use)(intptr_t cache_entry);       // Cache_AdjustEntryUse, -1
  void (*release_processor_result)(intptr_t result);     // Load_DeleteFilterResult
  void (*release_post_body)(intptr_t body);              // Http_ReleasePostBody
  void (*release_error_record)(EngineMessage* message);  // the XML error record from word 4
};
void Eng_SetMessageOwnerHooks(const MessageOwnerHooks* hooks);  // copied; null: none

// XML parse errors (type 28, aux the error code): the error record from
// word 4, given back when the message is released.
enum : int32_t {
  ENG_XML_ERROR_TEXT = 4,    // StrBuf, owned: the parser's error text (UTF-8)
  ENG_XML_ERROR_URL = 5,     // StrAtom, owned: the document's URL, or 0
  ENG_XML_ERROR_LINE = 6,    // from 1; 0 unknown
  ENG_XML_ERROR_COLUMN = 7,  // from 1; 0 unknown
};
struct SaxException;
// Posts an XML parse error with the text and place of the exception (null:
// an empty text); 1 posted, 0 out of memory.
int Eng_PostXmlError(EngineInstance* instance, intptr_t code, const SaxException* exception);
// Gives back the error record of a type-28 message.
void Eng_ReleaseXmlErrorRecord(EngineMessage* message);
// WML errors (type 29): aux the subtype (2 access denied, 3 invalid
// variable reference, 4 infinite loop), target the frame. 1 posted.
int Eng_PostWmlError(EngineInstance* instance, FrameRecord* frame, intptr_t subtype);
// The four texts of an access denial (subtype 2), string-buffer copies
// given back with the message.
enum : int32_t {
  ENG_WML_DENIED_URL = 5,       // the deck's URL
  ENG_WML_DENIED_REFERRER = 6,  // the referrer, empty when none was sent
  ENG_WML_DENIED_DOMAIN = 7,    // the access element's domain
  ENG_WML_DENIED_PATH = 8,      // and its path
};
// Posts WML error 2 with the four texts (each a span; null: empty): 1
// posted, 0 out of memory.
int Eng_PostWmlAccessDenied(EngineInstance* instance, FrameRecord* frame,
                            const std::string_view texts[4]);

// Input notice kinds (type 30, target word) and subtypes (word 5).
enum : int32_t {
  ENG_NOTICE_ENGINE = 0,
  ENG_NOTICE_VIEW = 1,
  ENG_NOTICE_FRAME = 2,
  ENG_NOTICE_FRAME_2 = 3,
  ENG_NOTICE_OUT_OF_MEMORY = 0,
  ENG_NOTICE_OUT_OF_MEMORY_IMAGES = 1,
  ENG_NOTICE_CONTENT_ERROR = 2,
  ENG_NOTICE_CONTENT_ERROR_2 = 3,
  ENG_NOTICE_TOO_BIG = 4,
  ENG_NOTICE_BAD_URL = 5,
  ENG_NOTICE_BAD_CONTENT_TYPE = 6,
  ENG_NOTICE_MIXED_CONTENT = 7,
  ENG_NOTICE_HISTORY_FULL = 8,
  ENG_NOTICE_REQUIRED_EMPTY = 9,
};

// Payload words of the types the posters fill.
enum : int32_t {
  ENG_LOAD_SOURCE = 5,     // type 0: source frame
  ENG_LOAD_REQUEST = 6,    // type 0: words 6-31 the load request
  ENG_LOAD_VALUE = 32,     // type 0
  ENG_LOAD_KEY = 33,       // type 0
  ENG_LOAD_CACHE = 34,     // type 0: cache entry, one use held
  ENG_LOAD_ORIGIN = 35,    // type 0: words 35-37 the ActionOrigin
  ENG_NOTICE_SUBTYPE = 5,  // type 30
  ENG_NOTICE_HOST = 6,     // type 30: the view's first host word
  ENG_NOTICE_HOST_ID = 7,  // type 30: the frame's host id
  ENG_NOTICE_VIEW_WORD = 8,
  ENG_NOTICE_FRAME_WORD = 9,
  ENG_NOTICE_TEXT = 10,
  ENG_NOTICE_CODE = 11,
  ENG_FRAME_EVENT_WORD = 8,     // type 23: the frame load event
  ENG_FRAME_STATE_WORD = 9,     // type 22: the load state
  ENG_LOCATION_CODE_WORD = 6,   // type 25: the location-changed code
  ENG_PROCESSOR_KIND_WORD = 5,  // type 34: the record's kind
  ENG_PROCESSOR_URL_WORD = 6,   // type 34: the record's URL
  ENG_RESOURCE_RECORD_WORD = 31,  // type 1: the page's resource record
};

// Posters. Frames and views may be null where the type allows it.
int Eng_PostLoadUrl(EngineInstance* instance, FrameRecord* frame, FrameRecord* source,
                    LoadRequest* request, intptr_t value, intptr_t key, const ActionOrigin* origin);
// Type 1: a sub-resource of a page; the page's resource record receives
// the load once the host decided.
int Eng_PostLoadRequest(EngineInstance* instance, FrameRecord* frame, LoadRequest* request,
                        intptr_t resource, intptr_t aux, intptr_t value,
                        const ActionOrigin* origin);
// Type 2, posted by the view history, which then marks itself busy. The
// frame list is read twice (its length, then its entries); the post fails
// when the second read gives another count.
int Eng_PostHistoryGo(EngineInstance* instance, EngineView* view, intptr_t step, intptr_t flag,
                      const ActionOrigin* origin);
int Eng_PostHttpControl(EngineInstance* instance, intptr_t request, StrAtom url, intptr_t value,
                        intptr_t post_body);
int Eng_PostHttpCallback(EngineInstance* instance, intptr_t request, intptr_t status,
                         intptr_t value, intptr_t method, StrAtom url, StrAtom location);
int Eng_PostPostConfirm(EngineInstance* instance, intptr_t request, StrAtom url,
                        intptr_t post_body);
int Eng_PostAuthRequest(EngineInstance* instance, intptr_t request, intptr_t value_5,
                        intptr_t value_6, const char* challenge, int32_t challenge_length,
                        const char* realm, int32_t realm_length, StrAtom url, StrAtom proxy,
                        intptr_t port);
int Eng_PostServerCertPrompt(EngineInstance* instance, intptr_t connection, intptr_t reason,
                             const CertList* chain);
int Eng_PostClientCertChoice(EngineInstance* instance, intptr_t connection, const CertListSet* set);
// Type 13: a target name of "_blank" is stored as none.
int Eng_PostOpenWindow(EngineInstance* instance, FrameRecord* frame, StrAtom target_name,
                       StrAtom features, intptr_t value, LoadRequest* request, intptr_t value_35,
                       intptr_t script, const ActionOrigin* origin, MessageDropFn drop);
int Eng_PostPluginRequest(EngineInstance* instance, intptr_t host, intptr_t kind, intptr_t request,
                          intptr_t frame, intptr_t value, const char* first, StrAtom atom,
                          const char* second, const char* third);
int Eng_PostFrameLoadState(EngineInstance* instance, FrameRecord* frame, intptr_t state,
                           StrAtom url);
int Eng_PostFrameLoadEvent(EngineInstance* instance, FrameRecord* frame, intptr_t event);
// Posted only while setting 106 is on; otherwise answers 1.
int Eng_PostLocationChanged(EngineInstance* instance, FrameRecord* frame, intptr_t value);
// Posted only while the instance's progress bit is set; otherwise answers 1.
int Eng_PostProgress(EngineInstance* instance, EngineView* view);
// The seven-word request summary {frame, URL atom, second atom, word, post
// body, word, word}: the atoms get a reference and the body is retained.
int Eng_PostOpenUrl(EngineInstance* instance, intptr_t aux, const intptr_t summary[7]);
int Eng_PostElementText(EngineInstance* instance, intptr_t aux, FrameRecord* frame, StrAtom url);
int Eng_PostProcessorAnswer(EngineInstance* instance, intptr_t kind, FrameRecord* frame,
                            intptr_t value, StrAtom atom, intptr_t value_7);
// The result object passes to the message.
int Eng_PostProcessorResult(EngineInstance* instance, intptr_t kind, FrameRecord* frame,
                            intptr_t value, intptr_t result);
int Eng_PostProcessorError(EngineInstance* instance, intptr_t kind, intptr_t value_5,
                           intptr_t value_6, StrAtom atom, intptr_t code);
int Eng_PostSettingsApplied(EngineInstance* instance, EngineView* view, intptr_t value);
// The content processor's hit word of types 0 and 5, and taking its result
// out of types 0, 5 and 35 (the message no longer owns it); 0 otherwise.
intptr_t Eng_MessageProcessorHit(const EngineMessage* message);
intptr_t Eng_TakeProcessorResult(EngineMessage* message);
// Whether the request's POST body needs the host's confirmation.
int Eng_RequestNeedsPostConfirm(EngineInstance* instance, intptr_t request);

int Eng_PostCookiePrompt(EngineInstance* instance, intptr_t request, StrAtom url, const char* text,
                         int32_t length);
int Eng_PostScriptAlert(EngineInstance* instance, intptr_t script, FrameRecord* frame,
                        const char* text, int32_t length, const ActionOrigin* origin,
                        MessageDropFn drop);
int Eng_PostScriptConfirm(EngineInstance* instance, intptr_t script, FrameRecord* frame,
                          const char* text, int32_t length, const ActionOrigin* origin,
                          MessageDropFn drop);
int Eng_PostScriptPrompt(EngineInstance* instance, intptr_t script, FrameRecord* frame,
                         const char* text, int32_t length, const char* default_text,
                         int32_t default_length, const ActionOrigin* origin, MessageDropFn drop);
int Eng_PostCloseWindow(EngineInstance* instance, FrameRecord* frame, EngineView* view,
                        intptr_t value, const ActionOrigin* origin);
int Eng_PostViewOption(EngineInstance* instance, FrameRecord* top, const intptr_t option[4]);
int Eng_PostContentToHost(EngineInstance* instance, intptr_t download);
int Eng_PostContentToHost2(EngineInstance* instance, intptr_t download);
// Posted only while the instance's download flag has bit value 1;
// otherwise answers 1.
int Eng_PostDownloadProgress(EngineInstance* instance, intptr_t download);
int Eng_PostWindowClosed(EngineInstance* instance, EngineView* view);
int Eng_PostNetworkStatus(EngineInstance* instance, intptr_t event_bit, StrAtom text);
int Eng_PostBusyState(EngineInstance* instance, EngineView* view, intptr_t state);
// Type 27: codes from -1 to -10 are reported as -1.
int Eng_PostLoadError(EngineInstance* instance, FrameRecord* frame, intptr_t code, intptr_t value,
                      StrAtom url, intptr_t load_flags, intptr_t value_12, int mark);
// Type 30 about the engine (kind 0, object null), a view (kind 1) or a
// frame (kinds 2 and 3). Subtypes 0 and 1 go to the front of the queue in
// their held-back cell without waking the host, and the poster then
// answers 0.
int Eng_PostInputError(EngineInstance* instance, intptr_t kind, void* object, intptr_t subtype,
                       StrAtom text, intptr_t code);
int Eng_PostFormControlMessage(EngineInstance* instance, FrameRecord* frame, const char* first,
                               const char* second);
// Caller-defined messages: a heap copy of the data (flag 2) or the caller's
// own object (flag 4). A failed post of a data copy frees only the copy; a
// failed post of an object calls nothing.
int Eng_PostCustomMessage(EngineInstance* instance, intptr_t type, intptr_t aux, MessageDropFn drop,
                          MessageCallbackFn callback, MessageReleaseFn release,
                          MessagePredicateFn predicate, const void* data, int32_t size);
int Eng_PostCallbackMessage(EngineInstance* instance, intptr_t type, intptr_t aux,
                            MessageDropFn drop, MessageCallbackFn callback,
                            MessageReleaseOwnFn release, MessagePredicateFn predicate,
                            intptr_t target);

// Default handling.
void Eng_PresetAnswer(const EngineMessage* message, MessageAnswer* answer);
void Eng_PresetRedirectAnswer(const EngineMessage* message, MessageAnswer* answer);
intptr_t Eng_DefaultHandleMessage(EngineInstance* instance, EngineMessage* message,
                                  const MessageAnswer* answer);
