/*
 * Builds an SVG document record from a table of set-up steps and answers the questions asked of
 * its tree: ids, categories, attributes, sizes, titles. An element's name leads to an id, the id
 * to a category, and the category to the size of its record, so creating and reading nodes rest on
 * the same mapping. Text results are offsets into the tree's text store, compared or copied out on
 * demand. Links and animated attributes hang off words in the element record, but their nodes live
 * in other stores. A document must pass Svg_DocumentInit before use, and Svg_DocumentTerm undoes
 * exactly the steps that were done.
 */
#include "svg/document.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "markup/dom_builder.h"
#include "svg/raster/results.h"
#include "svg/setup.h"

// These sizes hold for 8-byte pointers. Each larger record starts with the smaller one, so a
// payload can be read as any of its prefixes: 56 bytes, plus an 8-byte transform is 64, plus an
// 8-byte outline is 72.
static_assert(sizeof(SvgElement) == 56, "words 0-9 after the tree's pointer-sized words");
static_assert(sizeof(SvgRenderableElement) == 64);
static_assert(sizeof(SvgShapeElement) == 72);
static_assert(sizeof(SvgTextElement) == 104);
static_assert(sizeof(SvgReferenceElement) == 88);
// The three 32-bit words after the 64-byte renderable part end at 76, so four bytes of padding
// bring the pointer to 80.
static_assert(offsetof(SvgReferenceElement, content) == 80);

