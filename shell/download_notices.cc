// The manager road of downloads: the host's answers and the records.
#include "shell/download_notices.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "base/mem.h"
#include "device/files.h"
#include "device/ui/ui.h"
#include "engine/download_events.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "net/mime.h"
#include "shell/dialogs/download_dialogs.h"
#include "shell/dialogs/download_job.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"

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
  return !HasPrefix(referer, "http:") && !HasPrefix(referer, "https:");
}

void Stop(DownloadManager* m, CellRef job) {
  Dl_CancelJob(m, job);
  Dl_FinishJob(m, job);
}

// 2003: where the file goes, asked once per job.
void AskTarget(CBrowserCore* core, DownloadManager* m, CellRef job) {
  if (Dl_GetJobFilePath(m, job) != nullptr || FindRecord(core, job) != nullptr) return;
  LoadRef* ref = Dl_GetJobLoad(m, job);
  if (ref == nullptr) return;
  LoadHandleRecord view;
  StrBuf suggested = nullptr;
  if (Load_GetSaveFileName(Load_ViewRef(ref, &view), &suggested) != 0 || suggested == nullptr)
    return;
  const std::string name = Shell_DownloadFileName(static_cast<const char*>(*suggested),
                                                  Str_BufLength(suggested));
  Mem_FreeBuffer(suggested);
  auto* e = static_cast<EngineInstance*>(m->engine);
  const char* type = Mime_GetTypeName(&e->content_types, Dl_GetJobType(m, job));
  const int32_t expected = Dl_GetJobLength(m, job);
  CString target, aside;
  intptr_t result;
  CString folder, file_name;
  {
    core->BeginModal(1);
    CDownloadSaveDialog dialog(CString(Dev_Utf8ToUtf16(name)), &target, &aside,
                               CString(Dev_Utf8ToUtf16(type != nullptr ? type : "")), expected);
    result = dialog.DoModal();
    folder = dialog.m_folder;
    file_name = dialog.m_fileName;
    core->EndModal();
  }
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
  const size_t dot = r.file_name.rfind(u'.');
  r.extension = dot == std::u16string::npos ? u"" : r.file_name.substr(dot + 1);
  r.expected = expected;
  r.received_at_start = Dl_GetJobBytes(m, job);
  r.created = int64_t(std::time(nullptr));
  if (const int32_t same = Shell_CountSameDownloads(core->m_downloadRecords, r.file_name, r.folder))
    r.target = Shell_NumberDownloadPath(r.target, same);
  r.temp = Shell_DownloadTempPath(r.folder, uint32_t(r.created));
  if (!r.temp.empty() && Dl_SetJobFilePath(m, job, Shell_EnginePath(r.temp).c_str()) == 0) {
    r.file = 1;
  } else {
    if (!r.temp.empty()) DeleteFileW(r.temp.c_str());
    r.temp.clear();
    Stop(m, job);
  }
  core->m_downloadRecords.push_back(r);
}

// 2004 and the end of 2005: every byte waiting goes to the file; a failed
// write ends the job.
bool WriteAll(CBrowserCore* core, DownloadManager* m, CellRef job) {
  if (Dl_GetJobFilePath(m, job) == nullptr) return true;
  const int32_t written = Dl_WriteJobData(m, job, 0x7FFFFFFF);
  DownloadRecord* r = FindRecord(core, job);
  if (written == -1 && r != nullptr) r->state = kDownloadFailed;
  if (r != nullptr && r->state == kDownloadStopRequested) r->state = kDownloadStopped;
  if (written != -1 && (r == nullptr || r->state == kDownloadRunning)) return true;
  Dl_FinishJob(m, job);
  if (written == -1) Shell_MessageBox(Owner(core), kCannotSaveText, kDownloadErrorCaption, MB_ICONHAND);
  return false;
}

void Finished(CBrowserCore* core, DownloadManager* m, CellRef job) {
  if (Dl_GetJobFilePath(m, job) == nullptr) {
    Dl_FinishJob(m, job);
    return;
  }
  const uint32_t flags = Dl_GetJobFlags(m, job);
  bool ok = !(flags & DL_FLAG_FAILED) && (flags & DL_FLAG_COMPLETE);
  DownloadRecord* r = FindRecord(core, job);
  if (r != nullptr && r->state != kDownloadRunning) return;  // told already
  if (ok && !WriteAll(core, m, job)) return;
  Dl_FinishJob(m, job);
  if (r = FindRecord(core, job); r != nullptr && r->state == kDownloadRunning)
    r->state = ok ? kDownloadCompleted : kDownloadFailed;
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
  for (const auto& r : rules) {
    DownloadRule rule;
    Dl_InitHandlerRecord(&rule, r.handler, r.type, r.extensions);
    const CellRef id = Dl_AddRule(m, &rule);
    Dl_FiniHandlerRecord(&rule);
    if (id == 0 || (r.handler == DL_RULE_TAKE_OVER && !Dl_RegisterTypeHandler(m, id))) {
      Dl_CloseManager(m);
      return 0;
    }
  }
  return 1;
}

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
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    return target + number;
  return target.substr(0, dot) + number + target.substr(dot);
}

std::u16string Shell_DownloadTempPath(const std::u16string& folder, uint32_t seconds) {
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    if (i == 0)
      std::snprintf(name, sizeof name, "%xd", unsigned(seconds));
    else
      std::snprintf(name, sizeof name, "%x~%dd", unsigned(seconds), i);
    std::u16string path = folder + u"\\" + Dev_Utf8ToUtf16(name);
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
      answer->words[0] = SchemeAllowed(m, job) ? 1 : 0;
      break;
    case DL_EVENT_TYPE:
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

void Shell_FinishDownload(void* context, DownloadManager*, CellRef job) {
  auto* core = static_cast<CBrowserCore*>(context);
  std::vector<DownloadRecord>* records = Records(core);
  if (records == nullptr) return;
  for (size_t i = 0; i < records->size(); ++i) {
    DownloadRecord& r = (*records)[i];
    if (r.job != job) continue;
    if (r.state == kDownloadCompleted) {
      if (!r.kept_aside.empty()) DeleteFileW(r.kept_aside.c_str());
      if (!r.temp.empty()) MoveFileW(r.temp.c_str(), r.target.c_str());
    } else {
      if (!r.temp.empty()) DeleteFileW(r.temp.c_str());
      if (!r.kept_aside.empty()) MoveFileW(r.kept_aside.c_str(), r.target.c_str());
    }
    records->erase(records->begin() + ptrdiff_t(i));
    return;
  }
}
