// Removal and restyle over documents the HTML sink builds: removing an
// element's boxes leaves the box tree and, once formatted again, the
// geometry of the page written without it; restyles are graded (nothing,
// repaint, reformat, rebuild by the handler) and keep the blink phase.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_removal.h"
#include "style/layout/box_style.h"
#include "style/layout/form_controls.h"
#include "style/layout/format_driver.h"
#include "style/layout/restyle.h"
#include "style/layout/tests/box_tree_checks.h"
#include "style/layout/tests/format_box_test.h"

namespace box_test {
namespace {

class RemovalTest : public FormattingBoxTest {
 protected:
  void TearDown() override {
    Lay_SetRestyleViaHandlerFn(nullptr);
    FormattingBoxTest::TearDown();
  }
  // The box part of the dump (the element list after "--" left out).
  std::string Boxes() {
    std::string dump = Dump();
    return dump.substr(0, dump.find("--\n"));
  }
  // The element's own block with one more declaration.
  CellRef With(CellRef element, void (*put)(DeclWriter*)) {
    held_.push_back(0);
    Css_AssignBlock(&held_.back(), Box_GetRef(&tree_, element, ELEM_STYLE_FIRST), &decls_);
    DeclWriter writer;
    EXPECT_EQ(Css_BeginDeclWrite(&writer, &decls_, &held_.back(), 0, 0xA0), 1);
    put(&writer);
    EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
    return held_.back();
  }
  int32_t Marks(CellRef element) {
    CellRef box = Box_GetRef(&tree_, element, ELEM_PRINCIPAL);
    CellRef layer = box;
    while (layer && Box_Kind(&tree_, layer) != BOX_KIND_LAYER) layer = Coll_TreeLinks(&tree_.store, layer)->parent;
    return layer ? Box_GetI32(&tree_, layer, LAYER_STATE) & (LAYER_REFORMAT_ALL | LAYER_REFORMAT_FROM_MARK) : -1;
  }
  // Formats everything and clears the marks formatting leaves.
  void Format() { ASSERT_EQ(Lay_FinishFormatPass(&tree_, nullptr), 1); }

};

struct RemovalCase {
  const char* name;
  const char* page;    // the page as loaded
  const char* target;  // tag of the first element whose subtree goes
  const char* final;   // the page written without it
  const char* sheet;
};

const char kSheet[] =
    "body { margin: 8px } p { margin-top: 10px; margin-bottom: 10px }"
    " #f { float: left; width: 50px } #x { position: absolute; left: 10px; top: 5px; width: 50px }"
    " #r { position: relative; top: 4px }";

const RemovalCase kRemovals[] = {
    {"block between two runs", "<html><body><div>a<p>x</p>b</div></body></html>", "p",
     "<html><body><div>a<!---->b</div></body></html>", kSheet},
    {"block ending its parent", "<html><body><div>a<p>x</p></div><p>z</p></body></html>", "p",
     "<html><body><div>a</div><p>z</p></body></html>", kSheet},
    {"float", "<html><body><div>a<span id=f>f</span>b</div></body></html>", "span",
     "<html><body><div>a<!---->b</div></body></html>", kSheet},
    {"absolute box", "<html><body><div>a<span id=x>p</span>b</div></body></html>", "span",
     "<html><body><div>a<!---->b</div></body></html>", kSheet},
    {"relative block", "<html><body><div>a<p id=r>x<em>y</em></p>b</div></body></html>", "p",
     "<html><body><div>a<!---->b</div></body></html>", kSheet},
    {"inline element", "<html><body><p>a<em>x<b>y</b></em>c</p></body></html>", "em",
     "<html><body><p>a<!---->c</p></body></html>", kSheet},
    {"line break", "<html><body><p>a<br>b</p></body></html>", "br",
     "<html><body><p>a<!---->b</p></body></html>", kSheet},
    {"image", "<html><body><p>a<img>b</p></body></html>", "img",
     "<html><body><p>a<!---->b</p></body></html>", kSheet},
    {"inline-block", "<html><body><p>a<button>x</button>b</p></body></html>", "button",
     "<html><body><p>a<!---->b</p></body></html>", kSheet},
    {"list item", "<html><body><ul><li>one</li><li>two</li></ul></body></html>", "li",
     "<html><body><ul><li>two</li></ul></body></html>", kSheet},
    {"table", "<html><body><p>a</p><table><tr><td>x</td></tr></table><p>b</p></body></html>",
     "table", "<html><body><p>a</p><p>b</p></body></html>", kSheet},
    {"table row",
     "<html><body><table><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table></body></html>",
     "tr", "<html><body><table><tbody><tr><td>b</td></tr></tbody></table></body></html>", kSheet},
    {"marquee", "<html><body><p>a</p><marquee>m</marquee><p>b</p></body></html>", "marquee",
     "<html><body><p>a</p><p>b</p></body></html>", kSheet},
    {"whole body content", "<html><body><div>a<p>b</p><em>c</em></div></body></html>", "div",
     "<html><body></body></html>", kSheet},
};

// Each removal leaves a consistent tree whose boxes and geometry, formatted
// again, are those of the page written in its final form.
TEST_F(RemovalTest, RemovingASubtreeLeavesThePageWrittenWithoutIt) {
  for (const RemovalCase& c : kRemovals) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(Build(c.page, c.sheet), "");
    Format();
    CellRef target = Record(c.target);
    ASSERT_NE(target, 0u);
    int32_t dirty = tree_.dirtyCount;
    Lay_RemoveSubtreeBoxes(&tree_, target);
    EXPECT_EQ(box_checks::CheckTree(&tree_), "");
    EXPECT_EQ(Box_GetRef(&tree_, target, ELEM_PRINCIPAL), 0u);
    EXPECT_EQ(Doc_NodeByte8(&tree_.store, target), 0);
    EXPECT_EQ(Lay_GetOuterBox(&tree_, target), 0u);
    EXPECT_LE(tree_.dirtyCount, dirty);
    Format();
    EXPECT_EQ(box_checks::CheckTree(&tree_), "");
    std::string boxes = Boxes();
    auto geometry = Geometry();
    Fresh();
    ASSERT_EQ(Build(c.final, c.sheet), "");
    Format();
    EXPECT_EQ(boxes, Boxes());
    EXPECT_EQ(geometry, Geometry());
  }
}

// A selection end that goes takes the selection with it; removing
// anything else leaves it. Text records count as ends too.
struct SelectionLog {
  CellRef ends[2] = {};
  int clears = 0;
};
SelectionLog g_selection;

TEST_F(RemovalTest, RemovingASelectionEndClearsTheSelection) {
  LaySelectionHooks hooks = {
      [](const RenderTree*, CellRef record) {
        return int(record && (record == g_selection.ends[0] || record == g_selection.ends[1]));
      },
      [](RenderTree*) {
        ++g_selection.clears;
        g_selection.ends[0] = g_selection.ends[1] = 0;
      }};
  Lay_SetSelectionHooks(&hooks);
  ASSERT_EQ(Build("<html><body><p>a</p><div>b<em>c</em></div><ul><li>d</li></ul></body></html>", kSheet),
            "");
  Format();
  CellRef em = Record("em");
  CellRef text = Coll_TreeLinks(&tree_.store, em)->first_child;
  ASSERT_EQ(Box_Kind(&tree_, text), uint32_t{BOX_KIND_TEXT_RECORD});
  struct Case {
    const char* name;
    CellRef end;      // one end of the selection
    CellRef removed;  // whose subtree's boxes go
    int clears;
  };
  const Case cases[] = {
      {"another element", Record("li"), Record("p"), 0},
      {"the element itself", Record("li"), Record("li"), 1},
      {"a text node inside", text, Record("div"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_selection = {};
    g_selection.ends[0] = c.end;
    Lay_RemoveSubtreeBoxes(&tree_, c.removed);
    EXPECT_EQ(g_selection.clears, c.clears);
    EXPECT_EQ(box_checks::CheckTree(&tree_), "");
  }
  Lay_SetSelectionHooks(nullptr);
}

// A restyled form control pushes the element's new colours to its native
// control and asks its size again; a new size formats its layer again.
struct ControlLog {
  int pushes = 0;
  uint32_t text_colour = 0;
  int queries = 0;
  int size_changes = 0;  // answers of query_size
};
ControlLog g_control;

TEST_F(RemovalTest, ARestyledFormControlTakesItsNewColours) {
  LayFormControlOps ops = {};
  ops.kind = [](RenderTree*, CellRef) { return int32_t{1}; };
  ops.flags = [](RenderTree*, CellRef) { return uint32_t{LAY_CONTROL_HAS_NATIVE}; };
  ops.update_from_desc = [](RenderTree*, const ControlDesc*, CellRef) {};
  ops.push_style = [](RenderTree*, CellRef, uint32_t text, uint32_t, intptr_t) {
    ++g_control.pushes;
    g_control.text_colour = text;
  };
  ops.query_size = [](RenderTree*, CellRef) {
    ++g_control.queries;
    return g_control.size_changes;
  };
  ops.box_size = [](RenderTree*, CellRef, int32_t* width, int32_t* height) {
    *width = 40;
    *height = 20;
  };
  Lay_InstallFormControlOps(&ops);
  for (int size_changes : {0, 1}) {
    SCOPED_TRACE(size_changes);
    Fresh();
    ASSERT_EQ(Build("<html><body><p>a</p></body></html>", kSheet), "");
    ControlDesc desc = {};
    CellRef control = 0;
    ASSERT_EQ(Lay_BoxFormControl(&tree_, Record("p"), nullptr,
                                 Keywords({{CSS_PROP_DISPLAY, CSS_KW_INLINE}}), &desc, 7, &control),
              1);
    ASSERT_EQ(Doc_NodeByte8(&tree_.store, control), int{LC_CONTROL_INLINE});
    Format();
    g_control = {};
    g_control.size_changes = size_changes;
    CellRef red = With(control, [](DeclWriter* w) {
      Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0xFF0000);
    });
    ASSERT_EQ(Lay_ApplyStyleChange(&tree_, 0, control, red, 1), 1);
    EXPECT_EQ(g_control.pushes, 1);
    EXPECT_EQ(g_control.text_colour, 0xFF0000u);
    EXPECT_EQ(g_control.queries, 1);
    EXPECT_EQ(Marks(Record("p")), size_changes ? int32_t{LAYER_REFORMAT_ALL} : 0);
  }
  Lay_InstallFormControlOps(nullptr);
}

// A block removed between two runs of text: one line container holds both
// runs in order, with no line boxes until formatting rebuilds them.
TEST_F(RemovalTest, TheJoinedContainerHoldsBothRunsWithoutLines) {
  ASSERT_EQ(Build("<html><body><div>a<p>x</p>b</div></body></html>", kSheet), "");
  Format();
  CellRef div = Box_GetRef(&tree_, Record("div"), ELEM_PRINCIPAL);
  Lay_RemoveSubtreeBoxes(&tree_, Record("p"));
  CellRef container = Coll_TreeLinks(&tree_.store, div)->first_child;
  ASSERT_NE(container, 0u);
  EXPECT_EQ(Coll_TreeLinks(&tree_.store, container)->next, 0u);
  std::vector<std::string> texts;
  for (CellRef run = Coll_TreeLinks(&tree_.store, container)->first_child; run;
       run = Coll_TreeLinks(&tree_.store, run)->next)
    texts.push_back(Text(run));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
  CellRef list = Box_GetRef(&tree_, container, CONT_LIST);
  EXPECT_EQ(Coll_TreeLinks(&tree_.store, list)->first_child, 0u);
  // Freeing the records afterwards leaves nothing that names them.
  Lay_FreeElementRecord(&tree_, Record("p"));
  order_.erase(std::find(order_.begin(), order_.end(), Record("p")));
  EXPECT_EQ(box_checks::CheckTree(&tree_), "");
}

// A removal while a layer is being formatted in slices: the walk starts
// again from the top and ends with the geometry of a full pass.
TEST_F(RemovalTest, RemovingDuringASlicedPassFormatsTheLayerAgain) {
  const char* page = "<html><body><p>a</p><div>b<p>c</p>d</div><p>e</p><p>f</p></body></html>";
  ASSERT_EQ(Build(page, kSheet), "");
  Format();
  Lay_ReformatEnclosingRoot(&tree_, Record("p"), nullptr);
  Lay_SetSliceBudgets(&settings_, 0, 0);
  tree_.flags |= RT_RELAYOUT;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Lay_FormatContent(&tree_), 0);
  ASSERT_NE(Box_GetRef(&tree_, tree_.rootBox, LAYER_CURSOR), 0u);
  CellRef inner = 0;
  for (CellRef r : order_) {
    if (tags_[r] == "p" && Coll_TreeLinks(&tree_.store, r)->parent == Record("div")) inner = r;
  }
  ASSERT_NE(inner, 0u);
  Lay_RemoveSubtreeBoxes(&tree_, inner);
  EXPECT_EQ(box_checks::CheckTree(&tree_), "");
  int passes = 0;
  while (Lay_FormatContent(&tree_) == 0 && passes < 1000) ++passes;
  EXPECT_LT(passes, 1000);
  EXPECT_EQ(box_checks::CheckTree(&tree_), "");
  auto geometry = Geometry();
  Fresh();
  ASSERT_EQ(Build("<html><body><p>a</p><div>b<!---->d</div><p>e</p><p>f</p></body></html>", kSheet), "");
  Format();
  EXPECT_EQ(geometry, Geometry());
}

// Content inserted and removed again and again leaves the render tree's
// records, its style pool and the declaration store as after the first
// round: freed boxes give back their style groups and image uses, freed
// records their declaration blocks.
TEST_F(RemovalTest, RepeatedInsertAndRemoveLeavesTheStoresAsAfterTheFirstRound) {
  ASSERT_EQ(Build("<html><body><p>a</p></body></html>", kSheet), "");
  Format();
  CellRef body = Record("body");
  auto round = [&](int i) {
    CellRef style = With(body, [](DeclWriter* w) {
      Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
      Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x336699);
      Css_SetNumber(w, CSS_PROP_MARGIN_TOP, CSS_UNIT_PX, CSS_CODE_VALUE, 7);
    });
    CellRef div = 0, em = 0, text = 0, inner = 0;
    ASSERT_EQ(Lay_OpenElementBox(&tree_, body, nullptr, 0, style, &div), 1);
    ASSERT_EQ(Lay_AddTextRun(&tree_, div, nullptr, 0, 1, &text), 1);
    ASSERT_EQ(Lay_OpenElementBox(&tree_, div, nullptr, 0, Keywords({{CSS_PROP_FLOAT, CSS_KW_LEFT}}), &em), 1);
    ASSERT_EQ(Lay_AddTextRun(&tree_, em, nullptr, 1, 1, &inner), 1);
    ASSERT_EQ(Lay_CloseElementBox(&tree_, nullptr, em), 1);
    ASSERT_EQ(Lay_CloseElementBox(&tree_, nullptr, div), 1);
    if (i % 2) Format();
    Lay_RemoveSubtreeBoxes(&tree_, div);
    Lay_FreeElementRecord(&tree_, div);
    Css_ReleaseBlock(&held_.back(), &decls_);
    held_.pop_back();
    Css_ReleaseBlock(&held_.back(), &decls_);
    held_.pop_back();
  };
  round(0);
  ASSERT_FALSE(HasFatalFailure());
  Format();
  int32_t records = tree_.store.pool.live_cells;
  int32_t styles = tree_.stylePool.live_cells;
  int32_t blocks = decls_.pool.live_cells;
  for (int i = 1; i < 1000 && !HasFatalFailure(); ++i) round(i);
  Format();
  EXPECT_EQ(tree_.store.pool.live_cells, records);
  EXPECT_EQ(tree_.stylePool.live_cells, styles);
  EXPECT_EQ(decls_.pool.live_cells, blocks);
  EXPECT_EQ(box_checks::CheckTree(&tree_), "");
}

