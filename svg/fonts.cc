/*
 * Keeps SVG fonts as records in the render tree's store and answers the questions text layout asks
 * of them. A face is created first, glyphs and kerning pairs are then appended to its two lists,
 * and Svg_FontFaceFree takes all of it down. Lookups find a face by document, family and style,
 * then a glyph or pair by comparing character bytes, and the metrics functions scale font units by
 * size over units per em. Records are named by CellRef; their addresses are fetched anew after
 * allocations, since the store may move them.
 */
#include "svg/fonts.h"

#include <cstddef>
#include <cstring>

#include "base/tree_store.h"
#include "svg/raster/fixed.h"

namespace {

// The address is good only until the store next allocates, so hold the CellRef across allocations
// and call this again.
template <typename T>
T* At(SvgRenderTree* tree, CellRef record) {
  return static_cast<T*>(Svg_TreeRecord(tree, record));
}

TreeLinks* LinksOf(SvgRenderTree* tree, CellRef record) {
  return Coll_TreeLinks(&tree->store, record);
}

// Appends a zeroed record of the kind to the list head at *head (made on
// first use; head_word is the offset of the head word in the face).
CellRef AppendToList(SvgRenderTree* tree, CellRef face, size_t head_word, int32_t size) {
  // The head word lies inside the face's record, so its address is worked out at each use instead
  // of being kept across the allocations below.
  auto head_of = [&]() {
    return reinterpret_cast<CellRef*>(reinterpret_cast<uint8_t*>(At<SvgFontFaceRecord>(tree, face)) +
                                      head_word);
  };
  if (*head_of() == 0) {
    CellRef head = Coll_TreeNewNodeZeroed(&tree->store, 4);
    if (head == 0) return 0;
    *head_of() = head;
  }
  CellRef record = Coll_TreeNewNodeZeroed(&tree->store, size);
  if (record == 0) return 0;
  Coll_TreeInsertBefore(&tree->store, *head_of(), 0, record);
  return record;
}

// The next item of a comma-separated family list, trimmed of white space
// and quotes; false at the end.
bool NextFamily(const char* text, int32_t length, int32_t* pos, const char** out,
                int32_t* out_length) {
  // After the last item *pos is length + 1, so an empty text still gives one empty item, and "a,"
  // gives "a" and then an empty one.
  if (*pos > length) return false;
  int32_t start = *pos, end = start;
  while (end < length && text[end] != ',') ++end;
  *pos = end + 1;
  auto trimmed = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\'' || c == '"';
  };
  while (start < end && trimmed(text[start])) ++start;
  while (end > start && trimmed(text[end - 1])) --end;
  *out = text + start;
  *out_length = end - start;
  return true;
}

bool FamiliesMeet(const char* requested, int32_t requested_length, const char* offered,
                  int32_t offered_length) {
  // Each requested name is compared with each offered one, byte for byte and with case; one common
  // name is enough, and the order of the lists has no influence.
  int32_t i = 0;
  const char* a;
  int32_t a_length;
  while (NextFamily(requested, requested_length, &i, &a, &a_length)) {
    int32_t j = 0;
    const char* b;
    int32_t b_length;
    while (NextFamily(offered, offered_length, &j, &b, &b_length)) {
      if (a_length == b_length && std::memcmp(a, b, size_t(a_length)) == 0) return true;
    }
  }
  return false;
}

bool SpanEquals(const char* text, const SvgTextSpan& span, const char* bytes, int32_t length) {
  return span.offset >= 0 && span.length == length &&
         std::memcmp(text + span.offset, bytes, size_t(length)) == 0;
}

// a x b / c truncated, c > 0; the low 32 bits of the quotient.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  return static_cast<int32_t>(static_cast<uint32_t>(int64_t{a} * b / c));
}

}  // namespace

SvgFontFaceRecord* Svg_FontFaceAt(SvgRenderTree* tree, CellRef face) {
  return At<SvgFontFaceRecord>(tree, face);
}

CellRef Svg_TreeNewFontFace(SvgRenderTree* tree, const SvgFontAttrs* font,
                            const SvgFontFaceAttrs* face, GeoPath* path, MemHandle text) {
  // The record is not linked into any list yet. Both attribute sets are copied, while text and
  // path are kept as pointers, which Svg_FontMatch compares to recognise the document; zeroed
  // memory leaves both lists empty.
  CellRef record = Coll_TreeNewNodeZeroed(&tree->store, int32_t(sizeof(SvgFontFaceRecord)));
  if (record == 0) return 0;
  SvgFontFaceRecord* r = At<SvgFontFaceRecord>(tree, record);
  r->kind = SVG_NODE_FONT_FACE;
  r->font = *font;
  r->face = *face;
  r->text = text;
  r->path = path;
  return record;
}

CellRef Svg_TreeAddFontFace(SvgRenderTree* tree, const SvgFontAttrs* font,
                            const SvgFontFaceAttrs* face, GeoPath* path, MemHandle text) {
  CellRef record = Svg_TreeNewFontFace(tree, font, face, path, text);
  if (record != 0) Coll_TreeInsertBefore(&tree->store, tree->fonts, 0, record);
  return record;
}

