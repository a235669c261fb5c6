// The binding modules and member lookup: the class tables (kinds, node
// types, descendants), the member tables of the three modules, the
// event-type lookup, and scripts that reach members through the host
// objects of a page: one function object per method and page, members
// filtered by class, the method guard's TypeError, for-in order,
// toString, property reads and writes, and the permission check between
// frames of different origins. Members whose bodies live elsewhere are
// stand-in rows of the test's own lists (bindings/tests/lookup_*.names).
// Also the DOM exceptions as scripts catch them.
#include "bindings/modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings/dom_core.h"
#include "bindings/dom_exceptions.h"
#include "bindings/script_host.h"
#include "bindings/tests/lookup_bom_methods.names.h"
#include "bindings/tests/lookup_bom_props.names.h"
#include "bindings/tests/lookup_dom_methods.names.h"
#include "bindings/tests/lookup_dom_props.names.h"
#include "engine/page_events.list.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "script/codegen.h"
#include "script/global.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/tests/script_runner.h"
#include "script/tests/script_test.h"

namespace {

// ---- The tables ----

struct KindCase {
  // Module index times 256 plus the class index within that module: 275 is module 1, class 19, and
  // 513 is module 2, class 1.
  int32_t kind;
  const char* name;
  // The node type the class record must hold, or -1 for a class whose record has none, as for
  // Window and also for the abstract Node.
  int32_t node_type;
};

// Looks up each sample kind three ways (name, class record, relation to itself) on a host that has
// nothing but its binding list filled in, so these lookups need no runtime or page.
TEST(BindingModules, ClassesByKind) {
  const BindingList* list = Bind_BuiltinModules();
  ASSERT_EQ(list->count, 3);
  ScriptHost host{};
  host.bindings = *list;
  const KindCase cases[] = {
      {0, "Bar", -1},           {2, "Location", -1},         {5, "Navigator", -1},
      {9, "WindowCollection", -1}, {11, "Window", -1},       {256, "DOMImplementation", -1},
      {257, "DocumentFragment", 11}, {258, "Document", 9},   {259, "Node", -1},
      {263, "Attr", 2},         {264, "Element", 1},         {265, "Text", 3},
      {267, "CDATASection", 4}, {272, "ProcessingInstruction", 7}, {273, "HTMLCollection", -1},
      {274, "HTMLDocument", 9}, {275, "HTMLElement", 1},     {285, "HTMLFormElement", 1},
      {312, "HTMLAnchorElement", 1}, {314, "HTMLObjectElement", 1}, {318, "HTMLAreaElement", 1},
      {320, "HTMLTableElement", 1}, {328, "HTMLIFrameElement", 1}, {512, "CSS2Properties", -1},
      {513, "CurrentStyle", -1}, {514, "StyleSheetList", -1}, {516, "MediaList", -1},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fatal on a mismatch, because the next lines use the module and the class record of the same
    // kind without a null check.
    ASSERT_STREQ(Bind_KindClassName(&host, c.kind), c.name);
    const BindingModule* module = Bind_ModuleOfKind(&host, c.kind);
    // The low byte is the class index inside the module found for the kind: 264 & 255 is 8, so
    // Element is class 8 of module 1.
    EXPECT_EQ(Bind_ClassRecordAt(module, c.kind & 255)->node_type, c.node_type);
    EXPECT_EQ(Bind_KindIsA(&host, c.kind, c.kind), 1);
  }
  // Past the last class of a module, and a module that does not exist.
  for (int32_t kind : {12, 329, 517, 768, -1}) EXPECT_EQ(Bind_KindClassName(&host, kind), nullptr);
  // Class records differ in size between modules, so code that steps through them has to use the
  // module's own classRecordSize and not one fixed stride.
  EXPECT_EQ(list->modules[0]->classRecordSize, 24);
  EXPECT_EQ(list->modules[1]->classRecordSize, 40);
}

// The relation runs one way: the first kind must be the same as the second or derived from it.
// CurrentStyle passes as CSS2Properties (513, 512), while the reverse pair (512, 513) fails.
TEST(BindingModules, DescendantsFollowInheritance) {
  ScriptHost host{};
  host.bindings = *Bind_BuiltinModules();
  struct {
    int32_t kind;
    int32_t ancestor;
    int is_a;
  } cases[] = {
      {267, 265, 1},  // CDATASection is a Text
      {267, 262, 1},  // ... a CharacterData
      {267, 259, 1},  // ... a Node
      {265, 264, 0},  // Text is no Element
      {274, 258, 1},  // HTMLDocument is a Document
      {274, 259, 1},
      {312, 275, 1},  // HTMLAnchorElement is an HTMLElement
      {312, 264, 1},
      {273, 259, 0},  // HTMLCollection is no Node
      {260, 259, 0},  // nor is NodeList
      {259, 264, 0},  // Node is no Element
      {513, 512, 1},  // CurrentStyle is a CSS2Properties
      {512, 513, 0},
      {11, 9, 0},     // no browser object derives from another
      {264, 8, 0},    // kinds of two modules never match
  };
  for (const auto& c : cases)
    EXPECT_EQ(Bind_KindIsA(&host, c.kind, c.ancestor), c.is_a) << c.kind << " " << c.ancestor;
}

// Walks the real tables of each module by index and then by name, so an unsorted name, a name
// listed twice, an absent native or a wrong count shows up here.
TEST(BindingModules, MembersOfTheBuiltModules) {
  const BindingList* list = Bind_BuiltinModules();
  ScriptHost host{};
  host.bindings = *list;
  for (int32_t m = 0; m < list->count; ++m) {
    const BindingModule* module = list->modules[m];
    // A module's index must equal its place in the list, since the kinds built below as m * 256 +
    // c find their module by that number.
    ASSERT_EQ(module->index, m);
    // Every method has its native; names come back in byte order.
    std::string last;
    // The loop has no bound of its own: it runs until the lookup returns null and then compares i
    // with methodCount, so a count that is too small fails as well as one that is too large.
    for (int32_t i = 0;; ++i) {
      NativeFunction native = nullptr;
      BindingName name{};
      // With a null text the third argument is an index into the table; with a text, as in the
      // lookup further down, it is the length of that text.
      const MethodRecord* record = module->findMethod(module, nullptr, i, &native, &name);
      if (record == nullptr) {
        EXPECT_EQ(i, module->methodCount);
        break;
      }
      EXPECT_NE(native, nullptr);
      EXPECT_EQ(record->name.id, i);
      // Strictly less, so equal neighbours fail too and each name is unique in its module. last
      // starts empty, which means the first name must not be empty.
      EXPECT_LT(last, std::string(name.text, size_t(name.length)));
      last.assign(name.text, size_t(name.length));
      // Searching by the name just returned must lead back to the very same record; the two result
      // pointers may be null when the caller wants the record alone.
      EXPECT_EQ(module->findMethod(module, name.text, name.length, nullptr, nullptr), record);
    }
    // toString and valueOf for every class of the module, by name only.
    for (int32_t c = 0; c < module->classCount; ++c) {
      for (const char* name : {"toString", "valueOf"}) {
        BindingMember member;
        EXPECT_EQ(Bind_FindMember(&host, m * 256 + c, name, int32_t(std::strlen(name)), &member),
                  BIND_MEMBER_METHOD);
        EXPECT_EQ(member.method->arity, 0u);
        // Either pair of natives is accepted, since this loop runs over all the modules and they
        // don't share one toString and valueOf implementation.
        EXPECT_EQ(member.native == Bind_ObjectToString || member.native == Bind_ObjectValueOf ||
                      member.native == Bind_DomToString || member.native == Bind_DomValueOf,
                  true);
      }
      BindingMember member;
      // Names match by case and by full length: neither the lower-case spelling nor the first
      // seven letters of toString may find the method.
      EXPECT_EQ(Bind_FindMember(&host, m * 256 + c, "tostring", 8, &member), BIND_MEMBER_NONE);
      EXPECT_EQ(Bind_FindMember(&host, m * 256 + c, "toStrin", 7, &member), BIND_MEMBER_NONE);
    }
    // A negative index must end in null like one past the end, without reading in front of the
    // table.
    EXPECT_EQ(module->findMethod(module, nullptr, -1, nullptr, nullptr), nullptr);
    // Every property has its handler; names come back in byte order.
    last.clear();
    // Bounded by propertyCount, unlike the method loop, so the first index past the end is probed
    // separately after it.
    for (int32_t i = 0; i < module->propertyCount; ++i) {
      PropertyHandler handler = nullptr;
      BindingName name{};
      const PropertyRecord* record = module->findProperty(module, nullptr, i, &handler, &name);
      // Fatal, because name is filled in by a successful lookup and its text is used right below.
      ASSERT_NE(record, nullptr);
      EXPECT_NE(handler, nullptr) << name.text;
      EXPECT_LT(last, std::string(name.text, size_t(name.length)));
      last.assign(name.text, size_t(name.length));
    }
    EXPECT_EQ(module->findProperty(module, nullptr, module->propertyCount, nullptr, nullptr),
              nullptr);
  }
}

// Checks the lookup in both directions: each name in kEventTypeNames gives back its own index, and
// near misses in case or length give nothing.
TEST(BindingModules, EventTypesByName) {
  for (int32_t id = 0; id < PAGE_EVENT_TYPES; ++id) {
    const char* name = kEventTypeNames[id];
    const NameRecord* record = Bind_FindEventType(name, int32_t(std::strlen(name)));
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->id, id);
  }
  // An id of -1 means that no record may be found. "clic" and "clicks" surround "click" to catch a
  // prefix match, and "Click" and "domfocusin" catch a comparison that ignores case.
  struct {
    const char* name;
    int32_t id;
  } cases[] = {{"click", PEV_CLICK}, {"DOMFocusIn", 0}, {"user", 29}, {"Click", -1},
               {"clic", -1},         {"clicks", -1},    {"", -1},     {"domfocusin", -1}};
  for (const auto& c : cases) {
    const NameRecord* record = Bind_FindEventType(c.name, int32_t(std::strlen(c.name)));
    // A null record is turned into -1, so one comparison covers both found and not found, and a
    // failure prints the id that came back.
    EXPECT_EQ(record != nullptr ? int32_t(record->id) : -1, c.id) << c.name;
  }
  EXPECT_EQ(Bind_FindEventType(nullptr, 0), nullptr);
}

