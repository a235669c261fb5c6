// The render tree: what is drawn, as a tree of render nodes built from SVG
// documents (documents, groups, use offsets, viewports, text containers and
// drawables), each with its transform and cached CTM, its presentation
// properties, its device rectangle and change flags that let the update and
// paint passes skip what has not changed; plus the records painting looks
// up beside the tree: per-element anchors listing an element's render nodes,
// gradients with their stops, and interned font-family strings.
//
// Does not: build itself from documents (the view's build jobs do), lay out
// or paint, or keep record addresses across an allocation (every accessor
// peeks again; the edit keeps the node's page locked).
//
// Results: creations answer the CellRef or 0 when out of memory (after
// freeing what they made); Init 1 or 0.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"
#include "svg/properties.h"
#include "svg/raster/context.h"
#include "svg/values.h"

// What the view hands the tree.
struct SvgRenderHost {
  int32_t charset;                       // character set of the documents' text
  PixelFormatRegistry* const* services;  // the page services; first word the registry
  const FontServiceFuncs* fonts;         // the browser's font service table
};

enum SvgRenderKind : int32_t {
  SVG_NODE_ROOT = 0,
  SVG_NODE_DOCUMENT = 1,
  SVG_NODE_GROUP = 2,
  SVG_NODE_USE = 3,
  SVG_NODE_VIEWPORT = 4,
  SVG_NODE_TEXT = 5,
  SVG_NODE_DRAWABLE = 6,
  SVG_NODE_ANCHOR = 7,
  SVG_NODE_SHAPE_PAYLOAD = 8,
  SVG_NODE_IMAGE_PAYLOAD = 9,
  SVG_NODE_TEXT_PAYLOAD = 10,
  SVG_NODE_GRADIENT = 11,
  SVG_NODE_FONT_FACE = 12,
  SVG_NODE_GLYPH = 13,
  SVG_NODE_KERNING = 14,
};

// Unchanged bits.
enum : uint16_t {
  SVG_UNCHANGED_TRANSFORM = 1,
  SVG_UNCHANGED_STYLE = 2,
  SVG_UNCHANGED_GEOMETRY = 4,
  SVG_UNCHANGED_ALL = 7,
};

struct SvgRenderNode {  // kinds 0-6; the kind's own fields follow
  int32_t kind;
  CellRef anchor;    // the anchor of the element rendered, 0 none
  CellRef previous;  // previous and next render node of the same element
  CellRef next;
  CellRef transform;  // 0: the parent's
  SvgPropertySet properties;
  Rect rect;            // device rectangle when last laid out
  uint16_t unchanged;   // SVG_UNCHANGED_*
  uint8_t drawn;        // 1 once laid out and painted since the last change
  uint8_t anchor_done;  // 0 while a text-anchor shift is pending
};
struct SvgDocumentNode {
  SvgRenderNode node;
  MemHandle text;  // the document's character data
  GeoPath* path;   // the document's geometry store
};
struct SvgUseNode {
  SvgRenderNode node;
  SvgLength x, y;
  Fx8 resolved_x, resolved_y;
};
struct SvgViewportNode {
  SvgRenderNode node;
  SvgViewportAttrs attrs;
  GeoRect shown;
  GeoRect viewport;
};
struct SvgTextNode {
  SvgRenderNode node;
  SvgTextPositions positions;
};
struct SvgDrawableNode {
  SvgRenderNode node;
  Rect bounds;      // user-space bounds
  CellRef payload;  // shape, image or text payload
};
struct SvgAnchorRecord {
  int32_t kind;    // SVG_NODE_ANCHOR
  CellRef first;   // the first render node of the element
  uintptr_t data;  // one word of element data
};
struct SvgShapePayload {
  int32_t kind;
  GeoPathRange range;
};
struct SvgImagePayload {
  int32_t kind;
  MemHandle image;  // the decoded image
  Fx8 box[4];       // resolved x, y, width, height
  SvgLength lengths[4];
};
struct SvgTextPayload {
  int32_t kind;
  int32_t offset, length;  // span of the document's character data
};
struct SvgGradientStop {
  uint32_t color;  // low 24 bits rgb, top byte 255 - opacity
  Fx16 offset;     // 0-65536
};
struct SvgGradientRecord {
  int32_t kind;
  SvgGradientAttrs attrs;
  int32_t stop_count;
  // SvgGradientStop stops[stop_count] follow.
};
struct SvgTransformRecord {
  CellRef owner;
  GeoMatrix local;
  GeoMatrix ctm;
};

