// The plug-in host over a recording plug-in and a scripted environment:
// registry lookups, instance life and its calls, streams and the browser
// table.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/instance_queries.h"
#include "plugins/plugin_host.h"
#include "plugins/svg_plugin.h"
#include "plugins/tests/host_env.h"
#include "port/ui/plugin_table.h"
#include "port/ui/ui_table.h"

namespace {

// ---- A recording plug-in ----

struct Recorder {
  // The calls in order, as short texts with the arguments that matter; HostTest::Calls joins them
  // for comparison.
  std::vector<std::string> calls;
  std::vector<bool> ndata_set;  // NPP.ndata named an instance during each call
  // 1 << 20 is 1048576 bytes, far more than the test bodies hold, so by default a body goes out in
  // a single write.
  int32_t write_ready = 1 << 20;
  // Makes Write end its own stream through the browser table, so the host has to cope with a
  // stream that goes while it is delivering to it.
  bool destroy_in_write = false;
  uint16_t stream_type = NP_NORMAL;
  std::string file_seen;
  std::string file_bytes;
  std::string types_seen;
  int init_answer = 1;
  NPError new_answer = NPERR_NO_ERROR;
};
// The plug-in's entry points are plain functions without a context of their own, so they find the
// recorder here. They read it without a check: it must be set whenever the host may call the
// plug-in.
Recorder* g_rec = nullptr;

// Calls that come with an NPP pass through here and fill both lists. Init and Shutdown have no NPP
// and add to calls alone, so an index in ndata_set does not match the same index in calls.
void Log(NPP npp, const std::string& call) {
  g_rec->calls.push_back(call);
  g_rec->ndata_set.push_back(npp && npp->ndata != nullptr);
}

// The text holds the type, the mode and the argument count: "New application/x-test 1 0" is an
// embedded object (mode 1) without arguments.
NPError New(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char**, char**, NPSavedData*) {
  Log(npp, "New " + std::string(type) + " " + std::to_string(mode) + " " + std::to_string(argc));
  return g_rec->new_answer;
}
NPError Destroy(NPP npp, NPSavedData**) {
  Log(npp, "Destroy");
  return 0;
}
NPError SetWindow(NPP npp, NPWindow*) {
  Log(npp, "SetWindow");
  return 0;
}
// The answer in stype chooses how the host delivers the stream: by writes, as a file or by
// seeking.
NPError NewStream(NPP npp, NPMIMEType type, NPStream* s, uint8_t, uint16_t* stype) {
  Log(npp, std::string("NewStream ") + type + " " + (s->url ? s->url : "(null)"));
  *stype = g_rec->stream_type;
  return 0;
}
NPError DestroyStream(NPP npp, NPStream*, NPReason reason) {
  Log(npp, "DestroyStream " + std::to_string(reason));
  return 0;
}
int32_t WriteReady(NPP npp, NPStream*) {
  Log(npp, "WriteReady");
  return g_rec->write_ready;
}
// The data has a length and no terminating zero, so the text is built from len bytes. The call is
// logged before the stream may be destroyed, and s is not touched after that. The answer len
// claims that the whole piece was taken, even for a destroyed stream.
int32_t Write(NPP npp, NPStream* s, int32_t offset, int32_t len, void* data) {
  Log(npp, "Write " + std::to_string(offset) + " " +
               std::string(static_cast<const char*>(data), size_t(len)));
  if (g_rec->destroy_in_write) Plg_BrowserFuncs()->destroystream(npp, s, NPRES_USER_BREAK);
  return len;
}
// The file is read during the call and its name is kept, so a test can check the content first and
// later whether the file still exists. At most 64 bytes are read, enough for the five of "hello".
void AsFile(NPP npp, NPStream*, const char* name) {
  Log(npp, "AsFile");
  g_rec->file_seen = name;
  if (FILE* f = std::fopen(name, "rb")) {
    char buffer[64];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    g_rec->file_bytes.assign(buffer, n);
    std::fclose(f);
  }
}

// Logged without Log, as there is no instance yet whose NPP could be checked.
int Init(PluginHost*, PluginRecord*, PluginDescriptor*) {
  g_rec->calls.push_back("init");
  return g_rec->init_answer;
}
void Shutdown(PluginHost*, PluginRecord*, PluginDescriptor*) {
  g_rec->calls.push_back("shutdown");
}

// A descriptor; the registry takes over its texts on success.
PluginDescriptor Describe(const char* name, const char* types, const char* suffixes,
                          const char* descriptions, const char* class_ids = nullptr,
                          bool library = false) {
  // Zeroed first, so entry points not set below stay null. The value test relies on this for its
  // plug-in without NPP_GetValue and NPP_SetValue.
  PluginDescriptor d{};
  d.size = sizeof d;
  d.name = Str_BufFromCStr(name);
  d.description = Str_BufFromCStr("test");
  d.mime_types = Str_BufFromCStr(types);
  d.suffixes = Str_BufFromCStr(suffixes);
  d.type_descriptions = Str_BufFromCStr(descriptions);
  d.class_ids = class_ids ? Str_BufFromCStr(class_ids) : nullptr;
  d.global_init = Init;
  d.global_shutdown = Shutdown;
  d.funcs.size = sizeof d.funcs;
  d.funcs.newp = New;
  d.funcs.destroy = Destroy;
  d.funcs.setwindow = SetWindow;
  d.funcs.newstream = NewStream;
  d.funcs.destroystream = DestroyStream;
  d.funcs.writeready = WriteReady;
  d.funcs.write = Write;
  d.funcs.asfile = AsFile;
  // The path is what makes a plug-in a library here: the host then asks the user before it starts
  // one. With null it counts as built in and starts at once.
  d.library_path = library ? Str_AtomFromCStr("\\Program Files\\Plugins\\np.dll") : nullptr;
  return d;
}

// Gives each test a fresh host, environment and recorder. A test registers plug-ins with Describe
// and Register, makes objects with Create, drives the host's service functions and compares the
// text from Calls.
class HostTest : public ::testing::Test {
 protected:
  // The recorder is in place before the host exists. If the folder cannot be made, the failed
  // assertion skips the test's body, while TearDown still closes the host.
  void SetUp() override {
    g_rec = &rec_;
    ASSERT_TRUE(OpenScriptedHost(&host_, nullptr, &env_));
  }
  // The recorder is let go last, so that plug-in calls made while the host closes still find it.
  void TearDown() override {
    CloseScriptedHost(&host_, &env_);
    g_rec = nullptr;
  }

  // A failed assertion returns from this helper alone, so the test goes on after it. The
  // descriptor is a copy, but its texts are pointers that pass to the registry on success.
  void Register(PluginDescriptor d) { ASSERT_EQ(Plg_RegisterPlugin(&host_, &d), 1); }

  // Objects share one page and get element numbers of their own, so ending the page ends them
  // together while streams can still be matched to one object. A refusal gives null, with the
  // reason in result, -1 or -8 in these tests; a type without a plug-in still gives an instance.
  PluginInstance* Create(const char* type, const char* url = "http://127.0.0.1:8000/page.html",
                         int32_t* result = nullptr) {
    PluginObjectParams p{};
    p.page = &page_;
    p.element = ++element_;
    p.document_url = url;
    p.mime_type = type;
    p.width = 50;
    p.height = 40;
    PluginInstance* out = nullptr;
    const int32_t r = Plg_CreateObjectInstance(&host_, p, &out);
    if (result) *result = r;
    return out;
  }

  std::string Calls() {
    std::string all;
    for (auto& c : rec_.calls) all += (all.empty() ? "" : "; ") + c;
    return all;
  }

  void RunStreams() { RunAllStreams(&host_); }

