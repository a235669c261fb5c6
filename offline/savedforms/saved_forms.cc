// The saved-form list and the ".src" parser.
#include "offline/savedforms/saved_forms.h"

#include <cstring>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/mem.h"
#include "base/stream.h"
#include "markup/tokenizer.h"
#include "offline/savedforms/saved_forms_internal.h"

namespace {

constexpr int32_t kRootPayload = 1;

// Keeps "no text" apart from "empty text": null bytes give null, while non-null bytes with a
// length of 0 or less still ask for an empty buffer.
StrBuf CopyText(const char* bytes, int32_t length) {
  return bytes ? Str_BufFromBytes(bytes, length < 0 ? 0 : length) : nullptr;
}

// Frees the texts of one node of the list (the root holds none).
void FreeNodeTexts(TreeStore* tree, CellRef node, void* context) {
  // A payload carries no mark of its type, so depth decides: a child of the root is a form,
  // anything deeper is a field. Nesting another kind of node would make this read the wrong
  // struct.
  auto* list = static_cast<SavedFormList*>(context);
  const CellRef parent = Coll_TreeLinks(tree, node)->parent;
  if (parent == 0) return;
  if (parent == tree->root) {
    SavedFormRecord form = SavedForms_ReadNode<SavedFormRecord>(list, node);
    Store_FreeFormDesc(&form);
  } else {
    SavedFormField field = SavedForms_ReadNode<SavedFormField>(list, node);
    Mem_FreeBuffer(field.name);
    Mem_FreeBuffer(field.value);
  }
}

// ---- The parser ----

struct Span {
  const char* data;
  int32_t length;
};

// The attributes a tag of the file can carry.
struct TagAttrs {
  // A null data pointer means the tag lacks the attribute. An attribute written without a value
  // gets a non-null empty span. The spans point into the token's bytes, so they must be copied to
  // be kept.
  Span name, url, method, enctype, charset, src_charset, value;
  bool has_value;
};

bool Is(Span s, const char* text) {
  return Str_SpanEqualsCStrNoCase(s.data, s.length, text);
}

void ReadAttributes(const MarkupToken& token, TagAttrs* out) {
  *out = TagAttrs{};
  XmlAttrScan scan = {
      {reinterpret_cast<const char*>(token.data.data), token.data.length, nullptr, 0}, nullptr, 0};
  uint32_t flags = 0;
  int32_t code = 0;
  while (scan.scan.rest_length > 0) {
    // Any other answer ends the scan, and the attributes read before it stay in use.
    if (Xml_ScanAttribute(&scan, 1, 0, &flags, &code) != XML_STEP_TOKEN) return;
    if (scan.name_length <= 0) return;  // only white space was left
    const Span name = {scan.name, scan.name_length};
    const Span value = {scan.scan.token ? scan.scan.token : "",
                        scan.scan.token ? scan.scan.token_length : 0};
    const bool given = scan.scan.token != nullptr;
    if (Is(name, "name"))
      out->name = value;
    else if (Is(name, "url"))
      out->url = value;
    else if (Is(name, "method"))
      out->method = value;
    else if (Is(name, "enctype"))
      out->enctype = value;
    else if (Is(name, "charset"))
      out->charset = value;
    else if (Is(name, "SrcCharset"))
      out->src_charset = value;
    else if (Is(name, "value")) {
      out->value = value;
      out->has_value = given;
    }
  }
}

// The id of a charset name, or -1 when the name is not known.
int32_t FindCharset(Span name) {
  // The length test also covers an attribute that was absent, whose span has null data.
  const CharsetInfo* info = name.length > 0 ? Cs_FindCharset(name.data, name.length) : nullptr;
  return info ? int32_t(info->id) : -1;
}

struct ParseState {
  PipeSink sink;        // first: the pump hands the writer this record
  SavedFormList* list;  // where the forms go
  CellRef open;         // the saved form a site start opened, 0 none
  int32_t reason;       // SAVED_FORM_PARSE_* once stopped
};

enum : int { kGoOn = 0, kStop = 2 };

// Records the reason before stopping, since the pump's own result does not carry it to
// Store_ParseSearchEngineFile.
int Stop(ParseState* s, int32_t reason) {
  s->reason = reason;
  return kStop;
}

int OpenSite(ParseState* s, const TagAttrs& a) {
  // The first form is already in the list and stays there; only the nested one is refused.
  if (s->open) return Stop(s, SAVED_FORM_PARSE_MALFORMED);
  SavedFormRecord desc;
  Store_InitFormDesc(&desc, 0);
  // A null copy counts as a failure only when the tag had a name; a site without one is accepted.
  if (a.name.data && !(desc.name = CopyText(a.name.data, a.name.length)))
    return Stop(s, SAVED_FORM_PARSE_MALFORMED);
  const int32_t source = FindCharset(a.src_charset);
  // A missing or unknown charset name leaves the default of 0.
  if (source >= 0) desc.source_charset = source;
  // On success the list owns desc.name, so desc must not be freed after this. On failure it is
  // still ours and is freed below.
  s->open = Store_AddSavedForm(s->list, &desc);
  if (!s->open) {
    Store_FreeFormDesc(&desc);
    return Stop(s, SAVED_FORM_PARSE_MALFORMED);
  }
  return kGoOn;
}

// Works on a copy of the form's words and writes it back once at the end, so an early stop leaves
// the stored form as it was.
int SetAction(ParseState* s, const TagAttrs& a) {
  SavedFormRecord form = SavedForms_ReadNode<SavedFormRecord>(s->list, s->open);
  if (a.url.data) {
    StrAtom url = Str_AtomFromBytes(a.url.data, a.url.length);
    if (!url) return Stop(s, SAVED_FORM_PARSE_MALFORMED);
    // The new atom exists before the old one is released. No return lies between here and the
    // write back, so the node is not left holding a released atom.
    if (form.action) Str_AtomRelease(form.action);
    form.action = url;
  }
  // Unlisted words change nothing: method='put' on a fresh form stays 1 (GET), while
  // enctype='multipart' gives 4. A second action tag likewise keeps whatever it does not set.
  if (Is(a.method, "GET"))
    form.method = SAVED_FORM_GET;
  else if (Is(a.method, "POST"))
    form.method = SAVED_FORM_POST;
  if (Is(a.enctype, "URLEncoding"))
    form.encoding = SAVED_FORM_URL_ENCODED;
  else if (Is(a.enctype, "Text"))
    form.encoding = SAVED_FORM_TEXT;
  else if (Is(a.enctype, "Multipart"))
    form.encoding = SAVED_FORM_MULTIPART;
  SavedForms_WriteNode(s->list, s->open, form);
  return kGoOn;
}

int AddQuery(ParseState* s, const TagAttrs& a) {
  const CellRef field =
      Store_AddSavedFormField(s->list, s->open, a.name.data, a.name.length, nullptr, 0);
  if (!field) return Stop(s, SAVED_FORM_PARSE_MALFORMED);
  // Store_AddSavedFormField makes only fixed fields, so the mark for the user's text is set in a
  // second step.
  SavedFormField f = SavedForms_ReadNode<SavedFormField>(s->list, field);
  f.user_text = 1;
  SavedForms_WriteNode(s->list, field, f);
  const int32_t charset = FindCharset(a.charset);
  // The charset belongs to the whole form, not to this field: with several query tags, the last
  // known name wins. For example, charset="utf-8" stores 31 in the form.
  if (charset >= 0) {
    SavedFormRecord form = SavedForms_ReadNode<SavedFormRecord>(s->list, s->open);
    form.charset = charset;
    SavedForms_WriteNode(s->list, s->open, form);
  }
  return kGoOn;
}

// A bare or missing "value" is stored as null, and CopyText then ignores the length.
int AddInput(ParseState* s, const TagAttrs& a) {
  const CellRef field =
      Store_AddSavedFormField(s->list, s->open, a.name.data, a.name.length,
                              a.has_value ? a.value.data : nullptr, a.value.length);
  return field ? kGoOn : Stop(s, SAVED_FORM_PARSE_MALFORMED);
}

int WriteToken(PipeSink* sink, const FilterToken* head, void*) {
  // Valid only while sink is the first member of ParseState.
  auto* s = reinterpret_cast<ParseState*>(sink);
  const auto* token = reinterpret_cast<const MarkupToken*>(head);
  const int32_t kind = head->kind;
  if (kind != XML_TOKEN_START_TAG && kind != XML_TOKEN_END_TAG && kind != XML_TOKEN_EMPTY_TAG)
    return kGoOn;
  const Span name = {reinterpret_cast<const char*>(token->name.data), token->name.length};
  // Comes before the end tag case, so "</>" stops the parse as well.
  if (name.length <= 0) return Stop(s, SAVED_FORM_PARSE_MALFORMED);
  if (kind == XML_TOKEN_END_TAG) {
    // Only forgets the node, as the form joined the list when it was opened. A stray </site>
    // therefore does nothing, and other end tags are ignored.
    if (Is(name, "site")) s->open = 0;
    return kGoOn;
  }
  const bool site = Is(name, "site");
  const bool action = Is(name, "action"), query = Is(name, "query"), input = Is(name, "input");
  if (!site && !action && !query && !input) return kGoOn;
  TagAttrs attrs;
  ReadAttributes(*token, &attrs);
  if (site) return OpenSite(s, attrs);
  // Tested after the site case, because a site tag is the one tag allowed while nothing is open.
  // "<site name=z></site><input name=a value=b>" stops here and keeps z.
  if (!s->open) return Stop(s, SAVED_FORM_PARSE_OUTSIDE_SITE);
  if (action) return SetAction(s, attrs);
  return query ? AddQuery(s, attrs) : AddInput(s, attrs);
}

}  // namespace

