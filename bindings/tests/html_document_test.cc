// The document's values and objects and the style objects of elements as
// page scripts use them on pages the program has loaded from a loopback
// server: style and currentStyle (a write restyles and repaints the
// element), the document's objects, address, size and colours, the address
// parts of links, a form's action and method, and window.home().
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bindings/script_host.h"
#include "bindings/tests/page_script_fixture.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/settings.h"
#include "engine/views.h"

namespace {

using scriptpage::Case;
using scriptpage::g_records;

const char* const kPrelude = scriptpage::kElementPrelude;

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
    ASSERT_TRUE(StartSite(files)) << "python3 http.server did not start";
    ASSERT_TRUE(Load(first));
  }
  void CheckCases(const std::vector<Case>& cases) { PageScriptTest::CheckCases(kPrelude, cases); }
  // The address the top frame shows, "" for none.
  std::string Shown() {
    StrAtom url = Frm_GetDocumentUrl(Top());
    return url != nullptr ? Str_AtomText(url) : "";
  }
  // Runs a script that leaves the page and waits until `path` has loaded.
  bool Leave(const std::string& script, const std::string& path) {
    if (Bind_QueueScriptTask(&Top()->page, script.data(), int32_t(script.size()), 1, nullptr,
                             nullptr) != 1)
      return false;
    Eng_WakeHost(GetEngine());
    const std::string url = Url(path);
    return RunUntil([&] {
      return Shown() == url && Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) &&
             Idle();
    });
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
    // A shorthand writes the properties it stands for.
    {"var p=$('plain'); p.style.margin='3px 4px'; return p.style.margin+' '+p.style.marginLeft",
     "3px 4px 4px"},
    {"var p=$('plain'); p.style.marginLeft=''; return p.style.marginLeft+'|'+p.style.marginTop",
     "|3px"},
};