  // The recorder and the environment come before the host: members are destroyed in reverse order,
  // so the host, whose context points at env_, goes before it.
  Recorder rec_;
  Env env_;
  PluginHost host_;
  int page_ = 0;
  // Raised before use, so the first element is 1 and none has the number 0.
  intptr_t element_ = 0;
};

// ---- Registry ----

TEST_F(HostTest, LookupsChooseAsRegistered) {
  Register(Describe("First", "application/x-a|application/x-b", "aaa|bbb", "A|B",
                    "clsid:D27CDB6E-AE6D-11cf-96B8-444553540000"));
  // The suffix list "a2|" has two items, the second one empty, so it pairs with application/x-c
  // and makes that entry take any extension.
  Register(Describe("Second", "application/x-a|application/x-c", "a2|", "A2|C"));
  // A row gives one key, or none, and what the lookup must find. A match by class id names a
  // plug-in but no type entry, so its entry is null.
  struct Case {
    const char* name;
    const char* mime;
    const char* class_id;
    const char* file;
    const char* plugin;  // null: none
    const char* entry;   // the entry's type, null none
  } cases[] = {
      {"a type twice: the first wins", "application/x-a", nullptr, nullptr, "First",
       "application/x-a"},
      {"class id in other letter case", nullptr, "CLSID:d27cdb6e-ae6d-11CF-96b8-444553540000",
       nullptr, "First", nullptr},
      {"type compares with case", "Application/x-a", nullptr, nullptr, nullptr, nullptr},
      {"suffix", nullptr, nullptr, "movie.BBB", "First", "application/x-b"},
      {"empty suffix list matches any extension", nullptr, nullptr, "x.zzz", "Second",
       "application/x-c"},
      {"no extension matches nothing", nullptr, nullptr, "noext", nullptr, nullptr},
      {"nothing given", nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Starts as a pointer that is neither null nor real, so a null afterwards proves that the
    // lookup wrote it itself.
    PluginTypeEntry* entry = reinterpret_cast<PluginTypeEntry*>(1);
    PluginRecord* p = Plg_FindPlugin(
        &host_, c.mime, c.mime ? int32_t(strlen(c.mime)) : 0, c.class_id,
        c.class_id ? int32_t(strlen(c.class_id)) : 0, c.file, c.file ? int32_t(strlen(c.file)) : 0,
        &entry);
    // EXPECT_STREQ holds two nulls equal and a null unlike any text, so the rows that find nothing
    // need no branch of their own.
    EXPECT_STREQ(p ? Plg_PluginName(p) : nullptr, c.plugin) << c.name;
    EXPECT_STREQ(entry ? Str_AtomText(entry->mime_type) : nullptr, c.entry) << c.name;
  }
  // The second's entry of the shared type is still listed.
  EXPECT_EQ(Plg_TypeAtGlobal(&host_, 2)->owner, Plg_PluginAt(&host_, 1));
  // The entries of both plug-ins are counted through: 0 and 1 are First's, 2 and 3 are Second's,
  // and 4 is past the end.
  EXPECT_EQ(Plg_TypeAtGlobal(&host_, 4), nullptr);
  EXPECT_EQ(Plg_CountPlugins(&host_), 2);
}

// Walking the registry: plug-ins, each one's types, all types and class ids.
TEST_F(HostTest, TheRegistryIsWalkedInRegistrationOrder) {
  // An empty registry answers null and 0, so a walk needs no check beforehand.
  EXPECT_EQ(Plg_FirstPlugin(&host_), nullptr);
  EXPECT_EQ(Plg_FirstTypeEntry(&host_), nullptr);
  EXPECT_EQ(Plg_FirstClassIdEntry(&host_), nullptr);
  EXPECT_EQ(Plg_CountAllTypes(&host_), 0);
  Register(Describe("First", "application/x-a|application/x-b", "aaa|bbb", "A|B"));
  Register(Describe("Second", "application/x-c", "ccc", "C", "clsid:12AB"));
  PluginRecord* first = Plg_FirstPlugin(&host_);
  PluginRecord* second = Plg_PluginAt(&host_, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(Plg_PluginName(first), "First");
  EXPECT_EQ(Plg_CountTypes(first), 2);
  EXPECT_EQ(Plg_CountTypes(nullptr), 0);
  EXPECT_EQ(Plg_CountAllTypes(&host_), 3);
  // First has two types, so index 2 is just past its end; a negative index and a null plug-in also
  // give null.
  const struct {
    PluginRecord* plugin;
    int32_t index;
    const char* type;  // null: none
  } kAt[] = {{first, 0, "application/x-a"}, {first, 1, "application/x-b"}, {first, 2, nullptr},
             {first, -1, nullptr},          {second, 0, "application/x-c"}, {nullptr, 0, nullptr}};
  for (const auto& c : kAt) {
    PluginTypeEntry* e = Plg_TypeAt(c.plugin, c.index);
    EXPECT_STREQ(e ? Str_AtomText(e->mime_type) : nullptr, c.type) << c.index;
  }
  // The search stays within one plug-in and compares whole texts: the beginning "application/x-"
  // does not find application/x-b.
  const struct {
    PluginRecord* plugin;
    const char* text;
    bool found;
  } kFind[] = {{first, "application/x-b", true},
               {first, "application/x-c", false},  // another plug-in's
               {first, "Application/x-b", false},  // exact
               {first, "application/x-", false},
               {second, "application/x-c", true}};
  for (const auto& c : kFind) {
    PluginTypeEntry* e = Plg_FindTypeInPlugin(c.plugin, c.text, int32_t(strlen(c.text)));
    EXPECT_EQ(e != nullptr, c.found) << c.text;
    if (e) {
      EXPECT_EQ(e->owner, c.plugin) << c.text;
    }
  }
  EXPECT_EQ(Plg_FirstTypeEntry(&host_), Plg_TypeAt(first, 0));
  ASSERT_NE(Plg_FirstClassIdEntry(&host_), nullptr);
  EXPECT_STREQ(Str_AtomText(Plg_FirstClassIdEntry(&host_)->class_id), "clsid:12AB");
}

TEST_F(HostTest, DisabledEntriesEndTheLookup) {
  // Starts at -1, a value the handlers below do not use, so a binding that never happened would
  // show.
  int32_t bound[2] = {-1, -1};
  // The context is now this array and no longer the Env. The callbacks of InstallEnv that read an
  // Env must not run from here on, so this test creates no instances and starts no loads.
  host_.env.context = bound;
  // One type has a number, 7, and others get -1. The second plug-in's type is thus unknown to the
  // environment, and the flag calls below work on 7.
  host_.env.lookup_type = [](void*, const char* text) {
    return std::strcmp(text, "application/x-a") == 0 ? 7 : -1;
  };
  // Keeps the last handler bound. 9 means the plug-in gets the type's documents, 3 that they went
  // back to the type's former handler.
  host_.env.bind_type = [](void* c, int32_t, intptr_t handler) {
    static_cast<int32_t*>(c)[0] = int32_t(handler);
    return intptr_t(0);
  };
  host_.env.type_handler = [](void*, int32_t) { return intptr_t(3); };
  host_.env.full_page_handler = 9;
  // The two class ids differ in letter case alone and therefore count as the same id, and both
  // plug-ins share the suffix. Each way past the disabled entry would thus lead to Second.
  Register(Describe("First", "application/x-a", "tst", "A", "clsid:ab"));
  Register(Describe("Second", "application/x-b", "tst", "B", "clsid:AB"));
  EXPECT_EQ(bound[0], 9) << "a known type goes to the single-object handler at once";
  ASSERT_EQ(Plg_SetTypeFlags(&host_, 7, 0, 0), 1);
  EXPECT_EQ(bound[0], 3) << "a disabled type goes back to its handler";
  EXPECT_EQ(Plg_IsTypeEnabled(&host_, 7), 0);
  PluginTypeEntry* entry = nullptr;
  EXPECT_EQ(Plg_FindPlugin(&host_, "application/x-a", 15, nullptr, 0, "f.tst", 5, &entry),
            nullptr)
      << "the disabled type decides; the suffix is not asked";
  ASSERT_NE(entry, nullptr);
  // The lookup still hands out the entry it stopped at, so a caller can tell a disabled type from
  // an unknown one. Who handles it must be asked through Plg_TypeEntryOwner, which gives null for
  // a disabled entry.
  EXPECT_EQ(Plg_TypeEntryOwner(entry), nullptr);
  // A disabled class id goes on with the type, never to another plug-in's id.
  EXPECT_EQ(Plg_SetClassIdEnabled(&host_, "CLSID:AB", 8, 0), 1);
  EXPECT_EQ(Plg_SetClassIdEnabled(&host_, "clsid:ac", 8, 0), 0) << "no plug-in has it";
  // Second's equal class id is still enabled, yet the answer is null: the first match decides, and
  // there is no type to go on with.
  EXPECT_EQ(Plg_FindPlugin(&host_, nullptr, 0, "clsid:ab", 8, nullptr, 0, &entry), nullptr);
  EXPECT_STREQ(Plg_PluginName(Plg_FindPlugin(&host_, "application/x-b", 15, "clsid:ab", 8,
                                             nullptr, 0, &entry)),
               "Second");
  ASSERT_EQ(Plg_SetTypeFlags(&host_, 7, 1, 1), 1);
  EXPECT_EQ(bound[0], 9);
  EXPECT_EQ(Plg_IsTypeEnabled(&host_, 7), 1);
  // The environment gave out no number 8, so there is nothing to change and the answer is 0.
  EXPECT_EQ(Plg_SetTypeFlags(&host_, 8, 1, 1), 0);
  // Handling mode 0: the type's documents go back to their handler, the
  // plug-in still takes objects of the type.
  ASSERT_EQ(Plg_SetTypeHandling(&host_, 7, 0), 1);
  EXPECT_EQ(bound[0], 3);
  EXPECT_EQ(Plg_IsTypeEnabled(&host_, 7), 1);
  // Being enabled and taking whole documents are separate: mode 0 clears the full-page flag and
  // leaves the type enabled.
  EXPECT_FALSE(Plg_FindTypeEntry(&host_, "application/x-a", 15)->flags & PLUGIN_TYPE_FULL_PAGE);
  EXPECT_EQ(Plg_SetTypeHandling(&host_, 8, 0), 0) << "no plug-in has the type";
}

// What scripts read of the registry: the texts of plug-ins and types, the
// plug-in of a type (none while it is disabled).
TEST_F(HostTest, ScriptsReadTheRegistrysTexts) {
  Register(Describe("P", "application/x-one|application/x-two", "one|two, 2", "First|Second"));
  // Scripts reach the registry through a table of functions with the registry as first argument.
  // Plug-ins and types are plain integers there, and 0 stands for none.
  const PluginRegistryAccess& a = host_.access;
  const intptr_t plugin = a.Plg_PluginAt(a.registry, 0);
  ASSERT_NE(plugin, 0);
  EXPECT_STREQ(a.Plg_PluginText(a.registry, plugin, PLUGIN_TEXT_NAME), "P");
  EXPECT_STREQ(a.Plg_PluginText(a.registry, plugin, PLUGIN_TEXT_FILENAME), "")
      << "a plug-in without a library has no file name";
  // The length is passed along and must match the text: "application/x-two" has 17 characters.
  const intptr_t two = a.Plg_FindMimeType(a.registry, "application/x-two", 17);
  ASSERT_EQ(two, a.Plg_MimeTypeAt(a.registry, 1));
  EXPECT_STREQ(a.Plg_MimeTypeText(a.registry, two, MIME_TYPE_TEXT_TYPE), "application/x-two");
  EXPECT_STREQ(a.Plg_MimeTypeText(a.registry, two, MIME_TYPE_TEXT_SUFFIXES), "two, 2");
  EXPECT_STREQ(a.Plg_MimeTypeText(a.registry, two, MIME_TYPE_TEXT_DESCRIPTION), "Second");
  EXPECT_EQ(a.Plg_PluginOfType(a.registry, two), plugin);
  // Disabling hides the plug-in behind the type, while the handle two stays valid.
  Plg_FindTypeEntry(&host_, "application/x-two", 17)->flags |= PLUGIN_TYPE_DISABLED;
  EXPECT_EQ(a.Plg_PluginOfType(a.registry, two), 0);
  // The handle for none gives an empty text and not null, so a caller can use the answer without a
  // check.
  EXPECT_STREQ(a.Plg_MimeTypeText(a.registry, 0, MIME_TYPE_TEXT_TYPE), "");
}

TEST_F(HostTest, TheShortestListDecidesTheEntries) {
  // Two types, one suffix and two descriptions give one entry, since an entry needs an item from
  // each list; application/x-two is dropped. The blanks around the names are cut off as well.
  Register(Describe("P", " application/x-one | application/x-two", "one", "First|Second"));
  PluginRecord* p = Plg_PluginAt(&host_, 0);
  ASSERT_EQ(p->types.size(), 1u);
  EXPECT_STREQ(Str_AtomText(p->types[0].mime_type), "application/x-one");
  EXPECT_STREQ(Str_AtomText(p->types[0].suffixes), "one");
  EXPECT_STREQ(Plg_BufText(p->types[0].description), "First");
}

TEST_F(HostTest, TheScriptObjectsReadTheRegistry) {
  Register(Describe("P", "application/x-one|application/x-two", "one|two", "1|2"));
  Register(Describe("Q", "application/x-three", "three", "3"));
  const PluginRegistryAccess& a = host_.access;
  const intptr_t q = a.Plg_FindPluginByName(a.registry, "Q", 1);
  EXPECT_EQ(q, a.Plg_PluginAt(a.registry, 1));
  EXPECT_EQ(a.Plg_PluginAt(a.registry, 2), 0);
  // Names compare with letter case, so "q" does not find "Q".
  EXPECT_EQ(a.Plg_FindPluginByName(a.registry, "q", 1), 0);
  EXPECT_NE(a.Plg_PluginMimeTypeAt(a.registry, a.Plg_PluginAt(a.registry, 0), 1), 0);
  // Q has a single type, at index 0. Index 1 gives 0 and does not run on into another plug-in's
  // types.
  EXPECT_EQ(a.Plg_PluginMimeTypeAt(a.registry, q, 1), 0);
  // The index over all types goes on from one plug-in to the next: P has 0 and 1, so Q's first
  // type is 2.
  EXPECT_EQ(a.Plg_MimeTypeAt(a.registry, 2), a.Plg_FindMimeType(a.registry, "application/x-three", 19));
  EXPECT_EQ(a.Plg_FindPluginMimeType(a.registry, q, "application/x-one", 17), 0);
}

// ---- Instances ----

TEST_F(HostTest, GlobalInitOnceAndNppDataOnlyDuringCalls) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* a = Create("application/x-test");
  PluginInstance* b = Create("application/x-test");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->npp.ndata, nullptr) << "NPP.ndata is the instance only while the plug-in runs";
  EXPECT_EQ(Plg_InstanceOfNpp(&a->npp), a) << "a started instance's NPP between calls";
  // Just an address once the instance is destroyed. Plg_InstanceOfNpp must look it up among the
  // live instances and must not read through it.
  const NPP kept = &a->npp;
  Plg_DestroyInstance(&host_, a);
  EXPECT_EQ(Plg_InstanceOfNpp(kept), nullptr) << "an NPP kept past its instance names nothing";
  EXPECT_EQ(Calls(), "init; New application/x-test 1 0; SetWindow; New application/x-test 1 0; "
                     "SetWindow; Destroy");
  Plg_DestroyInstance(&host_, b);
  // The global shutdown is tied to the last instance: destroying a while b lived added no more
  // than "Destroy" to the calls.
  EXPECT_EQ(rec_.calls.back(), "shutdown") << "after the last instance, not the first";
  for (bool set : rec_.ndata_set) EXPECT_TRUE(set);
}

// The object's type matches the second item of the list, yet NPP_New is told the first. A plug-in
// cannot learn from New which of its types was meant.
TEST_F(HostTest, NewNamesThePluginsFirstTypeWhicheverMatched) {
  Register(Describe("P", "application/x-test|application/x-second", "tst|snd", "T|S"));
  PluginInstance* a = Create("application/x-second");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Calls(), "init; New application/x-test 1 0; SetWindow");
  Plg_DestroyInstance(&host_, a);
}

