// Script writing: write levels for scripts that run inside the parse,
// appends to an open generated document, and text written after the end,
// which becomes a new document of the frame.
#include "markup/script_text.h"

#include "base/mem.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/clock.h"

namespace {

// Null for a record without a pool or a pool without scripts. Callers test this pointer and then
// the single slot they need, because a hook table may leave slots null.
const DocScriptHooks* Hooks(DocumentRecord* record) {
  return record->pool != nullptr ? record->pool->scripts : nullptr;
}

void* FrameOf(DocumentRecord* record) {
  return record->chain != nullptr ? record->chain->frame : nullptr;
}

const DocFrameHooks* FrameHooks(DocumentRecord* record) {
  return record->pool != nullptr ? record->pool->frames : nullptr;
}

// Needs writeModule, the one module shared by all levels, so callers that empty the levels must
// release their scripts before they clear that field. A script of 0 is skipped.
void ReleaseScript(DocumentRecord* record, intptr_t script) {
  const DocScriptHooks* hooks = Hooks(record);
  if (script != 0 && hooks != nullptr && hooks->release != nullptr && record->writeModule != nullptr)
    hooks->release(hooks->context, record->writeModule, script);
}

// Nulls the caller's pointer as well, so a second call is harmless and the next AppendTo starts a
// fresh buffer.
void FreeBuf(StrBuf* buf) {
  if (*buf != nullptr) Mem_FreeBuffer(*buf);
  *buf = nullptr;
}

// Appends to a buffer that may not exist yet: 1, or 0 out of memory (the
// text already there stays).
int AppendTo(StrBuf* buf, const char* bytes, int32_t length) {
  // An empty write still leaves a buffer behind, so afterwards a null pointer means nothing was
  // written, while a buffer of length 0 means an empty text was.
  if (length <= 0) return *buf != nullptr || (*buf = Str_BufFromBytes("", 0)) != nullptr;
  if (*buf == nullptr) {
    *buf = Str_BufFromBytes(bytes, length);
    return *buf != nullptr;
  }
  return Str_BufAppendBytes(*buf, bytes, length);
}

// Hands written text to the frame as a new generated document; the frame
// copies the text, so the record lets it go.
int LoadWrittenText(DocumentRecord* record) {
  const DocFrameHooks* frames = FrameHooks(record);
  void* frame = FrameOf(record);
  int result = 1;
  // Without a frame there is nothing to load into: the answer stays 1 and the text is dropped
  // below. With a frame, a missing hook answers 0.
  if (frame != nullptr) {
    result = 0;
    if (frames != nullptr && frames->load_written_text != nullptr) {
      // The writer's URL names the new document; when no writer gave one, it takes the URL of this
      // record.
      StrAtom url = record->writtenUrl != nullptr ? record->writtenUrl : record->url;
      StrBuf text = record->writtenText != nullptr ? record->writtenText : nullptr;
      result = frames->load_written_text(frames->context, frame, url, record->writtenType, text,
                                         record->writtenCharset, LOAD_KIND_GENERATED);
    }
  }
  // Freed on failure too, so a refused text cannot be handed over again by a later call.
  FreeBuf(&record->writtenText);
  return result;
}

}  // namespace

// ---- Levels ----

