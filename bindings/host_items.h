// Items of host objects beyond their binding members: array-style indices
// and named items (document.forms[0], form.elements.user, window.frames[1],
// select.options[2], navigator.plugins["x"], document.myForm, window.someId),
// assignment of options into a select list and of an option count, the
// style-sheet list's items, and the name lookups of the binding tables.
//
// Does not: walk collections or attribute maps (bindings/collections.h),
// read or write element properties, or decide permissions (the script
// host's permission check does). A name no item answers is asked of the
// plug-in an "object" or "embed" element shows. Plug-ins and MIME types are
// read from the plug-in registry (plugins/plugin_registry.h); frames of
// "iframe" elements give no window.
//
// Item names. A name is an index when all of it is a decimal integer with
// an optional sign (leading blanks allowed): "010" is item 10, "0x1" and
// "1e0" are names, and so is a number too large for 32 bits.
//
// Results of the item functions: 0 found (*out set), -2 the document is
// busy (the native call was marked failed and the script goes on later),
// -5 no such item, -6 lack of memory (the script was ended).
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/strings.h"
#include "bindings/modules.h"
#include "script/native.h"

struct DocumentRecord;
struct FrameRecord;
struct PageScriptEnv;
struct PluginRegistryAccess;
struct ScriptHost;

// ---- The host get and put operations' items ----

// A member name that the object's module does not define, looked up as an
// index or a named item of the object. 1 handled (*out set, or a failure
// already raised), 0 not found.
int Bind_GetItem(ScriptContext* context, JsObject object, StrAtom name, JsValue* out);

// options[i] = value on a select element or its option collection, for an
// index name: with a value, the option is replaced, appended or removed;
// with a null value only the question is answered. 0 done (or accepted,
// also when the document was busy and the call was marked to run again),
// -6 failed (the script was ended), -5 not an indexed item of a select list.
int32_t Bind_HasIndexedItem(ScriptContext* context, JsObject object, StrAtom name,
                            const JsValue* value);
// The assignment itself: null or undefined removes the index-th option; an
// option element of the same document replaces it, or is appended as the
// select's last child at or beyond the count; anything else does nothing.
// `select` is the select element's object or its option collection.
// 0, -2 busy, -6 lack of memory.
int32_t Bind_PutOption(PageScriptEnv* env, ScriptContext* context, JsObject select, int32_t index,
                       const JsValue* value);
// options.length = n: new empty options appended, or the trailing options
// from the n-th on removed. 0; -2 busy (or options left that were not one
// run of siblings); -6 lack of memory; a refused change raises
// HIERARCHY_REQUEST_ERR and answers its document code.
int32_t Bind_SetOptionCount(PageScriptEnv* env, ScriptContext* context, JsObject options,
                            int32_t n);

// The collections that the item lookups of forms and select lists read:
// a form's "elements" and a select list's "options" (tag "option"), made
// once per owner; the property handlers of those members give these same
// objects. 0, or -6 (the script was ended).
int32_t Bind_FormElements(PageScriptEnv* env, ScriptContext* context, JsObject form, JsValue* out);
int32_t Bind_SelectOptions(PageScriptEnv* env, ScriptContext* context, JsObject select,
                           JsValue* out);

// ---- Style sheets ----

// The number of style sheets of the object's page, and the index-th as a
// StyleSheet object. Count: 0. Item: 0, -5 out of range, -6 lack of memory.
int32_t Bind_StyleSheetCount(PageScriptEnv* env, ScriptContext* context, JsObject object,
                             int32_t* out_count);
int32_t Bind_StyleSheetItem(PageScriptEnv* env, ScriptContext* context, JsObject object,
                            int32_t index, JsValue* out);

// ---- Items by kind ----

// The modes are those of the collections' item lookup
// (bindings/collections.h): 1 (BIND_ITEM_AT) takes `index`, 3
// (BIND_ITEM_BY_NAME) the name bytes.
int32_t Bind_PluginArrayItem(PageScriptEnv* env, ScriptContext* context, JsObject object,
                             int32_t mode, int32_t index, const char* name, int32_t length,
                             JsValue* out);
int32_t Bind_PluginItem(PageScriptEnv* env, ScriptContext* context, JsObject object, int32_t mode,
                        int32_t index, const char* name, int32_t length, JsValue* out);
int32_t Bind_MimeTypeArrayItem(PageScriptEnv* env, ScriptContext* context, JsObject object,
                               int32_t mode, int32_t index, const char* name, int32_t length,
                               JsValue* out);
