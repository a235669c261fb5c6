// Random documents built into a render tree through box construction (blocks,
// inline elements, floats, positioned boxes, list items, inline-blocks,
// tables, text and breaks with random declarations), then random edits
// between formatting steps: subtree box removals, record frees, restyles
// with random declarations, and blink phase changes. Checks: every step
// ends, and after every step the tree is consistent (no reference to a lost
// box, element or layer; the dirty-layer count agrees); at the end a full
// pass ends and the tree is still consistent.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/mem.h"
#include "fuzz/fixed_layout_page.h"
#include "fuzz/fixed_text_source.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_hooks.h"
#include "style/layout/box_removal.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/restyle.h"
#include "style/layout/tests/box_tree_checks.h"
#include "style/layout/tests/stand_in_style.h"
#include "engine/layout_page.h"

namespace {

constexpr int32_t kTextLength = 256;
uint8_t g_text[kTextLength];

void Check(bool ok) {
  if (!ok) std::abort();
}

// The setup runs once per process, and its result, failure included, is kept for later inputs. The
// heap comes first, before the hooks and text source are installed.
bool SetUp() {
  static bool ready = [] {
    MemRegion region = {nullptr, 32 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) return false;
    static LayoutHooks hooks = {};
    Lay_FillBoxHooks(&hooks);
    Lay_AddFormattingHooks(&hooks);
    hooks.computeRootStyle = stand_in_style::ComputeRoot;
    hooks.computeElementStyle = stand_in_style::ComputeElement;
    Box_InstallLayoutHooks(&hooks);
    Page_InstallLayoutOps(&kFixedPageOps);
    Lay_InstallLineFormatting(&kFuzzTextSource);
    g_fuzz_text = {g_text, kTextLength, 0};
    // Every seventh byte, from index 3 on, is a space, so the text falls into words of six letters
    // after the first one, "abc".
    for (int32_t i = 0; i < kTextLength; ++i) g_text[i] = (i % 7 == 3) ? ' ' : static_cast<uint8_t>('a' + i % 26);
    return true;
  }();
  return ready;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  // Past the end this yields 0, so an operation that begins on the last byte still gets defined
  // operands. Only the main loop asks More().
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

// A block of one to three random declarations.
CellRef RandomBlock(DeclStore* store, Input* in) {
  CellRef block = 0;
  DeclWriter w;
  Css_BeginDeclWrite(&w, store, &block, 0, 0x80);
  int count = 1 + in->Next() % 3;
  for (int i = 0; i < count; ++i) {
    uint8_t pick = in->Next();
    // One byte picks both the declaration and its value. For example, 136 % 12 is 4 and bit 0x80
    // is set, so it floats left, while 4 floats right; 198 % 12 is 6 and gives a width of 198 %
    // 150 = 48 px. A property may be set more than once in one block.
    switch (pick % 12) {
      case 0: Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK); break;
      case 1: Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_INLINE); break;
      case 2: Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_LIST_ITEM); break;
      case 3: Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_NONE); break;
      case 4: Css_SetKeyword(&w, CSS_PROP_FLOAT, 0, pick & 0x80 ? CSS_KW_LEFT : CSS_KW_RIGHT); break;
      case 5:
        Css_SetKeyword(&w, CSS_PROP_POSITION, 0,
                       pick & 0x80 ? CSS_KW_ABSOLUTE : (pick & 0x40 ? CSS_KW_RELATIVE : CSS_KW_FIXED));
        break;
      case 6: Css_SetNumber(&w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, pick % 150); break;
      case 7: Css_SetColor(&w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, pick * 0x10101u); break;
      case 8: Css_SetBits(&w, CSS_PROP_TEXT_DECORATION, 0, CSS_CODE_VALUE, pick & 0x80 ? 8u : 1u); break;
      case 9: Css_SetNumber(&w, CSS_PROP_Z_INDEX, 0, CSS_CODE_VALUE, (pick % 5) - 2); break;
      case 10: Css_SetNumber(&w, CSS_PROP_MARGIN_TOP, CSS_UNIT_PX, CSS_CODE_VALUE, pick % 30); break;
      default: Css_SetKeyword(&w, CSS_PROP_CLEAR, 0, CSS_KW_BOTH); break;
    }
  }
  Css_EndDeclWrite(&w);
  // The caller must release the returned block with Css_ReleaseBlock; Run() does so once the box
  // call has been made, whether or not that call succeeded.
  return block;
}

