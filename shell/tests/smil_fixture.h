#ifndef LARKSPAN_SHELL_TESTS_SMIL_FIXTURE_H_
#define LARKSPAN_SHELL_TESTS_SMIL_FIXTURE_H_

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/views.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"
#include "smil/player.h"

namespace shelltest {

// The command that serves `folder` to the SMIL page tests
// (shell/tests/data/smil_server.py: the images the presentations show are
// made there at start; `log`, when given, gets each request's path). Empty
// without the source tree.
inline std::vector<std::string> SmilServer(const std::string& folder, const std::string& log = "") {
  const char* source = std::getenv("LARK_SOURCE_DIR");
  if (source == nullptr) return {};
  return {"python3", std::string(source) + "/shell/tests/data/smil_server.py", folder,
          log.empty() ? "-" : log, "{port}"};
}

// The page program the SMIL page tests drive: presentations from their file
// server played in the top frame on the test clock.
class SmilPageProgram : public WithServer<PageProgram> {
 protected:
  std::string ShownUrl() const {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown ? Str_AtomText(shown) : "";
  }
  SmilPlayer* Player() const { return Smil_PlayerOfFrame(Top()); }
  // Loads a presentation and waits until it plays.
  bool Play(const char* name) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())) != 1) return false;
    if (!RunUntil([&] {
          SmilPlayer* p = Player();
          return p != nullptr && Smil_RunState(p) == kSmilRunPlaying;
        })) {
      return false;
    }
    // Once it plays, its clock runs with the test clock while its media's
    // data still comes: that wait moves the clock a millisecond a step, so
    // the test takes over near the presentation's start however long the
    // data takes.
    return shelltest::RunUntil([&] { return Idle(); }, larktest::kExchangeSeconds, 1);
  }
  // Lets the presentation clock reach `ms` and the screen catch up.
  void PlayUntil(uint32_t ms) {
    SmilPlayer* p = Player();
    ASSERT_NE(p, nullptr);
    const uint32_t now = Smil_Now(p);
    ASSERT_LE(now, ms);
    Drv_Advance(ms - now);  // the page timer fires at each due time on the way
    Drv_RunUntilIdle();
  }
};

}  // namespace shelltest

#endif  // LARKSPAN_SHELL_TESTS_SMIL_FIXTURE_H_
