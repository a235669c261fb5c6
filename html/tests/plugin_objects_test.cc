// Plug-in objects on a frame of the headless screen, with a stand-in
// plug-in host: what an OBJECT, EMBED or APPLET shows (a plug-in, an inline
// frame, its content, an empty box) by its type, class id and the frame's
// options; the arguments and data stream each instance gets; the focus a
// TABBABLE plug-in takes; and a new decision after a script changes TYPE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/content_dispatch.h"
#include "engine/frame_documents_queries.h"
#include "engine/input_translation.h"
#include "engine/navigation.h"
#include "engine/object_records.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_services.h"
#include "engine/style_forwards.h"
#include "engine/views.h"
#include "html/object_params.h"
#include "html/tests/page_view_fixture.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/render/style_records.h"
#include "markup/vocabulary.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "plugins/object_plugins.h"
#include "style/css_dom_access.h"
#include "style/images/image_records.h"
#include "style/layout/box_construct.h"
#include "style/layout/replaced_boxes.h"

namespace {

// What the stand-in host was asked.
struct HostCalls {
  std::vector<std::string> streams;    // the data URL of each stream
  std::vector<std::string> instances;  // each instance's arguments, "name=value" by spaces
  std::vector<int32_t> widths, heights;
};
HostCalls* g_calls = nullptr;

bool Is(const char* text, int32_t length, const char* want) {
  return text && length == int32_t(std::strlen(want)) && std::memcmp(text, want, size_t(length)) == 0;
}

// The host shows the class id "clsid:lark" (found by class id), the types
// application/x-lark-plugin and application/x-java (found by type) and
// URLs ending in ".lark".
intptr_t FindPlugin(void*, const char* type, int32_t type_length, const char* class_id,
                    int32_t class_id_length, const char* url, int32_t url_length,
                    intptr_t* type_entry) {
  if (Is(class_id, class_id_length, "clsid:lark")) return 1;
  if (Is(type, type_length, "application/x-lark-plugin") ||
      Is(type, type_length, "application/x-java")) {
    *type_entry = 1;
    return 2;
  }
  if (url && url_length > 5 && std::string(url, size_t(url_length)).ends_with(".lark")) return 3;
  return 0;
}

int32_t LoadObjectData(void*, PageObject*, StrAtom, const char* url, int32_t length, int32_t,
                       intptr_t embed_record, LoadHandle* load) {
  EXPECT_NE(embed_record, 0);
  g_calls->streams.emplace_back(url, size_t(length));
  *load = nullptr;
  return 0;
}

int CreateInstance(void*, PageObject*, intptr_t embed_record, const ObjectParamList* arguments,
                   int32_t width, int32_t height, intptr_t* window) {
  EXPECT_NE(embed_record, 0);
  std::string entries;
  for (int32_t i = 0; arguments && i < arguments->count; ++i) {
    if (!entries.empty()) entries += ' ';
    entries += arguments->names[i];
    if (arguments->values[i]) entries += std::string("=") + arguments->values[i];
  }
  g_calls->instances.push_back(entries);
  g_calls->widths.push_back(width);
  g_calls->heights.push_back(height);
  *window = 0;
  return 1;
}

// The page's own load of an OBJECT's DATA, offered as the stream: its
// URL's last part is noted; the clone goes back to the page.
int32_t StreamFrameLoad(void*, PageObject*, StrAtom url, LoadHandle load, intptr_t embed_record) {
  EXPECT_NE(load, nullptr);
  EXPECT_NE(embed_record, 0);
  const std::string text = Str_AtomText(url);
  g_calls->streams.push_back(text.substr(text.rfind('/') + 1));
  return -8;
}

const PluginObjectHost kHost = {nullptr,        FindPlugin, LoadObjectData, StreamFrameLoad,
                                CreateInstance, nullptr,    nullptr,        nullptr};

class PluginObjects : public HtmlPageViewTest {
 protected:
  void SetUp() override {
    HtmlPageViewTest::SetUp();
    // The page's box services with instances from the plug-in host.
    static LayoutServices services;
    services = *Lay_BoxServices();
    Plg_FillObjectBoxServices(&services);
    Lay_InstallBoxServices(&services);
    g_calls = &calls_;
  }
  void TearDown() override {
    Plg_InstallObjectHost(nullptr);
    Options(0);
    HtmlPageViewTest::TearDown();
    g_calls = nullptr;
  }
  // The view's (so the frame's) option word: its first value with the bits.
  void Options(uint32_t bits) {
    if (!options_saved_) saved_options_ = frame_->view->display.flags_a;
    options_saved_ = true;
    frame_->view->display.flags_a = frame_->display.flags_a = saved_options_ | bits;
  }
  CellRef Node(const char* id) {
    return Frm_FindElementById(frame_, id, int32_t(std::strlen(id)), nullptr);
  }
  RenderTree* Tree() { return &Frm_GetViewport(frame_)->tree; }
  // The element's render record, 0 when it was not built.
  CellRef Record(const char* id) {
    const CellRef node = Node(id);
    if (!node) return 0;
    DomTree* dom = Html_FrameDocumentTree(frame_);
    return static_cast<CellRef>(
        static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord);
  }
  // The box the element shows: the item its flow record shows, else its
  // principal box (0 none).
  CellRef ShownBox(const char* id) {
    const CellRef record = Record(id);
    const CellRef mark = record ? Box_GetRef(Tree(), record, ELEM_PRINCIPAL) : 0;
    if (!mark || Box_Kind(Tree(), mark) != BOX_KIND_FLOW) return mark;
    const CellRef shown = Box_GetRef(Tree(), mark, FLOW_SHOWN);
    return shown ? shown : mark;
  }
  // The kind of the box the element shows (0 none).
  uint32_t ShownKind(const char* id) {
    const CellRef shown = ShownBox(id);
    return shown ? Box_Kind(Tree(), shown) : 0;
  }
  // Service passes until nothing is left to do (bounded).
  void RunPasses() {
    for (int pass = 0; pass < 200; ++pass) {
      int32_t next = 0;
      if (Frm_Tick(frame_, &next) == NAV_TICK_READY) e_.views.frames.dispatch(frame_);
    }
  }

