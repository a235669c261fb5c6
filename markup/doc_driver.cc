/*
 * Runs the documents of a frame's chain from load to parsed tree and takes them down again. A
 * chain embeds its first record; follow-ups come from the pool's slots or the heap and are linked
 * behind it. Beginning a parse ties a record to its load, tree and parser session, and from then
 * on repeated service calls push it forward until its flags say it ended. Stopping keeps the
 * trees, resetting keeps the first record's load so that it can be parsed again, and clearing
 * gives everything back. The flag word of each record carries the state these calls share.
 */
#include "markup/doc_driver.h"

#include <cstring>

#include "markup/script_text.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "port/clock.h"

namespace {

constexpr int32_t kWrittenDefaultType = MIME_TEXT_HTML;

// The chain holds the address of the engine's pool word, not the pool, so a pool set or swapped
// after Doc_InitChain is seen at the next use.
DocumentRecordPool* PoolOf(DocumentChain* chain) {
  return chain->poolRef != nullptr ? *chain->poolRef : nullptr;
}

// Tells the frame layer that the chain's documents are going. Callers do this before they touch a
// record and before their test for an empty chain, so the hook also runs for a chain without
// documents.
void DocumentsEnded(DocumentChain* chain) {
  DocumentRecordPool* pool = PoolOf(chain);
  if (pool != nullptr && pool->frames != nullptr && pool->frames->documents_ended != nullptr &&
      chain->frame != nullptr)
    pool->frames->documents_ended(pool->frames->context, chain->frame);
}

// Clearing the pointer makes a second drop do nothing, which lets Doc_CloseRecord run after
// Doc_DiscardRecord without releasing the same reference twice.
void DropAtom(StrAtom* atom) {
  if (*atom != nullptr) Str_AtomRelease(*atom);
  *atom = nullptr;
}

void DropBuf(StrBuf* buf) {
  if (*buf != nullptr) Mem_FreeBuffer(*buf);
  *buf = nullptr;
}

void FreeTree(DocumentRecord* record) { Doc_TermTree(&record->tree); }

}  // namespace

// ---- Pool and chain ----

void Doc_InitRecordPool(DocumentRecordPool* pool, DocumentRecord* slots, int32_t count,
                        void* engine, const DomSettings* dom_settings, LoaderContext* loader,
                        ResolverCallbacks* resolver_callbacks) {
  // Zeroing leaves the frame hooks and the allocate and release functions null, so whoever wants
  // them must fill them in after this call. Until then heap records use Mem_Alloc and Mem_Free.
  std::memset(pool, 0, sizeof *pool);
  pool->count = count;
  pool->slots = slots;
  pool->engine = engine;
  pool->domSettings = dom_settings;
  pool->loader = loader;
  pool->resolverCallbacks = resolver_callbacks;
  for (int32_t i = 0; i < count; i++) std::memset(&slots[i], 0, sizeof slots[i]);
}

// Nothing to free here: the slots are the caller's, and heap records go back through
// Doc_FreeRecord. That function still reads the record's pool, so chains must be cleared while the
// pool exists.
void Doc_TermRecordPool(DocumentRecordPool*) {}

void Doc_SetRecordPool(DocumentRecordPool** engine_word, DocumentRecordPool* pool) {
  *engine_word = pool;
}

void Doc_InitChain(DocumentChain* chain, DocumentRecordPool** pool_ref) {
  std::memset(chain, 0, sizeof *chain);
  chain->poolRef = pool_ref;
}

