// The binding modules: the three families of host classes (browser objects,
// DOM, CSS) as read-only tables, and member lookup through them. A host
// object's HostKind is module index x 256 + class index; its module says
// which classes exist (with their node types and descendants), which methods
// and properties there are, which classes carry each, and which native or
// handler does the work.
//
// Does not: hold the member bodies of the DOM, the HTML elements, the CSS
// objects or the browser objects beyond toString and valueOf (a module lists
// only the members whose bodies are built), look up named items of
// documents and forms, or decide permissions (the script host's permission
// check does; the method guard here asks it).
//
// Tables. Every list is one file in bindings/ made into a constant name
// table by tools/name_table.py: *_classes.names (class-index order; the
// ClassRecords with their node type and descendant bits), *_methods.names
// and *_props.names (ascending byte order of the names, so that walking the
// indices visits the members alphabetically; a record's class bits are
// already complete over inheritance). Lookups are case-sensitive, hash the
// name once and walk one short chain; nothing allocates.
#pragma once

#include <cstdint>

#include "base/name_table.h"
#include "bindings/binding_flags.h"
#include "script/native.h"

struct BindingModule;
struct PageScriptEnv;
struct ScriptHost;

// Module indices: the high byte of a HostKind.
enum : int32_t {
  BIND_MODULE_BOM = 0,  // browser objects
  BIND_MODULE_DOM = 1,
  BIND_MODULE_CSS = 2,
  BIND_MODULES = 3,
};

// Property handler modes.
enum : int {
  BIND_MODE_PUT = 0,  // the value slot holds the new value
  BIND_MODE_GET = 1,  // the value slot receives the result (preset to undefined)
};

// The common head of a method record (the generated <Module>MethodRecord).
struct MethodRecord {
  NameRecord name;  // offset, hash, chain, index, length
  uint32_t arity;   // declared arguments; the function's "length"
  // then the class bits: BindingModule::classWords words
};

// The common head of a property record (the generated <Module>PropRecord).
struct PropertyRecord {
  NameRecord name;      // offset, hash, chain, index, length
  uint32_t flags;       // BIND_PROP_*
  int32_t result_kind;  // HostKind of the object the property yields, -1 none
  // then the class bits: BindingModule::classWords words
};

// The common head of a class record (the generated <Module>ClassRecord).
struct ClassRecord {
  NameRecord name;    // offset, hash, chain, class index, length
  int32_t node_type;  // DOM node type of the class, -1 none or abstract
  // then the parent bits and the descendant bits (the class and every class
  // derived from it): classWords words each
};

// A property's handler: mode BIND_MODE_GET reads into `value`, BIND_MODE_PUT
// writes `value`; a null value asks whether a BIND_PROP_ASK property is
// writable. Nonzero when handled; 0 leaves a read with what the handler left
// in `value` (undefined, or null). One handler may serve many properties and
// tells them apart by the record's index.
using PropertyHandler = int (*)(ScriptContext* context, PageScriptEnv* env, JsObject object,
                                int32_t kind, const PropertyRecord* record, JsValue* value,
                                int mode);

// A member's name in its module's name blob.
struct BindingName {
  const char* text;  // NUL-terminated, in the blob; its address is the method key
  int32_t length;    // bytes
};

using FindMethodFn = const MethodRecord* (*)(const BindingModule* module, const char* name,
                                              int32_t length_or_index, NativeFunction* native,
                                              BindingName* out_name);
using FindPropertyFn = const PropertyRecord* (*)(const BindingModule* module, const char* name,
                                                  int32_t length_or_index,
                                                  PropertyHandler* handler, BindingName* out_name);

// One module: the nine words the host reaches members through, then the
// tables behind them.
struct BindingModule {
  // By name (case-sensitive), or with a null name by index (an index past
  // the last member answers null). A hit fills the native and the name.
  FindMethodFn findMethod;
  // The guard stored with each method's function object; the engine runs it
  // before the native's first step (start argument: the MethodRecord).
  NativeStartFunction checkMethodCall;
  FindPropertyFn findProperty;
  // Bit (index mod 32) of word (index / 32).
  int (*testClassBit)(const uint32_t* bits, int32_t index);
  const void* classRecords;             // ClassRecords in class-index order
  int32_t classRecordSize;              // bytes per class record
  const NameTable* classes;             // the class names (record index = class index)
  const NativeFunction* methodTable;    // by MethodRecord index
  const PropertyHandler* propertyTable; // by PropertyRecord index
  // The tables themselves.
  int32_t index;             // BIND_MODULE_*
  int32_t classCount;        // classes of the module
  int32_t classWords;        // 32-bit words of a class bit set (1 or 3)
  const NameTable* methods;  // MethodRecords
  int32_t methodCount;
  int32_t methodRecordSize;  // bytes per method record
  const NameTable* properties;  // PropertyRecords
  int32_t propertyCount;
  int32_t propertyRecordSize;  // bytes per property record
};

