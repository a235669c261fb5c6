// Element property bodies.
#include "bindings/element_props.h"

#include <cstring>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_text.h"
#include "base/mem.h"
#include "base/num_format.h"
#include "bindings/collections.h"
#include "bindings/modules.h"
#include "bindings/script_host.h"
#include "bindings/window.h"
#include "bindings/wrappers.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "html/frame_documents.h"
#include "html/html_frames.h"
#include "html/html_layout.h"
#include "markup/attr_decode.h"
#include "markup/attr_values.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "net/url.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/number.h"
#include "script/runtime.h"

namespace {

// ---- Small helpers ----

// The text of a movable block (a StrBuf, an atom's text, a script string, the
// document's text store), locked while it is copied: any allocation may move
// an unlocked block.
class LockedText {
 public:
  LockedText(MemHandle handle, int32_t skip, int32_t length)
      : handle_(handle), length_(length) {
    text_ = handle != nullptr ? static_cast<const char*>(Mem_LockBuffer(handle)) + skip : "";
  }
  ~LockedText() {
    if (handle_ != nullptr) Mem_UnlockBuffer(handle_);
  }
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;
  const char* text() const { return text_; }
  int32_t length() const { return length_; }

 private:
  MemHandle handle_;
  const char* text_;
  int32_t length_;
};

LockedText BufText(StrBuf buf) { return LockedText(buf, 0, buf != nullptr ? Str_BufLength(buf) : 0); }
LockedText AtomText(StrAtom atom) {
  return LockedText(atom, int32_t(sizeof(StrAtomBlock)), atom != nullptr ? Str_AtomLength(atom) : 0);
}
LockedText StringText(ScriptString string) {
  return LockedText(string, JS_STRING_HEADER, Js_StringLength(string));
}
// A span of the document's text store (an offset of -1: no value).
LockedText SpanText(DomTree* tree, int32_t offset, int32_t length) {
  if (offset < 0) return LockedText(nullptr, 0, 0);
  return LockedText(tree->textBuffer, offset, length);
}

bool IsGet(int get) { return get == BIND_MODE_GET; }

// A new string value (unowned until the caller copies it); false after
// ending the script.
bool NewStringValue(ScriptContext* context, JsValue* out, const char* text, int32_t length) {
  ScriptString string = Js_NewString(text, length);
  if (string == nullptr) {
    *out = Js_Undefined();
    Js_AbortScript(context);
    return false;
  }
  Js_MakeStringValue(out, string);
  return true;
}

// The empty string value: the environment's own, borrowed.
bool EmptyStringValue(PageScriptEnv* env, ScriptContext* context, JsValue* out) {
  if (env != nullptr && env->empty_string != nullptr) {
    out->tag = JS_TAG_STRING;
    out->word = 0;
    out->string = env->empty_string;
    return true;
  }
  return NewStringValue(context, out, "", 0);
}

// A value converted to a script string (one reference, the caller's); null
// after ending the script.
ScriptString StringOf(ScriptContext* context, const JsValue* value) {
  ScriptString string = Js_ValueToString(value);
  if (string == nullptr) Js_AbortScript(context);
  return string;
}

// A value's text as a fixed block (NUL-terminated; Mem_Free it) with its
// length, or null after ending the script. Fixed blocks never move, so the
// text may be handed to calls that allocate.
char* FixedTextOf(ScriptContext* context, const JsValue* value, int32_t* length) {
  ScriptString string = StringOf(context, value);
  if (string == nullptr) return nullptr;
  const int32_t n = Js_StringLength(string);
  char* text = static_cast<char*>(Mem_Alloc(n + 1));
  if (text != nullptr) {
    std::memcpy(text, Js_StringText(string), size_t(n));
    text[n] = 0;
    *length = n;
  }
  Js_AddStringRef(string, -1);
  if (text == nullptr) Js_AbortScript(context);
  return text;
}

// The object's document and node; false when the frame holds no document or
// the object has no node.
bool NodeOf(ScriptContext* context, JsObject object, DocumentRecord** document, CellRef* node) {
  return Bind_ObjectDocumentAndNode(context->runtime, object, document, node) && *node != 0;
}

// Marks the native call to run again while the document's parser changes
// the node; true when it did.
bool WaitWhileBusy(ScriptContext* context, DocumentRecord* document, CellRef node) {
  if (!Bind_IsDocumentBusy(document, node)) return false;
  Js_SuspendNative(context);
  return true;
}

// The vocabulary id of an element's name (VOCAB_UNKNOWN for other nodes).
int32_t VocabularyOf(DomTree* tree, CellRef node) {
  const uint32_t kind = Doc_NodeKind(tree, node);
  if (kind != DOM_KIND_ELEMENT && kind != DOM_KIND_NAMED) return VOCAB_UNKNOWN;
  const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, node));
  return payload->name.vocabulary != nullptr ? payload->name.vocabulary->id : VOCAB_UNKNOWN;
}

bool IsHtmlVocabulary(int32_t vocabulary) {
  return vocabulary == VOCAB_HTML || vocabulary == VOCAB_XHTML;
}

