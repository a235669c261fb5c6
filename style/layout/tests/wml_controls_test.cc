// The WML side of form controls: radio group names, an input's description
// and initial value, a select's initial selection, checking an input's text
// and committing a card's inputs. The variables and the card view's counter
// come from a fake of the WML services, the controls' texts and the reports
// from a fake page.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/mem.h"
#include "style/layout/wml_controls.h"

namespace {

struct FakeWml {
  std::map<std::string, std::string> vars;
  std::map<std::string, std::string> passwords;  // what set_password_var stored
  uint32_t counter = 0;
  LayWmlServices services = {this, GetVar, SetVar, Counter, nullptr};

  static StrBuf GetVar(void* context, const char* name, int32_t length) {
    auto* self = static_cast<FakeWml*>(context);
    const auto it = self->vars.find(std::string(name, size_t(length)));
    if (it == self->vars.end() || it->second.empty()) return nullptr;
    return Str_BufFromBytes(it->second.data(), int32_t(it->second.size()));
  }
  static int SetVar(void* context, const char* name, int32_t n, const char* value, int32_t m) {
    static_cast<FakeWml*>(context)->vars[std::string(name, size_t(n))] = std::string(value, size_t(m));
    return 1;
  }
  static uint32_t* Counter(void* context) { return &static_cast<FakeWml*>(context)->counter; }
  static int SetPassword(void* context, const char* name, int32_t n, const char* value,
                         int32_t m) {
    static_cast<FakeWml*>(context)->passwords[std::string(name, size_t(n))] =
        std::string(value, size_t(m));
    return 1;
  }
};

FormText T(const char* text) {
  return text ? FormText{text, int32_t(std::strlen(text))} : FormText{};
}

std::string Buf(StrBuf b) {
  if (!b) return "<none>";
  std::string s(static_cast<const char*>(Mem_LockBuffer(b)), size_t(Str_BufLength(b)));
  Mem_UnlockBuffer(b);
  Mem_FreeBuffer(b);
  return s;
}

TEST(WmlControls, RadioGroupNamesTakeTheCounterModuloAHundred) {
  FakeWml wml;
  std::vector<std::string> names;
  for (int i = 0; i < 205; ++i) {
    char name[WML_RADIO_NAME_SIZE];
    const int32_t n = Wml_NextRadioGroupName(&wml.services, name);
    ASSERT_EQ(n, int32_t(std::strlen(name)));
    names.push_back(name);
  }
  EXPECT_EQ(names[0], "radiosel1");
  EXPECT_EQ(names[98], "radiosel99");
  EXPECT_EQ(names[99], "radiosel0");
  // The 101st group shown in the frame shares the first group's name.
  EXPECT_EQ(names[100], names[0]);
  EXPECT_EQ(names[200], names[0]);
  for (const std::string& name : names) EXPECT_LE(name.size(), 10u);
  EXPECT_EQ(wml.counter, 205u);  // the counter itself keeps counting
  char name[WML_RADIO_NAME_SIZE];
  Wml_NextRadioGroupName(nullptr, name);  // without a card view every frame starts at 0
  EXPECT_STREQ(name, "radiosel0");
}

TEST(WmlControls, InputDescriptions) {
  struct Case {
    const char *type, *size, *maxlength, *format, *emptyok;
    int32_t kind, want_size, want_max;
    const char* want_mask;
    int32_t required;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 10, -1, "*M", 0},
      {"password", "0", nullptr, nullptr, nullptr, 1, 10, -1, "*M", 0},
      {"Password", "12", "4", nullptr, nullptr, 0, 12, 4, "*M", 0},  // type compared exactly
      {nullptr, nullptr, "2", "NNN", nullptr, 0, 10, 3, "NNN", 1},   // raised to the entry count
      {nullptr, nullptr, "5", "NNN", nullptr, 0, 10, 5, "NNN", 1},
      {nullptr, nullptr, nullptr, "NNN", "true", 0, 10, -1, "NNN", 0},
      {nullptr, nullptr, nullptr, "*M", "false", 0, 10, -1, "*M", 1},
      {nullptr, nullptr, "1", "3", nullptr, 0, 10, 1, nullptr, 0},  // an invalid format is dropped
  };
  for (const Case& c : cases) {
    WmlInputAttrs a = {};
    a.type = T(c.type);
    a.size = T(c.size);
    a.maxlength = T(c.maxlength);
    a.format = T(c.format);
    a.emptyok = T(c.emptyok);
    a.name = T("v");
    ControlDesc d;
    Wml_InputDesc(&a, 7, 31, &d);
    SCOPED_TRACE(std::string(c.format ? c.format : "-") + "/" + (c.maxlength ? c.maxlength : "-"));
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.node, 7);
    EXPECT_EQ(d.size, c.want_size);
    EXPECT_EQ(d.max_length, c.want_max);
    EXPECT_EQ(d.mask.bytes ? std::string(d.mask.bytes, size_t(d.mask.length)) : "<none>",
              c.want_mask ? c.want_mask : "<none>");
    EXPECT_EQ(d.required, c.required);
  }
}