// ---- Scripts on host objects ----

// One page: a frame stand-in with a document URL, its environment with the
// window as global object.
struct TestPage {
  // The records point at one another: the frame's document_load holds the address of handle, and
  // handle.job that of job. A TestPage must therefore stay where it was created, which is why the
  // fixture keeps each behind a unique_ptr.
  FrameRecord frame{};
  LoadJob job{};
  LoadHandleRecord handle{};
  PageScriptEnv env{};
  ScriptContext* context = nullptr;
};

// Runs scripts on two pages that share one script runtime. The fixture fills its own three
// modules, swaps in the test's member tables when StandIns() says so, attaches a ScriptModule to
// them and then builds the pages; the static callbacks get back to the running fixture through
// current_.
class LookupTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    // The modules are filled into the fixture's own objects, so Replace can point them at other
    // tables without changing the built-in list that the table tests read.
    Bind_InitBomModule(&bom_);
    Bind_InitDomModule(&dom_);
    Bind_InitCssModule(&css_);
    // The stand-in rows: the modules' own classes, the test's members.
    if (StandIns()) Replace(&bom_, &kTestBomMethodTable, kTestBomMethodCount, sizeof(TestBomMethodRecord),
            &kTestBomPropTable, kTestBomPropCount, sizeof(TestBomPropRecord), bom_natives_,
            bom_handlers_);
    if (StandIns()) Replace(&dom_, &kTestDomMethodTable, kTestDomMethodCount, sizeof(TestDomMethodRecord),
            &kTestDomPropTable, kTestDomPropCount, sizeof(TestDomPropRecord), dom_natives_,
            dom_handlers_);
    const BindingList list = {3, {&bom_, &dom_, &css_, nullptr}};
    module_ = std::make_unique<ScriptModule>();
    Bind_InitPageModule(module_.get(), nullptr);
    int32_t screen[kScreenWords] = {240, 320, 0, 0, 240, 320, 16, 16};
    // Attaching has to come after the member tables are in place and before any page is made:
    // module_->runtime is read right after it, and NewPage takes both the runtime and the host
    // from module_.
    ASSERT_EQ(Bind_ModuleAttach(&module_->ops, reinterpret_cast<intptr_t>(screen),
                                reinterpret_cast<intptr_t>(&list), 0),
              1);
    rt_ = module_->runtime;
    rt_->heap.stress = 0;
    page_ = NewPage("http://a.test/page.html", "#top");
    other_ = NewPage("http://b.test/x.html", nullptr);
  }
  // Takes things down in the reverse order of their making: strings and pages while the runtime
  // still exists, then the module, and the heap check last, when whatever is still allocated
  // counts as a leak.
  void TearDown() override {
    // Gives back the reference that Kept took when it created each string; scripts were lent these
    // values without owning them.
    for (ScriptString s : strings_) Js_AddStringRef(s, -1);
    for (auto& page : pages_) {
      // The wrapper table goes first, while the context and environment that its wrappers belong
      // to still exist; the context then goes before the environment it was created in.
      Bind_TermWrapperTable(&page->env.wrappers);
      Js_DestroyContext(page->context);
      Js_DestroyEnvironment(page->env.script_env);
      // A page made without a fragment has a null pointer here, as the second page does.
      if (page->handle.fragment != nullptr) Mem_FreeBuffer(page->handle.fragment);
      Str_AtomRelease(page->job.url);
    }
    pages_.clear();
    Bind_ModuleDetach(&module_->ops);
    module_.reset();
    CheckHeap();
  }

  // Asked from SetUp and not from the constructor, so an override in a derived fixture takes
  // effect.
  virtual bool StandIns() const { return true; }

  // Points a module at the test's method and property tables and gives each row a function. The
  // template arguments are the sizes of the function arrays, so a list that outgrows its array
  // stops here before anything is written past the end.
  template <size_t M, size_t P>
  void Replace(BindingModule* module, const NameTable* methods, int32_t method_count,
               size_t method_size, const NameTable* properties, int32_t property_count,
               size_t property_size, NativeFunction (&natives)[M],
               PropertyHandler (&handlers)[P]) {
    ASSERT_LE(size_t(method_count), M);
    ASSERT_LE(size_t(property_count), P);
    module->methods = methods;
    module->methodCount = method_count;
    // The test's rows have their own record type, so the module must be told their size: row i is
    // found at records + methodRecordSize * i.
    module->methodRecordSize = int32_t(method_size);
    module->properties = properties;
    module->propertyCount = property_count;
    module->propertyRecordSize = int32_t(property_size);
    for (int32_t i = 0; i < method_count; ++i) {
      BindingName name{};
      module->methods = methods;
      // Each row begins with its NameRecord, so the row's address can be read as one whatever the
      // type of the full record.
      const auto* record = static_cast<const NameRecord*>(
          static_cast<const void*>(static_cast<const char*>(methods->records) + method_size * i));
      name.text = methods->names + record->name_offset;
      const std::string text(name.text);
      // toString and valueOf keep their real natives, so the texts scripts get for host objects
      // come from the code under test; the other methods just answer their own name.
      natives[i] = text == "toString"  ? Bind_ObjectToString
                   : text == "valueOf" ? Bind_ObjectValueOf
                                       : StandIn;
    }
    // One handler serves all the properties, and tells them apart by looking up the record's name.
    for (int32_t i = 0; i < property_count; ++i) handlers[i] = Property;
    module->methodTable = natives;
    module->propertyTable = handlers;
  }

  // Builds a page from the bottom up: URL and load records, script environment and context,
  // wrapper table, and last the window. fragment may be null. The page is owned by pages_ and torn
  // down in TearDown.
  TestPage* NewPage(const char* url, const char* fragment) {
    pages_.push_back(std::make_unique<TestPage>());
    TestPage* page = pages_.back().get();
    page->job.url = Str_AtomFromCStr(url);
    page->handle.job = &page->job;
    if (fragment != nullptr) page->handle.fragment = Str_BufFromCStr(fragment);
    page->frame.document_load = reinterpret_cast<intptr_t>(&page->handle);
    ScriptEnvironment* script_env = Js_NewEnvironment(rt_, 31);
    EXPECT_NE(script_env, nullptr);
    PageScriptEnv* env = &page->env;
    // Ties the script environment to its page record, so that code holding just a context can
    // reach the PageScriptEnv.
    Js_SetEnvironmentHostData(script_env, env);
    page->context = Js_NewContext(script_env);
    EXPECT_EQ(Js_PrepareContext(page->context), 1);
    env->host = &module_->host;
    env->module = module_.get();
    env->runtime = rt_;
    env->script_env = script_env;
    env->frame = &page->frame;
    // The wrapper table must be ready before the window is wrapped, because the wrapper is entered
    // in it.
    EXPECT_EQ(Bind_InitWrapperTable(&env->wrappers, &module_->host.wrapper_host, rt_, env), 1);
    JsObject global = Js_InitGlobalObject(script_env, page->context);
    EXPECT_NE(global, 0);
    // Passing the existing global object makes that object itself the window, so a bare name and
    // window.name reach the same members. The handler for "other" passes 0 instead and receives
    // the wrapper through its value argument.
    EXPECT_EQ(Bind_WrapWindow(&env->wrappers, page->context, global, nullptr, &page->frame, 1), 1);
    // Drops the lock that came with the new global object, and does so after the last use of the
    // handle here.
    Js_AdjustLock(rt_, global, -1);
    PutNative(page->context, "raise", RaiseDomException);
    PutNative(page->context, "inhibit", RaiseInhibited);
    return page;
  }
  void PutNative(ScriptContext* context, const char* name, NativeFunction native) {
    JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, native, 1, nullptr, nullptr, nullptr,
                                      nullptr, name);
    ASSERT_NE(f, 0);
    const JsValue value = Js_ObjectValue(rt_, f);
    // Not enumerable, so raise and inhibit stay out of the for-in lists: the list expected for
    // window in the built-in test starts with window,names,p and has neither of them.
    Js_DefineProperty(context, context->environment->global, name, int32_t(std::strlen(name)),
                      &value, JS_ATTR_DONT_ENUM);
    // The function is unlocked after it has become a property of the global object, which from
    // then on keeps it alive; unlocked earlier, it could be collected before it was stored.
    Js_AdjustLock(rt_, f, -1);
  }

  static std::string TextOf(const JsValue& v) { return ScriptValueText(v); }
  // The completion value's text, or "throws " and the error's name.
  std::string Run(TestPage* page, const std::string& source) {
    return RunScriptSource(page->context, source, 100, 100);
  }

  // A stand-in method: answers its own name.
  static int32_t StandIn(ScriptContext* context, JsObject, JsObject function, JsValueStack*) {
    // The name comes from the function's native descriptor, so location.replace('x') returns
    // "replace", which proves which method was reached. A function without a descriptor answers
    // with an empty text.
    const char* name = Js_GetNativeDescriptor(context->runtime, function) != nullptr
                           ? Str_AtomText(Js_GetNativeDescriptor(context->runtime, function)->name)
                           : "";
    Js_ReturnNewString(context, name, int32_t(std::strlen(name)));
    return 0;
  }

  // A borrowed string value the fixture keeps alive.
  static JsValue Kept(const char* text) {
    ScriptString s = Js_NewString(text, int32_t(std::strlen(text)));
    // The list holds the one reference until TearDown, so the value returned stays valid for the
    // rest of the test however often scripts read it.
    current_->strings_.push_back(s);
    JsValue value = Js_Undefined();
    value.tag = JS_TAG_STRING;
    // A string value carries its length in word beside the pointer, so both must be set.
    value.word = Js_StringLength(s);
    value.string = s;
    return value;
  }

  // The stand-in properties: objects the window and document own, the
  // other frame's window, a fixed URL and two stored texts.
  static int Property(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                      const PropertyRecord* record, JsValue* value, int mode) {
    // The handler is a plain static function with no user data, so the fixture's stored texts and
    // second page are reached through current_.
    LookupTest* self = current_;
    const char* name = self->NameOf(env, object, record);
    WrapperTable* table = &env->wrappers;
    // Must come before the branches below, which write through value or read from it.
    if (value == nullptr) return 1;  // every stand-in is writable when asked
    const std::string n = name;
    if (n == "closed") {
      *value = Js_Bool(Bind_IsLiveHostObject(context->runtime, object) ? 0 : 1);
      return 1;
    }
    // Wraps the second page's frame in the table of the page that asks, so its scripts hold a
    // foreign window and the permission check has something to decide.
    if (n == "other") return Bind_WrapWindow(table, context, 0, value, &self->other_->frame, 0);
    // The owned object's slot is the property's id plus one, so each property has a slot of its
    // own and slot 0 is not used. Its class comes from the record's result_kind, which is how
    // document.body becomes an HTMLBodyElement.
    if (n == "document" || n == "location" || n == "navigator" || n == "body")
      return Bind_WrapOwned(table, context, object, int(record->name.id) + 1, record->result_kind,
                            value);
    // A write also reports success but stores nothing, so after document.URL = 'y' a read still
    // gives "u".
    if (n == "URL") {
      if (mode == BIND_MODE_GET) *value = Kept("u");
      return 1;
    }
    // A reference, so a write lands in the fixture's member, where a test can read it in C++. Any
    // name not handled above other than title ends up in link_color_.
    std::string& stored = n == "title" ? self->title_ : self->link_color_;
    if (mode == BIND_MODE_PUT) {
      stored = TextOf(*value);
    } else {
      *value = Kept(stored.c_str());
    }
    return 1;
  }
  const char* NameOf(PageScriptEnv* env, JsObject object, const PropertyRecord* record) {
    // A name offset has meaning only within its own module's name pool, so the module is first
    // found from the kind of the object being accessed.
    const BindingModule* module = Bind_ModuleOfKind(env->host, Bind_ObjectKind(rt_, object));
    return module->properties->names + record->name.name_offset;
  }

  static int32_t RaiseDomException(ScriptContext* context, JsObject, JsObject,
                                   JsValueStack* arguments) {
    JsValue code;
    // Without a usable number the native returns at once and raises no DOM exception of its own.
    if (!Js_GetArgNumber(context, arguments, 0, &code)) return 0;
    // A number that is not held as an integer becomes code 0, which has an empty name and message.
    Bind_ThrowDomException(context, code.tag == JS_TAG_INT ? int32_t(code.word) : 0);
    return 0;
  }
  static int32_t RaiseInhibited(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
    Bind_ThrowInhibited(context);
    return 0;
  }

  // The cases run in order on one page and share its state: a variable or property set by one case
  // is still there for the later ones, so changing their order can change the results.
  void Check(TestPage* page, const char* const (*cases)[2], size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(Run(page, cases[i][0]), cases[i][1]) << cases[i][0];
  }

  static LookupTest* current_;
  BindingModule bom_{}, dom_{}, css_{};
  NativeFunction bom_natives_[8]{}, dom_natives_[8]{};
  PropertyHandler bom_handlers_[8]{}, dom_handlers_[8]{};
  std::unique_ptr<ScriptModule> module_;
  ScriptRuntime* rt_ = nullptr;
  std::vector<std::unique_ptr<TestPage>> pages_;
  std::vector<ScriptString> strings_;
  TestPage* page_ = nullptr;
  TestPage* other_ = nullptr;
  std::string title_ = "untitled";
  std::string link_color_ = "blue";

 public:
  // A new fixture object is made for each test, so the pointer follows the test that is running.
  LookupTest() { current_ = this; }
};
LookupTest* LookupTest::current_ = nullptr;

