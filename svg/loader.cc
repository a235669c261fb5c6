/*
 * Parses SVG bytes into a document tree in slices that can stop at a deadline or wait for more
 * data. Svg_ParseStep converts newly arrived bytes into a text buffer and runs the SAX parser over
 * it; the handlers then add elements and text at the builder's current node and set each element
 * up as it opens. A shared loader context holds the handler tables, vocabulary, settings and
 * record pools, and must be initialised before any record is made. Problems in values are queued
 * while parsing, and a slice's last parse error is reported when the slice ends.
 */
#include "svg/loader.h"

#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/mem.h"
#include "markup/dom_builder.h"
#include "svg/images.h"
#include "svg/raster/results.h"
#include "svg/setup.h"

// The values are positional: readers index words by SVG_SETTING_*, so the order here must match
// those constants.
void Svg_SettingsDefaults(SvgSettings* settings) {
  *settings = SvgSettings{{15, 1, 60, 25, 25, 25, 1, 16, 64, 128, 0}};
}

// Turns a set-up result into the answer a SAX handler returns. Waiting for data and running out of
// time both pause the parser, which can then be resumed.
int Svg_SaxAnswer(int result) {
  switch (result) {
    case 0:
      return SAX_GO_ON;
    case SVG_MALFORMED:
      return SAX_HANDLER_FATAL;
    case SVG_NO_MEMORY:
      return SAX_HANDLER_NO_MEMORY;
    case SVG_ABSENT:
      return 1;
    case SVG_LATER:
    case SVG_OUT_OF_TIME:
      return SAX_PAUSE;
    default:
      return 4;
  }
}

// ---- Handlers ----

