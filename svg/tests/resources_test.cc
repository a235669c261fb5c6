// The resource set: kinds decided from the content type and the bytes,
// compressed documents inflated and parsed beside their stream, images
// decoded and played on a test clock, failures reported once, nesting
// bounded, replays, and link URLs resolved.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/pixel_format.h"
#include "imaging/png_decoder.h"
#include "net/scheme.h"
#include "svg/images.h"
#include "svg/raster/results.h"
#include "svg/resources.h"

namespace {

// A file that cannot be opened gives an empty string, not an error. Without the environment
// variable the path is relative to the working directory, which must then be the source root.
std::string ReadData(const std::string& name) {
  const char* dir = std::getenv("LARK_SOURCE_DIR");
  std::string path = std::string(dir ? dir : ".") + "/svg/tests/data/resources/" + name;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A gzip member: header fields by flag, raw deflate data and the trailer.
struct GzipSpec {
  // 8 is deflate, the one method gzip defines.
  uint8_t method = 8;
  uint8_t flags = 0;
  std::string extra, name, comment;
  bool header_crc = false;
  // Flips one bit of the stored sum and leaves the deflate data whole, so the error can show up
  // only after all of the body has been inflated.
  bool bad_crc = false;
  size_t cut = 0;  // bytes cut off the end
};

// The member is put together by hand so that a test can write headers no ordinary encoder
// produces: reserved flags, another method, a wrong sum or a missing end.
std::string Gzip(const std::string& body, const GzipSpec& spec = GzipSpec()) {
  // The fixed gzip header has ten bytes: two of signature, method, flags, four of time, one of
  // extra flags and the system byte.
  std::string out = {char(0x1F), char(0x8B), char(spec.method), char(spec.flags), 0, 0, 0, 0, 0,
                     3};
  // The optional fields must follow in this order: extra, name, comment, header sum. Extra has a
  // two-byte little-endian length, so "ab" becomes 2, 0, a, b and an empty extra is just two zero
  // bytes.
  if (spec.flags & 4) {
    out.push_back(char(spec.extra.size() & 255));
    out.push_back(char(spec.extra.size() >> 8));
    out += spec.extra;
  }
  if (spec.flags & 8) out += spec.name + '\0';
  if (spec.flags & 16) out += spec.comment + '\0';
  // Two fixed bytes, not a computed sum. The case that has them expects no error, so the reader
  // has to step over them without checking.
  if (spec.flags & 2) out += std::string("\x12\x34", 2);
  z_stream z{};
  // Negative window bits make zlib write raw deflate data. With 15 it would add its own header and
  // trailer inside the gzip member.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Deflate adds only a few bytes to data it cannot shrink, so 1024 spare bytes let the single
  // Z_FINISH call complete for these small bodies.
  std::string packed(body.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = uInt(body.size());
  z.next_out = reinterpret_cast<Bytef*>(&packed[0]);
  z.avail_out = uInt(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  out += packed;
  // Sum and length in the trailer are those of the uncompressed body, both stored low byte first.
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  if (spec.bad_crc) crc ^= 1;
  uint32_t size = uint32_t(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(char((crc >> (8 * i)) & 255));
  for (int i = 0; i < 4; ++i) out.push_back(char((size >> (8 * i)) & 255));
  // The cut must not be larger than the member, or the unsigned subtraction would wrap round.
  out.resize(out.size() - spec.cut);
  return out;
}

// A data source whose poll fails: the fetch reported an error.
struct FailingSource {
  // Kept as the first member, so a pointer to it can be cast back to the FailingSource when the
  // source is freed.
  SvgDataSource base;
};
SvgFetchTable g_failing_table = {
    [](SvgDataSource* s) {
      // The test raises this count by hand when it creates the source. TearDown expects 0 again,
      // so a source the set forgets to release is noticed.
      --g_failing_table.alive;
      delete reinterpret_cast<FailingSource*>(s);
    },
    [](SvgDataSource*, SvgFetchView* out) { *out = SvgFetchView{nullptr, nullptr, 0, -2, -2, 1}; },
    [](SvgDataSource*) {}, [](SvgDataSource*) { return int(SVG_FAILED); }, nullptr, 0, nullptr};

// The two images have different ids and hrefs, so a test can make separate requests from one
// document. The text also serves as the nested document at each level of the depth test.
const char kDocument[] =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
    "<image id='i' xlink:href='a.gif' width='2' height='2'/>"
    "<image id='j' xlink:href='b.png' width='2' height='2'/><rect width='5' height='5'/></svg>";

// Tests that run a table of cases call TearDown and SetUp themselves, so both must work repeatedly
// on the same object. They clear trace_ and ordinals_ on their own; now_ runs on from case to
// case.
class ResourceFixture : public ::testing::Test {
 protected:
  // The order follows the dependencies: registry before format table, decoders before the loader
  // that points at them, store before the queue and the set that are built on it.
  void SetUp() override {
    Pix_InitFormatRegistry(&registry_);
    Img_InitFormatTable(&formats_, &registry_);
    Img_GifInitFuncs(&gif_);
    Img_PngInitFuncs(&png_);
    Img_JpegInitFuncs(&jpeg_);
    Svg_KeyTableInit(&decoders_);
    Svg_KeyTableAdd(&decoders_, SVG_MIME_GIF, &gif_.funcs);
    Svg_KeyTableAdd(&decoders_, SVG_MIME_JPEG, &jpeg_);
    Svg_KeyTableAdd(&decoders_, SVG_MIME_PNG, &png_);
    Svg_SettingsDefaults(&settings_);
    settings_.words[SVG_SETTING_TEXT_CHARSET] = 31;
    // Without a time budget the outcome of a service does not hang on the speed of the machine.
    settings_.words[SVG_SETTING_RESOURCE_BUDGET] = kSvgNoTimeLimit;
    ASSERT_EQ(Svg_LoaderInit(&loader_), 1);
    Svg_LoaderSetSettings(&loader_, &settings_);
    loader_.decoders = &decoders_;
    Svg_LoaderSetImageFormats(&loader_, &formats_);
    ASSERT_TRUE(Coll_TreeInit(&store_));
    ASSERT_EQ(Svg_HandleListInit(Svg_RequestClass(), &queue_, &store_), 1);
    ASSERT_EQ(Svg_ResourceSetInit(&loader_, &set_, &store_, &queue_), 1);
  }
  void TearDown() override {
    // The references point into documents held by the set, so they are released before it.
    for (SvgElementRef* ref : refs_) Svg_ElementRefRelease(ref);
    refs_.clear();
    Svg_ResourceSetTerm(&set_);
    Svg_HandleListFree(&queue_);
    Coll_TreeTerm(&store_);
    Svg_LoaderTerm(&loader_);
    Img_GifTermFuncs(&gif_);
    Img_TermFormatTable(&formats_);
    // Each source was handed over to the set, so after its end none may be left alive.
    EXPECT_EQ(Svg_MemorySourceTable()->alive, 0);
    EXPECT_EQ(g_failing_table.alive, 0);
  }

  // The caller passes the source on to the set, which has to release it. The pointer stays usable
  // for appending data and changing the status while the resource exists.
  SvgMemorySource* Source(const std::string& bytes, int32_t mime, int32_t status) {
    StrAtom url = Str_AtomFromCStr("http://example.test/d/doc.svg");
    SvgMemorySource* source = Svg_MemorySourceNew(url, mime, status);
    Str_AtomRelease(url);
    Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(bytes.data()),
                           int32_t(bytes.size()));
    return source;
  }

  // Services until idle or waiting; the clock moves to each due time.
  // Answers the last result.
  int Run(int32_t until_ms = 0) {
    // With the default limit of 0 the clock stands still: it starts at 1000, so every due time
    // lies past the limit. A caller that wants time to pass gives a limit relative to now_.
    int result = 0;
    for (int guard = 0; guard < 10000; ++guard) {
      Svg_ResourceSetTime(&set_, now_);
      result = Svg_ResourceService(&set_);
      // Drained before the result is looked at, so the trace is complete on early returns too.
      Drain();
      // Out of time means that work is left, so the service is called again at the same clock
      // time. Other nonzero results, such as SVG_LATER, end the run.
      if (result == SVG_OUT_OF_TIME) continue;
      if (result != 0) return result;
      int32_t delay = Svg_ResourceNextDelay(&set_);
      // kSvgNoTime is a marker, not a delay, and so is tested before anything is added to the
      // clock.
      if (delay == kSvgNoTime || now_ + delay > until_ms) return result;
      now_ += delay;
    }
    ADD_FAILURE() << "the service never settled";
    return result;
  }

  // Events, then requests, of one service (two queues: their relative
  // order is not kept). Resource ids as ordinals in order of first appearance.
  int Ordinal(int32_t id) {
    // Tests call this right after adding a resource to fix its number before any event names it.
    // With a top document as 1 and a compressed stream as 2, the document inflated from the stream
    // becomes 3.
    auto found = ordinals_.find(id);
    if (found != ordinals_.end()) return found->second;
    int n = int(ordinals_.size()) + 1;
    ordinals_[id] = n;
    return n;
  }

  // An event becomes a line such as "e0@1", kind and ordinal. A notify request adds its code, as
  // in "r2:6@2"; other requests show their kind alone, as in "r4".
  void Drain() {
    SvgResourceEvent event;
    while (Svg_HandleListPop(&set_.events, &event)) {
      trace_.push_back("e" + std::to_string(event.kind) + "@" +
                       std::to_string(Ordinal(event.resource)));
    }
    SvgRequest request;
    while (Svg_HandleListPop(&queue_, &request)) {
      std::string line = "r" + std::to_string(request.kind);
      if (request.kind == SVG_REQUEST_NOTIFY) {
        line += ":" + std::to_string(request.notify.value.code) + "@" +
                std::to_string(Ordinal(int32_t(request.notify.document)));
      }
      // Released only after the notify fields have gone into the line, as the request may own what
      // they refer to.
      Svg_RequestRelease(&queue_, &request);
      trace_.push_back(line);
    }
  }

  // Loads kDocument as the top resource; answers its id.
  int32_t LoadTop(const std::string& text = kDocument) {
    // The source is complete from the start, so one run without clock movement is enough to parse
    // it. The id is numbered before the run and is therefore ordinal 1 in a fresh trace.
    int32_t id = Svg_ResourceAddTop(&set_, &Source(text, SVG_MIME_SVG, SVG_LOAD_COMPLETE)->base);
    Ordinal(id);
    Run();
    return id;
  }

  // Answers null when the resource has no parsed document. The fixture keeps the reference and
  // releases it in TearDown, so callers must not.
  SvgElementRef* Ref(int32_t document_resource, const char* element_id) {
    SvgDocument* document = Svg_ResourceDocument(&set_, document_resource);
    if (document == nullptr) return nullptr;
    CellRef element = Svg_FindElementById(document, element_id, int32_t(strlen(element_id)));
    SvgElementRef* ref = Svg_ElementRefNew(document, element);
    if (ref) refs_.push_back(ref);
    return ref;
  }

  int32_t FrameEvents() {
    int32_t n = 0;
    // rfind from position 0 is a prefix test. Frames of all resources are counted, so a test
    // clears the trace before it adds its image.
    for (const std::string& line : trace_) n += line.rfind("e1@", 0) == 0 ? 1 : 0;
    return n;
  }

  // decoders_ keeps pointers to the three function tables, and loader_ one to decoders_, so they
  // must live as long as the fixture and cannot be locals of SetUp.
  PixelFormatRegistry registry_{};
  ImageFormatTable formats_{};
  GifDecoderFuncs gif_{};
  ImageDecoderFuncs png_{}, jpeg_{};
  SvgDecoderTable decoders_{};
  SvgSettings settings_{};
  SvgLoaderContext loader_;
  TreeStore store_{};
  SvgHandleList queue_{};
  SvgResourceSet set_{};
  int32_t now_ = 1000;
  std::vector<std::string> trace_;
  std::map<int32_t, int> ordinals_;
  std::vector<SvgElementRef*> refs_;
};

TEST_F(ResourceFixture, TheTopDocumentIsParsed) {
  int32_t id = LoadTop();
  EXPECT_EQ(Svg_ResourceKind(&set_, id), SVG_RESOURCE_DOCUMENT);
  EXPECT_EQ(Svg_ResourceMainDocument(&set_), id);
  // One event for the parsed document and one request, and afterwards no wake-up is due.
  EXPECT_EQ(trace_, (std::vector<std::string>{"e0@1", "r4"}));
  ASSERT_NE(Svg_ResourceDocument(&set_, id), nullptr);
  EXPECT_EQ(Svg_ResourceDocument(&set_, id)->resource_id, id);
  EXPECT_EQ(Svg_ResourceNextDelay(&set_), kSvgNoTime);
}

struct KindCase {
  const char* name;
  std::string bytes;
  int32_t mime;
  int32_t status;
  int under_document;  // 1: requested by an element of a parsed document
  int result;          // of the service
  int32_t kind;
  std::vector<std::string> trace;  // after the document's own lines
};

// The same PNG bytes are refused with code 6 at the top but become an image when an element of a
// document asks for them, so the place counts as well as the type and the bytes.
TEST_F(ResourceFixture, KindsFollowTypeBytesAndPlace) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><g/></svg>";
  const std::string png = ReadData("dot.png");
  // A missing data file would otherwise look like a wrong decision about an empty resource.
  ASSERT_FALSE(png.empty());
  // Ordinal 1 is the enclosing document and 2 the resource under test. In the gzip rows the event
  // names 3, the inflated document. The e2 line appears just in the rows where an element made the
  // request.
  const KindCase cases[] = {
      {"top png is refused", png, SVG_MIME_PNG, SVG_LOAD_COMPLETE, 0, 0, SVG_RESOURCE_REFUSED,
       {"e3@2", "r2:6@2"}},
      {"png under a document", png, SVG_MIME_PNG, SVG_LOAD_COMPLETE, 1, 0, SVG_RESOURCE_IMAGE,
       {"e2@2", "e1@2"}},
      {"gzip signature", Gzip(svg), SVG_MIME_SVG, SVG_LOAD_COMPLETE, 0, 0,
       SVG_RESOURCE_COMPRESSED, {"e0@3", "r4"}},
      {"x-gzip", Gzip(svg), SVG_MIME_GZIP, SVG_LOAD_COMPLETE, 0, 0, SVG_RESOURCE_COMPRESSED,
       {"e0@3", "r4"}},
      {"waiting for the type", svg, SVG_MIME_SVG, SVG_LOAD_WAITING_TYPE, 0, SVG_LATER,
       SVG_RESOURCE_UNDECIDED, {}},
      {"nothing yet", svg, SVG_MIME_SVG, SVG_LOAD_NEW, 0, SVG_LATER, SVG_RESOURCE_UNDECIDED, {}},
      {"failed load", "", -2, SVG_LOAD_FAILED, 0, 0, SVG_RESOURCE_REFUSED, {"e3@2", "r2:3@2"}},
      {"text/plain", "hello", 40, SVG_LOAD_COMPLETE, 0, 0, SVG_RESOURCE_REFUSED,
       {"e3@2", "r2:6@2"}},
      {"pjpeg", "x", 16, SVG_LOAD_COMPLETE, 1, 0, SVG_RESOURCE_REFUSED,
       {"e2@2", "e3@2", "r2:6@2"}},
  };
  for (const KindCase& c : cases) {
    // The framework has already run SetUp once and will run TearDown after the last case, so each
    // pass first ends the previous state and then starts a new one.
    TearDown();
    trace_.clear();
    ordinals_.clear();
    SetUp();
    int32_t top = LoadTop();
    trace_.clear();
    // A null reference adds the resource without a requesting element, that is, at the top.
    SvgElementRef* ref = c.under_document ? Ref(top, "j") : nullptr;
    int32_t id = Svg_ResourceAdd(&set_, ref, &Source(c.bytes, c.mime, c.status)->base);
    ASSERT_NE(id, 0) << c.name;
    Ordinal(id);
    EXPECT_EQ(Run(), c.result) << c.name;
    // Waiting for data is idle: its arrival, not the clock, calls again.
    if (c.result == SVG_LATER) {
      EXPECT_EQ(Svg_ResourceNextDelay(&set_), kSvgNoTime) << c.name;
    }
    EXPECT_EQ(Svg_ResourceKind(&set_, id), c.kind) << c.name;
    EXPECT_EQ(trace_, c.trace) << c.name;
    if (c.kind == SVG_RESOURCE_COMPRESSED) {
      // The document is parsed beside its stream, under the same parent.
      int32_t child = int32_t(Coll_TreeLinks(&store_, CellRef(id))->next);
      ASSERT_NE(child, 0);
      EXPECT_EQ(Svg_ResourceKind(&set_, child), SVG_RESOURCE_DOCUMENT) << c.name;
      EXPECT_EQ(Svg_ResourceParent(&set_, child), Svg_ResourceParent(&set_, id));
    }
  }
}

TEST_F(ResourceFixture, AFetchThatReportsAnErrorIsCodeFive) {
  // Ownership passes to the set with the add call below, and the count is raised to match the
  // release function in the table.
  auto* failing = new FailingSource{{&g_failing_table}};
  ++g_failing_table.alive;
  int32_t id = Svg_ResourceAddTop(&set_, &failing->base);
  Ordinal(id);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(trace_, (std::vector<std::string>{"e3@1", "r2:5@1"}));  // once, not again as code 3
  EXPECT_EQ(Svg_ResourceKind(&set_, id), SVG_RESOURCE_REFUSED);
  // The next services go on without reporting again.
  trace_.clear();
  // A refused resource must stay quiet, or each later service would send the host the same failure
  // again.
  Run();
  EXPECT_TRUE(trace_.empty());
}

struct GzipCase {
  const char* name;
  GzipSpec spec;
  size_t chunk;        // bytes per delivery, 0 all at once
  int32_t code;        // 0, or the notify code of the stream
  const char* parsed;  // the title text expected in the document, "" none
};

// Faults in the header leave no document at all. Faults found later, a bad sum or a missing end,
// are reported with code 8 but keep what was parsed until then.
TEST_F(ResourceFixture, CompressedStreams) {
  // The title comes before the 3000 spaces, so losing the last few bytes of deflate data cannot
  // reach it.
  std::string body = "<?xml version='1.0' encoding='UTF-8'?>\n"
                     "<svg xmlns='http://www.w3.org/2000/svg'><title>zipped</title>" +
                     std::string(3000, ' ') + "<rect width='4' height='4'/></svg>";
  GzipSpec plain;
  GzipSpec named;
  // Name, comment, extra and header sum all at once, which makes the reader go through each
  // optional field.
  named.flags = 8 | 16 | 4 | 2;
  named.name = "doc.svg";
  named.comment = "a comment";
  named.extra = "ab";
  named.header_crc = true;
  GzipSpec empty_extra;
  empty_extra.flags = 4;
  GzipSpec reserved;
  // A bit that gzip reserves and requires to be zero; a reader must reject it because it could
  // announce a field it cannot skip.
  reserved.flags = 0x20;
  GzipSpec method;
  method.method = 7;
  GzipSpec crc;
  crc.bad_crc = true;
  GzipSpec cut;
  cut.cut = 14;  // the trailer and the last bytes of the deflate data
  // Pieces of 5 bytes split the ten-byte header in the middle, and pieces of 1 stop at each
  // possible place, so the reader has to keep its state between deliveries.
  const GzipCase cases[] = {
      {"plain", plain, 0, 0, "zipped"},
      {"header split", plain, 5, 0, "zipped"},
      {"bytewise", plain, 1, 0, "zipped"},
      {"name, comment, extra, header crc", named, 3, 0, "zipped"},
      {"empty extra", empty_extra, 0, 0, "zipped"},
      {"reserved flag", reserved, 0, 8, ""},
      {"method 7", method, 0, 8, ""},
      {"bad crc keeps the document", crc, 0, 8, "zipped"},
      {"cut deflate parses what came", cut, 0, 8, "zipped"},
  };
  for (const GzipCase& c : cases) {
    TearDown();
    trace_.clear();
    ordinals_.clear();
    SetUp();
    std::string bytes = Gzip(body, c.spec);
    size_t chunk = c.chunk ? c.chunk : bytes.size();
    // The status is still receiving, so running out of bytes means waiting and not a cut stream.
    SvgMemorySource* source = Source(bytes.substr(0, chunk), SVG_MIME_SVG, SVG_LOAD_RECEIVING);
    int32_t id = Svg_ResourceAddTop(&set_, &source->base);
    Ordinal(id);
    int waits = 0;
    // The service runs before each further piece, so with pieces of 5 it sees 5 bytes, then 10,
    // and so on. The last piece may be shorter. With everything in one piece the loop is skipped.
    for (size_t at = chunk; at < bytes.size(); at += chunk) {
      waits += Run() == SVG_LATER ? 1 : 0;
      Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(bytes.data() + at),
                             int32_t(std::min(chunk, bytes.size() - at)));
    }
    // Only the complete status makes a missing end final, so it is set after the last piece and
    // before the last run.
    Svg_MemorySourceSetStatus(source, SVG_LOAD_COMPLETE);
    EXPECT_EQ(Run(), 0) << c.name;
    if (c.chunk) {
      EXPECT_GT(waits, 0) << c.name;
    }
    EXPECT_EQ(Svg_ResourceKind(&set_, id), SVG_RESOURCE_COMPRESSED) << c.name;
    bool reported = false;
    for (const std::string& line : trace_) {
      // The stream was added first and is ordinal 1. Its errors are reported under that number,
      // not under that of the inflated document.
      reported |= line == "r2:" + std::to_string(c.code) + "@1";
    }
    EXPECT_EQ(reported, c.code != 0) << c.name;
    // Answers 0 when the header was rejected, which leaves the title empty as those rows expect.
    int32_t document = Svg_ResourceMainDocument(&set_);
    std::string title;
    if (document) {
      StrBuf text = nullptr;
      if (Svg_GetDocumentTitle(Svg_ResourceDocument(&set_, document), &text) == 0 && text) {
        // The buffer is a handle, hence the extra dereference. Its text is copied before the
        // handle is freed.
        title = static_cast<const char*>(*text);
      }
      if (text) Mem_FreeBuffer(text);
    }
    EXPECT_EQ(title, c.parsed) << c.name;
  }
}

struct LoopCase {
  const char* file;
  int32_t until_ms;       // test clock run
  // Negative values are markers for the branches below: the number of frames then follows from the
  // loop count or has no fixed end.
  int32_t frame_events;   // frames shown
  int32_t state;          // the image record's state at the end
};

TEST_F(ResourceFixture, GifsPlayTheirPasses) {
  const LoopCase cases[] = {
      {"loop_none.gif", 60000, 3, SVG_IMAGE_FINISHED},
      {"loop_3.gif", 60000, -1, SVG_IMAGE_FINISHED},  // -1: 3 frames per counted pass
      {"loop_forever.gif", 10000, -2, SVG_IMAGE_SHOWING},  // -2: still running
  };
  for (const LoopCase& c : cases) {
    TearDown();
    trace_.clear();
    ordinals_.clear();
    SetUp();
    int32_t top = LoadTop();
    trace_.clear();
    int32_t id = Svg_ResourceAdd(&set_, Ref(top, "i"),
                                 &Source(ReadData(c.file), SVG_MIME_GIF, SVG_LOAD_COMPLETE)->base);
    ASSERT_NE(id, 0);
    // The limit is relative because now_ has moved on in earlier cases. A finished animation asks
    // for no wake-up and ends the run long before 60 seconds.
    Run(now_ + c.until_ms);
    auto* record = static_cast<SvgImageRecord*>(Svg_ResourceAt(&set_, id)->record);
    ASSERT_NE(record, nullptr);
    int32_t loops = Img_LoopCount(record->image);
    if (c.frame_events == -1) {
      EXPECT_EQ(loops, 4) << c.file;  // the loop count 3 repeats the first play three times
      // Four passes of three frames give 12 frame events, each repeat being shown anew.
      EXPECT_EQ(FrameEvents(), 3 * loops) << c.file;
      EXPECT_EQ(record->passes, loops);
    } else if (c.frame_events == -2) {
      EXPECT_EQ(loops, 0) << c.file;
      // Ten seconds would give about 100 frames; the low bound checks that it keeps playing
      // without fixing the exact number.
      EXPECT_GT(FrameEvents(), 50) << c.file;  // 100 ms frames for 10 s
      EXPECT_NE(Svg_ResourceNextDelay(&set_), kSvgNoTime);
    } else {
      EXPECT_EQ(FrameEvents(), c.frame_events) << c.file;
    }
    // Just finished or not finished is compared, so a row with SVG_IMAGE_SHOWING accepts any
    // unfinished state.
    EXPECT_EQ(record->state == SVG_IMAGE_FINISHED, c.state == SVG_IMAGE_FINISHED) << c.file;
    EXPECT_EQ(Img_FrameCount(record->image), 3) << c.file;
  }
}

struct StillFrameCase {
  int zeroed;            // the frame whose delay is cleared: its display time becomes -1
  int32_t frame_events;  // frames shown before it stays
};

// A frame without a display time stays on screen: nothing advances past it
// and the service asks for no further wake-up.
TEST_F(ResourceFixture, AFrameWithoutDisplayTimeStays) {
  // The frames before the cleared one play normally. With frame 1 cleared, frame 0 is shown, then
  // frame 1 stays, which makes 2 events.
  const StillFrameCase cases[] = {{0, 1}, {1, 2}, {2, 3}};
  for (const StillFrameCase& c : cases) {
    TearDown();
    trace_.clear();
    ordinals_.clear();
    SetUp();
    // Has to come after SetUp, which initialises gif_ again, and before the image is decoded. With
    // -1 a zero delay is passed on as no display time instead of being replaced by a usable delay.
    gif_.zero_delay_ms = -1;
    std::string gif = ReadData("loop_forever.gif");
    size_t at = 0;
    for (int frame = 0; frame <= c.zeroed; ++frame) {
      // The three bytes open a graphic control extension: introducer, label and block size 4.
      // Searching from at + 1 skips the match just found. A flags byte follows at at + 3, so the
      // delay starts at at + 4.
      at = gif.find("\x21\xF9\x04", frame == 0 ? 0 : at + 1);
      ASSERT_NE(at, std::string::npos);
    }
    gif[at + 4] = 0;  // graphic control delay, two bytes little-endian
    gif[at + 5] = 0;
    int32_t top = LoadTop();
    trace_.clear();
    int32_t id = Svg_ResourceAdd(&set_, Ref(top, "i"),
                                 &Source(gif, SVG_MIME_GIF, SVG_LOAD_COMPLETE)->base);
    ASSERT_NE(id, 0);
    Run(now_ + 10000);
    auto* record = static_cast<SvgImageRecord*>(Svg_ResourceAt(&set_, id)->record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FrameEvents(), c.frame_events) << c.zeroed;
    // Ten seconds have passed and the file loops for ever, yet the frame index has not moved.
    EXPECT_EQ(record->frame, c.zeroed);
    EXPECT_EQ(record->next_time, kSvgNoTime) << c.zeroed;
    EXPECT_EQ(Svg_ResourceNextDelay(&set_), kSvgNoTime) << c.zeroed;
  }
}

TEST_F(ResourceFixture, AnImageCutShortIsADecodeErrorKeepingItsFrames) {
  int32_t top = LoadTop();
  trace_.clear();
  std::string gif = ReadData("loop_none.gif");
  // The source is complete although its end is missing, so the decoder cannot wait for more and
  // must report an error, code 7, while the frames already decoded stay available.
  int32_t id = Svg_ResourceAdd(&set_, Ref(top, "i"),
                               &Source(gif.substr(0, gif.size() - 20), SVG_MIME_GIF,
                                       SVG_LOAD_COMPLETE)->base);
  Ordinal(id);
  EXPECT_EQ(Run(now_ + 5000), 0);
  auto* record = static_cast<SvgImageRecord*>(Svg_ResourceAt(&set_, id)->record);
  EXPECT_EQ(record->state, SVG_IMAGE_FAILED);
  EXPECT_GE(Img_FrameCount(record->image), 1);
  bool reported = false;
  for (const std::string& line : trace_) reported |= line == "r2:7@2";
  EXPECT_TRUE(reported);
  EXPECT_EQ(Svg_ResourceNextDelay(&set_), kSvgNoTime);  // no pass answers -2 for ever
}

TEST_F(ResourceFixture, JpegAndPngShowOneFrame) {
  for (const char* file : {"dot.jpg", "dot.png"}) {
    TearDown();
    trace_.clear();
    ordinals_.clear();
    SetUp();
    int32_t top = LoadTop();
    trace_.clear();
    // The fifth character, just after "dot.", tells the two names apart.
    int32_t mime = file[4] == 'j' ? SVG_MIME_JPEG : SVG_MIME_PNG;
    int32_t id = Svg_ResourceAdd(&set_, Ref(top, "j"),
                                 &Source(ReadData(file), mime, SVG_LOAD_COMPLETE)->base);
    Ordinal(id);
    // The clock does not move here, so a still image must be shown and finished without any
    // wake-up.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(trace_, (std::vector<std::string>{"e2@2", "e1@2"})) << file;
    auto* record = static_cast<SvgImageRecord*>(Svg_ResourceAt(&set_, id)->record);
    EXPECT_EQ(record->state, SVG_IMAGE_FINISHED) << file;
    EXPECT_GT(Img_Width(record->image), 0) << file;
  }
}

TEST_F(ResourceFixture, NestingStopsAtDepthFourAndRequestsReplay) {
  int32_t top = LoadTop();
  EXPECT_EQ(Svg_ResourceDepth(&set_, top), 1);
  EXPECT_EQ(Svg_ResourceCanNest(&set_, top), 1);
  // Each level is a document requested by an element of the one above.
  int32_t level = top;
  // The top counts as depth 1. Documents load at depths 2, 3 and 4, and the one at 4 may no longer
  // nest, which bounds a document that refers to itself.
  for (int depth = 2; depth <= 4; ++depth) {
    int32_t next = Svg_ResourceAdd(&set_, Ref(level, "i"),
                                   &Source(kDocument, SVG_MIME_SVG, SVG_LOAD_COMPLETE)->base);
    Run();
    ASSERT_EQ(Svg_ResourceKind(&set_, next), SVG_RESOURCE_DOCUMENT);
    EXPECT_EQ(Svg_ResourceDepth(&set_, next), depth);
    EXPECT_EQ(Svg_ResourceCanNest(&set_, next), depth < 4 ? 1 : 0);
    level = next;
  }
  // A second request for the same element and href finds the first.
  SvgElementRef* again = Ref(top, "i");
  // This is a new reference object for an element used before, so the match cannot rest on the
  // pointer.
  int32_t found = Svg_ResourceFindByRequest(&set_, again);
  ASSERT_NE(found, 0);
  EXPECT_EQ(Svg_ResourceParent(&set_, found), top);
  trace_.clear();
  ordinals_.clear();
  Ordinal(found);
  // The replay queues its events directly, so a drain is enough and no service runs. The requests
  // of the first load, such as "r4", are not repeated.
  EXPECT_EQ(Svg_ResourceReplay(&set_, found), 0);
  Drain();
  EXPECT_EQ(trace_, (std::vector<std::string>{"e2@1", "e0@1"}));
  // The other image has never been requested, so nothing is found. The root of the set holds no
  // resource and cannot be replayed.
  EXPECT_EQ(Svg_ResourceFindByRequest(&set_, Ref(top, "j")), 0);
  EXPECT_EQ(Svg_ResourceReplay(&set_, int32_t(set_.root)), SVG_MALFORMED);
}

struct UrlCase {
  const char* base;
  const char* reference;
  const char* expected;
};

// In the second row c.svg is dropped from the base and ".." removes b, leaving /a/d.png. An
// absolute reference ignores the base and gets its scheme and host in lower case. A bare fragment
// keeps the whole base, last segment included.
TEST(SvgResolveUrl, DotSegmentsRootAndSchemes) {
  TreeStore store{};
  ASSERT_TRUE(Coll_TreeInit(&store));
  SchemeRegistry schemes{};
  ASSERT_EQ(Url_InitSchemeRegistry(&schemes, &store), 1);
  const UrlCase cases[] = {
      {"http://h.test/a/b/c.svg", "d.png", "http://h.test/a/b/d.png"},
      {"http://h.test/a/b/c.svg", "../d.png", "http://h.test/a/d.png"},
      {"http://h.test/a/b/c.svg", "./x/../d.png", "http://h.test/a/b/d.png"},
      {"http://h.test/a/b/c.svg", "/r.svg", "http://h.test/r.svg"},
      {"http://h.test/a/b/c.svg", "HTTP://Other.test/x", "http://other.test/x"},
      {"http://h.test/a/b/c.svg", "#frag", "http://h.test/a/b/c.svg#frag"},
  };
  for (const UrlCase& c : cases) {
    StrAtom base = Str_AtomFromCStr(c.base);
    StrAtom out = Svg_ResolveUrl(&schemes, base, c.reference, int32_t(strlen(c.reference)));
    ASSERT_NE(out, nullptr) << c.reference;
    EXPECT_STREQ(Str_AtomText(out), c.expected) << c.reference;
    // The result is a reference of its own, and the base still belongs to the caller, so both are
    // released.
    Str_AtomRelease(out);
    Str_AtomRelease(base);
  }
  // The registry was built on the store and so is ended before it.
  Url_TermSchemeRegistry(&schemes);
  Coll_TreeTerm(&store);
}

}  // namespace
