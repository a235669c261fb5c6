// The text line formatting reads in a running page: the bytes of the
// document tree's text store (the render tree's document), locked for one
// formatting call, in the charset the store was written in, and the page
// font each text run's element names, measured through the page fonts'
// text measurement with that charset's length rule.
//
// Does not: choose fonts (style assignment stored the font in the text
// style), or keep a font past the call that locked the text.
#pragma once

#include "style/layout/inline_format.h"

// The source for every render tree: no document, no lines.
const InlineTextSource* Lay_DocumentTextSource();

// The page line font of a text run (null: the run's element names no page
// font, or no memory was left for it), valid until the text is unlocked. For painting and hit testing,
// which measure text the way its lines were broken.
const lay::LineFont* Lay_RunLineFont(RenderTree* tree, CellRef run);