// Image uses: a removed block gives its background use back once; a removed
// list item leaves its marker image's use without an owner (the use lives on
// for the page's other users).
TEST_F(RemovalTest, ImageUsesAreGivenBackOrLeftWithoutAnOwner) {
  struct Uses {
    std::map<std::pair<CellRef, int32_t>, CellRef> made;
    std::map<CellRef, CellRef> owner;
    std::vector<CellRef> released;
  };
  static Uses uses;
  uses = Uses{};
  services_.useImage = [](RenderTree*, CellRef element, StrAtom, int32_t kind, int32_t* error) {
    *error = 0;
    CellRef& use = uses.made[{element, kind}];
    if (!use) use = CellRef(500 + uses.made.size());
    return use;
  };
  services_.setUseOwner = [](RenderTree*, CellRef use, CellRef element) { uses.owner[use] = element; };
  services_.releaseImageUse = [](RenderTree*, CellRef use) { uses.released.push_back(use); };
  ASSERT_EQ(Build("<html><body><p>a</p><ul><li>b</li></ul></body></html>",
                  "p { background-image: url(b.png) } li { list-style-image: url(m.png) }"),
            "");
  Format();
  CellRef p = Record("p"), li = Record("li");
  CellRef background = uses.made[{p, LAY_IMAGE_BACKGROUND}];
  CellRef marker = uses.made[{li, LAY_IMAGE_LIST}];
  ASSERT_NE(background, 0u);
  ASSERT_NE(marker, 0u);
  EXPECT_EQ(uses.owner[marker], li);
  Lay_RemoveSubtreeBoxes(&tree_, p);
  EXPECT_EQ(uses.released, std::vector<CellRef>{background});
  Lay_RemoveSubtreeBoxes(&tree_, li);
  EXPECT_EQ(uses.owner[marker], 0u);
  EXPECT_EQ(uses.released, std::vector<CellRef>{background});
  EXPECT_EQ(box_checks::CheckTree(&tree_), "");
}