namespace {

// The largest int32_t, so no other time compares later than it.
constexpr int32_t kNoTime = 0x7FFFFFFF;

// ---- The set-up table: rows in order; a failure undoes the done rows in
// reverse, and Term runs every row's term in reverse. ----

int InitOwner(SvgDocument*) {
  // Svg_DocumentInit stores both values before the first row runs, since InitSettings already
  // reads the owner.
  return 1;
}
int InitViewLink(SvgDocument* document) {
  document->error = 0;
  document->scripted = 0;
  document->view = nullptr;
  document->attached = 0;
  return 1;
}
// Without an owner the tree gets null settings. The row comes before the tree row, so the settings
// are in place when Doc_InitTree runs and outlast the tree on the way down.
int InitSettings(SvgDocument* document) {
  Doc_SetDomSettings(&document->tree,
                     document->owner != nullptr ? document->owner->settings : nullptr);
  return 1;
}
void TermSettings(SvgDocument* document) {
  Doc_ClearDomSettings(&document->tree);
  Doc_SetDomSettings(&document->tree, nullptr);
}
int InitTree(SvgDocument* document) {
  // Svg_RecordSize goes in as the size callback, which is what gives each new node room for the
  // SVG words of its category.
  if (!Doc_InitTree(&document->tree, Svg_RecordSize)) return 0;
  // Elements go in as children of the document node from the start.
  document->tree.flags &= ~DOM_TREE_PARSE_POINT;
  document->tree.parseNode = document->tree.store.root;
  document->tree.parseEdge = 1;
  return 1;
}
void TermTree(SvgDocument* document) {
  Doc_TermTree(&document->tree);
}
int InitGeometry(SvgDocument* document) {
  return Geo_PathInit(&document->geometry);
}
void TermGeometry(SvgDocument* document) {
  Geo_PathFree(&document->geometry);
}
int InitTiming(SvgDocument* document) {
  // The timing graph takes the tree's text buffer, so this row must follow the tree row; undoing
  // in reverse ends the graph while that buffer still exists.
  return Svg_TimingInit(&document->timing, document->tree.textBuffer);
}
void TermTiming(SvgDocument* document) {
  Svg_TimingTerm(&document->timing);
}
int InitAnimation(SvgDocument* document) {
  return Svg_AnimContextInit(&document->animation);
}
void TermAnimation(SvgDocument* document) {
  Svg_AnimContextTerm(&document->animation);
}
int InitOuterViewport(SvgDocument* document) {
  Svg_LengthSet(&document->outer_x, 0, SVG_UNIT_NONE);
  Svg_LengthSet(&document->outer_y, 0, SVG_UNIT_NONE);
  // Width and height start as unset rather than 0, which keeps a size nobody gave apart from a
  // real size of zero.
  Svg_LengthSetUnset(&document->outer_width);
  Svg_LengthSetUnset(&document->outer_height);
  Svg_AspectRatioClear(&document->outer_aspect);
  return 1;
}
int InitZoomAndPan(SvgDocument* document) {
  // 0 means not computed yet; Svg_GetZoomAndPan fills it in on first use.
  document->zoom_and_pan = 0;
  return 1;
}

// One step of the set-up. A row's term runs only after its own init has answered 1, so an init
// that fails has to leave nothing behind.
struct SetUpRow {
  const char* name;
  int (*init)(SvgDocument* document);   // 1 done, 0 failed
  void (*term)(SvgDocument* document);  // null when there is nothing to undo
};

// A row's position is also its bit in setup_done. If the timing graph (row 5) fails, bits 0-4 are
// set, 0x1F, and the undo ends the geometry, the tree and the settings in that order. Moving a row
// changes both its bit and what it may rely on.
constexpr SetUpRow kSetUp[] = {
    {"owner and id", InitOwner, nullptr},
    {"error flag and view link", InitViewLink, nullptr},
    {"tree settings", InitSettings, TermSettings},
    {"tree", InitTree, TermTree},
    {"geometry store", InitGeometry, TermGeometry},
    {"timing graph", InitTiming, TermTiming},
    {"animation context", InitAnimation, TermAnimation},
    {"outer viewport", InitOuterViewport, nullptr},
    {"zoom and pan", InitZoomAndPan, nullptr},
};
constexpr int kSetUpRows = static_cast<int>(sizeof kSetUp / sizeof kSetUp[0]);
// setup_done has 32 bits, and shifting 1u by 32 or more is undefined.
static_assert(kSetUpRows <= 32, "one bit per row");

// The bits decide what is undone, so this serves a half-built document as well as a complete one.
// Clearing them at the end makes a second call do nothing.
void UndoRows(SvgDocument* document) {
  for (int i = kSetUpRows - 1; i >= 0; --i) {
    if ((document->setup_done & (1u << i)) && kSetUp[i].term != nullptr) kSetUp[i].term(document);
  }
  document->setup_done = 0;
}

// The category decides how large a record is and which struct it may be read as, so moving an id
// to another case changes the memory layout of that element. The id -1 of an unlisted name falls
// to the default and still gets a plain SvgElement.
int32_t CategoryOfElementId(int32_t id) {
  switch (id) {
    case SVG_EL_SVG:
    case SVG_EL_G:
    case SVG_EL_SWITCH:
    case SVG_EL_A:
    case SVG_EL_SYMBOL:
      return SVG_CATEGORY_CONTAINER;
    case SVG_EL_PATH:
    case SVG_EL_RECT:
    case SVG_EL_CIRCLE:
    case SVG_EL_LINE:
    case SVG_EL_ELLIPSE:
    case SVG_EL_POLYLINE:
    case SVG_EL_POLYGON:
    case SVG_EL_GLYPH:
    case SVG_EL_MISSING_GLYPH:
    case SVG_EL_STAR:
      return SVG_CATEGORY_SHAPE;
    case SVG_EL_TEXT:
    case SVG_EL_TSPAN:
      return SVG_CATEGORY_TEXT;
    case SVG_EL_USE:
    case SVG_EL_IMAGE:
      return SVG_CATEGORY_REFERENCE;
    case SVG_EL_ANIMATE:
    case SVG_EL_SET:
    case SVG_EL_ANIMATEMOTION:
    case SVG_EL_ANIMATECOLOR:
    case SVG_EL_ANIMATETRANSFORM:
      return SVG_CATEGORY_ANIMATION;
    default:
      return SVG_CATEGORY_OTHER;
  }
}

// The result points into the store, so the loops here fetch it again for each node instead of
// holding it across calls that may allocate.
TreeLinks* LinksOf(SvgDocument* document, CellRef node) {
  return Coll_TreeLinks(&document->tree.store, node);
}

// The first element child of node, 0 when none.
CellRef FirstElementChild(SvgDocument* document, CellRef node) {
  for (CellRef child = LinksOf(document, node)->first_child; child != 0;
       child = LinksOf(document, child)->next) {
    if (Svg_NodeKind(document, child) == DOM_KIND_ELEMENT) return child;
  }
  return 0;
}

// The next node after node in document order inside the subtree of top, 0
// after the last.
CellRef NextInOrder(SvgDocument* document, CellRef top, CellRef node) {
  // Goes down to the first child, else climbs until some ancestor has a next sibling. With top
  // holding A (child A1) and B, the order is top, A, A1, B, then 0: from A1 the climb reaches A,
  // whose next is B, and from B it reaches top and stops. Testing for top before reading its
  // sibling keeps the walk inside the subtree.
  TreeLinks* links = LinksOf(document, node);
  if (links->first_child != 0) return links->first_child;
  while (node != top && node != 0) {
    links = LinksOf(document, node);
    if (links->next != 0) return links->next;
    node = links->parent;
  }
  return 0;
}

// Whether attribute value span at offset equals text.
bool ValueEquals(SvgDocument* document, int32_t offset, int32_t length, const char* text,
                 int32_t text_length) {
  // Lengths are compared first, so memcmp reads no further than either span. A negative offset
  // marks an attribute without a value and equals nothing.
  return length == text_length && offset >= 0 &&
         std::memcmp(Doc_TextBase(&document->tree) + offset, text, size_t(length)) == 0;
}

}  // namespace

