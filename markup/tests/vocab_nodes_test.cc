// Vocabulary operations on names and nodes, against a fake tree store that
// records what it is asked to do and can run out of memory on demand.
#include "markup/vocab_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/strings.h"

// Entry i is names[i] paired with values[i], so both vectors must grow together. The code under
// test sees this object as an opaque AttrList pointer, which kFakeOps casts back.
struct FakeAttrs {
  std::vector<NameRef> names;       // entry names
  std::vector<std::string> values;  // entry values
};

// Nodes are appended and never erased, so a CellRef keeps its meaning even after the node is
// freed. References and payload pointers into the vector are weaker: adding a node may reallocate
// it and leave them dangling.
struct FakeTree {
  const VocabularyRegistry* registry;
  // Text nodes and new records draw on this same budget. A refused request still decrements it, so
  // it can go below zero, which is why the fakes compare with <= 0.
  int allocations_left = 1000;  // newElement / attrListPut fail once it is 0
  struct Node {
    FeedViewPayload payload;  // zero-filled, type set
    CellRef parent;           // 0 = unlinked
    std::vector<CellRef> children;
    std::string text;    // text nodes
    bool freed = false;  // records given back
  };
  // Goes up in FakeNewRecord and down in FakeFreeRecord. Freeing a node that came straight from
  // AddNode therefore takes it one lower than the number of records made and kept.
  int live_records = 0;
  CellRef parse_node = 0;   // last setParseEvent
  // Starts at -1 so that a stored edge of 0 can be told from no call at all.
  int32_t parse_edge = -1;  // made by newRecord and not freed
  std::vector<Node> nodes;  // CellRef n is nodes[n - 1]
  // Reference 0 turns into a huge index, so at() throws instead of reading outside the vector.
  Node& At(CellRef ref) { return nodes.at(ref - 1); }
};

