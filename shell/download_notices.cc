// The manager road of downloads: the host's answers and the records.
#include "shell/download_notices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "base/mem.h"
#include "base/num_format.h"
#include "device/files.h"
#include "device/ui/ui.h"
#include "engine/content_dispatch.h"
#include "engine/download_events.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/post_body.h"
#include "shell/dialogs/download_dialogs.h"
#include "shell/dialogs/download_job.h"
#include "shell/dialogs/external_apps.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/option_dialogs.h"
#include "shell/preferences.h"

namespace {

constexpr int32_t kZipType = 65;   // application/zip
constexpr int32_t kGzipType = 63;  // application/x-gzip
constexpr char16_t kDownloadCaption[] = u"Download";
constexpr char16_t kDownloadErrorCaption[] = u"Download Error";
constexpr char16_t kCompletedText[] = u"Download completed.";
constexpr char16_t kCannotSaveText[] = u"Cannot save file.";
constexpr char16_t kFailedText[] = u"ダウンロードに失敗しました。";

std::vector<DownloadRecord>* Records(CBrowserCore* core) {
  return core != nullptr ? &core->m_downloadRecords : nullptr;
}

// The pointer goes into the vector, so it is good only until a record is added or erased. Look the
// job up again after any call that may do either.
DownloadRecord* FindRecord(CBrowserCore* core, CellRef job) {
  if (std::vector<DownloadRecord>* records = Records(core)) {
    for (DownloadRecord& r : *records)
      if (r.job == job) return &r;
  }
  return nullptr;
}

HWND Owner(CBrowserCore* core) {
  CMainFrame* frame = core != nullptr ? core->GetMainFrame() : nullptr;
  return frame != nullptr ? frame->m_hWnd : nullptr;
}

// Only text is folded to lower case, so prefix must be given in lower case. A text shorter than
// the prefix fails at its ending NUL, before anything past it is read.
bool HasPrefix(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  }
  return true;
}

// Only the web and local files are fetched; a page from the web never
// names a local file.
bool SchemeAllowed(DownloadManager* m, CellRef job) {
  const char* url = Str_AtomText(Dl_GetJobUrl(m, job));
  if (HasPrefix(url, "http:") || HasPrefix(url, "https:")) return true;
  if (!HasPrefix(url, "file:")) return false;
  const char* referer = Str_AtomText(Dl_GetJobReferer(m, job));
  // A file: URL passes when its referer is empty or is itself not a web address.
  return !HasPrefix(referer, "http:") && !HasPrefix(referer, "https:");
}

// The jobs whose start asked the main frame for the download animation;
// each ends its request once, whichever way it ends.
std::set<CellRef>& AnimatedJobs() {
  // One set for the whole program, matching the single main frame that Shell_GetMainFrame returns;
  // it is not kept per core.
  static std::set<CellRef> jobs;
  return jobs;
}

void StartAnimation(CellRef job) {
  // A job can get here twice, once on its start event and again on its first type event. Only the
  // first insert reaches the frame, so starts and stops stay paired.
  if (!AnimatedJobs().insert(job).second) return;
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->StartDownloadAnimation();
}

void StopAnimation(CellRef job) {
  if (AnimatedJobs().erase(job) == 0) return;
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->StopDownloadAnimation();
}

// A job that will not be saved: cancelled, finished, and its animation
// request ended.
void Stop(DownloadManager* m, CellRef job) {
  Dl_CancelJob(m, job);
  Dl_FinishJob(m, job);
  StopAnimation(job);
}

