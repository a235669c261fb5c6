// Saved search forms: the list of search engines the shell reads from its
// ".src" description files, the parser of that file syntax, and the
// building and loading of one engine's submission for a user's text.
//
// Does not: read files (the shell hands each file's text in), decode
// character or entity references in attribute values (they are taken as
// written), check that an action URL is well formed (the loader refuses a
// scheme it does not know), or remember which file a form came from.
//
// File syntax, read by the markup tokenizer; element names, attribute names
// and the listed values compare without regard to ASCII case, and an empty
// tag counts as a start tag:
//   <site name=".." SrcCharset="..">   opens a saved form (added at once)
//   </site>                            closes it
//   <action url=".." method="GET|POST" enctype="URLEncoding|Text|Multipart"/>
//   <query name=".." charset=".."/>     the field that takes the user's text
//   <input name=".." value=".."/>       a fixed field
// Anything else (text, comments, other tags) is passed over. "/>" ends an
// empty tag only after a quoted value: an unquoted one runs up to the ">".
//
// Texts: field names and fixed values are written in the source charset and
// sent in the form charset; the user's text is converted from its own
// charset. A form charset of -1 stands for the user's text charset.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"

struct EngineInstance;
struct EngineView;
struct PostBody;

// The list: a tree whose root has one child per saved form (in the order
// read), each with one child per field (in file order).
struct SavedFormList {
  TreeStore tree;  // root payload 1 byte; forms and fields below
};

enum : int32_t {
  SAVED_FORM_GET = 1,  // SavedFormRecord::method
  SAVED_FORM_POST = 3,
  SAVED_FORM_URL_ENCODED = 1,  // SavedFormRecord::encoding
  SAVED_FORM_TEXT = 2,
  SAVED_FORM_MULTIPART = 4,
};

// One saved form, also the description handed to Store_AddSavedForm (the
// session history's SavedForm is a page's form values, another thing).
struct SavedFormRecord {
  StrBuf name;             // the site's name as written (UTF-8 in practice); may be null
  StrAtom action;          // action URL as written; null when the file gave none
  int32_t charset;         // form charset id (0 US-ASCII by default); -1: the user's text's
  int32_t source_charset;  // charset the file's names and values are written in
  int32_t method;          // SAVED_FORM_GET (default) or SAVED_FORM_POST; others pass
  int32_t encoding;        // SAVED_FORM_URL_ENCODED (default), _TEXT or _MULTIPART
};

struct SavedFormField {
  StrBuf name;        // field name in the source charset; may be null (ends a GET query)
  StrBuf value;       // fixed value in the source charset; may be null
  int32_t user_text;  // 1: takes the user's text (value ignored)
};

// A walk over the list: a copy of the current form's words.
struct SavedFormIter {
  SavedFormRecord form;  // copy; the texts stay owned by the list
  SavedFormList* list;   // the list walked
  CellRef current;       // the current form's node
};

// Why a parse stopped early (Store_ParseSearchEngineFile's out_reason).
enum : int32_t {
  SAVED_FORM_PARSE_DONE = 1,          // the whole text was read
  SAVED_FORM_PARSE_MALFORMED = 3,     // nested site, empty tag name, or out of memory
  SAVED_FORM_PARSE_OUTSIDE_SITE = 4,  // action, query or input outside a site
};

// Results of the builder and the load.
enum : int32_t {
  SAVED_FORM_OK = 0,
  SAVED_FORM_FAILED = -1,  // no form, no action, no frame, or an unknown scheme
  SAVED_FORM_NO_MEMORY = -6,
};

// The list. Init answers 1, or 0 out of memory; Clear frees every form with
// its texts and may be called on a cleared list again.
int Store_InitFormList(SavedFormList* list);
void Store_ClearFormList(SavedFormList* list);

// Descriptions: {no name, no action, charset, charset, GET, URL-encoded};
// Free releases the name and the action and clears the words.
void Store_InitFormDesc(SavedFormRecord* desc, int32_t charset);
void Store_FreeFormDesc(SavedFormRecord* desc);

// Appends a form holding the description's words (the list takes its name
// and action): its node, or 0 (the description then still owns them).
CellRef Store_AddSavedForm(SavedFormList* list, const SavedFormRecord* desc);
// Appends a fixed field with copies of the texts (null: none): its node, or 0.
CellRef Store_AddSavedFormField(SavedFormList* list, CellRef form, const char* name,
                                int32_t name_length, const char* value, int32_t value_length);

// Parses one file's text into the list: 1 when the whole text was read,
// else 0 with the forms read so far kept; *out_reason (may be null) gets a
// SAVED_FORM_PARSE_* value. `charset` is not used.
int Store_ParseSearchEngineFile(SavedFormList* list, const char* text, int32_t length,
                                int32_t charset, int32_t* out_reason = nullptr);

// Iteration in list order. First answers a new iterator, or null for an
// empty list or no memory; Next answers 1 with the next form's words, 0 at
// the end.
SavedFormIter* Store_FirstSavedForm(SavedFormList* list);
int Store_NextSavedForm(SavedFormIter* iter);
void Store_FreeSavedFormIter(SavedFormIter* iter);

// The request for a user's text (in `text_charset`): *out_url gets a new
// atom (one reference for the caller); *out_body is cleared first and gets
// a body (one reference) for POST only. SAVED_FORM_OK, _FAILED or
// _NO_MEMORY; on failure nothing is left made.
int32_t Store_BuildSubmission(SavedFormList* list, CellRef form, const char* text, int32_t length,
                              int32_t text_charset, StrAtom* out_url, PostBody** out_body);

// The charset a submission is sent with when the caller has none: UTF-8
// when the engine's default-encoding setting (0-15) is set, else -1.
int32_t Store_SubmissionCharset(const EngineInstance* engine);

// Loads a built request into the view's top frame with the load flags.
// A charset of -1 becomes Store_SubmissionCharset. SAVED_FORM_OK, _FAILED
// (no frame, an unknown scheme) or _NO_MEMORY. The caller keeps its
// references to the URL, the referrer and the body.
int32_t Store_SubmitSavedForm(EngineInstance* engine, EngineView* view, int32_t method, StrAtom url,
                              StrAtom referrer, int32_t charset, PostBody* body, uint32_t flags);
