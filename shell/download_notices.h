// Downloads the engine's download manager runs by itself: the manager the
// browser core keeps (its rules and the two types whose page loads it takes
// over), the host's answers to the manager's notices, and the records of
// the files being written.
//
// A job's bytes go to a temporary file made new in the target's folder;
// only a completed job's file takes the target's name, a failed or stopped
// one is deleted and the file moved aside for it (when the save dialog
// moved one) comes back.
//
// A job the host lets start asks the main frame for the download
// animation; its end, or its refusal later on, ends that request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "net/download_manager.h"

struct EngineInstance;
struct EngineMessage;
struct MessageAnswer;
class CBrowserCore;

enum DownloadRecordState : int32_t {
  kDownloadRunning = 0,
  kDownloadStopRequested = 1,
  kDownloadCompleted = 2,
  kDownloadStopped = 3,  // stopped after a stop request
  kDownloadFailed = 4,
};

// One download of the manager road.
struct DownloadRecord {
  int32_t kind = -1;            // -1 new, 1 filled
  std::u16string target;        // folder "\" name, numbered when another download has it
  std::u16string file_name;     // the name chosen
  std::u16string folder;        // the folder chosen
  std::u16string temp;          // the file the job writes; made new, in the folder
  std::u16string extension;     // after the name's last ".", empty none
  int32_t file = -1;            // 1 when the job writes the temporary file, -1 not
  CellRef job = 0;              // the manager's job
  int32_t state = kDownloadRunning;  // DownloadRecordState
  int32_t expected = -1;        // bytes, -1 unknown
  int32_t received_at_start = 0;
  std::u16string kept_aside;    // the earlier file of the target's name, moved aside; or empty
  int64_t created = 0;          // seconds since 1970
};

// Step 15 of the core's set-up: the manager with its three rules, the zip
// and gzip rules taking page loads over. 1, or 0.
int Shell_InitDownloadManager(DownloadManager* manager, EngineInstance* engine);

// Running records with the same file name and folder.
int32_t Shell_CountSameDownloads(const std::vector<DownloadRecord>& records,
                                 const std::u16string& file_name, const std::u16string& folder);
// "~" and the count before the name's last "." (after the name when it has
// none).
std::u16string Shell_NumberDownloadPath(const std::u16string& target, int32_t count);
// A new empty file in the folder named from the time in hexadecimal and
// "d" (a number added until the name is free); its path, or empty.
std::u16string Shell_DownloadTempPath(const std::u16string& folder, uint32_t seconds);

// The host's answer to a manager notice (2001-2005), before the default
// handling runs with it.
void Shell_HandleDownloadNotice(CBrowserCore* core, EngineMessage* message, MessageAnswer* answer);
// Content a frame handed over (message type 17): a local file opens with
// its program (never one named by a page from the web); anything else is
// offered to the save dialog and becomes the core's pending download.
void Shell_TakeHandedContent(CBrowserCore* core, CellRef entry);

// Drops a last UTF-8 character whose bytes were cut off (a decoded path
// bounded by its buffer); a complete last character stays.
void Shell_DropCutUtf8Tail(std::string* text);
// The pending download, fetched again under the progress dialog; then the
// question before its program starts, or "Download completed.". 0x7FFFFFFF.
int32_t Shell_OpenDownloadedFile(CBrowserCore* core);
// A finished job leaves the manager: its record's files are put in place
// and the record goes.
void Shell_FinishDownload(void* core, DownloadManager* manager, CellRef job);
// "Save" > "Link Target": an explicit job for the link (the page its
// referrer), queued when the manager has a rule for explicit downloads; the
// save dialog follows its first notice. 1 queued, 0 not.
int Shell_SaveLinkTarget(CBrowserCore* core, StrAtom url, StrAtom referer);
// The window closes: every listed download is cancelled and finished, its
// record marked stopped, and one service pass puts the files back (partial
// files deleted, copies moved aside restored).
void Shell_StopAllDownloads(CBrowserCore* core);