CellRef Svg_FontAddGlyph(SvgRenderTree* tree, CellRef face, const SvgGlyphAttrs* attrs,
                         CellRef content) {
  CellRef record = AppendToList(tree, face, offsetof(SvgFontFaceRecord, glyphs),
                                int32_t(sizeof(SvgGlyphRecord)));
  if (record == 0) return 0;
  SvgGlyphRecord* glyph = At<SvgGlyphRecord>(tree, record);
  glyph->kind = SVG_NODE_GLYPH;
  glyph->attrs = *attrs;
  // From here the content subtree belongs to the face and is freed with it; when no record could
  // be made, it stays with the caller.
  glyph->content = content;
  return record;
}

CellRef Svg_FontAddKerning(SvgRenderTree* tree, CellRef face, const SvgKernAttrs* attrs) {
  CellRef record = AppendToList(tree, face, offsetof(SvgFontFaceRecord, kerning),
                                int32_t(sizeof(SvgKerningRecord)));
  if (record == 0) return 0;
  SvgKerningRecord* pair = At<SvgKerningRecord>(tree, record);
  pair->kind = SVG_NODE_KERNING;
  pair->attrs = *attrs;
  return record;
}

void Svg_FontFaceFree(SvgRenderTree* tree, CellRef face) {
  // Glyph contents are subtrees of their own, reached from the face only through the glyph
  // records, so they must be freed before the list that names them.
  CellRef glyphs = Svg_FontFaceAt(tree, face)->glyphs;
  if (glyphs != 0) {
    for (CellRef g = LinksOf(tree, glyphs)->first_child; g != 0; g = LinksOf(tree, g)->next) {
      CellRef content = At<SvgGlyphRecord>(tree, g)->content;
      if (content != 0) Svg_NodeFree(tree, content);
    }
    Coll_TreeFreeSubtree(&tree->store, glyphs);
  }
  CellRef kerning = Svg_FontFaceAt(tree, face)->kerning;
  if (kerning != 0) Coll_TreeFreeSubtree(&tree->store, kerning);
  Coll_TreeFreeSubtree(&tree->store, face);
}

CellRef Svg_FontMatch(SvgRenderTree* tree, const SvgDocumentPair* document, const char* family,
                      int32_t family_length, Fx8 size, Fx8, uint8_t stretch, uint8_t style,
                      uint8_t variant, uint8_t weight) {
  CellRef best = 0;
  // Starting below 0 lets a face match on family alone, with score 0.
  int32_t best_score = -1;
  for (CellRef f = LinksOf(tree, tree->fonts)->first_child; f != 0; f = LinksOf(tree, f)->next) {
    const SvgFontFaceRecord* face = Svg_FontFaceAt(tree, f);
    if (face->text != document->text || face->path != document->path) continue;
    if (face->face.family.offset < 0 || face->text == nullptr) continue;
    const char* offered = static_cast<const char*>(*face->text) + face->face.family.offset;
    if (!FamiliesMeet(family, family_length, offered, face->face.family.length)) continue;
    // Each weight exceeds the sum of those after it, so style outranks everything else: a face
    // matching in style alone scores 16, one matching in all but style 8 + 4 + 2 + 1 = 15.
    int32_t score = (face->face.style == style ? 16 : 0) + (face->face.variant == variant ? 8 : 0) +
                    (face->face.weight == weight ? 4 : 0) + (face->face.stretch == stretch ? 2 : 0) +
                    (face->face.size == size ? 1 : 0);
    // Strictly greater, so among equals the face that comes first in the list wins.
    if (score > best_score) {
      best = f;
      best_score = score;
    }
  }
  return best;
}

CellRef Svg_FontMatchForNode(SvgRenderTree* tree, const SvgDocumentPair* document,
                             const SvgPropertySet* set) {
  SvgFontProps font;
  Svg_PropertyGroupRead(set, &tree->store, SVG_GROUP_FONT, &font);
  if (font.family == 0 || LinksOf(tree, tree->fonts)->first_child == 0) return 0;
  // The family bytes are copied: matching allocates nothing, but the
  // string's record must not be read through a stale address either.
  const auto* record = At<int32_t>(tree, font.family);
  // A string record starts with an int32 length and its bytes follow. A family list too long for
  // the buffer is treated as no match rather than cut.
  int32_t length = *record;
  if (length <= 0 || length > 1024) return 0;
  char family[1024];
  std::memcpy(family, record + 1, size_t(length));
  return Svg_FontMatch(tree, document, family, length, font.size, font.size_adjust, font.stretch,
                       font.style, font.variant, font.weight);
}

