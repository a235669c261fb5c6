// The document's text and the page fonts of its runs (see document_text.h).
#include "style/layout/document_text.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "base/mem.h"
#include "markup/dom_tree.h"
#include "markup/render/style_records.h"

namespace {

// The fonts handed out while the text is locked, one per font record: the
// first `used` of `fonts`. The records past them are kept for the next lock
// (each container's format locks the text), up to kKeptFonts of them.
struct LockedText {
  RenderTree* tree = nullptr;
  int32_t charset = CS_UTF8;
  int depth = 0;
  size_t used = 0;
  std::vector<std::pair<CellRef, std::unique_ptr<PageLineFont>>> fonts;
};
constexpr size_t kKeptFonts = 16;
LockedText g_locked;

int32_t StoreCharset(const DomTree* dom) {
  return dom->textCharset >= 0 ? dom->textCharset : static_cast<int32_t>(CS_UTF8);
}

int LockText(RenderTree* tree, const uint8_t** bytes, int32_t* length, int32_t* charset) {
  DomTree* dom = tree->document;
  if (!dom || !dom->textBuffer) return 0;
  *bytes = static_cast<const uint8_t*>(Mem_LockBuffer(dom->textBuffer));
  *length = std::max(dom->textEnd, 0);
  *charset = StoreCharset(dom);
  if (g_locked.depth++ == 0 || g_locked.tree != tree) g_locked.used = 0;
  g_locked.tree = tree;
  g_locked.charset = *charset;
  return 1;
}

void UnlockText(RenderTree* tree) {
  if (tree->document && tree->document->textBuffer) Mem_UnlockBuffer(tree->document->textBuffer);
  if (g_locked.depth > 0 && --g_locked.depth == 0) {
    g_locked.used = 0;
    if (g_locked.fonts.size() > kKeptFonts) g_locked.fonts.resize(kKeptFonts);
    g_locked.tree = nullptr;
  }
}

// The page font record a text style names through its font-list cell.
const FontRecord* FontOfMark(RenderTree* tree, CellRef mark, CellRef* cell) {
  *cell = 0;
  auto* page = static_cast<PageObject*>(tree->page);
  if (!page || !mark || Box_Kind(tree, mark) != BOX_KIND_FLOW) return nullptr;
  *cell = static_cast<CellRef>(Box_GetStyle2(tree, mark)->value[S2_FONT]);
  return *cell ? Eng_FontRecord(Eng_FontAtCell(page, *cell)) : nullptr;
}

const lay::LineFont* FontOf(RenderTree* tree, CellRef run) {
  if (g_locked.tree != tree) return nullptr;
  CellRef cell = 0;
  const FontRecord* record = FontOfMark(tree, Box_GetRef(tree, run, RUN_MARK), &cell);
  if (!record) return nullptr;
  for (size_t i = 0; i < g_locked.used; i++) {
    if (g_locked.fonts[i].first == cell) return &g_locked.fonts[i].second->font;
  }
  if (g_locked.used == g_locked.fonts.size())
    g_locked.fonts.emplace_back(0, std::make_unique<PageLineFont>());
  auto& [at, font] = g_locked.fonts[g_locked.used];
  at = cell;
  Lay_PageLineFont(static_cast<FrameRecord*>(tree->frame), record, g_locked.charset, font.get());
  g_locked.used++;
  return &font->font;
}

const InlineTextSource kDocumentText = {LockText, UnlockText, FontOf};

}  // namespace

const InlineTextSource* Lay_DocumentTextSource() {
  return &kDocumentText;
}

const lay::LineFont* Lay_RunLineFont(RenderTree* tree, CellRef run) {
  try {
    return FontOf(tree, run);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
