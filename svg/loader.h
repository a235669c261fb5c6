// Loading SVG documents: a parse record owns one SvgDocument and the parser
// that builds it from a data source's bytes in time slices. The bytes are
// converted to the engine's text charset as they arrive, the SAX parser runs
// over them within the slice's deadline, and the SVG handlers build the
// tree: every element is set up at its start tag, character data is kept by
// the element's xml:space mode.
//
// Does not: fetch (the data source is given), decide what a resource is
// (the resource set does), or stop at malformed attribute values: they keep
// their initial values and are reported per element (notify code 3, code 4
// for numbers out of range). A fatal parse error ends the parse with the
// tree as far as it was built; the slice's last parser error is reported
// with its text, line and column.
//
// Results: 0 finished or nothing to do, -2 more work (call again), -3
// waiting for data, -6 out of memory.
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"
#include "markup/dom_tree.h"
#include "markup/sax_parser.h"
#include "markup/tokenizer.h"
#include "svg/containers.h"
#include "svg/document.h"
#include "svg/names.h"
#include "svg/raster/block_pool.h"
#include "svg/raster/deadline.h"
#include "svg/requests.h"

// The engine's settings words.
enum : int32_t {
  SVG_SETTING_SCRIPT_GROUP = 0,
  SVG_SETTING_TEXT_CHARSET = 1,
  SVG_SETTING_BUDGET = 2,
  SVG_SETTING_RESOURCE_BUDGET = 3,
  SVG_SETTING_LAYOUT_BUDGET = 4,
  SVG_SETTING_PAINT_BUDGET = 5,
  SVG_SETTING_QUALITY = 6,
  SVG_SETTING_PRESENTATIONS = 7,
  SVG_SETTING_PARSE_RECORDS = 8,
  SVG_SETTING_IMAGE_RECORDS = 9,
  SVG_SETTING_RESERVED = 10,
  SVG_SETTING_COUNT = 11,
};
struct SvgSettings {
  int32_t words[SVG_SETTING_COUNT];
};
// {15, 1, 60, 25, 25, 25, 1, 16, 64, 128, 0}.
void Svg_SettingsDefaults(SvgSettings* settings);

// One per engine.
struct SvgLoaderContext {
  int32_t pools_created;
  const SvgSettings* settings;
  MarkupTokenizerClass tokenizer_class;
  SaxTokenSource token_source;
  const SvgDecoderTable* decoders;
  ContentHandler content;
  LexicalHandler lexical;
  ErrorHandler error;
  DomSettings dom_settings;  // tab width 1
  SvgVocabularySet vocabulary;
  SvgBlockPool parse_records;
  SvgBlockPool image_records;       // settings word 9 slots
  SvgBlockPool compressed_records;  // settings word 8 slots
  ImageFormatTable* image_formats;  // the table decoded images are made in
};
// Sets the table images are made in.
void Svg_LoaderSetImageFormats(SvgLoaderContext* context, ImageFormatTable* formats);

// 1; the handler tables, the vocabulary and the token source are made.
int Svg_LoaderInit(SvgLoaderContext* context);
void Svg_LoaderTerm(SvgLoaderContext* context);
void Svg_LoaderSetSettings(SvgLoaderContext* context, const SvgSettings* settings);
// The pools of parse, image and compressed-stream records; 1, or 0 (none
// kept) when they cannot be made. Freed by Term.
int Svg_LoaderCreatePools(SvgLoaderContext* context);
void Svg_LoaderFreePools(SvgLoaderContext* context);

// The handlers' context.
struct SvgTreeBuilder {
  CellRef current;  // the node receiving children
  int32_t in_cdata;
  DomTree* tree;
  SaxParser* parser;
  int32_t mode;  // SVG_SPACE_* of the current node; 3 before the first element
  const Vocabulary* vocabulary;
  SvgDocument* document;
  SvgHandleList* queue;  // receives the per-element notifications
  int32_t pending_breaks;  // preserve mode: breaks that ended the last delivery
};

struct SvgParser {
  SaxInputSource input;
  SaxParser sax{};
  HandlerRef content{};
  HandlerRef lexical{};
  HandlerRef error{};
  SvgTreeBuilder builder{};
  GrowArray text{};        // the converted text, NUL-terminated
  int32_t text_charset = 31;
  int32_t consumed = 0;    // source bytes converted so far
  SvgNotifyValue* slice_error = nullptr;  // the slice's error value, null outside a slice
};

enum : int32_t { SVG_PARSE_NEW = 0, SVG_PARSE_RUNNING = 1, SVG_PARSE_FINISHED = 2 };

struct SvgParseRecord {
  int32_t resource_id;
  int32_t state;  // SVG_PARSE_*
  SvgDocument document;
  int32_t error_reported;
  SvgParser parser;  // alive in state 1 only
};

// Where a parse reports: the request queue, the request that asked for the
// document (null for the top document) and the resource events (0 parsing
// started, 3 an error was reported) of the resource set; post_event
// answers 1, or 0 when out of memory.
struct SvgParseHost {
  SvgHandleList* queue;
  SvgElementRef* request;
  void* context;
  int (*post_event)(void* context, int32_t kind, int32_t resource_id);
};

// A record from the pool (state 0, the document set up), or null.
SvgParseRecord* Svg_ParseRecordNew(SvgLoaderContext* context, int32_t resource_id);
void Svg_ParseRecordFree(SvgLoaderContext* context, SvgParseRecord* record);

// One time slice.
int Svg_ParseStep(SvgParseRecord* record, SvgLoaderContext* context, const SvgParseHost* host,
                  const SvgDeadline* deadline, SvgDataSource* source);

// Engine results as answers to the SAX parser.
int Svg_SaxAnswer(int result);
