// Typed getters over a declaration block: each reads one property (or a few)
// through an open DeclIterator and answers the store's defaults, or a fixed
// value, when the block has no record of it.
//
// Does not: compute values (percentages, em sizes and font steps come back as
// stored, with their units), inherit, or allocate. A keyword where a getter
// wants a number (auto, none, normal) answers what the getter gives for an
// absent property unless the getter says otherwise.
#pragma once

#include <cstdint>

#include "style/decl_block.h"

// Any property. Absent: 0 (and the outputs untouched), except Css_GetLength,
// which answers keyword auto.
int Css_GetKeyword(const DeclIterator* iter, int32_t id, uint8_t* keyword);
int Css_GetNumber(const DeclIterator* iter, int32_t id, int32_t* value, uint8_t* unit);
int Css_GetValue(const DeclIterator* iter, int32_t id, uint8_t* keyword, int32_t* value,
                 uint8_t* unit);
int Css_GetValueWord(const DeclIterator* iter, int32_t id, uint32_t* value);
int Css_IsInherit(const DeclIterator* iter, int32_t id);
int Css_GetLength(const DeclIterator* iter, int32_t id, uint8_t* keyword, int32_t* value,
                  uint8_t* unit);

// Keywords (CssValueCode).
uint8_t Css_GetDisplay(const DeclIterator* iter);
uint8_t Css_GetDisplayAndFlags(const DeclIterator* iter, uint8_t* flags);
uint8_t Css_GetFloat(const DeclIterator* iter);
uint8_t Css_GetPosition(const DeclIterator* iter);
uint8_t Css_GetClear(const DeclIterator* iter);
uint8_t Css_GetOverflow(const DeclIterator* iter);
uint8_t Css_GetVisibility(const DeclIterator* iter);
uint8_t Css_GetBackgroundRepeat(const DeclIterator* iter);
uint8_t Css_GetBackgroundAttachment(const DeclIterator* iter);
uint8_t Css_GetBorderCollapse(const DeclIterator* iter);
uint8_t Css_GetEmptyCells(const DeclIterator* iter);
uint8_t Css_GetCaptionSide(const DeclIterator* iter);
uint8_t Css_GetTextAlign(const DeclIterator* iter);
uint8_t Css_GetWhiteSpace(const DeclIterator* iter);
uint8_t Css_GetVerticalAlign(const DeclIterator* iter, int32_t* value, uint8_t* unit);
uint8_t Css_GetCellVerticalAlign(const DeclIterator* iter);
uint8_t Css_GetListStyleType(const DeclIterator* iter);
uint8_t Css_GetListStylePosition(const DeclIterator* iter);
uint8_t Css_GetInputRequired(const DeclIterator* iter);
uint8_t Css_GetMarqueeStyle(const DeclIterator* iter);
uint8_t Css_GetMarqueeDir(const DeclIterator* iter);
uint8_t Css_GetDirection(const DeclIterator* iter);
uint8_t Css_GetUnicodeBidi(const DeclIterator* iter);

// Sizes and offsets: the value, with its unit where asked.
int32_t Css_GetWidth(const DeclIterator* iter, uint8_t* unit);      // -1 absent or auto
int32_t Css_GetHeight(const DeclIterator* iter, uint8_t* unit);     // -1 absent or auto
int32_t Css_GetMaxWidth(const DeclIterator* iter, uint8_t* unit);   // 0x7FFFFFFF absent or none
int32_t Css_GetMaxHeight(const DeclIterator* iter, uint8_t* unit);  // 0x7FFFFFFF absent or none
int32_t Css_GetMinWidth(const DeclIterator* iter, uint8_t* unit);   // 0 absent or none
int32_t Css_GetMinHeight(const DeclIterator* iter, uint8_t* unit);  // 0 absent or none
int32_t Css_GetLeft(const DeclIterator* iter, uint8_t* unit);       // 0 absent or auto
int32_t Css_GetTop(const DeclIterator* iter, uint8_t* unit);        // 0 absent or auto
int32_t Css_GetZIndex(const DeclIterator* iter);                    // 0 absent or auto
int32_t Css_GetTextIndent(const DeclIterator* iter, uint8_t* unit);
int32_t Css_GetBackgroundPosition(const DeclIterator* iter, int which, uint8_t* unit);
void Css_GetBorderSpacing(const DeclIterator* iter, int32_t* horizontal, int32_t* vertical);
void Css_GetLineHeight(const DeclIterator* iter, int32_t* absolute, int32_t* percent);
int32_t Css_GetMarqueeLoop(const DeclIterator* iter);  // -1 infinite
// speeds: the engine settings' fast, normal and slow marquee speeds.
int32_t Css_GetMarqueeSpeed(const DeclIterator* iter, const int32_t speeds[3]);
int32_t Css_GetLetterSpacing(const DeclIterator* iter);
int32_t Css_GetWordSpacing(const DeclIterator* iter);

// Colours, bits, borders.
uint32_t Css_GetColor(const DeclIterator* iter);
uint32_t Css_GetBackgroundColor(const DeclIterator* iter);
uint32_t Css_GetTextDecoration(const DeclIterator* iter);
void Css_GetBorderColors(const DeclIterator* iter, uint32_t colors[4]);
void Css_GetBorderStyles(const DeclIterator* iter, uint8_t styles[4]);
void Css_GetBorderWidths(const DeclIterator* iter, int32_t widths[4]);
// frame: 8 top, 16 right, 32 bottom, 64 left; with 2 (top and bottom) or 4
// (right and left) a side starts as a 1-pixel inset border.
void Css_GetBorderWidthsFramed(const DeclIterator* iter, uint32_t frame, int32_t widths[4],
                               uint8_t styles[4]);

// Texts and URLs (StrAtoms owned by the block; null when absent or none).
StrAtom Css_GetBackgroundImage(const DeclIterator* iter);
StrAtom Css_GetListStyleImage(const DeclIterator* iter);
StrAtom Css_GetContent(const DeclIterator* iter);
int Css_GetShortcutKey(const DeclIterator* iter, StrAtom* text);
int Css_GetInputFormat(const DeclIterator* iter, StrAtom* text);

// Fonts.
void Css_GetFont(const DeclIterator* iter, StrAtom* family, CssFontRecord* font);
void Css_GetDefaultFont(const DeclStore* store, StrAtom* family, CssFontRecord* font);
