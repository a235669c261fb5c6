// The engine and its presentations: the lazy start, the slot bound, the
// decoder table, events reaching the view's operations, fetch results
// (refused, failed with required resources, replayed), links, and queued
// payloads released once.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/scheme.h"
#include "svg/presentation.h"
#include "svg/raster/results.h"

namespace {

// Drives an SVG engine and its presentations with in-memory documents and checks what comes out on
// three sides: return values, the request queue, and the operations called on the view. The view
// is replaced by two tables of recording functions, which append one line of text per call to the
// fixture's calls_ through a global pointer, so a test compares lists of strings. A typical test
// loads a document, clears calls_, performs an action and compares. The first table is installed
// for every fixture test, while the display table is installed by the tests that need it, because
// one test relies on its absence. Tables of cases hold the expected numbers for forwarding, sizing
// and URL checks.
const char kDocument[] =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
    "<a id='out' xlink:href='../next.svg' target='_blank'><rect width='1' height='1'/></a>"
    "<a id='in' xlink:href='#r'><rect id='r' width='1' height='1'/></a>"
    "<g externalResourcesRequired='true'><image id='req' xlink:href='x.png'/></g>"
    "<image id='opt' xlink:href='y.png'/></svg>";

// The operation tables hold plain function pointers, so their lambdas can capture nothing and
// reach the running fixture's calls_ through this pointer. SetUp points it there and TearDown
// clears it; while it is null, Record drops the line.
std::vector<std::string>* g_calls = nullptr;

void Record(const std::string& line) {
  if (g_calls) g_calls->push_back(line);
}

// The entries are matched to the fields of SvgViewOps by position, so their order has to follow
// that struct. Each recorder that returns a value answers 0, which means the tests see the view
// accept whatever it is given.
const SvgViewOps kRecordingOps = {
    [](SvgPresentation*, SvgDocument*) {
      Record("add");
      return 0;
    },
    [](SvgPresentation*, SvgElementRef*, SvgDocument*) {
      Record("attach-document");
      return 0;
    },
    [](SvgPresentation*, SvgElementRef*, MemHandle) {
      Record("attach-image");
      return 0;
    },
    [](SvgPresentation*, SvgElementRef*) {
      Record("failed");
      return 0;
    },
    [](SvgPresentation*) { Record("settled"); },
    nullptr,
    nullptr,
};

class PresentationFixture : public ::testing::Test {
 protected:
  // Settings are read, changed and written back, so the words not named here keep the engine's
  // values. The store has to be initialised before the registry built on it, and the registry
  // before the engine is pointed at it. The loader is null, which the fetch test depends on:
  // running a fetch then fails at once without any network.
  void SetUp() override {
    g_calls = &calls_;
    engine_ = Svg_EngineNew();
    ASSERT_NE(engine_, nullptr);
    SvgSettings settings;
    Svg_EngineGetSettings(engine_, &settings);
    settings.words[SVG_SETTING_TEXT_CHARSET] = 31;
    settings.words[SVG_SETTING_RESOURCE_BUDGET] = kSvgNoTimeLimit;
    Svg_EngineSetSettings(engine_, &settings);
    Svg_EngineSetViewOps(engine_, &kRecordingOps);
    ASSERT_TRUE(Coll_TreeInit(&scheme_store_));
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &scheme_store_), 1);
    Svg_EngineSetLoader(engine_, nullptr, &schemes_);
  }
  // Teardown runs from user to used: presentations before their engine, the engine before the
  // scheme registry it was given, the registry before its store. g_calls is cleared after the
  // frees, so anything they record still lands in a living vector. The last check makes every
  // fixture test a leak test too: a memory source whose reference was not given back leaves the
  // count above 0.
  void TearDown() override {
    for (SvgPresentation* p : open_) Svg_EngineFreePresentation(p);
    Svg_EngineFree(engine_);
    Url_TermSchemeRegistry(&schemes_);
    Coll_TreeTerm(&scheme_store_);
    g_calls = nullptr;
    EXPECT_EQ(Svg_MemorySourceTable()->alive, 0);
  }

  // The presentation goes on the open_ list, which TearDown frees. A test that frees one itself
  // must also take it off that list, or it would be freed twice. A null answer is passed on
  // without being listed.
  SvgPresentation* Open() {
    SvgPresentation* p = Svg_EngineNewPresentation(engine_);
    if (p) open_.push_back(p);
    return p;
  }

  // Opens kDocument and services it to the end; answers the presentation.
  SvgPresentation* Loaded(const std::string& text = kDocument) {
    SvgPresentation* p = Open();
    // The directory part of this URL matters to the link test: '../next.svg' resolved against
    // /a/b/doc.svg gives /a/next.svg.
    StrAtom url = Str_AtomFromCStr("http://h.test/a/b/doc.svg");
    SvgMemorySource* source = Svg_MemorySourceNew(url, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
    Str_AtomRelease(url);
    Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(text.data()),
                           int32_t(text.size()));
    // Opening hands the source over to the presentation. The test does not release it, and the
    // count in TearDown shows that the presentation does.
    EXPECT_EQ(Svg_PresentationOpen(p, &source->base), 0);
    // A step answers 0 when nothing is left to do. The limit of 100 keeps a load that does not
    // finish from hanging the run; reaching it is not reported here, so callers find out from
    // their own checks of the main document or the calls.
    for (int i = 0; i < 100 && Svg_PresentationStep(p) != 0; ++i) {
    }
    return p;
  }

  CellRef ById(SvgPresentation* p, const char* id) {
    return Svg_FindElementById(Svg_PresentationMainDocument(p), id, int32_t(strlen(id)));
  }

  // Empties the queue and describes each request as its kind, followed by ':' and the code for a
  // notification or the URL for a fetch. The URL is copied into the line before the request is
  // released, since the release may drop the atom that holds the text. Several tests call this
  // just to discard the events left by loading.
  std::vector<std::string> Requests(SvgPresentation* p) {
    std::vector<std::string> out;
    SvgRequest request;
    while (Svg_PresentationPopRequest(p, &request)) {
      std::string line = std::to_string(request.kind);
      if (request.kind == SVG_REQUEST_NOTIFY) {
        line += ":" + std::to_string(request.notify.value.code);
      }
      if (request.kind == SVG_REQUEST_FETCH) line += ":" + std::string(Str_AtomText(request.fetch.url));
      Svg_PresentationReleaseRequest(p, &request);
      out.push_back(line);
    }
    return out;
  }

  SvgEngine* engine_ = nullptr;
  TreeStore scheme_store_{};
  SchemeRegistry schemes_{};
  // Owns the presentations a test has opened, until TearDown or the test itself frees them.
  std::vector<SvgPresentation*> open_;
  std::vector<std::string> calls_;
};