// The HTML attribute record of a name, when the element is of an HTML
// vocabulary and the vocabulary knows the name; else null.
const HtmlAttrRecord* KnownAttr(DomTree* tree, CellRef node, const char* name, int32_t length,
                                int32_t* vocabulary) {
  *vocabulary = VocabularyOf(tree, node);
  if (!IsHtmlVocabulary(*vocabulary)) return nullptr;
  const HtmlAttrRecord* attr = Doc_LookupHtmlAttr(name, length);
  return attr != nullptr && Doc_NameId(attr) >= 0 ? attr : nullptr;
}

// The text of an Attr's value (borrowed: valid until the heap allocates),
// or null when the element has no such attribute.
ScriptString AttrValueString(PageScriptEnv* env, ScriptContext* context, JsObject element,
                             const char* name, int32_t length) {
  const JsObject attr = Bind_FindAttrObject(env, context, element, name, length);
  if (attr == 0) return nullptr;
  WrapperTable* table = Bind_ObjectTable(context->runtime, attr);
  const CellRef ref = Bind_ObjectWrapper(context->runtime, attr);
  if (table == nullptr || ref == 0) return nullptr;
  return reinterpret_cast<ScriptString>(Bind_WrapperAt(table, ref)->keyC);
}

// Stores a text into the element's Attr (made when absent): 1, or 0 after
// ending the script.
int StoreAttrText(PageScriptEnv* env, ScriptContext* context, JsObject element, const char* name,
                  int32_t length, const char* text, int32_t text_length) {
  return Bind_AddAttrObject(env, context, element, name, length, text, text_length) != 0;
}

// Sets (or with a null text removes) the document attribute of that name
// when the element's vocabulary knows it, so that layout, forms and
// navigation see the write. Refusals and a busy tree leave the document as
// it was.
void MirrorToDocument(PageScriptEnv* env, ScriptContext* context, JsObject element,
                      const char* name, int32_t length, const char* text, int32_t text_length) {
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!NodeOf(context, element, &document, &node)) return;
  int32_t vocabulary = VOCAB_UNKNOWN;
  const HtmlAttrRecord* attr = KnownAttr(&document->tree, node, name, length, &vocabulary);
  if (attr == nullptr) return;
  if (text != nullptr) {
    Bind_SetDomAttr(env, context, element, vocabulary, attr, text, text_length);
  } else {
    Bind_RemoveDomAttr(env, context, element, vocabulary, attr);
  }
}

// A put through the Attr objects, mirrored to the document when
// `mirror`. 1, or 0 after ending the script.
int PutAttr(PageScriptEnv* env, ScriptContext* context, JsObject element, const char* name,
            int32_t length, const JsValue* value, bool mirror) {
  int32_t n = 0;
  char* text = FixedTextOf(context, value, &n);
  if (text == nullptr) return 0;
  int done = StoreAttrText(env, context, element, name, length, text, n);
  if (done && mirror) MirrorToDocument(env, context, element, name, length, text, n);
  Mem_Free(text);
  return done;
}

// The NameRef of a vocabulary's attribute record.
bool AttrName(DomTree* tree, int32_t vocabulary, const HtmlAttrRecord* attr, NameRef* out) {
  const Vocabulary* v = tree->settings != nullptr
                            ? Doc_FindVocabulary(tree->settings->registry, vocabulary)
                            : nullptr;
  if (v == nullptr || attr == nullptr) return false;
  return Doc_NameRefInitIndexed(out, v, attr) != 0;
}

// What a document attribute call's result means for the script: 0 and -10
// are fine, -2 waits, -8 is a refusal the page sees as no change; anything
// else is lack of memory.
int32_t DocumentResult(ScriptContext* context, int32_t result) {
  switch (result) {
    case BIND_OK:
    case BIND_NO_HANDLER:
    case BIND_BAD_INPUT:
      return result;
    case BIND_WAIT:
      Js_SuspendNative(context);
      return result;
    default:
      Js_AbortScript(context);
      return result;
  }
}

// ---- Form helpers ----

struct Control {
  FormStore* store;
  CellRef record;  // the control (or form) record, 0 none
  DocumentRecord* document;
  CellRef node;
};

// The element's record in its page's form store. False when the native call
// must wait (marked); record 0 when there is none.
bool ControlOf(PageScriptEnv* env, ScriptContext* context, JsObject element, Control* out) {
  *out = {};
  if (!NodeOf(context, element, &out->document, &out->node)) return true;
  if (WaitWhileBusy(context, out->document, out->node)) return false;
  out->store = Bind_ObjectFormStore(env, element);
  if (out->store != nullptr) out->record = Form_RecordOfNode(out->store, out->node);
  return true;
}

int32_t KindOf(const Control& c) { return Form_Control(c.store, c.record)->kind; }

bool IsTextLike(int32_t kind) {
  return kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_FILE ||
         kind == FORM_KIND_TEXTAREA;
}

// The script-visible text of a StrBuf in a new string value.
bool BufValue(ScriptContext* context, JsValue* out, StrBuf buf) {
  const LockedText text = BufText(buf);
  return NewStringValue(context, out, text.text(), text.length());
}

// The option records of a select, in order.
CellRef OptionAt(const Control& c, int32_t index) {
  return Form_FindOption(c.store, c.record, 0, index);
}

// The option after `option` in the list (0 after the last): a walk over the
// options steps from one to the next instead of counting from the first.
CellRef NextOption(const Control& c, CellRef option) {
  return Form_FindOption(c.store, 0, option, 1);
}

const HtmlAttrRecord* HtmlAttr(int32_t id) {
  return Doc_HtmlAttrInfoAt(0, 0, nullptr, id);
}

