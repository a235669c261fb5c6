// The document tree store and the builder interface on real trees: text
// store treatments and span reuse, names, attribute lists, iteration, tree
// queries, collected text, collections, and the vocabulary node operations
// built through the store's operation table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/strings.h"
#include "markup/dom_builder.h"

namespace {

// Runs the tree store and its builder calls on a real tree, made fresh for each test. SetUp links
// the three members by address, the tree to its settings and the settings to the vocabulary
// registry. Text goes in through Doc_StoreText or a node call and comes back as an offset and
// length, which the helpers turn into strings. Several tests also read or set tree fields such as
// textEnd, freeHead and parseNode directly, so they depend on the stored layout. Nodes a test
// never attaches it frees itself; TearDown ends the tree with the rest.
class DomTreeTest : public testing::Test {
 protected:
  // Builds from the bottom up: the vocabularies are registered before the settings take the
  // registry, and the tree has its settings before Doc_InitTree runs.
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry_), 1);
    Doc_InitDomSettings(&settings_, &registry_);
    // Clears the whole struct, so it has to come before Doc_SetDomSettings; done later it would
    // wipe the link to the settings.
    tree_ = DomTree{};
    Doc_SetDomSettings(&tree_, &settings_);
    ASSERT_EQ(Doc_InitTree(&tree_, nullptr), 1);
  }
  void TearDown() override { Doc_TermTree(&tree_); }

  // Asks for the text base on every call, because the store may move when it grows; only offsets
  // stay valid. Both arguments must be real: a negative length would turn into a huge size and
  // make the string constructor throw.
  std::string Span(int32_t offset, int32_t length) {
    return std::string(Doc_TextBase(&tree_) + offset, length);
  }
  // Returns the bytes as the store holds them, not as they were passed, so the treatment chosen by
  // the flags shows in the result. The span is not freed, so each call also uses up room in the
  // store.
  std::string Stored(const std::string& in, uint32_t flags) {
    int32_t offset = -1, length = -1;
    EXPECT_EQ(Doc_StoreText(&tree_, in.data(), static_cast<int32_t>(in.size()), flags, &offset,
                            &length),
              1);
    return Span(offset, length);
  }
  // An indexed name refers to a record of the HTML vocabulary instead of an interned string, so
  // the tests do not release it, unlike the result of Generic.
  NameRef Html(const char* name) {
    NameRef ref;
    Doc_NameRefInitIndexed(&ref, Doc_FindVocabulary(&registry_, VOCAB_HTML),
                           Doc_LookupHtmlTag(name, Str_Length(name)));
    return ref;
  }
  // Uses the attribute lookup, not the tag lookup, since a word such as title is both an element
  // and an attribute in HTML.
  NameRef HtmlAttr(const char* name) {
    NameRef ref;
    Doc_NameRefInitIndexed(&ref, Doc_FindVocabulary(&registry_, VOCAB_HTML),
                           Doc_LookupHtmlAttr(name, Str_Length(name)));
    return ref;
  }
  // A generic (interned) name; the caller releases it.
  NameRef Generic(const char* name) {
    NameRef ref;
    EXPECT_EQ(Doc_NameRefInitText(&ref, Doc_FindVocabulary(&registry_, VOCAB_GENERIC), name,
                                  Str_Length(name)),
              1);
    return ref;
  }
  std::string Value(CellRef node, const char* name) {
    int32_t offset = -2, length = -2;
    if (!Doc_GetAttribute(&tree_, node, name, Str_Length(name), VOCAB_GENERIC, &offset, &length))
      return "<none>";
    if (offset < 0) return "<empty>";
    return Span(offset, length);
  }
  // Counts entries, including the unnamed ones that removed attributes leave behind; an element
  // without a list gives 0.
  int32_t Count(CellRef node) {
    CellRef list = Doc_NodeAttrList(&tree_, node);
    return list ? Doc_AttrListAt(&tree_, list)->count : 0;
  }

  VocabularyRegistry registry_;
  DomSettings settings_;
  DomTree tree_;
};

