#include "port/ui/font_slots.h"

#include <cstdlib>
#include <cstring>

#include "device/files.h"
#include "device/system.h"
#include "port/ui/draw.h"
#include "port/ui/port_host.h"

const int32_t kFontSlotSizeList[kFontSlotSizes] = {2,  4,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                   18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 40, 44};

namespace {

constexpr int32_t kVariants = 8;  // regular, bold, italic, bold italic; two qualities each
constexpr int32_t kSlotsPerCharset = kVariants * kFontSlotSizes;  // 192
constexpr uint8_t kClearTypeQuality = 6;

struct CharsetPair {
  uint8_t charset;    // platform character set
  int32_t engine_id;  // engine character-set id
};

// Order in which the main block is filled.
constexpr CharsetPair kMainCharsets[] = {
    {0, 4},    {204, 18}, {204, 17}, {238, 15}, {161, 20}, {162, 25}, {177, 30},
    {178, 27}, {186, 13}, {134, 8},  {128, 1},  {136, 11}, {129, 6},
};

FontSlotTable g_table;

// Width tables of the slots, shared: thousands of slots have a couple of
// hundred distinct tables among them (sizes that round alike, the two
// qualities, faces that several character sets share), and the engine only
// reads them (a page's font copies the table it is given). A table lives as
// long as a slot names it.
struct SharedWidths {
  SharedWidths* next;  // the next table in its bucket
  int32_t refs;        // slots naming it
  int16_t widths[256];
};
constexpr size_t kWidthBuckets = 256;
SharedWidths* g_widths[kWidthBuckets];

size_t WidthBucket(const int16_t* widths) {
  uint32_t h = 2166136261u;
  for (int k = 0; k < 256; ++k) h = (h ^ uint16_t(widths[k])) * 16777619u;
  return h % kWidthBuckets;
}

// A shared table equal to widths (one more slot names it), or null when
// memory is short.
int16_t* ShareWidths(const int16_t* widths) {
  SharedWidths** bucket = &g_widths[WidthBucket(widths)];
  for (SharedWidths* t = *bucket; t; t = t->next) {
    if (std::memcmp(t->widths, widths, sizeof(t->widths)) == 0) {
      t->refs++;
      return t->widths;
    }
  }
  auto* t = static_cast<SharedWidths*>(std::malloc(sizeof(SharedWidths)));
  if (!t) return nullptr;
  std::memcpy(t->widths, widths, sizeof(t->widths));
  t->refs = 1;
  t->next = *bucket;
  *bucket = t;
  return t->widths;
}

// One slot fewer names the table; the last frees it.
void UnshareWidths(int16_t* widths) {
  if (!widths) return;
  SharedWidths** at = &g_widths[WidthBucket(widths)];
  while (*at && (*at)->widths != widths) at = &(*at)->next;
  if (!*at) return;
  SharedWidths* t = *at;
  if (--t->refs > 0) return;
  *at = t->next;
  std::free(t);
}

bool JapaneseDevice() {
  return (GetUserDefaultLangID() & 0x3FF) == 0x11;
}

int32_t Capacity(const CharsetPair* pairs, size_t count) {
  int32_t slots = 0;
  for (size_t i = 0; i < count; ++i) {
    FontCharsetList* list = Port_FontList(Port_FontRegistry(), pairs[i].charset);
    if (list && list->count > 0) slots += kSlotsPerCharset;
  }
  return slots;
}

// Fills a block with the slots of the pairs; answers the slots written.
int32_t FillBlock(FontSlot** block, const CharsetPair* pairs, size_t count) {
  int32_t capacity = Capacity(pairs, count);
  *block =
      capacity ? static_cast<FontSlot*>(std::calloc(size_t(capacity), sizeof(FontSlot))) : nullptr;
  if (!*block) return 0;
  int32_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    used += Port_FillCharsetSlots(pairs[i].charset, pairs[i].engine_id, *block + used);
  }
  return used;
}

void FreeBlock(FontSlot** block, int32_t* count) {
  for (int32_t i = 0; *block && i < *count; ++i) Port_ClearFontSlot(&(*block)[i]);
  std::free(*block);
  *block = nullptr;
  *count = 0;
}

void AppendNumber(char16_t* out, int32_t size, int32_t* at, int32_t value) {
  char digits[12];
  int n = 0;
  uint32_t v = value < 0 ? uint32_t(-int64_t(value)) : uint32_t(value);
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0 && *at + 1 < size) out[(*at)++] = u'-';
  while (n > 0 && *at + 1 < size) out[(*at)++] = char16_t(digits[--n]);
  out[*at] = 0;
}

