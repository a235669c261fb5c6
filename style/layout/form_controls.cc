// Form-control boxes (see form_controls.h).
#include "style/layout/form_controls.h"

#include "engine/input_translation.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_fonts.h"
#include "markup/render/box_place.h"
#include "style/computed/computed_style.h"
#include "style/css_words.h"
#include "style/decl_getters.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_services.h"
#include "style/layout/replaced_boxes.h"

namespace {

// Turns a control's description into an element record, a replaced box where the placement allows
// one, and a native control reached through g_ops. The boxing functions insert the record first,
// let Lay_BeginReplaced work out the placement, have Lay_BuildReplaced call back for the content
// box, and finish in Lay_AttachFormControl, which fills in the style words and creates or restyles
// the native control. Options take a separate insert path and get no box here. While g_ops is
// null, attaching, inserting and setting text report success without doing anything.
const LayFormControlOps* g_ops = nullptr;

constexpr LayReplacedClasses kControl = {LC_CONTROL_INLINE, LC_CONTROL_FLOAT,
                                         LC_CONTROL_POSITIONED, LC_CONTROL_BLOCK,
                                         LAY_KIND_FORM_CONTROL};
// The kind here is an inline object, so the tests for LAY_KIND_FORM_CONTROL do not take an image
// input's box for a control box, and its control is not stored in CONTROL_BOX_RECORD.
constexpr LayReplacedClasses kImageInput = {LC_IMAGE_INPUT_INLINE, LC_IMAGE_INPUT_FLOAT,
                                            LC_IMAGE_INPUT_POSITIONED, LC_IMAGE_INPUT_BLOCK,
                                            BOX_KIND_INLINE_OBJECT};

CellRef CursorRecord(const LayoutCursor* cursor) {
  return cursor ? static_cast<CellRef>(cursor->reserved) : 0;
}

// Carries the inputs to the Make callbacks and the new box back out, since Lay_BuildReplaced
// itself returns only a status. box starts at 0 and stays 0 when no content box was made.
struct MakeContext {
  CellRef control;
  CellRef use;
  CellRef element;
  CellRef box;  // the content box made
};

CellRef MakeControlBox(RenderTree* tree, CellRef mark, void* context) {
  auto* c = static_cast<MakeContext*>(context);
  c->box = Box_NewKind24(tree, mark, static_cast<BoxWord>(c->control));
  return c->box;
}

CellRef MakeImageBox(RenderTree* tree, CellRef mark, void* context) {
  auto* c = static_cast<MakeContext*>(context);
  c->box = Box_NewKind23(tree, mark, static_cast<BoxWord>(c->use));
  // The use gets its owner only once the box exists, so a failed allocation leaves it unowned by
  // this element.
  if (c->box && c->use) Lay_SetImageUseOwner(tree, c->use, c->element);
  return c->box;
}

// The host font of the element's computed style, 0 none.
intptr_t ControlFont(RenderTree* tree, CellRef element) {
  const FontRecord* record = element && tree->declarations ? Lay_ElementFont(tree, element) : nullptr;
  return record ? reinterpret_cast<intptr_t>(record->font) : 0;
}

// The description's style words from the element's computed declarations.
void FillStyleWords(RenderTree* tree, CellRef element, ControlDesc* desc) {
  // Set before the early returns, so the font is overwritten even without a computed style (then
  // 0), while the colours and direction words keep what the caller put there.
  desc->font = ControlFont(tree, element);
  if (!tree->declarations || !element) return;
  CellRef computed = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  if (!computed) return;
  DeclIterator it;
  if (Css_DeclIterBegin(&it, &computed, tree->declarations)) {
    desc->text_colour = Css_GetColor(&it);
    desc->background = Css_GetBackgroundColor(&it);
    desc->direction = Css_GetDirection(&it);
    desc->bidi = Css_GetUnicodeBidi(&it);
  }
  Css_DeclIterEnd(&it);
}

// The element's page record: shortcut key, tab index and the control flags.
void MarkPageRecord(RenderTree* tree, CellRef element, const ControlDesc* desc, CellRef control,
                    int image_mode) {
  auto* page = static_cast<PageObject*>(tree->page);
  if (!page || !(page->flags & PAGE_LISTS) || tree->page != page || !element) return;
  const CellRef record = Page_GetNodeRecord(tree, element, desc->node);
  if (!record) return;
  PageElementRecord* e = Page_ElementAt(page, record);
  e->shortcut = desc->access_key;
  // An index of 0 or less leaves the record and the count as they are. A first attach with index 3
  // adds one to the count; attaching again with 5 only replaces the 3.
  if (desc->tab_index > 0) {
    // Counted once per element: a control attached again after a restyle
    // already holds its index.
    if (e->tab_index <= 0) page->tab_index_count += 1;
    e->tab_index = desc->tab_index;
  }
  // A hidden control keeps the shortcut and tab index stored above but gets none of the page
  // flags.
  if (g_ops->kind(tree, control) == LAY_CONTROL_HIDDEN_KIND) return;
  uint32_t flags = LAY_CONTROL_PAGE_CONTROL;
  if (g_ops->flags(tree, control) & LAY_CONTROL_HAS_NATIVE) flags |= LAY_CONTROL_PAGE_NATIVE;
  if (image_mode) flags |= LAY_CONTROL_PAGE_IMAGE;
  if (g_ops->page_read_only && g_ops->page_read_only(tree)) flags |= LAY_CONTROL_PAGE_READ_ONLY;
  // Flags are added to those already there, never cleared. An image input with a native control on
  // a writable page adds 0x8 | 0x1 | 0x10 = 0x19.
  Page_ElementAt(page, record)->flags |= flags;
}

int BoxOptionLike(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                  uint8_t layout_class, CellRef* record) {
  if (!Box_InsertElementRecord(tree, parent, CursorRecord(cursor), style, 0, record)) return 0;
  // Without a parent box the record stays as inserted and its layout class is not set here.
  if (!parent || !Box_GetRef(tree, parent, ELEM_PRINCIPAL)) return 1;
  int32_t placement = PLACE_NOTHING;
  if (!Lay_BeginReplaced(tree, parent, *record, &placement)) return 0;
  // The record stands in its select: it has no boxes of its own (the
  // select's native control lists it), only its class.
  Box_SetLowByte(tree, *record, ELEM_CLASS, layout_class);
  return 1;
}

}  // namespace

