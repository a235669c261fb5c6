// CSS property and keyword lookups by name (beside a hash map of lower-cased
// names), and declaration blocks written for many elements: shared when their
// declarations repeat, one cell each when they do not, and compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mem.h"
#include "style/css_vocabulary.h"
#include "style/decl_block.h"

namespace {

// The heap is set up on first use, inside main.
void NeedHeap() {
  // As a static, the heap is made once and shared by the block benchmarks, whichever of them runs
  // first.
  static void* heap = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap) std::abort();
}

// Every listed name of a table three times: as listed, upper case, mixed.
template <typename Record>
std::vector<std::string> Names(const NameTable& table, const Record* records, int32_t count,
                               const void* (*lookup)(const char*, int32_t)) {
  // The result holds three spellings per accepted record, in an order that is the same on every
  // run because the shuffle's seed is fixed.
  std::vector<std::string> names;
  for (int32_t i = 0; i < count; ++i) {
    std::string name = table.names + records[i].name_offset;
    // Records that the lookup itself does not find are left out, so the timed loops contain hits
    // only.
    if (!lookup(name.data(), static_cast<int32_t>(name.size()))) continue;  // unlisted
    std::string upper = name, mixed = name;
    for (size_t j = 0; j < name.size(); ++j) {
      upper[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[j])));
      // Only odd positions are raised, so "color" becomes "cOlOr" in the mixed spelling.
      if (j % 2) mixed[j] = upper[j];
    }
    names.push_back(name);
    names.push_back(upper);
    names.push_back(mixed);
  }
  // Shuffling separates the three spellings of a name and breaks the table order, so neighbouring
  // lookups do not favour the same record.
  std::shuffle(names.begin(), names.end(), std::mt19937(3));
  return names;
}

// This wrapper and the next give both lookups the one signature that Names takes, with the record
// pointer returned as const void*.
const void* FindProperty(const char* name, int32_t length) {
  return Css_LookupProperty(name, length);
}
const void* FindKeyword(const char* name, int32_t length) {
  return Css_LookupKeyword(name, length);
}

