// Saving content the engine does not show: the transfer behind the
// download progress dialog, and the names the save road works with.
//
// `CDownloadJob` saves into a file, one step at a time, what the engine's
// own load of the content brings (the loader runs in the step while the
// engine's pump waits under the dialog), or fetches a URL through the
// engine's HTTP library with at most one read of 8192 bytes a step; no
// step blocks, so the dialog's timer drives it while the window answers.
//
// Safety: only a 2xx answer is saved (an error page never becomes the
// user's file); the target is created new (an existing file or link at the
// path is never written through); a length past 2^31 - 1 bytes fails
// instead of wrapping; a partial file is deleted.
#pragma once

#include <cstdint>
#include <string>

#include "net/http_library.h"
#include "net/load_jobs.h"
#include "port/files.h"

// Where the job's bytes come from: the engine's own load of the content
// (`load` set: nothing is asked of any server again), else a request of
// its own for the URL.
struct DownloadRequest {
  StrAtom url = nullptr;       // not owned
  StrAtom referrer = nullptr;  // not owned; null none
  HttpMethod method = HTTP_METHOD_GET;
  const void* body = nullptr;  // a POST's raw body (URL-encoded), not owned
  int32_t body_length = 0;
  LoadRef* load = nullptr;           // the engine's load handed over, not owned; null none
  LoaderContext* loader = nullptr;   // the loader serving `load`, run by the job's steps
};

enum DownloadJobState : int32_t {
  DLJOB_IDLE = 0,
  DLJOB_SENDING = 1,
  DLJOB_HEADERS = 2,
  DLJOB_BODY = 3,
  DLJOB_COMPLETE = 4,
  DLJOB_DONE = 5,
  DLJOB_FAILED = 6,
  DLJOB_CANCELLED = 7,
  DLJOB_ENDED = 8,
};

enum DownloadJobError : int32_t {
  DLJOB_OK = 0,
  DLJOB_NO_MEMORY = 1,
  DLJOB_NETWORK = 3,  // a network failure, an answer other than 2xx, or a stall
  DLJOB_FILE = 5,
};

struct CDownloadJob {
  static constexpr int32_t kBufferSize = 8192;

  HttpRequest* request;    // the job's own request; null when it reads `load`
  LoadRef* load;           // the engine's load it saves, not owned; null none
  LoaderContext* loader;   // serving `load`
  const char* path;  // UTF-8 target, not owned
  PortFile file;     // PORT_INVALID_FILE when closed
  int32_t state;     // DownloadJobState
  int32_t received;  // body bytes received
  int32_t total;     // the expected length; 0 until the head, -1 unknown
  uint8_t* buffer;
  int32_t buffer_size;
  int32_t error;  // DownloadJobError
  // The answer's "type/subtype" (its parameters dropped), empty when the
  // answer named none or one longer than the field.
  char content_type[64];

  // The job in state 1 with its file made, or null (error in *out_error
  // when given; nothing is left behind).
  static CDownloadJob* Create(HttpLibrary* library, const char* path,
                              const DownloadRequest& request, int32_t* out_error = nullptr);
  // -2 running, 0 finished, -1 no work.
  static int32_t Step(CDownloadJob* job);
  // Closes (and, unless complete, deletes) the file and frees everything.
  static void Destroy(CDownloadJob* job);
  // Writes the first n bytes of the buffer: 0, or -1 with error 5.
  static int32_t WriteAll(CDownloadJob* job, int32_t n);
  // Writes n bytes from `bytes`: 0, or -1 with error 5.
  static int32_t WriteAll(CDownloadJob* job, const uint8_t* bytes, int32_t n);
  // Ends a running job as failed (error) or cancelled (error 0).
  static void Stop(CDownloadJob* job, int32_t error);
};

// The message a finished job's error shows ("Cannot read data." ...), or
// null for none.
const char16_t* Shell_DownloadErrorText(int32_t error);

// The bare file name a suggested name or URL gives: percent-decoded within
// `capacity` bytes (cut at a whole UTF-8 character), the query and fragment
// dropped, everything up to the last "/" or "\" removed; control bytes and
// the characters a file name may not hold become "_"; "." and ".." give
// an empty name.
std::string Shell_DownloadFileName(const char* suggested, int32_t length,
                                   int32_t capacity = 260);

// A name in the target's folder for the copy of an existing file moved
// aside: "_" + name, else "_" + name with "~1", "~2" ... before its
// extension; `exists` tells whether a path is taken. Empty when none of
// 1000 is free.
std::u16string Shell_MovedAsideName(const std::u16string& folder, const std::u16string& name,
                                    int (*exists)(const std::u16string& path));

// The transfer the progress dialog drives, one job step per tick: the
// 30-second stall, the cancel question and the copy moved aside.
class CDownloadTransfer {
 public:
  static constexpr uint32_t kStallMs = 30000;

  CDownloadTransfer() = default;
  CDownloadTransfer(const CDownloadTransfer&) = delete;
  CDownloadTransfer& operator=(const CDownloadTransfer&) = delete;
  ~CDownloadTransfer();

  // Makes the job for the target (a device path); `aside` is the copy the
  // save dialog moved aside, or empty. 1, or 0 with error() set.
  int Start(HttpLibrary* library, const std::u16string& target, const std::u16string& aside,
            const DownloadRequest& request, uint32_t now);
  // One tick at `now` (GetTickCount): -2 running; else the end: 1 saved,
  // 0 failed or cancelled (the copy moved aside is back). `ask_cancel`
  // answers 1 when the user confirms a requested cancel. Without a known
  // length the free space is checked as bytes come: below one buffer the
  // transfer fails with "Cannot save file.".
  int32_t Tick(uint32_t now, int (*ask_cancel)(void* context), void* context);
  void RequestCancel() { cancel_requested_ = 1; }

  int32_t received() const { return received_; }
  int32_t total() const { return total_; }
  // 1 when the last tick showed new bytes.
  int progressed() const { return progressed_; }
  int32_t error() const { return error_; }
  int cancelled() const { return cancelled_; }
  // The type the server gave the content, once its head came.
  const std::string& content_type() const { return content_type_; }

 private:
  void Finish();

  CDownloadJob* job_ = nullptr;
  std::string path_;  // UTF-8 engine path of the target
  std::u16string target_, aside_;
  std::string content_type_;
  int32_t received_ = 0, total_ = -1, error_ = 0;
  uint32_t last_progress_ = 0;
  int cancel_requested_ = 0, cancelled_ = 0, running_ = 0, progressed_ = 0;
};

// Free bytes where the device path lies: a storage card's own, else the
// object store's (Dev_SetFreeSpaceForTest sets a figure); -1 when unknown.
int64_t Shell_FreeBytesAt(const std::u16string& path);

// The engine path ("/My Documents/x") of a device path ("\My Documents\x").
std::string Shell_EnginePath(const std::u16string& device_path);
