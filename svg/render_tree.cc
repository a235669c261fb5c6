/*
 * Keeps a render tree as records in one cell store, addressed by CellRef, so code looks a record
 * up again after calls that may allocate or free. Nodes form the tree itself, while transforms,
 * payloads, anchors and gradients are separate records reached by reference. Many setters write a
 * field and clear bits in the node's unchanged word; Svg_NodeInvalidate resets drawn up the parent
 * chain, and Svg_NodeMarkDrawn sets both again for one node. Freeing a node runs ReleaseRecord on
 * its subtree, which drops what each node owns or is linked to. Svg_RenderTreeInit has to succeed
 * before the rest is used.
 */
#include "svg/render_tree.h"

#include <cstring>

#include "base/mem.h"
#include "svg/raster/results.h"

namespace {

// Most payload bytes one record holds.
constexpr int32_t kRecordMax = int32_t(COLL_CELL_MAX) - int32_t(COLL_TREE_HEADER);

// Kinds without fields of their own, such as the root, take the plain SvgRenderNode. A node type
// with extra fields needs a case here, or its record is allocated too small for the casts used on
// it.
int32_t NodeSize(int32_t kind) {
  switch (kind) {
    case SVG_NODE_DOCUMENT:
      return int32_t(sizeof(SvgDocumentNode));
    case SVG_NODE_USE:
      return int32_t(sizeof(SvgUseNode));
    case SVG_NODE_VIEWPORT:
      return int32_t(sizeof(SvgViewportNode));
    case SVG_NODE_TEXT:
      return int32_t(sizeof(SvgTextNode));
    case SVG_NODE_DRAWABLE:
      return int32_t(sizeof(SvgDrawableNode));
    default:
      return int32_t(sizeof(SvgRenderNode));
  }
}

// The default stands for the text payload; Svg_NodeNewPayload checks the range of kinds before it
// asks.
int32_t PayloadSize(int32_t kind) {
  switch (kind) {
    case SVG_NODE_SHAPE_PAYLOAD:
      return int32_t(sizeof(SvgShapePayload));
    case SVG_NODE_IMAGE_PAYLOAD:
      return int32_t(sizeof(SvgImagePayload));
    default:
      return int32_t(sizeof(SvgTextPayload));
  }
}

TreeLinks* LinksOf(SvgRenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}

SvgTransformRecord* TransformAt(SvgRenderTree* tree, CellRef record) {
  return static_cast<SvgTransformRecord*>(Svg_TreeRecord(tree, record));
}

// A transform record of the node's own, identity.
int GiveOwnTransform(SvgRenderTree* tree, CellRef node) {
  // The record is not inserted as a child of the node. Only the node's transform field leads to
  // it, and its owner field tells ReleaseRecord which node has to free it.
  CellRef record = Coll_TreeNewNodeZeroed(&tree->store, int32_t(sizeof(SvgTransformRecord)));
  if (record == 0) return 0;
  SvgTransformRecord* transform = TransformAt(tree, record);
  transform->owner = node;
  Geo_MatrixIdentity(&transform->local);
  Geo_MatrixIdentity(&transform->ctm);
  Svg_TreeNode(tree, node)->transform = record;
  return 1;
}

// Before a record is freed: focus, anchor, own properties, payload, transform.
void ReleaseRecord(TreeStore* store, CellRef record, void* context) {
  auto* tree = static_cast<SvgRenderTree*>(context);
  int32_t kind = *static_cast<int32_t*>(Coll_TreePayload(store, record));
  // The walk can also meet records that are not render nodes; they have none of the fields used
  // below.
  if (!Svg_NodeIsTreeKind(kind)) return;
  if (tree->focused == record) tree->focused = 0;
  // The neighbours in the anchor's list must stop pointing at this record before its cell is
  // freed.
  Svg_AnchorUnlink(tree, record);
  SvgRenderNode* node = Svg_TreeNode(tree, record);
  // The properties are freed through a local copy, and the node is looked up again afterwards, so
  // no pointer into the store is kept across the call.
  SvgPropertySet properties = node->properties;
  Svg_PropertiesFree(&properties, store);
  node = Svg_TreeNode(tree, record);
  CellRef transform = node->transform;
  CellRef payload =
      kind == SVG_NODE_DRAWABLE ? reinterpret_cast<SvgDrawableNode*>(node)->payload : 0;
  // A transform may belong to another node. Only its owner frees it, or the other users would be
  // left with a dead reference.
  if (transform != 0 && TransformAt(tree, transform)->owner == record) {
    Coll_TreeFreeSubtree(store, transform);
  }
  if (payload != 0) Coll_TreeFreeSubtree(store, payload);
}

// Writes the tree's quality into the node's paint properties as 0 or 1, so a quality of 2 is
// stored as 1. The edit pins the node's page from begin to commit; the change is flagged only
// after that.
void SetQualityOn(SvgRenderTree* tree, CellRef node) {
  SvgNodeEdit edit;
  Svg_NodePropertyEditBegin(tree, node, &edit);
  auto* paint = static_cast<SvgPaintProps*>(Svg_PropertyEditGroup(&edit.edit, SVG_GROUP_PAINT));
  paint->color_rendering = uint8_t(tree->quality != 0);
  paint->flags |= SVG_PAINT_COLOR_RENDERING;
  Svg_NodePropertyEditCommit(tree, &edit);
  Svg_NodeClearUnchanged(tree, node, SVG_UNCHANGED_STYLE);
  Svg_NodeInvalidate(tree, node);
}

}  // namespace