CellRef Svg_FontFindGlyph(SvgRenderTree* tree, CellRef face, const char* bytes, int32_t length) {
  const SvgFontFaceRecord* f = Svg_FontFaceAt(tree, face);
  if (f->glyphs == 0 || f->text == nullptr) return 0;
  const char* text = static_cast<const char*>(*f->text);
  CellRef missing = 0;
  for (CellRef g = LinksOf(tree, f->glyphs)->first_child; g != 0; g = LinksOf(tree, g)->next) {
    const SvgGlyphRecord* glyph = At<SvgGlyphRecord>(tree, g);
    if (glyph->attrs.unicode.offset < 0 || glyph->attrs.unicode.length == 0) {
      // The first glyph without characters serves as the missing glyph, but the search goes on,
      // since a later one may match exactly.
      if (missing == 0) missing = g;
    } else if (SpanEquals(text, glyph->attrs.unicode, bytes, length)) {
      return g;
    }
  }
  return missing;
}

void Svg_GlyphAdvance(const SvgFontFaceRecord* face, const SvgGlyphRecord* glyph, Fx8 size,
                      Fx8* out) {
  Fx8 upm = face->face.units_per_em;
  Fx8 advance;
  // A negative advance means not given. The glyph's own comes first, then the font's, then a full
  // em. At size 12.0 with 1000 units per em, an advance of 500 gives 3072 * 128000 / 256000 =
  // 1536, which is 6.0.
  if (glyph != nullptr && glyph->attrs.horiz_adv_x >= 0) {
    advance = glyph->attrs.horiz_adv_x;
  } else {
    advance = face->font.horiz_adv_x;
    if (advance < 0) advance = upm < 0 ? 0 : upm;
  }
  *out = upm <= 0 ? size : MulDiv(size, advance, upm);
}

void Svg_GlyphMatrix(const SvgFontFaceRecord* face, Fx8 size, Fx8 x, Fx8 y, Fx8 rotate,
                     GeoMatrix* out) {
  // Applied first to last: origin shift, scale by s with y flipped,
  // placement at (x, y), rotation about the placement. s is kept in Fx16:
  // font sizes over thousands of units per em are small fractions.
  Fx8 upm = face->face.units_per_em;
  // At size 12.0 and 1000 units per em this is 786 in Fx16, about 0.012; Fx8 would keep only 3 /
  // 256.
  Fx16 s = upm <= 0 ? 0 : MulDiv(size, 65536, upm);
  // Coordinates keep their low 32 bits, as every fixed-point step does.
  Fx16 tx = Fx_AddWrap(Fx_NegWrap(MulDiv(face->font.horiz_origin_x, s, 256)), Fx_MulWrap(x, 256));
  // The origin's y is added, not subtracted as for x, because the glyph's y axis is flipped.
  Fx16 ty = Fx_AddWrap(MulDiv(face->font.horiz_origin_y, s, 256), Fx_MulWrap(y, 256));
  GeoMatrix m = {s, 0, tx, 0, Fx_NegWrap(s), ty};
  if (rotate != 0) {
    GeoMatrix turn;
    Geo_MatrixRotateAbout(&turn, rotate, x, y);
    Geo_MatrixMultiply(&m, &turn, &m);
  }
  *out = m;
}

CellRef Svg_FontFindKerning(SvgRenderTree* tree, CellRef face, const char* text,
                            const SvgTextSpan* first, const SvgTextSpan* second) {
  const SvgFontFaceRecord* f = Svg_FontFaceAt(tree, face);
  if (f->kerning == 0 || f->text == nullptr) return 0;
  const char* face_text = static_cast<const char*>(*f->text);
  for (CellRef k = LinksOf(tree, f->kerning)->first_child; k != 0; k = LinksOf(tree, k)->next) {
    const SvgKerningRecord* pair = At<SvgKerningRecord>(tree, k);
    if (SpanEquals(face_text, pair->attrs.u1, text + first->offset, first->length) &&
        SpanEquals(face_text, pair->attrs.u2, text + second->offset, second->length))
      return k;
  }
  return 0;
}

Fx8 Svg_KernAdjust(SvgRenderTree* tree, CellRef face, Fx8 size, const char* text,
                   const SvgTextSpan* first, const SvgTextSpan* second) {
  Fx8 upm = Svg_FontFaceAt(tree, face)->face.units_per_em;
  if (upm <= 0) return 0;
  CellRef pair = Svg_FontFindKerning(tree, face, text, first, second);
  if (pair == 0) return 0;
  // At size 12.0 with 1000 units per em, a k of 100 gives 3072 * 25600 / 256000 = 307, about 1.2.
  return MulDiv(size, At<SvgKerningRecord>(tree, pair)->attrs.k, upm);
}

void Svg_GlyphInheritProperties(SvgRenderTree* tree, CellRef content, CellRef text_node) {
  // The old set is released through a copy, and until the assignment below the node still holds
  // stale references, so nothing may read its properties in between.
  SvgPropertySet own = Svg_TreeNode(tree, content)->properties;
  Svg_PropertiesFree(&own, &tree->store);
  SvgPropertySet shared;
  Svg_PropertiesShare(&shared, &tree->store, &Svg_TreeNode(tree, text_node)->properties);
  shared.changed = SVG_GROUPS_ALL;
  Svg_TreeNode(tree, content)->properties = shared;
  Svg_NodeClearUnchanged(tree, content, SVG_UNCHANGED_STYLE);
}
