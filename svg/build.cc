/*
 * Turns document elements into render tree nodes by running a list of walk jobs, each of which
 * steps through one element subtree and hangs its nodes under a given render node.
 * Svg_BuildRunJobs takes the front job and Svg_BuildJobRun walks it: EnterElement makes nodes on
 * the way down, LeaveElement finishes them on the way up, and the job's parent field says where
 * the next node goes. A use, a glyph or a chosen switch child becomes a job of its own in front of
 * the walk that met it. A job keeps its walker, depth and skip count, so a walk cut short by the
 * deadline or by the parser resumes where it stopped. Elements find their renderings again through
 * the anchor kept in dom.renderRecord, which attaching, damaging and rebuilding rely on.
 */
#include "svg/build.h"

#include <cstring>

#include "base/mem.h"
#include "markup/dom_builder.h"
#include "svg/anim_tick.h"
#include "svg/attr_types.h"
#include "svg/current_values.h"
#include "svg/fonts.h"
#include "svg/names.h"
#include "svg/raster/results.h"
#include "svg/setup.h"

namespace {

// The payload is reinterpreted without looking at the element id, so state and content may be used
// only once the element is known to be an image or a use.
SvgReferenceElement* ReferenceAt(SvgDocument* document, CellRef element) {
  return reinterpret_cast<SvgReferenceElement*>(Svg_ElementAt(document, element));
}

TreeLinks* DocLinks(SvgDocument* document, CellRef node) {
  return Coll_TreeLinks(&document->tree.store, node);
}

bool IsShape(int32_t id) {
  switch (id) {
    case SVG_EL_PATH:
    case SVG_EL_RECT:
    case SVG_EL_CIRCLE:
    case SVG_EL_LINE:
    case SVG_EL_ELLIPSE:
    case SVG_EL_POLYLINE:
    case SVG_EL_POLYGON:
    case SVG_EL_STAR:
      return true;
    default:
      return false;
  }
}

// Paint servers and fonts are resources, not drawings: they are made
// wherever they stand, also inside defs and other subtrees that are not
// drawn, so that paints and text after them find them.
bool IsResource(int32_t id) {
  return id == SVG_EL_LINEARGRADIENT || id == SVG_EL_RADIALGRADIENT || id == SVG_EL_FONT;
}

// ---- The job list: the last element is the front ----

int Insert(SvgBuildQueue* queue, const SvgBuildJob* job, bool front) {
  // The append comes first, so a failed allocation leaves the order as it was. For the back,
  // everything then moves up one place: with jobs A, B (B in front), adding C gives A, B, C, then
  // A, A, B, and finally C, A, B, so B still runs next.
  if (Coll_GrowArrayAppend(&queue->jobs, job, 1) < 0) return SVG_NO_MEMORY;
  if (!front) {
    for (int32_t i = queue->jobs.count - 1; i > 0; --i) {
      SvgBuildJob below;
      Coll_GrowArrayGet(&queue->jobs, i - 1, &below);
      Coll_GrowArraySet(&queue->jobs, i, &below);
    }
    Coll_GrowArraySet(&queue->jobs, 0, job);
  }
  return 0;
}

// Closes the gap from index upward, which keeps the order of the remaining jobs. The count is
// lowered last, after the final element has been copied down.
void RemoveAt(SvgBuildQueue* queue, int32_t index) {
  for (int32_t i = index; i + 1 < queue->jobs.count; ++i) {
    SvgBuildJob above;
    Coll_GrowArrayGet(&queue->jobs, i + 1, &above);
    Coll_GrowArraySet(&queue->jobs, i, &above);
  }
  Coll_GrowArraySetCount(&queue->jobs, queue->jobs.count - 1);
}

// The zeroed fields matter: depth, skip and stop must start at 0. The top field keeps the given
// render node for the job's whole life as the limit for moving up, while parent and current change
// as the walk makes nodes.
void JobInit(SvgBuildJob* job, SvgDocument* document, CellRef start, CellRef node) {
  std::memset(job, 0, sizeof *job);
  job->document = document;
  job->start = start;
  job->top = node;
  job->parent = node;
  job->current = node;
  Coll_TreeWalkInit(&job->walker, start, 1);
}

// ---- Node making ----

struct Builder {
  SvgView* view;
  SvgRenderTree* tree;
  // Null in the builders that ResolveUse and AttachTo make, where tally is null too. Helpers
  // called from there may use only the view, tree and document.
  SvgBuildJob* job;
  SvgDocument* document;
  SvgParseTally* tally;
};

// The element's anchor (made on first use) gets the node; the node becomes
// the job's current node.
int Register(Builder* b, CellRef element, CellRef node) {
  SvgElement* payload = Svg_ElementAt(b->document, element);
  // The same field holds a font face for a font and a gradient node for a gradient, so a nonzero
  // value is taken as an anchor only after its kind has been checked.
  auto anchor = static_cast<CellRef>(payload->dom.renderRecord);
  if (anchor == 0 || Svg_RenderNodeKind(b->tree, anchor) != SVG_NODE_ANCHOR) {
    anchor = Svg_TreeNewAnchor(b->tree);
    if (anchor == 0) return SVG_NO_MEMORY;
    Svg_ElementAt(b->document, element)->dom.renderRecord = anchor;
  }
  Svg_AnchorLink(b->tree, anchor, node);
  b->job->current = node;
  return 0;
}

int ApplyTransform(Builder* b, CellRef element, CellRef node) {
  // An element with neither a written nor an animated transform gets no matrix of its own.
  if (Svg_ElementTransform(b->document, element).count < 1 &&
      !Svg_HasAnimatedValue(b->document, element, SVG_AT_TRANSFORM))
    return 0;
  GeoMatrix m;
  // A transform that cannot be read leaves the node without a matrix and the build goes on; only
  // running out of memory is reported.
  if (Svg_GetCurrentTransform(b->document, element, &m) != 0) return 0;
  return Svg_NodeSetLocalMatrix(b->tree, node, &m) ? 0 : SVG_NO_MEMORY;
}

// The presentation attributes that are grouped properties or display and
// focusable, found once.
struct PropertyIds {
  int32_t ids[64];
  int32_t count;
};
// Made on the first call and then shared. The style attribute is left out because ApplyProperties
// reads its declarations separately. The table holds 64 ids and filling stops there, so its size
// has to keep up with the number of properties.
const PropertyIds& PresentationAttrs() {
  static const PropertyIds kIds = [] {
    PropertyIds p{};
    for (int32_t id = 0; id < kSvgAttrCount && p.count < 64; ++id) {
      if (id != SVG_AT_STYLE && Svg_AttrIsProperty(SVG_EL_G, id)) p.ids[p.count++] = id;
    }
    return p;
  }();
  return kIds;
}

struct StyleContext {
  Builder* b;
  SvgNodeUpdate* update;
  int32_t element_id;
  // Start of the document's text store. StyleDeclaration subtracts it from a value's address to
  // get the offset that the parser wants.
  const char* base;
  int32_t result;
};

// "inherit" sets nothing on the node: the parent's value comes through.
bool IsInherit(const char* text, int32_t length) {
  // Bytes up to 0x20 are dropped at both ends and the match is case-sensitive: " inherit " shrinks
  // from 9 bytes to 7 and matches, "Inherit" does not. Only the length bounds the text, so it
  // needs no terminator.
  while (length > 0 && static_cast<uint8_t>(*text) <= 0x20) {
    ++text;
    --length;
  }
  while (length > 0 && static_cast<uint8_t>(text[length - 1]) <= 0x20) --length;
  return length == 7 && std::memcmp(text, "inherit", 7) == 0;
}

int StyleDeclaration(const char* name, int32_t name_length, const char* value, int32_t value_length,
                     void* context) {
  // Called for a declaration of a style attribute. A nonzero return is kept for failures such as
  // lack of memory; an unknown name or one that is no property is passed over silently, and a bad
  // value is counted, so the declarations after it still take effect.
  auto* c = static_cast<StyleContext*>(context);
  const SvgAttrRecord* record = Svg_LookupAttrName(name, name_length);
  if (record == nullptr) return 0;
  int32_t attr_id = Svg_NameId(record);
  if (attr_id < 0 || !Svg_AttrIsProperty(c->element_id, attr_id)) return 0;
  if (IsInherit(value, value_length)) return Svg_NodeResetProperty(c->update, attr_id);
  SvgValue v{};
  int32_t clamps = 0;
  int result =
      Svg_ParseAttrTextAt(c->b->document, attr_id, c->element_id,
                          static_cast<int32_t>(value - c->base), value_length, &v, &clamps);
  // Added before the result is looked at, so numbers clamped in a value that then turns out
  // malformed are counted as well.
  c->b->tally->out_of_range += clamps;
  if (result == SVG_NO_MEMORY) return result;
  if (result != 0) {
    c->b->tally->malformed++;
    return 0;
  }
  result = Svg_NodeSetPropertyLenient(c->update, attr_id, &v);
  if (result == SVG_NO_MEMORY) return result;
  if (result != 0) c->b->tally->malformed++;
  return 0;
}

// The node shares its parent's groups until it sets something of its own.
int ApplyProperties(Builder* b, CellRef element, CellRef node, bool focusable) {
  // Collects the node's own properties in one update between Svg_NodeUpdateBegin and
  // Svg_NodeUpdateCommit. An attribute that is neither written nor animated is not touched, so the
  // node goes on sharing that value with its parent.
  int32_t element_id = Svg_NodeElementId(b->document, element);
  SvgNodeUpdate update;
  Svg_NodeUpdateBegin(b->view, &update, b->document, element);
  update.tree = b->tree;
  update.node = node;
  int result = 0;
  if (focusable) Svg_TreeNode(b->tree, node)->properties.focusable = 1;
  int32_t offset, length;
  if (Svg_FindAttr(b->document, element, SVG_AT_STYLE, &offset, &length)) {
    StyleContext c{b, &update, element_id, Doc_TextBase(&b->document->tree), 0};
    // The text store does not move while the declarations are read: values
    // go to the geometry store and the render tree.
    result = Svg_ParseStyle(c.base + offset, length, StyleDeclaration, &c);
  }
  const PropertyIds& ids = PresentationAttrs();
  const bool animated = Svg_ElementAt(b->document, element)->animated != 0;
  for (int32_t i = 0; i < ids.count && result != SVG_NO_MEMORY; ++i) {
    int32_t attr_id = ids.ids[i];
    bool written = Svg_FindAttr(b->document, element, attr_id, &offset, &length) != 0;
    // The element's animated flag is tested first, which spares elements without animation a
    // lookup for each property.
    bool moving = animated && Svg_HasAnimatedValue(b->document, element, attr_id);
    if (!written && !moving) continue;
    // A written "inherit" counts only while no animation supplies a value; otherwise the current
    // value, which includes the animation, is set below.
    if (written && !moving && IsInherit(Doc_TextBase(&b->document->tree) + offset, length)) {
      Svg_NodeResetProperty(&update, attr_id);
      continue;
    }
    SvgValue v{};
    int got = Svg_GetCurrentValue(b->document, element, attr_id, &v);
    if (got == SVG_NO_MEMORY) {
      result = got;
      break;
    }
    // A value that cannot be read is replaced by the attribute's initial value and counted as
    // malformed, so one bad attribute does not stop the element from being built.
    if (got != 0) {
      Svg_AttrInitialValue(element_id, attr_id, &v);
      b->tally->malformed++;
    }
    int set = Svg_NodeSetPropertyLenient(&update, attr_id, &v);
    if (set == SVG_NO_MEMORY)
      result = set;
    else if (set != 0)
      b->tally->malformed++;
  }
  // The update is committed even after memory ran out, since it was begun above. A commit failure
  // is returned first, then the lack of memory; other results were already counted and become 0.
  int committed = Svg_NodeUpdateCommit(&update);
  return committed != 0 ? committed : (result == SVG_NO_MEMORY ? result : 0);
}

// From here on new nodes go under this one, until Ascend moves the parent back up when the element
// is left.
void Descend(Builder* b, CellRef node) {
  Svg_NodeInvalidate(b->tree, node);
  b->job->parent = node;
}

// A group-like node of the kind under the render parent, registered, with
// its transform and properties.
int MakeNode(Builder* b, CellRef, int32_t kind, CellRef* out) {
  // Makes just the bare node; the caller adds what its kind needs, and Finish then registers it
  // and applies transform and properties. Once the queue has counted kSvgMaxBuiltNodes nodes the
  // answer is SVG_ABSENT, which RunJobWalk turns into a skipped subtree instead of an error. The
  // count goes up before the allocation and is not taken back here.
  SvgBuildQueue* queue = b->view != nullptr ? b->view->builds : nullptr;
  if (queue != nullptr && queue->nodes >= kSvgMaxBuiltNodes) return SVG_ABSENT;
  if (queue != nullptr) queue->nodes++;
  CellRef node = kind == SVG_NODE_VIEWPORT ? Svg_TreeNewViewportNode(b->tree, b->job->parent, 0)
                 : kind == SVG_NODE_USE    ? Svg_TreeNewUseNode(b->tree, b->job->parent, 0)
                                           : Svg_TreeNewNode(b->tree, b->job->parent, 0, kind);
  if (node == 0) return SVG_NO_MEMORY;
  *out = node;
  return 0;
}

// Last step for a node from MakeNode. It takes over the node: on failure the node is freed here,
// so callers must not free it again, and on success it becomes the render parent for the element's
// children. Registration comes first because a later lookup from the element needs the anchor.
int Finish(Builder* b, CellRef element, CellRef node, bool transform, bool focusable) {
  int result = Register(b, element, node);
  if (result == 0 && transform) result = ApplyTransform(b, element, node);
  if (result == 0) result = ApplyProperties(b, element, node, focusable);
  if (result != 0) {
    Svg_NodeFree(b->tree, node);
    return result;
  }
  Descend(b, node);
  return 0;
}

// The new node refers to the document's geometry and text stores, against which the offsets and
// ranges in the nodes below it are read. It gets properties of its own, unlike the document node
// in BuildGlyph.
CellRef DocumentNodeFor(SvgRenderTree* tree, SvgDocument* document, CellRef parent) {
  CellRef node =
      Svg_TreeNewDocumentNode(tree, parent, 0, &document->geometry, document->tree.textBuffer);
  if (node == 0) return 0;
  if (!Svg_NodeInitProperties(tree, node)) {
    Svg_NodeFree(tree, node);
    return 0;
  }
  return node;
}

// An image drawable for the element's box under node.
int AddImageNode(Builder* b, CellRef element, CellRef node, MemHandle image) {
  // The box is read before anything is allocated, so SVG_MALFORMED leaves no half-made drawable
  // behind. Callers differ in what they make of it: EnterElement shows nothing, AttachTo returns
  // the error.
  SvgBoxGeom box;
  if (Svg_GetCurrentBox(b->document, element, &box) != 0) return SVG_MALFORMED;
  CellRef drawable = Svg_TreeNewNode(b->tree, node, 0, SVG_NODE_DRAWABLE);
  if (drawable == 0) return SVG_NO_MEMORY;
  if (Svg_NodeNewPayload(b->tree, drawable, SVG_NODE_IMAGE_PAYLOAD) == 0) {
    Svg_NodeFree(b->tree, drawable);
    return SVG_NO_MEMORY;
  }
  SvgLength lengths[4] = {box.x, box.y, box.width, box.height};
  Svg_NodeSetImage(b->tree, drawable, image, lengths);
  Svg_NodeInvalidate(b->tree, drawable);
  return 0;
}

// Climbs from the use node to the root and looks for a node made for the referenced element.
// Suppose group a holds a use of b and group b a use of a: climbing from the second use passes the
// node of b, the first use and then the node of a, whose anchor matches. An element without an
// anchor has never been rendered, so it cannot be above.
bool UseIsCircular(Builder* b, CellRef use_node, CellRef referenced) {
  SvgElement* payload = Svg_ElementAt(b->document, referenced);
  auto anchor = static_cast<CellRef>(payload->dom.renderRecord);
  if (anchor == 0 || Svg_RenderNodeKind(b->tree, anchor) != SVG_NODE_ANCHOR) return false;
  for (CellRef at = use_node; at != 0; at = Coll_TreeLinks(&b->tree->store, at)->parent) {
    // The kind is tested before Svg_TreeNode is used to read the anchor, so that only the kinds up
    // to drawable are looked at.
    if (Svg_RenderNodeKind(b->tree, at) <= SVG_NODE_DRAWABLE &&
        Svg_TreeNode(b->tree, at)->anchor == anchor)
      return true;
  }
  return false;
}

// The element of this document that an element's href names ("#id"), or 0.
CellRef ReferencedElement(SvgDocument* document, CellRef element) {
  StrAtom atom = 0;
  if (Svg_GetHrefAtom(document, element, &atom) != 0) return 0;
  int32_t length = Str_AtomLength(atom);
  const char* text = Str_AtomText(atom);
  CellRef referenced = 0;
  // A lone "#" names nothing. For "#g1" the length is 3 and the lookup gets "g1" with length 2.
  // The atom is released only after the lookup, because text points into it.
  if (length > 1 && text[0] == '#')
    referenced = Svg_FindElementById(document, text + 1, length - 1);
  Str_AtomRelease(atom);
  return referenced;
}

// The referenced element's job under the use node, at the front: -15; a
// reference outside the document builds nothing (0).
int ResolveUse(SvgView* view, SvgRenderTree* tree, SvgDocument* document, CellRef element,
               CellRef use_node) {
  CellRef referenced = ReferencedElement(document, element);
  if (referenced == 0) return 0;
  Builder b{view, tree, nullptr, document, nullptr};
  if (UseIsCircular(&b, use_node, referenced)) return SVG_MALFORMED;
  int result = Svg_ViewQueueElementJob(view, document, referenced, use_node);
  // SVG_RUN_AGAIN makes the calling walk give way, so the referenced subtree is complete before
  // the walk goes on to leave the use, where LeaveElement looks for the viewport made by it.
  return result != 0 ? result : SVG_RUN_AGAIN;
}

// A glyph's own subtree: a root, a document node, a viewport node, and the
// outline as a drawable; the glyph element's job builds the rest.
int BuildGlyph(Builder* b, CellRef face, CellRef glyph) {
  SvgGlyphAttrs attrs;
  if (Svg_ReadGlyphAttrs(b->document, glyph, &attrs, b->tally) != 0) return SVG_NO_MEMORY;
  // A missing-glyph stands for no character, so its unicode span is cleared. An ordinary glyph
  // without a nonempty unicode value could not be matched to text; it is counted as malformed and
  // left out of the face.
  if (Svg_NodeElementId(b->document, glyph) == SVG_EL_MISSING_GLYPH) {
    attrs.unicode = {-1, 0};
  } else if (attrs.unicode.offset < 0 || attrs.unicode.length == 0) {
    b->tally->malformed++;
    return 0;
  }
  SvgRenderTree* tree = b->tree;
  CellRef root = Coll_TreeNewNodeZeroed(&tree->store, int32_t(sizeof(SvgRenderNode)));
  if (root == 0) return SVG_NO_MEMORY;
  Svg_TreeNode(tree, root)->anchor_done = 1;
  GeoMatrix identity;
  Geo_MatrixIdentity(&identity);
  CellRef document_node = 0, viewport = 0;
  int ok = Svg_NodeSetLocalMatrix(tree, root, &identity) && Svg_NodeInitProperties(tree, root);
  // The document and viewport nodes own no properties: everything comes
  // from the text drawn with the glyph, through the root.
  if (ok) {
    document_node = Svg_TreeNewDocumentNode(tree, root, 0, &b->document->geometry,
                                            b->document->tree.textBuffer);
  }
  if (document_node != 0) viewport = Svg_TreeNewViewportNode(tree, document_node, 0);
  if (viewport == 0 || !ok) {
    Svg_NodeFree(tree, root);
    return SVG_NO_MEMORY;
  }
  // The outline drawable is optional: a glyph without one is still added to the face, so that its
  // other attributes and its child elements count.
  GeoPathRange outline = Svg_GetCurrentOutline(b->document, glyph);
  if (outline.count > 0) {
    CellRef drawable = Svg_TreeNewNode(tree, viewport, 0, SVG_NODE_DRAWABLE);
    if (drawable == 0 || Svg_NodeNewPayload(tree, drawable, SVG_NODE_SHAPE_PAYLOAD) == 0) {
      Svg_NodeFree(tree, root);
      return SVG_NO_MEMORY;
    }
    Svg_NodeSetShapeRange(tree, drawable, &outline);
  }
  // Until the face has taken the glyph, the subtree belongs to this function, and each earlier
  // failure frees it from the root. After this call it is reached through the face.
  if (Svg_FontAddGlyph(tree, face, &attrs, root) == 0) {
    Svg_NodeFree(tree, root);
    return SVG_NO_MEMORY;
  }
  // The job starts at the glyph element itself, and EnterElement makes a group for it under the
  // viewport. Font jobs are put in front one after the other, so the glyph met last is built
  // first.
  return Svg_ViewQueueElementJob(b->view, b->document, glyph, viewport);
}

int BuildFont(Builder* b, CellRef font) {
  SvgElement* payload = Svg_ElementAt(b->document, font);
  // A nonzero record means the face was already made, and a further walk over the same font, for
  // instance in another instance of its subtree, must not add it twice.
  if (payload->dom.renderRecord != 0) return 0;
  CellRef face_element = 0;
  // Only direct children are searched and the first font-face wins. A font without one is counted
  // as malformed and makes no face.
  for (CellRef c = DocLinks(b->document, font)->first_child; c != 0;
       c = DocLinks(b->document, c)->next) {
    if (Svg_NodeElementId(b->document, c) == SVG_EL_FONT_FACE) {
      face_element = c;
      break;
    }
  }
  if (face_element == 0) {
    b->tally->malformed++;
    return 0;
  }
  SvgFontAttrs font_attrs;
  SvgFontFaceAttrs face_attrs;
  if (Svg_ReadFontAttrs(b->document, font, &font_attrs, b->tally) != 0 ||
      Svg_ReadFontFaceAttrs(b->document, face_element, &face_attrs, b->tally) != 0)
    return SVG_NO_MEMORY;
  CellRef face = Svg_TreeAddFontFace(b->tree, &font_attrs, &face_attrs, &b->document->geometry,
                                     b->document->tree.textBuffer);
  if (face == 0) return SVG_NO_MEMORY;
  Svg_ElementAt(b->document, font)->dom.renderRecord = face;
  int queued = 0;
  for (CellRef c = DocLinks(b->document, font)->first_child; c != 0;
       c = DocLinks(b->document, c)->next) {
    int32_t id = Svg_NodeElementId(b->document, c);
    int result = 0;
    if (id == SVG_EL_GLYPH || id == SVG_EL_MISSING_GLYPH) {
      result = BuildGlyph(b, face, c);
      queued = 1;
    } else if (id == SVG_EL_HKERN) {
      SvgKernAttrs kern;
      result = Svg_ReadKernAttrs(b->document, c, &kern, b->tally);
      if (result == 0 && Svg_FontAddKerning(b->tree, face, &kern) == 0) result = SVG_NO_MEMORY;
    }
    if (result != 0) return result;
  }
  // The glyph jobs now wait in front of this walk, so it gives way to them. The walker has already
  // passed the font, so the font is not entered again on return.
  return queued ? SVG_RUN_AGAIN : 0;
}

bool IsGradient(SvgDocument* document, CellRef element) {
  int32_t id = Svg_NodeElementId(document, element);
  return id == SVG_EL_LINEARGRADIENT || id == SVG_EL_RADIALGRADIENT;
}

// The gradient whose stops an element draws with: its own, or when it has
// none those of the gradient it references, followed a bounded number of
// steps so a reference loop ends (no stops then).
CellRef StopHolder(SvgDocument* document, CellRef element) {
  // If A has no stops and refers to B, and B refers to C which has some, C is returned. If A and B
  // refer to each other, the loop gives up after 16 steps with an element that has no stops, and
  // the gradient gets a count of 0.
  for (int step = 0; step < 16 && element != 0; ++step) {
    if (Svg_StopCount(document, element) > 0) return element;
    CellRef next = ReferencedElement(document, element);
    if (next == 0 || !IsGradient(document, next)) return element;
    element = next;
  }
  return element;
}

int BuildGradient(Builder* b, CellRef element) {
  SvgElement* payload = Svg_ElementAt(b->document, element);
  if (payload->dom.renderRecord != 0) return 0;
  SvgGradientAttrs attrs;
  // Attributes that cannot be read leave the element without a gradient node, and the build goes
  // on.
  if (Svg_ReadGradientAttrs(b->document, element, &attrs, b->tally) != 0) return 0;
  CellRef holder = StopHolder(b->document, element);
  int32_t count = Svg_StopCount(b->document, holder);
  // Geometry and other attributes come from the element, the number of stops from the holder. The
  // node is made for exactly that many stops, which is why the loop below also ends at count.
  CellRef node = Svg_TreeNewGradient(b->tree, &attrs, count);
  if (node == 0) return SVG_NO_MEMORY;
  Svg_ElementAt(b->document, element)->dom.renderRecord = node;
  int32_t index = 0;
  for (CellRef c = DocLinks(b->document, holder)->first_child; c != 0 && index < count;
       c = DocLinks(b->document, c)->next) {
    if (Svg_NodeElementId(b->document, c) != SVG_EL_STOP) continue;
    SvgColor color;
    Fx16 offset;
    Fx8 opacity;
    if (Svg_ReadStop(b->document, c, &color, &offset, &opacity, b->tally) != 0) {
      offset = 0;
    }
    // The index grows only for stop elements, so other children leave no gaps. Opacity is capped
    // to fit: 256 is stored as 255, 128 stays 128.
    Svg_GradientSetStop(b->tree, node, index++, color, opacity > 255 ? 255 : opacity, offset);
  }
  return 0;
}

// Makes the render node for one element and, through Finish, the parent for its children. Until
// Finish is called a failing branch frees the node itself; after it, the node is Finish's concern.
// Elements that draw nothing return 0 without a node.
int EnterElement(Builder* b, CellRef element) {
  int32_t id = Svg_NodeElementId(b->document, element);
  CellRef node = 0;
  int result;
  switch (id) {
    case SVG_EL_SVG:
    case SVG_EL_SYMBOL: {
      SvgViewportAttrs attrs;
      result = MakeNode(b, element, SVG_NODE_VIEWPORT, &node);
      if (result != 0) return result;
      if (Svg_GetCurrentViewport(b->document, element, &attrs, b->tally) == 0) {
        // A viewport without a size fills the one around it.
        if (attrs.width.unit == SVG_UNIT_UNSET)
          Svg_LengthSetInt(&attrs.width, 100, SVG_UNIT_PERCENT);
        if (attrs.height.unit == SVG_UNIT_UNSET)
          Svg_LengthSetInt(&attrs.height, 100, SVG_UNIT_PERCENT);
        Svg_NodeSetViewportAttrs(b->tree, node, &attrs);
      }
      // No transform is applied to svg and symbol here; their placement comes from the viewport
      // attributes.
      return Finish(b, element, node, false, false);
    }
    case SVG_EL_G:
    case SVG_EL_SWITCH:
    case SVG_EL_GLYPH:
    case SVG_EL_MISSING_GLYPH:
      result = MakeNode(b, element, SVG_NODE_GROUP, &node);
      return result != 0 ? result : Finish(b, element, node, true, false);
    case SVG_EL_A:
      result = MakeNode(b, element, SVG_NODE_GROUP, &node);
      if (result != 0) return result;
      // Events are raised on the link (kind 2); activation follows its
      // address through the record of the link as shown (kind 0).
      if (b->view != nullptr && b->view->links != nullptr &&
          (!Svg_LinkEnsureReferenced(b->view->links, b->document, element) ||
           !Svg_LinkEnsureShown(b->view->links, b->document, element))) {
        Svg_NodeFree(b->tree, node);
        return SVG_NO_MEMORY;
      }
      return Finish(b, element, node, true, true);
    case SVG_EL_USE: {
      result = MakeNode(b, element, SVG_NODE_USE, &node);
      if (result != 0) return result;
      SvgBoxGeom box;
      if (Svg_GetCurrentBox(b->document, element, &box) == 0)
        Svg_NodeSetUseOffset(b->tree, node, &box.x, &box.y);
      result = Finish(b, element, node, true, false);
      if (result != 0) return result;
      // Must come after Finish: registration gives the use its anchor, so a use that refers to
      // itself is found at the first step of the climb in UseIsCircular.
      return ResolveUse(b->view, b->tree, b->document, element, node);
    }
    case SVG_EL_IMAGE: {
      SvgReferenceElement* ref = ReferenceAt(b->document, element);
      if (ref->state == SVG_REF_FAILED) {
        // A failed reference shows nothing; the rest of the document is built.
        b->job->skip = 1;
        return 0;
      }
      result = MakeNode(b, element, SVG_NODE_GROUP, &node);
      if (result != 0) return result;
      ref = ReferenceAt(b->document, element);
      // The first rendering that meets an unrequested image asks for it. Marking it as requested
      // keeps further renderings of the same element from asking again; AttachTo fills them all
      // when the content arrives.
      if (ref->state == SVG_REF_NONE) {
        if (Svg_ViewRequestResource(b->view, b->document, element) == 0)
          ReferenceAt(b->document, element)->state = SVG_REF_REQUESTED;
      } else if (ref->state == SVG_REF_DOCUMENT && ref->content != nullptr) {
        result = Svg_ViewQueueDocumentJob(b->view, static_cast<SvgDocument*>(ref->content), node);
      } else if (ref->state == SVG_REF_IMAGE && ref->content != nullptr) {
        result = AddImageNode(b, element, node, static_cast<MemHandle>(ref->content));
        if (result == SVG_MALFORMED) result = 0;  // a box that does not read shows nothing
      }
      if (result != 0) {
        Svg_NodeFree(b->tree, node);
        return result;
      }
      return Finish(b, element, node, true, false);
    }
    case SVG_EL_TEXT:
    case SVG_EL_TSPAN: {
      result = MakeNode(b, element, SVG_NODE_TEXT, &node);
      if (result != 0) return result;
      SvgTextPositions lists;
      // Position lists are read for text alone; a tspan gets initialised lists with no positions
      // of its own.
      if (id == SVG_EL_TEXT) {
        Svg_GetCurrentTextPositions(b->document, element, &lists);
      } else {
        Svg_TextPositionsInit(&lists);
      }
      Svg_NodeSetTextPositions(b->tree, node, &lists);
      return Finish(b, element, node, true, false);
    }
    default:
      break;
  }
  // Gradients, fonts, defs and other undrawn elements end here without a node. Gradients and fonts
  // are made later, when the walk leaves them.
  if (!IsShape(id)) return 0;
  result = MakeNode(b, element, SVG_NODE_DRAWABLE, &node);
  if (result != 0) return result;
  if (Svg_NodeNewPayload(b->tree, node, SVG_NODE_SHAPE_PAYLOAD) == 0) {
    Svg_NodeFree(b->tree, node);
    return SVG_NO_MEMORY;
  }
  GeoPathRange outline = Svg_GetCurrentOutline(b->document, element);
  Svg_NodeSetShapeRange(b->tree, node, &outline);
  return Finish(b, element, node, true, false);
}

// The render parent moves up when the element made it.
void Ascend(Builder* b, CellRef element) {
  // Undoes Descend, but only if the current parent was made for this element. Leaving a defs
  // inside a group changes nothing, as defs has no anchor; leaving the group matches its anchor
  // and moves up one node. The parent never moves above the job's top.
  CellRef parent = b->job->parent;
  if (parent == b->job->top || parent == 0) return;
  auto anchor = static_cast<CellRef>(Svg_ElementAt(b->document, element)->dom.renderRecord);
  if (anchor == 0 || Svg_TreeNode(b->tree, parent)->anchor != anchor) return;
  b->job->parent = Coll_TreeLinks(&b->tree->store, parent)->parent;
}

// Resources are made here rather than on entry because their children, such as stops and glyphs,
// must have been passed first. With skipped set, that is all that happens: no node was made, so
// there is nothing to move up from.
int LeaveElement(Builder* b, CellRef element, bool skipped) {
  int32_t id = Svg_NodeElementId(b->document, element);
  int result = 0;
  if (id == SVG_EL_FONT) {
    result = BuildFont(b, element);
  } else if (id == SVG_EL_LINEARGRADIENT || id == SVG_EL_RADIALGRADIENT) {
    result = BuildGradient(b, element);
  }
  if (skipped || (result != 0 && result != SVG_RUN_AGAIN)) return result;
  if (id == SVG_EL_USE) {
    // The instance's viewport takes the use's width and height.
    CellRef parent = b->job->parent;
    SvgBoxGeom box;
    CellRef viewport = 0;
    // The instance was built by a job that ran before this point. A referenced svg or symbol has
    // left a viewport node here; a referenced group or shape has not, and then width and height
    // have no effect.
    for (CellRef c = Coll_TreeLinks(&b->tree->store, parent)->first_child; c != 0 && viewport == 0;
         c = Coll_TreeLinks(&b->tree->store, c)->next) {
      if (Svg_RenderNodeKind(b->tree, c) == SVG_NODE_VIEWPORT) viewport = c;
    }
    if (viewport != 0 && Svg_GetCurrentBox(b->document, element, &box) == 0) {
      SvgLength unset;
      Svg_LengthSetUnset(&unset);
      const SvgLength* width = box.width.unit != SVG_UNIT_UNSET ? &box.width : &unset;
      const SvgLength* height = box.height.unit != SVG_UNIT_UNSET ? &box.height : &unset;
      // Position is passed as unset because the use's x and y were already given to the use node
      // as its offset.
      Svg_NodeSetViewportBox(b->tree, viewport, &unset, &unset, width, height);
    }
  } else if (id == SVG_EL_SWITCH) {
    // The walk skipped the children of the switch, as its class is 2. Now the first child element
    // whose condition is exactly 1 gets its own job under the switch's group, and the rest stay
    // unbuilt.
    for (CellRef c = DocLinks(b->document, element)->first_child; c != 0;
         c = DocLinks(b->document, c)->next) {
      if (Svg_NodeElementId(b->document, c) < 0 || Svg_ElementAt(b->document, c) == nullptr)
        continue;
      if (Svg_ElementCondition(b->document, c) != 1) continue;
      int queued = Svg_ViewQueueElementJob(b->view, b->document, c, b->job->parent);
      result = queued != 0 ? queued : SVG_RUN_AGAIN;
      break;
    }
  }
  // Comes after the queueing above, which needs the parent to be the element's own node still. The
  // queued job holds its own copy of that parent, so moving up here does not affect it.
  Ascend(b, element);
  return result;
}

// Character data of text and tspan: a text run per piece between line breaks.
int CharacterData(Builder* b, CellRef node) {
  CellRef parent = DocLinks(b->document, node)->parent;
  int32_t parent_id = Svg_NodeElementId(b->document, parent);
  if (parent_id != SVG_EL_TEXT && parent_id != SVG_EL_TSPAN) return 0;
  // Text is added only below a text node. If the element's node was not made, the render parent is
  // some other kind and the characters are dropped.
  if (Svg_RenderNodeKind(b->tree, b->job->parent) != SVG_NODE_TEXT) return 0;
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(&b->document->tree, node));
  int32_t offset = text->offset, length = text->length;
  const char* base = Doc_TextBase(&b->document->tree);
  int32_t i = 0;
  // Line breaks separate runs and are not part of them; empty pieces make no run. "ab\r\ncd" gives
  // one run at 0 with length 2 and one at 4 with length 2, both shifted by the offset of the
  // node's text.
  while (i < length) {
    while (i < length && (base[offset + i] == '\r' || base[offset + i] == '\n')) ++i;
    int32_t start = i;
    while (i < length && base[offset + i] != '\r' && base[offset + i] != '\n') ++i;
    if (i > start) {
      int result =
          Svg_BuildTextRun(b->view, b->document, b->job->parent, offset + start, i - start);
      if (result != 0) return result;
      base = Doc_TextBase(&b->document->tree);
    }
  }
  return 0;
}

}  // namespace

