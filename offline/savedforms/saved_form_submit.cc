// Building a saved form's request for a user's text, and loading it.
#include <cstring>

#include "base/cs_names.h"
#include "base/mem.h"
#include "base/strings_convert.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/post_body.h"
#include "net/url.h"
#include "offline/savedforms/saved_forms.h"
#include "offline/savedforms/saved_forms_internal.h"

namespace {

// The default-encoding setting's sixteen values all send UTF-8.
constexpr int32_t kLanguageSets = 16;

// A text made ready for the form charset: converted when the target is a
// charset of its own that differs from the text's, else copied; a text the
// conversion fails on is kept as written. Null when out of memory.
StrBuf Convert(const char* bytes, int32_t length, int32_t to, int32_t from) {
  // An empty text still gives a buffer, so callers can take null to mean out of memory and nothing
  // else.
  StrBuf out = Str_BufFromBytes("", 0);
  if (!out) return nullptr;
  if (length <= 0) return out;
  StrBuilder b;
  Str_BuilderBegin(out, &b);
  // A zero here means "not converted", whether conversion was not wanted or did not work; both
  // then go to the plain copy below.
  int ok = to != -1 && to != from
               ? Str_BuilderAppendConverted(out, &b, bytes, length, to, from, nullptr)
               : 0;
  if (!ok) ok = Str_BuilderAppendBytes(out, &b, bytes, length);
  // The builder is ended on failure too, before the buffer it works on is freed.
  Str_BuilderEnd(out, &b);
  if (!ok) {
    Mem_FreeBuffer(out);
    return nullptr;
  }
  return out;
}

StrBuf ConvertBuf(StrBuf text, int32_t to, int32_t from) {
  const int32_t length = Str_BufLength(text);
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  StrBuf out = Convert(bytes, length, to, from);
  Mem_UnlockBuffer(text);
  return out;
}

// Adds one field, name and value already converted (value null: none).
int32_t AddField(PostBody* body, StrBuf name, StrBuf value) {
  const char* n = static_cast<const char*>(Mem_LockBuffer(name));
  // A field without a value is sent as an empty text of length 0, which is how GET gets its
  // "name=".
  const char* v = value ? static_cast<const char*>(Mem_LockBuffer(value)) : "";
  const int r =
      Http_AddPostField(body, n, Str_BufLength(name), v, value ? Str_BufLength(value) : 0);
  if (value) Mem_UnlockBuffer(value);
  Mem_UnlockBuffer(name);
  return r == 0 ? SAVED_FORM_OK : SAVED_FORM_NO_MEMORY;
}

// The fields of the form into a body of the encoding. GET stops at the
// first field without a name and sends valueless fields as "name=";
// POST passes both over.
int32_t FillBody(const SavedFormList* list, CellRef form, const SavedFormRecord& f,
                 const char* text, int32_t length, int32_t text_charset, bool get, PostBody* body) {
  // The target charset is the form's for every part, but the sources differ: names and stored
  // values are in the form's source charset, the user's text in the charset the caller gave.
  const int32_t to = f.charset;
  for (CellRef node = Coll_TreeLinks(&list->tree, form)->first_child; node != 0;
       node = Coll_TreeLinks(&list->tree, node)->next) {
    const SavedFormField field = SavedForms_ReadNode<SavedFormField>(list, node);
    if (!field.name) {
      if (get) break;
      continue;
    }
    if (!get && !field.user_text && !field.value) continue;
    StrBuf name = ConvertBuf(field.name, to, f.source_charset);
    StrBuf value = nullptr;
    // The field marked for the user's text takes that text even when it also has a stored value.
    if (field.user_text)
      value = Convert(text, length, to, text_charset);
    else if (field.value)
      value = ConvertBuf(field.value, to, f.source_charset);
    // A null value is fine only where the field has none; anywhere else it means the conversion
    // ran out of memory.
    const bool made = name && (value || (!field.user_text && !field.value));
    const int32_t r = made ? AddField(body, name, value) : SAVED_FORM_NO_MEMORY;
    // Both buffers are freed before the result is looked at, so the early return leaves nothing
    // behind.
    Mem_FreeBuffer(name);
    Mem_FreeBuffer(value);
    if (r != SAVED_FORM_OK) return r;
  }
  return SAVED_FORM_OK;
}

// The URL text through the URL escaper in the form charset, as an atom.
int32_t EscapedAtom(const char* text, int32_t length, int32_t charset, StrAtom* out) {
  // The first call has no output and only measures; the second writes into a block of that size.
  // At least one byte is asked for, so a null block can only mean out of memory.
  const int32_t room = Url_EscapeText(nullptr, text, length, charset);
  char* escaped = static_cast<char*>(Mem_Alloc(room > 0 ? room : 1));
  if (!escaped) return SAVED_FORM_NO_MEMORY;
  const int32_t n = Url_EscapeText(escaped, text, length, charset);
  *out = Str_AtomFromBytes(escaped, n);
  Mem_Free(escaped);
  return *out ? SAVED_FORM_OK : SAVED_FORM_NO_MEMORY;
}

// GET: the action, "?" and the fields, URL-encoded as a form body would be.
int32_t BuildQueryUrl(const SavedFormList* list, CellRef form, const SavedFormRecord& f,
                      const char* text, int32_t length, int32_t text_charset, StrAtom* out) {
  // The query is always URL-encoded, whatever encoding the form names; that one counts only for
  // POST.
  PostBody* fields = Http_NewPostBody(POST_KIND_FIELDS, POST_URL_ENCODED);
  if (!fields) return SAVED_FORM_NO_MEMORY;
  int32_t r = FillBody(list, form, f, text, length, text_charset, true, fields);
  MemHandle query = nullptr;
  int32_t query_length = 0;
  if (r == SAVED_FORM_OK && Http_FlattenPostBody(fields, &query, &query_length) != 0)
    r = SAVED_FORM_NO_MEMORY;
  Http_ReleasePostBody(fields);
  StrBuf whole = nullptr;
  if (r == SAVED_FORM_OK) {
    whole = Str_BufFromBytes(Str_AtomText(f.action), Str_AtomLength(f.action));
    const char* q = static_cast<const char*>(Mem_LockBuffer(query));
    if (!whole || !Str_BufAppendBytes(whole, "?", 1) || !Str_BufAppendBytes(whole, q, query_length))
      r = SAVED_FORM_NO_MEMORY;
    Mem_UnlockBuffer(query);
  }
  Mem_FreeBuffer(query);
  if (r == SAVED_FORM_OK) {
    r = EscapedAtom(static_cast<const char*>(Mem_LockBuffer(whole)), Str_BufLength(whole),
                    f.charset, out);
    Mem_UnlockBuffer(whole);
  }
  Mem_FreeBuffer(whole);
  return r;
}

}  // namespace