TEST(WmlControls, InitialValueFallsFromVariableToValueToNothing) {
  struct Case {
    const char *var, *value, *format, *want;
  } cases[] = {
      {"123", "456", "NNN", "123"},
      {"12a", "456", "NNN", "456"},      // the variable breaks the format
      {"12a", "45", "NNN", "<none>"},    // and so does the value attribute
      {nullptr, "456", "NNN", "456"},
      {"", "", nullptr, "<none>"},
      {"free text", nullptr, nullptr, "free text"},
  };
  for (const Case& c : cases) {
    FakeWml wml;
    if (c.var) wml.vars["v"] = c.var;
    WmlInputAttrs a = {};
    a.name = T("v");
    a.value = T(c.value);
    a.format = T(c.format);
    ControlDesc d;
    Wml_InputDesc(&a, 1, 31, &d);
    EXPECT_EQ(Buf(Wml_InitialInputValue(&wml.services, &d)), c.want) << (c.var ? c.var : "-");
  }
}

TEST(WmlControls, InputChecks) {
  WmlInputAttrs a = {};
  a.format = T("NNN");
  ControlDesc d;
  Wml_InputDesc(&a, 1, 31, &d);
  EXPECT_EQ(Wml_CheckInputText(&d, "123", 3), WML_INPUT_VALID);
  EXPECT_EQ(Wml_CheckInputText(&d, "1x3", 3), WML_INPUT_BAD_FORMAT);
  EXPECT_EQ(Wml_CheckInputText(&d, "", 0), WML_INPUT_REQUIRED);
  // An empty input with format "*M" and no emptyok may stay empty.
  WmlInputAttrs any = {};
  Wml_InputDesc(&any, 1, 31, &d);
  EXPECT_EQ(Wml_CheckInputText(&d, "", 0), WML_INPUT_VALID);
}

// The page side of checking: the texts controls show, and the reports.
struct FakeInputHost {
  std::map<CellRef, std::string> texts;  // a control missing here cannot be read
  std::vector<std::string> reports;
  LayWmlInputHost host = {this, CurrentText, FormatMessage, InputError};

  static StrBuf CurrentText(void* context, CellRef control) {
    auto* self = static_cast<FakeInputHost*>(context);
    const auto it = self->texts.find(control);
    return it == self->texts.end() ? nullptr
                                   : Str_BufFromBytes(it->second.data(), int32_t(it->second.size()));
  }
  static void FormatMessage(void* context, const char* format, int32_t n, const char* text, int32_t m) {
    static_cast<FakeInputHost*>(context)->reports.push_back("format " + std::string(format, size_t(n)) +
                                                            " " + std::string(text, size_t(m)));
  }
  static void InputError(void* context, int32_t kind, int32_t code) {
    static_cast<FakeInputHost*>(context)->reports.push_back("error " + std::to_string(kind) + " " +
                                                            std::to_string(code));
  }
};

TEST(WmlControls, ValidationReadsChecksAndReports) {
  struct Case {
    const char* format;  // null: none
    const char* text;    // null: unreadable
    uint32_t flags;
    int32_t want;
    const char* report;  // "" none
  } const cases[] = {
      {"NNN", "123", 0, WML_VALIDATE_OK, ""},
      {"NNN", "1x3", 0, WML_VALIDATE_VIOLATION, "format NNN 1x3"},
      {"NNN", "", 0, WML_VALIDATE_VIOLATION, "error 2 9"},
      {"NNN", "1x3", WML_VALIDATE_QUIET, WML_VALIDATE_VIOLATION, ""},
      {"NNN", "1x3", WML_VALIDATE_NO_CHECK, WML_VALIDATE_OK, ""},
      {nullptr, "", 0, WML_VALIDATE_OK, ""},  // "*M" allows an empty text
      {"NNN", nullptr, 0, WML_VALIDATE_NO_VALUE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format ? c.format : "-") + " / " + (c.text ? c.text : "-"));
    WmlInputAttrs a = {};
    a.format = T(c.format);
    ControlDesc d;
    Wml_InputDesc(&a, 1, 31, &d);
    FakeInputHost page;
    if (c.text) page.texts[7] = c.text;
    StrBuf out = nullptr;
    EXPECT_EQ(Wml_ValidateInput(&page.host, &d, 7, c.flags, &out), c.want);
    EXPECT_EQ(Buf(out), c.text ? c.text : "<none>");
    EXPECT_EQ(page.reports.empty() ? "" : page.reports[0], c.report);
    EXPECT_LE(page.reports.size(), 1u);
  }
}