// This was the plug-in's first instance, so the global init had already run and must be undone by
// the shutdown. NPP_Destroy is not called for an instance whose New failed, and the host keeps
// none of it.
TEST_F(HostTest, FailedNewShutsDownAndRefuses) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  rec_.new_answer = NPERR_GENERIC_ERROR;
  int32_t result = 0;
  EXPECT_EQ(Create("application/x-test", "http://127.0.0.1/", &result), nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Calls(), "init; New application/x-test 1 0; shutdown");
  EXPECT_TRUE(host_.instances.empty());
}

TEST_F(HostTest, ALibraryStartsOnlyAfterTheUserAllowsTheSite) {
  Register(Describe("Lib", "application/x-test", "tst", "T", nullptr, true));
  PluginInstance* a = Create("application/x-test");
  PluginInstance* b = Create("application/x-test");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(env_.posted.size(), 1u) << "one question per site and plug-in";
  EXPECT_TRUE(rec_.calls.empty()) << "nothing of the library runs before the answer";
  // The answer is given for a but holds for the site: b, which waited on the same question, starts
  // as well, after a.
  Plg_AnswerStart(&host_, a, true);
  EXPECT_EQ(Calls(), "init; New application/x-test 1 0; SetWindow; New application/x-test 1 0; "
                     "SetWindow");
  // Later instances on the site start at once; another site asks again.
  rec_.calls.clear();
  EXPECT_NE(Create("application/x-test"), nullptr);
  EXPECT_EQ(env_.posted.size(), 1u);
  PluginInstance* other = Create("application/x-test", "http://127.0.0.2:8000/");
  EXPECT_EQ(env_.posted.size(), 2u);
  Plg_AnswerStart(&host_, other, false);
  // A refusal leaves the waiting instance in place, not started; objects made later on the site
  // are refused when they are created.
  EXPECT_EQ(other->flags & PLUGIN_INSTANCE_STARTED, 0u);
  int32_t result = 0;
  EXPECT_EQ(Create("application/x-test", "http://127.0.0.2:8000/x", &result), nullptr);
  EXPECT_EQ(result, -8) << "a refused site stays refused for the run";
}

