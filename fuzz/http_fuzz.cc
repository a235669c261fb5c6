// HTTP header values, MIME entities and the codecs over one input, trapping
// on any inconsistency. One source, three targets (chosen at build time):
//   HTTP_FUZZ_VALUES: the header-block walk, unfolding and every value
//     parser, and the RFC 822 scanners; spans must lie inside the input.
//   HTTP_FUZZ_SPLIT: the multipart splitter fed in random chunks (byte 0
//     picks the options and the chunk seed); every call must consume inside
//     the window or ask for more, and the run must end.
//   HTTP_FUZZ_CODECS: Base64 and quoted-printable: decode(encode(x)) = x,
//     and decoding the raw input stays inside its output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "fuzz/net_fuzz_support.h"
#include "base/strings.h"
#include "net/http_codec.h"
#include "net/http_headers.h"
#include "net/mime_scan.h"

namespace {

// Runs the HTTP and MIME parsers over raw input and stops through Require at the first answer that
// breaks a rule. LLVMFuzzerTestOneInput sets up the heap and passes the bytes to the Run chosen by
// the build macro. Those bytes carry no closing zero, so a length travels with each pointer. The
// Inside checks compare returned spans with the text they came from, and look at the pointer only
// when the length is positive.
[[maybe_unused]] void Inside(const char* p, int32_t n, const char* text, int32_t length) {
  Require(n >= 0);
  // An empty span may hold any pointer, even null. In a text of 10 bytes, a span at offset 7 may
  // have 3 bytes but not 4.
  if (n > 0) Require(p >= text && p + n <= text + length);
}

[[maybe_unused]] void Inside(HttpSpan s, const char* text, int32_t length) {
  Inside(s.data, s.length, text, length);
}


#if defined(HTTP_FUZZ_VALUES)
void Run(const char* text, int32_t length) {
  HttpHeaderScan scan;
  Http_InitHeaderScan(&scan, text, length);
  int lines = 0;
  while (scan.rest.length > 0) {
    int32_t before = scan.rest.length;
    if (Http_NextHeaderLine(&scan)) {
      Inside(scan.name, text, length);
      Inside(scan.value, text, length);
    }
    // Each pass must use up at least one byte, whether or not it yielded a header, or the walk
    // would never end.
    Require(scan.rest.length < before);
    Require(++lines <= length);
  }
  // The ids run one past each end of the range 0 to kHttpHeaderCount - 1. The block is rebuilt for
  // every id because a successful search leaves its result in it.
  for (int32_t id = -1; id <= kHttpHeaderCount; ++id) {
    HttpSpan block = {text, length};
    if (Http_FindHeader(&block, nullptr, id)) Inside(block, text, length);
  }
  Http_LookupHeaderName(text, length);

  int32_t max_age, timeout = -1, max = -1;
  int a, b, c;
  Http_ParseCacheControl(text, length, &max_age, &a, &b, &c);
  // max_age has no starting value, so this check relies on the parser storing one for any input.
  Require(max_age >= -1);
  Http_ParseKeepAlive(text, length, &timeout, &max);
  HttpSpan value = {text, length};
  Http_ParseContentDisposition(&value, &a);
  Inside(value, text, length);
  // Zeroed parts make a parameter that was not found an empty span, which passes Inside.
  DispositionParts parts = {};
  parts.rest = {text, length};
  Http_ParseDispositionParams(&parts);
  for (HttpSpan s : {parts.type, parts.filename, parts.creation_date, parts.modification_date,
                     parts.read_date, parts.size})
    Inside(s, text, length);
  MultipartParams params = {};
  params.rest = {text, length};
  Http_ParseMultipartParams(&params);
  for (HttpSpan s : {params.boundary, params.type, params.start, params.start_info})
    Inside(s, text, length);
  int32_t first, last, total;
  // The three numbers have no starting values and are read only after success. A total of -1 sets
  // no limit on last.
  if (Http_ParseContentRange(text, length, &first, &last, &total)) {
    Require(first <= last);
    Require(total == -1 || total >= 1);
    Require(total < 1 || last <= total);
  }
  Http_CheckPartialResponse({text, length}, &value, nullptr, 0, 9, 10, 10);
  HttpHostAddress address;
  if (Http_ParseIpAddress(text, length, &address))
    Require(address.family == 4 || address.family == 6);
  // The two halves meet without gap or overlap: 7 bytes give paths of 3 and 4.
  int32_t half = length / 2;
  int relation = Http_ComparePaths(text, half, text + half, length - half);
  Require(relation >= 0 && relation <= 3);
  // The extension list is passed without a length, so it comes from a copy with a closing zero.
  // With empty input the pointer lands on that zero.
  std::vector<char> list(text, text + length);
  list.push_back(0);
  Mime_MatchExtensionList(text, half, list.data() + half);

  StrBuf block = Str_BufFromBytes(text, length);
  if (block) {
    int32_t offset = -1, line = -1;
    if (Http_ParseStatusLine(block, &offset, &line) >= 0)
      Require(offset >= 0 && offset + line <= Str_BufLength(block));
    int32_t o, l, t;
    Http_GetResponseRange(block, 206, 100, &o, &l, &t);
    // Unfolding works on the block itself, so the status line and range are read first. n goes in
    // as the block's length and comes back as the unfolded length, which may not have grown.
    int32_t n = Str_BufLength(block);
    Require(Http_UnfoldHeaders(block, &n) == 0);
    Require(n <= length);
    Mem_FreeBuffer(block);
  }

  // RFC 822 scanners, final and not.
  for (int final_flag = 0; final_flag < 2; ++final_flag) {
    for (uint32_t options : {0u, 1u, 6u, 12u}) {
      // Both token spans start empty at text, so they pass Inside even if a scanner leaves them
      // untouched.
      MimeScan s = {{text, length, text, 0}, text, 0};
      for (int steps = 0; steps < 64 && s.text.rest_length > 0; ++steps) {
        int32_t before = s.text.rest_length;
        int r = Mime_ScanHeaderField(&s, final_flag, options);
        if (r == MIME_SCAN_FOUND || r == MIME_SCAN_MALFORMED) {
          Inside(s.text.token, s.text.token_length, text, length);
          // The loop condition keeps before above 0, so a found or malformed field has to shorten
          // the rest.
          Require(s.text.rest_length < before || (r == MIME_SCAN_FOUND && before == 0));
        } else {
          break;
        }
      }
      // Each scanner starts again from the first byte, not from where the one before it stopped.
      s = {{text, length, text, 0}, text, 0};
      // Progress is not checked here; the cap of 64 steps is what ends the loop if parameters keep
      // being found.
      for (int steps = 0; steps < 64; ++steps) {
        if (Mime_ScanParameter(&s, final_flag, options) != MIME_SCAN_FOUND) break;
        Inside(s.text.token, s.text.token_length, text, length);
        Inside(s.token2, s.token2_length, text, length);
      }
      s = {{text, length, text, 0}, text, 0};
      if (Mime_ScanAddress(&s, final_flag, options) == MIME_SCAN_FOUND) {
        Inside(s.text.token, s.text.token_length, text, length);
        Inside(s.token2, s.token2_length, text, length);
      }
      TextScan list_scan = {text, length, text, 0};
      if (Mime_ScanAddressList(&list_scan, final_flag, int(options)) == MIME_SCAN_FOUND)
        Inside(list_scan.rest, list_scan.rest_length, text, length);
      s = {{text, length, text, 0}, text, 0};
      Mime_SkipCfws(&s, final_flag, options);
      Inside(s.text.rest, s.text.rest_length, text, length);
    }
  }
}
#endif

#if defined(HTTP_FUZZ_SPLIT)
void Run(const char* text, int32_t length) {
  if (length < 1) return;
  const uint8_t control = uint8_t(text[0]);
  MultipartFilterClass cls;
  Mime_InitMultipartClass(&cls);
  // Bits 0 and 1 are the options and bit 2 pushes a boundary up front: control 6 gives options 2
  // with boundary "b".
  cls.options = control & 3;
  auto* filter = reinterpret_cast<MultipartFilter*>(Strm_NewFilter(&cls.base));
  if (!filter) return;
  if (control & 4) {
    Mime_PushBoundary(filter, "b", 1);
    Mime_SkipTopHeaders(filter);
  }
  std::vector<uint8_t> buffer(text + 1, text + length);
  const int32_t n = length - 1;
  // The seed depends on the control byte alone, so the same input is always cut into the same
  // chunks.
  uint32_t seed = control * 2654435761u + 1;
  PipeSource source;
  // The source starts with nothing available, and is final at once only if the control byte was
  // the whole input.
  Strm_InitSource(&source, buffer.data(), 0, 0, n == 0);
  int32_t available = 0;
  int64_t calls = 0;
  for (;;) {
    ByteWindow* w = Strm_SourceWindow(&source);
    int r = Mime_SplitterProcess(&filter->base, &source);
    // Calls that only ask for more data count too. With n = 10 the limit is 224 calls.
    Require(++calls <= 16 * int64_t(n) + 64);  // no endless loop
    const FilterToken* token = Mime_SplitterOutput(&filter->base);
    if (r == MIME_SPLIT_EVENT || r == MIME_SPLIT_USED) {
      if (token->data) {
        const uint8_t* start = w->data + w->read;
        // A token is a view of the window at the read position, not a copy, so its length is
        // bounded by the unread bytes.
        Require(token->data == start);
        Require(token->length >= 0 && token->length <= w->end - w->read);
        Require(token->length > 0);
        if (r == MIME_SPLIT_EVENT) {
          const char* window = reinterpret_cast<const char*>(start);
          // Event spans are measured against the whole unread window, not just the token, and
          // before the seek below moves the read position.
          for (MimeSpan s : {filter->event.span1, filter->event.span2, filter->event.span3})
            Inside(s.data, s.length, window, w->end - w->read);
        }
        // The caller moves past the token. As its length is above 0, every token brings the end
        // nearer.
        Strm_SeekRead(w, token->length, STRM_SEEK_CURRENT);
      } else {
        // A result without data is accepted only once the final input has been read to its end.
        Require(r == MIME_SPLIT_USED && source.final_flag && w->read == w->end);
        break;
      }
      if (w->read == w->end && source.final_flag) break;
      continue;
    }
    Require(r == MIME_SPLIT_MORE || r == MIME_SPLIT_NO_MEMORY);
    if (r == MIME_SPLIT_NO_MEMORY) break;
    if (source.final_flag) {
      Require(w->read == w->end);  // final input is never left waiting
      break;
    }
    seed = seed * 1103515245u + 12345u;
    // available is a running total from the start of the buffer, not a chunk size. It grows by 1
    // to 64: a shifted seed of 130 leaves remainder 2 and adds 3 bytes.
    available += int32_t(1 + (seed >> 16) % 64);
    if (available > n) available = n;
    Strm_SetSourceData(&source, buffer.data(), available, available == n);
  }
  Require(Mime_BoundaryDepth(filter) >= -1);
  Strm_DeleteFilter(&filter->base);
}
#endif

#if defined(HTTP_FUZZ_CODECS)
// A plain quoted-printable encoder: every byte that is not printable, "=",
// or a blank is escaped; soft breaks every 70 characters; CR LF at the end.
std::vector<char> QpEncode(const uint8_t* d, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::vector<char> out;
  size_t column = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = d[i];
    // The test comes before the write, so a line may pass 70: an escape at column 69 ends at 72,
    // and the soft break's "=" makes 73, still within the 76 that quoted-printable allows.
    if (column >= 70) {
      out.insert(out.end(), {'=', '\r', '\n'});
      column = 0;
    }
    if (b >= 33 && b <= 126 && b != '=') {
      out.push_back(char(b));
      ++column;
    } else {
      out.insert(out.end(), {'=', kHex[b >> 4], kHex[b & 15]});
      column += 3;
    }
  }
  // This line end is decoded as data, which is why Run expects two bytes more than it encoded.
  out.insert(out.end(), {'\r', '\n'});
  return out;
}