int32_t Svg_CategorySize(int32_t category) {
  switch (category) {
    case SVG_CATEGORY_OTHER:
      return int32_t(sizeof(SvgElement));
    case SVG_CATEGORY_CONTAINER:
    case SVG_CATEGORY_DOCUMENT:
      return int32_t(sizeof(SvgRenderableElement));
    case SVG_CATEGORY_SHAPE:
      return int32_t(sizeof(SvgShapeElement));
    case SVG_CATEGORY_TEXT:
      return int32_t(sizeof(SvgTextElement));
    case SVG_CATEGORY_REFERENCE:
      return int32_t(sizeof(SvgReferenceElement));
    case SVG_CATEGORY_CHARACTERS:
      return DOM_TEXT_SIZE;
    case SVG_CATEGORY_ANIMATION:
      return int32_t(sizeof(SvgAnimationElement));
    // Covers SVG_CATEGORY_NONE; the 0 lets Svg_RecordSize fall back to the tree's own size.
    default:
      return 0;
  }
}

void Svg_MakeNodeRef(SvgNodeRef* ref, SvgDocument* document, CellRef element) {
  ref->document = document;
  ref->element = element;
}

int Svg_DocumentInit(SvgDocument* document, SvgVocabularySet* owner, int32_t resource_id) {
  // Zeroing comes first because the rows add their bits to setup_done and UndoRows trusts them.
  std::memset(document, 0, sizeof *document);
  document->owner = owner;
  document->resource_id = resource_id;
  for (int i = 0; i < kSetUpRows; ++i) {
    if (!kSetUp[i].init(document)) {
      UndoRows(document);
      return 0;
    }
    // The bit is set after the row succeeds, so the failing row itself is left out of the undo.
    document->setup_done |= 1u << i;
  }
  return 1;
}

// Can also follow a failed Svg_DocumentInit, which leaves no bits set. The record's own memory
// stays with the caller.
void Svg_DocumentTerm(SvgDocument* document) {
  UndoRows(document);
}

void Svg_DocumentAttachView(SvgDocument* document, void* presentation) {
  document->view = presentation;
  // Set whatever presentation is, so attached can be 1 while view is null.
  document->attached = 1;
}

// The name's word is handed to Svg_NameId only for the SVG vocabulary without atom names; any
// other name answers -1. Attribute names pass through here too, as in Svg_XmlSpaceMode, so the
// result may be an attribute id.
int32_t Svg_NameRefElementId(const NameRef* name) {
  if (name == nullptr || name->word == nullptr || name->vocabulary == nullptr ||
      name->vocabulary->id != VOCAB_SVG || (name->vocabulary->flags & VOCAB_ATOM_NAMES)) {
    return -1;
  }
  return Svg_NameId(name->word);
}

// The kind settles everything except elements, so name is read for elements alone. A null name
// there gives id -1 and thus SVG_CATEGORY_OTHER.
int32_t Svg_ElementCategory(uint32_t kind, const NameRef* name) {
  if (kind == DOM_KIND_DOCUMENT) return SVG_CATEGORY_DOCUMENT;
  if (kind == DOM_KIND_TEXT) return SVG_CATEGORY_CHARACTERS;
  if (kind != DOM_KIND_ELEMENT) return SVG_CATEGORY_NONE;
  return CategoryOfElementId(Svg_NameRefElementId(name));
}

int32_t Svg_RecordSize(uint32_t kind, const NameRef* name, int32_t default_size) {
  int32_t size = Svg_CategorySize(Svg_ElementCategory(kind, name));
  // The larger size wins, so a record never shrinks below what the tree asks for. With a default
  // of 40, a rect gets 72 bytes, while a node of category NONE (size 0) keeps 40.
  return size > default_size ? size : default_size;
}

