// The media types the shell hands to other applications: registered when
// the engine does not know them, bound to the host hand-over entry, and
// left to a document handler that shows one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cs_detect.h"
#include "base/cs_names.h"
#include "engine/content_dispatch.h"
#include "engine/instance.h"
#include "net/content_type.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "port/tests/device_root.h"
#include "shell/helper_types.h"
#include "markup/html_elements.names.h"
#include "markup/vocabulary.h"

namespace {

class HelperTypes : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
  }
  void TearDown() override {
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    PortDeviceTest::TearDown();
  }
  int32_t Id(const char* name) {
    return Mime_LookupType(&e_.content_types, name, int32_t(std::strlen(name)), MIME_BY_NAME);
  }
  EngineInstance e_{};
};

TEST_F(HelperTypes, MediaTypesGoToTheHostUnlessADocumentHandlerShowsThem) {
  // One of them (known to the engine or not) is shown by a document
  // handler of its own.
  int32_t shown = Id("video/x-ms-asf");
  if (shown < 0) shown = Mime_RegisterType(&e_.content_types, "video/x-ms-asf", nullptr, -1, 0, 0);
  ASSERT_GE(shown, 0);
  const CellRef document = DocType_NewDocEntry(&e_.doc_types, 1, 0);
  ASSERT_NE(document, 0u);
  ASSERT_EQ(Frm_SetContentHandler(&e_.doc_types, shown, document, nullptr), 1);

  ASSERT_EQ(Shell_AddHandoverTypes(&e_), 1);
  const CellRef host = DocType_GetHostEntry(&e_.doc_types);
  for (const char* name : kShellHandoverTypes) {
    SCOPED_TRACE(name);
    const int32_t id = Id(name);
    ASSERT_GE(id, 0) << "not registered";
    EXPECT_EQ(DocType_EntryForType(&e_.doc_types, id), id == shown ? document : host);
  }
  EXPECT_EQ(Id("video/x-ms-asf"), shown) << "a known type keeps its id";
  EXPECT_EQ(e_.host_content.count, 5);
  // Declared again (a second start-up of the core): the bindings stay.
  ASSERT_EQ(Shell_AddHandoverTypes(&e_), 1);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, Id("audio/x-ms-wma")), host);
}

// Without smart frame handling FRAME and FRAMESET lose the attributes
// that choose their look, in the plain and the restricted HTML bindings;
// other elements, and lookups that name no element, keep them.
TEST_F(HelperTypes, FrameAttributeFiltersHideTheFrameLookOnly) {
  ASSERT_EQ(Shell_InstallFrameAttributeFilters(&e_.vocabularies), 1);
  ASSERT_EQ(Shell_InstallFrameAttributeFilters(&e_.vocabularies), 1);  // once is enough
  struct Case {
    int32_t tag;  // -1: no element
    const char* attribute;
    bool found;
  } const cases[] = {
      {HTML_TAG_FRAME, "noresize", false},    {HTML_TAG_FRAME, "FrameBorder", false},
      {HTML_TAG_FRAME, "scrolling", false},   {HTML_TAG_FRAME, "src", true},
      {HTML_TAG_FRAME, "border", true},       {HTML_TAG_FRAMESET, "border", false},
      {HTML_TAG_FRAMESET, "frameborder", false}, {HTML_TAG_FRAMESET, "scrolling", true},
      {HTML_TAG_FRAMESET, "cols", true},      {HTML_TAG_IFRAME, "scrolling", true},
      {HTML_TAG_IFRAME, "frameborder", true}, {-1, "noresize", true},
  };
  for (int32_t ns : {int32_t{DOC_NS_HTML}, int32_t{DOC_NS_RESTRICTED_HTML}}) {
    const NamespaceBinding* b = Doc_FindNamespaceBinding(&e_.vocabularies, nullptr, ns, DOC_FIND_BY_ID);
    ASSERT_NE(b, nullptr);
    for (const Case& c : cases) {
      const intptr_t element =
          c.tag < 0 ? 0 : reinterpret_cast<intptr_t>(Doc_HtmlElementInfoAt(nullptr, c.tag));
      const void* record =
          b->attrLookup(element, 0, c.attribute, intptr_t(std::strlen(c.attribute)));
      // The restricted vocabulary admits fewer names: only a hidden name
      // must be missing there.
      if (ns == DOC_NS_HTML || !c.found) {
        EXPECT_EQ(record != nullptr, c.found) << ns << " " << c.tag << " " << c.attribute;
      }
    }
  }
}

}  // namespace

