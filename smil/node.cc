#include "smil/node.h"

#include "markup/vocab_nodes.h"

namespace {

constexpr int32_t kDocumentExtra = 2 * int32_t(sizeof(CellRef));  // root box, root element box

// Words behind the SmilNode fields, by element.
int32_t ExtraWords(int32_t kind) {
  switch (kind) {
    case SMIL_EL_ANIMATE:
    case SMIL_EL_ANIMATECOLOR:
      return 2;   // running animation, the element it animates
    case SMIL_EL_ANIMATION:
      return 11;  // media words, then plug-in kind, flag, embed record, load handle
    case SMIL_EL_AUDIO:
    case SMIL_EL_TEXT:
    case SMIL_EL_TEXTSTREAM:
    case SMIL_EL_VIDEO:
      return 8;   // transition, transOut event, placeholder, media info, params, media, content, load
    case SMIL_EL_IMG:
      return 7;
    case SMIL_EL_LAYOUT:
    case SMIL_EL_REGION:
    case SMIL_EL_TRANSITION:
      return 1;   // style-sheet load record or transition record
    case SMIL_EL_REF:
      return 5;
    default:
      return 0;
  }
}

int32_t RoundUp(int32_t size) {
  const int32_t a = int32_t(alignof(SmilNode));
  return (size + a - 1) / a * a;
}

}  // namespace

int32_t Smil_NodeKind(const DomTree* tree, CellRef node) {
  if (node == 0 || Doc_NodeType(tree, node)->kind != DOM_KIND_ELEMENT) return -1;
  return Smil_ElementKind(Doc_NodePayload(tree, node));
}

bool Smil_IsMediaKind(int32_t kind) {
  switch (kind) {
    case SMIL_EL_ANIMATION: case SMIL_EL_AUDIO: case SMIL_EL_IMG: case SMIL_EL_REF:
    case SMIL_EL_TEXT: case SMIL_EL_TEXTSTREAM: case SMIL_EL_VIDEO:
      return true;
    default:
      return false;
  }
}

int32_t Smil_NodeRecordSize(uint32_t kind, const NameRef* name, int32_t default_size) {
  int32_t size = default_size;
  if (kind == DOM_KIND_DOCUMENT) {
    size = RoundUp(default_size + kDocumentExtra);
  } else if (kind == DOM_KIND_ELEMENT && name != nullptr && name->vocabulary != nullptr &&
             name->vocabulary->id == VOCAB_SMIL) {
    const int32_t id = Doc_NameId(Smil_ElementInfoOfName(name, nullptr));
    if (id >= 0) size = int32_t(sizeof(SmilNode)) + ExtraWords(id) * int32_t(sizeof(void*));
  }
  if (size < default_size) size = default_size;
  return size > DOM_RECORD_PAYLOAD_MAX ? DOM_RECORD_PAYLOAD_MAX : size;
}
