// Scheme handlers that need no network: local files (file:), empty
// documents (about:) and application-supplied content (pict: and the like).
//
// Does not: list folders, follow links out of the device root (the port's
// path layer refuses them), or keep more than kFileHandlerMaxOpen files
// open at once; further file loads wait for one to close.
#pragma once

#include <cstdint>

#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "port/files.h"

enum : int32_t {
  LOAD_ERR_FILE_OPEN = -300,
  LOAD_ERR_FILE_READ = -299,
  LOAD_ERR_PRODUCER_BEGIN = -400,
  LOAD_ERR_PRODUCER_READ = -399,
  kFileHandlerMaxOpen = 5,
  kFileHandlerChunk = 32767,
};

struct FileHandler;

// The per-load state of a file load; a larger state size leaves room after
// it for a replacement step's own fields.
struct FileLoadState {
  FileHandler* handler;
  int32_t phase;   // 0 open, 1 read, 2 close, 3 done
  PortFile file;   // PORT_INVALID_FILE when none is open
  MemHandle self;  // the movable block holding this state
};
// A step of a file load: the poll status (a close step's answer is not used;
// its job is null when the load is aborted).
using FileStepFn = int32_t (*)(FileLoadState* state, LoadJob* job);

struct FileHandler {
  SchemeHandler base;
  int32_t open_count;  // files open through this handler
  int32_t chunk;       // body space asked for before each read
  PortFile (*file_open)(const char* path, uint32_t mode);
  int (*file_close)(PortFile file);
  int32_t (*file_read)(PortFile file, void* buffer, int32_t count);
  int32_t state_size;  // bytes of a per-load state, at least sizeof(FileLoadState)
  FileStepFn open_step;   // replacements of the built-in steps, or null
  FileStepFn read_step;
  FileStepFn close_step;
};
int Load_InitFileHandler(FileHandler* handler, intptr_t context, intptr_t registry);
int Load_InitFileHandlerEx(FileHandler* handler, intptr_t context, intptr_t registry,
                           int32_t state_size);
// The built-in steps, for replacements that do more around them.
int32_t Load_FileOpenStep(FileLoadState* state, LoadJob* job);
int32_t Load_FileReadStep(FileLoadState* state, LoadJob* job);
int32_t Load_FileCloseStep(FileLoadState* state, LoadJob* job);
void Load_FiniFileHandler(FileHandler* handler);

// Content for an about: URL: (job, text after "about:", argument, out type)
// -> 0 or an error code. Writes the body through the loader's body writes.
using EmptyDocContentFn = int32_t (*)(LoadJob* job, const char* rest, int32_t length,
                                      intptr_t argument, int32_t* out_type);
struct EmptyDocHandler {
  SchemeHandler base;
  EmptyDocContentFn content;  // null: an empty HTML document
  intptr_t argument;
};
int Load_InitEmptyDocHandler(EmptyDocHandler* handler, intptr_t context, intptr_t registry);
// Installs the content callback and its argument; 0 (nothing changed)
// without a callback.
int Load_SetEmptyDocCallback(EmptyDocHandler* handler, EmptyDocContentFn content,
                             intptr_t argument);
void Load_FiniEmptyDocHandler(EmptyDocHandler* handler);

// A producer of content by URL.
struct ProducerInfo {
  intptr_t context;  // the producer's own word
  int32_t total;     // bytes it will give, -1 not announced
  int32_t type;      // MIME type id
};
using ProducerBeginFn = int (*)(StrAtom url, ProducerInfo* info);  // nonzero: served
// Bytes written at the offset, or negative on failure.
using ProducerReadFn = int32_t (*)(ProducerInfo* info, int32_t offset, char* buffer,
                                   int32_t capacity);
struct CallbackHandler {
  SchemeHandler base;
  ProducerBeginFn begin;
  ProducerReadFn read;
};
int Load_InitCallbackHandler(CallbackHandler* handler, intptr_t context, intptr_t registry,
                             ProducerBeginFn begin, ProducerReadFn read);