// Tells the walk how to treat an element: 0 builds it and its children, 1 passes over the whole
// subtree because its condition fails, 2 enters the element but not its children, and 3 builds it
// only as the start of a job. Thus a symbol is drawn through a use and not where it stands.
int32_t Svg_BuildElementClass(SvgDocument* document, CellRef element) {
  if (Svg_ElementCondition(document, element) == 0) return 1;
  switch (Svg_NodeElementId(document, element)) {
    case SVG_EL_GLYPH:
    case SVG_EL_MISSING_GLYPH:
    case SVG_EL_SVG:
    case SVG_EL_G:
    case SVG_EL_USE:
    case SVG_EL_TEXT:
    case SVG_EL_A:
    case SVG_EL_TSPAN:
      return 0;
    case SVG_EL_SYMBOL:
      return 3;
    default:
      return 2;
  }
}

// Returns 1 for success and 0 for failure, unlike the job functions below, where 0 is success.
int Svg_BuildQueueInit(SvgBuildQueue* queue) {
  std::memset(queue, 0, sizeof *queue);
  return Coll_GrowArrayInit(&queue->jobs, int32_t(sizeof(SvgBuildJob)), 0) ? 1 : 0;
}

void Svg_BuildQueueTerm(SvgBuildQueue* queue) {
  Coll_GrowArrayFree(&queue->jobs);
  std::memset(queue, 0, sizeof *queue);
}