// Freeing the root's record (the whole document going) leaves no box that
// names a freed record.
TEST_F(RemovalTest, FreeingTheRootRecordLeavesNoBoxNamingIt) {
  ASSERT_EQ(Build("<html><body><div>a<p>b</p></div></body></html>", kSheet), "");
  Format();
  Lay_FreeElementRecord(&tree_, tree_.rootElement);
  order_.clear();
  EXPECT_EQ(tree_.rootElement, 0u);
  EXPECT_EQ(box_checks::CheckTree(&tree_), "");
}

// Restyles by change level: the same value does nothing; a colour only
// restyles; a width reformats the layer; a display change goes to the
// document's handler, or reformats the layer when none takes it.
TEST_F(RemovalTest, ChangesAreGradedAndActedOn) {
  static int handled = 0;
  static int32_t answer = 0;
  struct Case {
    const char* name;
    void (*put)(DeclWriter*);
    bool handler;
    int32_t marks;  // the layer's reformat marks afterwards
    int handled;    // calls of the handler's restyle
  };
  const Case cases[] = {
      {"same value", [](DeclWriter* w) { Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK); },
       false, 0, 0},
      {"colour", [](DeclWriter* w) { Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0xFF0000); },
       false, 0, 0},
      {"width", [](DeclWriter* w) { Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, 60); },
       false, LAYER_REFORMAT_ALL, 0},
      {"display, handler takes it",
       [](DeclWriter* w) { Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_INLINE); }, true, 0, 1},
      {"display, no handler", [](DeclWriter* w) { Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_INLINE); },
       false, LAYER_REFORMAT_ALL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(Build("<html><body><div>a</div></body></html>", "div { display: block }"), "");
    Format();
    handled = 0;
    answer = 0;
    LayRestyleViaHandlerFn handler = [](RenderTree*, CellRef node) {
      handled++;
      EXPECT_EQ(node, CellRef{77});
      return answer;
    };
    Lay_SetRestyleViaHandlerFn(c.handler ? handler : nullptr);
    CellRef div = Record("div");
    CellRef block = With(div, c.put);
    ASSERT_EQ(Lay_ApplyStyleChange(&tree_, 77, div, block, 1), 1);
    EXPECT_EQ(Box_GetRef(&tree_, div, ELEM_STYLE_FIRST), block);
    EXPECT_EQ(Marks(div), c.marks);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(box_checks::CheckTree(&tree_), "");
  }
}