TEST_F(PresentationFixture, TheFirstPresentationStartsTheEngineAndSlotsAreBounded) {
  EXPECT_EQ(engine_->started, 0);
  EXPECT_EQ(Svg_EngineOpenCount(engine_), 0);
  for (int i = 0; i < 16; ++i) ASSERT_NE(Open(), nullptr) << i;
  EXPECT_EQ(engine_->started, 1);
  EXPECT_EQ(Svg_EngineCanOpen(engine_), 0);
  EXPECT_EQ(Svg_EngineNewPresentation(engine_), nullptr);  // the seventeenth
  // This one is freed by hand, so it is popped as well to keep TearDown from freeing it again. The
  // count goes from 16 to 15, and the Open below shows that the freed slot can be used again.
  Svg_EngineFreePresentation(open_.back());
  open_.pop_back();
  EXPECT_EQ(Svg_EngineOpenCount(engine_), 15);
  EXPECT_NE(Open(), nullptr);
}

// Uses no fixture, because the engine must be freed without a presentation ever having started it.
// Eight decoders with ids 100 to 107 are accepted with answer 1, and the ninth gets 0, which shows
// that the table is full rather than that the id is taken.
TEST(SvgEngine, AnEngineThatNeverServedFreesAndTheNinthDecoderIsRefused) {
  SvgEngine* engine = Svg_EngineNew();
  ASSERT_NE(engine, nullptr);
  static const ImageDecoderFuncs funcs[9] = {};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Svg_EngineAddDecoder(engine, 100 + i, &funcs[i]), 1);
  EXPECT_EQ(Svg_EngineAddDecoder(engine, 200, &funcs[8]), 0);
  Svg_EngineFree(engine);
}

// Loading alone calls "add" and queues one event of kind 4. The two images in kDocument cause no
// fetch at this point, which is why the tests of resources request them by hand.
TEST_F(PresentationFixture, TheTopDocumentGoesToTheView) {
  SvgPresentation* p = Loaded();
  ASSERT_NE(Svg_PresentationMainDocument(p), nullptr);
  EXPECT_EQ(calls_, (std::vector<std::string>{"add"}));
  EXPECT_EQ(Requests(p), (std::vector<std::string>{"4"}));  // the document event
  EXPECT_EQ(Svg_PresentationNextWake(p), kSvgNoTime);
}

TEST_F(PresentationFixture, TheMainDocumentsTitleSourceAndViewStates) {
  SvgPresentation* empty = Open();
  StrBuf title = nullptr;
  EXPECT_EQ(Svg_PresentationDocumentTitle(empty, &title), SVG_ABSENT);
  EXPECT_EQ(title, nullptr);
  SvgPresentation* p = Loaded(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<title>Two  words</title><rect width='5' height='5'/></svg>");
  // On success the caller owns the buffer and frees it with Mem_FreeBuffer. It is a handle, so the
  // text is reached through one dereference and its length is asked for separately. Both spaces
  // inside the title survive, so the title is not collapsed. In the absent case above, the null
  // that was passed in stays null.
  ASSERT_EQ(Svg_PresentationDocumentTitle(p, &title), 0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(*title), size_t(Str_BufLength(title))),
            "Two  words");
  Mem_FreeBuffer(title);
  const int32_t main = Svg_PresentationMainResource(p);
  // Resource id 0 stands for no resource, as the lookup with 0 below confirms by answering null.
  ASSERT_NE(main, 0);
  EXPECT_NE(Svg_PresentationDataSourceOf(p, main), nullptr);
  EXPECT_EQ(Svg_PresentationDataSourceOf(p, 0), nullptr);
  // A view without its machine has no pass running and no time due.
  EXPECT_EQ(Svg_PresentationLayoutPending(p), 0);
  EXPECT_EQ(Svg_PresentationTimeDue(p), 0);
}