bool OnStack(const std::vector<CellRef>& stack, CellRef record) {
  for (CellRef r : stack) {
    if (r == record) return true;
  }
  return false;
}

// Builds a store and tree for one input, applies the edits and tears both down again. The tree
// points at the store, so the store has to outlive it.
void Run(Input* in) {
  DeclStore store;
  Check(Css_InitDeclStore(&store, nullptr, nullptr) == 1);
  LayoutSettings settings;
  Box_InitLayoutSettings(&settings);
  Lay_SetSliceBudgets(&settings, 0, 0);
  RenderTree tree = {};
  RenderFrame frame = {};
  Box_SetupRenderTree(&tree, &settings, &frame);
  Check(Box_InitRenderTree(&tree) == 1);
  tree.declarations = &store;
  CellRef root_style = 0;
  {
    DeclWriter w;
    Css_BeginDeclWrite(&w, &store, &root_style, 0, 0x80);
    Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
    Css_EndDeclWrite(&w);
  }
  CellRef root = Box_BuildRoot(&tree, root_style);
  Css_ReleaseBlock(&root_style, &store);
  std::vector<CellRef> stack;     // open elements, innermost last
  std::vector<CellRef> records;   // live element and text records (the root's descendants)
  if (root) stack.push_back(root);
  int steps = 0;
  // The cap of 200 steps bounds the time per input, since the tree is checked after each step.
  while (root && in->More() && steps++ < 200) {
    uint8_t op = in->Next();
    // The stack is never empty here: the root was pushed before the loop, and closing an element
    // pops only while more than one is left.
    CellRef parent = stack.back();
    CellRef made = 0;
    // The remainder picks the operation and the high bits its variant: 9 and 139 both give 9, but
    // 139 has bit 0x80 and so frees the records as well.
    switch (op % 13) {
      case 0: case 1: case 2: {  // open an element
        CellRef style = RandomBlock(&store, in);
        int ok = (op & 0x40) ? Lay_OpenButtonBox(&tree, parent, nullptr, style, &made)
                             : Lay_OpenElementBox(&tree, parent, nullptr, 0, style, &made);
        Css_ReleaseBlock(&style, &store);
        if (!ok) break;
        records.push_back(made);
        // Nesting stops at 24 open elements. One opened beyond that is closed at once, so it stays
        // in the records but gets no children from later steps.
        if (stack.size() < 24) stack.push_back(made);
        else Lay_CloseElementBox(&tree, nullptr, made);
        break;
      }
      case 3:  // close the innermost element
        if (stack.size() > 1) {
          Lay_CloseElementBox(&tree, nullptr, stack.back());
          stack.pop_back();
        }
        break;
      case 4: case 5: {  // text
        int32_t offset = in->Next() % (kTextLength - 1);
        int32_t length = 1 + in->Next() % 24;
        // Keeps the run within the text: offset 250 with length 24 would end at 274, so the length
        // becomes 6.
        if (offset + length > kTextLength) length = kTextLength - offset;
        if (Lay_AddTextRun(&tree, parent, nullptr, offset, length, &made) && made) records.push_back(made);
        break;
      }
      case 6:
        if (Lay_AddLineBreakBox(&tree, parent, nullptr, CSS_KW_NONE, &made) && made) records.push_back(made);
        break;
      case 7: {  // a small table
        CellRef style = RandomBlock(&store, in);
        CellRef table = 0, group = 0, row = 0, cell = 0;
        // Each level is opened only if the one above it was made, and closed within this step,
        // innermost first. The table therefore never reaches the stack, though its parts join the
        // records and can later be removed or restyled. All four levels share one style block,
        // released once at the end.
        if (Lay_OpenTableBox(&tree, parent, nullptr, style, nullptr, &table) && table) {
          records.push_back(table);
          if (Lay_OpenTableRowGroupBox(&tree, table, nullptr, style, 3, &group) && group) {
            records.push_back(group);
            if (Lay_OpenTableRowBox(&tree, group, nullptr, style, &row) && row) {
              records.push_back(row);
              if (Lay_OpenTableCellBox(&tree, row, nullptr, style, nullptr, &cell) && cell) {
                records.push_back(cell);
                CellRef text = 0;
                if (Lay_AddTextRun(&tree, cell, nullptr, 0, 5, &text) && text) records.push_back(text);
                Lay_CloseElementBox(&tree, nullptr, cell);
              }
              Lay_CloseElementBox(&tree, nullptr, row);
            }
            Lay_CloseElementBox(&tree, nullptr, group);
          }
          Lay_CloseElementBox(&tree, nullptr, table);
        }
        Css_ReleaseBlock(&style, &store);
        break;
      }
      case 8: {  // format: a slice, or everything
        if (op & 0x80) {
          Lay_FinishFormatPass(&tree, nullptr);
        } else {
          tree.flags |= RT_RELAYOUT;
          // Runs one to eight slices. The pass may be left unfinished, so later edits can meet a
          // partly formatted tree.
          for (int i = in->Next() % 8; i >= 0; --i) Lay_FormatContent(&tree);
        }
        break;
      }
      case 9: case 10: {  // remove a subtree's boxes, maybe free its records
        if (records.empty()) break;
        CellRef target = records[in->Next() % records.size()];
        // A target that is open, or that holds an open element, is skipped; otherwise the stack
        // would keep records whose boxes are gone and later steps would add children to them.
        bool open = OnStack(stack, target);
        for (CellRef r : stack) open = open || Box_IsDescendantOf(&tree, target, r);
        if (open) break;
        // Without bit 0x80 the records stay in the list, so a later step may remove or restyle a
        // target that has already lost its boxes.
        Lay_RemoveSubtreeBoxes(&tree, target);
        if (op & 0x80) {
          // The surviving records are gathered before anything is freed, because the ancestry test
          // needs the target's links intact.
          std::vector<CellRef> kept;
          for (CellRef r : records) {
            if (!Box_IsDescendantOf(&tree, target, r)) kept.push_back(r);
          }
          if (Box_Kind(&tree, target) == BOX_KIND_ELEMENT) {
            Lay_ForgetSubtree(&tree, target);
            Lay_FreeElementRecord(&tree, target);
          } else {
            Lay_FreeTextNodeRecord(&tree, target);
          }
          records.swap(kept);
        }
        break;
      }
      case 11: {  // restyle with a new own block
        if (records.empty()) break;
        CellRef target = records[in->Next() % records.size()];
        // Text records are in the list too, but only elements are restyled.
        if (Box_Kind(&tree, target) != BOX_KIND_ELEMENT) break;
        CellRef style = RandomBlock(&store, in);
        Lay_ApplyStyleChange(&tree, 0, target, style, in->Next() & 1);
        Css_ReleaseBlock(&style, &store);
        break;
      }
      default:
        Lay_SetBlinkPhase(&tree, root, (op & 0x80) ? uint32_t{DECO_BLINK_ON} : 0u);
        break;
    }
    // A break above leaves only the switch, so steps that were skipped or failed are checked as
    // well.
    Check(box_checks::CheckTree(&tree).empty());
  }
  if (root) {
    // Elements still open are closed innermost first, leaving only the root, before the full pass
    // runs.
    while (stack.size() > 1) {
      Lay_CloseElementBox(&tree, nullptr, stack.back());
      stack.pop_back();
    }
    Lay_FinishFormatPass(&tree, nullptr);
    Check(box_checks::CheckTree(&tree).empty());
  }
  Box_TermRenderTree(&tree);
  // Counts the blocks left once the tree has let go of its own, so a missed or lost release shows
  // up here. The check must stand between ending the tree and freeing the store.
  Check(store.pool.live_cells == 0);
  Css_FreeDeclStore(&store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SetUp()) return 0;
  Input in{data, size};
  Run(&in);
  return 0;
}