  HostCalls calls_;
  uint32_t saved_options_ = 0;
  bool options_saved_ = false;
};

// What each element shows, by the host, its markup and the frame's options;
// "fb" is the element of its fallback content.
TEST_F(PluginObjects, WhatObjectsEmbedsAndAppletsShow) {
  struct Case {
    const char* name;
    bool host;
    uint32_t options;
    const char* body;
    const char* instance;  // null: none made
    const char* stream;    // null: none asked
    bool content_shown;
  };
  const Case kCases[] = {
      {"a plug-in by type: attributes, the separator, then its PARAMs", true, 0,
       "<object id=o type='application/x-lark-plugin' data='movie.lark' width=40 height=30>"
       "<param name=quality value=high><b id=fb>fallback</b></object>",
       "id=o type=application/x-lark-plugin src=movie.lark width=40 height=30 PARAM quality=high",
       "movie.lark", false},
      {"a class id wins over what the type shows", true, 0,
       "<object id=o classid='clsid:lark' type='text/html' data='x.html'><b id=fb>f</b></object>",
       "id=o classid=clsid:lark type=text/html src=x.html", "x.html", false},
      {"plug-ins off: the content", true, VIEW_A_PLUGINS_OFF,
       "<object id=o type='application/x-lark-plugin' data='movie.lark'><b id=fb>f</b></object>",
       nullptr, nullptr, true},
      {"no plug-in host: the content", false, 0,
       "<object id=o type='application/x-lark-plugin' data='movie.lark'><b id=fb>f</b></object>",
       nullptr, nullptr, true},
      {"an HTML object is an inline frame: its content is not built", true, 0,
       "<object id=o type='text/html' data='x.html'><b id=fb>f</b></object>", nullptr, nullptr,
       false},
      {"inline frames off: an HTML object shows its content", true, VIEW_A_NO_INLINE_FRAMES,
       "<object id=o type='text/html' data='x.html'><b id=fb>f</b></object>", nullptr, nullptr,
       true},
      {"no type discovery: an untyped object shows its content", true, VIEW_A_NO_TYPE_DISCOVERY,
       "<object id=o data='pic.lark'><b id=fb>f</b></object>", nullptr, nullptr, true},
      {"an EMBED: its attributes only", true, 0,
       "<embed id=o src='song.lark' type='audio/x-lark' hidden=false><b id=fb>after</b>",
       "id=o src=song.lark type=audio/x-lark hidden=false", "song.lark", true},
      {"an EMBED without a host: an empty box", false, 0,
       "<embed id=o src='song.lark'><b id=fb>after</b>", nullptr, nullptr, true},
      {"an APPLET: Java's type, its attributes and PARAMs", true, 0,
       "<applet id=o code=Game.class><param name=level value=3><b id=fb>no java</b></applet>",
       "id=o code=Game.class PARAM level=3", nullptr, false},
      {"an APPLET without a host: its content", false, 0,
       "<applet id=o code=Game.class><b id=fb>no java</b></applet>", nullptr, nullptr, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    calls_ = {};
    Plg_InstallObjectHost(c.host ? &kHost : nullptr);
    Options(c.options);
    ASSERT_EQ(LoadPage(std::string("<html><body>") + c.body + "</body></html>"), 1);
    ASSERT_NE(Record("o"), 0u);
    if (c.instance) {
      ASSERT_EQ(calls_.instances.size(), 1u);
      EXPECT_EQ(calls_.instances[0], c.instance);
      EXPECT_EQ(ShownKind("o"), uint32_t{LAY_KIND_PLUGIN});
    } else {
      EXPECT_TRUE(calls_.instances.empty());
      EXPECT_NE(ShownKind("o"), uint32_t{LAY_KIND_PLUGIN});
    }
    EXPECT_EQ(calls_.streams, c.stream ? std::vector<std::string>{c.stream}
                                       : std::vector<std::string>{});
    EXPECT_EQ(Record("fb") != 0, c.content_shown);
  }
}

// The plug-in is asked for its declared size, else the default one.
TEST_F(PluginObjects, InstancesAreMadeAtTheDeclaredSize) {
  Plg_InstallObjectHost(&kHost);
  ASSERT_EQ(LoadPage("<html><body><object type='application/x-lark-plugin' width=40 height=30>"
                     "</object><embed src=a.lark></body></html>"),
            1);
  ASSERT_EQ(calls_.instances.size(), 2u);
  EXPECT_EQ(calls_.widths, (std::vector<int32_t>{40, OBJECT_DEFAULT_SIZE}));
  EXPECT_EQ(calls_.heights, (std::vector<int32_t>{30, OBJECT_DEFAULT_SIZE}));
}

// A TABBABLE plug-in takes the focus only when the page lets plug-ins take
// it, and never when it is hidden.
TEST_F(PluginObjects, TabbablePluginsTakeTheFocus) {
  Plg_InstallObjectHost(&kHost);
  PageServices* services = frame_->page.services;
  ASSERT_NE(services, nullptr);
  const uint32_t saved = services->flags;
  const char kPage[] =
      "<html><body><object id=t type='application/x-lark-plugin' tabbable></object>"
      "<object id=h type='application/x-lark-plugin' tabbable hidden></object>"
      "<embed id=e src=a.lark tabbable><object id=n type='application/x-lark-plugin'></object>"
      "</body></html>";
  constexpr uint32_t kFocusable = PEL_PLUGIN | PEL_SKIP_TAB | PEL_OWN_BOX | PEL_LINK;
  auto flags = [&](const char* id) -> uint32_t {
    const CellRef element = Page_ElementPageRecord(Tree(), Record(id));
    return element ? Page_ElementAt(&frame_->page, element)->flags : 0;
  };
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "not allowed");
    services->flags = allowed ? saved | PAGE_SERVICES_PLUGIN_FOCUS : saved & ~PAGE_SERVICES_PLUGIN_FOCUS;
    ASSERT_EQ(LoadPage(kPage), 1);
    EXPECT_EQ(flags("t") & kFocusable, allowed ? kFocusable : 0u);
    EXPECT_EQ(flags("e") & kFocusable, allowed ? kFocusable : 0u);
    EXPECT_EQ(flags("h") & kFocusable, 0u);
    EXPECT_EQ(flags("n") & kFocusable, 0u);
  }
  services->flags = saved;
}