TEST_F(PresentationFixture, RequestsFetchAndFailuresOfRequiredResourcesReportCodeTen) {
  SvgPresentation* p = Loaded();
  Requests(p);
  calls_.clear();
  SvgDocument* document = Svg_PresentationMainDocument(p);
  // The externalResourcesRequired attribute is on the g around 'req', not on the image, so the
  // code 10 expected below also proves that the requirement is taken from an ancestor. The image
  // 'opt' has no such ancestor and fails without a notification.
  ASSERT_EQ(Svg_ViewRequestResource(&p->view, document, ById(p, "req")), 0);
  ASSERT_EQ(Svg_ViewRequestResource(&p->view, document, ById(p, "opt")), 0);
  EXPECT_EQ(p->view.pending.fetching, 2);
  auto* image = reinterpret_cast<SvgReferenceElement*>(Svg_ElementAt(document, ById(p, "req")));
  EXPECT_EQ(image->state, 1);  // requested
  // No loader: both loads fail at once.
  std::vector<std::string> codes;
  SvgRequest request;
  // Running a fetch can queue further requests, so the loop goes on until the queue is empty and
  // picks up the failure notice along the way. With two fetches, the pending count falls from 2 to
  // 0 and the view hears "failed" then "settled" twice, while just one "2:10" is collected.
  while (Svg_PresentationPopRequest(p, &request)) {
    if (request.kind == SVG_REQUEST_FETCH) {
      EXPECT_EQ(Svg_PlayerRunFetch(p, &request), 0);
    } else {
      codes.push_back(std::to_string(request.kind) + ":" +
                      std::to_string(request.notify.value.code));
    }
    Svg_PresentationReleaseRequest(p, &request);
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"2:10"}));  // only the required one
  EXPECT_EQ(document->error, 1);
  EXPECT_EQ(p->view.pending.fetching, 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"failed", "settled", "failed", "settled"}));
}

