// The document's values and objects, the style objects of elements, the
// URL parts of links, the form record's own members and window.home().
#include "bindings/html_document.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "bindings/collections.h"
#include "bindings/css_bindings.h"
#include "bindings/dom_core.h"
#include "bindings/dom_props.names.h"
#include "bindings/element_props.h"
#include "bindings/host_items.h"
#include "bindings/html_elements.h"
#include "bindings/html_methods.h"
#include "bindings/html_metrics.h"
#include "bindings/script_host.h"
#include "bindings/window.h"
#include "bindings/wrappers.h"
#include "engine/instance.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/attr_values.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/layout_handler.h"
#include "markup/render/render_tree.h"
#include "markup/vocabulary.h"
#include "net/load_jobs.h"
#include "script/jsstring.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_block.h"
#include "style/layout/restyle.h"

namespace {

// The HostKinds these members tell apart.
enum : int32_t {
  // These numbers have to equal the kinds the host passes as `kind`, since the handlers below
  // branch on them. html_elements.cc carries its own copies of the document, body and form values,
  // so a change here has to be made there too.
  kKindDocument = 274,
  kKindBody = 284,
  kKindForm = 285,
  kKindObject = 314,
};

// The owned-object variants of an element's and a document's CSS objects:
// an element's inline and computed style, a document's style-sheet list.
enum : int {
  kOwnedInlineStyle = 0,
  kOwnedCurrentStyle = 1,
  // The masked kind is at least 0, so this variant is at least 2 and cannot collide with the
  // inline style's 0 or the computed style's 1, whatever low byte the kind has.
  kOwnedStyleSheetList = 2 + (HOST_KIND_STYLE_SHEET_LIST & 255),
};

// The view's display flag that lets page scripts read the referring URL.
constexpr uint32_t kViewScriptReferrer = 0x400;
// The level a script's colour declaration is put with: the style
// attribute's.
constexpr uint8_t kStyleAttributeLevel = 0xA0;

// The name is cut out of the shared name table by the record's offset and length. The handlers
// compare it exactly, case included, so "link" and "linkColor" stay different members.
std::string PropName(const PropertyRecord* record) {
  return std::string(kDomPropTable.names + record->name.name_offset, size_t(record->name.length));
}

int ReturnText(ScriptContext* context, JsValue* value, const char* text, int32_t length) {
  return Bind_ReturnText(context, value, text, length);
}

int ReturnEmpty(ScriptContext* context, JsValue* value) {
  return ReturnText(context, value, "", 0);
}

// The window object of the object's frame, or false.
bool FrameWindow(ScriptContext* context, PageScriptEnv* env, JsObject object, JsValue* out) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  *out = Js_Undefined();
  // The tag is tested as well as the call's result because callers use out->word as an object
  // straight after a true return. On failure *out is left without an object and must not be used
  // that way.
  return frame != nullptr && Bind_WrapWindow(&env->wrappers, context, 0, out, frame, 0) &&
         out->tag == JS_TAG_OBJECT;
}

// The object a browser-object property of `owner` gives (one per owner and
// member, as the window's own property hands it out).
bool BomObject(ScriptContext* context, PageScriptEnv* env, JsObject owner, const char* name,
               JsValue* out) {
  const PropertyRecord* record = Bind_FindBomPropertyName(name, int32_t(std::strlen(name)));
  *out = Js_Undefined();
  // A name that is not in the browser-object table gives false with *out undefined. This lets
  // callers chain lookups with && and stop at the first missing link.
  return record != nullptr &&
         Bind_WrapPropertyValue(&env->wrappers, context, owner, record, record->result_kind, out) &&
         out->tag == JS_TAG_OBJECT;
}

// The fragment the document's load carried, or null.
StrBuf LoadFragment(const FrameRecord* frame) {
  // The frame keeps its load as an opaque value, so it is cast back before use. The fragment is
  // borrowed from the load: callers pass it on and do not free it.
  const auto handle = reinterpret_cast<LoadHandle>(frame->document_load);
  return handle != nullptr ? handle->fragment : nullptr;
}

