// The CSS module's members on a real page: inline style read and written
// through CSS2Properties (the style attribute and the computed style follow
// a write), computed style through CurrentStyle (four-sided shorthands,
// elements without a box, BODY), the aural and float names, the style-sheet
// list, and the inert StyleSheet and MediaList members. Also the member
// table: every style property maps to the dictionary entry its name gives.
#include "bindings/css_bindings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "bindings/css_props.names.h"
#include "bindings/tests/css_page_view.h"
#include "engine/views.h"
#include "markup/html_elements.names.h"
#include "markup/vocabulary.h"
#include "style/css_vocabulary.h"

namespace {

// ---- The member table ----

// The CSS name a style member reads: upper-case letters become a hyphen
// and the lower-case letter; cssFloat and styleFloat are float.
std::string CssName(const std::string& member) {
  if (member == "cssFloat" || member == "styleFloat") return "float";
  std::string out;
  for (char c : member) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      out += '-';
      out += char(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

TEST(CssMembers, EveryStyleMemberMapsToTheEntryItsNameGives) {
  int style_members = 0, aural = 0, four_sided = 0, not_computed = 0;
  for (int32_t i = 0; i < kCssPropCount; ++i) {
    const CssPropRecord& r = kCssPropRecords[i];
    const std::string name = kCssPropNames + r.name_offset;
    SCOPED_TRACE(name);
    const auto* record = reinterpret_cast<const PropertyRecord*>(&r);
    int32_t id = 0;
    const int32_t index = Bind_CssStyleMapping(record, &id);
    if (r.flags != (BIND_PROP_WRITABLE | BIND_PROP_STRING) || r.classes[0] != 3u) {
      EXPECT_EQ(index, CSS_MAP_NO_PROPERTY);  // length, the StyleSheet and MediaList members
      continue;
    }
    ++style_members;
    const std::string css = CssName(name);
    const CssPropertyRecord* entry = Css_LookupProperty(css.data(), int32_t(css.size()));
    if (entry == nullptr) {
      ++aural;
      EXPECT_EQ(index, CSS_MAP_NO_PROPERTY);
      continue;
    }
    EXPECT_EQ(index, int32_t(entry->id));
    if (entry->property != CSS_PROPERTY_NONE) {
      EXPECT_EQ(id, int32_t(entry->property));
    } else if (id == CSS_MAP_FOUR_SIDES) {
      ++four_sided;
      EXPECT_GE(Bind_CssFirstSide(index), 0);
    } else {
      ++not_computed;
      EXPECT_EQ(id, CSS_MAP_NOT_COMPUTED);
    }
  }
  EXPECT_EQ(style_members, 123);
  EXPECT_EQ(aural, 20);
  EXPECT_EQ(four_sided, 5);
  EXPECT_EQ(not_computed, 17);
  // A record of another module names nothing.
  const PropertyRecord other = {};
  EXPECT_EQ(Bind_CssStyleMapping(&other, nullptr), CSS_MAP_NO_PROPERTY);
  EXPECT_EQ(Bind_CssFirstSide(CSS_PROP_COLOR), -1);
  EXPECT_EQ(Bind_CssFirstSide(CSS_NAME_MARGIN), int32_t(CSS_PROP_MARGIN_TOP));
}

// ---- On a page ----

const char kPage[] =
    "<html style='margin: 3px 5px'><head><title>Styles</title>\n"
    "<style>#sheet { color: green; padding: 2px }</style>\n"
    "<style media=print>p { color: gray }</style>\n"
    "</head><body>\n"
    "<p id=plain>plain</p>\n"
    "<p id=pair style='margin: 1px 2px; color: blue'>pair</p>\n"
    "<div id=four style='margin: 1px 2px 3px 4px'>four</div>\n"
    "<div id=three style='margin: 1px 2px 3px'>three</div>\n"
    "<div id=same style='margin: 7px'>same</div>\n"
    "<div id=sheet>sheet</div>\n"
    "<div id=hidden style='display: none'><span id=inside>inside</span></div>\n"
    "<div id=floated style='float: left'>floated</div>\n"
    "</body></html>\n";

class CssBindingsTest : public CssPageViewTest {
 protected:
  void Load() { ASSERT_TRUE(LoadHtml(kPage)); }
  // The value of a script expression as "type:text", after the statements
  // ran (the page settles between scripts).
  std::string Eval(const std::string& statements, const std::string& expression) {
    csspage::Records().clear();
    const std::string text = statements + ";\nvar v_ = (" + expression +
                             ");\nrecord(typeof v_ + ':' + (v_ === null ? 'null' : v_));";
    if (!csspage::RunScript(&e_, frame_, text)) return "(did not run)";
    return csspage::Records().size() == 1 ? csspage::Records()[0] : "(no record)";
  }
  // The element's style attribute as the document holds it, "(none)"
  // without one.
  std::string StyleAttribute(const char* id) {
    DomTree* tree = Html_FrameDocumentTree(frame_);
    const CellRef node = csspage::FindById(tree, id, int32_t(std::strlen(id)));
    int32_t offset = -1, length = 0;
    if (node == 0 || !Doc_GetAttribute(tree, node, "style", 5, -1, &offset, &length))
      return "(none)";
    return offset < 0 ? "" : std::string(Doc_TextBase(tree) + offset, size_t(length));
  }
};

struct EvalCase {
  const char* statements;
  const char* expression;
  const char* want;  // "type:text"
};

TEST_F(CssBindingsTest, InlineStyleReadsTheStyleAttribute) {
  Load();
  const EvalCase cases[] = {
      {"", "styleOf('plain').color", "string:"},
      {"", "styleOf('pair').color", "string:#0000ff"},
      {"", "styleOf('pair').margin", "string:1px 2px"},
      {"", "styleOf('pair').marginLeft", "string:2px"},
      {"", "styleOf('pair').padding", "string:"},
      {"", "styleOf('sheet').color", "string:"},  // sheets are not inline style
      {"", "styleOf('floated').cssFloat", "string:left"},
      {"", "styleOf('floated').styleFloat", "string:left"},
      {"", "styleOf('pair').azimuth", "string:"},
      {"", "styleOf('pair').volume", "string:"},
      {"", "styleOf('hidden').display", "string:none"},
      {"", "styleOf('pair') === styleOf('pair')", "boolean:true"},
      {"", "styleOf('pair') === currentStyleOf('pair')", "boolean:false"},
      {"", "String(styleOf('pair'))", "string:[object CSS2Properties]"},
      {"", "String(currentStyleOf('pair'))", "string:[object CurrentStyle]"},
      {"", "typeof styleOf('pair').item", "string:undefined"},
      {"", "styleOf('pair').length", "undefined:undefined"},
      // for-in lists the members in byte order of their names: the 123
      // style properties, then toString and valueOf.
      {"var names = []; for (var p in currentStyleOf('pair')) names.push(p)",
       "names.length + ' ' + names[0] + ' ' + names[37] + ' ' + names[122] + ' ' + names[124]",
       "string:125 azimuth cssFloat zIndex valueOf"},
  };
  for (const EvalCase& c : cases)
    EXPECT_EQ(Eval(c.statements, c.expression), c.want) << c.expression;
}

TEST_F(CssBindingsTest, AWriteSetsTheStyleAttributeAndTheComputedStyleFollows) {
  Load();
  EXPECT_EQ(StyleAttribute("plain"), "(none)");
  EXPECT_EQ(Eval("", "styleOf('plain').color"), "string:");
  EXPECT_EQ(Eval("styleOf('plain').color = 'red'", "styleOf('plain').color"), "string:#ff0000");
  EXPECT_EQ(StyleAttribute("plain"), "color: #ff0000; ");
  EXPECT_EQ(Eval("", "currentStyleOf('plain').color"), "string:#ff0000");
  const EvalCase cases[] = {
      // A value the property does not take leaves the attribute as it was.
      {"styleOf('plain').width = 'bogus'", "styleOf('plain').width", "string:"},
      // The empty text removes the declaration.
      {"styleOf('plain').color = ''", "styleOf('plain').color", "string:"},
      // Numbers and other values are written as their text.
      {"styleOf('plain').zIndex = 3", "styleOf('plain').zIndex", "string:3"},
      // cssFloat and styleFloat are the one float.
      {"styleOf('floated').styleFloat = 'right'", "styleOf('floated').cssFloat", "string:right"},
      {"styleOf('floated').cssFloat = 'none'", "styleOf('floated').styleFloat", "string:none"},
      // A write through currentStyle writes the inline style.
      {"currentStyleOf('sheet').color = 'blue'", "styleOf('sheet').color", "string:#0000ff"},
      {"", "currentStyleOf('sheet').color", "string:#0000ff"},
      // A URL resolves against the page's address; a family list keeps its
      // text.
      {"styleOf('sheet').backgroundImage = 'url(a.png)'", "styleOf('sheet').backgroundImage",
       "string:url(http://127.0.0.1/a.png)"},
      {"", "currentStyleOf('sheet').backgroundImage", "string:url(http://127.0.0.1/a.png)"},
      {"styleOf('sheet').fontFamily = 'Courier, serif'", "currentStyleOf('sheet').fontFamily",
       "string:Courier, serif"},
      // The aural names: reads are empty or undefined, writes are ignored.
      {"styleOf('pair').azimuth = 'left'", "styleOf('pair').azimuth", "string:"},
      {"currentStyleOf('pair').azimuth = 'left'", "currentStyleOf('pair').azimuth",
       "undefined:undefined"},
  };
  for (const EvalCase& c : cases)
    EXPECT_EQ(Eval(c.statements, c.expression), c.want) << c.statements;
  EXPECT_EQ(StyleAttribute("plain"), "z-index: 3; ");
  EXPECT_EQ(StyleAttribute("pair"), "margin: 1px 2px; color: blue");  // azimuth wrote nothing
}

TEST_F(CssBindingsTest, CurrentStyleReadsTheComputedStyleOfTheBox) {
  Load();
  const EvalCase cases[] = {
      {"", "currentStyleOf('pair').color", "string:#0000ff"},
      {"", "currentStyleOf('sheet').color", "string:#008000"},  // from the screen sheet
      {"", "currentStyleOf('sheet').paddingTop", "string:2px"},
      {"", "currentStyleOf('plain').display", "string:block"},
      // Four-sided shorthands as shorthand notation.
      {"", "currentStyleOf('pair').margin", "string:1px 2px"},
      {"", "currentStyleOf('four').margin", "string:1px 2px 3px 4px"},
      {"", "currentStyleOf('three').margin", "string:1px 2px 3px"},
      {"", "currentStyleOf('same').margin", "string:7px"},
      {"", "currentStyleOf('sheet').padding", "string:2px"},
      {"", "currentStyleOf('same').borderStyle", "string:none"},
      // Shorthands without a computed value, and aural names.
      {"", "currentStyleOf('pair').border", "undefined:undefined"},
      {"", "currentStyleOf('pair').font", "undefined:undefined"},
      {"", "currentStyleOf('pair').widows", "undefined:undefined"},
      {"", "currentStyleOf('pair').azimuth", "undefined:undefined"},
      // No box: every member is undefined, also below the element.
      {"", "currentStyleOf('hidden').color", "undefined:undefined"},
      {"", "currentStyleOf('hidden').display", "undefined:undefined"},
      {"", "currentStyleOf('hidden').margin", "undefined:undefined"},
      {"", "currentStyleOf('inside').color", "undefined:undefined"},
  };
  for (const EvalCase& c : cases)
    EXPECT_EQ(Eval(c.statements, c.expression), c.want) << c.expression;
  // Hidden by a write: the box goes once the page has rebuilt the element
  // (the write's own script still reads the old box, restyled).
  EXPECT_EQ(Eval("styleOf('plain').display = 'none'", "currentStyleOf('plain').display"),
            "string:none");
  EXPECT_EQ(Eval("", "currentStyleOf('plain').color"), "undefined:undefined");
  EXPECT_EQ(Eval("", "currentStyleOf('plain').margin"), "undefined:undefined");
}

TEST_F(CssBindingsTest, BodyReadsTheRootElementsBox) {
  Load();
  // The body gets an id for the test natives to find it by.
  DomTree* tree = Html_FrameDocumentTree(frame_);
  ASSERT_NE(tree, nullptr);
  const CellRef body = csspage::FindByTag(tree, HTML_TAG_BODY);
  ASSERT_NE(body, 0u);
  NameRef name = {};
  ASSERT_EQ(Doc_NameRefInitIndexed(&name, Doc_HtmlVocabularyOf(tree), Doc_LookupHtmlAttr("id", 2)),
            1);
  ASSERT_EQ(Doc_SetAttribute(tree, body, &name, "b", 1, 0), 1);
  Doc_NameRefRelease(&name);
  EXPECT_EQ(Eval("", "currentStyleOf('b').margin"), "string:3px 5px");
  EXPECT_EQ(Eval("", "styleOf('b').margin"), "string:");  // the body's own inline style
}

// With the view's text scaled and zoomed, the page is laid out larger but a
// script reads the lengths it declared, in CSS pixels.
TEST_F(CssBindingsTest, TheComputedStyleReadsCssPixelsUnderTheViewsScales) {
  struct Scales {
    int32_t text, zoom;
  } scales[] = {{332, 256}, {384, 512}, {256, 256}};
  for (const Scales& k : scales) {
    SCOPED_TRACE(k.text);
    frame_->view->display.flags_a |= VIEW_A_TEXT_SCALE | VIEW_A_ZOOM;
    frame_->view->display.text_scale = k.text;
    frame_->view->display.zoom_scale = k.zoom;
    ASSERT_TRUE(LoadHtml(std::string(kPage) +
                         "<p id=sized style='font-size: 10px; line-height: 14px; width: 33px'>s</p>"));
    const EvalCase cases[] = {
        {"", "currentStyleOf('same').margin", "string:7px"},
        {"", "currentStyleOf('pair').margin", "string:1px 2px"},
        {"", "currentStyleOf('four').marginLeft", "string:4px"},
        {"", "currentStyleOf('sheet').paddingTop", "string:2px"},
        {"", "currentStyleOf('sized').fontSize", "string:10px"},
        {"", "currentStyleOf('sized').lineHeight", "string:14px"},
        {"", "currentStyleOf('sized').width", "string:33px"},
    };
    for (const EvalCase& c : cases)
      EXPECT_EQ(Eval(c.statements, c.expression), c.want) << c.expression;
  }
}

TEST_F(CssBindingsTest, TheStyleSheetListCountsWhatItemReaches) {
  Load();
  const EvalCase cases[] = {
      // The screen sheet; the print sheet holds no parsed style on screen.
      {"var l = styleSheets(), n = l.length", "n", "number:1"},
      {"", "l.item(n)", "object:null"},
      {"", "l.item(n - 1) !== null", "boolean:true"},
      {"", "String(l.item(0))", "string:[object StyleSheet]"},
      {"", "l.item(0) === l.item(0)", "boolean:true"},
      {"", "l.item('0') === l.item(0)", "boolean:true"},
      {"", "l.item(0.7) === l.item(0)", "boolean:true"},
      {"", "l.item({valueOf: function () { return 0 }}) === l.item(0)", "boolean:true"},
      {"", "l.item(-1)", "object:null"},
      {"", "l.item(1e10)", "object:null"},
      {"", "l.item()", "undefined:undefined"},
      {"", "String(l)", "string:[object StyleSheetList]"},
      {"", "styleSheets() === l", "boolean:true"},
      {"var names = []; for (var p in l) names.push(p)", "names.join()",
       "string:length,item,toString,valueOf"},
      // The length is read-only.
      {"l.length = 9", "l.length === n", "boolean:true"},
  };
  for (const EvalCase& c : cases)
    EXPECT_EQ(Eval(c.statements, c.expression), c.want) << c.expression;
}

TEST_F(CssBindingsTest, StyleSheetMembersDoNothing) {
  Load();
  const EvalCase cases[] = {
      {"var s = styleSheet()", "String(s)", "string:[object StyleSheet]"},
      {"", "s.href", "undefined:undefined"},
      {"", "s.title", "undefined:undefined"},
      {"", "s.type", "undefined:undefined"},
      {"", "s.media", "undefined:undefined"},
      {"", "s.ownerNode", "undefined:undefined"},
      {"", "s.parentStyleSheet", "undefined:undefined"},
      {"s.disabled = true", "s.disabled", "undefined:undefined"},
      {"s.href = 'x'", "s.href", "undefined:undefined"},
      {"", "typeof s.item", "string:undefined"},
      {"", "typeof s.color", "string:undefined"},
  };
  for (const EvalCase& c : cases)
    EXPECT_EQ(Eval(c.statements, c.expression), c.want) << c.expression;
}

TEST_F(CssBindingsTest, MediaListMembersDoNothing) {
  Load();
  const EvalCase cases[] = {
      {"var m = mediaList()", "String(m)", "string:[object MediaList]"},
      {"", "m.append('print')", "undefined:undefined"},
      {"", "m['delete']('print')", "undefined:undefined"},
      {"", "m.item(0)", "undefined:undefined"},
      {"", "m.length", "undefined:undefined"},
      {"m.mediaText = 'screen'", "m.mediaText", "undefined:undefined"},
      {"", "typeof m.color", "string:undefined"},
      // A method of the module called on another object throws.
      {"var t = 0; try { m.append.call({}, 'x') } catch (e) { t = e instanceof TypeError }", "t",
       "boolean:true"},
  };
  for (const EvalCase& c : cases)
    EXPECT_EQ(Eval(c.statements, c.expression), c.want) << c.expression;
}

}  // namespace
