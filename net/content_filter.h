// Content filters: an optional interface through which a host could take a
// document's or a frame's bytes over before they are parsed. The engine
// holds a factory of two filter classes (documents, frames); this system
// installs none, and every call on an absent operation does nothing.
//
// Does not: filter anything itself, or run a filter on its own: the parse
// driver and the engine core create, feed and delete filters per load.
//
// Results: 0 done, -8 a kind other than documents or frames, -6 out of
// memory, or the class operation's own answer.
#pragma once

#include <cstdint>

#include "base/mem.h"

enum : int32_t {
  FILTER_KIND_DOCUMENT = 0,
  FILTER_KIND_FRAME = 1,
};

struct ContentFilter;
struct FilterResult;

struct FilterResultClass {
  int32_t (*init)(FilterResult* result, ContentFilter* filter);  // or null
  void (*release)(FilterResult* result);                         // or null
};

struct ContentFilterClass {
  int32_t kind;                           // FILTER_KIND_*
  const FilterResultClass* result_class;  // what Load_FilterTakeResult makes
  int32_t (*init)(ContentFilter* filter, const ContentFilterClass* klass);  // or null
  void (*close)(ContentFilter* filter);
  int32_t (*option)(ContentFilter* filter, int32_t code);
  int32_t (*set_type)(ContentFilter* filter, int32_t type);  // documents: the MIME type id
  int32_t (*run)(ContentFilter* filter, const char* data, int32_t length, uint32_t flags);  // frames
  int32_t (*set_charset)(ContentFilter* filter, int32_t charset);
  // Negative error, 0, or positive when a result is ready.
  int32_t (*feed)(ContentFilter* filter, const char* data, int32_t length, int final,
                  intptr_t* out_word);
  int32_t (*status)(ContentFilter* filter);
};

struct ContentFilter {
  const ContentFilterClass* klass;
  intptr_t state;  // the class's own
  MemHandle self;  // the movable block holding this record
};

struct FilterResult {
  const FilterResultClass* klass;
  intptr_t state;
  MemHandle self;
};

// One class for documents and one for frames (either may be null).
struct ContentFilterFactory {
  const ContentFilterClass* document;
  const ContentFilterClass* frame;
};

int32_t Load_NewContentFilter(const ContentFilterFactory* factory, int32_t kind,
                              ContentFilter** out);
// In place, from the factory's first or second class.
int32_t Load_InitFilterFromFactory(const ContentFilterFactory* factory, ContentFilter* filter);
int32_t Load_InitFilterFromFactory2(const ContentFilterFactory* factory, ContentFilter* filter);
void Load_DeleteContentFilter(ContentFilter* filter);
int32_t Load_FilterSetOption(ContentFilter* filter, int32_t code);
int32_t Load_FilterSetType(ContentFilter* filter, int32_t type);
int32_t Load_FilterSetCharset(ContentFilter* filter, int32_t charset);
int32_t Load_FilterFeed(ContentFilter* filter, const char* data, int32_t length, int final,
                        intptr_t* out_word);
int32_t Load_FilterRun(ContentFilter* filter, const char* data, int32_t length, uint32_t flags);
int32_t Load_FilterGetStatus(ContentFilter* filter);  // -1 without the operation
int32_t Load_FilterTakeResult(ContentFilter* filter, FilterResult** out);
void Load_DeleteFilterResult(FilterResult* result);
