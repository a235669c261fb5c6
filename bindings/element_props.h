// The bodies behind the element properties of the DOM and browser-object
// modules: attribute values as scripts see them (through the element's Attr
// objects, read as text, integers, booleans or absolute URLs), the
// document attributes themselves, the state of form controls (value,
// checked, selected, disabled ...), a form's action, target and method, the
// document title, a link's resolved URL, and the making of text nodes and
// elements and the edit of character data.
//
// Two stores hold an element's attribute values. The document attributes
// are what layout, forms and navigation read; the Attr objects
// (bindings/collections.h) are script strings filled from the document
// attributes when the element's attribute map is first used. A write
// through Bind_ElementAttr goes to both when the element's vocabulary knows
// the attribute, so that a reflected property write is seen by the page.
//
// Does not: decide which property uses which body (the property handlers
// of the modules do), navigate (location assignment is the window's), or
// raise DOMExceptions (callers check offsets first and map the codes).
//
// Every body takes the page environment, the running context and the host
// object first. `get` is the property handler's mode (BIND_MODE_GET 1 reads
// into `value`, which the caller presets to undefined; BIND_MODE_PUT 0
// writes the value it holds). A string written into `value` follows the
// host get convention: a new string is unowned (count 0) until the caller
// copies the value, an existing one is borrowed.
// Texts passed in must not move while a body runs (static, fixed or locked
// bytes).
//
// Results: 1 done / 0 ended (the script was aborted for lack of memory or
// the native call was marked to run again) for the value bodies; the coded
// ones answer 0 or BIND_* codes (-2 busy, -6 out of memory, -8 bad input,
// -10 nobody handles a document attribute, which is not an error).
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/strings.h"
#include "markup/vocabulary.h"
#include "script/value.h"

struct PageScriptEnv;
struct ScriptContext;
struct DocumentRecord;
struct FrameRecord;
struct FormStore;

// Document attribute results beyond the host codes.
enum : int32_t {
  BIND_NO_HANDLER = -10,  // no handler took the attribute change: not an error
};

// Which member a form body serves (the property handlers map their rows
// onto these).
enum : int32_t {
  BIND_FORM_VALUE = 0,            // value (select, input, textarea, option)
  BIND_FORM_DEFAULT_VALUE = 1,    // defaultValue
  BIND_FORM_SELECTED_INDEX = 2,   // select.selectedIndex
  BIND_FORM_SELECTED = 3,         // option.selected
  BIND_FORM_DEFAULT_SELECTED = 4, // option.defaultSelected
  BIND_FORM_CHECKED = 5,          // input.checked
  BIND_FORM_DEFAULT_CHECKED = 6,  // input.defaultChecked
  BIND_FORM_DISABLED = 7,         // disabled
  BIND_FORM_READ_ONLY = 8,        // readOnly
  BIND_FORM_MAX_LENGTH = 9,       // maxLength
  BIND_FORM_SELECT_TEXT = 10,     // the select() method
  BIND_FORM_ACTION = 11,          // form.action
  BIND_FORM_TARGET = 12,          // form.target
  BIND_FORM_METHOD = 13,          // form.method
  BIND_FORM_INDEX = 14,           // option.index (read-only)
};

// ---- Element services ----

// 1 while the document's parser is changing `node` (or the document as a
// whole): the native call must wait. The caller marks it (Js_SuspendNative).
int Bind_IsDocumentBusy(DocumentRecord* document, CellRef node);
// The form store of the page the object's frame shows, or null.
FormStore* Bind_ObjectFormStore(PageScriptEnv* env, JsObject object);

// ---- Attr values ----

// The value string of an Attr object. Get copies it (with `capitalise`, a
// first ASCII lower-case letter becomes upper case); put converts the value
// to a string and replaces the stored one. 1, or 0 (not an Attr, or ended).
int Bind_AttrValue(PageScriptEnv* env, ScriptContext* context, JsObject attr, JsValue* value,
                   int get, int capitalise);
// The element's attribute `name` (`length` bytes, as the attribute list
// spells it) through its Attr objects. Get: the value, "" when absent. Put:
// stores into the Attr, making it first when absent, and sets the document
// attribute of that name when the element's vocabulary knows it. 1, or 0.
int Bind_ElementAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                     const char* name, int32_t length, JsValue* value, int get, int capitalise);
// The bodies below take a NUL-terminated attribute name.

// Get: the attribute resolved against the document's base URL (with
// `own_url`, against the document's own URL); undefined when the frame holds
// no document. Put: as Bind_ElementAttr.
int Bind_ElementUrlAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        const char* name, JsValue* value, int get, int own_url);
// Get: the attribute read as a decimal integer (leading blanks and a sign
// allowed, stops at the first non-digit): 0 when absent or without digits,
// -1 when it cannot be read. Put: as Bind_ElementAttr.
int Bind_ElementIntAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        const char* name, JsValue* value, int get);
// Get: true when the value is "true" in any letter case. Put: stores the
// value's boolean as "true" or "false".
int Bind_ElementTrueAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                         const char* name, JsValue* value, int get);
// Get: true when the element has the attribute. Put true adds it with an
// empty value when absent; put false removes it.
int Bind_ElementFlagAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                         const char* name, JsValue* value, int get);

