// Frameset grids and frame sources.
#include "style/layout/frame_loading.h"

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "markup/attr_decode.h"
#include "markup/attr_values.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/replaced_boxes.h"

namespace {

LayFrameDocumentHook g_document = nullptr;

// FramesetBox and FrameBox words.
enum : int {
  SET_FRAME = 1,  // the frame record the frameset fills
  SET_BORDER = 8,
  FRAME_SUBFRAME = 1,
  FRAME_NAME = 2,  // 2 and 3: place and length
  FRAME_SETTINGS = 4,  // 4-6: margin width, margin height, scrolling
  FRAME_SOURCE = 7,  // 7 and 8: place and length
};

constexpr int32_t kMethodGet = 1;
constexpr int64_t kCellLimit = FRAME_INSTANCE_LIMIT * 4;  // the most cells a frame may make

bool DocumentOf(RenderTree* tree, LayFrameDocument* out) {
  *out = LayFrameDocument{};
  return g_document && g_document(tree, out);
}

// The span [offset, offset + length) of the document text, or null when it
// lies outside it.
const char* DocumentSpan(const LayFrameDocument& doc, int64_t offset, int64_t length) {
  if (!doc.text || offset < 0 || length < 0 || offset > doc.textLength ||
      length > doc.textLength - offset)
    return nullptr;
  return doc.text + offset;
}

int32_t GridUnit(int32_t unit) {
  switch (unit) {
    case DOC_LENGTH_PERCENT: return 1;
    case DOC_LENGTH_RELATIVE: return 2;
    default: return 0;
  }
}

// The rows or cols text of a frameset: a missing or empty text (or one
// outside the document's text) is "*".
const char* ListText(const LayFrameDocument& doc, int64_t offset, int64_t length, int32_t* n) {
  const char* span = length >= 1 ? DocumentSpan(doc, offset, length) : nullptr;
  *n = span ? static_cast<int32_t>(length) : 1;
  return span ? span : "*";
}

int32_t ItemCount(const LayFrameDocument& doc, int64_t offset, int64_t length) {
  int32_t n = 0;
  const char* text = ListText(doc, offset, length, &n);
  return Doc_ParseLengthList(text, n, nullptr, nullptr);
}

// Parses one rows or cols text into count grid entries and keeps the text
// in the grid: 1, or 0 out of memory.
int ParseLengths(const LayFrameDocument& doc, int64_t offset, int64_t length, int32_t count,
                 DocFrameGridEntry* out, StrAtom* text_atom) {
  int32_t n = 0;
  const char* text = ListText(doc, offset, length, &n);
  *text_atom = Str_AtomFromBytes(text, n);
  if (!*text_atom) return 0;
  auto* values = static_cast<int32_t*>(Mem_Alloc(static_cast<int32_t>(sizeof(int32_t)) * 2 * count));
  if (!values) return 0;
  int32_t* units = values + count;
  // The count came from the same text, so every item has its slot.
  Doc_ParseLengthList(text, n, values, units);
  for (int32_t i = 0; i < count; ++i) {
    out[i].value = values[i];
    out[i].unit = GridUnit(units[i]);
  }
  Mem_Free(values);
  return 1;
}

void SetEdgeWord(DocFrameGridEntry* entry, const FrameEdge& edge) {
  entry->word = Frm_PackGridEdge(edge.color, edge.noResize, edge.border);
}

// Children of a frameset that take a cell.
bool TakesCell(const RenderTree* tree, CellRef box) {
  uint32_t kind = Box_Kind(tree, box);
  return kind == LAY_KIND_FRAMESET || kind == LAY_KIND_FRAME;
}

// Hands the frame's sub-frames, in order and without those kept apart, to
// the frameset's cell-taking children.
void HandOutSubframes(RenderTree* tree, CellRef frameset_box, FrameRecord* frame) {
  FrameRecord* sub = frame->first_child;
  for (CellRef child = Coll_TreeLinks(&tree->store, frameset_box)->first_child; child;
       child = Coll_TreeLinks(&tree->store, child)->next) {
    if (!TakesCell(tree, child)) continue;
    while (sub && (sub->flags & FRAME_KEPT)) sub = sub->next_sibling;
    if (!sub) break;
    Box_SetWord(tree, child, SET_FRAME, reinterpret_cast<BoxWord>(sub));
    sub = sub->next_sibling;
  }
}

}  // namespace

void Lay_InstallFrameDocumentHook(LayFrameDocumentHook hook) {
  g_document = hook;
}

