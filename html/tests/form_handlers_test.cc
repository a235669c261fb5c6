// The form element handlers on a frame of the headless screen: documents
// are loaded from memory through the whole page pipeline (parse, box
// build, formatting, paint), and the page's form store, the control boxes
// and the native controls are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/charset.h"
#include "engine/input_translation.h"
#include "engine/navigation.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/tests/headless_view.h"
#include "html/form_handlers.h"
#include "html/forms/form_page.h"
#include "html/forms/tests/form_fixture.h"
#include "html/frame_documents.h"
#include "html/html_engine.h"
#include "html/tests/page_hooks.h"
#include "html/tests/page_view_fixture.h"
#include "markup/html_dom.h"
#include "markup/render/render_tree.h"
#include "markup/vocabulary.h"
#include "net/post_body.h"
#include "style/images/images.h"
#include "style/layout/box_page_services.h"
#include "style/layout/box_removal.h"
#include "style/layout/box_services.h"
#include "style/layout/document_text.h"
#include "style/layout/form_controls.h"
#include "style/layout/layout_install.h"
#include "style/paint/paint.h"

namespace {

class FormHandlersTest : public HtmlPageViewTest {
 protected:
  // Loads the document as the frame's and runs service passes until it is built.
  void Load(const std::string& html, int32_t charset = CS_UTF8) {
    ASSERT_EQ(LoadPage(html, charset), 1);
    store_ = Form_PageStore(&frame_->page);
    ASSERT_NE(store_, nullptr);
  }
  RenderTree* Tree() { return &Frm_GetViewport(frame_)->tree; }
  // The forms in creation order (the default form first).
  std::vector<CellRef> Forms() {
    std::vector<CellRef> out;
    for (CellRef f = Coll_TreeLinks(store_->tree, store_->root)->first_child; f != 0;
         f = Coll_TreeLinks(store_->tree, f)->next)
      out.push_back(f);
    return out;
  }
  // The control of a name (any form), 0 none.
  CellRef Control(const std::string& name) {
    for (CellRef f : Forms())
      for (CellRef c = Form_NextControl(store_, 0, f); c; c = Form_NextControl(store_, c, f))
        if (BufString(Form_Control(store_, c)->name) == name) return c;
    return 0;
  }
  FormControlRecord* R(const std::string& name) {
    const CellRef c = Control(name);
    EXPECT_NE(c, 0u) << name;
    return c ? Form_Control(store_, c) : nullptr;
  }
  // The form-control box of a control, 0 none.
  CellRef Box(CellRef control) {
    const CellRef element = Form_ElementOfControl(store_, control);
    if (!element) return 0;
    const CellRef mark = Box_GetRef(Tree(), element, ELEM_PRINCIPAL);
    if (!mark || Box_Kind(Tree(), mark) != BOX_KIND_FLOW) return 0;
    return Box_GetRef(Tree(), mark, FLOW_SHOWN);
  }

  // The page record of the named control's element (0 none).
  CellRef PageRecordOf(const std::string& name) {
    const CellRef c = Control(name);
    return c ? Page_ElementPageRecord(Tree(), Form_ElementOfControl(store_, c)) : 0;
  }