struct SvgRenderTree {
  const SvgRenderHost* host;
  void* font_context;  // the frame whose fonts the text calls use (a FrameRecord)
  RasterContext raster;
  TreeStore store;
  CellRef root;
  CellRef strings;  // unlinked head; its children are interned strings
  CellRef fonts;    // unlinked head; its children are font faces
  GeoMatrix viewport_matrix;
  CellRef focused;  // 0 none; cleared when that node is freed
  int32_t quality;  // 1 quality, 0 speed
};

int Svg_RenderTreeInit(const SvgRenderHost* host, SvgRenderTree* tree);
void Svg_RenderTreeTerm(SvgRenderTree* tree);
void Svg_TreeSetQuality(SvgRenderTree* tree, int32_t flag);

// A payload address of any record (unlocked).
void* Svg_TreeRecord(SvgRenderTree* tree, CellRef record);
inline SvgRenderNode* Svg_TreeNode(SvgRenderTree* tree, CellRef node) {
  return static_cast<SvgRenderNode*>(Svg_TreeRecord(tree, node));
}

CellRef Svg_TreeNewNode(SvgRenderTree* tree, CellRef parent, CellRef before, int32_t kind);
CellRef Svg_TreeNewDocumentNode(SvgRenderTree* tree, CellRef parent, CellRef before, GeoPath* path,
                                MemHandle text);
CellRef Svg_TreeNewUseNode(SvgRenderTree* tree, CellRef parent, CellRef before);
CellRef Svg_TreeNewViewportNode(SvgRenderTree* tree, CellRef parent, CellRef before);
CellRef Svg_NodeNewPayload(SvgRenderTree* tree, CellRef node, int32_t kind);

CellRef Svg_TreeNewAnchor(SvgRenderTree* tree);
void Svg_AnchorLink(SvgRenderTree* tree, CellRef anchor, CellRef node);
void Svg_AnchorUnlink(SvgRenderTree* tree, CellRef node);
CellRef Svg_NodeAnchor(SvgRenderTree* tree, CellRef node);
CellRef Svg_AnchorFirst(SvgRenderTree* tree, CellRef anchor);
CellRef Svg_NodeNextOfElement(SvgRenderTree* tree, CellRef node);
void Svg_AnchorSetData(SvgRenderTree* tree, CellRef anchor, uintptr_t data);
uintptr_t Svg_AnchorGetData(SvgRenderTree* tree, CellRef anchor);

void Svg_NodeFree(SvgRenderTree* tree, CellRef node);
// Frees every render node of the anchor; out is the union of their rectangles.
int Svg_AnchorRemoveNodes(SvgRenderTree* tree, CellRef anchor, Rect* out);
CellRef Svg_NodeFindAncestor(SvgRenderTree* tree, CellRef node, int32_t kind);
CellRef Svg_NodeFindViewport(SvgRenderTree* tree, CellRef node);
int Svg_TreeGetRootViewport(SvgRenderTree* tree, SvgViewportAttrs* out);  // 0 or -5

int32_t Svg_RenderNodeKind(SvgRenderTree* tree, CellRef node);
int Svg_NodeKindIsContainer(int32_t kind);
int Svg_NodeIsTreeKind(int32_t kind);
int Svg_NodeIsAnchor(int32_t kind);
int Svg_NodeIsPayload(int32_t kind);
CellRef Svg_NodeTransformRef(SvgRenderTree* tree, CellRef node);  // own or nearest ancestor's
CellRef Svg_TransformOwner(SvgRenderTree* tree, CellRef transform);
void Svg_NodeGetCtm(SvgRenderTree* tree, CellRef node, GeoMatrix* out);
void Svg_NodeGetRect(SvgRenderTree* tree, CellRef node, Rect* out);
void Svg_NodeSetRect(SvgRenderTree* tree, CellRef node, const Rect* rect);
CellRef Svg_TreeFirstContent(SvgRenderTree* tree);
int Svg_TreeHasContent(SvgRenderTree* tree);

void Svg_NodeSetUseOffset(SvgRenderTree* tree, CellRef node, const SvgLength* x,
                          const SvgLength* y);