void* Svg_TreeRecord(SvgRenderTree* tree, CellRef record) {
  return Coll_TreePayload(&tree->store, record);
}

int Svg_RenderTreeInit(const SvgRenderHost* host, SvgRenderTree* tree) {
  // Zeroed references mean "none", which the later tests for 0 rely on.
  std::memset(tree, 0, sizeof *tree);
  tree->host = host;
  // Has to be set before Svg_NodeInitProperties below, which copies it into the root's paint
  // properties.
  tree->quality = 1;
  if (!Ras_ContextInit(&tree->raster)) return 0;
  if (host != nullptr) {
    Ras_ContextSetRegistry(&tree->raster, host->services != nullptr ? *host->services : nullptr);
    Ras_ContextSetTextFuncs(&tree->raster, host->fonts);
  }
  if (!Coll_TreeInit(&tree->store)) {
    Ras_ContextTerm(&tree->raster);
    return 0;
  }
  tree->strings = Coll_TreeNewNodeZeroed(&tree->store, 4);
  // Each allocation is skipped once an earlier one has failed, so testing root alone covers all
  // three.
  tree->fonts = tree->strings ? Coll_TreeNewNodeZeroed(&tree->store, 4) : 0;
  CellRef root = tree->fonts ? Coll_TreeNewNodeZeroed(&tree->store, NodeSize(SVG_NODE_ROOT)) : 0;
  if (root != 0) {
    Svg_TreeNode(tree, root)->kind = SVG_NODE_ROOT;
    Svg_TreeNode(tree, root)->anchor_done = 1;
    Coll_TreeSetRoot(&tree->store, root);
    tree->root = root;
  }
  // The root's record is complete enough by now for both helpers to look it up. On failure the
  // store is ended as a whole, and the tree is zeroed so that no stale reference remains.
  if (root == 0 || !GiveOwnTransform(tree, root) || !Svg_NodeInitProperties(tree, root)) {
    Coll_TreeTerm(&tree->store);
    Ras_ContextTerm(&tree->raster);
    std::memset(tree, 0, sizeof *tree);
    return 0;
  }
  GeoMatrix identity;
  Geo_MatrixIdentity(&identity);
  // With the root's local matrix still identity, this leaves the root's ctm as identity too.
  Svg_TreeSetViewportMatrix(tree, &identity);
  return 1;
}

void Svg_RenderTreeTerm(SvgRenderTree* tree) {
  // The nodes go first, with ReleaseRecord, because it still needs the store and the tree's
  // fields. The string and font lists hold plain records and need no callback.
  if (tree->root != 0) Coll_TreeFreeSubtreeWith(&tree->store, tree->root, ReleaseRecord, tree);
  if (tree->fonts != 0) Coll_TreeFreeSubtree(&tree->store, tree->fonts);
  if (tree->strings != 0) Coll_TreeFreeSubtree(&tree->store, tree->strings);
  Coll_TreeTerm(&tree->store);
  Ras_ContextTerm(&tree->raster);
  std::memset(tree, 0, sizeof *tree);
}

// Walks the tree in preorder without recursion: down to a first child, else to the next sibling,
// else up until an ancestor has one. For a root with children A and C, where A holds B, the order
// is root, A, B, C. Only document nodes get the new value here.
void Svg_TreeSetQuality(SvgRenderTree* tree, int32_t flag) {
  tree->quality = flag;
  for (CellRef node = tree->root; node != 0;) {
    if (Svg_RenderNodeKind(tree, node) == SVG_NODE_DOCUMENT) SetQualityOn(tree, node);
    // Looked up after SetQualityOn, since the property edit works in the store and may move
    // records.
    TreeLinks* links = LinksOf(tree, node);
    if (links->first_child != 0) {
      node = links->first_child;
      continue;
    }
    while (node != 0 && LinksOf(tree, node)->next == 0) node = LinksOf(tree, node)->parent;
    if (node != 0) node = LinksOf(tree, node)->next;
  }
}

CellRef Svg_TreeNewNode(SvgRenderTree* tree, CellRef parent, CellRef before, int32_t kind) {
  // The root is made only by Svg_RenderTreeInit, and payloads, anchors and gradients have their
  // own functions.
  if (kind < SVG_NODE_DOCUMENT || kind > SVG_NODE_DRAWABLE) return 0;
  CellRef node = Coll_TreeNewNodeZeroed(&tree->store, NodeSize(kind));
  if (node == 0) return 0;
  if (!Coll_TreeInsertBefore(&tree->store, parent, before, node)) {
    // The record holds no properties or links yet, so a plain free is enough and ReleaseRecord is
    // not needed.
    Coll_TreeFreeSubtree(&tree->store, node);
    return 0;
  }
  SvgPropertySet shared;
  // The new node starts with its parent's properties, so the parent has to be a render node. Its
  // transform stays 0, which makes Svg_NodeTransformRef fall back to the nearest ancestor that has
  // one.
  Svg_PropertiesShare(&shared, &tree->store, &Svg_TreeNode(tree, parent)->properties);
  SvgRenderNode* record = Svg_TreeNode(tree, node);
  record->kind = kind;
  record->anchor_done = 1;
  record->properties = shared;
  return node;
}

