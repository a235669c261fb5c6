// Form and control records, their state, radio groups, reset, default
// labels and change detection.
#include <gtest/gtest.h>

#include <string>

#include "base/charset.h"
#include "html/forms/tests/form_fixture.h"

namespace {

// Drives the form record calls on a store opened by the fixture and checks the records and their
// native controls separately. A test builds controls with Form, Control and Option, changes them
// through the Form_ calls, then reads record flags and buffers and, where a native control was
// made, Native(). Tests that loop over cases call Close and Open first, so each case starts on a
// new store and refs from the previous case no longer apply. The helpers here look at the record
// alone, so comparing them with Native() shows which side missed an update.
class FormStateTest : public FormFixture {
 protected:
  bool Checked(CellRef c) { return (Form_Control(&store_, c)->flags & FORM_CTRL_CHECKED) != 0; }
  bool Selected(CellRef o) { return (Form_Control(&store_, o)->flags & FORM_CTRL_SELECTED) != 0; }
  // Returns the text held in the record, which can lag behind the native control until a call such
  // as Form_HasValueChanged reads the native text back.
  std::string Value(CellRef c) { return BufString(Form_Control(&store_, c)->value); }
};

TEST_F(FormStateTest, RadioGroupsIgnoreCaseAndStayInTheirForm) {
  struct Case {
    const char* what;
    bool second_form;  // the second radio in another FORM
    bool no_forms;     // both outside any FORM
    bool first_stays;  // checking the second leaves the first checked
  } cases[] = {
      {"Size and size in one form", false, false, false},
      {"the same names in two forms", true, false, true},
      {"outside any FORM: the default form", false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Close();
    Open(CS_UTF8);
    // A ref of 0 means no FORM. Both radios then belong to the default form and still exclude each
    // other.
    CellRef f1 = k.no_forms ? 0 : Form();
    CellRef f2 = k.second_form ? Form() : f1;
    CellRef a = Control(FORM_KIND_RADIO, "Size", "s", f1, true);
    // A radio with a different name sits between the two, so the group cannot simply be all the
    // radios of the form.
    Control(FORM_KIND_RADIO, "other", "o", f1, true);
    CellRef b = Control(FORM_KIND_RADIO, "size", "m", f2, true);
    Form_CheckRadio(&store_, a);
    EXPECT_TRUE(Checked(a));
    EXPECT_TRUE(Native(a).checked);
    Form_CheckRadio(&store_, b);
    EXPECT_TRUE(Checked(b));
    // In the first case checking "size" clears "Size", in the record and in the native control.
    // With second_form, f2 is a new form, so the same name makes a separate group and the first
    // radio stays checked.
    EXPECT_EQ(Checked(a), k.first_stays);
    EXPECT_EQ(Native(a).checked, k.first_stays);
  }
}

TEST_F(FormStateTest, ResetRestoresDefaults) {
  CellRef f = Form();
  CellRef text = Control(FORM_KIND_TEXT, "t", "start", f, true);
  CellRef file = Control(FORM_KIND_FILE, "up", "/etc/passwd", f, true);
  CellRef box =
      Control(FORM_KIND_CHECKBOX, "c", nullptr, f, true, [](ControlDesc* d) { d->checked = 1; });
  CellRef single = Control(FORM_KIND_SELECT, "one", nullptr, f, true);
  CellRef s1 = Option(single, "a", "A", false);
  CellRef s2 = Option(single, "b", "B", false);
  CellRef multi =
      Control(FORM_KIND_SELECT, "many", nullptr, f, true, [](ControlDesc* d) { d->multiple = 1; });
  CellRef m1 = Option(multi, "a", "A", false);
  // A file's value attribute is ignored.
  EXPECT_EQ(Form_Control(&store_, file)->value, nullptr);
  // The text buffer travels in words[0] as an integer, with its charset in words[1]. The test
  // still owns it after both setters have used it, and releases it once with Form_ClearValue.
  FormValue typed = {FORM_VALUE_TEXT, {intptr_t(Str_BufFromCStr("typed")), CS_UTF8, 0, 0}};
  EXPECT_EQ(Form_SetControlValue(&store_, text, &typed, FORM_SET_CURRENT), 1);
  EXPECT_EQ(Form_SetControlValue(&store_, file, &typed, FORM_SET_CURRENT | FORM_SET_FILE), 1);
  Form_ClearValue(&typed, 0);
  // Each control is moved off its default before the reset: the box is cleared, the second option
  // is chosen in one list and an option is chosen in the other. Without this the checks below
  // would hold even if the reset did nothing.
  Form_SetChecked(&store_, box, 0, FORM_SET_CURRENT);
  Form_SetSelected(&store_, s2, 1, FORM_SET_CURRENT);
  Form_SetSelected(&store_, m1, 1, FORM_SET_CURRENT);
  // No option here carries a default selection, so the reset has to fall back on the kind of list:
  // the single-choice one returns to its first option, the multiple-choice one to nothing.
  Form_ResetForm(&store_, f);
  EXPECT_EQ(Value(text), "start");
  EXPECT_EQ(Native(text).text, "start");
  // A file control has no default text to return to, so the reset empties it and drops "typed".
  EXPECT_EQ(Value(file), "");
  EXPECT_TRUE(Checked(box));
  EXPECT_TRUE(Native(box).checked);
  EXPECT_TRUE(Selected(s1)) << "a single-choice select picks its first option";
  EXPECT_FALSE(Selected(s2));
  EXPECT_FALSE(Selected(m1)) << "a multiple-choice select picks none";
}

TEST_F(FormStateTest, DefaultButtonLabels) {
  struct Case {
    const char* what;
    int32_t charset;
    int32_t kind;
    const char* expected;  // python3 bytes expression
    bool host_label;
  } cases[] = {
      {"Shift_JIS submit", CS_SHIFT_JIS, FORM_KIND_SUBMIT, "'\\u9001\\u4fe1'.encode('shift_jis')",
       false},
      {"EUC-JP reset", CS_EUC_JP, FORM_KIND_RESET,
       "'\\u30ea\\u30bb\\u30c3\\u30c8'.encode('euc_jp')", false},
      {"windows-1252 submit", CS_WINDOWS_1252, FORM_KIND_SUBMIT, "b'Submit'", false},
      {"utf-8 reset", CS_UTF8, FORM_KIND_RESET, "b'Reset'", false},
      {"the host's label first", CS_SHIFT_JIS, FORM_KIND_SUBMIT, "b'Host'", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string expected;
    ASSERT_TRUE(PythonBytes(k.expected, &expected)) << "python3 is not available";
    Close();
    Open(k.charset);
    // Set on every pass, so that the hook of one case cannot supply the label of another.
    host_.default_label = nullptr;
    if (k.host_label)
      host_.default_label = [](void*, int32_t, int32_t) { return Str_BufFromCStr("Host"); };
    // The value is null, which is what makes the label apply. It fills both the current value and
    // the default value.
    CellRef b = Control(k.kind, "b", nullptr);
    EXPECT_EQ(Value(b), expected);
    EXPECT_EQ(BufString(Form_Control(&store_, b)->default_value), expected);
  }
}

TEST_F(FormStateTest, ReadOnlyPageCreatesDisabledReadOnlyControls) {
  // The flag acts when a control is created: t is made while it is set and gets both bits, u is
  // made after it is cleared and gets neither.
  store_.flags |= FORM_STORE_READ_ONLY;
  CellRef t = Control(FORM_KIND_TEXT, "t", "x");
  // Comparing the masked flags with both bits demands the two together; a plain truth test would
  // pass with just one.
  EXPECT_EQ(Form_Control(&store_, t)->flags & (FORM_CTRL_DISABLED | FORM_CTRL_READ_ONLY),
            FORM_CTRL_DISABLED | FORM_CTRL_READ_ONLY);
  store_.flags &= ~FORM_STORE_READ_ONLY;
  CellRef u = Control(FORM_KIND_TEXT, "u", "x");
  EXPECT_EQ(Form_Control(&store_, u)->flags & (FORM_CTRL_DISABLED | FORM_CTRL_READ_ONLY), 0u);
}

TEST_F(FormStateTest, ChangeDetection) {
  CellRef f = Form();
  CellRef t = Control(FORM_KIND_TEXT, "t", "a", f, true);
  // The baseline holds "a", so the first comparison finds no change.
  Form_SaveChangeBaseline(&store_, t);
  EXPECT_EQ(Form_HasValueChanged(&store_, t, 0), 0);
  // Only the native text changes here, as when a user types. Form_HasValueChanged then notices
  // "ab" against "a", marks the store as changed and brings the record up to date.
  Native(t).text = "ab";
  EXPECT_EQ(Form_HasValueChanged(&store_, t, 0), 1);
  EXPECT_TRUE(store_.flags & FORM_STORE_CHANGED);
  EXPECT_EQ(Value(t), "ab");

  CellRef s = Control(FORM_KIND_SELECT, "s", nullptr, f, true);
  Option(s, "1", "One", true);
  Option(s, "2", "Two", false);
  // The native list has one entry per option, in option order. The baseline is taken with "1"
  // chosen, and the later {false, true} moves the choice to "2".
  Native(s).options = {true, false};
  Form_SaveChangeBaseline(&store_, s);
  Native(s).options = {false, true};
  EXPECT_EQ(Form_HasValueChanged(&store_, s, 0), 0) << "before its end tag";
  // The refused comparison before this must leave the baseline alone. Had it stored {false, true},
  // the next call would have no change left to report.
  Form_Control(&store_, s)->flags |= FORM_CTRL_COMPLETE;
  EXPECT_EQ(Form_HasValueChanged(&store_, s, 0), 1);
  EXPECT_EQ(Form_HasValueChanged(&store_, s, 0), 0) << "the baseline was taken anew";
}

TEST_F(FormStateTest, OptionsInGroupsAndNativeLists) {
  CellRef s = Control(FORM_KIND_SELECT, "s", nullptr, 0, true);
  CellRef o1 = Option(s, "1", "One", false);
  ControlDesc g;
  // Runs before the fields are filled in, so that it cannot overwrite them.
  Form_InitControlDesc(&g, 0, CS_UTF8);
  g.kind = FORM_KIND_GROUP;
  g.select = s;
  g.label = T("Group");
  // A group or option is made in two steps, creation and then insertion, both from the same
  // descriptor. Its select field names the list, and its group field names the enclosing group if
  // there is one.
  CellRef group = Form_CreateOptionGroup(&store_, &g);
  ASSERT_NE(group, 0u);
  ASSERT_EQ(Form_InsertControl(&store_, group, &g, 1), 1);
  ControlDesc d;
  Form_InitControlDesc(&d, 0, CS_UTF8);
  d.kind = FORM_KIND_OPTION;
  d.select = s;
  d.group = group;
  d.value = T("2");
  d.selected = 1;
  CellRef o2 = Form_CreateOption(&store_, &d);
  ASSERT_EQ(Form_InsertControl(&store_, o2, &d, 1), 1);
  CellRef o3 = Option(s, "3", "Three", false);
  // Indexes count options and skip groups: o1 is 0, o2 inside the group is 1, and o3 after the
  // group is 2.
  EXPECT_EQ(Form_GetOptionIndex(&store_, o1), 0);
  EXPECT_EQ(Form_GetOptionIndex(&store_, o2), 1);
  EXPECT_EQ(Form_GetOptionIndex(&store_, o3), 2);
  // Given a select, the offset counts from its first option, so 2 gives o3. Given an option
  // instead, it counts from that option: o3 has index 2, and -2 leads back to o1 at 0.
  EXPECT_EQ(Form_FindOption(&store_, s, 0, 2), o3);
  EXPECT_EQ(Form_FindOption(&store_, 0, o3, -2), o1);
  EXPECT_EQ(Form_Control(&store_, s)->option_count, 3);
  // The middle entry is the option in the group, inserted with selected set, so the native list is
  // flat even though the records are nested.
  EXPECT_EQ(Native(s).options, (std::vector<bool>{false, true, false}));
  // Detaching o2 renumbers what follows: the count falls from 3 to 2 and o3 moves from index 2 to
  // 1.
  Form_DetachControl(&store_, o2);
  EXPECT_EQ(Form_Control(&store_, s)->option_count, 2);
  EXPECT_EQ(Form_GetOptionIndex(&store_, o3), 1);
}

// Option groups nested 100,000 deep (a page may nest them without end):
// the option at the bottom counts as its select's first, and deleting the
// top group or freeing the whole store walks them without a machine stack
// per level, each record's texts freed.
TEST_F(FormStateTest, GroupsNestedHundredThousandDeep) {
  constexpr int kDepth = 100000;
  // The first pass leaves the nested groups in place, and the Close at the start of the second
  // pass frees them with the store. The second pass deletes from the top group instead.
  for (const bool delete_top : {false, true}) {
    SCOPED_TRACE(delete_top ? "the top group deleted" : "the store freed");
    Close();
    Open(CS_UTF8);
    CellRef s = Control(FORM_KIND_SELECT, "s", nullptr, 0, true);
    CellRef top = 0, group = 0;
    for (int i = 0; i < kDepth; ++i) {
      ControlDesc g;
      Form_InitControlDesc(&g, 0, CS_UTF8);
      g.kind = FORM_KIND_GROUP;
      g.select = s;
      // On the first turn group is still 0, which puts that group directly in the select. Each
      // later one names the group made just before it as its parent.
      g.group = group;
      g.label = T("Group");
      const CellRef inner = Form_CreateOptionGroup(&store_, &g);
      ASSERT_NE(inner, 0u);
      ASSERT_EQ(Form_InsertControl(&store_, inner, &g, 1), 1);
      if (top == 0) top = inner;
      group = inner;
    }
    ControlDesc d;
    Form_InitControlDesc(&d, 0, CS_UTF8);
    d.kind = FORM_KIND_OPTION;
    d.select = s;
    d.group = group;
    d.value = T("bottom");
    CellRef option = Form_CreateOption(&store_, &d);
    ASSERT_EQ(Form_InsertControl(&store_, option, &d, 1), 1);
    // The 100,000 enclosing groups add nothing to the index or to the option count.
    EXPECT_EQ(Form_GetOptionIndex(&store_, option), 0);
    EXPECT_EQ(Form_Control(&store_, s)->option_count, 1);
    if (delete_top) {
      // A null last argument means that no record is handed back. The top group was the select's
      // one direct child, so the child link must be 0 afterwards.
      Form_DeleteOption(&store_, top, nullptr);
      EXPECT_EQ(Coll_TreeLinks(&tree_, s)->first_child, 0u);
    }
  }
}

TEST_F(FormStateTest, RestoredValuesAndRefusedNativeControls) {
  store_.restore_state = 1;
  restore_at_ = {0, 1};  // the default form's second control
  CellRef a = Control(FORM_KIND_TEXT, "a", "x");
  CellRef b = Control(FORM_KIND_TEXT, "b", "y");
  // Restoring goes by position: a is control 0 of the default form and b is control 1, so b alone
  // matches the stored place.
  EXPECT_FALSE(Form_Control(&store_, a)->flags & FORM_CTRL_RESTORED);
  EXPECT_TRUE(Form_Control(&store_, b)->flags & FORM_CTRL_RESTORED);

  refuse_create_ = true;
  CellRef c = Control(FORM_KIND_TEXT, "c", "z", 0, true);
  // The refusal does not undo the record. It stays usable with native 0 and width 0, and exactly
  // one notice is raised.
  EXPECT_EQ(Form_Control(&store_, c)->native, 0);
  EXPECT_EQ(Form_Control(&store_, c)->box_width, 0);
  EXPECT_EQ(notices_, std::vector<int32_t>{FORM_NOTICE_CONTROL_FAILED});
  // Without a native control the current text cannot be read.
  FormValue v;
  EXPECT_EQ(Form_GetControlValue(&store_, c, &v, 0), 0);
  // With 1 as the last argument the record answers, giving "z". The buffer comes back in words[0]
  // and has to be released with Form_ClearValue.
  EXPECT_EQ(Form_GetControlValue(&store_, c, &v, 1), 1);
  EXPECT_EQ(BufString(reinterpret_cast<StrBuf>(v.words[0])), "z");
  Form_ClearValue(&v, 0);
}

TEST_F(FormStateTest, TextsAndStates) {
  CellRef t = Control(FORM_KIND_TEXT, "t", "d", 0, true);
  CellRef file = Control(FORM_KIND_FILE, "f", nullptr, 0, true);
  CellRef sel = Control(FORM_KIND_SELECT, "s", nullptr, 0, true);
  // Form_SetText answers 0 when it succeeds and -1 when it refuses, whereas Form_SetControlValue
  // and Form_SetControlState answer 1 for success.
  EXPECT_EQ(Form_SetText(&store_, t, "new", 3, FORM_SET_CURRENT | FORM_SET_PUSH), 0);
  EXPECT_EQ(Native(t).text, "new");
  // Changes the default alone. Further down the default reads "def" while the current text reads
  // "typed".
  EXPECT_EQ(Form_SetText(&store_, t, "def", 3, FORM_SET_DEFAULT), 0);
  EXPECT_EQ(Form_SetText(&store_, file, "x", 1, FORM_SET_CURRENT), -1) << "a file needs mode 8";
  EXPECT_EQ(Form_SetText(&store_, file, "x", 1, FORM_SET_CURRENT | FORM_SET_FILE | FORM_SET_PUSH),
            0);
  EXPECT_EQ(Native(file).text, "") << "not pushed without the page's file hook";
  EXPECT_EQ(Form_SetText(&store_, sel, "x", 1, FORM_SET_CURRENT), -1);
  StrBuf b = nullptr;
  Native(t).text = "typed";
  // The current text is read through the native control, so it is "typed" and not the "new" set
  // earlier. The caller owns the returned buffer and frees it.
  EXPECT_EQ(Form_GetText(&store_, t, FORM_SET_CURRENT, &b), 0);
  EXPECT_EQ(BufString(b), "typed");
  Mem_FreeBuffer(b);
  EXPECT_EQ(Form_GetText(&store_, t, FORM_SET_DEFAULT, &b), 0);
  EXPECT_EQ(BufString(b), "def");
  Mem_FreeBuffer(b);

  const struct {
    intptr_t selector;
    intptr_t value;
    // 0 marks a state with no flag bit, such as the maximum length, which is checked by its value
    // alone.
    uint32_t flag;
  } states[] = {
      {FORM_VALUE_DISABLED, 1, FORM_CTRL_DISABLED},
      {FORM_VALUE_DISABLED_PAGE, 1, FORM_CTRL_DISABLED},
      {FORM_VALUE_READ_ONLY, 1, FORM_CTRL_READ_ONLY},
      {FORM_VALUE_MAX_LENGTH, 12, 0},
  };
  for (const auto& k : states) {
    SCOPED_TRACE(k.selector);
    FormValue v = {k.selector, {k.value, 0, 0, 0}};
    EXPECT_EQ(Form_SetControlState(&store_, t, &v), 1);
    if (k.flag) {
      EXPECT_TRUE(Form_GetControlFlags(&store_, t) & k.flag);
    }
    // Starts from 0, so the 1 or 12 found afterwards must have come from the call.
    FormValue back = {k.selector, {0, 0, 0, 0}};
    EXPECT_EQ(Form_GetControlState(&store_, t, &back), 1);
    EXPECT_EQ(back.words[0], k.value);
    // Clearing the state matters for the next row: FORM_VALUE_DISABLED and
    // FORM_VALUE_DISABLED_PAGE share one flag, and a bit left over from the first would let the
    // second pass without doing anything.
    v.words[0] = 0;
    Form_SetControlState(&store_, t, &v);
    if (k.flag) {
      EXPECT_FALSE(Form_GetControlFlags(&store_, t) & k.flag);
    }
  }
  FormValue colours = {FORM_VALUE_COLOURS, {0, 0, 0, 0}};
  EXPECT_EQ(Form_SetControlState(&store_, t, &colours), 0);
}

TEST_F(FormStateTest, DeletedOptionsLeaveTheSelect) {
  CellRef s = Control(FORM_KIND_SELECT, "s", nullptr, 0, true);
  CellRef a = Option(s, "a", "A", false);
  CellRef b = Option(s, "b", "B", true);
  CellRef kept = 0;
  // With an out pointer the deleted option is handed back as a detached record. It is still an
  // option but has lost its value, and a second Form_DeleteOption with null is needed to free it.
  Form_DeleteOption(&store_, a, &kept);
  EXPECT_EQ(kept, a);
  EXPECT_EQ(Form_GetRecordKind(&store_, kept), FORM_KIND_OPTION);
  EXPECT_EQ(Form_Control(&store_, kept)->value, nullptr);
  EXPECT_EQ(Native(s).options, std::vector<bool>{true});
  EXPECT_EQ(Form_Control(&store_, s)->option_count, 1);
  // b moved from index 1 to 0, in step with the native list, which lost its first entry.
  EXPECT_EQ(Form_GetOptionIndex(&store_, b), 0);
  Form_DeleteOption(&store_, kept, nullptr);  // a detached option is freed
  Form_DeleteOption(&store_, b, nullptr);
  EXPECT_EQ(Form_FindOption(&store_, s, 0, 0), 0u);
}

}  // namespace

namespace {

// A single-choice list has one current choice in its records, whichever
// way an option became it: inserted selected, or selected later. Lists
// without a native control are sent from these records (a native list
// keeps its own single choice); a multiple-choice list keeps every choice.
TEST_F(FormStateTest, ASingleChoiceListKeepsOneChoiceInItsRecords) {
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "with a native list" : "without a native list");
    Close();
    Open(CS_UTF8);
    const CellRef f = Form();
    const CellRef s = Control(FORM_KIND_SELECT, "s", nullptr, f, native);
    const CellRef a = Option(s, "a", "A", true);
    const CellRef b = Option(s, "b", "B", false);
    EXPECT_EQ(EncodedDataSet(&store_, f, 0, FORM_ENC_URLENCODED), "s=a");
    // Inserting an option that is already selected must clear the earlier choice a, just as
    // selecting it later would.
    const CellRef c = Option(s, "c", "C", true);  // added selected
    EXPECT_FALSE(Selected(a));
    EXPECT_FALSE(Selected(b));
    EXPECT_TRUE(Selected(c));
    if (!native) {
      EXPECT_EQ(EncodedDataSet(&store_, f, 0, FORM_ENC_URLENCODED), "s=c");
    }
    ASSERT_EQ(Form_SetSelected(&store_, b, 1, FORM_SET_CURRENT | FORM_SET_PUSH), 1);
    EXPECT_FALSE(Selected(c));
    EXPECT_TRUE(Selected(b));
    if (!native) {
      EXPECT_EQ(EncodedDataSet(&store_, f, 0, FORM_ENC_URLENCODED), "s=b");
    }
    // Taking a choice away leaves the others as they were.
    ASSERT_EQ(Form_SetSelected(&store_, a, 0, FORM_SET_CURRENT), 1);
    EXPECT_TRUE(Selected(b));
    // The default choices (the selected attributes) are not the current one.
    ASSERT_EQ(Form_SetSelected(&store_, c, 1, FORM_SET_DEFAULT), 1);
    EXPECT_TRUE(Selected(b));

    const CellRef m =
        Control(FORM_KIND_SELECT, "m", nullptr, f, native, [](ControlDesc* d) { d->multiple = 1; });
    const CellRef m1 = Option(m, "1", "One", true);
    const CellRef m2 = Option(m, "2", "Two", true);
    // Choosing m1 again must not clear m2, as it would in a single-choice list.
    ASSERT_EQ(Form_SetSelected(&store_, m1, 1, FORM_SET_CURRENT), 1);
    EXPECT_TRUE(Selected(m1));
    EXPECT_TRUE(Selected(m2));
  }
}

// A control is found by its name in whichever form holds it; option
// values are not control names, and names keep their case.
TEST_F(FormStateTest, AControlIsFoundByItsName) {
  const CellRef f = Form();
  const CellRef outside = Control(FORM_KIND_TEXT, "city", "x");
  const CellRef inside = Control(FORM_KIND_CHECKBOX, "News", nullptr, f, false);
  const CellRef s = Control(FORM_KIND_SELECT, "size", nullptr, f, false);
  Option(s, "small", "Small", true);
  struct Case {
    const char* name;
    CellRef found;
  } cases[] = {
      {"city", outside}, {"News", inside}, {"size", s}, {"news", 0}, {"small", 0}, {"", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // "news" finds nothing although "News" exists, unlike radio groups, where "Size" and "size"
    // count as one name. "small" fails because it is an option's value.
    EXPECT_EQ(Form_FindByName(&store_, k.name), k.found);
  }
  // A null name or a null store gives 0, the same answer as a name that is not found.
  EXPECT_EQ(Form_FindByName(&store_, nullptr), 0u);
  EXPECT_EQ(Form_FindByName(nullptr, "city"), 0u);
}

// A drop-down whose chosen option is removed or moved away chooses its
// first option, as a fresh list does; a list showing several rows and a
// multiple-choice list may have no choice.
TEST_F(FormStateTest, ADropDownLosingItsChoiceChoosesItsFirstOption) {
  struct Case {
    const char* what;
    bool native;
    bool multiple;
    // Both 0 and 1 rows make a drop-down when multiple is false, and the table covers the two.
    int32_t rows;
    bool chooses;
  } cases[] = {
      {"a drop-down", false, false, 1, true},
      {"a drop-down with a native list", true, false, 0, true},
      {"a list of four rows", false, false, 4, false},
      {"a multiple-choice list", true, true, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Close();
    Open(CS_UTF8);
    // The descriptor callback uses no captures, so the current case reaches it through this static
    // pointer, which has to be set before Control runs the callback.
    static const Case* current;
    current = &k;
    const CellRef s = Control(FORM_KIND_SELECT, "s", nullptr, 0, k.native, [](ControlDesc* d) {
      d->multiple = current->multiple;
      d->size = current->rows;
    });
    const CellRef a = Option(s, "a", "A", false);
    const CellRef b = Option(s, "b", "B", false);
    const CellRef c = Option(s, "c", "C", true);
    // c held the choice. In a drop-down it passes to a, the first option, and not to b, the
    // nearest one; the other lists are left with no choice.
    Form_DeleteOption(&store_, c, nullptr);
    EXPECT_EQ(Selected(a), k.chooses);
    EXPECT_FALSE(Selected(b));
    if (k.native) {
      EXPECT_EQ(Native(s).options, (std::vector<bool>{k.chooses, false}));
    }
    // Moved away (detached, as a script's removal does) the same.
    ASSERT_EQ(Form_SetSelected(&store_, b, 1, FORM_SET_CURRENT | FORM_SET_PUSH), 1);
    // In a drop-down a was chosen a moment ago, so selecting b has to clear it. Otherwise the
    // check after the detach would hold without a new choice being made.
    if (k.chooses) {
      EXPECT_FALSE(Selected(a));
    }
    Form_DetachControl(&store_, b);
    EXPECT_EQ(Selected(a), k.chooses);
  }
}

}  // namespace
