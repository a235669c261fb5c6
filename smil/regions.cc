/*
 * Answers layout questions straight from the document tree, reading the attributes anew on each
 * call and keeping no state. The root-layout is found along the fixed path smil, head, layout, and
 * a region through the media element's region attribute. Smil_RegionRulesOf then joins the two,
 * using the root-layout's size as the base for the region's percentages. Missing elements travel
 * through the helpers as reference 0 and missing lengths as unit -1, so callers need few checks of
 * their own.
 */
#include "smil/regions.h"

#include "base/bytes.h"
#include "markup/dom_builder.h"
#include "smil/node.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

CellRef ChildOfKind(const DomTree* tree, CellRef parent, int32_t kind) {
  // Passing 0 through lets the lookups below be nested: a missing head makes the layout and the
  // root-layout come out as 0 too.
  if (parent == 0) return 0;
  for (CellRef c = Coll_TreeLinks(&tree->store, parent)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Smil_NodeKind(tree, c) == kind) return c;
  }
  return 0;
}

// The attribute's text span, or null when the element has none.
const char* Attr(const DomTree* tree, CellRef element, int32_t id, int32_t* length) {
  int32_t offset = 0;
  *length = 0;
  // The cast serves Doc_GetAttribute's signature; the lookup is used for reading alone.
  auto* t = const_cast<DomTree*>(tree);
  if (element == 0 || !Doc_GetAttribute(t, element, nullptr, id, VOCAB_SMIL, &offset, length) ||
      offset < 0)
    return nullptr;
  return Doc_TextBase(tree) + offset;
}

// The background attributes, the new spelling first.
const char* Background(const DomTree* tree, CellRef element, int32_t* length) {
  // The older spelling is used when the new one is absent, not when its value is bad: an
  // unreadable backgroundColor hides a good background-color.
  const char* text = Attr(tree, element, SMIL_ATTR_BACKGROUNDCOLOR, length);
  return text != nullptr ? text : Attr(tree, element, SMIL_ATTR_BACKGROUND_COLOR, length);
}

SmilLength LengthAttr(const DomTree* tree, CellRef element, int32_t id) {
  int32_t n = 0;
  const char* text = Attr(tree, element, id, &n);
  SmilLength l = {0, -1};
  // A fresh value is returned on failure, so a half-parsed length cannot pass for a present one.
  if (text == nullptr || !Smil_ParseLength(text, n, &l)) return SmilLength{0, -1};
  return l;
}

// In document order, without recursion: documents may nest deeply.
CellRef FindRegion(const DomTree* tree, const char* id, int32_t length) {
  const TreeStore* store = &tree->store;
  CellRef node = Coll_TreeLinks(store, store->root)->first_child;
  while (node != 0) {
    // A region directly inside a text/css layout is skipped even if its id matches, and the search
    // goes on to later regions.
    if (Smil_NodeKind(tree, node) == SMIL_EL_REGION &&
        !Smil_IsCssLayout(tree, Coll_TreeLinks(store, node)->parent)) {
      int32_t n = 0;
      const char* own = Attr(tree, node, SMIL_ATTR_ID, &n);
      if (own != nullptr && Str_SpanEquals(own, n, id, length)) return node;
    }
    if (CellRef child = Coll_TreeLinks(store, node)->first_child) {
      node = child;
      continue;
    }
    while (node != 0 && Coll_TreeLinks(store, node)->next == 0) {
      node = Coll_TreeLinks(store, node)->parent;
      // The walk began below the root, so arriving back at it means the whole tree has been seen.
      if (node == store->root) node = 0;
    }
    if (node != 0) node = Coll_TreeLinks(store, node)->next;
  }
  return 0;
}

}  // namespace

CellRef Smil_FindRootLayout(const DomTree* tree) {
  CellRef smil = ChildOfKind(tree, tree->store.root, SMIL_EL_SMIL);
  CellRef layout = ChildOfKind(tree, ChildOfKind(tree, smil, SMIL_EL_HEAD), SMIL_EL_LAYOUT);
  return ChildOfKind(tree, layout, SMIL_EL_ROOT_LAYOUT);
}