int32_t Svg_BuildQueueCount(const SvgBuildQueue* queue) {
  return queue->jobs.count;
}

// Goes to the back of the list, behind the jobs already waiting. The building count rises only for
// a document that is not attached; Svg_BuildRunJobs lowers it under the same condition when the
// job ends, so the two tests must stay alike.
int Svg_ViewQueueDocumentJob(SvgView* view, SvgDocument* document, CellRef node) {
  if (view == nullptr || view->builds == nullptr) return SVG_ABSENT;
  SvgBuildJob job;
  JobInit(&job, document, document->tree.store.root, node);
  int result = Insert(view->builds, &job, false);
  if (result == 0 && !document->attached) view->builds->building++;
  return result;
}

// Goes to the front, ahead of the walk that asks for it, so the element is complete when that walk
// resumes.
int Svg_ViewQueueElementJob(SvgView* view, SvgDocument* document, CellRef element, CellRef node) {
  if (view == nullptr || view->builds == nullptr) return SVG_ABSENT;
  SvgBuildJob job;
  JobInit(&job, document, element, node);
  return Insert(view->builds, &job, true);
}

// The offset counts from the start of the document's text store, not from the character data node.
// A drawable without its payload is freed again, so a failure leaves the parent as it was.
int Svg_BuildTextRun(SvgView* view, SvgDocument*, CellRef node, int32_t offset, int32_t length) {
  SvgRenderTree* tree = view->tree;
  CellRef drawable = Svg_TreeNewNode(tree, node, 0, SVG_NODE_DRAWABLE);
  if (drawable == 0) return SVG_NO_MEMORY;
  if (Svg_NodeNewPayload(tree, drawable, SVG_NODE_TEXT_PAYLOAD) == 0) {
    Svg_NodeFree(tree, drawable);
    return SVG_NO_MEMORY;
  }
  int32_t span[2] = {offset, length};
  Svg_NodeSetTextRun(tree, drawable, span);
  Svg_NodeInvalidate(tree, drawable);
  return 0;
}