// A colour change reaches the element's text style and the computed block
// readers; an edit through one declaration does the same.
TEST_F(RemovalTest, AColourChangeReachesTheTextStyle) {
  ASSERT_EQ(Build("<html><body><div>a</div></body></html>", "div { display: block }"), "");
  Format();
  CellRef div = Record("div");
  CellRef end = Box_GetRef(&tree_, Box_GetRef(&tree_, div, ELEM_PRINCIPAL), BLOCK_FLOW);
  ASSERT_EQ(Lay_ApplyStyleChange(&tree_, 0, div, With(div, [](DeclWriter* w) {
              Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x00FF00);
            }), 0), 1);
  EXPECT_EQ(Box_GetI32(&tree_, end, MARK_COLOR), 0x00FF00);
  DeclRecordBuffer buffer = {};
  buffer.record.property = CSS_PROP_COLOR;
  ASSERT_EQ(Css_GetElementDeclaration(&tree_, div, &buffer), 1);
  EXPECT_EQ(buffer.record.value, 0x00FF00u);
  buffer.record.property = CSS_PROP_COLOR;
  EXPECT_EQ(Css_GetElementDeclaration(&tree_, Box_GetRef(&tree_, div, ELEM_PRINCIPAL), &buffer), 0);
  EXPECT_EQ(buffer.record.keyword, CSS_CODE_ABSENT);

  DeclRecordBuffer blue = {};
  blue.record = {CSS_PROP_COLOR, CSS_KIND_COLOR, 0xA0, CSS_CODE_VALUE, 0x0000FF};
  ASSERT_EQ(Lay_EditElementStyle(&tree_, 0, div, &blue.record), 1);
  EXPECT_EQ(Box_GetI32(&tree_, end, MARK_COLOR), 0x0000FF);
  EXPECT_EQ(Marks(div), 0);
}