int Doc_PushScriptLevel(DocumentRecord* record, const char* text, int32_t length,
                        int32_t first_line, int32_t charset, int32_t module_id,
                        intptr_t argument) {
  // Each early exit answers 1 and leaves the record untouched, so the caller can't tell from the
  // result whether a level was pushed; levelCount shows it.
  if (record->levelCount >= DOC_WRITE_LEVEL_MAX) return 1;
  const DocScriptHooks* hooks = Hooks(record);
  void* frame = FrameOf(record);
  if (hooks == nullptr || hooks->get_module == nullptr || hooks->compile == nullptr ||
      frame == nullptr)
    return 1;
  void* module = hooks->get_module(hooks->context, frame, module_id, 1);
  if (module == nullptr) return 1;
  DocCompileOptions options{first_line, module_id, argument, charset};
  intptr_t script = hooks->compile(hooks->context, module, text, length < 0 ? 0 : length, &options);
  if (script == 0) return 1;
  // A level is only ever pushed from the same module.
  DocWriteLevel& level = record->levels[record->levelCount];
  // The slot at index levelCount is filled first and the count raised last. With two levels open
  // the new one goes to index 2 and the count becomes 3.
  level.script = script;
  level.pending = nullptr;
  record->writeModule = module;
  record->flags |= DOC_WRITE_LEVELS;
  record->levelCount++;
  return 1;
}

int Doc_PopScriptLevel(DocumentRecord* record) {
  if (record->levelCount <= 0) return 1;
  int32_t k = record->levelCount - 1;
  DocWriteLevel& level = record->levels[k];
  ReleaseScript(record, level.script);
  level.script = 0;
  int result = 1;
  if (level.pending != nullptr) {
    int32_t n = Str_BufLength(level.pending);
    // The outermost level has no enclosing level, so its leftover goes back into the parser's own
    // input.
    if (k == 0) {
      ParserInstance* parser = Doc_RecordParser(record);
      const char* text = static_cast<const char*>(Mem_LockBuffer(level.pending));
      result = Doc_SessionInsertText(parser, text, n);
      Mem_UnlockBuffer(level.pending);
      FreeBuf(&level.pending);
    } else {
      DocWriteLevel& outer = record->levels[k - 1];
      // With no text in the outer level the buffer itself changes owner. The inner pointer must
      // then be nulled, or two levels would hold the same buffer.
      if (outer.pending == nullptr) {
        outer.pending = level.pending;
        level.pending = nullptr;
      } else {
        const char* text = static_cast<const char*>(Mem_LockBuffer(level.pending));
        // Inserted at offset 0 because the inner script's output belongs before what the outer
        // level still has to parse: inner "ab" and outer "cd" become "abcd".
        result = Str_BufInsertBytes(outer.pending, 0, text, n);
        Mem_UnlockBuffer(level.pending);
        FreeBuf(&level.pending);
      }
    }
  }
  // The level ends even when handing its text on failed; the caller learns of that only through
  // the result.
  record->levelCount = k;
  if (k == 0) {
    record->writeModule = nullptr;
    record->flags &= ~DOC_WRITE_LEVELS;
  }
  return result;
}

// Unlike Doc_PopScriptLevel, this discards the pending text of the levels instead of passing it
// outwards.
void Doc_DropScriptLevels(DocumentRecord* record) {
  if (!(record->flags & DOC_WRITE_LEVELS)) return;
  for (int32_t i = 0; i < record->levelCount && i < DOC_WRITE_LEVEL_MAX; i++) {
    ReleaseScript(record, record->levels[i].script);
    record->levels[i].script = 0;
    FreeBuf(&record->levels[i].pending);
  }
  record->writeModule = nullptr;
  record->levelCount = 0;
  record->flags &= ~DOC_WRITE_LEVELS;
}

int32_t Doc_FindScriptLevel(DocumentRecord* record, intptr_t script) {
  // A released slot is set to 0, so 0 must never match a level.
  if (script == 0) return -1;
  for (int32_t i = 0; i < record->levelCount && i < DOC_WRITE_LEVEL_MAX; i++)
    if (record->levels[i].script == script) return i;
  return -1;
}

int Doc_IsScriptLevel(DocumentRecord* record, intptr_t script) {
  return Doc_FindScriptLevel(record, script) >= 0 ? 1 : 0;
}

