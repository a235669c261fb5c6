// Text dumps of document trees for the feed tests: elements as
// "<vocabulary:name attr=value>" with their children and "</>", text nodes
// quoted ("~" marks a no-break-space node, "-" a soft-hyphen node), and the
// feed-view elements with their kind words and the text of their records.
#pragma once

#include <string>

#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/vocab_nodes.h"

// The text is borrowed between the get and the release, so it is copied into a string first. A
// name without text gives "?" and has nothing to release. DumpNode passes 1 for element names and
// 0 for attribute names.
inline std::string DumpName(const NameRef& name, int which) {
  NameText text{};
  if (!Doc_NameRefGetText(&name, which, &text)) return "?";
  std::string s(text.text, size_t(text.length));
  Doc_NameRefReleaseText(&name, which);
  return s;
}

// Walks the tree depth first, one call per level, so stack use grows with the depth of the tree.
// Text nodes are leaves and return early.
inline std::string DumpNode(DomTree* tree, CellRef node) {
  const DomNodeType* type = Doc_NodeType(tree, node);
  std::string out;
  if (type->kind == DOM_KIND_TEXT) {
    const auto* t = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, node));
    const char mark = type->subkind == DOM_TEXT_NBSP ? '~' : type->subkind == DOM_TEXT_SOFT_HYPHEN ? '-' : '"';
    out += mark;
    // The payload holds an offset and a length into the tree's shared text, which is not cut into
    // terminated strings.
    out.append(Doc_TextBase(tree) + t->offset, size_t(t->length));
    out += mark;
    return out;
  }
  if (type->kind == DOM_KIND_ELEMENT) {
    const auto* e = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, node));
    const NameRef name = e->name;
    // 99 stands in for a name that has no vocabulary, so the dump still has a number there.
    out += "<" + std::to_string(name.vocabulary ? name.vocabulary->id : 99) + ":" +
           DumpName(name, 1);
    if (e->attrs != 0) {
      AttrList* list = Doc_AttrListAt(tree, e->attrs);
      for (int32_t i = 0; i < list->count; ++i) {
        const AttrEntry entry = Doc_AttrEntries(Doc_AttrListAt(tree, e->attrs))[i];
        out += " " + std::to_string(entry.name.vocabulary ? entry.name.vocabulary->id : 99) + ":" +
               DumpName(entry.name, 0) + "=";
        // A negative offset means there is no value to print, and the attribute ends at its equals
        // sign.
        if (entry.valueOffset >= 0)
          out.append(Doc_TextBase(tree) + entry.valueOffset, size_t(entry.valueLength));
      }
    }
    out += ">";
  }
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c;
       c = Coll_TreeLinks(&tree->store, c)->next)
    out += DumpNode(tree, c);
  // Nodes that are neither text nor element print only their children, with no tags around them.
  if (type->kind == DOM_KIND_ELEMENT) out += "</>";
  return out;
}

inline std::string DumpTree(DomTree* tree) {
  return tree->store.root ? DumpNode(tree, tree->store.root) : std::string();
}

// A text record's text, quoted.
inline std::string DumpRecord(DomTree* tree, uintptr_t record) {
  // An absent record prints as a bare 0, which keeps it apart from an empty text, printed as ''.
  if (record == 0) return "0";
  DomTreeAccess access = Doc_TreeAccess(tree);
  // The pointer is used only between lock and unlock, so the text is copied and its length read
  // before the unlock.
  const char* text = Doc_FeedViewLockText(&access, CellRef(record));
  std::string s = "'" + std::string(text, size_t(Doc_FeedViewTextLength(&access, CellRef(record)))) + "'";
  Doc_FeedViewUnlockText(&access, CellRef(record));
  return s;
}

// A feed-view tree: per element its kind name and words, e.g.
// "ITEM1(TEXT1'T' LINK0,1'u' HEADER(ANCHOR'u'('T')))"; text nodes quoted.
inline std::string DumpViewNode(DomTree* tree, CellRef node) {
  const DomNodeType* type = Doc_NodeType(tree, node);
  if (type->kind == DOM_KIND_TEXT) {
    const auto* t = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, node));
    return "'" + std::string(Doc_TextBase(tree) + t->offset, size_t(t->length)) + "'";
  }
  std::string out;
  if (type->kind == DOM_KIND_ELEMENT) {
    const auto* p = static_cast<const FeedViewPayload*>(Doc_NodePayload(tree, node));
    // What each extra word holds depends on the element's kind, so the switch below must match the
    // layout of each kind.
    const uintptr_t* x = p->extra;
    out = DumpName(p->element.name, 1);
    switch (Doc_NameId(p->element.name.word)) {
      case FEED_VIEW_ITEM: out += std::to_string(x[0]); break;
      case FEED_VIEW_TEXT: case FEED_VIEW_DATE:
        out += std::to_string(x[1]) + DumpRecord(tree, x[2]);
        break;
      case FEED_VIEW_LINK:
        out += std::to_string(x[0]) + "," + std::to_string(x[1]) + DumpRecord(tree, x[2]);
        break;
      case FEED_VIEW_CONTENT:
        // Going through 32 bits brings the sign back: a stored -1 prints as -1, as in
        // CONTENT1,-1'u', and not as a huge unsigned number.
        out += std::to_string(x[1]) + "," + std::to_string(int32_t(uint32_t(x[2]))) +
               DumpRecord(tree, x[3]);
        break;
      case FEED_VIEW_INTEGER:
        out += std::to_string(x[1]) + "=" + std::to_string(int32_t(uint32_t(x[2])));
        break;
      case FEED_VIEW_ANCHOR: out += DumpRecord(tree, x[1]); break;
      case FEED_VIEW_IFRAME:
        // The number is printed before the text although its word comes second, giving
        // IFRAME10'<b>x</b>'.
        out += std::to_string(int32_t(uint32_t(x[2]))) + DumpRecord(tree, x[1]);
        break;
      default: break;
    }
  }
  std::string children;
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c;
       c = Coll_TreeLinks(&tree->store, c)->next)
    children += (children.empty() ? "" : " ") + DumpViewNode(tree, c);
  // A root that isn't an element adds nothing of its own, so a view reads as its items side by
  // side: ITEM1(...) ITEM0(...).
  if (type->kind != DOM_KIND_ELEMENT) return children;
  return children.empty() ? out : out + "(" + children + ")";
}

inline std::string DumpView(DomTree* tree) {
  return tree->store.root ? DumpViewNode(tree, tree->store.root) : std::string();
}
