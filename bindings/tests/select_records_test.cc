// Select lists that scripts change on a built page, as the form-control
// records see them: an option group moved into another list, before an
// option, or out of every list takes its options along (and out of the
// list it left); a selected option added to a single-choice list becomes
// its one choice, in a list shown or not. Checked through selectedIndex
// and selected, the records and what submission sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bindings/tests/css_page_view.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "html/forms/tests/form_fixture.h"
#include "markup/html_elements.names.h"

namespace {

const char kPage[] =
    "<html><head><title>Lists</title></head><body>\n"
    "<form>\n"
    "<select id=a name=a><option value=a1>a1<optgroup id=g label=g>"
    "<option value=g1>g1<option value=g2>g2</optgroup><option value=a2>a2</select>\n"
    "<select id=b name=b><option value=b1>b1</select>\n"
    "<select id=one name=one><option value=x>x<option value=y selected>y</select>\n"
    "<select id=many name=many multiple><option value=m1 selected>m1"
    "<option value=m2>m2</select>\n"
    "</form>\n"
    "<form><div style='display: none'>"
    "<select id=hid name=hid><option value=h1 selected>h1<option value=h2>h2</select>"
    "</div></form>\n"
    "<p id=para>text</p>\n"
    "<script>function $(id) { return document.getElementById(id) }</script>\n"
    "</body></html>\n";

class SelectRecordsTest : public CssPageViewTest {
 protected:
  void Load() { ASSERT_TRUE(LoadHtml(kPage)); }
  FormStore* Store() { return Form_PageStore(&frame_->page); }
  CellRef RecordOf(const char* id) {
    DomTree* dom = Html_FrameDocumentTree(frame_);
    const CellRef node = dom ? csspage::FindById(dom, id, int32_t(std::strlen(id))) : 0;
    return node != 0 && Store() != nullptr ? Form_RecordOfNode(Store(), node) : 0;
  }
  // The option records of the list in order: their values, "*" before a
  // selected one, and the record's count when it differs.
  std::string List(const char* id) {
    FormStore* store = Store();
    const CellRef select = RecordOf(id);
    if (select == 0) return "(no list)";
    std::string out;
    int32_t n = 0;
    for (CellRef o; (o = Form_FindOption(store, select, 0, n)) != 0; ++n) {
      int on = 0;
      Form_GetSelected(store, o, &on, FORM_SET_CURRENT);
      const StrBuf value = Form_Control(store, o)->value;
      out += std::string(n ? "," : "") + (on ? "*" : "") +
             (value ? std::string(static_cast<const char*>(*value), size_t(Str_BufLength(value)))
                    : "-");
    }
    const int32_t counted = Form_Control(store, select)->option_count;
    if (counted != n) out += " (count " + std::to_string(counted) + ")";
    return out;
  }
  // The values of the list's option records whose own selected flag is
  // set (what is sent for a list without a native control).
  std::string Flagged(const char* id) {
    FormStore* store = Store();
    const CellRef select = RecordOf(id);
    if (select == 0) return "(no list)";
    std::string out;
    for (CellRef o = Form_FindOption(store, select, 0, 0); o != 0;
         o = Form_FindOption(store, 0, o, 1)) {
      const FormControlRecord* r = Form_Control(store, o);
      if (!(r->flags & FORM_CTRL_SELECTED)) continue;
      out += std::string(out.empty() ? "" : ",") +
             (r->value ? std::string(static_cast<const char*>(*r->value),
                                     size_t(Str_BufLength(r->value)))
                       : "-");
    }
    return out;
  }
  // What submitting the page's nth FORM sends (URL-encoded).
  std::string Sent(int n) {
    FormStore* store = Store();
    CellRef form = store ? store->default_form : 0;
    for (int i = 0; i <= n && form != 0; ++i) form = Coll_TreeLinks(store->tree, form)->next;
    return form != 0 ? EncodedDataSet(store, form, 0, FORM_ENC_URLENCODED) : "(no form)";
  }
  // The list record the group's record hangs in, by id; "none" outside
  // every list.
  std::string GroupList(const char* group) {
    FormStore* store = Store();
    const CellRef record = RecordOf(group);
    if (record == 0) return "(no group)";
    const auto select = static_cast<CellRef>(Form_Control(store, record)->select);
    for (const char* id : {"a", "b", "one", "many"})
      if (select != 0 && select == RecordOf(id)) return id;
    return select == 0 ? "none" : "(another)";
  }
};

TEST_F(SelectRecordsTest, AMovedGroupTakesItsOptionsAlong) {
  Load();
  ASSERT_EQ(List("a"), "*a1,g1,g2,a2");
  ASSERT_EQ(List("b"), "*b1");
  const struct {
    const char* script;
    const char* a;      // the records of list a afterwards
    const char* b;      // of list b
    const char* group;  // the list the group's record is in
  } steps[] = {
      {"$('b').appendChild($('g'))", "*a1,a2", "*b1,g1,g2", "b"},
      {"$('a').insertBefore($('g'), $('a').options[0])", "g1,g2,*a1,a2", "*b1", "a"},
      {"$('a').appendChild($('g'))", "*a1,a2,g1,g2", "*b1", "a"},
      {"$('b').insertBefore($('g'), $('b').options[0])", "*a1,a2", "g1,g2,*b1", "b"},
      {"$('para').appendChild($('g'))", "*a1,a2", "*b1", "none"},
      {"$('a').insertBefore($('g'), $('a').options[1])", "*a1,g1,g2,a2", "*b1", "a"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.script);
    EXPECT_EQ(EvalAfter(step.script, "$('g').parentNode.id"), std::string(step.group) == "none"
                                                             ? "para"
                                                             : step.group);
    EXPECT_EQ(List("a"), step.a);
    EXPECT_EQ(List("b"), step.b);
    EXPECT_EQ(GroupList("g"), step.group);
  }
  // The options reached through the list follow the records.
  EXPECT_EQ(EvalAfter("$('a').selectedIndex = 2", "$('a').options[2].value + ' ' + $('a').value"),
            "g2 g2");
  EXPECT_EQ(List("a"), "a1,g1,*g2,a2");
  // Moved away with its chosen option, which becomes the choice of the
  // list it joins; the drop-down left chooses its first option again.
  EvalAfter("$('b').appendChild($('g'))", "0");
  EXPECT_EQ(List("a"), "*a1,a2");
  EXPECT_EQ(List("b"), "b1,g1,*g2");
  EXPECT_EQ(Flagged("b"), "g2");
  EXPECT_EQ(EvalAfter("", "$('b').selectedIndex + ' ' + $('b').value"), "2 g2");
}

TEST_F(SelectRecordsTest, ASelectedOptionAddedToASingleChoiceListIsItsOnlyChoice) {
  Load();
  ASSERT_EQ(List("one"), "x,*y");
  const struct {
    const char* script;
    const char* one;       // the records afterwards
    const char* selected;  // selectedIndex, value and each option's selected
  } steps[] = {
      {"$('one').appendChild(new Option('z', 'z', true, true))", "x,y,*z",
       "2 z false,false,true"},
      {"var o = document.createElement('option'); o.value = 'w'; o.selected = true; "
       "$('one').insertBefore(o, $('one').options[0])",
       "*w,x,y,z", "0 w true,false,false,false"},
      // Not selected: the choice stays.
      {"$('one').appendChild(new Option('v', 'v'))", "*w,x,y,z,v", "0 w true,false,false,false,false"},
      // Moved from another list with its selection.
      {"$('one').appendChild($('b').options[0])", "w,x,y,z,v,*b1",
       "5 b1 false,false,false,false,false,true"},
  };
  const std::string read =
      "$('one').selectedIndex + ' ' + $('one').value + ' ' + "
      "(function () { var s = []; for (var i = 0; i < $('one').options.length; i++) "
      "s.push($('one').options[i].selected); return s.join() })()";
  for (const auto& step : steps) {
    SCOPED_TRACE(step.script);
    EXPECT_EQ(EvalAfter(step.script, read), step.selected);
    EXPECT_EQ(List("one"), step.one);
    // The records agree with the list shown: one choice.
    const std::string shown = step.one;
    const size_t star = shown.find('*');
    ASSERT_NE(star, std::string::npos);
    EXPECT_EQ(Flagged("one"), shown.substr(star + 1, shown.find(',', star) - star - 1));
  }
  // A choice made through an option of the list.
  EXPECT_EQ(EvalAfter("$('one').options[1].selected = true", "$('one').selectedIndex"), "1");
  EXPECT_EQ(Flagged("one"), "x");

  // A list that is not displayed: what it sends agrees with its records.
  EXPECT_EQ(Sent(1), "hid=h1");
  EvalAfter("$('hid').appendChild(new Option('h3', 'h3', true, true))", "0");
  EXPECT_EQ(Flagged("hid"), "h3");
  EXPECT_EQ(Sent(1), "hid=h3");
  EvalAfter("var o = document.createElement('option'); o.value = 'h4'; o.selected = true; "
       "$('hid').insertBefore(o, $('hid').options[0])",
       "0");
  EXPECT_EQ(Flagged("hid"), "h4");
  EXPECT_EQ(Sent(1), "hid=h4");
  // A multiple-choice list keeps every choice.
  EXPECT_EQ(EvalAfter("$('many').appendChild(new Option('m3', 'm3', true, true))",
                 "$('many').options[0].selected + ' ' + $('many').options[2].selected"),
            "true true");
  EXPECT_EQ(List("many"), "*m1,m2,*m3");
  EXPECT_EQ(Flagged("many"), "m1,m3");
}

// Every index of a list with a group in it, chosen through selectedIndex
// and through value, reads back as chosen, the option's place counted
// across the group: in the script, the list shown (List) and the records'
// own flags (Flagged); the choice a script makes is the list's baseline, so
// no change is pending after it.
TEST_F(SelectRecordsTest, EveryIndexChosenByIndexOrValueReadsBackAsChosen) {
  Load();
  const char* const values[] = {"a1", "g1", "g2", "a2"};
  const std::string read = "$('a').selectedIndex + ' ' + $('a').value";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(values[i]);
    std::string list;
    for (int j = 0; j < 4; ++j) list += std::string(j ? "," : "") + (j == i ? "*" : "") + values[j];
    const std::string chosen = std::to_string(i) + " " + values[i];
    EXPECT_EQ(EvalAfter("$('a').selectedIndex = " + std::to_string(i), read), chosen);
    EXPECT_EQ(List("a"), list);
    EXPECT_EQ(Flagged("a"), values[i]);
    EXPECT_EQ(Form_HasValueChanged(Store(), RecordOf("a"), 1), 0);
    // From another choice, by value.
    EvalAfter("$('a').selectedIndex = " + std::to_string(3 - i), "0");
    EXPECT_EQ(EvalAfter("$('a').value = '" + std::string(values[i]) + "'", read), chosen);
    EXPECT_EQ(List("a"), list);
    EXPECT_EQ(Flagged("a"), values[i]);
    EXPECT_EQ(Form_HasValueChanged(Store(), RecordOf("a"), 1), 0);
  }
}

}  // namespace
