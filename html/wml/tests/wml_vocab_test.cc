#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>

#include "html/wml/wml_tokens.h"
#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"

namespace {

std::string Name(NameText t) { return std::string(t.text, size_t(t.length)); }

TEST(WmlVocab, KindsNamesAndLookups) {
  struct Case {
    int32_t kind;
    const char* name;
  } const kCases[] = {{0, "a"},          {6, "card"},       {35, "wml"},       {44, "async"},
                      {46, "tbody"},     {47, "<caption>"}, {48, "colgroup"},  {49, "<CDSELCT>"},
                      {50, "radiosel"},  {51, "radioopt"},  {52, "<text_node>"}, {45, "<UNKNOWN>"},
                      {53, "<UNKNOWN>"}, {-1, "<UNKNOWN>"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    const WmlElementRecord* d = Wml_ElementDescriptor(c.kind);
    EXPECT_EQ(Name(Wml_ElementNameOf(d)), c.name);
    bool named = (c.kind >= 0 && c.kind <= 44) || (c.kind >= 46 && c.kind <= 52);
    EXPECT_EQ(Wml_KindOf(d), named ? c.kind : -1);
  }
  EXPECT_EQ(Wml_KindOf(Wml_LookupElement("card", 4)), WML_EL_CARD);
  EXPECT_EQ(Wml_LookupElement("Card", 4), nullptr);  // exact case
  EXPECT_EQ(Wml_LookupElement("tbody", 5), nullptr);  // presentation kinds are not looked up
  EXPECT_EQ(Wml_KindOf(Wml_LookupAttr("onexit", 6)), 49);
  EXPECT_EQ(Name(Wml_AttributeNameOf(Wml_AttrDescriptor(47))), "onthrow");
  EXPECT_EQ(Name(Wml_AttributeNameOf(Wml_AttrDescriptor(50))), "<UNKNOWN>");
  EXPECT_EQ(kWmlElementCount, 45);
  EXPECT_EQ(kWmlAttrCount, 50);
}

TEST(WmlVocab, BindingRegistersAndLooksUpByIndex) {
  VocabularyRegistry registry;
  Doc_InitVocabRegistry(&registry);
  ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry), 1);
  ASSERT_EQ(Wml_RegisterVocabulary(&registry), 1);
  const NamespaceBinding* b =
      Doc_FindNamespaceBinding(&registry, nullptr, DOC_NS_WML, DOC_FIND_BY_ID);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->vocabularyId, VOCAB_WML);
  EXPECT_EQ(Wml_KindOf(b->attrLookup(0, 0, nullptr, 47)), 47);
  EXPECT_EQ(b->attrLookup(0, 0, nullptr, 50), nullptr);
  EXPECT_EQ(Wml_KindOf(b->elementLookup(nullptr, 44)), 44);
  EXPECT_EQ(Wml_KindOf(b->elementLookup("setvar", 6)), WML_EL_SETVAR);
  const char* id13 = "-//WAPFORUM//DTD WML 1.3//EN";
  EXPECT_EQ(Doc_FindNamespaceBinding(&registry, id13, int32_t(strlen(id13)), DOC_FIND_BY_NAME), b);
  EXPECT_EQ(Wml_IsWmlPublicId("-//WAPFORUM//DTD WML 1.4//EN", 28), 0);
  EXPECT_EQ(Wml_IsWmlPublicId("-//WAPFORUM//DTD WML 1.0//EN", 28), 1);
  const Vocabulary* v = Wml_Vocabulary(&registry);
  EXPECT_EQ(v->binding, b);
}