// A yes means the payload may be read as an SvgRenderableElement and has a transform. The argument
// must be an element's payload; the document node has a transform as well but is not recognised
// here.
int Svg_IsRenderable(const SvgElement* element) {
  int32_t category = Svg_ElementCategory(DOM_KIND_ELEMENT, &element->dom.name);
  return category == SVG_CATEGORY_CONTAINER || category == SVG_CATEGORY_SHAPE ||
         category == SVG_CATEGORY_TEXT || category == SVG_CATEGORY_REFERENCE;
}

uint32_t Svg_NodeKind(SvgDocument* document, CellRef node) {
  return Doc_NodeType(&document->tree, node)->kind;
}

SvgElement* Svg_ElementAt(SvgDocument* document, CellRef node) {
  // The test for 0 must come before the kind is looked up. Callers lean on the null answer to sort
  // out text and document nodes.
  if (node == 0 || Svg_NodeKind(document, node) != DOM_KIND_ELEMENT) return nullptr;
  return static_cast<SvgElement*>(Doc_NodePayload(&document->tree, node));
}

// The answer -1 covers both a node that is no element and an element whose name is not listed; use
// Svg_ElementAt to tell them apart.
int32_t Svg_NodeElementId(SvgDocument* document, CellRef node) {
  SvgElement* element = Svg_ElementAt(document, node);
  return element != nullptr ? Svg_NameRefElementId(&element->dom.name) : -1;
}

// Unlike Svg_ElementAt, this looks up the kind without testing node for 0, so pass a real node.
int32_t Svg_NodeCategory(SvgDocument* document, CellRef node) {
  uint32_t kind = Svg_NodeKind(document, node);
  SvgElement* element = Svg_ElementAt(document, node);
  return Svg_ElementCategory(kind, element != nullptr ? &element->dom.name : nullptr);
}

// A 0 may mean a node that is no element or an element whose word is simply 0.
uintptr_t Svg_ElementIdWord(SvgDocument* document, CellRef node) {
  SvgElement* element = Svg_ElementAt(document, node);
  return element != nullptr ? element->dom.renderRecord : 0;
}

// The cast is unchecked: the element must be of the reference category, because content sits at
// byte 80 and a plain record ends at 56.
void* Svg_ReferencedDocument(const SvgElement* element) {
  return reinterpret_cast<const SvgReferenceElement*>(element)->content;
}

int Svg_FindAttr(SvgDocument* document, CellRef element, int32_t attr_id, int32_t* out_offset,
                 int32_t* out_length) {
  // Results go to locals first, so the caller's outputs change only when 1 is returned.
  int32_t offset = -1, length = 0;
  // An attribute written without a value counts as absent.
  if (!Doc_GetAttribute(&document->tree, element, nullptr, attr_id, VOCAB_SVG, &offset, &length) ||
      offset < 0) {
    return 0;
  }
  *out_offset = offset;
  *out_length = length;
  return 1;
}

// Text and other nodes ahead of the first element under the document node are passed over.
CellRef Svg_FindRootElement(SvgDocument* document) {
  CellRef root = document->tree.store.root;
  return root != 0 ? FirstElementChild(document, root) : 0;
}

int Svg_GetDocumentSize(SvgDocument* document, SvgLength* out_width, SvgLength* out_height) {
  CellRef root = Svg_FindRootElement(document);
  if (root == 0) return SVG_ABSENT;
  SvgViewportAttrs attrs;
  int result = Svg_ReadViewportAttrs(document, root, &attrs, nullptr);
  // On failure both outputs keep what the caller had in them.
  if (result != 0) return result;
  *out_width = attrs.width;
  *out_height = attrs.height;
  // An unset width or height means the full viewport, expressed as 100 percent.
  if (out_width->unit == SVG_UNIT_UNSET) Svg_LengthSetInt(out_width, 100, SVG_UNIT_PERCENT);
  if (out_height->unit == SVG_UNIT_UNSET) Svg_LengthSetInt(out_height, 100, SVG_UNIT_PERCENT);
  return 0;
}