void BM_PropertyLookup(benchmark::State& state) {
  auto names = Names(kCssPropertyTable, kCssPropertyRecords, kCssPropertyCount, FindProperty);
  for (auto _ : state) {
    for (const std::string& name : names) {
      benchmark::DoNotOptimize(Css_LookupProperty(name.data(), static_cast<int32_t>(name.size())));
    }
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_PropertyLookup);

void BM_KeywordLookup(benchmark::State& state) {
  auto names = Names(kCssKeywordTable, kCssKeywordRecords, kCssKeywordCount, FindKeyword);
  for (auto _ : state) {
    for (const std::string& name : names) {
      benchmark::DoNotOptimize(Css_LookupKeyword(name.data(), static_cast<int32_t>(name.size())));
    }
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_KeywordLookup);

// The same property lookups through std::unordered_map after lower-casing.
void BM_PropertyLookupStdMap(benchmark::State& state) {
  auto names = Names(kCssPropertyTable, kCssPropertyRecords, kCssPropertyCount, FindProperty);
  std::unordered_map<std::string, int> map;
  for (int32_t i = 0; i < kCssPropertyCount; ++i) {
    // The map is filled from every record, including those Names leaves out. Keys are stored as
    // listed, so a lower-cased key finds its entry only where the listed name is in lower case.
    map[kCssPropertyTable.names + kCssPropertyRecords[i].name_offset] = i;
  }
  // One string outside the loop keeps its capacity between names, so the timing is mostly
  // lower-casing and hashing, not allocation.
  std::string key;
  for (auto _ : state) {
    for (const std::string& name : names) {
      key.assign(name);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      benchmark::DoNotOptimize(map.find(key));
    }
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_PropertyLookupStdMap);

// One element's declarations: 2 to 8 properties with values from a small range,
// so that `styles` distinct sets repeat over the elements.
struct Decl {
  int id;
  uint32_t value;
};
std::vector<std::vector<Decl>> Styles(int styles) {
  static const int kIds[] = {CSS_PROP_COLOR,      CSS_PROP_BACKGROUND_COLOR, CSS_PROP_WIDTH,
                             CSS_PROP_HEIGHT,     CSS_PROP_MARGIN_TOP,       CSS_PROP_PADDING_LEFT,
                             CSS_PROP_FONT_SIZE,  CSS_PROP_Z_INDEX,          CSS_PROP_LEFT,
                             CSS_PROP_TEXT_INDENT};
  // Seeding with the set count makes the sets for a given count the same on every run.
  std::mt19937 rng(static_cast<uint32_t>(styles));
  std::vector<std::vector<Decl>> out(styles);
  for (int s = 0; s < styles; ++s) {
    int count = 2 + static_cast<int>(rng() % 7);
    for (int i = 0; i < count; ++i) {
      // The step of 3 shares no factor with 10, so up to eight picks never repeat a property
      // within a set: s = 0 takes the indices 0, 3, 6, 9, 2, 5, 8, 1.
      out[s].push_back({kIds[(s + i * 3) % 10], static_cast<uint32_t>(rng() % 1000)});
    }
  }
  return out;
}

// Writes `elements` blocks whose declarations come from `styles` distinct
// sets, then releases them: the cost of building an element's block.
void WriteBlocks(benchmark::State& state, int styles) {
  NeedHeap();
  const int elements = 10000;
  auto sets = Styles(styles);
  // There is one reference per element, all starting at 0. They outlive the timed loop's passes,
  // and each pass releases them at its end so that the next builds its blocks again.
  std::vector<CellRef> refs(elements, 0);
  DeclStore store;
  if (!Css_InitDeclStore(&store, nullptr, nullptr)) std::abort();
  int32_t cells = 0;
  for (auto _ : state) {
    for (int e = 0; e < elements; ++e) {
      DeclWriter writer;
      Css_BeginDeclWrite(&writer, &store, &refs[e], 0, 0x80);
      // Elements take the sets in turn: with 20 styles, elements 0, 20, 40 and so on write the
      // same declarations, 500 elements to a set.
      for (const Decl& d : sets[e % styles]) {
        if (d.id == CSS_PROP_COLOR || d.id == CSS_PROP_BACKGROUND_COLOR) {
          Css_SetColor(&writer, d.id, 0, CSS_CODE_VALUE, d.value);
        } else {
          Css_SetNumber(&writer, d.id, CSS_UNIT_PX, CSS_CODE_VALUE, static_cast<int32_t>(d.value));
        }
      }
      if (!Css_EndDeclWrite(&writer)) std::abort();
    }
    // The count has to be read before the release loop, while all the elements still hold their
    // blocks. Each pass overwrites it, so the counter reports the last one.
    cells = store.pool.live_cells;
    for (CellRef& ref : refs) Css_ReleaseBlock(&ref, &store);
  }
  state.SetItemsProcessed(state.iterations() * elements);
  state.counters["blocks"] = cells;
  // The store goes last, after the final pass has released every reference into it.
  Css_FreeDeclStore(&store);
}

void BM_WriteSharedBlocks(benchmark::State& state) {
  WriteBlocks(state, static_cast<int>(state.range(0)));
}
// With 10000 elements these give 500, 50, 5 and 1 elements per set, from heavy sharing to almost
// none.
BENCHMARK(BM_WriteSharedBlocks)->Arg(20)->Arg(200)->Arg(2000)->Arg(10000);

void BM_CompareBlocks(benchmark::State& state) {
  NeedHeap();
  auto sets = Styles(64);
  DeclStore store;
  if (!Css_InitDeclStore(&store, nullptr, nullptr)) std::abort();
  // The blocks are written once, before the timed loop, so only the comparison is measured.
  std::vector<CellRef> refs(sets.size(), 0);
  for (size_t s = 0; s < sets.size(); ++s) {
    DeclWriter writer;
    Css_BeginDeclWrite(&writer, &store, &refs[s], 0, 0);
    for (const Decl& d : sets[s]) {
      Css_SetNumber(&writer, d.id, CSS_UNIT_PX, CSS_CODE_VALUE, static_cast<int32_t>(d.value));
    }
    Css_EndDeclWrite(&writer);
  }
  uint32_t flags;
  for (auto _ : state) {
    // Each block is compared with the one before it, starting at index 1: 64 blocks make 63
    // comparisons a pass, which is why the item count uses size() - 1.
    for (size_t s = 1; s < refs.size(); ++s) {
      benchmark::DoNotOptimize(Css_CompareBlocks(refs[s - 1], refs[s], &store, &flags));
    }
  }
  state.SetItemsProcessed(state.iterations() * (refs.size() - 1));
  // References are released while the store still exists, since the release needs it.
  for (CellRef& ref : refs) Css_ReleaseBlock(&ref, &store);
  Css_FreeDeclStore(&store);
}
BENCHMARK(BM_CompareBlocks);

}  // namespace
