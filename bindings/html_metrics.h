// The HTML element members that read the element's laid-out boxes (client
// size, scroll position, an image's size), an image's load state, the
// position of a cell or row in its table, and the reflected attributes whose
// property name several element classes share with other meanings (rows,
// cols, size, src, width, height) or that name a URL.
//
// A metric of an element without a box in the layout reads 0. While the
// layout a metric needs is pending, the read asks the render tree for it
// and waits: the native call is marked to run again once it is done, so a
// script running during the load sees the laid-out value, never a 0 that
// only means "not yet".
//
// Does not: scroll anything (the metrics are read-only, writes are
// ignored), load a script element's new src (Bind_HtmlSource in
// bindings/html_methods.h does, then sets the attribute here), or serve the
// form's method (the form's record does).
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "bindings/modules.h"

struct RenderTree;

// ---- Layout of an element for metric reads ----

// What Bind_ElementRenderRecord finds.
enum : int32_t {
  BIND_LAYOUT_NONE = 0,    // no element, no record or no render tree: metrics read 0
  BIND_LAYOUT_RECORD = 1,  // *tree and *record are set
  BIND_LAYOUT_WAIT = -2,   // the parser is changing the node: the native call was marked
};
// The frame's render tree and the element's render element record. With
// `layout`, an element whose boxes the layout has still to format (after a
// change, or while the page loads) makes the read wait for it: the layout
// is asked for and BIND_LAYOUT_WAIT answered.
int32_t Bind_ElementRenderRecord(ScriptContext* context, JsObject object, int layout,
                                 RenderTree** tree, CellRef* record);
// The boxes a metric reads have no position yet: asks the render tree for a
// layout and marks the native call to run again. Answers 0, a handler's
// "ended".
int Bind_WaitForLayout(ScriptContext* context, RenderTree* tree);

// The client size of an element's box by its layout class: a block (also a
// table, a float, a positioned or inline block, a marquee's window) less
// its borders; replaced content (images, plug-in objects, inline frames) as
// its content size plus its paddings; a table cell or caption less its
// borders; 0 x 0 for other classes (inline elements, rows, columns). 0, or
// -2 while the box has no position yet.
int32_t Bind_BoxClientSize(RenderTree* tree, CellRef record, int32_t* width, int32_t* height);

// ---- Property handlers ----
// The PropertyHandler form (bindings/modules.h): called without a value
// they answer whether the class may write the property.

// clientWidth and clientHeight: of the body the viewport's size, of other
// elements their box's client size. Read-only.
int Bind_HtmlClientSize(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode);
// scrollLeft and scrollTop: of the body the frame's scroll position, 0 for
// other elements. Read-only.
int Bind_HtmlScrollPosition(ScriptContext* context, PageScriptEnv* env, JsObject object,
                            int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// width and height: of an image its laid-out size (the numeric attribute
// without a box); the attribute with a capital first letter for the other
// classes. A write sets the attribute, which resizes the element.
int Bind_HtmlWidth(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
int Bind_HtmlHeight(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode);
// complete of an image: true once its image has loaded; false without one.
int Bind_HtmlComplete(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                      const PropertyRecord* record, JsValue* value, int mode);
// cellIndex (the cell among its row's cells), rowIndex (the row among its
// table's rows) and sectionRowIndex (among its section's rows); undefined
// outside a row or table. Read-only.
int Bind_HtmlIndex(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
// URL attributes (background, codeBase, longDesc, lowSrc, useMap, src):
// the attribute resolved against the document's base; a write sets the
// attribute. src of images and image inputs is the href handler's.
int Bind_HtmlUrlAttribute(ScriptContext* context, PageScriptEnv* env, JsObject object,
                          int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// rows: a table's or section's row collection (read-only), a text area's
// number of rows, a frameset's row sizes as written.
int Bind_HtmlRows(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode);
// cols and size: numbers of a text area and a select list, the text of the
// attribute for a frameset's cols and the size of fonts, rules and inputs.
int Bind_HtmlColsSize(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                      const PropertyRecord* record, JsValue* value, int mode);