int32_t Svg_GetZoomAndPan(SvgDocument* document) {
  // A computed or set value is kept, so later changes to the attribute go unnoticed while it is
  // nonzero.
  if (document->zoom_and_pan != 0) return document->zoom_and_pan;
  CellRef root = Svg_FindRootElement(document);
  // Nothing is stored without a root element, so a call made after the root arrives still reads
  // the attribute.
  if (root == 0) return 0;
  int32_t offset = 0, length = 0;
  int32_t value = 2;
  if (Svg_FindAttr(document, root, SVG_AT_ZOOMANDPAN, &offset, &length)) {
    const char* text = Doc_TextBase(&document->tree) + offset;
    Str_SpanTrimSpace(&text, &length);
    // Any keyword other than disable leaves the default of 2, as does a missing attribute.
    if (Svg_KeywordId(text, length) == SVG_KW_DISABLE) value = 1;
  }
  document->zoom_and_pan = value;
  return value;
}

// Overrides the attribute. Passing 0 makes the next Svg_GetZoomAndPan read the attribute again.
void Svg_SetZoomAndPan(SvgDocument* document, int32_t value) {
  document->zoom_and_pan = value;
}

// Walks the tree from the document node on each call, with no index. When an id occurs twice, the
// first in document order wins; bytes are compared exactly, with no trimming or case folding.
CellRef Svg_FindElementById(SvgDocument* document, const char* text, int32_t length) {
  CellRef top = document->tree.store.root;
  for (CellRef node = top; node != 0; node = NextInOrder(document, top, node)) {
    int32_t offset = 0, value_length = 0;
    if (Svg_FindAttr(document, node, SVG_AT_ID, &offset, &value_length) &&
        ValueEquals(document, offset, value_length, text, length)) {
      return node;
    }
  }
  return 0;
}

CellRef Svg_FindElementByIdInTree(DomTree* tree, const char* text, int32_t length) {
  // The readers only touch the tree of the document record.
  SvgDocument view;
  // This temporary record never goes through Svg_DocumentInit or Svg_DocumentTerm, so the tree
  // stays the caller's to end. The cell found is valid in that tree.
  std::memset(&view, 0, sizeof view);
  view.tree = *tree;
  return Svg_FindElementById(&view, text, length);
}

CellRef Svg_FindElementByName(SvgDocument* document, const char* name, int32_t length,
                              TreeWalker* walker, CellRef end_node) {
  const SvgElementRecord* record = Svg_LookupElementName(name, length);
  // A name outside the table returns before the walker has moved.
  if (record == nullptr) return 0;
  int32_t id = record->id;
  for (;;) {
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(walker, &document->tree.store, &node, &edge);
    if (node == 0) return 0;
    // Matching happens at edge 1 and stopping at edge 0, so end_node itself can still be the
    // answer. The walker keeps its place, and calling again gives the next match.
    if (edge == 1 && Svg_NodeElementId(document, node) == id) return node;
    if (node == end_node && edge == 0) return 0;
  }
}

int Svg_GetDocumentTitle(SvgDocument* document, StrBuf* out) {
  CellRef root = Svg_FindRootElement(document);
  if (root == 0) return SVG_ABSENT;
  CellRef title = 0;
  for (CellRef node = root; node != 0; node = NextInOrder(document, root, node)) {
    // A title counts only as a direct child of the root element; one inside a g is passed over and
    // the walk goes on.
    if (Svg_NodeElementId(document, node) == SVG_EL_TITLE &&
        LinksOf(document, node)->parent == root) {
      title = node;
      break;
    }
  }
  if (title == 0) return SVG_ABSENT;
  StrBuf buf = Str_BufFromBytes("", 0);
  if (buf == nullptr) return SVG_NO_MEMORY;
  *out = buf;
  for (CellRef child = LinksOf(document, title)->first_child; child != 0;
       child = LinksOf(document, child)->next) {
    // Takes the title's direct text children and joins them in order; text inside nested elements
    // is left out.
    if (Svg_NodeKind(document, child) != DOM_KIND_TEXT) continue;
    const DomTextPayload* text =
        static_cast<const DomTextPayload*>(Doc_NodePayload(&document->tree, child));
    // Offset and length are copied out because the payload's address may not survive the append.
    int32_t offset = text->offset, length = text->length;
    // The buffer may move the heap; copy through a local span of the text store.
    Mem_LockBuffer(document->tree.textBuffer);
    int ok = Str_BufAppendBytes(buf, Doc_TextBase(&document->tree) + offset, length);
    Mem_UnlockBuffer(document->tree.textBuffer);
    if (!ok) return SVG_NO_MEMORY;
  }
  return 0;
}

