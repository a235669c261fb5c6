// The entity, colour-name and HTML tables against outside lists: python3's
// html.entities (run as an oracle), the HTML 4.01 entity sets of Debian's
// w3c-sgml-lib and the X11 colour names of x11-common, with the differences
// we expect listed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/bytes.h"
#include "markup/vocabulary.h"

namespace {

std::string NameOf(const NameTable& table, const void* record) {
  const auto* r = static_cast<const NameRecord*>(record);
  return std::string(table.names + r->name_offset, r->length);
}

template <typename Record>
std::map<std::string, const Record*> AllRecords(const NameTable& table, int32_t count) {
  std::map<std::string, const Record*> out;
  const auto* records = static_cast<const Record*>(table.records);
  for (int32_t i = 0; i < count; ++i) out[NameOf(table, &records[i])] = &records[i];
  return out;
}

// Lines "name code flag" from python3: every HTML5 reference ending in ";"
// with its first code point, and whether the name is also accepted without.
std::map<std::string, std::pair<uint32_t, bool>> PythonEntities() {
  const char* program =
      "python3 -c \"import html.entities as h\n"
      "for k, v in h.html5.items():\n"
      "    if k.endswith(';'): print(k[:-1], ord(v[0]), int(k[:-1] in h.html5), len(v))\"";
  std::map<std::string, std::pair<uint32_t, bool>> out;
  FILE* pipe = popen(program, "r");
  if (pipe == nullptr) return out;
  char name[64];
  unsigned code, bare, length;
  while (std::fscanf(pipe, "%63s %u %u %u", name, &code, &bare, &length) == 4)
    if (length == 1) out[name] = {code, bare != 0};
  pclose(pipe);
  return out;
}

std::map<std::string, uint32_t> PythonHtml4() {
  std::map<std::string, uint32_t> out;
  FILE* pipe = popen(
      "python3 -c \"import html.entities as h\n"
      "for k, v in h.name2codepoint.items(): print(k, v)\"",
      "r");
  if (pipe == nullptr) return out;
  char name[64];
  unsigned code;
  while (std::fscanf(pipe, "%63s %u", name, &code) == 2) out[name] = code;
  pclose(pipe);
  return out;
}

TEST(NameLists, EntitiesAgainstPython) {
  auto ours = AllRecords<EntityRecord>(kEntityTable, kEntityCount);
  auto html4 = PythonHtml4();
  ASSERT_EQ(html4.size(), 252u);
  // Every HTML 4.01 entity with its code point.
  for (const auto& [name, code] : html4) {
    ASSERT_TRUE(ours.count(name)) << name;
    EXPECT_EQ(ours[name]->code_point, code) << name;
  }
  // Ours beyond HTML 4.01: exactly these, each as HTML5 has it.
  std::set<std::string> extra;
  for (const auto& [name, record] : ours)
    if (!html4.count(name)) extra.insert(name);
  EXPECT_EQ(extra,
            (std::set<std::string>{"AMP", "COPY", "GT", "LT", "QUOT", "REG", "TRADE", "apos"}));
  auto html5 = PythonEntities();
  ASSERT_GT(html5.size(), 2000u);
  for (const auto& [name, record] : ours) {
    ASSERT_TRUE(html5.count(name)) << name;
    // HTML5 moved the angle brackets from U+2329/U+232A to U+27E8/U+27E9;
    // we keep HTML 4.01's.
    if (name == "lang" || name == "rang") {
      EXPECT_EQ(record->code_point, html5[name].first - (0x27E8 - 0x2329)) << name;
    } else {
      EXPECT_EQ(record->code_point, html5[name].first) << name;
    }
    // Accepted without ";" exactly where HTML5 accepts it.
    EXPECT_EQ((record->flags & DOC_ENTITY_NO_SEMICOLON) != 0, html5[name].second) << name;
  }
}

TEST(NameLists, EntitiesAgainstHtml401Sets) {
  const char* dir = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224/";
  std::map<std::string, uint32_t> sets;
  std::regex entity(R"(<!ENTITY\s+(\w+)\s+CDATA\s+"&#(\d+);")");
  for (const char* file : {"HTMLlat1.ent", "HTMLsymbol.ent", "HTMLspecial.ent"}) {
    std::ifstream in(std::string(dir) + file);
    ASSERT_TRUE(in.good()) << "w3c-sgml-lib is not installed: " << dir << file;
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), entity), end; it != end; ++it)
      sets[(*it)[1]] = static_cast<uint32_t>(std::stoul((*it)[2]));
  }
  ASSERT_EQ(sets.size(), 252u);
  // The list follows the sets' order: Latin-1 first (ids 0-95, the names
  // accepted without ";"), then symbols and special characters.
  const auto* records = static_cast<const EntityRecord*>(kEntityTable.records);
  for (int32_t i = 0; i < 252; ++i) {
    std::string name = NameOf(kEntityTable, &records[i]);
    ASSERT_TRUE(sets.count(name)) << name;
    EXPECT_EQ(records[i].code_point, sets[name]) << name;
  }
  EXPECT_EQ(NameOf(kEntityTable, &records[0]), "nbsp");
  EXPECT_EQ(NameOf(kEntityTable, &records[95]), "yuml");
}

