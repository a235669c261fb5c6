// The image library's start-up: installs the engine's image host and the
// page hooks through which the engine core steps, drops and releases the
// page's images. The shell's start-up and the tests call it once.
#pragma once

struct ImageHost;

void Paint_InstallImages();
const ImageHost* Paint_EngineImageHost();
