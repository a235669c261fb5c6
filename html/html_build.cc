// The whole-document box build (see html_build.h).
#include "html/html_build.h"

#include <vector>

#include "base/tree_store.h"
#include "html/presentational.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/attr_values.h"
#include "markup/html_elements.names.h"
#include "style/css_keywords.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/replaced_boxes.h"

namespace {

// Section order of the row groups.
enum : int32_t { SECTION_HEAD = 2, SECTION_BODY = 3, SECTION_FOOT = 4 };

// The last ordinal given in each open list (by the items' parent node).
struct ListCounter {
  CellRef parent;   // the items' parent
  int32_t ordinal;  // the last item's ordinal
};

struct Build {
  HtmlLayoutState* state;
  RenderTree* tree;
  DomTree* dom;
  std::vector<ListCounter>* counters;  // innermost last
};

DomElementPayload* ElementPayload(DomTree* dom, CellRef node) {
  return static_cast<DomElementPayload*>(Doc_NodePayload(dom, node));
}

CellRef RecordOf(DomTree* dom, CellRef node) {
  if (!node || Doc_NodeType(dom, node)->kind != DOM_KIND_ELEMENT) return 0;
  return static_cast<CellRef>(ElementPayload(dom, node)->renderRecord);
}

bool IsLink(const Build& b, CellRef node) {
  const char* value = nullptr;
  int32_t length = 0;
  return Doc_HtmlTagOf(b.dom, node) == HTML_TAG_A &&
         Html_GetAttribute(b.state, node, "href", &value, &length);
}

// The item's ordinal: its value attribute, else one more than the item
// before it in the same list.
int32_t Ordinal(const Build& b, CellRef node) {
  CellRef parent = Coll_TreeLinks(&b.dom->store, node)->parent;
  if (b.counters->empty() || b.counters->back().parent != parent)
    b.counters->push_back({parent, 0});
  int32_t& ordinal = b.counters->back().ordinal;
  const char* value = nullptr;
  int32_t length = 0;
  const char* end = nullptr;
  int32_t given = 0;
  if (Html_GetAttribute(b.state, node, "value", &value, &length) && value)
    given = Doc_ParseInt16(value, length, &end, nullptr);
  ordinal = end && end != value ? given : ordinal + 1;
  return ordinal;
}

int EnterElement(const Build& b, CellRef node) {
  int32_t tag = Doc_HtmlTagOf(b.dom, node);
  if (tag < 0) return 1;  // other vocabularies build nothing here
  if (tag == HTML_TAG_BODY && !Html_AddBodyColourRules(b.state, node)) return 0;
  if (IsLink(b, node)) b.state->link_state = HTML_LINK_UNVISITED;
  const CssCascadeList* matched = nullptr;
  if (Html_MatchStyleRules(b.state, node, &matched) == -6) return 0;
  CellRef parent = Html_EnclosingRecord(b.state, node);
  // The parent's computed block gives the inherited direction.
  CellRef parent_block = parent && Box_Kind(b.tree, parent) == BOX_KIND_ELEMENT
                             ? Box_GetRef(b.tree, parent, ELEM_STYLE_SECOND)
                             : 0;
  CellRef style = 0;
  if (!Html_BuildElementDecls(b.state, node, matched, parent_block, &style)) return 0;
  CellRef record = 0;
  int ok = 1;
  if (!parent) {
    record = Box_BuildRoot(b.tree, style);
    ok = record != 0;
  } else {
    switch (tag) {
      case HTML_TAG_BR:
        ok = Lay_AddLineBreakBox(b.tree, parent, nullptr, CSS_KW_NONE, &record);
        break;
      case HTML_TAG_IMG:
        ok = Lay_AddImageBox(b.tree, parent, nullptr, style, 0, &record);
        break;
      case HTML_TAG_TABLE:
        ok = Lay_OpenTableBox(b.tree, parent, nullptr, style, nullptr, &record);
        break;
      case HTML_TAG_CAPTION:
        ok = Lay_OpenTableCaptionBox(b.tree, parent, nullptr, style, &record);
        break;
      case HTML_TAG_THEAD:
      case HTML_TAG_TBODY:
      case HTML_TAG_TFOOT: {
        int32_t order = tag == HTML_TAG_THEAD ? SECTION_HEAD
                        : tag == HTML_TAG_TBODY ? SECTION_BODY
                                                : SECTION_FOOT;
        ok = Lay_OpenTableRowGroupBox(b.tree, parent, nullptr, style, order, &record);
        break;
      }
      case HTML_TAG_TR:
        ok = Lay_OpenTableRowBox(b.tree, parent, nullptr, style, &record);
        break;
      case HTML_TAG_TD:
      case HTML_TAG_TH:
        ok = Lay_OpenTableCellBox(b.tree, parent, nullptr, style, nullptr, &record);
        break;
      case HTML_TAG_COLGROUP:
        ok = Lay_OpenTableColumnGroupBox(b.tree, parent, nullptr, style, nullptr, &record);
        break;
      case HTML_TAG_COL:
        ok = Lay_OpenTableColumnBox(b.tree, parent, nullptr, style, nullptr, &record);
        break;
      case HTML_TAG_LI:
        ok = Lay_OpenElementBoxWithOrdinal(b.tree, parent, nullptr, style, Ordinal(b, node),
                                           &record);
        break;
      default:
        ok = Lay_OpenElementBox(b.tree, parent, nullptr, node, style, &record);
        break;
    }
  }
  Css_ReleaseBlock(&style, b.state->page.decls);
  ElementPayload(b.dom, node)->renderRecord = record;
  return ok;
}

int LeaveElement(const Build& b, CellRef node) {
  if (!b.counters->empty() && b.counters->back().parent == node) b.counters->pop_back();
  if (IsLink(b, node)) b.state->link_state = HTML_LINK_NONE;
  CellRef record = RecordOf(b.dom, node);
  if (!record || !Html_EnclosingRecord(b.state, node)) return 1;
  // Records that are not element records (line breaks) have nothing to close.
  if (Box_Kind(b.tree, record) != BOX_KIND_ELEMENT) return 1;
  return Lay_CloseElementBox(b.tree, nullptr, record);
}

int AddText(const Build& b, CellRef node) {
  CellRef parent = Html_EnclosingRecord(b.state, node);
  if (!parent) return 1;
  const DomNodeType* type = Doc_NodeType(b.dom, node);
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(b.dom, node));
  CellRef record = 0;
  if (type->subkind == DOM_TEXT_NBSP)
    return Lay_AddNoBreakSpaceRun(b.tree, parent, nullptr, text->offset, text->length, &record);
  if (type->subkind == DOM_TEXT_SOFT_HYPHEN)
    return Lay_AddSoftHyphenRun(b.tree, parent, nullptr, text->offset, text->length, &record);
  return Lay_AddTextRun(b.tree, parent, nullptr, text->offset, text->length, &record);
}

}  // namespace

