/*
 * Forwards filter calls to the operations of the class a filter was made from. Creation picks that
 * class from a factory and lets its init accept or refuse the new record; later calls go through
 * klass, and an absent operation answers 0, or -1 for the status. Results are separate records
 * with a class of their own. Each Delete call runs the class's hook first, then frees the record.
 */
#include "net/content_filter.h"

#include "net/load_jobs.h"

namespace {

bool ValidKind(int32_t kind) { return kind == FILTER_KIND_DOCUMENT || kind == FILTER_KIND_FRAME; }

int32_t InitFrom(const ContentFilterClass* klass, ContentFilter* filter) {
  filter->klass = klass;
  filter->state = 0;
  if (!klass) return LOAD_ERR_REFUSED;
  return klass->init ? klass->init(filter, klass) : LOAD_OK;
}

}  // namespace

int32_t Load_NewContentFilter(const ContentFilterFactory* factory, int32_t kind,
                              ContentFilter** out) {
  *out = nullptr;
  // Must precede the choice below, which would take a kind of 2 for a frame.
  if (!ValidKind(kind)) return LOAD_ERR_REFUSED;
  const ContentFilterClass* klass = kind == FILTER_KIND_DOCUMENT ? factory->document : factory->frame;
  if (!klass) return LOAD_ERR_REFUSED;
  auto* filter = Load_NewRecord<ContentFilter>();
  if (!filter) return LOAD_ERR_NO_MEMORY;
  int32_t result = InitFrom(klass, filter);
  if (result != LOAD_OK) {
    // close is not called here, so an init that fails must itself release what it acquired.
    Load_FreeRecord(filter);
    return result;
  }
  *out = filter;
  return LOAD_OK;
}

int32_t Load_InitFilterFromFactory(const ContentFilterFactory* factory, ContentFilter* filter) {
  return InitFrom(factory->document, filter);
}

int32_t Load_InitFilterFromFactory2(const ContentFilterFactory* factory, ContentFilter* filter) {
  return InitFrom(factory->frame, filter);
}

void Load_DeleteContentFilter(ContentFilter* filter) {
  if (!filter) return;
  if (filter->klass && filter->klass->close) filter->klass->close(filter);
  Load_FreeRecord(filter);
}

int32_t Load_FilterSetOption(ContentFilter* f, int32_t code) {
  return f->klass && f->klass->option ? f->klass->option(f, code) : 0;
}

int32_t Load_FilterSetType(ContentFilter* f, int32_t type) {
  return f->klass && f->klass->set_type ? f->klass->set_type(f, type) : 0;
}

int32_t Load_FilterSetCharset(ContentFilter* f, int32_t charset) {
  return f->klass && f->klass->set_charset ? f->klass->set_charset(f, charset) : 0;
}

int32_t Load_FilterFeed(ContentFilter* f, const char* data, int32_t length, int final,
                        intptr_t* out_word) {
  // Without a feed operation out_word is not written; a caller that reads it must set it first.
  return f->klass && f->klass->feed ? f->klass->feed(f, data, length, final, out_word) : 0;
}

int32_t Load_FilterRun(ContentFilter* f, const char* data, int32_t length, uint32_t flags) {
  return f->klass && f->klass->run ? f->klass->run(f, data, length, flags) : 0;
}

int32_t Load_FilterGetStatus(ContentFilter* f) {
  return f->klass && f->klass->status ? f->klass->status(f) : -1;
}

int32_t Load_FilterTakeResult(ContentFilter* f, FilterResult** out) {
  *out = nullptr;
  // Filters set up in place never had their class's kind checked, so it is checked here.
  if (!f->klass || !ValidKind(f->klass->kind)) return LOAD_ERR_REFUSED;
  auto* result = Load_NewRecord<FilterResult>();
  if (!result) return LOAD_ERR_NO_MEMORY;
  result->klass = f->klass->result_class;
  // A null result class still yields a result, with LOAD_OK and a null klass.
  if (result->klass && result->klass->init) {
    int32_t status = result->klass->init(result, f);
    if (status != LOAD_OK) {
      Load_FreeRecord(result);
      return status;
    }
  }
  *out = result;
  return LOAD_OK;
}

void Load_DeleteFilterResult(FilterResult* result) {
  if (!result) return;
  if (result->klass && result->klass->release) result->klass->release(result);
  Load_FreeRecord(result);
}
