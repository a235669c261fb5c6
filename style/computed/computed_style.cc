// Computed declarations and fonts of element records.
#include "style/computed/computed_style.h"

#include <cstring>

#include "base/random.h"
#include "engine/page.h"
#include "engine/views.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"

namespace {

constexpr uint8_t kLevelFlags = 0xC0;
constexpr int32_t kUtf8 = 31;
constexpr int32_t kXxLarge = -2;
constexpr int32_t kXxSmall = -8;
constexpr int32_t kWeightMax = 8;      // 900
constexpr int32_t kBolderFloor = 5;    // 600
constexpr int32_t kLighterCeiling = 4;  // 500
constexpr int32_t kOne = 256;          // 24.8 fixed point

static_assert(sizeof(FontRequest) == sizeof(CssFontRecord));

uint8_t Unit(const DeclarationRecord* r) {
  return r->flags & CSS_DECL_UNIT_MASK;
}

bool Inherited(const DeclarationRecord* r) {
  return (r->flags & CSS_DECL_INHERITED) != 0;
}

bool Flag(const ComputedFrame* f, uint32_t bit) {
  return f->frame != nullptr && (f->frame->display.flags_a & bit) != 0;
}

int32_t ScaleText(const ComputedFrame* f, int32_t v) {
  return Flag(f, VIEW_A_TEXT_SCALE) ? Frm_ScaleTextSize(f->frame, v) : v;
}

int32_t ScaleSecond(const ComputedFrame* f, int32_t v) {
  return Flag(f, VIEW_A_ZOOM) ? Frm_ScaleImageSize(f->frame, v) : v;
}

// A record becomes a pixel number.
void SetPixels(DeclarationRecord* r, int32_t value) {
  r->kind = CSS_KIND_INTEGER;
  r->flags = uint8_t((r->flags & ~CSS_DECL_UNIT_MASK) | CSS_UNIT_PX);
  r->keyword = CSS_CODE_VALUE;
  r->value = uint32_t(value);
}

int32_t Ratio(const int32_t pair[2]) {
  return pair[1] != 0 ? Num_MulDivSaturate(pair[0], kOne, pair[1]) : kOne;
}

// A value in the unit of a length record (24.8 for em, ex and pt), as pixels
// against a font; `ok` false when the unit is not font-relative.
int32_t FontRelative(uint8_t unit, int32_t value, const ComputedParentFont* f, bool* ok) {
  *ok = true;
  switch (unit) {
    case CSS_UNIT_EM:
      return Num_MulDivSaturate(f->em, value, kOne);
    case CSS_UNIT_EX:
      return Num_MulDivSaturate(f->x_height, value, kOne);
    default:
      *ok = false;
      return value;
  }
}

void ResolveFontSize(DeclarationRecord* r, const ComputedParentFont* p, const ComputedFrame* f,
                     const CssDefaults* defaults) {
  const int32_t s = p->requested;
  if (r->keyword == CSS_KW_LARGER || r->keyword == CSS_KW_SMALLER) {
    const bool larger = r->keyword == CSS_KW_LARGER;
    if (larger ? s < kXxLarge : (s > kXxSmall && s < 0)) {
      SetPixels(r, larger ? s + 1 : s - 1);
      return;
    }
    const int32_t edge = larger ? kXxLarge : kXxSmall;
    const int32_t factor = Ratio(larger ? defaults->larger_ratio : defaults->smaller_ratio);
    const int32_t base = s == edge ? Eng_ResolveFontSize(f->table, f->frame, edge) : s;
    SetPixels(r, Num_MulDivSaturate(base, factor, kOne));
    return;
  }
  if (r->keyword != CSS_CODE_VALUE ||
      (r->kind != CSS_KIND_INTEGER && r->kind != CSS_KIND_SCALED))
    return;
  const int32_t value = int32_t(r->value);
  bool relative;
  int32_t px = FontRelative(Unit(r), value, p, &relative);
  if (relative) {
    SetPixels(r, px);
    return;
  }
  switch (Unit(r)) {
    case CSS_UNIT_PERCENT:
      SetPixels(r, Num_MulDivSaturate(p->em, value, 100));
      return;
    case CSS_UNIT_PT:
      px = r->kind == CSS_KIND_SCALED ? Num_MulDivSaturate(value, 72, 72 * kOne) : value;
      break;
    case CSS_UNIT_PX:
      px = r->kind == CSS_KIND_SCALED ? value / kOne : value;
      break;
    default:
      return;
  }
  // A negative number is a size step and stays one.
  if (px >= 0 && !Inherited(r)) px = ScaleSecond(f, ScaleText(f, px));
  SetPixels(r, px);
}

void ResolveWeight(DeclarationRecord* r, int32_t w) {
  if (r->keyword == CSS_KW_BOLDER) {
    r->keyword = uint8_t(w >= kWeightMax ? kWeightMax : w < kBolderFloor ? kBolderFloor : w + 1);
  } else if (r->keyword == CSS_KW_LIGHTER) {
    r->keyword = uint8_t(w <= 0 ? 0 : w >= kLighterCeiling ? kLighterCeiling : w - 1);
  }
}

// One length (a record, or one half of a pair taken as a 24.8 number).
bool ResolveOne(uint8_t property, uint8_t* unit, int32_t* value, bool scaled, bool inherited,
                const ComputedParentFont* font, const ComputedFrame* f) {
  bool relative;
  const int32_t px = FontRelative(*unit, *value, font, &relative);
  if (relative) {
    *unit = CSS_UNIT_PX;
    *value = px;
    return true;
  }
  if (*unit == CSS_UNIT_PX) {
    int32_t v = scaled ? *value / kOne : *value;
    if (!inherited && property != CSS_PROP_FONT_SIZE) v = ScaleText(f, v);
    if (!inherited && property == CSS_PROP_LINE_HEIGHT) v = ScaleSecond(f, v);
    *value = v;
    return true;
  }
  if (*unit == CSS_UNIT_PERCENT && property == CSS_PROP_LINE_HEIGHT) {
    *unit = CSS_UNIT_PX;
    *value = Num_MulDivSaturate(font->em, *value, 100);
    return true;
  }
  return false;
}

void ResolvePair(DeclarationRecord* r, const ComputedParentFont* font, const ComputedFrame* f) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(r);
  uint32_t units = r->value;
  for (int half = 0; half < 2; ++half) {
    uint8_t unit = uint8_t(Css_PairUnit(r, half) & CSS_DECL_UNIT_MASK);
    int32_t value = Css_PairValue(r, half);
    if (!ResolveOne(r->property, &unit, &value, false, Inherited(r), font, f)) continue;
    std::memcpy(bytes + 8 + 4 * half, &value, 4);
    const uint32_t shift = half ? 16 : 0;
    units = (units & ~(0xFFFFu << shift)) | (uint32_t(unit) << shift);
  }
  r->value = units;
}

