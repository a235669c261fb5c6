// A scripted network for the HTTP library's tests: a transport table whose
// sockets record what the library sends and answer each complete request
// with the next canned response, and can be told to fail sends, to close
// after some answers, to accept only a few bytes per send, or to deliver
// their answers in small pieces. Nothing leaves the process.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "crypto/ssl_conn.h"
#include "net/http_conn.h"

namespace fakenet {

struct Socket {
  bool open = true;
  std::string sent;                 // every byte the library sent
  std::string incoming;             // bytes for the library to receive
  size_t received = 0;              // of incoming, handed over
  int answered = 0;                 // requests answered
  size_t requests_seen = 0;         // bytes of sent already matched to requests
  int close_after_answers = -1;     // the peer closes once this many were answered and read
  int64_t fail_send_at = -1;        // sends fail once sent reaches this many bytes
  int32_t send_limit = 1 << 30;     // most bytes one send takes
  int32_t receive_piece = 1 << 30;  // most bytes one receive hands over
  int32_t handshake_result = 0;     // what the SSL handshake step answers
  bool connect_pending = false;     // the connection never completes
  int32_t port = 0;                 // connected to
};

struct Net {
  std::vector<Socket> sockets;                           // in the order they were opened
  int32_t index_of[HTTP_CONN_COUNT] = {-1, -1, -1, -1};  // manager index -> sockets
  std::deque<std::string> responses;                     // answers, in order, for complete requests
  Socket defaults;                                       // copied into each new socket
  bool answer_on_head = false;  // answer once the head is in, before the body
  std::string last_request;     // the last request answered

  Socket* At(int32_t index) {
    if (index < 0 || index >= HTTP_CONN_COUNT || index_of[index] < 0) return nullptr;
    return &sockets[size_t(index_of[index])];
  }

  // Answers every request completed in s->sent (head, then Content-Length
  // body bytes) with the next canned response.
  void Answer(Socket* s) {
    for (;;) {
      if (s->close_after_answers >= 0 && s->answered >= s->close_after_answers) return;
      std::string rest = s->sent.substr(s->requests_seen);
      size_t head = rest.find("\r\n\r\n");
      if (head == std::string::npos) return;
      size_t total = head + 4;
      std::string lower = rest.substr(0, head + 2);
      for (char& c : lower) c = char(tolower(c));
      size_t at = lower.find("\r\ncontent-length:");
      if (at != std::string::npos && !answer_on_head) {
        total += size_t(std::stol(rest.substr(at + 17)));
      }
      if (rest.size() < total || responses.empty()) return;
      last_request = rest.substr(0, total);
      s->requests_seen += total;
      s->incoming += responses.front();
      responses.pop_front();
      s->answered++;
    }
  }

  static Net* Of(void* context) { return static_cast<Net*>(context); }

  static int32_t Open(void* context, int32_t, int32_t* out) {
    Net* n = Of(context);
    for (int32_t i = 0; i < HTTP_CONN_COUNT; ++i) {
      if (n->index_of[i] >= 0) continue;
      n->sockets.push_back(n->defaults);
      n->index_of[i] = int32_t(n->sockets.size() - 1);
      *out = i;
      return 0;
    }
    return -1;
  }
  static int32_t Release(void* context, int32_t index) {
    Net* n = Of(context);
    if (Socket* s = n->At(index)) s->open = false;
    n->index_of[index] = -1;
    return 0;
  }
  static int32_t Connect(void* context, int32_t index, const NetAddress*, int32_t port) {
    if (Socket* s = Of(context)->At(index)) s->port = port;
    return 0;
  }
  static int32_t Connected(void* context, int32_t index) {
    Socket* s = Of(context)->At(index);
    return !s ? -1 : s->connect_pending ? -2 : 0;
  }
  static bool PeerClosed(const Socket* s) {
    return s->close_after_answers >= 0 && s->answered >= s->close_after_answers &&
           s->received == s->incoming.size();
  }
  static int32_t Receive(void* context, int32_t index, void* buffer, int32_t count) {
    Socket* s = Of(context)->At(index);
    if (!s) return -1;
    if (s->received < s->incoming.size()) {
      size_t n =
          std::min({size_t(count), size_t(s->receive_piece), s->incoming.size() - s->received});
      std::memcpy(buffer, s->incoming.data() + s->received, n);
      s->received += n;
      return int32_t(n);
    }
    return PeerClosed(s) ? 0 : -2;
  }
  static int32_t Send(void* context, int32_t index, const void* bytes, int32_t count) {
    Net* n = Of(context);
    Socket* s = n->At(index);
    if (!s) return -1;
    if (s->fail_send_at >= 0 && int64_t(s->sent.size()) >= s->fail_send_at) return -1;
    int32_t take = std::min(count, s->send_limit);
    if (s->fail_send_at >= 0)
      take = int32_t(std::min<int64_t>(take, s->fail_send_at - int64_t(s->sent.size())));
    s->sent.append(static_cast<const char*>(bytes), size_t(take));
    n->Answer(s);
    return take;
  }
  static int32_t Ready(void* context, int32_t index, int32_t mode) {
    Socket* s = Of(context)->At(index);
    if (!s) return -1;
    int32_t ready = (mode & PORT_WAIT_WRITE) ? PORT_WAIT_WRITE : 0;
    if ((mode & PORT_WAIT_READ) && (s->received < s->incoming.size() || PeerClosed(s))) {
      ready |= PORT_WAIT_READ;
    }
    return ready;
  }
  static int32_t Probe(void* context, int32_t index) {
    Socket* s = Of(context)->At(index);
    if (!s) return -1;
    return -3;  // the peer's close is only seen once a request was sent
  }
  static int32_t PrepareClose(void*, int32_t) { return 0; }
  static int32_t AttachSsl(void*, int32_t, uint32_t, const char*, int32_t, int32_t) { return 0; }
  static int32_t Handshake(void* context, int32_t index) {
    Socket* s = Of(context)->At(index);
    return s ? s->handshake_result : -1;
  }

  // Puts the scripted transport into the manager (plain and SSL tables).
  void Install(HttpConnManager* manager) {
    TransportOps ops = {this,  Open,  Release,      Connect,   Connected, Receive, Send,
                        Ready, Probe, PrepareClose, AttachSsl, Handshake, nullptr};
    Http_SetTransportOps(manager, &ops);
    Http_SetSslTransportOps(manager, &ops);
  }
};

}  // namespace fakenet
