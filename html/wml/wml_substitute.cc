/*
 * Puts variable values into a card's attributes and texts, and carries values the other way, from
 * controls and setvar elements into the context. Substitution can be repeated: the first pass sets
 * the written form of each attribute list and text aside, and every pass starts from that form,
 * not from the last result. Texts can keep theirs only in a tree whose size callback is the one
 * defined here. The storing functions read attributes as they currently stand, so names and values
 * with references are right only after substitution.
 */
#include "html/wml/wml_substitute.h"

#include <string>

#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"

namespace {

// The extra bytes of a text node: its text as written.
struct SourceSpan {
  int32_t offset;  // in the text store
  int32_t length;  // bytes + 1; 0 while the node was never substituted
};
struct WmlTextPayload {
  DomTextPayload base;
  SourceSpan source;
};

TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

// A missing attribute and an empty one both give the empty string, so callers cannot tell them
// apart.
std::string Attr(DomTree* tree, CellRef node, int32_t kind) {
  const char* v = nullptr;
  int32_t n = 0;
  return Wml_GetAttr(tree, node, kind, &v, &n) ? std::string(v, size_t(n)) : std::string();
}

// Takes over the buffer: the bytes are copied while it is locked, then it is freed and must not be
// used again.
std::string TakeBuf(StrBuf buf) {
  std::string out(static_cast<const char*>(Mem_LockBuffer(buf)), size_t(Str_BufLength(buf)));
  Mem_UnlockBuffer(buf);
  Mem_FreeBuffer(buf);
  return out;
}

// The text with its references substituted: 1 (into *out), 0 out of
// memory, -1 malformed, 2 no reference (out untouched).
int Substitute(const WmlContext* context, const std::string& text, int32_t conversion,
               std::string* out) {
  std::vector<WmlVarRef> refs;
  int32_t count = Wml_ParseVarRefs(text.data(), int32_t(text.size()), &refs, conversion);
  if (count < 0) return -1;
  if (count == 0) return 2;
  StrBuf buf = Wml_SubstituteText(context, text.data(), int32_t(text.size()), refs);
  if (buf == nullptr) return 0;
  *out = TakeBuf(buf);
  return 1;
}

void FreeListWithValues(DomTree* tree, CellRef list) {
  AttrList* l = Doc_AttrListAt(tree, list);
  for (int32_t i = 0; i < l->count; ++i) {
    AttrEntry e = Doc_AttrEntries(Doc_AttrListAt(tree, list))[i];
    // A negative offset marks an attribute without stored text, which has nothing to free.
    if (e.valueOffset >= 0) Doc_FreeText(tree, e.valueOffset, e.valueLength);
  }
  Doc_FreeAttrListRecord(tree, list);
}

struct Walk {
  const WmlContext* context;
  DomTree* tree;
  WmlInvalidRefFn invalid;
  void* user;
  int stopped;
};

void WalkSubtree(Walk* w, CellRef root) {
  CellRef c = Links(w->tree, root)->first_child;
  // Walks in document order without recursion. Only elements other than CDATA ones are entered, so
  // nothing below a CDATA element is substituted.
  while (c != 0 && !w->stopped) {
    const uint32_t kind = Doc_NodeType(w->tree, c)->kind;
    bool enter = false;
    if (kind == DOM_KIND_TEXT) {
      if (Doc_NodeType(w->tree, c)->subkind == DOM_TEXT_PLAIN &&
          Wml_SubstituteTextNode(w->context, w->tree, c) == -1) {
        auto* p = static_cast<WmlTextPayload*>(Doc_NodePayload(w->tree, c));
        std::string text(Doc_TextBase(w->tree) + p->base.offset, size_t(p->base.length));
        if (w->invalid) w->invalid(w->user, text.data(), int32_t(text.size()));
        // The first malformed text ends the walk and stays as it was. Nodes before it keep their
        // new values, and those after it are not touched.
        w->stopped = 1;
      }
    } else if (kind == DOM_KIND_ELEMENT && Wml_NodeKind(w->tree, c) != WML_EL_CDATA) {
      Wml_SubstituteAttributes(w->context, w->tree, c);
      enter = true;
    }
    c = Wml_NextBelow(w->tree, c, root, enter);
  }
}

}  // namespace

