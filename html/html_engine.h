// What the document layer installs in the engine core at start-up: the
// maker of each instance's HTML layout handler record. The shell's start-up
// and the tests call Html_InstallEngineHooks before making an instance.
#pragma once

void Html_InstallEngineHooks();
// Takes the hooks back out (tests).
void Html_RemoveEngineHooks();