// Leaving a card stores each valid input in its variable; an invalid one
// keeps the variable's old text and makes the result 0.
TEST(WmlControls, CommittingStoresValidInputsOnly) {
  WmlInputAttrs digits = {}, free_text = {}, nameless = {};
  digits.format = T("NN");
  digits.name = T("pin");
  free_text.name = T("who");
  ControlDesc d[3];
  Wml_InputDesc(&digits, 1, 31, &d[0]);
  Wml_InputDesc(&free_text, 2, 31, &d[1]);
  Wml_InputDesc(&nameless, 3, 31, &d[2]);
  const WmlCardInput inputs[] = {{&d[0], 11}, {&d[1], 12}, {&d[2], 13}};
  FakeWml wml;
  wml.vars["pin"] = "00";
  FakeInputHost page;
  page.texts = {{11, "42"}, {12, "ann"}, {13, "x"}};
  EXPECT_EQ(Wml_CommitControls(&wml.services, &page.host, inputs, 3, 0), 1);
  EXPECT_EQ(wml.vars["pin"], "42");
  EXPECT_EQ(wml.vars["who"], "ann");
  EXPECT_EQ(wml.vars.size(), 2u);

  page.texts[11] = "4x";
  page.texts[12] = "bob";
  EXPECT_EQ(Wml_CommitControls(&wml.services, &page.host, inputs, 3, 0), 0);
  EXPECT_EQ(wml.vars["pin"], "42");
  EXPECT_EQ(wml.vars["who"], "bob");
  EXPECT_EQ(page.reports, std::vector<std::string>{"format NN 4x"});
  // Taken as they are, the texts are all stored.
  EXPECT_EQ(Wml_CommitControls(&wml.services, &page.host, inputs, 3, WML_VALIDATE_NO_CHECK), 1);
  EXPECT_EQ(wml.vars["pin"], "4x");
}

// A password input's text goes through the password slot when there is
// one (kept for its deck's site), through set_var otherwise.
TEST(WmlControls, PasswordsGoThroughTheirOwnSlot) {
  WmlInputAttrs secret = {}, plain = {};
  secret.name = T("pw");
  secret.type = T("password");
  plain.name = T("who");
  ControlDesc d[2];
  Wml_InputDesc(&secret, 1, 31, &d[0]);
  Wml_InputDesc(&plain, 2, 31, &d[1]);
  const WmlCardInput inputs[] = {{&d[0], 11}, {&d[1], 12}};
  FakeInputHost page;
  page.texts = {{11, "hush"}, {12, "ann"}};
  FakeWml wml;
  EXPECT_EQ(Wml_CommitControls(&wml.services, &page.host, inputs, 2, 0), 1);
  EXPECT_EQ(wml.vars["pw"], "hush");  // no password slot: set_var
  wml.vars.clear();
  wml.services.set_password_var = FakeWml::SetPassword;
  EXPECT_EQ(Wml_CommitControls(&wml.services, &page.host, inputs, 2, 0), 1);
  EXPECT_EQ(wml.passwords["pw"], "hush");
  EXPECT_EQ(wml.vars.count("pw"), 0u);
  EXPECT_EQ(wml.vars["who"], "ann");
}

TEST(WmlControls, InitialSelections) {
  const FormText values[] = {T("a"), T("b"), T("c"), T(nullptr)};
  struct Case {
    int multiple;
    const char *ivar, *ivalue, *var, *value, *want;
  } cases[] = {
      {0, nullptr, nullptr, nullptr, "a;b", "1000"},  // no option is "a;b": the first
      {1, nullptr, nullptr, "a;b", nullptr, "1100"},  // both values of the variable
      {1, nullptr, nullptr, nullptr, "c;;x", "0010"},
      {0, nullptr, nullptr, nullptr, "b", "0100"},
      {0, "3", "1", nullptr, "a", "0010"},             // the index variable comes first
      {0, "9", "2", nullptr, nullptr, "0100"},         // out of range: the next source
      {1, nullptr, "1 3;4", nullptr, nullptr, "1011"},
      {0, nullptr, "2x", nullptr, "c", "0010"},        // not a whole number
      {1, nullptr, nullptr, nullptr, "zz", "0000"},    // nothing, multiple: none
  };
  for (const Case& c : cases) {
    FakeWml wml;
    if (c.ivar) wml.vars["iv"] = c.ivar;
    if (c.var) wml.vars["v"] = c.var;
    WmlSelectAttrs a = {T("iv"), T(c.ivalue), T("v"), T(c.value), c.multiple};
    uint8_t selected[4] = {9, 9, 9, 9};
    Wml_InitialSelection(&wml.services, &a, values, 4, selected);
    std::string got;
    for (uint8_t s : selected) got += char('0' + s);
    EXPECT_EQ(got, c.want) << (c.value ? c.value : "-") << " " << (c.ivalue ? c.ivalue : "-");
  }
}

}  // namespace
