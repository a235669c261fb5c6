// A generated RSS 2.0 feed of 2000 items through the feed builder and the
// normaliser (the feed view's document), against expat over the same bytes
// with a handler that collects each item's title, link and description (a
// minimal feed reader), in the same run. "FirstItem" stops once the view
// holds its first finished entry, the text arriving in 4 KB pieces.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "base/text_build.h"
#include "bench/ratio_reporter.h"
#include "markup/doc_driver.h"
#include "markup/doc_sniff.h"
#include "markup/feed_builder.h"
#include "markup/feed_normalizer.h"
#include "markup/tokenizer.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"

namespace {

struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    // Run turns its URL into an atom, so the table must stand before the first benchmark starts.
    Str_AtomTableInit();
  }
} heap_set_up;

// Each item takes about 250 bytes, so the feed comes to some 514,000 bytes, or 126 pieces of 4096.
// The first piece already holds about 15 whole items. The "&amp;" in every title makes both sides
// decode an entity rather than pass plain text through.
std::string Feed() {
  std::string feed = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Bench</title>"
                     "<link>http://example.com/</link><description>Generated</description>\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    feed += "<item><title>Item " + n + " &amp; more</title><link>http://example.com/" + n +
            ".html</link><description>The story of item " + n +
            ", told in a sentence or two so that there is some text.</description><guid>" + n +
            "</guid><pubDate>Mon, 13 Dec 2026 10:00:00 GMT</pubDate></item>\n";
  }
  return feed + "</channel></rss>\n";
}

// The members point at one another (registries at the store, the pool at its slots, the pair at
// the builder and source class), so an Engine must stay where it was constructed and never be
// copied or moved.
struct Engine {
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoaderContext loader;
  VocabularyRegistry vocabularies;
  DomSettings dom;
  TextOptions text;
  int32_t group = 0;
  ResolverCallbacks callbacks;
  intptr_t settings[1] = {-1};
  DocumentRecord slots[DOC_POOL_RECORDS];
  DocumentRecordPool pool;
  // Chains are given the address of this word, not the pool itself; Doc_SetRecordPool has to fill
  // it before Run begins a chain.
  DocumentRecordPool* pool_word = nullptr;
  MarkupTokenizerClass tokenizer_class;
  SaxTokenSource xml_source;
  FeedBuilder builder;
  FeedNormalizer normalizer;
  DocumentClass view_class = {nullptr, Doc_FeedViewNodeSize};
  FeedSourceClass source_class;
  DocTypePair pair;

  Engine() {
    Coll_TreeInit(&store);
    Url_InitSchemeRegistry(&schemes, &store);
    Mime_InitRegistry(&mime, &store);
    Load_InitLoader(&loader, 0, 0, &mime, &schemes);
    Doc_InitVocabRegistry(&vocabularies);
    Doc_RegisterMarkupVocabularies(&vocabularies);
    Doc_InitDomSettings(&dom, &vocabularies);
    Cs_InitTextOptions(&text, nullptr);
    Load_InitResolverCallbacks(&callbacks, &group, &mime);
    callbacks.markup_sniff = Doc_SniffRootType;
    callbacks.custom_charset = Doc_SniffMetaCharset;
    Doc_InitRecordPool(&pool, slots, DOC_POOL_RECORDS, nullptr, &dom, &loader, &callbacks);
    Doc_SetRecordPool(&pool_word, &pool);
    Xml_TokenizerInitXml(&tokenizer_class);
    Xml_InitTokenSource(&xml_source, &tokenizer_class.base);
    Doc_InitFeedNormalizer(&normalizer, 0, &schemes, &text, &callbacks, &vocabularies, settings);
    // Links the two documents of a chain: the builder fills the first one from the XML, and the
    // source's class names the normaliser and the view class for the second, which Run reaches as
    // chain.first.next.
    source_class = {{Doc_FeedSourceBegin, Doc_FeedSourceNodeSize}, {&normalizer.base, &view_class}};
    Doc_InitFeedBuilder(&builder, 30, &schemes, &text, &callbacks, &vocabularies, settings,
                        &xml_source);
    pair = {&builder.base, &source_class.base};
  }
};

// Entry ITEMs of the view with their HEADER made (finished ones).
int FinishedEntries(DomTree* view) {
  // Looks only at the root's direct children and counts those that have a child of their own. A
  // view without a root yet gives 0.
  int n = 0;
  for (CellRef c = view->store.root ? Coll_TreeLinks(&view->store, view->store.root)->first_child : 0;
       c != 0; c = Coll_TreeLinks(&view->store, c)->next)
    n += Coll_TreeLinks(&view->store, c)->first_child != 0 ? 1 : 0;
  return n;
}