// The path and the text handle are stored as given. ReleaseRecord does not free them, so their
// lifetime is the caller's concern.
CellRef Svg_TreeNewDocumentNode(SvgRenderTree* tree, CellRef parent, CellRef before, GeoPath* path,
                                MemHandle text) {
  CellRef node = Svg_TreeNewNode(tree, parent, before, SVG_NODE_DOCUMENT);
  if (node == 0) return 0;
  auto* record = reinterpret_cast<SvgDocumentNode*>(Svg_TreeNode(tree, node));
  record->path = path;
  record->text = text;
  return node;
}

static CellRef NewWithTransform(SvgRenderTree* tree, CellRef parent, CellRef before, int32_t kind) {
  CellRef node = Svg_TreeNewNode(tree, parent, before, kind);
  if (node == 0) return 0;
  if (!GiveOwnTransform(tree, node)) {
    // The node is already in the tree and shares properties, so it has to be taken out through
    // Svg_NodeFree.
    Svg_NodeFree(tree, node);
    return 0;
  }
  return node;
}

CellRef Svg_TreeNewUseNode(SvgRenderTree* tree, CellRef parent, CellRef before) {
  return NewWithTransform(tree, parent, before, SVG_NODE_USE);
}

CellRef Svg_TreeNewViewportNode(SvgRenderTree* tree, CellRef parent, CellRef before) {
  CellRef node = NewWithTransform(tree, parent, before, SVG_NODE_VIEWPORT);
  if (node != 0) {
    auto* record = reinterpret_cast<SvgViewportNode*>(Svg_TreeNode(tree, node));
    Svg_ViewportAttrsInit(&record->attrs);
  }
  return node;
}

// Gives a drawable node a fresh payload in place of its old one. A wrong payload kind, or a node
// that is not a drawable, gives 0 and changes nothing.
CellRef Svg_NodeNewPayload(SvgRenderTree* tree, CellRef node, int32_t kind) {
  if (kind < SVG_NODE_SHAPE_PAYLOAD || kind > SVG_NODE_TEXT_PAYLOAD ||
      Svg_RenderNodeKind(tree, node) != SVG_NODE_DRAWABLE) {
    return 0;
  }
  // The new payload is allocated before the old one is freed, so a failed allocation leaves the
  // node as it was.
  CellRef payload = Coll_TreeNewNodeZeroed(&tree->store, PayloadSize(kind));
  if (payload == 0) return 0;
  *static_cast<int32_t*>(Svg_TreeRecord(tree, payload)) = kind;
  if (kind == SVG_NODE_SHAPE_PAYLOAD) {
    // Until Svg_NodeSetShapeRange is called, the shape reads as having no usable range, not as an
    // empty one at position 0.
    static_cast<SvgShapePayload*>(Svg_TreeRecord(tree, payload))->range = kGeoRangeFailed;
  }
  auto* drawable = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(tree, node));
  if (drawable->payload != 0) Coll_TreeFreeSubtree(&tree->store, drawable->payload);
  // The node is looked up once more because the free above worked on the store.
  reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(tree, node))->payload = payload;
  return payload;
}

// ---- Anchors ----

CellRef Svg_TreeNewAnchor(SvgRenderTree* tree) {
  // An anchor is a loose record outside the tree, so freeing nodes does not free it. It heads a
  // doubly linked list of nodes, threaded through their previous and next fields.
  CellRef anchor = Coll_TreeNewNodeZeroed(&tree->store, int32_t(sizeof(SvgAnchorRecord)));
  if (anchor != 0)
    static_cast<SvgAnchorRecord*>(Svg_TreeRecord(tree, anchor))->kind = SVG_NODE_ANCHOR;
  return anchor;
}

static SvgAnchorRecord* AnchorAt(SvgRenderTree* tree, CellRef anchor) {
  return static_cast<SvgAnchorRecord*>(Svg_TreeRecord(tree, anchor));
}

// Puts the node at the head of the anchor's list: linking A and then B gives B, A. A node is in at
// most one list, so it first leaves the one it is in.
void Svg_AnchorLink(SvgRenderTree* tree, CellRef anchor, CellRef node) {
  Svg_AnchorUnlink(tree, node);
  // The head is read after the unlink. If the node was itself the head of this list, an earlier
  // read would make it its own successor.
  CellRef head = AnchorAt(tree, anchor)->first;
  if (head != 0) Svg_TreeNode(tree, head)->previous = node;
  SvgRenderNode* record = Svg_TreeNode(tree, node);
  record->anchor = anchor;
  record->previous = 0;
  record->next = head;
  AnchorAt(tree, anchor)->first = node;
}

