/*
 * Answers loads from local sources: files on disk, a small built-in or callback-made document, and
 * bodies pulled from a begin/read callback pair. An init function fills a handler record with
 * functions, open makes a state block for one load, and poll moves that state through its phases
 * while writing into the job's body buffer. Handler records outlive single loads and hold what
 * loads share, such as the count of open files. Close frees the state block, so it must be the
 * last call made with that state.
 */
#include "net/builtin_handlers.h"

#include <cstring>
#include <new>

#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"

namespace {

// A failed open jumps from FILE_OPENING straight to FILE_DONE, while a failed read still passes
// through FILE_CLOSING because a file is open by then.
enum FilePhase : int32_t { FILE_OPENING = 0, FILE_READING = 1, FILE_CLOSING = 2, FILE_DONE = 3 };
enum ProducePhase : int32_t { PRODUCE_START = 0, PRODUCE_RUNNING = 1, PRODUCE_DONE = 2 };

constexpr char kEmptyDocument[] = "<HTML></HTML>";
// Leaves out the terminating NUL: sizeof gives 14, the body is 13 bytes.
constexpr int32_t kEmptyDocumentLength = sizeof(kEmptyDocument) - 1;
constexpr int32_t kAboutPrefixLength = 6;  // "about:"

struct ProduceState {
  SchemeHandler* handler;
  int32_t phase;  // ProducePhase
  ProducerInfo info;
  MemHandle self;  // the movable block holding this state
};

int32_t Fail(LoadJob* job, int32_t code) {
  Load_SetJobError(job, code);
  return POLL_FAILED;
}

// File handler -------------------------------------------------------------

void CloseFile(FileLoadState* s) {
  // Resetting the handle makes a second call harmless, so open_count drops once per opened file
  // even though both the closing phase and FileClose get here.
  if (s->file != PORT_INVALID_FILE) {
    s->handler->file_close(s->file);
    s->file = PORT_INVALID_FILE;
    s->handler->open_count--;
  }
}

intptr_t FileOpen(SchemeHandler* handler, LoadJob*, uint32_t) {
  auto* h = reinterpret_cast<FileHandler*>(handler);
  // A larger state_size leaves room for extra fields behind FileLoadState for replacement steps; a
  // smaller one is raised to the size the default steps need.
  int32_t size = h->state_size > int32_t(sizeof(FileLoadState)) ? h->state_size
                                                                  : int32_t(sizeof(FileLoadState));
  MemHandle block = Mem_NewHandleZeroed(size);
  if (!block) return 0;
  auto* s = static_cast<FileLoadState*>(Mem_LockHandle(block));
  s->self = block;
  s->handler = h;
  s->phase = FILE_OPENING;
  s->file = PORT_INVALID_FILE;
  return reinterpret_cast<intptr_t>(s);
}

// A replacement close step must accept a null job, which FileAbort passes, and a repeated call,
// since FileClose runs it again after FILE_CLOSING.
int32_t CloseStep(FileLoadState* s, LoadJob* job) {
  FileStepFn step = s->handler->close_step ? s->handler->close_step : Load_FileCloseStep;
  return step(s, job);
}

void FileClose(intptr_t state, LoadJob* job, SchemeHandler*) {
  auto* s = reinterpret_cast<FileLoadState*>(state);
  CloseStep(s, job);
  Load_FreeRecord(s);
}

// Releases the file but not the state block, which FileClose frees.
void FileAbort(intptr_t state, SchemeHandler*) {
  CloseStep(reinterpret_cast<FileLoadState*>(state), nullptr);
}

}  // namespace

int32_t Load_FileCloseStep(FileLoadState* s, LoadJob*) {
  CloseFile(s);
  return POLL_FINISHED;
}

int32_t Load_FileOpenStep(FileLoadState* s, LoadJob* job) {
  // At the limit the phase stays FILE_OPENING and no error is set, so each later poll tries again
  // until another load closes its file.
  if (s->handler->open_count >= kFileHandlerMaxOpen) return POLL_PROGRESS;
  UrlParts parts;
  Url_Parse(Str_AtomText(job->url), Str_AtomLength(job->url), &parts);
  // Unescaping can only shorten the text ("%20" becomes one byte), so the escaped length plus one
  // for the NUL is enough.
  int32_t length = parts.path_and_query.length;
  char* path = new (std::nothrow) char[length + 1];
  if (!path) {
    s->phase = FILE_DONE;
    return Fail(job, LOAD_ERR_NO_MEMORY);
  }
  int32_t n = Url_Unescape(path, parts.path_and_query.text, length);
  path[n] = 0;
  // A decoded NUL would cut the path short of what was asked for.
  PortFile file = std::memchr(path, 0, n) ? PORT_INVALID_FILE
                                           : s->handler->file_open(path, PORT_FILE_READ);
  delete[] path;
  if (file == PORT_INVALID_FILE) {
    s->phase = FILE_DONE;
    return Fail(job, LOAD_ERR_FILE_OPEN);
  }
  s->file = file;
  s->handler->open_count++;
  // The file's size is not looked up; the end shows only when a read returns 0.
  Load_BeginBodyWrite(job, -1);
  job->state = JOB_STATE_LOCAL_FILE;
  s->phase = FILE_READING;
  return POLL_PROGRESS;
}

