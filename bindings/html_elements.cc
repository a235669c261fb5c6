// The HTML element and HTMLDocument members of the DOM module.
#include "bindings/html_elements.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "base/strings.h"
#include "bindings/collections.h"
#include "bindings/dom_core.h"
#include "bindings/dom_exceptions.h"
#include "bindings/dom_props.names.h"
#include "bindings/element_props.h"
#include "bindings/event_objects.h"
#include "bindings/host_constructors.h"
#include "bindings/host_items.h"
#include "bindings/html_metrics.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/attr_values.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/render_tree.h"
#include "markup/script_text.h"
#include "markup/vocabulary.h"
#include "net/mime.h"
#include "port/ui/frame_draw.h"
#include "script/jsstring.h"
#include "script/number.h"
#include "script/runtime.h"

namespace {

// The HostKinds of the element classes these members tell apart.
enum : int32_t {
  kKindDocument = 274,
  // The base class of the HTML elements. IsHtml tests against it, so a class derived from it is
  // recognised without being listed here.
  kKindHtmlElement = 275,
  kKindHtml = 276,
  kKindHead = 277,
  kKindLink = 278,
  kKindTitle = 279,
  kKindMeta = 280,
  kKindBase = 281,
  kKindIsIndex = 282,
  kKindStyle = 283,
  kKindBody = 284,
  kKindForm = 285,
  kKindSelect = 286,
  kKindOptGroup = 287,
  kKindOption = 288,
  kKindInput = 289,
  kKindTextArea = 290,
  kKindButton = 291,
  kKindLabel = 292,
  kKindBr = 307,
  kKindBaseFont = 308,
  kKindFont = 309,
  kKindAnchor = 312,
  kKindParam = 315,
  kKindApplet = 316,
  kKindArea = 318,
  kKindScript = 319,
  kKindTable = 320,
  kKindFrameSet = 326,
  kKindFrame = 327,
  kKindIFrame = 328,
};

std::string PropName(const PropertyRecord* record) {
  return std::string(kDomPropTable.names + record->name.name_offset, size_t(record->name.length));
}

// The attribute a reflected property names: its own name in lower case
// unless it is one of the renamed ones.
std::string AttrNameOf(const PropertyRecord* record) {
  // The renamed members are looked up before the lower-casing, in the script's spelling. Without
  // the table "httpEquiv" would become "httpequiv" and miss the attribute "http-equiv".
  static const struct {
    const char* property;
    const char* attribute;
  } kRenamed[] = {{"className", "class"},
                  {"htmlFor", "for"},
                  {"httpEquiv", "http-equiv"},
                  {"acceptCharset", "accept-charset"},
                  {"ch", "char"},
                  {"chOff", "charoff"}};
  std::string name = PropName(record);
  for (const auto& r : kRenamed)
    if (name == r.property) return r.attribute;
  // Letters A to Z are changed by hand, so the result does not depend on the C locale.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return name;
}

// Without an environment the class cannot be looked up and the answer is false. Callers then pass
// the member on to the core's handler.
bool IsHtml(const PageScriptEnv* env, int32_t kind) {
  return env != nullptr && Bind_KindIsA(env->host, kind, kKindHtmlElement);
}

int Reflect(ScriptContext* context, PageScriptEnv* env, JsObject object, const std::string& attr,
            JsValue* value, int mode, int capitalise) {
  if (value == nullptr) return 1;  // writable
  // One call serves both directions: a read fills `value`, a write takes it. `capitalise` is 1 for
  // the members that come through Bind_HtmlKeyword and 0 for the other callers.
  return Bind_ElementAttr(env, context, object, attr.data(), int32_t(attr.size()), value,
                          mode == BIND_MODE_GET, capitalise);
}

// The document and node of a node object, or false.
bool NodeOf(ScriptContext* context, JsObject object, DocumentRecord** document, CellRef* node) {
  *document = nullptr;
  *node = 0;
  // Liveness is tested before the object is asked for its document. Both results must be nonzero,
  // so after true callers can use the tree and the node without further tests.
  return object != 0 && Bind_IsLiveHostObject(context->runtime, object) &&
         Bind_ObjectDocumentAndNode(context->runtime, object, document, node) &&
         *document != nullptr && *node != 0;
}

// Answers a read with a constant text.
int ReturnText(ScriptContext* context, JsValue* value, const char* text) {
  return Bind_ReturnText(context, value, text, int32_t(std::strlen(text)));
}

// The attribute's text in lower case, "" when absent (or after the script
// ended).
std::string LowerAttr(ScriptContext* context, PageScriptEnv* env, JsObject object,
                      const char* name) {
  JsValue value = Js_Undefined();
  // An absent attribute and a failed read both end in "". The caller cannot tell them apart, and
  // its match against known words then falls to the default.
  if (!Bind_ElementAttr(env, context, object, name, int32_t(std::strlen(name)), &value, 1, 0))
    return std::string();
  ScriptString string = Js_ValueToString(&value);
  if (string == nullptr) return std::string();
  // The characters are copied by length before the reference taken by the conversion is given back
  // on the next line.
  std::string text(Js_StringText(string), size_t(Js_StringLength(string)));
  Js_AddStringRef(string, -1);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool IsXmlDocument(const DomTree* tree) {
  // The type number indexes a table of the built-in types, so numbers below 0 or beyond that table
  // are ruled out first and count as not XML.
  return tree->mimeType >= 0 && tree->mimeType < MIME_BUILTIN_COUNT &&
         (kMimeTypeRecords[tree->mimeType].flags & MIME_CLASS_XML) != 0;
}

// A colour name, or "#" and three or six hexadecimal digits.
bool IsColorText(const std::string& text) {
  // A text starting with "#" is judged as hexadecimal alone and does not fall through to the name
  // lookup: "#fff" and "#A0B1C2" pass, while "#ff" and "#ggg" fail.
  if (!text.empty() && text[0] == '#') {
    if (text.size() != 4 && text.size() != 7) return false;
    for (size_t i = 1; i < text.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  }
  return !text.empty() && Doc_LookupColorName(text.data(), int32_t(text.size())) != nullptr;
}

}  // namespace

int Bind_HtmlReflect(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode) {
  // The document's title is its frame's.
  if (kind == kKindDocument)
    return Bind_HtmlText(context, env, object, kKindTitle, record, value, mode);
  // A script element's htmlFor is no attribute of it.
  if (kind == kKindScript && PropName(record) == "htmlFor") {
    // The member stays visible on script elements but is read-only: a read gives "" and a write is
    // dropped without ending the script.
    if (value == nullptr) return 0;
    return mode == BIND_MODE_GET ? ReturnText(context, value, "") : 1;
  }
  return Reflect(context, env, object, AttrNameOf(record), value, mode, 0);
}

int Bind_HtmlKeyword(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                     const PropertyRecord* record, JsValue* value, int mode) {
  // Differs from Bind_HtmlReflect in passing 1 for `capitalise`, and in treating no class
  // specially.
  return Reflect(context, env, object, AttrNameOf(record), value, mode, 1);
}

int Bind_HtmlNumber(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                    const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  const std::string attr = AttrNameOf(record);
  // The value is handled as an integer instead of text, with the same attribute naming as the text
  // members.
  return Bind_ElementIntAttr(env, context, object, attr.c_str(), value, mode == BIND_MODE_GET);
}

int Bind_HtmlBooleanAttribute(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                              const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  const std::string attr = AttrNameOf(record);
  // The value is handled as a flag. The function used here is not the one Bind_HtmlControl uses
  // for the disabled member of link and style elements.
  return Bind_ElementFlagAttr(env, context, object, attr.c_str(), value, mode == BIND_MODE_GET);
}

int Bind_HtmlType(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord*, JsValue* value, int mode) {
  const bool control =
      kind == kKindInput || kind == kKindSelect || kind == kKindTextArea || kind == kKindButton;
  // On other classes "type" is a plain attribute and keeps the page's spelling. The four control
  // classes go on below, where a read gives one of a fixed set of words.
  if (!control) return Reflect(context, env, object, "type", value, mode, 0);
  // Inputs and buttons answer that the type can be written, select lists and text areas that it
  // cannot. This agrees with the write branch below, which drops writes to those two.
  if (value == nullptr) return kind == kKindInput || kind == kKindButton;
  if (mode != BIND_MODE_GET) {
    // The select list's and the text area's types are fixed.
    if (kind == kKindSelect || kind == kKindTextArea) return 1;
    return Reflect(context, env, object, "type", value, mode, 0);
  }
  if (kind == kKindTextArea) return ReturnText(context, value, "textarea");
  if (kind == kKindSelect) {
    JsValue multiple = Js_Undefined();
    // A select list's type is not stored but follows from its "multiple" flag at each read. A
    // failure returns 0 before any text is made.
    if (!Bind_ElementFlagAttr(env, context, object, "multiple", &multiple, 1)) return 0;
    return ReturnText(context, value, Js_ToBoolean(&multiple) ? "select-multiple" : "select-one");
  }
  // The comparison is with lower-case words, so an attribute "CheckBox" on an input reads
  // "checkbox". An unknown word or a missing attribute gives "text" for an input and "submit" for
  // a button.
  const std::string type = LowerAttr(context, env, object, "type");
  static const char* const kInputTypes[] = {"text",  "password", "checkbox", "radio", "submit",
                                            "reset", "file",     "hidden",   "image", "button"};
  static const char* const kButtonTypes[] = {"submit", "reset", "button"};
  if (kind == kKindButton) {
    for (const char* t : kButtonTypes)
      if (type == t) return ReturnText(context, value, t);
    return ReturnText(context, value, "submit");
  }
  for (const char* t : kInputTypes)
    if (type == t) return ReturnText(context, value, t);
  return ReturnText(context, value, "text");
}

int Bind_HtmlName(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode) {
  // Objects of the core that are not HTML elements share this member name. They go on unchanged,
  // null value included, so the core's handler also answers whether it can be written.
  if (!IsHtml(env, kind)) return Bind_DomName(context, env, object, kind, record, value, mode);
  return Reflect(context, env, object, "name", value, mode, 0);
}

int Bind_HtmlTarget(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode) {
  if (!IsHtml(env, kind)) return Bind_DomTarget(context, env, object, kind, record, value, mode);
  if (kind == kKindForm) {
    if (value == nullptr) return 1;
    // A form's target goes through its form record, like action and method in Bind_HtmlFormAttr.
    // The other HTML classes simply reflect the attribute.
    return Bind_FormAttr(env, context, object, kind, BIND_FORM_TARGET, value,
                         mode == BIND_MODE_GET);
  }
  return Reflect(context, env, object, "target", value, mode, 0);
}

int Bind_HtmlValue(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode) {
  if (!IsHtml(env, kind)) return Bind_DomNodeValue(context, env, object, kind, record, value, mode);
  if (value == nullptr) return 1;
  const int get = mode == BIND_MODE_GET;
  // Select lists and the four control classes take their value through the form functions, with
  // BIND_FORM_VALUE naming the member. The remaining classes fall out of the switch to the
  // attribute.
  switch (kind) {
    case kKindSelect:
      return Bind_SelectValue(env, context, object, kind, BIND_FORM_VALUE, value, get);
    case kKindInput:
    case kKindTextArea:
    case kKindOption:
    case kKindButton:
      return Bind_ControlValue(env, context, object, kind, BIND_FORM_VALUE, value, get);
    default:
      break;
  }
  // The value of a list item is a number; of a parameter, its text.
  if (PropName(record) == "value" && kind == 300)
    return Bind_ElementIntAttr(env, context, object, "value", value, get);
  return Reflect(context, env, object, "value", value, mode, 0);
}

int Bind_HtmlControl(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  const int get = mode == BIND_MODE_GET;
  const std::string name = PropName(record);
  // "disabled" is decided before the table because it depends on the class: option groups and
  // buttons use the flag attribute, links and styles the true attribute, and the rest the
  // control's state.
  if (name == "disabled") {
    if (kind == kKindOptGroup || kind == kKindButton)
      return Bind_ElementFlagAttr(env, context, object, "disabled", value, get);
    if (kind == kKindLink || kind == kKindStyle)
      return Bind_ElementTrueAttr(env, context, object, "disabled", value, get);
    return Bind_ControlState(env, context, object, kind, BIND_FORM_DISABLED, value, get);
  }
  using ControlBody =
      int (*)(PageScriptEnv*, ScriptContext*, JsObject, int32_t, int32_t, JsValue*, int);
  // Several members share one function and differ in the member number passed to it: "checked" and
  // "defaultChecked" both call Bind_InputChecked. A new member needs a row here and support in the
  // function it names.
  static const struct {
    const char* property;
    ControlBody body;
    int32_t member;
  } kMembers[] = {
      {"readOnly", Bind_ControlState, BIND_FORM_READ_ONLY},
      {"maxLength", Bind_ControlState, BIND_FORM_MAX_LENGTH},
      {"defaultValue", Bind_ControlValue, BIND_FORM_DEFAULT_VALUE},
      {"checked", Bind_InputChecked, BIND_FORM_CHECKED},
      {"defaultChecked", Bind_InputChecked, BIND_FORM_DEFAULT_CHECKED},
      {"selected", Bind_OptionSelected, BIND_FORM_SELECTED},
      {"defaultSelected", Bind_OptionSelected, BIND_FORM_DEFAULT_SELECTED},
      {"selectedIndex", Bind_SelectValue, BIND_FORM_SELECTED_INDEX},
      {"index", Bind_OptionSelected, BIND_FORM_INDEX},
  };
  for (const auto& m : kMembers)
    if (name == m.property) return m.body(env, context, object, kind, m.member, value, get);
  // A name outside the table leaves the value untouched and lets the script go on.
  return 1;
}

int Bind_HtmlHref(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  const std::string attr = AttrNameOf(record);
  // Reading href of a link or area gives its resolved address. A write to the same member does not
  // enter this branch and goes to the attribute below.
  if (mode == BIND_MODE_GET && (kind == kKindAnchor || kind == kKindArea) && attr == "href") {
    StrAtom url = nullptr;
    if (Bind_LinkHref(env, context, object, &url) != 0) return 0;
    // A link without an address reads "". The text is handed over before the atom is released, so
    // the order of these two calls has to stay.
    const int done = Bind_ReturnText(context, value, url != nullptr ? Str_AtomText(url) : "",
                                     url != nullptr ? Str_AtomLength(url) : 0);
    Str_AtomRelease(url);
    return done;
  }
  // The last argument is true for the base element alone, so the attribute function can treat that
  // element's address differently from the others.
  return Bind_ElementUrlAttr(env, context, object, attr.c_str(), value, mode == BIND_MODE_GET,
                             kind == kKindBase);
}

int Bind_HtmlForm(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                  const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  // The form is found by walking up the tree at each read, so the answer follows the element when
  // it is moved. A write is dropped.
  return Bind_AncestorOfTag(env, context, object, Doc_LookupHtmlTag("form", 4), value);
}

int Bind_HtmlMarkup(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                    const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  const std::string name = PropName(record);
  // The member's name carries two independent choices: "outer" at the start and "Text" at the end.
  // innerHTML sets neither, outerHTML the first, innerText the second, and outerText both.
  const bool outer = name.compare(0, 5, "outer") == 0;
  const bool text = name.size() > 4 && name.compare(name.size() - 4, 4, "Text") == 0;
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!NodeOf(context, object, &document, &node)) return 1;
  // The test comes before the content is read or replaced, so a suspended call has not changed the
  // tree.
  if (Bind_IsDocumentBusy(document, node)) {
    Js_SuspendNative(context);
    return 0;
  }
  if (mode == BIND_MODE_GET) {
    uint32_t flags = 0;
    if (outer) flags |= DOC_SERIALIZE_OUTER;
    if (text) flags |= DOC_SERIALIZE_TEXT_ONLY;
    // In XML documents the serializer is told to use the self-closing form, which HTML markup does
    // not have for general elements.
    if (IsXmlDocument(&document->tree)) flags |= DOC_SERIALIZE_SELF_CLOSE;
    StrBuf buf = nullptr;
    if (Doc_SerializeRange(&document->tree, node, 0, flags, &buf) != 0 || buf == nullptr) {
      Js_AbortScript(context);
      return 0;
    }
    // The buffer's bytes go into a script string before it is freed.
    const std::string copy(static_cast<const char*>(*buf), size_t(Str_BufLength(buf)));
    // The copy above stands on its own, so the buffer can be freed before the script string is
    // made, and it is freed whether or not that succeeds.
    Mem_FreeBuffer(buf);
    return Bind_ReturnText(context, value, copy.data(), int32_t(copy.size()));
  }
  std::string markup;
  if (!Bind_HtmlValueText(context, value, &markup)) return 0;
  // The markup is parsed and put in place in one call. Its result decides how the script goes on:
  // 0 is done, -2 suspends, -8 and -1 raise an exception the script can catch, and the remaining
  // codes abort it.
  const int32_t rc = Doc_ReplaceFromMarkup(document, node, markup.data(), int32_t(markup.size()),
                                           outer ? 1 : 0, text ? 1 : 0, intptr_t(context));
  if (rc == 0) return 1;
  if (rc == -2) {
    Js_SuspendNative(context);
    return 0;
  }
  if (rc == -8 || rc == -1) {
    Bind_ThrowDomException(context, 3);  // HIERARCHY_REQUEST_ERR
    return 0;
  }
  Js_AbortScript(context);
  return 0;
}

int Bind_HtmlOffsetMetric(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                          const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  *value = Js_Int(0);
  RenderTree* tree = nullptr;
  CellRef render = 0;
  // The value was set to 0 before this lookup, so an element without a box reads 0, while one
  // whose layout is pending returns without an answer.
  const int32_t found = Bind_ElementRenderRecord(context, object, 1, &tree, &render);
  if (found == BIND_LAYOUT_WAIT) return 0;
  if (found != BIND_LAYOUT_RECORD) return 1;
  Rect rect{};
  const std::string name = PropName(record);
  const int32_t rc = Page_GetOffsetRect(tree, render, 1, &rect);
  // The box is not placed yet: read again after the layout.
  if (rc == -2) return Bind_WaitForLayout(context, tree);
  if (rc != 0) return 1;
  // The position counts from the box that positions this one.
  if (const CellRef origin = Bind_DomPositioningBox(tree, render); origin != 0) {
    Rect from{};
    const int32_t at = Page_GetOffsetRect(tree, origin, 1, &from);
    if (at == -2) return Bind_WaitForLayout(context, tree);
    // If the origin has no rectangle, the position is left as measured, without subtracting
    // anything.
    if (at == 0) {
      // Both rectangles are measured the same way, so subtracting gives the distance between them:
      // a box at x 120 inside an origin at x 100 reads offsetLeft 20. Width and height are not
      // changed.
      rect.x -= from.x;
      rect.y -= from.y;
    }
  }
  int32_t n = 0;
  // The scroll sizes give the same numbers as the offset sizes. The last branch takes the names
  // not listed before it as heights, so a new member needs its own test above it.
  if (name == "offsetLeft")
    n = rect.x;
  else if (name == "offsetTop")
    n = rect.y;
  else if (name == "offsetWidth" || name == "scrollWidth")
    n = rect.width;
  else
    n = rect.height;
  *value = Js_Int(n);
  return 1;
}

int Bind_HtmlEventHandler(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  const std::string name = PropName(record);
  // The listed classes take no event handlers here: reads and writes return 0 without touching the
  // value. An iframe accepts "onload" and refuses the other names.
  switch (kind) {
    case kKindHtml:
    case kKindHead:
    case kKindTitle:
    case kKindMeta:
    case kKindBase:
    case kKindIsIndex:
    case kKindStyle:
    case kKindBr:
    case kKindBaseFont:
    case kKindFont:
    case kKindParam:
    case kKindApplet:
    case kKindScript:
    case kKindFrameSet:
    case kKindFrame:
      return 0;
    case kKindIFrame:
      if (name != "onload") return 0;
      break;
    default:
      break;
  }
  // The name is turned into an event number first, since handlers are kept by number. A negative
  // number means there is no such event, and a write to it is then dropped with success.
  const int32_t type = Bind_EventTypeOfName(name.data(), int32_t(name.size()), 1);
  // ondblclick names no event the page delivers: it holds nothing.
  if (type < 0) return mode == BIND_MODE_GET ? 0 : 1;
  return Bind_EventHandlerProperty(context, object, type, value, mode);
}

namespace {

// The window of the frame the element shows (null when it shows none);
// with as_document its document instead.
int ContentOf(ScriptContext* context, PageScriptEnv* env, JsObject object, JsValue* value,
              int mode, bool as_document) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  *value = Js_Null();
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (env == nullptr || !NodeOf(context, object, &document, &node) || document->chain == nullptr)
    return 1;
  // This is the frame holding the element's own document, not the one the element shows. The shown
  // one is found from it and the element's node.
  auto* frame = static_cast<FrameRecord*>(document->chain->frame);
  JsValue window = Js_Null();
  // The value was set to null beforehand, so an element that shows no frame, or whose window
  // cannot be given, reads null and the script goes on.
  if (Bind_FrameElementWindow(env, context, frame, node, &window) != BIND_OK ||
      window.tag != JS_TAG_OBJECT)
    return 1;
  if (!as_document) {
    *value = window;
    return 1;
  }
  // The document is reached through the window just found, so it belongs to the shown frame and
  // not to the page holding the element.
  Bind_FrameDocument(&env->wrappers, context, JsObject(window.word), 1, HOST_KIND_HTML_DOCUMENT,
                     value);
  return 1;
}

}  // namespace

