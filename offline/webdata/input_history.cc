/*
 * Turns submitted forms and HTTP log-ins into entries of the web-data store and finds those
 * entries again for a control or a realm. Recording runs from an engine message through
 * SubmissionOf to a frame, form store and form, then Store_RecordForm walks the controls, filters
 * their texts with RecordedText and pairs a user name with a password. Lookups by control go the
 * other way: ControlKey builds a search key from the live page, FirstValue runs the search, and
 * the callers read, fill or delete what it returns. The Hook functions wrap some of these
 * operations in plain pointers and integers for the port's table. Values may be enciphered, so the
 * code that reads a stored text calls Store_DecodeEntry first.
 */
#include "offline/webdata/input_history.h"

#include <cstring>

#include "base/cs_names.h"
#include "engine/event_target.h"
#include "engine/message.h"
#include "engine/message_words.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "offline/webdata/webdata_internal.h"
#include "port/ui/native_control.h"

namespace {

constexpr intptr_t kMessageLoadUrl = 0;
constexpr intptr_t kMessageOpenWindow = 13;
constexpr intptr_t kOpenedWithoutUser = 4;  // word 7 of an open-window message
constexpr int32_t kTargetControl = 2;         // event target of a form control

// ---- the pieces of a submission ----

struct Submission {
  // After SubmissionOf, forms and form are either both set or both zero, so callers test forms
  // alone. The frame can still be set when the form was rejected.
  FrameRecord* frame = nullptr;
  FormStore* forms = nullptr;
  CellRef form = 0;
};

// Whether the form is one of the store's forms (the word may come from a
// load that names no form).
bool IsFormOf(const FormStore* forms, CellRef form) {
  // Walks the direct children of the tree's root and compares references only, so a word that is
  // no form of this store is turned down without being used to look up a record.
  for (CellRef f = Coll_TreeLinks(forms->tree, forms->root)->first_child; f;
       f = Coll_TreeLinks(forms->tree, f)->next)
    if (f == form) return true;
  return false;
}

// A submission's request carries the form mark in its request words.
bool FormMarked(const EngineMessage* message, int32_t request_word) {
  return Eng_MessageWord(message, request_word + int32_t(LREQ_EXTRA_WORD)) == 1;
}

// Reads the frame and form out of either message type. A load carries its frame in a message word,
// while an open-window message uses its target. A null message, another type or a missing form
// mark gives an empty Submission.
Submission SubmissionOf(const EngineMessage* message) {
  Submission s;
  if (!message) return s;
  if (message->type == kMessageLoadUrl && FormMarked(message, ENG_LOAD_REQUEST)) {
    s.frame = reinterpret_cast<FrameRecord*>(Eng_MessageWord(message, ENG_LOAD_SOURCE));
    s.form = CellRef(Eng_MessageWord(message, ENG_LOAD_VALUE));
  } else if (message->type == kMessageOpenWindow &&
             Eng_MessageWord(message, eng_words::W_OPEN_HAS_REQUEST) &&
             FormMarked(message, eng_words::W_OPEN_REQUEST)) {
    s.frame = reinterpret_cast<FrameRecord*>(message->target);
    s.form = CellRef(Eng_MessageWord(message, eng_words::W_OPEN_VALUE));
  }
  if (s.frame && s.form) s.forms = Form_PageStore(&s.frame->page);
  // The form word is checked against the page's own forms before it is accepted; later Form_Form
  // and Form_NextControl calls rely on that.
  if (!s.forms || !IsFormOf(s.forms, s.form)) {
    s.forms = nullptr;
    s.form = 0;
  }
  return s;
}

// Null and empty buffers both give a null atom, which lets callers leave that part out of a key. A
// non-null result has to be released by the caller.
StrAtom AtomOfBuf(StrBuf text) {
  return text && Str_BufLength(text) > 0 ? Str_AtomFromBuf(text) : nullptr;
}

// A control's current text as UTF-8 when it is to be recorded: an enabled,
// named text or password control whose text is not empty and not its
// default text. Null otherwise.
StrBuf RecordedText(FormStore* forms, CellRef control) {
  // The cheap tests on the record come first, so a control that is disabled, unnamed or of another
  // kind is turned down before its text is read or copied. The caller frees a non-null result.
  const FormControlRecord* r = Form_Control(forms, control);
  if (r->flags & FORM_CTRL_DISABLED) return nullptr;
  if (r->kind != FORM_KIND_TEXT && r->kind != FORM_KIND_PASSWORD) return nullptr;
  if (!r->name || Str_BufLength(r->name) == 0) return nullptr;
  StrBuf current = nullptr;
  // A control never shown has no window to read: its record holds the text.
  const int32_t read = r->native ? Form_GetText(forms, control, FORM_SET_CURRENT, &current)
                                 : (current = r->value ? Str_BufDuplicate(r->value) : nullptr,
                                    current ? 0 : -1);
  if (read != 0 || !current) return nullptr;
  // The record is looked up a second time after the text was read, so the default text comparison
  // does not depend on the earlier pointer staying valid across that call.
  const FormControlRecord* again = Form_Control(forms, control);
  // With the default text "x", a current text "x" is dropped and "Oslo" is kept. A control without
  // a default text only needs a non-empty one.
  const bool keep = Str_BufLength(current) > 0 &&
                    !(again->default_value && Str_BufEqualsBuf(current, again->default_value));
  StrBuf utf8 = nullptr;
  if (keep)
    utf8 = Form_ConvertForSubmission(forms, static_cast<const char*>(*current),
                                     Str_BufLength(current), CS_UTF8);
  // The conversion reads the bytes of current, so the buffer can be released only after it.
  Mem_FreeBuffer(current);
  return utf8;
}

// Moves an entry already in the recency list to its front. Taking pw from the list ann, pw (most
// recent first) makes ann the least recent entry and gives pw, ann.
void MakeMostRecent(WebDataStore* store, WebDataEntry* e) {
  // Beyond this test the entry has a newer neighbour and the list has a head, which the relinking
  // below depends on.
  if (store->most_recent == e) return;
  if (e->newer) e->newer->older = e->older;
  if (e->older) e->older->newer = e->newer;
  else store->least_recent = e->newer;
  e->older = store->most_recent;
  e->newer = nullptr;
  store->most_recent->newer = e;
  store->most_recent = e;
}

// The key of a control: page URL, form name and id, control name.
bool ControlKey(FrameRecord* frame, FormStore* forms, CellRef form, CellRef control,
                WebDataKey* key) {
  // On true the caller owns the key and must free it; on false there is nothing left to free. With
  // form 0 the key carries no form name or id, so the search rests on the URL and control name.
  if (!frame || !forms || !control) return false;
  StrAtom url = Frm_GetDocumentUrl(frame);
  StrAtom form_name = nullptr, form_id = nullptr;
  if (form) {
    const FormRecord* f = Form_Form(forms, form);
    form_name = AtomOfBuf(f->name);
    form_id = AtomOfBuf(f->id);
  }
  StrAtom name = AtomOfBuf(Form_Control(forms, control)->name);
  // The key is sized by the parts that exist: a page URL and a named control in a form without
  // name or id make 2. With no part at all the function fails before a key is set up.
  const int32_t fields = (url ? 1 : 0) + (form_name ? 1 : 0) + (form_id ? 1 : 0) + (name ? 1 : 0);
  bool ok = fields > 0 && Store_KeyInit(key, fields);
  if (ok && url) ok = Store_KeyAdd(key, intptr_t(url), WDK_URL);
  if (ok && form_name) ok = Store_KeyAdd(key, intptr_t(form_name), WDK_FORM_NAME);
  if (ok && form_id) ok = Store_KeyAdd(key, intptr_t(form_id), WDK_FORM_ID);
  if (ok && name) ok = Store_KeyAdd(key, intptr_t(name), WDK_CONTROL);
  // Releases the three atoms made by AtomOfBuf above. The URL atom comes from the frame and is not
  // released here.
  for (StrAtom a : {form_name, form_id, name})
    if (a) Str_AtomRelease(a);
  if (!ok && fields > 0) Store_KeyFree(key);
  return ok;
}

FormStore* FormsOf(FrameRecord* frame) {
  return frame ? Form_PageStore(&frame->page) : nullptr;
}

// The first recorded value of a control that starts with the text.
WebDataEntry* FirstValue(WebDataStore* store, FrameRecord* frame, CellRef form, CellRef control,
                         const char* text, int32_t length, uint16_t* out_match) {
  // Shared start of the lookups by control. The key is needed only for the search and is freed
  // before the entry is returned. A null text goes to the search with length -1, whatever length
  // the caller passed.
  WebDataKey key;
  if (!store || !ControlKey(frame, FormsOf(frame), form, control, &key)) return nullptr;
  WebDataEntry* e = Store_FindFirst(store, &key, text, text ? length : -1, out_match);
  Store_KeyFree(&key);
  return e;
}

// ---- the port's hooks ----

int HookIsUnlocked(void* store) {
  return Store_IsUnlocked(static_cast<WebDataStore*>(store));
}

int HookCollect(void* store, FrameRecord* frame, intptr_t form, intptr_t control) {
  return Store_HasEncipheredInput(static_cast<WebDataStore*>(store), frame, CellRef(form),
                                  CellRef(control));
}

void* HookOpenMatches(void* store, intptr_t form, EventTarget* target, const char* text,
                      int32_t length) {
  return Store_OpenInputHistory(static_cast<WebDataStore*>(store), CellRef(form), target, text,
                                length);
}

MemHandle HookCursorValue(void* cursor) {
  auto* c = static_cast<WebDataCursor*>(cursor);
  // The entry is decoded before its text is taken. A null cursor, a cursor without an entry and a
  // failed decoding all give null.
  if (!c || !c->entry || !Store_DecodeEntry(c->store, c->entry)) return nullptr;
  return Wd_FirstText(c->entry);
}

int HookCursorNext(void* cursor) {
  return Store_CursorNext(static_cast<WebDataCursor*>(cursor));
}

void HookCloseCursor(void* cursor) {
  Store_CloseCursor(static_cast<WebDataCursor*>(cursor));
}

// Hands back the password entry itself, not its text; HookFillForm takes such an entry to fill the
// form. When nothing is found, *entry is set to null and the result is 0.
int HookFindValue(void* store, FrameRecord* frame, intptr_t form, intptr_t control,
                  const char* text, int32_t length, void** entry) {
  WebDataEntry* found = nullptr;
  const StrBuf value = Store_FindPairedPassword(static_cast<WebDataStore*>(store), frame,
                                                CellRef(form), CellRef(control), text, length,
                                                &found);
  if (entry) *entry = found;
  return value ? 1 : 0;
}

void HookFillForm(void* store, FrameRecord* frame, intptr_t form, void* entry) {
  Store_FillFormControl(static_cast<WebDataStore*>(store), frame, CellRef(form),
                        static_cast<WebDataEntry*>(entry));
}

// The initializers are positional, so their order has to follow the fields of InputHistoryStore.
const InputHistoryStore kHooks = {HookIsUnlocked,  HookCollect,     HookOpenMatches,
                                  HookCursorValue, HookCursorNext,  HookCloseCursor,
                                  HookFindValue,   HookFillForm};

// ---- open-window decision ----

bool OneOf(int32_t detail) {
  // The same list works in two places: a listed detail of a first origin of kind 4 passes the
  // decision to the second origin, and there a listed detail of kind 4 means no.
  for (int32_t d : {3, 4, 5, 14, 15, 16, 23, 24, 25})
    if (detail == d) return true;
  return false;
}

// Last word on an open-window request when the first origin does not settle it. An unknown kind
// gives 0. For kind 3, detail 0x2000 shares a bit with the mask and gives 0, while 0x1000 gives 1.
int SecondDecides(int32_t kind, int32_t detail) {
  switch (kind) {
    case 1:
    case 2:
    case 5:
      return 1;
    case 3:
      return (detail & 0x82000) ? 0 : 1;
    case 4:
      return OneOf(detail) ? 0 : 1;
    default:
      return 0;
  }
}

}  // namespace

