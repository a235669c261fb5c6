/*
 * Checks the port's file calls against real files under a temporary device root. Plain path
 * conversion is tested on text alone; the other tests use a fixture whose Write and Read go
 * through the port itself, so a fault in open, read, write or close shows up in nearly all of
 * them. One test forks a child that saves in a loop and kills it, then judges the surviving file
 * by its contents alone.
 */
#include "port/files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "device/files.h"
#include "port/tests/device_root.h"

namespace {

// Turns a refusal, which comes back as null, into a text the table below can compare. The
// converted path belongs to the caller and is released with free.
std::string Native(const char* path) {
  char* native = Port_PathToNative(path);
  if (!native) return "(refused)";
  std::string text = native;
  free(native);
  return text;
}

TEST(PathToNative, TextRulesAndDotNames) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // One leading slash is dropped, so "//a" keeps a separator. A ".." takes away the last real name
  // but leaves the separator before it: "/x/y/.." ends as "x\". Empty names do not count, so in
  // "/a//../c" the ".." removes "a".
  const Case cases[] = {
      {"/Storage Card/a/b.htm", "Storage Card\\a\\b.htm"},
      {"/C|/x", "C:\\x"},
      {"//a", "\\a"},
      {"a/b", "a\\b"},
      {"/Caf\xC3\xA9/\xE2\x82\xAC", "Caf\xC3\xA9\\\xE2\x82\xAC"},
      {"/", ""},
      {"/a/./b", "a\\b"},
      {"./a", "a"},
      {"/a/b/../c", "a\\c"},
      {"/a//../c", "c"},
      {"/a/..", ""},
      {"/x/y/..", "x\\"},
      {"/a/...", "a\\..."},
      {"/a..b/c", "a..b\\c"},
      // Nothing may climb above the device root.
      {"/..", "(refused)"},
      {"/../x", "(refused)"},
      {"/a/../../x", "(refused)"},
      {"//../a", "(refused)"},
      {"/a\\..\\..\\b", "(refused)"},
      {"/./../etc/passwd", "(refused)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Native(c.path), c.expected) << c.path;
}

class PortFilesTest : public PortDeviceTest {
 protected:
  void Write(const char* path, const std::string& text) {
    // In the modes used here bit 1 asks for reading, bit 2 for writing, and the bits of 0x1C pick
    // the creation rule. 14 is 2 + 0x0C: write, creating the file or replacing its contents.
    PortFile file = Port_FileOpen(path, 14);
    ASSERT_NE(file, PORT_INVALID_FILE) << path;
    EXPECT_EQ(Port_FileWrite(file, text.data(), int32_t(text.size())), int32_t(text.size()));
    EXPECT_NE(Port_FileClose(file), 0);
  }
  // A missing file gives "(none)" and an empty one "", so tests can tell them apart. The 7-byte
  // buffer makes longer files take several reads, and a failed read ends the loop with -1, which
  // the check after it reports.
  std::string Read(const char* path) {
    PortFile file = Port_FileOpen(path, 1);
    if (file == PORT_INVALID_FILE) return "(none)";
    std::string text;
    char buffer[7];
    int32_t got;
    while ((got = Port_FileRead(file, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    EXPECT_EQ(got, 0) << "the end of a file reads as 0";
    Port_FileClose(file);
    return text;
  }
};

TEST_F(PortFilesTest, OpenDropsTheQuery) {
  ASSERT_EQ(CreateDirectoryW(u"a"), 1);
  Write("/a/b.htm", "page");
  EXPECT_EQ(Read("/a/b.htm?x=1"), "page");
  EXPECT_EQ(Read("/a/./b.htm"), "page");
  EXPECT_EQ(Read("/a/../a/b.htm"), "page");
  // A leading "?" is kept, and the device has no such name.
  EXPECT_EQ(Port_FileOpen("?x", 1), PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileOpen("", 1), PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileOpen(nullptr, 1), PORT_INVALID_FILE);
}

TEST_F(PortFilesTest, CreationRulesAndSharing) {
  EXPECT_EQ(Port_FileOpen("/f.txt", 1), PORT_INVALID_FILE) << "missing file";
  Write("/f.txt", "hello");

  // Readers of an existing file share it.
  PortFile a = Port_FileOpen("/f.txt", 1), b = Port_FileOpen("/f.txt", 1);
  EXPECT_NE(a, PORT_INVALID_FILE);
  EXPECT_NE(b, PORT_INVALID_FILE);
  Port_FileClose(a);
  Port_FileClose(b);
  // Read and write, replace: exclusive.
  PortFile held = Port_FileOpen("/g.txt", 15);
  ASSERT_NE(held, PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileOpen("/g.txt", 15), PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileOpen("/g.txt", 1), PORT_INVALID_FILE);
  Port_FileClose(held);

  // Create new only.
  PortFile fresh = Port_FileOpen("/n.txt", 22);
  ASSERT_NE(fresh, PORT_INVALID_FILE);
  Port_FileClose(fresh);
  // 22 is 2 + 0x14 and 0x1E is 2 + 0x1C; both rules refuse a file that already exists.
  EXPECT_EQ(Port_FileOpen("/n.txt", 22), PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileOpen("/n.txt", 0x1E), PORT_INVALID_FILE);

  // Open always keeps the contents; truncate empties an existing file only.
  PortFile log = Port_FileOpen("/f.txt", 6);
  ASSERT_NE(log, PORT_INVALID_FILE);
  Port_FileClose(log);
  EXPECT_EQ(Read("/f.txt"), "hello");
  PortFile cut = Port_FileOpen("/f.txt", 0x0A);
  ASSERT_NE(cut, PORT_INVALID_FILE);
  Port_FileClose(cut);
  EXPECT_EQ(Read("/f.txt"), "");
  EXPECT_EQ(Port_FileOpen("/none.txt", 0x0A), PORT_INVALID_FILE);

  // 0x10 and 0x18 are no creation rule.
  EXPECT_EQ(Port_FileOpen("/f.txt", 0x11), PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileOpen("/f.txt", 0x1A), PORT_INVALID_FILE);
}

TEST_F(PortFilesTest, ReadWriteSeek) {
  Write("/s.bin", "0123456789");
  PortFile file = Port_FileOpen("/s.bin", 3);
  ASSERT_NE(file, PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileSeek(file, 0, PORT_SEEK_END), 10u);
  EXPECT_EQ(Port_FileSeek(file, 4, 7), 4u) << "an unknown origin counts from the start";
  char buffer[16] = {};
  EXPECT_EQ(Port_FileRead(file, buffer, 3), 3);
  EXPECT_STREQ(buffer, "456");
  // The read of "456" left the position at 7, so two back is 5, and "xy" then overwrites the
  // digits 5 and 6.
  EXPECT_EQ(Port_FileSeek(file, -2, PORT_SEEK_CUR), 5u);
  EXPECT_EQ(Port_FileWrite(file, "xy", 2), 2);
  // A seek to before the start fails with all bits set, the one answer that is no position.
  EXPECT_EQ(Port_FileSeek(file, -1, PORT_SEEK_SET), 0xFFFFFFFFu);
  EXPECT_EQ(Port_FileSeek(file, 0, PORT_SEEK_END), 10u);
  EXPECT_EQ(Port_FileRead(file, buffer, 4), 0);
  EXPECT_EQ(Port_FileRead(file, buffer, -1), -1);
  Port_FileClose(file);
  EXPECT_EQ(Read("/s.bin"), "01234xy789");

  PortFile reader = Port_FileOpen("/s.bin", 1);
  EXPECT_EQ(Port_FileWrite(reader, "z", 1), -1) << "opened for reading only";
  Port_FileClose(reader);
  EXPECT_EQ(Port_FileRead(PORT_INVALID_FILE, buffer, 1), -1);
  EXPECT_EQ(Port_FileClose(PORT_INVALID_FILE), 0);
}

TEST_F(PortFilesTest, Delete) {
  Write("/d.txt", "x");
  // The query is not cut off here, so this names a file that does not exist, and "/d.txt" is still
  // there for the next delete.
  EXPECT_EQ(Port_FileDelete("/d.txt?q"), -1) << "delete keeps the whole path";
  EXPECT_EQ(Port_FileDelete("/d.txt"), 0);
  EXPECT_EQ(Port_FileDelete("/d.txt"), -1);
  EXPECT_EQ(Port_FileDelete(nullptr), -1);
}

TEST_F(PortFilesTest, RenameReplacesAndFoldersAreListed) {
  EXPECT_EQ(Port_MakeFolder("/box"), 0);
  EXPECT_EQ(Port_MakeFolder("/box"), 0) << "an existing folder is fine";
  Write("/box/a.new", "new");
  Write("/box/a.dat", "old");
  EXPECT_EQ(Port_FileRename("/box/a.new", "/box/a.dat"), 0);
  EXPECT_EQ(Read("/box/a.dat"), "new");
  EXPECT_EQ(Read("/box/a.new"), "(none)");
  EXPECT_EQ(Port_FileRename("/box/missing", "/box/b.dat"), -1);
  EXPECT_EQ(Port_FileRename("/box/a.dat", "/../outside"), -1);
  EXPECT_EQ(Port_MakeFolder("/box/a.dat"), -1) << "a file is no folder";
  Write("/box/b.dat", "b");
  // This folder matches "*.dat" on purpose: the listing below must count two files and leave it
  // out.
  EXPECT_EQ(Port_MakeFolder("/box/inner.dat"), 0);
  std::string names;
  auto collect = [](void* context, const char* name) {
    *static_cast<std::string*>(context) += std::string(name) + ";";
    return 0;
  };
  EXPECT_EQ(Port_ListFiles("/box/*.dat", collect, &names), 2);
  EXPECT_EQ(names, "a.dat;b.dat;") << "folders are skipped, names come in order";
  EXPECT_EQ(Port_ListFiles("/nowhere/*", collect, &names), 0);
}

// No path from outside reaches a host file beyond the device root.
// A save's text: one letter, as many times as the letter says, so that a
// cut or mixed file shows.
std::string SaveText(int round) {
  // Round 0 is 1024 times "a", round 25 is 1024 + 25 * 160 = 5024 times "z", and round 26 starts
  // again at "a". Neighbouring rounds thus differ in both letter and length.
  const char letter = char('a' + round % 26);
  return std::string(size_t(1024 + (letter - 'a') * 160), letter);
}

// The first letter fixes the length the whole text must have: a file starting with "c" has to be
// exactly 1344 times "c". Read's "(none)" fails too, as it starts with a bracket.
bool WholeSave(const std::string& text) {
  if (text.empty() || text[0] < 'a' || text[0] > 'z') return false;
  return text == std::string(size_t(1024 + (text[0] - 'a') * 160), text[0]);
}

// "Write .new, then rename over the file", killed at random moments: the
// file is always there, old or new, and whole.
TEST_F(PortFilesTest, ASaveKilledAnywhereKeepsTheOldOrTheNewFile) {
  Write("/save.dat", SaveText(0));
  // Seeded afresh, so each run draws its own series of save counts.
  std::mt19937 random(std::random_device{}());
  int round = 1;
  for (int kill_round = 0; kill_round < 60; ++kill_round) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // With its copy of the read end closed, the child cannot go on saving for ever: once the
      // parent is gone, its next write to the pipe fails or ends it.
      close(pipe_ends[0]);
      for (int i = round;; ++i) {
        const std::string text = SaveText(i);
        // A kill may have left a partial ".new" behind; mode 14 replaces it, so the next child can
        // start over it.
        PortFile file = Port_FileOpen("/save.new", 14);
        // _exit leaves without running the test program's own clean-up in the child, which would
        // touch the parent's folders. The codes 2 to 5 tell which step failed.
        if (file == PORT_INVALID_FILE) _exit(2);
        if (Port_FileWrite(file, text.data(), int32_t(text.size())) != int32_t(text.size()))
          _exit(3);
        Port_FileClose(file);
        if (Port_FileRename("/save.new", "/save.dat") != 0) _exit(4);
        const char done = 1;
        // The byte goes out only after the rename, so each byte the parent reads stands for a
        // finished save.
        if (write(pipe_ends[1], &done, 1) != 1) _exit(5);
      }
    }
    // While the parent held a write end of its own, its read would never see the end of the pipe,
    // and a child that stopped early would leave it waiting for ever.
    close(pipe_ends[1]);
    // Let the child save a few times, then kill it wherever it is.
    const int saves = 1 + int(random() % 3);
    char done;
    int seen = 0;
    while (seen < saves && read(pipe_ends[0], &done, 1) == 1) ++seen;
    // The child did not stop after its last byte, so the kill can fall into any step of a later
    // save.
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped, nothing writes to the files any more and they can be read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(pipe_ends[0]);
    ASSERT_EQ(seen, saves) << "the saving child stopped early, status " << status;
    // The child may have got further than the bytes counted, so the kept file need not hold a
    // particular round; the check asks only that it is whole.
    round += saves;
    const std::string kept = Read("/save.dat");
    ASSERT_TRUE(WholeSave(kept)) << "after kill " << kill_round << ": " << kept.size()
                                 << " bytes, " << (kept.empty() ? "(none)" : kept.substr(0, 8));
  }
}

TEST_F(PortFilesTest, PathsStayInsideTheRoot) {
  // A path whose climb above the root was merely dropped, not refused, would end up at this file,
  // so its presence or absence shows which happened.
  std::filesystem::path outside = std::filesystem::path(root_) / "outside.txt";
  EXPECT_EQ(Port_FileOpen("/../outside.txt", 14), PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileOpen("/../../outside.txt", 14), PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileOpen("a/../../outside.txt?x", 14), PORT_INVALID_FILE);
  EXPECT_FALSE(std::filesystem::exists(outside));
  {
    // Made with the host's own call, so that the delete and the open below have a real file they
    // could wrongly reach.
    std::FILE* f = std::fopen(outside.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_EQ(Port_FileDelete("/../outside.txt"), -1);
  EXPECT_EQ(Port_FileOpen("/../outside.txt", 1), PORT_INVALID_FILE);
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(PortFilesTest, FindFileWithPrefix) {
  ASSERT_EQ(CreateDirectoryW(u"cache"), 1);
  Write("/cache/Cookie1.dat", "");
  Write("/cache/visit.dat", "");
  EXPECT_EQ(Port_FindFileWithPrefix(u"\\cache\\*.*", u"Cookie"), 1);
  EXPECT_EQ(Port_FindFileWithPrefix(u"\\cache\\*.*", u"visit"), 1);
  EXPECT_EQ(Port_FindFileWithPrefix(u"\\cache\\*.*", u"cookie"), 0) << "prefix is case-sensitive";
  // A prefix longer than the file name is no match, even though the whole name agrees with its
  // beginning.
  EXPECT_EQ(Port_FindFileWithPrefix(u"\\cache\\*.*", u"Cookie1.dat.more"), 0);
  EXPECT_EQ(Port_FindFileWithPrefix(u"\\cache\\*.*", u""), 1);
  EXPECT_EQ(Port_FindFileWithPrefix(u"\\cache\\*.png", u""), 0) << "nothing matches";
  // A missing folder answers like one without a match, 0, not as an error.
  EXPECT_EQ(Port_FindFileWithPrefix(u"\\missing\\*.*", u""), 0);
}

}  // namespace