int Bind_HtmlContentWindow(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                           const PropertyRecord*, JsValue* value, int mode) {
  return ContentOf(context, env, object, value, mode, false);
}

int Bind_HtmlContentDocument(ScriptContext* context, PageScriptEnv* env, JsObject object,
                             int32_t, const PropertyRecord*, JsValue* value, int mode) {
  return ContentOf(context, env, object, value, mode, true);
}

namespace {

// The first element of tag `tag` below `root`, as its object.
int FirstOfTag(ScriptContext* context, PageScriptEnv* env, JsObject root, const char* tag,
               JsValue* value, JsValue none) {
  JsObject found = 0;
  const int32_t rc =
      Bind_FindFirstMatch(env, context, root, COLLECTION_OTHER, tag, nullptr, 0, &found);
  // -2 means the tree cannot be searched yet and the script is suspended. Other nonzero results
  // abort it. In both cases the 0 returned tells the caller that no value was set.
  if (rc == -2) {
    Js_SuspendNative(context);
    return 0;
  }
  if (rc != 0) {
    Js_AbortScript(context);
    return 0;
  }
  *value = found != 0 ? Js_ObjectValue(context->runtime, found) : none;
  return 1;
}

}  // namespace

int Bind_HtmlBody(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                  const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  return FirstOfTag(context, env, object, "body", value, Js_Undefined());
}

