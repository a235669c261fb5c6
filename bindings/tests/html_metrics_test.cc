// The HTML element members that read laid-out boxes and image state, a
// cell's and a row's place in its table, and the reflected attributes whose
// names several classes share, as page scripts use them on pages the
// program has loaded from a loopback server; and a cell's span written by a
// script reaching its table's layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/tests/page_script_fixture.h"
#include "engine/viewport.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/render_tree.h"
#include "style/layout/table_grid.h"

namespace {

using scriptpage::Case;
using scriptpage::CasesScript;
using scriptpage::ElementsOfTag;
using scriptpage::g_records;

const char* const kPrelude = scriptpage::kElementPrelude;
const std::string& kGif = scriptpage::kOnePixelGif;

const char kPage[] =
    "<html version=v4><head profile=p.html><title>Metrics</title>"
    "<meta id=me name=m scheme=ISO content=x><script id=sc src=s.js></script></head>"
    "<body background=bg.gif>"
    "<div id=box style='width:100px;height:50px;border:5px solid;padding:3px;margin:0'>b</div>"
    "<p id=p1>text <span id=sp>inline</span></p>"
    "<img id=im src=a.gif width=20 height=10 lowsrc=low.gif longdesc=d.html hspace=2 vspace=3"
    " usemap=#m>"
    "<img id=im2 src=a.gif><img id=im3 src=a.gif width=33 style='display:none'>"
    "<img id=im4 src=missing.gif><img id=im5 style='width:40px' src=a.gif width=20>"
    "<map name=m><area id=ar shape=circle coords='5,5,5' href=y.html></map>"
    "<a id=a1 shape=rect coords='0,0,5,5' href=x.html>a</a>"
    "<q id=q cite=c.html>q</q><del id=del cite=why.html datetime=2001-01-01>d</del>"
    "<form><input id=in accept=image/* usemap=#m><textarea id=ta rows=4 cols=30>t</textarea>"
    "<select id=se size=3 cols=2><option>o</select></form>"
    "<ol><li id=li value=7>l<li id=li2>m</ol>"
    "<iframe id=if1 src=sub.html frameborder=0 marginwidth=5 marginheight=6 scrolling=no"
    " longdesc=l.html></iframe>"
    "<table id=t frame=box rules=all border=1 cellspacing=0 cellpadding=0>"
    "<caption id=cap>cap</caption>"
    "<thead><tr id=h0><th id=th0>h</th><th>h</th></tr></thead>"
    "<tbody><tr id=r0><td id=c0>a</td><td id=c1>b</td></tr>"
    "<tr id=r1><td id=c2>c</td><td id=c3><table><tr id=n0><td id=n00>n</td></tr></table></td>"
    "</tr></tbody></table>"
    "<marquee id=mq>moving</marquee><div style='height:3000px'>tall</div>"
    "</body></html>";

class HtmlMetrics : public scriptpage::PageScriptTest {
 protected:
  ::testing::AssertionResult Open() {
    if (::testing::AssertionResult started =
            StartSite({{"page.html", kPage},
                       {"a.gif", kGif},
                       {"s.js", "var loaded=1;"},
                       {"sub.html", "<html><body>sub</body></html>"}});
        !started)
      return started;
    if (!Load("page.html")) return ::testing::AssertionFailure() << "page.html did not load";
    return ::testing::AssertionSuccess();
  }
  void RunCases(const std::vector<Case>& cases) {
    ASSERT_TRUE(Open()) << "python3 http.server did not start";
    CheckCases(cases);
  }
  void CheckCases(const std::vector<Case>& cases) {
    g_records.clear();
    ASSERT_TRUE(RunScript(Top(), CasesScript(kPrelude, cases), cases.size()))
        << g_records.size() << " of " << cases.size() << " cases ran";
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(g_records[i], cases[i].expected) << cases[i].body;
  }
};

const std::vector<Case> kReflections = {
    // Plain reflections, "" when absent.
    {"return $('in').accept+' '+$('q').cite+' '+$('del').dateTime", "image/* c.html 2001-01-01"},
    {"return $('del').cite+' '+$('p1').lang", "why.html "},
    {"return $('im').hspace+' '+$('im').vspace+' '+$('im2').hspace", "2 3 "},
    {"var f=$('if1'); return f.frameBorder+' '+f.marginWidth+' '+f.marginHeight", "0 5 6"},
    {"return D.getElementsByTagName('html').item(0).version+' '+"
     "D.getElementsByTagName('head').item(0).profile+' '+$('me').scheme",
     "v4 p.html ISO"},
    {"var o=D.createElement('object'); o.code='C'; o.codeType='t/x'; o.archive='a.jar';"
     " o.standby='wait'; return o.code+' '+o.codeType+' '+o.archive+' '+o.standby",
     "C t/x a.jar wait"},
    {"var a=D.createElement('applet'); a.object='ob'; return a.object+'/'+a.code", "ob/"},
    {"var i=D.createElement('isindex'); i.prompt='?'; return i.prompt", "?"},
    {"return $('a1').coords+' '+$('ar').coords", "0,0,5,5 5,5,5"},
    // Keywords read with a capital, written as given.
    {"return $('t').frame+' '+$('t').rules+' '+$('if1').scrolling+' '+$('ar').shape", "Box All No Circle"},
    {"var p=D.createElement('param'); p.valueType='ref'; return p.valueType+' '"
     "+p.getAttribute('valuetype')",
     "Ref ref"},
    {"$('a1').shape='poly'; return $('a1').shape", "Poly"},
    // URLs resolved against the document.
    {"return rel(D.body.background)+' '+rel($('im').lowSrc)+' '+rel($('im').longDesc)",
     "bg.gif low.gif d.html"},
    {"return rel($('im').useMap)+' '+rel($('in').useMap)+' '+rel($('if1').longDesc)",
     "page.html#m page.html#m l.html"},
    {"var o=D.createElement('object'); o.codeBase='cb/'; return rel(o.codeBase)", "cb/"},
    {"return rel($('sc').src)+' '+rel($('if1').src)+' '+rel($('im').src)",
     "s.js sub.html a.gif"},
    {"var s=D.createElement('script'); s.src='other.js'; return rel(s.src)", "other.js"},
    {"return $('im').lowSrc===undefined || $('p1').lowSrc", "undefined"},
    // Numbers of text areas, select lists and list items.
    {"var t=$('ta'); return t.rows+' '+t.cols+' '+typeof t.rows", "4 30 number"},
    {"var s=$('se'); return s.size+' '+s.cols+' '+typeof s.size", "3 2 number"},
    {"var t=$('ta'); t.rows=7; t.cols='12'; return t.rows+' '+t.cols+' '+t.getAttribute('rows')",
     "7 12 7"},
    {"return $('li').value+' '+$('li2').value+' '+typeof $('li').value", "7 0 number"},
    // The names' other meanings stay theirs.
    {"return $('t').rows.length+' '+$('t').tBodies.item(0).rows.length", "3 2"},
    {"var t=$('t'); t.rows=5; return t.rows.length", "3"},
    {"var f=D.createElement('font'); f.size='+1'; return f.size", "+1"},
    {"var fs=D.createElement('frameset'); fs.rows='*,2*'; fs.cols='50,*';"
     " return fs.rows+' '+fs.cols",
     "*,2* 50,*"},
};

TEST_F(HtmlMetrics, ReflectionsReadAndWrite) {
  RunCases(kReflections);
}

const std::vector<Case> kMetrics = {
    // A block's client box: its padding box, inside its borders (5 CSS
    // pixels on each side).
    {"var b=$('box'); var bw=b.offsetWidth-b.clientWidth, bh=b.offsetHeight-b.clientHeight;"
     " return (bw>0)+' '+(bw===bh)+' '+(b.clientWidth>b.clientHeight)",
     "true true true"},
    {"return $('sp').clientWidth+' '+$('sp').clientHeight", "0 0"},
    {"return $('box').scrollLeft+' '+$('box').scrollTop", "0 0"},
    {"var b=$('box'), w=b.clientWidth; b.clientWidth=5; b.scrollTop=9;"
     " return (b.clientWidth===w)+' '+b.scrollTop",
     "true 0"},
    // Images: the laid-out size, else the attribute.
    {"var i=$('im'); return (i.width===i.offsetWidth)+' '+(i.height===i.offsetHeight)+' '"
     "+typeof i.width",
     "true true number"},
    {"return $('im2').width+' '+$('im2').height", "1 1"},
    {"return $('im3').width+' '+$('im3').height", "33 0"},
    {"var i=$('im5'); return i.width===i.offsetWidth", "true"},
    {"var i=$('im'); return (i.clientWidth===i.width)+' '+(i.clientHeight===i.height)",
     "true true"},
    {"var i=D.createElement('img'); i.width='7'; return i.width+' '+i.height", "7 0"},
    {"return $('t').width+' '+$('th0').height", " "},
    // The load state of an element's image.
    {"return $('im').complete+' '+$('im2').complete+' '+$('im4').complete", "true true false"},
    {"return D.createElement('img').complete", "false"},
    // Cells and rows in their table.
    {"return $('th0').cellIndex+' '+$('c0').cellIndex+' '+$('c1').cellIndex+' '+$('n00').cellIndex",
     "0 0 1 0"},
    {"return $('h0').rowIndex+' '+$('r0').rowIndex+' '+$('r1').rowIndex+' '+$('n0').rowIndex",
     "0 1 2 0"},
    {"return $('h0').sectionRowIndex+' '+$('r0').sectionRowIndex+' '+$('r1').sectionRowIndex",
     "0 0 1"},
    {"var r=D.createElement('tr'), c=D.createElement('td');"
     " return r.rowIndex+' '+c.cellIndex+' '+r.sectionRowIndex",
     "undefined undefined undefined"},
    {"var r=$('r1'); r.rowIndex=9; return r.rowIndex", "2"},
    // A cell's and a caption's client box lie inside their borders.
    {"var c=$('c0'); return c.clientWidth>0 && c.clientWidth<=c.offsetWidth", "true"},
    {"return $('cap').clientWidth>0 && $('cap').clientHeight>0", "true"},
    // Tables, inline frames and marquees by their own boxes.
    {"var t=$('t'); return t.clientWidth>0 && t.clientWidth<=t.offsetWidth", "true"},
    {"var f=$('if1'); return f.clientWidth<=f.offsetWidth && f.clientHeight<=f.offsetHeight",
     "true"},
    {"var m=$('mq'); return m.clientWidth>0 && m.clientWidth<=m.offsetWidth", "true"},
};

TEST_F(HtmlMetrics, MetricsImagesAndTablePositions) {
  RunCases(kMetrics);
}

// The body stands for the viewport: its client size is the viewport's, its
// scroll position the frame's.
TEST_F(HtmlMetrics, BodyReadsTheViewport) {
  ASSERT_TRUE(Open()) << "python3 http.server did not start";
  const Viewport* viewport = Frm_GetViewport(Top());
  ASSERT_NE(viewport, nullptr);
  const std::string size = std::to_string(Page_ViewportWidth(viewport)) + " " +
                           std::to_string(Page_ViewportHeight(viewport));
  CheckCases({{"return D.body.clientWidth+' '+D.body.clientHeight", size.c_str()},
              {"return D.body.scrollLeft+' '+D.body.scrollTop", "0 0"}});
  CheckCases({{"window.scrollTo(0,120); return 1", "1"}});
  const std::string scrolled = std::to_string(viewport->scroll_y);
  EXPECT_NE(scrolled, "0");
  CheckCases({{"return D.body.scrollTop", scrolled.c_str()}, {"return $('box').scrollTop", "0"}});
}

// Metrics read by a script that runs while the page loads are the laid-out
// ones (the same as after the load), never 0.
TEST_F(HtmlMetrics, ReadsDuringLoadWaitForLayout) {
  const char page[] =
      "<html><body><div id=w style='padding:4px'>wide</div>"
      "<p><img id=i src=a.gif width=12 height=9><img id=j src=a.gif></p>"
      "<script>var w=document.getElementById('w'), j=document.getElementById('j');"
      "record(w.clientWidth+' '+w.offsetWidth+' '+j.width+' '+j.offsetHeight)</script>"
      "</body></html>";
  ASSERT_TRUE(StartSite({{"load.html", page}, {"a.gif", kGif}}))
      << "python3 http.server did not start";
  ASSERT_TRUE(Load("load.html"));
  ASSERT_TRUE(RunUntil([&] { return !g_records.empty() && Idle(); }));
  const std::string during = g_records[0];
  g_records.clear();
  ASSERT_TRUE(RunScript(Top(),
                        "var w=document.getElementById('w'), j=document.getElementById('j');"
                        "record(w.clientWidth+' '+w.offsetWidth+' '+j.width+' '+j.offsetHeight)",
                        1));
  EXPECT_EQ(during, g_records[0]);
  EXPECT_NE(during.substr(0, 2), "0 ") << during;
}

// A cell's colSpan and rowSpan written by a script reach its table: the
// grid is built again and the cell spans the columns.
TEST_F(HtmlMetrics, SpanWritesReachTheTable) {
  const char page[] =
      "<html><body><table id=t cellspacing=0 border=0>"
      "<tr><td id=a>a</td><td id=b>b</td></tr>"
      "<tr><td id=c style='width:60px'>c</td><td id=d style='width:70px'>d</td></tr>"
      "</table></body></html>";
  ASSERT_TRUE(StartSite({{"span.html", page}})) << "python3 http.server did not start";
  ASSERT_TRUE(Load("span.html"));
  CheckCases({{"return $('a').offsetWidth<100", "true"}});
  CheckCases({{"var a=$('a'); a.colSpan=2; return a.colSpan+' '+a.getAttribute('colspan')",
               "2 2"}});
  // The cell now spans both columns; the second cell of its row moved to
  // a third column.
  CheckCases({{"return $('a').offsetWidth>=130", "true"},
              {"return $('b').offsetLeft>=$('a').offsetWidth", "true"}});
  DomTree* dom = Html_FrameDocumentTree(Top());
  ASSERT_NE(dom, nullptr);
  RenderTree* tree = &Frm_GetViewport(Top())->tree;
  const std::vector<CellRef> cells = ElementsOfTag(dom, HTML_TAG_TD);
  ASSERT_EQ(cells.size(), 4u);
  const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(dom, cells[0]));
  CellRef cell = Box_GetRef(tree, CellRef(payload->renderRecord), ELEM_PRINCIPAL);
  for (int up = 0; up < 2 && cell != 0; ++up) cell = Coll_TreeLinks(&tree->store, cell)->parent;
  ASSERT_NE(cell, 0);
  EXPECT_EQ(Box_GetI32(tree, cell, CELL_COLUMN_SPAN), 2);
  // Spans beyond the table, none and nonsense: the table is laid out again
  // every time and the spans read back as written.
  CheckCases({{"var a=$('a'); a.colSpan=100000; a.rowSpan=7; return a.rowSpan", "7"},
              {"var a=$('a'); a.colSpan=-3; a.rowSpan='x'; return a.colSpan+' '+a.rowSpan",
               "-3 0"},
              {"$('a').colSpan=1; return 1", "1"}});
  EXPECT_EQ(Box_GetI32(tree, cell, CELL_COLUMN_SPAN), 1);
  EXPECT_EQ(Box_GetI32(tree, cell, CELL_ROW_SPAN), 1);
  CheckCases({{"return $('a').offsetWidth<100 && $('b').offsetLeft<$('c').offsetWidth+20",
               "true"}});
}

