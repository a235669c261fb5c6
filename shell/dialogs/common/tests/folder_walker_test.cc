// The folder walker and deleter on a seeded tree, checked against python3's
// os.walk and shutil on the same host folders.
#include "shell/dialogs/common/folder_walker.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/tests/fixture.h"

namespace {

// Lists the tree as the walker should see it: every folder, and the files
// that match the pattern ("" for all), symbolic links left out. A line
// per entry, paths relative to the root with "/":
//   D|<folder>
//   F|<file>|<depth>|<index>
// where depth counts the folders between the root and the file's folder and
// index is the file's position among the listed files of its folder, in
// name order without regard to case.
constexpr char kListScript[] = R"(
import fnmatch, os, sys
root, pattern = sys.argv[1], sys.argv[2]
for dirpath, dirnames, filenames in os.walk(root, followlinks=False):
    rel = os.path.relpath(dirpath, root)
    rel = '' if rel == '.' else rel
    depth = 0 if rel == '' else rel.count('/') + 1
    for d in dirnames:
        if not os.path.islink(os.path.join(dirpath, d)):
            print('D|' + os.path.join(rel, d))
    files = [f for f in filenames if not os.path.islink(os.path.join(dirpath, f))
             and (pattern == '' or fnmatch.fnmatch(f.lower(), '*.' + pattern))]
    for i, f in enumerate(sorted(files, key=lambda s: s.lower())):
        print('F|%s|%d|%d' % (os.path.join(rel, f), depth, i))
)";

// Copies the tree with its links kept, deletes the copy with shutil, and
// says what is left of the copy and of a folder outside it.
constexpr char kShutilScript[] = R"(
import os, shutil, sys
tree, twin, outside = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.copytree(tree, twin, symlinks=True)
shutil.rmtree(twin)
print('twin:' + str(os.path.lexists(twin)))
print('outside:' + ','.join(sorted(os.listdir(outside))))
)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A device path below `root` as a relative host path.
std::string Relative(const CString& root, const CString& path) {
  std::string rel = Dev_Utf16ToUtf8(path.Mid(root.GetLength()).Str());
  for (char& c : rel)
    if (c == '\\') c = '/';
  if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  return rel;
}

// Records what a walk visits in the oracle's lines.
class Recorder : public CFolderWalker {
 public:
  using CFolderWalker::CFolderWalker;
  std::vector<std::string> lines;
  void VisitEntry(CFolderNode& node) override {
    if (&node != &Root()) lines.push_back("D|" + Relative(root_path_, Below(node.Name())));
    CFolderWalker::VisitEntry(node);
  }
  void VisitFile(CFileNode& node) override {
    lines.push_back("F|" + Relative(root_path_, Below(node.Name())) + "|" +
                    std::to_string(Depth()) + "|" + std::to_string(Index()));
  }
};

// Records each deletion as it happens.
class RecordingDeleter : public CFolderDeleter {
 public:
  using CFolderDeleter::CFolderDeleter;
  std::vector<std::string> removed;  // relative paths, "" for the root
  std::vector<bool> gone;            // the entry no longer existed right after
  void VisitFile(CFileNode& node) override {
    CString path = Below(node.Name());
    CFolderDeleter::VisitFile(node);
    Note(path);
  }
  void VisitEntry(CFolderNode& node) override {
    CString path = Below(node.Name());
    CFolderDeleter::VisitEntry(node);
    Note(path);
  }

 private:
  void Note(const CString& path) {
    removed.push_back(Relative(root_path_, path));
    gone.push_back(GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES);
  }
};

class FolderWalker : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_TRUE(HavePython()) << "python3 is not available: the walker's oracle is missing";
    for (const char16_t* folder :
         {u"\\tree", u"\\tree\\sub1", u"\\tree\\sub1\\deep", u"\\tree\\sub1\\deep\\d1",
          u"\\tree\\sub1\\deep\\d1\\d2", u"\\tree\\sub2", u"\\tree\\space dir", u"\\tree\\Upper"}) {
      ASSERT_EQ(CreateDirectoryW(folder), 1);
    }
    for (const char16_t* file :
         {u"\\tree\\a.htm", u"\\tree\\b.txt", u"\\tree\\C.HTM", u"\\tree\\hidden.htm",
          u"\\tree\\noext", u"\\tree\\sub1\\x.htm", u"\\tree\\sub1\\y.html",
          u"\\tree\\sub1\\deep\\d1\\d2\\z.htm", u"\\tree\\sub1\\deep\\d1\\d2\\zz.txt",
          u"\\tree\\space dir\\\u00e9t\u00e9.htm", u"\\tree\\Upper\\B.htm",
          u"\\tree\\Upper\\a.htm"}) {
      WriteDeviceFile(file, "x");
    }
    ASSERT_EQ(SetFileAttributesW(u"\\tree\\hidden.htm", FILE_ATTRIBUTE_HIDDEN), 1);
  }

  std::vector<std::string> Oracle(const char* pattern) {
    bool ok = false;
    std::string out = RunPython(kListScript, {HostPath(u"\\tree"), pattern}, &ok);
    EXPECT_TRUE(ok) << out;
    return Lines(out);
  }
};