// ---- recording ----

int Store_SubmissionHasPassword(const EngineMessage* message, std::string* host) {
  // Applies the same RecordedText filter as the recording, so an empty password control, or one
  // still holding its default text, does not count.
  const Submission s = SubmissionOf(message);
  if (!s.forms) return 0;
  bool found = false;
  for (CellRef c = Form_NextControl(s.forms, 0, s.form); c && !found;
       c = Form_NextControl(s.forms, c, s.form)) {
    if (Form_Control(s.forms, c)->kind != FORM_KIND_PASSWORD) continue;
    StrBuf text = RecordedText(s.forms, c);
    // The text only proves that there is something to record, so it is freed at once.
    if (text) {
      found = true;
      Mem_FreeBuffer(text);
    }
  }
  if (!found) return 0;
  if (host) {
    host->clear();
    // A frame without a document URL leaves the host empty, yet the result is still 1.
    if (StrAtom url = Frm_GetDocumentUrl(s.frame)) {
      UrlParts parts{};
      Url_Parse(Str_AtomText(url), Str_AtomLength(url), &parts);
      host->assign(parts.host.text, size_t(parts.host.length));
    }
  }
  return 1;
}

int Store_RecordSubmission(WebDataStore* store, const EngineMessage* message, int save_passwords) {
  const Submission s = SubmissionOf(message);
  if (!store || !s.forms) return 0;
  return Store_RecordForm(store, Frm_GetDocumentUrl(s.frame), s.forms, s.form, save_passwords);
}