// The vocabulary of the element (HTML when it has none of its own).
int32_t ElementVocabulary(ScriptContext* context, JsObject element) {
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!NodeOf(context, element, &document, &node)) return VOCAB_HTML;
  const int32_t vocabulary = VocabularyOf(&document->tree, node);
  return IsHtmlVocabulary(vocabulary) ? vocabulary : VOCAB_HTML;
}

// The page allows scripts to choose a file control's upload only when the
// page itself was read from a local file.
bool PageMaySetFileValue(ScriptContext* context, JsObject element) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, element);
  StrAtom url = frame != nullptr ? Frm_GetDocumentUrl(frame) : nullptr;
  return url != nullptr && Str_SpanStartsWithCStrNoCase(Str_AtomText(url), Str_AtomLength(url),
                                                        "file:");
}

// The base a URL attribute is resolved against and the scheme registry: the
// document's base (its BASE element's, else its own URL; with `own_url`
// always its own) and the layout's registry, else the engine's.
void ResolutionContext(PageScriptEnv* env, FrameRecord* frame, bool own_url, StrAtom* base,
                       const SchemeRegistry** schemes) {
  *base = Frm_GetDocumentUrl(frame);
  *schemes = nullptr;
  if (HtmlLayoutState* state = Html_StateOfFrame(frame)) {
    *schemes = state->page.schemes;
    if (!own_url && state->page.base_url != nullptr) *base = state->page.base_url;
  }
  if (*schemes == nullptr && env != nullptr && env->host != nullptr && env->host->engine != nullptr)
    *schemes = &env->host->engine->schemes;
}

// ---- Character data ----

// The byte offset of character `count` of a text, or -1 when the text is
// shorter. Characters are read in `charset` (bytes when none is known).
int32_t ByteOffsetOfChar(const char* text, int32_t length, int32_t charset, int32_t count) {
  int32_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (at >= length) return -1;
    int32_t step = charset >= 0 ? Cs_CharLength(reinterpret_cast<const uint8_t*>(text + at),
                                                length - at, charset)
                                : 1;
    if (step <= 0) step = 1;
    at += step;
    if (at > length) at = length;
  }
  return at;
}

}  // namespace

// ---- Element services ----

int Bind_IsDocumentBusy(DocumentRecord* document, CellRef node) {
  if (document == nullptr) return 0;
  return Doc_IsNodeBusy(document, node != 0 ? node : document->tree.store.root);
}

FormStore* Bind_ObjectFormStore(PageScriptEnv* env, JsObject object) {
  if (env == nullptr) return nullptr;
  FrameRecord* frame = Bind_ObjectFrame(env->runtime, object);
  return frame != nullptr ? Form_PageStore(&frame->page) : nullptr;
}

// ---- Attr values ----

int Bind_AttrValue(PageScriptEnv*, ScriptContext* context, JsObject attr, JsValue* value, int get,
                   int capitalise) {
  ScriptRuntime* runtime = context->runtime;
  WrapperTable* table = Bind_ObjectTable(runtime, attr);
  const CellRef ref = Bind_ObjectWrapper(runtime, attr);
  if (table == nullptr || ref == 0 || Bind_WrapperAt(table, ref)->kind != WRAP_ATTRIBUTE) return 0;
  if (IsGet(get)) {
    auto stored = reinterpret_cast<ScriptString>(Bind_WrapperAt(table, ref)->keyC);
    const int32_t n = stored != nullptr ? Js_StringLength(stored) : 0;
    ScriptString copy = Js_NewString(nullptr, n);
    if (copy == nullptr) {
      *value = Js_Undefined();
      Js_AbortScript(context);
      return 0;
    }
    stored = reinterpret_cast<ScriptString>(Bind_WrapperAt(table, ref)->keyC);
    char* text = Js_StringText(copy);
    if (n > 0) std::memcpy(text, Js_StringText(stored), size_t(n));
    if (capitalise && n > 0 && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    Js_MakeStringValue(value, copy);
    return 1;
  }
  ScriptString string = StringOf(context, value);
  if (string == nullptr) return 0;
  WrapperRecord* record = Bind_WrapperAt(table, ref);
  auto old = reinterpret_cast<ScriptString>(record->keyC);
  record->keyC = reinterpret_cast<uintptr_t>(string);
  if (old != nullptr) Js_AddStringRef(old, -1);
  return 1;
}

int Bind_ElementAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                     const char* name, int32_t length, JsValue* value, int get, int capitalise) {
  if (!IsGet(get)) return PutAttr(env, context, element, name, length, value, true);
  const JsObject attr = Bind_FindAttrObject(env, context, element, name, length);
  if (attr == 0) return EmptyStringValue(env, context, value);
  return Bind_AttrValue(env, context, attr, value, get, capitalise);
}

