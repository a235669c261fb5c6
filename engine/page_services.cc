// Page services: the decoder registry, the mixed-content check and the page
// module.
#include "engine/page_services.h"

#include <algorithm>
#include <cstring>

#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_timers.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "net/url.h"

namespace {

// Fills and empties the engine-wide record that pages share, and answers lookups and module calls
// from it. PageServices_Init has to come first, since it builds the format tables and installs the
// hook table whose small adapters turn an untyped pointer back into the record. Decoders are then
// registered into a fixed array and found by content type. At most one module is attached; most
// calls reach it only while it is enabled, whereas the wake-up and idle questions and the final
// detach ignore that switch.
PageServices* Services(void* s) {
  return static_cast<PageServices*>(s);
}
const ImageDecoderFuncs* FindFuncs(void* s, int32_t type) {
  const ImageDecoderEntry* e = Eng_FindDecoder(Services(s), type);
  return e != nullptr ? e->funcs : nullptr;
}
ImageFormatTable* Formats(void* s) {
  return &Services(s)->formats;
}
// Returns the slot's address, not its image, so the caller can also store into it. The slot must
// be 0 to 2; it is not checked here.
MemHandle* Builtin(void* s, int32_t slot) {
  return &Services(s)->builtin_images[slot];
}
int32_t NextWake(void* s) {
  return Page_ModulesNextWakeup(Services(s));
}
int32_t Idle(void* s) {
  return Page_ModulesIdle(Services(s));
}

// Key events carry their character; other events a key word above 0x10000.
void DefaultKeyHook(int32_t type, intptr_t key, intptr_t character, intptr_t next,
                    intptr_t out[3]) {
  constexpr int32_t kKeyPress = 23;
  constexpr intptr_t kKeyBase = 0x10000;
  // A press of character 97 gives 97, 97; any other event with key word 0x1000D gives 13, 0.
  if (type == kKeyPress) {
    out[0] = character;
    out[1] = character;
  } else {
    out[0] = key - kKeyBase;
    out[1] = 0;
  }
  out[2] = next;
}

bool Enabled(const PageServices* s) {
  return s->module_count > 0 && s->module != nullptr && s->module_enabled;
}

}  // namespace

void PageServices_Init(PageServices* s, int32_t charset_context, CssPropertyNameReader style_hook) {
  *s = PageServices{};
  Css_InitEnvironment(&s->style_environment, style_hook);
  // The pixel registry comes before the format table, which is built on it.
  Pix_InitFormatRegistry(&s->pixels);
  Img_InitFormatTable(&s->formats, &s->pixels);
  // Zeroed entries would not count as free, because the free mark is -2.
  for (ImageDecoderEntry& e : s->decoders) e = {PAGE_DECODER_FREE, nullptr};
  s->charset_context = charset_context;
  s->words_7_8[0] = s->words_7_8[1] = -1;
  for (intptr_t& w : s->words_11_13) w = -1;
  for (int32_t& w : s->ring_widths) w = 1;
  s->word_20 = 128;
  s->flags = PAGE_SERVICES_RING_OBJECTS;
  s->security = Page_MixedContentCheck;
  s->key_hook = DefaultKeyHook;
  // The table keeps this record's own address, so the record must stay where it is once
  // initialised.
  s->table = PageServicesHooks{s, FindFuncs, Formats, Builtin, NextWake, Idle};
}

void PageServices_Term(PageServices* s) {
  // Images go before the format table, and that before the pixel registry: the reverse of the
  // set-up order.
  for (MemHandle& image : s->builtin_images) {
    if (image != nullptr) Img_Destroy(image);
    image = nullptr;
  }
  Css_FreeEnvironment(&s->style_environment);
  Img_TermFormatTable(&s->formats);
  Pix_TermFormatRegistry(&s->pixels);
  // A disabled module is detached too.
  if (s->module_count > 0 && s->module != nullptr && s->module->detach != nullptr)
    s->module->detach(s->module);
  s->module = nullptr;
  s->module_count = 0;
}

int Page_RegisterDecoder(PageServices* s, int32_t type, const ImageDecoderFuncs* funcs) {
  // The free mark is refused as a type: its entry would still look unused and be overwritten by
  // the next registration.
  if (funcs == nullptr || type == PAGE_DECODER_FREE) return 0;
  // Types are not compared, so a second registration of one type takes another slot, while lookups
  // keep answering the earlier one.
  for (ImageDecoderEntry& e : s->decoders) {
    if (e.content_type != PAGE_DECODER_FREE) continue;
    e = {type, funcs};
    ++s->decoder_count;
    return 1;
  }
  return 0;
}