struct Context {
  RenderTree* tree;
  PageObject* page;
  DeclStore* store;
  ComputedFrame frame;
  int32_t charset;
};

// The tree's parts, without the frame's (OpenFrame).
bool OpenTree(RenderTree* tree, Context* c) {
  if (tree == nullptr || tree->declarations == nullptr || tree->page == nullptr) return false;
  c->tree = tree;
  c->page = static_cast<PageObject*>(tree->page);
  c->store = tree->declarations;
  return true;
}

// The frame's scales and charset, which a computation reads.
void OpenFrame(Context* c) {
  auto* frame = static_cast<FrameRecord*>(c->tree->frame);
  c->frame.frame = frame;
  c->frame.table = frame != nullptr ? Frm_GetGlyphCache(&frame->draw) : nullptr;
  const int32_t cs = frame != nullptr ? Frm_GetDocumentCharset(frame, 0) : -1;
  c->charset = cs < 0 ? kUtf8 : cs;
  // A border that names no width is medium wide, drawn as a declared
  // "medium" computes: through the frame's text scale.
  Css_SetUsedMediumBorderWidth(c->store, ScaleText(&c->frame, Css_DeviceMediumBorderWidth(c->store)));
}

bool Open(RenderTree* tree, Context* c) {
  if (!OpenTree(tree, c)) return false;
  OpenFrame(c);
  return true;
}