int Bind_ElementUrlAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        const char* name, JsValue* value, int get, int own_url) {
  const int32_t length = Str_Length(name);
  if (!IsGet(get)) return PutAttr(env, context, element, name, length, value, true);
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, element);
  DocumentRecord* document = nullptr;
  if (frame == nullptr || !Bind_ObjectDocument(context->runtime, element, &document)) return 1;
  StrBuf text = nullptr;
  if (ScriptString stored = AttrValueString(env, context, element, name, length)) {
    const LockedText value = StringText(stored);
    text = Str_BufFromBytes(value.text(), value.length());
  } else {
    text = Str_BufFromBytes("", 0);
  }
  if (text == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  StrAtom base = nullptr;
  const SchemeRegistry* schemes = nullptr;
  ResolutionContext(env, frame, own_url != 0, &base, &schemes);
  if (schemes == nullptr) {  // nothing to resolve with: no URL to give
    Mem_FreeBuffer(text);
    return 1;
  }
  StrAtom resolved = nullptr;
  int32_t scheme = 0;
  int32_t r = 0;
  {
    const LockedText reference = BufText(text);
    r = Url_ResolveRelative(base, reference.text(), reference.length(), schemes, &resolved, &scheme);
  }
  if (r != URL_OK || resolved == nullptr) {
    if (resolved != nullptr) Str_AtomRelease(resolved);
    if (r == URL_ERR_NO_MEMORY) {
      Mem_FreeBuffer(text);
      Js_AbortScript(context);
      return 0;
    }
    // A reference that makes no URL reads as written.
    const int done = BufValue(context, value, text);
    Mem_FreeBuffer(text);
    return done;
  }
  Mem_FreeBuffer(text);
  int done = 0;
  {
    const LockedText url = AtomText(resolved);
    done = NewStringValue(context, value, url.text(), url.length());
  }
  Str_AtomRelease(resolved);
  return done;
}

int Bind_ElementIntAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        const char* name, JsValue* value, int get) {
  const int32_t length = Str_Length(name);
  if (!IsGet(get)) return PutAttr(env, context, element, name, length, value, true);
  ScriptString stored = AttrValueString(env, context, element, name, length);
  int32_t n = 0;
  if (stored != nullptr) {
    const char* end = nullptr;
    n = Num_ParseInt(Js_StringText(stored), Js_StringLength(stored), &end, nullptr, 10, nullptr);
  }
  *value = Js_Int(n);
  return 1;
}

int Bind_ElementTrueAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                         const char* name, JsValue* value, int get) {
  const int32_t length = Str_Length(name);
  if (!IsGet(get)) {
    const JsValue flag = Js_Bool(Js_ToBoolean(value));
    return PutAttr(env, context, element, name, length, &flag, true);
  }
  ScriptString stored = AttrValueString(env, context, element, name, length);
  *value = Js_Bool(stored != nullptr && Js_StringEqualsCStringNoCase(stored, "true"));
  return 1;
}

int Bind_ElementFlagAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                         const char* name, JsValue* value, int get) {
  const int32_t length = Str_Length(name);
  const JsObject attr = Bind_FindAttrObject(env, context, element, name, length);
  if (IsGet(get)) {
    *value = Js_Bool(attr != 0);
    return 1;
  }
  if (Js_ToBoolean(value)) {
    if (attr != 0) return 1;
    if (!StoreAttrText(env, context, element, name, length, "", 0)) return 0;
    MirrorToDocument(env, context, element, name, length, "", 0);
    return 1;
  }
  if (attr != 0) Bind_RemoveAttrObject(env, context, element, name, length);
  MirrorToDocument(env, context, element, name, length, nullptr, 0);
  return 1;
}

// ---- Document attributes ----

namespace {

// An IMG, or an INPUT of type image: an element that shows its src.
bool ShowsImageSource(DomTree* tree, CellRef node) {
  const int32_t tag = Doc_HtmlTagOf(tree, node);
  if (tag == HTML_TAG_IMG) return true;
  if (tag != HTML_TAG_INPUT) return false;
  int32_t offset = -1, length = 0;
  if (!Doc_GetAttribute(tree, node, "type", 4, -1, &offset, &length) || offset < 0) return false;
  return Doc_ParseInputType(Doc_TextBase(tree) + offset, length) == DOC_INPUT_IMAGE;
}

// A script's new src of an image: resolved against the document's base URL
// and handed to the image's use, which starts loading it.
void LoadImageSource(PageScriptEnv* env, ScriptContext* context, JsObject element, CellRef node,
                     const char* text, int32_t length) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, element);
  if (frame == nullptr) return;
  StrAtom base = nullptr;
  const SchemeRegistry* schemes = nullptr;
  ResolutionContext(env, frame, false, &base, &schemes);
  StrAtom url = nullptr;
  int32_t scheme = 0;
  if (schemes != nullptr && length > 0 &&
      Url_ResolveRelative(base, text, length, schemes, &url, &scheme) != URL_OK && url != nullptr) {
    Str_AtomRelease(url);
    url = nullptr;
  }
  // An empty or unresolvable source shows the image as missing. The box
  // and the document show the new use from now on.
  const CellRef old = Html_FrameImageUse(frame, node);
  const CellRef use = Bind_SetImageSource(context, element, &frame->page, url, node, old);
  if (url != nullptr) Str_AtomRelease(url);
  if (old != 0 && use != 0 && use != old) Html_FrameSetImageUse(frame, node, use);
}

}  // namespace

int32_t Bind_SetDomAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        int32_t vocabulary, const HtmlAttrRecord* attr, const char* text,
                        int32_t length) {
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!NodeOf(context, element, &document, &node)) return BIND_NO_HANDLER;
  NameRef name;
  if (!AttrName(&document->tree, vocabulary, attr, &name)) return BIND_NO_HANDLER;
  const int32_t result = Doc_SetAttributeValue(document, node, &name, text, length);
  Doc_NameRefRelease(&name);
  if (result == BIND_OK && IsHtmlVocabulary(vocabulary) && attr->id == HTML_ATTR_SRC &&
      ShowsImageSource(&document->tree, node))
    LoadImageSource(env, context, element, node, text, length);
  return DocumentResult(context, result);
}

