// Installing the WAP profile: the application shell calls it at start-up
// when WAP support is present. It makes HTTP requests name the WAP and XHTML
// types, reads pages declared as an XHTML type as XHTML, lets the WML layer
// install its document handler, and stops the HTML builder reading
// XML-class types as XHTML by their class alone.
//
// Does not: know WML. The WML layer's share (its settings record, the
// frame-level document hook, the WML document handler and its companions,
// their registration for text/vnd.wap.wml and application/vnd.wap.wmlc, and
// the WML vocabulary with its namespace binding) comes in through
// WmlProfileInstaller; without one nothing is installed and the answer is 0.
#pragma once

#include "engine/instance.h"

// The WML layer's share of the profile.
struct WmlProfileInstaller {
  void* context;  // the WML layer's, handed back
  // Installs the WML share for the engine with the shell's settings record
  // (may be null): 1, or 0 with nothing of it left installed.
  int (*install)(void* context, EngineInstance* engine, const void* wml_settings);
};

// 1 installed; 0 nothing changed (no WML layer, or out of memory).
int Eng_InstallWapProfile(EngineInstance* engine, const void* wml_settings,
                          const WmlProfileInstaller* wml);