void Svg_AnchorUnlink(SvgRenderTree* tree, CellRef node) {
  SvgRenderNode* record = Svg_TreeNode(tree, node);
  CellRef anchor = record->anchor, previous = record->previous, next = record->next;
  // A node without an anchor is left alone, which lets ReleaseRecord and Svg_AnchorLink call this
  // for any render node.
  if (anchor == 0) return;
  if (previous != 0) {
    // A node in the middle is bypassed through its predecessor; the head has none, so there the
    // anchor's first field moves on instead.
    Svg_TreeNode(tree, previous)->next = next;
  } else {
    AnchorAt(tree, anchor)->first = next;
  }
  if (next != 0) Svg_TreeNode(tree, next)->previous = previous;
  record = Svg_TreeNode(tree, node);
  record->anchor = record->previous = record->next = 0;
}

CellRef Svg_NodeAnchor(SvgRenderTree* tree, CellRef node) {
  return Svg_TreeNode(tree, node)->anchor;
}
CellRef Svg_AnchorFirst(SvgRenderTree* tree, CellRef anchor) {
  return AnchorAt(tree, anchor)->first;
}
CellRef Svg_NodeNextOfElement(SvgRenderTree* tree, CellRef node) {
  return Svg_TreeNode(tree, node)->next;
}
// The value is only stored and handed back; nothing here interprets it or frees what it may refer
// to.
void Svg_AnchorSetData(SvgRenderTree* tree, CellRef anchor, uintptr_t data) {
  AnchorAt(tree, anchor)->data = data;
}
uintptr_t Svg_AnchorGetData(SvgRenderTree* tree, CellRef anchor) {
  return AnchorAt(tree, anchor)->data;
}

// Frees the node with its whole subtree. When that is the root, tree->root becomes 0, which
// Svg_RenderTreeTerm and the root queries test before they touch it.
void Svg_NodeFree(SvgRenderTree* tree, CellRef node) {
  Coll_TreeFreeSubtreeWith(&tree->store, node, ReleaseRecord, tree);
  if (node == tree->root) tree->root = 0;
}

// Frees the nodes linked to an anchor and returns the union of their rectangles in out, for
// example to repaint that area. The anchor record itself stays, with an empty list.
int Svg_AnchorRemoveNodes(SvgRenderTree* tree, CellRef anchor, Rect* out) {
  *out = {0, 0, 0, 0};
  // The head is read afresh each round. Freeing a node unlinks it and also its descendants, which
  // may be in the same list, so a saved next reference could already be dead.
  for (CellRef node = AnchorAt(tree, anchor)->first; node != 0;
       node = AnchorAt(tree, anchor)->first) {
    Rect rect = Svg_TreeNode(tree, node)->rect;
    Rect joined;
    Rect_Union(out, &rect, &joined);
    *out = joined;
    // The parent has to be found and marked while the node's links still exist.
    CellRef parent = LinksOf(tree, node)->parent;
    if (parent != 0) {
      Svg_NodeClearUnchanged(tree, parent, SVG_UNCHANGED_ALL);
      Svg_NodeInvalidate(tree, parent);
    }
    Svg_NodeFree(tree, node);
  }
  return 0;
}

// The search starts at the node itself, so a node of the wanted kind is its own answer.
CellRef Svg_NodeFindAncestor(SvgRenderTree* tree, CellRef node, int32_t kind) {
  for (; node != 0; node = LinksOf(tree, node)->parent) {
    if (Svg_RenderNodeKind(tree, node) == kind) return node;
  }
  return 0;
}

// Follows first children only: a viewport that is a later sibling is not found, and 0 is returned.
CellRef Svg_NodeFindViewport(SvgRenderTree* tree, CellRef node) {
  for (; node != 0; node = LinksOf(tree, node)->first_child) {
    if (Svg_RenderNodeKind(tree, node) == SVG_NODE_VIEWPORT) return node;
  }
  return 0;
}

int Svg_TreeGetRootViewport(SvgRenderTree* tree, SvgViewportAttrs* out) {
  CellRef node = Svg_NodeFindViewport(tree, tree->root);
  // In this case out is left unwritten, so callers have to look at the result first.
  if (node == 0) return SVG_ABSENT;
  Svg_NodeGetViewportAttrs(tree, node, out);
  return 0;
}

// Reads the first 32-bit word of the record. String records hold their length there, so this must
// not be asked of them.
int32_t Svg_RenderNodeKind(SvgRenderTree* tree, CellRef node) {
  return *static_cast<int32_t*>(Svg_TreeRecord(tree, node));
}
// Kind 6 is the one tree kind that is not a container. These ranges depend on the numeric order of
// the kind constants, so a new kind has to fit into it.
int Svg_NodeKindIsContainer(int32_t kind) {
  return kind >= 0 && kind <= 5;
}
int Svg_NodeIsTreeKind(int32_t kind) {
  return kind >= 0 && kind <= 6;
}
int Svg_NodeIsAnchor(int32_t kind) {
  return kind == SVG_NODE_ANCHOR;
}
int Svg_NodeIsPayload(int32_t kind) {
  return kind >= 8 && kind <= 10;
}

// The nearest transform going up from the node, itself included; the record found may therefore
// belong to an ancestor.
CellRef Svg_NodeTransformRef(SvgRenderTree* tree, CellRef node) {
  for (; node != 0; node = LinksOf(tree, node)->parent) {
    CellRef transform = Svg_TreeNode(tree, node)->transform;
    if (transform != 0) return transform;
  }
  return 0;
}

CellRef Svg_TransformOwner(SvgRenderTree* tree, CellRef transform) {
  return TransformAt(tree, transform)->owner;
}

