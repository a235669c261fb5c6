// The engine's data files: the visited-link file.
#include "shell/data_files.h"

#include <new>

#include "device/files.h"
#include "engine/visited_store.h"
#include "shell/dialogs/common/platform.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"

namespace {

constexpr uint32_t kMostFileBytes = 64u << 20;  // larger files are not read

bool Exists(const CString& path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

HWND Owner(CBrowserCore* core) {
  CMainFrame* frame = core ? core->GetMainFrame() : nullptr;
  return frame ? frame->m_hWnd : nullptr;
}

// Creates (truncating) the file and writes the bytes: 1 all written.
bool WriteWhole(const CString& path, const uint8_t* data, int32_t length) {
  const DevHandle file = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint32_t done = 0;
  const bool ok =
      length <= 0 || (WriteFile(file, data, uint32_t(length), &done) && done == uint32_t(length));
  CloseHandle(file);
  return ok;
}

}  // namespace

int Shell_ReadVisitedFile(CBrowserCore*, std::vector<uint8_t>* out) {
  out->clear();
  const CString path = Shell_GetInstallDir() + kShellVisitedFile;
  const DevHandle file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint32_t high = 0;
  const uint32_t size = GetFileSize(file, &high);
  bool ok = high == 0 && size > 0 && size <= kMostFileBytes;
  if (ok) {
    out->resize(size);
    uint32_t done = 0;
    ok = ReadFile(file, out->data(), size, &done) && done == size;
  }
  CloseHandle(file);
  if (!ok) out->clear();
  return ok ? 1 : 0;
}

int Shell_WriteVisitedFile(CBrowserCore* core, const uint8_t* data, int32_t length) {
  const CString folder = Shell_GetInstallDir();
  const CString main = folder + kShellVisitedFile;
  const CString backup = folder + kShellVisitedBackup;
  if (Exists(main)) {
    if (Exists(backup)) DeleteFileW(backup);
    MoveFileW(main, backup);
  }
  const bool ok = WriteWhole(main, data, length);
  if (!ok) Shell_MessageBox(Owner(core), kShellCannotSaveFileText, kShellFileWriteErrorCaption,
                            MB_ICONHAND);
  if (Exists(backup)) {
    if (ok) {
      DeleteFileW(backup);
    } else {
      // The previous file comes back, also when the new one was never made.
      DeleteFileW(main);
      MoveFileW(backup, main);
    }
  }
  return ok ? 1 : 0;
}

int Shell_LoadVisitedLinks(CBrowserCore* core) {
  EngineInstance* engine = core && core->m_engineMade ? core->m_engine : nullptr;
  if (!engine) return 0;
  std::vector<uint8_t> bytes;
  if (!Shell_ReadVisitedFile(core, &bytes)) return 0;
  return Eng_LoadVisited(engine, bytes.data(), int32_t(bytes.size())) > 0 ? 1 : 0;
}

int Shell_SaveVisitedLinks(CBrowserCore* core) {
  EngineInstance* engine = core && core->m_engineMade ? core->m_engine : nullptr;
  if (!engine) return 0;
  const int32_t size = Eng_SaveVisited(engine, nullptr, 0);
  if (size <= 0) return 0;
  uint8_t* block = new (std::nothrow) uint8_t[size_t(size)];
  if (!block) return 0;
  const int32_t written = Eng_SaveVisited(engine, block, size);
  const int ok = written == size && Shell_WriteVisitedFile(core, block, written);
  delete[] block;
  return ok;
}