TEST(NameLists, ColoursAgainstX11) {
  std::ifstream in("/usr/share/X11/rgb.txt");
  ASSERT_TRUE(in.good()) << "x11-common is not installed";
  std::map<std::string, uint32_t> x11;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    unsigned r, g, b;
    if (!(words >> r >> g >> b)) continue;
    std::string name, word;
    while (words >> word) name += word;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    x11.emplace(name, r << 16 | g << 8 | b);
  }
  std::set<std::string> missing, differ;
  for (const auto& [name, record] : AllRecords<ColorNameRecord>(kColorNameTable, kColorNameCount)) {
    if (!x11.count(name)) {
      missing.insert(name);
    } else if (x11[name] != record->rgb) {
      differ.insert(name);
    }
  }
  // The web colours X11 lacks or defines otherwise, and our own cornflower.
  EXPECT_EQ(missing, (std::set<std::string>{"aqua", "cornflower", "crimson", "fuchsia", "indigo",
                                            "lime", "olive", "silver", "teal"}));
  EXPECT_EQ(differ, (std::set<std::string>{"gray", "green", "maroon", "purple"}));
  // Those four are the web's values, not X11's.
  EXPECT_EQ(Doc_LookupColorName("gray", 4)->rgb, 0x808080u);
  EXPECT_EQ(Doc_LookupColorName("green", 5)->rgb, 0x008000u);
  EXPECT_EQ(Doc_LookupColorName("maroon", 6)->rgb, 0x800000u);
  EXPECT_EQ(Doc_LookupColorName("purple", 6)->rgb, 0x800080u);
  EXPECT_EQ(Doc_LookupColorName("cornflower", 10)->rgb, 0xC0F0E0u);
}

TEST(NameLists, MediaTypes) {
  // CSS 2 media groups; "all" is in every group.
  struct {
    const char* name;
    uint32_t groups;
  } cases[] = {{"all", 0x1FF},      {"aural", 0x18A}, {"braille", 0x1B2},    {"embossed", 0x1B1},
               {"handheld", 0x1E7}, {"print", 0x145}, {"projection", 0x145}, {"screen", 0x1C6},
               {"tty", 0x1A6},      {"tv", 0x1CF}};
  ASSERT_EQ(kMediaTypeCount, 10);
  for (const auto& c : cases) {
    const MediaTypeRecord* r = Doc_LookupMediaType(c.name, Str_Length(c.name));
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->groups, c.groups) << c.name;
  }
  EXPECT_NE(Doc_LookupMediaType("Screen", 6), nullptr);
  EXPECT_EQ(Doc_LookupMediaType("speech", 6), nullptr);
}

}  // namespace