void Svg_NodeGetViewportAttrs(SvgRenderTree* tree, CellRef node, SvgViewportAttrs* out);
void Svg_NodeSetViewportAttrs(SvgRenderTree* tree, CellRef node, const SvgViewportAttrs* attrs);
// When the value is set: replaces it and invalidates the node.
void Svg_NodeSetAspectRatio(SvgRenderTree* tree, CellRef node, const SvgAspectRatio* value);
// Replaces each length that is set, then invalidates.
void Svg_NodeSetViewportBox(SvgRenderTree* tree, CellRef node, const SvgLength* x,
                            const SvgLength* y, const SvgLength* width, const SvgLength* height);
// The image payload: image 0 keeps the current one; the four box lengths.
void Svg_NodeSetImage(SvgRenderTree* tree, CellRef node, MemHandle image,
                      const SvgLength lengths[4]);
// The text payload's span; null for none ({-1, 0}).
void Svg_NodeSetTextRun(SvgRenderTree* tree, CellRef node, const int32_t* span);
void Svg_NodeSetTextPositions(SvgRenderTree* tree, CellRef node, const SvgTextPositions* lists);
void Svg_NodeSetShapeRange(SvgRenderTree* tree, CellRef node, const GeoPathRange* range);
void Svg_NodeGetShapeRange(SvgRenderTree* tree, CellRef node, GeoPathRange* out);
int Svg_NodeSetLocalMatrix(SvgRenderTree* tree, CellRef node, const GeoMatrix* matrix);
void Svg_NodeSetCtm(SvgRenderTree* tree, CellRef node, const GeoMatrix* parent_matrix);
void Svg_TreeSetViewportMatrix(SvgRenderTree* tree, const GeoMatrix* matrix);

// Properties. The edit keeps the node's page locked from begin to commit.
int Svg_NodeInitProperties(SvgRenderTree* tree, CellRef node);
struct SvgNodeEdit {
  SvgPropertyEdit edit;
  MemHandle page;
  CellRef node;
};
void Svg_NodePropertyEditBegin(SvgRenderTree* tree, CellRef node, SvgNodeEdit* edit);
int Svg_NodePropertyEditCommit(SvgRenderTree* tree, SvgNodeEdit* edit);
// Locks all three groups of a node's set.
void Svg_NodeLockProperties(SvgRenderTree* tree, CellRef node, SvgPropertyView* view);
void Svg_NodeUnlockProperties(SvgPropertyView* view);
void Svg_NodeInheritProperties(SvgRenderTree* tree, CellRef parent, CellRef child);

// Change tracking.
void Svg_NodeClearUnchanged(SvgRenderTree* tree, CellRef node, uint16_t bits);
void Svg_NodeInvalidate(SvgRenderTree* tree, CellRef node);
void Svg_NodeMarkDrawn(SvgRenderTree* tree, CellRef node);
int Svg_NodeIsClean(SvgRenderTree* tree, CellRef node);
int Svg_TreeIsClean(SvgRenderTree* tree);
void Svg_NodeInheritFlags(SvgRenderTree* tree, CellRef node, CellRef parent);

// Gradients: opacity 0-255 (above is opaque), offset Fx16 limited to 0-1.
CellRef Svg_TreeNewGradient(SvgRenderTree* tree, const SvgGradientAttrs* attrs, int32_t stop_count);
void Svg_GradientSetAttrs(SvgRenderTree* tree, CellRef node, const SvgGradientAttrs* attrs);
void Svg_GradientGetAttrs(SvgRenderTree* tree, CellRef node, SvgGradientAttrs* out);
int32_t Svg_GradientStopCount(SvgRenderTree* tree, CellRef node);
void Svg_GradientSetStop(SvgRenderTree* tree, CellRef node, int32_t index, uint32_t rgb,
                         int32_t opacity, Fx16 offset);
void Svg_GradientGetStop(SvgRenderTree* tree, CellRef node, int32_t index, uint32_t* out_rgb,
                         int32_t* out_opacity, Fx16* out_offset);
void Svg_TreeFreeRecord(SvgRenderTree* tree, CellRef record);

// A three-word cursor record of the view: {-1, 0, 0}.
void Svg_CursorRecordInit(int32_t record[3]);
// Thin store wrappers.
int Svg_TreeStoreInit(TreeStore* store);  // 1 when initialised
void Svg_TreeStoreFree(TreeStore* store);
void Svg_TreeFreeWith(TreeStore* store, CellRef node, TreeFreeFn fn, void* context);
void Svg_TreeFreeSubtree(TreeStore* store, CellRef node);

// The interned string with exactly these bytes, made on first use; 0 out of memory.
CellRef Svg_TreeInternString(SvgRenderTree* tree, const char* bytes, int32_t length);