namespace {

// Holds for the content and lexical handlers, whose context is the builder. The error handler is
// given the whole parser instead.
SvgTreeBuilder* Builder(HandlerRef* ref) { return static_cast<SvgTreeBuilder*>(ref->context); }

int OnStartDocument(HandlerRef* ref) {
  SvgTreeBuilder* b = Builder(ref);
  b->in_cdata = 0;
  b->current = b->tree->store.root;
  return SAX_GO_ON;
}

int OnEndDocument(HandlerRef* ref) {
  SvgTreeBuilder* b = Builder(ref);
  b->current = b->tree->store.root;
  return SAX_GO_ON;
}

// Queues at most one notification of each kind per element: three malformed values and one out of
// range give two notifications, not four.
int QueueTally(SvgTreeBuilder* b, const SvgParseTally& tally) {
  intptr_t id = b->document->resource_id;
  if (tally.malformed > 0 && !Svg_QueueNotifyCode(b->queue, id, SVG_NOTIFY_MALFORMED)) {
    return SVG_NO_MEMORY;
  }
  if (tally.out_of_range > 0 && !Svg_QueueNotifyCode(b->queue, id, SVG_NOTIFY_OUT_OF_RANGE)) {
    return SVG_NO_MEMORY;
  }
  return 0;
}

int OnStartElement(HandlerRef* ref, const SaxText*, const SaxText* local, const SaxText*,
                   SaxAttributes* attributes) {
  SvgTreeBuilder* b = Builder(ref);
  DomTree* tree = b->tree;
  // Elements in any namespace, or none, are looked up in the SVG tables; an
  // unlisted name gets the record of id -1 and stays in the tree.
  NameRef name;
  const void* info =
      Svg_BindingElementInfo(reinterpret_cast<const char*>(local->bytes), local->length);
  if (info == nullptr) info = &kSvgUnlistedElement;
  if (!Doc_NameRefInitIndexed(&name, b->vocabulary, info)) return SAX_HANDLER_NO_MEMORY;
  // The attributes stay locked while their bytes are being copied into the list, so each early
  // return below has to unlock them first.
  Xml_AttrLock(attributes);
  int32_t count = Xml_AttrCount(attributes);
  // An element without attributes gets list 0 and no allocation.
  CellRef list = 0;
  if (count > 0) {
    list = Doc_NewAttrList(tree, count);
    if (list == 0) {
      Xml_AttrUnlock(attributes);
      return SAX_HANDLER_NO_MEMORY;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t *attr_local = nullptr, *value = nullptr;
    int32_t attr_length = 0, value_length = 0;
    Xml_AttrGet(attributes, i, &attr_local, &attr_length, SAX_ATTR_LOCAL);
    Xml_AttrGet(attributes, i, &value, &value_length, SAX_ATTR_VALUE);
    NameRef attr;
    Doc_NameRefInitIndexed(
        &attr, b->vocabulary,
        Svg_BindingAttrInfo(0, 0, reinterpret_cast<const char*>(attr_local), attr_length));
    if (!Doc_AttrListPut(Doc_AttrListAt(tree, list), tree, &attr,
                         reinterpret_cast<const char*>(value), value_length, 0, -1)) {
      Xml_AttrUnlock(attributes);
      return SAX_HANDLER_NO_MEMORY;
    }
  }
  Xml_AttrUnlock(attributes);
  CellRef element = Doc_NewElement(tree, &name, list, -1);
  if (element == 0) return SAX_HANDLER_NO_MEMORY;
  if (!Doc_AppendChild(tree, b->current, element)) return SAX_HANDLER_NO_MEMORY;
  // From here on, text and child elements go under this element. Its whitespace mode is asked for
  // after the append, when it already has its place in the tree, and line breaks held for the
  // parent's text are dropped.
  b->current = element;
  b->mode = Svg_XmlSpaceMode(b->document, element);
  b->pending_breaks = 0;
  SvgParseTally tally;
  Svg_TallyClear(&tally);
  // Set-up runs at the start tag, with the attributes stored but no children yet. Its tally is
  // queued only if it succeeded.
  int result = Svg_ElementSetUp(b->document, element, &tally);
  if (result == 0) result = QueueTally(b, tally);
  // Build jobs walk no further than the last event: the element is entered,
  // its children are still to come. Character data moves no position, so a
  // text still growing is not walked into.
  Doc_SetParseEvent(tree, element, 1);
  return Svg_SaxAnswer(result);
}

int OnEndElement(HandlerRef* ref, const SaxText*, const SaxText*, const SaxText*) {
  SvgTreeBuilder* b = Builder(ref);
  // The root has no parent, so an end event there leaves the position where it is.
  CellRef parent = Coll_TreeLinks(&b->tree->store, b->current)->parent;
  if (parent != 0) {
    Doc_SetParseEvent(b->tree, b->current, 0);
    b->current = parent;
  }
  b->pending_breaks = 0;
  // The mode has to be worked out again, since the closed child may have had a different one from
  // its parent. Text directly under the root is dropped.
  b->mode = b->current == b->tree->store.root ? SVG_SPACE_DROP
                                              : Svg_XmlSpaceMode(b->document, b->current);
  return SAX_GO_ON;
}

int Append(SvgTreeBuilder* b, const uint8_t* bytes, int32_t n, uint32_t flags) {
  // An empty piece creates no node and counts as success, so callers need not test for it.
  if (n <= 0) return 0;
  CellRef node = Doc_AppendText(b->tree, b->current, reinterpret_cast<const char*>(bytes), n, flags);
  return node != 0 ? 0 : SVG_NO_MEMORY;
}

bool IsBreak(uint8_t c) { return c == '\r' || c == '\n'; }

// Line breaks in a run: a CR LF pair counts once, a lone CR or LF once.
int32_t CountBreaks(const uint8_t* run, int32_t n) {
  int32_t breaks = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Expects a run made only of CR and LF, as each byte not skipped counts. CR LF LF CR gives 3:
    // the pair, the LF and the last CR.
    if (run[i] == '\r' && i + 1 < n && run[i + 1] == '\n') ++i;
    ++breaks;
  }
  return breaks;
}

int StoreCharacters(SvgTreeBuilder* b, const uint8_t* text, int32_t length) {
  // Default mode trims each line and stores nothing for the breaks between them. Preserve mode
  // turns each break into a space, so a, CR LF, LF, b is stored as a, two spaces, b. Raw mode
  // stores the run whole, and dropped text falls through to the default case.
  switch (b->mode) {
    case SVG_SPACE_DEFAULT:
    case SVG_SPACE_PRESERVE: {
      const int preserve = b->mode == SVG_SPACE_PRESERVE;
      int32_t i = 0;
      while (i < length) {
        int32_t run_start = i;
        while (i < length && IsBreak(text[i])) ++i;
        int32_t breaks = CountBreaks(text + run_start, i - run_start);
        int32_t piece_start = i;
        while (i < length && !IsBreak(text[i])) ++i;
        int32_t piece_length = i - piece_start;
        if (preserve) {
          // The parser cuts text at line ends wherever its input happened
          // to end, so a run of breaks that ends a delivery is held and
          // counted before the next piece of the same element (dropped when
          // the element starts or ends): the text does not depend on how
          // the bytes arrived.
          breaks += b->pending_breaks;
          b->pending_breaks = 0;
          // Nothing follows the breaks in this delivery, so they wait. For a, LF and then LF, b in
          // two deliveries, the first stores a and holds 1; the second counts 1 + 1 and stores two
          // spaces before b.
          if (piece_length == 0 && i >= length) {
            b->pending_breaks = breaks;
            breaks = 0;
          }
          if (breaks > 0) {
            static const uint8_t kSpaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
            // Spaces go out in blocks of up to 16, the size of the table: 20 breaks append 16 and
            // then 4.
            for (int32_t left = breaks; left > 0; left -= 16) {
              int result = Append(b, kSpaces, left < 16 ? left : 16, DOM_STORE_KEEP);
              if (result != 0) return result;
            }
          }
          int result = Append(b, text + piece_start, piece_length,
                              DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS);
          if (result != 0) return result;
        } else {
          const char* piece = reinterpret_cast<const char*>(text + piece_start);
          Str_SpanTrimSpace(&piece, &piece_length);
          int result = Append(b, reinterpret_cast<const uint8_t*>(piece), piece_length,
                              DOM_STORE_KEEP);
          if (result != 0) return result;
        }
      }
      return 0;
    }
    case SVG_SPACE_RAW:
      return Append(b, text, length, DOM_STORE_KEEP | DOM_STORE_ROOM_FOR_TABS);
    default:
      return 0;
  }
}

int OnCharacters(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  int result = StoreCharacters(Builder(ref), text + start, length);
  return result == 0 ? SAX_GO_ON : SAX_HANDLER_NO_MEMORY;
}

int OnIgnorableWhitespace(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  SvgTreeBuilder* b = Builder(ref);
  // Whitespace the parser calls ignorable matters only where space is preserved; the other modes
  // skip it.
  if (b->mode == SVG_SPACE_PRESERVE && StoreCharacters(b, text + start, length) != 0) {
    return SAX_HANDLER_NO_MEMORY;
  }
  return SAX_GO_ON;
}

int OnStartCdata(HandlerRef* ref) {
  Builder(ref)->in_cdata = 1;
  return SAX_GO_ON;
}

int OnEndCdata(HandlerRef* ref) {
  Builder(ref)->in_cdata = 0;
  return SAX_GO_ON;
}

int OnStartDtd(HandlerRef* ref, const SaxText* name, const SaxText* public_id,
               const SaxText* system_id) {
  // A missing identifier is passed on as a null pointer with length 0.
  auto text = [](const SaxText* t) {
    return t && t->bytes ? reinterpret_cast<const char*>(t->bytes) : nullptr;
  };
  auto size = [](const SaxText* t) { return t && t->bytes ? int32_t(t->length) : 0; };
  // A second DOCTYPE is ignored.
  int32_t result = Doc_SetDoctype(Builder(ref)->tree, text(name), size(name), text(public_id),
                                  size(public_id), text(system_id), size(system_id));
  return result == SVG_NO_MEMORY ? SAX_HANDLER_NO_MEMORY : SAX_GO_ON;
}

// Entity boundaries leave no mark in the tree.
int OnEntity(HandlerRef*, const SaxText*) { return SAX_GO_ON; }

// The last error of a slice wins; outside a slice errors are dropped.
int OnSaxError(HandlerRef* ref, const SaxException* exception) {
  auto* parser = static_cast<SvgParser*>(ref->context);
  SvgNotifyValue* value = parser->slice_error;
  if (value == nullptr) return SAX_GO_ON;
  if (exception == nullptr) {
    // Without an exception there is no text or position to keep, so any earlier text is freed and
    // only a general code remains.
    Svg_NotifyValueFree(value);
    Svg_NotifyValueSetCode(value, SVG_NOTIFY_PARSE_ERROR);
    return SAX_GO_ON;
  }
  Svg_NotifyValueSetString(value, exception->id.data(), int32_t(exception->id.size()),
                           exception->locator.line, exception->locator.column);
  // Missing text after the string was set means it could not be stored.
  return value->text != nullptr ? SAX_GO_ON : SAX_HANDLER_NO_MEMORY;
}

// One set of tables serves every parser of this context, so the handlers keep no state of their
// own and reach their parser through the HandlerRef. Warnings, errors and fatal errors share one
// handler, so a warning can also become the slice's reported error.
void InitHandlerTables(SvgLoaderContext* context) {
  Xml_ClearContentFuncs(&context->content);
  Xml_ClearLexicalFuncs(&context->lexical);
  Xml_ClearErrorFuncs(&context->error);
  context->content.startDocument = OnStartDocument;
  context->content.endDocument = OnEndDocument;
  context->content.startElement = OnStartElement;
  context->content.endElement = OnEndElement;
  context->content.characters = OnCharacters;
  context->content.ignorableWhitespace = OnIgnorableWhitespace;
  context->lexical.startCDATA = OnStartCdata;
  context->lexical.endCDATA = OnEndCdata;
  context->lexical.startDTD = OnStartDtd;
  context->lexical.startEntity = OnEntity;
  context->lexical.endEntity = OnEntity;
  context->error.warning = OnSaxError;
  context->error.error = OnSaxError;
  context->error.fatalError = OnSaxError;
}

// Read both for the document tree and for the parser's buffer, which must agree on the charset of
// the stored text.
int32_t TextCharset(const SvgLoaderContext* context) {
  int32_t charset = context->settings ? context->settings->words[SVG_SETTING_TEXT_CHARSET] : 31;
  return charset;
}

// ---- The parser ----

void ParserStop(SvgParser* parser) {
  // Handlers are detached first so that shutting down cannot call into the builder. The text
  // buffer goes last because the input source was pointed into it.
  parser->sax.content_handler = nullptr;
  parser->sax.lexical_handler = nullptr;
  parser->sax.error_handler = nullptr;
  Xml_TermParser(&parser->sax);
  Xml_TermInputSource(&parser->input);
  Coll_GrowArrayFree(&parser->text);
}

int ParserStart(SvgParser* parser, SvgLoaderContext* context, SvgDocument* document,
                SvgHandleList* queue) {
  parser->text_charset = TextCharset(context);
  parser->consumed = 0;
  parser->slice_error = nullptr;
  // On failure this undoes its own work and returns 0, so ParserStop must not follow. The caller
  // marks the record finished rather than running, which ensures that.
  if (!Svg_TextBufferInit(&parser->text)) return 0;
  parser->builder = SvgTreeBuilder{document->tree.store.root, 0, &document->tree, &parser->sax,
                                   SVG_SPACE_DROP, &context->vocabulary.vocabulary, document,
                                   queue, 0};
  // The handler references hold addresses inside the parser, so a started parser must not be moved
  // or copied.
  Xml_SetContentHandler(&parser->content, &context->content, &parser->builder);
  Xml_SetLexicalHandler(&parser->lexical, &context->lexical, &parser->builder);
  if (!Xml_InitParser(&parser->sax, &context->token_source, &parser->builder)) {
    Coll_GrowArrayFree(&parser->text);
    return 0;
  }
  parser->sax.content_handler = &parser->content;
  parser->sax.lexical_handler = &parser->lexical;
  // The input starts empty; ParserRun points it at the text buffer on every run.
  Xml_InitInputSource(&parser->input, nullptr, 0, -2, 0);
  Xml_SetErrorHandler(&parser->error, &context->error, parser);
  parser->sax.error_handler = &parser->error;
  return 1;
}

// 0, -6; a text that does not convert stops where it stops.
int ParserFeed(SvgParser* parser, const SvgFetchView* view) {
  // The view holds the whole source so far, so only the bytes past consumed are new. With length
  // 5000 and consumed 4096, 904 are offered; if the converter leaves 2, consumed becomes 4998 and
  // those 2 are offered again next time.
  int32_t fresh = view->length - parser->consumed;
  if (view->data == nullptr || fresh <= 0) return 0;
  const uint8_t* bytes = view->data + parser->consumed;
  int32_t left = fresh;
  int32_t from = view->charset == -2 ? 31 : view->charset;
  int result = Svg_TextBufferAppendChunked(&parser->text, from, parser->text_charset, &bytes, &left);
  parser->consumed += fresh - left;
  return result == SVG_NO_MEMORY ? SVG_NO_MEMORY : 0;
}

int ParserRun(SvgParser* parser, const SvgDeadline* deadline, const SvgFetchView* view) {
  int final_input = view->status == SVG_LOAD_COMPLETE || view->status == SVG_LOAD_FAILED;
  void* base = nullptr;
  // The buffer is locked and handed over anew on each run, because feeding may have grown and
  // moved it. The array's last element is kept out of the input, and an empty array gives length
  // 0, not -1.
  int32_t count = Coll_GrowArrayLock(&parser->text, 0, &base);
  Xml_SetInputCharset(&parser->input, parser->text_charset);
  Xml_SetInputData(&parser->input, static_cast<uint8_t*>(base), count > 0 ? count - 1 : 0,
                   final_input);
  int32_t remaining = Svg_DeadlineRemaining(deadline);
  // An unlimited deadline becomes a budget of -1; otherwise the parser gets the time that remains.
  int32_t budget = remaining == kSvgUnlimitedRemaining ? -1 : remaining;
  int answer = Xml_Parse(&parser->sax, &parser->input, budget);
  if (base) Mem_UnlockBuffer(parser->text.buffer);
  switch (answer) {
    case SAX_FINISHED:
      return 0;
    case SAX_AGAIN:
      // Once the input is final there is nothing to wait for, so the answer is to go on when time
      // allows. SVG_LATER is kept for a parser that used up its input with time to spare.
      return final_input || !Svg_DeadlineActive(deadline) ? SVG_OUT_OF_TIME : SVG_LATER;
    case SAX_NO_MEMORY:
      return SVG_NO_MEMORY;
    default:
      // Later calls must not append to a half-open element.
      parser->builder.current = parser->builder.tree->store.root;
      return SVG_MALFORMED;
  }
}

void StopRecordParser(SvgParseRecord* record) {
  // Acts only on a running parser, so it can be called for a record that never started or has
  // already finished.
  if (record->state == SVG_PARSE_RUNNING) {
    ParserStop(&record->parser);
    record->state = SVG_PARSE_FINISHED;
    // Nothing more arrives: build jobs walk to the end.
    Doc_SetParseEvent(&record->document.tree, 0, 0);
  }
}

int ReportError(SvgParseRecord* record, const SvgParseHost* host, const SvgNotifyValue* value) {
  // The notification is queued before event 3 is posted, so it is already there when the event is
  // handled. A host without post_event gets the queue entry alone.
  if (!Svg_QueueNotify(host->queue, record->resource_id, value)) return SVG_NO_MEMORY;
  if (host->post_event && !host->post_event(host->context, 3, record->resource_id)) {
    return SVG_NO_MEMORY;
  }
  return 0;
}

}  // namespace

