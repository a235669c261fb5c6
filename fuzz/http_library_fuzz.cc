// The HTTP library's machines end to end over a scripted network: a request
// (the first byte picks the method, body, scheme, proxy, piece sizes and
// buffer) is sent, and the rest of the input is what every connection it
// opens receives before the server closes: a proxy's answer to CONNECT,
// status lines, fields, interim answers, chunked framing and content codings,
// with restarts on new connections. It must end once the input is used up:
// no crash, no hang, never more bytes than the buffer holds.
#include <cstdint>
#include <string>
#include <vector>

#include "base/mem.h"
#include "fuzz/net_fuzz_support.h"
#include "net/http_library.h"
#include "net/tests/http_fake_net.h"

namespace {

const int64_t kOutputCeiling = 8 * 1024 * 1024;  // stop a decompression bomb here
const int kCallLimit = 200000;                   // calls of one run

const HttpMethod kMethods[] = {HTTP_METHOD_GET, HTTP_METHOD_POST, HTTP_METHOD_HEAD,
                               HTTP_METHOD_PUT};

void Run(const uint8_t* data, int32_t size) {
  if (size < 2) return;
  const uint8_t choice = data[0];
  const uint8_t sizes = data[1];
  auto* library = new HttpLibrary;
  if (!Http_InitLibrary(library)) {
    delete library;
    return;
  }
  fakenet::Net net;
  net.defaults.incoming.assign(reinterpret_cast<const char*>(data + 2), size_t(size - 2));
  net.defaults.close_after_answers = 0;  // closes once everything was received
  net.defaults.receive_piece = 1 + (sizes & 15) * 37;
  net.defaults.send_limit = 1 + (sizes >> 4) * 211;
  net.Install(&library->connections);
  StrAtom host = Str_AtomFromCStr("fuzz.test");
  NetAddress address = {4, 0x0100007F};
  Http_AddDnsCache(library, host, &address, 0xFFFFFFFF);
  Str_AtomRelease(host);
  if (choice & 8) {
    StrAtom proxy = Str_AtomFromCStr("127.0.0.1");
    Http_SetProxy(library, proxy, 3128, 3128, "");
    Str_AtomRelease(proxy);
    library->options |= HTTP_OPT_USE_PROXY;
  }
  if (choice & 16) library->max_interim_responses = 1;
  HttpRequest* r = Http_NewRequest(library);
  StrAtom url = Str_AtomFromCStr((choice & 4) ? "https://fuzz.test/f?q" : "http://fuzz.test/f?q");
  HttpMethod method = kMethods[choice & 3];
  if (r && Http_SetRequest(r, method, url, nullptr, nullptr, HTTP_SEND_11, 0, 0,
                           HTTP_SSL_DEFAULT_PROTOCOLS) == 0) {
    if (method == HTTP_METHOD_POST || method == HTTP_METHOD_PUT) {
      std::string body(size_t(size) * 3, 'b');
      Http_SetRequestData(r, POST_URL_ENCODED, body.data(), int32_t(body.size()));
    }
    if (choice & 32) Http_SetFlags(r, HTTP_REQ_RAW_CONTENT, 1);
    int32_t capacity = 1 + (choice >> 6) * 900;
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    int64_t total = 0;
    int calls = 0;
    for (;; ++calls) {
      Require(calls < kCallLimit);
      int32_t delivered = 0;
      int32_t result = Http_GetState(r) < HTTP_STATE_RESPONSE
                           ? Http_RunRequest(r, nullptr)
                           : Http_ReadResponse(r, buffer.data(), capacity, &delivered, nullptr);
      Require(delivered >= 0 && delivered <= capacity);
      total += delivered;
      if (Http_GetState(r) == HTTP_STATE_CLOSED || total > kOutputCeiling) break;
      if (result != -2 && result != -3 && result != 0) break;
    }
    if (Http_HasResponseHeaders(r)) {
      Require(Http_GetResponseHead(r) != nullptr);
      int32_t offset = 0;
      int32_t length = 0;
      for (int32_t id = 0; id < 54; ++id) {
        if (Http_FindResponseHeaderValue(r, id, 0, &offset, &length)) {
          Require(offset >= 0 && length >= 0 && offset + length <= Http_GetResponseHeadLength(r));
        }
      }
    }
  }
  Str_AtomRelease(url);
  Http_DeleteRequest(r);
  Http_FreeLibrary(library);
  delete library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SetUpNetFuzzHeap() || size > 65536) return 0;
  SetFuzzInput(data, size);
  Run(data, int32_t(size));
  return 0;
}
