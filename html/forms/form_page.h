// The forms of a live page: each page's form store (made with the page's
// lists, freed with native controls destroyed when they go), the bindings
// of DOM nodes and render elements to their records, and the hooks through
// which the engine, layout and painting reach the forms: the page
// controller's form actions, the box code's control operations, the native
// windows moved and shown during a paint, session history's capture and
// restore of typed values.
//
// Does not: save password values in the history (a page restored from the
// history shows its password fields empty), restore values into a page
// that was not reached through the history, or find the control of an
// image input's element for the page controller (image inputs are sent by
// their form's submit buttons only).
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "html/forms/forms.h"

struct PageObject;
struct RenderTree;

// The form store of a page, or of the page a render tree belongs to; null
// when the page keeps none.
FormStore* Form_PageStore(const PageObject* page);
FormStore* Form_TreeStore(const RenderTree* tree);
// After a pass over the page's native windows: every control shown whose
// element no box shows any more (display none, boxes rebuilt elsewhere) is
// hidden; controls on boxes were placed or hidden by the pass.
void Form_HideOffscreenControls(FormStore* store, RenderTree* tree);

// A DOM node's record (a FORM's form record, a control's control record):
// 1, or 0 out of memory; and the lookup (0 none).
int Form_BindNode(FormStore* store, CellRef node, CellRef record);
CellRef Form_RecordOfNode(const FormStore* store, CellRef node);
// A render element shows a control (`button`: a BUTTON element, whose
// content is its own). 1, or 0 out of memory.
int Form_BindElement(FormStore* store, CellRef element, CellRef control, int button);
CellRef Form_ElementOfControl(const FormStore* store, CellRef control);
CellRef Form_ControlOfElement(const FormStore* store, CellRef element, int button);

// 1 when the control's box must be formatted again: its size comes from the
// native control (no fixed width or height declared) and the control's
// preferred size changed. Form_InvalidateControlBox marks that box.
int Form_MeasureControl(FormStore* store, CellRef control);
void Form_InvalidateControlBox(FormStore* store, CellRef control);

// Installs the page store hooks, the page controller's form hooks, the box
// code's control operations, the paint's window hooks for controls and the
// history's capture (once at start-up; the remover takes them all away).
void Form_InstallHooks();
void Form_RemoveHooks();