// ---- The body and its colours ----

// The document's body element and what it shows: its render element (0
// without a box), the document and the render tree.
struct BodyState {
  DocumentRecord* document = nullptr;
  CellRef body = 0;
  // Borrowed from the document's layout binding. Like `record`, it is meant for use after
  // ShownBody returned true, which checks that it belongs to this document.
  RenderTree* tree = nullptr;
  CellRef record = 0;
};

// The body of the object's document. False while the parser has not yet
// reached the body's start or when the body has no box: the colours and
// link colours are then unknown.
bool ShownBody(ScriptContext* context, JsObject object, BodyState* out) {
  CellRef node = 0;
  if (!Bind_ObjectDocumentAndNode(context->runtime, object, &out->document, &node) ||
      out->document == nullptr)
    return false;
  DomTree* dom = &out->document->tree;
  // The search starts at the tree's root and asks for the body tag of the HTML vocabulary, so a
  // document without such an element ends here with false.
  if (!Doc_FindNamedElement(dom, dom->store.root, nullptr, HTML_TAG_BODY, VOCAB_HTML, &out->body,
                            0) ||
      out->body == 0)
    return false;
  CellRef parse_node = 0;
  int32_t parse_edge = 0;
  Doc_ParsePositionForward(dom, &parse_node, &parse_edge);
  // The parser's position is compared with the body's start. BEFORE means the body has not been
  // reached, even though the tree already holds a node for it. A parse_node of 0 gives no position
  // to compare, and the body then counts as reached.
  if (parse_node != 0 && Coll_TreeComparePositions(&dom->store, parse_node, parse_edge, out->body,
                                                   1) == COLL_TREE_BEFORE)
    return false;
  LayoutBinding* binding = Doc_RecordLayoutBinding(out->document);
  out->tree = binding != nullptr ? static_cast<RenderTree*>(binding->renderTree) : nullptr;
  // The callers read and edit declarations through this tree, so it must have its declaration
  // store and must have been built for this same DOM tree.
  if (out->tree == nullptr || out->tree->declarations == nullptr || out->tree->document != dom)
    return false;
  const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(dom, out->body));
  out->record = static_cast<CellRef>(payload->renderRecord);
  // The order matters: a record of 0 has no kind to ask for, and ELEM_PRINCIPAL is a field of
  // element boxes, so it is read after the kind is known. A record without a principal box counts
  // as not shown.
  return out->record != 0 && Box_Kind(out->tree, out->record) == BOX_KIND_ELEMENT &&
         Box_GetRef(out->tree, out->record, ELEM_PRINCIPAL) != 0;
}

