// The SMIL document builder over the SAX parser: which elements and
// attributes are built, skipped or refused, the layout's text and style
// sheet, the fatal path, and the same tree for every cut of the bytes.
#include "smil/builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "markup/dom_builder.h"
#include "markup/tokenizer.h"
#include "markup/vocab_nodes.h"
#include "smil/node.h"
#include "smil/regions.h"
#include "smil/timing_attrs.h"
#include "smil/values.h"

namespace {

constexpr int32_t kSmilMimeType = 23;

// Collects what one build did. The hooks below receive it as their context and write into it while
// the builder runs.
struct BuildRun {
  // Stays so if the builder cannot begin, which makes a test expecting done or failed notice.
  int32_t result = SMIL_FEED_MORE;
  uint32_t flags = 0;
  std::string tree;
  std::vector<std::string> errors;  // exception ids posted
  int abandons = 0;
  int sheets = 0;
  int writes = 0;  // blocks handed in
};

// A null exception still adds an entry, so the number of errors remains the number of calls.
int PostXmlError(void* context, const SaxException* e) {
  static_cast<BuildRun*>(context)->errors.push_back(e != nullptr ? e->id : "");
  return 1;
}
void Abandon(void* context) { ++static_cast<BuildRun*>(context)->abandons; }
int SheetEnded(void* context, CellRef) {
  ++static_cast<BuildRun*>(context)->sheets;
  return 1;
}

// One element's line: its name and attributes.
void DumpElement(DomTree* tree, CellRef c, std::string* out) {
  auto* p = static_cast<DomElementPayload*>(Doc_NodePayload(tree, c));
  // The question mark shows up in the dump if the vocabulary fills in no name, instead of an unset
  // pointer being read.
  NameText name{"?", 1};
  Smil_ElementInfo(p, &name);
  *out += std::string(name.text, size_t(name.length));
  if (p->attrs != 0) {
    AttrList* list = Doc_AttrListAt(tree, p->attrs);
    for (int32_t i = 0; i < list->count; ++i) {
      // Attributes appear in the order of the element's list, and a name comes from the vocabulary
      // of its own entry. A negative value offset is read as 0 so that the pointer does not fall
      // before the text.
      AttrEntry e = Doc_AttrEntries(list)[i];
      NameText an{"?", 1};
      e.name.vocabulary->attrName(e.name.vocabulary, &e.name.word, &an);
      *out += " " + std::string(an.text, size_t(an.length)) + "=\"" +
              std::string(Doc_TextBase(tree) + (e.valueOffset < 0 ? 0 : e.valueOffset),
                          size_t(e.valueLength)) +
              "\"";
    }
  }
  *out += "\n";
}

// The tree below `node`, one line per node, indented by depth. A loop: the
// deep documents of the tests would exhaust the stack of a recursion.
void Dump(DomTree* tree, CellRef node, int depth, std::string* out) {
  // Links are looked up again at each use, by reference, rather than held as pointers.
  const auto links = [tree](CellRef n) { return Coll_TreeLinks(&tree->store, n); };
  CellRef c = links(node)->first_child;
  while (c != 0) {
    out->append(size_t(depth * 2), ' ');
    const bool text = Doc_NodeType(tree, c)->kind == DOM_KIND_TEXT;
    if (text) {
      auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(tree, c));
      *out += "\"" + std::string(Doc_TextBase(tree) + p->offset, size_t(p->length)) + "\"\n";
    } else {
      DumpElement(tree, c, out);
    }
    // Goes down before going sideways, which gives document order. Text nodes are taken as leaves.
    if (!text && links(c)->first_child != 0) {
      c = links(c)->first_child;
      ++depth;
      continue;
    }
    // Climbs until a node has a next sibling, taking one level of indent off per step. Reaching
    // the start node means the subtree is done and ends the outer loop.
    while (c != node && links(c)->next == 0) {
      c = links(c)->parent;
      --depth;
    }
    c = c == node ? 0 : links(c)->next;
  }
}