int32_t Wml_NodeSize(uint32_t kind, const NameRef*, int32_t default_size) {
  if (kind == DOM_KIND_TEXT) return int32_t(sizeof(WmlTextPayload));
  return default_size;
}

int Wml_SubstituteAttributes(const WmlContext* context, DomTree* tree, CellRef element) {
  auto* p = static_cast<DomElementPayload*>(Doc_NodePayload(tree, element));
  if (p->builderWord == -1) p->builderWord = int32_t(p->attrs);  // the list as written
  const CellRef source = CellRef(p->builderWord);
  const CellRef previous = p->attrs;
  if (source == 0) return 1;
  const int32_t count = Doc_AttrListAt(tree, source)->count;
  CellRef made = Doc_NewAttrList(tree, count);
  if (made == 0) return 0;
  for (int32_t i = 0; i < count; ++i) {
    AttrEntry e = Doc_AttrEntries(Doc_AttrListAt(tree, source))[i];
    std::string value = e.valueOffset >= 0
                            ? std::string(Doc_TextBase(tree) + e.valueOffset, size_t(e.valueLength))
                            : std::string();
    std::string substituted;
    // The attribute's own name decides the default conversion. Only running out of memory counts
    // as failure: a malformed value is copied as written, like one without references, and is not
    // reported.
    int r = Substitute(context, value, Wml_DefaultConversion(Wml_KindOf(e.name.word)),
                       &substituted);
    if (r == 0 || !Doc_AttrListPut(Doc_AttrListAt(tree, made), tree, &e.name,
                                   r == 1 ? substituted.data() : value.data(),
                                   int32_t(r == 1 ? substituted.size() : value.size()), 0, -1)) {
      FreeListWithValues(tree, made);
      return 0;
    }
  }
  // The new list is put in only when it is whole, so a failure above leaves the element with its
  // former attributes.
  static_cast<DomElementPayload*>(Doc_NodePayload(tree, element))->attrs = made;
  // The written list must survive for the next pass. With A as written, the first pass makes B and
  // frees nothing; the second reads A again, makes C and frees B.
  if (previous != 0 && previous != source) FreeListWithValues(tree, previous);
  return 1;
}

int Wml_SubstituteTextNode(const WmlContext* context, DomTree* tree, CellRef text) {
  if (tree->sizeCallback != Wml_NodeSize) return 1;  // no room for the text as written
  auto* p = static_cast<WmlTextPayload*>(Doc_NodePayload(tree, text));
  // The added 1 lets an empty text count as kept: "" is stored as 1 and "abc" as 4, while 0 still
  // means never substituted.
  if (p->source.length == 0) p->source = {p->base.offset, p->base.length + 1};
  const SourceSpan source = p->source;
  std::string written(Doc_TextBase(tree) + source.offset, size_t(source.length - 1));
  std::string out;
  int r = Substitute(context, written, WML_CONV_NONE, &out);
  if (r <= 0) return r;
  // A text without references is stored as a copy too, so the node's current text and its written
  // text remain separate pieces.
  if (r == 2) out = written;
  int32_t offset = 0, length = 0;
  if (!Doc_StoreText(tree, out.data(), int32_t(out.size()), DOM_STORE_KEEP, &offset, &length))
    return 0;
  p = static_cast<WmlTextPayload*>(Doc_NodePayload(tree, text));
  // Frees the result of the previous pass. After the first pass the offset is still that of the
  // written text, which has to stay.
  if (p->base.offset != source.offset) Doc_FreeText(tree, p->base.offset, p->base.length);
  p->base.offset = offset;
  p->base.length = length;
  return 1;
}

// Does more than check: it substitutes the whole card on the way. The root's attributes come first
// because the walk starts at its children. The answer is 0 only when a malformed text stopped it.
int Wml_CheckCardReferences(const WmlContext* context, DomTree* tree, CellRef root,
                            WmlInvalidRefFn invalid, void* user) {
  Walk w{context, tree, invalid, user, 0};
  if (Doc_NodeType(tree, root)->kind == DOM_KIND_ELEMENT && Wml_NodeKind(tree, root) != WML_EL_CDATA)
    Wml_SubstituteAttributes(context, tree, root);
  WalkSubtree(&w, root);
  return w.stopped ? 0 : 1;
}

