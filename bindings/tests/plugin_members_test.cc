// Script members of an element's plug-in over a registry the test fills:
// reads, writes and attribute queries of properties and methods, method
// calls with every answer type, and the codes that make a script wait or end.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bindings/host_items.h"
#include "bindings/script_host.h"
#include "bindings/tests/page_fixture.h"
#include "plugins/npapi.h"
#include "plugins/plugin_registry.h"
#include "script/object.h"

namespace {

// The plug-in of the element with id "p": a property "volume" and the
// methods "echo" (its arguments joined by "|", as a string), "answer"
// (whatever `next` says) and the code of "code".
struct FakeScripting {
  std::map<std::string, std::string> properties = {{"volume", "first"}};
  std::vector<std::string> calls;  // what reached the plug-in, in order
  PluginScriptValue next = {PLUGIN_SCRIPT_NULL, 0};
  PluginScriptValue getter_next = {};  // type 0: the getter answers the property's text
  int32_t code = 0;     // the next answer of a setter or method
  int32_t started = 1;  // 0: still starting (-2)
  intptr_t node = 0;    // the element whose plug-in this is
  int32_t frees = 0;
  std::vector<char*> owned;
};
FakeScripting* g_fake = nullptr;

char* Owned(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  g_fake->owned.push_back(copy);
  return copy;
}

int32_t Kind(void*, void*, intptr_t node, const char* name) {
  if (node != g_fake->node) return -5;
  if (!g_fake->started) return -2;
  if (std::strcmp(name, "echo") == 0 || std::strcmp(name, "answer") == 0) return 1;
  return g_fake->properties.count(name) ? 0 : -5;
}

int32_t Get(void* r, void* page, intptr_t node, const char* name, int32_t* is_method,
            PluginScriptValue* value) {
  *value = PluginScriptValue{};
  const int32_t kind = Kind(r, page, node, name);
  if (kind < 0) return kind;
  *is_method = kind;
  if (kind == 0) {
    g_fake->calls.push_back(std::string("get ") + name);
    if (g_fake->getter_next.type != 0) {
      *value = g_fake->getter_next;
      return 0;
    }
    *value = {PLUGIN_SCRIPT_STRING, reinterpret_cast<intptr_t>(Owned(g_fake->properties[name]))};
  }
  return 0;
}

int32_t Call(void* r, void* page, intptr_t node, const char* name, int32_t argc,
             const char* const* argv, PluginScriptValue* result) {
  *result = PluginScriptValue{};
  if (Kind(r, page, node, name) != 1) return Kind(r, page, node, name) == -2 ? -2 : -5;
  std::string joined;
  for (int32_t i = 0; i < argc; ++i) joined += (i ? "|" : "") + std::string(argv[i]);
  g_fake->calls.push_back(std::string(name) + " " + joined);
  if (g_fake->code != 0) return g_fake->code;
  if (std::strcmp(name, "echo") == 0)
    *result = {PLUGIN_SCRIPT_STRING, reinterpret_cast<intptr_t>(Owned(joined))};
  else
    *result = g_fake->next;
  return 0;
}

int32_t Put(void* r, void* page, intptr_t node, const char* name, const char* value) {
  const int32_t kind = Kind(r, page, node, name);
  if (kind != 0) return kind == 1 ? 0 : kind;
  g_fake->calls.push_back(std::string("set ") + name + "=" + value);
  if (g_fake->code != 0) return g_fake->code;
  g_fake->properties[name] = value;
  return 0;
}

void Free(void*, PluginScriptValue* value) {
  if (value->type == PLUGIN_SCRIPT_STRING || value->type == PLUGIN_SCRIPT_SCRIPT) ++g_fake->frees;
  *value = PluginScriptValue{};
}

class PluginMembersTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    g_fake = &fake_;
    access_.Plg_GetScriptMember = Get;
    access_.Plg_CallScriptMethod = Call;
    access_.Plg_PutScriptMember = Put;
    access_.Plg_FreeScriptValue = Free;
    access_.Plg_ScriptMemberKind = Kind;
    script_host_.plugin_host = reinterpret_cast<intptr_t>(&access_);
    script_host_.bindings = *Bind_BuiltinModules();
    host_ops_.get = Bind_HostGet;
    host_ops_.put = Bind_HostPut;
    host_ops_.query = Bind_HostQuery;
    Load("<body><embed id=p type='x/y'><embed id=q type='x/y'><div id=d></div></body>");
    fake_.node = static_cast<intptr_t>(ById("p"));
    for (const char* id : {"p", "q", "d"}) Define(id, Wrap(ById(id)));
  }
  void TearDown() override {
    for (char* t : fake_.owned) delete[] t;
    g_fake = nullptr;
    PageFixture::TearDown();
  }
  void Define(const char* name, JsObject object) {
    JsValue v = Js_ObjectValue(rt, object);
    ASSERT_NE(
        Js_DefineProperty(ctx, ctx->environment->global, name, int32_t(std::strlen(name)), &v, 0),
        0);
  }
  FakeScripting fake_;
  PluginRegistryAccess access_ = {};
};

