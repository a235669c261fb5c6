// The element property bodies over parsed documents: attribute values
// through the Attr objects (and their mirror in the document attributes),
// form-control state on the page's form store with a recording stand-in for
// the native controls, the form's action, target and method, character data
// edits in UTF-8 and Shift_JIS text, new nodes, ancestors, title and links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/browser_objects.h"
#include "bindings/tests/page_fixture.h"
#include "html/forms/tests/form_fixture.h"

namespace {

// The helpers here hide one calling pattern: a body gets a JsValue slot and a mode, and returns
// nonzero when it has finished. Reads come back as text so that booleans, numbers and strings can
// all be compared with literals. The element is always the script object from Wrap, never the
// document cell.
class ElementPropsTest : public PageFixture {
 protected:
  // Gives "failed" when the body returns 0, so a read that did not finish cannot be mistaken for
  // one that yields "undefined" or an empty string.
  std::string Get(int (*body)(PageScriptEnv*, ScriptContext*, JsObject, const char*, JsValue*, int),
                  JsObject element, const char* name) {
    JsValue v = Js_Undefined();
    if (!body(env(), ctx, element, name, &v, BIND_MODE_GET)) return "failed";
    return Text(&v);
  }
  // Takes over `v`: it is dropped after the call, so a caller can pass Str("x") in place and must
  // not drop it again.
  void Put(int (*body)(PageScriptEnv*, ScriptContext*, JsObject, const char*, JsValue*, int),
           JsObject element, const char* name, JsValue v) {
    EXPECT_EQ(body(env(), ctx, element, name, &v, BIND_MODE_PUT), 1);
    Drop(&v);
  }
  // The name goes over with its length, as the body takes counted text. `capitalise` affects only
  // how the value is returned: "center" reads as "Center" with 1 and unchanged with 0.
  std::string GetAttr(JsObject element, const char* name, int capitalise = 0) {
    JsValue v = Js_Undefined();
    if (!Bind_ElementAttr(env(), ctx, element, name, int32_t(std::strlen(name)), &v, BIND_MODE_GET,
                          capitalise))
      return "failed";
    return Text(&v);
  }
  void PutAttr(JsObject element, const char* name, const std::string& text) {
    JsValue v = Str(text);
    EXPECT_EQ(Bind_ElementAttr(env(), ctx, element, name, int32_t(std::strlen(name)), &v,
                               BIND_MODE_PUT, 0),
              1);
    Drop(&v);
  }
};

TEST_F(ElementPropsTest, AttributeValuesReadAndWrite) {
  Load("<p id=p align=center title=T>x</p>");
  const JsObject p = Wrap(ById("p"));
  // The same element twice: `p` is what scripts hold, `node` is the document's cell. Reading
  // through both shows whether a write stayed on the Attr object or also reached the document.
  const CellRef node = ById("p");
  EXPECT_EQ(GetAttr(p, "align", 1), "Center") << "enumerated values read capitalised";
  EXPECT_EQ(GetAttr(p, "align"), "center");
  // Capitalising is the caller's choice and does not depend on the attribute: even an id comes
  // back as "P" when it is asked for.
  EXPECT_EQ(GetAttr(p, "id", 1), "P");
  EXPECT_EQ(GetAttr(p, "id"), "p");
  EXPECT_EQ(GetAttr(p, "lang"), "") << "absent";
  PutAttr(p, "align", "right");
  EXPECT_EQ(GetAttr(p, "align", 1), "Right");
  EXPECT_EQ(DocAttr(node, "align"), "right") << "a reflected write reaches the document";
  PutAttr(p, "lang", "fr");
  EXPECT_EQ(DocAttr(node, "lang"), "fr") << "also when the attribute was absent";
  // A name outside the vocabulary has no document attribute to mirror into, so the value is found
  // through the script object only.
  PutAttr(p, "x-private", "1");
  EXPECT_EQ(GetAttr(p, "x-private"), "1");
  EXPECT_EQ(DocAttr(node, "x-private"), "<absent>") << "a name the vocabulary does not know";
  // PutAttr only takes text, so the body is called directly here. The 5 is the length of "title".
  JsValue number = Js_Int(42);
  EXPECT_EQ(Bind_ElementAttr(env(), ctx, p, "title", 5, &number, BIND_MODE_PUT, 0), 1);
  EXPECT_EQ(GetAttr(p, "title"), "42") << "a number is written as its text";
}

TEST_F(ElementPropsTest, IntegerTrueAndFlagAttributes) {
  Load(
      "<p id=p width='  12px' height=-3 size=+7 border=px lang=TRUE dir=yes>x</p>"
      "<table><tr><td id=td nowrap>c</td></tr></table>");
  const JsObject p = Wrap(ById("p"));
  struct IntCase {
    const char* name;
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit: "  12px" gives 12 and "+7" gives 7. With no digits at all ("px"), or no attribute
    // ("span"), the result is 0.
    const char* expected;
  } ints[] = {{"width", "12"}, {"height", "-3"}, {"size", "7"}, {"border", "0"}, {"span", "0"}};
  for (const auto& k : ints) EXPECT_EQ(Get(Bind_ElementIntAttr, p, k.name), k.expected) << k.name;
  Put(Bind_ElementIntAttr, p, "height", Js_Int(9));
  EXPECT_EQ(Get(Bind_ElementIntAttr, p, "height"), "9");

  // The comparison with "true" ignores case, so TRUE counts. Another word such as "yes" reads
  // false, and so does an absent attribute.
  EXPECT_EQ(Get(Bind_ElementTrueAttr, p, "lang"), "true");
  EXPECT_EQ(Get(Bind_ElementTrueAttr, p, "dir"), "false");
  EXPECT_EQ(Get(Bind_ElementTrueAttr, p, "title"), "false");
  // Any true value is stored as the word "true", not as the text of what was written: the integer
  // 1 does not become "1".
  Put(Bind_ElementTrueAttr, p, "dir", Js_Int(1));
  EXPECT_EQ(GetAttr(p, "dir"), "true");

  const JsObject td = Wrap(ById("td"));
  const CellRef cell = ById("td");
  EXPECT_EQ(Get(Bind_ElementFlagAttr, td, "nowrap"), "true");
  // For a flag, presence is the value. Writing false must remove the attribute, since an empty or
  // "false" value would still count as set; writing true puts it back with an empty value.
  Put(Bind_ElementFlagAttr, td, "nowrap", Js_Bool(0));
  EXPECT_EQ(Get(Bind_ElementFlagAttr, td, "nowrap"), "false");
  EXPECT_EQ(DocAttr(cell, "nowrap"), "<absent>") << "the layout sees the flag go";
  Put(Bind_ElementFlagAttr, td, "nowrap", Js_Bool(1));
  EXPECT_EQ(Get(Bind_ElementFlagAttr, td, "nowrap"), "true");
  EXPECT_EQ(DocAttr(cell, "nowrap"), "");
}

TEST_F(ElementPropsTest, UrlAttributesResolveAgainstTheDocument) {
  Load("<a id=a href='b.html?q#f'>x</a><a id=n>y</a><img id=i src='/img/p.png'>");
  struct Case {
    const char* id;
    const char* name;
    // Passed through as the body's last argument. For a plain href both settings must give the
    // same resolved URL.
    int own;
    const char* expected;
  } cases[] = {
      {"a", "href", 0, "http://host/dir/b.html?q#f"},
      {"a", "href", 1, "http://host/dir/b.html?q#f"},
      {"i", "src", 0, "http://host/img/p.png"},
      {"n", "href", 0, "http://host/dir/page.html"},  // absent: the document itself
  };
  for (const auto& k : cases) {
    JsValue v = Js_Undefined();
    // ASSERT rather than EXPECT, because `v` is only worth reading once the body has finished.
    ASSERT_EQ(Bind_ElementUrlAttr(env(), ctx, Wrap(ById(k.id)), k.name, &v, BIND_MODE_GET, k.own),
              1);
    EXPECT_EQ(Text(&v), k.expected) << k.id;
    EXPECT_NE(ctx->state, JS_STATE_ABORTED);
  }
  // Without a document URL a relative reference makes no URL: it reads as
  // written and the script goes on.
  StrAtom url = job_.url;
  job_.url = nullptr;
  JsValue v = Js_Undefined();
  ASSERT_EQ(Bind_ElementUrlAttr(env(), ctx, Wrap(ById("a")), "href", &v, BIND_MODE_GET, 0), 1);
  EXPECT_EQ(Text(&v), "b.html?q#f");
  EXPECT_NE(ctx->state, JS_STATE_ABORTED);
  job_.url = url;
  // Bind_LinkHref hands back an atom that the caller releases, once per successful call. Unlike
  // the href property, which reads as the document's own URL when the attribute is absent, it
  // gives an empty string for an anchor without href.
  StrAtom href = nullptr;
  ASSERT_EQ(Bind_LinkHref(env(), ctx, Wrap(ById("a")), &href), BIND_OK);
  EXPECT_STREQ(Str_AtomText(href), "http://host/dir/b.html?q#f");
  Str_AtomRelease(href);
  ASSERT_EQ(Bind_LinkHref(env(), ctx, Wrap(ById("n")), &href), BIND_OK);
  EXPECT_STREQ(Str_AtomText(href), "");
  Str_AtomRelease(href);
}

TEST_F(ElementPropsTest, DocumentAttributeFlags) {
  Load("<input id=c type=checkbox checked>");
  const JsObject input = Wrap(ById("c"));
  // These bodies take the vocabulary's attribute record instead of a name, so the lookup comes
  // first; 7 is the length of "checked".
  const HtmlAttrRecord* checked = Doc_LookupHtmlAttr("checked", 7);
  JsValue v = Js_Undefined();
  EXPECT_EQ(Bind_DomAttrFlag(env(), ctx, input, VOCAB_HTML, checked, &v, BIND_MODE_GET), BIND_OK);
  EXPECT_EQ(Text(&v), "true");
  v = Js_Bool(0);
  EXPECT_EQ(Bind_DomAttrFlag(env(), ctx, input, VOCAB_HTML, checked, &v, BIND_MODE_PUT), BIND_OK);
  // Writing false takes the attribute out of the document instead of storing a false value.
  EXPECT_EQ(DocAttr(ById("c"), "checked"), "<absent>");
  v = Str("x");
  EXPECT_EQ(Bind_SetDomAttrValue(env(), ctx, input, VOCAB_HTML, Doc_LookupHtmlAttr("value", 5), &v),
            BIND_OK);
  Drop(&v);
  EXPECT_EQ(DocAttr(ById("c"), "value"), "x");
}

// ---- Character data ----

TEST_F(ElementPropsTest, CharacterDataEditsCountCharacters) {
  struct Case {
    int32_t charset;
    // The literals are split before "b" because a hex escape takes in every hex digit that
    // follows: "\xac" and "b" written together would be one escape.
    const char* text;  // the text node's bytes
    // Both count characters, not bytes. The UTF-8 sample has 4 characters in 7 bytes (1, 2, 3 and
    // 1), so offset 1 with count 1 removes bytes 1 and 2. Offset 4 is the end and still takes an
    // insertion; offset 5 is refused. In the Shift_JIS sample the second byte of \x83\x41 is also
    // the ASCII letter A, so a character's width must come from its lead byte.
    int32_t offset, count;
    const char* insert;
    int32_t result;
    // Null where the edit is refused; the loop then checks the result code only.
    const char* expected;
  } cases[] = {
      {CS_UTF8, "a\xc3\xa9\xe2\x82\xac" "b", 1, 1, "", 0, "a\xe2\x82\xac" "b"},
      {CS_UTF8, "a\xc3\xa9\xe2\x82\xac" "b", 2, 10, "", 0, "a\xc3\xa9"},  // past the end: to it
      {CS_UTF8, "a\xc3\xa9\xe2\x82\xac" "b", 4, 0, "X", 0, "a\xc3\xa9\xe2\x82\xac" "bX"},
      {CS_UTF8, "a\xc3\xa9\xe2\x82\xac" "b", 1, 2, "\xc3\xbc", 0, "a\xc3\xbc" "b"},
      {CS_UTF8, "a\xc3\xa9\xe2\x82\xac" "b", 5, 0, "X", BIND_BAD_INPUT, nullptr},
      {CS_UTF8, "ab", -1, 0, "", BIND_BAD_INPUT, nullptr},
      {CS_UTF8, "ab", 0, -1, "", BIND_BAD_INPUT, nullptr},
      {CS_SHIFT_JIS, "a\x82\xa0\x83\x41" "b", 1, 1, "", 0, "a\x83\x41" "b"},
      {CS_SHIFT_JIS, "a\x82\xa0\x83\x41" "b", 2, 5, "c", 0, "a\x82\xa0" "c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " @" + std::to_string(k.offset));
    Load(std::string("<p id=p>") + k.text + "</p>", k.charset);
    // The paragraph holds nothing but the text, so its first child is the text node. Zero would
    // mean no child.
    const CellRef text = Coll_TreeLinks(&tree()->store, ById("p"))->first_child;
    ASSERT_NE(text, 0u);
    EXPECT_EQ(Bind_EditCharacterData(document(), text, k.offset, k.count, k.insert,
                                     int32_t(std::strlen(k.insert))),
              k.result);
    if (k.expected == nullptr) continue;
    // The payload is fetched after the edit, since it holds the text's place and length in the
    // tree's text area and an edit changes at least the length.
    const auto* span = static_cast<const DomTextPayload*>(Doc_NodePayload(tree(), text));
    EXPECT_EQ(std::string(Doc_TextBase(tree()) + span->offset, size_t(span->length)), k.expected);
  }
  Load("<p id=p>x</p>");
  EXPECT_EQ(Bind_EditCharacterData(document(), ById("p"), 0, 0, "", 0), BIND_BAD_INPUT)
      << "an element is no text node";
}

// ---- Nodes, ancestors, title ----

TEST_F(ElementPropsTest, NewNodesAndTheirObjects) {
  Load("<p id=p>first<b>x</b></p><p id=e></p>");
  CellRef node = 0;
  JsValue object;
  ASSERT_EQ(Bind_CreateTextNode(env(), ctx, document(), "new text", 8, &node, &object), BIND_OK);
  ASSERT_EQ(object.tag, JS_TAG_OBJECT);
  EXPECT_EQ(Bind_ObjectKind(rt, object.word), HOST_KIND_TEXT);
  EXPECT_EQ(Doc_OwnerRoot(tree(), node), node) << "outside the tree";
  // Wrapping the cell again must give the very object that creation returned, otherwise a script
  // would see two objects for one node.
  EXPECT_EQ(Wrap(node), object.word);
  ASSERT_EQ(Bind_CreateElement(env(), ctx, document(), "div", 3, &node, &object), BIND_OK);
  EXPECT_EQ(Doc_HtmlTagOf(tree(), node), HTML_TAG_DIV);
  // An unknown tag is refused. The outputs are not read after this, as only a successful call is
  // expected to fill them.
  EXPECT_EQ(Bind_CreateElement(env(), ctx, document(), "nosuchtag", 9, &node, &object),
            BIND_BAD_INPUT);
  JsValue v = Js_Undefined();
  // Only the text node directly under the element is returned, so the "x" inside the b element is
  // left out. An element without children gives an empty string and still succeeds.
  ASSERT_EQ(Bind_FirstTextChild(env(), ctx, Wrap(ById("p")), &v), 1);
  EXPECT_EQ(Text(&v), "first");
  ASSERT_EQ(Bind_FirstTextChild(env(), ctx, Wrap(ById("e")), &v), 1);
  EXPECT_EQ(Text(&v), "");
  ASSERT_EQ(Bind_ReturnText(ctx, &v, "abc", 3), 1);
  EXPECT_EQ(Text(&v), "abc");
}

TEST_F(ElementPropsTest, AncestorsOfATag) {
  Load(
      "<form id=f><div><input id=i></div></form><input id=o>"
      "<table id=t><tr id=r><td id=c>x</td></tr></table>");
  struct Case {
    const char* id;
    const char* tag;
    // The id of the ancestor expected, or "-" for none.
    const char* found;
  } cases[] = {
      {"i", "form", "f"}, {"o", "form", "-"}, {"c", "tr", "r"}, {"c", "table", "t"},
      {"t", "table", "-"},  // never the element itself
  };
  for (const auto& k : cases) {
    JsValue v = Js_Undefined();
    // The search starts at the parent. From `c` it passes `r` to reach `t`, while asking `t`
    // itself for a table finds nothing.
    ASSERT_EQ(Bind_AncestorOfTag(env(), ctx, Wrap(ById(k.id)),
                                 Doc_LookupHtmlTag(k.tag, int32_t(std::strlen(k.tag))), &v),
              1);
    EXPECT_EQ(v.tag == JS_TAG_OBJECT ? Label(v.word) : std::string("-"), k.found) << k.id;
    if (v.tag != JS_TAG_OBJECT) {
      // The slot starts as undefined, so null here proves that the body itself wrote the "no such
      // ancestor" answer.
      EXPECT_EQ(v.tag, JS_TAG_NULL);
    }
  }
}

// A window's length counts the document's frame and iframe elements,
// whether or not a frame has been made for them yet.
TEST_F(ElementPropsTest, AWindowsLengthCountsFrameElements) {
  // Depth does not matter and neither does a missing src: the frameset case counts one outer frame
  // and two in the nested frameset, 3 in all. An object element is not counted, even with data,
  // nor is the content written inside an iframe.
  const struct {
    const char* html;
    int32_t length;
  } cases[] = {
      {"<p>none</p>", 0},
      {"<iframe src=a.html></iframe><p><iframe></iframe></p>", 2},
      {"<frameset cols='*,*'><frame src=a.html><frameset rows='*,*'><frame><frame>"
       "</frameset></frameset>",
       3},
      {"<div><iframe><p>inside</p></iframe></div><object data=x.html></object>", 1},
  };
  for (const auto& c : cases) {
    Load(c.html);
    JsValue window = Js_Undefined();
    ASSERT_EQ(Bind_WrapWindow(&env()->wrappers, ctx, ctx->environment->global, &window, frame(), 0),
              1);
    // The same window object is asked under both kinds, since the window and its frame collection
    // must report the same length.
    for (int32_t kind : {HOST_KIND_WINDOW, HOST_KIND_WINDOW_COLLECTION}) {
      JsValue v = Js_Undefined();
      ASSERT_EQ(Bind_BomLength(ctx, env(), window.word, kind, nullptr, &v, BIND_MODE_GET), 1);
      // A result that is no integer becomes -1, which matches none of the expected lengths.
      EXPECT_EQ(v.tag == JS_TAG_INT ? int32_t(v.word) : -1, c.length) << c.html;
    }
    DropDocument();
  }
}

TEST_F(ElementPropsTest, DocumentTitle) {
  EngineView view = {};
  // The view is a local, so the frame must let go of it before the test returns; the last line
  // does that.
  frame()->view = &view;
  JsValue v = Js_Undefined();
  EXPECT_EQ(Bind_DocumentTitle(env(), ctx, frame(), &v, BIND_MODE_GET), BIND_OK);
  EXPECT_EQ(Text(&v), "");
  v = Str("New title");
  EXPECT_EQ(Bind_DocumentTitle(env(), ctx, frame(), &v, BIND_MODE_PUT), BIND_OK);
  // The value is dropped before the title is read back, so the title must not depend on the string
  // it was written from.
  Drop(&v);
  EXPECT_EQ(Bind_DocumentTitle(env(), ctx, frame(), &v, BIND_MODE_GET), BIND_OK);
  EXPECT_EQ(Text(&v), "New title");
  // The write left a buffer in the frame. The test frees it and clears the pointer so that later
  // code does not meet a freed title.
  Mem_FreeBuffer(frame()->title);
  frame()->title = nullptr;
  frame()->view = nullptr;
}

// ---- Form controls on the page's form store ----

class FormPropsTest : public FormFixtureOver<ElementPropsTest> {
 protected:
  // The base set-up runs first and the callback is replaced afterwards, so that this version is
  // the one in force during the test.
  void SetUp() override {
    FormFixtureOver<ElementPropsTest>::SetUp();
    // Every selector the stand-in natives receive, in order.
    host_.update_native = [](void* c, intptr_t native, FormValue* v) {
      // The callback is a plain function pointer and can capture nothing, so the fixture arrives
      // as the context argument.
      auto* self = static_cast<FormPropsTest*>(c);
      self->updates_.push_back(int32_t(v->selector));
      // Native handles count from 1: handle 1 is natives_[0]. The cast turns handle 0 into a huge
      // index, on which at() throws instead of returning some other control.
      FakeNative& n = self->natives_.at(size_t(native - 1));
      if (v->selector == FORM_VALUE_TEXT) n.text = BufString(reinterpret_cast<StrBuf>(v->words[0]));
      if (v->selector == FORM_VALUE_CHECKED) n.checked = v->words[0] != 0;
      if (v->selector == FORM_VALUE_OPTION) {
        // For an option, words[0] is the selected state and words[1] the index. The list grows on
        // demand: index 2 on an empty list makes three entries, the first two false.
        if (n.options.size() <= size_t(v->words[1])) n.options.resize(size_t(v->words[1]) + 1);
        n.options[size_t(v->words[1])] = v->words[0] != 0;
      }
    };
  }
  // The host is set on every access, so the record helpers reach the recording natives whichever
  // store Forms() returns, also after a test has dropped the earlier one.
  FormStore* Store() {
    FormStore* store = Forms();
    store->host = &host_;
    return store;
  }
  // A form record for the FORM element `id`.
  CellRef FormOf(const char* id, uint16_t method = FORM_METHOD_GET) {
    FormStore* store = Store();
    FormRecord d = {};
    d.action = Str_AtomFromCStr("/go");
    d.method = method;
    d.encoding = FORM_ENC_URLENCODED;
    d.charset = store->charset;
    d.node = intptr_t(ById(id));
    CellRef f = Form_NewFormRecord(store, &d);
    // Only the local reference is given up. The record must hold its own, because the action is
    // still read from it later.
    Str_AtomRelease(d.action);
    // Binding ties the element to its record; the property bodies start from an element, so an
    // unbound record would not be found.
    EXPECT_EQ(Form_BindNode(store, ById(id), f), 1);
    return f;
  }
  // A control record for the element `id` with a native control.
  CellRef ControlOf(const char* id, int32_t kind, const char* name, const char* value,
                    CellRef form = 0, CellRef select = 0, const char* text = nullptr,
                    bool selected = false, bool multiple = false) {
    FormStore* store = Store();
    ControlDesc d;
    // The defaults go in first and the fields below overwrite them; in the other order the
    // arguments would be lost.
    Form_InitControlDesc(&d, intptr_t(ById(id)), store->charset);
    d.kind = kind;
    d.form = form;
    d.select = select;
    d.name = T(name);
    d.value = T(value);
    d.option_text = T(text);
    d.selected = selected;
    d.multiple = multiple;
    CellRef c = kind == FORM_KIND_OPTION ? Form_CreateOption(store, &d) : Form_CreateControl(store, &d);
    EXPECT_NE(c, 0u);
    EXPECT_EQ(Form_InsertControl(store, c, &d, 1), 1);
    // Options get no native control, since the list's control shows them. It is made after the
    // record has been inserted and before the element is bound to it.
    if (kind != FORM_KIND_OPTION) Form_CreateNativeControl(store, &d, c);
    EXPECT_EQ(Form_BindNode(store, ById(id), c), 1);
    return c;
  }
  // Undoes the handle numbering: the record's native handle less one is the index into natives_.
  FakeNative& NativeOf(CellRef control) {
    return natives_.at(size_t(Form_Control(Store(), control)->native - 1));
  }
  uint32_t Flags(CellRef control) { return Form_Control(Store(), control)->flags; }
  // The counterpart of Get for bodies that serve several properties and are told which by
  // `member`. "failed" means that the body returned 0, "undefined" that it finished without a
  // value.
  std::string Call(int (*body)(PageScriptEnv*, ScriptContext*, JsObject, int32_t, int32_t, JsValue*,
                               int),
                   const char* id, int32_t member) {
    JsValue v = Js_Undefined();
    if (!body(env(), ctx, Wrap(ById(id)), HOST_KIND_HTML_ELEMENT, member, &v, BIND_MODE_GET))
      return "failed";
    return Text(&v);
  }
  // Like Put, it consumes `v` and requires the body to finish, so a write that is meant to be
  // ignored must still return 1.
  void Set(int (*body)(PageScriptEnv*, ScriptContext*, JsObject, int32_t, int32_t, JsValue*, int),
           const char* id, int32_t member, JsValue v) {
    EXPECT_EQ(body(env(), ctx, Wrap(ById(id)), HOST_KIND_HTML_ELEMENT, member, &v, BIND_MODE_PUT), 1);
    Drop(&v);
  }
  // Grows from SetUp on, including while controls are being made, so a test clears it just before
  // the step it wants to look at.
  std::vector<int32_t> updates_;
};

TEST_F(FormPropsTest, SelectValueAndSelectedIndex) {
  Load(
      "<form id=f><select id=s multiple><option id=o1 value=x>A<option id=o2>B"
      "<option id=o3 value=x>C</select><select id=bare><option>Z</select></form>");
  const CellRef f = FormOf("f");
  const CellRef s = ControlOf("s", FORM_KIND_SELECT, "s", nullptr, f, 0, nullptr, false, true);
  const CellRef o1 = ControlOf("o1", FORM_KIND_OPTION, nullptr, "x", f, s, "A");
  const CellRef o2 = ControlOf("o2", FORM_KIND_OPTION, nullptr, nullptr, f, s, "B");
  const CellRef o3 = ControlOf("o3", FORM_KIND_OPTION, nullptr, "x", f, s, "C");
  // Gives the native list its full length up front, so that the comparisons below always see three
  // entries.
  NativeOf(s).options = {false, false, false};
  // A list whose control was never made, and a list with nothing selected.
  EXPECT_EQ(Call(Bind_SelectValue, "bare", BIND_FORM_SELECTED_INDEX), "-1");
  // Two kinds of emptiness: a list without a record answers -1 and "", while a list with a record
  // but no selection answers undefined to both.
  EXPECT_EQ(Call(Bind_SelectValue, "bare", BIND_FORM_VALUE), "");
  EXPECT_EQ(Call(Bind_SelectValue, "s", BIND_FORM_SELECTED_INDEX), "undefined");
  EXPECT_EQ(Call(Bind_SelectValue, "s", BIND_FORM_VALUE), "undefined");

  // "x" is the value of the options at 0 and 2, and the list is multiple, so both are selected and
  // the middle one is not.
  Set(Bind_SelectValue, "s", BIND_FORM_VALUE, Str("x"));
  EXPECT_EQ(NativeOf(s).options, (std::vector<bool>{true, false, true})) << "every match selected";
  EXPECT_TRUE(Flags(o1) & FORM_CTRL_SELECTED);
  EXPECT_FALSE(Flags(o2) & FORM_CTRL_SELECTED);
  EXPECT_TRUE(Flags(o3) & FORM_CTRL_SELECTED);
  EXPECT_TRUE(Flags(o3) & FORM_CTRL_SELECTED_BASELINE) << "the script's choice is the baseline";
  // With 0 and 2 selected, the index and the value both come from the first selected option.
  EXPECT_EQ(Call(Bind_SelectValue, "s", BIND_FORM_SELECTED_INDEX), "0");
  EXPECT_EQ(Call(Bind_SelectValue, "s", BIND_FORM_VALUE), "x");

  // Setting the index replaces the whole selection, even in a multiple list: 0 and 2 go and only 1
  // stays.
  Set(Bind_SelectValue, "s", BIND_FORM_SELECTED_INDEX, Js_Int(1));
  EXPECT_EQ(NativeOf(s).options, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(Call(Bind_SelectValue, "s", BIND_FORM_VALUE), "B") << "no value: the text";
  EXPECT_EQ(Call(Bind_OptionSelected, "o2", BIND_FORM_SELECTED), "true");
  // Selecting a single option adds to the selection of a multiple list, so `o2` remains selected.
  Set(Bind_OptionSelected, "o3", BIND_FORM_SELECTED, Js_Bool(1));
  EXPECT_EQ(NativeOf(s).options, (std::vector<bool>{false, true, true}));
  // defaultSelected is the document attribute.
  EXPECT_EQ(Call(Bind_OptionSelected, "o1", BIND_FORM_DEFAULT_SELECTED), "false");
  Set(Bind_OptionSelected, "o1", BIND_FORM_DEFAULT_SELECTED, Js_Bool(1));
  EXPECT_EQ(DocAttr(ById("o1"), "selected"), "");
  EXPECT_EQ(NativeOf(s).options, (std::vector<bool>{false, true, true}));
}

TEST_F(FormPropsTest, RadiosAndCheckboxes) {
  Load(
      "<form id=f><input id=r1 type=radio name=g checked><input id=r2 type=radio name=g>"
      "<input id=c1 type=checkbox name=a><input id=c2 type=checkbox name=a></form>");
  const CellRef f = FormOf("f");
  const CellRef r1 = ControlOf("r1", FORM_KIND_RADIO, "g", "1", f);
  const CellRef r2 = ControlOf("r2", FORM_KIND_RADIO, "g", "2", f);
  const CellRef c1 = ControlOf("c1", FORM_KIND_CHECKBOX, "a", "1", f);
  const CellRef c2 = ControlOf("c2", FORM_KIND_CHECKBOX, "a", "2", f);
  // ControlOf does not look at the markup's checked attribute, so the first radio is checked here
  // to give the group a state to lose.
  Form_CheckRadio(Store(), r1);
  // Both boxes start checked, so that unchecking one later can show that the other stays.
  Set(Bind_InputChecked, "c1", BIND_FORM_CHECKED, Js_Bool(1));
  Set(Bind_InputChecked, "c2", BIND_FORM_CHECKED, Js_Bool(1));

  Set(Bind_InputChecked, "r2", BIND_FORM_CHECKED, Js_Bool(1));
  EXPECT_TRUE(NativeOf(r2).checked);
  EXPECT_FALSE(NativeOf(r1).checked) << "the other radio of the group";
  EXPECT_EQ(Call(Bind_InputChecked, "r1", BIND_FORM_CHECKED), "false");
  Set(Bind_InputChecked, "c1", BIND_FORM_CHECKED, Js_Bool(0));
  EXPECT_FALSE(NativeOf(c1).checked);
  EXPECT_TRUE(NativeOf(c2).checked) << "a checkbox leaves the others alone";
  EXPECT_FALSE(Flags(c1) & FORM_CTRL_CHECKED);
  // The live state of `r1` is already false at this point. The default still reads true because
  // checking the other radio does not touch the attribute.
  EXPECT_EQ(Call(Bind_InputChecked, "r1", BIND_FORM_DEFAULT_CHECKED), "true") << "the attribute";
  EXPECT_EQ(Call(Bind_InputChecked, "r2", BIND_FORM_DEFAULT_CHECKED), "false");
  (void)r1;
}

TEST_F(FormPropsTest, ValueAndDefaultValue) {
  Load(
      "<form id=f><input id=t name=t value=a><textarea id=ta name=ta>old</textarea>"
      "<input id=h type=hidden name=h value=v></form><input id=loose value=l>"
      "<textarea id=tl>tl</textarea>");
  const CellRef f = FormOf("f");
  // The records are built by hand, so the initial value from the markup is passed again.
  const CellRef t = ControlOf("t", FORM_KIND_TEXT, "t", "a", f);
  const CellRef ta = ControlOf("ta", FORM_KIND_TEXTAREA, "ta", "old", f);
  ControlOf("h", FORM_KIND_HIDDEN, "h", "v", f);

  Set(Bind_ControlValue, "t", BIND_FORM_DEFAULT_VALUE, Str("b"));
  EXPECT_EQ(DocAttr(ById("t"), "value"), "b") << "defaultValue is the document attribute";
  EXPECT_EQ(NativeOf(t).text, "a") << "and not the text shown";
  Set(Bind_ControlValue, "t", BIND_FORM_VALUE, Str("c"));
  EXPECT_EQ(NativeOf(t).text, "c");
  EXPECT_EQ(Call(Bind_ControlValue, "t", BIND_FORM_VALUE), "c");
  EXPECT_EQ(DocAttr(ById("t"), "value"), "b");

  Set(Bind_ControlValue, "ta", BIND_FORM_VALUE, Str("shown"));
  EXPECT_EQ(NativeOf(ta).text, "shown");
  Set(Bind_ControlValue, "ta", BIND_FORM_DEFAULT_VALUE, Str("initial"));
  // A textarea keeps its default in the control record rather than in a value attribute, and
  // changing it leaves the shown text alone.
  EXPECT_EQ(BufString(Form_Control(Store(), ta)->default_value), "initial");
  EXPECT_EQ(Call(Bind_ControlValue, "ta", BIND_FORM_DEFAULT_VALUE), "initial");
  EXPECT_EQ(Call(Bind_ControlValue, "ta", BIND_FORM_VALUE), "shown");

  Set(Bind_ControlValue, "h", BIND_FORM_VALUE, Str("w"));
  EXPECT_EQ(DocAttr(ById("h"), "value"), "w") << "a hidden control's value is its attribute";

  // Elements without a control record.
  Set(Bind_ControlValue, "loose", BIND_FORM_VALUE, Str("m"));
  EXPECT_EQ(DocAttr(ById("loose"), "value"), "m");
  EXPECT_EQ(Call(Bind_ControlValue, "loose", BIND_FORM_VALUE), "m");
  // Without a record a textarea's new value still reads back, but no value attribute appears, in
  // contrast to the input above.
  Set(Bind_ControlValue, "tl", BIND_FORM_VALUE, Str("n"));
  EXPECT_EQ(DocAttr(ById("tl"), "value"), "<absent>");
  EXPECT_EQ(Call(Bind_ControlValue, "tl", BIND_FORM_VALUE), "n");
}

TEST_F(FormPropsTest, OnlyALocalPageSetsAFileControlsValue) {
  // One row per page URL, with the value the control's record should hold after a script has tried
  // to set it.
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://host/dir/page.html", ""},
      {"https://host/page.html", ""},
      {"file:///home/user/page.html", "/home/user/secret.txt"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    SetUrl(k.url);
    Load("<form id=f><input id=u type=file name=u></form>");
    // Drops the previous case's form store, so that the records below are made for the document
    // just loaded.
    DropForms();
    const CellRef u = ControlOf("u", FORM_KIND_FILE, "u", nullptr, FormOf("f"));
    // Set requires a return of 1, so on the http and https pages the write is ignored without
    // failing the script.
    Set(Bind_ControlValue, "u", BIND_FORM_VALUE, Str("/home/user/secret.txt"));
    EXPECT_EQ(BufString(Form_Control(Store(), u)->value), k.expected);
  }
}

TEST_F(FormPropsTest, DisabledReadOnlyMaxLengthAndSelect) {
  Load(
      "<form id=f><input id=t name=t><select id=s><option id=o>a</select></form>"
      "<input id=loose>");
  const CellRef f = FormOf("f");
  const CellRef t = ControlOf("t", FORM_KIND_TEXT, "t", "abc", f);
  const CellRef s = ControlOf("s", FORM_KIND_SELECT, "s", nullptr, f);
  const CellRef o = ControlOf("o", FORM_KIND_OPTION, nullptr, nullptr, f, s, "a");
  EXPECT_EQ(Call(Bind_ControlState, "t", BIND_FORM_DISABLED), "false");
  Set(Bind_ControlState, "t", BIND_FORM_DISABLED, Js_Bool(1));
  EXPECT_TRUE(Flags(t) & FORM_CTRL_DISABLED);
  EXPECT_EQ(Call(Bind_ControlState, "t", BIND_FORM_DISABLED), "true");
  Set(Bind_ControlState, "t", BIND_FORM_READ_ONLY, Js_Int(1));
  EXPECT_EQ(Call(Bind_ControlState, "t", BIND_FORM_READ_ONLY), "true");
  // Maximum length takes text as well as numbers: "7" is converted, and reads back as 7.
  Set(Bind_ControlState, "t", BIND_FORM_MAX_LENGTH, Str("7"));
  EXPECT_EQ(Call(Bind_ControlState, "t", BIND_FORM_MAX_LENGTH), "7");
  // Making the control and the writes above may already have sent updates; only those of the next
  // call are to count.
  updates_.clear();
  // Selecting the text is an action, not a value: it runs through the same body in put mode with
  // undefined as its argument.
  Set(Bind_ControlState, "t", BIND_FORM_SELECT_TEXT, Js_Undefined());
  EXPECT_EQ(updates_, std::vector<int32_t>{FORM_VALUE_FOCUS}) << "the field selects its text";
  // An option's native control is its list's: only the option is disabled.
  updates_.clear();
  Set(Bind_ControlState, "o", BIND_FORM_DISABLED, Js_Bool(1));
  EXPECT_TRUE(Flags(o) & FORM_CTRL_DISABLED);
  EXPECT_FALSE(Flags(s) & FORM_CTRL_DISABLED);
  EXPECT_TRUE(updates_.empty());
  // Without a control: nothing.
  EXPECT_EQ(Call(Bind_ControlState, "loose", BIND_FORM_DISABLED), "undefined");
  // The check is in Set: a write to an element without a control record changes nothing but still
  // finishes.
  Set(Bind_ControlState, "loose", BIND_FORM_DISABLED, Js_Bool(1));
}

TEST_F(FormPropsTest, FormActionTargetAndMethod) {
  Load("<form id=f method=get><input name=q></form>");
  const CellRef f = FormOf("f");
  struct Case {
    const char* method;
    // What the form record holds, apart from the text a script reads back. "pOsT" is taken as POST
    // without regard to case and "put" falls back to GET, yet both read back exactly as written.
    uint16_t expected;
  } cases[] = {
      {"POST", FORM_METHOD_POST}, {"get", FORM_METHOD_GET}, {"pOsT", FORM_METHOD_POST},
      {"put", FORM_METHOD_GET},
  };
  for (const auto& k : cases) {
    Set(Bind_FormAttr, "f", BIND_FORM_METHOD, Str(k.method));
    EXPECT_EQ(Form_Form(Store(), f)->method, k.expected) << k.method;
    EXPECT_EQ(Call(Bind_FormAttr, "f", BIND_FORM_METHOD), k.method);
  }
  // The markup has no action attribute; "/go" comes from the record that FormOf made.
  EXPECT_EQ(Call(Bind_FormAttr, "f", BIND_FORM_ACTION), "/go");
  Set(Bind_FormAttr, "f", BIND_FORM_ACTION, Str("http://host/other"));
  EXPECT_STREQ(Str_AtomText(Form_Form(Store(), f)->action), "http://host/other");
  EXPECT_EQ(Call(Bind_FormAttr, "f", BIND_FORM_TARGET), "");
  Set(Bind_FormAttr, "f", BIND_FORM_TARGET, Str("_top"));
  EXPECT_EQ(Call(Bind_FormAttr, "f", BIND_FORM_TARGET), "_top");
}

TEST_F(FormPropsTest, ABusyDocumentMakesFormBodiesWait) {
  Load("<form id=f><select id=s><option>a</select></form>");
  ControlOf("s", FORM_KIND_SELECT, "s", nullptr, FormOf("f"));
  // Marks the document as having a fragment pending, with the form that contains the select as its
  // target.
  document()->flags |= DOC_FRAGMENT_PENDING;
  document()->fragmentTarget = ById("f");
  JsValue v = Js_Undefined();
  // Called directly, because here the return of 0 is the expected result: the body has not
  // finished, and the suspended script is what tells this from a plain failure.
  EXPECT_EQ(Bind_SelectValue(env(), ctx, Wrap(ById("s")), HOST_KIND_HTML_ELEMENT,
                             BIND_FORM_SELECTED_INDEX, &v, BIND_MODE_GET),
            0);
  EXPECT_TRUE(Suspended());
  // The suspension and the flag are both taken back, so that the fixture's teardown does not run
  // on a waiting document.
  ClearSuspend();
  document()->flags &= ~DOC_FRAGMENT_PENDING;
}

}  // namespace
