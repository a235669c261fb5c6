// Host items and constructors on pages without a document: the DOM
// constants of the Node constructor, the window's Image and Option
// functions, item names (decimal indices only), plug-in and MIME-type items
// over a registry the test fills, the frames of a window without children,
// "version", and the binding tables' name lookups.
#include "bindings/host_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings/host_constructors.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/views.h"
#include "plugins/plugin_registry.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/tests/fakes.h"

namespace {

// ---- The tables ----

TEST(DomConstants, NodeTypesBelongToTheNodeConstructor) {
  const struct {
    const char* name;
    int32_t value;
  } cases[] = {
      {"ELEMENT_NODE", 1},
      {"ATTRIBUTE_NODE", 2},
      {"TEXT_NODE", 3},
      {"CDATA_SECTION_NODE", 4},
      {"ENTITY_REFERENCE_NODE", 5},
      {"ENTITY_NODE", 6},
      {"PROCESSING_INSTRUCTION_NODE", 7},
      {"COMMENT_NODE", 8},
      {"DOCUMENT_NODE", 9},
      {"DOCUMENT_TYPE_NODE", 10},
      {"DOCUMENT_FRAGMENT_NODE", 11},
      {"NOTATION_NODE", 12},
  };
  for (const auto& c : cases) {
    // The length goes in separately and leaves out the terminator, so the lookup has to match the
    // whole name over that length.
    const DomConstantRecord* r = Bind_FindDomConstant(c.name, int32_t(std::strlen(c.name)));
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(int32_t(r->value), c.value) << c.name;
    EXPECT_EQ(int32_t(r->kind), HOST_KIND_NODE) << c.name;
  }
  // Near misses: wrong case, one letter short, one letter too many, no letters, and only the
  // common ending. A lookup by prefix or without regard to case would find some of them.
  for (const char* name : {"element_node", "ELEMENT_NOD", "ELEMENT_NODES", "", "NODE"})
    EXPECT_EQ(Bind_FindDomConstant(name, int32_t(std::strlen(name))), nullptr) << name;
  // A null name with length 0 has to give no record, just as the empty string does.
  EXPECT_EQ(Bind_FindDomConstant(nullptr, 0), nullptr);
}

TEST(BindingTables, NameLookupsAndClassRecords) {
  const MethodRecord* to_string = Bind_FindDomMethodName("toString", 8);
  ASSERT_NE(to_string, nullptr);
  EXPECT_EQ(to_string->name.length, 8);
  EXPECT_NE(Bind_FindBomMethodName("valueOf", 7), nullptr);
  EXPECT_NE(Bind_FindCssMethodName("toString", 8), nullptr);
  // The length is the same as for "toString", so only the case of one letter tells the two apart.
  EXPECT_EQ(Bind_FindDomMethodName("tostring", 8), nullptr);
  // The length claims three characters behind a null pointer; the answer must be null without
  // reading them.
  EXPECT_EQ(Bind_FindBomMethodName(nullptr, 3), nullptr);
  EXPECT_EQ(Bind_FindDomPropertyName("noSuchProperty", 14), nullptr);
  EXPECT_EQ(Bind_FindBomPropertyName("", 0), nullptr);
  EXPECT_EQ(Bind_FindCssPropertyName("x", -1), nullptr);

  // The host is zeroed and gets only the built-in tables, so the class lookups below can depend on
  // nothing else in it.
  ScriptHost host{};
  host.bindings = *Bind_BuiltinModules();
  const struct {
    int32_t kind;
    const char* name;
    // The DOM node type of the class's instances, or -1 for a class that has none.
    int32_t node_type;
  } kinds[] = {{11, "Window", -1},
               {259, "Node", -1},
               {263, "Attr", 2},
               {285, "HTMLFormElement", 1},
               {286, "HTMLSelectElement", 1},
               {514, "StyleSheetList", -1},
               {7, "Plugin", -1}};
  for (const auto& k : kinds) {
    const ClassRecord* record = Bind_ClassRecordOf(&host, k.kind);
    ASSERT_NE(record, nullptr) << k.name;
    EXPECT_EQ(record->node_type, k.node_type) << k.name;
    // A record's id is the low byte of the kind: 259 is 256 + 3 and gives 3, 514 is 512 + 2 and
    // gives 2. Ids repeat between groups (263 and 7 both give 7), so an id alone does not identify
    // a class.
    EXPECT_EQ(record->name.id, k.kind & 255) << k.name;
    EXPECT_STREQ(Bind_ClassNameOf(&host, k.kind), k.name);
  }
  EXPECT_EQ(Bind_ClassRecordOf(&host, 12), nullptr);
  EXPECT_EQ(Bind_ClassNameOf(&host, 329), nullptr);
  // Bit 37 is word 1, bit 5.
  const uint32_t bits[2] = {0, 1u << 5};
  EXPECT_EQ(Bind_TestClassBit(bits, 37), 1);
  // Bit 5 lies in word 0, which is zero. A test that used only the low five bits of the number
  // would read word 1's bit and answer 1.
  EXPECT_EQ(Bind_TestClassBit(bits, 5), 0);
}

// ---- Scripts on a page without a document ----

// A registry of two plug-ins with their MIME types.
struct FakePlugin {
  const char* name;
  // The address of an element, not the string it points to, is the handle of a MIME type, so this
  // vector must not change while handles are in use.
  std::vector<const char*> types;
};
// The handles given out below are addresses into this table, which stays in place for the whole
// run.
const FakePlugin kPlugins[] = {
    {"Viewer", {"image/svg+xml"}},
    {"Player", {"video/x-flv", "audio/mpeg"}},
};

// Handles are addresses passed as integers, and 0 means no such item. Negative and too large
// indices both give 0.
intptr_t PluginAt(void*, int32_t index) {
  return index >= 0 && index < 2 ? reinterpret_cast<intptr_t>(&kPlugins[index]) : 0;
}
// The name is compared by length first and then by bytes, so it need not be terminated. "Viewer"
// and "Player" both have six letters, so here the bytes decide.
intptr_t FindPlugin(void*, const char* name, int32_t length) {
  for (const FakePlugin& p : kPlugins)
    if (int32_t(std::strlen(p.name)) == length && std::memcmp(p.name, name, size_t(length)) == 0)
      return reinterpret_cast<intptr_t>(&p);
  return 0;
}
// The plug-in must be a nonzero handle from PluginAt or FindPlugin, since it is dereferenced at
// once.
intptr_t PluginTypeAt(void*, intptr_t plugin, int32_t index) {
  const auto* p = reinterpret_cast<const FakePlugin*>(plugin);
  return index >= 0 && size_t(index) < p->types.size()
             ? reinterpret_cast<intptr_t>(&p->types[size_t(index)])
             : 0;
}
intptr_t FindPluginType(void*, intptr_t plugin, const char* type, int32_t length) {
  const auto* p = reinterpret_cast<const FakePlugin*>(plugin);
  // The loop variable is a reference so that its address is the vector element's own, the same
  // handle PluginTypeAt gives for that type. A copy would yield the address of a local.
  for (const char* const& t : p->types)
    if (int32_t(std::strlen(t)) == length && std::memcmp(t, type, size_t(length)) == 0)
      return reinterpret_cast<intptr_t>(&t);
  return 0;
}
// Numbers the types of all plug-ins in one sequence by subtracting each plug-in's count. Index 2
// passes the one type of "Viewer", becomes 1 and gives the second type of "Player", "audio/mpeg".
// A negative index goes to PluginTypeAt, which answers 0.
intptr_t TypeAt(void* registry, int32_t index) {
  for (int32_t p = 0; p < 2; ++p) {
    const int32_t n = int32_t(kPlugins[p].types.size());
    if (index < n) return PluginTypeAt(registry, PluginAt(registry, p), index);
    index -= n;
  }
  return 0;
}
// Plug-ins are asked in table order, so if two had the same type the first would win.
intptr_t FindType(void* registry, const char* type, int32_t length) {
  for (int32_t p = 0; p < 2; ++p)
    if (intptr_t t = FindPluginType(registry, PluginAt(registry, p), type, length)) return t;
  return 0;
}

// The entries are positional and must keep the order of the struct's members. The functions above
// use their registry argument at most to pass it on, so null will do for it.
const PluginRegistryAccess kRegistry = {
    nullptr, PluginAt, FindPlugin, PluginTypeAt, FindPluginType, TypeAt,  FindType, nullptr,
    nullptr, nullptr,  nullptr,    nullptr,      nullptr,        nullptr, nullptr,  nullptr};

// Zeroed, suitably aligned storage viewed as a slot. Its environment therefore starts at 0, which
// TearDown takes to mean that there is nothing to release.
struct Slot {
  alignas(PageModuleSlot) unsigned char room[sizeof(PageModuleSlot)] = {};
  PageModuleSlot* get() { return reinterpret_cast<PageModuleSlot*>(room); }
};

class BarePageItems : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake_InstallClock();
    // A fixed start and a step of 0 keep the runs independent of real time.
    g_fake_ticks = 1000;
    g_fake_tick_step = 0;
    Bind_InitPageModule(&module_, nullptr);
    const int32_t screen[kScreenWords] = {240, 320, 0, 0, 240, 320, 16, 16};
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(Bind_ModuleAttach(&module_.ops, reinterpret_cast<intptr_t>(screen),
                                reinterpret_cast<intptr_t>(Bind_BuiltinModules()),
                                reinterpret_cast<intptr_t>(&kRegistry)),
              1);
  }
  void TearDown() override {
    // A test may have made no environment or released it already. The release comes before the
    // detach because the slot refers to the module.
    if (slot_.get()->environment != 0) Bind_ReleasePageEnvironment(slot_.get());
    Bind_ModuleDetach(&module_.ops);
  }
  // The slot must point to the module before the environment is created. The result is null on
  // failure; otherwise it belongs to the slot and is good until the environment is released.
  PageScriptEnv* Env() {
    slot_.get()->module = &module_.ops;
    if (!Bind_CreatePageEnvironment(slot_.get(), nullptr, 0, &frame_)) return nullptr;
    return &Bind_Slot(slot_.get())->env;
  }
  // Runs `text` to its end in the page.
  void Run(const char* text) {
    ScriptContext* c = Bind_CompileScript(slot_.get(), text, int32_t(std::strlen(text)), 1);
    ASSERT_NE(c, nullptr) << text;
    // The limit of 100 rounds stops a script that never finishes from hanging the test; the check
    // of its result then fails instead.
    for (int n = 0; n < 100 && Bind_IsScriptRunnable(slot_.get(), c); ++n) {
      Bind_ModuleNextWakeTime(&module_.ops);
      Bind_RunScripts(slot_.get(), 0);
    }
    // The context does not outlast the run, so scripts leave their results in global variables for
    // Global to read.
    Bind_ResetScriptContext(slot_.get(), c);
  }
  std::string Global(const char* name) {
    PageScriptEnv* env = &Bind_Slot(slot_.get())->env;
    // A context of its own, since the one that ran the script has been reset by now.
    ScriptContext* c = Js_NewContext(env->script_env);
    JsValue v = Js_Undefined();
    Js_PrepareContext(c);
    Js_GetPropertyByName(c, env->script_env->global, name, int32_t(std::strlen(name)), &v);
    // The first call has no buffer and only yields the length; the second fills the string, which
    // is then cut to the length written.
    std::string out(size_t(Js_ValueTextInto(nullptr, &v)), '\0');
    out.resize(size_t(Js_ValueTextInto(out.data(), &v)));
    Js_DestroyContext(c);
    return out;
  }
  // Puts on the window, as `name`, a host object of `kind` that the window
  // owns, or the constructor object of `kind`.
  void PutHostObject(PageScriptEnv* env, const char* name, int32_t kind, bool constructor = false) {
    ScriptContext* c = Js_NewContext(env->script_env);
    ASSERT_EQ(Js_PrepareContext(c), 1);
    JsObject global = env->script_env->global;
    JsValue v = Js_Undefined();
    // An owned object takes the window's global as its owner, while a constructor is wrapped by
    // its kind alone.
    ASSERT_EQ(constructor ? Bind_WrapConstructor(&env->wrappers, c, kind, &v)
                          : Bind_WrapOwned(&env->wrappers, c, global, kind, kind, &v),
              1);
    // A fatal failure in this helper leaves only the helper; the calling test goes on.
    ASSERT_NE(Js_DefineProperty(c, global, name, int32_t(std::strlen(name)), &v, 0), 0);
    Js_DestroyContext(c);
  }
  ScriptModule module_ = {};
  // Zeroed, so the page's frame has no children until a test links some.
  FrameRecord frame_ = {};
  Slot slot_;
};