// The member a lookup found (and the permission check is about).
struct BindingMember {
  const char* name;                 // NUL-terminated, in the module's blob
  int32_t length;                   // bytes
  const BindingModule* module;      // the module that has it
  const MethodRecord* method;       // a method's record, or null
  const PropertyRecord* property;   // a property's record, or null
  NativeFunction native;            // the method's native
  PropertyHandler handler;          // the property's handler
};

// ---- The modules ----

void Bind_InitBomModule(BindingModule* module);
void Bind_InitDomModule(BindingModule* module);
void Bind_InitCssModule(BindingModule* module);

// Lookups of every module (its findMethod and findProperty words).
const MethodRecord* Bind_FindMethod(const BindingModule* module, const char* name,
                                    int32_t length_or_index, NativeFunction* native,
                                    BindingName* out_name);
const PropertyRecord* Bind_FindProperty(const BindingModule* module, const char* name,
                                        int32_t length_or_index, PropertyHandler* handler,
                                        BindingName* out_name);
int Bind_TestClassBit(const uint32_t* bits, int32_t index);

// The method guards: `this` must be a live host object of the guard's
// module (else a TypeError); the browser-object guard first moves a window
// whose frame has gone on to its current document (a failure ends the
// script quietly); then the permission check for a method call, whose
// refusal raises "operation is inhibited".
int32_t Bind_CheckBomMethodCall(ScriptContext* context, JsObject self, JsObject function,
                                JsValueStack* arguments, void* record);
int32_t Bind_CheckDomMethodCall(ScriptContext* context, JsObject self, JsObject function,
                                JsValueStack* arguments, void* record);
int32_t Bind_CheckCssMethodCall(ScriptContext* context, JsObject self, JsObject function,
                                JsValueStack* arguments, void* record);

// Record accessors.
const uint32_t* Bind_MethodClasses(const MethodRecord* record);
const uint32_t* Bind_PropertyClasses(const PropertyRecord* record);
const ClassRecord* Bind_ClassRecordAt(const BindingModule* module, int32_t class_index);
const uint32_t* Bind_ClassDescendants(const BindingModule* module, int32_t class_index);
// The class name of a class index, or null past the last class.
const char* Bind_ModuleClassName(const BindingModule* module, int32_t class_index);

// ---- Lookup by kind ----

// The module of a HostKind among the host's bindings, or null.
const BindingModule* Bind_ModuleOfKind(const ScriptHost* host, int32_t kind);
// The class name of a HostKind, or null when no module has it.
const char* Bind_KindClassName(const ScriptHost* host, int32_t kind);
// 1 when objects of `kind` are instances of class `ancestor` of the same
// module (the class itself or a class derived from it).
int Bind_KindIsA(const ScriptHost* host, int32_t kind, int32_t ancestor);
// A member of that name that objects of `kind` have: methods first, then
// properties. 1 a method, 2 a property (with *out filled), 0 none.
enum : int { BIND_MEMBER_NONE = 0, BIND_MEMBER_METHOD = 1, BIND_MEMBER_PROPERTY = 2 };
int Bind_FindMember(const ScriptHost* host, int32_t kind, const char* name, int32_t length,
                    BindingMember* out);
// The member at a running enumeration index of `kind`'s module: properties
// in index order, then methods; only those whose class bit is set for the
// kind are answered. *index moves past the answer; 0 at the end.
int Bind_NextMember(const ScriptHost* host, int32_t kind, int32_t* index, BindingMember* out);

// ---- Generic members ----

// toString and valueOf of every class of the browser objects and CSS, and
// the fallback of the DOM: a Location gives its window's document URL and
// fragment (the empty string without a document URL), every other object
// "[object " + class name + "]". Fewer arguments than the method's arity
// answer undefined.
int32_t Bind_ObjectToString(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments);
int32_t Bind_ObjectValueOf(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments);

// The record of the page event type of that name (case-sensitive), whose id
// is the event type id; null for none.
const NameRecord* Bind_FindEventType(const char* name, int32_t length);

// The modules engine start hands to the script host's attach (a static list
// {count 3, browser objects, DOM, CSS}), made once.
const struct BindingList* Bind_BuiltinModules();