// A built-in starts at once; its request tells the host of every instance,
// and the host's listener need not ask the user about it.
TEST_F(HostTest, ABuiltInStartsAtOnceAndStillTellsTheHost) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* a = Create("application/x-test");
  PluginInstance* b = Create("application/x-test");
  ASSERT_TRUE(a && b);
  // A library shares one question among the instances of a site, but here the two instances on one
  // site give two requests.
  EXPECT_EQ(env_.posted.size(), 2u) << "one request per instance";
  for (PluginInstance* i : {a, b}) {
    EXPECT_NE(i->flags & PLUGIN_INSTANCE_POSTED, 0u);
    EXPECT_NE(i->flags & PLUGIN_INSTANCE_STARTED, 0u);
    EXPECT_FALSE(Plg_RequestAsksUser(&host_, i));
  }
  // The listener's answer changes nothing.
  Plg_AnswerStart(&host_, a, true);
  EXPECT_EQ(Calls(),
            "init; New application/x-test 1 0; SetWindow; New application/x-test 1 0; "
            "SetWindow");
  // A request that cannot be posted refuses the start.
  host_.env.post_request = [](void*, PluginHost*, PluginInstance*, int32_t) { return 0; };
  int32_t result = 0;
  EXPECT_EQ(Create("application/x-test", "http://127.0.0.1/", &result), nullptr);
  EXPECT_EQ(result, -8);
}

// The second check passes the address of an instance already freed. A listener may hold such a
// pointer in a late request, so the host must compare it with its live instances before it reads
// anything from it.
TEST_F(HostTest, ALibrarysRequestAsksTheUserWhileItsInstanceLives) {
  Register(Describe("Lib", "application/x-test", "tst", "T", nullptr, true));
  PluginInstance* a = Create("application/x-test");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(Plg_RequestAsksUser(&host_, a));
  Plg_FreeInstance(&host_, a);
  EXPECT_FALSE(Plg_RequestAsksUser(&host_, a)) << "an instance gone is asked about no more";
}

// An instance that goes while its question waits takes the question back:
// one that waited on it asks anew; with none left, the next instance of the
// site asks. An instance that only waited takes nothing back.
TEST_F(HostTest, AnInstanceThatGoesTakesBackItsWaitingQuestion) {
  Register(Describe("Lib", "application/x-test", "tst", "T", nullptr, true));
  // In the first row the asker's question is taken back and the one that waited posts its own: 2
  // posted in all, 1 still queued. With the asker alone nothing takes over: 1 posted, 0 queued.
  // When the waiting one goes, the asker's question stays: 1 and 1.
  const struct {
    const char* name;
    int waiting;      // instances that wait on the first one's question
    bool free_asker;  // the asker goes (else the last waiting one)
    size_t posted;    // questions posted in all
    size_t queued;    // questions still waiting to be asked
  } cases[] = {
      {"asker with a waiting one", 1, true, 2, 1},
      {"asker alone", 0, true, 1, 0},
      {"a waiting one", 1, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one host, so the records and the open questions are emptied first. A question
    // left open would make the next row's first instance wait without posting.
    env_.posted.clear();
    env_.queued.clear();
    host_.open_questions.clear();
    PluginInstance* asker = Create("application/x-test");
    ASSERT_NE(asker, nullptr);
    PluginInstance* waiting = nullptr;
    for (int i = 0; i < c.waiting; ++i) waiting = Create("application/x-test");
    ASSERT_EQ(env_.posted.size(), 1u);
    // Freeing goes through cancel_request, which takes the instance out of queued but leaves
    // posted alone. The two lists together show whether a question was withdrawn, replaced or left
    // as it was.
    Plg_FreeInstance(&host_, c.free_asker ? asker : waiting);
    EXPECT_EQ(env_.posted.size(), c.posted);
    EXPECT_EQ(env_.queued.size(), c.queued);
    if (c.queued == 0) {
      // The question is no longer open: the next instance asks it.
      PluginInstance* next = Create("application/x-test");
      ASSERT_NE(next, nullptr);
      EXPECT_EQ(env_.posted.size(), c.posted + 1);
    }
    while (!host_.instances.empty()) Plg_FreeInstance(&host_, host_.instances.back().get());
  }
}

TEST_F(HostTest, TimersFireWhenDue) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* a = Create("application/x-test");
  ASSERT_NE(a, nullptr);
  // Static because the timer callback is a plain function pointer and cannot capture. The value is
  // set again below, so a repeated run starts from 0.
  static int fired;
  static bool ndata_set;
  fired = 0;
  using SetTimerFn = uint32_t (*)(NPP, int32_t, void (*)(NPP));
  a->npp.ndata = a;  // as inside a call of the plug-in
  // The table holds its functions as integer words, so the caller must cast a word to exactly the
  // signature of that service.
  auto set = reinterpret_cast<SetTimerFn>(Plg_ServicesTable()[PLUGIN_SERVICE_SET_TIMER]);
  EXPECT_EQ(set(&a->npp, 0, [](NPP npp) {
              ++fired;
              ndata_set = npp->ndata != nullptr;
            }),
            env_.now);
  a->npp.ndata = nullptr;
  // The answer 0 says that a timer is due now.
  EXPECT_EQ(Plg_NextInstanceTimer(&host_), 0);
  // The clock stays at 1000 through both passes. With an interval of 0 the timer is due again at
  // the same tick, so two passes fire it twice.
  Plg_ServiceInstances(&host_);
  Plg_ServiceInstances(&host_);
  EXPECT_EQ(fired, 2) << "an interval of 0 fires in every pass";
  EXPECT_TRUE(ndata_set);
}