int Store_RecordForm(WebDataStore* store, StrAtom url, FormStore* forms, CellRef form,
                     int save_passwords) {
  if (!store || !url || !forms || !form) return 0;
  // No frame is needed here, since the caller supplies the URL; the code below uses just forms and
  // form.
  const Submission s = {nullptr, forms, form};
  const FormRecord* f = Form_Form(s.forms, s.form);
  StrAtom form_name = AtomOfBuf(f->name);
  StrAtom form_id = AtomOfBuf(f->id);
  // Stays 1 when controls are merely skipped, so a form with nothing to record still succeeds.
  // Only a value that could not be stored turns it to 0.
  int result = 1;
  WebDataEntry* pending_user = nullptr;
  WebDataEntry* pending_password = nullptr;
  // Walks the controls in form order and holds the latest unpaired user name and password. As soon
  // as both are known they are paired, whichever came first. For the texts a, ann and the password
  // pw, ann replaces a as the pending name and is paired with pw.
  for (CellRef c = Form_NextControl(s.forms, 0, s.form); c; c = Form_NextControl(s.forms, c, s.form)) {
    const bool password = Form_Control(s.forms, c)->kind == FORM_KIND_PASSWORD;
    // Skipping here keeps pending_password null, so without consent no pair can form either.
    if (password && !save_passwords) continue;
    StrBuf text = RecordedText(s.forms, c);
    if (!text) continue;
    StrAtom name = AtomOfBuf(Form_Control(s.forms, c)->name);
    const int added = name && Store_AddInputValue(store, url, form_name, form_id, name, text);
    if (name) Str_AtomRelease(name);
    Mem_FreeBuffer(text);
    // One failed value does not stop the rest of the form, and the pending entries stay as they
    // were.
    if (!added) {
      result = 0;
      continue;
    }
    // Store_AddInputValue returns only a status, so the entry is picked up from the front of the
    // recency list. This must happen before anything else changes that list.
    WebDataEntry* e = store->most_recent;
    if (password) {
      pending_password = e;
      e->flags |= WDF_PASSWORD;
    } else {
      pending_user = e;
    }
    // A text and a password control with the same name and value can end up as one entry; the last
    // test keeps such an entry from being paired with itself.
    if (pending_user && pending_password && pending_user != pending_password) {
      // The password ends up more recent than its user name.
      if (!password) MakeMostRecent(store, pending_password);
      if (Store_PairEntries(store, pending_user, pending_password))
        pending_user->flags |= WDF_PAIRED;
      // Both are cleared even if the pairing failed, so a text after the password starts a new
      // user name instead of joining the old pair.
      pending_user = pending_password = nullptr;
    }
  }
  for (StrAtom a : {form_name, form_id})
    if (a) Str_AtomRelease(a);
  return result;
}

