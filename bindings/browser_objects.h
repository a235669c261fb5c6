// The browser objects' remaining members: the navigator and its plug-in
// lists, the screen, the bars, the window's own values (frames, self, top,
// parent, opener, closed, name, status texts, view metrics, length) and the
// window methods that only answer or hand work to the engine (open, focus,
// stop, find and the members that do nothing); and the three document
// members that reach the browser rather than the tree: cookie,
// lastModified and clear().
//
// navigator.plugins and mimeTypes, their items' texts, enabledPlugin,
// javaEnabled() and plugins.refresh() read the plug-in registry
// (plugins/plugin_registry.h); without a plug-in host the lists are empty.
//
// Limits: frames.length
// counts the window's child frames that are frame or iframe frames (object
// frames are not counted); the status texts live in the view's keyed
// records, so a window of a view without one reads the empty string.
// home() is bindings/html_document.h's.
//
// window.open: the feature text reaches the host unchanged; nothing here
// reads it. A name that resolves to a frame answers that frame's window
// (loading the URL there when one is given); otherwise the host is asked
// for a new window and the call waits for its answer (a refusal answers
// null).
//
// document.cookie: a written text loses what follows a line break up to the
// next ";" in every ";"-terminated part; the text after the last ";" is cut
// at its first line break as well, so no line break ever reaches the jar.
//
// Handlers have the PropertyHandler form (bindings/modules.h), natives the
// engine's native-function form; bindings/modules.cc joins the list rows to
// them.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "bindings/modules.h"
#include "script/native.h"

struct FrameRecord;
struct PageScriptEnv;

// The view's keyed record of the window status texts.
enum : uint32_t { kStatusTextsKey = 30001 };

// ---- Property handlers ----

// appCodeName, appName, appVersion, language, platform: the host's texts.
int Bind_BomNavigatorString(ScriptContext* context, PageScriptEnv* env, JsObject object,
                            int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// userAgent (the empty string without one) and the plug-in registry texts
// (description, filename, suffixes, type; name of Plugin).
int Bind_BomPluginText(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode);
int Bind_BomCookieEnabled(ScriptContext* context, PageScriptEnv* env, JsObject object,
                          int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// enabledPlugin: the Plugin object of the type's plug-in, null when none
// (or the type is disabled).
int Bind_BomEnabledPlugin(ScriptContext* context, PageScriptEnv* env, JsObject object,
                          int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// frames (the window itself), mimeTypes and plugins (one list per object).
int Bind_BomListObject(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode);
// parent, self, top, window.
int Bind_BomRelatedWindow(ScriptContext* context, PageScriptEnv* env, JsObject object,
                          int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
int Bind_BomClosed(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
// The eight screen numbers.
int Bind_BomScreen(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
int Bind_BomLength(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
// defaultStatus and status.
int Bind_BomStatus(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
int Bind_BomName(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                 const PropertyRecord* record, JsValue* value, int mode);
int Bind_BomOpener(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
// innerHeight, innerWidth, scrollX, scrollY; outerHeight, outerWidth,
// screenX, screenY read undefined. Writes ignored.
int Bind_BomViewMetric(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode);
// current, next, previous, pageXOffset, pageYOffset, visible: undefined.
int Bind_BomUnanswered(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode);

// document.cookie and document.lastModified.
int Bind_HtmlDocumentCookie(ScriptContext* context, PageScriptEnv* env, JsObject object,
                            int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
int Bind_HtmlLastModified(ScriptContext* context, PageScriptEnv* env, JsObject object,
                          int32_t kind, const PropertyRecord* record, JsValue* value, int mode);

// ---- Natives ----

int32_t Bind_BomOpen(ScriptContext* context, JsObject self, JsObject function,
                     JsValueStack* arguments);
int32_t Bind_BomFocus(ScriptContext* context, JsObject self, JsObject function,
                      JsValueStack* arguments);
int32_t Bind_BomFind(ScriptContext* context, JsObject self, JsObject function,
                     JsValueStack* arguments);
int32_t Bind_BomStop(ScriptContext* context, JsObject self, JsObject function,
                     JsValueStack* arguments);
int32_t Bind_BomJavaEnabled(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments);
int32_t Bind_BomTaintEnabled(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);
int32_t Bind_BomRefreshPlugins(ScriptContext* context, JsObject self, JsObject function,
                               JsValueStack* arguments);
// blur, captureEvents, moveBy, moveTo, print, resizeBy, resizeTo,
// preference, savePreferences, random, signText.
int32_t Bind_BomNothing(ScriptContext* context, JsObject self, JsObject function,
                        JsValueStack* arguments);
// document.clear(): an empty document replaces the page.
int32_t Bind_HtmlClear(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);

// ---- Work shared with the tests ----

// The text a cookie write hands the jar, line breaks cut out as described
// above, into `out` (room for `length` bytes: the text never grows); its
// length.
int32_t Bind_CutCookieText(const char* text, int32_t length, char* out);
