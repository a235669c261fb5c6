// Copying random selections of random pages out as text with random byte
// limits: the text is whole characters (valid UTF-8 when the page's text
// is), never longer than the limit, and a prefix of the same range copied
// without a limit; a collapsed range gives nothing.
#include <cstdint>
#include <string>

#include "base/cs_names.h"
#include "fuzz/page_text_model.h"
#include "style/layout/page_text.h"
#include "style/layout/text_selection.h"
#include "style/layout/tests/page_text_support.h"

namespace {

using page_text_model::Check;

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<uint8_t>(text[i]);
    size_t n = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3
                             : (byte & 0xF8) == 0xF0 ? 4 : 0;
    if (!n || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(page_text_model::InitHeap());
  page_text_model::Reader in{data, size};
  uint8_t a = in.Byte(), b = in.Byte(), pick = in.Byte(), limit_byte = in.Byte();
  page_text_model::Page page = page_text_model::MakePage(&in, 64);
  page_text_test::PageText built;
  Check(built.Build(page.markup));
  RenderTree* tree = built.tree();
  auto length = static_cast<int32_t>(page.text.size());
  SelectionRange range = built.All();
  bool collapsed = false;
  if ((pick & 1) && length > 0) {
    // Selections end on character boundaries.
    auto boundary = [&](int32_t at) {
      while (at > 0 && at < length && (static_cast<uint8_t>(page.text[size_t(at)]) & 0xC0) == 0x80)
        --at;
      return at;
    };
    int32_t from = boundary(a % (length + 1)), to = boundary(b % (length + 1));
    range = {built.At(from), built.At(to)};
    collapsed = from == to;
  }
  const char* line_break = (pick & 2) ? "\n" : "\r\n";
  // The frame's own selection, as the copy entries read it.
  tree->rootBox = tree->rootElement;  // laid out as far as copying needs
  Check(Lay_SetSelection(tree, &range, 0) == (collapsed ? 0 : 1));
  StrBuf whole = Lay_SelectionText(tree, line_break, -1);
  Check((whole == nullptr) == collapsed);
  if (!whole) return 0;
  std::string full = page_text_test::BufText(whole);
  int32_t limit = (pick & 4) ? -1 : limit_byte % (length + 4);
  std::string cut = page_text_test::BufText(Lay_SelectionText(tree, line_break, limit));
  if (limit >= 0) Check(static_cast<int32_t>(cut.size()) <= limit);
  Check(full.compare(0, cut.size(), cut) == 0);
  if (!page.malformed) {
    Check(ValidUtf8(full));
    Check(ValidUtf8(cut));
  }
  return 0;
}