int Lay_IsFramesetBox(const RenderTree* tree, CellRef box) {
  return box && Box_Kind(tree, box) == LAY_KIND_FRAMESET ? 1 : 0;
}

int Lay_BuildFrameGrid(RenderTree* tree, CellRef frameset_box) {
  LayFrameDocument doc;
  if (!DocumentOf(tree, &doc)) return 0;
  auto* frame = reinterpret_cast<FrameRecord*>(Box_GetWord(tree, frameset_box, SET_FRAME));
  if (!frame && frameset_box == tree->rootBox) {
    frame = static_cast<FrameRecord*>(tree->frame);
    Box_SetWord(tree, frameset_box, SET_FRAME, reinterpret_cast<BoxWord>(frame));
  }
  if (!frame) {
    tree->flags |= RT_FRAMESET_BUILT;
    return 1;
  }
  frame->flags |= (tree->flags & RT_FRAMESET_BUILT) ? FRAME_NESTED_FRAMESET : FRAME_OUTER_FRAMESET;
  tree->flags |= RT_FRAMESET_BUILT;

  BoxWord words[FRAMESET_WORDS];
  Box_ReadWords(tree, frameset_box, words, FRAMESET_WORDS);
  const int32_t rows = ItemCount(doc, words[2], words[3]);
  const int32_t cols = ItemCount(doc, words[4], words[5]);
  const int64_t cells = static_cast<int64_t>(rows) * cols;
  // More cells than the engine may ever make frames for cannot be shown:
  // no sub-frames, which is not a lack of memory.
  if (cells > kCellLimit) return 1;
  if (rows < 1 || cols < 1) return 0;
  // The rows' entries, then the columns'.
  DocFrameGrid grid{};
  grid.row_count = rows;
  grid.column_count = cols;
  grid.entries = static_cast<DocFrameGridEntry*>(
      Mem_AllocZeroed(static_cast<int32_t>(sizeof(DocFrameGridEntry) * (rows + cols))));
  DocFrameGridEntry* row_entries = grid.entries;
  DocFrameGridEntry* column_entries = grid.entries ? grid.entries + rows : nullptr;
  // The cell kinds and the edge records (one per column, then per row).
  auto* edges = static_cast<FrameEdge*>(
      Mem_AllocZeroed(static_cast<int32_t>(sizeof(FrameEdge) * (rows + cols) + cells)));
  if (!edges || !grid.entries ||
      !ParseLengths(doc, words[2], words[3], rows, row_entries, &grid.rows) ||
      !ParseLengths(doc, words[4], words[5], cols, column_entries, &grid.cols)) {
    Mem_Free(edges);
    Doc_FrameGridClear(&grid, 0);
    return 0;
  }
  auto* kinds = reinterpret_cast<uint8_t*>(edges + rows + cols);
  grid.words[FRAME_GRID_BORDER_WORD] = static_cast<intptr_t>(words[SET_BORDER]);
  Lay_FillFrameGrid(tree, frameset_box, rows, cols, kinds, edges);
  for (int32_t c = 0; c < cols; ++c) SetEdgeWord(&column_entries[c], edges[c]);
  for (int32_t r = 0; r < rows; ++r) SetEdgeWord(&row_entries[r], edges[cols + r]);

  EngineInstance* engine = frame->frame_class ? frame->frame_class->engine : nullptr;
  if (frame->document_load == 0 && engine) {
    Eng_PostLocationChanged(engine, frame, NAV_LOCATION_COMMITTED);
    Eng_PostLocationChanged(engine, frame, NAV_LOCATION_FRAMESET);
  }

  // A cell's flag lets the frame reuse a kept sub-frame for a FRAME; cells
  // no child fills get new frames like nested framesets.
  for (int64_t i = 0; i < cells; ++i) kinds[i] = kinds[i] == FRAME_CELL_FRAME ? 1 : 0;
  Doc_FrameGridMove(&frame->grid, &grid);
  int32_t made = Frm_BuildFramesetChildren(frame, nullptr, kinds);
  Mem_Free(edges);
  if (made != 0) {
    Doc_FrameGridClear(&frame->grid, 0);
    return made == LOAD_ERR_NO_MEMORY ? 0 : 1;
  }
  HandOutSubframes(tree, frameset_box, frame);
  return 1;
}

