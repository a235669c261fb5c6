// The engine instance: the root record of the engine. Every engine-wide
// module lives inside it as an embedded record, built by Eng_InitInstance in
// a fixed order (later modules receive pointers to earlier ones) and taken
// down by Eng_TermInstance in the reverse order.
//
// Does not: own a thread, lock anything, or hold modules that are not built
// yet (the HTTP client, documents, plug-ins, feeds, SMIL): each joins the
// step table in its place when it lands.
//
// Set-up is one table of steps {name, init, undo, must succeed}. A step that
// must succeed and fails makes Eng_InitInstance undo the steps already done,
// in reverse, and answer 0: a failed instance holds nothing and needs no
// Eng_TermInstance. Results: 1 done, 0 failed.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"
#include "base/text_build.h"
#include "base/tree_store.h"
#include "crypto/ssl_context.h"
#include "engine/content_dispatch.h"
#include "engine/document_hooks.h"
#include "engine/font_service.h"
#include "engine/frame_services.h"
#include "engine/message.h"
#include "engine/page_services.h"
#include "engine/settings.h"
#include "engine/views.h"
#include "imaging/decoded_image.h"
#include "imaging/gif_decoder.h"
#include "imaging/mng_decoder.h"
#include "markup/auto_link.h"
#include "markup/doc_driver.h"
#include "markup/browsing_modes.h"
#include "markup/html_builder.h"
#include "markup/doc_handler.h"
#include "markup/dom_tree.h"
#include "markup/tokenizer.h"
#include "markup/wbxml_parser.h"
#include "markup/vocabulary.h"
#include "net/archive_group.h"
#include "net/builtin_handlers.h"
#include "net/content_type.h"
#include "net/http_handler.h"
#include "net/http_settings.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/loader_services.h"
#include "net/mime.h"
#include "net/scheme.h"

struct UiPlatformTable;
struct ViewInputHooks;
struct PageEvent;
struct FrameRecord;
struct PluginPlatformTable;

// Instance flag bits.
enum : uint32_t {
  ENG_INSTANCE_IN_SERVICE = 1,  // a pass runs: posting does not wake the host
  ENG_INSTANCE_IN_MODULES = 2,  // a page module's slice runs
  ENG_INSTANCE_PROGRESS = 4,    // progress notices are posted
};

// Download flag bits.
enum : uint32_t {
  ENG_DOWNLOAD_PROGRESS = 1,  // download progress notices are posted
};

// Option word bits.
enum : uint32_t {
  ENG_FIRST_OPTION_1 = 1,       // follows setting 136
  ENG_FIRST_OPTION_2 = 2,       // follows setting 139
  ENG_SECOND_COOKIES_OFF = 1,   // set while cookies are off
  ENG_SECOND_REFERER_OFF = 2,   // set while the Referer is not sent
  ENG_THIRD_OPTION_1 = 1,       // follows setting 41
  ENG_THIRD_COOKIE_PROMPT = 4,  // protocol options 0 or 1
  ENG_DERIVED_BIT_1 = 1,        // settings-derived word, follows setting 65
  ENG_SSL_FLAG_1 = 1,           // the word before the SSL context, follows setting 75
};

enum : int32_t {
  ENG_DISPLAY_KINDS = 3,       // 0 the host's main view, 1 unused, 2 offscreen
  ENG_MEMORY_RESERVE = 28672,  // bytes held back for the first low-memory recovery
  ENG_BUILTIN_IMAGE_SLOTS = 3,
  ENG_LAYOUT_MODES = 4,
};

using EngineWakeFn = intptr_t (*)(void* argument);
using EngineContentHookFn = int (*)(EngineInstance* instance, void* frame);
// The host's bytes for a character that the target charset lacks: 1 with
// *out and *length set (valid until the next call), 0 without.
using EngineCharFallbackFn = int (*)(uint32_t code_point, int32_t charset, const uint8_t** out,
                                     int32_t* length);

// Words written from the settings that the text builder and the script side
// read.
struct EngineDerivedSettings {
  TextOptions text_options;  // the engine's text options
  uint32_t flags;            // ENG_DERIVED_* bits
  int32_t script_group;      // setting 57
  uint32_t behaviour;        // the page behaviour word (BEHAVIOUR_* bits)
};

