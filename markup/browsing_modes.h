// Browsing modes of HTML documents. Every frame shows its HTML in one of
// four modes: 0 full HTML, 1 text (tables run together, images as short
// texts), 2 Rapid-Render (like 1, while a pre-scanner reads the raw markup
// ahead of the parser and starts the page's images, style sheets and
// scripts at once, so that the page can be shown in full as soon as they
// are in), 3 reduced HTML (tables run together, images kept).
//
// Three pieces live here:
// - the mode dispatcher: the handler bound to text/html and
//   application/xhtml+xml, which hands each document to the full HTML
//   builder (mode 0) or to the reduced builder (1-3) when it begins;
// - the reduced builder: the HTML builder with a restricted vocabulary
//   (names outside it are unknown elements and attributes), table cells
//   built as SPAN and rows as DIV, images replaced by text (modes 1 and 2)
//   and image buttons turned into submit buttons;
// - the resource pre-scanner the reduced builder runs in mode 2 over the
//   same load: its own reader and tokenizer, a few rules per tag, and a
//   callback per resource found.
//
// Does not: know frames, views or pages. What it needs of them (the
// frame's mode and flags, the pre-scan options the view's settings allow,
// media and plug-in tests, starting the loads) comes through
// ReducedModeHooks, which the engine core and the document layer fill;
// a null slot gives the stated default.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/html_builder.h"
#include "markup/html_sink.h"
#include "markup/tokenizer.h"
#include "net/content_reader.h"
#include "net/content_type.h"
#include "net/load_jobs.h"

// Browsing modes.
enum : int32_t {
  DOC_MODE_FULL = 0,
  DOC_MODE_TEXT = 1,
  DOC_MODE_RAPID = 2,
  DOC_MODE_REDUCED = 3,
  DOC_MODE_COUNT = 4,
};

// The restricted vocabulary: the element and attribute kinds the reduced
// modes build (pseudo kinds such as "_x_td" included); every other name is an
// unknown element or attribute there.
constexpr int32_t kRestrictedElementCount = 58;
constexpr int32_t kRestrictedAttributeCount = 49;
extern const char* const kRestrictedElementNames[kRestrictedElementCount];
extern const char* const kRestrictedAttributeNames[kRestrictedAttributeCount];

// Pre-scanner options.
enum : uint32_t {
  DOC_SCAN_NO_BASE_YET = 0x1,      // no BASE was taken yet
  DOC_SCAN_NO_TEXT_YET = 0x2,      // no body text was seen yet
  DOC_SCAN_IMAGES = 0x4,           // IMG, IMAGE, INPUT type image, OBJECT of an image type
  DOC_SCAN_SKIP_NOEMBED = 0x8,     // NOEMBED content skipped; a plug-in OBJECT hides its content
  DOC_SCAN_SKIP_APPLET = 0x10,     // APPLET content skipped
  DOC_SCAN_SKIP_IFRAME = 0x20,     // IFRAME content skipped; a text/html OBJECT hides its content
  DOC_SCAN_SKIP_NOFRAMES = 0x40,   // NOFRAMES content skipped; FRAMESET before body text too
  DOC_SCAN_SKIP_NOSCRIPT = 0x80,   // NOSCRIPT content skipped
  DOC_SCAN_SHEETS = 0x100,         // LINK style sheets
  DOC_SCAN_SCRIPTS = 0x200,        // SCRIPT src
  DOC_SCAN_DEFAULT = 1023,
};

// Resource kinds the scanner hands on.
enum : int32_t { DOC_SCAN_IMAGE = 0, DOC_SCAN_STYLE_SHEET = 1, DOC_SCAN_SCRIPT = 2 };

// Scanner step bits.
enum : uint32_t { DOC_SCAN_DONE = 1, DOC_SCAN_FAILED = 2 };

// The reduced builder's placeholder limits, in characters.
enum : int32_t { DOC_ALT_LIMIT = 26, DOC_NAME_LIMIT = 26 };

