// The HTML element members as page scripts use them on pages the program
// has loaded from a loopback server: reflected attributes by group (their
// writes reach the document attributes that layout, forms and navigation
// read), control types and state, markup, metrics, on-type properties,
// table rows and cells, and the document's members.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/mem.h"
#include "bindings/tests/page_script_fixture.h"
#include "engine/instance.h"
#include "engine/viewport.h"
#include "markup/attr_values.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"

namespace {

using scriptpage::Case;
using scriptpage::ElementsOfTag;
using scriptpage::g_records;

const char* const kPrelude = scriptpage::kElementPrelude;

const char kPage[] =
    "<html><head><title>Elements</title></head><body>"
    "<p id=p1 align=left class='a b'>para</p>"
    "<table id=t width=100% border=1><tbody><tr id=r1><td id=c1 colspan=2 nowrap>x</td></tr>"
    "<tr><td>y</td><td>z</td></tr></tbody></table>"
    "<form id=f name=fm action=go.html target=_self>"
    "<input id=i1 name=q value=hello><input id=i2 type=checkbox checked>"
    "<input id=i3 type=BOGUS><select id=s1><option>a<option selected>b</select>"
    "<select id=s2 multiple><option>c</select><textarea id=ta>tx</textarea>"
    "<button id=b1>B</button></form>"
    "<a id=a1 href=x.html target=_blank>link</a><font id=f1 color=red>f</font>"
    "<iframe id=if1></iframe><div id=d1><b>bold</b> text</div>"
    "<ol id=o1 start=3 compact><li>z</ol><br id=br1 clear=all><div id=empty></div>"
    "</body></html>";

// The element's markup, its own tags included.
std::string Markup(DomTree* tree, CellRef node) {
  StrBuf out = nullptr;
  if (Doc_SerializeRange(tree, node, 0, DOC_SERIALIZE_OUTER, &out) != 0 || out == nullptr)
    return "<failed>";
  std::string text(static_cast<const char*>(*out), size_t(Str_BufLength(out)));
  Mem_FreeBuffer(out);
  return text;
}

class HtmlElements : public scriptpage::PageScriptTest {
 protected:
  void RunCases(const std::vector<Case>& cases) {
    ASSERT_TRUE(StartSite({{"page.html", kPage}})) << "python3 http.server did not start";
    ASSERT_TRUE(Load("page.html"));
    CheckCases(cases);
  }
  void CheckCases(const std::vector<Case>& cases) { PageScriptTest::CheckCases(kPrelude, cases); }
};

const std::vector<Case> kReads = {
    // Plain reflection, and "" for an absent attribute.
    {"return $('p1').id+' '+$('p1').className+' ['+$('p1').title+']'", "p1 a b []"},
    {"return $('f1').color+' '+$('t').border", "red 1"},
    {"return $('a1').target+' '+$('f').target+' '+$('i1').name+' '+$('f').name",
     "_blank _self q fm"},
    // Keywords read with a capital; a table width as written.
    {"return $('p1').align+' '+$('br1').clear", "Left All"},
    {"return $('t').width", "100%"},
    // Numbers and presence booleans.
    {"return $('c1').colSpan+' '+$('o1').start+' '+$('c1').noWrap+' '+$('o1').compact",
     "2 3 true true"},
    {"return $('p1').align===undefined || typeof $('c1').rowSpan", "number"},
    // Control types.
    {"return $('i1').type+' '+$('i2').type+' '+$('i3').type", "text checkbox text"},
    {"return $('s1').type+' '+$('s2').type+' '+$('ta').type+' '+$('b1').type",
     "select-one select-multiple textarea submit"},
    {"var s=$('s1'); s.type='text'; return s.type", "select-one"},
    {"var i=$('i1'); i.type='password'; return i.type", "password"},
    // Control state.
    {"return $('i1').value+' '+$('i2').checked+' '+$('s1').selectedIndex+' '+$('ta').value",
     "hello true 1 tx"},
    {"return $('i1').form===$('f') && $('s1').form===$('f')", "true"},
    // An option's place in its list; an option outside any list has none.
    {"var o=$('s1').options; o.item(1).index=0; return o.item(0).index+' '+o.item(1).index+' '+"
     "new Option('x').index",
     "0 1 -1"},
    {"return $('p1').form", "undefined"},
    // Links.
    {"var h=$('a1').href; return h.substring(0,7)+' '+h.substring(h.length-7)", "http:// /x.html"},
    // Objects.
    {"return D.body.tagName", "BODY"},
    {"return $('t').tHead+' '+$('t').caption+' '+$('t').tFoot", "null null null"},
    // An inline frame's window and document, which is the window's first frame;
    // an element that shows no frame has neither.
    {"return $('if1').contentWindow+' '+$('if1').contentDocument",
     "[object Window] [object HTMLDocument]"},
    {"return $('if1').contentWindow==frames[0]", "true"},
    {"var f=D.createElement('iframe'); return f.contentWindow+' '+f.contentDocument", "null null"},
    // Metrics of a laid-out page.
    {"return $('t').offsetWidth>0 && $('t').offsetHeight>0", "true"},
    {"return $('t').scrollWidth===$('t').offsetWidth", "true"},
    {"return $('empty').offsetWidth>=0", "true"},
    {"return D.getElementById('nothing')", "null"},
    // Collections.
    {"return D.all+' '+(D.all.length>10)+' '+D.all.item(0).tagName",
     "[object HTMLCollection] true HTML"},
    {"return D.forms.length+' '+D.images.length+' '+D.anchors.length+' '+D.forms.item(0).id",
     "1 0 1 f"},
    {"return $('f').elements.length+' '+$('s1').options.length+' '+$('s1').options.item(1).text",
     "7 2 b"},
    {"return $('f').length+' '+$('s1').length+' '+($('s1').options===$('s1').options)", "7 2 true"},
    {"var s=$('s1'); s.length=3; var a=s.length; s.length=1; return a+' '+s.length+' '+"
     "s.options.item(0).text",
     "3 1 a"},
    {"return $('t').rows.length+' '+$('t').tBodies.length+' '+$('r1').cells.length", "2 1 1"},
    {"var t=D.getElementsByTagName('title').item(0); t.text='New'; return t.text+' '+D.title",
     "New New"},
    // The frame's colour, in upper-case hexadecimal; a write repaints it.
    {"return /^#[0-9A-F]{6}$/.test(D.bgColor)+' '+(D.bgColor===D.body.bgColor)", "true true"},
    {"D.bgColor='red'; return D.bgColor+' '+D.body.bgColor", "#FF0000 #FF0000"},
    {"D.body.bgColor='#00ff80'; D.bgColor='nonsense-'; D.bgColor='#12'; return D.bgColor",
     "#00FF80"},
    {"D.title='Again'; return D.title+' '+$('p1').title", "Again "},
    {"return $('d1').children.length+' '+$('d1').children.item(0).tagName", "1 B"},
};

TEST_F(HtmlElements, ReflectionsControlsAndObjectsRead) {
  RunCases(kReads);
}

// document.all is a collection while the host lets pages use it, else null;
// the colour of a frame without one is "transparent".
TEST_F(HtmlElements, DocumentAllFollowsTheHostSetting) {
  RunCases({{"return D.all.length>0", "true"}});
  GetEngine()->third_options &= ~uint32_t{ENG_THIRD_OPTION_1};
  CheckCases({{"return D.all", "null"}, {"return typeof D.forms", "object"}});
  GetEngine()->third_options |= ENG_THIRD_OPTION_1;
  CheckCases({{"return D.all.length>0", "true"}});
  // A frame without a background colour.
  Frm_GetViewport(Top())->background = kDocNoColor;
  CheckCases({{"return D.bgColor+' '+D.body.bgColor", "transparent transparent"}});
}

const std::vector<Case> kHandlers = {
    {"var b=D.body; b.onload=function(){}; return typeof b.onload", "function"},
    {"var p=$('p1'); p.onclick=function(){return 1}; return typeof p.onclick", "function"},
    {"var p=$('p1'); p.onclick=null; return p.onclick", "null"},
    {"return $('if1').onclick", "undefined"},
    {"var f=$('if1'); f.onload=function(){}; return typeof f.onload", "function"},
    {"var p=$('p1'); p.ondblclick=function(){}; return p.ondblclick", "undefined"},
    {"return D.getElementsByTagName('title').item(0).onclick", "undefined"},
};

TEST_F(HtmlElements, OnTypePropertiesHoldTheElementsListeners) {
  RunCases(kHandlers);
}

const std::vector<Case> kMarkupAndTables = {
    {"return $('d1').innerHTML.toLowerCase()", "<b>bold</b> text"},
    {"return $('d1').outerHTML.toLowerCase().indexOf('<div')", "0"},
    {"return $('d1').innerText", "bold text"},
    {"var d=$('d1'); d.innerHTML='<i>it</i>'; return 1", "1"},
    {"return $('d1').innerHTML.toLowerCase()", "<i>it</i>"},
    {"return $('d1').firstChild.tagName", "I"},
    {"var p=$('p1'); p.className='x y'; return p.className+'/'+p.getAttribute('class')", "x y/x y"},
    // Rows and cells.
    {"var t=$('t'); var r=t.insertRow(-1); return r.tagName+' '+r.parentNode.tagName+' '+"
     "t.getElementsByTagName('tr').length",
     "TR TBODY 3"},
    {"return $('t').insertRow(99)", "threw INDEX_SIZE_ERR"},
    {"return $('t').insertRow(-2)", "threw INDEX_SIZE_ERR"},
    {"var r=$('t').insertRow(0); return r.nextSibling===$('r1')", "true"},
    {"var c=$('r1').insertCell(0); return c.tagName+' '+(c.nextSibling===$('c1'))", "TD true"},
    {"return $('r1').insertCell(5)", "threw INDEX_SIZE_ERR"},
    // The table members that exist only as names.
    {"var t=$('t'); return t.createTHead()+' '+t.deleteRow(0)+' '+$('s1').add(1,2)+' '+t.tHead",
     "undefined undefined undefined null"},
    {"var l=D.getElementsByName('q'); return l+' '+l.length+' '+l.item(0).id",
     "[object NodeList] 1 i1"},
};

TEST_F(HtmlElements, MarkupRoundTripsAndTableRows) {
  RunCases(kMarkupAndTables);
}

// Each reflection group's write reaches the document attribute, which the
// layout, the forms and navigation read.
TEST_F(HtmlElements, ReflectedWritesReachTheDocument) {
  const std::vector<Case> writes = {
      {"$('p1').align='center'; return $('p1').align", "Center"},
      {"$('f1').color='blue'; return $('f1').color", "blue"},
      {"$('t').border='3'; return $('t').border", "3"},
      {"$('a1').target='_top'; return $('a1').target", "_top"},
      {"$('o1').start=5; return $('o1').start", "5"},
      {"$('c1').noWrap=false; return $('c1').noWrap", "false"},
      {"$('o1').compact=false; $('i1').title='tip'; return $('i1').title", "tip"},
      {"$('br1').clear='left'; return $('br1').clear", "Left"},
  };
  RunCases(writes);
  DomTree* tree = Html_FrameDocumentTree(Top());
  ASSERT_NE(tree, nullptr);
  const struct {
    int32_t tag;
    size_t index;
    const char* present;  // in the element's markup
    const char* absent;
  } kChecks[] = {
      {HTML_TAG_P, 0, "center", "left"},   {HTML_TAG_FONT, 0, "blue", "red"},
      {HTML_TAG_TABLE, 0, "3", nullptr},   {HTML_TAG_A, 0, "_top", "_blank"},
      {HTML_TAG_TD, 0, "c1", "nowrap"},    {HTML_TAG_OL, 0, "5", "compact"},
      {HTML_TAG_INPUT, 0, "tip", nullptr}, {HTML_TAG_BR, 0, "left", "all"},
  };
  for (const auto& c : kChecks) {
    const std::vector<CellRef> nodes = ElementsOfTag(tree, c.tag);
    ASSERT_GT(nodes.size(), c.index);
    // Only the start tag: the element's content may hold the same words.
    std::string markup = Markup(tree, nodes[c.index]);
    markup = markup.substr(0, markup.find('>'));
    for (char& ch : markup) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(markup.find(c.present), std::string::npos) << markup;
    if (c.absent != nullptr) {
      EXPECT_EQ(markup.find(c.absent), std::string::npos) << markup;
    }
  }
}

// A metric read by a script that runs while the page loads gives the laid-out
// size (the same as after the load), never 0.
TEST_F(HtmlElements, OffsetWidthDuringLoadWaitsForLayout) {
  const char page[] =
      "<html><body><div id=w>wide</div>"
      "<script>record(String(document.getElementById('w').offsetWidth))</script>"
      "</body></html>";
  ASSERT_TRUE(StartSite({{"load.html", page}})) << "python3 http.server did not start";
  ASSERT_TRUE(Load("load.html"));
  ASSERT_TRUE(RunUntil([&] { return !g_records.empty() && Idle(); }));
  const std::string during = g_records[0];
  const char after[] = "record(String(document.getElementById('w').offsetWidth))";
  g_records.clear();
  ASSERT_TRUE(RunScript(Top(), after, 1));
  EXPECT_NE(during, "0");
  EXPECT_EQ(during, g_records[0]);
}

}  // namespace