int Html_BuildDocumentBoxes(HtmlLayoutState* state, RenderTree* tree) {
  std::vector<ListCounter> counters;
  Build b{state, tree, state->binding.tree, &counters};
  TreeStore* store = &b.dom->store;
  state->flags |= HTML_BUILD_STARTED;
  // Document order without recursion: enter a node, go down, and leave
  // each node when its last child has been left.
  CellRef node = Coll_TreeLinks(store, store->root)->first_child;
  while (node) {
    uint32_t kind = Doc_NodeType(b.dom, node)->kind;
    int ok = kind == DOM_KIND_ELEMENT ? EnterElement(b, node)
             : kind == DOM_KIND_TEXT  ? AddText(b, node)
                                      : 1;
    if (!ok) {
      state->flags |= HTML_BUILD_DONE | HTML_BUILD_FAILED;
      return 0;
    }
    CellRef child = Coll_TreeLinks(store, node)->first_child;
    if (kind == DOM_KIND_ELEMENT && child) {
      node = child;
      continue;
    }
    // Leave the node and every ancestor whose last child it was.
    while (node && node != store->root) {
      if (Doc_NodeType(b.dom, node)->kind == DOM_KIND_ELEMENT && !LeaveElement(b, node)) {
        state->flags |= HTML_BUILD_DONE | HTML_BUILD_FAILED;
        return 0;
      }
      CellRef next = Coll_TreeLinks(store, node)->next;
      if (next) {
        node = next;
        break;
      }
      node = Coll_TreeLinks(store, node)->parent;
    }
    if (node == store->root) node = 0;
  }
  state->flags |= HTML_BUILD_DONE;
  return 1;
}