// Holds what the builds of one test share: vocabularies, settings and tokenizer. Build makes a new
// tree and a new builder per call, so one test can compare several builds.
class SmilBuilderTest : public testing::Test {
 protected:
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    // Later lookups of element and attribute names rest on this registration, so a failure ends
    // the set-up at once. The settings are then made over the registry, and the token source over
    // the tokenizer.
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry_), 1);
    Doc_InitDomSettings(&settings_, &registry_);
    Xml_TokenizerInitXml(&tokenizer_);
    Xml_InitTokenSource(&source_, &tokenizer_.base);
  }
  void TearDown() override {
    Strm_TermFilterClass(&tokenizer_.base);
    Doc_TermDomSettings(&settings_);
  }

  // Builds `bytes` fed in blocks ending at `cuts` (ascending) and the end.
  using TreeCheck = void (*)(DomTree* tree, BuildRun* run);
  // sliced: the whole document is written with no time to parse (one
  // token a write), its unused rest handed in again, until it is done.
  BuildRun Build(const std::string& bytes, const std::vector<size_t>& cuts = {},
                 TreeCheck check = nullptr, bool sliced = false, bool dump = true) {
    BuildRun run;
    DomTree tree{};
    Doc_InitTree(&tree, Smil_NodeRecordSize);
    Doc_SetDomSettings(&tree, &settings_);
    Doc_SetMimeType(&tree, kSmilMimeType);
    // The hooks keep a pointer to the local run, which works because the builder is ended and
    // deleted before this function returns.
    SmilBuilderHooks hooks{&run, PostXmlError, Abandon, SheetEnded};
    auto* builder = new SmilBuilder;
    if (Smil_BuilderBegin(builder, &tree, &registry_, &source_, &hooks, "http://smil.test/s.smil")) {
      std::vector<size_t> ends = cuts;
      // The end of the bytes is the last cut, so an empty list of cuts means one feed of
      // everything.
      ends.push_back(bytes.size());
      size_t at = 0;
      // The bound of one write more than there are bytes stops the loop if the writes should cease
      // to use any input.
      while (sliced && run.writes <= int(bytes.size()) + 1) {
        ++run.writes;
        const int32_t used =
            Smil_BuilderWrite(builder, bytes.data() + at, int32_t(bytes.size() - at), 1, 0);
        if (used < 0) run.result = SMIL_FEED_FAILED;
        if (used < 0 || (builder->flags & SMIL_BUILD_FINISHED)) break;
        // The write may use less than it was given; what is left is offered again on the next
        // turn.
        at += size_t(used);
      }
      if (sliced && (builder->flags & SMIL_BUILD_FINISHED)) run.result = SMIL_FEED_DONE;
      // Feeds the stretch between two cuts, and marks the last one as the end of the document. A
      // result other than "more" ends the loop, so nothing is fed after success or failure.
      for (size_t i = 0; !sliced && i < ends.size(); ++i) {
        run.result = Smil_BuilderFeed(builder, bytes.data() + at, int32_t(ends[i] - at),
                                      i + 1 == ends.size());
        at = ends[i];
        if (run.result != SMIL_FEED_MORE) break;
      }
      // Copied now, as the builder is deleted before the caller looks at the flags.
      run.flags = builder->flags;
    }
    // Reached whether or not the builder began, so the clean-up is the same in both cases.
    Smil_BuilderEnd(builder);
    delete builder;
    // Dump and check run after the builder is gone and before the tree is ended: they see what the
    // tree holds by itself. References a check stores must not be used after Build returns.
    if (dump) Dump(&tree, tree.store.root, 0, &run.tree);
    if (check != nullptr) check(&tree, &run);
    Doc_TermTree(&tree);
    return run;
  }

  VocabularyRegistry registry_{};
  DomSettings settings_{};
  MarkupTokenizerClass tokenizer_{};
  SaxTokenSource source_{};
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One document and what it must give. A null tree leaves the dump unchecked; a null error means
// the build has to finish without one.
struct BuildCase {
  const char* name;
  const char* bytes;
  int32_t result;
  const char* tree;      // the dump, for built documents
  const char* error;     // the tail of the posted error id, or null
  int sheets;
};

