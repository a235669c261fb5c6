/*
 * Holds the embedded start pages and writes those a folder lacks, creating the folder first and
 * leaving existing files untouched.
 */
#include "shell/start_pages.h"

#include "device/files.h"

namespace {

#include "shell/start_pages.inc"

const ShellStartPage kPages[] = {
    {u"top.html", kTopHtml, sizeof kTopHtml},
    {u"top_VGA.html", kTopVgaHtml, sizeof kTopVgaHtml},
};

bool Exists(const CString& path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Makes the folder and the folders above it.
void MakeFolders(const CString& folder) {
  // CreateDirectoryW makes one level at a time, so parents come first: \A\B makes \A, then \A\B.
  // Starting at 1 skips the leading backslash.
  for (int i = 1; i <= folder.GetLength(); ++i) {
    if (i < folder.GetLength() && folder[i] != u'\\') continue;
    const CString part = folder.Left(i);
    if (!Exists(part)) CreateDirectoryW(part);
  }
}

}  // namespace

const ShellStartPage* Shell_StartPages(int32_t* out_count) {
  *out_count = int32_t(sizeof kPages / sizeof kPages[0]);
  return kPages;
}

int32_t Shell_PlaceStartPages(const CString& folder) {
  int32_t written = 0;
  bool made = false;
  for (const ShellStartPage& page : kPages) {
    const CString path = folder + u"\\" + page.name;
    if (Exists(path)) continue;
    if (!made) MakeFolders(folder);
    made = true;
    // CREATE_NEW: a page that appeared meanwhile is left as it is.
    const DevHandle file = CreateFileW(path, GENERIC_WRITE, 0, CREATE_NEW, 0);
    if (file == INVALID_HANDLE_VALUE) continue;
    uint32_t done = 0;
    // A short write counts as a failure. The partial file is deleted, or Exists would find it on
    // the next run and the page would never be completed.
    const bool ok = WriteFile(file, page.data, page.size, &done) && done == page.size;
    CloseHandle(file);
    if (ok) {
      ++written;
    } else {
      DeleteFileW(path);
    }
  }
  return written;
}