// An OBJECT whose load waits for the host's approval (an image OBJECT's
// image, a plug-in OBJECT's DATA) is not decided yet: the build holds there
// (its content is not built, nor what follows). Refused, the load ends and
// the OBJECT shows its content: no image box, no plug-in.
TEST_F(PluginObjects, AnObjectWaitsWhileItsLoadAwaitsApproval) {
  Plg_InstallObjectHost(&kHost);
  // Images load at once, wherever they are.
  const intptr_t saved_area = e_.applied[IMG_SET_LOAD_AREA];
  e_.applied[IMG_SET_LOAD_AREA] = -1;
  struct Case {
    const char* what;
    intptr_t approval;  // the bit of the view word that asks approval for the load's type
    const char* object;
    const char* url;
    int16_t type;
  } const cases[] = {
      {"an image", 1, "type='image/png' data='pic.png'", "http://127.0.0.1/pic.png",
       LOAD_TYPE_IMAGE},
      {"a plug-in's data", 8, "type='application/x-lark-plugin' data='movie.lark'",
       "http://127.0.0.1/movie.lark", LOAD_TYPE_PLUGIN_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls_ = {};
    // The frame takes the view's words with the document.
    const intptr_t saved = frame_->view->display.word_119;
    frame_->view->display.word_119 = frame_->display.word_119 = saved | c.approval;
    EXPECT_EQ(LoadPage(std::string("<html><body><object id=o ") + c.object +
                       "><b id=fb>fallback</b></object><p id=after>after</p></body></html>"),
              0);
    frame_->view->display.word_119 = frame_->display.word_119 = saved;
    EXPECT_EQ(Record("fb"), 0u);
    EXPECT_EQ(Record("after"), 0u);
    PageObject* page = &frame_->page;
    StrAtom url = Str_AtomFromCStr(c.url);
    ASSERT_NE(url, nullptr);
    const CellRef record = Page_FindLoadRecord(page, c.type, url, 1);
    Str_AtomRelease(url);
    ASSERT_NE(record, 0u);
    const uint32_t waiting = c.type == LOAD_TYPE_IMAGE ? Paint_Image(page, record)->load_flags
                                                       : Page_Record(page, record)->flags;
    EXPECT_NE(waiting & LOAD_RECORD_APPROVAL, 0u);
    // Still waiting after more passes.
    RunPasses();
    EXPECT_EQ(Record("fb"), 0u);
    Page_ResourceDecided(page, record, nullptr);
    RunPasses();
    EXPECT_TRUE(Html_FrameDocumentBuilt(frame_));
    EXPECT_NE(Record("fb"), 0u);
    EXPECT_NE(Record("after"), 0u);
    EXPECT_NE(ShownKind("o"), 23u);  // no image box
    EXPECT_NE(ShownKind("o"), uint32_t{LAY_KIND_PLUGIN});
    EXPECT_TRUE(calls_.instances.empty());
    EXPECT_TRUE(calls_.streams.empty());
  }
  e_.applied[IMG_SET_LOAD_AREA] = saved_area;
}

// An image address shown by itself: the page made around it shows the
// frame's own load (here a memory load no server could answer again), so
// the image decodes without a second fetch.
TEST_F(PluginObjects, AnImagePageShowsTheFramesOwnLoad) {
  static const unsigned char kDot[] = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF,
      ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  StrAtom url = Str_AtomFromCStr("http://127.0.0.1/dot.gif");
  ASSERT_NE(url, nullptr);
  ASSERT_EQ(Frm_LoadMemoryDocument(frame_, url, MIME_IMAGE_GIF,
                                   reinterpret_cast<const char*>(kDot), int32_t(sizeof kDot),
                                   CS_UTF8, 0),
            1);
  if (frame_->pending_load != 0)
    Load_FinishMemoryData(reinterpret_cast<LoadHandle>(frame_->pending_load));
  PageObject* page = &frame_->page;
  CellRef image = 0;
  for (int pass = 0; pass < 2000 && !(Html_FrameDocumentBuilt(frame_) && image != 0 &&
                                      Paint_IsImageSettled(page, image));
       ++pass) {
    int32_t next = 0;
    if (Frm_Tick(frame_, &next) == NAV_TICK_READY) e_.views.frames.dispatch(frame_);
    if (image == 0) image = Page_FindLoadRecord(page, LOAD_TYPE_IMAGE, url, 1);
  }
  Str_AtomRelease(url);
  ASSERT_NE(image, 0u);
  EXPECT_TRUE(Html_FrameDocumentBuilt(frame_));
  EXPECT_EQ(Paint_IsImageSettled(page, image), 1);
  EXPECT_EQ(Paint_Image(page, image)->width, 1);
  EXPECT_EQ(Paint_Image(page, image)->height, 1);
}

// Content of a plug-in's type shown by itself: the page made around it
// hands the plug-in a clone of the frame's own load as its stream.
TEST_F(PluginObjects, APluginPageStreamsTheFramesOwnLoad) {
  static std::vector<std::string> streamed;
  streamed.clear();
  PluginObjectHost host = kHost;
  host.stream_frame_load = [](void*, PageObject*, StrAtom url, LoadHandle load, intptr_t embed) {
    EXPECT_NE(load, nullptr);
    EXPECT_NE(embed, 0);
    streamed.emplace_back(Str_AtomText(url));
    return int32_t{-8};  // not kept: the page gives the clone back
  };
  Plg_InstallObjectHost(&host);
  StrAtom url = Str_AtomFromCStr("http://127.0.0.1/movie.lark");
  ASSERT_NE(url, nullptr);
  const int32_t type = Mime_RegisterType(&e_.content_types, "application/x-lark-plugin", nullptr,
                                         -1, 0, 0);
  ASSERT_GE(type, 0);
  // The plug-in's type is shown by the page builder for single objects,
  // as a registered plug-in's types are.
  const CellRef object =
      DocType_GetDocEntry(&e_.doc_types, reinterpret_cast<intptr_t>(&e_.object_builder.base), 0);
  ASSERT_NE(object, 0u);
  ASSERT_EQ(Frm_SetContentHandler(&e_.doc_types, type, object, nullptr), 1);
  const char kData[] = "LARK";
  const int loaded = Frm_LoadMemoryDocument(frame_, url, type, kData, 4, CS_UTF8, 0);
  Str_AtomRelease(url);
  ASSERT_EQ(loaded, 1);
  if (frame_->pending_load != 0)
    Load_FinishMemoryData(reinterpret_cast<LoadHandle>(frame_->pending_load));
  for (int pass = 0; pass < 2000 && streamed.empty(); ++pass) {
    int32_t next = 0;
    if (Frm_Tick(frame_, &next) == NAV_TICK_READY) e_.views.frames.dispatch(frame_);
  }
  EXPECT_EQ(streamed, std::vector<std::string>{"http://127.0.0.1/movie.lark"});
  EXPECT_TRUE(calls_.streams.empty()) << "no second fetch of the data";
}

// A script's new TYPE has the OBJECT decided again: its content goes and a
// plug-in shows it.
TEST_F(PluginObjects, ANewTypeIsDecidedAgain) {
  Plg_InstallObjectHost(&kHost);
  ASSERT_EQ(LoadPage("<html><body><object id=o type='text/plain' data='a.txt'>"
                     "<b id=fb>fallback</b></object></body></html>"),
            1);
  ASSERT_NE(Record("fb"), 0u);
  EXPECT_TRUE(calls_.instances.empty());
  DocumentRecord* doc = Html_FrameDocumentRecord(frame_);
  const HtmlAttrRecord* info = Doc_LookupHtmlAttr("type", 4);
  ASSERT_NE(info, nullptr);
  NameRef ref = {};
  Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(&doc->tree), info);
  const char kType[] = "application/x-lark-plugin";
  EXPECT_EQ(Doc_SetAttributeValue(doc, Node("o"), &ref, kType, int32_t(std::strlen(kType))), 0);
  Doc_NameRefRelease(&ref);
  RunPasses();
  ASSERT_EQ(calls_.instances.size(), 1u);
  EXPECT_EQ(calls_.instances[0], "id=o type=application/x-lark-plugin src=a.txt");
  EXPECT_EQ(ShownKind("o"), uint32_t{LAY_KIND_PLUGIN});
  EXPECT_EQ(Record("fb"), 0u) << "the fallback content is still built";
}