// ---- Loader context ----

int Svg_LoaderInit(SvgLoaderContext* context) {
  // Clearing everything first leaves no settings, no image formats and no pools. The steps after
  // it build on one another: the token source refers to the tokenizer class and the vocabulary to
  // the DOM settings, so the context must stay at its address afterwards.
  std::memset(static_cast<void*>(context), 0, sizeof(*context));
  InitHandlerTables(context);
  Xml_TokenizerInitXml(&context->tokenizer_class);
  Xml_InitTokenSource(&context->token_source, &context->tokenizer_class.base);
  Doc_InitDomSettings(&context->dom_settings, nullptr);
  context->dom_settings.tabWidth = 1;
  Svg_VocabularySetInit(&context->vocabulary, &context->dom_settings);
  return 1;
}

void Svg_LoaderTerm(SvgLoaderContext* context) {
  // Tears down in the reverse order of set-up, the vocabulary before the settings it was built on.
  Svg_LoaderFreePools(context);
  Svg_VocabularySetTerm(&context->vocabulary);
  Doc_TermDomSettings(&context->dom_settings);
}

void Svg_LoaderSetSettings(SvgLoaderContext* context, const SvgSettings* settings) {
  // Only the pointer is kept, so the settings must outlive their use here. Pool sizes are read
  // when the pools are created; later changes do not resize existing pools.
  context->settings = settings;
}