void Page_SetStyleDevice(PageServices* s, const int16_t device[4]) {
  // The copy length comes from the destination, so it must match the caller's four 16-bit values.
  static_assert(sizeof s->style_environment.device == 8, "the device record is 8 bytes");
  if (device == nullptr) return;
  std::memcpy(s->style_environment.device, device, sizeof s->style_environment.device);
}

const ImageDecoderEntry* Eng_FindDecoder(PageServices* s, int32_t type) {
  if (s == nullptr) return nullptr;
  for (const ImageDecoderEntry& e : s->decoders) {
    if (e.content_type == type) return &e;
  }
  return nullptr;
}

void Page_SetMixedContentCheck(PageServices* s, int off) {
  s->security = off ? nullptr : Page_MixedContentCheck;
}

// Answers 1 unless an HTTPS document asks for a resource that is not HTTPS; a null resource counts
// as not HTTPS. Otherwise a notice is posted, and its answer selects -2 (nonzero) or -1 (zero).
int32_t Page_MixedContentCheck(FrameRecord* frame, StrAtom resource, StrAtom document) {
  if (document == nullptr || !Url_IsHttps(document) || (resource != nullptr && Url_IsHttps(resource)))
    return 1;
  EngineInstance* e = frame->frame_class->engine;
  return Eng_PostInputError(e, ENG_NOTICE_FRAME, frame, ENG_NOTICE_MIXED_CONTENT, resource, 0) ? -2
                                                                                               : -1;
}

int Page_AttachModule(PageServices* s, PageModule* module, intptr_t a, intptr_t b, intptr_t c) {
  if (module == nullptr || s->module_count > 0) return 0;
  // Nothing is recorded until attach succeeds, so after a refusal another module can still be
  // attached.
  if (module->attach != nullptr && !module->attach(module, a, b, c)) return 0;
  s->module = module;
  s->module_enabled = 1;
  s->module_count = 1;
  return 1;
}

void Page_EnableModule(PageServices* s, PageModule* module, int enabled) {
  if (s->module_count > 0 && s->module == module) s->module_enabled = enabled ? 1 : 0;
}

int Page_SetModuleProperty(PageServices* s, int32_t id, intptr_t value) {
  // With no enabled module, or none that takes properties, the answer is 1, the same as success.
  if (!Enabled(s) || s->module->set_property == nullptr) return 1;
  return s->module->set_property(s->module, id, value) != 0 ? 1 : 0;
}

void Page_NotifyPageLeft(PageServices* s, FrameRecord* frame, int for_good) {
  if (Enabled(s) && s->module->page_left != nullptr) s->module->page_left(s->module, frame, for_good);
  if (!for_good) return;
  // Frames of the class's views that name the frame as their opener
  // forget it.
  ViewClass* c = frame->view->view_class;
  if (c->ring == nullptr) return;
  EngineView* v = c->ring;
  // The views form a ring, so the walk ends on returning to the first one. Each frame tree is
  // walked parent first, without recursion.
  do {
    for (FrameRecord* f = v->root; f != nullptr;) {
      if (f->opener == frame) f->opener = nullptr;
      if (f->first_child != nullptr) {
        f = f->first_child;
        continue;
      }
      while (f != nullptr && f->next_sibling == nullptr) f = f->parent;
      if (f != nullptr) f = f->next_sibling;
    }
    v = v->next;
  } while (v != nullptr && v != c->ring);
}

int Page_QueryModules(PageServices* s, FrameRecord* frame, intptr_t node) {
  // Stays 1 unless the module writes another answer.
  int answer = 1;
  if (Enabled(s) && s->module->query_node != nullptr)
    s->module->query_node(s->module, frame, node, &answer);
  return answer;
}

void Page_NotifyModules(PageServices* s, FrameRecord* frame, intptr_t word) {
  if (Enabled(s) && s->module->notify_frame != nullptr)
    s->module->notify_frame(s->module, frame, word);
  // A changed subtree may have changed what a marquee carries: the records
  // it moved are collected again on its next move.
  if (frame != nullptr && (frame->page.flags & PAGE_LISTS))
    Page_ForgetAllMarqueeContent(&frame->page);
}

// Asked of every registered module, enabled or not.
int32_t Page_ModulesNextWakeup(PageServices* s) {
  if (s->module_count == 0 || s->module == nullptr || s->module->next_wakeup == nullptr)
    return PAGE_IDLE;
  return std::min<int32_t>(PAGE_IDLE, s->module->next_wakeup(s->module));
}

int32_t Page_ModulesIdle(PageServices* s) {
  // Like the wake-up question, this does not test whether the module is enabled; the answer is
  // capped at PAGE_IDLE.
  if (s->module_count == 0 || s->module == nullptr || s->module->idle == nullptr) return PAGE_IDLE;
  return std::min<int32_t>(PAGE_IDLE, s->module->idle(s->module));
}