TEST_F(DomTreeTest, TextStoreTreatments) {
  // Each row is one store call. Tab stops count columns from the last line start: with width 8,
  // "ab" ends at column 2, so its TAB becomes 6 spaces. In "long tabs" the first TAB goes from
  // column 16 to 24, the 21 characters after it reach 45, and the next TAB adds 3 spaces to get to
  // 48.
  struct Case {
    const char* name;
    std::string in;
    uint32_t flags;
    int32_t tab;
    std::string out;
  } cases[] = {
      {"crlf", std::string("a\r\nb\rc\nd"), DOM_STORE_KEEP, 1, "a\nb\nc\nd"},
      {"crlf alone", "\r\n", DOM_STORE_KEEP, 1, "\n"},
      {"trailing cr", "x\r", DOM_STORE_KEEP, 1, "x\n"},
      {"collapse", std::string("  a \t\n b  "), DOM_STORE_COLLAPSE, 1, " a b "},
      {"collapse controls", std::string("a\x01\x7f" "b", 4), DOM_STORE_COLLAPSE, 1, "a b"},
      {"tab width 8", "ab\tc", DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS, 8, "ab      c"},
      {"tab at line start", "\tx\n\ty", DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS, 8,
       "        x\n        y"},
      {"tab full stop", "12345678\tz", DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS, 8,
       "12345678        z"},
      {"tab width 1", "a\t\tb", DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS, 1, "a  b"},
      {"tabs kept", "a\tb\r\n", DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS | DOM_STORE_ROOM_FOR_TABS,
       8, "a\tb\n"},
      {"keep other bytes", std::string("\x01 \xff", 3), DOM_STORE_KEEP, 1, std::string("\x01 \xff", 3)},
      // Longer than the copy's blocks: line ends and TABs at and across their edges.
      {"long crlf", "0123456789abcde\r\n0123456789abcdef\r0123456789abcdefghij", DOM_STORE_KEEP, 1,
       "0123456789abcde\n0123456789abcdef\n0123456789abcdefghij"},
      {"long tabs", "0123456789abcdef\t0123456789abcdefghijk\tz\n\t0123456789abcdefgh",
       DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS, 8,
       "0123456789abcdef        0123456789abcdefghijk   z\n        0123456789abcdefgh"},
      {"long tabs kept", "0123456789abcdef\t0123456789abcdef\r\n",
       DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS | DOM_STORE_ROOM_FOR_TABS, 8,
       "0123456789abcdef\t0123456789abcdef\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes effect without another call on the tree, because the tree refers to settings_ and
    // holds no copy of the width.
    settings_.tabWidth = c.tab;
    EXPECT_EQ(Stored(c.in, c.flags), c.out);
  }
  // With length 0 the "x" is not stored: the call still succeeds and gives the current end of the
  // store with length 0, not the -1 start values.
  int32_t end = tree_.textEnd, offset = -1, length = -1;
  EXPECT_EQ(Doc_StoreText(&tree_, "x", 0, DOM_STORE_KEEP, &offset, &length), 1);
  EXPECT_EQ(offset, end);
  EXPECT_EQ(length, 0);
}

TEST_F(DomTreeTest, TextStoreGrowsAndStaysWhole) {
  // Many small spans across several 4096-byte steps, every one still intact.
  std::vector<std::pair<int32_t, int32_t>> spans;
  // The 3000 texts come to 22,890 bytes, more than five steps of 4096. They are checked only after
  // the last store, so an early span has to survive all later growth at its old offset.
  for (int i = 0; i < 3000; i++) {
    std::string s = "span" + std::to_string(i);
    int32_t offset, length;
    ASSERT_EQ(Doc_StoreText(&tree_, s.data(), static_cast<int32_t>(s.size()), DOM_STORE_KEEP,
                            &offset, &length),
              1);
    spans.emplace_back(offset, length);
  }
  for (int i = 0; i < 3000; i++) EXPECT_EQ(Span(spans[i].first, spans[i].second), "span" + std::to_string(i));
}

// White space and controls collapse wherever they fall: every byte value
// at every place of a text longer than two words, and runs across the
// places where one word of eight bytes ends and the next begins.
TEST_F(DomTreeTest, CollapseTreatsEveryByteAlike) {
  // A plain model that goes byte by byte, to compare with the store's result. A run of blanks
  // gives one space at its first byte, also at the start or end of the text, so nothing is
  // trimmed.
  auto reference = [](const std::string& in) {
    std::string out;
    bool in_space = false;
    // The bytes must be unsigned here: as signed chars, values from 0x80 up would be negative,
    // pass the c <= 0x20 test and be taken for blanks.
    for (unsigned char c : in) {
      bool blank = c <= 0x20 || c == 0x7F;
      if (!blank) out += char(c);
      else if (!in_space) out += ' ';
      in_space = blank;
    }
    return out;
  };
  for (int byte = 0; byte < 256; ++byte) {
    // 19 bytes are two words of eight and a tail of three, so the odd byte visits every place in
    // both words and in the tail.
    for (size_t at = 0; at < 19; ++at) {
      std::string in(19, 'x');
      in[at] = char(byte);
      SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
      // Stops at the first mismatch; a single wrong rule could otherwise report thousands of the
      // 4864 texts.
      ASSERT_EQ(Stored(in, DOM_STORE_COLLAPSE), reference(in));
    }
  }
  // The text with NULs needs an explicit length, as the plain constructor would stop at the first
  // one. Its 20 bytes take in the literal's closing NUL, so it also ends in a blank. The bytes
  // above 0x7F must come through unchanged.
  const std::string runs[] = {
      "abcdefg  hijklmn\t\t\topqrstuv", "       x        y", "\xc3\xa9t\xc3\xa9 \xe2\x80\x94 ok",
      "12345678\n12345678\r\n1234567\x7f", std::string("ab\0cd\0\0efghijklmnop", 20),
      "The quick  brown fox\tjumps over\n\nthe lazy dog; pack my box with five dozen jugs.  "};
  for (const std::string& in : runs) EXPECT_EQ(Stored(in, DOM_STORE_COLLAPSE), reference(in)) << in;
}

TEST_F(DomTreeTest, CollapsedTextMeetsTheStoreEnd) {
  // Collapsed text that just fits, fits but for a byte, or overruns the
  // room left in the store: every span whole and the store's end right
  // after it, whether it was copied straight in or the store grew first.
  const struct {
    const char* name;
    int32_t over;  // bytes of text beyond the room left
  } cases[] = {{"one short", -1}, {"exact", 0}, {"one over", 1}, {"far over", 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Measured anew for each case, since the stores of the case before moved textEnd and may have
    // enlarged the buffer.
    const int32_t room = Mem_BufferSize(tree_.textBuffer) - tree_.textEnd;
    // Even the case that is one byte short needs text[1] and text[2] to exist.
    ASSERT_GT(room, 8);
    std::string text;
    for (int32_t i = 0; i < room + c.over; ++i) text += char('a' + i % 26);
    text[1] = '\t';  // a white-space run of two collapses to one space
    text[2] = '\n';
    // One byte shorter than the input. With over = 0 the input is as long as the room and the
    // result one less; with over = 1 the result fills the room exactly.
    std::string collapsed = text.substr(0, 1) + " " + text.substr(3);
    const int32_t end = tree_.textEnd;
    EXPECT_EQ(Stored(text, DOM_STORE_COLLAPSE), collapsed);
    // The end moves by the collapsed length, with no rounding and no gap for the byte that was
    // dropped.
    EXPECT_EQ(tree_.textEnd, end + int32_t(collapsed.size()));
    // A short store right behind the long one shows that the end it left is usable, even when only
    // a byte or two of room remain.
    EXPECT_EQ(Stored("  x  ", DOM_STORE_COLLAPSE), " x ");
  }
}

TEST_F(DomTreeTest, ReuseModeFreeListMerges) {
  // Leaves text in the store from before the switch, which then lies below the floor and can no
  // longer be freed.
  Stored("before reuse", DOM_STORE_KEEP);
  Doc_EnableTextReuse(&tree_);
  EXPECT_EQ(tree_.textEnd % 8, 0);
  // The lowest offset that reuse hands out or takes back. The switch first brings the end to a
  // multiple of 8, so the spans after it start aligned.
  int32_t floor = tree_.reuseFloor;
  // Three spans of 8 bytes each, then the rest of the buffer is free.
  int32_t a, b, c, n;
  ASSERT_EQ(Doc_StoreText(&tree_, "aaaaa", 5, DOM_STORE_KEEP, &a, &n), 1);
  ASSERT_EQ(Doc_StoreText(&tree_, "bbbbbbbb", 8, DOM_STORE_KEEP, &b, &n), 1);
  ASSERT_EQ(Doc_StoreText(&tree_, "ccc", 3, DOM_STORE_KEEP, &c, &n), 1);
  EXPECT_EQ(a, floor);
  EXPECT_EQ(b, a + 8);  // 5 bytes take 8
  EXPECT_EQ(c, b + 8);
  // Free the outer two, then the gap: one span covers all three.
  Doc_FreeText(&tree_, a, 5);
  // The length given is that of the text, 3, yet the whole 8-byte span comes free. It touches the
  // free tail, while the span at a stays apart until b closes the gap.
  Doc_FreeText(&tree_, c, 3);
  Doc_FreeText(&tree_, b, 8);
  ASSERT_EQ(tree_.freeHead, a);
  // The free list lives in the free bytes themselves: the first word is the offset of the next
  // free span, or -1 at the end, and the second is this span's size. An 8-byte span just holds
  // both, so no freed span is too small for its header.
  const int32_t* head = reinterpret_cast<const int32_t*>(Doc_TextBase(&tree_) + a);
  EXPECT_EQ(head[0], -1);                    // the tail merged in too
  EXPECT_EQ(head[1], tree_.textEnd - a);     // one span to the end
  // First fit: an 8-byte text takes the front of it; an exact span leaves the list.
  int32_t d;
  ASSERT_EQ(Doc_StoreText(&tree_, "dddddddd", 8, DOM_STORE_KEEP, &d, &n), 1);
  EXPECT_EQ(d, a);
  // The text took the first 8 bytes, so the header of what is left now sits 8 bytes further on.
  EXPECT_EQ(tree_.freeHead, a + 8);
  Doc_FreeText(&tree_, d, 8);
  EXPECT_EQ(tree_.freeHead, a);
  // Spans below the floor are never given back.
  Doc_FreeText(&tree_, 0, 8);
  EXPECT_EQ(tree_.freeHead, a);
  // Freeing twice, or inside a free span, changes nothing.
  int32_t size = head[1];
  Doc_FreeText(&tree_, a, 8);
  Doc_FreeText(&tree_, a + 8, 8);
  head = reinterpret_cast<const int32_t*>(Doc_TextBase(&tree_) + a);
  EXPECT_EQ(head[1], size);
}

TEST_F(DomTreeTest, ReuseModeExactSpanLeavesList) {
  Doc_EnableTextReuse(&tree_);
  int32_t x, y, z, n;
  ASSERT_EQ(Doc_StoreText(&tree_, "xxxxxxxx", 8, DOM_STORE_KEEP, &x, &n), 1);
  // y stays in use between x and the free tail, so freeing x cannot merge with the tail and the
  // list holds two separate spans.
  ASSERT_EQ(Doc_StoreText(&tree_, "yyyy", 4, DOM_STORE_KEEP, &y, &n), 1);
  Doc_FreeText(&tree_, x, 8);
  ASSERT_EQ(tree_.freeHead, x);
  // Read before the next store, whose text overwrites this header.
  int32_t tail = reinterpret_cast<const int32_t*>(Doc_TextBase(&tree_) + x)[0];
  // 5 bytes round up to 8, exactly the size of x, so no remainder is left to stay in the list.
  ASSERT_EQ(Doc_StoreText(&tree_, "zzzzz", 5, DOM_STORE_KEEP, &z, &n), 1);
  EXPECT_EQ(z, x);
  EXPECT_EQ(tree_.freeHead, tail);  // the exact span left the list
  EXPECT_EQ(Span(y, 4), "yyyy");
}

TEST_F(DomTreeTest, Doctype) {
  // A missing public id and an empty system id are both kept as null, so a reader of the tree
  // cannot tell the two apart.
  EXPECT_EQ(Doc_SetDoctype(&tree_, "html", 4, nullptr, 0, "", 0), 0);
  EXPECT_TRUE(tree_.flags & DOM_TREE_DOCTYPE);
  EXPECT_STREQ(Str_AtomText(tree_.doctypeName), "html");
  EXPECT_EQ(tree_.doctypePublicId, nullptr);
  EXPECT_EQ(tree_.doctypeSystemId, nullptr);
  // The first doctype wins: a later one is refused with -1 and the stored name stays as it was.
  EXPECT_EQ(Doc_SetDoctype(&tree_, "svg", 3, "p", 1, "s", 1), -1);
  EXPECT_STREQ(Str_AtomText(tree_.doctypeName), "html");
}

TEST_F(DomTreeTest, NameMatching) {
  NameRef p = Html("p");
  NameRef generic = Generic("P");
  // For an indexed name, word points to a NameRecord with an id. A generic name holds an interned
  // string there instead, which is why it never matches by id.
  const auto* p_info = static_cast<const NameRecord*>(p.word);
  struct Case {
    const char* name;
    const NameRef* ref;
    const char* text;  // null: by id
    // The id when text is null, otherwise the length of text.
    int32_t id_or_length;
    // VOCAB_GENERIC matches any vocabulary when comparing by text, but not by id, as an id has
    // meaning only within its own vocabulary.
    int32_t vocabulary;
    int expected;
  } cases[] = {
      {"html by text, any case", &p, "P", 1, VOCAB_HTML, 1},
      {"html by text, generic wildcard", &p, "p", 1, VOCAB_GENERIC, 1},
      {"html by text, other vocabulary", &p, "p", 1, VOCAB_SMIL, 0},
      {"html by id", &p, nullptr, p_info->id, VOCAB_HTML, 1},
      {"html by id against generic", &p, nullptr, p_info->id, VOCAB_GENERIC, 0},
      {"generic by id never", &generic, nullptr, p_info->id, VOCAB_GENERIC, 0},
      {"generic by text from html", &generic, "P", 1, VOCAB_HTML, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Doc_NameRefMatches(c.ref, c.text, c.id_or_length, c.vocabulary, 1), c.expected);
  }
  EXPECT_EQ(Doc_NameRefEquals(&p, &generic, 1), 1);  // texts compared without case (html)
  NameRef copy;
  // The copy is released on its own: that unsets the copy, while generic stays valid until its own
  // release below.
  ASSERT_EQ(Doc_NameRefCopy(&copy, &generic), 1);
  EXPECT_EQ(Doc_NameRefEquals(&copy, &generic, 1), 1);
  Doc_NameRefRelease(&copy);
  EXPECT_EQ(Doc_NameRefIsSet(&copy), 0);
  EXPECT_EQ(Doc_NameRefEquals(&copy, &generic, 1), 0);
  Doc_NameRefRelease(&generic);
}

TEST_F(DomTreeTest, AttributesSetRemoveAndMerge) {
  NameRef div = Html("div");
  CellRef el = Doc_NewElement(&tree_, &div, 0, -1);
  ASSERT_NE(el, 0u);
  NameRef id = HtmlAttr("id");
  NameRef title = HtmlAttr("title");
  NameRef custom = Generic("data-x");
  ASSERT_EQ(Doc_SetAttribute(&tree_, el, &id, "one", 3, 0), 1);
  // A null value still makes an entry, with value offset -1, so the attribute is present but has
  // no text.
  ASSERT_EQ(Doc_SetAttribute(&tree_, el, &title, nullptr, 0, 0), 1);
  ASSERT_EQ(Doc_SetAttribute(&tree_, el, &custom, "a\r\nb", 4, 0), 1);
  EXPECT_EQ(Value(el, "id"), "one");
  EXPECT_EQ(Value(el, "title"), "<empty>");
  EXPECT_EQ(Value(el, "data-x"), "a\nb");
  // Rewriting in place keeps the count.
  ASSERT_EQ(Doc_SetAttribute(&tree_, el, &id, "two", 3, 0), 1);
  EXPECT_EQ(Value(el, "id"), "two");
  EXPECT_EQ(Count(el), 3);
  // A removed attribute keeps its unnamed entry; setting it again appends.
  Doc_RemoveElementAttribute(&tree_, el, "ID", 2, VOCAB_GENERIC);
  EXPECT_EQ(Value(el, "id"), "<none>");
  ASSERT_EQ(Doc_SetAttribute(&tree_, el, &id, "three", 5, 0), 1);
  // The three entries from before, one of them now unnamed, plus the new id. Code that walks the
  // list must therefore expect entries without a name.
  EXPECT_EQ(Count(el), 4);
  EXPECT_EQ(Value(el, "id"), "three");

  // Merge: names already there lose; new ones are added.
  CellRef second = Doc_NewAttrList(&tree_, 2);
  ASSERT_NE(second, 0u);
  NameRef lang = HtmlAttr("lang");
  // The list address is fetched again for every put, since storing a value can allocate and move
  // the record.
  ASSERT_EQ(Doc_AttrListPut(Doc_AttrListAt(&tree_, second), &tree_, &id, "lost", 4, 0, -1), 1);
  ASSERT_EQ(Doc_AttrListPut(Doc_AttrListAt(&tree_, second), &tree_, &lang, "en", 2, 0, -1), 1);
  // The merge takes over the second list, so its reference must not be used or freed afterwards.
  // The element goes from 4 entries to 5: id is already there, lang is new.
  ASSERT_EQ(Doc_MergeAttributes(&tree_, el, second), 1);
  EXPECT_EQ(Value(el, "id"), "three");
  EXPECT_EQ(Value(el, "lang"), "en");
  EXPECT_EQ(Count(el), 5);
  // A second list whose names all exist is freed and changes nothing.
  CellRef before = Doc_NodeAttrList(&tree_, el);
  CellRef third = Doc_NewAttrList(&tree_, 1);
  ASSERT_EQ(Doc_AttrListPut(Doc_AttrListAt(&tree_, third), &tree_, &lang, "fr", 2, 0, -1), 1);
  ASSERT_EQ(Doc_MergeAttributes(&tree_, el, third), 1);
  EXPECT_EQ(Doc_NodeAttrList(&tree_, el), before);
  EXPECT_EQ(Value(el, "lang"), "en");
  // An element without a list takes the second list's entries.
  CellRef bare = Doc_NewElement(&tree_, &div, 0, -1);
  CellRef fourth = Doc_NewAttrList(&tree_, 1);
  ASSERT_EQ(Doc_AttrListPut(Doc_AttrListAt(&tree_, fourth), &tree_, &custom, "v", 1, 0, -1), 1);
  ASSERT_EQ(Doc_MergeAttributes(&tree_, bare, fourth), 1);
  EXPECT_EQ(Value(bare, "data-x"), "v");
  // The entry on bare still carries this name but has its own reference, so the test can give up
  // its own before the nodes go.
  Doc_NameRefRelease(&custom);
  Doc_FreeNode(&tree_, bare);
  Doc_FreeNode(&tree_, el);
}

TEST_F(DomTreeTest, AttributeListKeepsItsFirst254Entries) {
  NameRef div = Html("div");
  CellRef el = Doc_NewElement(&tree_, &div, 0, -1);
  std::vector<NameRef> names;
  for (int i = 0; i < 300; i++) {
    std::string n = "a" + std::to_string(i);
    names.push_back(Generic(n.c_str()));
    // Returns 1 for all 300 names, although those from a254 on are dropped: success here does not
    // mean the attribute was stored.
    ASSERT_EQ(Doc_SetAttribute(&tree_, el, &names.back(), n.data(), static_cast<int32_t>(n.size()), 0),
              1);
  }
  EXPECT_EQ(Count(el), DOM_ATTR_LIST_MAX);
  EXPECT_EQ(Value(el, "a0"), "a0");
  EXPECT_EQ(Value(el, "a253"), "a253");
  EXPECT_EQ(Value(el, "a254"), "<none>");
  // A list made bigger than the limit is cut to it, and appends beyond it drop.
  CellRef list = Doc_NewAttrList(&tree_, 400);
  // Used only before the puts below, which look the record up again each time.
  AttrList* l = Doc_AttrListAt(&tree_, list);
  EXPECT_EQ(l->capacity, DOM_ATTR_LIST_MAX);
  for (int i = 0; i < 260; i++) {
    ASSERT_EQ(Doc_AttrListPut(Doc_AttrListAt(&tree_, list), &tree_, &names[i], "v", 1, 0, -1), 1);
  }
  EXPECT_EQ(Doc_AttrListAt(&tree_, list)->count, DOM_ATTR_LIST_MAX);
  // Hands the list to an element, and the element to the tree, so that TearDown frees it.
  CellRef other = Doc_NewElement(&tree_, &div, list, -1);
  Doc_AppendChild(&tree_, tree_.store.root, other);
  Doc_AppendChild(&tree_, tree_.store.root, el);
  for (NameRef& n : names) Doc_NameRefRelease(&n);
  // Tear-down (TearDown) releases the entries' names and the spilled blocks.
}

TEST_F(DomTreeTest, IterationReportsEveryEntry) {
  NameRef div = Html("div");
  CellRef el = Doc_NewElement(&tree_, &div, 0, -1);
  NameRef id = HtmlAttr("id");
  NameRef title = HtmlAttr("title");
  ASSERT_EQ(Doc_SetAttribute(&tree_, el, &id, "x", 1, 0), 1);
  ASSERT_EQ(Doc_SetAttribute(&tree_, el, &title, nullptr, 0, 0), 1);
  Doc_RemoveElementAttribute(&tree_, el, "id", 2, VOCAB_HTML);
  AttrIterator it;
  ASSERT_EQ(Doc_AttrIterBegin(&it, &tree_, Doc_NodeAttrList(&tree_, el)), 1);
  AttrEntry* entry;
  const char* value;
  int32_t length;
  ASSERT_EQ(Doc_AttrIterNext(&it, &entry, &value, &length), 1);
  EXPECT_EQ(entry->name.word, nullptr);  // the removed one is reported, unnamed
  ASSERT_EQ(Doc_AttrIterNext(&it, &entry, &value, &length), 1);
  EXPECT_EQ(entry->valueOffset, -1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Doc_AttrIterNext(&it, &entry, &value, &length), 0);
  Doc_AttrIterEnd(&it);
  // An iterator begun on no list is still in a defined state: Next reports the end at once, even
  // with null outputs, and End may be called.
  EXPECT_EQ(Doc_AttrIterBegin(&it, &tree_, 0), 0);
  EXPECT_EQ(Doc_AttrIterNext(&it, nullptr, nullptr, nullptr), 0);
  Doc_AttrIterEnd(&it);
  Doc_FreeNode(&tree_, el);
}

TEST_F(DomTreeTest, CollectTextTrimsOnlyTheOuterRuns) {
  NameRef p = Html("p");
  CellRef el = Doc_NewElement(&tree_, &p, 0, -1);
  Doc_AppendChild(&tree_, tree_.store.root, el);
  ASSERT_NE(Doc_AppendText(&tree_, el, " a ", 3, DOM_STORE_KEEP), 0u);
  ASSERT_NE(Doc_AppendText(&tree_, el, " b ", 3, DOM_STORE_KEEP), 0u);
  // The two spaces in the middle come from two text nodes. Each node holds only one of them, so
  // DOC_COLLECT_COLLAPSE leaves both, and trimming touches only the ends of the joined text.
  struct Case {
    uint32_t flags;
    std::string out;
  } cases[] = {{DOC_COLLECT_TRIM, "a  b"}, {0, " a  b "}, {DOC_COLLECT_COLLAPSE, " a  b "}};
  for (const Case& c : cases) {
    StrBuf buf = nullptr;
    ASSERT_EQ(Doc_CollectText(&tree_, el, &buf, c.flags), 0);
    // The buffer is reached through a handle and ends in a NUL, so it reads as a C string. The
    // caller frees it.
    EXPECT_EQ(std::string(static_cast<const char*>(*buf)), c.out) << c.flags;
    Mem_FreeBuffer(buf);
  }
  ASSERT_NE(Doc_AppendNbsp(&tree_, el, " ", 1), 0u);
  ASSERT_NE(Doc_AppendSoftHyphen(&tree_, el, "ignored", 7), 0u);
  StrBuf buf = nullptr;
  ASSERT_EQ(Doc_CollectText(&tree_, el, &buf, DOC_COLLECT_TRIM), 0);
  // The text of the no-break space node survives trimming because the hyphen follows it. The soft
  // hyphen gives "-" whatever text was passed with it.
  EXPECT_EQ(std::string(static_cast<const char*>(*buf)), "a  b  -");
  Mem_FreeBuffer(buf);
  CellRef empty = Doc_NewElement(&tree_, &p, 0, -1);
  EXPECT_EQ(Doc_CollectText(&tree_, empty, &buf, 0), -5);
  Doc_FreeNode(&tree_, empty);
}

TEST_F(DomTreeTest, MergeAdjacentTextJoinsContiguousPlainSpans) {
  NameRef p = Html("p");
  CellRef el = Doc_NewElement(&tree_, &p, 0, -1);
  Doc_AppendChild(&tree_, tree_.store.root, el);
  // "ab" and "cd" are stored back to back, so joining them only lengthens the first span to 4
  // bytes. The no-break space keeps "ef" apart from them.
  Doc_AppendText(&tree_, el, "ab", 2, DOM_STORE_KEEP);
  Doc_AppendText(&tree_, el, "cd", 2, DOM_STORE_KEEP);
  Doc_AppendNbsp(&tree_, el, " ", 1);
  Doc_AppendText(&tree_, el, "ef", 2, DOM_STORE_KEEP);
  Doc_MergeAdjacentText(&tree_, el);
  std::vector<std::string> kids;
  for (CellRef c = Coll_TreeLinks(&tree_.store, el)->first_child; c != 0;
       c = Coll_TreeLinks(&tree_.store, c)->next) {
    auto* t = static_cast<DomTextPayload*>(Doc_NodePayload(&tree_, c));
    kids.push_back(Span(t->offset, t->length));
  }
  EXPECT_EQ(kids, (std::vector<std::string>{"abcd", " ", "ef"}));
}

TEST_F(DomTreeTest, QueriesAndParsePositions) {
  NameRef div = Html("div");
  NameRef span = Html("span");
  CellRef root = tree_.store.root;
  CellRef a = Doc_NewElement(&tree_, &div, 0, -1);
  CellRef b = Doc_NewElement(&tree_, &span, 0, -1);
  CellRef c = Doc_NewElement(&tree_, &span, 0, -1);
  // The shape used below: root holds a, a holds b and then c, and c holds the text t.
  Doc_AppendChild(&tree_, root, a);
  Doc_AppendChild(&tree_, a, b);
  Doc_AppendChild(&tree_, a, c);
  CellRef t = Doc_AppendText(&tree_, c, "x", 1, 0);
  EXPECT_EQ(Doc_NodeKind(&tree_, root), DOM_KIND_DOCUMENT);
  EXPECT_EQ(Doc_NodeKind(&tree_, a), DOM_KIND_ELEMENT);
  EXPECT_EQ(Doc_NodeKind(&tree_, t), DOM_KIND_TEXT);
  EXPECT_EQ(Doc_IsAncestorOrSelf(&tree_, a, t), 1);
  EXPECT_EQ(Doc_IsAncestorOrSelf(&tree_, b, t), 0);
  EXPECT_EQ(Doc_IsAncestorOrSelf(&tree_, a, 0), 0);
  EXPECT_EQ(Doc_IsInRange(&tree_, t, b, c), 1);
  EXPECT_EQ(Doc_IsInRange(&tree_, t, b, b), 0);
  // The arguments are the new parent, the child to insert before (0 for the end), and the first
  // and last node of the run.
  EXPECT_EQ(Doc_CanMoveRange(&tree_, c, 0, b, b), 1);
  EXPECT_EQ(Doc_CanMoveRange(&tree_, c, 0, b, c), 0);  // the parent lies in the run
  EXPECT_EQ(Doc_CanMoveRange(&tree_, root, b, b, b), 0);  // ref is not a child
  EXPECT_EQ(Doc_SameParent(&tree_, a, b, c), 1);
  EXPECT_EQ(Doc_IsValidInsertRef(&tree_, a, b, c), 1);
  EXPECT_EQ(Doc_IsValidInsertRef(&tree_, c, a, t), 0);  // a is an ancestor of c
  static_cast<DomElementPayload*>(Doc_NodePayload(&tree_, a))->renderRecord = 77;
  EXPECT_EQ(Doc_FindAncestorById(&tree_, t, 77), a);
  EXPECT_EQ(Doc_FindAncestorById(&tree_, t, 0), 0u);
  // The search starts at the parent, so a does not find itself although it carries 77.
  EXPECT_EQ(Doc_FindAncestorById(&tree_, a, 77), 0u);
  CellRef found = 0;
  // A last argument of 0 searches the nodes below, where b comes before c; 1 searches upward
  // through the ancestors. The start node itself is not tested, so looking for a div below a finds
  // nothing.
  EXPECT_EQ(Doc_FindNamedElement(&tree_, a, "SPAN", 4, VOCAB_HTML, &found, 0), 1);
  EXPECT_EQ(found, b);
  EXPECT_EQ(Doc_FindNamedElement(&tree_, t, "div", 3, VOCAB_GENERIC, &found, 1), 1);
  EXPECT_EQ(found, a);
  EXPECT_EQ(Doc_FindNamedElement(&tree_, a, "div", 3, VOCAB_HTML, &found, 0), 0);

  struct Case {
    CellRef node;
    // 1 when the parser has just entered the node, 0 when it has just left it.
    int32_t edge;
    CellRef point;
    // 1 for the place just before the node, 0 for the end of its content.
    int32_t point_edge;
  } cases[] = {
      {a, 1, b, 1},  // entered with children: before the first child
      {b, 1, b, 0},  // entered, no children: after its (empty) content
      {b, 0, c, 1},  // left: before the next sibling
      {c, 0, a, 0},  // left as the last child: at the end of the parent
  };
  for (const Case& k : cases) {
    // From the second row on the tree arrives here still flagged as a point, so this call also has
    // to return it to the event form.
    Doc_SetParseEvent(&tree_, k.node, k.edge);
    CellRef n;
    int32_t e;
    Doc_ParsePosition(&tree_, &n, &e);
    EXPECT_EQ(n, k.point);
    EXPECT_EQ(e, k.point_edge);
    // And back: the point form converts to the same last event.
    tree_.flags |= DOM_TREE_PARSE_POINT;
    tree_.parseNode = n;
    tree_.parseEdge = e;
    Doc_ParsePositionForward(&tree_, &n, &e);
    EXPECT_EQ(n, k.node);
    EXPECT_EQ(e, k.edge);
  }
  tree_.flags |= DOM_TREE_PARSE_POINT;
  tree_.parseNode = 0;
  tree_.parseEdge = 0;
  CellRef n;
  int32_t e;
  Doc_ParsePositionForward(&tree_, &n, &e);
  // A point without a node means the end of the document, as if the root had just been left.
  EXPECT_EQ(n, root);
  EXPECT_EQ(e, 0);
}

TEST_F(DomTreeTest, Collections) {
  NodeCollection* c = Doc_NewCollection(&tree_.store);
  ASSERT_NE(c, nullptr);
  for (uint32_t v : {5u, 7u, 9u}) ASSERT_EQ(Doc_CollectionAppend(c, v), 1);
  EXPECT_EQ(c->count, 3);
  EXPECT_EQ(Doc_CollectionGet(c, 0), 5u);
  EXPECT_EQ(Doc_CollectionGet(c, 2), 9u);
  EXPECT_EQ(Doc_CollectionGet(c, 3), 0u);
  // A negative index is taken as 0, while one past the end gives 0, the same value as a missing
  // entry.
  EXPECT_EQ(Doc_CollectionEntryAt(c, -4), Doc_CollectionEntryAt(c, 0));
  EXPECT_EQ(Doc_CollectionEntryAt(c, 3), 0u);
  Doc_FreeCollection(c);
}

TEST_F(DomTreeTest, VocabularyOperationsBuildRealTrees) {
  // The vocabulary calls reach the tree only through this access record, so they need no knowledge
  // of the store behind it.
  DomTreeAccess access = Doc_TreeAccess(&tree_);
  const void* seq = Doc_VocabElementAt(VOCAB_SMIL, SMIL_EL_SEQ);
  CellRef node = Smil_AppendNewElement(&access, tree_.store.root, seq, 0);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(Smil_ElementKind(Doc_NodePayload(&tree_, node)), SMIL_EL_SEQ);
  CellRef list = Doc_NewAttrList(&tree_, 1);
  const void* href = Str_FindName(kAtomAttrTable, "href", 4);
  ASSERT_EQ(Atom_AppendAttr(Doc_AttrListAt(&tree_, list), &access, href, "u", 1), 1);
  const AttrEntry& e = Doc_AttrEntries(Doc_AttrListAt(&tree_, list))[0];
  EXPECT_EQ(e.name.vocabulary->id, VOCAB_ATOM);
  EXPECT_EQ(Span(e.valueOffset, e.valueLength), "u");
  // No element took this list, so the test frees it by hand.
  Doc_FreeAttrListRecord(&tree_, list);
  CellRef item;
  ASSERT_EQ(Doc_FeedViewNewItem(&access, 0, 1, &item), 1);
  EXPECT_EQ(Coll_TreeLinks(&tree_.store, item)->parent, tree_.store.root);
}

TEST_F(DomTreeTest, TearDownReleasesInternedNames) {
  NameRef name = Generic("x-custom");
  StrAtom atom = static_cast<StrAtom>(const_cast<void*>(name.word));
  // Follows the handle on every call instead of keeping the block's address, so the count is
  // always the current one.
  auto refs = [&] { return static_cast<const StrAtomBlock*>(*atom)->ref_count; };
  int32_t base = refs();
  CellRef el = Doc_NewElement(&tree_, &name, 0, -1);
  Doc_AppendChild(&tree_, tree_.store.root, el);
  ASSERT_EQ(Doc_SetAttribute(&tree_, el, &name, "v", 1, 0), 1);
  CellRef detached = Doc_NewElement(&tree_, &name, 0, -1);
  // Hangs under the holder, outside the document, so the reset has to release names there as well
  // as below the root.
  Doc_AppendChild(&tree_, tree_.holder, detached);
  // One reference each for the element, its attribute and the detached element.
  EXPECT_EQ(refs(), base + 3);
  EXPECT_TRUE(tree_.flags & DOM_TREE_ATOM_NAMES);
  ASSERT_EQ(Doc_ResetTree(&tree_), 1);
  EXPECT_EQ(refs(), base);
  Doc_NameRefRelease(&name);
}

TEST_F(DomTreeTest, StalePointersAreNotKeptAcrossAllocations) {
  // Every allocation moves every unlocked movable block: a builder that kept
  // an address across one would read moved memory.
  Mem_SetMoveOnAllocate(1);
  NameRef div = Html("div");
  CellRef el = Doc_NewElement(&tree_, &div, 0, -1);
  Doc_AppendChild(&tree_, tree_.store.root, el);
  NameRef custom = Generic("k");
  for (int i = 0; i < 20; i++) {
    std::string v(100, static_cast<char>('a' + i));
    ASSERT_EQ(Doc_SetAttribute(&tree_, el, &custom, v.data(), 100, 0), 1);
    ASSERT_NE(Doc_AppendText(&tree_, el, v.data(), 100, DOM_STORE_KEEP), 0u);
  }
  Mem_SetMoveOnAllocate(0);
  // Each round rewrites the same attribute with the next letter; the last, i = 19, is 't'.
  EXPECT_EQ(Value(el, "k"), std::string(100, 't'));
  Doc_NameRefRelease(&custom);
}

}  // namespace