// Frame flag the reduced builder reads (the frame's second flag word):
// elements allowed directly in table context are dropped (SCRIPT is kept).
enum : uint32_t { DOC_FRAME_DROP_TABLE_PARTS = 0x8 };

// What the browsing modes ask of the frames, views and pages. `frame` is
// the opaque frame of the document's chain (null for a document without
// one).
struct ReducedModeHooks {
  void* context;
  // The frame's browsing mode 0-3 (null: 0, full HTML).
  int32_t (*mode)(void* context, void* frame);
  // The frame's flag word of DOC_FRAME_* bits (null: 0).
  uint32_t (*frameFlags)(void* context, void* frame);
  // The DOC_SCAN_* options a mode-2 pre-scan keeps by the view's settings,
  // from DOC_SCAN_DEFAULT (null: DOC_SCAN_DEFAULT).
  uint32_t (*scanOptions)(void* context, void* frame, uint32_t options);
  // Nonzero when the page's medium is in the media mask (null: yes).
  int (*mediaMatches)(void* context, void* frame, uint32_t media);
  // Nonzero when a plug-in takes the MIME type named (null: none does).
  int (*hasPlugin)(void* context, void* frame, const char* type, int32_t n);
  // Starts the load of a resource (DOC_SCAN_IMAGE, _STYLE_SHEET, _SCRIPT)
  // for the frame's page: 0, -6 out of memory, another negative value
  // when it cannot be loaded (null: nothing is loaded).
  int32_t (*resource)(void* context, void* frame, StrAtom url, int32_t kind);
  // Nonzero when the pre-scan of the frame's document is over (or it has
  // none): Doc_ReducedScanFinished of its parse (null: over).
  int (*scanFinished)(void* context, void* frame);
};

// The per-engine record of the pre-scanner.
struct ScannerClass {
  uint32_t defaultOptions;          // DOC_SCAN_DEFAULT
  MimeRegistry* mimeTypes;          // the builder's
  SchemeRegistry* schemes;          // the builder's
  int32_t* charsetContext;          // the builder's
  ResolverCallbacks* resolverCallbacks;
  MarkupTokenizerClass tokenizerClass;  // HTML
  const ReducedModeHooks* hooks;    // the reduced builder's
  int (*imageDecoderFor)(int32_t mime_type);  // null: no type is an image
};

// One document's pre-scan (Mem_Alloc'd by the reduced builder).
struct ModeScanner {
  const ScannerClass* scannerClass;
  uint32_t options;       // DOC_SCAN_*
  int32_t skipUntil;      // tag id whose end tag ends a skip, -1 none
  int32_t objectDepth;    // OBJECTs entered while one is skipped
  uint32_t skipState;     // DOC_SCAN_SKIP_NOEMBED / _IFRAME of the OBJECT skipped, or
                          // DOC_SCAN_SKIP_NOFRAMES for a FRAMESET (skips to the end)
  int32_t budget;         // ms per step, negative: no limit
  int32_t failed;         // 1: out of memory or a callback failed
  int32_t done;
  StrAtom base;           // one reference; the load's URL until a BASE is taken
  void* frame;            // the document's frame, or null
  ContentTypeResolver resolver;
  ContentReader reader;
  TextCharset charset;
  HtmlTokenizer tokenizer;
  SinkWriter writer;
  PipeSink sink;
  Pump pump;
  PipeSource source;
  AttrCollector attrs;
  int32_t found;          // resources handed on
};

// The reduced builder: the HTML builder record with its own operations.
struct ReducedBuilder {
  HtmlSinkHandler html;       // first: the HTML builder it derives from
  int32_t altLimit;           // DOC_ALT_LIMIT
  int32_t nameLimit;          // DOC_NAME_LIMIT
  HtmlSinkHooks textHooks;    // modes 1 and 2: images become text, image buttons submit
  HtmlSinkHooks reducedHooks; // mode 3: images stay
  ScannerClass scanner;
  ReducedModeHooks modes;     // filled by the engine core and the document layer
};

