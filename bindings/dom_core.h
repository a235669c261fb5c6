// The core of the DOM binding module: the members every node, character
// data, attribute, node list, attribute map and DOM implementation object
// has (the node's names, type and value, the tree links, tree changes,
// attributes, character data, collections, element and text creation,
// cloning, hasFeature, toString and valueOf), and the document row of the
// window. Handlers have the PropertyHandler form, natives the engine's
// native-function form; the module tables (bindings/modules.cc) join the
// list rows (bindings/dom_*.names) to them.
//
// Does not: register, remove or dispatch event listeners, create events,
// give the HTML element and HTMLDocument members, walk collections or keep
// Attr objects (the collection code does), or change the document itself:
// every change goes to the document's edit entry points, which may queue it
// (a later read of the nodes it covers waits until it is applied), refuse
// it, or ask to try again.
//
// Character data counts characters of the document's text encoding (never
// bytes): length, substringData and the four edits agree and never split a
// character.
//
// A native that must wait (the document busy under the parser or a queued
// change) suspends its script and is entered again later; a lack of memory
// ends the script quietly.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "bindings/modules.h"
#include "script/native.h"

// ---- Property handlers ----

// nodeName (by the class's node type: the element's tag name, upper case
// unless the document is an XML type; "#text", "#document" ...; else null)
// and tagName.
int Bind_DomNodeName(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
int Bind_DomTagName(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode);
// nodeType: the node type of the object's class.
int Bind_DomNodeType(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
// nodeValue, and value of an Attr: an Attr's value and a text node's text,
// both writable; undefined for CDATA, processing instructions and comments;
// null for the rest. Writes to the others are ignored.
int Bind_DomNodeValue(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                      const PropertyRecord* record, JsValue* value, int mode);
// data: character data as nodeValue; a processing instruction's undefined.
int Bind_DomData(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                 const PropertyRecord* record, JsValue* value, int mode);
// length: characters of character data; items of a node list or
// collection; attributes of an attribute map.
int Bind_DomLength(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
// parentNode, parentElement, firstChild, lastChild, nextSibling,
// previousSibling and offsetParent. The form's end marker is never an
// answer: a FORM's lastChild is the node before it, and the node after it
// has the FORM as previousSibling. offsetParent is the element of the box
// that positions the element's box (Bind_DomPositioningBox), null without
// one; it waits for pending layout as the metrics do.
struct RenderTree;

// Whether an element's render record stands for a relatively positioned
// element (its block carries the relative flag).
bool Bind_DomIsPositioned(const RenderTree* tree, CellRef element);
// The render element record of the box that positions an element's box:
// its nearest ancestor that is positioned, absolutely positioned, the root
// element or the body, or (for an element not itself positioned) a table
// or cell; the body for an element fixed to the viewport. 0 when there is
// none: no root element or body yet, the element is one of those two, or a
// record on the way up is not an element record.
CellRef Bind_DomPositioningBox(const RenderTree* tree, CellRef element);

int Bind_DomNavigate(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode);
// childNodes (a live node list) and attributes (an element's attribute map,
// null for other nodes).
int Bind_DomCollection(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode);
// ownerDocument: a Document object (not the HTMLDocument) of the node's
// document; null for a document.
int Bind_DomDocumentObject(ScriptContext* context, PageScriptEnv* env, JsObject object,
                           int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// documentElement: the root "html" element, null when absent.
int Bind_DomDocumentElement(ScriptContext* context, PageScriptEnv* env, JsObject object,
                            int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// implementation (one DOMImplementation per document); doctype undefined;
// entities and notations null.
int Bind_DomObjectProperty(ScriptContext* context, PageScriptEnv* env, JsObject object,
                           int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// localName, namespaceURI, prefix, notationName, publicId and systemId:
// undefined, writes ignored.
int Bind_DomDocumentDomain(ScriptContext* context, PageScriptEnv* env, JsObject object,
                           int32_t kind, const PropertyRecord* record, JsValue* value, int mode);
// specified: true.
int Bind_DomBooleanInfo(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode);
// name of an Attr (its name, read-only) or a DocumentType (undefined).
int Bind_DomName(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                 const PropertyRecord* record, JsValue* value, int mode);
// target of a processing instruction: undefined, read-only.
int Bind_DomTarget(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode);
// window.document: the HTMLDocument object of the window's frame (the
// script waits while the frame is still loading); null when there is none.
int Bind_WindowDocument(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode);

// ---- Natives ----

// Tree changes. A missing or null node argument, or one that is no live
// node object, answers undefined and changes nothing; nodes of another
// document raise WRONG_DOCUMENT_ERR; a change the document refuses (a node
// into itself or its own subtree, removing a node that is not a child)
// HIERARCHY_REQUEST_ERR.
int32_t Bind_DomAppendChild(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments);
int32_t Bind_DomInsertBefore(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);
int32_t Bind_DomRemoveChild(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments);
int32_t Bind_DomReplaceChild(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);
// Whether the node has a first child (true when it cannot be found).
int32_t Bind_DomHasChildNodes(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments);
// cloneNode(deep): a copy outside the tree in the same document: the
// element with its attributes (the document's, and the values scripts gave
// its Attrs), or the text; its descendants too when deep. Listeners and
// form state are not copied; a document is not copied (undefined).
int32_t Bind_DomCloneNode(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments);

// Attributes. getAttribute reads a member of that name first (a link's
// href is its resolved URL), else the attribute; an absent one is "" (never
// null). setAttribute applies a known HTML attribute to the document too.
int32_t Bind_DomGetAttribute(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);
int32_t Bind_DomSetAttribute(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);
// The Attr of that name, or null.
int32_t Bind_DomGetAttributeNode(ScriptContext* context, JsObject self, JsObject function,
                                 JsValueStack* arguments);
// Whether the element has the attribute (as getAttribute sees them).
int32_t Bind_DomHasAttribute(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);
// The attribute leaves the document and the element's Attrs; an attribute
// the document does not let a script remove (most of those the page was
// parsed with) stays in both.
int32_t Bind_DomRemoveAttribute(ScriptContext* context, JsObject self, JsObject function,
                                JsValueStack* arguments);
// removeAttribute of an Attr of this element (NOT_FOUND_ERR for another
// one; NO_MODIFICATION_ALLOWED_ERR when the document keeps it); answers the
// Attr.
int32_t Bind_DomRemoveAttributeNode(ScriptContext* context, JsObject self, JsObject function,
                                    JsValueStack* arguments);
// setAttribute with an Attr's name and value (INUSE_ATTRIBUTE_ERR for the
// Attr of another element, WRONG_DOCUMENT_ERR for another document's);
// answers the Attr it replaced, or null.
int32_t Bind_DomSetAttributeNode(ScriptContext* context, JsObject self, JsObject function,
                                 JsValueStack* arguments);

// getElementsByTagName: "*" or a known HTML tag name, else undefined; a
// live NodeList on a Document, an HTMLCollection on anything else.
int32_t Bind_DomGetElementsByTagName(ScriptContext* context, JsObject self, JsObject function,
                                     JsValueStack* arguments);
// New nodes outside the tree.
int32_t Bind_DomCreateElement(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments);
int32_t Bind_DomCreateTextNode(ScriptContext* context, JsObject self, JsObject function,
                               JsValueStack* arguments);

// Character data, in characters: offsets below 0 or past the length (and
// negative counts) raise INDEX_SIZE_ERR.
int32_t Bind_DomAppendData(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
int32_t Bind_DomInsertData(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
int32_t Bind_DomDeleteData(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
int32_t Bind_DomReplaceData(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments);
int32_t Bind_DomSubstringData(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments);

// Collections: item(i) of a list, collection or attribute map (null out of
// range), namedItem (by id, then name; undefined for none), getNamedItem of
// an attribute map (null for none).
int32_t Bind_DomItem(ScriptContext* context, JsObject self, JsObject function,
                     JsValueStack* arguments);
int32_t Bind_DomNamedItem(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments);
int32_t Bind_DomGetNamedItem(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments);

// hasFeature("HTML", "1.0" or ""): true; anything else false.
int32_t Bind_DomHasFeature(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
// toString and valueOf: a link's or area's resolved href, else the generic
// text.
int32_t Bind_DomToString(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);
int32_t Bind_DomValueOf(ScriptContext* context, JsObject self, JsObject function,
                        JsValueStack* arguments);
// hasAttributes: true.
int32_t Bind_DomReturnTrue(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);
// The members that exist only as names: undefined, nothing done.
int32_t Bind_DomReturnUndefined(ScriptContext* context, JsObject self, JsObject function,
                                JsValueStack* arguments);

// ---- Arguments ----

// Argument `index` as a node argument: 0 with *out the object (0 for null)
// when it is null or a live host object, -1 otherwise (also when missing).
int Bind_ArgNode(JsValueStack* arguments, ScriptRuntime* runtime, int32_t index, JsObject* out);