// "%s%d.ar": the face's full name and the engine id.
void CacheFileName(const FontFaceRecord* record, int32_t engine_id, char16_t* out, int32_t size) {
  int32_t at = 0;
  for (int32_t i = 0; i < LF_FULLFACESIZE && record->font.elfFullName[i] && at + 1 < size; ++i) {
    out[at++] = record->font.elfFullName[i];
  }
  out[at] = 0;
  AppendNumber(out, size, &at, engine_id);
  for (const char16_t* s = u".ar"; *s && at + 1 < size; ++s) out[at++] = *s;
  out[at] = 0;
}

// A slot's font: the face record's logical font at the slot's size, weight,
// slant and quality. Slot fonts belong to the table for the life of the
// program (keep flag set). Null when out of memory.
CQZ3Font* MakeSlotFont(const FontFaceRecord* record, int32_t size, int bold, int italic,
                       uint8_t quality) {
  CQZ3Font* font = Port_NewFont(1);
  if (!font) return nullptr;
  LOGFONTW lf = record->font.elfLogFont;
  lf.lfHeight = -size;
  lf.lfWidth = 0;
  lf.lfEscapement = 0;
  lf.lfOrientation = 0;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = 0;
  lf.lfStrikeOut = 0;
  lf.lfQuality = quality;
  font->font = CreateFontIndirectW(&lf);
  return font;
}

// The bold face serves weight class 5 (600) and above: with only a regular
// and a bold face, 600 is nearer the bold one, so "bolder" than normal text
// and "600" draw bold.
constexpr int32_t kFirstBoldClass = 5;

bool SlotBold(const FontSlot& slot) {
  return slot.min_weight >= kFirstBoldClass;
}

bool SlotItalic(const FontSlot& slot) {
  return slot.slant_count > 0 && slot.slants && slot.slants[0] == 1;
}

// Words 12-14 of a described slot: widths and metrics from the cache file's
// entry, else measured with the slot's font (made now) and put in the file.
// False when out of memory.
bool ReadSlot(FontSlot* slot, int32_t engine_id, GlyphCacheFile* cache) {
  const int bold = SlotBold(*slot), italic = SlotItalic(*slot);
  const int cleartype = slot->quality == kClearTypeQuality;
  int16_t widths[256];
  auto* metrics = static_cast<int32_t*>(std::malloc(16));
  if (!metrics) return false;
  uint32_t key = Port_GlyphCacheKey(slot->min_size, bold, italic, cleartype);
  bool found =
      cache->state == GLYPH_CACHE_LOADING && Port_FindGlyphEntry(cache, key, widths, metrics);
  CQZ3Font* font = nullptr;
  if (!found) {
    // Measuring needs the font now.
    font = MakeSlotFont(slot->record, slot->min_size, bold, italic, slot->quality);
    if (!font) {
      std::free(metrics);
      return false;
    }
    Port_FillWholeWidthTable(nullptr, font, engine_id, widths);
    Port_GetFullFontMetrics(nullptr, font, metrics);
    Port_PutGlyphEntry(cache, key, widths, metrics);
    // A file that lacked this key is written again, complete.
    if (cache->state == GLYPH_CACHE_LOADING) cache->rewrite = 1;
  }
  slot->widths = ShareWidths(widths);
  if (!slot->widths) {
    Port_DeleteFont(font);
    std::free(metrics);
    return false;
  }
  slot->font = font;
  slot->font_pending = font ? 0 : 1;
  slot->metrics = metrics;
  return true;
}

}  // namespace

struct FontSlotGroup {
  FontSlotGroup* next;  // the table's list of groups not yet read
  FontSlot* first;      // its slots, in a row of the block
  int32_t count;
  int32_t engine_id;
  const FontFaceRecord* record;  // the face, which names the cache file
};

namespace {

FontSlotGroup* g_groups;

void ForgetGroup(FontSlotGroup* group) {
  FontSlotGroup** at = &g_groups;
  while (*at && *at != group) at = &(*at)->next;
  if (*at) *at = group->next;
  std::free(group);
}

// Reads every slot of the group from its cache file, measuring what the
// file lacks (or all, when it is unusable) and writing it anew then. A slot
// that runs out of memory is left without widths and metrics.
void ReadGroup(FontSlotGroup* group) {
  GlyphCacheFile cache;
  Port_InitGlyphCacheFile(&cache);
  char16_t name[LF_FULLFACESIZE + 16];
  CacheFileName(group->record, group->engine_id, name, int32_t(std::size(name)));
  Port_LoadGlyphCacheFile(&cache, name);
  for (int32_t i = 0; i < group->count; ++i) {
    FontSlot* slot = &group->first[i];
    slot->group = nullptr;
    ReadSlot(slot, group->engine_id, &cache);
  }
  Port_SaveGlyphCacheFile(&cache, name);
  Port_TermGlyphCacheFile(&cache);
  ForgetGroup(group);
}

void FreeGroups() {
  while (g_groups) ForgetGroup(g_groups);
}

}  // namespace