// The builder's fields behind the parser instance.
struct ReducedBuilderInstance {
  HtmlBuilderInstance html;  // first
  int32_t mode;              // 1-3
  uint32_t frameFlags;       // DOC_FRAME_* at begin
  void* frame;
  ModeScanner* scanner;      // mode 2 only, else null
  CellRef cell;              // the SPAN the last table cell became, 0 none
  CellRef row;               // the DIV the last table row became, 0 none
  int32_t tables;            // TABLE elements of the source open
};
static_assert(sizeof(ReducedBuilderInstance) <= DOC_PARSER_ROOM, "parser room");

// The dispatcher bound to the HTML types.
struct ModeDispatcher {
  DocTypeHandler base;        // only `begin` is its own
  HtmlSinkHandler* fullBuilder;
  ReducedBuilder* reducedBuilder;
};

int Doc_InitReducedBuilder(ReducedBuilder* builder, SchemeRegistry* schemes,
                           const TextOptions* text_options,
                           ResolverCallbacks* resolver_callbacks,
                           const VocabularyRegistry* vocabularies, const intptr_t* settings);
void Doc_TermReducedBuilder(ReducedBuilder* builder);

// The dispatcher over the two builders (both set up already). Its `begin`
// answers the chosen builder's, or 0 for a frame whose mode is outside 0-3.
int Doc_InitModeDispatcher(ModeDispatcher* dispatcher, HtmlSinkHandler* full_builder,
                           ReducedBuilder* reduced_builder);
int Doc_ModeDispatchBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                          DocumentRecord* record, DomTree* tree, int restart);

// The reduced builder's operations.
int Doc_ReducedBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                     DocumentRecord* record, DomTree* tree, int restart);
uint32_t Doc_ReducedStep(ParserInstance* instance);
void Doc_ReducedEnd(ParserInstance* instance);
void Doc_ReducedStop(ParserInstance* instance);
const NamespaceBinding* Doc_ReducedBindingFor(ParserInstance* instance, int32_t vocabulary,
                                              int32_t unused);
// 1 when the pre-scan of a document built by the reduced builder is over
// (or there is none); 0 while it runs.
int Doc_ReducedScanFinished(const ParserInstance* instance);

// The restricted vocabulary of the reduced modes: element and attribute
// kinds by HTML id.
int Doc_ReducedAdmitsElement(int32_t tag);
int Doc_ReducedAdmitsAttribute(int32_t attr);

// The placeholder text of an image tag's attribute text: " alt " (alt cut
// to `alt_limit` characters and "..." added when longer); for an image
// inside a link without alt, "[name]" from the last segment of the src
// path without its extension (cut to `name_limit` characters and "...");
// otherwise " ". The bytes written to `out` (room for at least
// 4 * max(limits) + 8 bytes).
int32_t Doc_ImagePlaceholder(const AttrCollector* attrs, int in_link, int32_t alt_limit,
                             int32_t name_limit, char* out, int32_t room);

// The pre-scanner. Begin: over the parser instance's load with `options`,
// the frame's hooks from the class; 1, or 0 out of memory.
void Doc_ScannerInitClass(ScannerClass* scanner_class, ReducedBuilder* builder);
int Doc_ScannerBegin(ModeScanner* scanner, const ScannerClass* scanner_class,
                     ParserInstance* instance, uint32_t options, void* frame);
void Doc_ScannerEnd(ModeScanner* scanner);
uint32_t Doc_ScannerStep(ModeScanner* scanner);  // DOC_SCAN_DONE, DOC_SCAN_FAILED bits
// Feeds decoded markup to the scanner's tokenizer (the reader's consumer
// and the fuzz target use it): the bytes consumed, or -1 when it failed.
int32_t Doc_ScannerWrite(ModeScanner* scanner, const char* bytes, int32_t n, int final);
// Sets a scanner up without a load (markup fed by Doc_ScannerWrite): 1 / 0.
int Doc_ScannerBeginText(ModeScanner* scanner, const ScannerClass* scanner_class, StrAtom base,
                         uint32_t options, void* frame);