// Blink: adding it makes a colour-level change a layer reformat; a restyle
// keeps the phase the blink timer set; the phase setter reaches the subtree.
TEST_F(RemovalTest, BlinkRaisesTheLevelAndKeepsItsPhase) {
  ASSERT_EQ(Build("<html><body><div>a<p>b</p></div></body></html>", "div { display: block }"), "");
  Format();
  CellRef div = Record("div");
  ASSERT_EQ(Lay_ApplyStyleChange(&tree_, 0, div, With(div, [](DeclWriter* w) {
              Css_SetBits(w, CSS_PROP_TEXT_DECORATION, 0, CSS_CODE_VALUE, DECO_BLINK);
            }), 0), 1);
  EXPECT_TRUE(Lay_DecorationFlags(&tree_, div) & DECO_BLINK);
  EXPECT_EQ(Marks(div), LAYER_REFORMAT_ALL);
  Format();
  Lay_SetBlinkPhase(&tree_, div, DECO_BLINK_ON);
  EXPECT_TRUE(Lay_DecorationFlags(&tree_, Record("p")) & DECO_BLINK_ON);
  ASSERT_EQ(Lay_ApplyStyleChange(&tree_, 0, div, With(div, [](DeclWriter* w) {
              Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x123456);
            }), 0), 1);
  EXPECT_TRUE(Lay_DecorationFlags(&tree_, div) & DECO_BLINK_ON) << "the phase is kept";
  EXPECT_EQ(Marks(div), 0);
  Lay_SetBlinkPhase(&tree_, div, 0);
  EXPECT_FALSE(Lay_DecorationFlags(&tree_, div) & DECO_BLINK_ON);
  EXPECT_FALSE(Lay_DecorationFlags(&tree_, Record("p")) & DECO_BLINK_ON);
}