void Doc_StepScriptLevels(DocumentRecord* record) {
  const DocScriptHooks* hooks = Hooks(record);
  void* frame = FrameOf(record);
  if (hooks != nullptr && hooks->step_modules != nullptr && frame != nullptr)
    hooks->step_modules(hooks->context, frame);
  // Levels are looked at only after the modules had their slice, so a script that stopped during
  // it is ended in this same call. At most one level ends per call; enclosing ones wait for later
  // calls.
  if (!(record->flags & DOC_WRITE_LEVELS) || record->levelCount <= 0) return;
  intptr_t innermost = record->levels[record->levelCount - 1].script;
  // A missing hook or module counts as not running, so the level is popped rather than left open
  // for good.
  int running = hooks != nullptr && hooks->running != nullptr && record->writeModule != nullptr &&
                hooks->running(hooks->context, record->writeModule, innermost);
  if (!running) Doc_PopScriptLevel(record);
}

int32_t Doc_RunExternalScript(DocumentRecord* record, const char* url, int32_t length,
                              int32_t charset) {
  constexpr int32_t kNotFound = -5;
  const DocScriptHooks* hooks = Hooks(record);
  void* frame = FrameOf(record);
  if (hooks == nullptr || hooks->run_external == nullptr || frame == nullptr) return kNotFound;
  return hooks->run_external(hooks->context, frame, record->url, url, length, charset);
}

int Doc_QueueDeferredScript(DocumentRecord* record, const char* text, int32_t length,
                            int32_t first_line) {
  const DocScriptHooks* hooks = Hooks(record);
  void* frame = FrameOf(record);
  if (hooks == nullptr || hooks->queue_deferred == nullptr || frame == nullptr) return 0;
  return hooks->queue_deferred(hooks->context, frame, text, length, first_line);
}

void Doc_RunDeferredScripts(DocumentRecord* record) {
  const DocScriptHooks* hooks = Hooks(record);
  void* frame = FrameOf(record);
  if (hooks != nullptr && hooks->document_loaded != nullptr && frame != nullptr)
    hooks->document_loaded(hooks->context, frame);
}

// ---- Writing ----

int32_t Doc_FeedScriptLevel(DocumentRecord* record, int32_t k) {
  if (k < 0 || k >= record->levelCount) return 0;
  if (k != record->levelCount - 1) return -2;  // the inner levels are consumed first
  StrBuf text = record->levels[k].pending;
  if (text == nullptr) return 0;
  ParserInstance* parser = Doc_RecordParser(record);
  int32_t count = record->levelCount;
  int32_t length = Str_BufLength(text);
  int32_t done = 0;
  int failed = 0;
  // Set for the duration of the writes only, to the number of levels open when the feed began; it
  // goes back to 0 below.
  parser->nestedDepth = count;
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  while (done < length) {
    int32_t r = Doc_SessionWrite(parser, bytes + done, length - done, nullptr,
                                 record->writtenCharset, 0);
    if (r < 0) {
      failed = 1;
      break;
    }
    if (r == 0) break;
    // The step is capped at what was left, so done never passes length: with 10 bytes, 6 done and
    // an answer of 7, only 4 are added.
    done += r > length - done ? length - done : r;
  }
  Mem_UnlockBuffer(text);
  parser->nestedDepth = 0;
  // After a failed write the unread rest is thrown away with the buffer, so the same text is not
  // tried again.
  if (done >= length || failed) {
    FreeBuf(&record->levels[k].pending);
  } else if (done > 0) {
    // Only the consumed front is cut off. If 6 of 10 bytes were taken, the last 4 move to the
    // start and the next feed resumes with them.
    Str_BufDeleteRange(text, 0, done);
    return -2;
  }
  if (record->levelCount - 1 == k) return failed ? -1 : 0;
  return -2;  // the text ran a script: its level is now the innermost
}

