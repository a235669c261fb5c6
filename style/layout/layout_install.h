// Start-up of layout: assembles the render tree's hook table from box
// construction, the formatting driver and the computed declarations, and
// installs it with the engine's reader of box positions, for the shell's
// start-up and for tests.
//
// Does not: install the page, viewport, line-formatting or box-service
// tables their owners install.
#pragma once

#include "markup/render/layout_hooks.h"

// Installs layout's hooks for every render tree; answers the installed table.
const LayoutHooks* Lay_InstallLayoutHooks();
// Removes them.
void Lay_RemoveLayoutHooks();