FontHandle DefaultFont(const Context* c) {
  StrAtom family = nullptr;
  CssFontRecord font;
  Css_GetDefaultFont(c->store, &family, &font);
  FontRequest request;
  std::memcpy(&request, &font, sizeof request);
  return Eng_GetFont(c->page, family, &request, c->charset);
}

FontHandle LookUp(const Context* c, const DeclIterator* it) {
  StrAtom family = nullptr;
  CssFontRecord description;
  Css_GetFont(it, &family, &description);
  FontRequest request;
  std::memcpy(&request, &description, sizeof request);
  return Eng_GetFont(c->page, family, &request, c->charset);
}

// A computed block without declarations still names its font: a block of
// no records and the font word.
int StoreFontOnly(const Context* c, CellRef* computed) {
  DeclIterator it;
  Css_DeclIterBegin(&it, computed, c->store);
  FontHandle font = LookUp(c, &it);
  Css_DeclIterEnd(&it);
  if (font == nullptr) return 0;
  DeclWriter writer;
  if (!Css_BeginDeclWrite(&writer, c->store, computed, 0, kLevelFlags)) return 0;
  writer.scratch->font = font;
  return Css_EndDeclWrite(&writer);
}

// Steps 3 to 10 of the computation for an element whose computed block was
// released: the block is written into *computed.
int Compute(const Context* c, CellRef* computed, CellRef parent_block, CellRef cascaded,
            FontHandle parent_font) {
  DeclWriter writer;
  if (!Css_BeginDeclWrite(&writer, c->store, computed, parent_block, kLevelFlags)) return 0;
  Css_InheritDeclarations(&writer);
  Css_MergeDeclarations(&writer, cascaded);
  if (!Css_EndDeclWrite(&writer)) return 0;
  if (*computed == 0) return StoreFontOnly(c, computed);

  DeclIterator it;
  Css_DeclCopyBegin(&it, computed, c->store);
  if (it.copy == nullptr) return 0;
  ComputedParentFont parent;
  Lay_FontValues(Eng_FontRecord(parent_font), &parent);
  Lay_ResolveFontSizeAndWeight(&it, &parent, &c->frame);
  FontHandle font = LookUp(c, &it);
  if (font == nullptr) {
    Css_DeclCopyEnd(&it);
    return 0;
  }
  it.copy->font = font;
  it.font = font;
  ComputedParentFont own;
  Lay_FontValues(Eng_FontRecord(font), &own);
  Lay_ResolveLengths(&it, &own, &c->frame);
  if (!Css_DeclCopyEnd(&it)) return 0;
  // Blocks are shared by their records alone: when resolving changed no
  // record, the copy found the block it was made from, which has no font
  // yet. Equal records always name the same font, so the word is set there.
  DeclIterator stored;
  Css_DeclIterBegin(&stored, computed, c->store);
  if (stored.block != nullptr && stored.block->font == nullptr) stored.block->font = font;
  Css_DeclIterEnd(&stored);
  return 1;
}

// Releases word 5 of an element record; answers the block it had. What was
// derived from the old declarations is stale from here on.
void ReleaseComputed(const Context* c, CellRef element) {
  CellRef old = Box_GetRef(c->tree, element, ELEM_STYLE_SECOND);
  if (old) Box_NoteElementChange();
  Box_SetRef(c->tree, element, ELEM_STYLE_SECOND, 0);
  Css_ReleaseBlock(&old, c->store);
}

