// The HTML methods that act on the page, and the src and text writes that
// do more than set an attribute.
#include "bindings/html_methods.h"

#include <cstring>
#include <string>

#include "base/charset.h"
#include "base/num_format.h"
#include "base/strings.h"
#include "bindings/collections.h"
#include "bindings/dom_props.names.h"
#include "bindings/element_props.h"
#include "bindings/html_elements.h"
#include "bindings/html_metrics.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/window.h"
#include "bindings/wrappers.h"
#include "engine/control_desc.h"
#include "engine/focus_items.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/page.h"
#include "engine/page_events.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "html/html_frames.h"
#include "html/html_layout.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/render_tree.h"
#include "net/mime.h"
#include "script/jsstring.h"
#include "script/runtime.h"
#include "style/layout/form_controls.h"

namespace {

constexpr int32_t kKindTextArea = 290;
constexpr int32_t kKindInput = 289;
constexpr int32_t kKindScript = 319;
constexpr int32_t kKindOption = 288;
constexpr int32_t kMimeHtml = 10;  // text/html

// What the methods need of an element object: its frame, document, node and
// render element (0 when it has none).
struct Element {
  PageScriptEnv* env = nullptr;
  FrameRecord* frame = nullptr;
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  CellRef render = 0;
  RenderTree* tree = nullptr;
};

bool ElementOf(ScriptContext* context, JsObject self, Element* out) {
  *out = Element{};
  ScriptRuntime* runtime = context->runtime;
  if (self == 0 || !Bind_IsLiveHostObject(runtime, self)) return false;
  out->env = Bind_ObjectEnv(runtime, self);
  out->frame = Bind_ObjectFrame(runtime, self);
  if (out->env == nullptr || out->frame == nullptr ||
      !Bind_ObjectDocumentAndNode(runtime, self, &out->document, &out->node) ||
      out->document == nullptr || out->node == 0)
    return false;
  DomTree* tree = &out->document->tree;
  if (Doc_NodeType(tree, out->node) == &kDomElementType) {
    const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, out->node));
    out->render = CellRef(payload->renderRecord);
  }
  out->tree = &out->frame->viewport.tree;
  return true;
}

// An element with a box in the page's layout, in a frame of a view.
bool LaidOutElementOf(ScriptContext* context, JsObject self, Element* out) {
  return ElementOf(context, self, out) && out->render != 0 && out->frame->view != nullptr &&
         out->tree->store.root != 0 && Box_IsInLayout(out->tree, out->render);
}

// The type of the page event whose handler the running script is (-1 when
// it runs for no event), and that event's target box.
int32_t DeliveredEvent(ScriptContext* context, intptr_t* target) {
  if (target != nullptr) *target = 0;
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  if (env == nullptr || env->page == nullptr) return -1;
  int32_t type = -1;
  CellRef item = 0;
  if (!Bind_FindRunningItem(env->page, context, &type, &item)) return -1;
  if (target != nullptr) {
    const CellRef queued = Coll_TreeLinks(&env->page->store, item)->parent;
    *target = Page_QueuedEvent(env->page, queued)->target;
  }
  return type;
}

// A text input (an input without a control record counts as one) or a
// text area.
bool TakesTyping(ScriptContext* context, JsObject self, const Element& element) {
  const int32_t kind = Bind_ObjectKind(context->runtime, self);
  if (kind == kKindTextArea) return true;
  if (kind != kKindInput) return false;
  FormStore* store = Bind_ObjectFormStore(element.env, self);
  const CellRef record = store != nullptr ? Form_RecordOfNode(store, element.node) : 0;
  if (record == 0) return true;
  const int32_t type = Form_GetRecordKind(store, record);
  return type == FORM_KIND_TEXT || type == FORM_KIND_PASSWORD;
}

int32_t Undefined(ScriptContext* context) {
  Js_ReturnUndefined(context);
  return 0;
}

// The index-th "option" element below the select list in document order, 0
// when there are fewer.
CellRef NthOption(const DomTree* tree, CellRef select, int32_t index) {
  const TreeStore* store = &tree->store;
  int32_t count = 0;
  CellRef at = Coll_TreeLinks(store, select)->first_child;
  while (at != 0) {
    if (Doc_HtmlTagOf(tree, at) == HTML_TAG_OPTION) {
      if (count++ == index) return at;
    }
    CellRef next = Coll_TreeLinks(store, at)->first_child;
    if (next == 0) {
      while (at != select && Coll_TreeLinks(store, at)->next == 0)
        at = Coll_TreeLinks(store, at)->parent;
      next = at == select ? 0 : Coll_TreeLinks(store, at)->next;
    }
    at = next;
  }
  return 0;
}

// Whether the node hangs in the document's tree (not in a detached
// subtree a script still holds).
bool InDocument(const DomTree* tree, CellRef node) {
  const TreeStore* store = &tree->store;
  CellRef at = node;
  while (at != 0 && at != store->root) at = Coll_TreeLinks(store, at)->parent;
  return at != 0;
}

