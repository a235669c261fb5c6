// Plug-in libraries: registration from the version block in the file (the
// library is not run), loading for the first instance, the test plug-in's
// calls in order, and unloading after the last instance.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/device.h"
#include "plugins/plugin_library.h"
#include "plugins/plugin_version.h"
#include "plugins/tests/host_env.h"

namespace {

// These tests run the plug-in host against a real shared library copied into a temporary device
// root, and call the version block readers directly on files. The fixture points two environment
// variables at files in that root; the library writes a marker there when it is loaded and a line
// for each call it gets. Tests register the library by its device path, create an instance, answer
// the start question and then compare the log, the recorded URL requests and the files left on
// disk. The library is loaded only after a positive answer, so checks made before it expect
// neither log nor marker.
constexpr char16_t kPath[] = u"\\Program Files\\Larkspan33\\Plugins\\nptest.dll";
constexpr char kType[] = "application/x-larkspan-test";

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which is why the version block test asserts that its block is not empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-plugins-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and is copied to root_ only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Dev_SetRoot(root_), 1);
    const std::filesystem::path folder =
        std::filesystem::path(root_) / "files" / "Program Files" / "Larkspan33" / "Plugins";
    std::filesystem::create_directories(folder);
    // The library is copied under the folder that kPath names inside the device root. A test can
    // then delete its copy without touching the built library.
    std::filesystem::copy_file(NPTEST_LIBRARY, folder / "nptest.dll");
    library_ = (folder / "nptest.dll").string();
    log_ = root_ + "/calls.log";
    marker_ = root_ + "/marker";
    // Both variables must be set before the library is loaded: its constructor function reads
    // NPTEST_MARKER at that moment, and each logged call reads NPTEST_LOG again.
    setenv("NPTEST_LOG", log_.c_str(), 1);
    setenv("NPTEST_MARKER", marker_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/temp");
    env_.temp_dir = root_ + "/temp";
    Plg_InitHost(&host_, nullptr);
    InstallEnv(&host_, &env_);
    // The error report goes into the same list as the URL requests, so a test can see it in order
    // with them. The lambda captures nothing because it has to convert to a plain function
    // pointer; the Env arrives as its argument.
    host_.env.report_load_error = [](void* c) {
      static_cast<Env*>(c)->loads.push_back("error box");
    };
  }
  void TearDown() override {
    // The host closes first, while the variables and the folder still exist, so whatever closing
    // writes or deletes still finds its place.
    Plg_TermHost(&host_);
    unsetenv("NPTEST_LOG");
    unsetenv("NPTEST_MARKER");
    std::filesystem::remove_all(root_);
  }

  // Makes an instance that has not started yet. Element 1 is the number the stream test passes to
  // Plg_AddStream, and node 77 is the one the script test looks up. Names and values are parallel
  // lists: entry n of one belongs to entry n of the other.
  PluginInstance* Create() {
    PluginObjectParams p{};
    p.page = &page_;
    p.element = 1;
    p.node = 77;
    p.document_url = "http://127.0.0.1:8000/page.html";
    p.mime_type = kType;
    p.names = {"color"};
    p.values = {"#ff0000"};
    p.width = 60;
    p.height = 30;
    PluginInstance* out = nullptr;
    EXPECT_EQ(Plg_CreateObjectInstance(&host_, p, &out), 0);
    return out;
  }

  std::string root_, library_, log_, marker_;
  // Declared before host_, so it is destroyed after it; the host's callbacks work on this object.
  Env env_;
  PluginHost host_;
  // Only the address matters: it identifies the page in calls that create, find or destroy its
  // instances.
  int page_ = 0;
};

