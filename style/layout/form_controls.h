// Form-control boxes: an INPUT, BUTTON, TEXTAREA or SELECT is laid out as a
// box that stands for the host's native control (an image input as an image
// box), placed like other replaced content by its placement code; OPTION and
// OPTGROUP get an element record without boxes that points at their
// select's box. Attaching a control to its box gives it a native control,
// or, when it has one, pushes its colours and font again and asks its
// preferred size anew; the box then keeps the size the control reports.
//
// Does not: keep the control records (the forms do, reached through
// LayFormControlOps, which they install; without it controls get boxes of
// size 0 and no native control), read element attributes (the element
// handlers fill the ControlDesc), or draw anything (painting moves and shows
// the native window).
//
// Results: 1 done (also when nothing is built), 0 out of memory.
#pragma once

#include <cstdint>

#include "engine/control_desc.h"
#include "markup/render/render_tree.h"

struct LayoutCursor;

// Layout classes of form controls and their parts.
enum : uint8_t {
  LC_CONTROL_INLINE = 25,  // 25-28: form control inline, floating, positioned, block
  LC_CONTROL_FLOAT = 26,
  LC_CONTROL_POSITIONED = 27,
  LC_CONTROL_BLOCK = 28,
  LC_IMAGE_INPUT_INLINE = 29,  // 29-32: image input inline, floating, positioned, block
  LC_IMAGE_INPUT_FLOAT = 30,
  LC_IMAGE_INPUT_POSITIONED = 31,
  LC_IMAGE_INPUT_BLOCK = 32,
  LC_OPTION = 40,        // a record without boxes; word 1 is its select's box
  LC_OPTION_GROUP = 41,  // the same for an option group
};

// Word 10 of a form-control box: its control record.
enum : int { CONTROL_BOX_RECORD = 10 };

// Flags of the control record that boxing reads.
enum : uint32_t {
  LAY_CONTROL_HAS_NATIVE = 0x1,
};

// Page record flags an attached control's element gets.
enum : uint32_t {
  LAY_CONTROL_PAGE_NATIVE = 0x1,         // it has a native control
  LAY_CONTROL_PAGE_CONTROL = 0x8,        // a form control
  LAY_CONTROL_PAGE_IMAGE = 0x10,         // an image input
  LAY_CONTROL_PAGE_READ_ONLY = 0x20000,  // the page is read-only
};

enum : int32_t { LAY_CONTROL_HIDDEN_KIND = 7 };

// What boxing needs of the page's form records (named by CellRef in the
// page's form store). Installed by the forms.
struct LayFormControlOps {
  // The record's kind and flags word.
  int32_t (*kind)(RenderTree* tree, CellRef control);
  uint32_t (*flags)(RenderTree* tree, CellRef control);
  // Copies the form and the style words of the description into the record.
  void (*update_from_desc)(RenderTree* tree, const ControlDesc* desc, CellRef control);
  // A native control for the record (1 made); the record's box size takes its preferred size.
  int (*create_native)(RenderTree* tree, const ControlDesc* desc, CellRef control);
  // Pushes the colours (text, background) and the font to the native control.
  void (*push_style)(RenderTree* tree, CellRef control, uint32_t text_colour, uint32_t background,
                     intptr_t font);
  // Asks the native control's preferred size again: 1 when it changed.
  int (*query_size)(RenderTree* tree, CellRef control);
  // The size the control's box uses (px; 0 without a native control).
  void (*box_size)(RenderTree* tree, CellRef control, int32_t* width, int32_t* height);
  // Links a record into the store (options: under their select or group).
  int (*insert)(RenderTree* tree, CellRef control, const ControlDesc* desc, int is_new);
  // Sets a text of the control (mode bits: 1 current, 2 default, 4 push): 0, or -6.
  int (*set_text)(RenderTree* tree, CellRef control, const char* text, int32_t length,
                  int32_t mode);
  // 1 when the page is read-only.
  int (*page_read_only)(RenderTree* tree);
};
void Lay_InstallFormControlOps(const LayFormControlOps* ops);  // kept; null: none
const LayFormControlOps* Lay_FormControlOps();

// Boxes a control: the element record (*record), and by placement an inline
// box, a block, float or positioned wrapper, or (display none) no box with
// the control still attached. A parent without a box: only attached.
int Lay_BoxFormControl(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                       CellRef style, ControlDesc* desc, CellRef control, CellRef* record);
// An image input: the image box around the use; nothing without a parent box.
int Lay_BoxImageInput(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                      CellRef style, ControlDesc* desc, CellRef control, CellRef image_use,
                      CellRef* record);
// Attaches a control to its content box (0: none) and the element record.
int Lay_AttachFormControl(RenderTree* tree, CellRef box, CellRef element, ControlDesc* desc,
                          CellRef control, int image_mode);
// OPTION and OPTGROUP: the element record, class 40 or 41 with word 1 the
// select's box when the parent has one.
int Lay_BoxOption(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                  CellRef* record);
int Lay_BoxOptionGroup(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                       CellRef style, CellRef* record);
// An option's or group's record linked into its select (with the style
// words of the element record when it has one).
int Lay_InsertOption(RenderTree* tree, ControlDesc* desc, CellRef element, CellRef control,
                     int is_new);
int Lay_InsertOptionGroup(RenderTree* tree, ControlDesc* desc, CellRef element, CellRef control,
                          int is_new);
// A text as the control's default value, or (current) as default and
// current value pushed to the native control. 1, or 0 out of memory.
int Lay_SetControlText(RenderTree* tree, const char* text, int32_t length, CellRef control,
                       int current);
// The host font (CQZ3Font) of an element's computed style, 0 none.
intptr_t Lay_ControlFont(RenderTree* tree, CellRef element);
// The control a form-control box shows, 0 for other boxes.
CellRef Lay_ControlOfBox(const RenderTree* tree, CellRef box);
// The size a control box takes from its control (px): 1, or 0 when unknown.
int Lay_FormControlSize(RenderTree* tree, CellRef box, int32_t* width, int32_t* height);