// Auxiliary records: one marked to be closed is closed in the next service
// pass, the others (and the single record) when the instance goes.
TEST_F(HostTest, AuxiliaryRecordsCloseWhenMarkedOrWithTheInstance) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* a = Create("application/x-test");
  ASSERT_NE(a, nullptr);
  static std::vector<int> closed;
  closed.clear();
  // The record must stay the first member, because the close callback gets a pointer to it and
  // casts that back to the whole Aux.
  struct Aux {
    PluginAuxRecord base;
    int id;
  };
  const auto close = [](PluginHost*, PluginAuxRecord* r) {
    closed.push_back(reinterpret_cast<Aux*>(r)->id);
  };
  // These live on the test's stack and the instance holds pointers to them, so the instance must
  // be destroyed before the test returns. The third is marked for closing from the outset.
  Aux one{{0, close}, 1}, two{{0, close}, 2}, three{{PLUGIN_AUX_CLOSE, close}, 3},
      single{{0, close}, 4}, replaced{{0, close}, 5};
  ASSERT_TRUE(Plg_AddAuxRecord(a, &one.base));
  ASSERT_TRUE(Plg_AddAuxRecord(a, &two.base));
  Plg_ServiceInstances(&host_);
  EXPECT_TRUE(closed.empty()) << "nothing is marked";
  ASSERT_TRUE(Plg_AddAuxRecord(a, &three.base));  // made marked
  Plg_MarkAuxRecordClosed(a, &two.base);
  // The mark also sets a flag on the instance, which is cleared once the marked records are
  // closed.
  EXPECT_NE(a->flags & PLUGIN_INSTANCE_AUX_CLOSING, 0u);
  Plg_ServiceInstances(&host_);
  // They close in the order they were added: two was marked after three had been added, yet 2
  // comes first.
  EXPECT_EQ(closed, (std::vector<int>{2, 3}));
  EXPECT_EQ(a->flags & PLUGIN_INSTANCE_AUX_CLOSING, 0u);
  Plg_ServiceInstances(&host_);
  EXPECT_EQ(closed.size(), 2u) << "each is closed once";
  // There is one place for a single record. The second call puts 4 where 5 was, and 5 is closed at
  // once without waiting for a pass.
  Plg_SetAuxRecord(&host_, a, &replaced.base);
  Plg_SetAuxRecord(&host_, a, &single.base);
  EXPECT_EQ(closed, (std::vector<int>{2, 3, 5})) << "a record set over is closed";
  Plg_DestroyInstance(&host_, a);
  // When the instance goes, the single record (4) closes first, then what is left of the list,
  // which is 1.
  EXPECT_EQ(closed, (std::vector<int>{2, 3, 5, 4, 1}));
}

// The applet plug-in's way to the document URL: the services table through
// NPN_GetValue(101), word 1 called with its NPP, the copy freed with
// NPN_MemFree; an NPP the host does not know gets 0.
TEST_F(HostTest, TheDocumentUrlServiceGivesACopyFreedByTheBrowser) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* a = Create("application/x-test");
  ASSERT_NE(a, nullptr);
  const NPNetscapeFuncs* funcs = Plg_BrowserFuncs();
  a->npp.ndata = a;  // as inside a call of the plug-in
  const intptr_t* table = nullptr;
  ASSERT_EQ(funcs->getvalue(&a->npp, 101, &table), NPERR_NO_ERROR);
  ASSERT_EQ(table, Plg_ServicesTable());
  using CopyFn = char* (*)(NPP);
  // The word must be cast to the service's signature before the call: it takes the NPP and gives a
  // text.
  auto copy = reinterpret_cast<CopyFn>(table[PLUGIN_SERVICE_DOCUMENT_URL]);
  char* url = copy(&a->npp);
  // Cleared before the text is read: the copy belongs to the caller and outlasts the call, unlike
  // the URL lent with a stream.
  a->npp.ndata = nullptr;
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(url, "http://127.0.0.1:8000/page.html");
  funcs->memfree(url);
  NPP_t stranger = {};
  EXPECT_EQ(copy(&stranger), nullptr);
}

// ---- Instance values ----

NPError g_value_answer = NPERR_NO_ERROR;
// Logs the variable and gives the answer the test chose. The value itself is not written, so the
// test is about the result codes alone.
NPError GetValueOf(NPP npp, int32_t variable, void*) {
  Log(npp, "GetValue " + std::to_string(variable));
  return g_value_answer;
}
NPError SetValueOf(NPP npp, int32_t variable, void*) {
  Log(npp, "SetValue " + std::to_string(variable));
  return g_value_answer;
}

struct ValueCase {
  const char* name;
  bool functions;  // the plug-in has NPP_GetValue and NPP_SetValue
  NPError answer;
  int32_t result;
};

TEST_F(HostTest, InstanceValuesPassThePlugInsAnswer) {
  // A plug-in's 0 passes as 0, and its errors are folded into one: both the generic error and 5
  // become -1. A plug-in without the function gives -5, so a caller can tell silence from failure.
  const ValueCase cases[] = {
      {"answered 0", true, NPERR_NO_ERROR, 0},
      {"answered an error", true, NPERR_GENERIC_ERROR, -1},
      {"answered another code", true, 5, -1},
      {"no such function", false, NPERR_NO_ERROR, -5},
  };
  // Plug-ins stay registered for the whole test, so each row needs a name and type of its own: V0
  // with application/x-v0, then V1. The number goes up in the Create call, after the descriptor
  // has used it.
  int n = 0;
  for (const ValueCase& c : cases) {
    PluginDescriptor d = Describe(("V" + std::to_string(n)).c_str(),
                                  ("application/x-v" + std::to_string(n)).c_str(), "", "V");
    if (c.functions) {
      d.funcs.getvalue = GetValueOf;
      d.funcs.setvalue = SetValueOf;
    }
    Register(d);
    g_value_answer = c.answer;
    PluginInstance* i = Create(("application/x-v" + std::to_string(n++)).c_str());
    ASSERT_NE(i, nullptr) << c.name;
    int32_t value = 0;
    // Drops the calls made while the instance started, so that the comparison sees the two value
    // calls alone.
    rec_.calls.clear();
    EXPECT_EQ(Plg_GetInstanceValue(&host_, i, 1, &value), c.result) << c.name;
    EXPECT_EQ(Plg_SetInstanceValue(&host_, i, 1, &value), c.result) << c.name;
    EXPECT_EQ(Calls(), c.functions ? "GetValue 1; SetValue 1" : "") << c.name;
  }
  // The answer is a global and outlives the test, so it is put back for whatever runs next in the
  // process.
  g_value_answer = NPERR_NO_ERROR;
}

// ---- Streams ----

struct StreamCase {
  const char* name;
  const char* type;        // the response's type (null: unknown to the registry)
  int32_t write_ready;
  bool destroy_in_write;
  uint16_t stream_type;
  const char* calls;       // after New/SetWindow
};

