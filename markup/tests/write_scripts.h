// A stand-in for the page's script module in tests and fuzz targets: a
// script is a list of writes, made one per time slice into the innermost
// write level of a document record. In a script's text "|" separates writes
// and "{" "}" stand for "<" ">", so that markup survives inside the SCRIPT
// element that carries it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "markup/script_text.h"
#include "net/load_jobs.h"

namespace write_scripts {

struct Script {
  std::vector<std::string> writes;  // in order
  size_t next = 0;                  // the next write
  bool suspended = false;           // the last write answered -2
  bool released = false;            // the level let it go
};

class Module {
 public:
  ~Module();
  // The hooks over this module; `record` answers the document written to.
  DocScriptHooks Hooks(DocumentRecord* (*record)(void* owner), void* owner);
  void Clear();

  bool enabled = true;               // false: the page has no module
  std::vector<Script*> scripts;      // compiled, oldest first
  std::vector<int32_t> firstLines;   // of each compile
  std::vector<int32_t> results;      // of each write or flush
  LoadHandle pending = nullptr;      // the frame's pending load after written text was loaded

 private:
  static void* GetModule(void* self, void*, int32_t, int);
  static void StepModules(void* self, void*);
  static intptr_t Compile(void* self, void*, const char* text, int32_t n,
                          const DocCompileOptions* options);
  static void Release(void*, void*, intptr_t script);
  static int Running(void*, void*, intptr_t script);
  static LoadHandle PendingLoad(void* self, void*);

  DocumentRecord* (*record_)(void* owner) = nullptr;
  void* owner_ = nullptr;
};

}  // namespace write_scripts
