/*
 * Saves content into a new file in small steps and names the files involved.
 * CDownloadTransfer::Start creates a job; each Tick then runs one CDownloadJob::Step and watches
 * for a stall, a full disk or a cancel request. The job takes its bytes from the engine's load or
 * from its own HTTP request and moves from sending through head and body to complete and done. A
 * failure or Stop just sets the state: the next Step closes and deletes the partial file, and the
 * one after returns 0. Finish then restores or deletes the copy moved aside.
 */
#include "shell/dialogs/download_job.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/mem.h"
#include "base/num_format.h"
#include "base/strings.h"
#include "device/device.h"
#include "device/files.h"
#include "device/modules.h"
#include "net/http_headers.h"
#include "net/http_retry.h"
#include "net/load_requests.h"

namespace {

constexpr char kIdentity[] = "Accept-Encoding: identity";

// The open handle doubles as proof that this job created the file. If the open failed, or the file
// was already closed, nothing at the path is deleted. States other than COMPLETE and DONE count as
// partial, so destroying a job in mid-body removes its file.
void CloseFile(CDownloadJob* job) {
  if (job->file == PORT_INVALID_FILE) return;
  Port_FileClose(job->file);
  job->file = PORT_INVALID_FILE;
  if (job->state != DLJOB_COMPLETE && job->state != DLJOB_DONE) Port_FileDelete(job->path);
}

void Fail(CDownloadJob* job, int32_t error) {
  job->state = DLJOB_FAILED;
  job->error = error;
}

bool IsSuccess(int32_t status) {
  return status >= 200 && status <= 299;
}

// Notes the "type/subtype" of a Content-Type value, its parameters dropped.
void TakeContentType(CDownloadJob* job, const char* value, int32_t value_length) {
  // "text/html; charset=utf-8" stops at the semicolon with n = 9. A type of up to 63 characters
  // fits with its terminator; a longer one is ignored whole, which leaves the zeroed field empty
  // rather than holding a cut type.
  int32_t n = 0;
  while (n < value_length && value[n] != ';' && value[n] != ' ' && value[n] != '\t') ++n;
  if (n < int32_t(sizeof job->content_type)) {
    std::memcpy(job->content_type, value, size_t(n));
    job->content_type[n] = '\0';
  }
}

// Takes the head: only a 2xx answer with a length that fits is saved.
bool TakeHead(CDownloadJob* job) {
  if (!IsSuccess(Http_GetStatusCode(job->request))) return false;
  const int64_t length = Http_GetContentLength(job->request);
  // The counters are 32-bit, so 2147483647 is the largest length accepted. A negative length means
  // the server named none and becomes -1, which turns off the length checks later on.
  if (length > std::numeric_limits<int32_t>::max()) return false;
  job->total = length >= 0 ? int32_t(length) : -1;
  int32_t offset = 0, value_length = 0;
  if (Http_FindResponseHeaderValue(job->request, HTTP_HEADER_CONTENT_TYPE, 0, &offset,
                                   &value_length))
    TakeContentType(job, Http_GetResponseHead(job->request) + offset, value_length);
  job->state = DLJOB_BODY;
  return true;
}

// The head of the engine's load, once it has one: an answer without a
// status (a local file, the cache) or a 2xx one is saved.
bool TakeLoadHead(CDownloadJob* job, LoadHandle view) {
  const int32_t status = Load_GetStatusCode(view);
  if (status >= 0 && !IsSuccess(status)) return false;
  job->total = Load_GetTotalLength(view);
  if (job->total < 0) job->total = -1;
  int32_t offset = 0, value_length = 0;
  StrBuf block = Load_GetHeaderBlock(view);
  if (block != nullptr &&
      Load_FindResponseHeader(view->job, "Content-Type", 0, &offset, &value_length))
    TakeContentType(job, static_cast<const char*>(*block) + offset, value_length);
  job->state = DLJOB_BODY;
  return true;
}

// One step of saving the engine's load: the loader runs once (the engine's
// own passes wait while the dialog is up), then everything it brought is
// written and let go, so the load's buffer never holds the whole file.
int32_t StepLoad(CDownloadJob* job) {
  // The loader runs before the view is taken, so bytes it brings in are written in this same step.
  if (job->loader != nullptr) Load_Service(job->loader, nullptr);
  LoadHandleRecord record;
  LoadHandle view = Load_ViewRef(job->load, &record);
  if (view->job == nullptr || Load_IsFailed(view) || Load_IsStopped(view)) {
    Fail(job, DLJOB_NETWORK);
    return -2;
  }
  const bool complete = Load_IsComplete(view) != 0;
  if (job->state == DLJOB_HEADERS) {
    // The head is not judged until the load has data or has ended. Until then the state stays at
    // HEADERS and the next step looks again.
    if (!complete && !(view->job->flags & JOB_HAS_DATA)) return -2;
    if (!TakeLoadHead(job, view)) {
      Fail(job, DLJOB_NETWORK);
      return -2;
    }
  }
  const int32_t unread = Load_GetUnreadLength(view);
  if (unread > 0) {
    // Compared by subtraction because received + unread could itself overflow. With received at
    // 2147483000 there is room for 647 more bytes, and 648 fails the job.
    if (unread > std::numeric_limits<int32_t>::max() - job->received) {
      Fail(job, DLJOB_NETWORK);
      return -2;
    }
    const auto* bytes = static_cast<const uint8_t*>(Load_LockData(view));
    const int32_t written = bytes != nullptr ? CDownloadJob::WriteAll(job, bytes, unread) : -1;
    // Unlocked before the result is looked at, so the failure path releases the data too.
    Load_UnlockData(view);
    if (written < 0) {
      // WriteAll has already set DLJOB_FILE when a write failed. The network error is set just for
      // the case where the load gave no bytes to write.
      job->state = DLJOB_FAILED;
      if (bytes == nullptr) job->error = DLJOB_NETWORK;
      return -2;
    }
    // Consumed after the write has succeeded, and by the same count that was written, so received
    // stays equal to the bytes in the file.
    Load_ConsumeData(view, unread);
    job->received += unread;
  }
  if (job->total >= 0 && job->received > job->total) {
    Fail(job, DLJOB_NETWORK);  // more than the head promised
  } else if (complete && Load_GetUnreadLength(view) == 0) {
    // The load has ended and its buffer is drained, so the count is final. A promised 1000 bytes
    // with 900 received is a failure; with an unknown length, whatever came is taken as the whole,
    // even 0 bytes.
    if (job->total >= 0 && job->received != job->total) {
      Fail(job, DLJOB_NETWORK);
    } else {
      job->total = job->received;
      job->state = DLJOB_COMPLETE;
    }
  }
  return -2;
}

// Saves n bytes just read; false when the job failed.
bool Save(CDownloadJob* job, int32_t n) {
  // A read that had to wait brings no bytes, which is not an error.
  if (n <= 0) return true;
  if (n > std::numeric_limits<int32_t>::max() - job->received) {
    Fail(job, DLJOB_NETWORK);
    return false;
  }
  if (CDownloadJob::WriteAll(job, n) < 0) {
    job->state = DLJOB_FAILED;
    return false;
  }
  job->received += n;
  return true;
}

}  // namespace

