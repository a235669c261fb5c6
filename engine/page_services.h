// Page services: the engine-wide record every page shares (the image-format
// table, the image decoders by content type, the built-in images). It is
// built with the page layer; until then the engine reaches it through this
// table, which the page layer installs on the instance (null while there is
// none: no decoder is found and no built-in image is kept).
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "imaging/decoded_image.h"
#include "imaging/pixel_format.h"
#include "style/css_parser.h"

struct PageServicesHooks {
  void* services;  // the page layer's record, handed back to every operation
  // Eng_FindDecoder: the decoder registered for a content type, or null.
  const ImageDecoderFuncs* (*find_decoder)(void* services, int32_t content_type);
  // The table new images are made in.
  ImageFormatTable* (*image_formats)(void* services);
  // Built-in image slot 0-2: the DecodedImage it holds, null when empty.
  MemHandle* (*builtin_image)(void* services, int32_t slot);
  // Page_ModulesNextWake and Page_ModulesIdle: ms until the enabled page
  // modules next need service; the idle one runs their idle work (script
  // garbage collection). Either may be null.
  int32_t (*modules_next_wake)(void* services);
  int32_t (*modules_idle)(void* services);
};

// The engine-wide page services record: the pixel formats and the image
// format table, the image decoders by content type, image size limits, the
// page hooks and the one page module. The instance embeds it and installs
// its PageServicesHooks; every page points to it.
// The style environment here is the engine's: its output-device values
// and property reader are what every page's own environment starts from.
//
// Does not: fill the style hook words (they stay 0: nothing reads them).
struct FrameRecord;
struct PageModuleSlot;

enum : int32_t {
  PAGE_DECODER_SLOTS = 16,
  PAGE_DECODER_FREE = -2,  // content type of a free entry
  PAGE_FOCUS_RINGS = 4,
};

// Page services flag word.
enum : uint32_t {
  PAGE_SERVICES_FROZEN_START = 1,  // every new page starts frozen
  PAGE_SERVICES_RING_FORMS = 16,   // focus rings of links holding a form control
  PAGE_SERVICES_RING_FRAMES = 32,
  PAGE_SERVICES_RING_OBJECTS = 64,
  PAGE_SERVICES_STILL_MARQUEES = 128,
  PAGE_SERVICES_RESTYLE_LINKS = 0x100,
  PAGE_SERVICES_PLUGIN_FOCUS = 0x200,  // a TABBABLE plug-in object takes the focus
};

struct ImageDecoderEntry {
  int32_t content_type;          // PAGE_DECODER_FREE when unused
  const ImageDecoderFuncs* funcs;  // the format's table, owned by the instance
};

// A page module (the script host): the operations the engine calls.
struct PageModule {
  int (*attach)(PageModule* module, intptr_t a, intptr_t b, intptr_t c);            // 0
  int (*set_property)(PageModule* module, int32_t id, intptr_t value);              // 1
  void (*detach)(PageModule* module);                                               // 2
  void (*page_left)(PageModule* module, FrameRecord* frame, int for_good);          // 3
  void (*query_node)(PageModule* module, FrameRecord* frame, intptr_t node, int* answer);  // 4
  void (*notify_frame)(PageModule* module, FrameRecord* frame, intptr_t word);      // 5
  int32_t (*next_wakeup)(PageModule* module);                                       // 6
  int32_t (*idle)(PageModule* module);                                              // 7
  int (*create_environment)(PageModuleSlot* slot, TreeStore* store, intptr_t document,
                            FrameRecord* frame);                                    // 8
  int32_t (*run_slice)(PageModuleSlot* slot, intptr_t word);                        // 10
  void (*release_environment)(PageModuleSlot* slot);                                // 12
  void (*release_slot)(PageModuleSlot* slot, PageModule* module);                   // 19
  // A new script context running the text (first line given), or 0.
  intptr_t (*compile)(PageModuleSlot* slot, const char* text, int32_t length,
                      int32_t first_line);                                          // 9
  void (*reset_context)(PageModuleSlot* slot, intptr_t context);                    // 11
  int (*is_runnable)(PageModuleSlot* slot, intptr_t context);                       // 17
  // 1 while the slot's page has script work that goes on by itself: a
  // timer set, or a script that has not ended. May be null.
  int (*has_work)(PageModuleSlot* slot);
};

// The security hook: (frame, resource URL, document URL) -> 1 go on, else
// what Page_StartLoad answers.
using PageSecurityHook = int32_t (*)(FrameRecord* frame, StrAtom resource, StrAtom document);

struct PageServices {
  PixelFormatRegistry pixels;
  ImageFormatTable formats;
  ImageDecoderEntry decoders[PAGE_DECODER_SLOTS];
  CssEnvironment style_environment;  // the engine's: device values, property reader
  int32_t charset_context;     // the instance's character-set context
  int32_t decoder_count;       // entries in use, from the first
  intptr_t words_7_8[2];       // -1, -1
  int32_t max_image_width;     // 0 no limit; negative: from the viewport
  int32_t max_image_height;
  intptr_t words_11_13[3];     // -1
  intptr_t words_14_15[2];     // 0
  int32_t ring_widths[PAGE_FOCUS_RINGS];  // 1 each
  int32_t word_20;             // 128
  uint32_t flags;              // PAGE_SERVICES_* bits
  MemHandle builtin_images[3];  // DecodedImages for all pages; destroyed at the end
  PageSecurityHook security;   // the mixed-content check, or null when switched off
  intptr_t hook_words[9];
  // The key codes of a page event: (event type, key word, character,
  // following word) -> key code, character code and third word.
  void (*key_hook)(int32_t type, intptr_t key, intptr_t character, intptr_t next,
                   intptr_t out[3]);
  int32_t module_count;  // 0 or 1
  PageModule* module;    // the registered module
  int32_t module_enabled;
  intptr_t style_hooks[5];
  PageServicesHooks table;  // what the engine core reaches it by
};

// The style hook is the property reader of the engine's style environment
// (null: the style part's own).
void PageServices_Init(PageServices* services, int32_t charset_context,
                       CssPropertyNameReader style_hook = nullptr);
void PageServices_Term(PageServices* services);
int Page_RegisterDecoder(PageServices* services, int32_t content_type,
                         const ImageDecoderFuncs* funcs);  // 0 when full
const ImageDecoderEntry* Eng_FindDecoder(PageServices* services, int32_t content_type);
void Page_SetMixedContentCheck(PageServices* services, int off);
// The output device the style values are measured for: four 16-bit values
// (pixels per inch, then the thick, medium and thin border widths in
// pixels), 8 bytes copied into the engine's style environment.
void Page_SetStyleDevice(PageServices* services, const int16_t device[4]);
int32_t Page_MixedContentCheck(FrameRecord* frame, StrAtom resource, StrAtom document);

int Page_AttachModule(PageServices* services, PageModule* module, intptr_t a, intptr_t b,
                      intptr_t c);
void Page_EnableModule(PageServices* services, PageModule* module, int enabled);
int Page_SetModuleProperty(PageServices* services, int32_t id, intptr_t value);
void Page_NotifyPageLeft(PageServices* services, FrameRecord* frame, int for_good);
int Page_QueryModules(PageServices* services, FrameRecord* frame, intptr_t node);
void Page_NotifyModules(PageServices* services, FrameRecord* frame, intptr_t word);
int32_t Page_ModulesNextWakeup(PageServices* services);
int32_t Page_ModulesIdle(PageServices* services);
