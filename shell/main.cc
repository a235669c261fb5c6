// Larkspan33: the browser program on the emulated handset screen (an SDL2
// window when a display is there, else headless; see device/ui/screen.h).
//
//   Larkspan33 [URL | FILE]     starts the browser; a FILE of this machine
//                               opens through the storage card
//   Larkspan33 --build-font-caches
//                               writes the glyph-width caches of the
//                               installed fonts (the install step), headless
//
// The storage card is the current folder at start, or the folder named by
// LARK_CARD.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cs_names.h"
#include "device/files.h"
#include "device/framework/resources.h"
#include "device/notify.h"
#include "device/process.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"
#include "shell/browser_app.h"
#include "shell/command_line.h"
#include "shell/program.h"

namespace {

// The faces most pages draw with: the generic families, regular and bold,
// upright and italic, in the character sets of most documents, and the
// fallback face of the ideograph every width table measures. Looked up now,
// their answers are kept with the others, and a first page that names
// nothing rarer reads no font configuration.
void LookUpPageFaces() {
  static const char16_t* const kFamilies[] = {u"sans-serif", u"serif", u"monospace"};
  static const uint8_t kCharsets[] = {CS_UTF8, CS_ISO_8859_1, CS_WINDOWS_1252, CS_US_ASCII};
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  for (const char16_t* family : kFamilies) {
    for (uint8_t charset : kCharsets) {
      for (int32_t weight : {FW_NORMAL, FW_BOLD}) {
        for (uint8_t italic : {0, 1}) {
          LOGFONTW lf = {};
          lf.lfHeight = -12;
          lf.lfWeight = weight;
          lf.lfItalic = italic;
          lf.lfCharSet = charset;
          std::char_traits<char16_t>::copy(lf.lfFaceName, family,
                                           std::char_traits<char16_t>::length(family));
          HFONT font = CreateFontIndirectW(&lf);
          if (!font) continue;
          HGDIOBJ old = SelectObject(dc, font);
          TEXTMETRICW tm;
          GetTextMetricsW(dc, &tm);
          // A page's width table measures an ideograph, which comes from a
          // fallback face.
          SIZE size;
          GetTextExtentPoint32W(dc, u"\u4E9C", 1, &size);
          SelectObject(dc, old);
          DeleteObject(font);
        }
      }
    }
  }
  DeleteDC(dc);
}

// The install step: what the first start would measure, done before it.
int BuildFontCaches() {
  UiStartOptions options = {};
  options.presenter = UI_PRESENTER_HEADLESS;
  if (!Ui_Start(&options)) {
    std::fprintf(stderr, "Larkspan33: the screen could not be started\n");
    return 1;
  }
  const int32_t written = Shell_BuildFontCaches();
  // Every start measures the dialog font first: its face is looked up now,
  // so that the first start finds the answer kept with the others.
  AfxDialogBaseUnits();
  LookUpPageFaces();
  Ui_Stop();
  std::printf("Larkspan33: %d glyph-width cache file%s written in %s\n", written,
              written == 1 ? "" : "s", Dev_GetRoot().c_str());
  return 0;
}

// The storage card: LARK_CARD, else the folder the program starts in.
void MountCard() {
  const char* given = std::getenv("LARK_CARD");
  std::string folder;
  if (given && *given) {
    folder = given;
  } else if (char* here = getcwd(nullptr, 0)) {
    folder = here;
    std::free(here);
  }
  if (!folder.empty() && !Dev_SetStorageCardFolder(folder))
    std::fprintf(stderr, "Larkspan33: %s is not a folder; the device has no storage card\n",
                 folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--build-font-caches") == 0) return BuildFontCaches();
  MountCard();
  std::u16string line = Dev_GetCommandLine();
  if (argc == 2 && argv[1][0] != '-') {
    CString url;
    const int found = Shell_HostPathToFileUrl(argv[1], &url);
    if (found < 0) {
      std::fprintf(stderr,
                   "Larkspan33: %s lies outside the storage card folder %s; start Larkspan33 "
                   "in a folder that holds it, or set LARK_CARD=DIR\n",
                   argv[1], Dev_GetStorageCardFolder().c_str());
      return 2;
    }
    if (found > 0) line = std::u16string(url.GetString());
  }
  // A second start hands its line over before it opens a window, and ends
  // as every start that does not run the browser ends: with -1.
  if (Shell_HandOverBeforeScreen(line.c_str())) return -1;
  UiStartOptions options = {};  // size, presenter and scale from the environment
  if (!Ui_Start(&options)) {
    std::fprintf(stderr, "Larkspan33: the screen could not be started\n");
    return 1;
  }
  Shell_RestartOnReboot();
  // While the browser runs, it makes the device's scheduled starts (a
  // scheduled Auto-Cruise among them); device_run_due does when none runs.
  Dev_StartScheduler();
  const int code = Shell_RunProgram(line.c_str());
  Dev_StopScheduler();
  Ui_Stop();
  if (Shell_RestartRequested()) {
    // The device's reboot: the same program with the same command line.
    Dev_CloseEveryHandle();
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "Larkspan33: could not start again: %s\n", std::strerror(errno));
    return 1;
  }
  return code;
}