// The job borrows path, so the caller's string must stay unchanged until Destroy, which may still
// need it to delete the file. The load and the loader are borrowed too. A job that reads a load
// starts at HEADERS, since there is no request to send.
CDownloadJob* CDownloadJob::Create(HttpLibrary* library, const char* path,
                                   const DownloadRequest& description, int32_t* out_error) {
  // Set beforehand so that the early returns, those for unusable arguments included, report an
  // error and not success.
  if (out_error) *out_error = DLJOB_NO_MEMORY;
  if (path == nullptr || (description.load == nullptr &&
                          (library == nullptr || description.url == nullptr)))
    return nullptr;
  // Zeroed memory leaves request and load null, so Destroy can take the job apart whichever step
  // below fails.
  auto* job = static_cast<CDownloadJob*>(Mem_AllocZeroed(int32_t(sizeof(CDownloadJob))));
  if (job == nullptr) return nullptr;
  job->path = path;
  job->state = DLJOB_SENDING;
  job->file = PORT_INVALID_FILE;
  job->buffer_size = kBufferSize;
  job->buffer = static_cast<uint8_t*>(Mem_Alloc(kBufferSize));
  int32_t error = job->buffer == nullptr ? DLJOB_NO_MEMORY : DLJOB_OK;
  if (error == DLJOB_OK) {
    // A new file only: the save dialog moved any file of the name aside,
    // and whatever took the place since is not ours to write through.
    job->file = Port_FileOpen(path, PORT_FILE_WRITE | PORT_FILE_NEW);
    if (job->file == PORT_INVALID_FILE) error = DLJOB_FILE;
  }
  if (error == DLJOB_OK && description.load != nullptr) {
    job->load = description.load;
    job->loader = description.loader;
    job->state = DLJOB_HEADERS;
  } else if (error == DLJOB_OK) {
    job->request = Http_NewRequest(library);
    bool ok = job->request != nullptr &&
              Http_SetRequest(job->request, description.method, description.url, nullptr,
                              description.referrer, HTTP_SEND_11, 1, 0,
                              HTTP_SSL_DEFAULT_PROTOCOLS) == 0;
    // The file must hold the server's bytes: no content coding.
    ok = ok && Http_AddRawHeader(job->request, kIdentity, int32_t(sizeof kIdentity - 1)) != 0;
    if (ok) Http_SetFlags(job->request, HTTP_REQ_RAW_CONTENT, 1);
    if (ok && description.method == HTTP_METHOD_POST)
      ok = Http_SetRequestData(job->request, POST_URL_ENCODED, description.body,
                               description.body_length) == 0;
    if (!ok) error = DLJOB_NETWORK;
  }
  if (error != DLJOB_OK) {
    job->state = DLJOB_FAILED;
    // Deletes the file if this call created it. When the open itself failed the handle is still
    // invalid, and whatever lies at the path is left alone.
    Destroy(job);
    if (out_error) *out_error = error;
    return nullptr;
  }
  if (out_error) *out_error = DLJOB_OK;
  return job;
}