// What a script reads on a page without a document.
struct ReadCase {
  // Must be an expression, not a statement, because it is placed after "var r =".
  const char* expression;
  const char* value;  // the result as text
};

const ReadCase kBareReads[] = {
    // The node-type constants, on Node only.
    {"Node.ELEMENT_NODE", "1"},
    {"Node.TEXT_NODE", "3"},
    {"Node.NOTATION_NODE", "12"},
    {"typeof Element.ELEMENT_NODE", "undefined"},
    {"typeof Node.ELEMENT", "undefined"},
    {"('COMMENT_NODE' in Node) + ',' + ('COMMENT_NODE' in Element)", "true,false"},
    // The window's constructors: the same function object for every read.
    {"typeof Image + ',' + typeof window.Option", "function,function"},
    {"Image === window.Image && Option === window.Option", "true"},
    {"Image.length + ',' + Option.length", "2,4"},
    {"(function () { try { new Option(); return 'made'; } catch (e) { return e.name; } })()",
     "TypeError"},
    // No frames, no document: no items.
    {"typeof window[0] + ',' + typeof window['0'] + ',' + typeof window.someId",
     "undefined,undefined,undefined"},
    {"typeof window.version", "undefined"},
};

TEST_F(BarePageItems, ReadsOfConstantsConstructorsAndItems) {
  PageScriptEnv* env = Env();
  ASSERT_NE(env, nullptr);
  // The rows that read Element need this constructor on the window before they run.
  PutHostObject(env, "Element", HOST_KIND_ELEMENT, true);
  for (const ReadCase& c : kBareReads) {
    // All rows share one page and one variable, so a script that throws would leave the text of
    // the row before.
    const std::string script = std::string("var r = ") + c.expression + ";";
    Run(script.c_str());
    EXPECT_EQ(Global("r"), c.value) << c.expression;
  }
}