// The plug-in registry scripts read (plugins/plugin_registry.h), null
// without a plug-in host.
const PluginRegistryAccess* Bind_PluginRegistry(const ScriptHost* host);
// The registry record a Plugin (kind 7: its plug-in) or MimeType (kind 4:
// its type) object stands for; 0 for none.
intptr_t Bind_PluginObjectRecord(PageScriptEnv* env, ScriptContext* context, JsObject object,
                                 int32_t kind);
// The item count of a PluginArray (6), MimeTypeArray (3) or Plugin (7).
int32_t Bind_PluginListLength(PageScriptEnv* env, ScriptContext* context, JsObject object,
                              int32_t kind);
// MimeType.enabledPlugin: the Plugin object of the plug-in that handles
// the type, null when none does (or the type is disabled). 0, or -6.
int32_t Bind_EnabledPlugin(PageScriptEnv* env, ScriptContext* context, JsObject mime_type,
                           JsValue* out);
// A member the plug-in of an "object" or "embed" element offers: a
// property's value, or for a method a function whose calls go to the
// plug-in with every argument as a text (one function object per page and
// name; a method's script-text answer runs in the calling scope). 0 found; -5 no such member or no
// plug-in; -2 the call waits (marked to run again: the plug-in still starts or the document is
// busy); -3 the script ends quietly; -6 or another code: the script was ended.
int32_t Bind_GetPluginMember(ScriptContext* context, JsObject object, StrAtom name, JsValue* out);
// A write of a member the plug-in of an "object" or "embed" element offers:
// a property's setter gets the value as a text; a method is left alone.
// With `attributes` (an attribute query) nothing is written and the answer
// is string typed for a property, read-only for a method. Results as for
// Bind_GetPluginMember; a query never waits (-5 while nothing is known).
int32_t Bind_PutPluginMember(ScriptContext* context, JsObject object, StrAtom name,
                             const JsValue* value, uint32_t* attributes);
// The "frame" and "iframe" elements of a document (0 for none): a window's
// length.
int32_t Bind_FrameElementCount(DocumentRecord* document);
// window.frames[i], window[i], window.frames["name"]: the child frames' windows.
int32_t Bind_FrameItem(PageScriptEnv* env, ScriptContext* context, JsObject object, int32_t mode,
                       int32_t index, const char* name, int32_t length, JsValue* out);

// window.name: "Image" and "Option", then the first element of the shown
// document (up to the parse position) whose id, or for the named kinds of
// element whose name, equals the name. -5 also when the permission check
// refuses the read.
int32_t Bind_WindowNamedItem(PageScriptEnv* env, ScriptContext* context, JsObject window,
                             const char* name, int32_t length, JsValue* out);
// document.name: the first applet, form, img or object element of that
// name, else an img, object or applet element of that id.
int32_t Bind_DocumentNamedItem(PageScriptEnv* env, ScriptContext* context, JsObject document,
                               const char* name, int32_t length, JsValue* out);
// form.name: the one control of that name or id, or the collection of all
// of them when there are several.
int32_t Bind_FormNamedItem(PageScriptEnv* env, ScriptContext* context, JsObject form,
                           const char* name, int32_t length, JsValue* out);
// The window of a frame element `node` of the document `frame` shows; null
// for any other element or a frame not made yet. 0, -2 busy, -6.
int32_t Bind_FrameElementWindow(PageScriptEnv* env, ScriptContext* context, FrameRecord* frame,
                                CellRef node, JsValue* out);

// ---- The binding tables ----

// Case-sensitive lookups of one module's method or property names, or of
// the DOM constants (bindings/host_constructors.h Bind_FindDomConstant):
// the record, or null.
const MethodRecord* Bind_FindBomMethodName(const char* name, int32_t length);
const PropertyRecord* Bind_FindBomPropertyName(const char* name, int32_t length);
const MethodRecord* Bind_FindDomMethodName(const char* name, int32_t length);
const PropertyRecord* Bind_FindDomPropertyName(const char* name, int32_t length);
const MethodRecord* Bind_FindCssMethodName(const char* name, int32_t length);
const PropertyRecord* Bind_FindCssPropertyName(const char* name, int32_t length);

// The ClassRecord of a HostKind in its module of the host's bindings, and
// the class name (the host objects' class-name operation and the
// "[object ...]" texts); null when no module has the kind.
const ClassRecord* Bind_ClassRecordOf(const ScriptHost* host, int32_t kind);
const char* Bind_ClassNameOf(const ScriptHost* host, int32_t kind);