int32_t CDownloadJob::Step(CDownloadJob* job) {
  if (job == nullptr) return -1;
  switch (job->state) {
    case DLJOB_SENDING: {
      const int32_t r = Http_RunRequest(job->request, nullptr);
      // -2 and -3 mean the request is not finished yet: the state stays and the next step goes on.
      // Other nonzero results end the job.
      if (r == 0)
        job->state = DLJOB_HEADERS;
      else if (r != -2 && r != -3)
        Fail(job, DLJOB_NETWORK);
      // Running is reported even after a failure, because the FAILED state needs a further step to
      // close and delete the file.
      return -2;
    }
    case DLJOB_HEADERS:
    case DLJOB_BODY: {
      if (job->load != nullptr) return StepLoad(job);
      // The head and the first body bytes may come in one read: read into
      // the buffer from the start so none is dropped.
      int32_t n = 0;
      const int32_t r = Http_ReadResponse(job->request, job->buffer, job->buffer_size, &n, nullptr);
      // As with sending, -2 and -3 only say that more is to come; n may still count bytes that
      // arrived, so the code below goes on to save them.
      if (r != 0 && r != -2 && r != -3) {
        Fail(job, DLJOB_NETWORK);
        return -2;
      }
      if (job->state == DLJOB_HEADERS) {
        if (!Http_HasResponseHeaders(job->request)) {
          if (r == 0) Fail(job, DLJOB_NETWORK);  // closed before a head
          return -2;
        }
        if (!TakeHead(job)) {
          Fail(job, DLJOB_NETWORK);
          return -2;
        }
      }
      if (!Save(job, n)) return -2;
      if (job->total >= 0 && job->received > job->total) {
        Fail(job, DLJOB_NETWORK);  // more than the head promised
      } else if (r == 0) {
        // The end of the body: a known length must have been met.
        if (job->total >= 0 && job->received != job->total)
          Fail(job, DLJOB_NETWORK);
        else {
          job->total = job->received;
          job->state = DLJOB_COMPLETE;
        }
      } else if (job->total >= 0 && job->received == job->total) {
        job->state = DLJOB_COMPLETE;
      }
      return -2;
    }
    case DLJOB_COMPLETE:
      if (job->file != PORT_INVALID_FILE) {
        const PortFile file = job->file;
        // Cleared before the close so that CloseFile cannot close the handle a second time.
        // CloseFile then does nothing for this job, which is why the failure branch deletes the
        // file itself.
        job->file = PORT_INVALID_FILE;
        if (!Port_FileClose(file)) {
          // The last bytes may not have reached the disk.
          job->error = DLJOB_FILE;
          job->state = DLJOB_FAILED;
          Port_FileDelete(job->path);
          return -2;
        }
      }
      job->state = DLJOB_DONE;
      return -2;
    case DLJOB_DONE:
    case DLJOB_ENDED:
      return 0;
    case DLJOB_FAILED:
    case DLJOB_CANCELLED:
      CloseFile(job);
      job->state = DLJOB_ENDED;
      return -2;
    default:
      return -1;
  }
}

// A job that is COMPLETE but not yet closed can still be stopped, and its file is then deleted.
// From DONE on the call has no effect, and a job that already failed keeps its first error.
void CDownloadJob::Stop(CDownloadJob* job, int32_t error) {
  if (job == nullptr || job->state == DLJOB_DONE || job->state >= DLJOB_FAILED) return;
  if (error != DLJOB_OK)
    Fail(job, error);
  else
    job->state = DLJOB_CANCELLED;
}

