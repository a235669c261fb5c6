/*
 * Hooks binds a module to a record getter and returns static callbacks that recover the module
 * from their self argument. Compile turns text into a Script whose address is the handle;
 * StepModules later feeds its writes to the document, and Running tells whether work is left. The
 * module owns the scripts until Clear, after which no handle may be used.
 */
#include "markup/tests/write_scripts.h"

#include "base/cs_names.h"
#include "net/load_jobs.h"

namespace write_scripts {

Module::~Module() { Clear(); }

void Module::Clear() {
  for (Script* s : scripts) delete s;
  scripts.clear();
  firstLines.clear();
  results.clear();
}

DocScriptHooks Module::Hooks(DocumentRecord* (*record)(void* owner), void* owner) {
  record_ = record;
  owner_ = owner;
  return DocScriptHooks{this,    GetModule,   StepModules, Compile, Release,
                        Running, PendingLoad, nullptr,     nullptr, nullptr};
}

void* Module::GetModule(void* self, void*, int32_t, int) {
  auto* m = static_cast<Module*>(self);
  return m->enabled ? m : nullptr;
}

intptr_t Module::Compile(void* self, void*, const char* text, int32_t n,
                         const DocCompileOptions* options) {
  auto* m = static_cast<Module*>(self);
  auto* s = new Script;
  std::string w;
  // Runs one past the end so that the last piece is stored without a closing "|". Empty pieces are
  // dropped: "a||{b}" gives "a" and "<b>".
  for (int32_t i = 0; i <= n; i++) {
    if (i == n || text[i] == '|') {
      if (!w.empty()) s->writes.push_back(w);
      w.clear();
      continue;
    }
    w += text[i] == '{' ? '<' : text[i] == '}' ? '>' : text[i];
  }
  m->scripts.push_back(s);
  m->firstLines.push_back(options->firstLine);
  return reinterpret_cast<intptr_t>(s);
}

void Module::Release(void*, void*, intptr_t script) {
  // Only marks the script, which stays readable in the list until Clear deletes it.
  reinterpret_cast<Script*>(script)->released = true;
}

int Module::Running(void*, void*, intptr_t script) {
  auto* s = reinterpret_cast<Script*>(script);
  // A suspended last write still needs a flush, even with no writes left.
  return s->suspended || s->next < s->writes.size();
}

LoadHandle Module::PendingLoad(void* self, void*) { return static_cast<Module*>(self)->pending; }

// One slice: the innermost level's script resumes or makes its next write.
void Module::StepModules(void* self, void*) {
  auto* m = static_cast<Module*>(self);
  DocumentRecord* r = m->record_ != nullptr ? m->record_(m->owner_) : nullptr;
  if (r == nullptr || r->levelCount == 0) return;
  intptr_t context = r->levels[r->levelCount - 1].script;
  auto* s = reinterpret_cast<Script*>(context);
  int32_t result;
  if (s->suspended) {
    result = Doc_FlushScriptLevel(r, context);
  } else if (s->next < s->writes.size()) {
    // Advances before writing, so a write that suspends is flushed in the next slice, not written
    // twice.
    const std::string& w = s->writes[s->next++];
    result = Doc_Write(r, w.data(), int32_t(w.size()), CS_UTF8, context, nullptr);
  } else {
    return;
  }
  m->results.push_back(result);
  s->suspended = result == -2;
}

}  // namespace write_scripts