int Svg_CreateElement(SvgDocument* document, const char* name, int32_t length, CellRef* out) {
  const SvgElementRecord* record = Svg_LookupElementName(name, length);
  // An unknown name and a document without an owner give the same error, since the name's
  // vocabulary comes from the owner.
  if (record == nullptr || document->owner == nullptr) return SVG_MALFORMED;
  NameRef ref;
  if (!Doc_NameRefInitIndexed(&ref, &document->owner->vocabulary, record)) return SVG_NO_MEMORY;
  CellRef element = Doc_NewElement(&document->tree, &ref, 0, -1);
  if (element == 0) {
    // Until the node exists the name reference has to be released here. Afterwards it goes with
    // the node, which is why the later failure path calls just Doc_FreeNode.
    Doc_NameRefRelease(&ref);
    return SVG_NO_MEMORY;
  }
  int result = Svg_ElementSetUp(document, element, nullptr);
  if (result != 0) {
    Doc_FreeNode(&document->tree, element);
    return result;
  }
  *out = element;
  return 0;
}

// Decides by element first, then by the nearest usable space attribute. A tspan with the value
// "foo" inside a text with "preserve" gives SVG_SPACE_PRESERVE: "foo" decides nothing, so the
// search moves to the parent.
int32_t Svg_XmlSpaceMode(SvgDocument* document, CellRef node) {
  int32_t id = Svg_NodeElementId(document, node);
  if (Svg_ElementAt(document, node) == nullptr) return SVG_SPACE_DROP;
  if (id == SVG_EL_HANDLER || id == SVG_EL_SCRIPT) return SVG_SPACE_RAW;
  if (id != SVG_EL_TITLE && id != SVG_EL_TEXT && id != SVG_EL_TSPAN) return SVG_SPACE_DROP;
  for (CellRef at = node; at != 0; at = LinksOf(document, at)->parent) {
    SvgElement* element = Svg_ElementAt(document, at);
    // The climb has reached the document node without a decision.
    if (element == nullptr) return SVG_SPACE_DEFAULT;
    if (element->dom.attrs == 0) continue;
    AttrList* list = Doc_AttrListAt(&document->tree, element->dom.attrs);
    AttrEntry* entries = Doc_AttrEntries(list);
    int32_t decided = -1;
    for (int32_t i = 0; i < list->count; ++i) {
      int32_t attr = Svg_NameRefElementId(&entries[i].name);
      // Both spellings of the attribute are accepted. If several entries in one list have a usable
      // value, the last one counts.
      if (attr != SVG_AT_SPACE && attr != SVG_AT_XML_SPACE) continue;
      if (ValueEquals(document, entries[i].valueOffset, entries[i].valueLength, "default", 7)) {
        decided = SVG_SPACE_DEFAULT;
      } else if (ValueEquals(document, entries[i].valueOffset, entries[i].valueLength, "preserve",
                             8)) {
        decided = SVG_SPACE_PRESERVE;
      }
    }
    if (decided >= 0) return decided;
  }
  return SVG_SPACE_DEFAULT;
}

// The nearest element that carries the attribute decides, even against its ancestors: "false" on a
// g inside an svg with "true" gives 0. Any value but the true keyword counts as false.
int Svg_ExternalResourcesRequired(SvgDocument* document, CellRef node) {
  for (CellRef at = node; at != 0; at = LinksOf(document, at)->parent) {
    int32_t offset = 0, length = 0;
    if (Svg_FindAttr(document, at, SVG_AT_EXTERNALRESOURCESREQUIRED, &offset, &length)) {
      const char* text = Doc_TextBase(&document->tree) + offset;
      Str_SpanTrimSpace(&text, &length);
      return Svg_KeywordId(text, length) == SVG_KW_TRUE;
    }
  }
  return 0;
}

// One unsuitable node rejects the whole subtree, so a title or script anywhere below node gives 0.
// Character data and animation elements are accepted.
int Svg_SubtreeIsDrawable(SvgDocument* document, CellRef node) {
  for (CellRef at = node; at != 0; at = NextInOrder(document, node, at)) {
    int32_t category = Svg_NodeCategory(document, at);
    if (category == SVG_CATEGORY_OTHER || category == SVG_CATEGORY_DOCUMENT ||
        category == SVG_CATEGORY_NONE) {
      return 0;
    }
  }
  return 1;
}