// Returns the matrix last stored by Svg_NodeSetCtm. It is not recomputed here, so after
// Svg_NodeSetLocalMatrix it is out of date until Svg_NodeSetCtm runs again.
void Svg_NodeGetCtm(SvgRenderTree* tree, CellRef node, GeoMatrix* out) {
  CellRef transform = Svg_NodeTransformRef(tree, node);
  if (transform != 0) {
    *out = TransformAt(tree, transform)->ctm;
  } else {
    Geo_MatrixIdentity(out);
  }
}

void Svg_NodeGetRect(SvgRenderTree* tree, CellRef node, Rect* out) {
  *out = Svg_TreeNode(tree, node)->rect;
}
// Storing the rectangle touches neither the unchanged bits nor drawn.
void Svg_NodeSetRect(SvgRenderTree* tree, CellRef node, const Rect* rect) {
  Svg_TreeNode(tree, node)->rect = *rect;
}

CellRef Svg_TreeFirstContent(SvgRenderTree* tree) {
  // After the root has been freed this gives 0, so Svg_TreeHasContent also works then.
  return tree->root != 0 ? LinksOf(tree, tree->root)->first_child : 0;
}
int Svg_TreeHasContent(SvgRenderTree* tree) {
  return Svg_TreeFirstContent(tree) != 0;
}

// ---- Fields ----

void Svg_NodeSetUseOffset(SvgRenderTree* tree, CellRef node, const SvgLength* x,
                          const SvgLength* y) {
  // The cast needs a node made by Svg_TreeNewUseNode, as its record is larger than the plain one.
  auto* record = reinterpret_cast<SvgUseNode*>(Svg_TreeNode(tree, node));
  record->x = *x;
  record->y = *y;
  // A set bit means "still valid", so a change clears it. Ancestors do not learn of it here; that
  // takes Svg_NodeInvalidate.
  record->node.unchanged &= uint16_t(~SVG_UNCHANGED_GEOMETRY);
}

void Svg_NodeGetViewportAttrs(SvgRenderTree* tree, CellRef node, SvgViewportAttrs* out) {
  *out = reinterpret_cast<SvgViewportNode*>(Svg_TreeNode(tree, node))->attrs;
}

void Svg_NodeSetViewportAttrs(SvgRenderTree* tree, CellRef node, const SvgViewportAttrs* attrs) {
  auto* record = reinterpret_cast<SvgViewportNode*>(Svg_TreeNode(tree, node));
  record->attrs = *attrs;
  record->node.unchanged &= uint16_t(~SVG_UNCHANGED_GEOMETRY);
}

void Svg_NodeSetTextPositions(SvgRenderTree* tree, CellRef node, const SvgTextPositions* lists) {
  auto* record = reinterpret_cast<SvgTextNode*>(Svg_TreeNode(tree, node));
  record->positions = *lists;
  record->node.unchanged &= uint16_t(~SVG_UNCHANGED_GEOMETRY);
}

void Svg_NodeSetShapeRange(SvgRenderTree* tree, CellRef node, const GeoPathRange* range) {
  CellRef payload = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(tree, node))->payload;
  // A drawable without a payload has nowhere to keep a range, so the call does nothing and the
  // geometry bit stays.
  if (payload == 0) return;
  static_cast<SvgShapePayload*>(Svg_TreeRecord(tree, payload))->range = *range;
  Svg_TreeNode(tree, node)->unchanged &= uint16_t(~SVG_UNCHANGED_GEOMETRY);
}

void Svg_NodeGetShapeRange(SvgRenderTree* tree, CellRef node, GeoPathRange* out) {
  CellRef payload = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(tree, node))->payload;
  *out = payload != 0 ? static_cast<SvgShapePayload*>(Svg_TreeRecord(tree, payload))->range
                      : kGeoRangeFailed;
}

// Gives the node a transform record of its own before writing, if it has none or refers to another
// node's. Writing into a shared record would move the other node as well. If the allocation fails
// the result is 0 and the old transform stays in use.
int Svg_NodeSetLocalMatrix(SvgRenderTree* tree, CellRef node, const GeoMatrix* matrix) {
  CellRef transform = Svg_TreeNode(tree, node)->transform;
  if (transform == 0 || TransformAt(tree, transform)->owner != node) {
    if (!GiveOwnTransform(tree, node)) return 0;
    // The record reference has just been replaced, so the one read earlier no longer applies.
    transform = Svg_TreeNode(tree, node)->transform;
  }
  TransformAt(tree, transform)->local = *matrix;
  Svg_TreeNode(tree, node)->unchanged &= uint16_t(~SVG_UNCHANGED_TRANSFORM);
  return 1;
}

// Stores parent_matrix combined with the node's local matrix as its ctm. Parents have to be done
// before their children, since a child needs its parent's finished ctm as parent_matrix.
void Svg_NodeSetCtm(SvgRenderTree* tree, CellRef node, const GeoMatrix* parent_matrix) {
  CellRef transform = Svg_TreeNode(tree, node)->transform;
  // Without a transform record the node uses an ancestor's, which is updated on that ancestor.
  if (transform == 0) return;
  SvgTransformRecord* record = TransformAt(tree, transform);
  GeoMatrix ctm;
  Geo_MatrixMultiply(&ctm, parent_matrix, &record->local);
  // The product is complete before it is stored, so parent_matrix may even point at this same ctm.
  record->ctm = ctm;
  Svg_TreeNode(tree, node)->unchanged &= uint16_t(~SVG_UNCHANGED_TRANSFORM);
}

