/*
 * Backs the script-side Image and Option constructors and answers DOM constants on constructor
 * objects. Both constructors follow one order: convert the arguments, find the calling script's
 * document, create the element, fill it in, then hand its object back as the result. Conversion
 * comes first because it can stop part way and have the native entered again, and at that point
 * nothing has been created. The wrap functions keep each constructor's function object in the
 * wrapper table of the calling environment. A constant is looked up only after the object's own
 * properties.
 */
#include "bindings/host_constructors.h"

#include "base/num_format.h"
#include "bindings/element_props.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "html/frame_documents.h"
#include "markup/dom_builder.h"
#include "markup/html_attrs.names.h"
#include "markup/html_dom.h"
#include "script/jsstring.h"
#include "script/number.h"
#include "script/object.h"
#include "script/runtime.h"

int Bind_ArgToInt(ScriptContext* context, JsValueStack* arguments, int32_t index, int32_t* out) {
  JsValue number;
  // On 0 *out is left untouched, so a caller must return at once and not read it.
  if (!Js_GetArgNumber(context, arguments, index, &number)) return 0;
  *out = Js_ToInt32(&number, context->environment);
  // ToInt32 truncates and wraps instead of clamping: 3.9 gives 3, and 4294967301 (2^32 + 5) gives
  // 5.
  return 1;
}

// ---- DOM constants ----

const DomConstantRecord* Bind_FindDomConstant(const char* name, int32_t length) {
  if (name == nullptr || length < 0) return nullptr;
  return static_cast<const DomConstantRecord*>(Str_FindName(kDomConstantTable, name, length));
}

namespace {

// The constant of that name that the constructor object carries, or null.
const DomConstantRecord* ConstantOf(ScriptRuntime* runtime, JsObject object, StrAtom name) {
  const DomConstantRecord* record = Bind_FindDomConstant(Str_AtomText(name), Str_AtomLength(name));
  // The name alone is not enough: a constant is visible only on the constructor whose kind its
  // record carries, and on other constructors the same name is not found.
  if (record == nullptr || int32_t(record->kind) != Bind_ObjectKind(runtime, object))
    return nullptr;
  return record;
}

}  // namespace

int Bind_ConstructorGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  // A script's own property of the same name hides the constant, because the table is asked only
  // when this lookup finds nothing.
  if (Js_DefaultGet(context, object, name, out)) return 1;
  const DomConstantRecord* record = ConstantOf(context->runtime, object, name);
  if (record == nullptr) return 0;
  *out = Js_Int(int32_t(record->value));
  return 1;
}

// Keeps the same order and the same table as the get operation, so a name that tests as present
// can also be read.
int Bind_ConstructorHas(ScriptContext* context, JsObject object, StrAtom name) {
  if (Js_DefaultHas(context, object, name)) return 1;
  return ConstantOf(context->runtime, object, name) != nullptr ? 1 : 0;
}

// ---- Image and Option ----

namespace {

// The function objects' keys in the wrapper table (one address each).
constexpr char kImageName[] = "Image";
constexpr char kOptionName[] = "Option";

// Declared arguments (the functions' "length").
constexpr int32_t kImageArity = 2;
constexpr int32_t kOptionArity = 4;

// The calling script's env and the document it shows, or false after
// ending the script.
bool CallerDocument(ScriptContext* context, PageScriptEnv** env, DocumentRecord** document) {
  *env = Bind_EnvOf(context->environment);
  *document = *env != nullptr && (*env)->frame != nullptr ? Html_FrameDocumentRecord((*env)->frame)
                                                          : nullptr;
  if (*document != nullptr) return true;
  Js_AbortScript(context);
  return false;
}

// Sets an HTML attribute of a new element to a number written in decimal.
bool SetNumberAttr(PageScriptEnv* env, ScriptContext* context, DocumentRecord* document,
                   CellRef node, JsObject element, int32_t attr, int32_t value) {
  // The longest 32-bit decimal, -2147483648, takes 11 characters, so 16 bytes also leave room for
  // a terminator.
  char text[16];
  const int32_t length = Num_FormatInt(text, value);
  // The attr argument is an index into the HTML attribute table, not a pointer or a name.
  const auto* info = static_cast<const HtmlAttrRecord*>(kHtmlAttrTable.records) + attr;
  const int32_t result = Bind_SetDomAttr(env, context, element, VOCAB_HTML, info, text, length);
  if (result == BIND_OK) return true;
  // Only the answer that nothing handles the attribute leads to the direct write below; other
  // failures are passed on to the caller.
  if (result != BIND_NO_HANDLER) return false;
  // An element outside the tree that no layout handles keeps its
  // attributes in the tree store itself.
  NameRef name = {};
  DomTree* tree = &document->tree;
  if (!Doc_NameRefInitIndexed(&name, Doc_HtmlVocabularyOf(tree), info)) return false;
  const int ok = Doc_SetAttribute(tree, node, &name, text, length, 0);
  // The name reference is released whether or not the attribute was stored, so the result is kept
  // in ok first.
  Doc_NameRefRelease(&name);
  return ok != 0;
}

JsObject MakeConstructor(ScriptContext* context, NativeFunction native, int32_t arity,
                         const char* name) {
  return Js_NewNativeFunction(context, JS_GEN_YOUNG, native, arity, nullptr, nullptr, nullptr,
                              nullptr, name);
}

int WrapConstructorFunction(ScriptContext* context, const char* key,
                            JsObject (*make)(ScriptContext* context, void* data), JsValue* out) {
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  if (env == nullptr) {
    *out = Js_Undefined();
    return 0;
  }
  // The key is the name constant's address, so the Image and Option wrappers must each pass their
  // own array on every call.
  return Bind_WrapMethod(&env->wrappers, context, key, make, nullptr, out);
}

}  // namespace