int Svg_LoaderCreatePools(SvgLoaderContext* context) {
  // Svg_ParseRecordNew calls this on first use and later calls return at once. Image and stream
  // records take slots without creating the pools, so the pools must exist before them. Either all
  // three are made or none is kept.
  if (context->pools_created) return 1;
  const SvgSettings* settings = context->settings;
  int32_t slots = settings ? settings->words[SVG_SETTING_PARSE_RECORDS] : 64;
  int32_t images = settings ? settings->words[SVG_SETTING_IMAGE_RECORDS] : 128;
  if (!Svg_PoolInit(&context->parse_records, int32_t(sizeof(SvgParseRecord)), slots)) return 0;
  if (!Svg_PoolInit(&context->image_records, Svg_ImageRecordSize(), images)) {
    Svg_PoolTerm(&context->parse_records);
    return 0;
  }
  if (!Svg_PoolInit(&context->compressed_records, Svg_CompressedRecordSize(), slots)) {
    Svg_PoolTerm(&context->image_records);
    Svg_PoolTerm(&context->parse_records);
    return 0;
  }
  context->pools_created = 1;
  return 1;
}

void Svg_LoaderFreePools(SvgLoaderContext* context) {
  // With the flag cleared, the pools can be created again under the settings then in force.
  // Records must be freed before this, since freeing one returns its slot to a pool.
  if (!context->pools_created) return;
  Svg_PoolTerm(&context->compressed_records);
  Svg_PoolTerm(&context->image_records);
  Svg_PoolTerm(&context->parse_records);
  context->pools_created = 0;
}

