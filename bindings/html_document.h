// The document's values and objects and the element members that hand out
// objects of other modules: an element's style and currentStyle (the CSS
// module's CSS2Properties and CurrentStyle), the document's styleSheets,
// location and plugins, the document's address, size and colours, the
// address parts of links, a form's action and method, and window.home().
//
// Handlers have the PropertyHandler form (bindings/modules.h); the module
// tables (bindings/modules.cc) join the list rows to them.
#pragma once

#include <cstdint>

#include "bindings/modules.h"
#include "script/native.h"

// style and currentStyle of every element: its CSS2Properties and
// CurrentStyle objects, one of each per element object; styleSheets of the
// document: its StyleSheetList; location of the document: the Location
// object of the document's window (the one window.location gives), and a
// write navigates the window as an assignment to window.location does. The
// other writes are ignored.
int Bind_HtmlStyleOrLocation(ScriptContext* context, PageScriptEnv* env, JsObject object,
                             int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// plugins of the document: the PluginArray of its window's navigator (the
// one navigator.plugins gives). Read-only.
int Bind_HtmlDocumentPlugins(ScriptContext* context, PageScriptEnv* env, JsObject object,
                             int32_t kind, const PropertyRecord* record, JsValue* value, int mode);

// URL: the document's address with the fragment its load carried ("" for
// none); domain: the host name of that address ("" for none); referrer: the
// address the document was reached from as the loader would send it,
// given only while the view lets scripts see it (display flag 0x400 of the
// view), else "". Read-only.
int Bind_HtmlDocumentUrl(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                         const PropertyRecord* record, JsValue* value, int mode);
// width and height of the document: the size of the frame's laid-out
// document; writes ignored. Of the other classes the keyword reflection.
int Bind_HtmlDocumentSize(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode);
// fgColor of the document and text of the body: the body's own colour as
// "#RRGGBB" (undefined when it has none); a write of a colour name or "#"
// and three or six hexadecimal digits makes it the body's colour (other
// texts change nothing). alinkColor, linkColor and vlinkColor of the
// document and aLink, link and vLink of the body: the body's alink, link
// and vlink attributes. All of them read undefined and ignore writes while
// the parser has not reached the body or the body has no box. text of the
// other classes as Bind_HtmlText.
int Bind_HtmlDocumentColor(ScriptContext* context, PageScriptEnv* env, JsObject object,
                           int32_t kind, const PropertyRecord* record, JsValue* value, int mode);

// hash, host, hostname, pathname, port, protocol and search of links and
// areas: the part of the link's resolved address; a write rebuilds the
// address with the new part and sets it as the href attribute (a link
// without an address ignores it).
int Bind_HtmlUrlPart(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
// action and method of a form through its form record (the address and
// method a submission uses); method of other classes as a keyword.
int Bind_HtmlFormAttr(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                      const PropertyRecord* record, JsValue* value, int mode);
// data of an object element: its data attribute, read-only; of the core's
// classes as the core gives it.
int Bind_HtmlObjectData(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode);
// event of a script element: "", writes ignored.
int Bind_HtmlScriptEvent(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                         const PropertyRecord* record, JsValue* value, int mode);

// window.home(): loads the start page the host configured into the
// window's frame; nothing when there is none. Undefined.
int32_t Bind_BomHome(ScriptContext* context, JsObject self, JsObject function,
                     JsValueStack* arguments);