void Svg_TreeSetViewportMatrix(SvgRenderTree* tree, const GeoMatrix* matrix) {
  // The matrix is kept even when there is no root to apply it to.
  tree->viewport_matrix = *matrix;
  if (tree->root != 0) Svg_NodeSetCtm(tree, tree->root, matrix);
}

// ---- Properties ----

int Svg_NodeInitProperties(SvgRenderTree* tree, CellRef node) {
  SvgPropertySet set;
  // The defaults are built in a local set, so a failure frees just that set and the node keeps its
  // old properties.
  if (!Svg_PropertiesInitDefaults(&set, &tree->store)) {
    Svg_PropertiesFree(&set, &tree->store);
    return 0;
  }
  SvgRenderNode* record = Svg_TreeNode(tree, node);
  // The new set is installed before the old one is freed, so the node never refers to freed
  // groups.
  SvgPropertySet old = record->properties;
  record->properties = set;
  Svg_PropertiesFree(&old, &tree->store);
  // Fresh defaults know nothing of the tree's quality, so it is written over them.
  SetQualityOn(tree, node);
  return 1;
}

// Locks the page that holds the node, because the edit keeps a pointer to the properties inside
// it. Each begin needs a Svg_NodePropertyEditCommit, or the page stays locked.
void Svg_NodePropertyEditBegin(SvgRenderTree* tree, CellRef node, SvgNodeEdit* edit) {
  uint8_t* cell = static_cast<uint8_t*>(
      Coll_PagedStoreLock(&tree->store.pool.store, Coll_CellPos(node), &edit->page));
  // A cell starts with the tree links; the record's own bytes follow after COLL_TREE_HEADER.
  auto* record = reinterpret_cast<SvgRenderNode*>(cell + COLL_TREE_HEADER);
  edit->node = node;
  Svg_PropertyEditBegin(&edit->edit, &tree->store, &record->properties);
}

int Svg_NodePropertyEditCommit(SvgRenderTree*, SvgNodeEdit* edit) {
  // The commit may still write through the pointer into the page, so it comes before the unlock.
  int result = Svg_PropertyEditCommit(&edit->edit);
  if (edit->page != nullptr) Mem_UnlockHandle(edit->page);
  edit->page = nullptr;
  return result;
}

void Svg_NodeInheritProperties(SvgRenderTree* tree, CellRef parent, CellRef child) {
  // Svg_PropertiesInherit gets pointers into two records at once, so both pages are locked for the
  // call to keep either from moving while the other is used.
  MemHandle parent_page = nullptr, child_page = nullptr;
  auto* p = reinterpret_cast<SvgRenderNode*>(
      static_cast<uint8_t*>(
          Coll_PagedStoreLock(&tree->store.pool.store, Coll_CellPos(parent), &parent_page)) +
      COLL_TREE_HEADER);
  auto* c = reinterpret_cast<SvgRenderNode*>(
      static_cast<uint8_t*>(
          Coll_PagedStoreLock(&tree->store.pool.store, Coll_CellPos(child), &child_page)) +
      COLL_TREE_HEADER);
  Svg_PropertiesInherit(&p->properties, &c->properties, &tree->store);
  Mem_UnlockHandle(child_page);
  Mem_UnlockHandle(parent_page);
}

// ---- Change tracking ----

void Svg_NodeClearUnchanged(SvgRenderTree* tree, CellRef node, uint16_t bits) {
  Svg_TreeNode(tree, node)->unchanged &= uint16_t(~bits);
}

// Marks the node and all its ancestors as not drawn, so that Svg_TreeIsClean, which looks at the
// root alone, notices a change deep in the tree. For a shape in a group under the root, all three
// lose drawn.
void Svg_NodeInvalidate(SvgRenderTree* tree, CellRef node) {
  CellRef top = node;
  for (CellRef at = node; at != 0; at = LinksOf(tree, at)->parent) {
    int32_t kind = Svg_RenderNodeKind(tree, at);
    // Records that are not render nodes have no drawn field, but the climb still goes through
    // them.
    if (Svg_NodeIsTreeKind(kind)) Svg_TreeNode(tree, at)->drawn = 0;
    top = at;
  }
  // The chain did not end at the root, as with a loose record or a node of 0. There is no telling
  // which nodes depend on it, so the root loses all its unchanged bits and the tree counts as
  // dirty.
  if (top != tree->root && tree->root != 0) {
    Svg_TreeNode(tree, tree->root)->unchanged = 0;
  }
}

// Covers this one node; its children have to be marked by calls of their own.
void Svg_NodeMarkDrawn(SvgRenderTree* tree, CellRef node) {
  SvgRenderNode* record = Svg_TreeNode(tree, node);
  record->unchanged = SVG_UNCHANGED_ALL;
  record->drawn = 1;
  Svg_PropertiesClearChanged(&record->properties);
}