// Only the pointer is stored, so the table must outlive its use. page_read_only and box_size may
// be null in it; the other entries are called without a test.
void Lay_InstallFormControlOps(const LayFormControlOps* ops) {
  g_ops = ops;
}

const LayFormControlOps* Lay_FormControlOps() {
  return g_ops;
}

int Lay_AttachFormControl(RenderTree* tree, CellRef box, CellRef element, ControlDesc* desc,
                          CellRef control, int image_mode) {
  if (!g_ops || !control) return 1;
  FillStyleWords(tree, element, desc);
  // The record takes the new style words first, so both branches below work on an up-to-date
  // record.
  g_ops->update_from_desc(tree, desc, control);
  if (!(g_ops->flags(tree, control) & LAY_CONTROL_HAS_NATIVE)) {
    g_ops->create_native(tree, desc, control);
  } else {
    // A control attached again (restyled, rebuilt): its native control
    // takes the new colours and font, and its size is asked again.
    g_ops->push_style(tree, control, desc->text_colour, desc->background, desc->font);
    g_ops->query_size(tree, control);
  }
  if (box && Box_Kind(tree, box) == LAY_KIND_FORM_CONTROL)
    Box_SetRef(tree, box, CONTROL_BOX_RECORD, control);
  // Comes after the native control is made, because the page flags are derived from the record's
  // LAY_CONTROL_HAS_NATIVE bit.
  MarkPageRecord(tree, element, desc, control, image_mode);
  return 1;
}

int Lay_BoxFormControl(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                       CellRef style, ControlDesc* desc, CellRef control, CellRef* record) {
  if (!Box_InsertElementRecord(tree, parent, CursorRecord(cursor), style, 0, record)) return 0;
  if (!parent || !Box_GetRef(tree, parent, ELEM_PRINCIPAL))
    return Lay_AttachFormControl(tree, 0, *record, desc, control, 0);
  int32_t placement = PLACE_NOTHING;
  if (!Lay_BeginReplaced(tree, parent, *record, &placement)) return 0;
  switch (placement) {
    // These four codes are folded into PLACE_INLINE for the build; those in the next group are
    // passed on unchanged.
    case 0: case 4: case 48: case 52:
      placement = PLACE_INLINE;
      break;
    case 16: case 20: case 17: case 18: case 21: case 22: case 24: case 28:
      break;
    case PLACE_NOTHING:  // display none: no box, the control still takes part in its form
      return Lay_AttachFormControl(tree, 0, *record, desc, control, 0);
    // Any other placement keeps the element record but builds no box and attaches nothing, which
    // still counts as success.
    default:
      return 1;
  }
  MakeContext context = {control, 0, *record, 0};
  if (!Lay_BuildReplaced(tree, parent, cursor, *record, placement, kControl, MakeControlBox,
                         &context))
    return 0;
  return Lay_AttachFormControl(tree, context.box, *record, desc, control, 0);
}