// The font word of a block, null when it has none.
FontHandle BlockFont(const Context* c, CellRef block) {
  if (block == 0) return nullptr;
  DeclIterator it;
  Css_DeclIterBegin(&it, &block, c->store);
  FontHandle font = it.font;
  Css_DeclIterEnd(&it);
  return font;
}

int Store(const Context* c, CellRef element, int result, CellRef computed) {
  Box_SetRef(c->tree, element, ELEM_STYLE_SECOND, computed);
  return result;
}

// The computations kept while a build step runs (Lay_BeginStyleSharing):
// elements built one after another mostly repeat a few pairs of parent and
// cascaded blocks (siblings of one kind, the cells of a column), and a
// computation is a function of the pair while the frame and the page's
// fonts stand still. Each slot holds a reference on its three blocks, so
// no cell of theirs goes to another block while it is kept.
struct SharedComputation {
  CellRef parent;
  CellRef cascaded;
  CellRef computed;  // 0: the slot is empty
};
constexpr int kSharingSlots = 64;
struct StyleSharing {
  RenderTree* tree;  // null: nothing is kept
  DeclStore* store;
  uint32_t step;     // numbers the steps (never 0 while one runs)
  SharedComputation slots[kSharingSlots];
};
thread_local StyleSharing g_sharing;

SharedComputation* SharingSlot(const Context* c, CellRef parent, CellRef cascaded) {
  if (g_sharing.tree != c->tree || g_sharing.store != c->store) return nullptr;
  const uint32_t h = (parent * 0x9E3779B1u) ^ (cascaded * 0x85EBCA77u);
  return &g_sharing.slots[(h ^ (h >> 15)) & (kSharingSlots - 1)];
}

void Keep(const Context* c, SharedComputation* slot, CellRef parent, CellRef cascaded,
          CellRef computed) {
  Css_AssignBlock(&slot->parent, parent, c->store);
  Css_AssignBlock(&slot->cascaded, cascaded, c->store);
  Css_AssignBlock(&slot->computed, computed, c->store);
}

}  // namespace

void Lay_FontValues(const FontRecord* font, ComputedParentFont* out) {
  if (font == nullptr) {
    *out = {-5, 0, 0, 3};
    return;
  }
  out->requested = font->request.size;
  out->em = font->metrics[FONT_METRIC_HEIGHT];
  out->x_height = font->metrics[FONT_METRIC_X_HEIGHT];
  out->weight = font->request.weight;
}

void Lay_ResolveFontSizeAndWeight(DeclIterator* it, const ComputedParentFont* p,
                                  const ComputedFrame* f) {
  if (DeclarationRecord* r = Css_FindDeclaration(it, CSS_PROP_FONT_SIZE))
    ResolveFontSize(r, p, f, it->store->defaults);
  if (DeclarationRecord* r = Css_FindDeclaration(it, CSS_PROP_FONT_WEIGHT))
    ResolveWeight(r, p->weight);
}

void Lay_ResolveLengths(DeclIterator* it, const ComputedParentFont* font,
                        const ComputedFrame* f) {
  for (DeclarationRecord* r = it->first; r != nullptr && r->property != CSS_PROPERTY_END;
       r = Css_DeclNext(r)) {
    if (r->kind == CSS_KIND_PAIR) {
      ResolvePair(r, font, f);
      continue;
    }
    if (r->keyword != CSS_CODE_VALUE ||
        (r->kind != CSS_KIND_INTEGER && r->kind != CSS_KIND_SCALED))
      continue;
    uint8_t unit = Unit(r);
    int32_t value = int32_t(r->value);
    if (!ResolveOne(r->property, &unit, &value, r->kind == CSS_KIND_SCALED, Inherited(r), font, f))
      continue;
    SetPixels(r, value);
  }
}