// ---- The list ----

int Store_InitFormList(SavedFormList* list) {
  if (!Coll_TreeInit(&list->tree)) return 0;
  const CellRef root = Coll_TreeNewNodeZeroed(&list->tree, kRootPayload);
  if (!root) {
    Coll_TreeTerm(&list->tree);
    return 0;
  }
  // Forms hang below this root, and a root of 0 is how the other functions recognise a list that
  // is not set up.
  Coll_TreeSetRoot(&list->tree, root);
  return 1;
}

void Store_ClearFormList(SavedFormList* list) {
  // The texts are released through the callback while the payloads can still be read. The root
  // test lets a second clear skip this walk.
  if (list->tree.root) Coll_TreeFreeSubtreeWith(&list->tree, list->tree.root, FreeNodeTexts, list);
  Coll_TreeTerm(&list->tree);
}

void Store_InitFormDesc(SavedFormRecord* desc, int32_t charset) {
  *desc = {nullptr, nullptr, charset, charset, SAVED_FORM_GET, SAVED_FORM_URL_ENCODED};
}

void Store_FreeFormDesc(SavedFormRecord* desc) {
  Mem_FreeBuffer(desc->name);
  if (desc->action) Str_AtomRelease(desc->action);
  *desc = {};
}

CellRef Store_AddSavedForm(SavedFormList* list, const SavedFormRecord* desc) {
  if (!list->tree.root) return 0;
  const CellRef node = Coll_TreeNewNode(&list->tree, int32_t(sizeof(SavedFormRecord)));
  if (!node) return 0;
  // Copies the pointers, not the texts: from here the node owns the name and the action, and the
  // caller must not free them.
  SavedForms_WriteNode(list, node, *desc);
  Coll_TreeInsertBefore(&list->tree, list->tree.root, 0, node);
  return node;
}

