// Script members of plug-ins: on the first script access to an element's
// plug-in, the plug-in is asked (NPP_GetValue variable 100) to register its
// methods and properties; calls and reads then go to its functions inside
// an instance call.

#include <new>

#include "base/mem.h"
#include "plugins/plugin_host.h"

namespace {

// Answers the script bindings act on, with 0 for done. kWait makes the script ask again, so it
// fits only a state that will pass.
constexpr int32_t kNotFound = -5;
constexpr int32_t kWait = -2;
constexpr int32_t kFail = -6;

// Called back by the plug-in while Describe asks for its members. Names and descriptions are
// copied into the holder, so the table's texts need not outlive this call. A second call adds to
// the lists but replaces the description.
int32_t RegisterTable(void* holder, const PluginScriptTable* table) {
  auto* scripting = static_cast<PluginScripting*>(holder);
  if (!table) return NPERR_GENERIC_ERROR;
  try {
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    // A null array counts as empty whatever its count says. Entries without a name or function are
    // passed over: of three methods where the second has no function, two are stored.
    for (int32_t i = 0; i < table->method_count && table->methods; ++i) {
      const PluginScriptMethod& m = table->methods[i];
      if (!m.name || !m.function) continue;
      scripting->methods.push_back({m.name, text(m.description), m.function, nullptr, nullptr});
    }
    for (int32_t i = 0; i < table->property_count && table->properties; ++i) {
      const PluginScriptProperty& p = table->properties[i];
      // Accessors may be null here, unlike a method's function: the property still exists, and
      // GetMember and PutMember handle the missing side.
      if (!p.name) continue;
      scripting->properties.push_back({p.name, text(p.description), nullptr, p.getter, p.setter});
    }
    scripting->description = text(table->description);
  } catch (const std::bad_alloc&) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  return NPERR_NO_ERROR;
}

// The running instance of the element, and its members asked for once:
// 0 with *out, -5 no plug-in or no members, -2 still starting, -6.
int32_t Describe(PluginHost* host, void* page, intptr_t node, PluginInstance** out) {
  *out = nullptr;
  PluginInstance* instance = nullptr;
  // Node 0 matches no instance, so an element without a node ends as kNotFound.
  for (auto& i : host->instances)
    if (i->page == page && i->node == node && node != 0) instance = i.get();
  if (!instance || (instance->flags & PLUGIN_INSTANCE_REFUSED)) return kNotFound;
  if (!(instance->flags & PLUGIN_INSTANCE_STARTED)) return kWait;
  // The holder's presence marks that the plug-in was asked, so one without members is not asked on
  // every access.
  if (!instance->scripting) {
    try {
      instance->scripting = std::make_unique<PluginScripting>();
    } catch (const std::bad_alloc&) {
      return kFail;
    }
    // The registrar is a local: the plug-in may use it only during the call below.
    PluginScriptRegistrar registrar = {instance->scripting.get(), RegisterTable};
    const int32_t asked =
        Plg_GetInstanceValue(host, instance, NPP_VARIABLE_SCRIPTING, &registrar);
    // Other answers fall through to the emptiness test, where a plug-in that registered nothing
    // becomes kNotFound.
    if (asked == -1) return kFail;
  }
  if (instance->scripting->methods.empty() && instance->scripting->properties.empty())
    return kNotFound;
  *out = instance;
  return 0;
}

// Exact, case-sensitive search; the first of duplicate names wins. The pointer is into the vector
// and lasts only until the list changes.
const PluginScripting::Member* Find(const std::vector<PluginScripting::Member>& list,
                                    const char* name) {
  for (const auto& m : list)
    if (m.name == name) return &m;
  return nullptr;
}

// Both outputs are cleared first, so they are defined on every early return. Methods are searched
// before properties, so a name in both lists is a method here, in PutMember and in MemberKind.
int32_t GetMember(void* registry, void* page, intptr_t node, const char* name,
                  int32_t* is_method, PluginScriptValue* value) {
  *is_method = 0;
  *value = PluginScriptValue{};
  PluginInstance* instance = nullptr;
  const int32_t described = Describe(static_cast<PluginHost*>(registry), page, node, &instance);
  if (described != 0) return described;
  if (Find(instance->scripting->methods, name)) {
    *is_method = 1;
    return 0;
  }
  const PluginScripting::Member* p = Find(instance->scripting->properties, name);
  if (!p) return kNotFound;
  if (!p->getter) return 0;  // undefined
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, nullptr, &call);
  // The getter's code goes back unchanged, so a nonzero one reaches the script as the plug-in gave
  // it.
  const int32_t answer = p->getter(&instance->npp, name, value);
  Plg_EndInstanceCall(&call);
  return answer;
}

int32_t CallMethod(void* registry, void* page, intptr_t node, const char* name, int32_t argc,
                   const char* const* argv, PluginScriptValue* result) {
  *result = PluginScriptValue{};
  PluginInstance* instance = nullptr;
  const int32_t described = Describe(static_cast<PluginHost*>(registry), page, node, &instance);
  if (described != 0) return described;
  const PluginScripting::Member* m = Find(instance->scripting->methods, name);
  // A property is not callable: its name gives kNotFound here too.
  if (!m) return kNotFound;
  // The table's texts are the plug-in's; the call gets the host's copies.
  const std::string method_name = m->name, description = m->description;
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, nullptr, &call);
  const int32_t answer = m->method(&instance->npp, method_name.c_str(), description.c_str(), argc,
                                   argv, result);
  Plg_EndInstanceCall(&call);
  return answer;
}

int32_t PutMember(void* registry, void* page, intptr_t node, const char* name, const char* value) {
  PluginInstance* instance = nullptr;
  const int32_t described = Describe(static_cast<PluginHost*>(registry), page, node, &instance);
  if (described != 0) return described;
  if (Find(instance->scripting->methods, name)) return 0;  // a method stays as it is
  const PluginScripting::Member* p = Find(instance->scripting->properties, name);
  if (!p) return kNotFound;
  // A write to a property without a setter is dropped but answered as done, so the script goes on.
  if (!p->setter) return 0;
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, nullptr, &call);
  const int32_t answer = p->setter(&instance->npp, name, value);
  Plg_EndInstanceCall(&call);
  return answer;
}

// Runs no getter, though the first query may still make Describe ask the plug-in for its members.
int32_t MemberKind(void* registry, void* page, intptr_t node, const char* name) {
  PluginInstance* instance = nullptr;
  const int32_t described = Describe(static_cast<PluginHost*>(registry), page, node, &instance);
  if (described != 0) return described;
  if (Find(instance->scripting->methods, name)) return 1;
  return Find(instance->scripting->properties, name) ? 0 : kNotFound;
}

// Only string and script values own a block, which goes back through the browser's memfree.
// Clearing the value makes a second release harmless.
void FreeValue(void*, PluginScriptValue* value) {
  if ((value->type == PLUGIN_SCRIPT_STRING || value->type == PLUGIN_SCRIPT_SCRIPT) && value->value)
    Plg_BrowserFuncs()->memfree(reinterpret_cast<void*>(value->value));
  *value = PluginScriptValue{};
}

}  // namespace

// Sets only the script entries and leaves the other fields alone. The access's registry must be
// the PluginHost, since these functions cast it back to one.
void Plg_FillScriptAccess(PluginRegistryAccess* access) {
  access->Plg_GetScriptMember = GetMember;
  access->Plg_CallScriptMethod = CallMethod;
  access->Plg_PutScriptMember = PutMember;
  access->Plg_FreeScriptValue = FreeValue;
  access->Plg_ScriptMemberKind = MemberKind;
}
