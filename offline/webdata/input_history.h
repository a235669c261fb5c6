// Input history and saved credentials: the web-data store's face towards
// the browser. Records the text and password fields of submitted forms,
// offers a field's recorded values back to its suggestion list, fills the
// paired password when the user picks a recorded user name, keeps the user
// names and passwords given to HTTP authentication, clears the history, and
// decides whether a request to open a window came from the user.
//
// Does not: ask the user anything (the shell asks whether a log-in may be
// saved and passes the answer in), record a password without that consent,
// record hidden, submit, disabled or unnamed controls, or convert values
// back from UTF-8 when it fills a password into a page of another charset.
//
// Values are kept as UTF-8. A control's values are grouped by {URL of the
// page that held the form, the control's name} and apply to every page whose
// URL starts with the stored one.
#pragma once

#include <cstdint>
#include <string>

#include "base/cell_pool.h"
#include "offline/webdata/webdata.h"

struct EngineMessage;
struct EventTarget;
struct FormStore;
struct FrameRecord;
struct InputHistoryStore;

// Records the submitted form of a load (type 0) or open-window (type 13)
// message. Password controls are recorded and paired only with
// save_passwords 1. 1 when every value was stored; 0 for another message,
// a message without frame or form, or a value that could not be stored.
int Store_RecordSubmission(WebDataStore* store, const EngineMessage* message, int save_passwords);
// The same for a form of a form store and the URL of its page.
int Store_RecordForm(WebDataStore* store, StrAtom url, FormStore* forms, CellRef form,
                     int save_passwords);
// 1 and the host of the form's page when recording the message would store
// a password (a filled, named, enabled password control); the shell asks the
// user once with that host before it records.
int Store_SubmissionHasPassword(const EngineMessage* message, std::string* host);

int Store_AddInputValue(WebDataStore* store, StrAtom url, StrAtom form_name, StrAtom form_id,
                        StrAtom control_name, StrBuf value);

// A cursor over the recorded values of the referenced control (an event
// target of kind 2) that start with the prefix, or null.
WebDataCursor* Store_OpenInputHistory(WebDataStore* store, CellRef form, const EventTarget* target,
                                      const char* prefix, int32_t length);
int Store_HasEncipheredInput(WebDataStore* store, FrameRecord* frame, CellRef form,
                             CellRef control);
// The value of the paired password of the control's first recorded value
// that starts with the text (owned by the store), with *out_entry the
// password entry; null when there is none.
StrBuf Store_FindPairedPassword(WebDataStore* store, FrameRecord* frame, CellRef form,
                                CellRef control, const char* text, int32_t length,
                                WebDataEntry** out_entry);
// Puts the password entry's value into the form's password control of the
// entry's control name.
int Store_FillFormControl(WebDataStore* store, FrameRecord* frame, CellRef form,
                          WebDataEntry* password);
int Store_DeleteInputValue(WebDataStore* store, FrameRecord* frame, CellRef form, CellRef control,
                           const char* prefix, int32_t length);
int Store_DeleteInputPassword(WebDataStore* store, FrameRecord* frame, CellRef form,
                              CellRef control, const char* password, int32_t password_length,
                              const char* user, int32_t user_length);

// HTTP authentication.
int Store_SaveAuthEntry(WebDataStore* store, StrAtom url, StrAtom realm, StrBuf user,
                        StrBuf password, WebDataEntry** out_entry);
// Entries of the realm (null: any) stored for the URL's host at or above the
// URL's directory whose user name starts with the prefix.
WebDataCursor* Store_OpenAuthCursor(WebDataStore* store, StrAtom url, StrAtom realm,
                                    const char* prefix, int32_t length);

// Deletes every entry that is not kept.
void Store_ClearInputHistory(WebDataStore* store);

// 1 when an open-window message (type 13) was caused by the user.
int Store_IsUserTriggered(const EngineMessage* message);

// The operations the port's suggestion list reads the store through.
const InputHistoryStore* Store_InputHistoryHooks();