int32_t Bind_ImageConstructor(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  const int32_t count = arguments != nullptr ? arguments->count : 0;
  int32_t width = 0;
  int32_t height = 0;
  // Each size is converted only when given: new Image(5) sets width to 5 and creates no height
  // attribute, rather than a height of 0.
  if (count >= 1 && !Bind_ArgToInt(context, arguments, 0, &width)) return 0;
  if (count >= 2 && !Bind_ArgToInt(context, arguments, 1, &height)) return 0;
  PageScriptEnv* env = nullptr;
  DocumentRecord* document = nullptr;
  if (!CallerDocument(context, &env, &document)) return 0;
  CellRef node = 0;
  JsValue element = Js_Undefined();
  // The tests run left to right and stop at the first failure, so element.word is read only once
  // the element is known to be an object.
  if (Bind_CreateElement(env, context, document, "img", 3, &node, &element) != BIND_OK ||
      element.tag != JS_TAG_OBJECT ||
      (count >= 1 &&
       !SetNumberAttr(env, context, document, node, element.word, HTML_ATTR_WIDTH, width)) ||
      (count >= 2 &&
       !SetNumberAttr(env, context, document, node, element.word, HTML_ATTR_HEIGHT, height))) {
    Js_AbortScript(context);
    return 0;
  }
  Js_ReturnObject(context, element.word);
  return 0;
}

int32_t Bind_OptionConstructor(ScriptContext* context, JsObject, JsObject,
                               JsValueStack* arguments) {
  const int32_t count = arguments != nullptr ? arguments->count : 0;
  if (count < 1) {
    // The text is required.
    Js_ThrowError(context, JS_TYPE_ERROR);
    return 0;
  }
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  ScriptString value = nullptr;
  // With one argument value stays null, which later tells an omitted value from one given as an
  // empty string.
  if (count >= 2 && (value = Js_GetArgString(context, arguments, 1)) == nullptr) return 0;
  // Both texts are now strings in their slots (a later conversion no longer
  // starts calls); read them again after anything that may move them.
  text = Js_GetArgString(context, arguments, 0);
  // Omitted flags count as false. The two are independent: the third argument goes into the
  // control's description, the fourth into the state set on the finished record.
  const int default_selected = count >= 3 ? Js_GetArgBoolean(arguments, 2) : 0;
  const int selected = count >= 4 ? Js_GetArgBoolean(arguments, 3) : 0;
  PageScriptEnv* env = nullptr;
  DocumentRecord* document = nullptr;
  if (!CallerDocument(context, &env, &document)) return 0;
  CellRef node = 0;
  JsValue element = Js_Undefined();
  if (Bind_CreateElement(env, context, document, "option", 6, &node, &element) != BIND_OK ||
      element.tag != JS_TAG_OBJECT) {
    Js_AbortScript(context);
    return 0;
  }
  // The option control record, ready before the option joins a list.
  if (FormStore* store = Bind_ObjectFormStore(env, element.word)) {
    // Creating the element may have moved the strings, so both pointers are fetched again before
    // their characters are locked.
    text = Js_GetArgString(context, arguments, 0);
    value = count >= 2 ? Js_GetArgString(context, arguments, 1) : nullptr;
    ControlDesc desc;
    Page_InitControlDesc(&desc, FORM_KIND_OPTION, static_cast<intptr_t>(node));
    desc.charset = store->charset;
    desc.selected = default_selected;
    // The description holds pointers straight into the string's buffer. The lock has to last until
    // Form_CreateOption has returned, and the unlocks follow right after it.
    desc.option_text = FormText{Js_LockStringText(text), Js_StringLength(text)};
    if (value != nullptr) desc.value = FormText{Js_LockStringText(value), Js_StringLength(value)};
    const CellRef option = Form_CreateOption(store, &desc);
    Mem_UnlockBuffer(text);
    if (value != nullptr) Mem_UnlockBuffer(value);
    if (option == 0 || !Form_BindNode(store, node, option)) {
      // A control that was created but could not be bound to its node is detached here, so no
      // record stays behind for an element the script never receives.
      if (option != 0) Form_DetachControl(store, option);
      Js_AbortScript(context);
      return 0;
    }
    FormControlRecord* record = Form_Control(store, option);
    // Sets or clears the flag explicitly, so the fourth argument decides whatever creation left
    // there: new Option("a", "b", true) has default_selected 1 but ends with the flag cleared.
    if (selected)
      record->flags |= FORM_CTRL_SELECTED;
    else
      record->flags &= ~FORM_CTRL_SELECTED;
    // Records that belong to no form wait under the default form.
    Coll_TreeInsertBefore(store->tree, store->default_form, 0, option);
  }
  // Also reached when there is no form store; the element is then returned without a control
  // record, and the text, value and flags are not applied.
  Js_ReturnObject(context, element.word);
  return 0;
}

int Bind_WrapImageConstructor(ScriptContext* context, JsValue* out) {
  return WrapConstructorFunction(
      context, kImageName,
      [](ScriptContext* c, void*) {
        return MakeConstructor(c, Bind_ImageConstructor, kImageArity, kImageName);
      },
      out);
}

int Bind_WrapOptionConstructor(ScriptContext* context, JsValue* out) {
  return WrapConstructorFunction(
      context, kOptionName,
      [](ScriptContext* c, void*) {
        // The lambda captures nothing, so it converts to the plain function pointer that
        // WrapConstructorFunction takes; the arity and name it uses are file-level constants.
        return MakeConstructor(c, Bind_OptionConstructor, kOptionArity, kOptionName);
      },
      out);
}