// A batch of attribute changes accumulates the largest level; a move
// without a rectangle to keep becomes a reformat.
TEST_F(RemovalTest, MergedChangesKeepTheLargestLevel) {
  ASSERT_EQ(Build("<html><body><div>a</div></body></html>", "div { display: block }"), "");
  Format();
  CellRef div = Record("div");
  int32_t level = 0;
  uint32_t flags = 0;
  ASSERT_EQ(Lay_MergeStyleChange(&tree_, div, With(div, [](DeclWriter* w) {
              Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0xFF0000);
            }), &level, &flags, nullptr), 1);
  EXPECT_EQ(level, CSS_CHANGE_REPAINT);
  ASSERT_EQ(Lay_MergeStyleChange(&tree_, div, With(div, [](DeclWriter* w) {
              Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, 60);
            }), &level, &flags, nullptr), 1);
  EXPECT_EQ(level, CSS_CHANGE_REFORMAT);
  ASSERT_EQ(Lay_MergeStyleChange(&tree_, div, With(div, [](DeclWriter* w) {
              Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x00FF00);
            }), &level, &flags, nullptr), 1);
  EXPECT_EQ(level, CSS_CHANGE_REFORMAT);
  // Merging does not restyle: the boxes wait for the batch's action.
  EXPECT_EQ(Marks(div), 0);
}