// Refused documents still have a tree to compare: it holds the elements built before the refusal.
// An img without src thus leaves smil and body, and no img.
TEST_F(SmilBuilderTest, BuildsSkipsAndRefuses) {
  const BuildCase cases[] = {
      {"skipped switch with its nested switch",
       "<smil><body><switch><switch><img src='a'/></switch><par/></switch><seq/></body></smil>",
       SMIL_FEED_DONE, "smil\n  body\n    seq\n", nullptr, 0},
      {"text outside layout dropped",
       "<smil><body><par>words<img src='a.gif' region='r' bogus='1'/></par></body></smil>",
       SMIL_FEED_DONE, "smil\n  body\n    par\n      img src=\"a.gif\" region=\"r\"\n", nullptr, 0},
      {"css layout makes a sheet",
       "<smil><head><layout type='text/css'>[region=\"r\"] { top: 5 }</layout></head><body/></smil>",
       SMIL_FEED_DONE,
       "smil\n  head\n    layout type=\"text/css\"\n      \"[region=\"r\"] { top: 5 }\"\n  body\n",
       nullptr, 1},
      {"basic layout makes none",
       "<smil><head><layout><root-layout width='240' height='320'/><region id='r'/></layout>"
       "</head><body/></smil>",
       SMIL_FEED_DONE,
       "smil\n  head\n    layout\n      root-layout width=\"240\" height=\"320\"\n      region "
       "id=\"r\"\n  body\n",
       nullptr, 0},
      {"body outside smil", "<body/>", SMIL_FEED_FAILED, "", "xml/vc-element", 0},
      {"img without src", "<smil><body><img alt='x'/></body></smil>", SMIL_FEED_FAILED,
       "smil\n  body\n", "xml/vc-element", 0},
      {"unknown element", "<smil><body><blink/></body></smil>", SMIL_FEED_FAILED,
       "smil\n  body\n", "xml/vc-element", 0},
      {"unknown element inside a skipped one",
       "<smil><body><switch><blink/></switch></body></smil>", SMIL_FEED_DONE, "smil\n  body\n",
       nullptr, 0},
      {"region outside layout", "<smil><head><region id='r'/></head></smil>", SMIL_FEED_FAILED,
       "smil\n  head\n", "xml/vc-element", 0},
      {"animate needs a media parent",
       "<smil><body><par><animate attributeName='left' to='5'/></par></body></smil>",
       SMIL_FEED_FAILED, "smil\n  body\n    par\n", "xml/vc-element", 0},
      {"a needs href", "<smil><body><a><img src='i'/></a></body></smil>", SMIL_FEED_FAILED,
       "smil\n  body\n", "xml/vc-element", 0},
      {"truncated", "<smil><body><seq><img src='a", SMIL_FEED_FAILED, nullptr, "", 0},
  };
  for (const BuildCase& c : cases) {
    // The bytes go in as a single block here; cutting them up is left to the tests further down.
    BuildRun run = Build(c.bytes);
    EXPECT_EQ(run.result, c.result) << c.name;
    if (c.tree != nullptr) {
      EXPECT_EQ(run.tree, c.tree) << c.name;
    }
    EXPECT_EQ(run.sheets, c.sheets) << c.name;
    if (c.error == nullptr) {
      // Success means more than the result code: no error was posted, the abandon hook stayed
      // silent and the builder flagged itself finished.
      EXPECT_TRUE(run.errors.empty()) << c.name;
      EXPECT_EQ(run.abandons, 0) << c.name;
      EXPECT_TRUE(run.flags & SMIL_BUILD_FINISHED) << c.name;
    } else {
      // Must hold before errors[0] is read below. It also demands that a refusal is reported once
      // and not again for each open element.
      ASSERT_EQ(run.errors.size(), 1u) << c.name;
      EXPECT_TRUE(EndsWith(run.errors[0], c.error)) << c.name << ": " << run.errors[0];
      EXPECT_EQ(run.abandons, 1) << c.name;
      EXPECT_TRUE(run.flags & SMIL_BUILD_FAILURE) << c.name;
    }
  }
}

