// The eight user-agent records the browser can present itself under: the
// User-Agent header text and the five navigator texts page scripts read.
// Record 0 is the built-in identity; records 1 to 7 are the user's.
//
// Registry: section "UA" holds "UAIndex" (the selected record); sections
// "UAData0" to "UAData7" hold each record's seven texts under the names
// "name", "UA", "AppCodeName", "AppName", "AppVersion", "Language",
// "Platform".
//
// Does not: offer the edit dialog (the options sheet does), or let record 0
// change: it is written back from the built-in texts at every load.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"

struct EngineSettings;

enum : int32_t {
  UA_RECORDS = 8,  // records 0-7
  UA_TEXTS = 7,    // texts of a record
};

struct UserAgentEntry {
  CString name;         // shown in the option page's list only
  CString UA;           // User-Agent header and navigator user-agent text
  CString AppCodeName;  // navigator text 1
  CString AppName;      // navigator text 2
  CString AppVersion;   // navigator text 3
  CString Language;     // navigator text 4
  CString Platform;     // navigator text 5

  // The seven texts by number, in the order above.
  CString& Text(int32_t i);
  const CString& Text(int32_t i) const;
};

// The registry names of the seven texts, in the order above.
extern const char16_t* const kUserAgentValueNames[UA_TEXTS];
// The built-in record 0 ("name" "Larkspan v3.3 Standard").
const UserAgentEntry& Shell_BuiltinUserAgent();

class UserAgentTable {
 public:
  UserAgentTable();

  // Reads "UAIndex" (outside 0-7: record 0) and the records; writes record 0
  // from the built-in texts first.
  void Load(CWinApp* app);
  void Save(CWinApp* app) const;

  // Puts the selected record into the settings record (values 99-104, UTF-8
  // texts, marked changed).
  void FillSettings(EngineSettings* settings) const;

  int32_t selected = 0;                // 0-7
  UserAgentEntry entries[UA_RECORDS];  // record 0 the built-in identity
};

// The engine's screen-size words for a main frame of that width: 240 x 320,
// doubled from 480 pixels on.
struct ShellScreenWords {
  int32_t width, height;                      // the screen, pixels
  int32_t available_width, available_height;  // the same pair again
};
ShellScreenWords Shell_ScreenWordsForFrame(int32_t frame_width);