// Starts a document behind the current one, or in the embedded first record when the chain is
// empty. Returns 0 without a pool, without memory for a record, or when the parse cannot begin.
int Doc_ChainBegin(DocumentChain* chain, LoadHandle load, const DocTypePair* pair) {
  DocumentRecordPool* pool = PoolOf(chain);
  if (pool == nullptr) return 0;
  DocumentRecord* record;
  if (chain->current != nullptr) {
    record = Doc_NewRecord(pool, chain->current);
    if (record == nullptr) return 0;
  } else {
    record = &chain->first;
    record->flags = DOC_IN_USE;
    Doc_InitRecord(record, pool, nullptr);
  }
  // Has to follow the setup of the record, because Doc_InitRecord nulls the chain link.
  record->chain = chain;
  DocumentRecord* old = chain->current;
  // The new record is already the current one while its parse begins; a failure puts the old one
  // back.
  chain->current = record;
  if (!Doc_BeginParse(record, load, pair)) {
    // The failed record stays linked, ended and failed, until the chain is cleared.
    chain->current = old;
    return 0;
  }
  return 1;
}

// Steps every linked record, including those behind the current one, and does not stop at the
// first unfinished one. Answers 1 when all have ended or the chain is empty; `wake` is only ever
// lowered, so it ends up as the nearest deadline.
int Doc_ChainService(DocumentChain* chain, int32_t* wake) {
  if (chain->current == nullptr) return 1;
  int all_ended = 1;
  for (DocumentRecord* r = &chain->first; r != nullptr; r = r->next) {
    if (!(Doc_ServiceRecord(r, wake) & DOC_STEP_ENDED)) all_ended = 0;
  }
  return all_ended;
}

int Doc_ChainWaitsForLoad(const DocumentChain* chain) {
  if (chain->current == nullptr) return 0;
  constexpr uint32_t kBusy = DOC_WRITE_LEVELS | DOC_WRITTEN_WAITING | DOC_FRAGMENT_PENDING;
  int waits = 0;
  for (const DocumentRecord* r = &chain->first; r != nullptr; r = r->next) {
    if (r->flags & (DOC_CLOSED | DOC_ENDED)) continue;
    // One record with input of its own to work off outweighs any waiting script load, even one
    // found earlier in the loop.
    if (r->flags & kBusy) return 0;
    if (r->flags & DOC_SCRIPT_LOAD_WAITING) waits = 1;
  }
  return waits;
}

void Doc_ChainStop(DocumentChain* chain) {
  DocumentsEnded(chain);
  if (chain->current == nullptr) return;
  for (DocumentRecord* r = &chain->first; r != nullptr; r = r->next) Doc_StopRecord(r);
}

void Doc_ChainClear(DocumentChain* chain) {
  DocumentsEnded(chain);
  // A first record whose parse failed to begin leaves `current` null but is still in use, so both
  // have to be tested before the chain counts as empty.
  if (chain->current == nullptr && !(chain->first.flags & DOC_IN_USE)) return;
  DocumentRecord* r = &chain->first;
  while (r != nullptr) {
    // Read before the record is freed, since a heap record's memory is gone after Doc_FreeRecord.
    DocumentRecord* next = r->next;
    Doc_CloseRecord(r);
    if (r == &chain->first) {
      // The first record is part of the chain itself, so it is only marked unused, never handed to
      // Doc_FreeRecord.
      Doc_ResetRecord(r);
      r->next = nullptr;
    } else {
      Doc_FreeRecord(r);
    }
    r = next;
  }
  chain->current = nullptr;
}

// Frees the follow-ups and empties the first record but leaves its load and pair in place, which
// is what Doc_ChainReparse needs to parse the same load again.
void Doc_ChainResetToFirst(DocumentChain* chain) {
  DocumentsEnded(chain);
  if (!(chain->first.flags & DOC_IN_USE)) return;
  DocumentRecord* r = chain->first.next;
  while (r != nullptr) {
    DocumentRecord* next = r->next;
    Doc_CloseRecord(r);
    Doc_FreeRecord(r);
    r = next;
  }
  chain->first.next = nullptr;
  chain->current = &chain->first;
  Doc_DiscardRecord(&chain->first);
}

int Doc_ChainReparse(DocumentChain* chain) {
  if (!(chain->first.flags & DOC_IN_USE)) return 0;
  chain->current = &chain->first;
  return Doc_RestartParse(&chain->first);
}