// 2003: where the file goes, asked once per job.
void AskTarget(CBrowserCore* core, DownloadManager* m, CellRef job) {
  // Either sign means the question has been settled. The record covers the job whose temporary
  // file could not be set up, which has no path to show for it.
  if (Dl_GetJobFilePath(m, job) != nullptr || FindRecord(core, job) != nullptr) return;
  LoadRef* ref = Dl_GetJobLoad(m, job);
  if (ref == nullptr) return;
  LoadHandleRecord view;
  StrBuf suggested = nullptr;
  if (Load_GetSaveFileName(Load_ViewRef(ref, &view), &suggested) != 0 || suggested == nullptr)
    return;
  // Copies the name out of the buffer, which is freed two statements later.
  const std::string name =
      Shell_DownloadFileName(static_cast<const char*>(*suggested), Str_BufLength(suggested));
  Mem_FreeBuffer(suggested);
  auto* e = static_cast<EngineInstance*>(m->engine);
  const char* type = Mime_GetTypeName(&e->content_types, Dl_GetJobType(m, job));
  const int32_t expected = Dl_GetJobLength(m, job);
  CString target, aside;
  intptr_t result;
  CString folder, file_name;
  {
    // The inner block destroys the dialog before the job goes on, so folder and file name are
    // copied out while it still exists. target and aside are filled through the pointers handed to
    // it.
    core->BeginModal(1);
    CDownloadSaveDialog dialog(CString(Dev_Utf8ToUtf16(name)), &target, &aside,
                               CString(Dev_Utf8ToUtf16(type != nullptr ? type : "")), expected);
    result = dialog.DoModal();
    folder = dialog.m_folder;
    file_name = dialog.m_fileName;
    core->EndModal();
  }
  // Other events can run while the dialog is up, and the job may have ended in the meantime; its
  // handle is checked before it is used again.
  if (!Dl_IsJob(m, job)) return;
  if (result != IDOK) {
    Stop(m, job);
    return;
  }
  DownloadRecord r;
  r.kind = 1;
  r.job = job;
  r.folder = folder.GetString();
  r.file_name = file_name.GetString();
  r.target = target.GetString();
  r.kept_aside = aside.GetString();
  // The extension is what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot,
  // or ending in one, gives an empty string.
  const size_t dot = r.file_name.rfind(u'.');
  r.extension = dot == std::u16string::npos ? u"" : r.file_name.substr(dot + 1);
  r.expected = expected;
  // Bytes kept arriving while the user was choosing; this notes how many were already there.
  r.received_at_start = Dl_GetJobBytes(m, job);
  r.created = int64_t(std::time(nullptr));
  // This record is not in the list yet, so it does not count itself. With one running download of
  // "a.zip" to the same folder, same is 1 and the target becomes "a~1.zip"; with none, the target
  // stays as chosen.
  if (const int32_t same = Shell_CountSameDownloads(core->m_downloadRecords, r.file_name, r.folder))
    r.target = Shell_NumberDownloadPath(r.target, same);
  r.temp = Shell_DownloadTempPath(r.folder, uint32_t(r.created));
  // Dl_SetJobFilePath returns 0 on success. Data goes to the temporary file, and the target name
  // is taken only when the record is finished.
  if (!r.temp.empty() && Dl_SetJobFilePath(m, job, Shell_EnginePath(r.temp).c_str()) == 0) {
    r.file = 1;
  } else {
    // Shell_DownloadTempPath has already created the file, so it must be deleted if the job will
    // not take it. Clearing temp keeps the later clean-up from touching that name again.
    if (!r.temp.empty()) DeleteFileW(r.temp.c_str());
    r.temp.clear();
    Stop(m, job);
  }
  core->m_downloadRecords.push_back(r);
}