TEST_F(HtmlDocument, StyleAndCurrentStyleOfElements) {
  Open({{"page.html", kPage}}, "page.html");
  CheckCases(kStyles);
  // An element outside the document has no box; one hidden by a write loses
  // its box once the page has rebuilt it.
  CheckCases({{"var d=D.createElement('div'); return '['+d.style.color+'] '+d.currentStyle.color",
               "[] undefined"},
              {"$('same').style.display='none'; return 1", "1"}});
  CheckCases(
      {{"var s=$('same'); return s.currentStyle.margin+' '+s.style.display", "undefined none"}});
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

// The body's colour written through the document repaints its text.
TEST_F(HtmlDocument, AForegroundColourWritePaintsTheBody) {
  const char page[] = "<html><body><p style='font-size: 40px'>MMMMMM</p></body></html>";
  Open({{"page.html", page}}, "page.html");
  RepaintAll();
  EXPECT_EQ(RedPixels(), 0);
  CheckCases({{"D.fgColor='red'; return D.fgColor", "#FF0000"}});
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  Drv_RunUntilIdle();
  EXPECT_GT(RedPixels(), 100);
}

const char kDocPage[] =
    "<html><head><title>Doc</title><style>p { color: green }</style>"
    "<style media=print>p { color: gray }</style></head>"
    "<body link=#0000aa alink=#aa0000 vlink=#00aa00 style='color: #123456'>"
    "<p><a id=a1 href='dir/x.html?q=1#frag'>link</a><a id=a2 name=n>no address</a>"
    "<a id=a3 href='mailto:me@example.org'>mail</a>"
    "<map name=m><area id=ar1 href='y.html#h'></map>"
    "<form id=f action=go.html method=post target=_self><input name=q></form>"
    "<form id=g></form>"
    "<object id=o1 data=movie.swf></object><script id=s1>var x = 1</script>"
    "<table id=t width=100%><tr><td>c</td></tr></table>"
    "<select id=sel><option>one</option></select></p>"
    "</body></html>";

const std::vector<Case> kDocumentObjects = {
    // The window's objects, the same ones.
    {"return D.location===location && D.location===window.location", "true"},
    {"return D.location.href===D.URL", "true"},
    {"return D.plugins===navigator.plugins && D.plugins.length===navigator.plugins.length", "true"},
    {"D.plugins=null; return String(D.plugins)", "[object PluginArray]"},
    // The style sheets item reaches: the screen sheet only.
    {"var l=D.styleSheets; return l.length+' '+(l.item(l.length-1)!==null)+' '+l.item(l.length)",
     "1 true null"},
    {"return D.styleSheets===D.styleSheets && String(D.styleSheets)==='[object StyleSheetList]'",
     "true"},
    {"D.styleSheets=null; return D.styleSheets.length", "1"},
};

TEST_F(HtmlDocument, ObjectsOfTheDocument) {
  Open({{"doc.html", kDocPage}}, "doc.html");
  CheckCases(kDocumentObjects);
}

const std::vector<Case> kDocumentValues = {
    // The address, its host, and no referrer while the view keeps it.
    {"var u=D.URL; return u.substring(0,17)+' '+u.substring(u.length-9)",
     "http://127.0.0.1: /doc.html"},
    {"return D.domain", "127.0.0.1"},
    {"return '['+D.referrer+']'", "[]"},
    {"D.URL='x'; D.domain='x'; D.referrer='x'; return D.domain+' '+D.referrer.length",
     "127.0.0.1 0"},
    // The laid-out document's size; writes change nothing.
    {"return D.width>0 && D.height>0 && typeof D.width==='number'", "true"},
    {"var w=D.width; D.width=w+100; D.height=1; return D.width===w && D.height>1", "true"},
    // The other classes keep their own width, data and text.
    {"return $('t').width+' '+D.createTextNode('ab').data+' '+$('sel').options.item(0).text",
     "100% ab one"},
    // The body's colour and its link colours.
    {"return D.fgColor+' '+D.body.text", "#123456 #123456"},
    {"return D.linkColor+' '+D.alinkColor+' '+D.vlinkColor", "#0000aa #aa0000 #00aa00"},
    {"return D.body.link+' '+D.body.aLink+' '+D.body.vLink", "#0000aa #aa0000 #00aa00"},
    {"D.body.vLink='#00ff00'; D.linkColor='blue'; return D.vlinkColor+' '+D.body.link",
     "#00ff00 blue"},
    {"D.fgColor='red'; return D.fgColor+' '+D.body.text", "#FF0000 #FF0000"},
    {"D.body.text='#0f0'; return D.fgColor", "#00FF00"},
    {"D.fgColor='nonsense'; D.fgColor='#12'; return D.fgColor", "#00FF00"},
    // Scripts: event is empty and stays so.
    {"var s=$('s1'); s.event='x'; return '['+s.event+']'", "[]"},
    // An object's data cannot be written.
    {"var o=$('o1'); o.data='other.swf'; return o.data", "movie.swf"},
};

TEST_F(HtmlDocument, ValuesOfTheDocument) {
  Open({{"doc.html", kDocPage}}, "doc.html");
  CheckCases(kDocumentValues);
}

const std::vector<Case> kLinksAndForms = {
    // The parts of a link's resolved address.
    {"var a=$('a1'); return a.protocol+' '+a.hostname+' '+a.pathname+' '+a.search+' '+a.hash",
     "http: 127.0.0.1 /dir/x.html ?q=1 #frag"},
    {"var a=$('a1'); return (a.port===location.port)+' '+(a.host===location.host)", "true true"},
    {"return $('ar1').hash+' '+$('ar1').pathname", "#h /y.html"},
    // A write rebuilds the address and sets it as the href attribute.
    {"var a=$('a1'); a.search='?z=2'; var h=a.href; return h.substring(h.indexOf('/dir'))",
     "/dir/x.html?z=2#frag"},
    {"var a=$('a1'); a.hash='#top'; a.pathname='/p.html'; var h=a.getAttribute('href'); "
     "return h.substring(h.indexOf('/p.html'))",
     "/p.html?z=2#top"},
    {"var a=$('ar1'); a.search='?s'; var h=a.href; return h.substring(h.indexOf('/y.html'))",
     "/y.html?s#h"},
    {"var a=$('a3'); return a.protocol+' ['+a.hostname+'] '+a.pathname",
     "mailto: [] me@example.org"},
    // A new protocol is the scheme up to its ":"; one that is no scheme
    // leaves the address alone.
    {"var a=$('a3'); a.protocol='//'; var h=a.getAttribute('href'); a.protocol='news://x';"
     " return h+' '+a.getAttribute('href')",
     "mailto:me@example.org news:me@example.org"},
    // A link without an address keeps none.
    {"var a=$('a2'); a.hash='#x'; return '['+a.getAttribute('href')+']'", "[]"},
    // A form's action, method and target through its record.
    {"var f=$('f'); return f.action.substring(f.action.length-7)+' '+f.method+' '+f.target",
     "go.html post _self"},
    {"var f=$('f'); f.method='get'; f.action='to.html'; return f.action+' '+f.method",
     "to.html get"},
    {"var g=$('g'); return '['+g.action+']['+g.method+']'", "[][]"},
};

TEST_F(HtmlDocument, LinkPartsAndFormRecords) {
  Open({{"doc.html", kDocPage}}, "doc.html");
  CheckCases(kLinksAndForms);
}

// The colours read undefined while the parser has not reached the body, and
// when the body has no box.
TEST_F(HtmlDocument, BodyValuesWaitForTheBody) {
  const char page[] =
      "<html><head><script>"
      "record(String(document.fgColor)+' '+document.linkColor+' '+document.vlinkColor)"
      "</script></head><body link=red style='color: blue'><p>p</p><script>"
      "record(document.fgColor+' '+document.linkColor+' '+document.body.link)"
      "</script></body></html>";
  const char hidden[] = "<html><body link=red style='display: none'><p>p</p></body></html>";
  ASSERT_TRUE(StartSite({{"early.html", page}, {"hidden.html", hidden}}))
      << "python3 http.server did not start";
  ASSERT_TRUE(Load("early.html"));
  ASSERT_TRUE(RunUntil([&] { return g_records.size() >= 2 && Idle(); }));
  EXPECT_EQ(g_records[0], "undefined undefined undefined");
  EXPECT_EQ(g_records[1], "#0000FF red red");
  ASSERT_TRUE(Load("hidden.html"));
  CheckCases(
      {{"D.fgColor='red'; D.linkColor='blue'; D.body.link='blue'; "
        "return D.fgColor+' '+D.linkColor+' '+D.body.link+' '+"
        "D.body.outerHTML.toLowerCase().indexOf('blue')",
        "undefined undefined undefined -1"}});
}

// Writing document.location navigates the window; the referrer shows once
// the view lets scripts see it.
TEST_F(HtmlDocument, LocationNavigatesAndReferrerFollowsTheView) {
  const char one[] = "<html><body><p>one</p></body></html>";
  const char two[] = "<html><body><p>two</p></body></html>";
  Open({{"one.html", one}, {"two.html", two}, {"three.html", two}}, "one.html");
  // A page opened by address has no referrer to show.
  View()->display.flags_b |= 0x400;
  CheckCases({{"return '['+D.referrer+']'", "[]"}});
  View()->display.flags_b &= ~0x400u;
  ASSERT_TRUE(Leave("document.location = 'two.html'", "two.html"));
  CheckCases({{"return '['+D.referrer+']'", "[]"}});
  View()->display.flags_b |= 0x400;
  CheckCases({{"return D.referrer.substring(D.referrer.length-9)", "/one.html"}});
  ASSERT_TRUE(Leave("document.location.href = 'three.html'", "three.html"));
  CheckCases({{"return D.referrer.substring(D.referrer.length-9)", "/two.html"}});
  View()->display.flags_b &= ~0x400u;
  // The address with the fragment the load carried.
  ASSERT_TRUE(Leave("document.location = 'one.html#part'", "one.html"));
  CheckCases({{"var u=D.URL; return u.substring(u.length-14)+' '+(u===location.href)",
               "/one.html#part true"}});
}

// A host's referrer hook has the last word on document.referrer, whatever
// the view's flag: it replaces the text, empties it, leaves it to the view
// or makes it undefined.
int32_t g_referrer_said = 0;
const char* g_referrer_text = nullptr;
std::string g_referrer_seen;
int32_t ReferrerHook(ScriptContext*, FrameRecord*, StrAtom referrer, StrAtom* out) {
  g_referrer_seen = referrer != nullptr ? Str_AtomText(referrer) : "(none)";
  if (g_referrer_text != nullptr) *out = Str_AtomFromCStr(g_referrer_text);
  return g_referrer_said;
}
// A host's member hook answers members nothing else has.
int32_t g_member_said = 0;
int32_t MemberHook(ScriptContext*, JsObject, StrAtom name, JsValue* result) {
  if (std::strcmp(Str_AtomText(name), "hostSays") != 0) return -5;
  *result = Js_Int(42);
  return g_member_said;
}

TEST_F(HtmlDocument, HostHooksAnswerReferrerAndUnknownMembers) {
  const char one[] = "<html><body><p>one</p></body></html>";
  Open({{"one.html", one}, {"two.html", one}}, "one.html");
  ASSERT_TRUE(Leave("document.location = 'two.html'", "two.html"));
  CheckCases({{"return typeof D.hostSays", "undefined"}});  // the page's scripts are set up
  PageScriptEnv* env = Bind_PageEnv(&Top()->page);
  ASSERT_NE(env, nullptr);
  ScriptHost* host = env->host;
  host->referrer_hook = ReferrerHook;
  host->fallback_member = MemberHook;
  View()->display.flags_b &= ~0x400u;
  struct HookCase {
    int32_t said;
    const char* text;
    uint32_t view_flag;
    const char* referrer;  // what the script reads
  };
  const HookCase cases[] = {
      {0, "http://elsewhere.example/", 0, "http://elsewhere.example/"},
      {0, nullptr, 0, "/one.html"},  // the loader's, though the view hides it
      {-5, "ignored", 0x400, ""},
      {-2, nullptr, 0, ""},
      {-2, nullptr, 0x400, "/one.html"},
      {-1, nullptr, 0x400, "undefined"},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.said);
    g_referrer_said = c.said;
    g_referrer_text = c.text;
    View()->display.flags_b = (View()->display.flags_b & ~0x400u) | c.view_flag;
    const std::string body = "var r = D.referrer; return r === undefined ? 'undefined' : "
                             "r.substring(r.length - " +
                             std::to_string(std::strlen(c.referrer)) + ")";
    CheckCases({{body.c_str(), c.referrer}});
    EXPECT_EQ(g_referrer_seen.substr(g_referrer_seen.size() - 9), "/one.html");
  }
  host->referrer_hook = nullptr;
  View()->display.flags_b &= ~0x400u;

  g_member_said = 0;
  CheckCases({{"return D.hostSays + ' ' + D.body.hostSays + ' ' + typeof D.nothingHere",
               "42 42 undefined"}});
  g_member_said = -2;
  CheckCases({{"return D.hostSays", "42"}});
  g_member_said = -5;  // goes on: nothing has it
  CheckCases({{"return typeof D.hostSays", "undefined"}});
  host->fallback_member = nullptr;
  CheckCases({{"return typeof D.hostSays", "undefined"}});
}

