// Finding a text in random pages (blocks, inline elements, table parts,
// breaks, images, texts with multi-byte and malformed characters) with
// random patterns and options, against a plain search of each run of text
// that only inline elements interrupt: the first match forward, the last
// backward, a malformed character ending the search; then repeated finds
// from the frame's selection step through every match forward and back one
// by one.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "fuzz/page_text_model.h"
#include "style/layout/page_text.h"
#include "style/layout/tests/page_text_support.h"

namespace {

using page_text_model::Check;

// Only ASCII letters and digits count; underscores and bytes of multi-byte characters do not.
bool IsWord(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
// Folds ASCII only, so accented letters differing in case stay different even when case is
// ignored.
uint8_t Fold(uint8_t byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + 32) : byte;
}
// Zero marks a malformed character. Lead byte 0xC3 is the one multi-byte form known here, and its
// second byte is not looked at.
int32_t UnitLength(uint8_t byte) {
  return byte < 0x80 ? 1 : byte == 0xC3 ? 2 : 0;
}

// result and first describe the forward search, while matches and last go on collecting after it
// is settled.
struct Expected {
  int result = LAY_FIND_NONE;
  std::vector<std::pair<int32_t, int32_t>> matches;  // every match in order (no malformed text)
  std::pair<int32_t, int32_t> first{-1, -1}, last{-1, -1};
};

// Tries every start in each segment, so overlapping matches count: "aa" in "aaa" gives {0,2} and
// {1,3}. The pattern must not be empty, as its last byte is read.
Expected Search(const page_text_model::Page& page, const std::string& pattern, int32_t options) {
  Expected out;
  const auto* text = reinterpret_cast<const uint8_t*>(page.text.data());
  const auto* pat = reinterpret_cast<const uint8_t*>(pattern.data());
  int32_t m = static_cast<int32_t>(pattern.size());
  bool words = options & LAY_FIND_WHOLE_WORDS, fold = options & LAY_FIND_IGNORE_CASE;
  // A word boundary is demanded only at an end of the pattern that is itself a word character.
  bool starts_word = UnitLength(pat[0]) == 1 && IsWord(pat[0]);
  bool ends_word = UnitLength(pat[m - 1]) == 1 && IsWord(pat[m - 1]);
  bool forward_done = false;
  for (const auto& segment : page.segments) {
    const int32_t b = segment.first, e = segment.second;
    // Nonzero only where a character starts; continuation bytes and everything from a malformed
    // character on stay 0, which keeps matches from starting there.
    std::vector<int32_t> lengths(size_t(e - b), 0);
    int32_t bad = INT32_MAX;
    for (int32_t at = b; at < e;) {
      int32_t n = UnitLength(text[at]);
      if (!n) {
        bad = at;
        break;
      }
      lengths[size_t(at - b)] = n;
      at += n;
    }
    auto word_at = [&](int32_t at) { return lengths[size_t(at - b)] == 1 && IsWord(text[at]); };
    for (int32_t s = b; s + m <= std::min(e, bad); ++s) {
      if (!lengths[size_t(s - b)]) continue;
      bool same = true;
      for (int32_t i = 0; i < m && same; ++i)
        same = fold ? Fold(text[s + i]) == Fold(pat[i]) : text[s + i] == pat[i];
      if (!same) continue;
      if (words && starts_word && s > b && word_at(s - 1)) continue;
      // When the match runs up to a malformed character, what follows cannot be judged, so a
      // whole-word match is refused.
      if (words && ends_word && s + m < e && (s + m >= bad || word_at(s + m))) continue;
      out.matches.push_back({s, s + m});
      if (!forward_done) {
        out.first = {s, s + m};
        out.result = LAY_FIND_FOUND;
        forward_done = true;
      }
      out.last = {s, s + m};
    }
    // Runs after the segment's matches, so one lying before the malformed character wins. With
    // "ab" and then a bad byte, "ab" is found but "ac" gives LAY_FIND_MALFORMED.
    if (bad != INT32_MAX && !forward_done) {
      out.result = LAY_FIND_MALFORMED;
      forward_done = true;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(page_text_model::InitHeap());
  page_text_model::Reader in{data, size};
  int32_t options = in.Byte() & (LAY_FIND_IGNORE_CASE | LAY_FIND_WHOLE_WORDS);
  std::string pattern;
  // One to four units, so the pattern is never empty, as Search needs.
  for (int i = 0, n = 1 + in.Byte() % 4; i < n; ++i) pattern += page_text_model::Unit(in.Byte());
  page_text_model::Page page = page_text_model::MakePage(&in, 64);
  page_text_test::PageText built;
  Check(built.Build(page.markup));
  // Offsets are compared below, which makes sense only if the built page holds exactly the model's
  // text.
  Check(built.text() == page.text);
  RenderTree* tree = built.tree();
  Expected expected = Search(page, pattern, options);
  const auto* pat = reinterpret_cast<const uint8_t*>(pattern.data());
  int32_t m = static_cast<int32_t>(pattern.size());

  SelectionRange match = {};
  int result = Lay_SearchText(tree, pat, m, CS_UTF8, options, nullptr, &match);
  Check(result == expected.result);
  if (result == LAY_FIND_FOUND) {
    Check(built.OffsetOf(match.start) == expected.first.first);
    Check(built.OffsetOf(match.end) == expected.first.second);
  }
  result = Lay_SearchText(tree, pat, m, CS_UTF8, options | LAY_FIND_BACKWARD, nullptr, &match);
  // Backward, a malformed character anywhere in the page decides the result, even where the
  // forward search found a match.
  if (page.malformed) {
    Check(result == LAY_FIND_MALFORMED);
    return 0;
  }
  Check(result == (expected.matches.empty() ? LAY_FIND_NONE : LAY_FIND_FOUND));
  if (result != LAY_FIND_FOUND) return 0;
  Check(built.OffsetOf(match.start) == expected.last.first);
  Check(built.OffsetOf(match.end) == expected.last.second);

  // Step forward through every match with the frame's own selection, then
  // back.
  tree->rootBox = tree->rootElement;  // laid out as far as finding needs
  // Cleared so that the first find starts from no selection and must reach the first match.
  tree->selection = {};
  std::vector<SelectionRange> found;
  // At most 16 steps; with more matches found stays shorter than the list, and the end-of-page
  // checks below are skipped.
  for (size_t k = 0; k < expected.matches.size() && k < 16; ++k) {
    Check(Lay_FindText(tree, pat, m, CS_UTF8, options) == 1);
    Check(built.OffsetOf(tree->selection.start) == expected.matches[k].first);
    Check(built.OffsetOf(tree->selection.end) == expected.matches[k].second);
    found.push_back(tree->selection);
  }
  if (found.size() == expected.matches.size()) {
    // A find that fails must leave the selection's start where it was, so it is copied first.
    const SelectionRange last = tree->selection;
    Check(Lay_FindText(tree, pat, m, CS_UTF8, options) == 0);
    Check(tree->selection.start.record == last.start.record &&
          tree->selection.start.offset == last.start.offset);  // kept
    Check(Lay_FindText(tree, pat, m, CS_UTF8, options | LAY_FIND_WRAP) == 1);
    Check(built.OffsetOf(tree->selection.start) == expected.matches[0].first);
  }
  // The selection is set afresh from found[k] each time, so every backward step is checked on its
  // own: from match 2 it must land on match 1.
  for (size_t k = 1; k < found.size(); ++k) {
    tree->selection = found[k];
    Check(Lay_FindText(tree, pat, m, CS_UTF8, options | LAY_FIND_BACKWARD) == 1);
    Check(built.OffsetOf(tree->selection.start) == expected.matches[k - 1].first);
  }
  return 0;
}