// Containers nested 100,000 deep build without exhausting the machine
// stack, the innermost media element in its place.
TEST_F(SmilBuilderTest, ContainersNestedHundredThousandDeep) {
  constexpr int kDepth = 100000;
  // The kinds are tried apart because each has its own way through the builder; seq and a also
  // carry an attribute on every level.
  const struct {
    const char* name;
    const char* open;  // one level
    const char* close;
  } levels[] = {{"par", "<par>", "</par>"},
                {"seq", "<seq dur='1s'>", "</seq>"},
                {"a", "<a href='#x'>", "</a>"}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.name);
    std::string bytes = "<smil><body>";
    for (int i = 0; i < kDepth; ++i) bytes += level.open;
    bytes += "<img src='a.png' dur='1s'/>";
    for (int i = 0; i < kDepth; ++i) bytes += level.close;
    bytes += "</body></smil>";
    // Static because the check is passed as a plain function pointer, so the lambda may not
    // capture. Both are reset for each kind of container.
    static int depth;
    static int32_t innermost;
    depth = 0;
    innermost = -1;
    // The dump is switched off in this call: with two spaces of indent per level, 100,000 levels
    // would need about 10,000,000,000 bytes of blanks.
    const BuildRun run = Build(bytes, {}, [](DomTree* tree, BuildRun*) {
      CellRef at = tree->store.root;
      // Following first children reaches the bottom, as each level here has a single child. The
      // loop stops at the node without one.
      while (CellRef first = Coll_TreeLinks(&tree->store, at)->first_child) {
        at = first;
        ++depth;
      }
      innermost = Smil_NodeKind(tree, at);
    }, false, false);
    EXPECT_EQ(run.result, SMIL_FEED_DONE);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(depth, kDepth + 3);  // smil, body, the levels, img
    EXPECT_EQ(innermost, SMIL_EL_IMG);
  }
}

// A cut can fall inside a tag name, an attribute value, the document type or between two quotes,
// and the builder has to carry its state across. The whole document in one block gives the tree to
// compare with.
TEST_F(SmilBuilderTest, EveryCutGivesTheSameTree) {
  const std::string bytes =
      "<?xml version='1.0'?>\n<!DOCTYPE smil PUBLIC \"-//W3C//DTD SMIL 2.0//EN\" "
      "\"http://www.w3.org/2001/SMIL20/SMIL20.dtd\">\n"
      "<smil xmlns='http://www.w3.org/2001/SMIL20/Language'><head><layout>"
      "<root-layout width='240' height='320' backgroundColor='#fff'/>"
      "<region id='top' top='0' height='50%' fit='meet'/></layout></head>\n"
      "<body><seq><img src='one.gif' region='top' dur='2s'/><switch><text src='x'/></switch>"
      "<par><img src='two.gif' begin='accesskey(a)'/><text src='t.txt' dur='3s'/></par></seq>"
      "</body></smil>\n";
  BuildRun whole = Build(bytes);
  ASSERT_EQ(whole.result, SMIL_FEED_DONE) << whole.tree;
  // Looks at the reference tree itself first, since equal trees would prove little if the whole
  // build had dropped content.
  EXPECT_NE(whole.tree.find("img src=\"two.gif\" begin=\"accesskey(a)\""), std::string::npos)
      << whole.tree;
  // Starts at 1 and stops before the size, as a cut at either end would merely repeat the whole
  // build. The asserts end the test at the first bad cut and print it.
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    BuildRun run = Build(bytes, {cut});
    ASSERT_EQ(run.result, SMIL_FEED_DONE) << cut;
    ASSERT_EQ(run.tree, whole.tree) << cut;
  }
}

// Each element notes where its tag stands in the document's bytes, however
// the bytes arrive.
std::vector<std::pair<std::string, int32_t>> g_offsets;

// Adds elements in document order, parent before children, and passes over text nodes. The
// recursion is fine for the shallow documents used here, not for the deep ones above.
void CollectOffsets(DomTree* tree, CellRef node) {
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    auto* p = static_cast<DomElementPayload*>(Doc_NodePayload(tree, c));
    NameText name{"?", 1};
    Smil_ElementInfo(p, &name);
    // builderWord is where the builder leaves the tag's byte offset, the value these tests are
    // about.
    g_offsets.emplace_back(std::string(name.text, size_t(name.length)), p->builderWord);
    CollectOffsets(tree, c);
  }
}