// A colour name, or "#" and three or six hexadecimal digits (each of three
// standing for itself twice, "#0f0" being "#00ff00"), as 0x00RRGGBB;
// kDocNoColor for anything else.
uint32_t ColorOfText(std::string text) {
  if (text.empty()) return kDocNoColor;
  if (text[0] == '#') {
    // Length is counted with the "#": 4 for the short form, 7 for the long one. "#12345" has 6
    // characters and is refused here, before the colour parser sees it.
    if (text.size() != 4 && text.size() != 7) return kDocNoColor;
    // The cast to unsigned char is needed because isxdigit is undefined for negative values, which
    // bytes from 0x80 up would become where char is signed.
    for (size_t i = 1; i < text.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return kDocNoColor;
    // The list is built from the old characters before the assignment replaces them, so "#1aF"
    // becomes "#11aaFF".
    if (text.size() == 4) text = {'#', text[1], text[1], text[2], text[2], text[3], text[3]};
  } else if (Doc_LookupColorName(text.data(), int32_t(text.size())) == nullptr) {
    return kDocNoColor;
  }
  // Names and hexadecimal texts share one parser. The checks above decide which texts reach it, so
  // its handling of other spellings does not show in scripts.
  return Doc_ParseHtmlColor(text.data(), int32_t(text.size()));
}

// "#" and six upper-case hexadecimal digits, "transparent" for none.
int ReturnColor(ScriptContext* context, JsValue* value, uint32_t colour) {
  // The no-colour value has to be caught before the mask below, which would otherwise turn it into
  // an ordinary six-digit colour.
  if (colour == kDocNoColor) return ReturnText(context, value, "transparent", 11);
  char text[8];
  // Masking to 24 bits keeps the output at six digits, so "#", the digits and the terminator
  // exactly fill the eight bytes. 0x0000FF00 gives "#00FF00".
  std::snprintf(text, sizeof text, "#%06X", unsigned(colour & 0xFFFFFF));
  return ReturnText(context, value, text, 7);
}

// fgColor and the body's text: the body's color declaration.
int BodyTextColor(ScriptContext* context, JsObject object, JsValue* value, int mode) {
  BodyState body;
  if (!ShownBody(context, object, &body)) return 1;  // undefined, writes ignored
  if (mode == BIND_MODE_GET) {
    // The record is both question and answer: `property` says which declaration is wanted, and the
    // call fills in the rest. It is cleared first so that no stray field takes part in the lookup.
    DeclRecordBuffer declaration;
    Mem_Set(&declaration, 0, sizeof declaration);
    declaration.record.property = CSS_PROP_COLOR;
    // A color declaration of another kind has no colour number in `value`, so it is treated like a
    // missing one: the call succeeds and the script's value is left as it was.
    if (Css_GetElementDeclaration(body.tree, body.record, &declaration) != 1 ||
        declaration.record.kind != CSS_KIND_COLOR)
      return 1;
    return ReturnColor(context, value, declaration.record.value);
  }
  std::string text;
  // The conversion to text can fail, and Bind_HtmlValueText has then aborted the script. Returning
  // 0 passes that on, unlike the 1 for a text that is merely no colour.
  if (!Bind_HtmlValueText(context, value, &text)) return 0;
  const uint32_t colour = ColorOfText(text);
  if (colour == kDocNoColor) return 1;
  DeclRecordBuffer declaration;
  Mem_Set(&declaration, 0, sizeof declaration);
  declaration.record.property = CSS_PROP_COLOR;
  declaration.record.kind = CSS_KIND_COLOR;
  // The new declaration carries the style attribute's level, so it is ranked as if it had been
  // written in the body's own style attribute. The keyword code says that the colour is held in
  // `value`.
  declaration.record.flags = kStyleAttributeLevel;
  declaration.record.keyword = CSS_CODE_VALUE;
  declaration.record.value = colour;
  // The edit takes both the DOM node and its render record, which is why a body without a box
  // cannot be written and ShownBody has to succeed first.
  Lay_EditElementStyle(body.tree, body.body, body.record, &declaration.record);
  return 1;
}

// The body's link colour attribute (alink, link or vlink).
int BodyLinkColor(ScriptContext* context, PageScriptEnv* env, JsObject object, const char* attr,
                  JsValue* value, int mode) {
  BodyState body;
  // The attribute could be found without a box, but link colours keep the same condition as the
  // text colour, so both kinds become readable and writable at the same moment.
  if (!ShownBody(context, object, &body)) return 1;
  JsValue element = Js_Undefined();
  const CellRef generation = Bind_ObjectGeneration(context->runtime, object);
  // The attribute functions take script objects, not nodes, so the body is wrapped first, under
  // the generation of the object the script used. Without a generation there is nothing to wrap it
  // for, and the member is left alone.
  if (generation == 0 ||
      !Bind_WrapNode(&env->wrappers, context, generation, body.body, 0, -1, &element) ||
      element.tag != JS_TAG_OBJECT)
    return 1;
  return Bind_ElementAttr(env, context, element.word, attr, int32_t(std::strlen(attr)), value,
                          mode == BIND_MODE_GET, 0);
}

}  // namespace