int Lay_BoxImageInput(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                      CellRef style, ControlDesc* desc, CellRef control, CellRef image_use,
                      CellRef* record) {
  if (!Box_InsertElementRecord(tree, parent, CursorRecord(cursor), style, 0, record)) return 0;
  // Unlike Lay_BoxFormControl, an image input without a parent box, or with display none, is not
  // attached at all.
  if (!parent || !Box_GetRef(tree, parent, ELEM_PRINCIPAL)) return 1;
  int32_t placement = PLACE_NOTHING;
  if (!Lay_BeginReplaced(tree, parent, *record, &placement)) return 0;
  switch (placement) {
    case 0: case 4: case 16: case 20: case 17: case 18: case 21: case 22: case 24: case 28:
      break;
    default:
      return 1;
  }
  MakeContext context = {control, image_use, *record, 0};
  if (!Lay_BuildReplaced(tree, parent, cursor, *record, placement, kImageInput, MakeImageBox,
                         &context))
    return 0;
  // The build can succeed without making a content box; the control is then left unattached.
  if (!context.box) return 1;
  return Lay_AttachFormControl(tree, context.box, *record, desc, control, 1);
}

int Lay_BoxOption(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                  CellRef* record) {
  return BoxOptionLike(tree, parent, cursor, style, LC_OPTION, record);
}

int Lay_BoxOptionGroup(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                       CellRef style, CellRef* record) {
  return BoxOptionLike(tree, parent, cursor, style, LC_OPTION_GROUP, record);
}

int Lay_InsertOption(RenderTree* tree, ControlDesc* desc, CellRef element, CellRef control,
                     int is_new) {
  if (!g_ops || !control) return 1;
  // With no element record, the style words already in the description are used as they stand.
  if (element) FillStyleWords(tree, element, desc);
  g_ops->update_from_desc(tree, desc, control);
  return g_ops->insert(tree, control, desc, is_new);
}

int Lay_InsertOptionGroup(RenderTree* tree, ControlDesc* desc, CellRef element, CellRef control,
                          int is_new) {
  return Lay_InsertOption(tree, desc, element, control, is_new);
}

int Lay_SetControlText(RenderTree* tree, const char* text, int32_t length, CellRef control,
                       int current) {
  if (!g_ops || !control) return 1;
  // The values are sums of the set_text mode bits: 7 is current 1 + default 2 + push 4. Only a
  // result of -6 is reported as failure.
  constexpr int32_t kDefault = 2, kCurrentPushed = 7;
  return g_ops->set_text(tree, control, text, length, current ? kCurrentPushed : kDefault) != -6;
}

intptr_t Lay_ControlFont(RenderTree* tree, CellRef element) {
  return ControlFont(tree, element);
}

CellRef Lay_ControlOfBox(const RenderTree* tree, CellRef box) {
  if (!box || Box_Kind(tree, box) != LAY_KIND_FORM_CONTROL) return 0;
  return Box_GetRef(tree, box, CONTROL_BOX_RECORD);
}

int Lay_FormControlSize(RenderTree* tree, CellRef box, int32_t* width, int32_t* height) {
  const CellRef control = Lay_ControlOfBox(tree, box);
  if (!control || !g_ops || !g_ops->box_size) return 0;
  // Starting at -1 tells a size that was never written from a real size of 0. On the failure
  // return the caller's width and height are untouched.
  int32_t w = -1, h = -1;
  g_ops->box_size(tree, control, &w, &h);
  if (w < 0 || h < 0) return 0;
  // A width or height the element declares in pixels wins over the
  // control's own.
  const CellRef mark = Box_GetRef(tree, box, OBJ_FLOW);
  // The element is reached through the flow mark the box belongs to; without one, the control's
  // own size stands.
  const CellRef element =
      mark && Box_Kind(tree, mark) == BOX_KIND_FLOW ? Box_GetRef(tree, mark, FLOW_ELEMENT) : 0;
  CellRef computed = element ? Box_GetRef(tree, element, ELEM_STYLE_SECOND) : 0;
  if (computed && tree->declarations) {
    DeclIterator it;
    if (Css_DeclIterBegin(&it, &computed, tree->declarations)) {
      uint8_t unit = 0;
      const int32_t declared_width = Css_GetWidth(&it, &unit);
      // Each axis is decided separately, and a negative or percentage value is passed over. A 150
      // by 20 control declared 200px wide and 50% high becomes 200 by 20.
      if (declared_width >= 0 && unit != CSS_UNIT_PERCENT) w = declared_width;
      const int32_t declared_height = Css_GetHeight(&it, &unit);
      if (declared_height >= 0 && unit != CSS_UNIT_PERCENT) h = declared_height;
    }
    Css_DeclIterEnd(&it);
  }
  *width = w;
  *height = h;
  return 1;
}