TEST_F(SmilBuilderTest, ElementsKeepTheirTagsSourceOffset) {
  // The carriage return before the newline matters: offsets have to count the raw bytes, so
  // joining the two into one character would shift every tag after them.
  const std::string bytes =
      "<?xml version='1.0'?>\n<smil><head><layout>\r\n<region id='r'/></layout></head>"
      "<body><switch><img src='skipped'/></switch>\n<seq>\n  <img src='a.gif'/></seq>"
      "</body></smil>";
  // Cut 0 stands for the uncut document, so one loop covers both cases.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // The list is global and the check appends to it; without this, elements of the previous cut
    // would be counted again.
    g_offsets.clear();
    BuildRun run = Build(bytes, cut == 0 ? std::vector<size_t>{} : std::vector<size_t>{cut},
                         [](DomTree* tree, BuildRun*) { CollectOffsets(tree, tree->store.root); });
    ASSERT_EQ(run.result, SMIL_FEED_DONE) << cut;
    // smil, head, layout, region, body, seq and img make the seven.
    ASSERT_EQ(g_offsets.size(), 7u) << cut;  // the skipped switch builds nothing
    for (const auto& [name, offset] : g_offsets) {
      // Comes before the cast to size_t, which would turn a negative offset into a huge one.
      ASSERT_GE(offset, 0) << name << " cut " << cut;
      // Compares "<" and the name with the bytes at the offset: for "img" four characters, "<img".
      EXPECT_EQ(bytes.compare(size_t(offset), name.size() + 1, "<" + name), 0)
          << name << " at " << offset << " cut " << cut;
    }
    // The skipped img has the same tag name and would pass the check above, so the last element is
    // tied to the exact place of the one that was kept.
    EXPECT_EQ(g_offsets.back().second, int32_t(bytes.find("<img src='a.gif'"))) << cut;
  }
}

// A write with no time to spend parses a token and leaves the rest for the
// next write: the document comes out as it does in one go, each element
// with its tag's offset.
TEST_F(SmilBuilderTest, AWriteWithoutTimeLeavesTheRestForTheNext) {
  const std::string bytes =
      "<?xml version='1.0'?>\n<smil><head><layout>\r\n<region id='r'/></layout></head>"
      "<body><switch><img src='skipped'/></switch>\n<seq>\n  <img src='a.gif'/></seq>"
      "</body></smil>";
  const BuildRun whole = Build(bytes);
  ASSERT_EQ(whole.result, SMIL_FEED_DONE);
  g_offsets.clear();
  // Sliced mode hands in the rest again after each write, so an offset counted from the start of a
  // write instead of the document would show up in the checks below.
  const BuildRun sliced = Build(bytes, {}, [](DomTree* tree, BuildRun*) {
    CollectOffsets(tree, tree->store.root);
  }, true);
  ASSERT_EQ(sliced.result, SMIL_FEED_DONE);
  EXPECT_EQ(sliced.tree, whole.tree);
  EXPECT_GT(sliced.writes, 10);  // a write per token, not one for all
  ASSERT_EQ(g_offsets.size(), 7u);
  for (const auto& [name, offset] : g_offsets)
    EXPECT_EQ(bytes.compare(size_t(offset), name.size() + 1, "<" + name), 0) << name;
}

// Reads every element's timing from the built tree; the filed values are
// written "element-kind attr id.event+offset @store-offset-of-id".
int File(void* context, CellRef element, int32_t attr, const SmilTimeValue* v, const char* text,
         int32_t text_offset) {
  auto* lines = static_cast<std::vector<std::string>*>(context);
  // The line begins with the element's reference number, which depends on how the store numbers
  // its nodes; the test therefore searches for the text after it.
  std::string line = std::to_string(element) + (attr == SMIL_ATTR_BEGIN ? " begin " : " end ");
  if (v->flags & kSmilValueSyncbase) {
    line += std::string(v->id, size_t(v->id_length)) + "." +
            std::string(v->event, size_t(v->event_length)) + " @" +
            std::to_string(text_offset + int32_t(v->id - text));
  } else {
    // What is not a syncbase value is written as an access key, the other kind this document
    // files.
    line += std::string("key ") + char(v->key);
  }
  lines->push_back(line);
  return 1;
}