void Svg_LoaderSetImageFormats(SvgLoaderContext* context, ImageFormatTable* formats) {
  // Until a table is set, Svg_ImageRecordNew returns null for every type.
  context->image_formats = formats;
}

// ---- Parse records ----

SvgParseRecord* Svg_ParseRecordNew(SvgLoaderContext* context, int32_t resource_id) {
  if (!Svg_LoaderCreatePools(context)) return nullptr;
  void* block = Svg_PoolAlloc(&context->parse_records);
  if (block == nullptr) return nullptr;
  // The pool gives raw memory, so the record is constructed in place and its destructor must be
  // called by hand before the slot goes back, here on failure and in Svg_ParseRecordFree.
  auto* record = new (block) SvgParseRecord();
  record->resource_id = resource_id;
  record->state = SVG_PARSE_NEW;
  if (!Svg_DocumentInit(&record->document, &context->vocabulary, resource_id)) {
    record->~SvgParseRecord();
    Svg_PoolRelease(&context->parse_records, block);
    return nullptr;
  }
  return record;
}

void Svg_ParseRecordFree(SvgLoaderContext* context, SvgParseRecord* record) {
  if (record == nullptr) return;
  // The parser stops first, because its builder points into the document that is torn down next.
  StopRecordParser(record);
  Svg_DocumentTerm(&record->document);
  record->~SvgParseRecord();
  Svg_PoolRelease(&context->parse_records, record);
}

