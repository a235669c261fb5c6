// What the line fuzz targets share: a render tree holding one paragraph,
// a root block with one block whose line container takes the items.
#pragma once

#include "markup/render/render_tree.h"

struct ParagraphTree {
  CellRef root = 0;
  CellRef block = 0;
  CellRef container = 0;  // 0 when the tree could not be built
};

// Builds the layer, its flow group, the root block, the block and its line
// container in an initialised tree.
inline ParagraphTree BuildParagraphTree(RenderTree* tree) {
  ParagraphTree p;
  CellRef layer = Box_NewKind3(tree, 0, 0);
  CellRef flow = layer ? Box_AddKind8Group(tree, layer) : 0;
  tree->rootBox = layer;
  p.root = flow ? Box_InsertKind11(tree, flow, 0, BLOCK_CODE_ROOT) : 0;
  p.block = p.root ? Box_InsertKind11(tree, p.root, 0, BLOCK_CODE_BLOCK) : 0;
  p.container = p.block ? Box_InsertKind19(tree, p.block, 0) : 0;
  return p;
}
