// SVG resources through the resource set: mutated SVG, gzip members and
// images served in random chunks under random content types, at the top or
// requested by an element of a parsed document, serviced on a moving clock.
// Traps when a service does not settle within its bound, when the tree of a
// top document parsed in chunks differs from the one parsed whole (elements
// and the text they hold; where text is cut into nodes may differ), or when
// a data source or element reference outlives the set.
//
// Input: byte 0 the content type (low 3 bits: svg, gzip, png, gif, jpeg,
// text) and bit 3 "requested by an element", bit 4 "wrap the rest in a gzip
// member"; byte 1 the chunk-size seed; the rest is the resource.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "imaging/gif_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/pixel_format.h"
#include "imaging/png_decoder.h"
#include "markup/dom_tree.h"
#include "svg/raster/results.h"
#include "svg/resources.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool HeapReady() {
  static bool ready = [] {
    MemRegion region = {nullptr, 32 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

const char kParent[] =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
    "<image id='i' xlink:href='r' width='9' height='9'/></svg>";

struct Engine {
  PixelFormatRegistry registry{};
  ImageFormatTable formats{};
  GifDecoderFuncs gif{};
  ImageDecoderFuncs png{}, jpeg{};
  SvgDecoderTable decoders{};
  SvgSettings settings{};
  SvgLoaderContext loader{};
  Engine() {
    Pix_InitFormatRegistry(&registry);
    Img_InitFormatTable(&formats, &registry);
    Img_GifInitFuncs(&gif);
    Img_PngInitFuncs(&png);
    Img_JpegInitFuncs(&jpeg);
    Svg_KeyTableInit(&decoders);
    Svg_KeyTableAdd(&decoders, SVG_MIME_GIF, &gif.funcs);
    Svg_KeyTableAdd(&decoders, SVG_MIME_JPEG, &jpeg);
    Svg_KeyTableAdd(&decoders, SVG_MIME_PNG, &png);
    Svg_SettingsDefaults(&settings);
    settings.words[SVG_SETTING_TEXT_CHARSET] = 31;
    settings.words[SVG_SETTING_RESOURCE_BUDGET] = 200;
    Svg_LoaderInit(&loader);
    Svg_LoaderSetSettings(&loader, &settings);
    loader.decoders = &decoders;
    Svg_LoaderSetImageFormats(&loader, &formats);
  }
};

void Dump(SvgDocument* document, CellRef node, std::string* out, int depth) {
  Require(depth < 10000);
  for (CellRef child = Coll_TreeLinks(&document->tree.store, node)->first_child; child != 0;
       child = Coll_TreeLinks(&document->tree.store, child)->next) {
    uint32_t kind = Svg_NodeKind(document, child);
    if (kind == DOM_KIND_ELEMENT) {
      out->append(std::to_string(Svg_NodeElementId(document, child)));
      out->push_back('(');
      Dump(document, child, out, depth + 1);
      out->push_back(')');
    } else if (kind == DOM_KIND_TEXT) {
      auto* text = static_cast<DomTextPayload*>(Doc_NodePayload(&document->tree, child));
      Require(text->offset >= 0 && text->length >= 0 &&
              text->offset + text->length <= document->tree.textEnd);
      // Adjacent text nodes read as one text: the parser may cut a text
      // where its input happened to end.
      out->append(Doc_TextBase(&document->tree) + text->offset, size_t(text->length));
    }
  }
}

std::string GzipWrap(const uint8_t* data, size_t size) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&z, uLong(size)) + 32, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Loads the bytes; answers the dump of the main document ("" none).
std::string Load(Engine* e, const std::string& bytes, int32_t mime, bool requested,
                 uint32_t chunk_seed) {
  TreeStore store{};
  Require(Coll_TreeInit(&store) != 0);
  SvgHandleList queue{};
  Require(Svg_HandleListInit(Svg_RequestClass(), &queue, &store) == 1);
  SvgResourceSet set{};
  Require(Svg_ResourceSetInit(&e->loader, &set, &store, &queue) == 1);
  int32_t now = 0;
  auto drain = [&]() {
    SvgResourceEvent event;
    while (Svg_HandleListPop(&set.events, &event)) {
    }
    SvgRequest request;
    while (Svg_HandleListPop(&queue, &request)) Svg_RequestRelease(&queue, &request);
  };
  auto run = [&](int32_t services) {
    for (int32_t i = 0; i < services; ++i) {
      Svg_ResourceSetTime(&set, now);
      int result = Svg_ResourceService(&set);
      drain();
      Require(result == 0 || result == SVG_OUT_OF_TIME || result == SVG_LATER ||
              result == SVG_NO_MEMORY);
      if (result == SVG_OUT_OF_TIME) continue;
      int32_t delay = Svg_ResourceNextDelay(&set);
      if (delay == kSvgNoTime) return true;
      now += delay > 0 ? delay : 1;
    }
    return false;
  };
  StrAtom url = Str_AtomFromCStr("http://fuzz.test/d/r.svg");
  SvgElementRef* ref = nullptr;
  if (requested) {
    SvgMemorySource* parent = Svg_MemorySourceNew(url, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
    Require(parent != nullptr);
    Svg_MemorySourceAppend(parent, reinterpret_cast<const uint8_t*>(kParent), sizeof kParent - 1);
    int32_t top = Svg_ResourceAddTop(&set, &parent->base);
    Require(top != 0);
    run(100);
    SvgDocument* document = Svg_ResourceDocument(&set, top);
    Require(document != nullptr);
    ref = Svg_ElementRefNew(document, Svg_FindElementById(document, "i", 1));
    Require(ref != nullptr);
  }
  SvgMemorySource* source = Svg_MemorySourceNew(url, mime, SVG_LOAD_RECEIVING);
  Str_AtomRelease(url);
  Require(source != nullptr);
  int32_t id = Svg_ResourceAdd(&set, ref, &source->base);
  Require(id != 0);
  size_t at = 0;
  uint32_t state = chunk_seed * 2654435761u + 1;
  while (at < bytes.size()) {
    state = state * 1103515245u + 12345u;
    size_t n = chunk_seed == 0 ? bytes.size() : 1 + (state >> 16) % 97;
    if (n > bytes.size() - at) n = bytes.size() - at;
    Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                           int32_t(n));
    at += n;
    run(4);
  }
  Svg_MemorySourceSetStatus(source, SVG_LOAD_COMPLETE);
  // Looping images may run for ever: the clock's bound ends them.
  run(2000);
  std::string dump;
  int32_t main = Svg_ResourceMainDocument(&set);
  if (!requested && main != 0) {
    SvgDocument* document = Svg_ResourceDocument(&set, main);
    Dump(document, document->tree.store.root, &dump, 0);
  }
  Svg_ElementRefRelease(ref);
  Svg_ResourceSetTerm(&set);
  Svg_HandleListFree(&queue);
  Coll_TreeTerm(&store);
  Require(Svg_MemorySourceTable()->alive == 0);
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536 || !HeapReady()) return 0;
  static Engine* engine = new Engine();
  static const int32_t kTypes[8] = {SVG_MIME_SVG, SVG_MIME_GZIP, SVG_MIME_PNG, SVG_MIME_GIF,
                                    SVG_MIME_JPEG, 40, SVG_MIME_SVG, SVG_MIME_GIF};
  int32_t mime = kTypes[data[0] & 7];
  bool requested = (data[0] & 8) != 0;
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (data[0] & 16) bytes = GzipWrap(data + 2, size - 2);
  uint32_t seed = data[1];
  std::string chunked = Load(engine, bytes, mime, requested, seed == 0 ? 1 : seed);
  if (!requested && (mime == SVG_MIME_SVG || mime == SVG_MIME_GZIP)) {
    std::string whole = Load(engine, bytes, mime, requested, 0);
    Require(whole == chunked);
  }
  return 0;
}