int32_t Smil_RootLayoutCount(const DomTree* tree) {
  CellRef smil = ChildOfKind(tree, tree->store.root, SMIL_EL_SMIL);
  CellRef layout = ChildOfKind(tree, ChildOfKind(tree, smil, SMIL_EL_HEAD), SMIL_EL_LAYOUT);
  int32_t count = 0;
  for (CellRef c = layout != 0 ? Coll_TreeLinks(&tree->store, layout)->first_child : 0; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next)
    if (Smil_NodeKind(tree, c) == SMIL_EL_ROOT_LAYOUT) ++count;
  return count;
}

int Smil_IsCssLayout(const DomTree* tree, CellRef layout) {
  if (layout == 0 || Smil_NodeKind(tree, layout) != SMIL_EL_LAYOUT) return 0;
  int32_t n = 0;
  const char* type = Attr(tree, layout, SMIL_ATTR_TYPE, &n);
  // The whole value must match: the length 8 rules out longer types that merely begin with
  // "text/css".
  return type != nullptr && Str_SpanEquals(type, n, "text/css", 8) ? 1 : 0;
}

uint32_t Smil_RootBackground(const DomTree* tree) {
  int32_t n = 0;
  const char* text = Background(tree, Smil_FindRootLayout(tree), &n);
  uint32_t color = kWhite;
  int inherit = 0;
  // The parse sits behind the null test, so an absent attribute is not parsed. Transparent becomes
  // white as nothing lies behind the root.
  if (text == nullptr || !Smil_ParseColorAttr(text, n, &color, &inherit) || inherit ||
      color == 0xFF000000u)
    return kWhite;
  return color;
}

CellRef Smil_RegionOf(const DomTree* tree, CellRef element) {
  int32_t n = 0;
  const char* id = Attr(tree, element, SMIL_ATTR_REGION, &n);
  return id != nullptr ? FindRegion(tree, id, n) : 0;
}

SmilRegionRules Smil_RegionRulesOf(const DomTree* tree, CellRef region) {
  SmilRegionRules r = {};
  const CellRef root = Smil_FindRootLayout(tree);
  const SmilLength root_width = LengthAttr(tree, root, SMIL_ATTR_WIDTH);
  const SmilLength root_height = LengthAttr(tree, root, SMIL_ATTR_HEIGHT);
  // Null tells the resolver there is no base, and the percentage then stays one. With a
  // root-layout 320 high, a height of 25% becomes 80.
  const SmilLength* wide = root_width.unit >= 0 ? &root_width : nullptr;
  const SmilLength* high = root_height.unit >= 0 ? &root_height : nullptr;
  r.top = Smil_ResolveRegionLength(LengthAttr(tree, region, SMIL_ATTR_TOP), high);
  r.height = Smil_ResolveRegionLength(LengthAttr(tree, region, SMIL_ATTR_HEIGHT), high);
  r.left = Smil_ResolveRegionLength(LengthAttr(tree, region, SMIL_ATTR_LEFT), wide);
  r.width = Smil_ResolveRegionLength(LengthAttr(tree, region, SMIL_ATTR_WIDTH), wide);
  int32_t n = 0;
  if (const char* z = Attr(tree, region, SMIL_ATTR_Z_INDEX, &n)) {
    SmilLength l = {};
    // The length parser reads the number and its unit is ignored; a value that does not parse
    // leaves the region without a z-index.
    if (Smil_ParseLength(z, n, &l)) {
      r.has_z_index = 1;
      r.z_index = l.value;
    }
  }
  if (const char* bg = Background(tree, region, &n)) {
    int inherit = 0;
    // A colour that does not parse leaves background at 0, the same as no attribute.
    if (Smil_ParseColorAttr(bg, n, &r.color, &inherit)) r.background = inherit ? 2 : 1;
  }
  return r;
}