TEST_F(LibraryTest, RegistersFromTheVersionBlockWithoutRunningTheLibrary) {
  ASSERT_EQ(Plg_RegisterLibraryPlugin(&host_, kPath), 1);
  // The marker is written by a function that runs during loading itself, so its absence shows that
  // the library was not even opened, not merely that no entry point was called.
  EXPECT_FALSE(std::filesystem::exists(marker_)) << "reading the block runs nothing";
  PluginRecord* p = Plg_PluginAt(&host_, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(Plg_PluginName(p), "Larkspan Test Plug-in");
  EXPECT_STREQ(Plg_BufText(p->descriptor->description), "Records its calls");
  ASSERT_EQ(p->types.size(), 1u);
  EXPECT_STREQ(Str_AtomText(p->types[0].mime_type), kType);
  EXPECT_STREQ(Str_AtomText(p->types[0].suffixes), "lkt");
  EXPECT_TRUE(Plg_IsLibraryPlugin(p));
  EXPECT_EQ(Plg_RegisterLibraryPlugin(&host_, u"\\Program Files\\missing.dll"), 0);
}

TEST_F(LibraryTest, TheCallsOfOneInstanceRunInOrder) {
  ASSERT_EQ(Plg_RegisterLibraryPlugin(&host_, kPath), 1);
  PluginInstance* i = Create();
  ASSERT_NE(i, nullptr);
  EXPECT_FALSE(std::filesystem::exists(log_)) << "nothing runs before the user allows the site";
  Plg_AnswerStart(&host_, i, true);
  EXPECT_TRUE(std::filesystem::exists(marker_));
  auto source = std::make_unique<FakeSource>();
  source->type = kType;
  source->data = "payload";
  Plg_AddStream(&host_, &page_, 1, true, std::move(source), i, nullptr);
  // The plug-in opens two more streams from inside its first NewStream, so one pass is not enough.
  // The count only bounds the loop; the next check shows that all streams finished within it.
  for (int n = 0; n < 30; ++n) Plg_ServiceStreams(&host_);
  EXPECT_TRUE(host_.streams.empty());
  ASSERT_EQ(env_.loads.size(), 2u);
  EXPECT_EQ(env_.loads[0], "GET http://127.0.0.1:8000/extra.txt");
  // The plug-in posts one buffer with a header, a blank line and abc. The host has to split it, so
  // only the three bytes after the blank line are the body.
  EXPECT_EQ(env_.loads[1], "POST http://127.0.0.1:8000/post [X-Test: 1] body=abc");
  Plg_DestroyInstance(&host_, i);
  // "Write 0 7" is offset 0 and the seven bytes of "payload". No other Write appears, so the two
  // requested streams, notify 7 and 8, bring no data and report files of size 0. NP_Shutdown
  // follows Destroy because no other instance uses the library.
  EXPECT_EQ(ReadAll(log_),
            "NP_GetEntryPoints\n"
            "NP_Initialize\n"
            "New application/x-larkspan-test mode 1\n"
            "SetWindow 60x30\n"
            "NewStream application/x-larkspan-test notify 0\n"
            "GetURLNotify 0 PostURLNotify 0\n"
            "WriteReady\n"
            "Write 0 7\n"
            "NewStream application/x-test notify 7\n"
            "NewStream application/x-test notify 8\n"
            "StreamAsFile 0\n"
            "StreamAsFile 0\n"
            "StreamAsFile 7\n"
            "DestroyStream 0\n"
            "DestroyStream 0\n"
            "DestroyStream 0\n"
            "Destroy\n"
            "NP_Shutdown\n");
  EXPECT_FALSE(std::filesystem::is_empty(env_.temp_dir)) << "the files stay while the page lasts";
  Plg_DestroyPageInstances(&host_, &page_);
  EXPECT_TRUE(std::filesystem::is_empty(env_.temp_dir)) << "as-file streams leave no file";
}

TEST_F(LibraryTest, ALibraryThatCannotLoadShowsTheErrorAndFails) {
  ASSERT_EQ(Plg_RegisterLibraryPlugin(&host_, kPath), 1);
  // The library goes away after registration, so creating the instance still succeeds and the
  // failure only shows when the start is allowed.
  std::filesystem::remove(library_);
  PluginInstance* i = Create();
  ASSERT_NE(i, nullptr);
  Plg_AnswerStart(&host_, i, true);
  // Either outcome passes: the instance is gone, or it exists without the started flag. Plg_IsLive
  // comes first so that the flags of a destroyed instance are not read.
  EXPECT_FALSE(Plg_IsLive(&host_, i) && (i->flags & PLUGIN_INSTANCE_STARTED));
  ASSERT_FALSE(env_.loads.empty());
  EXPECT_EQ(env_.loads.back(), "error box");
}

TEST_F(LibraryTest, ScriptsCallThePluginsMethodsOnceItRuns) {
  ASSERT_EQ(Plg_RegisterLibraryPlugin(&host_, kPath), 1);
  PluginInstance* i = Create();
  ASSERT_NE(i, nullptr);
  const PluginRegistryAccess& a = host_.access;
  const char* argv[] = {"42"};
  PluginScriptValue result{};
  int32_t is_method = 0;
  EXPECT_EQ(a.Plg_CallScriptMethod(a.registry, &page_, 77, "echo", 1, argv, &result), -2)
      << "a call before the start waits";
  Plg_AnswerStart(&host_, i, true);
  EXPECT_EQ(a.Plg_GetScriptMember(a.registry, &page_, 77, "echo", &is_method, &result), 0);
  EXPECT_EQ(is_method, 1);
  EXPECT_EQ(a.Plg_GetScriptMember(a.registry, &page_, 77, "other", &is_method, &result), -5);
  EXPECT_EQ(a.Plg_GetScriptMember(a.registry, &page_, 78, "echo", &is_method, &result), -5)
      << "another element has no plug-in";
  ASSERT_EQ(a.Plg_CallScriptMethod(a.registry, &page_, 77, "echo", 1, argv, &result), 0);
  ASSERT_EQ(result.type, PLUGIN_SCRIPT_STRING);
  EXPECT_STREQ(reinterpret_cast<const char*>(result.value), "42");
  // The string was allocated by the plug-in with the browser's memalloc, so it is given back
  // through the host and not with free or delete.
  a.Plg_FreeScriptValue(a.registry, &result);
  EXPECT_EQ(a.Plg_PutScriptMember(a.registry, &page_, 77, "echo", "x"), 0) << "methods stay";
  EXPECT_EQ(a.Plg_ScriptMemberKind(a.registry, &page_, 77, "echo"), 1);
  EXPECT_EQ(a.Plg_ScriptMemberKind(a.registry, &page_, 77, "other"), -5);
  EXPECT_EQ(a.Plg_ScriptMemberKind(a.registry, &page_, 78, "echo"), -5);
  Plg_DestroyInstance(&host_, i);
  const std::string log = ReadAll(log_);
  // The log also holds start and stop lines, so only this pair is searched for. The two lines must
  // be adjacent: the script table is fetched, and the next logged call is echo.
  EXPECT_NE(log.find("GetValue scripting\necho 42\n"), std::string::npos) << log;
}

struct BlockCase {
  const char* file;
  const char* key;
  bool found;
  const char* value;
};

TEST(VersionBlockTest, OnlyTheUsualTableIsRead) {
  // The hexadecimal table name matches in either case, but the value name does not: "productname"
  // fails. The leading backslash is required, and a block answers only for the table it holds, so
  // asking the 041104b0 file for 040904e4 finds nothing.
  const BlockCase cases[] = {
      {"version_040904e4.bin", "\\StringFileInfo\\040904e4\\ProductName", true,
       "Larkspan Test Plug-in"},
      {"version_040904e4.bin", "\\StringFileInfo\\040904E4\\MIMEType", true, kType},
      {"version_040904e4.bin", "\\StringFileInfo\\040904e4\\productname", false, ""},
      {"version_040904e4.bin", "\\StringFileInfo\\040904e4\\Missing", false, ""},
      {"version_040904e4.bin", "StringFileInfo\\040904e4\\ProductName", false, ""},
      {"version_041104b0.bin", "\\StringFileInfo\\040904e4\\ProductName", false, ""},
      {"version_041104b0.bin", "\\StringFileInfo\\041104b0\\ProductName", true,
       "Larkspan Test Plug-in"},
  };
  for (const BlockCase& c : cases) {
    const std::string block = ReadAll(std::string(VERSION_BLOCKS) + "/" + c.file);
    ASSERT_FALSE(block.empty()) << c.file;
    // Starting from "x" shows that a failed query empties the value and does not leave the old
    // text in place.
    std::string value = "x";
    EXPECT_EQ(Plg_QueryVersionValue(reinterpret_cast<const uint8_t*>(block.data()), block.size(),
                                    c.key, &value),
              c.found)
        << c.file << " " << c.key;
    EXPECT_EQ(value, c.value) << c.key;
    // Every cut of the block is refused or read within it.
    for (size_t cut = 0; cut < block.size(); cut += 7)
      Plg_QueryVersionValue(reinterpret_cast<const uint8_t*>(block.data()), cut, c.key, &value);
  }
}

TEST(VersionBlockTest, TheLibrarySectionIsFound) {
  const std::string image = ReadAll(NPTEST_LIBRARY);
  size_t offset = 0, size = 0;
  ASSERT_TRUE(Plg_FindElfSection(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                 kPluginVersionSection, &offset, &size));
  const std::string block = ReadAll(std::string(VERSION_BLOCKS) + "/version_040904e4.bin");
  // The comparison covers the block's own length from the start of the section; the reported size
  // is not checked here.
  EXPECT_EQ(image.substr(offset, block.size()), block);
  EXPECT_FALSE(Plg_FindElfSection(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                  ".nothing", &offset, &size));
  // A 64-bit ELF header takes 64 bytes, so 100 bytes contain it whole but not the section it leads
  // to. The search has to fail by the given length, although the buffer goes on.
  EXPECT_FALSE(Plg_FindElfSection(reinterpret_cast<const uint8_t*>(image.data()), 100,
                                  kPluginVersionSection, &offset, &size));
}

}  // namespace