int32_t Bind_SetDomAttrValue(PageScriptEnv* env, ScriptContext* context, JsObject element,
                             int32_t vocabulary, const HtmlAttrRecord* attr,
                             const JsValue* value) {
  int32_t n = 0;
  char* text = FixedTextOf(context, value, &n);
  if (text == nullptr) return BIND_NO_MEMORY;
  const int32_t result = Bind_SetDomAttr(env, context, element, vocabulary, attr, text, n);
  Mem_Free(text);
  return result;
}

int32_t Bind_RemoveDomAttr(PageScriptEnv*, ScriptContext* context, JsObject element,
                           int32_t vocabulary, const HtmlAttrRecord* attr) {
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!NodeOf(context, element, &document, &node) || attr == nullptr) return BIND_NO_HANDLER;
  return DocumentResult(context, Doc_RemoveAttributeValue(document, node, vocabulary, attr));
}

int32_t Bind_DomAttrFlag(PageScriptEnv* env, ScriptContext* context, JsObject element,
                         int32_t vocabulary, const HtmlAttrRecord* attr, JsValue* value, int get) {
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!NodeOf(context, element, &document, &node) || attr == nullptr) {
    if (IsGet(get)) *value = Js_Bool(0);
    return BIND_NO_HANDLER;
  }
  if (IsGet(get)) {
    int32_t offset = 0, length = 0;
    *value = Js_Bool(Doc_GetAttribute(&document->tree, node, nullptr, Doc_NameId(attr), vocabulary,
                                      &offset, &length));
    return BIND_OK;
  }
  if (Js_ToBoolean(value)) return Bind_SetDomAttr(env, context, element, vocabulary, attr, "", 0);
  return Bind_RemoveDomAttr(env, context, element, vocabulary, attr);
}

// ---- Form controls ----

int Bind_SelectValue(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t,
                     int32_t member, JsValue* value, int get) {
  Control c;
  if (!ControlOf(env, context, element, &c)) return 0;
  if (c.record == 0 || KindOf(c) != FORM_KIND_SELECT) {
    if (!IsGet(get)) return 1;
    if (member == BIND_FORM_SELECTED_INDEX) {
      *value = Js_Int(-1);
      return 1;
    }
    return EmptyStringValue(env, context, value);
  }
  if (IsGet(get)) {
    int32_t i = 0;
    for (CellRef option = OptionAt(c, 0);; option = NextOption(c, option), ++i) {
      if (option == 0) return 1;  // none selected: undefined
      int on = 0;
      if (Form_GetSelectedAt(c.store, option, i, &on, FORM_SET_CURRENT) != 0) return 1;
      if (!on) continue;
      if (member == BIND_FORM_SELECTED_INDEX) {
        *value = Js_Int(i);
        return 1;
      }
      const FormControlRecord* r = Form_Control(c.store, option);
      return BufValue(context, value, r->value != nullptr ? r->value : r->text);
    }
  }
  if (member == BIND_FORM_SELECTED_INDEX) {
    const int32_t n = Js_ToInt32(value, context->environment);
    int32_t i = 0;
    for (CellRef option = OptionAt(c, 0); option != 0; option = NextOption(c, option), ++i)
      Form_SetSelectedAt(c.store, option, i, i == n, FORM_SET_CURRENT | FORM_SET_PUSH);
  } else {
    ScriptString string = StringOf(context, value);
    if (string == nullptr) return 0;
    int32_t i = 0;
    for (CellRef option = OptionAt(c, 0); option != 0; option = NextOption(c, option), ++i) {
      const StrBuf own = Form_Control(c.store, option)->value;
      const bool match = own != nullptr && Str_BufLength(own) == Js_StringLength(string) &&
                         std::memcmp(*own, Js_StringText(string), size_t(Str_BufLength(own))) == 0;
      Form_SetSelectedAt(c.store, option, i, match, FORM_SET_CURRENT | FORM_SET_PUSH);
    }
    Js_AddStringRef(string, -1);
  }
  Form_SaveChangeBaseline(c.store, c.record);
  return 1;
}

int Bind_OptionSelected(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t,
                        int32_t member, JsValue* value, int get) {
  Control c;
  if (!ControlOf(env, context, element, &c)) return 0;
  if (member == BIND_FORM_INDEX) {
    // The option's place among its list's options; -1 outside a list.
    if (IsGet(get))
      *value = Js_Int(c.record != 0 && KindOf(c) == FORM_KIND_OPTION
                          ? Form_GetOptionIndex(c.store, c.record)
                          : -1);
    return 1;
  }
  if (c.record != 0 && KindOf(c) == FORM_KIND_OPTION && member == BIND_FORM_SELECTED) {
    if (IsGet(get)) {
      int on = 0;
      if (Form_GetSelected(c.store, c.record, &on, FORM_SET_CURRENT) == 0) *value = Js_Bool(on);
      return 1;
    }
    Form_SetSelected(c.store, c.record, Js_ToBoolean(value), FORM_SET_CURRENT | FORM_SET_PUSH);
    return 1;
  }
  return Bind_DomAttrFlag(env, context, element, ElementVocabulary(context, element),
                          HtmlAttr(HTML_ATTR_SELECTED), value, get) != BIND_NO_MEMORY;
}