// Feeds the text in pieces; with `first` stops once an entry is finished.
bool Run(Engine* e, const std::string& feed, bool first) {
  LoadHandle h = nullptr;
  // The atom is released before the result is looked at, so the failing return has no atom left to
  // give back.
  StrAtom url = Str_AtomFromCStr("http://example.com/feed.rss");
  const int32_t made = Load_NewMemoryHandle(&e->loader, url, 30, CS_UTF8, 0, &h);
  Str_AtomRelease(url);
  if (made != 0) return false;
  DocumentChain chain;
  Doc_InitChain(&chain, &e->pool_word);
  // Without a second document there is no view to count in; ok guards every later use of
  // chain.first.next.
  bool ok = Doc_ChainBegin(&chain, h, &e->pair) == 1 && chain.first.next != nullptr;
  int32_t wake = 0;
  constexpr size_t kPiece = 4096;
  bool done = false;
  // The chain is serviced after each append, so parsing and normalising keep step with the
  // arriving text, as they would on a slow connection.
  for (size_t at = 0; ok && !done && at < feed.size(); at += kPiece) {
    Load_AppendMemoryData(h, feed.data() + at, int32_t(std::min(kPiece, feed.size() - at)));
    Doc_ChainService(&chain, &wake);
    // The whole feed ends with 2001 entries for 2000 items, one more than the items, so a count of
    // 1 need not be an item yet and the test asks for 2. The count walks the view after each
    // piece, but only when `first` is set; the whole-feed run skips that cost.
    done = first && FinishedEntries(&chain.first.next->tree) > 1;
  }
  // Reached by the whole-feed run, and by a FirstItem run that saw no finished item while the text
  // arrived. An early stop leaves the handle unfinished and goes straight to the clean-up.
  if (ok && !done) {
    Load_FinishMemoryData(h);
    // A nonzero answer from the service call ends the wait. The bound keeps a chain that never
    // completes from hanging the benchmark; the count below then reports the failure.
    for (int i = 0; i < 100000 && !Doc_ChainService(&chain, &wake); ++i) {
    }
    ok = FinishedEntries(&chain.first.next->tree) == 2001;
  }
  // The chain was begun on this handle, so it is cleared while the handle is still held.
  Doc_ChainClear(&chain);
  Load_ReleaseHandle(h);
  return ok;
}

void BM_FeedView(benchmark::State& state, bool first) {
  // Built once, outside the timed loop, and shared by both variants; it is never deleted. Each Run
  // must therefore hand back its chain and handle, or later iterations would run short of records.
  static Engine* engine = new Engine;
  const std::string feed = Feed();
  for (auto _ : state) {
    if (!Run(engine, feed, first)) {
      state.SkipWithError("the view was not built");
      break;
    }
  }
  // Counts the full feed for both variants, as BM_Expat does, so the two rows of a pair stay
  // comparable.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(feed.size()));
}
BENCHMARK_CAPTURE(BM_FeedView, whole, false)->Name("Rss2000/larkspan")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FeedView, first, true)->Name("Rss2000FirstItem/larkspan")->Unit(benchmark::kMillisecond);

// The peer: expat collecting each item's title, link and description.
struct Reader {
  // Where character data goes at the moment; null drops it.
  std::string* field = nullptr;
  std::string title, link, description;
  std::vector<std::string> titles;
  int items = 0;
};
// Any other element, such as guid or pubDate, sets the target to null. The buffers are reused from
// item to item, so a field is cleared at its start tag or the text of the previous item would stay
// in front.
void XMLCALL Start(void* data, const XML_Char* name, const XML_Char**) {
  auto* r = static_cast<Reader*>(data);
  const std::string n = name;
  r->field = n == "title" ? &r->title : n == "link" ? &r->link
             : n == "description" ? &r->description : nullptr;
  if (r->field) r->field->clear();
}
// Dropping the target here keeps the line breaks between items out of the fields. The channel's
// own title is collected too, but only an item's end stores one, and by then the item's title has
// replaced it.
void XMLCALL End(void* data, const XML_Char* name) {
  auto* r = static_cast<Reader*>(data);
  r->field = nullptr;
  if (std::string(name) == "item") {
    r->titles.push_back(r->title);
    ++r->items;
  }
}
// Expat may deliver one text in several calls, for example around "&amp;", so this appends. The
// text has no terminating zero; only the length bounds it.
void XMLCALL Chars(void* data, const XML_Char* text, int length) {
  auto* r = static_cast<Reader*>(data);
  if (r->field) r->field->append(text, size_t(length));
}

void BM_Expat(benchmark::State& state, bool first) {
  const std::string feed = Feed();
  for (auto _ : state) {
    // A parser that has seen its final piece takes no more input, so each iteration makes a new
    // one, and its creation is part of the time.
    XML_Parser parser = XML_ParserCreate(nullptr);
    Reader reader;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Chars);
    constexpr size_t kPiece = 4096;
    // The item count is looked at between pieces only, so FirstItem parses the whole first piece,
    // about 15 items, before it stops.
    for (size_t at = 0; at < feed.size() && !(first && reader.items > 0); at += kPiece) {
      const size_t n = std::min(kPiece, feed.size() - at);
      // The last argument marks the final piece: true once at + n reaches the feed's end.
      XML_Parse(parser, feed.data() + at, int(n), at + n == feed.size());
    }
    benchmark::DoNotOptimize(reader.items);
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(feed.size()));
}
BENCHMARK_CAPTURE(BM_Expat, whole, false)->Name("Rss2000/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expat, first, true)->Name("Rss2000FirstItem/reference")->Unit(benchmark::kMillisecond);

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