// A z-index change that moves a positioned descendant's layer in the paint
// order reorders the layers.
TEST_F(RemovalTest, AZIndexChangeReordersTheLayersBelow) {
  hooks_.zIndex = [](RenderTree* tree, CellRef declarations, int* inherit) {
    DeclIterator it;
    Css_DeclIterBegin(&it, &declarations, tree->declarations);
    const DeclarationRecord* r = Css_FindDeclaration(&it, CSS_PROP_Z_INDEX);
    int32_t z = 0;
    if (r && r->keyword == CSS_CODE_VALUE) z = static_cast<int32_t>(r->value);
    if (inherit) *inherit = r && r->keyword == CSS_KW_INHERIT;
    Css_DeclIterEnd(&it);
    return z;
  };
  Box_InstallLayoutHooks(&hooks_);
  ASSERT_EQ(Build("<html><body><div id=a>a<span id=b>b</span></div><div id=c>c</div></body></html>",
                  "#a { position: absolute; z-index: 1 } #b { position: absolute; z-index: inherit }"
                  " #c { position: absolute; z-index: 2 }"),
            "");
  Format();
  CellRef a = Record("div");
  auto order = [&] {
    std::string keys;
    for (CellRef layer = Coll_TreeLinks(&tree_.store, tree_.rootBox)->first_child; layer;
         layer = Coll_TreeLinks(&tree_.store, layer)->next) {
      if (Box_Kind(&tree_, layer) == BOX_KIND_LAYER)
        keys += std::to_string(Box_GetI32(&tree_, layer, LAYER_LEVEL)) + " ";
    }
    return keys;
  };
  std::string before = order();
  ASSERT_EQ(Lay_ApplyStyleChange(&tree_, 0, a, With(a, [](DeclWriter* w) {
              Css_SetNumber(w, CSS_PROP_Z_INDEX, 0, CSS_CODE_VALUE, 3);
            }), 1), 1);
  EXPECT_NE(order(), before);
  EXPECT_EQ(box_checks::CheckTree(&tree_), "");
}

}  // namespace
}  // namespace box_test
