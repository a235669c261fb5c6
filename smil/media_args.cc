// The argument list of a media plug-in (see media_args.h).
#include "smil/media_args.h"

#include <cstring>
#include <new>

#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "smil/layout_values.h"
#include "smil/node.h"
#include "smil/regions.h"
#include "smil/values.h"

namespace {

const TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

// The attribute's text; false when absent.
bool Attr(DomTree* tree, CellRef element, int32_t id, std::string* out) {
  int32_t offset = 0, length = 0;
  if (!Doc_GetAttribute(tree, element, nullptr, id, VOCAB_SMIL, &offset, &length) || offset < 0)
    return false;
  out->assign(Doc_TextBase(tree) + offset, size_t(length));
  return true;
}

// A percentage of 0 or more.
bool Percent(const std::string& text, int32_t* out) {
  SmilLength length{0, -1};
  if (text.empty() || !Smil_ParseLength(text.data(), int32_t(text.size()), &length) ||
      length.unit != kSmilUnitPercent || length.value < 0)
    return false;
  *out = length.value;
  return true;
}

// A clip time: the first attribute, else the second, when its text parses.
bool ClipTime(DomTree* tree, CellRef element, int32_t first, int32_t second, int32_t* ms) {
  std::string text;
  if (!Attr(tree, element, first, &text) && !Attr(tree, element, second, &text)) return false;
  return !text.empty() && Smil_ParseClockValue(text.data(), int32_t(text.size()), ms);
}

// The two passes: counting (no pool) sums the entries and bytes, writing
// fills the pool and the arrays.
struct Writer {
  SmilArgList* list;
  bool writing;
  int32_t bytes = 0;
  int32_t count = 0;

  char* Put(const char* text, size_t length) {
    char* at = writing ? list->pool + bytes : nullptr;
    if (writing) {
      std::memcpy(at, text, length);
      at[length] = '\0';
    }
    bytes += int32_t(length) + 1;
    return at;
  }
  void Add(const char* name, const std::string* value) {
    char* n = Put(name, std::strlen(name));
    char* v = value != nullptr ? Put(value->data(), value->size()) : nullptr;
    if (writing) {
      list->names[count] = n;
      list->values[count] = v;
    }
    ++count;
  }
};

void WriteAll(DomTree* tree, CellRef element, const SmilPluginValues& values, Writer* w) {
  if (values.has_src) w->Add("SMIL_SRC", &values.src);
  int32_t ms = 0;
  if (ClipTime(tree, element, SMIL_ATTR_CLIPBEGIN, SMIL_ATTR_CLIP_BEGIN, &ms)) {
    const std::string text = std::to_string(ms);
    w->Add("SMIL_CLIPBEGIN", &text);
  }
  if (ClipTime(tree, element, SMIL_ATTR_CLIPEND, SMIL_ATTR_CLIP_END, &ms)) {
    const std::string text = std::to_string(ms);
    w->Add("SMIL_CLIPEND", &text);
  }
  const std::string volume = std::to_string(values.system_volume);
  w->Add("SMIL_SYSTEM_SOUND_VOLUME", &volume);
  const std::string level = std::to_string(Smil_SoundLevelOf(tree, element));
  w->Add("SMIL_SOUND_LEVEL", &level);
  const std::string root =
      std::to_string(values.root_width) + "," + std::to_string(values.root_height);
  w->Add("SMIL_ROOT_LAYOUT", &root);
  if (values.area_x >= 0 && values.area_y >= 0 && values.area_width >= 0 &&
      values.area_height >= 0) {
    const std::string area = std::to_string(values.area_width) + "," +
                             std::to_string(values.area_height) + "," +
                             std::to_string(values.area_x) + "," + std::to_string(values.area_y);
    w->Add("SMIL_NO_DRAW_AERA", &area);
  }
  bool separated = false;
  for (CellRef c = Links(tree, element)->first_child; c != 0; c = Links(tree, c)->next) {
    if (Smil_NodeKind(tree, c) != SMIL_EL_PARAM) continue;
    if (!separated) {
      w->Add("PARAM", nullptr);
      separated = true;
    }
    std::string name, value;
    if (!Attr(tree, c, SMIL_ATTR_NAME, &name) || name.empty()) continue;
    const bool has_value = Attr(tree, c, SMIL_ATTR_VALUE, &value) && !value.empty();
    w->Add(name.c_str(), has_value ? &value : nullptr);
  }
}

}  // namespace

int32_t Smil_SoundLevelOf(DomTree* tree, CellRef element) {
  int32_t level = 100;
  const CellRef region = Smil_RegionOf(tree, element);
  std::string text;
  if (region != 0 && Attr(tree, region, SMIL_ATTR_SOUNDLEVEL, &text)) Percent(text, &level);
  for (CellRef c = Links(tree, element)->first_child; c != 0; c = Links(tree, c)->next) {
    if (Smil_NodeKind(tree, c) != SMIL_EL_ANIMATE) continue;
    if (!Attr(tree, c, SMIL_ATTR_ATTRIBUTENAME, &text) || text != "soundLevel") continue;
    if (Attr(tree, c, SMIL_ATTR_BEGIN, &text)) {
      int32_t begin = 0;
      if (!Smil_ParseClock(text.data(), int32_t(text.size()), &begin) || begin != 0) continue;
    }
    if (Attr(tree, c, SMIL_ATTR_FROM, &text) && Percent(text, &level)) break;
  }
  return level;
}

int Smil_BuildPluginArgs(DomTree* tree, CellRef element, const SmilPluginValues& values,
                         SmilArgList* out) {
  *out = SmilArgList{};
  Writer counting{out, false};
  WriteAll(tree, element, values, &counting);
  out->pool = new (std::nothrow) char[size_t(counting.bytes)];
  out->names = new (std::nothrow) char*[size_t(counting.count)];
  out->values = new (std::nothrow) char*[size_t(counting.count)];
  if (out->pool == nullptr || out->names == nullptr || out->values == nullptr) {
    Smil_FreePluginArgs(out);
    return 0;
  }
  Writer writing{out, true};
  WriteAll(tree, element, values, &writing);
  out->used = writing.bytes;
  out->count = writing.count;
  return 1;
}

void Smil_FreePluginArgs(SmilArgList* list) {
  delete[] list->pool;
  delete[] list->names;
  delete[] list->values;
  *list = SmilArgList{};
}
