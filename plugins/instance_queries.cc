// The host's answers to its built-in plug-ins about their instances.

#include "plugins/instance_queries.h"

#include <cstdio>
#include <cstring>

#include "engine/instance.h"
#include "engine/page_fonts.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/html_frames.h"
#include "html/html_layout.h"
#include "html/style_write.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"
#include "net/load_jobs.h"
#include "plugins/plugin_host.h"
#include "port/ui/font_slots.h"
#include "port/ui/plugin_table.h"
#include "port/ui/ui_table.h"
#include "style/css_cascade.h"
#include "style/css_vocabulary.h"
#include "style/css_words.h"
#include "style/decl_block.h"
#include "style/layout/restyle.h"

namespace {

// Turns the NPP a plug-in holds into the host's instance. The queries below reach their instance
// through this lookup, directly or by way of TableOf, OpsOf or Plg_GetInstanceFrame, so a null
// here becomes each query's own null, -1, -5 or no-op.
PluginInstance* Of(NPP npp) {
  return npp != nullptr ? Plg_InstanceOfNpp(npp) : nullptr;
}

// The platform table of the instance's view; null when it has none.
PluginPlatformTable* TableOf(PluginInstance* i) {
  // The table comes from a callback the host's environment may lack, so instance, host and
  // callback are all tested before the call.
  if (i == nullptr || i->host == nullptr || i->host->env.platform_table == nullptr) return nullptr;
  return static_cast<PluginPlatformTable*>(i->host->env.platform_table(i->host->env.context, i));
}

// The operations of the instance's view; false when it has none.
bool OpsOf(NPP npp, PluginPlatformOps* out) {
  // out is written only when the answer is true, so callers must test the result before they read
  // any operation from it.
  PluginPlatformTable* table = TableOf(Of(npp));
  if (table == nullptr) return false;
  *out = Port_PluginOps(table);
  return true;
}

}  // namespace

// Null stands both for an NPP without an instance and for an instance not yet placed in a frame; a
// caller cannot tell the two apart from this answer.
FrameRecord* Plg_GetInstanceFrame(NPP npp) {
  PluginInstance* i = Of(npp);
  return i != nullptr ? static_cast<FrameRecord*>(i->frame) : nullptr;
}

EngineInstance* Plg_GetEngineInstance(NPP npp) {
  FrameRecord* frame = Plg_GetInstanceFrame(npp);
  // A frame that has no frame class also falls through to the host's engine, just as a missing
  // frame does.
  if (frame != nullptr && frame->frame_class != nullptr) return frame->frame_class->engine;
  // Not placed in a frame yet: the engine its host lives in.
  PluginInstance* i = Of(npp);
  return i != nullptr && i->host != nullptr ? static_cast<EngineInstance*>(i->host->engine)
                                            : nullptr;
}

CPluginHostWnd* Plg_GetInstanceNativeWindow(NPP npp) {
  PluginInstance* i = Of(npp);
  return i != nullptr ? static_cast<CPluginHostWnd*>(i->port_window) : nullptr;
}

StrAtom Plg_GetDocumentUrlAtom(NPP npp) {
  FrameRecord* frame = Plg_GetInstanceFrame(npp);
  return frame != nullptr ? Frm_GetDocumentUrl(frame) : nullptr;
}

StrAtom Plg_GetBaseUrlAtom(NPP npp) {
  FrameRecord* frame = Plg_GetInstanceFrame(npp);
  if (frame == nullptr) return nullptr;
  // The frame may have no HTML layout state, or a state without a base; both cases fall back to
  // the document's URL.
  const HtmlLayoutState* state = Html_StateOfFrame(frame);
  if (state != nullptr && state->page.base_url != nullptr) return state->page.base_url;
  return Frm_GetDocumentUrl(frame);
}

const intptr_t* Plg_GetAppliedSettings(NPP npp) {
  EngineInstance* engine = Plg_GetEngineInstance(npp);
  return engine != nullptr ? engine->applied : nullptr;
}

int32_t Plg_GetDocumentCharset(NPP npp) {
  FrameRecord* frame = Plg_GetInstanceFrame(npp);
  // The document URL serves as the sign that a document is there: without one the answer is -1 and
  // the frame is not asked for its character set.
  if (frame == nullptr || Frm_GetDocumentUrl(frame) == nullptr) return -1;
  return Frm_GetDocumentCharset(frame, 1);
}

PluginDescriptor* Plg_LockPluginRecord(NPP npp) {
  PluginInstance* i = Of(npp);
  // The record is one fixed block for the registry's life: the lock only
  // names it.
  return i != nullptr && i->plugin != nullptr ? i->plugin->descriptor : nullptr;
}

// The lock counts nothing, so there is nothing to give back here.
void Plg_UnlockPluginRecord(NPP) {}

LoadHandle Plg_GetStreamLoadHandle(NPP npp, NPStream* np) {
  PluginInstance* i = Of(npp);
  // np is read here, so it must point to a live stream. One whose ndata does not hold its own
  // address is refused before its record is compared.
  if (i == nullptr || np == nullptr || np->ndata != np) return nullptr;
  // Both the record and the NPStream must belong to the same entry of the host's list. A matching
  // entry that has no source yet ends in null as well.
  for (auto& s : i->host->streams)
    if (s.get() == np->record && s->np.get() == np && s->source) return s->source->LoadHandleOf();
  return nullptr;
}