CellRef Svg_AsElementOrDocument(SvgDocument* document, CellRef node) {
  uint32_t kind = Svg_NodeKind(document, node);
  return kind == DOM_KIND_DOCUMENT || kind == DOM_KIND_ELEMENT ? node : 0;
}

int32_t Svg_StopCount(SvgDocument* document, CellRef element) {
  int32_t count = 0;
  for (CellRef child = LinksOf(document, element)->first_child; child != 0;
       child = LinksOf(document, child)->next) {
    if (Svg_NodeElementId(document, child) == SVG_EL_STOP) ++count;
  }
  return count;
}

// The index is zero-based and counts only stop elements. Among the children title, stop A, stop B,
// looking for B passes title (index 0), counts A (index 1) and returns 1.
int Svg_StopIndex(SvgDocument* document, CellRef stop, int32_t* out_index) {
  CellRef parent = LinksOf(document, stop)->parent;
  if (parent == 0) return SVG_MALFORMED;
  int32_t index = 0;
  for (CellRef child = LinksOf(document, parent)->first_child; child != 0;
       child = LinksOf(document, child)->next) {
    if (child == stop) {
      *out_index = index;
      return 0;
    }
    if (Svg_NodeElementId(document, child) == SVG_EL_STOP) ++index;
  }
  return SVG_ABSENT;
}

// ---- Links ----

CellRef Svg_GetLinkHolder(SvgDocument* document, CellRef element) {
  SvgElement* payload = Svg_ElementAt(document, element);
  return payload != nullptr ? payload->links : 0;
}

// Does nothing for a node that is not an element.
void Svg_SetLinkHolder(SvgDocument* document, CellRef element, CellRef holder) {
  SvgElement* payload = Svg_ElementAt(document, element);
  if (payload != nullptr) payload->links = holder;
}

// Holder and records live in store, while the element's word lives in the document's tree. The
// holder's cell has meaning only in that store, so all link calls for one element must use the
// same store.
CellRef Svg_LinkAdd(TreeStore* store, SvgDocument* document, CellRef element) {
  if (Svg_ElementAt(document, element) == nullptr) return 0;
  CellRef holder = Svg_GetLinkHolder(document, element);
  bool made = false;
  if (holder == 0) {
    holder = Coll_TreeNewNodeZeroed(store, 0);
    if (holder == 0) return 0;
    made = true;
  }
  CellRef record = Coll_TreeNewNodeZeroed(store, int32_t(sizeof(SvgLinkRecord)));
  if (record == 0) {
    // A holder that was there before still carries other records, so just one made in this call is
    // freed.
    if (made) Coll_TreeFreeSubtree(store, holder);
    return 0;
  }
  Coll_TreeInsertBefore(store, holder, 0, record);
  // The payload starts zeroed, and kind 0 is SVG_LINK_SHOWN, so a record added directly reads as a
  // shown link with resource id 0 until its kind is set.
  auto* link = static_cast<SvgLinkRecord*>(Coll_TreePayload(store, record));
  link->document = document;
  link->element = element;
  // The element learns of a new holder last, so a failure above cannot leave it naming a freed
  // cell.
  if (made) Svg_SetLinkHolder(document, element, holder);
  return record;
}

// Adds a record without looking for an existing one of the same kind; the Ensure functions do that
// check first.
static CellRef AddLinkOfKind(TreeStore* store, SvgDocument* document, CellRef element,
                             int32_t kind) {
  CellRef record = Svg_LinkAdd(store, document, element);
  if (record == 0) return 0;
  auto* link = static_cast<SvgLinkRecord*>(Coll_TreePayload(store, record));
  link->kind = kind;
  if (kind == SVG_LINK_SHOWN) link->resource_id = document->resource_id;
  return record;
}

CellRef Svg_LinkAddShown(TreeStore* store, SvgDocument* document, CellRef element) {
  return AddLinkOfKind(store, document, element, SVG_LINK_SHOWN);
}

CellRef Svg_LinkAddReferenced(TreeStore* store, SvgDocument* document, CellRef element) {
  return AddLinkOfKind(store, document, element, SVG_LINK_REFERENCED);
}

CellRef Svg_LinkFind(TreeStore* store, CellRef holder, int32_t kind) {
  if (holder == 0) return 0;
  for (CellRef record = Coll_TreeLinks(store, holder)->first_child; record != 0;
       record = Coll_TreeLinks(store, record)->next) {
    if (static_cast<SvgLinkRecord*>(Coll_TreePayload(store, record))->kind == kind) return record;
  }
  return 0;
}