namespace {

const DomNodeType kDocumentType = {DOM_KIND_DOCUMENT, 0};
const DomNodeType kElementType = {DOM_KIND_ELEMENT, 0};
const DomNodeType kTextType = {DOM_KIND_TEXT, 0};

// Returns the new size as the reference: the first node is 1, and 0 stays free to mean none. The
// node is unlinked and costs nothing from the budget, so tests also call this directly to make
// pools.
CellRef AddNode(FakeTree* tree, const DomNodeType* type) {
  FakeTree::Node node{};
  node.payload.element.type = type;
  tree->nodes.push_back(node);
  return static_cast<CellRef>(tree->nodes.size());
}

// The budget is checked before anything is added, so a refused element leaves no node behind. The
// new element has no parent until FakeAppendChild links it.
CellRef FakeNewElement(FakeTree* tree, const NameRef* name, CellRef attrs, int32_t builder_word) {
  if (tree->allocations_left-- <= 0) return 0;
  CellRef ref = AddNode(tree, &kElementType);
  // Taken after AddNode because the push_back there may move the nodes.
  DomElementPayload& p = tree->At(ref).payload.element;
  p.name = *name;
  p.attrs = attrs;
  p.builderWord = builder_word;
  return ref;
}
// Writes both directions of the link. An earlier parent is not told, so a child that is already
// linked would end up in two child lists.
void FakeAppendChild(FakeTree* tree, CellRef parent, CellRef child) {
  tree->At(child).parent = parent;
  tree->At(parent).children.push_back(child);
}
// Clears the type and nothing else: the slot, the links and live_records stay as they were.
void FakeFreeNode(FakeTree* tree, CellRef node) {
  tree->At(node).payload.element.type = nullptr;
}
// Expects a plain value appended at the end of the list, that is, no span and index -1. On
// exhaustion it returns 0 before touching either vector, so a failed put leaves the list as it
// was.
int FakeAttrListPut(FakeAttrs* list, FakeTree* tree, const NameRef* name, const char* value,
                    int32_t length, int value_is_span, int32_t index) {
  EXPECT_EQ(value_is_span, 0);
  EXPECT_EQ(index, -1);
  if (tree->allocations_left-- <= 0) return 0;
  list->names.push_back(*name);
  list->values.emplace_back(value, length);
  return 1;
}
// Makes and links the text node in one step for one unit of budget. The bytes are copied by
// length, so they need no terminator.
CellRef FakeAppendText(FakeTree* tree, CellRef parent, const char* bytes, int32_t length, uint32_t) {
  if (tree->allocations_left-- <= 0) return 0;
  CellRef ref = AddNode(tree, &kTextType);
  tree->At(ref).text.assign(bytes, length);
  FakeAppendChild(tree, parent, ref);
  return ref;
}
void* FakePayload(FakeTree* tree, CellRef node) {
  return &tree->At(node).payload;
}
CellRef FakeFirstChild(FakeTree* tree, CellRef node) {
  auto& c = tree->At(node).children;
  return c.empty() ? 0 : c.front();
}
// Finds the node by scanning its parent's children, and returns 0 for the last one. The node must
// be linked, since looking up parent 0 throws. Writing the bound as i + 1 < size keeps c[i + 1] in
// range and avoids underflow on an empty list.
CellRef FakeNextSibling(FakeTree* tree, CellRef node) {
  auto& c = tree->At(tree->At(node).parent).children;
  for (size_t i = 0; i + 1 < c.size(); i++)
    if (c[i] == node) return c[i + 1];
  return 0;
}
// Relies on the fixture adding the document node before any other. Running SetUp again keeps the
// old nodes, so reference 1 still names a document.
CellRef FakeDocumentNode(FakeTree*) {
  return 1;
}
const Vocabulary* FakeVocabulary(FakeTree* tree, int32_t id) {
  return Doc_FindVocabulary(tree->registry, id);
}

// A record is stored in a node's payload, so a request larger than FeedViewPayload would not fit.
// The null type keeps records apart from elements and text nodes.
CellRef FakeNewRecord(FakeTree* tree, int32_t size) {
  EXPECT_LE(size, static_cast<int32_t>(sizeof(FeedViewPayload)));
  if (tree->allocations_left-- <= 0) return 0;
  tree->live_records++;
  return AddNode(tree, nullptr);
}
// Unlinks the record from its parent before marking it freed, so pool child lists show just what
// is left. The slot remains, which lets a second free of the same record be caught. Children of
// the record are not freed with it.
void FakeFreeRecord(FakeTree* tree, CellRef record) {
  FakeTree::Node& n = tree->At(record);
  EXPECT_FALSE(n.freed);
  if (n.parent != 0) {
    auto& siblings = tree->At(n.parent).children;
    std::erase(siblings, record);
    n.parent = 0;
  }
  n.freed = true;
  tree->live_records--;
}

void FakeSetParseEvent(FakeTree* tree, CellRef node, int32_t edge) {
  tree->parse_node = node;
  tree->parse_edge = edge;
}


// The real table's signatures over the fake records.
FakeTree* F(DomTree* tree) { return reinterpret_cast<FakeTree*>(tree); }
// The initialisers are positional, so their order must match the members of DomTreeOps. Each
// lambda captures nothing, which lets it convert to a plain function pointer, and just casts the
// opaque tree or list back to its fake.
const DomTreeOps kFakeOps = {
    [](DomTree* t, const NameRef* n, CellRef a, int32_t w) { return FakeNewElement(F(t), n, a, w); },
    [](DomTree* t, CellRef p, CellRef c) { FakeAppendChild(F(t), p, c); },
    [](DomTree* t, CellRef n) { FakeFreeNode(F(t), n); },
    [](AttrList* l, DomTree* t, const NameRef* n, const char* v, int32_t len, int span,
       int32_t i) { return FakeAttrListPut(reinterpret_cast<FakeAttrs*>(l), F(t), n, v, len, span, i); },
    [](DomTree* t, CellRef p, const char* b, int32_t n, uint32_t f) {
      return FakeAppendText(F(t), p, b, n, f);
    },
    [](DomTree* t, CellRef n) { return FakePayload(F(t), n); },
    [](DomTree* t, CellRef n) { return FakeFirstChild(F(t), n); },
    [](DomTree* t, CellRef n) { return FakeNextSibling(F(t), n); },
    [](DomTree* t) { return FakeDocumentNode(F(t)); },
    [](DomTree* t, int32_t id) { return FakeVocabulary(F(t), id); },
    [](DomTree* t, int32_t size) { return FakeNewRecord(F(t), size); },
    [](DomTree* t, CellRef r) { FakeFreeRecord(F(t), r); },
    [](DomTree* t, CellRef n, int32_t e) { FakeSetParseEvent(F(t), n, e); }};

std::string Text(const NameText& name) {
  return std::string(name.text, name.length);
}

// Gives each test its own registry and tree, with access_ as the handle passed to the code under
// test. The tree starts with a single node, the document, at reference 1.
class VocabNodes : public testing::Test {
 protected:
  // The registry is initialised and filled before the tree points at it, because FakeVocabulary
  // looks ids up there.
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry_), 1);
    tree_.registry = &registry_;
    AddNode(&tree_, &kDocumentType);
  }
  const Vocabulary* Vocab(int32_t id) { return Doc_FindVocabulary(&registry_, id); }
  // An element payload named by a record of vocabulary `id`.
  DomElementPayload Element(int32_t id, NameWord word) {
    // The payload stands outside the tree, so tests can pass its address directly without spending
    // budget or adding a node.
    return DomElementPayload{&kElementType, {Vocab(id), word}, 0, -1, 0};
  }

  VocabularyRegistry registry_;
  FakeTree tree_;
  DomTreeAccess access_ = {&kFakeOps, reinterpret_cast<DomTree*>(&tree_)};
};

