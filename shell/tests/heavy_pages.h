// Generators of heavy and hostile pages, shared by the tests that stop them
// and the benchmarks that time them: deep nesting, unclosed inline
// elements, a wide table, many CSS rules, one long word and a script that
// makes elements.
#pragma once

#include <cstdint>
#include <string>

namespace heavy {

enum Kind { kNestedDivs, kUnclosedBold, kTable, kCssRules, kLongWord, kCreateElement, kKinds };

inline const char* KindName(Kind kind) {
  static const char* const kNames[kKinds] = {"nested_divs", "unclosed_b", "table_20_columns",
                                             "css_rules",   "long_word",  "create_element"};
  return kNames[kind];
}

// `count` nested <div>s, unclosed <b>s, rows of 20 cells, rules, bytes of
// the word, or elements made.
inline std::string Page(Kind kind, int64_t count) {
  std::string page = "<!DOCTYPE html><html><head><title>Heavy</title>";
  switch (kind) {
    case kNestedDivs:
      page += "</head><body>";
      for (int64_t i = 0; i < count; ++i) page += "<div>";
      page += "deep";
      break;
    case kUnclosedBold:
      page += "</head><body>";
      for (int64_t i = 0; i < count; ++i) page += "<b>x";
      break;
    case kTable:
      page += "</head><body><table border=1>";
      for (int64_t r = 0; r < count; ++r) {
        page += "<tr>";
        for (int c = 0; c < 20; ++c) page += "<td>" + std::to_string(r * 20 + c);
      }
      page += "</table>";
      break;
    case kCssRules:
      page += "<style>";
      for (int64_t i = 0; i < count; ++i)
        page += ".c" + std::to_string(i) + " { color: #" + std::to_string(100000 + i % 800000) +
                "; margin-left: " + std::to_string(i % 7) + "px }\n";
      page += "</style></head><body><p class=c1>Styled";
      break;
    case kLongWord:
      page += "</head><body><p>";
      page.append(size_t(count), 'w');
      break;
    case kCreateElement:
    case kKinds:
      page += "</head><body><p>Made:<script>for (var i = 0; i < " + std::to_string(count) +
              "; i++) document.body.appendChild(document.createElement('div'));</script>";
      break;
  }
  return page + "</body></html>\n";
}

// A python3 server whose one page is a gzip body that expands to a
// paragraph and then MEGABYTES megabytes of spaces (arguments: port,
// megabytes), for the gzip bomb's test and benchmark.
constexpr char kGzipBombServer[] = R"(
import http.server, sys, zlib
packer = zlib.compressobj(9, zlib.DEFLATED, 31)
parts = [packer.compress(b'<!DOCTYPE html><html><head><title>Bomb</title></head><body><p>Bomb')]
block = b' ' * (1 << 20)
for _ in range(int(sys.argv[2])):
    parts.append(packer.compress(block))
parts.append(packer.flush())
body = b''.join(parts)
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)";

}  // namespace heavy
