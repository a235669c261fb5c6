// SVG documents loaded end to end through a presentation: the engine's
// loader fetches from a python3 server on 127.0.0.1 that sends every file
// in pieces with pauses (or whole, on request), the loader parses in time
// slices, the images the document references (GIF with three passes, PNG,
// JPEG, a second SVG document) are fetched relative to it and decoded, GIF
// frames advance on the test clock. The trace of resources, view calls and
// notify codes is the same whether the document arrives in pieces or
// whole, plain or compressed.
#include <zlib.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/tests/ssl_peer.h"
#include "net/http_handler.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "net/tests/python_files.h"
#include "port/tests/device_root.h"
#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/pixel_format.h"
#include "imaging/png_decoder.h"
#include "svg/presentation.h"
#include "svg/raster/results.h"

namespace {

// Files under the folder given; "?whole" sends a file at once, otherwise it
// goes in five pieces 40 ms apart. Connections close after each answer.
constexpr char kServer[] = R"PY(
import http.server, os, socketserver, sys, time
ROOT = sys.argv[2]
TYPES = {'.svg': 'image/svg+xml', '.svgz': 'image/svg+xml', '.gif': 'image/gif',
         '.png': 'image/png', '.jpg': 'image/jpeg'}
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *args): pass
    def do_GET(self):
        path, _, query = self.path.partition('?')
        name = os.path.join(ROOT, path.lstrip('/'))
        if not os.path.isfile(name):
            self.send_response(404)
            self.end_headers()
            return
        data = open(name, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(name)[1], 'text/plain'))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.wfile.flush()
        if query == 'whole':
            self.wfile.write(data)
            return
        step = max(1, (len(data) + 4) // 5)
        for i in range(0, len(data), step):
            self.wfile.write(data[i:i + step])
            self.wfile.flush()
            time.sleep(0.04)
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
S(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// Each image takes a different way through the loader: an animated GIF, two still formats, a
// nested document and a file the server answers with 404. The references are relative, so they
// work only if they are resolved against the document's own address. The malformed width adds a
// notification.
const char kDocument[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='100' height='100'>\n"
    "  <title>Loading</title>\n"
    "  <image id='gif' xlink:href='img/loop_3.gif' width='10' height='10'/>\n"
    "  <image id='png' xlink:href='img/dot.png' x='10' width='10' height='10'/>\n"
    "  <image id='jpg' xlink:href='img/dot.jpg' x='20' width='10' height='10'/>\n"
    "  <image id='svg' xlink:href='inner.svg' x='30' width='10' height='10'/>\n"
    "  <image id='none' xlink:href='img/missing.png' x='40' width='10' height='10'/>\n"
    "  <rect width='bad' height='5'/>\n"
    "</svg>\n";

// Has no references of its own, so nested loading ends one level down.
const char kInner[] =
    "<svg xmlns='http://www.w3.org/2000/svg'><circle r='5'/></svg>\n";

std::string ReadData(const std::string& name) {
  // Without the variable the path starts at the working directory. A file that cannot be opened
  // gives an empty string and no error here.
  const char* dir = std::getenv("LARK_SOURCE_DIR");
  std::ifstream in(std::string(dir ? dir : ".") + "/svg/tests/data/resources/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string GzipBytes(const std::string& body) {
  z_stream z{};
  // In zlib 31 means the largest window, 15, plus 16, which asks for a gzip header and trailer
  // instead of the zlib ones.
  deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after deflateInit2, so it fits these settings, and the output has room
  // for everything in the single deflate call with Z_FINISH.
  std::string out(deflateBound(&z, uLong(body.size())) + 32, '\0');
  // next_in is not const in zlib's interface by default, but deflate does not write to its input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = uInt(body.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Recorder;
// The view calls are plain functions without captures and find their recorder here. Trace sets it
// before it creates the presentation and clears it after freeing that presentation.
Recorder* g_recorder = nullptr;

// What the view was asked, by the href of the requesting element.
struct Recorder {
  SvgPresentation* presentation = nullptr;
  std::map<std::string, std::vector<std::string>> calls;
  int32_t added = 0;
  void Call(SvgElementRef* request, const std::string& what) {
    // The top document has no requesting element and is filed under "(top)".
    std::string href = request && request->href ? Str_AtomText(request->href) : "(top)";
    std::vector<std::string>& list = calls[href];
    // Repeated frames of one image collapse into a count.
    if (!list.empty() && list.back().rfind(what, 0) == 0 && what == "frame") {
      std::string& last = list.back();
      // Position 6 is just past "frame*": "frame" counts as 1 and becomes "frame*2", and
      // "frame*11" becomes "frame*12".
      int n = last == "frame" ? 1 : std::stoi(last.substr(6));
      last = "frame*" + std::to_string(n + 1);
      return;
    }
    list.push_back(what);
  }
};

// The render-tree construction asks for the resources of image elements:
// here the test does it once the top document is parsed.
int RequestImages(SvgPresentation* p, SvgDocument* document) {
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, document->tree.store.root, 1);
  CellRef node = 0;
  int edge = 0;
  // The nodes are collected first and requested after the walk, so nothing a request does to the
  // tree can disturb the walker.
  std::vector<CellRef> images;
  for (int i = 0; i < 10000; ++i) {
    Coll_TreeWalkNext(&walker, &document->tree.store, &node, &edge);
    // Edge 1 is the entry into a node and edge 0 on the root is the way out of it, which ends the
    // walk. The loop's bound stops a walk that never gets there.
    if (node == document->tree.store.root && edge == 0) break;
    if (edge == 1 && Svg_NodeCategory(document, node) == SVG_CATEGORY_REFERENCE) {
      images.push_back(node);
    }
  }
  for (CellRef image : images) {
    int result = Svg_ViewRequestResource(&p->view, document, image);
    // The first failure ends the round, and the images after it are not requested.
    if (result != 0) return result;
  }
  return 0;
}

// The entries are positional and have to keep the order of the fields in SvgViewOps. The first
// four record the call and answer 0 for success; the last three are left null.
const SvgViewOps kOps = {
    [](SvgPresentation* p, SvgDocument* document) {
      // Trace does not accept a load as settled until this count is above zero.
      ++g_recorder->added;
      g_recorder->Call(nullptr, "add");
      (void)p;
      (void)document;
      return 0;
    },
    [](SvgPresentation*, SvgElementRef* request, SvgDocument*) {
      g_recorder->Call(request, "document");
      return 0;
    },
    [](SvgPresentation*, SvgElementRef* request, MemHandle) {
      g_recorder->Call(request, "frame");
      return 0;
    },
    [](SvgPresentation*, SvgElementRef* request) {
      g_recorder->Call(request, "failed");
      return 0;
    },
    nullptr,
    nullptr,
    nullptr,
};

// The file folder and the server are shared by the suite, as starting python3 is slow; registries,
// loader and engine are built anew for each test. SetUp fails early if the server did not start.
class SvgLoadingTest : public PortDeviceTest {
 protected:
  static void SetUpTestSuite() {
    files_ = new PythonFiles;
    server_ = new sslpeer::Server;
    mkdir((files_->folder() + "/www").c_str(), 0755);
    mkdir((files_->folder() + "/www/img").c_str(), 0755);
    files_->Write("www/doc.svg", kDocument);
    // The server sends no Content-Encoding, so the answer's headers do not tell that this body is
    // gzip.
    files_->Write("www/doc.svgz", GzipBytes(kDocument));
    files_->Write("www/inner.svg", kInner);
    for (const char* name : {"loop_3.gif", "dot.png", "dot.jpg"}) {
      files_->Write(std::string("www/img/") + name, ReadData(name));
    }
    std::string script = files_->Write("server.py", kServer);
    // The script takes the port as its first argument and the folder as its second. The "{port}"
    // entry stands for the port that server_->port() answers later.
    started_ = server_->Start({"python3", script, "{port}", files_->folder() + "/www"});
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves from.
    delete server_;
    delete files_;
  }

  void SetUp() override {
    PortDeviceTest::SetUp();
    ASSERT_TRUE(started_) << "the python3 server did not start";
    // The store comes first, because both registries are built on it, and the loader in turn takes
    // both registries.
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &store_), 1);
    ASSERT_EQ(Mime_InitRegistry(&mimes_, &store_), 1);
    ASSERT_EQ(Load_InitLoader(&loader_, 0, 0, &mimes_, &schemes_), 1);
    ASSERT_EQ(Http_InitHandler(&http_, 0, reinterpret_cast<intptr_t>(&schemes_)), 1);
    // Tells TearDown that the store, the registries, the loader and the handler exist. If an
    // assertion above ends SetUp early, TearDown skips their release.
    ready_ = true;
    ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &http_.base), 1);
    Pix_InitFormatRegistry(&registry_);
    Img_InitFormatTable(&formats_, &registry_);
    Img_GifInitFuncs(&gif_);
    Img_PngInitFuncs(&png_);
    Img_JpegInitFuncs(&jpeg_);
    engine_ = Svg_EngineNew();
    ASSERT_NE(engine_, nullptr);
    SvgSettings settings;
    // Read, changed in one word and written back, so the other settings keep the engine's own
    // values.
    Svg_EngineGetSettings(engine_, &settings);
    settings.words[SVG_SETTING_TEXT_CHARSET] = 31;
    Svg_EngineSetSettings(engine_, &settings);
    Svg_EngineSetImageFormats(engine_, &formats_);
    Svg_EngineSetLoader(engine_, &loader_, &schemes_);
    Svg_EngineSetViewOps(engine_, &kOps);
    Svg_EngineAddDecoder(engine_, SVG_MIME_GIF, &gif_.funcs);
    Svg_EngineAddDecoder(engine_, SVG_MIME_PNG, &png_);
    Svg_EngineAddDecoder(engine_, SVG_MIME_JPEG, &jpeg_);
    base_ = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
  }

  void TearDown() override {
    // The engine holds pointers to the loader, the image formats and the decoders, so it is freed
    // before them. The rest goes roughly in reverse order of SetUp, with the store last because
    // the registries live on it.
    if (engine_) Svg_EngineFree(engine_);
    if (ready_) {
      Img_GifTermFuncs(&gif_);
      Img_TermFormatTable(&formats_);
      Load_TermLoader(&loader_);
      Http_TermHandler(&http_);
      Mime_TermRegistry(&mimes_);
      Url_TermSchemeRegistry(&schemes_);
      Coll_TreeTerm(&store_);
    }
    PortDeviceTest::TearDown();
  }

  // Loads the path through a presentation until everything settled;
  // answers the trace.
  std::string Trace(const std::string& path) {
    // Lives on this stack frame, so the presentation that reports to it has to be freed before
    // Trace returns.
    Recorder recorder;
    g_recorder = &recorder;
    SvgPresentation* p = Svg_EngineNewPresentation(engine_);
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return "";
    recorder.presentation = p;
    std::string url = base_ + path;
    StrAtom atom = Str_AtomFromBytes(url.data(), int32_t(url.size()));
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(Load_InitRequest(&request, &loader_, 0x60, 1, nullptr, atom, 31, nullptr), 0);
    Str_AtomRelease(atom);
    LoadHandle handle = nullptr;
    EXPECT_EQ(Load_StartRequest(&loader_, &request, &handle), 0);
    // The request was needed to start the load; from here on the handle carries it, and the load
    // record presents that handle as a data source.
    Load_FreeRequest(&request);
    SvgLoadRecord* top = handle ? Svg_NewLoadRecord(&engine_->load_table, handle) : nullptr;
    EXPECT_NE(top, nullptr);
    if (top == nullptr) {
      Svg_EngineFreePresentation(p);
      return "";
    }
    EXPECT_EQ(Svg_PresentationOpen(p, &top->base), 0);
    std::vector<std::string> notes;
    // Moves only by the wake times the presentation asks for, so GIF frames come in the same order
    // and number however slow the machine is. The deadline below uses real time and is there to
    // end a load that hangs.
    int32_t clock = 0;
    int slices = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    bool settled = false;
    while (std::chrono::steady_clock::now() < deadline) {
      // The loader is served before the step, so data that has just arrived is parsed in the same
      // round.
      Load_Service(&loader_, nullptr);
      Svg_PresentationSetTime(p, clock);
      int result = Svg_PresentationStep(p);
      EXPECT_TRUE(result == 0 || result == SVG_OUT_OF_TIME || result == SVG_LATER) << result;
      ++slices;
      SvgRequest queued;
      while (Svg_PresentationPopRequest(p, &queued)) {
        // Fetches leave no note of their own; what they load shows up in the resource tree.
        if (queued.kind == SVG_REQUEST_FETCH) {
          EXPECT_EQ(Svg_PlayerRunFetch(p, &queued), 0);
        } else if (queued.kind == SVG_REQUEST_DOCUMENT_EVENT && queued.link.ref == nullptr) {
          // An event without a link reference belongs to the top document. Its images can be
          // requested now, since its tree is complete.
          notes.push_back("parsed");
          EXPECT_EQ(RequestImages(p, Svg_PresentationMainDocument(p)), 0);
        } else if (queued.kind == SVG_REQUEST_NOTIFY) {
          notes.push_back(std::to_string(queued.notify.value.code));
        } else {
          // Catches every other kind, including a document event that does carry a link reference,
          // so an unexpected request changes the trace.
          notes.push_back("request " + std::to_string(queued.kind));
        }
        Svg_PresentationReleaseRequest(p, &queued);
      }
      int32_t wake = Svg_PresentationNextWake(p);
      // Settled means nothing is left in any place: the step is done, no frame is due, no fetch is
      // open and no request is queued. The added count rules out the start, when all of that may
      // hold before the document has arrived.
      if (result == 0 && wake == kSvgNoTime && p->view.pending.fetching == 0 && recorder.added > 0 &&
          !Svg_PresentationHasRequests(p)) {
        settled = true;
        break;
      }
      // The test clock: image frames are due when their time comes.
      if (result == 0 && wake != kSvgNoTime) clock += wake > 0 ? wake : 1;
      // Nothing due: the next data wakes the presentation.
      if (result == SVG_LATER || (result == 0 && wake == kSvgNoTime)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    EXPECT_TRUE(settled) << path;
    // More than one step shows that the load really went through time slices.
    EXPECT_GT(slices, 1);
    // Reads the presentation's resources, so it has to come before the presentation is freed.
    std::string out = Dump(p);
    // The order in which images finish depends on timing and may differ between two loads, so the
    // notes are compared as a sorted list. The map orders the hrefs likewise, while the calls for
    // one href keep their order.
    std::sort(notes.begin(), notes.end());
    out += "notes:";
    for (const std::string& note : notes) out += " " + note;
    out += "\n";
    for (const auto& [href, calls] : recorder.calls) {
      out += href + ":";
      for (const std::string& call : calls) out += " " + call;
      out += "\n";
    }
    // The recorder is still set here, so a view call made while the presentation is freed finds
    // it, but no longer changes the trace.
    Svg_EngineFreePresentation(p);
    g_recorder = nullptr;
    return out;
  }

  // The resource tree: depth, kind and path (host and query dropped).
  std::string Dump(SvgPresentation* p) {
    std::string out;
    TreeWalker walker;
    SvgResourceSet* set = &p->resources;
    Coll_TreeWalkInit(&walker, set->root, 1);
    CellRef node = 0;
    int edge = 0;
    for (int i = 0; i < 1000; ++i) {
      Coll_TreeWalkNext(&walker, set->store, &node, &edge);
      if (node == set->root && edge == 0) break;
      // Each node is met on the way in and on the way out; it is printed on the way in, and the
      // root not at all.
      if (edge != 1 || node == set->root) continue;
      // A resource's id is the number of its tree cell.
      int32_t id = int32_t(node);
      StrAtom url = Svg_ResourceUrl(set, id);
      std::string path = url ? Str_AtomText(url) : "";
      if (url) Str_AtomRelease(url);
      // The base holds the port, which can change from run to run, so it is cut off. Other
      // addresses stay whole.
      if (path.rfind(base_, 0) == 0) path = path.substr(base_.size());
      // Makes "doc.svg?whole" print as "doc.svg", without which the two traces could not be equal.
      // With no query, find answers npos and the path stays as it is.
      path = path.substr(0, path.find('?'));
      if (path == "doc.svgz") path = "doc.svg";  // the stream and its document: same name
      // Two spaces for each level below the first: depth 1 is not indented, depth 2 gets two
      // spaces. A line reads like "4 doc.svg".
      out += std::string(size_t(Svg_ResourceDepth(set, id) - 1) * 2, ' ') +
             std::to_string(Svg_ResourceKind(set, id)) + " " + path + "\n";
    }
    return out;
  }

  static PythonFiles* files_;
  static sslpeer::Server* server_;
  static bool started_;
  TreeStore store_{};
  SchemeRegistry schemes_{};
  MimeRegistry mimes_{};
  LoaderContext loader_{};
  HttpSchemeHandler http_{};
  bool ready_ = false;
  PixelFormatRegistry registry_{};
  ImageFormatTable formats_{};
  GifDecoderFuncs gif_{};
  ImageDecoderFuncs png_{}, jpeg_{};
  SvgEngine* engine_ = nullptr;
  std::string base_;
};

PythonFiles* SvgLoadingTest::files_ = nullptr;
sslpeer::Server* SvgLoadingTest::server_ = nullptr;
bool SvgLoadingTest::started_ = false;

TEST_F(SvgLoadingTest, PiecesAndWholeGiveTheSameTrace) {
  std::string pieces = Trace("doc.svg");
  std::string whole = Trace("doc.svg?whole");
  std::printf("%s", pieces.c_str());
  // Equality alone would also hold for two traces that lack the same thing, so the checks below
  // look for each image's result.
  EXPECT_EQ(pieces, whole);
  // Four plays of three frames (the loop count 3 repeats the first play);
  // one frame each for PNG and JPEG; the missing image is a failed fetch
  // (code 5, reported once); the document's malformed width is code 3.
  EXPECT_NE(pieces.find("img/loop_3.gif: frame*12"), std::string::npos) << pieces;
  EXPECT_NE(pieces.find("img/dot.png: frame"), std::string::npos) << pieces;
  EXPECT_NE(pieces.find("img/dot.jpg: frame"), std::string::npos) << pieces;
  EXPECT_NE(pieces.find("inner.svg: document"), std::string::npos) << pieces;
  EXPECT_NE(pieces.find("img/missing.png: failed"), std::string::npos) << pieces;
}

TEST_F(SvgLoadingTest, TheCompressedTwinLoadsTheSameDocument) {
  // The plain document comes whole and the compressed one in pieces, which relies on the trace not
  // depending on the delivery.
  std::string plain = Trace("doc.svg?whole");
  std::string zipped = Trace("doc.svgz");
  // The compressed stream is one resource more, before its document.
  std::string expected = "4 doc.svg\n" + plain;
  // The lines of the plain trace keep their indentation, so the stream stands beside its document
  // at the same depth, not above it.
  EXPECT_EQ(zipped, expected);
}

}  // namespace