// Functions are shared per module and not per object: window and navigator give the same toString,
// while document, from another module, gives a different one. Class filtering applies to the
// lookup, so body has no createElement and a script may store its own 5 under that name.
TEST_F(LookupTest, MethodsAreOneFunctionPerPageAndMethod) {
  const char* const cases[][2] = {
      {"typeof window.toString", "function"},
      {"window.toString === window.toString", "true"},
      {"window.toString === navigator.toString", "true"},
      {"document.createElement === document.createElement", "true"},
      {"document.appendChild === document.body.appendChild", "true"},
      {"document.toString === window.toString", "false"},
      {"document.toString === document.valueOf", "false"},
      {"window.back.length + ',' + document.appendChild.length", "0,1"},
      {"typeof window.back", "function"},
      {"typeof location.back", "undefined"},
      {"typeof location.replace", "function"},
      {"try { location.back() } catch (e) { e.name }", "TypeError"},
      {"location.replace('x')", "replace"},
      {"typeof document.createElement", "function"},
      {"typeof document.body.createElement", "undefined"},
      {"'createElement' in document.body", "false"},
      {"document.body.createElement = 5; document.body.createElement", "5"},
      {"document.body.createElement === document.createElement", "false"},
      {"'toString' in document", "true"},
      {"'appendChild' in document.body", "true"},
  };
  Check(page_, cases, std::size(cases));
  // Another page has its own function objects.
  JsValue mine, theirs;
  // Both pages live in one runtime, so their object handles can be compared directly; the tags are
  // checked first because word is a handle only in an object value.
  ASSERT_EQ(Js_GetPropertyByName(page_->context, page_->context->environment->global, "toString",
                                 8, &mine),
            1);
  ASSERT_EQ(Js_GetPropertyByName(other_->context, other_->context->environment->global,
                                 "toString", 8, &theirs),
            1);
  ASSERT_EQ(mine.tag, JS_TAG_OBJECT);
  ASSERT_EQ(theirs.tag, JS_TAG_OBJECT);
  EXPECT_NE(mine.word, theirs.word);
}