int32_t Doc_Write(DocumentRecord* record, const char* bytes, int32_t length, int32_t charset,
                  intptr_t script, StrAtom url) {
  if (bytes == nullptr || length < 0) length = 0;
  // Text goes to one of three places: the writing script's own level, the generated document still
  // open for writes, or the text collected for a new document.
  int32_t k = Doc_FindScriptLevel(record, script);
  if (k >= 0) {
    // Appended before feeding, so anything left from an earlier write is parsed first. The charset
    // must be stored before the feed too, which passes it to the parser.
    if (!AppendTo(&record->levels[k].pending, bytes, length)) return -6;
    record->writtenCharset = charset;
    // Once the document has ended nothing is fed; the text stays pending in the level.
    if (record->flags & DOC_ENDED) return 0;
    return Doc_FeedScriptLevel(record, k);
  }
  if ((record->flags & DOC_WRITE_OPEN) && !(record->flags & DOC_ENDED) && record->load != nullptr) {
    if (length > 0 && !Load_AppendMemoryData(record->load, bytes, length)) return -6;
    return 0;
  }
  if (!AppendTo(&record->writtenText, bytes, length)) return -6;
  record->writtenCharset = charset;
  // Only the first write of a waiting text sets the URL; later writes add text but keep it. The
  // record holds its own reference to the atom.
  if (!(record->flags & DOC_WRITTEN_WAITING)) {
    if (record->writtenUrl != nullptr) Str_AtomRelease(record->writtenUrl);
    record->writtenUrl = url != nullptr ? Str_AtomAddRef(url) : nullptr;
  }
  record->flags |= DOC_WRITTEN_WAITING;
  // Each write restarts the wait: writes at ticks 0 and 600 give a deadline of 1600, not 1000.
  record->writtenDeadline = Port_GetEngineTicks() + kWrittenDelayMs;
  return 0;
}

int32_t Doc_FlushScriptLevel(DocumentRecord* record, intptr_t script) {
  int32_t k = Doc_FindScriptLevel(record, script);
  if (k < 0 || (record->flags & DOC_ENDED)) return 0;
  // Answers -2 without feeding when a deeper level has been opened, since that one must be used up
  // first.
  return Doc_FeedScriptLevel(record, k);
}

// ---- Open and close ----

int Doc_Open(DocumentRecord* record, intptr_t script, int32_t mime_type) {
  if (Doc_IsScriptLevel(record, script)) return 1;
  // The close must come before the new type is stored, because it may load the waiting text, which
  // still belongs to the old type.
  if (!Doc_Close(record, script, nullptr)) return 0;
  record->writtenType = mime_type;
  return 1;
}

int Doc_Close(DocumentRecord* record, intptr_t, LoadHandle* out) {
  if (out != nullptr) *out = nullptr;
  // An open generated document takes precedence: it is completed and the call returns without
  // looking at waiting text.
  if ((record->flags & DOC_WRITE_OPEN) && !(record->flags & DOC_ENDED)) {
    if (record->load != nullptr) Load_FinishMemoryData(record->load);
    record->flags &= ~DOC_WRITE_OPEN;
    if (out != nullptr) *out = record->load;
    return 1;
  }
  if (!(record->flags & DOC_WRITTEN_WAITING)) return 1;
  // Cleared before the load and not set again if that fails, as the text is gone by then.
  record->flags &= ~DOC_WRITTEN_WAITING;
  void* frame = FrameOf(record);
  int result = LoadWrittenText(record);
  if (frame != nullptr && result) {
    const DocScriptHooks* hooks = Hooks(record);
    LoadHandle pending = hooks != nullptr && hooks->pending_load != nullptr
                             ? hooks->pending_load(hooks->context, frame)
                             : nullptr;
    // The load just started would otherwise stay open for more writes, as it does on the deadline
    // path; finishing it here marks the text as complete.
    if (pending != nullptr) {
      Load_FinishMemoryData(pending);
      if (out != nullptr) *out = pending;
    }
  }
  return result;
}

// The record service's deadline path: the same load, left open for writes
// from the new document's scripts.
void Doc_LoadWrittenTextNow(DocumentRecord* record) { LoadWrittenText(record); }
