// Drives the markup tokenizer over any input in any mode, fed whole and cut
// once: no step may read outside the bytes it is given, every token must
// lie inside them and consume at least one byte, no step may ask for more
// at the end of input (an endless loop), and the cut input must give the
// same tokens as the whole (adjacent text joined). The attribute scanner
// (which must read every tag's attribute text again without fault),
// the XML declaration parser and the named-character readers run over what
// the tokens name, and the text builder expands the whole text through the
// installed reference scanner and the entity hook (the write never exceeds
// the measure).
//
// Input: two bytes of mode flags, one byte of options (bit 0 raw-text
// detection, the rest the cut position's share of the text), then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/stream.h"
#include "base/text_build.h"
#include "markup/text_references.h"
#include "markup/tokenizer.h"
#include "markup/vocabulary.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Inside(const uint8_t* p, int32_t n, const uint8_t* begin, const uint8_t* end) {
  return n == 0 || (n > 0 && p >= begin && p + n <= end);
}

void Exercise(const MarkupToken& t, const uint8_t* begin, const uint8_t* end, uint32_t mode) {
  Require(Inside(t.name.data, t.name.length, begin, end));
  uint32_t flags = mode;
  int32_t code = 0;
  switch (t.head.kind) {
    case XML_TOKEN_START_TAG:
    case XML_TOKEN_END_TAG:
    case XML_TOKEN_EMPTY_TAG: {
      Require(Inside(t.data.data, t.data.length, begin, end));
      XmlAttrScan scan = {
          {reinterpret_cast<const char*>(t.data.data), t.data.length, nullptr, 0}, nullptr, 0};
      for (int i = 0; i < 1000 && scan.scan.rest_length > 0; ++i) {
        const char* before = scan.scan.rest;
        // A tag's attribute text reads again without fault.
        Require(Xml_ScanAttribute(&scan, 1, mode, &flags, &code) == XML_STEP_TOKEN);
        Require(scan.scan.rest > before || scan.scan.rest_length == 0);
        Require(Inside(reinterpret_cast<const uint8_t*>(scan.name), scan.name_length, begin, end));
        if (scan.scan.token)
          Require(Inside(reinterpret_cast<const uint8_t*>(scan.scan.token), scan.scan.token_length,
                         begin, end));
      }
      Doc_LookupHtmlTag(reinterpret_cast<const char*>(t.name.data), t.name.length);
      break;
    }
    case XML_TOKEN_REFERENCE: {
      uint32_t cp;
      Xml_DecodeNamedChar(reinterpret_cast<const char*>(t.name.data), t.name.length, &cp);
      Doc_ResolveNamedCharacter(reinterpret_cast<const char*>(t.name.data), t.name.length, 1, &cp);
      break;
    }
    case XML_TOKEN_PI: {
      Require(Inside(t.data.data, t.data.length, begin, end));
      MarkupSpan version, encoding;
      int32_t standalone;
      Xml_ParseXmlDeclaration(t.data.data, t.data.length, 31, &version, &encoding, &standalone);
      break;
    }
    case XML_TOKEN_DOCTYPE:
      Require(Inside(t.data.data, t.data.length, begin, end));
      Require(Inside(t.system_id.data, t.system_id.length, begin, end));
      Require(Inside(t.subset.data, t.subset.length, begin, end));
      break;
    default:
      break;
  }
}

std::vector<std::string> Tokenize(const uint8_t* text, int32_t n, uint32_t mode, bool detect,
                                  int32_t cut) {
  // The bytes live in a block of their own size, so a read past them trips
  // the address checker.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(n > 0 ? n : 1));
  std::memcpy(bytes, text, n);
  MarkupTokenizerClass html_class;
  Xml_TokenizerInitHtml(&html_class);
  HtmlTokenizer tokenizer{};
  Filter* filter = &tokenizer.base.base;
  Strm_InitFilter(filter, &html_class.base);
  tokenizer.base.flags = mode;
  tokenizer.raw_detect = detect;
  PipeSource source;
  Strm_InitSource(&source, bytes, cut, 31, cut == n);
  std::vector<std::string> out;
  for (int64_t steps = 0;; ++steps) {
    Require(steps <= 2 * int64_t(n) + 4);  // every step consumes, or waits once per chunk
    ByteWindow* window = Strm_SourceWindow(&source);
    if (window->read >= window->end) {
      if (source.final_flag) break;
      Strm_SetSourceData(&source, bytes, n, 1);
      continue;
    }
    Strm_FilterSetMode(filter, source.mode);
    int result = Strm_FilterProcess(filter, &source);
    const uint8_t* begin = window->data + window->read;
    const uint8_t* end = window->data + window->end;
    if (result == XML_STEP_MORE) {
      Require(!source.final_flag);
      Strm_SetSourceData(&source, bytes, n, 1);
      continue;
    }
    const MarkupToken& t = tokenizer.base.token;
    Require(result == XML_STEP_TOKEN || result == XML_STEP_MALFORMED);
    Require(t.head.data == begin && t.head.length > 0 && t.head.length <= end - begin);
    std::string d = std::to_string(result) + ":" + std::to_string(t.head.kind) + ":";
    if (result == XML_STEP_TOKEN) {
      Exercise(t, begin, end, tokenizer.base.flags);
      if (t.head.kind == XML_TOKEN_TEXT) {
        Require(t.name.data == begin && t.name.length == t.head.length);
      } else {
        d += std::to_string(t.head.length) + ":";
        if (t.name.length > 0) d.append(reinterpret_cast<const char*>(t.name.data), t.name.length);
      }
    }
    if (t.head.kind == XML_TOKEN_TEXT && result == XML_STEP_TOKEN) {
      std::string text(reinterpret_cast<const char*>(begin), t.head.length);
      if (!out.empty() && out.back().rfind("0:3:", 0) == 0) {
        out.back() += text;
      } else {
        out.push_back(d + text);
      }
    } else {
      out.push_back(d);
    }
    Strm_SeekRead(window, t.head.length, STRM_SEEK_CURRENT);
  }
  std::free(bytes);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 65536) return 0;
  uint32_t mode = (uint32_t(data[0]) << 8 | data[1]) & 0x1FFF;
  bool detect = data[2] & 1;
  const uint8_t* text = data + 3;
  int32_t n = static_cast<int32_t>(size - 3);
  int32_t cut = static_cast<int32_t>(int64_t(n) * (data[2] >> 1) / 127);
  std::vector<std::string> whole = Tokenize(text, n, mode, detect, n);
  std::vector<std::string> part = Tokenize(text, n, mode, detect, cut);
  Require(whole == part);

  static void* heap = [] {
    MemRegion region = {nullptr, 256 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  Require(heap != nullptr);
  Xml_InstallTextScanners();
  TextOptions options;
  Cs_InitTextOptions(&options, nullptr);
  TextConverter converter;
  Cs_InitTextConverter(&converter, &options, nullptr);
  if (data[2] & 2) converter.lookup = Doc_EntityLookupHook;
  uint32_t flags = mode & 0xFFF;
  int32_t measured = Cs_ExpandText(&converter, nullptr, text, n, 31, 31, flags);
  Require(measured >= 0 || measured == CS_TEXT_FAILED);
  if (measured >= 0) {
    std::vector<uint8_t> out(size_t(measured) + 1);
    int32_t written = Cs_ExpandText(&converter, out.data(), text, n, 31, 31, flags);
    Require(written >= 0 && written <= measured);
  }
  return 0;
}