// 2004 and the end of 2005: every byte waiting goes to the file; a failed
// write ends the job.
bool WriteAll(CBrowserCore* core, DownloadManager* m, CellRef job) {
  // Until the user has chosen a target there is no file; the bytes stay waiting in the job, and
  // that is not an error.
  if (Dl_GetJobFilePath(m, job) == nullptr) return true;
  const int32_t written = Dl_WriteJobData(m, job, 0x7FFFFFFF);
  DownloadRecord* r = FindRecord(core, job);
  // The order matters: once the state is failed, the next line no longer matches, so a write error
  // wins over a stop that was requested at the same time.
  if (written == -1 && r != nullptr) r->state = kDownloadFailed;
  if (r != nullptr && r->state == kDownloadStopRequested) r->state = kDownloadStopped;
  // A job without a record goes on as long as its writes succeed.
  if (written != -1 && (r == nullptr || r->state == kDownloadRunning)) return true;
  StopAnimation(job);
  Dl_FinishJob(m, job);
  // A stop the user asked for ends quietly; only a failed write brings up the box. It comes last
  // because it waits for the user, and the job is already finished by then.
  if (written == -1)
    Shell_MessageBox(Owner(core), kCannotSaveText, kDownloadErrorCaption, MB_ICONHAND);
  return false;
}

void Finished(CBrowserCore* core, DownloadManager* m, CellRef job) {
  StopAnimation(job);
  // With no file path there is nothing on disk to complete, so the job is finished without a
  // message.
  if (Dl_GetJobFilePath(m, job) == nullptr) {
    Dl_FinishJob(m, job);
    return;
  }
  const uint32_t flags = Dl_GetJobFlags(m, job);
  // Both flags are tested: a job that is neither failed nor complete was cut short, and counts as
  // a failure.
  bool ok = !(flags & DL_FLAG_FAILED) && (flags & DL_FLAG_COMPLETE);
  DownloadRecord* r = FindRecord(core, job);
  if (r != nullptr && r->state != kDownloadRunning) return;  // told already
  // Flushes the last bytes before success is declared. When it returns false it has already
  // finished the job and shown its own message.
  if (ok && !WriteAll(core, m, job)) return;
  Dl_FinishJob(m, job);
  // Looked up afresh, because the earlier pointer would dangle if the list changed during the
  // calls above. A state other than running is left alone.
  if (r = FindRecord(core, job); r != nullptr && r->state == kDownloadRunning)
    r->state = ok ? kDownloadCompleted : kDownloadFailed;
  // The file takes its name (or goes) before the user is told: the box
  // waits for him, and until then the card would show the temporary name.
  core->ServiceDownloads();
  if (ok)
    Shell_MessageBox(Owner(core), kCompletedText, kDownloadCaption, 0);
  else
    Shell_MessageBox(Owner(core), kFailedText, kDownloadErrorCaption, MB_ICONHAND);
}

}  // namespace

int Shell_InitDownloadManager(DownloadManager* m, EngineInstance* e) {
  if (!Dl_InitManager(m, e)) return 0;
  struct {
    int32_t handler, type;
    const char* extensions;
  } const rules[] = {{DL_RULE_EXPLICIT, DL_ANY_TYPE, ""},
                     {DL_RULE_TAKE_OVER, kZipType, "zip"},
                     {DL_RULE_TAKE_OVER, kGzipType, "gz gzip tgz ipk"}};
  // The first rule serves downloads asked for by hand, as in Shell_SaveLinkTarget; the other two
  // take over loads by type and therefore also need a type handler.
  for (const auto& r : rules) {
    DownloadRule rule;
    Dl_InitHandlerRecord(&rule, r.handler, r.type, r.extensions);
    const CellRef id = Dl_AddRule(m, &rule);
    // Released before the result is tested, so that the failure path below does not leak it.
    Dl_FiniHandlerRecord(&rule);
    // One failed rule closes the whole manager: the caller gets either all the rules or no
    // manager.
    if (id == 0 || (r.handler == DL_RULE_TAKE_OVER && !Dl_RegisterTypeHandler(m, id))) {
      Dl_CloseManager(m);
      return 0;
    }
  }
  return 1;
}

// Counts running downloads only, with name and folder compared exactly, including case.
int32_t Shell_CountSameDownloads(const std::vector<DownloadRecord>& records,
                                 const std::u16string& file_name, const std::u16string& folder) {
  int32_t n = 0;
  for (const DownloadRecord& r : records)
    n += r.state == kDownloadRunning && r.file_name == file_name && r.folder == folder;
  return n;
}

