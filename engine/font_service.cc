/*
 * Connects the font table's slots to the frame's own draw state: each function ignores the context
 * word and works through frame->draw. A font from the create slot is the handle the width and
 * metrics slots measure with, until the release slot gives it back. A null frame or font is
 * answered with null, zeros or nothing. Initialising clears the whole table, so the drawing
 * function has to be set after it, not before.
 */
#include "engine/font_service.h"

#include <cstring>

#include "engine/page_fonts.h"
#include "engine/views.h"
#include "port/ui/frame_draw.h"

namespace {

void* CreateFont(void*, FrameRecord* frame, const char* families,
                 const FontServiceDescription* description, int32_t charset) {
  if (frame == nullptr || description == nullptr) return nullptr;
  const FontSlotTable* table = Frm_GetGlyphCache(&frame->draw);
  const int32_t size = Eng_ResolveFontSize(table, frame, description->size);
  FontRequest request;
  static_assert(sizeof request == sizeof *description, "the description is a font request");
  std::memcpy(&request, description, sizeof request);
  // The resolved size replaces the size word in the copy only, so choosing the entry and making
  // the font agree on one size while the caller's description stays unchanged.
  request.size = size;
  const int32_t length = families != nullptr ? static_cast<int32_t>(std::strlen(families)) : 0;
  const FontSlot* entry = Eng_SelectFontEntry(table, families, length, &request, size, charset);
  if (entry == nullptr) return nullptr;
  return Frm_CreateFont(&frame->draw, entry, size, reinterpret_cast<const uint8_t*>(families),
                        reinterpret_cast<const uint8_t*>(&request), charset);
}

void ReleaseFont(void*, FrameRecord* frame, void* font) {
  if (frame != nullptr && font != nullptr)
    Frm_ReleaseFont(&frame->draw, static_cast<CQZ3Font*>(font));
}

int32_t TextWidth(void*, FrameRecord* frame, void* font, const uint8_t* text, int32_t length,
                  int32_t charset) {
  if (frame == nullptr || font == nullptr) return 0;
  return Frm_GetTextWidth(&frame->draw, static_cast<CQZ3Font*>(font), text, length, charset);
}

int32_t Metrics(void*, FrameRecord* frame, void* font, int32_t out[5]) {
  // Stays all zero without a frame or font, so out is filled either way.
  int32_t host[4] = {};
  if (frame != nullptr && font != nullptr)
    Frm_GetFontMetrics(&frame->draw, static_cast<CQZ3Font*>(font), host);
  out[0] = host[0];
  out[1] = host[1];
  out[2] = host[2];
  out[3] = out[4] = 0;
  return out[0];
}

}  // namespace

int Eng_InitFontServiceFuncs(FontServiceFuncs* table) {
  std::memset(table, 0, sizeof *table);
  table->create_font = CreateFont;
  table->release_font = ReleaseFont;
  table->text_width = TextWidth;
  table->metrics = Metrics;
  return 1;
}

void Eng_SetTextDrawFunc(FontServiceFuncs* table, FontServiceDrawFn function) {
  table->draw_text = function;
}

void Eng_TermTextDrawFuncs(FontServiceFuncs*) {}