// The guard looks at the receiver's module and not at its exact class, so window.back runs on
// navigator, yet window.toString refuses document. Called with no receiver, f() works on the
// window, the global object.
TEST_F(LookupTest, MethodGuardWantsAHostObjectOfItsModule) {
  const char* const cases[][2] = {
      {"window.toString.call({})", "throws TypeError"},
      {"document.appendChild.call(window)", "throws TypeError"},
      {"document.appendChild.call(5)", "throws TypeError"},
      {"window.toString.call(document)", "throws TypeError"},
      {"var f = window.toString; f()", "[object Window]"},
      {"document.appendChild.call(document.body)", "appendChild"},
      {"window.back.call(navigator)", "back"},
  };
  Check(page_, cases, std::size(cases));
}

TEST_F(LookupTest, ToStringAndValueOf) {
  const char* const cases[][2] = {
      {"String(window)", "[object Window]"},
      {"String(navigator)", "[object Navigator]"},
      {"navigator.valueOf()", "[object Navigator]"},
      {"String(document)", "[object HTMLDocument]"},
      {"document.body.toString()", "[object HTMLBodyElement]"},
      {"String(location)", "http://a.test/page.html#top"},
      {"location.valueOf()", "http://a.test/page.html#top"},
  };
  Check(page_, cases, std::size(cases));
}