struct EngineInstance {
  uint32_t flags;                          // ENG_INSTANCE_* bits
  EngineContentHookFn unhandled_content;   // null; no engine operation sets it
  TreeStore cells;                         // queue cells, keyed records, root nodes
  MimeRegistry content_types;              // 88 built-in types and dynamic ones
  SchemeRegistry schemes;                  // URL schemes
  uint32_t first_options;                  // ENG_FIRST_* bits
  uint32_t second_options;                 // ENG_SECOND_* bits
  int32_t cache_mode;                      // setting 16, read by the loader
  int32_t loader_word_88;                  // setting 88, read by the loader
  int32_t loader_word_84;                  // setting 84, read by the loader
  int32_t loader_word_87;                  // setting 87, read by the loader
  const HttpSettingsHooks* http;           // the HTTP side's settings; null until it lands
  int32_t file_scheme_bound;               // 1 while the "file:" handler is bound
  uint32_t ssl_flags;                      // ENG_SSL_FLAG_* bits
  SslContext ssl;                          // the embedded SSL context
  SslContext* ssl_in_use;                  // normally &ssl; a shared context otherwise
  uint32_t third_options;                  // ENG_THIRD_* bits
  EngineDerivedSettings derived;           // text options and words from settings 65, 57
  int32_t script_charset;                  // the script character-set context: default group
  VocabularyRegistry vocabularies;         // namespace bindings 0-12
  MarkupTokenizerClass xml_tokenizer;      // the XML tokenizer class
  SaxTokenSource xml_source;               // SAX parsers over the XML tokenizer
  FilterClass wbxml_decoder;               // the WBXML decoder class
  SaxTokenSource wbxml_source;             // SAX parsers over the WBXML decoder
  MarkupTokenizerClass html_tokenizer;     // the HTML tokenizer class
  const PageServicesHooks* page_services;  // the page services' table; tests may install their own
  PageServices pages;                      // the page services record every page points to
  uint32_t halt;                           // nonzero: the engine runs nothing
  uint32_t pass_began;                     // engine clock when the running pass began
  GifDecoderFuncs gif;                     // decoder tables, by format
  ImageDecoderFuncs jpeg;
  ImageDecoderFuncs png;
  MngDecoderFuncs mng;  // built on the PNG and JPEG tables
  ImageDecoderFuncs wbmp;
  ImageDecoderFuncs bmp;
  EngineQueue queue;                                            // the message queue
  const UiPlatformTable* ui_tables[ENG_DISPLAY_KINDS];          // by display kind
  const PluginPlatformTable* plugin_tables[ENG_DISPLAY_KINDS];  // by display kind
  int32_t open_views;                                           // views made and not yet destroyed
  intptr_t applied[ENG_SETTING_COUNT];  // the settings as last applied (owns texts, atoms)
  MemHandle reserve;                    // ENG_MEMORY_RESERVE bytes, null once given back
  uint32_t decode_mode;                 // 1 while image decoding or drawing runs
  int32_t instance_word_59;             // setting 59 (-1 before the defaults)
  int32_t instance_word_58;             // setting 58 (1 before the defaults)
  EngineWakeFn wake;                    // the host's wake-up callback, null none
  void* wake_argument;                  // handed to it
  void* content_processor;              // optional content-processor interface
  CellRef keyed_root;                   // root node of the keyed records
  StrBuf expired_text;                  // the page shown for expired content
  int32_t default_layout_mode;          // 0-3, taken by new views
  int32_t steps_done;                   // set-up steps done, undone in reverse
  const FrameServices* frames;          // views, frames, pages; null until they land
  EngineViews views;                    // the view classes, the frame class and its pool
  const LoaderServices* loader;         // loader and HTTP client; null until they land
  LoaderContext loader_context;         // the instance's loader
  LoaderServices loader_table;          // its operations, installed as loader
  ResolverCallbacks document_resolver;  // documents' type and charset resolution
  FileHandler file_handler;             // "file:", bound by the file-scheme setting
  CallbackHandler pict_handler;         // "pict:" pictograms
  HttpSchemeHandler http_handler;       // "http:" and "https:", with the HTTP library and cache
  int http_ready;                       // 1 once http_handler is made
  HttpSettingsTarget http_target;       // what the HTTP settings reach
  HttpSettingsHooks http_table;         // their operations, installed as http
  EmptyDocHandler empty_doc_handler;    // "about:", made ready but left unbound
  SchemeHandler data_url_handler;       // "data:", made ready but left unbound
  SchemeHandler group_handler;          // serves the jobs of content groups
  ArchiveGroupClass archive_groups;     // page archives (MHTML) opened for display
  ContentGroupClass doc_lists;          // document lists, shown by the multi-document viewer
  const ScriptDialogHooks* scripts;     // script bindings; null until installed
  ScriptUrlHook script_url;             // the script host's script-URL hook; null none
  void* script_module;                  // the script host's module record; null none
  const PluginHostHooks* plugins;       // plug-in host; null until installed
  LayoutHandler* html_layout;           // the HTML layout handler record; null without one
  uint32_t download_flags;              // ENG_DOWNLOAD_* bits
  DomSettings dom_settings;             // vocabularies and TAB width of every document tree
  DocumentRecordPool doc_pool;          // the preallocated document records
  DocumentRecordPool* doc_pool_ref;     // what every frame's document chain refers to
  DocumentRecord doc_slots[DOC_POOL_RECORDS];  // the pool's records
  AutoLinkHandler auto_link;            // the plain-text builder (text/plain)
  HtmlSinkHandler html_builder;         // the HTML builder (text/html, application/xhtml+xml)
  HtmlSinkHandler object_builder;       // single images and plug-in objects as pages
  ReducedBuilder reduced_builder;       // HTML in the text, Rapid-Render and reduced modes
  ModeDispatcher mode_dispatcher;       // text/html and application/xhtml+xml by browsing mode
  DocTypeHandlerTable doc_types;        // content dispatch by type
  DownloadTable downloads;              // content handed to the host
  HostContentList host_content;         // the types the host declared for hand-over
  EngineCharFallbackFn char_fallback;   // the host's character fallback; null: drop
  int32_t fetch_mode;                   // ENG_FETCH_* (engine/host_setup.h); 0 until the host sets it
  // The screen page scripts are told of (px): width, height, available
  // width, available height; 0 until the host sets them (the device's then).
  int32_t screen_words[4];
  ViewInputHooks* input_hooks;          // the shell's view input hooks; null none
  // How input the page has seen goes back to them: 1 when it counts as
  // handled. Null none.
  int (*hook_dispatch)(FrameRecord* frame, const PageEvent* event, intptr_t extra);
  // The WML layer's module record and its release, set when the WAP
  // profile installs WML support (null without it); the module goes with
  // the XML token sources it parses with.
  void* wml_module;
  void (*wml_release)(EngineInstance* instance);
  uint32_t wml_modes;    // the WML mode (low two bits), set by the host
  uint32_t wml_options;  // the second WML option word (bit 0), set by the host
  // SMIL presentations (engine/smil_interface.h).
  int32_t smil_pending;        // 1: the next service pass runs the players
  int32_t clock_paused;        // 1 while Eng_PauseClock holds the engine clock
  int32_t smil_options[6];     // the players' options, as last set
  int32_t smil_volume;         // sound volume of every presentation
  void* smil_module;           // the SMIL player's binder and class; null without it
  // Saved pages (offline/archive/page_collector.h): the page collector the
  // offline module made, or null, and the job record the loader calls.
  void* page_collector;
  LoadJobHook collector_job_hook;
  // The offscreen display (engine/offscreen.h) while a view or job holds
  // it, or null.
  void* offscreen_display;
  // Text and pixel capture on plug-in surfaces, and the font service table
  // vector text is measured and drawn with; the host fills both at set-up.
  EngineSurfaceHooks surface_hooks;
  FontServiceFuncs font_services;
};