// Joins the fixture with a table row, so a row runs as a test of its own with a fresh host.
class StreamTest : public HostTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, RunsTheCallsInOrder) {
  const StreamCase& c = GetParam();
  // The second type is the one NPP_NewStream is given when the response names none, as the
  // "unknown type" row shows. It is registered so that the plug-in has an entry for it.
  Register(Describe("P", "application/x-test|application/x-unknown-content-type", "tst|",
                    "T|U"));
  rec_.write_ready = c.write_ready;
  rec_.destroy_in_write = c.destroy_in_write;
  rec_.stream_type = c.stream_type;
  // Filled in while the test still owns it; after the move into Plg_AddStream the pointer is
  // empty.
  auto source = std::make_unique<FakeSource>();
  source->type = c.type;
  source->data = "hello";
  PluginInstance* i = Create("application/x-test");
  ASSERT_NE(i, nullptr);
  rec_.calls.clear();
  ASSERT_NE(Plg_AddStream(&host_, &page_, i->element, true, std::move(source), i, nullptr),
            nullptr);
  // More passes than a delivery needs, so that a call too many after the end would show up in the
  // list too.
  for (int n = 0; n < 20; ++n) Plg_ServiceStreams(&host_);
  if (c.write_ready == 0) {
    // The host asks again in later passes, so the number of WriteReady calls depends on the number
    // of passes. Just the start of the list is compared, together with the absence of a write.
    EXPECT_EQ(Calls().substr(0, strlen(c.calls)), c.calls) << c.name;
    EXPECT_EQ(Calls().find("Write "), std::string::npos) << c.name;
    EXPECT_EQ(host_.streams.size(), 1u) << "it waits for the plug-in";
  } else {
    EXPECT_EQ(Calls(), c.calls) << c.name;
  }
  if (c.stream_type == NP_ASFILEONLY) {
    EXPECT_EQ(rec_.file_bytes, "hello");
    struct stat st;
    // The stream has ended by now, but its file is still on disk. It goes when the page goes,
    // which the next check shows.
    EXPECT_EQ(stat(rec_.file_seen.c_str(), &st), 0)
        << "the plug-in may still read the file after NPP_DestroyStream";
    Plg_DestroyPageInstances(&host_, &page_);
    EXPECT_NE(stat(rec_.file_seen.c_str(), &st), 0) << "the file goes with its page";
  }
  if (c.destroy_in_write) {
    EXPECT_TRUE(host_.streams.empty());
  }
  // The URL is lent to the plug-in during its calls only.
  for (auto& s : host_.streams) {
    // A stream has its NPStream only once the plug-in has been told of it, so the pointer can be
    // null.
    if (s->np) {
      EXPECT_EQ(s->np->url, nullptr) << c.name;
    }
  }
}

// DestroyStream 0 is the normal end, NPRES_DONE. "hello" fits into the default room, so one Write
// at offset 0 carries it. A stream that the plug-in destroys from within Write gets no
// DestroyStream afterwards, and a file-only stream skips WriteReady and Write.
const StreamCase kStreamCases[] = {
    {"normal", "application/x-test", 1 << 20, false, NP_NORMAL,
     "NewStream application/x-test http://127.0.0.1/data.tst; WriteReady; Write 0 hello; "
     "DestroyStream 0"},
    {"unknown type", nullptr, 1 << 20, false, NP_NORMAL,
     "NewStream application/x-unknown-content-type http://127.0.0.1/data.tst; WriteReady; "
     "Write 0 hello; DestroyStream 0"},
    {"write ready 0: no write", "application/x-test", 0, false, NP_NORMAL,
     "NewStream application/x-test http://127.0.0.1/data.tst; WriteReady; WriteReady"},
    {"destroyed inside write: no callback", "application/x-test", 1 << 20, true, NP_NORMAL,
     "NewStream application/x-test http://127.0.0.1/data.tst; WriteReady; Write 0 hello"},
    {"as file only", "application/x-test", 1 << 20, false, NP_ASFILEONLY,
     "NewStream application/x-test http://127.0.0.1/data.tst; AsFile; DestroyStream 0"},
    // A seekable stream is given no data, yet it still ends.
    {"seekable", "application/x-test", 1 << 20, false, NP_SEEK,
     "NewStream application/x-test http://127.0.0.1/data.tst; DestroyStream 0"},
};
INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, ::testing::ValuesIn(kStreamCases));

// A page that goes takes its instances that never got a plug-in with it,
// calling no plug-in for them.
TEST_F(HostTest, APageThatGoesEndsItsUnboundInstancesQuietly) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* bound = Create("application/x-test");
  ASSERT_NE(bound, nullptr);
  int32_t result = 0;
  // A type without a plug-in is no refusal: the object gets an instance whose plugin is null,
  // which could still be decided by a response.
  PluginInstance* unbound = Create("application/x-nobody", "http://127.0.0.1:8000/page.html",
                                   &result);
  ASSERT_NE(unbound, nullptr) << result;
  ASSERT_EQ(unbound->plugin, nullptr);
  ASSERT_EQ(host_.instances.size(), 2u);
  rec_.calls.clear();
  Plg_DestroyPageInstances(&host_, &page_);
  EXPECT_TRUE(host_.instances.empty());
  // The bound instance was also the plug-in's last, so the global shutdown follows its Destroy.
  EXPECT_EQ(Calls(), "Destroy; shutdown") << "only the bound instance's plug-in is called";
}

TEST_F(HostTest, AnUnhandledTypeClosesTheStreamQuietly) {
  auto source = std::make_unique<FakeSource>();
  source->type = "application/x-none";
  PluginInstance* i = Create("");  // no plug-in yet: the response's type decides
  ASSERT_NE(i, nullptr);
  // The stream is added without an instance. Plg_BindObjectStream is given just the instance, so
  // the page and element passed here have to match the instance's own.
  Plg_AddStream(&host_, &page_, i->element, true, std::move(source), nullptr, nullptr);
  Plg_BindObjectStream(&host_, i);
  RunStreams();
  EXPECT_TRUE(host_.streams.empty());
  EXPECT_EQ(i->plugin, nullptr);
  // Not even the global init ran: a plug-in is not touched until a type has chosen it.
  EXPECT_TRUE(rec_.calls.empty());
}

// A stream's own load counts in its view's pending loads from its start
// until the load ends, or the stream goes with it: once, on every way out.
int g_pending = 0;
struct CountCase {
  const char* name;
  const char* type;  // the response's type, and the object's ("" none: the response's decides)
  int end_state;     // of the load when the streams are serviced
  int way_out;       // 0 serviced only, 1 NPN_DestroyStream, 2 the page goes, 3 the instance goes
  int pending;       // the count after the services
};

TEST_F(HostTest, AStreamsLoadCountsOutOnceWhenItEnds) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  // The counter is a global because the callback captures nothing. It adds up the changes, so a
  // load counted out twice would leave it below 0.
  host_.env.count_load = [](void*, void*, int32_t delta) { g_pending += delta; };
  const CountCase kCases[] = {
      {"a finished load", "application/x-test", 1, 0, 0},
      {"a load still coming", "application/x-test", 0, 0, 1},
      {"no plug-in for its type", "", 0, 0, 0},
      {"a failed load", "application/x-test", 2, 0, 0},
      {"destroyed by the plug-in", "application/x-test", 0, 1, 0},
      {"its page goes", "application/x-test", 0, 2, 0},
      {"its instance goes", "application/x-test", 0, 3, 0},
  };
  for (const CountCase& c : kCases) {
    SCOPED_TRACE(c.name);
    g_pending = 0;
    auto source = std::make_unique<FakeSource>();
    // In the row with an empty object type the response names application/x-none, which no plug-in
    // has. The stream is then closed for want of a plug-in although its load is still coming.
    source->type = *c.type ? c.type : "application/x-none";
    source->data = "abc";
    source->end_state = c.end_state;
    PluginInstance* i = Create(c.type);
    ASSERT_NE(i, nullptr);
    PluginStream* s =
        Plg_AddStream(&host_, &page_, i->element, true, std::move(source), i, nullptr);
    ASSERT_NE(s, nullptr);
    Plg_CountStreamLoad(&host_, s);
    Plg_CountStreamLoad(&host_, s);  // counted once
    EXPECT_EQ(g_pending, 1);
    // These passes let the stream begin and, if the load has ended, finish. In the rows that end
    // it by hand the load is still coming (0), so the stream is still there to be destroyed.
    for (int n = 0; n < 5; ++n) Plg_ServiceStreams(&host_);
    if (c.way_out == 1) Plg_DestroyStreamByPlugin(&host_, s);
    if (c.way_out == 3) Plg_DestroyInstance(&host_, i);
    // Further passes clear away a stream ended by the plug-in or with its instance; the count must
    // not drop a second time here. The page's end comes after them, so it has to count the load
    // out without another pass.
    for (int n = 0; n < 5; ++n) Plg_ServiceStreams(&host_);
    if (c.way_out == 2) Plg_DestroyPageInstances(&host_, &page_);
    EXPECT_EQ(g_pending, c.pending);
    // Also tidies up for the next row. The row "a load still coming" gets here with a count of 1,
    // which the page's end must bring to 0.
    Plg_DestroyPageInstances(&host_, &page_);
    EXPECT_EQ(g_pending, 0) << "a stream that goes counts its load out";
  }
  host_.env.count_load = nullptr;
}