int Lay_LoadFrameSource(RenderTree* tree, const BoxWord* frame_words) {
  auto* sub = reinterpret_cast<FrameRecord*>(frame_words[FRAME_SUBFRAME]);
  if (!sub) return 1;
  auto* parent = static_cast<FrameRecord*>(tree->frame);
  const int64_t name_length = static_cast<int32_t>(frame_words[FRAME_NAME + 1]);
  const int64_t source_length = static_cast<int32_t>(frame_words[FRAME_SOURCE + 1]);
  // A frame whose words name no text of the document (one a view builds
  // for content it loads itself, as a feed item's) needs no document.
  LayFrameDocument doc;
  if (!DocumentOf(tree, &doc) && (name_length > 0 || source_length > 0)) return 0;

  // The name (an empty text gives none) and no source yet.
  StrAtom name = nullptr;
  if (name_length > 0) {
    const char* span = DocumentSpan(doc, static_cast<int32_t>(frame_words[FRAME_NAME]), name_length);
    if (span) {
      name = Str_AtomFromBytes(span, static_cast<int32_t>(name_length));
      if (!name) return 0;
    }
  }
  if (sub->name) Str_AtomRelease(sub->name);
  sub->name = name;
  if (sub->source_url) Str_AtomRelease(sub->source_url);
  sub->source_url = nullptr;

  if (source_length > 0) {
    const char* span =
        DocumentSpan(doc, static_cast<int32_t>(frame_words[FRAME_SOURCE]), source_length);
    if (span) {
      StrAtom url = nullptr;
      int32_t url_charset = 0;
      int32_t resolved =
          Doc_ResolveUrlAttribute(doc.baseUrl, span, static_cast<int32_t>(source_length),
                                  doc.charset, doc.charset, doc.schemes, nullptr, &url, &url_charset);
      if (resolved == LOAD_ERR_NO_MEMORY) return 0;
      // A source that does not resolve loads as if there were none.
      if (resolved == 0) sub->source_url = url;
      else if (url) Str_AtomRelease(url);
    }
  }

  const int32_t settings[3] = {static_cast<int32_t>(frame_words[FRAME_SETTINGS]),
                               static_cast<int32_t>(frame_words[FRAME_SETTINGS + 1]),
                               static_cast<int32_t>(frame_words[FRAME_SETTINGS + 2])};
  uint32_t flags = LAY_FRAME_SOURCE_LOAD;
  if (parent) flags |= (Frm_GetLoadKindBits(parent) & NAV_KIND_HISTORY) | Frm_GetLoadModeBits(parent);
  FrameClass* frame_class = sub->frame_class;
  int32_t result = -5;
  if (parent && frame_class && frame_class->child_load_hook)
    result = frame_class->child_load_hook(parent, sub, flags, sub->source_url, doc.charset,
                                          settings[0], settings[1], settings[2]);
  if (result == -5 && sub->source_url && frame_class) {
    LoadRequest request = {};
    result = Load_InitRequest(&request, frame_class->loader, flags, kMethodGet, nullptr,
                              sub->source_url, doc.charset, nullptr);
    if (result == 0) {
      Frm_SetViewportPair(sub, settings[0], settings[1], settings[2]);
      result = Frm_LoadRequest(sub, parent, &request, 0) ? 0 : -1;
      Load_FreeRequest(&request);
    }
  }
  if (result == 0) return 1;
  if (result == LOAD_ERR_NO_MEMORY) return 0;
  if (!Frm_LoadAboutBlank(sub, sub->source_url, LAY_FRAME_SOURCE_LOAD)) return 0;
  sub->flags |= FRAME_PLACEHOLDER;
  return 1;
}

int Lay_LoadFrameset(RenderTree* tree, CellRef root_box) {
  if (tree->flags & RT_FRAMES_LOADED) return 1;
  // Pre-order: a frameset hands its sub-frames to its children before they
  // are met.
  CellRef box = root_box;
  while (box) {
    uint32_t kind = Box_Kind(tree, box);
    if (kind == LAY_KIND_FRAMESET) {
      if (!Lay_BuildFrameGrid(tree, box)) return 0;
    } else if (kind == LAY_KIND_FRAME) {
      BoxWord words[FRAME_WORDS];
      Box_ReadWords(tree, box, words, FRAME_WORDS);
      if (!Lay_LoadFrameSource(tree, words)) return 0;
    }
    const TreeLinks* links = Coll_TreeLinks(&tree->store, box);
    if (links->first_child) {
      box = links->first_child;
      continue;
    }
    while (box && box != root_box && !Coll_TreeLinks(&tree->store, box)->next)
      box = Coll_TreeLinks(&tree->store, box)->parent;
    if (!box || box == root_box) break;
    box = Coll_TreeLinks(&tree->store, box)->next;
  }
  tree->flags |= RT_FRAMES_LOADED;
  return 1;
}
