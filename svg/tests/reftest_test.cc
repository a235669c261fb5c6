// The icons of librsvg2-tests' adwaita reftests drawn by the engine and
// compared with their reference PNGs (both over white), at the reference
// size. A pixel matches within 64 per channel (the coverage of two
// anti-aliasing rasterisers differs most on 16-pixel icons); an icon
// matches when at most 10 % of its pixels do not. Icons that use what the engine does not draw are listed
// in data/render_deviations.txt with the reason; the rest must match.
// The scalable icons of tango-icon-theme, all drawn with gradients, are
// compared the same way with rsvg-convert's renders at 48x48 made in the run;
// a failing icon leaves both renders and imagemagick's difference image.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/debug_png.h"
#include "imaging/pixel_surface.h"
#include "svg/tests/render_file.h"

namespace {

const char kAdwaita[] = "/usr/libexec/installed-tests/RSVG/fixtures/reftests/adwaita";
const char kTango[] = "/usr/share/icons/Tango/scalable";
const char kSvg11[] = "/usr/libexec/installed-tests/RSVG/fixtures/reftests/svg1.1";

struct Reference {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // over white
};

Reference ReadReference(const std::string& path) {
  Reference out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  png_color white = {255, 255, 255};
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, &white, out.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    out.rgb.clear();
    return out;
  }
  out.width = int32_t(image.width);
  out.height = int32_t(image.height);
  return out;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Deviations() {
  std::set<std::string> names;
  const char* source = std::getenv("LARK_SOURCE_DIR");
  std::ifstream in(std::string(source != nullptr ? source : ".") +
                   "/svg/tests/data/render_deviations.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    names.insert(line.substr(0, line.find(' ')));
  }
  return names;
}

// Pixels further than the tolerance from the reference.
int Misses(PixelSurface* surface, const Reference& ref, int tolerance) {
  int misses = 0;
  for (int32_t y = 0; y < ref.height; ++y) {
    for (int32_t x = 0; x < ref.width; ++x) {
      uint32_t mine = PixDebug_ReadPixel(surface, x, y);
      bool miss = false;
      for (int k = 0; k < 3; ++k) {
        int ours = int((mine >> (16 - 8 * k)) & 0xFF);
        int theirs = ref.rgb[size_t((y * ref.width + x) * 3 + k)];
        miss |= std::abs(ours - theirs) > tolerance;
      }
      misses += miss;
    }
  }
  return misses;
}

TEST(Reftests, AdwaitaIconsMatchTheirReferences) {
  DIR* dir = opendir(kAdwaita);
  ASSERT_NE(dir, nullptr) << "librsvg2-tests is not installed (make deps installs it)";
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0)
      names.push_back(name.substr(0, name.size() - 4));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  const std::set<std::string> deviations = Deviations();
  int matched = 0, listed = 0;
  std::vector<std::string> failed, now_matching;
  for (const std::string& name : names) {
    const std::string base = std::string(kAdwaita) + "/" + name;
    Reference ref = ReadReference(base + "-ref.png");
    if (ref.rgb.empty()) continue;
    PixelSurface surface;
    Pix_InitSurface(&surface, SvgTest_Registry());
    int result = SvgTest_RenderFile(base + ".svg", ref.width, ref.height, &surface);
    bool ok = result == 0 && Misses(&surface, ref, 64) * 10 <= ref.width * ref.height;
    bool deviation = deviations.count(name) != 0;
    if (ok) ++matched;
    if (deviation) ++listed;
    if (!ok && !deviation) {
      failed.push_back(name);
      if (std::getenv("LARK_KEEP_RENDERS") != nullptr && result == 0)
        PixDebug_WritePng(&surface, ("/tmp/" + name + ".png").c_str());
    }
    if (ok && deviation) now_matching.push_back(name);
    Pix_FreePixels(&surface);
  }
  std::printf("adwaita reftests: %zu icons, %d match, %d listed as deviations\n", names.size(),
              matched, listed);
  std::string list;
  for (const std::string& name : failed) list += " " + name;
  EXPECT_TRUE(failed.empty()) << failed.size() << " icons differ:" << list;
  std::string fixed;
  for (const std::string& name : now_matching) fixed += " " + name;
  EXPECT_TRUE(now_matching.empty()) << "listed but matching now:" << fixed;
}