// After layout, an inline frame whose box shows in the visible area keeps
// its view for the painting of its box; one far below has its view
// validated and hidden.
TEST_F(PluginObjects, InlineFramesOutOfSightAreHidden) {
  ASSERT_EQ(LoadPage("<html><body><iframe id=near src='about:blank' width=100 height=40>"
                     "</iframe><div style='height: 4000px'></div>"
                     "<iframe id=far src='about:blank' width=100 height=40></iframe>"
                     "</body></html>"),
            1);
  RunPasses();
  PageObject* page = &frame_->page;
  auto flags = [&](const char* id) -> uint32_t {
    const CellRef record = Page_FindObjectRecordOfElement(page, Record(id));
    return record ? Page_ObjectRecordAt(page, record)->flags : 0xFFFFFFFF;
  };
  ASSERT_NE(flags("near") & OBJECT_SIZED, 0u);
  ASSERT_NE(flags("far") & OBJECT_SIZED, 0u);
  Page_RepositionNativeWindows(page);
  EXPECT_NE(flags("near") & OBJECT_VALIDATE, 0u);
  EXPECT_EQ(flags("far") & OBJECT_VALIDATE, 0u);
}

// An active inline frame that a script hides with `visibility` gives up
// the keys: the view has no active frame any more, and the frame's view is
// hidden.
TEST_F(PluginObjects, AnActiveInlineFrameHiddenByVisibilityIsDeactivated) {
  ASSERT_EQ(LoadPage("<html><body><iframe id=f src='about:blank' width=100 height=40>"
                     "</iframe></body></html>"),
            1);
  RunPasses();
  PageObject* page = &frame_->page;
  const CellRef record = Page_FindObjectRecordOfElement(page, Record("f"));
  ASSERT_NE(record, 0u);
  FrameRecord* child = Page_ObjectRecordFrame(page, record);
  ASSERT_NE(child, nullptr);
  frame_->view->active_frame = child;
  DomTree* dom = Html_FrameDocumentTree(frame_);
  const HtmlAttrRecord* info = Doc_LookupHtmlAttr("style", 5);
  ASSERT_NE(info, nullptr);
  NameRef ref = {};
  Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(dom), info);
  const char kStyle[] = "visibility: hidden";
  EXPECT_EQ(Doc_SetAttributeValue(Html_FrameDocumentRecord(frame_), Node("f"), &ref, kStyle,
                                  int32_t(std::strlen(kStyle))),
            0);
  Doc_NameRefRelease(&ref);
  RunPasses();
  Page_RepositionNativeWindows(page);
  EXPECT_EQ(frame_->view->active_frame, nullptr);
  EXPECT_EQ(Page_ObjectRecordAt(page, record)->flags & OBJECT_VALIDATE, 0u);
}