TEST_F(HostTest, TheResponseTypeChoosesThePlugin) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  auto source = std::make_unique<FakeSource>();
  source->data = "x";
  // Without a type nothing is started yet; the response of application/x-test, the default of
  // FakeSource, chooses the plug-in.
  PluginInstance* i = Create("");
  Plg_AddStream(&host_, &page_, i->element, true, std::move(source), nullptr, nullptr);
  Plg_BindObjectStream(&host_, i);
  RunStreams();
  // Init and New come before NewStream, and the body is still delivered from offset 0: nothing
  // that arrived before the choice is lost to the plug-in.
  EXPECT_EQ(Calls(), "init; New application/x-test 1 0; SetWindow; NewStream application/x-test "
                     "http://127.0.0.1/data.tst; WriteReady; Write 0 x; DestroyStream 0");
}

// The drawing wrappers hand the port's slots what the plug-in gave them,
// the slot's first (ignored) word included.
struct PlatformCalls {
  std::vector<std::string> calls;
};
PlatformCalls g_platform;

TEST_F(HostTest, ThePlatformWrappersPassTheirArgumentsUnchanged) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* i = Create("application/x-test");
  ASSERT_NE(i, nullptr);
  // Static, so that the callback which hands out the table can name it without a capture.
  static PluginPlatformTable table{};
  PluginPlatformOps ops{};
  // The slots write their arguments as text, so one comparison covers both values and order. The
  // text argument is printed by its length, as it need not end in a zero.
  ops.draw_text = [](intptr_t ignored, HDC dc, CQZ3Font*, const uint8_t* text, int32_t length,
                     int32_t charset, int32_t x, int32_t y, int32_t width, int32_t height,
                     uint32_t colour) {
    char line[128];
    std::snprintf(line, sizeof line, "text %ld %ld %.*s %d %d %d %d %d %06x", long(ignored),
                  long(reinterpret_cast<intptr_t>(dc)), int(length), text, int(charset), int(x),
                  int(y), int(width), int(height), unsigned(colour));
    g_platform.calls.push_back(line);
  };
  ops.fill_rect = [](intptr_t ignored, HDC dc, const Rect* r, uint32_t colour) {
    char line[96];
    std::snprintf(line, sizeof line, "fill %ld %ld %d,%d %06x", long(ignored),
                  long(reinterpret_cast<intptr_t>(dc)), int(r->x), int(r->y), unsigned(colour));
    g_platform.calls.push_back(line);
  };
  ops.blit_surface = [](intptr_t ignored, HDC dc, PixelSurface*, const Rect* r, int32_t sx,
                        int32_t sy) {
    char line[96];
    std::snprintf(line, sizeof line, "blit %ld %ld %d,%d %d %d", long(ignored),
                  long(reinterpret_cast<intptr_t>(dc)), int(r->x), int(r->y), int(sx), int(sy));
    g_platform.calls.push_back(line);
  };
  // The operations are copied over the table's words as raw bytes. With unequal sizes the copy
  // would leave words unset or write past them, so a change of either type must stop the build.
  static_assert(sizeof ops == sizeof table.slots, "the table's operation words");
  std::memcpy(table.slots, &ops, sizeof ops);
  host_.env.platform_table = [](void*, PluginInstance*) -> void* { return &table; };
  g_platform = PlatformCalls{};
  const Rect r = {3, 4, 10, 10};
  // A made-up handle: the slots print its value and do not use it, and the recorded 77 shows that
  // it came through unchanged.
  HDC dc = reinterpret_cast<HDC>(intptr_t(77));
  // Gives "text 5 77 ab 31 1 2 30 40 102030": the first word, the device context, two bytes of
  // text, 31 as charset, the place 1,2, the size 30 by 40 and the colour.
  Plg_DrawText(&i->npp, 5, dc, nullptr, reinterpret_cast<const uint8_t*>("ab"), 2, 31, 1, 2, 30,
               40, 0x102030);
  Plg_FillRect(&i->npp, 6, dc, &r, 0xff0000);
  Plg_BlitSurface(&i->npp, 7, dc, nullptr, &r, 8, 9);
  Plg_FillRect(nullptr, 6, dc, &r, 0xff0000);  // no instance: nothing is called
  const std::vector<std::string> expected = {"text 5 77 ab 31 1 2 30 40 102030",
                                             "fill 6 77 3,4 ff0000", "blit 7 77 3,4 8 9"};
  EXPECT_EQ(g_platform.calls, expected);
  host_.env.platform_table = nullptr;
}

TEST_F(HostTest, TheObjectDataUrlAndItsFragment) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* i = Create("application/x-test");
  ASSERT_NE(i, nullptr);
  StrAtom url = nullptr, fragment = nullptr;
  EXPECT_EQ(Plg_GetObjectDataUrl(&i->npp, &url, &fragment), -5) << "no data stream";
  // Filled with 9 beforehand. The call fails for want of a box and still writes its defaults, so
  // kind 1 and code 3 must have come from it.
  PluginSizeStyle width{9, 9, 9}, height{9, 9, 9};
  EXPECT_EQ(Plg_GetObjectSizeStyle(&i->npp, &width, &height), -5) << "no box laid out";
  EXPECT_EQ(width.kind, 1);
  EXPECT_EQ(height.code, 3);
  struct Case {
    const char* source;
    const char* url;
    const char* fragment;  // null: none
    bool through_job = false;
  };
  const Case cases[] = {{"http://h/a.svg#view", "http://h/a.svg", "view"},
                        {"http://h/a.svg", "http://h/a.svg", nullptr},
                        {"http://h/a.svg#", "http://h/a.svg", nullptr},
                        // Through a job reference: the job's URL, no fragment.
                        {"http://h/a.svg#view", "http://h/a.svg", nullptr, true}};
  for (const Case& c : cases) {
    auto source = std::make_unique<FakeSource>();
    source->url = c.source;
    source->through_job = c.through_job;
    PluginStream* s =
        Plg_AddStream(&host_, &page_, i->element, true, std::move(source), i, nullptr);
    ASSERT_NE(s, nullptr);
    // On success the caller holds a reference to both texts and must release them; a null fragment
    // has nothing to release.
    ASSERT_EQ(Plg_GetObjectDataUrl(&i->npp, &url, &fragment), 0) << c.source;
    EXPECT_STREQ(Str_AtomText(url), c.url);
    if (c.fragment == nullptr) {
      EXPECT_EQ(fragment, nullptr) << c.source;
    } else {
      ASSERT_NE(fragment, nullptr);
      EXPECT_STREQ(Str_AtomText(fragment), c.fragment);
      Str_AtomRelease(fragment);
    }
    Str_AtomRelease(url);
    // The instance stays for the next row, so this row's stream is taken out. Otherwise the object
    // would have two data streams and the answer could come from the old one.
    std::erase_if(host_.streams, [&](const auto& p) { return p.get() == s; });
  }
}

// ---- Browser table ----

struct UrlCase {
  const char* name;
  const char* url;
  const char* target;
  NPError result;
  const char* load;  // what was loaded, "" nothing
};

TEST_F(HostTest, UrlRequests) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* i = Create("application/x-test");
  ASSERT_NE(i, nullptr);
  // A script URL needs a target of the page's own origin. Without a target, at another origin or
  // in a new window, whose origin is empty, it is refused with 1 and nothing is loaded. The scheme
  // is recognised in mixed case, and the text is passed on as written.
  const UrlCase cases[] = {
      {"script untargeted", "JavaScript:alert(1)", nullptr, 1, ""},
      {"script at another origin", "javascript:alert(1)", "_top", 1, ""},
      {"script in a new window", "javascript:alert(1)", "_blank", 1, ""},
      {"script in a same-origin frame", "javascript:x()", "_self", 0, "_self javascript:x()"},
      {"mixed-case script in its own frame", "JavaScript:x()", "_self", 0,
       "_self JavaScript:x()"},
      {"stream", "more.txt", nullptr, 0, "GET http://127.0.0.1:8000/more.txt"},
      {"target", "next.html", "_self", 0, "_self http://127.0.0.1:8000/next.html"},
  };
  for (const UrlCase& c : cases) {
    env_.loads.clear();
    env_.target_origin = std::string(c.target ? c.target : "") == "_top"
                             ? "http://127.0.0.9:8000"
                             : "http://127.0.0.1:8000";
    // Set as inside a call of the plug-in, since the browser's functions find the instance through
    // the NPP.
    i->npp.ndata = i;
    EXPECT_EQ(Plg_BrowserFuncs()->geturl(&i->npp, c.url, c.target), c.result) << c.name;
    i->npp.ndata = nullptr;
    // An empty record stands for no load, so the refused rows also prove that nothing was sent.
    EXPECT_EQ(env_.loads.empty() ? "" : env_.loads[0], std::string(c.load)) << c.name;
  }
}