CellRef Store_AddSavedFormField(SavedFormList* list, CellRef form, const char* name,
                                int32_t name_length, const char* value, int32_t value_length) {
  if (!form) return 0;
  SavedFormField field = {CopyText(name, name_length), CopyText(value, value_length), 0};
  CellRef node = 0;
  // A null copy is a failure only if a text was passed in. When a copy fails, node stays 0, so the
  // cleanup below serves both that case and a failed node allocation.
  if ((!name || field.name) && (!value || field.value))
    node = Coll_TreeNewNode(&list->tree, int32_t(sizeof(SavedFormField)));
  if (!node) {
    Mem_FreeBuffer(field.name);
    Mem_FreeBuffer(field.value);
    return 0;
  }
  SavedForms_WriteNode(list, node, field);
  Coll_TreeInsertBefore(&list->tree, form, 0, node);
  return node;
}

int Store_ParseSearchEngineFile(SavedFormList* list, const char* text, int32_t length, int32_t,
                                int32_t* out_reason) {
  MarkupTokenizerClass tokenizer_class;
  Xml_TokenizerInit(&tokenizer_class);
  MarkupTokenizer tokenizer{};
  SinkWriter writer;
  Strm_InitWriter(&writer, WriteToken);
  ParseState state{};
  state.list = list;
  // Doubles as "nobody has stopped yet" while the pump runs.
  state.reason = SAVED_FORM_PARSE_DONE;
  Strm_InitSink(&state.sink, &writer);
  int done = 0;
  if (list->tree.root && Strm_InitFilter(&tokenizer.base, &tokenizer_class.base)) {
    Pump pump;
    Strm_InitPump(&pump, &tokenizer.base, &state.sink, nullptr);
    // A null text or a length of 0 or less becomes an empty source, which counts as fully read and
    // answers 1.
    PipeSource source;
    // The tokenizer only reads the bytes.
    Strm_InitSource(&source, reinterpret_cast<uint8_t*>(const_cast<char*>(text)),
                    text && length > 0 ? length : 0, 0, 1);
    done =
        Strm_RunPump(&pump, &source, -1) == STRM_PUMP_DONE && state.reason == SAVED_FORM_PARSE_DONE;
    // The pump can fail without WriteToken having given a reason; this keeps a result of 0 from
    // being reported as DONE.
    if (!done && state.reason == SAVED_FORM_PARSE_DONE) state.reason = SAVED_FORM_PARSE_MALFORMED;
    Strm_TermPump(&pump);
    Strm_TermFilter(&tokenizer.base);
  } else {
    state.reason = SAVED_FORM_PARSE_MALFORMED;
  }
  // Set up before the branch, so these are torn down on both paths, unlike the pump and the
  // filter.
  Strm_TermSink(&state.sink);
  Strm_TermWriter(&writer);
  Xml_TokenizerRelease(&tokenizer);
  if (out_reason) *out_reason = state.reason;
  return done ? 1 : 0;
}