// Both outputs are cleared first, so every failure leaves them null. On success the atoms made
// here stay with the caller.
int32_t Plg_GetObjectDataUrl(NPP npp, StrAtom* url, StrAtom* fragment) {
  *url = nullptr;
  *fragment = nullptr;
  PluginInstance* i = Of(npp);
  if (i == nullptr) return -5;
  for (auto& s : i->host->streams) {
    // The first stream that carries object data, has a source and matches the instance in both
    // page and element decides the answer; later ones are not looked at.
    if (!s->object_data || !s->source || s->page != i->page || s->element != i->element) continue;
    const std::string text = s->source->Url();
    const size_t hash = text.find('#');
    // The first '#' splits the text: "a.swf#p=1" has it at 5, giving the URL "a.swf" and the
    // fragment "p=1" (9 - 5 - 1 = 3 bytes). With "a.swf#" nothing follows, so the fragment stays
    // null.
    const size_t end = hash == std::string::npos ? text.size() : hash;
    *url = Str_AtomFromBytes(text.data(), int32_t(end));
    if (*url == nullptr) return -6;
    // A stream read through a shared job is the job's: its URL carries no
    // fragment of this element's.
    if (hash != std::string::npos && hash + 1 < text.size() && !s->source->ReadsThroughJob()) {
      *fragment = Str_AtomFromBytes(text.data() + hash + 1, int32_t(text.size() - hash - 1));
      if (*fragment == nullptr) {
        // The URL atom already made is given back, so running out of memory never leaves a half
        // answer.
        Str_AtomRelease(*url);
        *url = nullptr;
        return -6;
      }
    }
    return 0;
  }
  return -5;
}

namespace {

// The declaration level (flag bits 5-7) as the plug-ins know it.
int32_t LevelCode(uint8_t flags) {
  // Indexed by the top three flag bits: 0x40 is index 2 and gives 2, 0x60 is index 3 and gives 1,
  // 0xC0 is index 6 and gives 3.
  static const int32_t kCodes[8] = {0, 3, 2, 1, 1, 1, 3, 0};
  return kCodes[(flags & 0xE0) >> 5];
}

// Starts from "automatic, 0, level 3" and refines it, so each early return leaves a complete
// answer.
void ReadSize(RenderTree* tree, CellRef record, int32_t property, PluginSizeStyle* out) {
  *out = {1, 0, 3};
  DeclRecordBuffer buffer;
  std::memset(&buffer, 0, sizeof buffer);
  // The record is question and answer in one: the property goes in here, and the declaration found
  // is read from the same record.
  buffer.record.property = static_cast<uint8_t>(property);
  if (Css_GetElementDeclaration(tree, record, &buffer) != 1) return;
  const DeclarationRecord& d = buffer.record;
  // The level is set before the value is judged, so a declared "auto" or a unit not handled below
  // still reports its level with kind 1 and number 0.
  out->code = LevelCode(d.flags);
  if (d.keyword != CSS_CODE_VALUE || (d.kind != CSS_KIND_INTEGER && d.kind != CSS_KIND_SCALED))
    return;  // "auto" and other keywords
  const int32_t unit = d.flags & CSS_DECL_UNIT_MASK;
  if (unit != CSS_UNIT_PX && unit != CSS_UNIT_PERCENT) return;
  const auto number = static_cast<int32_t>(d.value);
  out->kind = unit == CSS_UNIT_PX ? 2 : 3;
  // Scaled numbers count 256ths and lose their fraction towards zero: 12800 gives 50, and 12928
  // (50.5) also gives 50.
  out->value = d.kind == CSS_KIND_SCALED ? number / 256 : number;
}

}  // namespace

int32_t Plg_GetObjectSizeStyle(NPP npp, PluginSizeStyle* width, PluginSizeStyle* height) {
  *width = *height = {1, 0, 3};
  PluginInstance* i = Of(npp);
  FrameRecord* frame = Plg_GetInstanceFrame(npp);
  if (i == nullptr || frame == nullptr || i->node == 0) return -5;
  RenderTree* tree = &frame->viewport.tree;
  const DomTree* dom = tree->document;
  // The node type must be checked before the payload is cast, since the cast holds for element
  // nodes only.
  if (dom == nullptr || Doc_NodeType(dom, CellRef(i->node)) != &kDomElementType) return -5;
  const auto record = CellRef(
      static_cast<const DomElementPayload*>(Doc_NodePayload(dom, CellRef(i->node)))->renderRecord);
  if (record == 0 || tree->declarations == nullptr) return -5;
  // A side without a declaration is no failure: it keeps the automatic default and the result is
  // still 0.
  ReadSize(tree, record, CSS_PROP_WIDTH, width);
  ReadSize(tree, record, CSS_PROP_HEIGHT, height);
  return 0;
}

