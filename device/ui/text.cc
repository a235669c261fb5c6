// Text output: ExtTextOutW and DrawTextW.
#include <algorithm>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "device/ui/internal.h"

namespace {

// Takes `r` and `clip` in device coordinates, so callers add the DC's origin first. Each rectangle
// of the effective region is filled on its own, which keeps pixels outside the region untouched.
void FillDevice(UiDc* dc, RECT r, const RECT* clip, COLORREF colour) {
  if (clip) r = Ui_Intersect(r, *clip);
  uint32_t rgb = Ui_ColourToRgb(colour);
  for (const RECT& part : dc->effective.rects) {
    RECT p = Ui_Intersect(part, r);
    for (int32_t y = p.top; y < p.bottom; ++y) Ui_FillSpan(dc->surface, p.left, p.right, y, rgb);
  }
  Ui_DcDamage(dc, r);
}

// Draws one run at logical (x, y); answers its advance.
int32_t Run(UiDc* dc, UiFont* font, int32_t x, int32_t y, const char16_t* text, int32_t count,
            const int32_t* dx, const RECT* device_clip) {
  int32_t ox = x + dc->origin.x, oy = y + dc->origin.y;
  // The background goes down before the glyphs, or it would cover them. It spans the full text
  // height and the run's advance, taken from `dx` when the caller gives its own spacing.
  if (dc->state.bk_mode == OPAQUE) {
    TEXTMETRICW tm;
    Ui_FontMetrics(font, &tm);
    int32_t width = 0;
    if (dx) {
      for (int32_t i = 0; i < count; ++i) width += dx[i];
    } else {
      width = Ui_FontAdvances(font, text, count, nullptr);
    }
    FillDevice(dc, RECT{ox, oy, ox + width, oy + tm.tmHeight}, device_clip, dc->state.bk);
  }
  return Ui_FontDrawText(dc, font, ox, oy, text, count, dx, device_clip,
                         Ui_ColourToRgb(dc->state.text));
}

// One output line after prefix removal and wrapping. `underline` indexes `text`, not the caller's
// string, and `width` stays 0 until DrawTextW measures the line.
struct Line {
  std::u16string text;     // what is drawn
  int32_t underline = -1;  // unit to underline ('&' prefix), or -1
  int32_t width = 0;       // pixels
};

int32_t Width(UiFont* font, const std::u16string& s) {
  return Ui_FontAdvances(font, s.data(), int32_t(s.size()), nullptr);
}

// Removes '&' prefixes; answers the unit that a single '&' marked.
int32_t StripPrefix(std::u16string* s) {
  std::u16string out;
  int32_t mark = -1;
  for (size_t i = 0; i < s->size(); ++i) {
    // A doubled '&' yields one plain '&' and no mark, a trailing '&' is kept, and the last mark
    // wins: "a&&b&c" becomes "a&bc" with mark 3.
    if ((*s)[i] == u'&' && i + 1 < s->size()) {
      ++i;
      if ((*s)[i] != u'&') mark = int32_t(out.size());
    }
    out.push_back((*s)[i]);
  }
  s->swap(out);
  return mark;
}

// Greedy breaking at spaces; a word wider than the line is cut anywhere.
// The paragraph is measured once: a run's width is a difference of end
// positions.
void Wrap(UiFont* font, const std::u16string& paragraph, int32_t width, std::vector<Line>* out) {
  // An empty paragraph still gives one line, so blank lines keep their height.
  if (paragraph.empty()) {
    out->push_back(Line{});
    return;
  }
  size_t n = paragraph.size();
  std::vector<int32_t> ends(n);
  Ui_FontAdvances(font, paragraph.data(), int32_t(n), ends.data());
  // `ends` holds running totals, so the part before `from` is subtracted.
  auto run = [&](size_t from, size_t to) {  // width of [from, to)
    if (to <= from) return 0;
    return ends[to - 1] - (from ? ends[from - 1] : 0);
  };
  size_t start = 0;
  while (start < n) {
    size_t best = std::u16string::npos, pos = start;
    // Tries ever later spaces while the run still fits. With units 10 wide and a width of 50, "ab
    // cd efg" accepts 2, then 5 (exactly 50), and stops at 9, giving "ab cd" and "efg".
    for (;;) {
      size_t next = paragraph.find(u' ', pos);
      if (next == std::u16string::npos) next = n;
      if (run(start, next) > width) break;
      best = next;
      if (next == n) break;
      pos = next + 1;
    }
    // No break was found, or only one at a leading space, which would make an empty line and no
    // progress. Starting `k` at 1 takes at least one unit even when it is wider than the line, so
    // the loop always ends.
    if (best == std::u16string::npos || best == start) {
      size_t k = 1;
      while (start + k < n && paragraph[start + k] != u' ' && run(start, start + k + 1) <= width)
        ++k;
      best = start + k;
    }
    out->push_back(Line{paragraph.substr(start, best - start), -1, 0});
    start = best;
    while (start < n && paragraph[start] == u' ') ++start;
  }
}

// Cuts the line so that it and "..." fit the width.
void Ellipsis(UiFont* font, Line* line, int32_t width) {
  size_t n = line->text.size();
  std::vector<int32_t> ends(n);
  Ui_FontAdvances(font, line->text.data(), int32_t(n), ends.data());
  int32_t dots = Width(font, u"...");
  // The longest prefix that leaves room for the dots is kept. With units and dots 10 wide each and
  // a width of 50, "abcdef" becomes "ab...". In a very narrow box nothing is kept and the dots
  // stand alone, even if they don't fit.
  size_t keep = n;
  while (keep > 0 && ends[keep - 1] + dots > width) --keep;
  line->text.resize(keep);
  line->text += u"...";
  // The marked unit was cut away, so the underline must not land on the dots.
  if (line->underline >= int32_t(keep)) line->underline = -1;
}

}  // namespace

