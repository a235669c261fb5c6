// The argument lists media plug-ins get: which entries, in which order,
// with which values, for elements of built presentations.
#include "smil/media_args.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "markup/dom_builder.h"
#include "markup/tokenizer.h"
#include "markup/vocab_nodes.h"
#include "smil/builder.h"
#include "smil/node.h"

namespace {

// Feeds small presentations through the real builder into tree_ and checks the argument list made
// for their first media element. For each row, Args calls Build to get the element, has
// Smil_BuildPluginArgs fill a list, and turns that list into strings that are compared in order.
// SetUp prepares the vocabulary, settings, tokenizer and tree in order of dependence, and TearDown
// ends the tree before the settings it was given. Between rows the test renews the tree alone and
// keeps the rest.
class SmilMediaArgsTest : public testing::Test {
 protected:
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry_), 1);
    Doc_InitDomSettings(&settings_, &registry_);
    Xml_TokenizerInitXml(&tokenizer_);
    Xml_InitTokenSource(&source_, &tokenizer_.base);
    Doc_InitTree(&tree_, Smil_NodeRecordSize);
    Doc_SetDomSettings(&tree_, &settings_);
  }
  void TearDown() override {
    Doc_TermTree(&tree_);
    Strm_TermFilterClass(&tokenizer_.base);
    Doc_TermDomSettings(&settings_);
  }

  // The first media element of the presentation (regions "r50", "r50bare"
  // and "plain" are known).
  CellRef Build(const std::string& media) {
    const std::string text =
        "<smil><head><layout><root-layout width='240' height='320'/>"
        "<region id='r50' soundLevel='50%'/><region id='r50bare' soundLevel='50'/>"
        "<region id='plain'/></layout></head><body>" +
        media + "</body></smil>";
    SmilBuilder builder;
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function returning a
    // CellRef does not allow.
    EXPECT_EQ(Smil_BuilderBegin(&builder, &tree_, &registry_, &source_, nullptr, "s.smil"), 1);
    EXPECT_EQ(Smil_BuilderFeed(&builder, text.data(), int32_t(text.size()), 1), SMIL_FEED_DONE);
    Smil_BuilderEnd(&builder);
    // The body's first child.
    CellRef n = Coll_TreeLinks(&tree_.store, tree_.store.root)->first_child;
    while (n != 0 && Smil_NodeKind(&tree_, n) != SMIL_EL_SMIL) n = Links(n)->next;
    // A search that finds nothing leaves n at 0, which falls through the remaining loops and is
    // returned, so that Args reports the missing element.
    for (n = n != 0 ? Links(n)->first_child : 0; n != 0; n = Links(n)->next)
      if (Smil_NodeKind(&tree_, n) == SMIL_EL_BODY) break;
    for (n = n != 0 ? Links(n)->first_child : 0; n != 0; n = Links(n)->next)
      if (Smil_IsMediaKind(Smil_NodeKind(&tree_, n))) return n;
    return 0;
  }
  const TreeLinks* Links(CellRef n) { return Coll_TreeLinks(&tree_.store, n); }

  // "NAME=value", or "NAME" for an entry without value.
  std::vector<std::string> Args(const std::string& media, const SmilPluginValues& values) {
    const CellRef element = Build(media);
    EXPECT_NE(element, 0u);
    SmilArgList list;
    EXPECT_EQ(Smil_BuildPluginArgs(&tree_, element, values, &list), 1);
    std::vector<std::string> out;
    int32_t bytes = 0;
    for (int32_t i = 0; i < list.count; ++i) {
      out.push_back(list.values[i] != nullptr ? std::string(list.names[i]) + "=" + list.values[i]
                                              : std::string(list.names[i]));
      // A string costs its length plus a terminator, and an entry without value costs its name
      // alone: "loop" takes 5 bytes, "speed=2" takes 6 + 2 = 8.
      bytes += int32_t(std::strlen(list.names[i])) + 1;
      if (list.values[i] != nullptr) bytes += int32_t(std::strlen(list.values[i])) + 1;
    }
    EXPECT_EQ(list.used, bytes) << "the counting pass sized the pool exactly";
    // The strings in out are copies, so they stay valid once the list is freed.
    Smil_FreePluginArgs(&list);
    return out;
  }

  VocabularyRegistry registry_{};
  DomSettings settings_{};
  MarkupTokenizerClass tokenizer_{};
  SaxTokenSource source_{};
  DomTree tree_{};
};

