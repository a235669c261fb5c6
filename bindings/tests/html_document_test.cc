// The document's values and objects and the style objects of elements as
// page scripts use them on pages the program has loaded from a loopback
// server: style and currentStyle (a write restyles and repaints the
// element), and the document's members that reach the browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/tests/page_script_fixture.h"
#include "device/ui/driver.h"

namespace {

using scriptpage::Case;
using scriptpage::CasesScript;
using scriptpage::g_records;

const char kPrelude[] = "var D=document; function $(id){return D.getElementById(id)}";

const char kPage[] =
    "<html><head><title>Document</title>"
    "<style>#sheet { color: green; padding: 2px }</style></head><body>"
    "<p id=plain>plain</p>"
    "<p id=pair style='margin: 1px 2px; color: blue'>pair</p>"
    "<div id=same style='margin: 7px'>same</div>"
    "<div id=sheet>sheet</div>"
    "<div id=hidden style='display: none'><span id=inside>inside</span></div>"
    "<div id=floated style='float: left'>floated</div>"
    "<p id=paint style='font-size: 40px'>MMMMMM</p>"
    "</body></html>";

class HtmlDocument : public scriptpage::PageScriptTest {
 protected:
  void Open(const std::vector<std::pair<std::string, std::string>>& files,
            const std::string& first) {
    if (!StartSite(files)) GTEST_SKIP() << "python3 http.server did not start";
    ASSERT_TRUE(Load(first));
  }
  void CheckCases(const std::vector<Case>& cases) {
    g_records.clear();
    ASSERT_TRUE(RunScript(Top(), CasesScript(kPrelude, cases), cases.size()))
        << g_records.size() << " of " << cases.size() << " cases ran";
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(g_records[i], cases[i].expected) << cases[i].body;
  }
  // The pixels of the screen whose colour is mostly red.
  int RedPixels() const {
    int red = 0;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        const COLORREF c = Drv_Pixel(x, y);
        const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
        red += r > 160 && g < 90 && b < 90 ? 1 : 0;
      }
    return red;
  }
};

const std::vector<Case> kStyles = {
    // The inline style, one object per element and kind.
    {"return $('plain').style.color", ""},
    {"return $('pair').style.color+' '+$('pair').style.margin", "#0000ff 1px 2px"},
    {"return $('pair').style===$('pair').style", "true"},
    {"return $('pair').style===$('pair').currentStyle", "false"},
    {"return String($('pair').style)+' '+String($('pair').currentStyle)",
     "[object CSS2Properties] [object CurrentStyle]"},
    {"return $('sheet').style.color", ""},  // a sheet is not inline style
    {"return $('floated').style.cssFloat+' '+$('floated').style.styleFloat", "left left"},
    {"return $('pair').style.azimuth+'|'+$('pair').currentStyle.azimuth", "|undefined"},
    // The computed style: shorthands of four sides as written.
    {"return $('pair').currentStyle.margin+'/'+/^[0-9]+px$/.test($('same').currentStyle.margin)",
     "1px 2px/true"},
    {"return $('sheet').currentStyle.color+' '+$('sheet').currentStyle.padding", "#008000 2px"},
    // No box: every member is undefined, also below the element.
    {"return $('hidden').currentStyle.display+' '+$('inside').currentStyle.color",
     "undefined undefined"},
    {"return $('hidden').style.display", "none"},
    // The objects themselves cannot be replaced.
    {"var p=$('pair'), s=p.style; p.style='color: red'; p.currentStyle=null; "
     "return (p.style===s)+' '+String(p.currentStyle)",
     "true [object CurrentStyle]"},
    // A write sets the inline style, which the computed style follows.
    {"var p=$('plain'); p.style.color='red'; return p.style.color+' '+"
     "(p.outerHTML.indexOf('color: #ff0000')>0)",
     "#ff0000 true"},
    {"return $('plain').currentStyle.color", "#ff0000"},
    {"var p=$('plain'); p.currentStyle.color='blue'; return p.style.color", "#0000ff"},
    {"var p=$('plain'); p.style.color=''; return p.style.color+'|'+p.outerHTML.indexOf('color')",
     "|-1"},
};

TEST_F(HtmlDocument, StyleAndCurrentStyleOfElements) {
  Open({{"page.html", kPage}}, "page.html");
  CheckCases(kStyles);
}

// A colour written through the style repaints the element in it.
TEST_F(HtmlDocument, AStyleWritePaintsTheElement) {
  Open({{"page.html", kPage}}, "page.html");
  RepaintAll();
  EXPECT_EQ(RedPixels(), 0);
  CheckCases({{"$('paint').style.color='red'; return 1", "1"}});
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  Drv_RunUntilIdle();
  EXPECT_GT(RedPixels(), 100);
  CheckCases({{"return $('paint').currentStyle.color", "#ff0000"}});
}

}  // namespace