// The URL and control name are required, while the form name, form id and value are added when
// present; together they fill at most the 5 parts reserved. The key is freed whether or not the
// entry was stored.
int Store_AddInputValue(WebDataStore* store, StrAtom url, StrAtom form_name, StrAtom form_id,
                        StrAtom control_name, StrBuf value) {
  if (!store || !url || !control_name) return 0;
  WebDataKey key;
  if (!Store_KeyInit(&key, 5)) return 0;
  bool ok = Store_KeyAdd(&key, intptr_t(url), WDK_URL) &&
            Store_KeyAdd(&key, intptr_t(control_name), WDK_CONTROL);
  if (ok && form_name) ok = Store_KeyAdd(&key, intptr_t(form_name), WDK_FORM_NAME);
  if (ok && form_id) ok = Store_KeyAdd(&key, intptr_t(form_id), WDK_FORM_ID);
  if (ok && value) ok = Store_KeyAdd(&key, intptr_t(value), WDK_VALUE);
  const int result = ok ? Store_AddEntry(store, &key) : 0;
  Store_KeyFree(&key);
  return result;
}

// ---- suggestions ----

WebDataCursor* Store_OpenInputHistory(WebDataStore* store, CellRef form, const EventTarget* target,
                                      const char* prefix, int32_t length) {
  // The target's object is the frame and its extra pointer carries the control's cell reference.
  // Other target kinds are refused before either is cast.
  if (!store || !target || target->kind != kTargetControl) return nullptr;
  auto* frame = static_cast<FrameRecord*>(target->object);
  const auto control = CellRef(reinterpret_cast<intptr_t>(target->extra));
  uint16_t match = 0;
  // A null prefix is searched as an empty text of length 0, unlike the other lookups, which pass
  // null on. The cursor below still receives the original null.
  WebDataEntry* e = FirstValue(store, frame, form, control, prefix ? prefix : "",
                               prefix ? length : 0, &match);
  return e ? Store_OpenCursor(store, e, match, prefix, prefix ? length : 0) : nullptr;
}