int32_t CDownloadJob::WriteAll(CDownloadJob* job, int32_t n) {
  return WriteAll(job, job->buffer, n);
}

// A write may take fewer bytes than asked, so it repeats from where the last one ended. A result
// of 0 counts as failure, as the loop would otherwise never end. The state is left for the caller
// to set.
int32_t CDownloadJob::WriteAll(CDownloadJob* job, const uint8_t* bytes, int32_t n) {
  int32_t done = 0;
  while (done < n) {
    const int32_t w = Port_FileWrite(job->file, bytes + done, n - done);
    if (w <= 0) {
      job->error = DLJOB_FILE;
      return -1;
    }
    done += w;
  }
  return 0;
}

// The file goes first, while the job still holds its path and state. The load is not released,
// since the job does not own it.
void CDownloadJob::Destroy(CDownloadJob* job) {
  if (job == nullptr) return;
  CloseFile(job);
  Mem_Free(job->buffer);
  if (job->request != nullptr) {
    Http_CloseConnection(job->request);
    Http_DeleteRequest(job->request);
  }
  Mem_Free(job);
}

// A cancelled transfer ends with error 0 and so gets null: no message is shown for it.
const char16_t* Shell_DownloadErrorText(int32_t error) {
  switch (error) {
    case DLJOB_NO_MEMORY:
      return u"Insufficient memory.";
    case 2:
    case DLJOB_NETWORK:
    case 4:
      return u"Cannot read data.";
    case DLJOB_FILE:
    case 6:
      return u"Cannot save file.";
    default:
      return nullptr;
  }
}

// The order matters. The query is cut before decoding, so an encoded "%3F" stays part of the name
// and becomes "_". Folders are removed after decoding, so "a%2Fb.txt" gives "b.txt" and an encoded
// separator cannot survive in the name.
std::string Shell_DownloadFileName(const char* suggested, int32_t length, int32_t capacity) {
  if (suggested == nullptr || length <= 0 || capacity <= 1) return {};
  // The query and fragment of a URL are no part of the name.
  int32_t end = 0;
  while (end < length && suggested[end] != '?' && suggested[end] != '#') ++end;
  // Decoding never lengthens the text: decode all, then cut within the
  // buffer (its last byte is the terminator) at a whole character.
  std::string decoded(size_t(end), '\0');
  decoded.resize(size_t(Str_PercentDecode(decoded.data(), suggested, end)));
  size_t limit = size_t(capacity - 1);
  // If the first byte past the cut continues a character, the cut moves back to that character's
  // start. With capacity 5, "abc" followed by a two-byte character and "d" would be cut at 4,
  // inside the character, and becomes "abc".
  if (decoded.size() > limit) {
    while (limit > 0 && (uint8_t(decoded[limit]) & 0xC0) == 0x80) --limit;
    decoded.resize(limit);
  }
  const size_t slash = decoded.find_last_of("/\\");
  std::string name = slash == std::string::npos ? decoded : decoded.substr(slash + 1);
  for (char& c : name) {
    // Unsigned, because bytes of UTF-8 characters can be negative as char and would pass for
    // control bytes.
    const auto u = uint8_t(c);
    if (u < 0x20 || u == 0x7F || std::strchr(":*?\"<>|", c) != nullptr) c = '_';
  }
  if (name == "." || name == "..") return {};
  return name;
}

// For "report.pdf" it tries "_report.pdf", then "_report~1.pdf" up to "_report~999.pdf". Just the
// last dot starts the extension, so "a.tar.gz" becomes "_a.tar~1.gz". It picks a name without
// creating or moving anything.
std::u16string Shell_MovedAsideName(const std::u16string& folder, const std::u16string& name,
                                    int (*exists)(const std::u16string& path)) {
  const std::u16string plain = folder + u"\\_" + name;
  if (!exists(plain)) return plain;
  const size_t dot = name.rfind(u'.');
  const std::u16string stem = dot == std::u16string::npos ? name : name.substr(0, dot);
  const std::u16string extension = dot == std::u16string::npos ? u"" : name.substr(dot);
  for (int i = 1; i < 1000; ++i) {
    std::u16string candidate =
        folder + u"\\_" + stem + u"~" + Dev_Utf8ToUtf16(std::to_string(i)) + extension;
    if (!exists(candidate)) return candidate;
  }
  return {};
}

