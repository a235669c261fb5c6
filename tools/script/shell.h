// A script shell for tools and tests: one runtime, one environment with its
// global object and one context, and a call that runs a source text to its
// end in slices and describes how it ended.
//
// Does not: share the engine's scheduler or host objects; it is the
// smallest host that runs scripts from source, for the command-line runner,
// the conformance run, tests and fuzzing.
#pragma once

#include <cstdint>

#include "script/runtime.h"

struct ScriptShell {
  ScriptRuntime runtime;           // the engine instance
  ScriptEnvironment* environment;  // one environment, UTF-8 source
  ScriptContext* context;          // reused for every run
  int32_t quota;                   // ms per slice
  int32_t max_slices;              // slices before a run is abandoned
  uint64_t max_work;               // instructions and native steps before a run is
                                   // abandoned, whatever the time; 0 for no such bound
};

// Results of Shell_Run.
enum : int {
  SHELL_DONE = 0,        // ran to its end; `out` holds the completion value's text
  SHELL_THROWN = 1,      // an uncaught exception; `out` holds "name: message" or its text
  SHELL_ABORTED = 2,     // the engine aborted the script (memory, limits)
  SHELL_UNFINISHED = 3,  // still running after max_slices or max_work
};

// 1 on success; with `print` the global "print" writes its arguments to
// standard output.
int Shell_Open(ScriptShell* shell, int print);
void Shell_Close(ScriptShell* shell);
// Compiles and runs one source text of a code kind (JS_CODE_GLOBAL, or
// JS_CODE_EVAL to keep the completion value). For SHELL_THROWN,
// `error_name` gets the error's "name" (empty when none).
int Shell_Run(ScriptShell* shell, const char* text, int32_t length, int32_t kind, char* out,
              int32_t capacity, char* error_name, int32_t name_capacity);