// Two kinds of miss are kept apart: a name that is not found yields a non-null record with id -1,
// while a vocabulary without tables yields a null pointer.
TEST_F(VocabNodes, InfoOfNamesThroughAVocabulary) {
  StrAtom seq = Str_AtomFromCStr("seq");
  StrAtom upper = Str_AtomFromCStr("Seq");
  StrAtom begin = Str_AtomFromCStr("begin");
  StrAtom span = Str_AtomFromCStr("SPAN");
  ASSERT_TRUE(seq && upper && begin && span);
  // With the generic vocabulary a name's word is an atom holding the spelling; with the others
  // used here it is a record from that vocabulary's own table.
  const Vocabulary* generic = Vocab(VOCAB_GENERIC);
  const void* smil_seq = Str_FindName(kSmilElementTable, "seq", 3);
  const void* atom_entry = Str_FindName(kAtomElementTable, "entry", 5);
  struct Case {
    // The vocabulary being asked, which may differ from the one the name carries. An Atom name
    // asked of SMIL gives -1, whereas a generic name is matched by its spelling.
    int32_t id;
    NameRef name;
    bool element;
    int32_t expected_id;
    const char* printed;  // null: not asked
  } cases[] = {
      {VOCAB_SMIL, {Vocab(VOCAB_SMIL), smil_seq}, true, SMIL_EL_SEQ, "seq"},
      {VOCAB_SMIL, {generic, seq}, true, SMIL_EL_SEQ, "seq"},
      {VOCAB_SMIL, {generic, upper}, true, -1, "<UNKNOWN>"},  // SMIL names are exact
      {VOCAB_SMIL, {generic, begin}, false, SMIL_ATTR_BEGIN, nullptr},
      {VOCAB_SMIL, {Vocab(VOCAB_ATOM), atom_entry}, true, -1, "<UNKNOWN>"},
      {VOCAB_SMIL, {Vocab(VOCAB_SMIL), nullptr}, true, -1, "<UNKNOWN>"},
      {VOCAB_HTML, {generic, span}, true, HTML_TAG_SPAN, "span"},  // HTML ignores case
      {VOCAB_ATOM, {generic, span}, true, -1, "<UNKNOWN>"},
      {VOCAB_ATOM, {Vocab(VOCAB_ATOM), atom_entry}, true, ATOM_EL_ENTRY, "entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_id);
    NameText out = {nullptr, 0};
    const void* record =
        c.element ? Doc_ElementInfoOfName(c.id, &c.name, &out) : Doc_AttrInfoOfName(c.id, &c.name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Doc_NameId(record), c.expected_id);
    if (c.printed) {
      // The printed name is the table's spelling, not the caller's: the atom SPAN asked of HTML
      // comes back as span.
      EXPECT_EQ(Text(out), c.printed);
    }
  }
  NameRef smil_begin = {generic, begin};
  EXPECT_EQ(Doc_NameId(Smil_AttrInfoOfName(&smil_begin)), SMIL_ATTR_BEGIN);
  NameRef smil_name = {generic, seq};
  EXPECT_EQ(Doc_NameId(Smil_ElementInfoOfName(&smil_name, nullptr)), SMIL_EL_SEQ);
  // A null name is accepted and counts as unknown, not as an error.
  EXPECT_EQ(Doc_NameId(Doc_ElementInfoOfName(VOCAB_SMIL, nullptr, nullptr)), -1);
  EXPECT_EQ(Doc_ElementInfoOfName(VOCAB_WML, &smil_name, nullptr), nullptr);  // no tables here
  // The atoms are released last because the generic names above refer to them.
  for (StrAtom a : {seq, upper, begin, span}) Str_AtomRelease(a);
}

TEST_F(VocabNodes, SmilElementKindOfNodes) {
  StrAtom par = Str_AtomFromCStr("par");
  ASSERT_NE(par, nullptr);
  DomElementPayload smil_video = Element(VOCAB_SMIL, Doc_VocabElementAt(VOCAB_SMIL, SMIL_EL_VIDEO));
  DomElementPayload generic_par = Element(VOCAB_GENERIC, par);
  // Same name under a different node kind: the SMIL kind must come out the same as for an ordinary
  // element.
  DomElementPayload named = generic_par;
  const DomNodeType named_type = {DOM_KIND_NAMED, 0};
  named.type = &named_type;
  DomElementPayload atom_entry = Element(VOCAB_ATOM, Str_FindName(kAtomElementTable, "entry", 5));
  DomElementPayload text = {&kTextType, {nullptr, nullptr}, 0, 0, 0};
  DomElementPayload no_name = Element(VOCAB_SMIL, nullptr);
  struct Case {
    const void* payload;
    int32_t kind;
  } cases[] = {
      {&smil_video, SMIL_EL_VIDEO},
      {&generic_par, SMIL_EL_PAR},
      {&named, SMIL_EL_PAR},
      {&atom_entry, -1},
      {&text, -1},
      {&no_name, -1},
      {nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Smil_ElementKind(c.payload), c.kind);
  }
  // Left unset on purpose of the check: both calls must fill it, including the one for an element
  // SMIL does not know.
  NameText out;
  Smil_ElementInfo(&atom_entry, &out);
  EXPECT_EQ(Text(out), "<UNKNOWN>");
  Smil_ElementInfo(&generic_par, &out);
  EXPECT_EQ(Text(out), "par");

  // Repeats the lookup through a tree reference instead of a payload pointer. Reference 0 must act
  // like a missing node and give id -1.
  CellRef node = Smil_AppendNewElement(&access_, 1, Doc_VocabElementAt(VOCAB_SMIL, SMIL_EL_SEQ), 0);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(Doc_NameId(Doc_ElementInfoOfNodeRef(VOCAB_SMIL, &access_, node)), SMIL_EL_SEQ);
  EXPECT_EQ(Doc_NameId(Doc_ElementInfoOfNodeRef(VOCAB_SMIL, &access_, 0)), -1);
  Str_AtomRelease(par);
}

// The id starts at -7, which is neither a real result nor the -1 used for unknown names, so a miss
// must both return 0 and leave the output untouched.
TEST_F(VocabNodes, SmilAttrIdThroughTheBinding) {
  const NamespaceBinding* smil = Doc_FindNamespaceBinding(&registry_, nullptr, DOC_NS_SMIL, 0);
  ASSERT_NE(smil, nullptr);
  struct Case {
    int32_t vocabulary;
    const char* name;
    int found;
    int32_t id;
  } cases[] = {
      {VOCAB_SMIL, "begin", 1, SMIL_ATTR_BEGIN},
      {VOCAB_SMIL, "xml:lang", 1, SMIL_ATTR_XML_LANG},
      {VOCAB_SMIL, "Begin", 0, -7},
      {VOCAB_SMIL, "nosuch", 0, -7},
      {VOCAB_ATOM, "begin", 0, -7},  // the binding serves SMIL only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t id = -7;
    EXPECT_EQ(Smil_AttrIdOfName(smil, c.vocabulary, c.name, Str_Length(c.name), &id), c.found);
    EXPECT_EQ(id, c.id);
  }
  int32_t id = -7;
  EXPECT_EQ(Smil_AttrIdOfName(nullptr, VOCAB_SMIL, "begin", 5, &id), 0);
}

TEST_F(VocabNodes, AppendAttributesOfFeedVocabularies) {
  using AppendFn = int (*)(AttrList*, DomTreeAccess*, const void*, const char*, int32_t);
  // The three functions share one signature, so a single loop can check that each stores its own
  // vocabulary next to the info record it was given.
  struct Case {
    AppendFn append;
    int32_t vocabulary;
    const void* info;
  } cases[] = {
      {Atom_AppendAttr, VOCAB_ATOM, Str_FindName(kAtomAttrTable, "href", 4)},
      {Rss_AppendAttr, VOCAB_RSS, Str_FindName(kRssAttrTable, "isPermaLink", 11)},
      {Rdf_AppendAttr, VOCAB_RDF, Str_FindName(kRdfNameTable, "about", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vocabulary);
    ASSERT_NE(c.info, nullptr);
    FakeAttrs fake_list;
    auto* list_ref = reinterpret_cast<AttrList*>(&fake_list);
    FakeAttrs& list = fake_list;
    EXPECT_EQ(c.append(list_ref, &access_, c.info, "v1", 2), 1);
    ASSERT_EQ(list.names.size(), 1u);
    EXPECT_EQ(list.names[0].vocabulary, Vocab(c.vocabulary));
    // Compares pointers: the stored word is the table record itself, not a copy or an atom.
    EXPECT_EQ(list.names[0].word, c.info);
    EXPECT_EQ(list.values[0], "v1");
    // With no budget the put is refused, and the list must still hold just the first entry. The
    // budget is restored below because the next case uses the same tree.
    tree_.allocations_left = 0;
    EXPECT_EQ(c.append(list_ref, &access_, c.info, "v2", 2), 0);
    EXPECT_EQ(list.names.size(), 1u);
    tree_.allocations_left = 1000;
  }
}

TEST_F(VocabNodes, SmilNewElementOutOfMemory) {
  tree_.allocations_left = 0;
  const void* seq = Doc_VocabElementAt(VOCAB_SMIL, SMIL_EL_SEQ);
  EXPECT_EQ(Smil_NewElement(&access_, seq, 0), 0u);
  EXPECT_EQ(Smil_AppendNewElement(&access_, 1, seq, 0), 0u);
  EXPECT_TRUE(tree_.At(1).children.empty());
  // One unit is exactly enough for an element on its own, so creating it must not allocate
  // anything else.
  tree_.allocations_left = 1;
  CellRef node = Smil_NewElement(&access_, seq, 0);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(tree_.At(node).parent, 0u);  // unlinked
  EXPECT_EQ(tree_.At(node).payload.element.builderWord, -1);
}

TEST_F(VocabNodes, FeedViewConstructors) {
  CellRef item = 0;
  // Parent item 0 means a top-level item. A nested item is also linked under the document and
  // records its parent item in the second extra word instead.
  ASSERT_EQ(Doc_FeedViewNewItem(&access_, 0, 3, &item), 1);
  CellRef child = 0;
  ASSERT_EQ(Doc_FeedViewNewItem(&access_, item, 4, &child), 1);
  CellRef header = 0, body = 0, anchor = 0, iframe = 0, integer = 0;
  ASSERT_EQ(Doc_FeedViewNewHeader(&access_, item, 0, &header), 1);
  ASSERT_EQ(Doc_FeedViewNewAnchor(&access_, header, 5, 77, &anchor), 1);
  ASSERT_EQ(Doc_FeedViewNewBody(&access_, item, 6, &body), 1);
  ASSERT_EQ(Doc_FeedViewNewIframe(&access_, body, 7, 88, 31, &iframe), 1);
  ASSERT_EQ(Doc_FeedViewNewInteger(&access_, item, -2, 8, 9, &integer), 1);
  // The out reference is optional. This second body is still linked, and it is counted among the
  // item's children below.
  ASSERT_EQ(Doc_FeedViewNewBody(&access_, item, 6, nullptr), 1);
  struct Case {
    CellRef node;
    int32_t element;
    CellRef parent;
    // All four words are compared, so the ones a constructor does not use must be zero.
    std::vector<uintptr_t> extra;
  } cases[] = {
      {item, FEED_VIEW_ITEM, 1, {3, 0, 0, 0}},
      {child, FEED_VIEW_ITEM, 1, {4, item, 0, 0}},  // items hang under the document node
      {header, FEED_VIEW_HEADER, item, {0, 0, 0, 0}},
      {anchor, FEED_VIEW_ANCHOR, header, {5, 77, 0, 0}},
      {body, FEED_VIEW_BODY, item, {6, 0, 0, 0}},
      {iframe, FEED_VIEW_IFRAME, body, {7, 88, 31, 0}},
      {integer, FEED_VIEW_INTEGER, item, {8, 9, 0xFFFFFFFEu, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const FakeTree::Node& n = tree_.At(c.node);
    EXPECT_EQ(n.parent, c.parent);
    EXPECT_EQ(n.payload.element.name.vocabulary, Vocab(VOCAB_FEED_VIEW));
    EXPECT_EQ(Doc_NameId(n.payload.element.name.word), c.element);
    EXPECT_EQ(std::vector<uintptr_t>(n.payload.extra, n.payload.extra + 4), c.extra);
  }
  // Header, two bodies and the integer element. The nested item is not among them, as it hangs
  // under the document.
  EXPECT_EQ(tree_.At(item).children.size(), 4u);
  // The value -2 is stored as 0xFFFFFFFE, widened without its sign, so a reader must narrow the
  // word to 32 bits to get -2 back.
  EXPECT_EQ(static_cast<int32_t>(tree_.At(integer).payload.extra[2]), -2);

  Doc_FeedViewSetInsertion(&access_, body);
  EXPECT_EQ(tree_.parse_node, body);
  EXPECT_EQ(tree_.parse_edge, 0);

  // Out of memory: nothing is linked and the out reference is left alone.
  tree_.allocations_left = 0;
  // A recognisable value that must survive both failed calls.
  CellRef none = 12345;
  EXPECT_EQ(Doc_FeedViewNewHeader(&access_, item, 0, &none), 0);
  EXPECT_EQ(Doc_FeedViewNewItem(&access_, 0, 1, &none), 0);
  EXPECT_EQ(none, 12345u);
  EXPECT_EQ(tree_.At(item).children.size(), 4u);
  EXPECT_EQ(tree_.At(1).children.size(), 2u);
}

// Reads a tree back as text: element names with their extra words, text
// nodes quoted, children in brackets.
std::string Dump(FakeTree* tree, CellRef node) {
  const FakeTree::Node& n = tree->At(node);
  std::string out;
  // Text nodes return early, since they carry no element name and their extra words say nothing
  // useful here.
  if (n.payload.element.type == &kTextType) return "'" + n.text + "'";
  NameText name = {"", 0};
  const Vocabulary* v = n.payload.element.name.vocabulary;
  // Nodes without a vocabulary, such as a bare pool, keep the empty name set above.
  if (v) v->elementName(v, &n.payload.element.name.word, &name);
  out += std::string(name.text, name.length);
  for (uintptr_t w : n.payload.extra) out += " " + std::to_string(w);
  if (!n.children.empty()) {
    out += " [";
    // Each child is followed by a semicolon, the last one too, so a header holding one text node
    // reads HEADER 0 0 0 0 ['T';].
    for (CellRef c : n.children) out += Dump(tree, c) + ";";
    out += "]";
  }
  return out;
}

TEST_F(VocabNodes, TextRecordsAndPools) {
  // Made directly with AddNode, so the pool uses no budget and is not counted in live_records.
  CellRef pool = AddNode(&tree_, &kElementType);
  CellRef a = Doc_FeedViewNewTextRecord(&access_, pool, "hello", 5);
  // At this level an empty string still gets a real record, unlike the text constructors, which
  // store 0 for it.
  CellRef b = Doc_FeedViewNewTextRecord(&access_, pool, "", 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(Doc_FeedViewTextLength(&access_, a), 5);
  EXPECT_STREQ(Doc_FeedViewLockText(&access_, a), "hello");
  Doc_FeedViewUnlockText(&access_, a);
  EXPECT_STREQ(Doc_FeedViewLockText(&access_, b), "");
  Doc_FeedViewUnlockText(&access_, b);
  EXPECT_EQ(tree_.At(pool).children, (std::vector<CellRef>{a, b}));
  Doc_FeedViewFreeTextRecord(&access_, a);
  // Freeing reference 0 must do nothing.
  Doc_FeedViewFreeTextRecord(&access_, 0);
  EXPECT_EQ(tree_.At(pool).children, (std::vector<CellRef>{b}));
  tree_.allocations_left = 0;
  EXPECT_EQ(Doc_FeedViewNewTextRecord(&access_, pool, "x", 1), 0u);
  EXPECT_EQ(Doc_FeedViewNewTextRecord(&access_, pool, nullptr, 3), 0u);
  tree_.allocations_left = 1000;
  ASSERT_NE(Doc_FeedViewNewTextRecord(&access_, pool, "more", 4), 0u);
  Doc_FeedViewFreeTextPool(&access_, pool);
  EXPECT_TRUE(tree_.At(pool).children.empty());
  EXPECT_TRUE(tree_.At(pool).freed);
  // Three records were made and three freed, one by hand and two with the pool, which gives 0.
  // Freeing the pool itself then subtracts one more.
  EXPECT_EQ(tree_.live_records, -1);  // the pool itself was not made by newRecord
}

TEST_F(VocabNodes, ConstructorsWithText) {
  CellRef pool = AddNode(&tree_, &kElementType);
  CellRef item = 0, text = 0, link = 0, content = 0, date = 0, empty = 0;
  ASSERT_EQ(Doc_FeedViewNewItem(&access_, 0, 1, &item), 1);
  ASSERT_EQ(Doc_FeedViewNewText(&access_, item, "T", 1, 4, 1, pool, &text), 1);
  ASSERT_EQ(Doc_FeedViewNewLink(&access_, item, "http://a/", 9, 2, 1, pool, &link), 1);
  // The MIME type id 10 is passed before the other two numbers but stored after them, which pushes
  // the text record into the fourth word. The other kinds keep the record in the third.
  ASSERT_EQ(Doc_FeedViewNewContent(&access_, item, "<p>", 3, 10, 5, 1, pool, &content), 1);
  ASSERT_EQ(Doc_FeedViewNewDate(&access_, item, "2004", 4, 6, 2, pool, &date), 1);
  ASSERT_EQ(Doc_FeedViewNewText(&access_, item, "", 0, 7, 2, pool, &empty), 1);
  const auto& records = tree_.At(pool).children;
  // Records appear in the order the constructors ran, so records[n] below belongs to the n-th
  // non-empty text.
  ASSERT_EQ(records.size(), 4u);  // the empty text has no record
  EXPECT_EQ(Dump(&tree_, text), "TEXT 4 1 " + std::to_string(records[0]) + " 0");
  EXPECT_EQ(Dump(&tree_, link), "LINK 2 1 " + std::to_string(records[1]) + " 0");
  EXPECT_EQ(Dump(&tree_, content), "CONTENT 5 1 10 " + std::to_string(records[2]));
  EXPECT_EQ(Dump(&tree_, date), "DATE 6 2 " + std::to_string(records[3]) + " 0");
  EXPECT_EQ(Dump(&tree_, empty), "TEXT 7 2 0 0");

  // The element cannot be made: its text record is given back.
  int live = tree_.live_records;
  // The text record takes the single unit, then the element is refused. The constructor must free
  // the record again, so both the live count and the pool return to their earlier sizes.
  tree_.allocations_left = 1;  // enough for the record only
  CellRef none = 999;
  EXPECT_EQ(Doc_FeedViewNewText(&access_, item, "lost", 4, 0, 1, pool, &none), 0);
  EXPECT_EQ(none, 999u);
  EXPECT_EQ(tree_.live_records, live);
  EXPECT_EQ(tree_.At(pool).children.size(), 4u);
  Doc_FeedViewFreeTextPool(&access_, pool);
}

// Builds one item with its source children, so that each test can finish it and compare what was
// appended. The helpers must run before Doc_FeedViewFinishItem, because Added tells source
// children from display parts by position.
class FinishItem : public VocabNodes {
 protected:
  // Also called by hand inside test loops to start a fresh item. Freeing the old pool allocates
  // nothing, so it works with a spent budget; the budget must then be refilled before the new item
  // is made.
  void SetUp() override {
    if (pool_ != 0) Doc_FeedViewFreeTextPool(&access_, pool_);  // a case run again
    VocabNodes::SetUp();
    tree_.allocations_left = 1000;
    pool_ = AddNode(&tree_, &kElementType);
    ASSERT_EQ(Doc_FeedViewNewItem(&access_, 0, 1, &item_), 1);
  }
  // Hides the free function Text inside this fixture. A failed ASSERT here leaves just the helper,
  // and the test goes on.
  void Text(const char* s, uint32_t kind) {
    ASSERT_EQ(Doc_FeedViewNewText(&access_, item_, s, Str_Length(s), 0, kind, pool_, nullptr), 1);
  }
  void Link(const char* s, uint32_t relation) {
    ASSERT_EQ(Doc_FeedViewNewLink(&access_, item_, s, Str_Length(s), 0, relation, pool_, nullptr),
              1);
  }
  // Takes kind before MIME type, the reverse of the constructor's order.
  void Content(const char* s, uint32_t kind, int32_t mime) {
    ASSERT_EQ(
        Doc_FeedViewNewContent(&access_, item_, s, Str_Length(s), mime, 0, kind, pool_, nullptr),
        1);
  }
  // The record of the n-th text stored in the pool.
  std::string Rec(int n) { return std::to_string(tree_.At(pool_).children.at(n)); }
  // The display part appended after the item's own children.
  std::string Added(size_t own) {
    std::string out;
    const auto& c = tree_.At(item_).children;
    // Starts after the first own children, so the caller must pass exactly how many it added.
    for (size_t i = own; i < c.size(); i++) out += Dump(&tree_, c[i]) + ";";
    return out;
  }
  void TearDown() override { Doc_FeedViewFreeTextPool(&access_, pool_); }
  CellRef pool_ = 0, item_ = 0;
};

TEST_F(FinishItem, TitleLinkAndSummary) {
  Text("Second title", 3);  // another kind: not the title
  Text("Title", 1);
  Text("Other", 1);
  // A link with another relation comes first, to show that the choice goes by relation and not by
  // position.
  Link("http://rel/", 2);
  Link("http://x/", 1);
  Text("Sum", 2);
  StrBuf title = nullptr;
  ASSERT_EQ(Doc_FeedViewFinishItem(&access_, item_, &title), 1);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(Str_BufEqualsCStr(title, "Title"), 1);
  // The title is returned in a buffer that the caller has to free.
  Mem_FreeBuffer(title);
  EXPECT_EQ(Added(6),
            "HEADER 0 0 0 0 [ANCHOR 0 " + Rec(4) + " 0 0 ['Title';];];BODY 0 0 0 0 ['Sum';];");
}

TEST_F(FinishItem, ContentChoiceAndNoLink) {
  struct Case {
    std::vector<std::pair<uint32_t, int32_t>> contents;  // kind, MIME type id
    int taken;                                           // index of the taken one
  } cases[] = {
      {{{3, 10}, {1, 11}}, 1},           // full content replaces the fallback
      {{{1, 11}, {3, 10}}, 0},           // the fallback never replaces one taken
      {{{1, 11}, {1, 12}}, 0},           // the first full content stays
      {{{3, 10}, {3, 12}}, 0},           // the first fallback stays
      {{{2, 10}, {3, 12}, {1, 13}}, 2},  // other kinds are passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    // Each case needs a new item, because finishing one appends display parts to it.
    SetUp();
    Text("T", 1);
    for (auto [kind, mime] : c.contents) Content("x", kind, mime);
    ASSERT_EQ(Doc_FeedViewFinishItem(&access_, item_, nullptr), 1);
    auto [kind, mime] = c.contents[c.taken];
    (void)kind;
    // The title is child 0 and record 0, hence the 1 added to both counts. In the first case index
    // 1 is taken, so the iframe carries Rec(2) and MIME type 11. Without a link the title sits
    // directly in the header, with no anchor.
    EXPECT_EQ(Added(1 + c.contents.size()), "HEADER 0 0 0 0 ['T';];BODY 0 0 0 0 [IFRAME 0 " +
                                                Rec(1 + c.taken) + " " + std::to_string(mime) +
                                                " 0;];");
  }
}

TEST_F(FinishItem, BareItemsAndFailures) {
  // A non-null start value proves that the finaliser itself writes null when the item has no
  // title. Such an item still gets a header, but no body.
  StrBuf title = reinterpret_cast<StrBuf>(1);
  ASSERT_EQ(Doc_FeedViewFinishItem(&access_, item_, &title), 1);
  EXPECT_EQ(title, nullptr);
  EXPECT_EQ(Added(0), "HEADER 0 0 0 0;");

  // Every allocation the finaliser makes may fail: 0, and no title left over.
  for (int budget = 0; budget <= 5; budget++) {
    SCOPED_TRACE(budget);
    SetUp();
    Text("Title", 1);
    Link("http://x/", 1);
    Text("Sum", 2);
    // Set after the source children exist, so the budget is spent by the finaliser alone. It needs
    // five units: budgets 0 to 4 stop it at successive steps, and 5 is the first that succeeds.
    tree_.allocations_left = budget;  // header, anchor, title text, body, summary text
    title = nullptr;
    int done = Doc_FeedViewFinishItem(&access_, item_, &title);
    EXPECT_EQ(done, budget >= 5 ? 1 : 0);
    // The title is handed over exactly when the call succeeds, so a caller has nothing to free
    // after a failure.
    EXPECT_EQ(title != nullptr, done == 1);
    if (title) Mem_FreeBuffer(title);
  }
}

}  // namespace