int32_t Load_FileReadStep(FileLoadState* s, LoadJob* job) {
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, s->handler->chunk, &space);
  if (!at) {
    // The commit of 0 bytes pairs with the request for space even though none was given.
    Load_CommitBodyWrite(job, 0);
    if (job->buffer_window >= 0) return POLL_PROGRESS;  // a consumer frees room
    Load_EndBodyWrite(job);
    s->phase = FILE_CLOSING;
    // Returns progress despite the error, so that the next poll closes the file and then reports
    // the failure from job->error.
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return POLL_PROGRESS;
  }
  int32_t n = s->handler->file_read(s->file, at, space);
  // A negative read result is an error code, not a length, and must not reach the commit.
  Load_CommitBodyWrite(job, n > 0 ? n : 0);
  if (n > 0) return POLL_PROGRESS;
  if (n < 0) Load_SetJobError(job, LOAD_ERR_FILE_READ);
  Load_EndBodyWrite(job);
  s->phase = FILE_CLOSING;
  return POLL_PROGRESS;
}

namespace {

int32_t FilePoll(intptr_t state, LoadJob* job, int32_t* out_next) {
  auto* s = reinterpret_cast<FileLoadState*>(state);
  *out_next = 0;
  switch (s->phase) {
    case FILE_OPENING:
      return (s->handler->open_step ? s->handler->open_step : Load_FileOpenStep)(s, job);
    case FILE_READING:
      return (s->handler->read_step ? s->handler->read_step : Load_FileReadStep)(s, job);
    case FILE_CLOSING:
      // Closing here frees the open slot as soon as reading ends, without waiting for FileClose.
      CloseStep(s, job);
      s->phase = FILE_DONE;
      return job->error ? POLL_FAILED : POLL_FINISHED;
    default:
      return job->error ? POLL_FAILED : POLL_FINISHED;
  }
}

// Empty-document handler ----------------------------------------------------

intptr_t ProduceOpen(SchemeHandler* handler, LoadJob*, uint32_t) {
  auto* s = Load_NewRecord<ProduceState>();
  if (!s) return 0;
  s->handler = handler;
  s->phase = PRODUCE_START;
  s->info = ProducerInfo{0, 0, -1};
  return reinterpret_cast<intptr_t>(s);
}

void ProduceClose(intptr_t state, LoadJob*, SchemeHandler*) {
  Load_FreeRecord(reinterpret_cast<ProduceState*>(state));
}

int32_t EmptyDocPoll(intptr_t state, LoadJob* job, int32_t* out_next) {
  auto* s = reinterpret_cast<ProduceState*>(state);
  auto* h = reinterpret_cast<EmptyDocHandler*>(s->handler);
  *out_next = 0;
  if (s->phase == PRODUCE_DONE) return POLL_FINISHED;
  if (s->phase != PRODUCE_START) return POLL_FAILED;
  // Set before the content is made: if that fails, the phase stays PRODUCE_RUNNING and later polls
  // return POLL_FAILED instead of producing the body twice.
  s->phase = PRODUCE_RUNNING;
  int32_t type = -1;
  int32_t result;
  if (h->content) {
    const char* text = Str_AtomText(job->url);
    int32_t length = Str_AtomLength(job->url);
    // Capped so that a short URL yields empty text rather than a negative length: "about:blank"
    // passes "blank" with length 5, a 3-character URL passes length 0.
    int32_t skip = length < kAboutPrefixLength ? length : kAboutPrefixLength;
    Load_BeginBodyWrite(job, -1);
    result = h->content(job, text + skip, length - skip, h->argument, &type);
    // The content callback may already have ended the write, so it is ended here only if still
    // open.
    if (job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(job);
  } else {
    type = MIME_TEXT_HTML;
    result = Load_WriteWholeBody(job, kEmptyDocument, kEmptyDocumentLength);
  }
  if (result != 0) return Fail(job, result);
  job->response->type_id = type;
  job->flags |= JOB_TYPE_KNOWN;
  job->state = JOB_STATE_NO_NETWORK;
  s->phase = PRODUCE_DONE;
  return POLL_FINISHED;
}

// Callback handler ----------------------------------------------------------

int32_t CallbackPoll(intptr_t state, LoadJob* job, int32_t* out_next) {
  auto* s = reinterpret_cast<ProduceState*>(state);
  auto* h = reinterpret_cast<CallbackHandler*>(s->handler);
  *out_next = 0;
  if (s->phase == PRODUCE_START) {
    if (!h->begin || !h->begin(job->url, &s->info)) return Fail(job, LOAD_ERR_PRODUCER_BEGIN);
    Load_BeginBodyWrite(job, s->info.total);
    job->state = JOB_STATE_NO_NETWORK;
    s->phase = PRODUCE_RUNNING;
    return POLL_PROGRESS;
  }
  if (s->phase != PRODUCE_RUNNING) return s->phase == PRODUCE_DONE ? POLL_FINISHED : POLL_FAILED;
  // With a total of 100 and 60 received, asks for 40; without a positive total it asks for a whole
  // chunk.
  int32_t wanted = s->info.total > 0 ? s->info.total - job->response->received : kFileHandlerChunk;
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, wanted > 0 ? wanted : 1, &space);
  if (!at) {
    Load_CommitBodyWrite(job, 0);
    if (job->buffer_window >= 0) return POLL_PROGRESS;  // a full window: the reader frees room
    Load_EndBodyWrite(job);
    return Fail(job, LOAD_ERR_NO_MEMORY);
  }
  // The type is set before the first bytes are committed, and one already known is kept.
  if (!(job->flags & JOB_TYPE_KNOWN)) {
    job->response->type_id = s->info.type;
    job->flags |= JOB_TYPE_KNOWN;
  }
  // A missing read callback is treated like a failed read.
  int32_t n = h->read ? h->read(&s->info, job->response->received, at, space) : -1;
  Load_CommitBodyWrite(job, n > 0 ? n : 0);
  if (n < 0) {
    Load_EndBodyWrite(job);
    return Fail(job, LOAD_ERR_PRODUCER_READ);
  }
  // With a total of 100, a read that reaches 80 asks for another poll, while one that reaches 100
  // finishes in this same poll.
  if (s->info.total >= 0 && job->response->received < s->info.total && n > 0)
    return POLL_PROGRESS;
  Load_EndBodyWrite(job);
  s->phase = PRODUCE_DONE;
  return POLL_FINISHED;
}

}  // namespace