int Bind_HtmlTableSection(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                          const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  const std::string name = PropName(record);
  // A name other than tHead and tFoot is taken as the caption, so a further section member would
  // need its own test here.
  const char* tag = name == "tHead" ? "thead" : name == "tFoot" ? "tfoot" : "caption";
  return FirstOfTag(context, env, object, tag, value, Js_Null());
}

// ---- Natives ----

namespace {

// The index-th element below `root` whose tag is one of `tags`, not looking
// inside a match; *count the matches.
CellRef FindNth(const DomTree* tree, CellRef root, const int32_t* tags, int n_tags, int32_t index,
                int32_t* count) {
  const TreeStore* store = &tree->store;
  CellRef found = 0;
  *count = 0;
  // The walk starts at the first child, so `root` itself is not counted even if its tag matches.
  // An empty root gives 0 matches.
  CellRef at = Coll_TreeLinks(store, root)->first_child;
  while (at != 0) {
    bool match = false;
    if (Doc_NodeKind(const_cast<DomTree*>(tree), at) == DOM_KIND_ELEMENT) {
      const int32_t tag = Doc_HtmlTagOf(tree, at);
      for (int i = 0; i < n_tags; ++i) match = match || tag == tags[i];
    }
    if (match) {
      // The walk goes on after the wanted element is found, because callers need the full count to
      // check their index. An index of -1, or one equal to the count, leaves `found` at 0.
      if (*count == index) found = at;
      ++*count;
    }
    // Not going below a match keeps the rows of a table nested in a cell out of the outer table's
    // count. Elements that do not match, such as sections, are entered.
    CellRef next = match ? 0 : Coll_TreeLinks(store, at)->first_child;
    if (next == 0) {
      // With nothing to go down to, the walk climbs until an ancestor has a next sibling. It stops
      // at `root`, so it does not run into the siblings of the table itself.
      while (at != root && Coll_TreeLinks(store, at)->next == 0)
        at = Coll_TreeLinks(store, at)->parent;
      next = at == root ? 0 : Coll_TreeLinks(store, at)->next;
    }
    at = next;
  }
  return found;
}

int32_t InsertTablePart(ScriptContext* context, JsObject self, JsValueStack* arguments, bool row) {
  // Called without an argument, the index stays 0 and the new part goes before the first one. An
  // argument that cannot be converted ends the call.
  int32_t index = 0;
  if (arguments->count > 0 && !Bind_ArgToInt(context, arguments, 0, &index)) return 0;
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  PageScriptEnv* env = Bind_ObjectEnv(context->runtime, self);
  if (env == nullptr || !NodeOf(context, self, &document, &node)) {
    Js_ReturnNull(context);
    return 0;
  }
  if (Bind_IsDocumentBusy(document, node)) {
    Js_SuspendNative(context);
    return 0;
  }
  static const int32_t kRowTags[] = {HTML_TAG_TR};
  // Header cells count as cells for the index, although a new cell is created as "td".
  static const int32_t kCellTags[] = {HTML_TAG_TD, HTML_TAG_TH};
  int32_t count = 0;
  const CellRef ref = row ? FindNth(&document->tree, node, kRowTags, 1, index, &count)
                          : FindNth(&document->tree, node, kCellTags, 2, index, &count);
  // With 3 rows, 0 to 2 insert before that row, while 3 and -1 find no row and append. 4 and -2
  // raise the exception. The test comes before the element is created, so a bad index leaves no
  // stray node.
  if (index < -1 || index > count) return Bind_ThrowDomException(context, 1);  // INDEX_SIZE_ERR
  CellRef parent = node;
  // A table's rows usually sit in sections, so the row is not put directly into the table. Before
  // an existing row it goes into that row's parent, which also keeps `ref` a child of `parent`.
  if (Bind_ObjectKind(context->runtime, self) == kKindTable) {
    const TreeStore* store = &document->tree.store;
    if (ref != 0) {
      parent = Coll_TreeLinks(store, ref)->parent;
    } else {
      // The last child element of the table (its last section), else the table.
      const CellRef first = Coll_TreeLinks(store, node)->first_child;
      // The first child's `previous` link leads to the last child, so the loop starts at the end
      // and goes backwards. It has to stop at `first` by comparison, since following the link once
      // more would start over at the end.
      for (CellRef c = first != 0 ? Coll_TreeLinks(store, first)->previous : 0; c != 0;
           c = c == first ? 0 : Coll_TreeLinks(store, c)->previous)
        if (Doc_NodeKind(&document->tree, c) == DOM_KIND_ELEMENT) {
          // Text and comments after the last section are skipped. If the table has no child
          // element, `parent` stays the table.
          parent = c;
          break;
        }
    }
  }
  CellRef created = 0;
  JsValue object = Js_Undefined();
  const char* tag = row ? "tr" : "td";
  if (Bind_CreateElement(env, context, document, tag, 2, &created, &object) != 0) {
    Js_AbortScript(context);
    return 0;
  }
  // `created` is both first and last of the range to insert. A `ref` of 0 means there is no
  // element to insert before, and the node goes to the end of `parent`.
  const int32_t rc = Doc_InsertNodes(document, parent, ref, created, created);
  if (rc == -8) return Bind_ThrowDomException(context, 3);  // HIERARCHY_REQUEST_ERR
  if (rc == -2) {
    Js_SuspendNative(context);
    return 0;
  }
  if (rc != 0) {
    Js_AbortScript(context);
    return 0;
  }
  Js_SetResult(context, &object);
  return 0;
}

}  // namespace