using List = std::vector<std::string>;

// The root size repeats the root-layout that Build writes. The area fields keep their defaults,
// and rows that leave them so expect no SMIL_NO_DRAW_AERA entry.
SmilPluginValues Values() {
  SmilPluginValues v;
  v.has_src = true;
  v.src = "http://h/clip.lkv";
  v.system_volume = 7;
  v.root_width = 240;
  v.root_height = 320;
  return v;
}

TEST_F(SmilMediaArgsTest, EntriesComeInTheirOrderWithTheirValues) {
  SmilPluginValues no_src = Values();
  no_src.has_src = false;
  SmilPluginValues area = no_src;
  area.area_x = 10;
  area.area_y = 20;
  area.area_width = 100;
  area.area_height = 50;
  // One coordinate of -1 is enough to drop the whole area entry, not just that number.
  SmilPluginValues half_area = area;
  half_area.area_y = -1;
  const List base = {"SMIL_SYSTEM_SOUND_VOLUME=7", "SMIL_SOUND_LEVEL=100",
                     "SMIL_ROOT_LAYOUT=240,320"};
  struct Row {
    const char* media;
    SmilPluginValues values;
    List expected;
  };
  // clipBegin wins over clip-begin, and an unreadable or empty clip value yields no entry. A
  // soundLevel without a percent sign counts as 100. An animate that begins at once replaces the
  // region's level, the first of two winning (30, not 40), while one that begins at 2s leaves the
  // region's 50. The area is written as width, height, x, y.
  const Row rows[] = {
      {"<video src='clip.lkv' clipBegin='5s'/>", Values(),
       {"SMIL_SRC=http://h/clip.lkv", "SMIL_CLIPBEGIN=5000", "SMIL_SYSTEM_SOUND_VOLUME=7",
        "SMIL_SOUND_LEVEL=100", "SMIL_ROOT_LAYOUT=240,320"}},
      {"<video src='v' clip-begin='2s' clip-end='3s'/>", no_src,
       {"SMIL_CLIPBEGIN=2000", "SMIL_CLIPEND=3000", base[0], base[1], base[2]}},
      {"<video src='v' clipBegin='1s' clip-begin='2s'/>", no_src,
       {"SMIL_CLIPBEGIN=1000", base[0], base[1], base[2]}},
      {"<video src='v' clipBegin='indefinite'/>", no_src,
       {"SMIL_CLIPBEGIN=2147483647", base[0], base[1], base[2]}},
      {"<video src='v' clipBegin='soon' clipEnd=''/>", no_src, base},
      {"<audio src='v' region='r50'/>", no_src, {base[0], "SMIL_SOUND_LEVEL=50", base[2]}},
      {"<audio src='v' region='r50bare'/>", no_src, base},
      {"<audio src='v' region='plain'><animate attributeName='soundLevel' from='30%' to='0%'/>"
       "<animate attributeName='soundLevel' from='40%' to='0%'/></audio>",
       no_src, {base[0], "SMIL_SOUND_LEVEL=30", base[2]}},
      {"<audio src='v' region='r50'><animate attributeName='soundLevel' begin='2s' from='30%' to='0%'/></audio>",
       no_src, {base[0], "SMIL_SOUND_LEVEL=50", base[2]}},
      {"<video src='v'/>", area, {base[0], base[1], base[2], "SMIL_NO_DRAW_AERA=100,50,10,20"}},
      {"<video src='v'/>", half_area, base},
      {"<video src='v'><param name='' value='x'/><param name='loop' value=''/>"
       "<param name='speed' value='2'/></video>",
       no_src, {base[0], base[1], base[2], "PARAM", "loop", "speed=2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.media);
    // Build takes the first media element it meets, so each row needs an empty tree. A newly
    // initialised tree has to be given the settings again.
    Doc_TermTree(&tree_);
    Doc_InitTree(&tree_, Smil_NodeRecordSize);
    Doc_SetDomSettings(&tree_, &settings_);
    EXPECT_EQ(Args(row.media, row.values), row.expected);
  }
}

}  // namespace