// For-in lists a script's own properties first, then the binding properties, then the methods,
// each binding group in byte order. That is why URL comes before alinkColor, and zz, once set on
// document, comes before both.
TEST_F(LookupTest, PropertiesReadWriteAndEnumerate) {
  const char* const cases[][2] = {
      {"document.title", "untitled"},
      {"document.title = 'new'; document.title", "new"},
      {"document.URL", "u"},
      {"document.URL = 'y'; document.URL", "u"},  // read-only: the write is dropped
      {"typeof document.body", "object"},
      {"document.body === document.body", "true"},
      {"typeof navigator.title", "undefined"},
      {"navigator.title = 3; navigator.title", "3"},  // no member: an own property
      {"var names = []; for (var p in document) names.push(p); names.join()",
       "URL,alinkColor,body,title,appendChild,createElement,toString,valueOf"},
      {"document.zz = 1; var names = []; for (var p in document) names.push(p); names.join()",
       "zz,URL,alinkColor,body,title,appendChild,createElement,toString,valueOf"},
      {"var names = []; for (var p in document.body) names.push(p); names.join()",
       "appendChild,toString,valueOf"},
      {"navigator.title = 3; var names = []; for (var p in navigator) names.push(p); names.join()",
       "title,toString,valueOf"},
  };
  Check(page_, cases, std::size(cases));
  EXPECT_EQ(title_, "new");
}

