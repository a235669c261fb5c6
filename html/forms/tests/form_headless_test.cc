// Form controls with real native controls on the headless screen: the
// host made for the frame creates them through the UI table, the user's
// typing and the engine's pushes change them, and the data set is read
// back from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/charset.h"
#include "device/framework/controls.h"
#include "engine/tests/headless_view.h"
#include "html/forms/forms.h"
#include "html/forms/tests/form_fixture.h"
#include "markup/text_references.h"
#include "net/post_body.h"
#include "port/ui/native_control.h"

namespace {

class FormHeadlessTest : public HeadlessViewTest {
 protected:
  void SetUp() override {
    HeadlessViewTest::SetUp();
    Xml_InstallTextScanners();
    ASSERT_EQ(Coll_TreeInit(&tree_), 1);
    Form_InitFrameHost(&host_, frame_);
    ASSERT_EQ(Form_InitStore(&store_, &tree_, CS_UTF8, &host_), 1);
  }
  void TearDown() override {
    Form_FreeStore(&store_);  // destroys the native controls
    Coll_TreeTerm(&tree_);
    HeadlessViewTest::TearDown();
  }
  CellRef Add(int32_t kind, const char* name, const char* value, CellRef form, CellRef select = 0,
              bool selected = false) {
    ControlDesc d;
    Form_InitControlDesc(&d, 0, CS_UTF8);
    d.kind = kind;
    d.form = form;
    d.select = select;
    d.selected = selected;
    d.name = FormText{name, name ? int32_t(strlen(name)) : 0};
    d.value = FormText{value, value ? int32_t(strlen(value)) : 0};
    d.option_text = d.value;
    const CellRef c =
        kind == FORM_KIND_OPTION ? Form_CreateOption(&store_, &d) : Form_CreateControl(&store_, &d);
    EXPECT_NE(c, 0u);
    EXPECT_EQ(Form_InsertControl(&store_, c, &d, 1), 1);
    if (kind != FORM_KIND_OPTION) {
      EXPECT_EQ(Form_CreateNativeControl(&store_, &d, c), kind == FORM_KIND_HIDDEN ? 0 : 1);
      if (Form_Control(&store_, c)->native)
        ui_.show_native_control(&window_, reinterpret_cast<void*>(Form_Control(&store_, c)->native),
                                0, 1);
    }
    return c;
  }
  HWND Window(CellRef c) {
    return Port_NativeControlWindow(reinterpret_cast<void*>(Form_Control(&store_, c)->native));
  }
  std::string Encoded(CellRef form, CellRef submitter) {
    return EncodedDataSet(&store_, form, submitter, FORM_ENC_URLENCODED);
  }

  TreeStore tree_ = {};
  FormHost host_ = {};
  FormStore store_ = {};
};

TEST_F(FormHeadlessTest, TypedTextCheckedBoxAndChosenOptionAreSent) {
  FormRecord fd = {};
  fd.action = Str_AtomFromCStr("/go");
  fd.method = FORM_METHOD_POST;
  fd.encoding = FORM_ENC_URLENCODED;
  fd.charset = CS_UTF8;
  const CellRef f = Form_NewFormRecord(&store_, &fd);
  Str_AtomRelease(fd.action);
  const CellRef text = Add(FORM_KIND_TEXT, "who", "", f);
  const CellRef box = Add(FORM_KIND_CHECKBOX, "agree", "yes", f);
  const CellRef select = Add(FORM_KIND_SELECT, "size", nullptr, f);
  Add(FORM_KIND_OPTION, nullptr, "S", f, select, true);
  Add(FORM_KIND_OPTION, nullptr, "L", f, select);
  Add(FORM_KIND_HIDDEN, "token", "t1", f);
  const CellRef go = Add(FORM_KIND_SUBMIT, "go", "Send", f);
  ASSERT_NE(Window(text), nullptr);

  // The user types; the page controller toggles the box; the list moves.
  for (char ch : std::string("Ann & Bob")) SendMessageW(Window(text), WM_CHAR, WPARAM(ch), 0);
  ASSERT_EQ(Form_ToggleControl(&store_, box), 1);
  SendMessageW(Window(select), CB_SETCURSEL, 1, 0);
  std::string expected;
  ASSERT_TRUE(
      PythonBytes("urllib.parse.urlencode([('who','Ann & Bob'),('agree','yes'),('size','L'),"
                  "('token','t1'),('go','Send')]).encode()",
                  &expected))
      << "python3 is not available";
  EXPECT_EQ(Encoded(f, go), expected);
  EXPECT_EQ(BufString(Form_Control(&store_, text)->value), "Ann & Bob");

  // Reset puts the defaults back into the native controls.
  Form_ResetForm(&store_, f);
  EXPECT_EQ(Encoded(f, 0), "who=&size=S&token=t1");
  // Focus leaving a field the user changed since it got the focus.
  Form_SaveChangeBaseline(&store_, text);
  EXPECT_EQ(Form_HasValueChanged(&store_, text, 0), 0);
  SendMessageW(Window(text), WM_CHAR, WPARAM('x'), 0);
  EXPECT_EQ(Form_HasValueChanged(&store_, text, 0), 1);
  EXPECT_TRUE(store_.flags & FORM_STORE_CHANGED);
}

}  // namespace