// Gives the document's outermost viewport the box and aspect ratio held in the outer fields, which
// AttachTo fills for a referenced document. No viewport is not an error.
int Svg_BuildApplyViewport(SvgView* view, SvgDocument* document, CellRef viewport) {
  if (viewport == 0) return 0;
  Svg_NodeSetViewportBox(view->tree, viewport, &document->outer_x, &document->outer_y,
                         &document->outer_width, &document->outer_height);
  Svg_NodeSetAspectRatio(view->tree, viewport, &document->outer_aspect);
  return 0;
}

namespace {

// Walks one slice of the job. Edge 1 enters a node and edge 0 leaves it; the walk is over once the
// walker stands at the start node on edge 0. While skip is nonzero it counts the open elements of
// an undrawn subtree, so nodes are made again only after the element that began it has been left.
int RunJobWalk(SvgView* view, SvgDeadline* deadline, SvgBuildJob* job, SvgParseTally* tally) {
  SvgDocument* document = job->document;
  Builder b{view, view->tree, job, document, tally};
  int result = 0;
  while (!Coll_TreeWalkIsAt(&job->walker, job->start, 0)) {
    if (job->stop) return 0;
    // The parser is still at the very place the walker has reached, so what follows is not known
    // yet. The test comes before the step, which leaves the walker in place for the next call to
    // try again.
    CellRef parse_node = document->tree.parseNode;
    if (parse_node != 0 && job->walker.started && job->walker.node == parse_node &&
        job->walker.edge == uint16_t(document->tree.parseEdge))
      return SVG_LATER;
    CellRef node;
    int edge;
    Coll_TreeWalkNext(&job->walker, &document->tree.store, &node, &edge);
    if (node == 0) break;
    int32_t category = Svg_NodeCategory(document, node);
    if (category == SVG_CATEGORY_DOCUMENT) {
      if (edge == 1) {
        CellRef made = DocumentNodeFor(view->tree, document, job->parent);
        if (made == 0) return SVG_NO_MEMORY;
        Svg_NodeInvalidate(view->tree, made);
        job->parent = made;
        job->current = made;
      } else if (job->parent != job->top) {
        // Leaves the document node made on entry, but never goes above the render node the job was
        // given.
        job->parent = Coll_TreeLinks(&view->tree->store, job->parent)->parent;
      }
    } else if (category == SVG_CATEGORY_CHARACTERS) {
      if (edge == 1 && job->skip == 0) result = CharacterData(&b, node);
    } else if (Svg_ElementAt(document, node) != nullptr) {
      int32_t id = Svg_NodeElementId(document, node);
      if (edge == 1) {
        ++job->depth;
        if (job->skip > 0) {
          job->skip++;
        } else {
          int32_t kind = Svg_BuildElementClass(document, node);
          if (kind == 1 || (kind == 3 && node != job->start) || job->depth > kSvgMaxBuildDepth) {
            job->skip = 1;
          } else {
            // Set before the element is entered, so that its children only raise and lower the
            // count: with skip at 1, a child makes it 2 on entry and 1 again when left.
            if (kind == 2) job->skip = 1;
            result = EnterElement(&b, node);
            if (result == SVG_ABSENT) {  // past the bound of nodes: not drawn
              job->skip = 1;
              result = 0;
            }
          }
        }
      } else {
        // Depth is lowered before the limit is tested, so this test is strict where the one on
        // entry is not. An element at depth kSvgMaxBuildDepth was built and now sees one less, so
        // it counts as handled; one level deeper sees the limit itself and does not.
        --job->depth;
        bool skipped = true;
        // At 2 or more a descendant of the skipped element is being left. At 1 it is that element
        // itself, and its class is worked out again to tell one that was entered from one that was
        // passed over.
        if (job->skip >= 2) {
          job->skip--;
        } else {
          int32_t kind = Svg_BuildElementClass(document, node);
          bool handled = (kind == 0 || kind == 2 || (kind == 3 && node == job->start)) &&
                         job->depth < kSvgMaxBuildDepth;
          job->skip = 0;
          skipped = !handled;
        }
        // Gradients and fonts inside undrawn subtrees are still made, since paints and text
        // elsewhere may refer to them.
        if (skipped && IsResource(id)) {
          result = LeaveElement(&b, node, true);
        } else if (!skipped) {
          result = LeaveElement(&b, node, false);
        }
      }
    } else {
      return SVG_FAILED;
    }
    // Reached, for example, by a use that contains itself. The document is marked, the error is
    // reported and stop keeps the job from walking on if it is run again.
    if (result == SVG_MALFORMED) {
      document->error = 1;
      Svg_ViewReportError(view, document, SVG_MALFORMED);
      job->stop = 1;
      return SVG_MALFORMED;
    }
    // The step that gave the result is already done and the walker stands past it, so a job
    // resumed after SVG_RUN_AGAIN does not repeat it.
    if (result != 0) return result;
    // Tested after a step, not before, so even a call with no time left makes some progress. A
    // walk that has just reached its end breaks out instead of returning, so the closing work
    // below is done at once.
    if (!Svg_DeadlineActive(deadline)) {
      if (Coll_TreeWalkIsAt(&job->walker, job->start, 0)) break;
      return SVG_OUT_OF_TIME;
    }
  }
  // Only a job for a whole document places an outer viewport; an element job for a use or a glyph
  // starts lower down and leaves it alone.
  if (job->start == document->tree.store.root) {
    CellRef viewport = 0;
    // The document node made for this job is the top's last child.
    CellRef document_node = Coll_TreeLastChild(&view->tree->store, job->top);
    if (document_node != 0) viewport = Svg_NodeFindViewport(view->tree, document_node);
    Svg_BuildApplyViewport(view, document, viewport);
  }
  return 0;
}

}  // namespace

