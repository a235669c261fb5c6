// The CSS module's members: an element's inline style (CSS2Properties) and
// computed style (CurrentStyle), the document's list of style sheets
// (StyleSheetList), and StyleSheet and MediaList, which carry their member
// names and do nothing.
//
// Does not: make the CSS objects (the element's style and currentStyle
// properties and document.styleSheets do, as objects owned by the element
// or the document), format CSS text (the style subsystem does: this module
// only picks which value is asked for), keep or parse style sheets, or
// give the aural properties any value (they name no CSS property: reads
// give "" or undefined, writes are ignored).
//
// Style properties. Each of the 123 style members names an entry of the
// CSS property dictionary (the css column of bindings/css_props.names):
// - CSS2Properties reads the text the element's style attribute declares
//   for it ("" when it declares none); a shorthand is written out by the
//   style subsystem's own rules.
// - CurrentStyle reads the element's computed value, as CSS text: the
//   element's computed declaration, else the property's initial value
//   ("" when it has none). An element without a box (display: none, or
//   not built yet) gives undefined for every member; BODY reads the root
//   element's box. The four-sided shorthands (borderColor, borderStyle,
//   borderWidth, margin, padding) join their side values top, right,
//   bottom, left as CSS shorthand notation does (four, three, two or one
//   values); the other shorthands and the paged-media names have no
//   computed value (undefined).
// - A write to either sets that one property in the element's style
//   attribute through the page's layout handler, which restyles the
//   element. A value the property does not accept leaves the attribute as
//   it was. currentStyle.X = v therefore writes the inline style too.
//
// Failures: a string that cannot be made or a parse out of memory ends the
// running script (no exception). An object whose frame holds no document,
// or no element, reads "" (CSS2Properties) or undefined (CurrentStyle) and
// ignores writes.
#pragma once

#include <cstdint>

#include "bindings/modules.h"
#include "script/native.h"

// The HostKinds of the module's classes (module 2, classes in the order of
// bindings/css_classes.names).
enum : int32_t {
  HOST_KIND_CSS2_PROPERTIES = 512,
  HOST_KIND_CURRENT_STYLE = 513,
  HOST_KIND_STYLE_SHEET_LIST = 514,
  HOST_KIND_STYLE_SHEET = 515,
  HOST_KIND_MEDIA_LIST = 516,
};

// What Bind_CssStyleMapping answers.
enum : int32_t {
  CSS_MAP_NO_PROPERTY = -3,   // result: the member names no CSS property
  CSS_MAP_FOUR_SIDES = -1,    // *out_id: a four-sided shorthand, composed from its sides
  CSS_MAP_NOT_COMPUTED = -2,  // *out_id: a dictionary entry without a computed value
};

// The CSS dictionary index a property record of the CSS module names, or
// CSS_MAP_NO_PROPERTY (also for a record of another module). *out_id (may
// be null) becomes the CssPropertyId of the computed side, or
// CSS_MAP_FOUR_SIDES or CSS_MAP_NOT_COMPUTED.
int32_t Bind_CssStyleMapping(const PropertyRecord* record, int32_t* out_id);
// The CssPropertyId of the top side of a four-sided shorthand (by its
// dictionary index); the right, bottom and left sides follow it. -1 for any
// other entry.
int32_t Bind_CssFirstSide(int32_t dictionary_index);

// The handler of the 123 style properties of CSS2Properties and
// CurrentStyle: BIND_MODE_GET reads, BIND_MODE_PUT writes. 1 handled, 0
// for an object of another class.
int Bind_CssStyleProperty(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode);
// StyleSheetList.length: the number of sheets item reaches. A MediaList's
// length is undefined and writes change nothing (0: not handled).
int Bind_StyleSheetListLength(ScriptContext* context, PageScriptEnv* env, JsObject object,
                              int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// disabled, href, title, type, media, ownerNode, parentStyleSheet and
// mediaText: not handled, so reads give undefined and writes do nothing.
int Bind_CssInertProperty(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode);

// item(index): on a StyleSheetList the index-th sheet that carries parsed
// style (a StyleSheet object), null for an index out of range; on a
// MediaList undefined.
int32_t Bind_CssItem(ScriptContext* context, JsObject self, JsObject function,
                     JsValueStack* arguments);
// MediaList's append and delete: undefined, nothing changes.
int32_t Bind_CssInertMethod(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments);
