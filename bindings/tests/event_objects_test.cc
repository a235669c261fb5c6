// Event type names and interface kinds as scripts name them: the "on" form
// of attachEvent, the types no script may name, createEvent's interface
// names, and the one event type list the engine's dispatcher shares.
#include <gtest/gtest.h>

#include <cstring>

#include "bindings/event_objects.h"
#include "bindings/modules.h"

namespace {

TEST(EventNames, TypesByName) {
  const struct {
    const char* name;
    // With 1 the name must begin with a lower-case "on", which is cut off before the lookup:
    // "onclick" becomes "click", while "click" and "Onclick" give -1. With 0 the whole name is
    // looked up, so "onclick" is unknown.
    int strip_on;
    // The type expected, or -1 for no match. "script_scheme" and "user" are refused although both
    // types exist in the list, as the second test shows.
    int32_t type;
  } cases[] = {
      {"click", 0, PEV_CLICK},        {"onclick", 1, PEV_CLICK},
      {"click", 1, -1},               {"onclick", 0, -1},
      {"Onclick", 1, -1},             {"oNclick", 1, -1},
      {"on", 1, -1},                  {"o", 1, -1},
      {"", 0, -1},                    {"onload", 1, PEV_LOAD},
      {"submit", 0, PEV_SUBMIT},      {"DOMActivate", 0, PEV_DOM_ACTIVATE},
      {"keyup", 0, PEV_KEYUP},        {"dblclick", 0, -1},
      {"ondblclick", 1, -1},          {"script_scheme", 0, -1},
      {"wml_action", 0, -1},          {"user", 0, -1},
      {"smil_begin", 0, -1},          {"pick", 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bind_EventTypeOfName(c.name, int32_t(std::strlen(c.name)), c.strip_on), c.type)
        << c.name << " " << c.strip_on;
  }
  // A null name with length 0 must give -1 without being read.
  EXPECT_EQ(Bind_EventTypeOfName(nullptr, 0, 0), -1);
}

TEST(EventNames, InterfacesAndKinds) {
  const struct {
    const char* name;
    // Names match exactly, including case and the final "s". HTMLEvents also gives PEV_KIND_NONE,
    // so that result does not by itself mean an unknown name.
    int32_t kind;
  } interfaces[] = {{"UIEvents", PEV_KIND_UI},   {"MouseEvents", PEV_KIND_MOUSE},
                    {"KeyEvents", PEV_KIND_KEY}, {"HTMLEvents", PEV_KIND_NONE},
                    {"Events", PEV_KIND_NONE},   {"mouseevents", PEV_KIND_NONE},
                    {"MouseEvent", PEV_KIND_NONE}, {"", PEV_KIND_NONE}};
  for (const auto& i : interfaces)
    EXPECT_EQ(Bind_EventKindOfInterface(i.name, int32_t(std::strlen(i.name))), i.kind) << i.name;
  // The list's kinds, and its flags where the DOM recommendation differs.
  const struct {
    int32_t type;
    int32_t kind;
    // Compared as a whole, so each row states the flags that must be absent as well: mousemove
    // bubbles but cannot be cancelled, and load does neither.
    uint32_t flags;
  } types[] = {
      {PEV_DOM_FOCUS_IN, PEV_KIND_UI, PEV_FLAG_BUBBLES},
      {PEV_MOUSEMOVE, PEV_KIND_MOUSE, PEV_FLAG_BUBBLES},
      {PEV_MOUSEOVER, PEV_KIND_MOUSE, PEV_FLAG_BUBBLES | PEV_FLAG_CANCELABLE},
      {PEV_SUBMIT, PEV_KIND_HTML, PEV_FLAG_CANCELABLE},
      {PEV_RESET, PEV_KIND_HTML, PEV_FLAG_CANCELABLE},
      {PEV_LOAD, PEV_KIND_HTML, 0},
      {PEV_KEYPRESS, PEV_KIND_KEY, PEV_FLAG_BUBBLES | PEV_FLAG_CANCELABLE},
      {PEV_SCRIPT_SCHEME, PEV_KIND_NONE, 0},
      {PEV_USER, PEV_KIND_NONE, PEV_FLAG_BUBBLES | PEV_FLAG_CANCELABLE},
  };
  for (const auto& t : types) {
    EXPECT_EQ(Bind_EventKindOfType(t.type), t.kind) << kEventTypeNames[t.type];
    EXPECT_EQ(Page_EventType(t.type)->flags, t.flags) << kEventTypeNames[t.type];
  }
  // Type numbers index the list, so values just outside it must give PEV_KIND_NONE instead of
  // reading past either end.
  EXPECT_EQ(Bind_EventKindOfType(-1), PEV_KIND_NONE);
  EXPECT_EQ(Bind_EventKindOfType(PAGE_EVENT_TYPES), PEV_KIND_NONE);
}

}  // namespace