void Doc_ChainSetCharset(DocumentChain* chain, int32_t* script_context, int32_t declared,
                         int32_t charset_and_group) {
  // Reaches the first document's parser only; follow-ups are not touched.
  Doc_SessionSetTextCharset(Doc_RecordParser(&chain->first), script_context, declared,
                            charset_and_group);
}

// ---- Records ----

DocumentRecord* Doc_NewRecord(DocumentRecordPool* pool, DocumentRecord* previous) {
  DocumentRecord* record = nullptr;
  // The first slot without DOC_IN_USE is taken; the heap serves only when all `count` slots are
  // busy.
  for (int32_t i = 0; i < pool->count; i++) {
    if (!(pool->slots[i].flags & DOC_IN_USE)) {
      record = &pool->slots[i];
      std::memset(record, 0, sizeof *record);
      record->flags = DOC_IN_USE;
      break;
    }
  }
  if (record == nullptr) {
    void* block = pool->allocate != nullptr
                      ? pool->allocate(static_cast<int32_t>(sizeof(DocumentRecord)))
                      : Mem_Alloc(static_cast<int32_t>(sizeof(DocumentRecord)));
    if (block == nullptr) return nullptr;
    record = static_cast<DocumentRecord*>(block);
    std::memset(record, 0, sizeof *record);
    // Doc_FreeRecord decides by DOC_FROM_HEAP where the record goes. Setup and closing both mask
    // the flags with DOC_KEEP_ON_SETUP, so that mask must keep this bit.
    record->flags = DOC_IN_USE | DOC_FROM_HEAP;
  }
  Doc_InitRecord(record, pool, previous);
  return record;
}

// Overwrites pointers without releasing them, so the record must not own anything when it comes
// here.
DomTree* Doc_InitRecord(DocumentRecord* record, DocumentRecordPool* pool,
                        DocumentRecord* previous) {
  record->pool = pool;
  record->chain = nullptr;
  record->flags &= DOC_KEEP_ON_SETUP;
  record->writtenType = kWrittenDefaultType;
  record->load = nullptr;
  record->pair = nullptr;
  record->url = nullptr;
  record->aux = nullptr;
  record->writeModule = nullptr;
  record->levelCount = 0;
  record->writtenText = nullptr;
  record->writtenUrl = nullptr;
  record->fragmentText = nullptr;
  record->fragmentTarget = 0;
  record->fragmentScript = 0;
  record->observerData = 0;
  record->observer = nullptr;
  record->processorState = 0;
  record->processor = nullptr;
  // Records already behind `previous` (a follow-up that failed to begin)
  // stay linked after the new one, so that clearing the chain frees them.
  record->previous = previous;
  // Example: first is followed by a failed F, and N is added with first as `previous`. N's next
  // becomes F, F's previous becomes N and first's next becomes N, giving first, N, F.
  record->next = previous != nullptr ? previous->next : nullptr;
  if (record->next != nullptr) record->next->previous = record;
  if (previous != nullptr) previous->next = record;
  Doc_SetDomSettings(&record->tree, pool->domSettings);
  Doc_RecordParser(record)->handler = nullptr;
  return &record->tree;
}

// Neither unlinks the record nor releases what it holds: callers run Doc_CloseRecord and read
// `next` beforehand. A slot becomes free again by its zero flags.
void Doc_FreeRecord(DocumentRecord* record) {
  Doc_RecordParser(record)->handler = nullptr;
  if (record->flags & DOC_FROM_HEAP) {
    DocumentRecordPool* pool = record->pool;
    if (pool != nullptr && pool->release != nullptr) {
      pool->release(record);
    } else {
      Mem_Free(record);
    }
    return;
  }
  record->flags = 0;
}

void Doc_ResetRecord(DocumentRecord* record) { record->flags = 0; }