// What is allowed depends on the class of the foreign object, so window, location and node are
// tried separately. In each refused case the script must catch an exception instead of getting
// undefined.
TEST_F(LookupTest, OtherOriginIsChecked) {
  const char* const cases[][2] = {
      // A window: binding members are allowed, plain script properties not.
      {"other.toString()", "[object Window]"},
      {"typeof other.document", "object"},
      {"try { other.foo = 1; 'stored' } catch (e) { e.name + ': ' + e.message }",
       "Error: operation is inhibited"},
      // A location: writes and most methods, but no reads and no toString.
      {"try { other.location.toString() } catch (e) { e.message }", "operation is inhibited"},
      {"try { other.location.valueOf } catch (e) { e.message }", "operation is inhibited"},
      {"other.location.replace('z')", "replace"},
      // Nodes refuse everything.
      {"try { other.document.title } catch (e) { e.message }", "operation is inhibited"},
      {"try { other.document.title = 'x' } catch (e) { e.message }", "operation is inhibited"},
      {"try { other.document.appendChild } catch (e) { e.message }", "operation is inhibited"},
      {"try { document.toString.call(other.document) } catch (e) { e.message }",
       "operation is inhibited"},
      // The same objects of this page's own frame are free.
      {"document.title = 'mine'; document.title", "mine"},
  };
  Check(page_, cases, std::size(cases));
  EXPECT_EQ(title_, "mine");
}