// Global because the check that fills them is a plain function pointer and cannot capture.
std::vector<std::string> g_filed;
std::vector<std::string> g_timing;
int32_t g_end_offset = -1;  // where the par's end text stands in the text store

void ReadAllTiming(DomTree* tree, CellRef node) {
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_ELEMENT) continue;
    int32_t offset = 0, length = 0;
    // Remembers the last end attribute met; the document has one, on the par, so this is the
    // number the filed id must match.
    if (Doc_GetAttribute(tree, c, nullptr, SMIL_ATTR_END, VOCAB_SMIL, &offset, &length))
      g_end_offset = offset;
    // The registrar hands g_filed to File as its context, so each value the reader files becomes
    // one line there.
    SmilTimingRegistrar registrar{&g_filed, File};
    Smil_ReadElementTiming(tree, c, kSmilIndefinite, &registrar);
    auto* n = static_cast<SmilNode*>(Doc_NodePayload(tree, c));
    NameText name{"?", 1};
    Smil_ElementInfo(n, &name);
    char line[160];
    // The kind fields print as five hex digits, one digit per field, and the mask keeps the other
    // flag bits out of the comparison. The temporary name lives until the call is over, so its
    // c_str may be used here.
    std::snprintf(line, sizeof line, "%s timing %05x begin %d dur %d fill %d",
                  std::string(name.text, size_t(name.length)).c_str(), n->timing & kSmilKindFields,
                  n->begin_offset, n->dur, n->fill);
    g_timing.push_back(line);
    ReadAllTiming(tree, c);
  }
}

TEST_F(SmilBuilderTest, TimingIsReadFromTheBuiltTree) {
  g_filed.clear();
  g_timing.clear();
  // Mixes values that must be filed with ones that must be ignored: y.end on a seq child and
  // x.end+1s as the par's begin are dropped, x.end as its end and the access key are kept.
  const std::string bytes =
      "<smil><body><seq><img id='x' src='a' dur='2s' begin='y.end'/>"
      "<par begin='x.end+1s;5s' end='x.end' repeatCount='2'><img id='y' src='b' begin='accesskey(q)'/></par>"
      "</seq></body></smil>";
  BuildRun run = Build(bytes, {}, [](DomTree* tree, BuildRun*) {
    ReadAllTiming(tree, tree->store.root);
  });
  ASSERT_EQ(run.result, SMIL_FEED_DONE);
  const std::vector<std::string> timing = {
      "smil timing 11111 begin 0 dur 2147483647 fill 1",
      "body timing 11111 begin 0 dur 2147483647 fill 1",
      "seq timing 11111 begin 0 dur 2147483647 fill 1",
      "img timing 11411 begin 0 dur 2000 fill 0",    // a seq child ignores y.end
      "par timing 14184 begin 5000 dur 2147483647 fill 0",  // its begin ignores x.end+1s
      "img timing 11118 begin 0 dur 2147483647 fill 1",
  };
  // The order is that of the walk, parent before children, so the second img follows the par that
  // holds it.
  EXPECT_EQ(g_timing, timing);
  ASSERT_EQ(g_filed.size(), 2u);
  // The id's store offset points at "x" in the par's end text.
  const size_t at = g_filed[0].find(" end x.end @");
  // Needed before the substr below, where a failed search plus 12 would wrap round to a small
  // index.
  ASSERT_NE(at, std::string::npos) << g_filed[0];
  // The searched text " end x.end @" is 12 characters long, so the rest is the number. The id
  // stands first in the end attribute, which makes its offset equal to that of the whole value.
  EXPECT_EQ(g_filed[0].substr(at + 12), std::to_string(g_end_offset));
  EXPECT_NE(g_filed[1].find(" begin key q"), std::string::npos) << g_filed[1];
}

std::vector<std::string> g_layout;  // what the layout queries answered