std::u16string Shell_NumberDownloadPath(const std::u16string& target, int32_t count) {
  const std::u16string number = u"~" + Dev_Utf8ToUtf16(std::to_string(count));
  const size_t slash = target.rfind(u'\\');
  const size_t dot = target.rfind(u'.');
  // A dot before the last backslash belongs to a folder: "\a.b\file" with count 1 becomes
  // "\a.b\file~1". Otherwise the number goes before the last extension, so "\d\x.tar.gz" with
  // count 2 becomes "\d\x.tar~2.gz".
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    return target + number;
  return target.substr(0, dot) + number + target.substr(dot);
}

std::u16string Shell_DownloadTempPath(const std::u16string& folder, uint32_t seconds) {
  // For 255 seconds the first name tried is "ffd", then "ff~1d", "ff~2d" and so on. After 1000
  // failed tries, for instance when the folder does not exist, the result is empty.
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    if (i == 0)
      std::snprintf(name, sizeof name, "%xd", unsigned(seconds));
    else
      std::snprintf(name, sizeof name, "%x~%dd", unsigned(seconds), i);
    std::u16string path = folder + u"\\" + Dev_Utf8ToUtf16(name);
    // CREATE_NEW fails on an existing file, so looking for a free name and reserving it are one
    // step. The empty file is left behind on purpose and belongs to the caller.
    DevHandle h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
  }
  return u"";
}

void Shell_HandleDownloadNotice(CBrowserCore* core, EngineMessage* message, MessageAnswer* answer) {
  DownloadManager* m = Dl_NoticeManager(message);
  const CellRef job = Dl_NoticeJob(message);
  if (core == nullptr || m == nullptr || job == 0) return;
  switch (message->type) {
    case DL_EVENT_START:
      // 1 lets the job start and 0 refuses it. This is the only event here that writes an answer,
      // and the animation starts only for a job that was let through.
      answer->words[0] = SchemeAllowed(m, job) ? 1 : 0;
      if (answer->words[0] == 1) StartAnimation(job);
      break;
    case DL_EVENT_TYPE:
      // A load the manager took over never asked to start: its first type
      // asks for the animation instead.
      if (Dl_GetJobFilePath(m, job) == nullptr && FindRecord(core, job) == nullptr)
        StartAnimation(job);
      // Runs after the animation request, so a cancelled dialog can end that request through Stop.
      AskTarget(core, m, job);
      break;
    case DL_EVENT_DATA:
      WriteAll(core, m, job);
      break;
    case DL_EVENT_DONE:
      Finished(core, m, job);
      break;
    default:
      break;
  }
}

// Settles the files of one job by its recorded state, then drops the record. A job without a
// record is ignored.
void Shell_FinishDownload(void* context, DownloadManager*, CellRef job) {
  auto* core = static_cast<CBrowserCore*>(context);
  std::vector<DownloadRecord>* records = Records(core);
  if (records == nullptr) return;
  for (size_t i = 0; i < records->size(); ++i) {
    DownloadRecord& r = (*records)[i];
    if (r.job != job) continue;
    // On success the file kept aside is deleted and the temporary one moves to the target name. In
    // any other state, even running, the temporary file goes and the one kept aside gets the
    // target name.
    if (r.state == kDownloadCompleted) {
      if (!r.kept_aside.empty()) DeleteFileW(r.kept_aside.c_str());
      if (!r.temp.empty()) MoveFileW(r.temp.c_str(), r.target.c_str());
    } else {
      if (!r.temp.empty()) DeleteFileW(r.temp.c_str());
      if (!r.kept_aside.empty()) MoveFileW(r.kept_aside.c_str(), r.target.c_str());
    }
    // Erasing invalidates r and shifts the later records down, so the function leaves right away
    // instead of continuing the loop.
    records->erase(records->begin() + ptrdiff_t(i));
    return;
  }
}

// ---- Content handed to the host (message type 17) ----