TEST_F(LookupTest, AboutBlankAndSameOriginAreOpen) {
  for (const char* url : {"about:blank", "http://a.test/elsewhere.html"}) {
    SCOPED_TRACE(url);
    // The old URL's reference is released before the field is overwritten, and TearDown releases
    // whichever URL is there at the end. The page itself stays, so the permission check has to
    // follow its current URL.
    Str_AtomRelease(other_->job.url);
    other_->job.url = Str_AtomFromCStr(url);
    // Built anew in each round, since one expected text is the URL under test. The second page has
    // no fragment, so its location reads as the bare URL.
    const char* const cases[][2] = {
        {"other.document.title", title_.c_str()},
        {"other.location.toString()", url},
        {"other.foo = 1; other.foo", "1"},
    };
    Check(page_, cases, std::size(cases));
  }
}

TEST_F(LookupTest, AGoneWindowAnswersOnlyClosed) {
  // w and f are stored as globals while the frame is still there, because after it has left they
  // are the means of testing an old window reference and a method taken from it.
  ASSERT_EQ(Run(page_, "var w = other; var f = w.toString; w.closed"), "false");
  // Marks the wrappers of this frame as no longer live, which the closed handler then sees through
  // Bind_IsLiveHostObject.
  Bind_NoteFrameLeft(&module_->host.wrapper_host, &other_->frame, 1);
  const char* const cases[][2] = {
      {"w.closed", "true"},
      {"w.toString === window.toString", "false"},  // no binding method, only the prototype
      {"typeof w.document", "undefined"},
      {"f.call(w)", "throws TypeError"},
      {"try { w.x = 1 } catch (e) { e.name }", "TypeError"},
  };
  Check(page_, cases, std::size(cases));
}