// Each slice of a walk counts its own malformed and clamped values; the host
// hears of them (codes 3 and 4) whenever the slice ends.
int Svg_BuildJobRun(SvgView* view, SvgDeadline* deadline, SvgBuildJob* job) {
  // A nonzero answer from Svg_ViewNotify takes the place of the walk's own result, and the second
  // notice is sent only if the first returned 0.
  SvgParseTally tally{0, 0};
  int result = RunJobWalk(view, deadline, job, &tally);
  if (view->builds != nullptr) {
    view->builds->tally.malformed += tally.malformed;
    view->builds->tally.out_of_range += tally.out_of_range;
  }
  int posted = 0;
  if (tally.malformed > 0) posted = Svg_ViewNotify(view, job->document, SVG_NOTIFY_MALFORMED);
  if (posted == 0 && tally.out_of_range > 0)
    posted = Svg_ViewNotify(view, job->document, SVG_NOTIFY_OUT_OF_RANGE);
  return posted != 0 ? posted : result;
}

// Runs the front job until the list is empty, time runs out or a job fails. SVG_LATER and
// SVG_OUT_OF_TIME leave the job in the list with its walker position, so calling again continues
// it.
int Svg_BuildRunJobs(SvgView* view, SvgDeadline* deadline) {
  SvgBuildQueue* queue = view->builds;
  if (queue == nullptr) return SVG_ABSENT;
  while (queue->jobs.count > 0) {
    int32_t front = queue->jobs.count - 1;
    SvgBuildJob job;
    Coll_GrowArrayGet(&queue->jobs, front, &job);
    int result = Svg_BuildJobRun(view, deadline, &job);
    // Jobs queued at the front went above this one: its index holds.
    Coll_GrowArraySet(&queue->jobs, front, &job);
    // After a use has queued its referenced element, the next round finds that job in front and
    // runs it to its end before the walk that met the use is taken up again.
    if (result == SVG_RUN_AGAIN) continue;
    if (result == SVG_LATER || result == SVG_OUT_OF_TIME) return result;
    // A failed job is removed as well, before its error is returned, so the next call starts with
    // the job after it.
    RemoveAt(queue, front);
    if (job.start == job.document->tree.store.root && !job.document->attached &&
        queue->building > 0)
      queue->building--;
    if (result != 0) return result;
    // Running out of time after the last job is not reported, since nothing is left to do.
    if (!Svg_DeadlineActive(deadline) && queue->jobs.count > 0) return SVG_OUT_OF_TIME;
  }
  return 0;
}