TEST_F(PresentationFixture, ResultsTooDeepAreRefusedAndRepeatsReplay) {
  SvgPresentation* p = Loaded();
  Requests(p);
  calls_.clear();
  SvgDocument* document = Svg_PresentationMainDocument(p);
  SvgElementRef* ref = Svg_ElementRefNew(document, ById(p, "opt"));
  ASSERT_NE(ref, nullptr);
  // A result becomes a resource under the document's.
  auto add = [&](const char* text) {
    // Each call makes a fresh source and gives it away with the result; the element reference is
    // lent, and the test releases its own count once at the end.
    SvgMemorySource* source = Svg_MemorySourceNew(nullptr, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
    Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(text), int32_t(strlen(text)));
    SvgFetchResult result{SVG_RESULT_FETCH, {0, 0}, ref, &source->base, 0};
    return Svg_PresentationTakeResult(p, &result);
  };
  const char kInner[] = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  EXPECT_EQ(add(kInner), 0);
  for (int i = 0; i < 100 && Svg_PresentationStep(p) != 0; ++i) {
  }
  EXPECT_EQ(calls_, (std::vector<std::string>{"settled", "attach-document"}));
  calls_.clear();
  EXPECT_EQ(add(kInner), 0);  // the same element and href: replayed, not parsed again
  // Applying events is enough the second time. No step is run, so the attach seen below cannot
  // come from parsing the new source.
  Svg_PresentationApplyEvents(p);
  EXPECT_EQ(calls_, (std::vector<std::string>{"settled", "attach-document"}));
  // A document four resources deep fetches nothing more.
  const int32_t top = Svg_PresentationMainResource(p);
  const int32_t real = document->resource_id;
  ASSERT_EQ(Svg_ResourceDepth(&p->resources, top), 1);
  // This source belongs to the deepest resource made below and is created before the alive count
  // is read, so it does not disturb the comparison.
  SvgMemorySource* deep = Svg_MemorySourceNew(nullptr, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
  int32_t level = top;
  for (int depth = 2; depth <= 4; ++depth) {
    // A new resource is placed under the one its element's document belongs to. Moving the
    // document's id down before each add therefore builds a chain: top has depth 1, and the three
    // rounds add depths 2, 3 and 4. The id is put back at the end of the test, so that the
    // presentation is freed with its real value.
    document->resource_id = level;
    SvgElementRef* chain = Svg_ElementRefNew(document, ById(p, "opt"));
    level = Svg_ResourceAdd(&p->resources, chain, depth == 4 ? &deep->base : nullptr);
    Svg_ElementRefRelease(chain);
  }
  document->resource_id = level;  // as if the element's document lay at depth 4
  ASSERT_EQ(Svg_ResourceDepth(&p->resources, level), 4);
  calls_.clear();
  int32_t before = Svg_MemorySourceTable()->alive;
  // The refusal still answers 0: the result was dealt with, and the view learns of it through
  // "failed" and "settled". The call creates one source and must release it, so the alive count
  // ends where it began.
  EXPECT_EQ(add(kInner), 0);
  EXPECT_EQ(Svg_MemorySourceTable()->alive, before);  // the load was released
  EXPECT_EQ(calls_, (std::vector<std::string>{"failed", "settled"}));
  document->resource_id = real;
  Svg_ElementRefRelease(ref);
}

TEST_F(PresentationFixture, FreeingAPresentationReleasesQueuedPayloadsOnce) {
  SvgPresentation* p = Loaded();
  SvgDocument* document = Svg_PresentationMainDocument(p);
  StrAtom url = Str_AtomFromCStr("http://h.test/queued.png");
  // Adjusting by 0 reads the reference count without changing it.
  int32_t before = Str_AtomAdjustRef(url, 0);
  SvgElementRef* ref = Svg_ElementRefNew(document, ById(p, "opt"));
  // Queueing takes one count on the URL and one on the element reference, so ref goes from 1 to 2.
  // Freeing the presentation must give back exactly those: a missed release would leave 2, a
  // repeated one 0. Reading ref->count after the free is valid because the test still holds its
  // own count.
  ASSERT_EQ(Svg_QueueFetch(&p->queue, url, ref), 1);
  EXPECT_EQ(Str_AtomAdjustRef(url, 0), before + 1);
  EXPECT_EQ(ref->count, 2);
  Svg_EngineFreePresentation(p);
  open_.clear();
  EXPECT_EQ(Str_AtomAdjustRef(url, 0), before);
  EXPECT_EQ(ref->count, 1);
  Svg_ElementRefRelease(ref);
  Str_AtomRelease(url);
}

struct AllowCase {
  const char* base;  // "" none
  const char* target;
  int allowed;
};

// A file target is accepted when the base is a file too, and refused when the base is a web URL or
// there is no base at all. A file may still refer to a web URL. The upper-case 'FILE:' row checks
// that the scheme is compared without regard to case.
TEST(SvgFetchAllowed, FileUrlsOnlyFromFiles) {
  const AllowCase cases[] = {
      {"http://h.test/a.svg", "http://h.test/b.png", 1},
      {"http://h.test/a.svg", "file:///etc/passwd", 0},
      {"https://h.test/a.svg", "FILE:///tmp/x.png", 0},
      {"", "file:///tmp/x.png", 0},
      {"file:///home/u/a.svg", "file:///home/u/b.png", 1},
      {"file:///home/u/a.svg", "http://h.test/b.png", 1},
  };
  for (const AllowCase& c : cases) {
    StrAtom base = *c.base ? Str_AtomFromCStr(c.base) : nullptr;
    StrAtom target = Str_AtomFromCStr(c.target);
    EXPECT_EQ(Svg_FetchAllowed(base, target), c.allowed) << c.base << " " << c.target;
    if (base) Str_AtomRelease(base);
    Str_AtomRelease(target);
  }
}

}  // namespace