int Lay_ComputeElementStyle(RenderTree* tree, CellRef element) {
  Context c;
  if (!OpenTree(tree, &c) || element == 0) return 0;
  ReleaseComputed(&c, element);
  const CellRef parent = Coll_TreeLinks(&tree->store, element)->parent;
  const bool has_parent = parent != 0 && Box_Kind(tree, parent) == BOX_KIND_ELEMENT;
  CellRef parent_block = has_parent ? Box_GetRef(tree, parent, ELEM_STYLE_SECOND) : 0;
  CellRef computed = 0;
  const CellRef cascaded = Box_GetRef(tree, element, ELEM_STYLE_FIRST);
  // A kept computation was made in this step, with the frame as it is.
  SharedComputation* slot = SharingSlot(&c, parent_block, cascaded);
  if (slot != nullptr && slot->computed != 0 && slot->parent == parent_block &&
      slot->cascaded == cascaded) {
    Css_AssignBlock(&computed, slot->computed, c.store);
    return Store(&c, element, 1, computed);
  }
  OpenFrame(&c);
  FontHandle parent_font = BlockFont(&c, parent_block);
  if (parent_font == nullptr && (parent_font = DefaultFont(&c)) == nullptr) return 0;
  const int result = Compute(&c, &computed, parent_block, cascaded, parent_font);
  if (slot != nullptr && result == 1 && computed != 0)
    Keep(&c, slot, parent_block, cascaded, computed);
  return Store(&c, element, result, computed);
}

bool Lay_BeginStyleSharing(RenderTree* tree) {
  if (g_sharing.tree != nullptr || tree == nullptr || tree->declarations == nullptr) return false;
  g_sharing.tree = tree;
  g_sharing.store = tree->declarations;
  if (++g_sharing.step == 0) g_sharing.step = 1;
  return true;
}

uint32_t Lay_StyleSharingStep(const RenderTree* tree) {
  return tree != nullptr && g_sharing.tree == tree && g_sharing.store == tree->declarations
             ? g_sharing.step
             : 0;
}

void Lay_EndStyleSharing(RenderTree* tree) {
  if (g_sharing.tree != tree || tree == nullptr) return;
  // A store given up while the step ran took the blocks with it.
  const bool same_store = tree->declarations == g_sharing.store;
  for (SharedComputation& slot : g_sharing.slots) {
    if (slot.computed == 0) continue;  // empty: it holds nothing
    if (same_store) {
      Css_ReleaseBlock(&slot.parent, g_sharing.store);
      Css_ReleaseBlock(&slot.cascaded, g_sharing.store);
      Css_ReleaseBlock(&slot.computed, g_sharing.store);
    }
    slot = SharedComputation{};
  }
  g_sharing.tree = nullptr;
  g_sharing.store = nullptr;
}

int Lay_ComputeRootElementStyle(RenderTree* tree, CellRef root) {
  Context c;
  if (!Open(tree, &c) || root == 0) return 0;
  ReleaseComputed(&c, root);
  FontHandle parent_font = DefaultFont(&c);
  if (parent_font == nullptr) return 0;
  CellRef computed = 0;
  const CellRef cascaded = Box_GetRef(tree, root, ELEM_STYLE_FIRST);
  const int result = Compute(&c, &computed, 0, cascaded, parent_font);
  return Store(&c, root, result, computed);
}

const FontRecord* Lay_ElementFont(RenderTree* tree, CellRef element) {
  Context c;
  if (!Open(tree, &c) || element == 0) return nullptr;
  return Eng_FontRecord(BlockFont(&c, Box_GetRef(tree, element, ELEM_STYLE_SECOND)));
}

void Lay_FillComputedStyleHooks(LayoutHooks* hooks) {
  hooks->computeRootStyle = Lay_ComputeRootElementStyle;
  hooks->computeElementStyle = Lay_ComputeElementStyle;
}
