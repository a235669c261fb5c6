// SVG fonts in the render tree: a font element becomes a font face record
// (its font and font-face attributes, the defining document, its glyphs and
// kerning pairs), each glyph with a small render subtree made from its
// outline. Text laid out in an SVG font finds its face by family and style,
// its glyphs by character (falling back to the missing glyph), advances by
// the glyph's metrics scaled by the font size and kerns against the next
// character.
//
// Does not: lay out or paint glyph content (svg/update.h and svg/paint.h
// do, under the matrix made here), or serve a document another document's
// fonts: a face matches only text of the document that defined it.
//
// Results: creations answer the record or 0 when out of memory.
#pragma once

#include <cstdint>

#include "svg/font_records.h"
#include "svg/render_tree.h"

// The document a face belongs to: its character data and geometry store.
struct SvgDocumentPair {
  MemHandle text;
  GeoPath* path;
};

struct SvgFontFaceRecord {  // SVG_NODE_FONT_FACE
  int32_t kind;
  SvgFontAttrs font;
  SvgFontFaceAttrs face;
  MemHandle text;  // the defining document's character data
  GeoPath* path;   // and its geometry store
  CellRef glyphs;   // list head, 0 until the first glyph
  CellRef kerning;  // list head, 0 until the first pair
};
struct SvgGlyphRecord {  // SVG_NODE_GLYPH
  int32_t kind;
  SvgGlyphAttrs attrs;
  CellRef content;  // the root of the glyph's own render subtree, 0 none
};
struct SvgKerningRecord {  // SVG_NODE_KERNING
  int32_t kind;
  SvgKernAttrs attrs;
};

CellRef Svg_TreeNewFontFace(SvgRenderTree* tree, const SvgFontAttrs* font,
                            const SvgFontFaceAttrs* face, GeoPath* path, MemHandle text);
// The same, appended to the tree's font list.
CellRef Svg_TreeAddFontFace(SvgRenderTree* tree, const SvgFontAttrs* font,
                            const SvgFontFaceAttrs* face, GeoPath* path, MemHandle text);
CellRef Svg_FontAddGlyph(SvgRenderTree* tree, CellRef face, const SvgGlyphAttrs* attrs,
                         CellRef content);
CellRef Svg_FontAddKerning(SvgRenderTree* tree, CellRef face, const SvgKernAttrs* attrs);
// Frees a face with its glyphs, their content subtrees and its kerning pairs.
void Svg_FontFaceFree(SvgRenderTree* tree, CellRef face);
SvgFontFaceRecord* Svg_FontFaceAt(SvgRenderTree* tree, CellRef face);  // unlocked

// The best face for the request, 0 when no family matches.
CellRef Svg_FontMatch(SvgRenderTree* tree, const SvgDocumentPair* document, const char* family,
                      int32_t family_length, Fx8 size, Fx8 size_adjust, uint8_t stretch,
                      uint8_t style, uint8_t variant, uint8_t weight);
CellRef Svg_FontMatchForNode(SvgRenderTree* tree, const SvgDocumentPair* document,
                             const SvgPropertySet* set);

// The glyph for the character's bytes, else the missing glyph, else 0.
CellRef Svg_FontFindGlyph(SvgRenderTree* tree, CellRef face, const char* bytes, int32_t length);
void Svg_GlyphAdvance(const SvgFontFaceRecord* face, const SvgGlyphRecord* glyph, Fx8 size,
                      Fx8* out);
void Svg_GlyphMatrix(const SvgFontFaceRecord* face, Fx8 size, Fx8 x, Fx8 y, Fx8 rotate,
                     GeoMatrix* out);
// Spans are {offset, length} of the face's character data.
CellRef Svg_FontFindKerning(SvgRenderTree* tree, CellRef face, const char* text,
                            const SvgTextSpan* first, const SvgTextSpan* second);
// The pair's k scaled by the font size; 0 without a pair or units-per-em.
Fx8 Svg_KernAdjust(SvgRenderTree* tree, CellRef face, Fx8 size, const char* text,
                   const SvgTextSpan* first, const SvgTextSpan* second);

// The glyph content keeps nothing of its own: everything comes from the
// text's drawable node.
void Svg_GlyphInheritProperties(SvgRenderTree* tree, CellRef content, CellRef text_node);