namespace {

// What the display recorders answer. It is global for the same reason as g_calls, and a test that
// changes it has to set it back to 0, because it outlives the fixture.
int g_display_answer = 0;

std::string Box(const GeoRect* r) {
  return r ? std::to_string(r->x) + "," + std::to_string(r->y) + "," + std::to_string(r->width) +
                 "," + std::to_string(r->height)
           : "null";
}

int Said(const std::string& line) {
  Record(line);
  return g_display_answer;
}

// Positional like the table above, so a new entry must go where SvgViewDisplayOps has its field.
// The queries fill their output before answering, even when the answer is a failure; this lets the
// cases check what the presentation does with an output the view wrote but did not vouch for. Each
// query writes its own numbers, so a call that reaches the wrong entry shows.
const SvgViewDisplayOps kRecordingDisplay = {
    [](SvgView*, int32_t w, int32_t h, int32_t flag) {
      return Said("viewport " + std::to_string(w) + " " + std::to_string(h) + " " +
                  std::to_string(flag));
    },
    [](SvgView*, SvgDocument* document) {
      return Said(std::string("fit ") + (document ? "doc" : "none"));
    },
    [](SvgView*, int32_t dx, int32_t dy) {
      return Said("pan " + std::to_string(dx) + " " + std::to_string(dy));
    },
    [](SvgView*, int32_t degrees, int32_t x, int32_t y) {
      return Said("rotate " + std::to_string(degrees) + " " + std::to_string(x) + " " +
                  std::to_string(y));
    },
    [](SvgView*, int32_t percent, int32_t x, int32_t y) {
      return Said("zoom " + std::to_string(percent) + " " + std::to_string(x) + " " +
                  std::to_string(y));
    },
    [](SvgView*, const GeoMatrix* m) { return Said("matrix " + std::to_string(m->m00)); },
    [](SvgView*) { return Said("reset"); },
    [](SvgView*) { return Said("invalidate"); },
    [](SvgView*, const GeoRect* r) { return Said("invalidate " + Box(r)); },
    [](SvgView*) { return Said("abandon"); },
    [](SvgView*) { return Said("layout"); },
    [](SvgView*, PixelSurface*, const GeoRect* r, GeoRect* out) {
      *out = *r;
      return Said("paint " + Box(r));
    },
    [](SvgView*, CellRef node) { return Said("focus " + std::to_string(node)); },
    [](SvgView*, CellRef node) { return Said("activate " + std::to_string(node)); },
    [](SvgView*, CellRef node, GeoRect* out) {
      *out = GeoRect{1, 2, 3, 4};
      return Said("box " + std::to_string(node));
    },
    [](SvgView*, GeoRect* out) {
      *out = GeoRect{0, 0, 5, 6};
      return Said("content");
    },
    [](SvgView*, SvgDocument*, const char* id, int32_t length) {
      return Said("begin " + std::string(id, size_t(length)));
    },
    [](SvgView*, SvgDocument*, const char* id, int32_t length) {
      return Said("end " + std::string(id, size_t(length)));
    },
    [](SvgView*, SvgDocument* document, GeoMatrix* out) {
      *out = GeoMatrix{2, 0, 5, 0, 2, 6};
      return Said(std::string("view matrix ") + (document ? "doc" : "none"));
    },
    [](SvgView*, GeoRect* out) {
      *out = GeoRect{3, 4, 5, 6};
      return Said("damage");
    },
    [](SvgView*, CellRef* out) {
      *out = 11;
      return Said("focused");
    },
    [](SvgView*, CellRef* out) {
      *out = 12;
      return Said("first");
    },
    [](SvgView*, CellRef from, CellRef* out) {
      *out = from + 1;
      return Said("next " + std::to_string(from));
    },
    [](SvgView*, CellRef from, CellRef* out) {
      *out = from - 1;
      return Said("previous " + std::to_string(from));
    },
    [](SvgView*, int32_t character) { return Said("shortcut " + std::to_string(character)); },
    [](SvgView*, int32_t kind, int32_t code) {
      return Said("key " + std::to_string(kind) + " " + std::to_string(code));
    },
    [](SvgView*, SvgDocument* document, const char* id, int32_t length) {
      return Said(std::string("fragment ") + (document ? "doc " : "none ") +
                  std::string(id, size_t(length)));
    },
};

// A case returns the view's answer. If the view answered 0 but the output is wrong, it returns
// -100 instead, so one comparison in the test covers both the answer and the output.
struct DisplayCase {
  const char* call;  // the view's record of it
  int (*run)(SvgPresentation*);
};

// A focus query hands back kNode when it succeeds, and no node when it
// fails.
template <CellRef kNode, int (*kQuery)(SvgPresentation*, CellRef*)>
int FocusCase(SvgPresentation* p) {
  // 99 is neither an expected node nor 0, so an output left untouched is caught on success and on
  // failure. The recorder writes its node even when it answers with an error, so the 0 required
  // then has to come from the presentation.
  CellRef out = 99;
  int result = kQuery(p, &out);
  if (result == 0 && out != kNode) return -100;
  if (result < 0 && out != 0) return -101;
  return result;
}
// Fixes the starting node at 7 so that the function has the two-parameter form FocusCase takes.
// The recorder answers 7 + 1 = 8 here and 7 - 1 = 6 for the previous node.
int NextOfSeven(SvgPresentation* p, CellRef* out) {
  return Svg_PresentationNextFocusable(p, 7, out);
}
int PreviousOfSeven(SvgPresentation* p, CellRef* out) {
  return Svg_PresentationPreviousFocusable(p, 7, out);
}

const GeoRect kRect{10, 20, 30, 40};
// The same six numbers that a new view reports for an untransformed drawing.
const GeoMatrix kMatrix{65536, 0, 0, 0, 65536, 0};

// The text of a case must equal the recorder's line character for character. Some values are
// written differently on the two sides: '*' is character 42, and 0x1000A is 65546. The fragment
// case passes a null document but expects "doc", so null means the main document.
const DisplayCase kDisplayCases[] = {
    {"viewport 176 208 0",
     [](SvgPresentation* p) { return Svg_PresentationResize(p, 176, 208, 0); }},
    {"pan -3 4", [](SvgPresentation* p) { return Svg_PresentationPan(p, -3, 4); }},
    {"rotate -45 8 9",
     [](SvgPresentation* p) { return Svg_PresentationRotateAbout(p, -45, 8, 9); }},
    {"zoom 150 8 9", [](SvgPresentation* p) { return Svg_PresentationZoomAbout(p, 150, 8, 9); }},
    {"matrix 65536", [](SvgPresentation* p) { return Svg_PresentationSetMatrix(p, &kMatrix); }},
    {"reset", [](SvgPresentation* p) { return Svg_PresentationResetTransform(p); }},
    {"invalidate", [](SvgPresentation* p) { return Svg_PresentationInvalidate(p); }},
    {"invalidate 10,20,30,40",
     [](SvgPresentation* p) { return Svg_PresentationInvalidateRect(p, &kRect); }},
    {"abandon", [](SvgPresentation* p) { return Svg_PresentationAbandonPass(p); }},
    {"layout", [](SvgPresentation* p) { return Svg_PresentationLayoutStep(p); }},
    {"paint 10,20,30,40",
     [](SvgPresentation* p) {
       GeoRect out{};
       int result = Svg_PresentationPaintStep(p, nullptr, &kRect, &out);
       return result == 0 && Box(&out) != Box(&kRect) ? -100 : result;
     }},
    {"focus 7", [](SvgPresentation* p) { return Svg_PresentationSetFocus(p, 7); }},
    {"activate 7", [](SvgPresentation* p) { return Svg_PresentationActivate(p, 7); }},
    {"box 7",
     [](SvgPresentation* p) {
       GeoRect out{};
       int result = Svg_PresentationElementBox(p, 7, &out);
       return result == 0 && Box(&out) != "1,2,3,4" ? -100 : result;
     }},
    {"content",
     [](SvgPresentation* p) {
       GeoRect out{};
       int result = Svg_PresentationContentBox(p, &out);
       return result == 0 && Box(&out) != "0,0,5,6" ? -100 : result;
     }},
    {"begin anim", [](SvgPresentation* p) { return Svg_PresentationBeginElement(p, "anim", 4); }},
    {"end anim", [](SvgPresentation* p) { return Svg_PresentationEndElement(p, "anim", 4); }},
    {"view matrix doc",
     [](SvgPresentation* p) {
       GeoMatrix out{};
       int result = Svg_PresentationGetViewMatrix(p, &out);
       return result == 0 && (out.m00 != 2 || out.m12 != 6) ? -100 : result;
     }},
    {"damage",
     [](SvgPresentation* p) {
       GeoRect out{};
       int result = Svg_PresentationGetDamage(p, &out);
       return result == 0 && Box(&out) != "3,4,5,6" ? -100 : result;
     }},
    {"damage",  // not empty
     [](SvgPresentation* p) {
       // The recorder reports a damaged rectangle 5 wide and 6 high, so "no damage" must not be
       // answered with 1. A 0 here means that there is damage, and an error from the view is
       // passed through.
       int result = Svg_PresentationNoDamage(p);
       return result == 1 ? -100 : result;
     }},
    {"focused", FocusCase<11, Svg_PresentationFocused>},
    {"first", FocusCase<12, Svg_PresentationFirstFocusable>},
    {"next 7", FocusCase<8, NextOfSeven>},
    {"previous 7", FocusCase<6, PreviousOfSeven>},
    {"shortcut 42", [](SvgPresentation* p) { return Svg_PresentationShortcutKey(p, '*'); }},
    {"key 1 65546", [](SvgPresentation* p) { return Svg_PresentationDispatchKey(p, 1, 0x1000A); }},
    {"fragment doc top",
     [](SvgPresentation* p) { return Svg_PresentationGoToFragment(p, nullptr, "top", 3); }},
};

}  // namespace