// ---- Objects ----

int Bind_HtmlStyleOrLocation(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                             const PropertyRecord* record, JsValue* value, int mode) {
  const std::string name = PropName(record);
  // A null value asks whether the member can be written, and the answer is the return value. It
  // comes before the env check, so the question is answered without an environment.
  if (value == nullptr) return name == "location";  // only location takes writes
  if (env == nullptr) return 1;
  if (mode != BIND_MODE_GET) {
    // Writes to style, currentStyle and styleSheets fall past this test and return 1: the script
    // goes on and the object stays as it is.
    if (name == "location") Bind_AssignLocation(context, object, value);
    return 1;
  }
  if (name == "location") {
    JsValue window;
    // The Location object is fetched as a property of the window, not made for the document. That
    // is what makes document.location and window.location the same object.
    if (FrameWindow(context, env, object, &window))
      BomObject(context, env, window.word, name.c_str(), value);
    return 1;
  }
  // -1 marks a name that matched none of the three. The real variants start at 0, so 0 could not
  // serve as the mark.
  int variant = -1;
  int32_t kind = 0;
  if (name == "style") {
    variant = kOwnedInlineStyle;
    kind = HOST_KIND_CSS2_PROPERTIES;
  } else if (name == "currentStyle") {
    variant = kOwnedCurrentStyle;
    kind = HOST_KIND_CURRENT_STYLE;
  } else if (name == "styleSheets") {
    variant = kOwnedStyleSheetList;
    kind = HOST_KIND_STYLE_SHEET_LIST;
  }
  if (variant < 0) return 1;
  Bind_WrapOwned(&env->wrappers, context, object, variant, kind, value);
  return 1;
}

int Bind_HtmlDocumentPlugins(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                             const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET || env == nullptr) return 1;
  JsValue window, navigator;
  // The lookup goes window, navigator, plugins, and each step needs the object the step before it
  // produced. If one is missing, the chain stops and the read still counts as done.
  if (FrameWindow(context, env, object, &window) &&
      BomObject(context, env, window.word, "navigator", &navigator))
    BomObject(context, env, navigator.word, "plugins", value);
  return 1;
}

// ---- Document values ----

namespace {

// document.referrer: the referring URL the loader reports for the frame's
// document, as the host's hook has it; without a hook, only while the view
// lets scripts see it.
int DocumentReferrer(ScriptContext* context, PageScriptEnv* env, FrameRecord* frame,
                     JsValue* value) {
  if (frame == nullptr) return ReturnEmpty(context, value);
  ScriptReferrerHook hook =
      env != nullptr && env->host != nullptr ? env->host->referrer_hook : nullptr;
  const bool view_shows =
      frame->view != nullptr && (frame->view->display.flags_b & kViewScriptReferrer);
  // With no hook to decide and a view that hides the address, the answer is already "", so the
  // loader is not asked and no atom needs releasing.
  if (hook == nullptr && !view_shows) return ReturnEmpty(context, value);
  // From here on this function holds the atom and has to release it on each way out.
  StrAtom referrer = Load_CallSchemeFamilyHook(reinterpret_cast<LoadHandle>(frame->document_load));
  int32_t said = -2;  // not handled
  if (hook != nullptr) {
    StrAtom replaced = nullptr;
    said = hook(context, frame, referrer, &replaced);
    // After the swap `replaced` holds the loader's atom, so the next line releases whichever of
    // the two is not used. If the loader gave A and the hook answers 0 with B, B is returned and A
    // released. With another answer B is released and A stays in `referrer`.
    if (replaced != nullptr && said == 0) std::swap(referrer, replaced);
    if (replaced != nullptr) Str_AtomRelease(replaced);
  }
  // A hook that did not handle the request leaves the decision to the view. If the view hides the
  // address, the outcome becomes -5, which reads as "".
  if (said == -2 && !view_shows) said = -5;
  // Codes 0 and -2 let the address through. Of the others, -5 gives an empty string and the rest
  // give undefined, so a script can tell the two apart.
  if (said != 0 && said != -2) {
    if (referrer != nullptr) Str_AtomRelease(referrer);
    if (said == -5) return ReturnEmpty(context, value);
    *value = Js_Undefined();
    return 1;
  }
  if (referrer == nullptr) return ReturnEmpty(context, value);
  // The text is copied before the release because the atom's characters may go with its last
  // reference.
  const std::string text = Str_AtomText(referrer);
  Str_AtomRelease(referrer);
  return ReturnText(context, value, text.data(), int32_t(text.size()));
}

}  // namespace

