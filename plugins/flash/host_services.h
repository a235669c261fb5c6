// The host services the Flash port's device text and drawing work with: the
// instance being served, its frame's drawing target (whose window gives the
// device contexts) and the plug-in platform table (the fonts, text and
// fills). The glue binds them for an instance before it makes the
// instance's player and before each of its ticks; everything that runs from
// the core in between reads them here.
//
// Does not: own anything it names. The platform table is taken from the
// first instance bound and kept (every view of one engine shares it); the
// instance and drawing target change with every bind and are cleared when
// their instance ends.
//
// One user-interface thread: the record is process-wide.
#pragma once

#include "plugins/npapi.h"

struct CFrameViewWnd;
struct FlashHostHooks;
struct FrameRecord;
struct PluginPlatformTable;

struct FlashHostServices {
  NPP instance;                   // the instance being served; null none
  CFrameViewWnd* drawing_target;  // its frame's drawing target; null none
  PluginPlatformTable* platform;  // from the first instance bound; null until one had it
};

// Makes the instance current (null clears the instance and its target,
// keeping the platform table).
void Flash_BindHostServices(NPP npp);
// The services in force.
const FlashHostServices* Flash_CurrentHostServices();
// The frame of the instance being served (its text scale and zoom size the
// device fonts); null none.
const FrameRecord* Flash_CurrentFrame();
// Forgets the instance when it is the current one (its end).
void Flash_UnbindHostServices(NPP npp);
// Forgets everything, the kept platform table too (global shutdown, tests).
void Flash_ResetHostServices();

// The form the glue's new-instance and pre-tick hooks take: binds the
// instance and answers 1 (go on).
int Flash_BindHostServicesHook(NPP npp, const FlashHostHooks* hooks);