struct ScriptCase {
  const char* source;
  const char* result;  // the completion value's text
  const char* calls;   // what reached the plug-in, joined by ";"
};

std::string Joined(const std::vector<std::string>& calls) {
  std::string out;
  for (const std::string& c : calls) out += (out.empty() ? "" : ";") + c;
  return out;
}

TEST_F(PluginMembersTest, ScriptsReadWriteAndCallThePluginsMembers) {
  const ScriptCase cases[] = {
      // A property is read through the getter, written as a text.
      {"p.volume", "first", "get volume"},
      {"p.volume = 'second'; p.volume", "second", "set volume=second;get volume"},
      {"p.volume = 42; p.volume", "42", "set volume=42;get volume"},
      // A method's name cannot be written over.
      {"p.echo = 5; typeof p.echo", "function", ""},
      // Arguments arrive as texts.
      {"p.echo(1, 'two', null, 2.5)", "1|two|null|2.5", "echo 1|two|null|2.5"},
      {"p.echo === p.echo", "true", ""},
      // A name the plug-in does not offer is the element's own, or a plain
      // property; another element's plug-in offers nothing.
      {"p.id + ',' + typeof p.other", "p,undefined", ""},
      {"p.other = 3; p.other", "3", ""},
      {"typeof q.echo + ',' + typeof d.echo", "undefined,undefined", ""},
      {"q.volume = 'x'; q.volume", "x", ""},
  };
  for (const ScriptCase& c : cases) {
    fake_.calls.clear();
    EXPECT_EQ(scripts_.Run(c.source), c.result) << c.source;
    EXPECT_EQ(Joined(fake_.calls), c.calls) << c.source;
  }
}

TEST_F(PluginMembersTest, AMethodsAnswerTypes) {
  const struct {
    PluginScriptValue answer;
    const char* text;  // a string answer or script text
    const char* result;
  } cases[] = {
      {{PLUGIN_SCRIPT_NULL, 0}, nullptr, "null"},
      {{PLUGIN_SCRIPT_BOOLEAN, 1}, nullptr, "true"},
      {{PLUGIN_SCRIPT_NUMBER, -7}, nullptr, "-7"},
      {{PLUGIN_SCRIPT_STRING, 0}, "text", "text"},
      // Script text runs in the caller's scope and its value is the result.
      {{PLUGIN_SCRIPT_SCRIPT, 0}, "var ran = 'yes'; 6 * 7", "42,yes"},
      {{PLUGIN_SCRIPT_SCRIPT, 0}, "(", "throws SyntaxError"},
      // A word that names no locked object of the engine is not trusted;
      // other types are undefined.
      {{PLUGIN_SCRIPT_OBJECT, 12345}, nullptr, "undefined"},
      {{PLUGIN_SCRIPT_OBJECT, -8}, nullptr, "undefined"},
      {{99, 1}, nullptr, "undefined"},
  };
  for (const auto& c : cases) {
    fake_.next = c.answer;
    if (c.text != nullptr) fake_.next.value = reinterpret_cast<intptr_t>(Owned(c.text));
    const bool script = c.answer.type == PLUGIN_SCRIPT_SCRIPT;
    const std::string source =
        script ? "var r = p.answer(); r + ',' + (typeof ran == 'undefined' ? 'no' : ran)"
               : "p.answer()";
    const int32_t frees = fake_.frees;
    std::string result = scripts_.Run(source);
    if (result.rfind("throws", 0) == 0) result = result.substr(0, result.find(' ', 7));
    EXPECT_EQ(result, c.result) << c.answer.type << " " << (c.text ? c.text : "");
    EXPECT_EQ(fake_.frees - frees, c.text != nullptr ? 1 : 0) << "the browser frees the text";
  }
}