// Empties the element's renderings but keeps the nodes themselves linked to the anchor, so callers
// can fill them again. The old rectangle must join the damage before the children go. It is
// shifted by the pan into view coordinates: a left edge of 120 with pan_x 100 lands at 20.
void Svg_ViewDamageElement(SvgView* view, SvgDocument* document, CellRef element) {
  SvgElement* payload = Svg_ElementAt(document, element);
  if (payload == nullptr) return;
  auto anchor = static_cast<CellRef>(payload->dom.renderRecord);
  SvgRenderTree* tree = view->tree;
  if (anchor != 0 && Svg_RenderNodeKind(tree, anchor) == SVG_NODE_ANCHOR) {
    for (CellRef node = Svg_AnchorFirst(tree, anchor); node != 0;
         node = Svg_NodeNextOfElement(tree, node)) {
      Rect rect = Svg_TreeNode(tree, node)->rect;
      Rect_Offset(&rect, -view->pan_x, -view->pan_y);
      Rect joined;
      Rect_Union(&view->damage, &rect, &joined);
      view->damage = joined;
      // Takes the first child again each time, as the one just freed can no longer be asked for
      // its neighbour.
      while (CellRef child = Coll_TreeLinks(&tree->store, node)->first_child)
        Svg_NodeFree(tree, child);
      Svg_NodeClearUnchanged(tree, node, SVG_UNCHANGED_ALL);
      Svg_NodeInvalidate(tree, node);
    }
  }
  SvgReferenceElement* ref = ReferenceAt(document, element);
  int32_t id = Svg_NodeElementId(document, element);
  // Forgets the earlier reference, so a caller that wants another state must set it after this
  // call.
  if (id == SVG_EL_IMAGE || id == SVG_EL_USE) ref->state = SVG_REF_NONE;
}