int Bind_InputChecked(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t,
                      int32_t member, JsValue* value, int get) {
  Control c;
  if (!ControlOf(env, context, element, &c)) return 0;
  if (c.record != 0 && member == BIND_FORM_CHECKED) {
    if (IsGet(get)) {
      int on = 0;
      if (Form_GetChecked(c.store, c.record, &on, FORM_SET_CURRENT) == 0) *value = Js_Bool(on);
      return 1;
    }
    const int on = Js_ToBoolean(value);
    if (on && KindOf(c) == FORM_KIND_RADIO) {
      Form_CheckRadio(c.store, c.record);
    } else {
      Form_SetChecked(c.store, c.record, on, FORM_SET_CURRENT | FORM_SET_PUSH);
    }
    return 1;
  }
  return Bind_DomAttrFlag(env, context, element, ElementVocabulary(context, element),
                          HtmlAttr(HTML_ATTR_CHECKED), value, get) != BIND_NO_MEMORY;
}

int Bind_ControlValue(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t,
                      int32_t member, JsValue* value, int get) {
  static const char kValue[] = "value";
  constexpr int32_t kValueLength = 5;
  Control c;
  if (!ControlOf(env, context, element, &c)) return 0;
  const int32_t vocabulary = ElementVocabulary(context, element);
  if (c.record == 0) {
    const bool textarea =
        c.node != 0 && Doc_HtmlTagOf(&c.document->tree, c.node) == HTML_TAG_TEXTAREA;
    if (IsGet(get)) return Bind_ElementAttr(env, context, element, kValue, kValueLength, value, get, 0);
    if (!textarea) {
      const int32_t r =
          Bind_SetDomAttrValue(env, context, element, vocabulary, HtmlAttr(HTML_ATTR_VALUE), value);
      if (r != BIND_OK && r != BIND_NO_HANDLER) return r == BIND_BAD_INPUT;
    }
    return PutAttr(env, context, element, kValue, kValueLength, value, false);
  }
  const int32_t kind = KindOf(c);
  if (IsGet(get)) {
    const bool current = member == BIND_FORM_VALUE && IsTextLike(kind);
    StrBuf text = nullptr;
    const int r = Form_GetText(c.store, c.record, current ? FORM_SET_CURRENT : FORM_SET_DEFAULT, &text);
    if (r == BIND_NO_MEMORY) {
      Js_AbortScript(context);
      return 0;
    }
    const int done = BufValue(context, value, r == 0 ? text : nullptr);
    if (text != nullptr) Mem_FreeBuffer(text);
    return done;
  }
  int32_t mode = 0;
  if (member == BIND_FORM_VALUE &&
      (kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_TEXTAREA)) {
    mode = FORM_SET_CURRENT | FORM_SET_PUSH;
  } else if (member == BIND_FORM_VALUE && kind == FORM_KIND_FILE) {
    if (!PageMaySetFileValue(context, element)) return 1;  // the upload stays the user's choice
    mode = FORM_SET_CURRENT | FORM_SET_PUSH | FORM_SET_FILE;
  } else if (member == BIND_FORM_DEFAULT_VALUE && kind == FORM_KIND_TEXTAREA) {
    mode = FORM_SET_DEFAULT;
  } else {
    const int32_t r =
        Bind_SetDomAttrValue(env, context, element, vocabulary, HtmlAttr(HTML_ATTR_VALUE), value);
    return r != BIND_NO_MEMORY && r != BIND_WAIT;
  }
  int32_t n = 0;
  char* text = FixedTextOf(context, value, &n);
  if (text == nullptr) return 0;
  const int r = Form_SetText(c.store, c.record, text, n, mode);
  Mem_Free(text);
  if (r == BIND_NO_MEMORY) {
    Js_AbortScript(context);
    return 0;
  }
  return 1;
}

int Bind_ControlState(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t,
                      int32_t member, JsValue* value, int get) {
  Control c;
  if (!ControlOf(env, context, element, &c)) return 0;
  if (c.record == 0) return 1;
  FormValue state = {};
  switch (member) {
    case BIND_FORM_DISABLED:
      // The page's record follows: a disabled control takes no focus and
      // no page events.
      state.selector = FORM_VALUE_DISABLED_PAGE;
      break;
    case BIND_FORM_READ_ONLY:
      state.selector = FORM_VALUE_READ_ONLY;
      break;
    case BIND_FORM_MAX_LENGTH:
      state.selector = FORM_VALUE_MAX_LENGTH;
      break;
    case BIND_FORM_SELECT_TEXT:
      // The native field selects its whole text.
      state.selector = FORM_VALUE_FOCUS;
      Form_SetControlState(c.store, c.record, &state);
      return 1;
    default:
      return 1;
  }
  if (IsGet(get)) {
    if (!Form_GetControlState(c.store, c.record, &state)) return 1;
    *value = member == BIND_FORM_MAX_LENGTH ? Js_Int(int32_t(state.words[0]))
                                            : Js_Bool(state.words[0] != 0);
    return 1;
  }
  state.words[0] = member == BIND_FORM_MAX_LENGTH ? Js_ToInt32(value, context->environment)
                                                  : Js_ToBoolean(value);
  if (member == BIND_FORM_DISABLED && KindOf(c) == FORM_KIND_OPTION) {
    // An option's native control is its select's: disabling it there would
    // disable the whole list, so only the option's record changes.
    FormControlRecord* r = Form_Control(c.store, c.record);
    r->flags = state.words[0] ? (r->flags | FORM_CTRL_DISABLED) : (r->flags & ~FORM_CTRL_DISABLED);
    return 1;
  }
  Form_SetControlState(c.store, c.record, &state);
  return 1;
}