int Bind_HtmlDocumentUrl(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                         const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  const std::string name = PropName(record);
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  StrAtom url = frame != nullptr ? Frm_GetDocumentUrl(frame) : nullptr;
  // The referrer is handled before the test for an empty address, since it does not depend on the
  // document having an address of its own.
  if (name == "referrer") return DocumentReferrer(context, env, frame, value);
  if (url == nullptr || Str_AtomText(url)[0] == '\0') return ReturnEmpty(context, value);
  if (name == "URL") {
    // The last argument 1 asks for a read. The fragment is passed separately because it belongs to
    // the load, and the "href" part joins it to the document's address.
    Bind_UrlPart(context, "href", url, LoadFragment(frame), value, 1);
    return 1;
  }
  if (name == "domain") {
    Bind_UrlPart(context, "hostname", url, nullptr, value, 1);
    return 1;
  }
  return 1;
}

int Bind_HtmlDocumentSize(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode) {
  // The width and height rows are shared with other classes. Those are sent on before the null
  // test below, so that their own handlers answer whether the member can be written.
  if (kind != kKindDocument)
    return PropName(record) == "width"
               ? Bind_HtmlWidth(context, env, object, kind, record, value, mode)
               : Bind_HtmlHeight(context, env, object, kind, record, value, mode);
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  const Viewport* viewport = frame != nullptr ? Frm_GetViewport(frame) : nullptr;
  // Without a frame or viewport there is no laid-out size, and the value is left untouched instead
  // of being set to 0.
  if (viewport == nullptr) return 1;
  *value =
      Js_Int(PropName(record) == "width" ? viewport->document_width : viewport->document_height);
  return 1;
}

int Bind_HtmlDocumentColor(ScriptContext* context, PageScriptEnv* env, JsObject object,
                           int32_t kind, const PropertyRecord* record, JsValue* value, int mode) {
  const std::string name = PropName(record);
  // "text" exists on several classes and is a colour on the body alone. The others leave here
  // first, before a null value is answered as writable.
  if (name == "text" && kind != kKindBody)
    return Bind_HtmlTextMember(context, env, object, kind, record, value, mode);
  if (value == nullptr) return 1;
  if (env == nullptr) return 1;
  if (name == "fgColor" || name == "text") return BodyTextColor(context, object, value, mode);
  // The document's and the body's spellings lead to the same attribute: vlinkColor and vLink both
  // map to "vlink", so a write through one is seen through the other.
  static const struct {
    const char* property;
    const char* attribute;
  } kLinkColors[] = {{"alinkColor", "alink"}, {"linkColor", "link"}, {"vlinkColor", "vlink"},
                     {"aLink", "alink"},      {"link", "link"},      {"vLink", "vlink"}};
  for (const auto& c : kLinkColors)
    if (name == c.property) return BodyLinkColor(context, env, object, c.attribute, value, mode);
  return 1;
}

// ---- Links ----

