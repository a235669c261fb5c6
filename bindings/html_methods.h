// The methods of the HTML element classes and of HTMLDocument that act on
// the page: focus, blur and click of controls and links, select() of text
// controls, submit() and reset() of forms, remove() of a select list's
// option, and the document's write, writeln and open (close is the
// writing native of bindings/page_scripts.h). Also src of a script
// element, whose write in the document loads and runs the script, and text
// of an option, whose write reaches the list that shows it.
//
// Natives have the engine's native-function form, handlers the
// PropertyHandler form (bindings/modules.h); the DOM module's tables
// (bindings/modules.cc) join the list rows to them.
//
// Does not: fire a form's submit event for submit() (a script's submission
// never does), build the creation and deletion members of tables (they are
// names only), or let a handler of a focus or blur event move the focus (a
// focus loop would never end).
#pragma once

#include <cstdint>

#include "bindings/modules.h"
#include "script/native.h"

// focus(): a text input or text area takes the view's focus and its native
// control the keyboard; a select list, button, link or area takes the view's
// focus. Nothing while the page delivers a focus or blur event, or when the
// page shows no box of the element (not laid out, display none, hidden).
int32_t Bind_HtmlFocus(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);
// blur(): drops the view's focus when it is on the element.
int32_t Bind_HtmlBlur(ScriptContext* context, JsObject self, JsObject function,
                      JsValueStack* arguments);
// click(): a click event, made by the running script, delivered to the
// element's box (its listeners run, then its default action: a link
// navigates, a button submits). Nothing while the page delivers a click.
int32_t Bind_HtmlClick(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);
// select(): the control selects its whole text, unless the page delivers a
// blur event or a focus event of another element.
int32_t Bind_HtmlSelect(ScriptContext* context, JsObject self, JsObject function,
                        JsValueStack* arguments);
// submit() and reset() of a form (waiting while the parser builds it).
int32_t Bind_HtmlSubmit(ScriptContext* context, JsObject self, JsObject function,
                        JsValueStack* arguments);
int32_t Bind_HtmlReset(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);
// remove(index): the option at the index (a decimal integer) leaves the
// document; an index that names no option does nothing.
int32_t Bind_HtmlRemoveOption(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments);
// document.open([type]): a new write stream of text/html (of the named type
// when the script runs in the versioned language and gives one); nothing
// for a script the parser runs.
int32_t Bind_HtmlOpen(ScriptContext* context, JsObject self, JsObject function,
                      JsValueStack* arguments);
// document.write(text...) and writeln(text...): the joined texts (writeln
// adds a line break) at the running parse script's place, else into a new
// document that replaces this one once closed.
int32_t Bind_HtmlWrite(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);
int32_t Bind_HtmlWriteln(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);

// src: a write on a script element that is in the document loads the new
// URL and runs it as the element's external script, then sets the
// attribute; every other read and write is the URL reflection's.
int Bind_HtmlSource(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode);
// text: a write on an option replaces its content by the text and the text
// its select list shows (the list is laid out again); the other classes
// and reads as the text body of bindings/html_elements.h gives them.
int Bind_HtmlTextMember(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode);