// Each operation reaches the view once with its arguments, and the view's
// answer (a success or a budget that ran out) comes back unchanged.
TEST_F(PresentationFixture, ViewOperationsForwardTheirArgumentsAndAnswers) {
  Svg_EngineSetViewDisplayOps(engine_, &kRecordingDisplay);
  SvgPresentation* p = Loaded();
  // The same presentation serves both rounds, since the recorders change nothing in it. The record
  // is cleared before each case, and comparing the whole list also catches an operation that calls
  // the view twice or calls a second entry.
  for (int answer : {0, int(SVG_OUT_OF_TIME)}) {
    g_display_answer = answer;
    for (const DisplayCase& c : kDisplayCases) {
      calls_.clear();
      EXPECT_EQ(c.run(p), answer) << c.call;
      EXPECT_EQ(calls_, (std::vector<std::string>{c.call})) << c.call;
    }
  }
  g_display_answer = 0;
}

// Without a view nothing is claimed done.
TEST_F(PresentationFixture, WithoutAViewEveryOperationIsAbsent) {
  SvgPresentation* p = Loaded();
  calls_.clear();
  // The display table is not installed here, so the same cases that forwarded their arguments must
  // now answer SVG_ABSENT. The focus cases still check that a failed query leaves no node behind.
  for (const DisplayCase& c : kDisplayCases) EXPECT_EQ(c.run(p), SVG_ABSENT) << c.call;
  EXPECT_TRUE(calls_.empty());
  SvgView stranger{};  // a view no presentation owns reaches no engine
  EXPECT_EQ(Svg_ViewPan(&stranger, 1, 1), SVG_ABSENT);
  EXPECT_EQ(Svg_ViewLayoutStep(nullptr), SVG_ABSENT);
}

struct ResizeCase {
  bool loaded;
  int32_t flag;
  std::vector<std::string> calls;
};

