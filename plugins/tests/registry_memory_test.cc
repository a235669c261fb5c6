// Registration with each allocation failing in turn: a registration that
// fails leaves every MIME type with the document handler it had, and one
// that succeeds gives its types to the single-object handler.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "base/tests/counted_failing_new.h"
#include "plugins/plugin_host.h"

namespace {

constexpr intptr_t kSingleObject = 9;

// MIME ids 1 and 2, served before by handlers 5 and 0 (none).
struct Bindings {
  std::map<int32_t, intptr_t> handler = {{1, 5}, {2, 0}};
};

PluginDescriptor Describe() {
  PluginDescriptor d{};
  d.size = sizeof d;
  d.name = Str_BufFromCStr("P");
  d.description = Str_BufFromCStr("test");
  // The first type is listed twice. If each entry is bound in turn, the first bind returns 5 and
  // the third returns 9, so an undo has to end on 5; restoring in the order of binding would leave
  // 9.
  d.mime_types = Str_BufFromCStr("application/x-one|application/x-two|application/x-one");
  d.suffixes = Str_BufFromCStr("one|two|uno");
  d.type_descriptions = Str_BufFromCStr("One|Two|Uno");
  d.class_ids = Str_BufFromCStr("clsid:01|clsid:02|clsid:03");
  return d;
}

// Runs only after a failed registration, when the six texts are still the test's to free; after a
// success they are left to the host.
void FreeTexts(PluginDescriptor* d) {
  for (StrBuf text : {d->name, d->description, d->mime_types, d->suffixes, d->type_descriptions,
                      d->class_ids})
    if (text) Mem_FreeHandle(text);
}

TEST(RegistryMemory, AFailedRegistrationGivesEveryTypeItsHandlerBack) {
  bool registered = false;
  // Each round has fresh bindings and a fresh host and moves the failing allocation one further,
  // until a registration succeeds. The limit of 200 ends the loop if none does.
  for (long at = 1; !registered && at < 200; ++at) {
    SCOPED_TRACE(at);
    Bindings bindings;
    PluginHost host;
    Plg_InitHost(&host, nullptr);
    host.env.context = &bindings;
    host.env.lookup_type = [](void*, const char* text) {
      return std::strcmp(text, "application/x-one") == 0   ? 1
             : std::strcmp(text, "application/x-two") == 0 ? 2
                                                           : -1;
    };
    // Returning the replaced handler gives the host the value to put back. An id not yet in the
    // map is added with handler 0.
    host.env.bind_type = [](void* c, int32_t id, intptr_t handler) {
      intptr_t& bound = static_cast<Bindings*>(c)->handler[id];
      const intptr_t previous = bound;
      bound = handler;
      return previous;
    };
    host.env.full_page_handler = kSingleObject;
    PluginDescriptor d = Describe();
    bool made = false;
    const int result = counted_failure::Run(at, [&] { return Plg_RegisterPlugin(&host, &d); },
                                            &made);
    ASSERT_NE(result, -2) << "the failure escaped";
    if (result == 1) {
      registered = true;
      EXPECT_EQ(bindings.handler[1], kSingleObject);
      EXPECT_EQ(bindings.handler[2], kSingleObject);
    } else {
      EXPECT_EQ(result, 0);
      // If no failure was made, the refusal had some other cause and the round shows nothing about
      // running out of memory.
      EXPECT_TRUE(made);
      EXPECT_EQ(Plg_CountPlugins(&host), 0);
      EXPECT_EQ(bindings.handler[1], 5);
      EXPECT_EQ(bindings.handler[2], 0);
      FreeTexts(&d);
    }
    Plg_TermHost(&host);
  }
  EXPECT_TRUE(registered);
}

}  // namespace