// Turns a stored form and the user's text into what a load needs. GET puts the fields into the
// URL, POST puts them into a body, and any other method gives the escaped action alone. Both
// outputs are cleared first and set only at the end, so after a failure the caller has nothing to
// release.
int32_t Store_BuildSubmission(SavedFormList* list, CellRef form, const char* text, int32_t length,
                              int32_t text_charset, StrAtom* out_url, PostBody** out_body) {
  *out_url = nullptr;
  if (out_body) *out_body = nullptr;
  if (!list || !form || !list->tree.root) return SAVED_FORM_FAILED;
  SavedFormRecord f = SavedForms_ReadNode<SavedFormRecord>(list, form);
  if (!f.action) return SAVED_FORM_FAILED;
  // A charset of -1 means the form has none of its own. Taking over the text's charset makes
  // source and target equal, so the user's text is copied unconverted. Only the local copy of the
  // record changes.
  if (f.charset == -1) f.charset = text_charset;
  if (!text) length = 0;
  if (f.method == SAVED_FORM_GET)
    return BuildQueryUrl(list, form, f, text, length, text_charset, out_url);
  StrAtom url = nullptr;
  int32_t r = EscapedAtom(Str_AtomText(f.action), Str_AtomLength(f.action), f.charset, &url);
  if (r != SAVED_FORM_OK || f.method != SAVED_FORM_POST) {
    *out_url = url;
    return r;
  }
  // A POST needs out_body: without it no body is made and the call ends with SAVED_FORM_NO_MEMORY.
  PostBody* body = out_body ? Http_NewPostBody(POST_KIND_FIELDS, uint32_t(f.encoding)) : nullptr;
  r = body ? FillBody(list, form, f, text, length, text_charset, false, body)
           : SAVED_FORM_NO_MEMORY;
  if (r != SAVED_FORM_OK) {
    if (body) Http_ReleasePostBody(body);
    Str_AtomRelease(url);
    return r;
  }
  *out_url = url;
  *out_body = body;
  return SAVED_FORM_OK;
}

int32_t Store_SubmissionCharset(const EngineInstance* engine) {
  const int32_t set = engine ? engine->derived.script_group : -1;
  // Groups 0 to 15 give UTF-8. A missing engine or a group outside that range gives -1, which
  // stands for no known charset.
  return set >= 0 && set < kLanguageSets ? int32_t{CS_UTF8} : -1;
}

int32_t Store_SubmitSavedForm(EngineInstance* engine, EngineView* view, int32_t method, StrAtom url,
                              StrAtom referrer, int32_t charset, PostBody* body, uint32_t flags) {
  FrameRecord* frame = view ? view->root : nullptr;
  if (!engine || !frame || !url) return SAVED_FORM_FAILED;
  if (charset == -1) charset = Store_SubmissionCharset(engine);
  LoaderContext* loader = &engine->loader_context;
  // A URL whose scheme has no handler is refused before a request is set up, so there is nothing
  // to free yet.
  if (!Load_FindSchemeHandler(loader, url, -1)) return SAVED_FORM_FAILED;
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  const int32_t made =
      Load_InitRequest(&request, loader, flags, method, referrer, url, charset, nullptr);
  if (made != 0) return made == SAVED_FORM_NO_MEMORY ? SAVED_FORM_NO_MEMORY : SAVED_FORM_FAILED;
  // A body handed in with another method is not attached. From here on each way out frees the
  // request.
  if (method == SAVED_FORM_POST && body && !Load_SetRequestBody(&request, body)) {
    Load_FreeRequest(&request);
    return SAVED_FORM_NO_MEMORY;
  }
  const int posted = Frm_LoadRequest(frame, nullptr, &request, 0);
  Load_FreeRequest(&request);
  return posted ? SAVED_FORM_OK : SAVED_FORM_NO_MEMORY;
}
