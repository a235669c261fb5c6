// The HTML half of the DOM binding module: the members of HTMLElement and
// its element classes and of HTMLDocument that have a body here. Most
// element properties reflect the element's attribute of the same name
// through its Attr objects; a write goes on to the document attribute, so
// layout, forms and navigation see it (p.align = "center" realigns the
// paragraph, a.target retargets the link). Form controls answer from their
// form-control records; on-type properties are the element's listeners.
//
// Handlers have the PropertyHandler form (bindings/modules.h), natives the
// engine's native-function form; the module tables (bindings/modules.cc)
// join the list rows (bindings/dom_*.names) to them. A handler that serves
// a name the DOM core also has (name, target, value) hands the core's
// classes on to the core's body.
//
// Does not: the members that hand out other modules' objects and the
// document's values (style, currentStyle, styleSheets, location and the
// like: bindings/html_document.h), frames' windows and documents
// (contentWindow and contentDocument are null until frames are
// scriptable), the window's members.
#pragma once

#include <cstdint>
#include <string>

#include "bindings/modules.h"
#include "script/native.h"

// ---- Property handlers ----

// Reflected attributes, the attribute named as the property (lower case),
// or class, for, http-equiv, accept-charset, char or charoff for className,
// htmlFor, httpEquiv, acceptCharset, ch and chOff: the text, "" when absent.
// htmlFor of a script element reads "" and ignores writes.
int Bind_HtmlReflect(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
// Keywords (align, clear, dir, vAlign, width and height where reflected):
// the text with its first letter in upper case ("left" reads "Left");
// writes store the text unchanged.
int Bind_HtmlKeyword(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
// Numbers (colSpan, rowSpan, span, start, tabIndex, ...): the attribute as a
// decimal integer, -1 when it cannot be read.
int Bind_HtmlNumber(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode);
// Presence booleans (compact, noWrap, multiple, ...): true when present;
// writing true adds it, false removes it.
int Bind_HtmlBooleanAttribute(ScriptContext* context, PageScriptEnv* env, JsObject object,
                              int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// type: a textarea's "textarea"; the control type of an input ("text" by
// default), a button ("submit" by default) or a select ("select-one" or
// "select-multiple", read-only); the attribute of the other classes.
int Bind_HtmlType(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode);
// name (and the core's Attr and DocumentType names), target (a form's
// through its form record; the core's processing instructions) and value
// (form controls through their records, param and li by attribute, the
// core's Attr value).
int Bind_HtmlName(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode);
int Bind_HtmlTarget(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode);
int Bind_HtmlValue(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
// The control state: defaultValue, checked, defaultChecked, selected,
// defaultSelected, selectedIndex, readOnly, maxLength; disabled of controls
// (of optgroup and button by presence, of link and style as "true").
int Bind_HtmlControl(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
// href (a link's or area's resolved URL; link and base by the attribute
// resolved) and src (image, input, script, frame): absolute URLs; writes set
// the attribute.
int Bind_HtmlHref(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode);
// form: the FORM element enclosing the element, or null.
int Bind_HtmlForm(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode);
// innerHTML, outerHTML, innerText and outerText: the element serialised;
// a write replaces its content (or the element) by the parsed markup or
// the text. HIERARCHY_REQUEST_ERR where the markup cannot go.
int Bind_HtmlMarkup(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode);
// offsetLeft, offsetTop, offsetWidth, offsetHeight, scrollWidth and
// scrollHeight: the element's box (0 without one); while the layout is
// pending the read waits for it.
int Bind_HtmlOffsetMetric(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode);
// The on-type properties: the element's listener function of the event
// type of the name; ondblclick has none and reads and writes nothing;
// elements outside the page's flow (head elements, frames, scripts ...)
// and an iframe except for onload read undefined.
int Bind_HtmlEventHandler(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode);
// contentWindow and contentDocument of object, frame and iframe: the window
// (its document) of the frame the element shows, null when it shows none.
int Bind_HtmlContentWindow(ScriptContext* context, PageScriptEnv* env, JsObject object,
                           int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
int Bind_HtmlContentDocument(ScriptContext* context, PageScriptEnv* env, JsObject object,
                             int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// document.body (undefined without one), a table's caption, tHead and tFoot
// (null without one); writes ignored.
int Bind_HtmlBody(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode);
int Bind_HtmlTableSection(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode);

// text of an option and of a script: the text of its first child; of the
// title element: the document's title, which a write sets.
int Bind_HtmlText(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode);
// bgColor of the document and the body: the frame's background colour as
// "#RRGGBB" ("transparent" for none); a write of a colour repaints the frame
// in it. Of tables, rows and cells the attribute.
int Bind_HtmlBgColor(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
// length of a select list (its options; a write sets their number) and of
// a form (its elements); of the core's classes as the core gives it.
int Bind_HtmlLength(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode);
// The live collections: document.all (every element; null while the host
// keeps pages from it), anchors, applets, embeds, forms, images and links
// of the document, children of every element, a form's elements, a select
// list's options, a table's tBodies and rows, a section's rows, a row's
// cells and a map's areas. Read-only.
int Bind_HtmlCollection(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode);

// The text of a value, converted into *out; false after a failure that
// ended the script.
bool Bind_HtmlValueText(ScriptContext* context, const JsValue* value, std::string* out);

// ---- Natives ----

// insertRow(index) of a table or section, insertCell(index) of a row: a new
// "tr" or "td" before the index-th row or cell below the element (-1 or the
// count appends; a table appends to its last section); INDEX_SIZE_ERR past
// the count.
int32_t Bind_HtmlInsertRow(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
int32_t Bind_HtmlInsertCell(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments);
// getElementById(id): the first element whose id is the argument, or null.
int32_t Bind_HtmlGetElementById(ScriptContext* context, JsObject self, JsObject function,
                                JsValueStack* arguments);
// getElementsByName(name): a live NodeList of the elements of that name.
int32_t Bind_HtmlGetElementsByName(ScriptContext* context, JsObject self, JsObject function,
                                   JsValueStack* arguments);
