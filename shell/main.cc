// Larkspan33: the browser program on the emulated handset screen (an SDL2
// window when a display is there, else headless; see device/ui/screen.h).
#include <cstdio>

#include "device/process.h"
#include "device/ui/screen.h"
#include "shell/program.h"

int main() {
  UiStartOptions options = {};  // size, presenter and scale from the environment
  if (!Ui_Start(&options)) {
    std::fprintf(stderr, "Larkspan33: the screen could not be started\n");
    return 1;
  }
  const std::u16string line = Dev_GetCommandLine();
  const int code = Shell_RunProgram(line.c_str());
  Ui_Stop();
  return code < 0 ? 0 : code;
}