TEST(WmlVocab, NodeOfAnotherVocabularyIsUnknown) {
  DomTree tree{};
  ASSERT_TRUE(Doc_InitTree(&tree, nullptr));
  const Vocabulary* wml = Wml_Vocabulary(nullptr);
  CellRef card = Wml_NewElementOfKind(&tree, wml, Wml_ElementDescriptor(WML_EL_CARD), 0, -1);
  VocabularyRegistry registry;
  Doc_InitVocabRegistry(&registry);
  Doc_RegisterMarkupVocabularies(&registry);
  NameRef html_name;
  Doc_NameRefInitIndexed(&html_name, Doc_FindVocabulary(&registry, VOCAB_HTML),
                         Doc_LookupHtmlTag("p", 1));
  CellRef p = Doc_NewElement(&tree, &html_name, 0, -1);
  CellRef text = Doc_AppendText(&tree, tree.store.root, "x", 1, DOM_STORE_KEEP);
  NameText name;
  EXPECT_EQ(Wml_KindOf(Wml_GetElementDescriptor(&tree, card, &name)), WML_EL_CARD);
  EXPECT_EQ(Name(name), "card");
  for (CellRef other : {p, text}) {
    EXPECT_EQ(Wml_KindOf(Wml_GetElementDescriptor(&tree, other, &name)), -1);
    EXPECT_EQ(Name(name), "<UNKNOWN>");
  }
  Doc_FreeNode(&tree, card);
  Doc_FreeNode(&tree, p);
  Doc_TermTree(&tree);
}

TEST(WmlTokens, TablesAnswerUnusedAndUnknown) {
  EXPECT_STREQ(Wml_TagTokenName(0, 0x1B), "pre");
  EXPECT_STREQ(Wml_TagTokenName(0, 0x3F), "wml");
  EXPECT_STREQ(Wml_TagTokenName(0, 0x3A), "");
  EXPECT_EQ(Wml_TagTokenName(0, 0x40), nullptr);
  EXPECT_EQ(Wml_TagTokenName(1, 0x27), nullptr);
  const char* prefix = nullptr;
  EXPECT_EQ(std::string(Wml_AttrStartTokenName(0, 0x1C, &prefix)).substr(0, 6), "method");
  EXPECT_STREQ(prefix, "post");
  Wml_AttrStartTokenName(0, 0x61, &prefix);
  EXPECT_STREQ(prefix, "multipart/form-data");
  EXPECT_STREQ(Wml_AttrStartTokenName(0, 0x0E, &prefix), "");
  EXPECT_STREQ(prefix, "");
  EXPECT_STREQ(Wml_AttrValueTokenText(0, 0x92), "");
  EXPECT_STREQ(Wml_AttrValueTokenText(0, 0x9C), "");
  EXPECT_STREQ(Wml_AttrValueTokenText(0, 0xA1), "www.");
  EXPECT_EQ(Wml_AttrValueTokenText(0, 0xA2), nullptr);
}

// Through the parser's questions: a token outside its table answers
// unknown with the ">UNKNOWN<" text, an unused one unknown with no text.
TEST(WmlTokens, QuestionsNameTokensOutsideTheirTables) {
  const WbxmlTokenFuncs* funcs = Wml_TokenFuncs();
  using Ask = int (*)(WbxmlTokenPair*, WbxmlQuery*);
  struct Case {
    const char* what;
    Ask ask;
    int32_t page, token;
    int known;
    const char* text;
  } const kCases[] = {
      {"tag", funcs->elementName, 0, 0x40, 0, ">UNKNOWN<"},
      {"tag, other page", funcs->elementName, 1, 0x27, 0, ">UNKNOWN<"},
      {"tag", funcs->elementName, 0, 0x3F, 1, "wml"},
      {"attribute start", funcs->attributeStart, 0, 0x65, 0, ">UNKNOWN<"},
      {"attribute start, other page", funcs->attributeStart, 1, 0x1C, 0, ">UNKNOWN<"},
      {"attribute start, unused", funcs->attributeStart, 0, 0x0E, 0, ""},
      {"attribute start", funcs->attributeStart, 0, 0x1C, 1, "method"},
      {"attribute value", funcs->attributeValue, 0, 0xA2, 0, ">UNKNOWN<"},
      {"attribute value, other page", funcs->attributeValue, 1, 0xA1, 0, ">UNKNOWN<"},
      {"attribute value, unused", funcs->attributeValue, 0, 0x92, 0, ""},
      {"attribute value", funcs->attributeValue, 0, 0xA1, 1, "www."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.token));
    ASSERT_NE(c.ask, nullptr);
    WbxmlQuery q = {};
    q.page = c.page;
    q.value = c.token;
    EXPECT_EQ(c.ask(nullptr, &q), c.known);
    const std::string text =
        q.text1.bytes != nullptr
            ? std::string(reinterpret_cast<const char*>(q.text1.bytes), size_t(q.text1.length))
            : std::string();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(q.text1.owned, 0);
  }
}