int Store_HasEncipheredInput(WebDataStore* store, FrameRecord* frame, CellRef form,
                             CellRef control) {
  uint16_t match = 0;
  // No text is given and no entry is decoded: the walk looks at flags alone.
  WebDataEntry* e = FirstValue(store, frame, form, control, nullptr, 0, &match);
  if (!e) return 0;
  WebDataCursor* c = Store_OpenCursor(store, e, match, nullptr, 0);
  if (!c) return 0;
  int found = 0;
  // The cursor already stands on the first entry, so that entry is tested before the first step.
  do {
    if (c->entry->flags & WDF_ENCIPHERED) found = 1;
  } while (!found && Store_CursorNext(c));
  Store_CloseCursor(c);
  return found;
}

StrBuf Store_FindPairedPassword(WebDataStore* store, FrameRecord* frame, CellRef form,
                                CellRef control, const char* text, int32_t length,
                                WebDataEntry** out_entry) {
  if (out_entry) *out_entry = nullptr;
  if (!text || length < 0) return nullptr;
  // Only the first match counts: if it has no paired password the result is null, even when a
  // later value with the same start has one.
  WebDataEntry* e = FirstValue(store, frame, form, control, text, length, nullptr);
  WebDataEntry* password = e ? e->password : nullptr;
  if (!password || !Store_DecodeEntry(store, password) || !password->value) return nullptr;
  if (out_entry) *out_entry = password;
  return password->value;
}