struct PostCase {
  const char* name;
  // A std::string and not a C text, because one row has a zero byte inside: 12 bytes in all, of
  // which the seventh is the zero.
  std::string buffer;
  NPError result;
  const char* load;
  const char* target = nullptr;
};

TEST_F(HostTest, PostNotifyReadsHeaderLines) {
  Register(Describe("P", "application/x-test", "tst", "T"));
  PluginInstance* i = Create("application/x-test");
  // Header lines run to the first empty line and the rest is the body; without a line end it is
  // all body. In "A: b\nC:d \n\nzz" the blanks around the values go, leaving [A: b], [C: d] and
  // the body "zz". "a=1&b=2\r\n" has a line end, so it is read as a header line without a colon
  // and refused. A Content-Length of 3 for "abc" is accepted and left out of the load, since it
  // must match the body.
  const PostCase cases[] = {
      {"one header, an empty line, a body", "X-One: 1\r\n\r\nabc", 0,
       "POST http://127.0.0.1:8000/p [X-One: 1] body=abc"},
      {"no line end: all body", "a=1&b=2", 0, "POST http://127.0.0.1:8000/p body=a=1&b=2"},
      {"LF line ends", "A: b\nC:d \n\nzz", 0, "POST http://127.0.0.1:8000/p [A: b] [C: d] body=zz"},
      {"a form body with a line end", "a=1&b=2\r\n", 1, ""},
      {"Host is the browser's", "Host: evil\r\n\r\n", 1, ""},
      {"a Content-Length of the body's exact length", "content-length: 3\r\n\r\nabc", 0,
       "POST http://127.0.0.1:8000/p body=abc"},
      {"a movie's form post",
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1", 0,
       "POST http://127.0.0.1:8000/p [Content-Type: application/x-www-form-urlencoded] body=a=1"},
      {"a Content-Length that disagrees", "Content-Length: 4\r\n\r\nabc", 1, ""},
      {"two Content-Lengths", "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 1, ""},
      {"a Content-Length not in digits", "Content-Length: +3\r\n\r\nabc", 1, ""},
      {"Cookie is the user's", "Cookie: a=b\r\n\r\n", 1, ""},
      {"a bare CR", "X-A: 1\rX-B: 2\r\n\r\n", 1, ""},
      {"a control byte", std::string("X-A: 1\0002\r\n\r\n", 12), 1, ""},
      {"a space in the name", "X A: 1\r\n\r\n", 1, ""},
      {"a header line into a target frame", "X-One: 1\r\n\r\nabc", 0,
       "_self http://127.0.0.1:8000/p [X-One: 1] body=abc", "_self"},
      {"a forbidden header into a target frame", "Cookie: a=b\r\n\r\nabc", 1, "", "_self"},
  };
  for (const PostCase& c : cases) {
    env_.loads.clear();
    i->npp.ndata = i;
    // The size is passed beside the pointer, so bytes after a zero are read as well and the
    // control byte is seen.
    EXPECT_EQ(Plg_BrowserFuncs()->posturlnotify(&i->npp, "p", c.target, uint32_t(c.buffer.size()),
                                                c.buffer.data(), 0, nullptr),
              c.result)
        << c.name;
    i->npp.ndata = nullptr;
    EXPECT_EQ(env_.loads.empty() ? "" : env_.loads[0], std::string(c.load)) << c.name;
  }
  i->npp.ndata = i;
  EXPECT_EQ(Plg_BrowserFuncs()->posturl(&i->npp, "p", nullptr, 1, "x", 1), 1) << "a file: refused";
  i->npp.ndata = nullptr;
}

TEST_F(HostTest, FixedAnswers) {
  const NPNetscapeFuncs* f = Plg_BrowserFuncs();
  EXPECT_EQ(f->size, sizeof(NPNetscapeFuncs));
  EXPECT_EQ(f->version, 9);
  void* value = nullptr;
  // The services table is given out even without an instance, while variable 1 fails without one.
  EXPECT_EQ(f->getvalue(nullptr, 101, &value), 0);
  // The table's first word is its own size in bytes: 16 words, which makes 128 with pointers of 8
  // bytes. The services start at word 1.
  EXPECT_EQ(*static_cast<const intptr_t*>(value), intptr_t(16 * sizeof(intptr_t)));
  EXPECT_EQ(f->getvalue(nullptr, 1, &value), 1);
  EXPECT_STREQ(f->uagent(nullptr), "");
  EXPECT_EQ(f->requestread(nullptr, nullptr), 1);
  // Answers the length of the text, 4 for "four", and needs no instance.
  EXPECT_EQ(f->status(nullptr, "four"), 4);
  void* block = f->memalloc(16);
  EXPECT_NE(block, nullptr);
  f->memfree(block);
  // Freeing null is allowed, so a plug-in need not check beforehand.
  f->memfree(nullptr);
  int a, b, c, d;
  // Of the four numbers the second and the fourth are checked; the fourth is the same 9 as the
  // table's version above.
  Plg_GetVersion(&a, &b, &c, &d);
  EXPECT_EQ(b, 11);
  EXPECT_EQ(d, 9);
}

}  // namespace

// ---- The SVG plug-in's image formats ----

struct DisplayCase {
  int32_t display;
  int32_t opaque, keyed;  // the display formats of decoded formats 1 and 14, and 2 and 15
};

TEST(SvgImageFormats, DecodedImagesTakeTheDisplaysFamily) {
  // Display 8 gives formats 1 and 14 the display format 4, and formats 2 and 15 get 8: the pair
  // depends on the display's family and not on its exact number. Display 6 is treated like 27 and
  // gives 27 and 28.
  const DisplayCase cases[] = {
      {1, 1, 2},    {2, 1, 2},    {4, 4, 8},    {8, 4, 8},   {10, 4, 8},
      {11, 11, 13}, {12, 11, 13}, {27, 27, 28}, {6, 27, 28},
  };
  for (const DisplayCase& c : cases) {
    ImageFormatTable table;
    // The defaults must be there first, because the call under test changes no more than four
    // entries and leaves the others as it finds them.
    Img_InitFormatTable(&table, nullptr);
    Plg_SvgSetImageDisplayFormats(&table, c.display);
    EXPECT_EQ(table.display_format[1], c.opaque) << c.display;
    EXPECT_EQ(table.display_format[14], c.opaque) << c.display;
    EXPECT_EQ(table.display_format[2], c.keyed) << c.display;
    EXPECT_EQ(table.display_format[15], c.keyed) << c.display;
    EXPECT_EQ(table.display_format[3], 8) << "others keep their defaults";
  }
  // Any other display keeps every default.
  for (int32_t display : {3, 5, 25}) {
    // A second table that is only initialised serves as the measure, so the check does not repeat
    // the default values and covers every format code below the limit.
    ImageFormatTable table, defaults;
    Img_InitFormatTable(&table, nullptr);
    Img_InitFormatTable(&defaults, nullptr);
    Plg_SvgSetImageDisplayFormats(&table, display);
    for (int32_t f = 0; f < PIX_FMT_CODE_LIMIT; ++f)
      EXPECT_EQ(table.display_format[f], defaults.display_format[f]) << display << " " << f;
  }
}
