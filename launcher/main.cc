// qz3Launcher: the program a scheduled notification starts (see
// launcher/launcher.h). Its command line comes from the device, without its
// own name; it always exits with 0.
#include "device/process.h"
#include "launcher/launcher.h"

int main() {
  Launcher_Run(Dev_GetCommandLine());
  return 0;
}