namespace {

// The clip type has the shell's own id and goes to the host; an address
// ending in its extension is a clip whatever the server declared, every
// other address keeps the engine's decision.
TEST_F(HelperTypes, ClipsAreKnownByTheirAddress) {
  ASSERT_EQ(Shell_AddClipType(&e_), 1);
  EXPECT_EQ(Id("video/x-ms-wmv"), kShellClipType);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, kShellClipType),
            DocType_GetHostEntry(&e_.doc_types));
  ASSERT_EQ(Shell_AddHandoverTypes(&e_), 1);
  EXPECT_EQ(Id("video/x-ms-wmv"), kShellClipType) << "the hand-over types find it";
  const int32_t plain = Id("text/plain");
  ASSERT_GE(plain, 0);
  struct Case {
    const char* url;
    bool clip;
  } const cases[] = {
      {"http://a/clip.wmv", true},        {"http://a/d/CLIP.WMV?x=1#t", true},
      {"http://a/clip.wmv/", false},      {"http://a/clip.wmvx", false},
      {"http://a/clip.html?x=.wmv", false}, {"http://host.wmv", false},
      {"http://host.wmv/", false},        {"http://a/.wmv", true},
      {"file:///My Documents/c.wmv", true},
  };
  ResolverCallbacks callbacks{};
  callbacks.mime_registry = &e_.content_types;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LoadJob job{};
    job.url = Str_AtomFromCStr(c.url);
    LoadHandleRecord handle{};
    handle.job = &job;
    ContentTypeResolver resolver{};
    resolver.callbacks = &callbacks;
    resolver.handle = &handle;
    resolver.declared_type = plain;
    resolver.sniffed_type = -1;
    EXPECT_EQ(Shell_DecideContentType(&resolver, 1), c.clip ? kShellClipType : plain);
    Str_AtomRelease(job.url);
  }
}

// Detection takes the charset the server names; without one it is the
// engine's detection in the resolver's group.
TEST_F(HelperTypes, ADeclaredCharsetStandsForDetection) {
  const std::string latin2_text = "P\xF8\xEDli\x9A \xBEluou\xE8k\xFD k\xF9\xF2 \xFAp\xECl";
  struct Case {
    const char* headers;
    int32_t expected;  // -1: as the engine's detection answers
  } const cases[] = {
      {"Content-Type: text/html; charset=iso-8859-2\r\n", CS_ISO_8859_2},
      {"Content-Type: text/html\r\n", -1},
      {"Content-Type: text/html; charset=x-no-such\r\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    LoadHandle h = nullptr;
    const StrAtom url = Str_AtomFromCStr("http://a/page.html");
    ASSERT_EQ(Load_NewMemoryHandle(&e_.loader_context, url, -2, -2, 0, &h), 0);
    Str_AtomRelease(url);
    ASSERT_EQ(Load_SetHeaderBlock(h->job, c.headers, int32_t(std::strlen(c.headers))), 1);
    ContentTypeResolver resolver{};
    resolver.handle = h;
    resolver.group = CS_GROUP_WESTERN;
    const auto* bytes = reinterpret_cast<const uint8_t*>(latin2_text.data());
    const int32_t length = int32_t(latin2_text.size());
    int32_t confidence = -1;
    const int32_t found = Shell_DetectCharset(&resolver, bytes, length, 1, &confidence);
    if (c.expected >= 0) {
      EXPECT_EQ(found, c.expected);
      EXPECT_EQ(confidence, 100);
    } else {
      int32_t engine_confidence = -1;
      EXPECT_EQ(found, Cs_DetectCharsetInGroup(CS_GROUP_WESTERN, bytes, length, 1,
                                               &engine_confidence));
      EXPECT_EQ(confidence, engine_confidence);
    }
    Load_ReleaseHandle(h);
  }
}

}  // namespace

namespace {

// Start-up hands to the shell every type without a handler and the listed
// built-in ones; a type with a handler of its own keeps it.
TEST_F(HelperTypes, WhatTheBrowserDoesNotShowGoesToTheShell) {
  const CellRef document = DocType_NewDocEntry(&e_.doc_types, 1, 0);
  ASSERT_NE(document, 0u);
  constexpr int32_t kPdf = 44, kZip = 65, kCss = 20;
  ASSERT_EQ(Frm_SetContentHandler(&e_.doc_types, kZip, document, nullptr), 1);
  const CellRef css_before = DocType_EntryForType(&e_.doc_types, kCss);
  ASSERT_EQ(Shell_AddShellContentTypes(&e_), 1);
  const CellRef host = DocType_GetHostEntry(&e_.doc_types);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, CONTENT_DEFAULT_TYPE), host);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, kPdf), host);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, kZip), document) << "kept";
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, kCss), css_before != 0 ? css_before : host);
  const int32_t bundle = Id("application/x-pkcs-12");
  ASSERT_GE(bundle, 0);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, bundle), host);
}

}  // namespace