int ExtTextOutW(HDC handle, int32_t x, int32_t y, uint32_t options, const RECT* rect,
                const char16_t* text, uint32_t count, const int32_t* dx) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || (count > 0 && !text)) return 0;
  UiFont* font = Ui_DcFont(dc);
  if (!font) return 0;
  RECT clip;
  bool clipped = false;
  if (rect) {
    clip = *rect;
    OffsetRect(&clip, dc->origin.x, dc->origin.y);
    // This fill ignores the background mode and happens with a `count` of 0 too, so a caller can
    // clear a rectangle without drawing text.
    if (options & ETO_OPAQUE) FillDevice(dc, clip, nullptr, dc->state.bk);
    clipped = (options & ETO_CLIPPED) != 0;
  }
  if (count > 0) Run(dc, font, x, y, text, int32_t(count), dx, clipped ? &clip : nullptr);
  return 1;
}

int32_t DrawTextW(HDC handle, const char16_t* text, int32_t count, RECT* rect, uint32_t format) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || !rect || (!text && count != 0)) return 0;
  UiFont* font = Ui_DcFont(dc);
  if (!font) return 0;
  // A negative count means the text is null-terminated.
  if (count < 0) count = text ? int32_t(Dev_StrLen(text)) : 0;
  std::u16string all(text ? text : u"", size_t(count));
  TEXTMETRICW tm;
  Ui_FontMetrics(font, &tm);
  int32_t box_width = rect->right - rect->left;

  std::vector<Line> lines;
  std::vector<std::u16string> paragraphs;
  if (format & DT_SINGLELINE) {
    paragraphs.push_back(all);
  } else {
    size_t start = 0;
    for (size_t i = 0; i <= all.size(); ++i) {
      // The end of the text closes a paragraph as well, so empty text gives one line and "a\n"
      // gives two.
      if (i == all.size() || all[i] == u'\n' || all[i] == u'\r') {
        paragraphs.push_back(all.substr(start, i - start));
        // Skips the second half of "\r\n", which would otherwise count as a blank line.
        if (i + 1 < all.size() && all[i] == u'\r' && all[i + 1] == u'\n') ++i;
        start = i + 1;
      }
    }
  }
  for (std::u16string& p : paragraphs) {
    int32_t mark = -1;
    if (!(format & DT_NOPREFIX)) mark = StripPrefix(&p);
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      size_t first = lines.size();
      Wrap(font, p, std::max(box_width, 1), &lines);
      // The prefix mark stays with the unit it marked.
      int32_t offset = 0;
      // Wrap drops the spaces between lines, so each line is searched for from the end of the one
      // before. In "ab cd efg" with mark 6, "efg" is found at 6 and gets underline 0.
      for (size_t k = first; k < lines.size() && mark >= 0; ++k) {
        size_t at = p.find(lines[k].text, size_t(offset));
        if (at == std::u16string::npos) break;
        if (mark >= int32_t(at) && mark < int32_t(at + lines[k].text.size())) {
          lines[k].underline = mark - int32_t(at);
          break;
        }
        offset = int32_t(at + lines[k].text.size());
      }
    } else {
      lines.push_back(Line{p, mark, 0});
    }
  }
  int32_t widest = 0;
  for (Line& l : lines) {
    l.width = Width(font, l.text);
    // Shortening changes the text, so the width is measured again before it is used for alignment
    // and `widest`.
    if ((format & DT_END_ELLIPSIS) && l.width > box_width) {
      Ellipsis(font, &l, box_width);
      l.width = Width(font, l.text);
    }
    widest = std::max(widest, l.width);
  }
  int32_t height = int32_t(lines.size()) * tm.tmHeight;
  if (format & DT_CALCRECT) {
    // Text wrapped onto several lines keeps the caller's width and only the bottom moves. Nothing
    // is drawn in this mode.
    if (!(format & DT_WORDBREAK) || lines.size() <= 1) rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int32_t y = rect->top;
  if (format & DT_SINGLELINE) {
    // Vertical placement applies to single lines only. A 20-pixel line in a box from 10 to 40
    // starts at 15; if both flags are set, the bottom one wins.
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - height) / 2;
    if (format & DT_BOTTOM) y = rect->bottom - height;
  }
  // Works on a copy because the caller's rectangle must stay in logical coordinates, while Run
  // expects a device clip.
  RECT clip = *rect;
  OffsetRect(&clip, dc->origin.x, dc->origin.y);
  const RECT* device_clip = (format & DT_NOCLIP) ? nullptr : &clip;
  for (const Line& l : lines) {
    int32_t x = rect->left;
    if (format & DT_CENTER) x = rect->left + (box_width - l.width) / 2;
    if (format & DT_RIGHT) x = rect->right - l.width;
    Run(dc, font, x, y, l.text.data(), int32_t(l.text.size()), nullptr, device_clip);
    if (l.underline >= 0 && l.underline < int32_t(l.text.size())) {
      std::vector<int32_t> ends(l.text.size());
      // The underline runs from the end of the unit before the marked one to the marked unit's own
      // end.
      Ui_FontAdvances(font, l.text.data(), int32_t(l.text.size()), ends.data());
      int32_t from = l.underline == 0 ? 0 : ends[size_t(l.underline - 1)];
      int32_t to = ends[size_t(l.underline)];
      int32_t uy = y + tm.tmAscent + 1;
      FillDevice(dc,
                 RECT{x + from + dc->origin.x, uy + dc->origin.y, x + to + dc->origin.x,
                      uy + 1 + dc->origin.y},
                 device_clip, dc->state.text);
    }
    y += tm.tmHeight;
  }
  return height;
}
