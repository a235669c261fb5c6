// The HTML methods that act on the page, called by page scripts on pages the
// program has loaded from a loopback server: focus and blur move the view's
// focus (and a focus handler cannot start a focus loop), click() delivers a
// click whose listeners and default action run, reset() and remove() change
// forms and lists, document.write writes at the parse script's place or
// into a new document, and a script element's new src runs its script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/tests/page_script_fixture.h"
#include "device/framework/controls.h"
#include "device/ui/ui.h"
#include "engine/input_translation.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "port/ui/native_control.h"

namespace {

using scriptpage::Case;
using scriptpage::ElementsOfTag;
using scriptpage::g_records;

const char* const kPrelude = scriptpage::kElementPrelude;

const char kPage[] =
    "<html><body>"
    "<form id=f action=sent method=post>"
    "<input id=t1 name=q value=start onfocus=\"record('focus t1'); $('t2').focus()\">"
    "<input id=t2 name=r onfocus=\"record('focus t2'); $('t1').focus()\">"
    "<input id=cb type=checkbox name=c checked><textarea id=ta>area</textarea>"
    "<select id=s><option>a<option>b<option>c</select>"
    "<button id=b type=button onclick=\"record('button'); this.click()\">B</button>"
    "</form>"
    "<a id=a href=next.html onclick=\"record('link'); return !window.stay\">link</a>"
    "<input id=hidden style='display:none' onfocus=\"record('focus hidden')\">"
    "<script id=sc></script>"
    "</body></html>";

const char kNext[] = "<html><body><p id=n>next</p></body></html>";

class HtmlMethods : public scriptpage::PageScriptTest {
 protected:
  ::testing::AssertionResult Open(const std::vector<std::pair<std::string, std::string>>& files,
                                  const char* page) {
    if (::testing::AssertionResult started = StartSite(files); !started) return started;
    if (!Load(page)) return ::testing::AssertionFailure() << page << " did not load";
    return ::testing::AssertionSuccess();
  }
  void OpenPage() {
    ASSERT_TRUE(StartSite(
        {{"page.html", kPage}, {"next.html", kNext}, {"ext.js", "record('external ' + typeof $)"}}))
        << "python3 http.server did not start";
    ASSERT_TRUE(Load("page.html"));
  }
  // Runs the cases as one script and compares what each recorded; the
  // events they start run after the script, so their records come later.
  void CheckCases(const std::vector<Case>& cases) { PageScriptTest::CheckCases(kPrelude, cases); }
  // What a script records, once the page is idle again.
  std::vector<std::string> Records(const std::string& script) {
    g_records.clear();
    if (!RunScript(Top(), kPrelude + std::string("\n") + script + "\nrecord('end')", 1)) return {};
    RunUntil([&] { return Idle(); });
    return g_records;
  }
  // The page record of the nth element of a tag: what the view's focus
  // names when it is on the element.
  intptr_t FocusRecordOf(int32_t tag, size_t nth) {
    DomTree* tree = Html_FrameDocumentTree(Top());
    if (tree == nullptr) return -1;
    const std::vector<CellRef> nodes = ElementsOfTag(tree, tag);
    if (nodes.size() <= nth) return -1;
    const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, nodes[nth]));
    return intptr_t(Page_ElementPageRecord(&Top()->viewport.tree, CellRef(payload->renderRecord)));
  }
  // The items the native list of the first select list shows, joined by
  // spaces.
  std::string ShownItems() {
    DomTree* tree = Html_FrameDocumentTree(Top());
    FormStore* store = Form_PageStore(&Top()->page);
    if (tree == nullptr || store == nullptr) return "<no page>";
    const std::vector<CellRef> selects = ElementsOfTag(tree, HTML_TAG_SELECT);
    const CellRef record = selects.empty() ? 0 : Form_RecordOfNode(store, selects[0]);
    HWND list =
        record != 0
            ? Port_NativeControlWindow(reinterpret_cast<void*>(Form_Control(store, record)->native))
            : nullptr;
    if (list == nullptr) return "<no list>";
    std::string shown;
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::u16string item(size_t(SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(i), 0)) + 1, u'\0');
      SendMessageW(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(item.data()));
      if (!shown.empty()) shown += ' ';
      for (char16_t c : item)
        if (c != 0) shown += char(c);
    }
    return shown;
  }
  bool FocusOn(int32_t tag, size_t nth) {
    const intptr_t record = FocusRecordOf(tag, nth);
    return record > 0 && View()->focus_frame == Top() && Top()->focused_record == record;
  }
};