int Load_InitFileHandler(FileHandler* h, intptr_t context, intptr_t registry) {
  return Load_InitFileHandlerEx(h, context, registry, int32_t(sizeof(FileLoadState)));
}

// The whole record is reset first, so replacement steps or file functions must be installed after
// this call. Step pointers left null select the default steps.
int Load_InitFileHandlerEx(FileHandler* h, intptr_t context, intptr_t registry,
                           int32_t state_size) {
  *h = FileHandler{};
  h->state_size = state_size;
  Load_InitHandlerRecord(&h->base, context, registry);
  h->base.open = FileOpen;
  h->base.close = FileClose;
  h->base.poll = FilePoll;
  h->base.abort = FileAbort;
  h->chunk = kFileHandlerChunk;
  h->file_open = Port_FileOpen;
  h->file_close = Port_FileClose;
  h->file_read = Port_FileRead;
  return 1;
}

int Load_InitEmptyDocHandler(EmptyDocHandler* h, intptr_t context, intptr_t registry) {
  *h = EmptyDocHandler{};
  Load_InitHandlerRecord(&h->base, context, registry);
  h->base.open = ProduceOpen;
  h->base.close = ProduceClose;
  h->base.poll = EmptyDocPoll;
  return 1;
}

// A null callback is refused with 0 and leaves the current setting as it was.
int Load_SetEmptyDocCallback(EmptyDocHandler* h, EmptyDocContentFn content, intptr_t argument) {
  if (!content) return 0;
  h->content = content;
  h->argument = argument;
  return 1;
}

void Load_FiniEmptyDocHandler(EmptyDocHandler*) {}
void Load_FiniFileHandler(FileHandler*) {}

int Load_InitCallbackHandler(CallbackHandler* h, intptr_t context, intptr_t registry,
                             ProducerBeginFn begin, ProducerReadFn read) {
  *h = CallbackHandler{};
  Load_InitHandlerRecord(&h->base, context, registry);
  h->base.open = ProduceOpen;
  h->base.close = ProduceClose;
  h->base.poll = CallbackPoll;
  h->begin = begin;
  h->read = read;
  return 1;
}