// Writes a region's rules as one line for comparison: "-" is an absent length, and units other
// than percent print as px.
std::string Rules(const SmilRegionRules& r) {
  auto side = [](SmilLength l) {
    return l.unit < 0 ? std::string("-")
                      : std::to_string(l.value) + (l.unit == kSmilUnitPercent ? "%" : "px");
  };
  char bg[32];
  // Six digits at least, so inherit prints as 2/000000 while transparent shows its eight digits,
  // ff000000.
  std::snprintf(bg, sizeof bg, "%d/%06x", r.background, r.color);
  return "top " + side(r.top) + " left " + side(r.left) + " width " + side(r.width) + " height " +
         side(r.height) + " z " + (r.has_z_index ? std::to_string(r.z_index) : "-") + " bg " + bg;
}

void QueryLayout(DomTree* tree, BuildRun*) {
  g_layout.clear();
  char line[64];
  std::snprintf(line, sizeof line, "root %s background %06x",
                Smil_FindRootLayout(tree) != 0 ? "yes" : "no", Smil_RootBackground(tree));
  g_layout.push_back(line);
  // Every img: the rules of its region, or "none".
  std::vector<CellRef> stack = {tree->store.root};
  // A stack in place of recursion. Children are pushed in order and popped last first, so the img
  // elements are collected backwards.
  std::vector<CellRef> imgs;
  while (!stack.empty()) {
    CellRef n = stack.back();
    stack.pop_back();
    if (Smil_NodeKind(tree, n) == SMIL_EL_IMG) imgs.push_back(n);
    for (CellRef c = Coll_TreeLinks(&tree->store, n)->first_child; c != 0;
         c = Coll_TreeLinks(&tree->store, c)->next)
      stack.push_back(c);
  }
  // Read from the end to undo that, which lets the expected lines follow the order of the img
  // elements in the document.
  for (auto it = imgs.rbegin(); it != imgs.rend(); ++it) {
    CellRef region = Smil_RegionOf(tree, *it);
    g_layout.push_back(region != 0 ? Rules(Smil_RegionRulesOf(tree, region)) : "none");
  }
}

TEST_F(SmilBuilderTest, RegionsAndTheRootLayout) {
  // Percentages and plain numbers are mixed on purpose: 50% of the 240 width gives 120px and 25%
  // of the 320 height gives 80px, so a mix-up of the two sides would show.
  BuildRun run = Build(
      "<smil><head><layout><root-layout width='240' height='320' backgroundColor='navy'/>"
      "<region id='top' top='10' width='50%' height='25%' z-index='2' background-color='#f00'/>"
      "<region regionName='named' left='5%'/><region id='in' backgroundColor='inherit'/>"
      "</layout></head><body><par><img src='a' region='top'/><img src='b' region='named'/>"
      "<img src='c' region='in'/><img src='d' region='Top'/></par></body></smil>",
      {}, QueryLayout);
  ASSERT_EQ(run.result, SMIL_FEED_DONE);
  EXPECT_EQ(g_layout, (std::vector<std::string>{
                          "root yes background 000080",
                          "top 10px left - width 120px height 80px z 2 bg 1/ff0000",
                          "none",  // regions are named by id only
                          "top - left - width - height - z - bg 2/000000",
                          "none",  // ids match exactly
                      }));
  // Without a root-layout percentages stay and the background is white.
  run = Build("<smil><head><layout><region id='r' width='50%' backgroundColor='transparent'/>"
              "</layout></head><body><img src='a' region='r'/></body></smil>",
              {}, QueryLayout);
  // The region keeps its transparent background as ff000000, whereas the missing root-layout
  // answers white: the two defaults differ.
  EXPECT_EQ(g_layout, (std::vector<std::string>{"root no background ffffff",
                                                "top - left - width 50% height - z - bg 1/ff000000"}));
  // A text/css layout's sheet places the media: a region inside it is no
  // region, while its root-layout still is the root.
  run = Build("<smil><head><layout type='text/css'><root-layout backgroundColor='red'/>"
              "<region id='r' top='10'/>[region=\"r\"] { top: 5px }</layout></head>"
              "<body><img src='a' region='r'/></body></smil>",
              {}, QueryLayout);
  EXPECT_EQ(g_layout, (std::vector<std::string>{"root yes background ff0000", "none"}));
}

}  // namespace