TEST_F(LookupTest, DomExceptions) {
  // The expected texts come from the same table functions the exceptions use, so this loop checks
  // how the error object is built; DomExceptionTexts checks the names themselves.
  for (int32_t code = 1; code <= 10; ++code) {
    const std::string source = "try { raise(" + std::to_string(code) +
                               ") } catch (e) { [e.name, e.message, e instanceof Error, "
                               "'code' in e, typeof e.code].join('|') }";
    EXPECT_EQ(Run(page_, source), std::string(Bind_DomExceptionName(code)) + "|" +
                                      Bind_DomExceptionMessage(code) + "|true|false|undefined");
  }
  // name and message are ordinary properties of the error: they can be changed, listed and
  // deleted. After deletion the values of the Error prototype show through, giving "Error|". Codes
  // 0 and 11, on either side of the table, still throw, with both texts empty.
  const char* const cases[][2] = {
      {"try { raise(3) } catch (e) { e.name + ': ' + e.message }",
       "HIERARCHY_REQUEST_ERR: any node is inserted somewhere it doesn't belong"},
      {"try { raise(9) } catch (e) { e.name }", "NOT_SUPPORTED_ERR"},
      {"try { raise(11) } catch (e) { '[' + e.name + '][' + e.message + ']' }", "[][]"},
      {"try { raise(0) } catch (e) { '[' + e.name + '][' + e.message + ']' }", "[][]"},
      {"try { raise(1) } catch (e) { e.name = 'x'; e.message = 'y'; e.name + e.message }", "xy"},
      {"try { raise(1) } catch (e) { delete e.name; delete e.message; e.name + '|' + e.message }",
       "Error|"},
      {"try { raise(1) } catch (e) { var n = []; for (var p in e) n.push(p); n.join() }",
       "name,message"},
      {"typeof DOMException", "undefined"},
      {"try { inhibit() } catch (e) { [e.name, e.message, e instanceof Error, 'code' in e].join() }",
       "Error,operation is inhibited,true,false"},
      {"raise(8)", "throws NOT_FOUND_ERR"},
  };
  Check(page_, cases, std::size(cases));
}

// The modules as engine start hands them over: toString and valueOf, and the
// members whose bodies are built.
class BuiltinLookupTest : public LookupTest {
 protected:
  bool StandIns() const override { return false; }
};

// In the for-in list, names and p are the script's own variables, which are properties of the
// global object and so come ahead of the binding members. window appears twice, once in that first
// group and once among the binding properties.
TEST_F(BuiltinLookupTest, OnlyToStringAndValueOf) {
  const char* const cases[][2] = {
      {"String(window)", "[object Window]"},
      {"window.valueOf()", "[object Window]"},
      {"window.toString === window.valueOf", "false"},
      {"typeof window.back", "function"},
      // The fixture's frame is still loading its document: the read waits
      // (run again each slice) past the runner's last slice.
      {"typeof window.document", "aborted"},
      {"'toString' in window", "true"},
      {"window.toString.length", "0"},
      {"window.toString.call({})", "throws TypeError"},
      {"var names = []; for (var p in window) names.push(p); names.join()",
       "window,names,p,closed,crypto,defaultStatus,document,frames,history,innerHeight,innerWidth,length,"
       "location,locationbar,menubar,name,navigator,onblur,onfocus,onload,onunload,opener,"
       "outerHeight,outerWidth,pageXOffset,pageYOffset,parent,personalbar,screen,screenX,screenY,"
       "scrollX,scrollY,scrollbars,self,status,statusbar,toolbar,top,window,addEventListener,"
       "alert,attachEvent,back,blur,captureEvents,clearInterval,clearTimeout,close,confirm,"
       "detachEvent,find,focus,forward,home,moveBy,moveTo,open,print,prompt,removeEventListener,"
       "resizeBy,resizeTo,scroll,scrollBy,scrollTo,setInterval,setTimeout,stop,toString,valueOf"},
  };
  Check(page_, cases, std::size(cases));
}

TEST(DomExceptionTexts, Table) {
  const char* const names[] = {"INDEX_SIZE_ERR",         "DOMSTRING_SIZE_ERR",
                               "HIERARCHY_REQUEST_ERR",  "WRONG_DOCUMENT_ERR",
                               "INVALID_CHARACTER_ERR",  "NO_DATA_ALLOWED_ERR",
                               "NO_MODIFICATION_ALLOWED_ERR", "NOT_FOUND_ERR",
                               "NOT_SUPPORTED_ERR",      "INUSE_ATTRIBUTE_ERR"};
  // Codes start at 1 and the array at 0, so code 3 is compared with names[2],
  // HIERARCHY_REQUEST_ERR.
  for (int32_t code = 1; code <= 10; ++code) {
    EXPECT_STREQ(Bind_DomExceptionName(code), names[code - 1]);
    EXPECT_NE(Bind_DomExceptionMessage(code)[0], '\0');
  }
  // Codes outside 1 to 10 must give an empty string and not null, so the result can be used as
  // text without a check; EXPECT_STREQ tells the two apart.
  for (int32_t code : {-1, 0, 11, 12, 25}) {
    EXPECT_STREQ(Bind_DomExceptionName(code), "");
    EXPECT_STREQ(Bind_DomExceptionMessage(code), "");
  }
  EXPECT_STREQ(Bind_DomExceptionMessage(4),
               "a node is used in a different document than the one that created it (that "
               "doesn't support it)");
}

}  // namespace