// Gives back all the record owns, in any state. The observer is told of the end before the tree
// goes, and the session ends before the tree it builds into.
void Doc_CloseRecord(DocumentRecord* record) {
  Doc_DropScriptLevels(record);
  Doc_MutationEnd(record);
  if (record->load != nullptr) {
    Doc_SessionEnd(Doc_RecordParser(record));
    // DOC_CLOSED means Doc_DiscardRecord has already freed the tree; only the session was left to
    // end.
    if (!(record->flags & DOC_CLOSED)) FreeTree(record);
    record->load = nullptr;
  }
  Doc_DetachProcessor(record);
  DropAtom(&record->url);
  DropAtom(&record->aux);
  DropBuf(&record->writtenText);
  DropAtom(&record->writtenUrl);
  record->writtenType = kWrittenDefaultType;
  DropBuf(&record->fragmentText);
  record->flags &= DOC_KEEP_ON_SETUP;
}

// Empties the document but keeps `load` and `pair` for Doc_RestartParse. The session is stopped
// rather than ended, and DOC_CLOSED makes a second call return at once.
void Doc_DiscardRecord(DocumentRecord* record) {
  if (record->flags & DOC_CLOSED) return;
  Doc_DropScriptLevels(record);
  Doc_MutationEnd(record);
  if (record->load != nullptr) {
    Doc_SessionStop(Doc_RecordParser(record));
    FreeTree(record);
  }
  DropAtom(&record->url);
  DropAtom(&record->aux);
  record->flags = (record->flags & DOC_KEEP_ON_SETUP) | DOC_CLOSED;
}

// Finishes the parse where it stands; the tree stays until the record is discarded or closed.
void Doc_StopRecord(DocumentRecord* record) {
  if (record->flags & (DOC_ENDED | DOC_CLOSED)) return;
  Doc_SessionFinish(Doc_RecordParser(record));
  record->flags |= DOC_ENDED;
}

uint32_t Doc_ServiceRecord(DocumentRecord* record, int32_t* wake) {
  if (record->flags & DOC_CLOSED) return DOC_STEP_ENDED;
  uint32_t done = record->flags & (DOC_ENDED | DOC_FAILED);
  if (record->flags & DOC_WRITTEN_WAITING) {
    // With a deadline of 1050 and a clock of 1000, 50 remain and a larger `wake` drops to 50. At
    // 1050 nothing remains and the text is loaded. `done` was read earlier, so flags changed by
    // that loading show in the next call's answer.
    auto remaining = static_cast<int32_t>(record->writtenDeadline - Port_GetEngineTicks());
    if (remaining < 1) {
      record->flags &= ~DOC_WRITTEN_WAITING;
      Doc_LoadWrittenTextNow(record);
    } else if (wake != nullptr && *wake > remaining) {
      *wake = remaining;
    }
    return done;
  }
  if (record->flags & DOC_FRAGMENT_PENDING) {
    int32_t fed = Doc_FeedFragment(record);
    // -2 means the fragment is not through yet: it stays pending and is fed again at the next
    // call.
    if (fed == -2) return 0;
    record->flags &= ~DOC_FRAGMENT_PENDING;
    if (fed != 0) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  }
  if (record->flags & DOC_ENDED) return DOC_STEP_ENDED;
  if (record->flags & DOC_WRITE_LEVELS) Doc_StepScriptLevels(record);
  // Script write levels and fragment input feed the document themselves;
  // its own input waits meanwhile.
  if (record->flags & (DOC_FRAGMENT_PENDING | DOC_WRITE_LEVELS))
    return record->flags & (DOC_ENDED | DOC_FAILED);
  int32_t processed = Doc_ProcessorStep(record);
  if (processed == 2) return DOC_STEP_FAILED;  // waiting, not ended
  if (processed == 3) {
    record->flags |= DOC_ENDED | DOC_FAILED;
    return DOC_ENDED | DOC_FAILED;
  }
  if (!Doc_TakeProcessorResult(record)) {
    record->flags |= DOC_ENDED | DOC_FAILED;
    return DOC_ENDED | DOC_FAILED;
  }
  uint32_t step = Doc_SessionStep(Doc_RecordParser(record));
  // The session's bits go straight into the record's flags, so both must use the same values.
  // Without a processor, Doc_ProcessorStep has just set DOC_PROC_FINISHED; with one, the session's
  // end is not recorded until the processor has finished too.
  if (record->processorState & DOC_PROC_FINISHED) record->flags |= step & (DOC_ENDED | DOC_FAILED);
  return record->flags & (DOC_ENDED | DOC_FAILED);
}