// ---- Iteration ----

SavedFormIter* Store_FirstSavedForm(SavedFormList* list) {
  const CellRef first =
      list->tree.root ? Coll_TreeLinks(&list->tree, list->tree.root)->first_child : 0;
  if (!first) return nullptr;
  auto* iter = static_cast<SavedFormIter*>(Mem_Alloc(int32_t(sizeof(SavedFormIter))));
  if (!iter) return nullptr;
  // Copies the words only; the iterator must not be used once the list is cleared.
  iter->form = SavedForms_ReadNode<SavedFormRecord>(list, first);
  iter->list = list;
  iter->current = first;
  return iter;
}

int Store_NextSavedForm(SavedFormIter* iter) {
  if (!iter || !iter->current) return 0;
  const CellRef next = Coll_TreeLinks(&iter->list->tree, iter->current)->next;
  // At the end, current and form stay on the last form, so further calls answer 0 again.
  if (!next) return 0;
  iter->current = next;
  iter->form = SavedForms_ReadNode<SavedFormRecord>(iter->list, next);
  return 1;
}

void Store_FreeSavedFormIter(SavedFormIter* iter) {
  // Frees the iterator alone; calling Store_FreeFormDesc on its form would release texts the list
  // still holds.
  if (iter) Mem_Free(iter);
}