// focus() gives a text field the view's focus; its focus handler's own
// focus() call is ignored (the other field's handler would call back), so
// the focus stays and each handler ran once at most. blur() drops it, and
// blur() of an element without the focus changes nothing.
TEST_F(HtmlMethods, FocusAndBlurMoveTheViewsFocusWithoutALoop) {
  OpenPage();
  EXPECT_EQ(Records("$('t1').focus()"), (std::vector<std::string>{"end", "focus t1"}));
  EXPECT_TRUE(FocusOn(HTML_TAG_INPUT, 0));
  EXPECT_EQ(Records("$('t2').blur(); $('cb').focus(); $('t1').focus()"),
            (std::vector<std::string>{"end", "focus t1"}));
  EXPECT_TRUE(FocusOn(HTML_TAG_INPUT, 0));
  EXPECT_EQ(Records("$('t1').blur()"), std::vector<std::string>{"end"});
  EXPECT_EQ(Top()->focused_record, 0);
  // An element without a box takes nothing.
  EXPECT_EQ(Records("$('hidden').focus()"), std::vector<std::string>{"end"});
  EXPECT_EQ(Top()->focused_record, 0);
  // A select list, a text area and a link take the focus too.
  const struct {
    const char* script;
    int32_t tag;
  } kTakers[] = {{"$('s').focus()", HTML_TAG_SELECT},
                 {"$('ta').focus()", HTML_TAG_TEXTAREA},
                 {"$('a').focus()", HTML_TAG_A}};
  for (const auto& taker : kTakers) {
    Records(taker.script);
    EXPECT_TRUE(FocusOn(taker.tag, 0)) << taker.script;
  }
}

// click() runs the element's click listeners once (a listener's own click()
// is ignored) and then its default action: a link navigates unless its
// listener cancels the click.
TEST_F(HtmlMethods, ClickDeliversAClickWithItsDefaultAction) {
  OpenPage();
  EXPECT_EQ(Records("$('b').click()"), (std::vector<std::string>{"end", "button"}));
  // A check box's click toggles it.
  Records("$('cb').click()");
  CheckCases({{"return $('cb').checked", "false"}});
  EXPECT_EQ(Records("window.stay=true; $('a').click()"), (std::vector<std::string>{"end", "link"}));
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(std::string(Str_AtomText(Frm_GetDocumentUrl(Top()))), Url("page.html"));
  EXPECT_EQ(Records("window.stay=false; $('a').click()"),
            (std::vector<std::string>{"end", "link"}));
  EXPECT_TRUE(RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && Url("next.html") == Str_AtomText(shown) &&
           Html_FrameDocumentBuilt(Top()) && Idle();
  }));
}

// Form and list methods, and what their calls answer.
TEST_F(HtmlMethods, FormsAndListsChange) {
  OpenPage();
  CheckCases({
      // reset() brings back the page's values.
      {"var t=$('t1'), c=$('cb'); t.value='typed'; c.checked=false; var r=$('f').reset(); "
       "return r+' '+t.value+' '+c.checked",
       "undefined start true"},
      {"var a=$('ta'); a.value='changed'; $('f').reset(); return a.value", "area"},
      // select() leaves the text as it is.
      {"var t=$('t1'); return t.select()+' '+t.value+' '+$('ta').select()",
       "undefined start undefined"},
      // remove(1) takes the second option out of the list and the document.
      {"var s=$('s'); var r=s.remove(1); return r+' '+s.length+' '+s.options.item(1).text+' '+"
       "D.getElementsByTagName('option').length",
       "undefined 2 c 2"},
      // An index that names no option, or no number, does nothing.
      {"var s=$('s'); s.remove(7); s.remove(-1); s.remove('x'); return s.length", "2"},
      {"return $('s').selectedIndex", "0"},
      {"var s=$('s'); s.remove('1 '); s.selectedIndex=0; return s.length+' '+s.value", "1 a"},
      {"return $('s').selectedIndex", "0"},
      // The methods exist only on their classes.
      {"return typeof $('f').submit+' '+typeof $('t1').submit+' '+typeof D.write+' '+"
       "typeof $('t1').remove+' '+typeof $('f').focus",
       "function undefined function undefined undefined"},
      {"return D.write()+' '+D.writeln()", "undefined undefined"},
  });
  // The list shows what is left.
  EXPECT_EQ(ShownItems(), "a");
}