namespace {

constexpr char16_t kBrowserErrorCaption[] = u"Browser Error";
constexpr char16_t kNoMemoryText[] = u"Insufficient memory.";
constexpr char16_t kExecutionErrorCaption[] = u"Execution Error";
constexpr char16_t kCannotReadFileText[] = u"Cannot read this file.";
constexpr char16_t kCannotExecuteText[] = u"Cannot execute the application.";
constexpr char16_t kStartAppText[] = u"To open this file, tap [OK].";
constexpr int32_t kPathBytes = 260;

// The number is cleared even when the engine is gone. With nothing pending the call has no effect,
// so callers need not check first.
void ReleasePending(CBrowserCore* core) {
  if (core->m_pendingDownload != 0 && core->GetEngineInstance() != nullptr)
    Frm_DownloadRelease(&core->GetEngineInstance()->downloads, core->m_pendingDownload);
  core->m_pendingDownload = 0;
}

std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// A name ending in "pfx" or "p12", in any case.
bool IsCertificateBundleName(const std::u16string& name) {
  if (name.size() < 3) return false;
  std::string tail;
  // Characters outside ASCII become "?", which matches neither ending and keeps tolower within its
  // valid range.
  for (size_t i = name.size() - 3; i < name.size(); ++i)
    tail += char(name[i] < 0x80 ? std::tolower(int(name[i])) : '?');
  return tail == "pfx" || tail == "p12";
}

// Opens the file with its program, after the question when `ask`.
void StartFile(CBrowserCore* core, const std::u16string& path, const std::u16string& program,
               bool ask) {
  if (ask) {
    core->BeginModal(1);
    CStartAppDialog dialog(kStartAppText, program.c_str(), FileNameOf(path).c_str());
    const intptr_t result = dialog.DoModal();
    core->EndModal();
    // Read before the result is tested: ticking the box counts even when the user then cancels.
    if (dialog.m_dontShow) core->m_askBeforeLaunching = 0;
    if (result != IDOK) return;
  }
  if (!Shell_OpenWithShell(path))
    Shell_MessageBox(Owner(core), kCannotExecuteText, kExecutionErrorCaption, MB_ICONHAND);
}

}  // namespace

