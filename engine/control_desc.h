// The description an element handler fills to create or update a form
// control, and its initialisation. The records it describes belong to the
// forms above the engine; the engine only clears a description and sets
// the words every description starts with, so that element handlers of any
// vocabulary start from the same defaults.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"

// What an element start handler fills to create or update a control. Texts
// are spans the constructors copy from.
struct FormText {
  const char* bytes;  // null: absent
  int32_t length;
};
struct ControlDesc {
  intptr_t node;
  CellRef form;           // FormRecord, 0: the default form
  CellRef select;         // options and groups
  CellRef group;          // options and groups
  CellRef insert_before;  // 0: at the end
  int32_t kind;
  int32_t charset;
  FormText accept;
  FormText name;
  FormText value;
  int32_t size;        // size or wrap mode
  int32_t max_length;  // -1 none
  int32_t disabled;
  int32_t read_only;
  int32_t access_key;
  int32_t tab_index;
  int32_t checked;
  int32_t selected;  // options
  int32_t rows;
  int32_t cols;
  FormText src;
  int32_t multiple;
  FormText label;
  FormText option_text;
  FormText alt;
  intptr_t font;        // filled by the box code
  intptr_t style_word;  // second style word
  FormText mask;
  int32_t required;
  uint32_t text_colour;
  uint32_t background;  // 0xFF000000 none
  int32_t direction;
  int32_t bidi;
};

// Clears a description and sets its kind, its owner (the element's node),
// the maximum length to -1 (none) and the background colour to none.
void Page_InitControlDesc(ControlDesc* desc, int32_t kind, intptr_t owner);