// Returns 0 when parsing has ended, even on malformed input, which is reported through the
// notification instead. SVG_LATER asks for more bytes and SVG_OUT_OF_TIME for another slice.
int Svg_ParseStep(SvgParseRecord* record, SvgLoaderContext* context, const SvgParseHost* host,
                  const SvgDeadline* deadline, SvgDataSource* source) {
  SvgNotifyValue error;
  Svg_NotifyValueInit(&error);
  SvgFetchView view;
  // The source is described once for the whole step, so the loop works on one fixed view and
  // releases it on the single way out below.
  Svg_SourceDescribe(source, &view);
  int result = 0;
  for (;;) {
    if (record->state == SVG_PARSE_NEW) {
      // Event 0 is posted before any parsing. If that fails, the record is finished without its
      // parser ever having started.
      if (host->post_event && !host->post_event(host->context, 0, record->resource_id)) {
        record->state = SVG_PARSE_FINISHED;
        result = SVG_NO_MEMORY;
        break;
      }
      record->document.tree.sourceCharset = view.charset == -2 ? 31 : view.charset;
      record->document.tree.textCharset = TextCharset(context);
      if (!ParserStart(&record->parser, context, &record->document, host->queue)) {
        record->state = SVG_PARSE_FINISHED;
        result = SVG_NO_MEMORY;
        break;
      }
      record->state = SVG_PARSE_RUNNING;
      if (!Svg_DeadlineActive(deadline)) {
        result = SVG_OUT_OF_TIME;
        break;
      }
      continue;
    }
    if (record->state != SVG_PARSE_RUNNING) break;
    // Further rounds of the loop find no fresh bytes in the same view, so they only go on with the
    // parsing.
    if (ParserFeed(&record->parser, &view) != 0) {
      StopRecordParser(record);
      result = SVG_NO_MEMORY;
      break;
    }
    // The error value lives on this stack frame, so the parser may point to it only during the
    // run.
    record->parser.slice_error = &error;
    int run = ParserRun(&record->parser, deadline, &view);
    record->parser.slice_error = nullptr;
    if (run == SVG_OUT_OF_TIME) {
      // Time can remain here only when the input is final; the parser then simply runs again.
      if (Svg_DeadlineActive(deadline)) continue;
      result = SVG_OUT_OF_TIME;
      break;
    }
    if (run == SVG_LATER) {
      result = SVG_LATER;
      break;
    }
    StopRecordParser(record);
    if (run == 0) {
      // The document event is queued only for a parse that reached its end cleanly, after the
      // parser has been stopped.
      if (!Svg_QueueDocumentEvent(host->queue, host->request)) result = SVG_NO_MEMORY;
    } else if (run == SVG_NO_MEMORY) {
      result = SVG_NO_MEMORY;
    }
    break;
  }
  Svg_SourceReleaseData(source);
  if (error.code != 0) {
    record->error_reported = 1;
    int reported = ReportError(record, host, &error);
    // A successful report must not hide the step's own result: a slice that ended in SVG_LATER
    // with a warning still returns SVG_LATER. Only a failed report replaces it.
    if (result == 0 || reported != 0) result = reported;
  }
  Svg_NotifyValueFree(&error);
  return result;
}