namespace {

// Order matters: the old renderings are emptied first, which also resets the state, and only then
// are the new state and content stored. A box that cannot be read marks the reference as failed,
// and EnterElement then builds nothing for it.
int AttachTo(SvgView* view, SvgDocument* document, CellRef element, int32_t state, void* content) {
  Svg_ViewDamageElement(view, document, element);
  SvgBoxGeom box;
  int result = Svg_GetCurrentBox(document, element, &box);
  if (result != 0) {
    ReferenceAt(document, element)->state = SVG_REF_FAILED;
    if (result == SVG_MALFORMED) {
      Svg_ViewReportError(view, document, SVG_MALFORMED);
    }
    return result;
  }
  SvgReferenceElement* ref = ReferenceAt(document, element);
  ref->state = state;
  ref->content = content;
  if (state == SVG_REF_DOCUMENT) {
    auto* referenced = static_cast<SvgDocument*>(content);
    // The image's box becomes the outer box of the referenced document. It is stored before the
    // document jobs are queued and reaches the viewport through Svg_BuildApplyViewport when such a
    // job ends.
    referenced->outer_x = box.x;
    referenced->outer_y = box.y;
    referenced->outer_width = box.width;
    referenced->outer_height = box.height;
    int32_t offset, length;
    if (Svg_FindAttr(document, element, SVG_AT_PRESERVEASPECTRATIO, &offset, &length)) {
      // The image's own preserveAspectRatio places the referenced drawing.
      SvgViewportAttrs attrs;
      if (Svg_ReadViewportAttrs(document, element, &attrs, nullptr) == 0)
        referenced->outer_aspect = attrs.aspect;
    }
  }
  auto anchor = static_cast<CellRef>(Svg_ElementAt(document, element)->dom.renderRecord);
  // No rendering exists to be filled, which is no error; state and content stay on the element.
  if (anchor == 0 || Svg_RenderNodeKind(view->tree, anchor) != SVG_NODE_ANCHOR) return 0;
  Builder b{view, view->tree, nullptr, document, nullptr};
  // An image inside a subtree that several uses instantiate has several renderings, and each gets
  // its own job or image drawable.
  for (CellRef node = Svg_AnchorFirst(view->tree, anchor); node != 0;
       node = Svg_NodeNextOfElement(view->tree, node)) {
    result = state == SVG_REF_DOCUMENT
                 ? Svg_ViewQueueDocumentJob(view, static_cast<SvgDocument*>(content), node)
                 : AddImageNode(&b, element, node, static_cast<MemHandle>(content));
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

int Svg_ViewAttachDocument(SvgView* view, SvgDocument* document, CellRef element,
                           SvgDocument* referenced) {
  return AttachTo(view, document, element, SVG_REF_DOCUMENT, referenced);
}

int Svg_ViewAttachImage(SvgView* view, SvgDocument* document, CellRef element, MemHandle image) {
  return AttachTo(view, document, element, SVG_REF_IMAGE, image);
}

// Makes an image or a use anew after its reference changed. The existing nodes stay in place and
// are only refilled, so their position in the tree is kept.
int Svg_BuildRebuildElement(SvgView* view, SvgDocument* document, CellRef element) {
  Svg_ViewDamageElement(view, document, element);
  auto anchor = static_cast<CellRef>(Svg_ElementAt(document, element)->dom.renderRecord);
  if (anchor == 0 || Svg_RenderNodeKind(view->tree, anchor) != SVG_NODE_ANCHOR) return 0;
  int32_t id = Svg_NodeElementId(document, element);
  if (id == SVG_EL_IMAGE) {
    // The emptied renderings wait for the new resource.
    if (Svg_ViewRequestResource(view, document, element) == 0)
      ReferenceAt(document, element)->state = SVG_REF_REQUESTED;
    return 0;
  }
  if (id != SVG_EL_USE) return 0;
  for (CellRef node = Svg_AnchorFirst(view->tree, anchor); node != 0;
       node = Svg_NodeNextOfElement(view->tree, node)) {
    int result = ResolveUse(view, view->tree, document, element, node);
    // SVG_RUN_AGAIN only says that a job was queued. There is no walk here to give way, so the
    // loop goes on to the next rendering, and the instances appear once Svg_BuildRunJobs has run.
    if (result != 0 && result != SVG_RUN_AGAIN) return result;
  }
  return 0;
}