int Bind_FormAttr(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t,
                  int32_t member, JsValue* value, int get) {
  static const char kMethod[] = "method";
  Control c;
  if (!ControlOf(env, context, element, &c)) return 0;
  const bool is_form = c.record != 0 &&
                       Coll_TreeLinks(c.store->tree, c.record)->parent == c.store->root;
  if (member == BIND_FORM_METHOD) {
    if (!Bind_ElementAttr(env, context, element, kMethod, 6, value, get, 0)) return 0;
    if (IsGet(get) || !is_form) return 1;
    ScriptString now = AttrValueString(env, context, element, kMethod, 6);
    const bool post = now != nullptr && Js_StringEqualsCStringNoCase(now, "post");
    Form_Form(c.store, c.record)->method = post ? FORM_METHOD_POST : FORM_METHOD_GET;
    return 1;
  }
  if (!is_form) return 1;
  if (member != BIND_FORM_ACTION && member != BIND_FORM_TARGET) return 1;
  if (IsGet(get)) {
    const FormRecord* form = Form_Form(c.store, c.record);
    StrAtom atom = member == BIND_FORM_ACTION ? form->action : form->target;
    const LockedText text = AtomText(atom);
    return NewStringValue(context, value, text.text(), text.length());
  }
  ScriptString string = StringOf(context, value);
  if (string == nullptr) return 0;
  StrAtom atom = nullptr;
  {
    const LockedText text = StringText(string);
    atom = Str_AtomFromBytes(text.text(), text.length());
  }
  Js_AddStringRef(string, -1);
  if (atom == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  FormRecord* form = Form_Form(c.store, c.record);
  StrAtom* slot = member == BIND_FORM_ACTION ? &form->action : &form->target;
  StrAtom old = *slot;
  *slot = atom;
  if (old != nullptr) Str_AtomRelease(old);
  return 1;
}

// ---- Other bodies ----

int Bind_ReturnText(ScriptContext* context, JsValue* result, const char* text, int32_t length) {
  return NewStringValue(context, result, text, length) ? 1 : 0;
}

int Bind_FirstTextChild(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        JsValue* result) {
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (NodeOf(context, element, &document, &node)) {
    DomTree* tree = &document->tree;
    const CellRef child = Coll_TreeLinks(&tree->store, node)->first_child;
    if (child != 0 && Doc_NodeKind(tree, child) == DOM_KIND_TEXT) {
      const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, child));
      const LockedText span = SpanText(tree, text->offset, text->length);
      return NewStringValue(context, result, span.text(), span.length()) ? 1 : 0;
    }
  }
  return EmptyStringValue(env, context, result) ? 1 : 0;
}

int Bind_AncestorOfTag(PageScriptEnv*, ScriptContext* context, JsObject element,
                       const HtmlElementInfo* tag, JsValue* result) {
  *result = Js_Null();
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (tag == nullptr || !NodeOf(context, element, &document, &node)) return 1;
  DomTree* tree = &document->tree;
  const int32_t wanted = Doc_NameId(tag);
  for (CellRef n = Coll_TreeLinks(&tree->store, node)->parent; n != 0 && n != tree->store.root;
       n = Coll_TreeLinks(&tree->store, n)->parent) {
    if (Doc_HtmlTagOf(tree, n) != wanted) continue;
    ScriptRuntime* runtime = context->runtime;
    if (!Bind_WrapNode(Bind_ObjectTable(runtime, element), context,
                       Bind_ObjectGeneration(runtime, element), n, 0, -1, result)) {
      *result = Js_Undefined();
      return 0;
    }
    return 1;
  }
  return 1;
}

int32_t Bind_DocumentTitle(PageScriptEnv*, ScriptContext* context, FrameRecord* frame,
                           JsValue* value, int get) {
  if (IsGet(get)) {
    StrBuf title = frame != nullptr ? frame->title : nullptr;
    return BufValue(context, value, title) ? BIND_OK : BIND_NO_MEMORY;
  }
  int32_t n = 0;
  char* text = FixedTextOf(context, value, &n);
  if (text == nullptr) return BIND_NO_MEMORY;
  if (frame != nullptr) Frm_SetTitle(frame, text, n, context->environment->charset);
  Mem_Free(text);
  return BIND_OK;
}

