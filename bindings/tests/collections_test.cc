// Live collections over documents parsed by the HTML sink: what each walk
// code finds, growth while the page loads, growth after a change notice,
// reads by index, id, name and identity, the first match, the busy
// document; and attribute maps with their Attr objects.
#include <gtest/gtest.h>

#include <string>

#include "bindings/event_objects.h"
#include "bindings/tests/page_fixture.h"

namespace {

class CollectionTest : public PageFixture {};

// The page holds near misses for each walk: a comment between two texts, an anchor without href, a
// table inside a cell, and a paragraph that shares the name pic with an image. A walk that goes
// too deep or filters too loosely shows up as an extra label.
TEST_F(CollectionTest, EachMemberFindsItsItems) {
  Load(
      "<body id=b><div id=d>one<span id=s1>x</span><!-- a comment -->two<b id=s2></b></div>"
      "<a id=l1 href=x>x</a><a id=n1 name=n>n</a><map><area id=l2 href=y></map>"
      "<applet id=ap1></applet><object id=ap2></object><img id=i1 name=pic><img id=i2>"
      "<table id=t><tr id=r1><td id=c1>a<table id=inner><tr id=r9><td id=c9>b</td></tr></table>"
      "</td><th id=c2>h</th></tr><tr id=r2><td id=c3>c</td></tr></table>"
      "<p id=p1 name=pic>p</p>");
  const JsObject doc = DocumentObject();
  const JsObject div = Wrap(ById("d"));
  const JsObject table = Wrap(ById("t"));
  const JsObject row = Wrap(ById("r1"));
  struct Case {
    const char* what;
    JsObject owner;
    const char* member;
    const char* tag;    // the fixed tag text, or null
    const char* named;  // a script's filter text (named collection), or null
    const char* items;
  } cases[] = {
      {"childNodes: text and elements, no comment node", div, "childNodes", nullptr, nullptr,
       "#text,s1,#text,s2"},
      {"children: elements only", div, "children", nullptr, nullptr, "s1,s2"},
      {"links: a and area with href", doc, "links", nullptr, nullptr, "l1,l2"},
      {"applets: applet and object", doc, "applets", nullptr, nullptr, "ap1,ap2"},
      {"images by tag", doc, "images", "img", nullptr, "i1,i2"},
      {"rows: the outer table's only", table, "rows", nullptr, nullptr, "r1,r2"},
      {"cells: td and th of the row, none of the inner table", row, "cells", nullptr, nullptr,
       "c1,c2"},
      {"getElementsByTagName of a tag", doc, "getElementsByTagName", nullptr, "TR",
       "r1,r9,r2"},
      {"getElementsByTagName of no HTML tag", doc, "getElementsByTagName", nullptr, "blink", ""},
      {"getElementsByName: any element", doc, "getElementsByName", nullptr, "pic", "i1,p1"},
      {"all below an element", div, "all", nullptr, nullptr, "s1,s2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A filter text selects the collection a script gets by calling a method; otherwise the member
    // is read as a property, with the fixed tag if the case gives one.
    const JsObject c = k.named ? NamedCollection(k.owner, k.member, k.named)
                               : Collection(k.owner, k.member, k.tag);
    ASSERT_NE(c, 0);
    EXPECT_EQ(Labels(c), k.items);
    // The first read has already walked the document, so this one checks that the stored state
    // gives the same items, with none lost or repeated.
    EXPECT_EQ(Labels(c), k.items) << "a second read";
  }
}

// The form is closed while its paragraph is still open, and the input after it carries the name x
// as well. A walk that ran past the end marker would therefore add "after" both to the full list
// and to the list by name.
TEST_F(CollectionTest, FormElementsEndAtTheFormsEndMarker) {
  Load(
      "<form id=f><input id=a name=x><select id=b name=y></select><p><textarea id=c name=x>"
      "</textarea><button id=d>b</button><img id=e></form><input id=after name=x>");
  const JsObject form = Wrap(ById("f"));
  EXPECT_EQ(Labels(Collection(form, "elements")), "a,b,c,d");
  EXPECT_EQ(Labels(NamedCollection(form, "elements", "x")), "a,c") << "by name";
  // One filter text is tried against both names and ids: b is the id of the select, whose name is
  // y.
  EXPECT_EQ(Labels(NamedCollection(form, "elements", "b")), "b") << "by id";
}

TEST_F(CollectionTest, FormsGrowWhileThePageLoadsAndStayOnceLoaded) {
  NewDocument();
  // Stops in the middle of a paragraph, so the collection is created and first read while the
  // document is incomplete.
  Feed("<html><body><form id=f1></form><p>text");
  const JsObject forms = Collection(DocumentObject(), "forms", "form");
  EXPECT_EQ(Labels(forms), "f1");
  Feed("</p><form id=f2><input></form><div><form id=f3>");
  EXPECT_EQ(Labels(forms), "f1,f2,f3") << "a form is an item once its start tag is parsed";
  // The final argument ends the load; from here on the collection no longer looks for new items by
  // itself.
  Feed("</form></div><form id=f4></form>", true);
  EXPECT_EQ(Labels(forms), "f1,f2,f3,f4");
  // A change without the engine's notice leaves a loaded page's collection as it is.
  AppendElement(Body(), "form");
  // The document now has five forms, but the count stays at 4 because NoteChange was not called.
  EXPECT_EQ(Count(forms), 4);
}

TEST_F(CollectionTest, RowsOfANestedTableAreNotCountedWhileTheyLoad) {
  NewDocument();
  // Breaks off inside the inner cell, leaving both tables open. The walk has to tell r9 from a row
  // of the outer table although no end tag has been parsed yet.
  Feed("<table id=t><tr id=r1><td id=c1><table><tr id=r9><td id=c9>inner");
  const JsObject rows = Collection(Wrap(ById("t")), "rows");
  const JsObject cells = Collection(Wrap(ById("r1")), "cells");
  // The outer row and cell are still open: the walk goes into them.
  EXPECT_EQ(Labels(rows), "r1");
  EXPECT_EQ(Labels(cells), "c1");
  // Closes the inner table first and then adds a second cell and a second row to the outer one, so
  // both collections have to go on from where they stopped.
  Feed("</td></tr></table></td><td id=c2>b</td></tr><tr id=r2><td>c</td></tr></table>", true);
  EXPECT_EQ(Labels(rows), "r1,r2");
  EXPECT_EQ(Labels(cells), "c1,c2");
}

TEST_F(CollectionTest, EveryElementGrowsOnAppendAfterTheChangeNotice) {
  Load("<p id=a>x</p><div id=b></div>");
  const JsObject all = NamedCollection(DocumentObject(), "getElementsByTagName", "*");
  const int32_t before = Count(all);
  EXPECT_EQ(before, 5) << Labels(all);  // html, head, body, p, div
  // Index 4, the div. It is kept to show that growth does not replace objects already handed out.
  const JsObject last = Item(all, before - 1);
  // The div is the last element in document order, so its new child lands at the end: the count
  // goes from 5 to 6 and the span is item 5.
  const CellRef added = AppendElement(ById("b"), "span");
  NoteChange();
  EXPECT_EQ(Count(all), before + 1);
  EXPECT_EQ(NodeOf(Item(all, before)), added);
  EXPECT_EQ(Item(all, before - 1), last) << "the same objects come back";
}

// Ids and names overlap on purpose: "a" is the id of the first paragraph and the name of the
// second, so the two modes must find different items. Two paragraphs are named n, and the first
// one wins.
TEST_F(CollectionTest, ReadsByIdNameAndIdentity) {
  Load("<div id=d><p id=a name=n>1</p><p id=b name=a>2</p><p id=c name=n>3</p></div>");
  const JsObject c = Collection(Wrap(ById("d")), "children");
  struct Case {
    int32_t mode;
    const char* name;
    const char* found;
  } cases[] = {
      {BIND_ITEM_BY_ID, "a", "a"},   {BIND_ITEM_BY_ID, "n", "-"},
      {BIND_ITEM_BY_NAME, "a", "b"}, {BIND_ITEM_BY_NAME, "n", "a"},
      {BIND_ITEM_BY_ID, "A", "-"},   // exact bytes
  };
  for (const auto& k : cases) {
    int32_t index = 0;
    JsObject item = 0;
    EXPECT_EQ(Bind_CollectionItem(env(), ctx, c, k.mode, &index, k.name,
                                  int32_t(std::strlen(k.name)), &item),
              BIND_OK);
    EXPECT_EQ(Label(item), k.found) << k.mode << " " << k.name;
  }
  // Goes back, forward and over the end, so the answers cannot depend on reading in order. With
  // three items, 3 and -1 give no object.
  for (int32_t i : {2, 0, 1, 2, 3, -1}) {
    SCOPED_TRACE(i);
    JsObject item = Item(c, i);
    if (i < 0 || i > 2) {
      EXPECT_EQ(item, 0);
      continue;
    }
    // Starts at a value that is no valid answer, so an index left unwritten would be noticed.
    int32_t index = -5;
    EXPECT_EQ(Bind_CollectionItem(env(), ctx, c, BIND_ITEM_INDEX_OF, &index, nullptr, 0, &item),
              BIND_OK);
    EXPECT_EQ(index, i);
  }
  int32_t index = 0;
  // The object goes in through the same parameter that returns it. One that is not in the
  // collection comes back as 0 with index -1, and the call still succeeds.
  JsObject stranger = DocumentObject();
  EXPECT_EQ(Bind_CollectionItem(env(), ctx, c, BIND_ITEM_INDEX_OF, &index, nullptr, 0, &stranger),
            BIND_OK);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(stranger, 0);
}

// The search goes in document order and stops at the first hit: for the tag p that is x, although
// y and x2 would match too. A search without a hit also returns BIND_OK and is told apart only by
// the object.
TEST_F(CollectionTest, FirstMatch) {
  Load("<body id=b><div id=d><p id=x>1</p><p id=y name=z>2</p></div><p id=x2>3</p>");
  const JsObject doc = DocumentObject();
  struct Case {
    JsObject root;
    int32_t code;
    const char* text;
    const char* value;
    const char* found;
  } cases[] = {
      {doc, BIND_MATCH_ATTRIBUTE, "id", "y", "y"},
      {doc, BIND_MATCH_ATTRIBUTE, "id", "nothing", "-"},
      {doc, COLLECTION_OTHER, "body", nullptr, "b"},
      {doc, COLLECTION_OTHER, "p", nullptr, "x"},
      {Wrap(ById("d")), COLLECTION_OTHER, "div", nullptr, "-"},  // never the root itself
      {doc, COLLECTION_BY_NAME, "z", nullptr, "y"},
  };
  for (const auto& k : cases) {
    // Preset to nonzero, so a miss has to clear it to be read as no object.
    JsObject out = 1;
    EXPECT_EQ(Bind_FindFirstMatch(env(), ctx, k.root, k.code, k.text, k.value,
                                  k.value ? int32_t(std::strlen(k.value)) : 0, &out),
              BIND_OK);
    EXPECT_EQ(Label(out), k.found) << k.text;
  }
}

TEST_F(CollectionTest, ABusyDocumentMakesTheCallWait) {
  Load("<div id=d><p>1</p></div>");
  const JsObject c = Collection(Wrap(ById("d")), "children");
  document()->flags |= DOC_FRAGMENT_PENDING;
  // The pending change is aimed at the very element whose children are being counted.
  document()->fragmentTarget = ById("d");
  int32_t n = 0;
  JsObject item = 0;
  // Waiting is neither an answer nor an error: the call returns BIND_WAIT and leaves the context
  // suspended. The test clears both the suspension and the flag before it asks again.
  EXPECT_EQ(Bind_CollectionItem(env(), ctx, c, BIND_ITEM_COUNT, &n, nullptr, 0, &item), BIND_WAIT);
  EXPECT_TRUE(Suspended());
  ClearSuspend();
  document()->flags &= ~DOC_FRAGMENT_PENDING;
  EXPECT_EQ(Count(c), 1);
}

// The on-type handler properties wait, too, while the parser changes the
// element's part of the document; they answer once it is done.
TEST_F(CollectionTest, ABusyDocumentMakesHandlerPropertiesWait) {
  Load("<div id=d><p id=p>1</p></div>");
  const JsObject p = Wrap(ById("p"));
  for (const int mode : {BIND_MODE_GET, BIND_MODE_PUT}) {
    document()->flags |= DOC_FRAGMENT_PENDING;
    // The target is the parent of p, so an element below the changing one has to wait as well.
    document()->fragmentTarget = ById("d");
    JsValue v = Js_Null();
    // Here 0 together with a suspended context means try again later; the same call with the same
    // value returns 1 once the flag is gone.
    EXPECT_EQ(Bind_EventHandlerProperty(ctx, p, PEV_CLICK, &v, mode), 0) << mode;
    EXPECT_TRUE(Suspended()) << mode;
    ClearSuspend();
    document()->flags &= ~DOC_FRAGMENT_PENDING;
    EXPECT_EQ(Bind_EventHandlerProperty(ctx, p, PEV_CLICK, &v, mode), 1) << mode;
    EXPECT_FALSE(Suspended()) << mode;
  }
}

TEST_F(CollectionTest, ReadingInOrderUsesTheCachedPosition) {
  std::string html = "<div id=d>";
  for (int i = 0; i < 300; ++i) html += "<i id=e" + std::to_string(i) + "></i>";
  Load(html);
  const JsObject c = Collection(Wrap(ById("d")), "children");
  ASSERT_EQ(Count(c), 300);
  // Covers steps of one, jumps ahead to 150 and 299, and jumps back to 10 and 0. A cached position
  // that was not corrected for the direction would return the wrong label.
  for (int32_t i : {0, 1, 2, 150, 151, 299, 10, 0, 298}) {
    EXPECT_EQ(Label(Item(c, i)), "e" + std::to_string(i));
  }
  EXPECT_EQ(Item(c, 300), 0);
}

// ---- Attribute maps ----

class AttrMapTest : public PageFixture {
 protected:
  // Gives the attribute's name or its value as text, and "-" when the object is refused.
  std::string AttrText(JsObject attr, bool name) {
    JsValue v = Js_Undefined();
    if (name) {
      if (!Bind_AttrName(env(), attr, &v)) return "-";
      return ScriptValueText(v);  // borrowed
    }
    if (!Bind_AttrValue(env(), ctx, attr, &v, BIND_MODE_GET, 0)) return "-";
    return Text(&v);
  }
  // Writes the whole map as "name=value" pairs in map order, so one comparison covers count,
  // order, names and values.
  std::string Map(JsObject element) {
    JsValue map;
    EXPECT_EQ(Bind_ElementAttrMap(env(), ctx, element, &map), 1);
    // If the lookup did not set the count, the loop would not run and the text would come out
    // empty.
    int32_t n = -1;
    Bind_AttrMapLookup(env(), ctx, map.word, BIND_ITEM_COUNT, &n, nullptr, 0);
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
      // The lookup takes the position by pointer, so it gets a copy and the loop counter stays out
      // of its reach.
      int32_t at = i;
      JsObject attr = Bind_AttrMapLookup(env(), ctx, map.word, BIND_ITEM_AT, &at, nullptr, 0);
      out += (i ? " " : "") + AttrText(attr, true) + "=" + AttrText(attr, false);
    }
    return out;
  }
};

TEST_F(AttrMapTest, AMapIsFilledOnceAndMissesLaterDocumentAttributes) {
  Load("<p id=p title='a &amp; b' lang=en>x</p>");
  const JsObject p = Wrap(ById("p"));
  // This first use is what fills the map: source order, with the entity in the title already
  // decoded.
  EXPECT_EQ(Map(p), "id=p title=a & b lang=en");
  // An attribute the document gains after the map's first use is not seen,
  // not even after the collections are reset.
  NameRef name;
  ASSERT_EQ(Doc_NameRefInitIndexed(&name, Doc_HtmlVocabularyOf(tree()),
                                   Doc_LookupHtmlAttr("dir", 3)),
            1);
  // Writes straight into the document, past the bindings, so the filled map is not told about it.
  ASSERT_EQ(Doc_SetAttribute(tree(), ById("p"), &name, "rtl", 3, 0), 1);
  NoteChange();
  EXPECT_EQ(Map(p), "id=p title=a & b lang=en");
  // A write through the element's bodies is.
  JsValue v = Str("left");
  // This write goes through the bindings and is appended to the map, while dir, set earlier in the
  // document, is still missing.
  EXPECT_EQ(Bind_ElementAttr(env(), ctx, p, "align", 5, &v, BIND_MODE_PUT, 0), 1);
  Drop(&v);
  EXPECT_EQ(Map(p), "id=p title=a & b lang=en align=left");
}

TEST_F(AttrMapTest, FindAddRemoveAndNames) {
  Load("<p id=p class=c>x</p>");
  const JsObject p = Wrap(ById("p"));
  const JsObject cls = Bind_FindAttrObject(env(), ctx, p, "class", 5);
  ASSERT_NE(cls, 0);
  EXPECT_EQ(Bind_FindAttrObject(env(), ctx, p, "class", 5), cls) << "one object per attribute";
  EXPECT_EQ(Bind_FindAttrObject(env(), ctx, p, "CLASS", 5), 0) << "names compare exactly";
  EXPECT_EQ(AttrText(cls, true), "class");
  // Adding a name that exists changes the value in place and returns the same object, so
  // references a script already holds see "d".
  EXPECT_EQ(Bind_AddAttrObject(env(), ctx, p, "class", 5, "d", 1), cls);
  EXPECT_EQ(AttrText(cls, false), "d");
  EXPECT_EQ(Bind_RemoveAttrObject(env(), ctx, p, "class", 5), 1);
  // The second removal finds nothing and reports 0.
  EXPECT_EQ(Bind_RemoveAttrObject(env(), ctx, p, "class", 5), 0);
  EXPECT_EQ(Map(p), "id=p");
  EXPECT_NE(Bind_AddAttrObject(env(), ctx, p, "data", 4, "1", 1), 0);
  EXPECT_EQ(Map(p), "id=p data=1");
  JsValue v = Js_Undefined();
  EXPECT_EQ(Bind_AttrName(env(), p, &v), 0) << "an element is no Attr";
  int32_t at = 0;
  JsValue map;
  ASSERT_EQ(Bind_ElementAttrMap(env(), ctx, p, &map), 1);
  JsValue again;
  ASSERT_EQ(Bind_ElementAttrMap(env(), ctx, p, &again), 1);
  // Asking twice gives the same map object, not a second one with equal contents.
  EXPECT_EQ(map.word, again.word);
  EXPECT_NE(Bind_AttrMapLookup(env(), ctx, map.word, BIND_ITEM_BY_NAME, &at, "data", 4), 0);
  // The map holds two attributes, id and data, so position 5 is out of range and gives 0.
  at = 5;
  EXPECT_EQ(Bind_AttrMapLookup(env(), ctx, map.word, BIND_ITEM_AT, &at, nullptr, 0), 0);
}

TEST_F(AttrMapTest, AttrsOfADetachedElementLiveWhileTheElementDoes) {
  Load("<div id=d><p id=p title=t lang=en>x</p></div>");
  const CellRef node = ById("p");
  const JsObject p = Wrap(node);
  // A script's removeChild: the element leaves the tree, the script keeps it.
  Coll_TreeDetach(&tree()->store, node);
  // Detaching alone would leave the node without a parent; it is moved under the tree's holder, as
  // the element has to outlive its place in the page.
  ASSERT_EQ(Doc_AppendChild(tree(), tree()->holder, node), 1);
  JsValue held = Js_ObjectValue(rt, p);
  // The global is what keeps the element's wrapper alive through the collection below; a handle in
  // a C++ local does not count as a script reference.
  ASSERT_EQ(Js_PutByName(ctx, ctx->environment->global, "kept", 4, &held), 1);
  const JsObject title = Bind_FindAttrObject(env(), ctx, p, "title", 5);
  ASSERT_NE(title, 0);
  // Nothing in script refers to the title object directly, so finding the same one afterwards
  // shows that the element keeps its attribute objects alive.
  Js_CollectGarbage(rt, JS_GEN_OLD);
  EXPECT_EQ(Map(p), "id=p title=t lang=en");
  EXPECT_EQ(Bind_FindAttrObject(env(), ctx, p, "title", 5), title) << "the same object";
}

}  // namespace