// A control a script disables takes no focus and no typing: its page
// record is skipped by focus moves and page events, and its native window
// is disabled; enabled again, both come back. select() gives a text
// control the view's focus, where the user types.
TEST_F(HtmlMethods, DisablingAndSelectingReachThePage) {
  OpenPage();
  FormStore* store = Form_PageStore(&Top()->page);
  DomTree* tree = Html_FrameDocumentTree(Top());
  ASSERT_NE(store, nullptr);
  ASSERT_NE(tree, nullptr);
  const std::vector<CellRef> inputs = ElementsOfTag(tree, HTML_TAG_INPUT);
  ASSERT_GE(inputs.size(), 2u);
  const CellRef control = Form_RecordOfNode(store, inputs[1]);
  ASSERT_NE(control, 0u);
  HWND window =
      Port_NativeControlWindow(reinterpret_cast<void*>(Form_Control(store, control)->native));
  ASSERT_NE(window, nullptr);
  const auto record = CellRef(FocusRecordOf(HTML_TAG_INPUT, 1));
  ASSERT_GT(record, 0u);
  const struct {
    const char* script;
    bool disabled;
  } kSwitches[] = {{"$('t2').disabled=true", true}, {"$('t2').disabled=false", false}};
  for (const auto& s : kSwitches) {
    SCOPED_TRACE(s.script);
    Records(s.script);
    EXPECT_EQ((Page_ElementAt(&Top()->page, record)->flags & PEL_SKIP_TAB) != 0, s.disabled);
    EXPECT_EQ(IsWindowEnabled(window) == 0, s.disabled);
  }
  Records("$('ta').select()");
  EXPECT_TRUE(FocusOn(HTML_TAG_TEXTAREA, 0));
  // Neither a control the page does not show nor a disabled one takes it.
  for (const char* script :
       {"$('hidden').select()", "var t=$('t2'); t.disabled=true; t.select()"}) {
    Records(script);
    EXPECT_TRUE(FocusOn(HTML_TAG_TEXTAREA, 0)) << script;
  }
}

// A new text of an option replaces its content and what its list shows,
// at its place, the choice kept.
TEST_F(HtmlMethods, OptionTextWritesReachTheList) {
  OpenPage();
  EXPECT_EQ(ShownItems(), "a b c");
  CheckCases({
      {"var s=$('s'), o=s.options.item(1); s.selectedIndex=1; o.text='  bee '; "
       "return o.text+'|'+s.selectedIndex+' '+o.childNodes.length+' '+s.value",
       "  bee |1 1 bee"},
      {"var o=$('s').options.item(2); o.text='<i>x</i>'; return o.firstChild.data+' '+"
       "o.getElementsByTagName('i').length",
       "<i>x</i> 0"},
  });
  EXPECT_EQ(ShownItems(), "a bee <i>x</i>");
}

// document.write from a script the parser runs puts the text at the
// script's place; writeln ends its text with a line break; open and close
// leave the document being parsed as it is.
TEST_F(HtmlMethods, WriteDuringLoadInsertsAtTheScriptsPlace) {
  const char page[] =
      "<html><body><p id=before>b</p>"
      "<script>document.write('<p id=w>wr' + 'itten</p>')</script>"
      "<pre id=pre><script>document.writeln('a'); document.write('b')</script></pre>"
      "<script>document.open(); document.write('<p id=o>opened</p>'); document.close()</script>"
      "<p id=after>a</p></body></html>";
  ASSERT_TRUE(Open({{"write.html", page}}, "write.html")) << "the page did not load";
  CheckCases({
      {"var w=$('w'); return w.tagName+' '+w.innerHTML", "P written"},
      {"var w=$('w'); return w.previousSibling.tagName+' "
       "'+(w.previousSibling.previousSibling===$('before'))+"
       "' '+$('o').previousSibling.previousSibling.id",
       "SCRIPT true pre"},
      {"var p=$('pre'); return p.lastChild.data+' '+p.childNodes.length", "a\nb 2"},
      // open() and close() from the parse change nothing: the text goes in.
      {"return $('o').innerHTML+' '+$('before').id+' '+$('after').previousSibling.id+' '+"
       "$('o').previousSibling.tagName",
       "opened before o SCRIPT"},
  });
}

// After the load, open, write and close make the written text the page.
TEST_F(HtmlMethods, WriteAfterLoadReplacesTheDocument) {
  OpenPage();
  const char script[] =
      "document.open(); document.write('<html><body><p id=new>fre'); "
      "document.writeln('sh</p>'); document.write('<script>record(\"inner \"+"
      "document.getElementById(\"new\").innerHTML)</scr'+'ipt></body></html>'); "
      "document.close()";
  g_records.clear();
  ASSERT_TRUE(Bind_QueueScriptTask(&Top()->page, script, int32_t(sizeof script - 1), 1, nullptr,
                                   nullptr) == 1);
  Eng_WakeHost(GetEngine());
  ASSERT_TRUE(RunUntil([&] { return !g_records.empty() && Idle(); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"inner fresh"});
  CheckCases({{"return D.getElementsByTagName('input').length+' '+$('new').innerHTML", "0 fresh"}});
}

// A new src of a script element in the document loads and runs that
// script; one outside the document only keeps the URL.
TEST_F(HtmlMethods, ScriptSourceWriteRunsTheScript) {
  OpenPage();
  EXPECT_EQ(Records("var e=D.createElement('script'); e.src='ext.js'; "
                    "record(e.src.substring(e.src.length-7))"),
            (std::vector<std::string>{"/ext.js", "end"}));
  g_records.clear();
  ASSERT_TRUE(RunScript(Top(), std::string(kPrelude) + "\n$('sc').src='ext.js'", 1));
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"external function"});
  CheckCases({{"var s=$('sc').src; return s.substring(s.length-7)", "/ext.js"}});
}

}  // namespace