int32_t Bind_HtmlInsertRow(ScriptContext* context, JsObject self, JsObject,
                           JsValueStack* arguments) {
  return InsertTablePart(context, self, arguments, true);
}

int32_t Bind_HtmlInsertCell(ScriptContext* context, JsObject self, JsObject,
                            JsValueStack* arguments) {
  return InsertTablePart(context, self, arguments, false);
}

int32_t Bind_HtmlGetElementById(ScriptContext* context, JsObject self, JsObject,
                                JsValueStack* arguments) {
  PageScriptEnv* env = Bind_ObjectEnv(context->runtime, self);
  // A missing argument gives null at once, the same answer as an id that is not found.
  if (env == nullptr || arguments->count < 1) {
    Js_ReturnNull(context);
    return 0;
  }
  ScriptString id = Js_GetArgString(context, arguments, 0);
  // The argument could not be turned into a string. No result is set here, unlike in the case
  // above.
  if (id == nullptr) return 0;
  const std::string text(Js_StringText(id), size_t(Js_StringLength(id)));
  JsObject found = 0;
  // The same search as in FirstOfTag, but matching the "id" attribute. The id goes in with its
  // length.
  const int32_t rc = Bind_FindFirstMatch(env, context, self, BIND_MATCH_ATTRIBUTE, "id",
                                         text.data(), int32_t(text.size()), &found);
  if (rc == -2) {
    Js_SuspendNative(context);
    return 0;
  }
  if (rc != 0) {
    Js_AbortScript(context);
    return 0;
  }
  if (found != 0)
    Js_ReturnObject(context, found);
  else
    Js_ReturnNull(context);
  return 0;
}