int32_t Bind_LinkHref(PageScriptEnv* env, ScriptContext* context, JsObject element, StrAtom* out) {
  *out = nullptr;
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, element);
  if (NodeOf(context, element, &document, &node) && frame != nullptr) {
    DomTree* tree = &document->tree;
    int32_t offset = 0, length = 0;
    StrAtom base = nullptr;
    const SchemeRegistry* schemes = nullptr;
    ResolutionContext(env, frame, false, &base, &schemes);
    if (schemes != nullptr && Doc_GetAttribute(tree, node, "href", 4, -1, &offset, &length)) {
      const int32_t charset = tree->textCharset;
      int32_t url_charset = 0;
      int32_t r = 0;
      {
        const LockedText href = SpanText(tree, offset, length);
        r = Doc_ResolveUrlAttribute(base, href.text(), href.length(), charset, charset, schemes,
                                    nullptr, out, &url_charset);
      }
      if (r == BIND_NO_MEMORY) {
        Js_AbortScript(context);
        return BIND_NO_MEMORY;
      }
      if (r == 0 && *out != nullptr) return BIND_OK;
      if (*out != nullptr) Str_AtomRelease(*out);
      *out = nullptr;
    }
  }
  *out = Str_AtomFromBytes("", 0);
  if (*out == nullptr) {
    Js_AbortScript(context);
    return BIND_NO_MEMORY;
  }
  return BIND_OK;
}

namespace {

// The node object of a node made for a script, in the newest generation of
// the document's frame.
int32_t WrapNewNode(PageScriptEnv* env, ScriptContext* context, DocumentRecord* document,
                    CellRef node, JsValue* out) {
  FrameRecord* frame = document->chain != nullptr
                           ? static_cast<FrameRecord*>(document->chain->frame)
                           : env->frame;
  WrapperTable* table = &env->wrappers;
  JsValue window;
  if (!Bind_WrapWindow(table, context, 0, &window, frame, 0)) return BIND_NO_MEMORY;
  const CellRef generation = Bind_FindGeneration(table, frame);
  if (!Bind_WrapNode(table, context, generation, node, 0, -1, out)) return BIND_NO_MEMORY;
  return BIND_OK;
}

// A node a script makes may not take the part of the heap kept for laying
// out and drawing what was built: a loop that makes elements for ever would
// otherwise fill the heap, and the page's build after the script would have
// no room to go on or to show what it has. Past the reserve the script ends
// as when memory runs out. False then.
bool ScriptKeepsReserve(ScriptContext* context) {
  if (!Mem_BelowReserve()) return true;
  Js_AbortScript(context);
  return false;
}

}  // namespace

int32_t Bind_CreateTextNode(PageScriptEnv* env, ScriptContext* context, DocumentRecord* document,
                            const char* text, int32_t length, CellRef* out_node,
                            JsValue* out_object) {
  *out_node = 0;
  *out_object = Js_Undefined();
  if (!ScriptKeepsReserve(context)) return BIND_NO_MEMORY;
  const CellRef node = Doc_CreateTextNode(document, text, length, DOM_STORE_KEEP);
  if (node == 0) {
    Js_AbortScript(context);
    return BIND_NO_MEMORY;
  }
  *out_node = node;
  return WrapNewNode(env, context, document, node, out_object);
}

int32_t Bind_CreateElement(PageScriptEnv* env, ScriptContext* context, DocumentRecord* document,
                           const char* name, int32_t length, CellRef* out_node,
                           JsValue* out_object) {
  *out_node = 0;
  *out_object = Js_Undefined();
  if (!ScriptKeepsReserve(context)) return BIND_NO_MEMORY;
  CellRef node = 0;
  const int32_t r = Doc_CreateElementByName(document, name, length, 0, &node);
  if (r != 0 || node == 0) {
    if (r == BIND_NO_MEMORY) Js_AbortScript(context);
    return r != 0 ? r : BIND_NO_MEMORY;
  }
  *out_node = node;
  return WrapNewNode(env, context, document, node, out_object);
}

int32_t Bind_EditCharacterData(DocumentRecord* document, CellRef text_node, int32_t offset,
                               int32_t count, const char* text, int32_t length) {
  DomTree* tree = &document->tree;
  if (text_node == 0 || Doc_NodeKind(tree, text_node) != DOM_KIND_TEXT) return BIND_BAD_INPUT;
  if (offset < 0 || count < 0 || length < 0) return BIND_BAD_INPUT;
  const auto* payload = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, text_node));
  const int32_t span_offset = payload->offset, span_length = payload->length;
  // Offsets count characters as `length` and `substringData` count them:
  // in the tree's text charset, UTF-8 when it names none.
  const int32_t charset = tree->textCharset >= 0 ? tree->textCharset : int32_t{CS_UTF8};
  // The edit's bounds in bytes, on character boundaries.
  const char* old = Doc_TextBase(tree) + span_offset;
  const int32_t start = ByteOffsetOfChar(old, span_length, charset, offset);
  if (start < 0) return BIND_BAD_INPUT;
  int32_t end = ByteOffsetOfChar(old + start, span_length - start, charset, count);
  end = end < 0 ? span_length : start + end;
  const int64_t total = int64_t(span_length) - (end - start) + length;
  if (total > INT32_MAX - 1) return BIND_NO_MEMORY;
  char* edited = static_cast<char*>(Mem_Alloc(int32_t(total) + 1));
  if (edited == nullptr) return BIND_NO_MEMORY;
  old = Doc_TextBase(tree) + span_offset;  // the store may have moved
  std::memcpy(edited, old, size_t(start));
  if (length > 0) std::memcpy(edited + start, text, size_t(length));
  std::memcpy(edited + start + length, old + end, size_t(span_length - end));
  const int32_t r = Doc_SetText(document, text_node, edited, int32_t(total));
  Mem_Free(edited);
  return r;
}