uint32_t Port_GlyphCacheKey(int32_t size, int bold, int italic, int cleartype) {
  return uint32_t(size) * 1000 + (bold ? 100 : 0) + (italic ? 10 : 0) + (cleartype ? 1 : 0);
}

int32_t Port_CountGlyphCacheFiles() {
  char16_t pattern[300];
  Port_GlyphCachePath(u"*.ar", pattern, 300);
  DevFindData data;
  DevHandle search = FindFirstFileW(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int32_t count = 0;
  do {
    if (!(data.attributes & FILE_ATTRIBUTE_DIRECTORY)) count++;
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return count;
}

namespace {

// Builds the registry and fills both blocks of the table; slots whose cache
// file is missing are measured and the file written.
void FillTable() {
  bool japanese = JapaneseDevice();
  static const int32_t kJapaneseSizes[8] = {16, 15, 14, 14, 12, 10, 10, 10};
  static const int32_t kOtherSizes[8] = {16, 15, 14, 14, 13, 12, 12, 10};
  g_table = FontSlotTable{};
  g_table.language_mark = japanese ? 12 : 13;
  std::memcpy(g_table.sizes, japanese ? kJapaneseSizes : kOtherSizes, sizeof(g_table.sizes));
  g_table.main_count = FillBlock(&g_table.main, kMainCharsets, std::size(kMainCharsets));
  const CharsetPair fallback = japanese ? CharsetPair{128, 1} : CharsetPair{0, 4};
  g_table.fallback_count = FillBlock(&g_table.fallback, &fallback, 1);
}

}  // namespace

FontSlotTable* Port_SetUpFontSlots() {
  PortHost* host = Port_Host();
  Port_BuildFontRegistry();
  host->no_cache_built_yet = 1;
  if (host->toggle_wait_popup) host->toggle_wait_popup(1);
  int32_t files_before = Port_CountGlyphCacheFiles();
  FillTable();

  if (!host->no_cache_built_yet) {
    if (host->toggle_wait_popup) host->toggle_wait_popup(1);
    if (host->wait_cursor) host->wait_cursor(-1);
    if (Port_CountGlyphCacheFiles() != files_before) {
      // The new cache takes effect at the next start.
      int32_t answer =
          MessageBoxW(host->main_window, u"You must reboot this PocketPC.\nReboot now?", u"Reboot",
                      MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST);
      if (answer == IDOK) {
        Dev_RequestReboot();
      } else if (host->main_window) {
        PostMessageW(host->main_window, WM_CLOSE, 0, 0);
      }
    }
  }
  return &g_table;
}

int32_t Port_FillCharsetSlots(uint8_t charset, int32_t engine_id, FontSlot* first) {
  FontCharsetList* list = Port_FontList(Port_FontRegistry(), charset);
  if (!list || list->count == 0 || !first) return 0;
  const FontFaceRecord* record = list->records[0];
  const PortHost* host = Port_Host();
  int preferred = host->cleartype_first && host->cleartype_first() ? 1 : 0;
  GlyphCacheFile cache;
  Port_InitGlyphCacheFile(&cache);
  char16_t name[LF_FULLFACESIZE + 16];
  CacheFileName(record, engine_id, name, int32_t(std::size(name)));
  // A character set whose file is there is read when the engine first asks
  // for one of its slots; one without is measured now, and its file written.
  FontSlotGroup* group = nullptr;
  char16_t path[300];
  Port_GlyphCachePath(name, path, 300);
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
    group = static_cast<FontSlotGroup*>(std::calloc(1, sizeof(FontSlotGroup)));
  }
  if (group) {
    cache.state = GLYPH_CACHE_DEFERRED;
  } else {
    Port_LoadGlyphCacheFile(&cache, name);
  }
  int32_t written = 0;
  for (int quality = 0; quality < 2; ++quality) {
    int cleartype = quality == 0 ? preferred : !preferred;
    for (int variant = 0; variant < 4; ++variant) {
      written += Port_FillSizeSlots(first + written, charset, engine_id, record, variant & 1,
                                    variant >> 1, cleartype, &cache);
    }
  }
  if (group) {
    group->first = first;
    group->count = written;
    group->engine_id = engine_id;
    group->record = record;
    group->next = g_groups;
    g_groups = group;
    for (int32_t i = 0; i < written; ++i) first[i].group = group;
  } else {
    Port_SaveGlyphCacheFile(&cache, name);
  }
  Port_TermGlyphCacheFile(&cache);
  return written;
}

int32_t Port_FillSizeSlots(FontSlot* first, uint8_t charset, int32_t engine_id,
                           const FontFaceRecord* record, int bold, int italic, int cleartype,
                           GlyphCacheFile* cache) {
  int32_t filled = 0;
  for (int32_t i = 0; i < kFontSlotSizes; ++i) {
    int32_t size = kFontSlotSizeList[i];
    int32_t next = i + 1 < kFontSlotSizes ? kFontSlotSizeList[i + 1] : size;
    if (!Port_FillFontSlot(first + filled, charset, engine_id, record, size, next, bold, italic,
                           cleartype, cache)) {
      break;
    }
    filled++;
  }
  return filled;
}

int Port_FillFontSlot(FontSlot* slot, uint8_t, int32_t engine_id, const FontFaceRecord* record,
                      int32_t size, int32_t next_size, int bold, int italic, int cleartype,
                      GlyphCacheFile* cache) {
  PortHost* host = Port_Host();
  *slot = FontSlot{};
  slot->charset = engine_id;
  slot->face = record->font.elfLogFont.lfFaceName;
  slot->min_size = size;
  slot->max_size = next_size == size ? 255 : next_size - 1;
  slot->min_weight = bold ? kFirstBoldClass : 0;
  slot->max_weight = bold ? 255 : kFirstBoldClass - 1;
  slot->record = record;
  slot->slants = static_cast<uint8_t*>(std::malloc(1));
  if (!slot->slants) return 0;
  slot->slants[0] = italic ? 1 : 0;
  slot->slant_count = 1;
  slot->quality = cleartype ? kClearTypeQuality : uint8_t(DEFAULT_QUALITY);
  slot->font_pending = 1;
  if (cache->state == GLYPH_CACHE_DEFERRED) return 1;  // read on first use

  if (cache->state == GLYPH_CACHE_BUILDING && host->no_cache_built_yet == 1) {
    host->no_cache_built_yet = 0;
    if (host->toggle_wait_popup) host->toggle_wait_popup(0);
    if (host->wait_cursor) host->wait_cursor(1);
  }
  if (!ReadSlot(slot, engine_id, cache)) {
    std::free(slot->slants);
    slot->slants = nullptr;
    return 0;
  }
  return 1;
}

CQZ3Font* Port_SlotFont(const FontSlot* slot) {
  if (!slot) return nullptr;
  // The table owns its slots; the engine sees them read-only.
  auto* own = const_cast<FontSlot*>(slot);
  if (own->group) ReadGroup(own->group);
  if (own->font || !own->font_pending || !own->record) return own->font;
  own->font_pending = 0;
  own->font =
      MakeSlotFont(own->record, own->min_size, SlotBold(*own), SlotItalic(*own), own->quality);
  return own->font;
}

int32_t Port_BuildGlyphCacheFiles() {
  // Before the first start the program's folder may not be there yet.
  char16_t folder[300];
  Port_GlyphCachePath(nullptr, folder, 300);
  for (int32_t i = 1; folder[i - 1]; ++i) {
    if (folder[i] != u'\\' && folder[i] != 0) continue;
    const char16_t kept = folder[i];
    folder[i] = 0;
    CreateDirectoryW(folder);  // an existing folder answers "already exists"
    folder[i] = kept;
  }
  PortHost* host = Port_Host();
  Port_BuildFontRegistry();
  host->no_cache_built_yet = 1;
  const int32_t files_before = Port_CountGlyphCacheFiles();
  FillTable();
  Port_FreeFontSlots();
  host->no_cache_built_yet = 1;
  return Port_CountGlyphCacheFiles() - files_before;
}

int Port_ClearFontSlot(FontSlot* slot) {
  if (!slot) return 0;
  std::free(slot->slants);
  // The table owns its fonts: they go with it.
  Port_DeleteFont(slot->font);
  std::free(slot->metrics);
  UnshareWidths(slot->widths);
  *slot = FontSlot{};
  return 1;
}

void Port_FreeFontSlots() {
  FreeGroups();
  Port_FreeFontRegistry(Port_FontRegistry());
  FreeBlock(&g_table.main, &g_table.main_count);
  FreeBlock(&g_table.fallback, &g_table.fallback_count);
}