// ---- Collections ----

int Bind_HtmlCollection(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                        const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET || env == nullptr) return 1;
  // "elements" and "options" are answered before this table is searched. For the rest, a null tag
  // is a valid entry, meaning the items are not chosen by one tag.
  static const struct {
    const char* property;
    const char* tag;  // the items' tag, null: every element the walk meets
  } kCollections[] = {
      {"all", nullptr},   {"anchors", "a"},      {"applets", "applet"}, {"areas", "area"},
      {"cells", nullptr}, {"children", nullptr}, {"elements", nullptr}, {"embeds", "embed"},
      {"forms", "form"},  {"images", "img"},     {"links", "link"},     {"options", "option"},
      {"rows", "tr"},     {"tBodies", "tbody"},
  };
  const std::string name = PropName(record);
  // A form's elements and a select list's options are the objects their
  // items are read through.
  if (name == "elements" || name == "options") {
    const int32_t rc = name == "elements" ? Bind_FormElements(env, context, object, value)
                                          : Bind_SelectOptions(env, context, object, value);
    // The form functions report success as 0, while a property handler reports it as 1, so the
    // result is turned round.
    return rc == 0 ? 1 : 0;
  }
  const char* tag = nullptr;
  // A separate flag is needed because `tag` also stays null for known collections such as "all"
  // and "children".
  bool known = false;
  for (const auto& c : kCollections) {
    if (name != c.property) continue;
    known = true;
    if (c.tag != nullptr) {
      // The walk keeps the text: the tag table's own copy of the name.
      const HtmlElementInfo* info = Doc_LookupHtmlTag(c.tag, int32_t(std::strlen(c.tag)));
      if (info == nullptr) return 1;
      tag = kHtmlElementNames + info->name_offset;
    }
  }
  if (!known) return 1;
  // document.all exists only while the host lets pages use it.
  if (name == "all" && (env->host == nullptr || env->host->engine == nullptr ||
                        !(env->host->engine->third_options & ENG_THIRD_OPTION_1))) {
    *value = Js_Null();
    return 1;
  }
  // The name points into the static property table and not into the local `name`, which is gone
  // when this function returns.
  const char* member_name = kDomPropTable.names + record->name.name_offset;
  Bind_WrapCollection(&env->wrappers, context, object, record, member_name, tag,
                      HOST_KIND_HTML_COLLECTION, value);
  return 1;
}