// Flag 1 with a main document also fits the root to the window; timed
// elements need a main document.
TEST_F(PresentationFixture, ResizeFitsTheRootOnlyWithFlagOneAndADocument) {
  Svg_EngineSetViewDisplayOps(engine_, &kRecordingDisplay);
  const ResizeCase cases[] = {
      {true, 1, {"viewport 100 80 1", "fit doc"}},
      {true, 0, {"viewport 100 80 0"}},
      {false, 1, {"viewport 100 80 1"}},
  };
  // The order in the list counts: the viewport is set before the root is fitted to it. The flag
  // itself is forwarded unchanged even when there is no document to fit.
  for (const ResizeCase& c : cases) {
    SvgPresentation* p = c.loaded ? Loaded() : Open();
    ASSERT_NE(p, nullptr);
    calls_.clear();
    EXPECT_EQ(Svg_PresentationResize(p, 100, 80, c.flag), 0);
    EXPECT_EQ(calls_, c.calls) << c.loaded << c.flag;
    if (!c.loaded) {
      calls_.clear();
      EXPECT_EQ(Svg_PresentationBeginElement(p, "a", 1), SVG_ABSENT);
      EXPECT_EQ(Svg_PresentationEndElement(p, "a", 1), SVG_ABSENT);
      EXPECT_TRUE(calls_.empty());
    }
  }
}

// The width and height go in as the host's values and come out as the result. A side marked fixed
// is kept, and the other is taken from the root or worked out from the viewBox.
struct IntrinsicCase {
  const char* root;  // the svg element's attributes
  int32_t width, width_fixed, height, height_fixed;
  int result;
  int32_t out_width, out_height;
};

TEST_F(PresentationFixture, IntrinsicSizeFromTheRootAndTheHost) {
  // A percentage side follows the other side through the viewBox ratio: height 50 with a 40 by 20
  // box gives 50 * 40 / 20 = 100, and a fixed width of 200 gives 200 * 20 / 40 = 100. If both
  // sides are percentages and neither is fixed, there is nothing to start from. In the last two
  // rows 2000000000 * 1 / 100000 = 20000 fits, while 2000000000 * 100000 does not fit in 32 bits
  // and is refused.
  const IntrinsicCase cases[] = {
      {"width='120' height='1in'", 50, 0, 60, 0, 0, 120, 90},
      {"width='120' height='90'", 50, 1, 60, 0, 0, 50, 90},  // a fixed side is the host's
      {"width='100%' height='50' viewBox='0 0 40 20'", 0, 0, 0, 0, 0, 100, 50},
      {"width='30%' viewBox='0 0 40 20'", 0, 0, 80, 1, 0, 160, 80},
      {"height='30%' viewBox='0 0 40 20'", 200, 1, 0, 0, 0, 200, 100},
      {"width='100%' height='50'", 7, 0, 0, 0, SVG_MALFORMED, 7, 50},  // no viewBox
      {"width='100%' height='50' viewBox='0 0 0 20'", 7, 0, 0, 0, SVG_MALFORMED, 7, 50},
      {"viewBox='0 0 40 20'", 7, 0, 8, 0, SVG_MALFORMED, 7, 8},  // both 100 %
      {"viewBox='0 0 40 20'", 7, 1, 8, 1, 0, 7, 8},
      {"width='10%' viewBox='0 0 1 100000'", 0, 0, 2000000000, 1, 0, 20000, 2000000000},
      {"width='10%' viewBox='0 0 100000 1'", 0, 0, 2000000000, 1, SVG_MALFORMED, 0, 2000000000},
  };
  // Every round opens another presentation that stays open until TearDown. Eleven rows and the
  // empty one at the end take 12 of the 16 slots, so the table has room for four more rows.
  for (const IntrinsicCase& c : cases) {
    SvgPresentation* p = Loaded(std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.root +
                                "><rect width='1' height='1'/></svg>");
    ASSERT_NE(Svg_PresentationMainDocument(p), nullptr) << c.root;
    int32_t width = c.width, height = c.height;
    EXPECT_EQ(Svg_PresentationIntrinsicSize(p, &width, c.width_fixed, &height, c.height_fixed),
              c.result)
        << c.root;
    // The outputs are checked after a failure as well: a side that could not be worked out keeps
    // the host's value, while the other may already be written, as in the row that ends with 7 and
    // 50.
    EXPECT_EQ(width, c.out_width) << c.root;
    EXPECT_EQ(height, c.out_height) << c.root;
    Requests(p);
  }
  int32_t width = 1, height = 2;
  EXPECT_EQ(Svg_PresentationIntrinsicSize(Open(), &width, 0, &height, 0), SVG_ABSENT);
  EXPECT_EQ(width, 1);
}

struct RootCase {
  const char* root;  // the svg element's attributes
  int32_t width, height, width_percent, height_percent;
  int magnify;
};