// Takes its own reference to the URL and undoes each completed stage when a later one fails. A
// load without a job or URL is refused before the record is changed.
int Doc_BeginParse(DocumentRecord* record, LoadHandle load, const DocTypePair* pair) {
  if (load == nullptr || load->job == nullptr || load->job->url == nullptr) return 0;
  StrAtom url = Str_AtomAddRef(load->job->url);
  if (url == nullptr) return 0;
  record->flags &= ~DOC_CLOSED;
  record->pair = pair;
  bool ok = false;
  bool attached = false;
  if (pair != nullptr && pair->handler != nullptr) {
    record->load = load;
    Doc_AttachProcessor(record);
    attached = true;
    DomSizeFn size = pair->docClass != nullptr ? pair->docClass->nodeSize : nullptr;
    if (Doc_InitTree(&record->tree, size)) {
      ParserInstance* parser = Doc_RecordParser(record);
      if (!Doc_SessionBegin(parser, pair->handler, load, record, &record->tree)) {
        Doc_MutationEnd(record);
        FreeTree(record);
      } else if (pair->docClass != nullptr && pair->docClass->begin != nullptr &&
                 !pair->docClass->begin(record, pair->docClass)) {
        Doc_MutationEnd(record);
        // The session did begin in this branch, so it must be ended before its tree is freed; in
        // the branch above there is none to end.
        Doc_SessionEnd(parser);
        FreeTree(record);
      } else {
        ok = true;
      }
    }
  }
  if (ok) {
    // The reference passes to the record only now, so `record->url` is still null while the
    // class's `begin` runs.
    record->url = url;
    if ((load->flags & LOAD_KIND_GENERATED) && (load->job->flags & JOB_WRITE_OPEN))
      record->flags |= DOC_WRITE_OPEN;
    return 1;
  }
  if (attached) Doc_DetachProcessor(record);
  record->flags |= DOC_ENDED | DOC_FAILED;
  Str_AtomRelease(url);
  // With no load, a later Doc_CloseRecord skips the session and the tree, which were already taken
  // down here.
  record->load = nullptr;
  return 0;
}

// Parses the record's kept load again. It sets up the tree anew without freeing an old one, so
// Doc_DiscardRecord must have run before.
int Doc_RestartParse(DocumentRecord* record) {
  LoadHandle load = record->load;
  const DocTypePair* pair = record->pair;
  bool ok = false;
  StrAtom url = nullptr;
  if (load != nullptr && load->job != nullptr && pair != nullptr && pair->handler != nullptr)
    url = load->job->url != nullptr ? Str_AtomAddRef(load->job->url) : nullptr;
  if (url != nullptr) {
    // Without clearing these, Doc_ServiceRecord would report the document as ended and never step
    // the new session.
    record->flags &= ~(DOC_CLOSED | DOC_ENDED | DOC_FAILED);
    record->processorState &= ~DOC_PROC_CHARSET_GIVEN;
    DomSizeFn size = pair->docClass != nullptr ? pair->docClass->nodeSize : nullptr;
    if (Doc_InitTree(&record->tree, size)) {
      ParserInstance* parser = Doc_RecordParser(record);
      if (!Doc_SessionRestart(parser, pair->handler, load, record, &record->tree)) {
        FreeTree(record);
      } else if (pair->docClass != nullptr && pair->docClass->begin != nullptr &&
                 !pair->docClass->begin(record, pair->docClass)) {
        Doc_SessionEnd(parser);
        FreeTree(record);
      } else {
        ok = true;
      }
    }
  }
  if (ok) {
    DropAtom(&record->url);
    record->url = url;
    return 1;
  }
  if (url != nullptr) Str_AtomRelease(url);
  // The load stays for another attempt.
  record->flags |= DOC_ENDED | DOC_FAILED;
  return 0;
}