TEST_F(BarePageItems, VersionWhenTheRuntimeAsksForIt) {
  // Set before Env() creates the environment. Without the flag window.version is undefined, as the
  // last of the bare reads shows.
  module_.runtime->flags |= JS_RT_ENV_DONTENUM;
  ASSERT_NE(Env(), nullptr);
  Run("var v = window.version;");
  EXPECT_EQ(Global("v"), "1.1.1.1");
}

// Which plug-in an item name gives: its registry position, or -1 (none).
struct ItemNameCase {
  const char* name;
  int plugin;
};

// Leading zeros, a leading space and a plus sign are accepted; a trailing space, a minus sign,
// hexadecimal, exponents and fractions are not. The last number does not fit in 32 bits and gives
// no item.
const ItemNameCase kPluginNames[] = {
    {"0", 0},      {"1", 1},      {"01", 1},      {"001", 1},  {" 1", 1},           {"+1", 1},
    {"2", -1},     {"-1", -1},    {"0x1", -1},    {"1e0", -1}, {"1.0", -1},         {"1 ", -1},
    {"Viewer", 0}, {"Player", 1}, {"player", -1}, {"", -1},    {"99999999999", -1},
};

TEST_F(BarePageItems, PluginItemsByDecimalIndexOrByName) {
  PageScriptEnv* env = Env();
  ASSERT_NE(env, nullptr);
  PutHostObject(env, "plugins", 6);
  PutHostObject(env, "mimeTypes", 3);
  std::string script = "var got = [];";
  // Each row compares the item with plugins[0], then with plugins[1], and otherwise records its
  // type. "Viewer" yields 0 and "2" yields "undefined"; an unexpected object would show up as
  // "object".
  for (const ItemNameCase& c : kPluginNames) {
    script += "got.push(plugins['" + std::string(c.name) + "'] === plugins[0] ? 0 : plugins['" +
              c.name + "'] === plugins[1] ? 1 : typeof plugins['" + c.name + "']);";
  }
  script += "var items = got.join();";
  Run(script.c_str());
  // Built from the same table in the same order, so a new row needs no change here.
  std::string expected;
  for (const ItemNameCase& c : kPluginNames) {
    if (!expected.empty()) expected += ",";
    expected += c.plugin < 0 ? "undefined" : std::to_string(c.plugin);
  }
  EXPECT_EQ(Global("items"), expected);

  // A plug-in's MIME types, and the MIME types of all plug-ins in order
  // (the objects stay in locals: this frame has no load to keep them for).
  Run("var kinds, types, all; (function () { var p = plugins.Player;"
      "kinds = String(p) + ',' + String(p[1]) + ',' + String(mimeTypes[0]);"
      "types = (p[0] === p['video/x-flv']) + ',' + (p['010'] === undefined) + ',' +"
      "  (p[1] === p['audio/mpeg']) + ',' + typeof p[2] + ',' + typeof p['image/svg+xml'];"
      "all = (mimeTypes[2] === mimeTypes['audio/mpeg']) + ',' +"
      "  (mimeTypes['image/svg+xml'] === mimeTypes[0]) + ',' + typeof mimeTypes[3]; })();");
  EXPECT_EQ(Global("kinds"), "[object Plugin],[object MimeType],[object MimeType]");
  // Player has two types, so p[2] is past the end, and '010' read as decimal 10 is too. The SVG
  // type belongs to Viewer, so Player does not have it although mimeTypes does.
  EXPECT_EQ(Global("types"), "true,true,true,undefined,undefined");
  EXPECT_EQ(Global("all"), "true,true,undefined");
}