// A method may answer with a script object whose lock it hands over: the
// script gets the object and the browser drops the lock. A getter's object
// answer is undefined, its lock dropped all the same.
TEST_F(PluginMembersTest, AnObjectAnswerPassesItsLockToTheBrowser) {
  JsObject object = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  ASSERT_NE(object, 0);
  JsValue mark = Js_Int(7);
  ASSERT_NE(Js_DefineProperty(ctx, object, "mark", 4, &mark, 0), 0);
  ASSERT_EQ(Js_ObjectRecord(rt, object)->lock, 1);  // a new object comes locked
  fake_.next = {PLUGIN_SCRIPT_OBJECT, object};
  EXPECT_EQ(scripts_.Run("var kept = p.answer(); typeof kept + ',' + kept.mark"), "object,7");
  EXPECT_EQ(Js_ObjectRecord(rt, object)->lock, 0);
  // The lock is gone, so a second answer of the same word is refused.
  EXPECT_EQ(scripts_.Run("typeof p.answer()"), "undefined");

  Js_AdjustLock(rt, object, 1);
  fake_.getter_next = {PLUGIN_SCRIPT_OBJECT, object};
  EXPECT_EQ(scripts_.Run("typeof p.volume"), "undefined");
  EXPECT_EQ(Js_ObjectRecord(rt, object)->lock, 0);
}

TEST_F(PluginMembersTest, AttributeQueriesAnswerWithoutReading) {
  const struct {
    const char* object;
    const char* name;
    uint32_t bits;
  } cases[] = {
      {"p", "volume", JS_ATTR_STRING_TYPED},
      {"p", "echo", JS_ATTR_READ_ONLY},
      {"p", "other", JS_ATTR_ABSENT},
      {"q", "volume", JS_ATTR_ABSENT},
  };
  for (const auto& c : cases) {
    JsValue object = Js_Undefined();
    ASSERT_NE(Js_GetPropertyByName(ctx, ctx->environment->global, c.object,
                                   int32_t(std::strlen(c.object)), &object),
              0);
    StrAtom name = Str_AtomFromCStr(c.name);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(Bind_HostQuery(ctx, object.word, name) &
                  (JS_ATTR_STRING_TYPED | JS_ATTR_READ_ONLY | JS_ATTR_ABSENT),
              c.bits)
        << c.object << "." << c.name;
    Str_AtomRelease(name);
  }
  EXPECT_TRUE(fake_.calls.empty()) << Joined(fake_.calls);
}

TEST_F(PluginMembersTest, PluginCodesMakeTheScriptWaitOrEnd) {
  const struct {
    int32_t started, code;
    const char* result;
  } cases[] = {
      {1, -3, "undefined"},  // the script ends quietly, before its last statement
      {1, -6, "aborted"},
      {1, 17, "aborted"},
      {0, 0, "aborted"},  // still starting: the script waits, slice after slice
  };
  for (const auto& c : cases) {
    fake_.started = c.started;
    fake_.code = c.code;
    scripts_.max_slices = 5;
    EXPECT_EQ(scripts_.Run("p.volume = 'x'; 'done'"), c.result) << c.code;
    EXPECT_EQ(fake_.properties["volume"], "first") << c.code;
  }
  // Once it runs, the waiting write goes through.
  fake_.started = 1;
  fake_.code = 0;
  EXPECT_EQ(scripts_.Run("p.volume = 'x'; 'done'"), "done");
  EXPECT_EQ(fake_.properties["volume"], "x");
}

}  // namespace
