// The document's values and objects and the element members that hand out
// objects of other modules: an element's style and currentStyle (the CSS
// module's CSS2Properties and CurrentStyle), the document's styleSheets,
// location and plugins.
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
                             int32_t kind, const PropertyRecord* record, JsValue* value,
                             int mode);