// The W3C SVG 1.1 test files that librsvg2-tests carries, each loaded from
// its file and drawn at its reference's size, against the reference. The
// same tolerance as the icons: these references also draw the files'
// titles and notes in a font we have no match for, which is well under
// the 10 % a file may miss by. Files using what the engine does not draw
// are listed as deviations by feature.
TEST(Reftests, Svg11FilesMatchTheirReferences) {
  DIR* dir = opendir(kSvg11);
  ASSERT_NE(dir, nullptr) << "librsvg2-tests is not installed (make deps installs it)";
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0)
      names.push_back(name.substr(0, name.size() - 4));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  const std::set<std::string> deviations = Deviations();
  int files = 0, matched = 0, listed = 0;
  std::vector<std::string> failed, now_matching;
  for (const std::string& name : names) {
    const std::string base = std::string(kSvg11) + "/" + name;
    Reference ref = ReadReference(base + "-ref.png");
    if (ref.rgb.empty()) continue;
    ++files;
    PixelSurface surface;
    Pix_InitSurface(&surface, SvgTest_Registry());
    int result = SvgTest_RenderFile(base + ".svg", ref.width, ref.height, &surface);
    const int misses = result == 0 ? Misses(&surface, ref, 64) : -1;
    bool ok = result == 0 && misses * 10 <= ref.width * ref.height;
    const std::string key = "svg1.1/" + name;
    bool deviation = deviations.count(key) != 0;
    matched += ok;
    listed += deviation;
    if (ok && deviation) now_matching.push_back(key);
    if (!ok && !deviation) {
      failed.push_back(key + " (result " + std::to_string(result) + ", " +
                       std::to_string(misses) + " pixels differ)");
      if (std::getenv("LARK_KEEP_RENDERS") != nullptr && result == 0)
        PixDebug_WritePng(&surface, ("/tmp/" + name + ".png").c_str());
    }
    Pix_FreePixels(&surface);
  }
  std::printf("svg1.1 reftests: %d files, %d match, %d listed as deviations\n", files, matched,
              listed);
  ASSERT_GT(files, 100) << kSvg11;
  std::string list;
  for (const std::string& name : failed) list += "\n  " + name;
  EXPECT_TRUE(failed.empty()) << failed.size() << " files differ:" << list;
  std::string fixed;
  for (const std::string& name : now_matching) fixed += " " + name;
  EXPECT_TRUE(now_matching.empty()) << "listed but matching now:" << fixed;
}

// The icon files of one folder (regular files only: the theme's links name
// the same drawings again), sorted.
std::vector<std::string> SvgFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    struct stat info;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0 &&
        lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      names.push_back(name.substr(0, name.size() - 4));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool UsesGradient(const std::string& text) {
  return (text.find("<linearGradient") != std::string::npos ||
          text.find("<radialGradient") != std::string::npos) &&
         text.find("url(#") != std::string::npos;
}

TEST(Reftests, TangoGradientIconsMatchRsvgConvert) {
  constexpr int kSize = 48;
  const char* kContexts[] = {"actions", "apps",    "categories", "devices", "emblems",
                             "emotes",  "mimetypes", "places",   "status"};
  ASSERT_EQ(access(kTango, R_OK), 0) << "tango-icon-theme is not installed (make deps installs it)";
  char folder[] = "/tmp/lark_tango_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::set<std::string> deviations = Deviations();
  int icons = 0, matched = 0, listed = 0;
  std::vector<std::string> failed, now_matching;
  for (const char* context : kContexts) {
    const std::string dir = std::string(kTango) + "/" + context;
    for (const std::string& name : SvgFiles(dir)) {
      const std::string svg = dir + "/" + name + ".svg";
      const std::string text = ReadText(svg);
      if (!UsesGradient(text)) continue;
      ++icons;
      const std::string key = std::string("tango/") + context + "/" + name;
      const std::string stem = std::string(folder) + "/" + context + "-" + name;
      const std::string theirs = stem + "-rsvg.png";
      const std::string command = "rsvg-convert -w " + std::to_string(kSize) + " -h " +
                                  std::to_string(kSize) + " -b white -o '" + theirs + "' '" +
                                  svg + "'";
      ASSERT_EQ(std::system(command.c_str()), 0)
          << "rsvg-convert (librsvg2-bin) must run: " << command;
      Reference ref = ReadReference(theirs);
      ASSERT_EQ(ref.width, kSize) << theirs;
      PixelSurface surface;
      Pix_InitSurface(&surface, SvgTest_Registry());
      int result = SvgTest_RenderFile(svg, kSize, kSize, &surface);
      bool ok = result == 0 && Misses(&surface, ref, 64) * 10 <= kSize * kSize;
      bool deviation = deviations.count(key) != 0;
      matched += ok;
      listed += deviation;
      if (ok && deviation) now_matching.push_back(key);
      if (!ok && !deviation) {
        const std::string ours = stem + ".png";
        const std::string diff = stem + "-diff.png";
        std::string files = " (not drawn: " + std::to_string(result) + ")";
        if (result == 0 && PixDebug_WritePng(&surface, ours.c_str()) == 1) {
          files = " (" + ours + ", " + theirs + ", " + diff + ")";
          // compare exits 1 when the images differ: its difference image is the point.
          std::system(("compare -fuzz 25% '" + ours + "' '" + theirs + "' '" + diff +
                       "' 2>/dev/null").c_str());
        }
        failed.push_back(key + files);
      } else {
        unlink(theirs.c_str());
      }
      Pix_FreePixels(&surface);
    }
  }
  std::printf("tango icons with gradients: %d, %d match rsvg-convert, %d listed as deviations\n",
              icons, matched, listed);
  ASSERT_GT(icons, 100) << "tango-icon-theme has no scalable icons (make deps installs it)";
  std::string list;
  for (const std::string& name : failed) list += "\n  " + name;
  EXPECT_TRUE(failed.empty()) << failed.size() << " icons differ:" << list;
  std::string fixed;
  for (const std::string& name : now_matching) fixed += " " + name;
  EXPECT_TRUE(now_matching.empty()) << "listed but matching now:" << fixed;
  if (failed.empty()) rmdir(folder);
}

}  // namespace