int Bind_HtmlUrlPart(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                     const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  if (env == nullptr) return 1;
  const std::string name = PropName(record);
  StrAtom href = nullptr;
  // A failed lookup ends the call with 0. On success this function holds the atom, and each path
  // below releases it once.
  if (Bind_LinkHref(env, context, object, &href) != 0 || href == nullptr) return 0;
  if (mode == BIND_MODE_GET) {
    Bind_UrlPart(context, name.c_str(), href, nullptr, value, 1);
    Str_AtomRelease(href);
    return 1;
  }
  // A link without an address has no parts to replace.
  if (Str_AtomText(href)[0] == '\0') {
    Str_AtomRelease(href);
    return 1;
  }
  // With 0 as the last argument the call takes `value` as the new part and returns a whole new
  // address in a buffer this function has to free. The old address is not needed after that.
  StrBuf rebuilt = Bind_UrlPart(context, name.c_str(), href, nullptr, value, 0);
  Str_AtomRelease(href);
  // No URL and the script going on: a refused protocol, the link stays.
  if (rebuilt == nullptr) return context->state == JS_STATE_NORMAL ? 1 : 0;
  JsValue text = Js_Undefined();
  // The buffer is a movable handle: its characters may be read only while it is locked, and it is
  // unlocked before it is freed. The script string made in between is independent of it.
  Mem_LockHandle(rebuilt);
  const bool made =
      Bind_StringValue(context, static_cast<const char*>(*rebuilt), Str_BufLength(rebuilt), &text);
  Mem_UnlockHandle(rebuilt);
  Mem_FreeBuffer(rebuilt);
  if (!made) return 0;
  // The new address is stored through the ordinary attribute write. The string was made for this
  // one call, so it is dropped afterwards whether or not the write succeeded.
  const int done = Bind_ElementAttr(env, context, object, "href", 4, &text, 0, 0);
  Js_DropUnownedString(&text);
  return done;
}

// ---- Forms, objects and scripts ----

int Bind_HtmlFormAttr(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                      const PropertyRecord* record, JsValue* value, int mode) {
  // The form's action and method go through its form record. Other classes have a plain keyword
  // attribute, and they are sent on before the null test so their own handler answers it.
  if (kind != kKindForm) return Bind_HtmlKeyword(context, env, object, kind, record, value, mode);
  if (value == nullptr) return 1;
  if (env == nullptr) return 1;
  const int32_t member = PropName(record) == "action" ? BIND_FORM_ACTION : BIND_FORM_METHOD;
  return Bind_FormAttr(env, context, object, kind, member, value, mode == BIND_MODE_GET);
}

int Bind_HtmlObjectData(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode) {
  // The core's classes are sent on before the null test, because here the member is read-only
  // while the core decides that for its own.
  if (kind != kKindObject) return Bind_DomData(context, env, object, kind, record, value, mode);
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET || env == nullptr) return 1;
  return Bind_ElementAttr(env, context, object, "data", 4, value, 1, 0);
}

int Bind_HtmlScriptEvent(ScriptContext* context, PageScriptEnv*, JsObject, int32_t,
                         const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  return ReturnEmpty(context, value);
}

// ---- window.home() ----

int32_t Bind_BomHome(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, self);
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  // Environment, host and engine may each be absent, so each is tested before the next is read. A
  // gap anywhere leaves `home` null, and the call then does nothing.
  EngineInstance* engine = env != nullptr && env->host != nullptr ? env->host->engine : nullptr;
  // The start page the host configured (its StartPageURL preference).
  const auto home =
      engine != nullptr ? reinterpret_cast<StrAtom>(engine->applied[ENG_SET_SCRIPT_ATOM]) : nullptr;
  if (frame != nullptr && home != nullptr && Str_AtomText(home)[0] != '\0') {
    const std::string text = Str_AtomText(home);
    // A nonzero result means the script is over, so the function leaves without setting a return
    // value. Otherwise it falls through and returns undefined, as it does when there is no start
    // page.
    if (Bind_NavigateFromScript(context, self, frame, nullptr, home, 0, text.data(),
                                int32_t(text.size())) != 0)
      return 0;  // the script was ended
  }
  Js_ReturnUndefined(context);
  return 0;
}
