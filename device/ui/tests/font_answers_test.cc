// Kept font answers: a new start answers from the file while everything
// the configuration was read from is as it was, and asks the configuration
// again (throwing the kept answers away) when anything changed or the file
// is damaged. The test plants an answer naming another face than the
// configuration would give, so which of the two answered shows in the
// font's file.
#include "device/ui/font_answers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"

namespace {

HFONT Font(const std::u16string& face, int32_t weight = FW_NORMAL) {
  LOGFONTW lf = {};
  lf.lfHeight = -16;
  lf.lfWeight = weight;
  for (size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

std::string FileOf(HFONT font) {
  char path[1024];
  int32_t index = 0, em = 0;
  return font && Ui_FontFileFor(font, 'a', path, sizeof path, &index, &em) ? path : "";
}

// The face file the configuration gives for a family (asked afresh: the
// name is one no earlier font used).
std::string Asked(const std::u16string& face, int32_t weight = FW_NORMAL) {
  HFONT font = Font(face, weight);
  std::string file = FileOf(font);
  DeleteObject(font);
  return file;
}

// A packaged face other than `given`: the planted answers name it, so the
// face a font ends up with shows which of the two answered.
std::string OtherFace(const std::string& given) {
  for (const char16_t* face : {u"Liberation Mono", u"DejaVu Serif"}) {
    std::string file = Asked(face);
    if (!file.empty() && file != given) return file;
  }
  return "";
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces the first line beginning with `start` by `line`.
std::string Replaced(const std::string& text, const std::string& start, const std::string& line) {
  const size_t at = text.find("\n" + start);
  if (at == std::string::npos) return text;
  const size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + line + text.substr(end);
}

class FontAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* env = std::getenv("LARKSPAN_ROOT");
    had_env_ = env != nullptr;
    if (env) old_env_ = env;
    old_root_ = Dev_GetRoot();
    char pattern[] = "/tmp/larkspan-font-answers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Dev_SetRoot(root_), 1);
    font_answers::ForgetForTest();
  }
  void TearDown() override {
    font_answers::ForgetForTest();
    Dev_SetRoot(old_root_);
    if (had_env_) setenv("LARKSPAN_ROOT", old_env_.c_str(), 1);
    else unsetenv("LARKSPAN_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string root_, old_root_, old_env_;
  bool had_env_ = false;
};

TEST_F(FontAnswers, KeptWhileNothingChangedAndDroppedOtherwise) {
  // What the configuration gives an unknown family, and another face.
  const std::string given = Asked(u"Kept Answer Probe");
  ASSERT_FALSE(given.empty());
  const std::string other = OtherFace(given);
  ASSERT_FALSE(other.empty()) << "fonts-liberation and fonts-dejavu-extra are not installed (make deps)";
  const std::string path = font_answers::FilePath();
  const std::string kept = Read(path);
  ASSERT_NE(kept.find("match|400|0|0|Kept Answer Probe"), std::string::npos);

  struct Case {
    const char* name;
    std::string (*damage)(const std::string& text);
    bool answered_from_file;
  };
  const Case cases[] = {
      {"nothing changed", [](const std::string& t) { return t; }, true},
      {"a folder changed",
       [](const std::string& t) {
         const size_t at = t.find("\np\x1f");
         const size_t sep = t.find('\x1f', t.find('\x1f', at + 1) + 1);
         return t.substr(0, sep + 1) + "1.0 1.0 1 1" + t.substr(t.find('\n', sep));
       },
       false},
      {"a setting changed",
       [](const std::string& t) { return Replaced(t, "v\x1fversion", "v\x1fversion\x1f" "1"); },
       false},
      {"an unknown line", [](const std::string& t) { return t + "z\x1f" "a\x1f" "b\n"; }, false},
      {"another header", [](const std::string& t) { return "x" + t; }, false},
      {"cut short", [](const std::string& t) { return t.substr(0, t.size() / 2); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A family no font of this process asked for yet, planted with the
    // other face.
    const std::string family = "Kept Answer " + std::to_string(++n);
    const std::string planted =
        kept + "a\x1fmatch|400|0|0|" + family + "\x1f" "0|" + other + "\n";
    Write(path, c.damage(planted));
    font_answers::ForgetForTest();
    EXPECT_EQ(Asked(std::u16string(family.begin(), family.end())),
              c.answered_from_file ? other : given);
    if (!c.answered_from_file) {
      // The file was made anew from the configuration, without the plant.
      const std::string now = Read(path);
      EXPECT_EQ(now.find("\x1f" "0|" + other), std::string::npos);
      EXPECT_NE(now.find("match|400|0|0|" + family + "\x1f"), std::string::npos);
    }
  }
}

// One enumerated record: the family, its set, pitch and metrics.
std::vector<std::string> Enumerated() {
  std::vector<std::string> out;
  EnumFontFamiliesW(
      nullptr, nullptr,
      [](const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics, uint32_t, LPARAM context) {
        std::string record(reinterpret_cast<const char*>(font), sizeof(*font));
        record.append(reinterpret_cast<const char*>(metrics), sizeof(*metrics));
        reinterpret_cast<std::vector<std::string>*>(context)->push_back(record);
        return 1;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

TEST_F(FontAnswers, AnEnumerationFromKeptAnswersIsTheSame) {
  const std::vector<std::string> asked = Enumerated();
  ASSERT_FALSE(asked.empty());
  const std::string kept = Read(font_answers::FilePath());
  EXPECT_NE(kept.find("\x1f" "families\x1f"), std::string::npos);
  EXPECT_NE(kept.find("\x1fmetrics|"), std::string::npos);
  font_answers::ForgetForTest();
  EXPECT_EQ(Enumerated(), asked);
  EXPECT_EQ(Read(font_answers::FilePath()), kept) << "nothing new to keep";
}

int32_t Width(HFONT font, const std::u16string& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.data(), int32_t(text.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size.cx;
}

int32_t WidthIn(const std::u16string& face, const std::u16string& text) {
  HFONT font = Font(face);
  const int32_t width = Width(font, text);
  DeleteObject(font);
  return width;
}

// A character the matched face lacks comes from a fallback face: the face
// found for the request and character is kept, and a later font answers from
// the file (a planted "no face has it" shows which answered). Control
// characters look for no fallback at all.
TEST_F(FontAnswers, AFallbackFaceIsKeptForItsRequestAndCharacter) {
  const std::u16string ideograph = u"\u4E9C", missing = u"\x01";
  // DejaVu Sans (fonts-dejavu-core) has no ideographs; fonts-wqy-microhei does.
  const std::u16string family = u"DejaVu Sans";
  HFONT font = Font(family);
  char path[1024];
  int32_t index = 0, em = 0;
  const bool own = Ui_FontFileFor(font, 0x4E9C, path, sizeof path, &index, &em) &&
                   FileOf(font) == path;
  DeleteObject(font);
  ASSERT_FALSE(own) << "DejaVu Sans was not matched (fonts-dejavu-core, make deps)";
  const int32_t asked = WidthIn(family, ideograph);
  const int32_t missing_width = WidthIn(family, missing);
  const std::string kept = Read(font_answers::FilePath());
  const std::string key = "fallback|400|0|0|20124|DejaVu Sans\x1f";
  const size_t at = kept.find(key);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(kept.find("fallback|400|0|0|1|"), std::string::npos) << "a control character";

  font_answers::ForgetForTest();
  EXPECT_EQ(WidthIn(family, ideograph), asked);
  EXPECT_EQ(Read(font_answers::FilePath()), kept) << "nothing new to keep";

  if (asked == missing_width) return;
  const size_t end = kept.find('\n', at);
  Write(font_answers::FilePath(), kept.substr(0, at + key.size()) + "-" + kept.substr(end));
  font_answers::ForgetForTest();
  EXPECT_EQ(WidthIn(family, ideograph), missing_width);
}

// Sets an environment variable for one scope (unset when null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Programs write files into the home folder all the time; only a change
// where a user's fonts or font configuration would go throws the kept
// answers away.
TEST_F(FontAnswers, OnlyAFontPlaceInTheHomeFolderCountsAsAChange) {
  namespace fs = std::filesystem;
  const std::string home = root_ + "/home";
  fs::create_directories(home + "/.config");
  fs::create_directories(home + "/.local/share");
  ScopedEnv home_env("HOME", home.c_str());
  ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
  ScopedEnv data_env("XDG_DATA_HOME", nullptr);
  const std::string given = Asked(u"Home Probe");
  ASSERT_FALSE(given.empty());
  const std::string other = OtherFace(given);
  ASSERT_FALSE(other.empty()) << "fonts-liberation and fonts-dejavu-extra are not installed (make deps)";
  const std::string path = font_answers::FilePath();

  struct Case {
    const char* name;
    void (*change)(const std::string& home);
    bool answered_from_file;
  };
  const Case cases[] = {
      {"a file written in the home folder",
       [](const std::string& h) { Write(h + "/.history", "ls\n"); }, true},
      {"a folder made in the configuration home",
       [](const std::string& h) { fs::create_directory(h + "/.config/editor"); }, true},
      {"a folder made in the data home",
       [](const std::string& h) { fs::create_directory(h + "/.local/share/mail"); }, true},
      {"a user's font folder made",
       [](const std::string& h) { fs::create_directory(h + "/.fonts"); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kept answers with a planted one for a family nobody asked for.
    const std::string family = "Home Kept " + std::to_string(++n);
    Write(path, Read(path) + "a\x1fmatch|400|0|0|" + family + "\x1f" "0|" + other + "\n");
    c.change(home);
    font_answers::ForgetForTest();
    EXPECT_EQ(Asked(std::u16string(family.begin(), family.end())),
              c.answered_from_file ? other : given);
  }
}

TEST_F(FontAnswers, TextsThatCannotBeKept) {
  EXPECT_TRUE(font_answers::Storable("DejaVu Sans|0"));
  for (const char* bad : {"a\nb", "a\x1f" "b", "a\rb"}) EXPECT_FALSE(font_answers::Storable(bad));
  EXPECT_FALSE(font_answers::Storable(std::string("a\0b", 3)));
}

}  // namespace