int Bind_HtmlText(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord*, JsValue* value, int mode) {
  // The title alone can be written; for the other classes the member is read-only.
  // Bind_HtmlReflect relies on this when it passes the document's title on with the title
  // element's kind.
  if (value == nullptr) return kind == kKindTitle;
  if (kind == kKindTitle) {
    FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
    if (frame == nullptr) return 1;
    // The title is read and written through the frame, so the document's title and the title
    // element's text give the same value. A failure aborts the script.
    const int32_t rc = Bind_DocumentTitle(env, context, frame, value, mode == BIND_MODE_GET);
    if (rc != 0) {
      Js_AbortScript(context);
      return 0;
    }
    return 1;
  }
  if (mode != BIND_MODE_GET) return 1;
  // The text is that of the first text child, not the joined text of the whole content.
  return Bind_FirstTextChild(env, context, object, value);
}

int Bind_HtmlBgColor(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode) {
  // For the document and the body the colour is that of the canvas, kept in the viewport.
  // Elsewhere bgColor is an ordinary attribute, and the writability question goes along with it.
  if (kind != kKindDocument && kind != kKindBody)
    return Reflect(context, env, object, AttrNameOf(record), value, mode, 0);
  if (value == nullptr) return 1;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  Viewport* viewport = frame != nullptr ? Frm_GetViewport(frame) : nullptr;
  if (viewport == nullptr) return 1;
  if (mode == BIND_MODE_GET) {
    const uint32_t colour = viewport->background;
    // The no-colour value is tested before the mask, which would make it look like a real colour.
    // The eight bytes hold "#", six digits and the terminator.
    if (colour == kDocNoColor) return ReturnText(context, value, "transparent");
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(colour & 0xFFFFFF));
    return ReturnText(context, value, text);
  }
  std::string text;
  if (!Bind_HtmlValueText(context, value, &text)) return 0;
  // Only a colour changes the canvas: a colour name, or "#" and three or six
  // hexadecimal digits.
  if (!IsColorText(text)) return 1;
  const uint32_t colour = Doc_ParseHtmlColor(text.data(), int32_t(text.size()));
  if (colour == kDocNoColor) return 1;
  // The background is set before the repaint is asked for, so the visible area is drawn with the
  // new colour.
  Page_SetViewportBackground(viewport, colour, nullptr);
  Rect visible;
  Page_GetViewportRect(viewport, &visible);
  Page_ClipToViewport(viewport);
  // An installed hook takes over the repainting. Without one, the visible rectangle is marked and
  // drawn at once through the frame, which cannot be null here because the viewport came from it.
  if (const PageViewportHooks* hooks = Page_ViewportHooks(); hooks->repaint_rect != nullptr) {
    hooks->repaint_rect(viewport, &visible);
  } else {
    Frm_InvalidateRect(&frame->draw, &visible);
    Frm_FlushRepaint(&frame->draw);
  }
  return 1;
}