// An inline frame's record and frame take the size its box is laid out
// at, which a percentage makes known only then.
TEST_F(PluginObjects, AnInlineFrameTakesItsLaidOutSize) {
  ASSERT_EQ(LoadPage("<html><body><iframe id=f src='about:blank' "
                     "style='width: 50%; height: 30px; border: 0'></iframe></body></html>"),
            1);
  RunPasses();
  const CellRef shown = ShownBox("f");
  ASSERT_NE(shown, 0u);
  const int32_t width = Box_GetI32(Tree(), shown, OBJ_CONTENT_WIDTH);
  EXPECT_GT(width, 0);
  const ObjectRecord* record =
      Page_ObjectRecordAt(&frame_->page, Page_FindObjectRecordOfElement(&frame_->page, Record("f")));
  EXPECT_EQ(record->width, width);
  EXPECT_EQ(record->height, 30);
  ASSERT_NE(record->frame, nullptr);
  EXPECT_EQ(record->frame->object_rect.width, width);
}

// An inline frame's height keeps within its max-height and then its
// min-height, lengths or percentages of the viewport's height (its line's
// block has none of its own).
TEST_F(PluginObjects, AnInlineFramesHeightKeepsWithinItsLimits) {
  ASSERT_EQ(
      LoadPage("<html><body>"
               "<iframe id=a src='about:blank' style='height: 90px; max-height: 40px'></iframe>"
               "<iframe id=b src='about:blank' style='height: 20px; min-height: 60px'></iframe>"
               "<iframe id=c src='about:blank' style='max-height: 30px; min-height: 50px'>"
               "</iframe>"
               "<iframe id=d src='about:blank' style='height: 90px; max-height: 10%'></iframe>"
               "</body></html>"),
      1);
  RunPasses();
  auto height = [&](const char* id) {
    const CellRef shown = ShownBox(id);
    return shown ? Box_GetI32(Tree(), shown, OBJ_CONTENT_HEIGHT) : -1;
  };
  EXPECT_EQ(height("a"), 40);
  EXPECT_EQ(height("b"), 60);
  EXPECT_EQ(height("c"), 50) << "min-height wins over max-height";
  EXPECT_EQ(height("d"), Frm_GetViewport(frame_)->layout_height / 10);
}