// parentElement, and offsetParent with the offsets counted from it: the
// body, a relatively or absolutely positioned ancestor, the table of a cell
// or an element in a cell; none for the body, the root and a hidden element.
TEST_F(HtmlMetrics, OffsetParentAndOffsets) {
  const char page[] =
      "<html><body style='margin:0'>"
      "<p id=top style='margin:0;padding:0'>t <span id=s0>s</span></p>"
      "<div id=rel style='position:relative;left:30px;top:20px;margin:0'>"
      "<span id=s1 style='margin-left:7px'>x</span>"
      "<div id=d1 style='margin:0 0 0 11px;height:5px'></div></div>"
      "<div id=abs style='position:absolute;left:40px;top:200px;width:100px'>"
      "<div id=d2 style='margin:0 0 0 9px;height:5px'></div>"
      "<div id=abs2 style='position:absolute;left:13px;top:17px'>a</div></div>"
      "<div id=fix style='position:fixed;left:5px;top:5px'>f</div>"
      "<table id=t cellspacing=0><tr><td id=c0>a</td><td id=c1><b id=in>b</b></td></tr></table>"
      "<div id=hid style='display:none'><span id=hs>h</span></div>"
      "</body></html>";
  ASSERT_TRUE(StartSite({{"op.html", page}})) << "python3 http.server did not start";
  ASSERT_TRUE(Load("op.html"));
  // The id of the element a script expression gives, its tag name without
  // one, "null" for none.
#define ELEMENT_ID(what) "var e=" what "; return e==null?'null':(e.id||e.tagName)"
  CheckCases({
      // parentElement follows parentNode: the html element's is the document.
      {ELEMENT_ID("$('s1').parentElement"), "rel"},
      {ELEMENT_ID("$('top').firstChild.parentElement"), "top"},
      {"return D.body.parentElement.parentElement==D", "true"},
      {"return D.parentElement==null && $('s1').parentElement==$('s1').parentNode", "true"},
      // The box that positions the element.
      {ELEMENT_ID("$('top').offsetParent"), "BODY"},
      {ELEMENT_ID("$('s0').offsetParent"), "BODY"},
      {ELEMENT_ID("$('s1').offsetParent"), "rel"},
      {ELEMENT_ID("$('d1').offsetParent"), "rel"},
      {ELEMENT_ID("$('d2').offsetParent"), "abs"},
      {ELEMENT_ID("$('abs2').offsetParent"), "abs"},
      {ELEMENT_ID("$('rel').offsetParent"), "BODY"},
      {ELEMENT_ID("$('fix').offsetParent"), "BODY"},
      {ELEMENT_ID("$('c1').offsetParent"), "t"},
      {ELEMENT_ID("$('in').offsetParent"), "c1"},
      {ELEMENT_ID("$('hid').offsetParent"), "null"},
      {ELEMENT_ID("$('hs').offsetParent"), "null"},
      {ELEMENT_ID("D.body.offsetParent"), "null"},
      {ELEMENT_ID("D.body.parentNode.offsetParent"), "null"},
      // Offsets from the positioning box, not from the page: the children of
      // the divs placed at 30 and 40 pixels count from those divs.
      {"var t=$('d1').offsetTop; return $('d1').offsetLeft>=11 && $('d1').offsetLeft<20 &&"
       " t>0 && t<40",
       "true"},
      {"return $('d2').offsetLeft>=9 && $('d2').offsetLeft<20 && $('d2').offsetTop<10", "true"},
      {"return $('abs2').offsetLeft>=13 && $('abs2').offsetLeft<30 && $('abs2').offsetTop<30",
       "true"},
      {"return $('abs').offsetLeft>=40 && $('abs').offsetTop>=200", "true"},
      {"return $('s1').offsetLeft<10 && $('s1').offsetTop==0", "true"},
      {"return $('c0').offsetLeft+' '+$('hid').offsetLeft+' '+$('hid').offsetTop", "0 0 0"},
      {"return $('c1').offsetLeft==$('c0').offsetWidth", "true"},
  });
#undef ELEMENT_ID
}

}  // namespace