// The root's size as written (a percentage stays one, flagged) and whether
// the document lets the user magnify it.
TEST_F(PresentationFixture, RootSizeAndMagnifyFromTheMainDocument) {
  // A side that is not given counts as 100 percent. Only 'disable' turns magnifying off in these
  // rows; an unknown value such as 'bogus' behaves like 'magnify'.
  const RootCase cases[] = {
      {"width='120' height='1in'", 120, 90, 0, 0, 1},  // 90 pixels an inch
      {"width='50%' height='30' zoomAndPan='disable'", 50, 30, 1, 0, 0},
      {"zoomAndPan='magnify'", 100, 100, 1, 1, 1},
      {"zoomAndPan='bogus'", 100, 100, 1, 1, 1},
  };
  for (const RootCase& c : cases) {
    SvgPresentation* p = Loaded(std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.root +
                                "><rect width='1' height='1'/></svg>");
    ASSERT_NE(Svg_PresentationMainDocument(p), nullptr) << c.root;
    // No row expects -1, so an output that was not written shows up in the comparison.
    int32_t size[4] = {-1, -1, -1, -1};
    EXPECT_EQ(Svg_PresentationRootSize(p, &size[0], &size[1], &size[2], &size[3]), 0) << c.root;
    EXPECT_EQ(std::vector<int32_t>(size, size + 4),
              (std::vector<int32_t>{c.width, c.height, c.width_percent, c.height_percent}))
        << c.root;
    EXPECT_EQ(Svg_PresentationAllowsMagnify(p), c.magnify) << c.root;
    Requests(p);
  }
  // Without a document: no size, no magnifying, no fragment to go to.
  Svg_EngineSetViewDisplayOps(engine_, &kRecordingDisplay);
  SvgPresentation* empty = Open();
  int32_t size[4] = {-1, -1, -1, -1};
  calls_.clear();
  EXPECT_EQ(Svg_PresentationRootSize(empty, &size[0], &size[1], &size[2], &size[3]), SVG_ABSENT);
  EXPECT_EQ(size[0], -1);
  EXPECT_EQ(Svg_PresentationAllowsMagnify(empty), 0);
  // The display table is installed by now, so this refusal is due to the missing document and not
  // to a missing view. The answer is SVG_MALFORMED, unlike the SVG_ABSENT given for the size, and
  // the empty record shows that the view was not asked.
  EXPECT_EQ(Svg_PresentationGoToFragment(empty, nullptr, "a", 1), SVG_MALFORMED);
  EXPECT_TRUE(calls_.empty());
}

// An empty damaged rectangle is no damage.
TEST_F(PresentationFixture, NoDamageWhenTheDamagedRectangleIsEmpty) {
  // Works on a copy, so the shared table keeps its recorder. The rectangle put in has width 0 but
  // height 7: one empty side is enough for it to count as no damage.
  SvgViewDisplayOps display = kRecordingDisplay;
  display.get_damage = [](SvgView*, GeoRect* out) {
    *out = GeoRect{5, 5, 0, 7};
    return 0;
  };
  Svg_EngineSetViewDisplayOps(engine_, &display);
  EXPECT_EQ(Svg_PresentationNoDamage(Loaded()), 1);
}

// A new presentation's view waits for nothing, shows the drawing untouched
// and has no document due.
TEST_F(PresentationFixture, ANewViewIsReadyUntransformedAndIdle) {
  SvgPresentation* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Svg_PendingReady(&p->view.pending), 1);
  GeoMatrix m{};
  Svg_UserTransformMatrix(&p->view.user_transform, &m);
  EXPECT_EQ(std::vector<int32_t>({m.m00, m.m01, m.m02, m.m10, m.m11, m.m12}),
            std::vector<int32_t>({65536, 0, 0, 0, 65536, 0}));
  // An empty list reports the largest 32-bit value, which any real time undercuts; after the entry
  // at 40 is added, the first time is 40.
  EXPECT_EQ(Svg_TimeListFirstTime(&p->view.times), 0x7FFFFFFF);
  EXPECT_NE(Svg_TimeListAdd(&p->view.times, nullptr, 40), 0u);  // freed with the presentation
  EXPECT_EQ(Svg_TimeListFirstTime(&p->view.times), 40);
}

TEST_F(PresentationFixture, FragmentLinksStayInsideOthersReachTheHost) {
  Svg_EngineSetViewDisplayOps(engine_, &kRecordingDisplay);
  SvgPresentation* p = Loaded();
  calls_.clear();
  SvgDocument* document = Svg_PresentationMainDocument(p);
  struct Opened {
    std::vector<std::string> urls;
  } opened;
  // Captures nothing, so that it converts to the plain callback the player takes; the list of
  // opened URLs arrives through the context pointer. A missing target is written as "-".
  auto open_url = [](void* context, StrAtom url, StrAtom target) {
    static_cast<Opened*>(context)->urls.push_back(std::string(Str_AtomText(url)) + " " +
                                                  (target ? Str_AtomText(target) : "-"));
    return 0;
  };
  SvgElementRef* inside = Svg_ElementRefNew(document, ById(p, "in"));
  SvgElementRef* outside = Svg_ElementRefNew(document, ById(p, "out"));
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(outside, nullptr);
  // '#r' points into the same document, so it becomes a move to fragment r in the view and the
  // callback is not called. The other link is the reverse: the callback gets its resolved URL with
  // the target '_blank', and the view records nothing for it.
  EXPECT_EQ(Svg_PlayerFollowLink(p, inside, open_url, &opened), 0);
  EXPECT_EQ(Svg_PlayerFollowLink(p, outside, open_url, &opened), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"fragment doc r"}));
  EXPECT_EQ(opened.urls, (std::vector<std::string>{"http://h.test/a/next.svg _blank"}));
  Svg_ElementRefRelease(inside);
  Svg_ElementRefRelease(outside);
}