void Shell_DropCutUtf8Tail(std::string* text) {
  // The last character's lead byte and the length it announces.
  size_t lead = text->size();
  // Steps back over continuation bytes, four at most, and leaves lead one past the index of the
  // byte that should start the character.
  while (lead > 0 && text->size() - lead < 4 &&
         (static_cast<unsigned char>((*text)[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead == 0) return;
  const auto first = static_cast<unsigned char>((*text)[lead - 1]);
  if (first < 0xC0) return;  // ASCII, or stray continuation bytes left as they are
  const size_t want = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  // For "a" followed by E6 97, lead ends at 2 and the byte E6 announces three bytes. Only two are
  // there, so the text is cut to "a". A complete character is kept.
  if (text->size() - (lead - 1) < want) text->resize(lead - 1);
}

namespace {

// A local file handed over: opened with the program registered for it.
void OpenLocalFile(CBrowserCore* core, const char* url, int32_t length) {
  char decoded[kPathBytes];
  // Decoded within the buffer: a longer name is cut at a whole character.
  std::string text(url, size_t(length));
  // The limit is one less than the buffer, 259 bytes. A negative result is turned into an empty
  // path on the next line.
  const int32_t n = Str_PercentDecode(decoded, text.c_str(), std::min(length, kPathBytes - 1));
  std::string path(decoded, size_t(std::max(0, n)));
  Shell_DropCutUtf8Tail(&path);
  path.erase(0, 7);  // "file://"
  std::u16string device = Dev_Utf8ToUtf16(path);
  for (char16_t& c : device)
    if (c == u'/') c = u'\\';
  std::u16string program;
  if (!Shell_FindExternalApplication(core->m_ownExtensions, FileNameOf(device),
                                     Shell_GetEnableExtApp(), Shell_GetRegisteredExtAssocs().Str(),
                                     &program)) {
    Shell_MessageBox(Owner(core), kCannotReadFileText, kExecutionErrorCaption, MB_ICONHAND);
    return;
  }
  // Asks only if the preference is on and the user has not ticked the dialog's box on this core.
  StartFile(core, device, program, Shell_GetConfirmAtLaunch() && core->m_askBeforeLaunching);
}

}  // namespace

void Shell_TakeHandedContent(CBrowserCore* core, CellRef entry) {
  EngineInstance* e = core != nullptr ? core->GetEngineInstance() : nullptr;
  if (e == nullptr || entry == 0) return;
  // Only one entry is pending at a time, so the earlier one is given back before the new one takes
  // its place. From here on, each early exit must release the new entry.
  ReleasePending(core);
  core->m_pendingDownload = entry;
  LoadRef* ref = Frm_DownloadGetItem(&e->downloads, entry);
  if (ref == nullptr || ref->job == nullptr || ref->job->url == nullptr) {
    ReleasePending(core);
    return;
  }
  const char* url = Str_AtomText(ref->job->url);
  const int32_t length = Str_AtomLength(ref->job->url);
  if (std::strncmp(url, "file://", 7) == 0) {
    // A page from the web never opens a local file.
    const StrAtom referer = ref->referer != nullptr ? ref->referer : ref->job->referer;
    const char* from = Str_AtomText(referer);
    const bool from_web = HasPrefix(from, "http:") || HasPrefix(from, "https:");
    // The URL text belongs to the load behind the entry, so it is copied before the release and
    // only the copy is used afterwards.
    const std::string copy(url, size_t(length));
    ReleasePending(core);
    if (!from_web) OpenLocalFile(core, copy.c_str(), int32_t(copy.size()));
    return;
  }
  // No target of an earlier download may outlive it: a pending entry
  // saves into whatever path is held.
  core->m_downloadTarget.Empty();
  core->m_downloadAside.Empty();
  LoadHandleRecord view;
  StrBuf suggested = nullptr;
  if (Load_GetSaveFileName(Load_ViewRef(ref, &view), &suggested) != 0 || suggested == nullptr) {
    // Nothing to offer the save dialog: the entry goes to the default
    // handling and is not kept pending.
    ReleasePending(core);
    return;
  }
  const std::string name =
      Shell_DownloadFileName(static_cast<const char*>(*suggested), Str_BufLength(suggested));
  Mem_FreeBuffer(suggested);
  const char* type = Mime_GetTypeName(&e->content_types, Load_GetRefContentType(ref));
  const ResponseInfo* response = ref->job->response;
  // Without a response the length is unknown and given as -1.
  core->m_downloadExpected = response != nullptr ? response->total_length : -1;
  core->BeginModal(1);
  intptr_t result;
  {
    // The dialog writes the chosen paths straight into the core, where Shell_OpenDownloadedFile
    // picks them up later.
    CDownloadSaveDialog dialog(
        Dev_Utf8ToUtf16(name).c_str(), &core->m_downloadTarget, &core->m_downloadAside,
        Dev_Utf8ToUtf16(type != nullptr ? type : "").c_str(), core->m_downloadExpected);
    result = dialog.DoModal();
  }
  core->EndModal();
  if (result == IDOK) return;  // the next service runs the transfer
  ReleasePending(core);
  // Cancelling is silent; a result that is neither OK nor cancel means the dialog did not run
  // properly, and is reported.
  if (result != IDCANCEL)
    Shell_MessageBox(Owner(core), kNoMemoryText, kBrowserErrorCaption, MB_ICONHAND);
}

// The return value is the same on every path, so it does not tell a caller whether a file was
// saved.
int32_t Shell_OpenDownloadedFile(CBrowserCore* core) {
  EngineInstance* e = core != nullptr ? core->GetEngineInstance() : nullptr;
  if (e == nullptr || core->m_pendingDownload == 0) return 0x7FFFFFFF;
  const CellRef entry = core->m_pendingDownload;
  LoadRef* ref = Frm_DownloadGetItem(&e->downloads, entry);
  if (ref == nullptr || ref->job == nullptr) {
    ReleasePending(core);
    return 0x7FFFFFFF;
  }
  // The dialog saves what the engine's own load brings: the server is not
  // asked again (a form's data is never sent twice). The entry stays held
  // while the dialog runs, but is no longer pending: the passes that run
  // under the dialog do not take it over a second time.
  core->m_pendingDownload = 0;
  DownloadRequest request;
  request.url = ref->job->url;
  request.load = ref;
  request.loader = &e->loader_context;
  // A copy, because content handed over while the dialog is up empties the core's own target.
  const CString target = core->m_downloadTarget;
  intptr_t result;
  std::string served_type;
  core->BeginModal(1);
  {
    CDownloadProgressDialog dialog(target, core->m_downloadAside, core->m_downloadExpected,
                                   &e->http_handler.library, request);
    result = dialog.DoModal();
    served_type = dialog.Transfer().content_type();
  }
  core->EndModal();
  // The request points into the load, so the entry is released only after the dialog is destroyed.
  // It has to be done here for every result, since ReleasePending no longer knows the entry.
  Frm_DownloadRelease(&e->downloads, entry);
  if (result == -1) {
    Shell_MessageBox(Owner(core), kNoMemoryText, kBrowserErrorCaption, MB_ICONHAND);
    return 0x7FFFFFFF;
  }
  if (result != IDOK) return 0x7FFFFFFF;
  std::u16string program;
  // A registered program comes first, then the certificate import, and the plain message only when
  // neither applies.
  if (Shell_FindExternalApplication(core->m_ownExtensions, FileNameOf(target.Str()),
                                    Shell_GetEnableExtApp(), Shell_GetRegisteredExtAssocs().Str(),
                                    &program)) {
    StartFile(core, target.Str(), program,
              Shell_GetConfirmAtLaunch() && core->m_askBeforeLaunching);
    return 0x7FFFFFFF;
  }
  // A client certificate served as one goes to the import dialog, where
  // the user sees it before anything is stored.
  if (IsCertificateBundleName(FileNameOf(target.Str())) && served_type == "application/x-pkcs-12" &&
      Shell_ImportCertificateFile(target))
    return 0x7FFFFFFF;
  Shell_MessageBox(Owner(core), kCompletedText, kDownloadCaption, MB_ICONINFORMATION);
  return 0x7FFFFFFF;
}

int Shell_SaveLinkTarget(CBrowserCore* core, StrAtom url, StrAtom referer) {
  if (core == nullptr || url == nullptr || !core->m_downloadsMade) return 0;
  DownloadManager* m = &core->m_downloads;
  if (Dl_MatchRule(m, DL_RULE_EXPLICIT, DL_NO_TYPE, "", 0) == 0) return 0;
  const CellRef job = Dl_NewJob(m, url, referer);
  // Dl_QueueJob returns 0 on success, so the result is 1 only for a job that was both created and
  // queued.
  return job != 0 && Dl_QueueJob(m, job, 0) == 0 ? 1 : 0;
}

void Shell_StopAllDownloads(CBrowserCore* core) {
  if (core == nullptr || !core->m_downloadsMade) return;
  DownloadManager* m = &core->m_downloads;
  for (DownloadRecord& r : core->m_downloadRecords) {
    if (Dl_IsJob(m, r.job)) Stop(m, r.job);
    // Any state but completed makes Shell_FinishDownload delete the temporary file and put back
    // the one kept aside.
    r.state = kDownloadStopped;
  }
  core->ServiceDownloads();
  // A copy, because StopAnimation erases from the real set, which would break a loop running over
  // it.
  const std::set<CellRef> asked = AnimatedJobs();  // jobs gone without a word
  for (CellRef job : asked)
    if (!Dl_IsJob(m, job)) StopAnimation(job);
}