TEST(WmlTokens, ExtensionTexts) {
  struct Case {
    int32_t page, number;
    const char* name;
    int result;
    const char* text;
  } const kCases[] = {{0, 0, "x", 0, "$(x:esc)"},   {0, 1, "ab", 0, "$(ab:unesc)"},
                      {0, 2, "x", 0, "$(x:noesc)"}, {0, 3, "x", -8, ""},
                      {1, 0, "x", -8, ""},          {0, 0, "", -8, ""}};
  for (const Case& c : kCases) {
    uint8_t* text = nullptr;
    intptr_t n = 0;
    int r = Wml_ExtensionText(c.page, c.number, reinterpret_cast<const uint8_t*>(c.name),
                              intptr_t(strlen(c.name)), &text, &n);
    EXPECT_EQ(r, c.result) << c.name << c.number;
    if (r == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(text), size_t(n)), c.text);
    }
    delete[] text;
  }
}

// Every tag, attribute-start and attribute-value token as wbxml2xml decodes it.
TEST(WmlTokens, AgreeWithWbxml2xml) {
  std::string doc = {0x03, 0x04, 0x6A, 0x00};  // WBXML 1.3, WML 1.1, UTF-8, no string table
  doc += char(0x3F | 0x40);                    // <wml> with content
  std::string expected;
  for (int token = 0x1B; token <= 0x3F; ++token) {
    const char* name = Wml_TagTokenName(0, token);
    if (*name == '\0' || token == 0x3F) continue;
    doc += char(token);  // empty element
    expected += std::string("<") + name;
  }
  for (int token = 0x05; token <= 0x64; ++token) {
    const char* prefix = nullptr;
    const char* name = Wml_AttrStartTokenName(0, token, &prefix);
    if (*name == '\0') continue;
    std::string attr(name);
    attr = attr.substr(0, attr.find('='));
    doc += char(0x27 | 0x80);  // <card ...> without content
    doc += char(token);
    doc += char(0x01);
    expected += "<card " + attr + "=\"" + prefix + "\"";
  }
  doc += char(0x27 | 0x80);
  doc += char(0x4D);  // value=
  std::string values;
  for (int token = 0x85; token <= 0xA1; ++token) {
    const char* text = Wml_AttrValueTokenText(0, token);
    if (*text == '\0') continue;
    doc += char(token);
    values += text;
  }
  doc += char(0x01);
  expected += "<card value=\"" + values + "\"";
  doc += char(0x01);  // </wml>
  char path[] = "/tmp/lark_wml_tokens_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, doc.data(), doc.size()), ssize_t(doc.size()));
  close(fd);
  std::string out = std::string(path) + ".xml";
  std::string command = "wbxml2xml -k -i 0 -o " + out + " " + path + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  std::ifstream f(out);
  std::stringstream s;
  s << f.rdbuf();
  std::remove(path);
  std::remove(out.c_str());
  ASSERT_EQ(status, 0);
  // The decoder's output, with its layout removed, holds the same names in order.
  std::string xml;
  for (char c : s.str())
    if (c != '\n' && c != '\r') xml += c;
  std::string compact;
  size_t at = 0;
  while ((at = xml.find('<', at)) != std::string::npos) {
    size_t end = xml.find('>', at);
    std::string tag = xml.substr(at, end - at);
    if (tag.size() > 1 && tag[1] != '/' && tag[1] != '?' && tag[1] != '!' && tag != "<wml") {
      if (!tag.empty() && tag.back() == '/') tag.pop_back();
      while (!tag.empty() && tag.back() == ' ') tag.pop_back();
      compact += tag;
    }
    at = end;
  }
  EXPECT_EQ(compact, expected);
}

}  // namespace
