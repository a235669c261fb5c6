/*
 * Builds the registry of TrueType faces from which the font slots take their logical fonts.
 * Enumeration passes each face to the callback, which files a record both in its character set's
 * list and in one list of all faces. The build step then reorders the character-set lists so that
 * the wanted face comes first, and appends a renamed copy of it. The all-faces list owns the
 * records, while the character-set lists only point to them. The small functions that create and
 * destroy font objects are also here and do not touch the registry.
 */
#include "port/ui/font_face.h"

#include <cstdlib>
#include <cstring>

#include "device/ui/gdi.h"
#include "port/ui/port_host.h"

namespace {

FontRegistry g_registry;
PortFontSource g_source;

bool SameName(const char16_t* a, const char16_t* b, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}

// Copies at most size - 1 characters and zeroes the rest, so the result is terminated even when
// the name is cut: with a size of 32, 31 characters fit.
void CopyName(char16_t* to, const char16_t* from, int32_t size) {
  int32_t i = 0;
  for (; i + 1 < size && from[i]; ++i) to[i] = from[i];
  for (; i < size; ++i) to[i] = 0;
}

int AppendToList(FontCharsetList* list, FontFaceRecord* record) {
  if (list->count == list->capacity) {
    int32_t capacity = list->capacity ? list->capacity * 2 : 8;
    void* grown = std::realloc(list->records, sizeof(FontFaceRecord*) * size_t(capacity));
    // The result goes to a separate variable because a failed realloc leaves the old block valid,
    // and the list must keep pointing to it.
    if (!grown) return 0;
    list->records = static_cast<FontFaceRecord**>(grown);
    list->capacity = capacity;
  }
  list->records[list->count++] = record;
  return 1;
}

void AppendToAll(FontRegistry* registry, FontFaceRecord* record) {
  record->next = nullptr;
  if (registry->last) {
    registry->last->next = record;
  } else {
    registry->first = record;
  }
  registry->last = record;
  registry->count++;
}

// The first record of the list named `face`, else the last one; -1 for an
// empty list.
int32_t FindOrLast(const FontCharsetList* list, const char16_t* face) {
  for (int32_t i = 0; i < list->count; ++i) {
    if (SameName(list->records[i]->font.elfLogFont.lfFaceName, face, LF_FACESIZE)) return i;
  }
  return list->count - 1;
}

// With a preferred face set, character sets outside this list keep their enumeration order and get
// no alias.
bool RegistrableCharset(uint8_t charset) {
  switch (charset) {
    case 0:
    case 128:
    case 129:
    case 134:
    case 136:
    case 161:
    case 162:
    case 186:
    case 204:
    case 238:
      return true;
    default:
      return false;
  }
}

}  // namespace

CQZ3Font* Port_NewFont(int32_t keep) {
  auto* font = static_cast<CQZ3Font*>(std::calloc(1, sizeof(CQZ3Font)));
  if (font) font->keep = keep;
  return font;
}

// Frees the platform font and owned_block only; what widths and metrics point to is not freed
// here.
void Port_DeleteFont(CQZ3Font* font) {
  if (!font) return;
  if (font->font) DeleteObject(font->font);
  std::free(font->owned_block);
  std::free(font);
}

void Port_ReleaseFontObject(CQZ3Font* font) {
  if (font && !font->keep) Port_DeleteFont(font);
}

FontRegistry* Port_FontRegistry() {
  return &g_registry;
}

void Port_SetFontSource(PortFontSource source) {
  g_source = source;
}

FontCharsetList* Port_FontList(FontRegistry* registry, uint8_t charset) {
  return registry ? registry->by_charset[charset] : nullptr;
}

int Port_RegisterFontFace(FontRegistry* registry, const ENUMLOGFONTW* font,
                          const NEWTEXTMETRICW* metrics) {
  auto* record = static_cast<FontFaceRecord*>(std::malloc(sizeof(FontFaceRecord)));
  if (!record) return 0;
  std::memcpy(&record->font, font, sizeof(ENUMLOGFONTW));
  std::memcpy(&record->metrics, metrics, sizeof(NEWTEXTMETRICW));
  uint8_t charset = font->elfLogFont.lfCharSet;
  FontCharsetList* list = registry->by_charset[charset];
  if (!list) {
    list = static_cast<FontCharsetList*>(std::calloc(1, sizeof(FontCharsetList)));
    if (!list) {
      std::free(record);
      return 0;
    }
    list->charset = charset;
    FontCharsetList** tail = &registry->lists;
    while (*tail) tail = &(*tail)->next;
    *tail = list;
    // The list is entered in the map before it has a record, so a failed append can leave it
    // empty. Callers therefore test count as well as the pointer.
    registry->by_charset[charset] = list;
  }
  // The record joins the character set's list first, so that a failure
  // leaves it in no list at all.
  if (!AppendToList(list, record)) {
    std::free(record);
    return 0;
  }
  AppendToAll(registry, record);
  return 1;
}