// The option's list shows its new text: the record takes the text (without
// the white space at its ends), and the option leaves the native list and
// joins it again at its place, keeping its choice; the list is measured
// again. False when memory ran out.
bool ShowOptionText(const Element& element, FormStore* store, CellRef option,
                    const std::string& text) {
  size_t begin = 0, end = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  StrBuf shown = Str_BufFromBytes(text.data() + begin, int32_t(end - begin));
  if (shown == nullptr) return false;
  FormControlRecord* r = Form_Control(store, option);
  if (r->text != nullptr) Mem_FreeBuffer(r->text);
  r->text = shown;
  const auto select = CellRef(r->select);
  if (select == 0 || r->native == 0 || element.render == 0) return true;
  ControlDesc desc;
  Page_InitControlDesc(&desc, FORM_KIND_OPTION, intptr_t(element.node));
  desc.form = CellRef(r->form);
  desc.select = select;
  desc.group = CellRef(r->group);
  desc.charset = r->charset;
  desc.text_colour = r->text_colour;
  desc.background = r->background;
  desc.insert_before = Coll_TreeLinks(store->tree, option)->next;
  // The choice the list shows now is the one the option keeps.
  int on = 0;
  if (Form_GetSelected(store, option, &on, FORM_SET_CURRENT) == 0)
    Form_SetSelected(store, option, on, FORM_SET_CURRENT);
  Form_DetachControl(store, option);
  if (!Lay_InsertOption(element.tree, &desc, element.render, option, 0)) {
    // Never left without a place in the store.
    if (Coll_TreeLinks(store->tree, option)->parent == 0)
      Coll_TreeInsertBefore(store->tree, store->default_form, 0, option);
    return false;
  }
  if (Form_MeasureControl(store, select)) Form_InvalidateControlBox(store, select);
  return true;
}

}  // namespace

int32_t Bind_HtmlFocus(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  Element element;
  if (!LaidOutElementOf(context, self, &element)) return Undefined(context);
  // A focus or blur handler that moves the focus would start the events
  // that run it again.
  const int32_t delivered = DeliveredEvent(context, nullptr);
  if (delivered == PEV_FOCUS || delivered == PEV_BLUR) return Undefined(context);
  // Only an element the page shows (its box is laid out and visible) takes
  // the focus.
  const CellRef record = Page_ElementPageRecord(element.tree, element.render);
  if (record == 0 || !Page_IsFocusItemShown(&element.frame->page, record))
    return Undefined(context);
  EngineView* view = element.frame->view;
  if (TakesTyping(context, self, element)) {
    if (Page_SetFocus(view, element.frame, intptr_t(record), 0, 0, FOCUS_SCROLL | FOCUS_NATIVE) ==
        0)
      Page_FocusNativeControl(element.tree, element.render, nullptr, 0);
  } else {
    Page_SetFocus(view, element.frame, intptr_t(record), 0, 0, FOCUS_SCROLL);
  }
  return Undefined(context);
}

int32_t Bind_HtmlBlur(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  Element element;
  if (ElementOf(context, self, &element) && element.render != 0 && element.frame->view != nullptr) {
    const CellRef record = Page_ElementPageRecord(element.tree, element.render);
    if (record != 0) Page_ClearFocusIfNode(element.frame->view, element.frame, intptr_t(record));
  }
  return Undefined(context);
}

int32_t Bind_HtmlClick(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  Element element;
  if (!ElementOf(context, self, &element) || element.render == 0 || element.tree->store.root == 0)
    return Undefined(context);
  // A click handler that clicks would never stop.
  if (DeliveredEvent(context, nullptr) == PEV_CLICK) return Undefined(context);
  PageEvent click;
  Page_InitEvent(&click, PEV_CLICK);
  click.flags |= PEV_DERIVED;
  NavInitiator initiator;
  Bind_FillInitiator(context, &initiator);
  static_assert(sizeof initiator <= sizeof click.initiator);
  std::memcpy(click.initiator, &initiator, sizeof initiator);
  Page_DispatchEvent(element.tree, element.render, &click);
  return Undefined(context);
}

int32_t Bind_HtmlSelect(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  Element element;
  if (!ElementOf(context, self, &element)) return Undefined(context);
  intptr_t target = 0;
  const int32_t delivered = DeliveredEvent(context, &target);
  if (delivered == PEV_BLUR || (delivered == PEV_FOCUS && target != intptr_t(element.render)))
    return Undefined(context);
  JsValue none = Js_Undefined();
  if (!Bind_ControlState(element.env, context, self, Bind_ObjectKind(context->runtime, self),
                         BIND_FORM_SELECT_TEXT, &none, 0))
    return 0;
  return Undefined(context);
}

int32_t Bind_HtmlSubmit(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  return Bind_FormSubmitOrReset(context, self, 1);
}

int32_t Bind_HtmlReset(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  return Bind_FormSubmitOrReset(context, self, 0);
}