int32_t Plg_SetObjectSizeStyle(NPP npp, int32_t width_kind, int32_t width_value,
                               int32_t height_kind, int32_t height_value) {
  PluginInstance* i = Of(npp);
  FrameRecord* frame = Plg_GetInstanceFrame(npp);
  HtmlLayoutState* state = frame != nullptr ? Html_StateOfFrame(frame) : nullptr;
  if (i == nullptr || i->node == 0 || state == nullptr || state->binding.document == nullptr)
    return -5;
  auto* style = reinterpret_cast<CssParser*>(frame->page.style_parser);
  const struct {
    int32_t property, kind, value;
  } sides[] = {{CSS_PROP_WIDTH, width_kind, width_value},
               {CSS_PROP_HEIGHT, height_kind, height_value}};
  int32_t result = 0;
  for (const auto& side : sides) {
    // Kinds outside 1 to 3 are skipped like 0, and a skipped side leaves the result untouched.
    if (side.kind < 1 || side.kind > 3) continue;
    // The longest text, "-2147483648px", takes 13 characters and a terminator, so nothing is cut
    // and n is the true length.
    char text[24];
    const int n = side.kind == 1 ? std::snprintf(text, sizeof text, "auto")
                                 : std::snprintf(text, sizeof text, "%d%s", int(side.value),
                                                 side.kind == 2 ? "px" : "%");
    // The sides are written independently: a width that fails does not stop the height.
    result = Html_WriteStyleProperty(style, state->binding.document, CellRef(i->node),
                                     side.property, text, n);
  }
  return result;
}

// The operation is reached through the instance, so a font must be released while its NPP still
// resolves to one with a platform table.
void Plg_ReleaseFont(NPP npp, CQZ3Font* font) {
  PluginPlatformOps ops;
  if (font != nullptr && OpsOf(npp, &ops) && ops.release_font) ops.release_font(font);
}

void Plg_DrawText(NPP npp, intptr_t ignored, HDC dc, CQZ3Font* font, const uint8_t* text,
                  int32_t length, int32_t charset, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t colour) {
  PluginPlatformOps ops;
  if (OpsOf(npp, &ops) && ops.draw_text)
    ops.draw_text(ignored, dc, font, text, length, charset, x, y, width, height, colour);
}

void Plg_FillRect(NPP npp, intptr_t ignored, HDC dc, const Rect* rect, uint32_t colour) {
  PluginPlatformOps ops;
  if (OpsOf(npp, &ops) && ops.fill_rect) ops.fill_rect(ignored, dc, rect, colour);
}

void Plg_BlitSurface(NPP npp, intptr_t ignored, HDC dc, PixelSurface* surface, const Rect* dest,
                     int32_t sx, int32_t sy) {
  PluginPlatformOps ops;
  if (OpsOf(npp, &ops) && ops.blit_surface)
    ops.blit_surface(ignored, dc, surface, dest, sx, sy);
}

// A null window is refused here and never reaches the port.
void Plg_InvalidateRect(NPP npp, CPluginHostWnd* window, const Rect* rect) {
  PluginPlatformOps ops;
  if (window != nullptr && OpsOf(npp, &ops) && ops.invalidate_rect)
    ops.invalidate_rect(window, rect);
}

void Plg_UpdateWindow(NPP npp, CPluginHostWnd* window) {
  PluginPlatformOps ops;
  if (window != nullptr && OpsOf(npp, &ops) && ops.update_window) ops.update_window(window);
}

CQZ3Font* Plg_GetPluginFont(NPP npp, const char* families, const void* description,
                            int32_t charset) {
  PluginInstance* i = Of(npp);
  if (i == nullptr || i->port_window == nullptr || description == nullptr) return nullptr;
  PluginPlatformTable* table = TableOf(i);
  if (table == nullptr) return nullptr;
  const PluginPlatformOps ops = Port_PluginOps(table);
  // Tested before the font table is searched, so a port without this operation gets null even
  // where a kept font exists.
  if (ops.create_font == nullptr) return nullptr;
  FontRequest request;
  // The description is untyped, so it is copied rather than cast, which asks nothing of its
  // alignment. It must hold at least a whole FontRequest.
  std::memcpy(&request, description, sizeof request);
  // A pixel size as it stands, or a logical size from the engine's table:
  // no frame scale applies.
  const int32_t size = Eng_ResolveFontSize(table->glyph_cache, nullptr, request.size);
  const char* list = families != nullptr ? families : "";
  const FontSlot* entry = Eng_SelectFontEntry(table->glyph_cache, list, int32_t(std::strlen(list)),
                                              &request, size, charset);
  // The font the entry already holds is shared with the view's texts (its
  // keep flag leaves it alone when the caller releases it); only an entry
  // without one makes a font of the caller's own.
  if (entry != nullptr && entry->font != nullptr) return entry->font;
  // entry may be null here and is passed on as it is. The family list and description are the
  // caller's own memory, handed over as pointers.
  return ops.create_font(reinterpret_cast<intptr_t>(i->port_window), entry, size,
                         reinterpret_cast<intptr_t>(list),
                         static_cast<const uint8_t*>(description));
}