// An event's timeStamp is the clock's milliseconds since 1970, and NaN in
// the integer-only profile.
TEST_F(HtmlDocument, EventTimeStampFollowsTheProfile) {
  const char one[] = "<html><body><p>one</p></body></html>";
  Open({{"one.html", one}}, "one.html");
  const char* const stamp =
      "var e = D.createEvent('MouseEvents'); e.initEvent('click', true, true); "
      "return typeof e.timeStamp + ' ' + (e.timeStamp > 1.5e12) + ' ' + isNaN(e.timeStamp)";
  CheckCases({{stamp, "number true false"}});
  PageScriptEnv* env = Bind_PageEnv(&Top()->page);
  ASSERT_NE(env, nullptr);
  const uint32_t old = Js_SetEnvironmentFlags(env->script_env, JS_ENV_INTEGER_ONLY);
  CheckCases({{stamp, "number false true"}});
  env->script_env->flags = old;
}

// window.home() loads the start page the host configured.
TEST_F(HtmlDocument, HomeLoadsTheStartPage) {
  const char page[] = "<html><body><p>page</p></body></html>";
  Open({{"page.html", page}, {"home.html", page}}, "page.html");
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  ASSERT_EQ(Eng_SetSettingAtom(&settings, ENG_SET_SCRIPT_ATOM, Url("home.html").c_str()), 1);
  Eng_ApplySettings(GetEngine(), &settings, 0);
  Eng_FreeSettings(&settings);
  ASSERT_TRUE(Leave("home()", "home.html"));
  // Without a start page nothing is loaded.
  Eng_InitSettings(&settings, 0);
  ASSERT_EQ(Eng_SetSettingAtom(&settings, ENG_SET_SCRIPT_ATOM, ""), 1);
  Eng_ApplySettings(GetEngine(), &settings, 0);
  Eng_FreeSettings(&settings);
  CheckCases({{"return String(home())", "undefined"}});
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(Shown(), Url("home.html"));
}

}  // namespace