int Wml_StoreInputVar(WmlContext* context, DomTree* tree, CellRef input, const char* text,
                      int32_t length) {
  std::string name = Attr(tree, input, WML_ATTR_NAME);
  // An input without a name has no variable to go to and gives the same 0 as a failed store.
  if (name.empty()) return 0;
  if (Attr(tree, input, WML_ATTR_TYPE) == "password")
    return Wml_SetOriginVar(context, name.data(), int32_t(name.size()), text, length);
  return Wml_SetVar(context, name.data(), int32_t(name.size()), text, length, 0);
}

int Wml_StoreSelectVars(WmlContext* context, DomTree* tree, CellRef select,
                        const std::vector<int32_t>& selected) {
  // The options in document order, through option groups.
  std::vector<CellRef> options;
  std::vector<CellRef> stack{Links(tree, select)->first_child};
  while (!stack.empty()) {
    CellRef c = stack.back();
    stack.pop_back();
    if (c == 0) continue;
    // The sibling is pushed before the children, so a group's options come out ahead of what
    // follows the group. Option A, a group of B and C, then D are numbered 1 to 4.
    stack.push_back(Links(tree, c)->next);
    int32_t kind = Wml_NodeKind(tree, c);
    if (kind == WML_EL_OPTION || kind == WML_EL_RADIOOPT) options.push_back(c);
    if (kind == WML_EL_OPTGROUP) stack.push_back(Links(tree, c)->first_child);
  }
  const bool multiple = Attr(tree, select, WML_ATTR_MULTIPLE) == "true";
  std::string values, indices;
  for (int32_t index : selected) {
    // Indices count from 1, and those out of range are passed over. With options "a", "" and "c",
    // selecting 1, 2 and 3 in a multiple select gives the values "a;c" but the indices "1;2;3".
    if (index < 1 || index > int32_t(options.size())) continue;
    std::string value = Attr(tree, options[size_t(index - 1)], WML_ATTR_VALUE);
    if (!value.empty()) values += (values.empty() ? "" : ";") + value;
    indices += (indices.empty() ? "" : ";") + std::to_string(index);
    if (!multiple) break;
  }
  std::string name = Attr(tree, select, WML_ATTR_NAME);
  std::string iname = Attr(tree, select, WML_ATTR_INAME);
  // With nothing selected, empty texts are stored, which overwrites an earlier choice. If the
  // second store fails, the first one remains.
  if (!name.empty() &&
      !Wml_SetVar(context, name.data(), int32_t(name.size()), values.data(),
                  int32_t(values.size()), 0))
    return 0;
  if (!iname.empty() &&
      !Wml_SetVar(context, iname.data(), int32_t(iname.size()), indices.data(),
                  int32_t(indices.size()), 0))
    return 0;
  return 1;
}

int Wml_StoreSetvars(WmlContext* context, DomTree* tree, CellRef holder) {
  int32_t kind = Wml_NodeKind(tree, holder);
  // Other elements hold no task of their own, so there is nothing to store and the call succeeds.
  if (kind != WML_EL_ANCHOR && kind != WML_EL_DO && kind != WML_EL_ONEVENT &&
      kind != WML_EL_OPTION && kind != WML_EL_RADIOOPT)
    return 1;
  std::vector<CellRef> stack{Links(tree, holder)->first_child};
  while (!stack.empty()) {
    CellRef c = stack.back();
    stack.pop_back();
    if (c == 0) continue;
    stack.push_back(Links(tree, c)->next);
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    if (Wml_NodeKind(tree, c) == WML_EL_SETVAR) {
      // Substituted just before reading, so references in the setvar's name and value take the
      // values the context has now.
      if (!Wml_SubstituteAttributes(context, tree, c)) return 0;
      std::string name = Attr(tree, c, WML_ATTR_NAME);
      std::string value = Attr(tree, c, WML_ATTR_VALUE);
      if (!name.empty() && !Wml_SetVar(context, name.data(), int32_t(name.size()), value.data(),
                                       int32_t(value.size()), 1))
        return 0;
    }
    stack.push_back(Links(tree, c)->first_child);
  }
  return 1;
}