int Svg_NodeIsClean(SvgRenderTree* tree, CellRef node) {
  SvgRenderNode* record = Svg_TreeNode(tree, node);
  // Both conditions are needed: a field setter may clear only a bit in unchanged, while a change
  // below the node clears only drawn.
  return record->drawn == 1 && record->unchanged == SVG_UNCHANGED_ALL;
}

int Svg_TreeIsClean(SvgRenderTree* tree) {
  return tree->root != 0 && Svg_NodeIsClean(tree, tree->root);
}

void Svg_NodeInheritFlags(SvgRenderTree* tree, CellRef node, CellRef parent) {
  uint16_t bits = Svg_TreeNode(tree, parent)->unchanged;
  // The AND can only clear bits: 0b110 under a parent with 0b101 becomes 0b100. Going from parents
  // to children thus carries each change down the tree.
  Svg_TreeNode(tree, node)->unchanged &= bits;
}

// ---- Gradients ----

static SvgGradientRecord* GradientAt(SvgRenderTree* tree, CellRef node) {
  return static_cast<SvgGradientRecord*>(Svg_TreeRecord(tree, node));
}
static SvgGradientStop* StopsOf(SvgGradientRecord* record) {
  // The stops lie directly behind the fixed part, in the same record.
  return reinterpret_cast<SvgGradientStop*>(record + 1);
}

CellRef Svg_TreeNewGradient(SvgRenderTree* tree, const SvgGradientAttrs* attrs,
                            int32_t stop_count) {
  if (stop_count < 0) return 0;
  // The size is computed in 64 bits so that a huge count cannot wrap to a small one: with 8-byte
  // stops, a count of 0x20000000 would come to 0 in 32 bits.
  int64_t size =
      int64_t(sizeof(SvgGradientRecord)) + int64_t(stop_count) * int64_t(sizeof(SvgGradientStop));
  if (size > kRecordMax) return 0;
  // The stops begin as zeros, which Svg_GradientGetStop reads as opaque black at offset 0.
  CellRef node = Coll_TreeNewNodeZeroed(&tree->store, int32_t(size));
  if (node == 0) return 0;
  SvgGradientRecord* record = GradientAt(tree, node);
  record->kind = SVG_NODE_GRADIENT;
  record->attrs = *attrs;
  record->stop_count = stop_count;
  return node;
}

void Svg_GradientSetAttrs(SvgRenderTree* tree, CellRef node, const SvgGradientAttrs* attrs) {
  GradientAt(tree, node)->attrs = *attrs;
}
void Svg_GradientGetAttrs(SvgRenderTree* tree, CellRef node, SvgGradientAttrs* out) {
  *out = GradientAt(tree, node)->attrs;
}
int32_t Svg_GradientStopCount(SvgRenderTree* tree, CellRef node) {
  return GradientAt(tree, node)->stop_count;
}

void Svg_GradientSetStop(SvgRenderTree* tree, CellRef node, int32_t index, uint32_t rgb,
                         int32_t opacity, Fx16 offset) {
  SvgGradientRecord* record = GradientAt(tree, node);
  // An index out of range changes nothing, and the ramp cache is then kept too.
  if (index < 0 || index >= record->stop_count) return;
  if (opacity < 0) opacity = 0;
  if (opacity > 255) opacity = 255;
  if (offset < 0) offset = 0;
  if (offset > 65536) offset = 65536;
  // The top byte holds transparency, not opacity: 0x336699 at opacity 200 gives 255 - 200 = 55 and
  // is stored as 0x37336699. The offset is 16.16 fixed point, held between 0 and 1.0.
  StopsOf(record)[index] = {(rgb & 0xFFFFFFu) | (uint32_t(255 - opacity) << 24), offset};
  // Ramps already built from the old stops must not be used again.
  Ras_FlushRampCache(&tree->raster);
}

void Svg_GradientGetStop(SvgRenderTree* tree, CellRef node, int32_t index, uint32_t* out_rgb,
                         int32_t* out_opacity, Fx16* out_offset) {
  SvgGradientRecord* record = GradientAt(tree, node);
  // For an index out of range this yields black with opacity 0 at offset 0, so the outputs are
  // written in either case.
  SvgGradientStop stop = {0xFF000000u, 0};
  if (index >= 0 && index < record->stop_count) stop = StopsOf(record)[index];
  *out_rgb = stop.color & 0xFFFFFFu;
  *out_opacity = 255 - int32_t(stop.color >> 24);
  *out_offset = stop.offset;
}

// Frees without ReleaseRecord, so it suits records that own nothing, such as gradients. Render
// nodes have to go through Svg_NodeFree, or their anchor links, properties and payload would be
// left behind.
void Svg_TreeFreeRecord(SvgRenderTree* tree, CellRef record) {
  Coll_TreeFreeSubtree(&tree->store, record);
}

// ---- Strings ----