void Run(const char* text, int32_t length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  // The first two bytes choose the line length and separator but are also encoded with the rest. A
  // first byte of 200 gives lines of 40.
  const int32_t line = length > 0 ? bytes[0] % 80 : 0;
  const char* separators[] = {nullptr, "\n", "|", "\r\n"};
  const char* separator = separators[length > 1 ? bytes[1] & 3 : 0];
  int32_t size = Http_Base64Encode(nullptr, bytes, length, nullptr, line, separator);
  // The null output above only measures. The spare byte keeps data() non-null for a size of 0, so
  // the second call is not another measurement.
  std::vector<char> encoded(size_t(size) + 1);
  Require(Http_Base64Encode(encoded.data(), bytes, length, nullptr, line, separator) == size);
  std::vector<uint8_t> decoded(size_t(length) + 1);
  // The decoder gets the separator used for encoding, with CR LF standing in for a null one, and
  // null when lines were not broken.
  int32_t got = Http_Base64Decode(encoded.data(), size, decoded.data(), length,
                                  line > 0 ? (separator ? separator : "\r\n") : nullptr, nullptr);
  Require(got == length);
  Require(length == 0 || std::memcmp(decoded.data(), bytes, size_t(length)) == 0);

  // Decoding the raw input: measured bounds written, and a small capacity holds.
  int32_t measured = Http_Base64Decode(text, length, nullptr, 0, "\r\n", nullptr);
  std::vector<uint8_t> out(size_t(measured) + 1);
  Require(Http_Base64Decode(text, length, out.data(), measured, "\r\n", nullptr) == measured);
  uint8_t small[3];
  Require(Http_Base64Decode(text, length, small, 3, nullptr, nullptr) <= 3);
  // The capacity is passed in as 2 and read back as the count to check, one below the size of
  // small.
  int32_t capacity = 2;
  Http_Base64DecodeLines(text, length, small, &capacity);
  Require(capacity <= 2);

  std::vector<char> qp = QpEncode(bytes, size_t(length));
  std::vector<uint8_t> back;
  std::vector<uint8_t> piece(qp.size() + 1);
  int32_t at = 0, total = int32_t(qp.size());
  while (at < total) {
    // Starting at -1 makes a call that never stores its count fail the check.
    int32_t n = -1;
    int32_t used = Http_QuotedPrintableDecode(qp.data() + at, total - at, piece.data(), &n);
    Require(used >= 0 && used <= total - at && n >= 0 && n <= total - at);
    // Stopping early is no way to pass, since the total size is checked after the loop.
    if (used == 0) break;
    back.insert(back.end(), piece.data(), piece.data() + n);
    at += used;
  }
  Require(back.size() == size_t(length) + 2);
  Require(length == 0 || std::memcmp(back.data(), bytes, size_t(length)) == 0);

  // Raw input decoded line by line stays inside its output.
  at = 0;
  std::vector<uint8_t> raw_out(size_t(length) + 1);
  for (int guard = 0; at < length && guard <= length; ++guard) {
    int32_t n = -1;
    int32_t used = Http_QuotedPrintableDecode(text + at, length - at, raw_out.data(), &n);
    Require(n >= 0 && n <= length - at);
    if (used == 0) break;
    Require(used > 0);
    at += used;
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly 65536 bytes are still accepted, so the cast to int32_t cannot overflow.
  if (!SetUpNetFuzzHeap() || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  Run(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  return 0;
}