// One set-up step: init answers 1 done, 0 failed; undo takes back what a
// done init made.
struct EngineStep {
  const char* name;                        // for tests and logs
  int (*init)(EngineInstance* instance);   // never null
  void (*undo)(EngineInstance* instance);  // null when there is nothing to take back
  int must_succeed;                        // 1: a failure ends the set-up
};

// Library-wide start and end, before the first and after the last instance.
void Eng_InitLibrary();
void Eng_TermLibrary();

int Eng_InitInstance(EngineInstance* instance);
void Eng_TermInstance(EngineInstance* instance);
int Eng_InitInstanceSharedSsl(EngineInstance* instance, SslContext* context);
void Eng_TermInstanceSharedSsl(EngineInstance* instance);

// The set-up table, and running a table of the same rows (tests replace
// inits to make a step fail): runs the steps in order and on a failure of a
// must-succeed step undoes the done ones in reverse and answers 0.
const EngineStep* Eng_InstanceSteps(int32_t* out_count);
int Eng_RunInstanceSteps(EngineInstance* instance, const EngineStep* steps, int32_t count);

// The instance whose content-type registry the port's file controls use:
// the last one made that still lives (null when none).
EngineInstance* Eng_ControlInstance();

// The host's wake-up callback and its call.
void Eng_SetWakeHandler(EngineInstance* instance, EngineWakeFn handler, void* argument);
intptr_t Eng_WakeHost(EngineInstance* instance);

// Host configuration.
int Eng_SetPlatformTables(EngineInstance* instance, int32_t kind, const UiPlatformTable* ui,
                          const PluginPlatformTable* plugin);
int Eng_SetMainPlatformTables(EngineInstance* instance, const UiPlatformTable* ui,
                              const PluginPlatformTable* plugin);
int Eng_LoadBuiltinIcons(EngineInstance* instance);
int Eng_DecodeBuiltinImage(EngineInstance* instance, int32_t slot, int32_t content_type,
                           const uint8_t* bytes, int32_t length);

// Sets the decode-mode word (1 while image decoding or drawing runs, which
// the low-memory callback reads) and answers what it was, for the caller
// to put back.
uint32_t Eng_SetDecodeMode(EngineInstance* instance, uint32_t mode);

// The memory manager's low-memory callback: answers 1 when it freed
// something (the allocation is retried), else posts a memory notice and
// answers 0.
int Eng_OnLowMemory(void* instance, int32_t requested);

// The two built-in 16 x 16 GIF images: 0 loading, 1 broken.
const uint8_t* Eng_BuiltinIcon(int32_t which, int32_t* out_length);