CellRef Svg_TreeInternString(SvgRenderTree* tree, const char* bytes, int32_t length) {
  // Equal byte strings share one record, so their references can be compared instead of their
  // bytes. The bound leaves room for the 4-byte length and the closing zero.
  if (length < 0 || length > kRecordMax - 8) return 0;
  for (CellRef s = LinksOf(tree, tree->strings)->first_child; s != 0; s = LinksOf(tree, s)->next) {
    auto* record = static_cast<int32_t*>(Svg_TreeRecord(tree, s));
    if (*record == length && std::memcmp(record + 1, bytes, size_t(length)) == 0) return s;
  }
  // The bytes may lie in a movable block: copy them before allocating.
  char local[COLL_CELL_MAX];
  std::memcpy(local, bytes, size_t(length));
  // The extra byte stays zero and ends the string, while the stored length still allows zeros
  // inside it.
  CellRef s = Coll_TreeNewNodeZeroed(&tree->store, int32_t(sizeof(int32_t)) + length + 1);
  if (s == 0) return 0;
  auto* record = static_cast<int32_t*>(Svg_TreeRecord(tree, s));
  *record = length;
  std::memcpy(record + 1, local, size_t(length));
  // Only strings below tree->strings are found by the search above, and they are freed together
  // with that list.
  Coll_TreeInsertBefore(&tree->store, tree->strings, 0, s);
  return s;
}

// ---- Further fields ----

void Svg_NodeSetAspectRatio(SvgRenderTree* tree, CellRef node, const SvgAspectRatio* value) {
  // An unset value keeps the current ratio and does not cause a redraw.
  if (Svg_AspectRatioIsUnset(value)) return;
  auto* record = reinterpret_cast<SvgViewportNode*>(Svg_TreeNode(tree, node));
  record->attrs.aspect = *value;
  record->node.unchanged &= uint16_t(~SVG_UNCHANGED_GEOMETRY);
  Svg_NodeInvalidate(tree, node);
}

void Svg_NodeSetViewportBox(SvgRenderTree* tree, CellRef node, const SvgLength* x,
                            const SvgLength* y, const SvgLength* width, const SvgLength* height) {
  auto* record = reinterpret_cast<SvgViewportNode*>(Svg_TreeNode(tree, node));
  // A null pointer or an unset length keeps the current value, so passing just a width changes the
  // width alone.
  const SvgLength* given[4] = {x, y, width, height};
  SvgLength* kept[4] = {&record->attrs.x, &record->attrs.y, &record->attrs.width,
                        &record->attrs.height};
  for (int i = 0; i < 4; ++i) {
    if (given[i] != nullptr && given[i]->unit != SVG_UNIT_UNSET) *kept[i] = *given[i];
  }
  record->node.unchanged &= uint16_t(~SVG_UNCHANGED_GEOMETRY);
  Svg_NodeInvalidate(tree, node);
}

void Svg_NodeSetImage(SvgRenderTree* tree, CellRef node, MemHandle image,
                      const SvgLength lengths[4]) {
  CellRef payload = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(tree, node))->payload;
  if (payload == 0) return;
  auto* record = static_cast<SvgImagePayload*>(Svg_TreeRecord(tree, payload));
  // The payload kinds have different layouts, so writing image fields into another kind would
  // corrupt it.
  if (record->kind != SVG_NODE_IMAGE_PAYLOAD) return;
  // A null image keeps the one already held, while the four lengths are replaced in any case.
  if (image != nullptr) record->image = image;
  for (int i = 0; i < 4; ++i) record->lengths[i] = lengths[i];
  Svg_TreeNode(tree, node)->unchanged &= uint16_t(~SVG_UNCHANGED_GEOMETRY);
}

void Svg_NodeSetTextRun(SvgRenderTree* tree, CellRef node, const int32_t* span) {
  CellRef payload = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(tree, node))->payload;
  if (payload == 0) return;
  auto* record = static_cast<SvgTextPayload*>(Svg_TreeRecord(tree, payload));
  if (record->kind != SVG_NODE_TEXT_PAYLOAD) return;
  // A span is an offset followed by a length; without one, the offset -1 marks that there is no
  // run.
  record->offset = span != nullptr ? span[0] : -1;
  record->length = span != nullptr ? span[1] : 0;
  Svg_TreeNode(tree, node)->unchanged &= uint16_t(~SVG_UNCHANGED_GEOMETRY);
}

void Svg_NodeLockProperties(SvgRenderTree* tree, CellRef node, SvgPropertyView* view) {
  // The groups are locked through a copy of the set, so the view does not depend on the node's
  // record staying in place. Svg_NodeUnlockProperties has to follow once the view is done with.
  SvgPropertySet set = Svg_TreeNode(tree, node)->properties;
  view->set = nullptr;
  Svg_PropertiesLock(view, &tree->store, &set, SVG_GROUPS_ALL);
  view->set = nullptr;  // the copy above does not outlive this call
}

void Svg_NodeUnlockProperties(SvgPropertyView* view) {
  Svg_PropertiesUnlock(view);
}

void Svg_CursorRecordInit(int32_t record[3]) {
  record[0] = -1;
  record[1] = 0;
  record[2] = 0;
}

int Svg_TreeStoreInit(TreeStore* store) {
  return Coll_TreeInit(store);
}
void Svg_TreeStoreFree(TreeStore* store) {
  Coll_TreeTerm(store);
}
// The caller's own callback is used here, and ReleaseRecord is not run.
void Svg_TreeFreeWith(TreeStore* store, CellRef node, TreeFreeFn fn, void* context) {
  Coll_TreeFreeSubtreeWith(store, node, fn, context);
}
void Svg_TreeFreeSubtree(TreeStore* store, CellRef node) {
  Coll_TreeFreeSubtree(store, node);
}