// ---- Content processor ----

void Doc_AttachProcessor(DocumentRecord* record) {
  record->processorState = 0;
  record->processor = nullptr;
}

void Doc_DetachProcessor(DocumentRecord* record) {
  record->processor = nullptr;
}

// Answers 0 when the session may be stepped and 2 while an awaited processor has neither finished
// nor had its result taken.
int32_t Doc_ProcessorStep(DocumentRecord* record) {
  if (record->load == nullptr) return 0;
  if (record->processor == nullptr) {
    record->processorState |= DOC_PROC_FINISHED;
    return 0;
  }
  if (record->processorState & (DOC_PROC_TAKEN | DOC_PROC_FINISHED)) return 0;
  if (record->processorState & DOC_PROC_AWAITED) return 2;
  return 0;
}

// Marks a finished processor's answer as taken, once; after that Doc_ProcessorStep no longer
// waits.
int Doc_TakeProcessorResult(DocumentRecord* record) {
  if (record->processor == nullptr) return 1;
  uint32_t state = record->processorState;
  if (!(state & DOC_PROC_ANSWER) || !(state & DOC_PROC_FINISHED) || (state & DOC_PROC_TAKEN))
    return 1;
  record->processorState |= DOC_PROC_TAKEN;
  return 1;
}

void Doc_ProcessorAnswered(DocumentRecord* record, int32_t answer) {
  if (answer == DOC_ANSWER_DECLINED) record->processorState |= DOC_PROC_DECLINED;
}

// ---- Observer ----

int Doc_MutationBegin(DocumentRecord* record) {
  if (record->observer == nullptr) return 1;
  if (!record->observer(record, DOC_OBSERVE_BEGIN, 0)) {
    record->observer = nullptr;
    record->observerData = 0;
    return 0;
  }
  return 1;
}

// The observer is called before its data is cleared, and clearing it makes a repeated call
// harmless.
void Doc_MutationEnd(DocumentRecord* record) {
  if (record->observer == nullptr) return;
  record->observer(record, DOC_OBSERVE_END, 0);
  record->observer = nullptr;
  record->observerData = 0;
}

// Picks the code by node kind: elements send `element_code`, text sends `text_code`, and other
// kinds pass unreported. Returns 0 only when the observer refuses.
int Doc_NotifyMutation(DocumentRecord* record, CellRef node, int32_t element_code,
                       int32_t text_code) {
  if (record->observer == nullptr || node == 0) return 1;
  const DomNodeType* type = Doc_NodeType(&record->tree, node);
  if (type == nullptr) return 1;
  if (type->kind == DOM_KIND_NAMED || type->kind == DOM_KIND_ELEMENT)
    return record->observer(record, element_code, node) ? 1 : 0;
  if (type->kind == DOM_KIND_TEXT) return record->observer(record, text_code, node) ? 1 : 0;
  return 1;
}

// Null when any link on the way to the frame is absent, as for a record whose chain is not set
// yet.
LayoutBinding* Doc_RecordLayoutBinding(DocumentRecord* record) {
  DocumentRecordPool* pool = record->pool;
  DocumentChain* chain = record->chain;
  if (pool == nullptr || pool->frames == nullptr || pool->frames->layout_binding == nullptr ||
      chain == nullptr || chain->frame == nullptr)
    return nullptr;
  return pool->frames->layout_binding(pool->frames->context, chain->frame);
}