TEST_F(FolderWalker, VisitsWhatOsWalkLists) {
  for (const char* extension : {"", "htm", "txt"}) {
    SCOPED_TRACE(extension);
    Recorder walker(u"\\tree");
    walker.Walk(CString(Dev_Utf8ToUtf16(extension)));
    walker.Restart();
    std::sort(walker.lines.begin(), walker.lines.end());
    EXPECT_EQ(walker.lines, Oracle(extension));
    // Every folder is listed whatever the extension.
    EXPECT_EQ(std::count_if(walker.lines.begin(), walker.lines.end(),
                            [](const std::string& l) { return l[0] == 'D'; }),
              7);
  }
}

TEST_F(FolderWalker, RestartVisitsTheSameTreeAgain) {
  Recorder walker(u"\\tree");
  walker.Walk(u"htm");
  walker.Restart();
  std::vector<std::string> first = walker.lines;
  walker.lines.clear();
  // The tree was built once: a file made now is not seen.
  WriteDeviceFile(u"\\tree\\late.htm", "x");
  walker.Restart();
  EXPECT_EQ(walker.lines, first);
  EXPECT_EQ(walker.CurrentPath(), u"");
  EXPECT_EQ(walker.Depth(), 0);
}

TEST_F(FolderWalker, DeletesDeepestFirstAndTheRootLast) {
  std::vector<std::string> listed = Oracle("");
  RecordingDeleter deleter(u"\\tree");
  deleter.Run();
  ASSERT_FALSE(deleter.removed.empty());
  EXPECT_EQ(deleter.removed.back(), "");  // the root last
  EXPECT_TRUE(std::all_of(deleter.gone.begin(), deleter.gone.end(), [](bool g) { return g; }));
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\tree")));
  // Everything os.walk listed went, each before the folder that held it.
  std::map<std::string, size_t> when;
  for (size_t i = 0; i < deleter.removed.size(); ++i) when[deleter.removed[i]] = i;
  EXPECT_EQ(when.size(), listed.size() + 1);
  for (const std::string& line : listed) {
    std::string path = line.substr(2, line.find('|', 2) - 2);
    ASSERT_TRUE(when.count(path)) << path;
    for (size_t cut = path.rfind('/'); cut != std::string::npos; cut = path.rfind('/', cut - 1)) {
      std::string folder = path.substr(0, cut);
      EXPECT_LT(when[path], when[folder]) << path << " before " << folder;
      if (cut == 0) break;
    }
    EXPECT_LT(when[path], when[""]);
  }
}

TEST_F(FolderWalker, NeverFollowsASymbolicLink) {
  // A folder outside the tree, linked from inside it.
  ASSERT_EQ(CreateDirectoryW(u"\\outside"), 1);
  WriteDeviceFile(u"\\outside\\keep.txt", "keep");
  std::filesystem::create_directory_symlink(HostPath(u"\\outside"),
                                            HostPath(u"\\tree\\sub1\\link"));
  std::filesystem::create_symlink(HostPath(u"\\outside\\keep.txt"), HostPath(u"\\tree\\file-link"));

  // The walker lists what os.walk lists without following links.
  Recorder walker(u"\\tree");
  walker.Walk(u"");
  walker.Restart();
  std::sort(walker.lines.begin(), walker.lines.end());
  EXPECT_EQ(walker.lines, Oracle(""));

  bool ok = false;
  std::string shutil =
      RunPython(kShutilScript, {HostPath(u"\\tree"), root_ + "/twin", HostPath(u"\\outside")}, &ok);
  ASSERT_TRUE(ok) << shutil;
  EXPECT_EQ(shutil, "twin:False\noutside:keep.txt\n");

  EXPECT_EQ(Shell_DeleteFolderTree(u"\\tree"), 1);
  // As with shutil, the linked folder and file keep everything.
  EXPECT_TRUE(Exists(u"\\outside\\keep.txt"));
  EXPECT_EQ(Shell_CountFolderEntries(u"\\outside"), 1);
  // The device cannot see the links, so the folders holding them stay,
  // with nothing else left in them.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(HostPath(u"\\tree")))
    left.push_back(entry.path().lexically_relative(HostPath(u"\\tree")).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"file-link", "sub1", "sub1/link"}));
}

TEST_F(FolderWalker, MissingRootVisitsNothing) {
  Recorder walker(u"\\nothing-here");
  walker.Walk(u"");
  walker.Restart();
  EXPECT_TRUE(walker.lines.empty());
  EXPECT_EQ(Shell_DeleteFolderTree(u"\\nothing-here"), 1);
}

}  // namespace