int32_t Bind_HtmlRemoveOption(ScriptContext* context, JsObject self, JsObject,
                              JsValueStack* arguments) {
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  const char* end = nullptr;
  const int32_t index =
      Num_ParseInt(Js_StringText(text), Js_StringLength(text), &end, nullptr, 10, nullptr);
  // Nothing that reads as a number names an option.
  if (end == Js_StringText(text) || index < 0) return Undefined(context);
  Element element;
  if (!ElementOf(context, self, &element)) return Undefined(context);
  if (Bind_IsDocumentBusy(element.document, element.node)) {
    Js_SuspendNative(context);
    return 0;
  }
  DomTree* tree = &element.document->tree;
  const CellRef option = NthOption(tree, element.node, index);
  if (option == 0) return Undefined(context);
  const CellRef parent = Coll_TreeLinks(&tree->store, option)->parent;
  const int32_t rc = Doc_RemoveNodes(element.document, parent, option, option);
  if (rc == BIND_WAIT) {
    Js_SuspendNative(context);
    return 0;
  }
  if (rc == BIND_NO_MEMORY) {
    Js_AbortScript(context);
    return 0;
  }
  return Undefined(context);
}

int32_t Bind_HtmlOpen(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  int32_t type = kMimeHtml;
  // Only the versioned language lets a page name the type it writes.
  if ((context->environment->flags & JS_ENV_VERSION) && arguments->count > 0) {
    ScriptString name = Js_GetArgString(context, arguments, 0);
    if (name == nullptr) return 0;
    PageScriptEnv* env = Bind_ObjectEnv(context->runtime, self);
    if (env != nullptr && env->host != nullptr && env->host->engine != nullptr) {
      const int32_t found = Mime_LookupType(&env->host->engine->content_types, Js_StringText(name),
                                            Js_StringLength(name), MIME_BY_NAME);
      if (found >= 0) type = found;
    }
  }
  return Bind_DocumentOpen(context, self, type);
}

int32_t Bind_HtmlWrite(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments) {
  if (arguments->count < 1) return Undefined(context);
  return Bind_DocumentWrite(context, self, function, arguments);
}

int32_t Bind_HtmlWriteln(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments) {
  if (arguments->count < 1) return Undefined(context);
  return Bind_DocumentWriteln(context, self, function, arguments);
}

int Bind_HtmlSource(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr || mode == BIND_MODE_GET || kind != kKindScript)
    return Bind_HtmlUrlAttribute(context, env, object, kind, record, value, mode);
  Element element;
  if (ElementOf(context, object, &element) && InDocument(&element.document->tree, element.node)) {
    // The character set the element names, else the document's.
    int32_t charset = -1;
    JsValue named = Js_Undefined();
    if (!Bind_ElementAttr(env, context, object, "charset", 7, &named, 1, 0)) return 0;
    if (ScriptString text = Js_ValueToString(&named); text != nullptr) {
      if (const CharsetInfo* info = Cs_FindCharset(Js_StringText(text), Js_StringLength(text)))
        charset = info->id;
      Js_AddStringRef(text, -1);
    }
    ScriptString url = Js_ValueToString(value);
    if (url == nullptr) {
      Js_AbortScript(context);
      return 0;
    }
    StrAtom base = Frm_GetDocumentUrl(element.frame);
    if (HtmlLayoutState* state = Html_StateOfFrame(element.frame);
        state != nullptr && state->page.base_url != nullptr)
      base = state->page.base_url;
    const int32_t rc = Bind_RunExternalScript(&element.frame->page, base, Js_LockStringText(url),
                                              Js_StringLength(url), charset);
    Mem_UnlockBuffer(url);
    Js_AddStringRef(url, -1);
    if (rc == BIND_NO_MEMORY) {
      Js_AbortScript(context);
      return 0;
    }
    // The load is on its way: the write is made again on a later pass (a
    // call marked to abort would only be retried when something else wakes
    // the page, which a quiet page never does).
    if (rc == BIND_ABORT) {
      Js_SuspendNative(context);
      return 0;
    }
  }
  return Bind_HtmlUrlAttribute(context, env, object, kind, record, value, mode);
}

int Bind_HtmlTextMember(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode) {
  if (kind != kKindOption) return Bind_HtmlText(context, env, object, kind, record, value, mode);
  if (value == nullptr) return 1;  // writable
  Element element;
  if (!ElementOf(context, object, &element)) return 1;
  // A text written a moment ago may still be on its way into the option.
  if (Bind_IsDocumentBusy(element.document, element.node)) {
    Js_SuspendNative(context);
    return 0;
  }
  if (mode == BIND_MODE_GET) return Bind_HtmlText(context, env, object, kind, record, value, mode);
  std::string text;
  if (!Bind_HtmlValueText(context, value, &text)) return 0;
  // The option's content becomes the text, as an innerText write makes it.
  const auto* inner_text =
      reinterpret_cast<const PropertyRecord*>(&kDomPropRecords[DOM_PROP_INNERTEXT]);
  if (!Bind_HtmlMarkup(context, env, object, kind, inner_text, value, BIND_MODE_PUT)) return 0;
  FormStore* store = Bind_ObjectFormStore(env, object);
  const CellRef option = store != nullptr ? Form_RecordOfNode(store, element.node) : 0;
  if (option != 0 && Form_GetRecordKind(store, option) == FORM_KIND_OPTION &&
      !ShowOptionText(element, store, option, text)) {
    Js_AbortScript(context);
    return 0;
  }
  return 1;
}