int32_t Bind_HtmlGetElementsByName(ScriptContext* context, JsObject self, JsObject function,
                                   JsValueStack* arguments) {
  PageScriptEnv* env = Bind_ObjectEnv(context->runtime, self);
  // Unlike Bind_HtmlGetElementById, a call without an argument gives undefined and not null.
  if (env == nullptr || arguments->count < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  ScriptString name = Js_GetArgString(context, arguments, 0);
  if (name == nullptr) return 0;
  // The collection needs the name beyond this call, so it is made into an atom. A failure is
  // caught before the wrapping, which takes the reference over and leaves nothing to release here.
  StrAtom atom = Str_AtomFromBytes(Js_StringText(name), Js_StringLength(name));
  if (atom == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  JsValue list = Js_Undefined();
  // The collection takes over the atom's reference.
  if (Bind_WrapNamedCollection(&env->wrappers, context, self,
                               Js_GetNativeData(context->runtime, function), "getElementsByName",
                               atom, HOST_KIND_NODE_LIST, &list))
    Js_SetResult(context, &list);
  else
    Js_ReturnUndefined(context);
  return 0;
}

int Bind_HtmlLength(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode) {
  // Other classes are sent on first, null value included. Of the two kept here, a select list's
  // length can be written and a form's cannot.
  if (kind != kKindSelect && kind != kKindForm)
    return Bind_DomLength(context, env, object, kind, record, value, mode);
  if (value == nullptr) return kind == kKindSelect;
  JsValue list = Js_Undefined();
  // The length is that of the same object the options or elements member hands out, so both go
  // through one lookup. Without an object there is nothing to count and the call returns 0.
  const int32_t rc = kind == kKindSelect ? Bind_SelectOptions(env, context, object, &list)
                                         : Bind_FormElements(env, context, object, &list);
  if (rc != 0 || list.tag != JS_TAG_OBJECT) return 0;
  if (mode != BIND_MODE_GET) {
    // Only a select list's length is written: its option count.
    if (kind != kKindSelect) return 1;
    JsValue number = Js_Undefined();
    Js_ToNumber(value, context->environment, &number);
    const double d = Js_NumberToDouble(&number);
    // The range is written as a negated test so that NaN, which fails each comparison, is refused
    // too. 3.9 is cut to 3, while -1 and 100001 are ignored and the list keeps its options.
    if (!Js_IsNumber(&number) || !(d >= 0 && d <= 100000)) return 1;
    const int32_t set = Bind_SetOptionCount(env, context, list.word, int32_t(d));
    // A tree that cannot be changed yet suspends the script. Other failures return 0, and success
    // returns 1.
    if (set == -2) {
      Js_SuspendNative(context);
      return 0;
    }
    return set == 0 ? 1 : 0;
  }
  int32_t count = 0;
  JsObject item = 0;
  // BIND_ITEM_COUNT asks for the number of items instead of one of them, so `item` is a required
  // output that is not used.
  if (Bind_CollectionItem(env, context, list.word, BIND_ITEM_COUNT, &count, nullptr, 0, &item) != 0)
    return 0;
  *value = Js_Int(count);
  return 1;
}

bool Bind_HtmlValueText(ScriptContext* context, const JsValue* value, std::string* out) {
  ScriptString string = Js_ValueToString(value);
  if (string == nullptr) {
    // The script is aborted here, so callers that get false just return 0 and leave `out` unused.
    Js_AbortScript(context);
    return false;
  }
  // Copying by length keeps zero bytes inside the string. The copy is made before the conversion's
  // reference is given back, so callers have nothing to release.
  out->assign(Js_StringText(string), size_t(Js_StringLength(string)));
  Js_AddStringRef(string, -1);
  return true;
}