// A block-level inline frame with automatic horizontal margins stands in
// its line's room: centred, or pushed against its given margin.
TEST_F(PluginObjects, ABlockLevelFrameWithAutomaticMarginsIsPlacedInItsRoom) {
  ASSERT_EQ(LoadPage("<html><body style='margin: 0'>"
                     "<iframe id=c src='about:blank' style='display: block; width: 100px; "
                     "height: 20px; border: 0; margin: 0 auto'></iframe>"
                     "<iframe id=r src='about:blank' style='display: block; width: 100px; "
                     "height: 20px; border: 0; margin: 0 10px 0 auto'></iframe>"
                     "<iframe id=g src='about:blank' style='display: block; width: 100px; "
                     "height: 20px; border: 0; margin: 0 10px 0 5px'></iframe>"
                     "<iframe id=p src='about:blank' style='display: block; width: 100px; "
                     "height: 20px; border: 0; margin: 0 auto 0 10%'></iframe>"
                     "</body></html>"),
            1);
  RunPasses();
  const int32_t room = Frm_GetViewport(frame_)->layout_width;
  auto margins = [&](const char* id) {
    // The frame's mark (its box on the line of its wrapper block).
    const CellRef mark = Box_GetRef(Tree(), Record(id), ELEM_PRINCIPAL);
    const CellRef shown = mark && Box_Kind(Tree(), mark) == BOX_KIND_FLOW ? mark : 0;
    if (!shown) return std::pair<int32_t, int32_t>{-1, -1};
    const int32_t* t = Box_GetStyle2(Tree(), shown)->value;
    return std::pair<int32_t, int32_t>{t[S2_MARGIN_LEFT], t[S2_MARGIN_RIGHT]};
  };
  EXPECT_EQ(margins("c"), std::make_pair((room - 100) / 2, room - 100 - (room - 100) / 2));
  EXPECT_EQ(margins("r"), std::make_pair(room - 100 - 10, 10));
  EXPECT_EQ(margins("g"), std::make_pair(5, 10)) << "given margins stay";
  EXPECT_EQ(margins("p"), std::make_pair(room / 10, room - 100 - room / 10))
      << "a percentage of the containing width";
  // The frame's item on its line: its content starts past the left margin
  // and the item fills the room.
  for (const auto& [id, x] : {std::pair<const char*, int32_t>{"c", (room - 100) / 2},
                              {"r", room - 110},
                              {"g", 5},
                              {"p", room / 10}}) {
    const CellRef mark = Box_GetRef(Tree(), Record(id), ELEM_PRINCIPAL);
    const CellRef item = Box_GetRef(Tree(), mark, FLOW_SHOWN);
    ASSERT_NE(item, 0u) << id;
    EXPECT_EQ(Box_GetI32(Tree(), item, OBJ_CONTENT_LEFT), x) << id;
    EXPECT_EQ(Box_GetI32(Tree(), item, OBJ_CONTENT_WIDTH), 100) << id;
  }
}