TEST_F(BarePageItems, AnEmptyRegistryHasNoItems) {
  // SetUp has attached the filled registry, so the module is detached and attached again with 0 in
  // its place.
  Bind_ModuleDetach(&module_.ops);
  const int32_t screen[kScreenWords] = {};
  ASSERT_EQ(Bind_ModuleAttach(&module_.ops, reinterpret_cast<intptr_t>(screen),
                              reinterpret_cast<intptr_t>(Bind_BuiltinModules()), 0),
            1);
  PageScriptEnv* env = Env();
  ASSERT_NE(env, nullptr);
  PutHostObject(env, "plugins", 6);
  PutHostObject(env, "mimeTypes", 3);
  Run("var none = typeof plugins[0] + ',' + typeof plugins.Viewer + ',' + typeof mimeTypes[0];");
  EXPECT_EQ(Global("none"), "undefined,undefined,undefined");
}

// Child frames by position (the order the frame walk leaves them, frameset
// holders not counted, the frames of a frame with objects not walked) and by
// name (the order it enters them); kept frames are passed over.
TEST_F(BarePageItems, ChildFramesByPositionAndName) {
  struct Child {
    const char* name;
    int parent;  // index in this table, -1 the page's own frame
    uint32_t flags;
  };
  const Child children[] = {
      {"A", -1, 0},          {"H", -1, FRAME_NESTED_FRAMESET}, {"B", 1, 0},
      {"C", 1, 0},           {"O", -1, FRAME_HAS_OBJECTS},     {"X", 4, 0},
      {"K", -1, FRAME_KEPT},
  };
  constexpr int kCount = int(sizeof children / sizeof children[0]);
  FrameRecord frames[kCount] = {};
  for (int i = 0; i < kCount; ++i) {
    FrameRecord* parent = children[i].parent < 0 ? &frame_ : &frames[children[i].parent];
    frames[i].parent = parent;
    frames[i].flags = children[i].flags;
    frames[i].name = Str_AtomFromCStr(children[i].name);
    // Walks to the null link at the end of the parent's list and appends there, so siblings keep
    // the table's order; an empty list needs no special case.
    FrameRecord** link = &parent->first_child;
    while (*link != nullptr) link = &(*link)->next_sibling;
    *link = &frames[i];
  }
  PageScriptEnv* env = Env();
  ASSERT_NE(env, nullptr);
  PutHostObject(env, "frames", HOST_KIND_WINDOW_COLLECTION);
  Run("var r = (function () { var f = frames, out = [];"
      "  var named = ['A', 'B', 'C', 'O'];"
      "  for (var i = 0; i < 4; i++) out.push(f[i] === f[named[i]] && f[i] === window[i]);"
      "  out.push(typeof f[4], typeof window[4], String(f[0]));"
      "  out.push(f.H !== undefined && f.H !== f[1], f.X !== undefined, typeof f.K);"
      "  return out.join(); })();");
  // The walk leaves A, B, C, H, O; H is not counted, so positions 0 to 3 are A, B, C, O and
  // position 4 is empty. By name H is still found, and so is X below O, but K is not.
  EXPECT_EQ(Global("r"),
            "true,true,true,true,undefined,undefined,[object Window],true,true,undefined");
  // The windows go before their frames.
  Bind_ReleasePageEnvironment(slot_.get());
  // The page's frame outlives this test's local array, so the link is cleared before TearDown
  // runs.
  frame_.first_child = nullptr;
  // Gives back the name atoms made while the tree was built, one for each frame.
  for (FrameRecord& f : frames) Str_AtomRelease(f.name);
}

}  // namespace
