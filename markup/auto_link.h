// Plain text as a page, and text runs for media players: the automatic-link
// handler builds an html, head, body, pre document whose pre element holds
// the received text, with one a element for every match a recogniser of the
// text matcher reports (a URL, a telephone number or a mail address); the
// text-run scanner produces a flat list of text runs, links and line breaks
// under one record of the caller's tree instead.
//
// Does not: register any recogniser (the engine registers none, so all text
// is ordinary text and no links are made; recognisers added to the matcher
// under ids 1-3 are served by the actions below), read the load itself (the
// parser instance's content reader hands text to the consumer), or keep a
// line across writes: each write takes whole lines (a line end that is a CR
// at the end of the bytes waits for a possible LF), so that the text splits
// the same way however it arrives.
//
// Results: handlers' set-up 1 / 0; actions answer 0 go on, 3 stop the pipe,
// 4 for a pattern id registered without a function.
#pragma once

#include <cstdint>

#include "base/stream.h"
#include "base/text_detect.h"
#include "markup/doc_handler.h"

// Pattern ids of the matcher.
enum : uint32_t {
  AUTOLINK_TEXT = 0,   // ordinary text
  AUTOLINK_URL = 1,    // linked to itself
  AUTOLINK_PHONE = 2,  // linked to "tel:" + number
  AUTOLINK_MAIL = 3,   // linked to "mailto:" + address
};

enum : int32_t { AUTOLINK_NO_LIMIT = 0x7FFFFFFF };

// Per-document flags.
enum : uint32_t {
  AUTOLINK_ENDED = 1,
  AUTOLINK_SUSPENDED = 4,
  AUTOLINK_FAILED = 8,
};

// Run record kinds of the text-run scanner.
enum : uint32_t {
  TEXTRUN_TEXT = 0,   // {kind, offset, length}
  TEXTRUN_LINK = 1,   // {kind, offset, length of the target}; child: its text run
  TEXTRUN_BREAK = 2,  // {kind}
};
struct TextRunRecord {
  uint32_t kind;   // TEXTRUN_*
  int32_t offset;  // text-store span (text, or the link's target)
  int32_t length;  // bytes
};

// (instance, match token) -> 0 go on, 3 stop.
using AutoLinkActionFn = int (*)(ParserInstance* instance, const FilterToken* match);

struct AutoLinkAction {
  uint32_t patternId;      // matcher id
  AutoLinkActionFn action;  // null: answers 4
};

// The sink writer that dispatches matches by pattern id.
struct AutoLinkActions {
  SinkWriter writer;        // what the pipe's sink writes through
  AutoLinkAction* entries;  // Mem_Alloc'd, null when empty
  int32_t count;            // entries in use
};

// The handler record of both kinds (one per engine each).
struct AutoLinkHandler {
  DocTypeHandler base;
  int32_t linkLimit;            // AUTOLINK_NO_LIMIT
  KeyValueFilterClass matcher;  // the text matcher, without recognisers
  AutoLinkActions actions;      // by pattern id
};

// The per-document fields behind the parser instance.
struct AutoLinkInstance {
  ParserInstance base;
  uint32_t flags;      // AUTOLINK_*
  int32_t linkLimit;   // copied from the handler
  int32_t linkCount;   // links made
  Filter* filter;      // the matcher's instance, null when released
  PipeSink sink;       // over the handler's actions
  Pump pump;           // filter to sink
  PipeSource source;   // over the bytes being written
  int32_t charset;     // charset of the text being written
  CellRef current;     // element receiving runs
  int32_t splitLines;  // text-run scanner: cut runs at line ends
  CellRef runs;        // text-run scanner: holder of the run list
};
static_assert(sizeof(AutoLinkInstance) <= DOC_PARSER_ROOM, "parser room");

int Doc_InitAutoLinkBuilder(AutoLinkHandler* handler, SchemeRegistry* schemes,
                            const TextOptions* text_options,
                            ResolverCallbacks* resolver_callbacks,
                            const VocabularyRegistry* vocabularies, const intptr_t* settings);
void Doc_TermAutoLinkBuilder(AutoLinkHandler* handler);
int Doc_InitTextRunScanner(AutoLinkHandler* handler, SchemeRegistry* schemes,
                           const TextOptions* text_options,
                           ResolverCallbacks* resolver_callbacks,
                           const VocabularyRegistry* vocabularies, const intptr_t* settings);
void Doc_TermTextRunScanner(AutoLinkHandler* handler);

// The handlers' step: hands on the whole lines the load has received (all
// of the text once it ended). It has no work of its own: while its reader
// waits for bytes, the step waits with it.
uint32_t Doc_AutoLinkStep(ParserInstance* instance);

int Doc_AutoLinkSetAction(AutoLinkActions* actions, uint32_t pattern_id, AutoLinkActionFn function);
int Doc_AutoLinkEmit(ParserInstance* instance, const char* target, int32_t target_length,
                     const char* text, int32_t text_length, int32_t source_offset);
// 0, -8 at the link limit, -6 out of memory.
int32_t Doc_AutoLinkNewAnchor(ParserInstance* instance, const char* target, int32_t length,
                              int32_t source_offset);
int Doc_AutoLinkAppendText(ParserInstance* instance, const char* text, int32_t length);
void Doc_AutoLinkClose(ParserInstance* instance);

// The link target of a telephone number or mail address match (a new
// StrBuf, null when out of memory): the scheme is put in front unless the
// text starts with it (tel: or tel-av:, mailto:; ASCII case ignored).
StrBuf Doc_AutoLinkTarget(uint32_t pattern_id, const char* text, int32_t length);