// The engine's view of the page's rules: an element matched with the
// document's URL as base, its winners walked and copied.
TEST_F(PluginObjects, ThePagesRulesMatchAndTheirWinnersAreWalked) {
  ASSERT_EQ(LoadPage("<html><head><style>p { color: red; margin-left: 3px }</style></head>"
                     "<body><p id=p>x</p><span id=s>y</span></body></html>"),
            1);
  PageObject* page = &frame_->page;
  const CssDocument document = Css_DomDocument(Html_FrameDocumentTree(frame_));
  const CssCascadeList* list = nullptr;
  ASSERT_EQ(Page_MatchStyleRulesWithBase(page, &document, Css_DomNode(Node("p")), &list), 1);
  ASSERT_NE(list, nullptr);
  CssCascadeCursor cursor;
  ASSERT_EQ(Page_BeginRuleIteration(page, list, 0, &cursor), 1);
  int winners = 0;
  while (Css_NextWinningDeclaration(&cursor, 0, -1)) ++winners;
  Page_EndRuleIteration(page, &cursor);
  EXPECT_EQ(winners, 2);
  const CssCascadeList* none = nullptr;
  ASSERT_EQ(Page_MatchStyleRulesWithBase(page, &document, Css_DomNode(Node("s")), &none), 1);
  EXPECT_EQ(Page_ApplyStyleRules(page, nullptr, none, -1), 1) << "no list copies nothing";
}

}  // namespace