// Answers 1 when the link exists afterwards, whether found or added, and 0 when adding failed.
int Svg_LinkEnsureReferenced(TreeStore* store, SvgDocument* document, CellRef element) {
  if (Svg_LinkFind(store, Svg_GetLinkHolder(document, element), SVG_LINK_REFERENCED) != 0) {
    return 1;
  }
  return Svg_LinkAddReferenced(store, document, element) != 0;
}

int Svg_LinkEnsureShown(TreeStore* store, SvgDocument* document, CellRef element) {
  if (Svg_LinkFind(store, Svg_GetLinkHolder(document, element), SVG_LINK_SHOWN) != 0) return 1;
  return Svg_LinkAddShown(store, document, element) != 0;
}

void Svg_LinkRelease(SvgDocument* document, TreeStore* store, SvgLinkFn fn, CellRef element,
                     void* context) {
  CellRef holder = Svg_GetLinkHolder(document, element);
  if (holder == 0) return;
  // Cleared before the callbacks run, so an fn that looks up this element's links finds none
  // instead of a list being taken apart.
  Svg_SetLinkHolder(document, element, 0);
  CellRef record = Coll_TreeLinks(store, holder)->first_child;
  while (record != 0) {
    // Read before the record is freed, since its links go with it. The payload given to fn is
    // likewise gone after this round.
    CellRef next = Coll_TreeLinks(store, record)->next;
    if (fn != nullptr) {
      fn(store, record, static_cast<SvgLinkRecord*>(Coll_TreePayload(store, record)), context);
    }
    Coll_TreeDetach(store, record);
    Coll_TreeFreeSubtree(store, record);
    record = next;
  }
  Coll_TreeFreeSubtree(store, holder);
}

// ---- Change sets ----

void Svg_ChangeSetInit(SvgChangeSet* set, SvgDocument* document) {
  set->document = document;
  Coll_GrowArrayInit(&set->elements, int32_t(sizeof(CellRef)), 0);
  set->next_time = kNoTime;
}

void Svg_ChangeSetTerm(SvgChangeSet* set) {
  Coll_GrowArrayFree(&set->elements);
}

// Compares with the last entry alone, which keeps adding cheap. Adding A, A, B, A stores A, B, A,
// and Svg_ChangeSetUnique later reduces that to A, B. Returns 1 for a skipped repeat too, and 0
// when the array cannot grow.
int Svg_ChangeSetAdd(SvgChangeSet* set, CellRef element) {
  int32_t count = set->elements.count;
  if (count > 0) {
    CellRef last = 0;
    Coll_GrowArrayGet(&set->elements, count - 1, &last);
    if (last == element) return 1;
  }
  return Coll_GrowArrayAppend(&set->elements, &element, 1) >= 0;
}

void Svg_ChangeSetUnique(SvgChangeSet* set) {
  if (set->elements.count < 2) return;
  // The lock holds the array in place while the sort works on raw pointers.
  auto* elements = static_cast<CellRef*>(Mem_LockBuffer(set->elements.buffer));
  CellRef* end = elements + set->elements.count;
  // std::unique drops only neighbouring repeats, so equal cells must be brought together first.
  // The order of the changes is lost.
  std::sort(elements, end);
  end = std::unique(elements, end);
  Mem_UnlockBuffer(set->elements.buffer);
  // The new count is a difference of two pointers, which needs no access to the unlocked buffer.
  Coll_GrowArraySetCount(&set->elements, static_cast<int32_t>(end - elements));
}

void Svg_ReleaseAnimatedAttributes(SvgDocument* document, CellRef element) {
  SvgElement* payload = Svg_ElementAt(document, element);
  if (payload == nullptr || payload->animated == 0) return;
  CellRef holder = payload->animated;
  // Detached from the element before anything is freed, so the element does not name a holder that
  // is going away.
  payload->animated = 0;
  SvgAnimationContext* context = &document->animation;
  // Takes the first record again each time, so the loop relies on Svg_AnimAttrFree removing it
  // from the holder.
  while (CellRef record = Svg_AnimAttrFirst(context, holder))
    Svg_AnimAttrFree(context, &holder, record);
  // The holder belongs to the animation context's store, not the document tree, and must be freed
  // there.
  Coll_TreeDetach(&context->store, holder);
  Coll_TreeFreeSubtree(&context->store, holder);
}