int Store_FillFormControl(WebDataStore* store, FrameRecord* frame, CellRef form,
                          WebDataEntry* password) {
  // Without a form there is nothing to fill, and that counts as success; the other arguments are
  // not looked at.
  if (form == 0) return 1;
  FormStore* forms = FormsOf(frame);
  // The entry must be a form value whose group has a name, because that name is what picks the
  // control below. Decoding has to precede the test of the value.
  if (!store || !forms || !password || password->kind != WD_KIND_INPUT || !password->group ||
      !password->group->name || !Store_DecodeEntry(store, password) || !password->value)
    return 0;
  for (CellRef c = Form_NextControl(forms, 0, form); c; c = Form_NextControl(forms, c, form)) {
    const FormControlRecord* r = Form_Control(forms, c);
    if ((r->flags & FORM_CTRL_DISABLED) || r->kind != FORM_KIND_PASSWORD || !r->name ||
        !Str_AtomEqualsBuf(password->group->name, r->name))
      continue;
    // The first enabled password control of that name settles the result, and later ones with the
    // same name are left alone.
    return Form_SetText(forms, c, static_cast<const char*>(*password->value),
                        Str_BufLength(password->value), FORM_SET_CURRENT | FORM_SET_PUSH) == 0
               ? 1
               : 0;
  }
  return 0;
}

int Store_DeleteInputValue(WebDataStore* store, FrameRecord* frame, CellRef form, CellRef control,
                           const char* prefix, int32_t length) {
  WebDataEntry* e = FirstValue(store, frame, form, control, prefix, prefix ? length : -1, nullptr);
  // The result tells whether a value was found; a control without a match leaves the store
  // unchanged.
  if (!e) return 0;
  Store_DeleteChain(store, e);
  return 1;
}

int Store_DeleteInputPassword(WebDataStore* store, FrameRecord* frame, CellRef form,
                              CellRef control, const char* password, int32_t password_length,
                              const char* user, int32_t user_length) {
  if (!password || password_length < 0) return 0;
  WebDataEntry* u = FirstValue(store, frame, form, control, user, user ? user_length : -1, nullptr);
  WebDataEntry* p = u ? u->password : nullptr;
  // The length is compared before the bytes, so memcmp cannot read beyond the end of the stored
  // value.
  if (!p || !Store_DecodeEntry(store, p) || !p->value ||
      Str_BufLength(p->value) < password_length ||
      std::memcmp(*p->value, password, size_t(password_length)) != 0)
    return 0;
  Store_DeletePair(store, u);
  return 1;
}

// ---- authentication ----

int Store_SaveAuthEntry(WebDataStore* store, StrAtom url, StrAtom realm, StrBuf user,
                        StrBuf password, WebDataEntry** out_entry) {
  // Cleared before the argument checks, so the caller finds null after an early return.
  if (out_entry) *out_entry = nullptr;
  if (!store || !url || !realm) return 0;
  WebDataKey key;
  if (!Store_KeyInit(&key, 4)) return 0;
  bool ok = Store_KeyAdd(&key, intptr_t(url), WDK_URL) &&
            Store_KeyAdd(&key, intptr_t(realm), WDK_REALM);
  if (ok && user) ok = Store_KeyAdd(&key, intptr_t(user), WDK_USER);
  if (ok && password) ok = Store_KeyAdd(&key, intptr_t(password), WDK_PASSWORD);
  key.kind = WD_KIND_AUTH;
  int result = 0;
  if (ok) {
    int added = 0;
    WebDataEntry* e = Wd_AddEntry(store, &key, 0, 0, &added);
    // The return value is the added flag, while *out_entry gets whatever Wd_AddEntry returned, so
    // the two have to be read separately.
    result = added;
    if (out_entry) *out_entry = e;
  }
  Store_KeyFree(&key);
  return result;
}