// ---- Document attributes ----

// Sets the element's document attribute `attr` of `vocabulary` (VOCAB_*)
// to `length` bytes of `text`, which notifies the layout and fires the
// attribute mutation. 0, BIND_NO_HANDLER, or another code after ending the
// script for lack of memory.
int32_t Bind_SetDomAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        int32_t vocabulary, const HtmlAttrRecord* attr, const char* text,
                        int32_t length);
// The same with a script value converted to a string; -6 when the
// conversion fails.
int32_t Bind_SetDomAttrValue(PageScriptEnv* env, ScriptContext* context, JsObject element,
                             int32_t vocabulary, const HtmlAttrRecord* attr,
                             const JsValue* value);
// Removes the document attribute: 0 or BIND_NO_HANDLER, else the script
// was ended.
int32_t Bind_RemoveDomAttr(PageScriptEnv* env, ScriptContext* context, JsObject element,
                           int32_t vocabulary, const HtmlAttrRecord* attr);
// Get: true when the document attribute exists. Put true sets it with an
// empty value, put false removes it. 0 or a code as above.
int32_t Bind_DomAttrFlag(PageScriptEnv* env, ScriptContext* context, JsObject element,
                         int32_t vocabulary, const HtmlAttrRecord* attr, JsValue* value, int get);

// ---- Form controls ----
// `kind` is the object's HostKind, `member` a BIND_FORM_* value. While the
// document is busy the native call is marked to run again and 0 answered.

// value and selectedIndex of a select list.
int Bind_SelectValue(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t kind,
                     int32_t member, JsValue* value, int get);
// selected, defaultSelected and index of an option.
int Bind_OptionSelected(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        int32_t kind, int32_t member, JsValue* value, int get);
// checked and defaultChecked of an input.
int Bind_InputChecked(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t kind,
                      int32_t member, JsValue* value, int get);
// value and defaultValue of input, textarea and option elements.
int Bind_ControlValue(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t kind,
                      int32_t member, JsValue* value, int get);
// disabled, readOnly, maxLength and the select() method.
int Bind_ControlState(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t kind,
                      int32_t member, JsValue* value, int get);
// action, target and method of a form.
int Bind_FormAttr(PageScriptEnv* env, ScriptContext* context, JsObject element, int32_t kind,
                  int32_t member, JsValue* value, int get);

// ---- Other bodies ----

// `result` becomes a new string of `length` bytes of `text`: 1, or 0 after
// ending the script for lack of memory (result undefined).
int Bind_ReturnText(ScriptContext* context, JsValue* result, const char* text, int32_t length);
// The text of the element's first child when it is a text node, else "".
// 1, or 0 (ended).
int Bind_FirstTextChild(PageScriptEnv* env, ScriptContext* context, JsObject element,
                        JsValue* result);
// The node object of the nearest HTML ancestor element with tag `tag`, up
// to the document root, or null. 1, or 0 (ended).
int Bind_AncestorOfTag(PageScriptEnv* env, ScriptContext* context, JsObject element,
                       const HtmlElementInfo* tag, JsValue* result);
// The frame's title: get is its text or ""; put converts the value and
// hands it to the frame (which tells the host). 0 or -6.
int32_t Bind_DocumentTitle(PageScriptEnv* env, ScriptContext* context, FrameRecord* frame,
                           JsValue* value, int get);
// A link's URL: the page's link record when it has one, else the href
// attribute resolved against the document's base; the empty atom when
// neither gives one. *out holds one reference. 0 or -6.
int32_t Bind_LinkHref(PageScriptEnv* env, ScriptContext* context, JsObject element, StrAtom* out);
// A new text node of `length` bytes of `text` in the document, outside the
// tree, and its node object. 0 or -6.
int32_t Bind_CreateTextNode(PageScriptEnv* env, ScriptContext* context, DocumentRecord* document,
                            const char* text, int32_t length, CellRef* out_node,
                            JsValue* out_object);
// A new element of tag name `name` in the document, outside the tree, with
// a render element record, and its node object. 0, -6, or the document's
// error code.
int32_t Bind_CreateElement(PageScriptEnv* env, ScriptContext* context, DocumentRecord* document,
                           const char* name, int32_t length, CellRef* out_node,
                           JsValue* out_object);
// Replaces `count` characters at character `offset` of the text node's text
// with `length` bytes of `text` (count clipped at the end). Offsets count
// characters of the document's charset, so an edit never splits one. 0, -6
// out of memory, -8 a negative offset or count or an offset past the end.
int32_t Bind_EditCharacterData(DocumentRecord* document, CellRef text_node, int32_t offset,
                               int32_t count, const char* text, int32_t length);