  FormStore* store_ = nullptr;
};

TEST_F(FormHandlersTest, FormMethodsEncodingsAndCharsets) {
  struct Case {
    const char* attributes;
    uint16_t method, encoding;
  } cases[] = {
      {"method=get enctype='multipart/form-data'", FORM_METHOD_GET, FORM_ENC_URLENCODED},
      {"method=POST enctype='text/plain'", FORM_METHOD_POST, FORM_ENC_TEXT_PLAIN},
      {"method=post enctype='multipart/form-data'", FORM_METHOD_POST, FORM_ENC_MULTIPART},
      {"method=post enctype=other", FORM_METHOD_POST, FORM_ENC_URLENCODED},
      {"method=put", FORM_METHOD_GET, FORM_ENC_URLENCODED},
      {"", FORM_METHOD_GET, FORM_ENC_URLENCODED},
  };
  std::string html = "<html><body>";
  for (const Case& c : cases) html += std::string("<form ") + c.attributes + "></form>";
  Load(html + "<form accept-charset='ISO-8859-1 UTF-8' action='go?a=1' target=side name=f1 "
              "id=i1></form></body></html>");
  const std::vector<CellRef> forms = Forms();
  ASSERT_EQ(forms.size(), std::size(cases) + 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const FormRecord* f = Form_Form(store_, forms[i + 1]);
    EXPECT_EQ(f->method, cases[i].method) << cases[i].attributes;
    EXPECT_EQ(f->encoding, cases[i].encoding) << cases[i].attributes;
    EXPECT_EQ(f->charset, CS_UTF8) << cases[i].attributes;
  }
  const FormRecord* last = Form_Form(store_, forms.back());
  EXPECT_EQ(last->charset, CS_UTF8);  // the page's charset is among the accepted ones
  EXPECT_STREQ(Str_AtomText(last->action), "http://127.0.0.1/go?a=1");
  EXPECT_STREQ(Str_AtomText(last->target), "side");
  EXPECT_EQ(BufString(last->name), "f1");
  EXPECT_EQ(BufString(last->id), "i1");
  EXPECT_EQ(Str_AtomLength(Form_Form(store_, forms[1])->action), 0);  // no action: the document
  EXPECT_EQ(Form_Form(store_, forms[1])->target, nullptr);  // no BASE target here
}

// A form without a target of its own takes the last BASE target of the
// document; an empty target attribute is its own (none).
TEST_F(FormHandlersTest, FormsWithoutATargetTakeTheBaseTarget) {
  Load("<html><head><base target=first><base href='http://127.0.0.1/'><base target=main>"
       "</head><body><form name=a></form><form name=b target=side></form>"
       "<form name=c target=''></form></body></html>");
  const std::vector<CellRef> forms = Forms();
  ASSERT_EQ(forms.size(), 4u);
  EXPECT_STREQ(Str_AtomText(Form_Form(store_, forms[1])->target), "main");
  EXPECT_STREQ(Str_AtomText(Form_Form(store_, forms[2])->target), "side");
  EXPECT_EQ(Form_Form(store_, forms[3])->target, nullptr);
}

TEST(FormHandlerCharsets, AcceptCharsetChoosesThePagesOwnThenTheFirstKnown) {
  const CharsetInfo* latin1 = Cs_FindCharset("ISO-8859-1", 10);
  const CharsetInfo* cp1252 = Cs_FindCharset("windows-1252", 12);
  ASSERT_NE(latin1, nullptr);
  ASSERT_NE(cp1252, nullptr);
  struct Case {
    const char* list;
    int32_t page, want;
  } cases[] = {
      {"ISO-8859-1 UTF-8", CS_UTF8, CS_UTF8},
      {"ISO-8859-1 UTF-8", cp1252->id, latin1->id},
      {"ISO-8859-1,UTF-8", CS_UTF8, CS_UTF8},
      {"bogus, nothing", cp1252->id, cp1252->id},
      {"", CS_UTF8, CS_UTF8},
      {"  , UTF-8 ", cp1252->id, CS_UTF8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Html_AcceptCharset(c.list, int32_t(std::strlen(c.list)), c.page), c.want) << c.list;
  EXPECT_EQ(Html_AcceptCharset(nullptr, 0, CS_UTF8), CS_UTF8);
}

TEST_F(FormHandlersTest, InputDescriptionsAndFormAssociation) {
  Load("<html><body>"
       "<form action=a><input name=t size=5 maxlength=8 value='ab'>"
       "<input type=checkbox name=c size=10 checked>"
       "<input type=file name=f value='/etc/passwd'>"
       "<input type=hidden name=h>"
       "<input type=password name=p>"
       "<input type=radio name=r value=1 checked><input type=radio name=R value=2 checked>"
       "</form>"
       "<input name=after>"
       "<textarea name=ta rows=0>line one\nline two</textarea>"
       "<select name=s><option value=v1>  one  <option selected>two</select>"
       "<button name=b value=bv>Press</button>"
       "</body></html>");
  const std::vector<CellRef> forms = Forms();
  ASSERT_EQ(forms.size(), 2u);
  struct Case {
    const char* name;
    int32_t kind, size, max_length;
    const char* value;
    bool in_form;
  } cases[] = {
      {"t", FORM_KIND_TEXT, 5, 8, "ab", true},
      {"c", FORM_KIND_CHECKBOX, 0, -1, "on", true},
      {"f", FORM_KIND_FILE, HTML_INPUT_DEFAULT_SIZE, -1, "", true},
      {"h", FORM_KIND_HIDDEN, 0, -1, "", true},
      {"p", FORM_KIND_PASSWORD, HTML_INPUT_DEFAULT_SIZE, -1, "", true},
      {"after", FORM_KIND_TEXT, HTML_INPUT_DEFAULT_SIZE, -1, "", false},  // after the form's end
      {"ta", FORM_KIND_TEXTAREA, 0, -1, "line one\nline two", false},
      {"s", FORM_KIND_SELECT, 0, -1, "", false},
      {"b", FORM_KIND_SUBMIT, 0, -1, "bv", false},
  };
  for (const Case& c : cases) {
    const FormControlRecord* r = R(c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, c.kind) << c.name;
    EXPECT_EQ(r->size, c.size) << c.name;
    EXPECT_EQ(r->max_length, c.max_length) << c.name;
    EXPECT_EQ(BufString(r->default_value), c.value) << c.name;
    EXPECT_EQ(Form_ParentForm(store_, Control(c.name)), c.in_form ? forms[1] : forms[0]) << c.name;
  }
  // A hidden control without a value is sent with an empty one.
  EXPECT_NE(R("h")->value, nullptr);
  EXPECT_EQ(R("ta")->rows, HTML_TEXTAREA_DEFAULT_ROWS);
  // Radios named "r" and "R" are one group: the later checked one wins.
  EXPECT_FALSE(R("r")->flags & FORM_CTRL_CHECKED);
  EXPECT_TRUE(R("R")->flags & FORM_CTRL_CHECKED);
  // The select's options: trimmed texts, the selected one, complete list.
  const CellRef s = Control("s");
  EXPECT_EQ(R("s")->option_count, 2);
  EXPECT_TRUE(R("s")->flags & FORM_CTRL_COMPLETE);
  const CellRef one = Form_FindOption(store_, s, 0, 0);
  ASSERT_NE(one, 0u);
  EXPECT_EQ(BufString(Form_Control(store_, one)->text), "one");
  EXPECT_FALSE(Form_GetControlFlags(store_, one) & FORM_CTRL_SELECTED);
  EXPECT_TRUE(Form_GetControlFlags(store_, Form_FindOption(store_, s, 0, 1)) & FORM_CTRL_SELECTED);
  // The page controller finds a BUTTON's control from its element (and
  // from an element inside it), and a field's native control.
  const CellRef button = Form_ElementOfControl(store_, Control("b"));
  ASSERT_NE(button, 0u);
  EXPECT_EQ(Page_FindEnclosingButton(Tree(), button), intptr_t(Control("b")));
  intptr_t found = 0;
  EXPECT_EQ(Page_GetNativeControl(Tree(), Form_ElementOfControl(store_, Control("t")), &found),
            reinterpret_cast<void*>(R("t")->native));
  EXPECT_EQ(found, intptr_t(Control("t")));
  // Controls of the default form in document order.
  std::vector<std::string> order;
  for (CellRef c = Form_NextControl(store_, 0, forms[0]); c; c = Form_NextControl(store_, c, forms[0]))
    order.push_back(BufString(Form_Control(store_, c)->name));
  EXPECT_EQ(order, (std::vector<std::string>{"after", "ta", "s", "b"}));
}

TEST_F(FormHandlersTest, ControlBoxesTakeTheirNativeControlsSize) {
  Load("<html><body><form action=go>"
       "<input name=t><input name=w style='width:77px'>"
       "<input name=gone value=kept style='display:none'>"
       "<select name=s><option>a much longer option text<option>b</select>"
       "<input type=submit name=go value=Send>"
       "<input type=image name=img alt=Go></form></body></html>");
  for (const char* name : {"t", "w", "s", "go"}) {
    const CellRef c = Control(name);
    const FormControlRecord* r = Form_Control(store_, c);
    ASSERT_NE(r->native, 0) << name;
    EXPECT_TRUE(r->flags & FORM_CTRL_NATIVE) << name;
    EXPECT_GT(r->preferred_width, 0) << name;
    EXPECT_GT(r->preferred_height, 0) << name;
    const CellRef box = Box(c);
    ASSERT_NE(box, 0u) << name;
    EXPECT_EQ(Lay_ControlOfBox(Tree(), box), c) << name;
    // The laid-out box keeps the control's size unless the element fixes it.
    const int32_t want = std::string(name) == "w" ? 77 : r->box_width;
    EXPECT_EQ(Box_GetI32(Tree(), box, OBJ_CONTENT_WIDTH), want) << name;
    EXPECT_EQ(Box_GetI32(Tree(), box, OBJ_CONTENT_HEIGHT), r->box_height) << name;
  }
  // The select's width follows its longest option (measured at its end).
  EXPECT_GT(R("s")->box_width, R("go")->box_width);
  // An image button: an image box, no native control, found from its element.
  const CellRef img = Control("img");
  EXPECT_EQ(R("img")->native, 0);
  const CellRef img_element = Form_ElementOfControl(store_, img);
  ASSERT_NE(img_element, 0u);
  const CellRef img_mark = Box_GetRef(Tree(), img_element, ELEM_PRINCIPAL);
  ASSERT_NE(img_mark, 0u);
  EXPECT_EQ(Box_Kind(Tree(), Box_GetRef(Tree(), img_mark, FLOW_SHOWN)), BOX_KIND_INLINE_OBJECT);
  intptr_t found = 0;
  Page_GetNativeControl(Tree(), img_element, &found);
  EXPECT_EQ(found, intptr_t(img));
  // Display none: a record without box, still sent.
  EXPECT_EQ(Box(Control("gone")), 0u);
  EXPECT_NE(Form_ElementOfControl(store_, Control("gone")), 0u);
  EXPECT_EQ(EncodedDataSet(store_, Forms()[1], Control("go"), FORM_ENC_URLENCODED),
            "t=&w=&gone=kept&s=a+much+longer+option+text&go=Send");
}

// The native control slots as the re-attach uses them, recorded.
std::vector<intptr_t>* g_selectors = nullptr;
FormHost g_real_host;
void RecordUpdate(void* context, intptr_t native, FormValue* value) {
  g_selectors->push_back(value->selector);
  g_real_host.update_native(context, native, value);
}
int RecordRead(void* context, intptr_t native, FormValue* query) {
  g_selectors->push_back(100 + query->selector);
  if (query->selector != FORM_VALUE_PREFERRED_SIZE) return g_real_host.read_native(context, native, query);
  query->words[1] = 123;
  query->words[2] = 45;
  return 1;
}

TEST_F(FormHandlersTest, ReattachPushesColoursAndFontAndAsksTheSizeAgain) {
  Load("<html><body><input name=t style='color:#102030;background-color:#405060'></body></html>");
  const CellRef c = Control("t");
  const CellRef element = Form_ElementOfControl(store_, c);
  ASSERT_NE(element, 0u);
  std::vector<intptr_t> selectors;
  g_selectors = &selectors;
  g_real_host = *store_->host;
  FormHost recording = g_real_host;
  recording.update_native = RecordUpdate;
  recording.read_native = RecordRead;
  store_->host = &recording;
  ControlDesc d;
  Page_InitControlDesc(&d, FORM_KIND_TEXT, 0);
  ASSERT_EQ(Lay_AttachFormControl(Tree(), Box(c), element, &d, c, 0), 1);
  store_->host = &g_real_host;
  g_selectors = nullptr;
  ASSERT_GE(selectors.size(), 2u);
  EXPECT_EQ(selectors[0], FORM_VALUE_COLOURS);
  EXPECT_EQ(selectors.back(), 100 + FORM_VALUE_PREFERRED_SIZE);
  if (selectors.size() == 3) {
    EXPECT_EQ(selectors[1], FORM_VALUE_FONT);
  }
  EXPECT_EQ(d.text_colour, 0x102030u);
  EXPECT_EQ(d.background, 0x405060u);
  EXPECT_EQ(R("t")->text_colour, 0x102030u);
  EXPECT_EQ(R("t")->box_width, 123);
  EXPECT_EQ(R("t")->box_height, 45);
  int32_t w = 0, h = 0;
  ASSERT_EQ(Lay_FormControlSize(Tree(), Box(c), &w, &h), 1);
  EXPECT_EQ(w, 123);
  EXPECT_EQ(h, 45);
}

// The page records a click goes through: a checkbox's check-state child and
// a radio's radio child name their controls; an image input with a box
// takes its USEMAP name; a hidden input has no page record of its own.
TEST_F(FormHandlersTest, ChoiceAndImageInputsGetTheirPageRecords) {
  Load("<html><body><form><input type=checkbox name=c><input type=radio name=r>"
       "<input type=image name=i alt=go usemap='#m'><input type=text name=t>"
       "</form><map name=m></map></body></html>");
  PageObject* page = &frame_->page;
  struct Case {
    const char* name;
    int16_t kind;     // the child record's kind, -1 none expected
    bool by_value;    // the child names the control
  } const cases[] = {
      {"c", PNR_CHECKBOX, true},
      {"r", PNR_RADIO, true},
      {"i", PNR_MAP_NAME, false},
      {"t", PNR_CHECKBOX, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const CellRef c = Control(k.name);
    ASSERT_NE(c, 0u);
    const CellRef element = PageRecordOf(k.name);
    ASSERT_NE(element, 0u);
    const CellRef child = Page_FindChildRecord(page, element, 0, k.kind);
    if (std::string(k.name) == "t") {
      EXPECT_EQ(child, 0u);
      EXPECT_EQ(Page_FindChildRecord(page, element, 0, PNR_RADIO), 0u);
      continue;
    }
    ASSERT_NE(child, 0u);
    if (k.by_value) {
      EXPECT_EQ(Page_NodeRecordAt(page, child)->value, static_cast<intptr_t>(c));
    }
  }
}

// Input aimed at one option of a select (the control and the option's
// index) goes to that option's element; without an index it goes to the
// select, and an index past the last option names nothing.
TEST_F(FormHandlersTest, InputAimedAtAnOptionReachesTheOption) {
  Load("<html><body><form><select name=s><option>one<option>two</select>"
       "<select name=off disabled><option>x</select></form></body></html>");
  DomTree* dom = Html_FrameDocumentTree(frame_);
  ASSERT_NE(dom, nullptr);
  std::vector<CellRef> options;
  for (CellRef node : Elements(HTML_TAG_OPTION))
    options.push_back(static_cast<CellRef>(
        static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord));
  ASSERT_EQ(options.size(), 3u);
  ASSERT_NE(options[0], 0u);
  ASSERT_NE(options[1], 0u);
  const auto select = static_cast<intptr_t>(Control("s"));
  ASSERT_NE(select, 0);
  struct Case {
    int32_t index;
    CellRef expected;
  } const cases[] = {
      {0, options[0]},
      {1, options[1]},
      {2, 0},
      {-1, Form_ElementOfControl(store_, Control("s"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Page_ExplicitTargetBox(Tree(), select, c.index, 0), c.expected);
  }
  EXPECT_EQ(Page_ExplicitTargetBox(Tree(), static_cast<intptr_t>(Control("off")), 0, 0), 0u);
}

// Every control with a positive tab index counts once on the page, also
// when it is attached again; zero, negative and missing indexes do not.
TEST_F(FormHandlersTest, PositiveTabIndexesAreCountedOnThePage) {
  Load(
      "<html><body><form><input name=a tabindex=3><select name=b tabindex=1>"
      "<option>x</select><textarea name=c tabindex=0></textarea>"
      "<input name=d tabindex=-2><button name=e tabindex=7>go</button>"
      "<input name=f></form></body></html>");
  PageObject* page = &frame_->page;
  EXPECT_EQ(page->tab_index_count, 3);
  const struct {
    const char* name;
    int32_t tab_index;
  } cases[] = {{"a", 3}, {"b", 1}, {"c", 0}, {"d", 0}, {"e", 7}, {"f", 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const CellRef element = PageRecordOf(k.name);
    ASSERT_NE(element, 0u);
    EXPECT_EQ(std::max(Page_ElementAt(page, element)->tab_index, 0), k.tab_index);
  }
  const CellRef a = Control("a");
  ControlDesc d;
  Page_InitControlDesc(&d, FORM_KIND_TEXT, 0);
  d.tab_index = 3;
  ASSERT_EQ(Lay_AttachFormControl(Tree(), Box(a), Form_ElementOfControl(store_, a), &d, a, 0), 1);
  EXPECT_EQ(page->tab_index_count, 3);
}

// The host's focus calls during paints.
struct FocusCall {
  CFrameViewWnd* view;
  void* control;
};
std::vector<FocusCall>* g_focus_calls = nullptr;
void RecordFocusMoved(void*, CFrameViewWnd*, void*, void*, CFrameViewWnd* new_view,
                      void* new_control) {
  g_focus_calls->push_back({new_view, new_control});
}

// A focused control that was hidden and is painted again is told to the host
// as the focused one, so that it is drawn focused; no other control is, nor
// one of a frame that is not the view's focus frame, nor one that never left.
TEST_F(FormHandlersTest, AFocusedControlShownAgainIsToldToTheHost) {
  Load("<html><body><input name=t><input name=u></body></html>");
  RepaintView();
  struct Case {
    const char* focused;  // the focused control, null none
    const char* hidden;   // the control hidden before the paint, null none
    bool focus_frame;     // the frame is the view's focus frame
    bool told;            // the host hears of the focused control
  } const cases[] = {
      {"t", "t", true, true},   {"t", "u", true, false},     {"t", nullptr, true, false},
      {"t", "t", false, false}, {nullptr, "t", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.focused ? k.focused : "-") + "/" + (k.hidden ? k.hidden : "-"));
    frame_->focused_record = k.focused
                                 ? intptr_t(Page_ElementPageRecord(
                                       Tree(), Form_ElementOfControl(store_, Control(k.focused))))
                                 : 0;
    if (k.focused) {
      ASSERT_NE(frame_->focused_record, 0);
    }
    view_->focus_frame = k.focus_frame ? frame_ : nullptr;
    if (k.hidden) {
      Form_HideNativeControl(store_, Control(k.hidden));
      ASSERT_FALSE(R(k.hidden)->flags & FORM_CTRL_SHOWN);
    }
    std::vector<FocusCall> calls;
    g_focus_calls = &calls;
    ui_.control_focus_moved = RecordFocusMoved;
    RepaintView();
    ui_.control_focus_moved = nullptr;
    g_focus_calls = nullptr;
    if (k.hidden) {
      EXPECT_TRUE(R(k.hidden)->flags & FORM_CTRL_SHOWN);
    }
    if (k.told) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].view, frame_->drawing_target);
      EXPECT_EQ(calls[0].control, reinterpret_cast<void*>(R(k.focused)->native));
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
  view_->focus_frame = frame_;
  frame_->focused_record = 0;
}

// A control whose element a script hides (display none: its boxes go) has
// its native window hidden by the next layout; its neighbour stays shown
// until its own boxes go.
TEST_F(FormHandlersTest, AControlWhoseBoxGoesIsHidden) {
  Load("<html><body><input name=t><input name=u></body></html>");
  RepaintView();
  ASSERT_NE(R("t")->native, 0);
  ASSERT_TRUE(R("t")->flags & FORM_CTRL_SHOWN);
  ASSERT_TRUE(R("u")->flags & FORM_CTRL_SHOWN);
  NameRef style = {};
  const HtmlAttrRecord* info = Doc_LookupHtmlAttr("style", 5);
  ASSERT_NE(info, nullptr);
  Doc_NameRefInitIndexed(&style, Doc_HtmlVocabularyOf(Html_FrameDocumentTree(frame_)), info);
  EXPECT_EQ(Doc_LayoutSetAttribute(Html_FrameLayoutBinding(frame_), CellRef(R("t")->node), &style,
                                   "display: none", 13),
            0);
  Doc_NameRefRelease(&style);
  for (int pass = 0; pass < 200 && Box(Control("t")) != 0; ++pass) {
    int32_t next = 0;
    Frm_Tick(frame_, &next);
  }
  ASSERT_EQ(Box(Control("t")), 0u);
  for (int pass = 0; pass < 20; ++pass) {
    int32_t next = 0;
    Frm_Tick(frame_, &next);
  }
  EXPECT_FALSE(R("t")->flags & FORM_CTRL_SHOWN);
  EXPECT_TRUE(R("u")->flags & FORM_CTRL_SHOWN);
  // Boxes that go without their control being released (the element's
  // record stays): the pass over the native windows hides it too.
  Lay_RemoveElementBoxes(Tree(), Form_ElementOfControl(store_, Control("u")));
  ASSERT_EQ(Box(Control("u")), 0u);
  Page_RepositionNativeWindows(&frame_->page);
  EXPECT_FALSE(R("u")->flags & FORM_CTRL_SHOWN);
}

// The -wap-accesskey style gives an INPUT's shortcut key over its
// attribute; "none" takes the key away.
TEST_F(FormHandlersTest, TheAccessKeyStyleOverridesTheAttribute) {
  Load(
      "<html><body><input name=a accesskey=x style='-wap-accesskey: \"k\"'>"
      "<input name=b accesskey=y style='-wap-accesskey: none'><input name=c accesskey=z>"
      "<input name=d style='-wap-accesskey: q'></body></html>");
  struct Case {
    const char* name;
    intptr_t key;
  } const cases[] = {{"a", 'k'}, {"b", 0}, {"c", 'z'}, {"d", 'q'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CellRef element =
        Page_ElementPageRecord(Tree(), Form_ElementOfControl(store_, Control(c.name)));
    ASSERT_NE(element, 0u);
    EXPECT_EQ(Page_ElementAt(&frame_->page, element)->shortcut, c.key);
  }
}

// "-wap-input-required" overrides what the input format implies; without
// it a format demanding a character makes the field required. The value
// is the last declaration of the sheet, so a misread record would run off
// the end of the block.
TEST_F(FormHandlersTest, TheInputRequiredStyleOverridesTheFormat) {
  Load("<html><head><style>"
       "#f { -wap-input-format: \"NNN\"; -wap-input-required: false }"
       "#t { -wap-input-required: true }"
       "#o { -wap-input-format: \"*N\" }"
       "#m { -wap-input-format: \"N*N\" }"
       "</style></head><body>"
       "<input name=f id=f><input name=t id=t><input name=o id=o><input name=m id=m>"
       "<input name=plain><textarea name=ta style='-wap-input-required: true'></textarea>"
       "</body></html>");
  struct Case {
    const char* name;
    bool required;
    const char* mask;
  } const cases[] = {{"f", false, "NNN"}, {"t", true, ""},     {"o", false, "*N"},
                     {"m", true, "N*N"},  {"plain", false, ""}, {"ta", true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FormControlRecord* r = R(c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ((Form_GetControlFlags(store_, Control(c.name)) & FORM_CTRL_REQUIRED) != 0, c.required);
    EXPECT_EQ(BufString(r->mask), c.mask);
  }
}

}  // namespace