WebDataCursor* Store_OpenAuthCursor(WebDataStore* store, StrAtom url, StrAtom realm,
                                    const char* prefix, int32_t length) {
  if (!store || !url) return nullptr;
  WebDataKey key;
  if (!Store_KeyInit(&key, 2)) return nullptr;
  bool ok = Store_KeyAdd(&key, intptr_t(url), WDK_URL);
  if (ok && realm) ok = Store_KeyAdd(&key, intptr_t(realm), WDK_REALM);
  // Widens the URL comparison to the directory rule for this search; it is set on the key before
  // Store_FindFirst reads it.
  key.match = WDM_URL_DIRECTORY;
  WebDataCursor* c = nullptr;
  if (ok) {
    uint16_t match = 0;
    WebDataEntry* e = Store_FindFirst(store, &key, prefix, prefix ? length : -1, &match);
    // Only authentication entries: form values of the same page share the
    // URL index.
    while (e && e->kind != WD_KIND_AUTH) {
      // A cursor is opened here only to step past a form value. With a form value followed by an
      // authentication entry, it opens on the first, moves to the second and is then returned as
      // it stands.
      if (!c) c = Store_OpenCursor(store, e, match, prefix, prefix ? length : 0);
      if (!c || !Store_CursorNext(c)) {
        e = nullptr;
        break;
      }
      e = c->entry;
    }
    if (e && !c) c = Store_OpenCursor(store, e, match, prefix, prefix ? length : 0);
    // A cursor that ran out without reaching an authentication entry is closed here, so a cursor
    // handed to the caller starts on one.
    if (!e && c) {
      Store_CloseCursor(c);
      c = nullptr;
    }
  }
  Store_KeyFree(&key);
  return c;
}

// ---- clearing ----

void Store_ClearInputHistory(WebDataStore* store) {
  if (!store) return;
  WebDataEntry* e = store->most_recent;
  while (e) {
    // The link is read first because e may be gone after Store_DeleteEntry.
    WebDataEntry* next = e->older;
    // Deleting one half of a pair only dissolves it: the partner waits
    // for its own turn.
    if (!(e->flags & WDF_KEPT)) Store_DeleteEntry(store, e);
    e = next;
  }
}

// Judges by the first origin and turns to the second where the first is undecided. A null message,
// another message type or the kOpenedWithoutUser mark gives 0 before the origins are read.
int Store_IsUserTriggered(const EngineMessage* message) {
  if (!message || message->type != kMessageOpenWindow) return 0;
  if (Eng_MessageWord(message, eng_words::W_OPEN_BY) == kOpenedWithoutUser) return 0;
  const intptr_t kinds = Eng_MessageWord(message, eng_words::W_OPEN_ORIGIN);
  // One word holds two signed 16-bit kinds, the first in the low half: 0x00030002 gives first kind
  // 2 and second kind 3.
  const auto first_kind = int32_t(int16_t(kinds & 0xFFFF));
  const auto second_kind = int32_t(int16_t((kinds >> 16) & 0xFFFF));
  const auto first_detail = int32_t(Eng_MessageWord(message, eng_words::W_OPEN_ORIGIN + 1));
  const auto second_detail = int32_t(Eng_MessageWord(message, eng_words::W_OPEN_ORIGIN + 2));
  switch (first_kind) {
    case 0:
      return 0;
    case 1:
    case 3:
    case 5:
      return 1;
    case 2:
      // The order of the masks matters. Detail 0x3000 meets both this mask and the next and gives
      // 0; 0x41000 gives 1 without asking the second origin, while 0x40000 alone does ask it.
      if (first_detail & 0x82000) return 0;
      if (first_detail & 0x201000) return 1;
      if (first_detail & 0x40000) return SecondDecides(second_kind, second_detail);
      return 1;
    case 4:
      // Detail 3 is in the list and passes the decision on; detail 7 is not and gives 1.
      return OneOf(first_detail) ? SecondDecides(second_kind, second_detail) : 1;
    default:
      return SecondDecides(second_kind, second_detail);
  }
}

const InputHistoryStore* Store_InputHistoryHooks() {
  // The table is a constant with static lifetime, so the caller must not free it.
  return &kHooks;
}
