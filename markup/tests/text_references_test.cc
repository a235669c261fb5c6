// The text builder's reference expansion with the markup side installed:
// the tokenizer's reference scanner, the five XML names, and the entity
// table through the HTML builders' hook.
#include "markup/text_references.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cs_names.h"

namespace {

class TextReferences : public testing::Test {
 protected:
  void SetUp() override {
    Xml_InstallTextScanners();
    Cs_InitTextOptions(&options_, this);
    Cs_InitTextConverter(&converter_, &options_, this);
  }
  void TearDown() override { Cs_SetMarkupScanner(nullptr, nullptr); }

  // Expanded into UTF-8; "FAIL" for a strict failure.
  std::string Expand(const std::string& in, uint32_t flags) {
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    int32_t n = static_cast<int32_t>(in.size());
    int32_t measured = Cs_ExpandText(&converter_, nullptr, p, n, CS_UTF8, CS_UTF8, flags);
    if (measured == CS_TEXT_FAILED) return "FAIL";
    std::string out(size_t(measured > 0 ? measured : 1), '\0');
    int32_t written = Cs_ExpandText(&converter_, reinterpret_cast<uint8_t*>(out.data()), p, n,
                                    CS_UTF8, CS_UTF8, flags);
    if (written == CS_TEXT_FAILED) return "FAIL";
    EXPECT_LE(written, measured);
    out.resize(size_t(written));
    return out;
  }

  TextOptions options_;
  TextConverter converter_;
};

TEST_F(TextReferences, XmlNamesAndNumbers) {
  EXPECT_EQ(Expand("a &amp; b &lt;c&gt; &#65;&#x42; &quot;&apos;", 0), "a & b <c> AB \"'");
  // Without ";" unless the flag asks for it.
  EXPECT_EQ(Expand("&amp x", 0), "& x");
  EXPECT_EQ(Expand("&amp x", CS_TEXT_NEED_SEMICOLON), "&amp x");
  // Not references: the "&" is text.
  EXPECT_EQ(Expand("a & b &#; &", 0), "a & b &#; &");
  // The built-in names are the five of XML; the rest come from a hook.
  EXPECT_EQ(Expand("&eacute;", 0), "&eacute;");
  EXPECT_EQ(Expand("&bogus;", CS_TEXT_STRICT), "FAIL");
  EXPECT_EQ(Expand("&bogus;", CS_TEXT_STRICT | CS_TEXT_KEEP_UNKNOWN), "&bogus;");
  EXPECT_EQ(Expand("a & b", CS_TEXT_STRICT), "FAIL");
}

TEST_F(TextReferences, EntityTableThroughTheHook) {
  converter_.lookup = Doc_EntityLookupHook;
  EXPECT_EQ(Expand("caf&eacute; &eacute &alpha; &alpha", 0),
            "caf\xC3\xA9 \xC3\xA9 \xCE\xB1 &alpha");
  EXPECT_EQ(Expand("&AMP &Amp; &COPY;&TRADE;", 0), "& &Amp; \xC2\xA9\xE2\x84\xA2");
  EXPECT_EQ(Expand("&nbsp;", CS_TEXT_NBSP_TO_SPACE), " ");
}

TEST_F(TextReferences, Scanner) {
  CsReference ref;
  const uint8_t amp[] = "&amp;x";
  ASSERT_EQ(Xml_ScanTextReference(amp, 6, 16, &ref), 1);
  EXPECT_EQ(ref.length, 5);
  EXPECT_EQ(std::string(ref.name, ref.name_length), "amp");
  EXPECT_EQ(ref.semicolon, 1);
  const uint8_t hex[] = "&#x41";
  ASSERT_EQ(Xml_ScanTextReference(hex, 5, 16, &ref), 1);
  EXPECT_EQ(std::string(ref.name, ref.name_length), "#x41");
  EXPECT_EQ(ref.semicolon, 0);
  EXPECT_EQ(ref.length, 5);
  const uint8_t bad[] = "&;";
  EXPECT_EQ(Xml_ScanTextReference(bad, 2, 16, &ref), 0);
  EXPECT_EQ(Xml_ScanTextReference(amp + 1, 5, 16, &ref), 0);
}

}  // namespace