int Port_FontEnumCallback(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics,
                          uint32_t font_type, LPARAM context) {
  // Returning 1 continues the enumeration and 0 stops it, so skipped faces answer 1 and running
  // out of memory ends the walk.
  if (font_type != TRUETYPE_FONTTYPE) return 1;
  if (font->elfLogFont.lfFaceName[0] == u'@') return 1;
  auto* registry = reinterpret_cast<FontRegistry*>(context);
  if (!registry) return 0;
  static const char16_t kTimeKs[] = u"Time_KS";
  bool time_ks = true;
  // Only the first seven characters are compared, so a longer name with this beginning matches
  // too.
  for (int i = 0; i < 7; ++i) time_ks = time_ks && font->elfLogFont.lfFaceName[i] == kTimeKs[i];
  if (!time_ks) return Port_RegisterFontFace(registry, font, metrics);
  // This face covers the three East Asian sets: one record each, and the
  // Hangul list holds it twice.
  ENUMLOGFONTW copy = *font;
  static const uint8_t kSets[] = {128, 134, 129, 129};
  for (uint8_t set : kSets) {
    copy.elfLogFont.lfCharSet = set;
    if (!Port_RegisterFontFace(registry, &copy, metrics)) return 0;
  }
  return 1;
}

int32_t Port_EnumerateFonts(FontRegistry* registry) {
  if (g_source) return g_source(registry);
  HWND window = Port_Host()->main_window;
  HDC dc = GetDC(window);
  EnumFontFamiliesW(dc, nullptr, Port_FontEnumCallback, reinterpret_cast<LPARAM>(registry));
  if (dc) ReleaseDC(window, dc);
  // This is the registry's total, including records that were there before the call.
  return registry->count;
}

int Port_PromoteFontFace(FontRegistry* registry, uint8_t charset, const char16_t* face) {
  FontCharsetList* list = Port_FontList(registry, charset);
  if (!list || list->count == 0) return 0;
  int32_t at = FindOrLast(list, face);
  FontFaceRecord* record = list->records[at];
  // Moves the records ahead of the chosen one up by one place, keeping their order: promoting C in
  // A, B, C has at = 2 and gives C, A, B. When the name is absent, the last record is promoted
  // instead.
  std::memmove(list->records + 1, list->records, sizeof(FontFaceRecord*) * size_t(at));
  list->records[0] = record;
  return 1;
}

int Port_AddFontAlias(FontRegistry* registry, uint8_t charset, const char16_t* face,
                      const char16_t* alias) {
  FontCharsetList* list = Port_FontList(registry, charset);
  if (!list || list->count == 0) return 1;
  const FontFaceRecord* taken = list->records[FindOrLast(list, face)];
  auto* record = static_cast<FontFaceRecord*>(std::malloc(sizeof(FontFaceRecord)));
  if (!record) return 0;
  std::memcpy(record, taken, sizeof(FontFaceRecord));
  // Only the face name changes. The full name stays that of the copied face, and the copied next
  // link is reset by AppendToAll.
  CopyName(record->font.elfLogFont.lfFaceName, alias, LF_FACESIZE);
  if (!AppendToList(list, record)) {
    std::free(record);
    return 0;
  }
  AppendToAll(registry, record);
  return 1;
}

// The registry is not emptied first, so building again without Port_FreeFontRegistry in between
// files the faces a second time.
void Port_BuildFontRegistry() {
  FontRegistry* registry = &g_registry;
  Port_EnumerateFonts(registry);
  const PortHost* host = Port_Host();
  const char16_t* preferred = host->font_face ? host->font_face() : nullptr;
  if (!preferred || !preferred[0]) {
    Port_PromoteFontFace(registry, 0, u"Courier New");
    Port_AddFontAlias(registry, 0, u"Courier New", u"serif");
    return;
  }
  // Aliases join the all-faces list while it is walked; the walk ends at the
  // last record enumerated, so that a preferred name of "serif" cannot keep
  // meeting the copies it has just made.
  FontFaceRecord* end = registry->last;
  // Promotion reorders only the character-set lists, so the next links followed here stay in
  // registration order.
  for (FontFaceRecord* record = registry->first; record; record = record->next) {
    uint8_t charset = record->font.elfLogFont.lfCharSet;
    if (RegistrableCharset(charset) &&
        SameName(record->font.elfLogFont.lfFaceName, preferred, LF_FACESIZE)) {
      Port_PromoteFontFace(registry, charset, preferred);
      Port_AddFontAlias(registry, charset, preferred, u"serif");
    }
    if (record == end) break;
  }
}

// Each record is freed once, through the all-faces list. Font slots keep pointers to records and
// their face names, so these must not be read after this call.
void Port_FreeFontRegistry(FontRegistry* registry) {
  for (FontFaceRecord* record = registry->first; record;) {
    FontFaceRecord* next = record->next;
    std::free(record);
    record = next;
  }
  for (FontCharsetList* list = registry->lists; list;) {
    FontCharsetList* next = list->next;
    std::free(list->records);
    std::free(list);
    list = next;
  }
  *registry = FontRegistry{};
}