int64_t Shell_FreeBytesAt(const std::u16string& path) {
  // A storage card counts its own free bytes; everything else lies in the
  // object store.
  size_t start = 0;
  while (start < path.size() && path[start] == u'\\') ++start;
  const size_t end = path.find(u'\\', start);
  // The first folder of the path decides: "\Storage Card\Music" is asked about as "\Storage Card".
  // A path without a folder leaves just "\", which goes to the object store.
  const std::u16string root =
      u"\\" + path.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  const uint32_t attributes = root.size() > 1 ? GetFileAttributesW(root.c_str()) : 0;
  const uint32_t card = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  uint64_t free_bytes = 0;
  // On Windows CE a directory that is also marked temporary is a storage card. The invalid value
  // has all bits set and would match the mask, so it is ruled out first.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & card) == card) {
    if (!GetDiskFreeSpaceExW(root.c_str(), &free_bytes, nullptr, nullptr)) return -1;
  } else {
    DevStoreInformation store = {};
    if (!GetStoreInformation(&store)) return -1;
    free_bytes = store.free_size;
  }
  // Capped so that a huge figure cannot turn negative and be read as unknown.
  return int64_t(std::min<uint64_t>(free_bytes, uint64_t(std::numeric_limits<int64_t>::max())));
}

std::string Shell_EnginePath(const std::u16string& device_path) {
  std::string path = Dev_Utf16ToUtf8(device_path);
  // Replacing bytes after the conversion is sound: in UTF-8 a backslash byte never occurs inside a
  // longer character.
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The job points into path_, which is still alive here because members are destroyed after this
// body has run.
CDownloadTransfer::~CDownloadTransfer() {
  CDownloadJob::Destroy(job_);
}

int CDownloadTransfer::Start(HttpLibrary* library, const std::u16string& target,
                             const std::u16string& aside, const DownloadRequest& request,
                             uint32_t now) {
  target_ = target;
  aside_ = aside;
  // Kept as a member since the job holds a pointer into it; it must not change while the job
  // exists.
  path_ = Shell_EnginePath(target);
  job_ = CDownloadJob::Create(library, path_.c_str(), request, &error_);
  if (job_ == nullptr) {
    Finish();
    return 0;
  }
  running_ = 1;
  last_progress_ = now;
  return 1;
}

void CDownloadTransfer::Finish() {
  // A failed or cancelled transfer gives the user's old file back.
  if ((cancelled_ || error_ != 0) && !aside_.empty())
    MoveFileExW(aside_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
  else if (!aside_.empty())
    DeleteFileW(aside_.c_str());
  // Emptied so that a second call neither moves nor deletes anything.
  aside_.clear();
}

int32_t CDownloadTransfer::Tick(uint32_t now, int (*ask_cancel)(void*), void* context) {
  // Once the transfer has ended, further ticks repeat its result.
  if (job_ == nullptr) return error_ == 0 && !cancelled_ ? 1 : 0;
  progressed_ = 0;
  if (CDownloadJob::Step(job_) == -2) {
    // DONE counts as progress even without new bytes, so the final length and type are picked up
    // for an empty body too.
    if (job_->received == received_ && job_->state != DLJOB_DONE) {
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFF000 to 0x00006530
      // is 0x7530, or 30000 ms, and the stall is reported.
      if (running_ && now - last_progress_ >= kStallMs) {
        CDownloadJob::Stop(job_, DLJOB_NETWORK);
        running_ = 0;
      }
    } else {
      received_ = job_->received;
      total_ = job_->total;
      content_type_ = job_->content_type;
      progressed_ = 1;
      last_progress_ = now;
      // Without a length nothing was checked before: check as it grows.
      if (total_ < 0) {
        const size_t slash = target_.rfind(u'\\');
        const int64_t room =
            Shell_FreeBytesAt(slash == std::u16string::npos ? target_ : target_.substr(0, slash));
        // 8191 free bytes stop the transfer and 8192 let it go on. An unknown figure (-1) does not
        // stop it.
        if (room >= 0 && room < CDownloadJob::kBufferSize) {
          CDownloadJob::Stop(job_, DLJOB_FILE);
          running_ = 0;
        }
      }
    }
    if (cancel_requested_ && running_) {
      if (ask_cancel != nullptr && ask_cancel(context)) {
        CDownloadJob::Stop(job_, DLJOB_OK);
        cancelled_ = 1;
        running_ = 0;
      }
      // Cleared whatever the answer, so a refused cancel is not asked about again until the user
      // requests it anew.
      cancel_requested_ = 0;
    }
    return -2;
  }
  received_ = job_->received;
  total_ = job_->total;
  content_type_ = job_->content_type;
  // A cancel is not an error, so error() stays 0 and cancelled() tells the two apart.
  error_ = cancelled_ ? 0 : job_->error;
  CDownloadJob::Destroy(job_);
  job_ = nullptr;
  Finish();
  return error_ == 0 && !cancelled_ ? 1 : 0;
}
