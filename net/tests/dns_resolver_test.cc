// The resolver's query machines over a stand-in lookup, and the message
// reader over response messages made by python3's dnspython.
#include "net/dns_resolver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/tests/python_files.h"
#include "port/dns.h"

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

uint32_t Ip(const char* text) {
  return inet_addr(text);
}

// Messages that dnspython makes, by case name, as hex.
// (Debian's package installs beside the system's python3.)
const char kMakeMessages[] = R"(
import sys
sys.path.append('/usr/lib/python3/dist-packages')
import dns.message, dns.rrset, dns.rcode, dns.flags
def reply(name, *rrsets, rcode=0):
    q = dns.message.make_query(name, 'A')
    r = dns.message.make_response(q)
    r.set_rcode(rcode)
    for s in rrsets: r.answer.append(s)
    return r.to_wire()
cases = {
  'cname_a': reply('www.example.test',
      dns.rrset.from_text('www.example.test.', 300, 'IN', 'CNAME', 'host.example.test.'),
      dns.rrset.from_text('host.example.test.', 77, 'IN', 'A', '192.0.2.7')),
  'two_a': reply('two.example.test',
      dns.rrset.from_text('two.example.test.', 60, 'IN', 'A', '192.0.2.1', '192.0.2.2')),
  'aaaa_then_a': reply('six.example.test',
      dns.rrset.from_text('six.example.test.', 60, 'IN', 'AAAA', '2001:db8::1'),
      dns.rrset.from_text('six.example.test.', 61, 'IN', 'A', '198.51.100.9')),
  'nxdomain': reply('none.example.test', rcode=dns.rcode.NXDOMAIN),
  'empty': reply('empty.example.test'),
}
for k, v in cases.items(): print(k, v.hex())
)";

class DnsMessages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PythonFiles files;
    bool ok = false;
    std::string out = files.Run(kMakeMessages, "", &ok);
    if (!ok) return;
    std::istringstream lines(out);
    std::string name, hex;
    while (lines >> name >> hex) messages_[name] = FromHex(hex);
  }
  void SetUp() override { ASSERT_FALSE(messages_.empty()) << "python3-dnspython is not installed"; }
  static int32_t Parse(const std::vector<uint8_t>& m, NetAddress* out, int32_t capacity,
                       uint32_t* ttls) {
    return Dns_ParseAnswers(m.data(), int32_t(m.size()), out, capacity, ttls);
  }
  static std::map<std::string, std::vector<uint8_t>> messages_;
};

std::map<std::string, std::vector<uint8_t>> DnsMessages::messages_;

TEST_F(DnsMessages, AddressRecordsAndNoName) {
  struct Case {
    const char* name;
    int32_t result;
    const char* first;
    uint32_t ttl;
  } cases[] = {
      {"cname_a", 1, "192.0.2.7", 77},  // the CNAME is passed over
      {"two_a", 2, nullptr, 0},  // dnspython orders a record set as it likes         {"aaaa_then_a", 1, "198.51.100.9", 61},  // IPv4 only
      {"nxdomain", DNS_NO_NAME, nullptr, 0}, {"empty", DNS_NO_NAME, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetAddress out[4] = {};
    uint32_t ttls[4] = {};
    ASSERT_EQ(Parse(messages_[c.name], out, 4, ttls), c.result);
    if (c.first) {
      EXPECT_EQ(out[0].length, 4u);
      EXPECT_EQ(out[0].address, Ip(c.first));
      EXPECT_EQ(ttls[0], c.ttl);
    }
  }
  NetAddress two[2];
  uint32_t ttl[2];
  ASSERT_EQ(Parse(messages_["two_a"], two, 2, ttl), 2);
  EXPECT_EQ(two[0].address ^ two[1].address, Ip("192.0.2.1") ^ Ip("192.0.2.2"));
  EXPECT_EQ(ttl[0], 60u);
  NetAddress one[1];
  EXPECT_EQ(Parse(messages_["two_a"], one, 1, nullptr), 1);  // capacity bounds the count
}

TEST_F(DnsMessages, EveryTruncationStaysInside) {
  // Cut at every length: malformed (-1), a shorter walk, or no-name; never a
  // read past the cut (the sanitizers watch the heap copy).
  for (const char* name : {"cname_a", "two_a", "aaaa_then_a"}) {
    const std::vector<uint8_t>& whole = messages_[name];
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
      NetAddress out[4];
      int32_t r = Dns_ParseAnswers(part.data(), int32_t(cut), out, 4, nullptr);
      EXPECT_TRUE(r == DNS_ERROR || (r >= 0 && r <= 2)) << name << " cut " << cut << " " << r;
    }
  }
}

TEST(DnsMessageTest, MalformedLabels) {
  // Header: id, flags 8180, one question, one answer.
  const std::vector<uint8_t> header = {0, 1, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0};
  auto with = [&](std::vector<uint8_t> body) {
    std::vector<uint8_t> m = header;
    m.insert(m.end(), body.begin(), body.end());
    NetAddress out[2];
    return Dns_ParseAnswers(m.data(), int32_t(m.size()), out, 2, nullptr);
  };
  const std::vector<uint8_t> a_record = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 9, 0, 4, 10, 0, 0, 1};
  std::vector<uint8_t> q = {1, 'a', 0, 0, 1, 0, 1};
  std::vector<uint8_t> ok = q;
  ok.insert(ok.end(), a_record.begin(), a_record.end());
  EXPECT_EQ(with(ok), 1);
  // A pointer to itself is skipped, not followed: no loop.
  std::vector<uint8_t> loop = {0xC0, 0x0C, 0, 1, 0, 1};
  loop.insert(loop.end(), a_record.begin(), a_record.end());
  EXPECT_EQ(with(loop), 1);
  EXPECT_EQ(with({9, 'a', 'b', 0}), DNS_ERROR);            // label past the end
  EXPECT_EQ(with({0x40, 'a', 0, 0, 1, 0, 1}), DNS_ERROR);  // one top bit only
  EXPECT_EQ(with({0x80, 'a', 0, 0, 1, 0, 1}), DNS_ERROR);
  EXPECT_EQ(with({1, 'a', 0, 0, 1}), DNS_ERROR);  // question cut short
  EXPECT_EQ(with({0xC0}), DNS_ERROR);             // half a pointer
  std::vector<uint8_t> long_data = q;
  long_data.insert(long_data.end(), {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 9, 0, 40, 10, 0});
  EXPECT_EQ(with(long_data), 0);  // data beyond the message ends the walk
  EXPECT_EQ(Dns_ParseAnswers(header.data(), 11, nullptr, 0, nullptr), DNS_ERROR);
}

// Polls a query until it leaves the waiting result, for at most 30 s.
int32_t RunQuery(DnsResolver* resolver, int32_t id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int32_t r = DNS_WAITING;
  while ((r = Http_PollDnsQuery(resolver, id)) == DNS_WAITING &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return r;
}

// The stand-in lookup: names listed here answer through the port's message
// layout; others fail.
std::map<std::string, uint32_t>* g_names;
int g_lookups;

int FakeLookUp(const char* name, uint32_t* out) {
  ++g_lookups;
  auto it = g_names->find(name);
  if (it == g_names->end()) return 1;
  *out = it->second;
  return 0;
}

class DnsResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    names_ = {{"host.test", Ip("127.0.0.5")}};
    g_names = &names_;
    g_lookups = 0;
    previous_ = Port_SetNameLookup(FakeLookUp);
    ASSERT_EQ(Http_InitResolver(&resolver_, nullptr, nullptr), 0);
  }
  void TearDown() override {
    Http_FreeResolver(resolver_);
    Port_SetNameLookup(previous_);
  }
  // Polls until the query leaves the waiting result (bounded): the port's
  // lookup runs on a thread of its own.
  int32_t Run(int32_t id) { return RunQuery(resolver_, id); }
  std::map<std::string, uint32_t> names_;
  PortNameLookup previous_ = nullptr;
  DnsResolver* resolver_ = nullptr;
};

TEST_F(DnsResolverTest, Defaults) {
  EXPECT_EQ(resolver_->port, 53);
  EXPECT_EQ(resolver_->attempts_per_server, 2);
  EXPECT_EQ(resolver_->attempt_time, 5000);
  EXPECT_EQ(resolver_->resolver_socket, -1);
  EXPECT_EQ(resolver_->mode, 0);
  EXPECT_EQ(Http_SetDnsMode(resolver_, 2), -1);
  EXPECT_EQ(Http_SetDnsMode(resolver_, 1), 0);
}

TEST_F(DnsResolverTest, ResolvesWithoutConfiguredServers) {
  int32_t id = Http_StartDnsQuery(resolver_, "host.test", 9);
  ASSERT_EQ(id, 0);
  EXPECT_EQ(resolver_->queries[id].record_type, DNS_TYPE_AAAA);
  EXPECT_EQ(Run(id), DNS_OK);
  EXPECT_EQ(resolver_->queries[id].record_type, DNS_TYPE_A);  // mode 0 asks A only
  NetAddress out[2];
  uint32_t ttl[2];
  ASSERT_EQ(Http_GetDnsAnswers(resolver_, id, out, 2, ttl), 1);
  EXPECT_EQ(out[0].address, Ip("127.0.0.5"));
  EXPECT_EQ(ttl[0], 1200u);
  Http_FreeDnsQuery(resolver_, id);
  EXPECT_EQ(Http_GetDnsAnswers(resolver_, id, out, 2, ttl), DNS_ERROR);
}

TEST_F(DnsResolverTest, FailuresAndNames) {
  NetAddress server = {4, Ip("127.0.0.53")};
  Http_SetDnsServers(resolver_, &server, nullptr);
  EXPECT_EQ(resolver_->server_count, 1);
  int32_t id = Http_StartDnsQuery(resolver_, "missing.test", 12);
  EXPECT_EQ(Run(id), DNS_ERROR);  // the lookup failed
  EXPECT_EQ(resolver_->queries[id].query_state, uint32_t(DNS_QUERY_TO_SEND));
  Http_FreeDnsQuery(resolver_, id);

  std::string longest(255, 'a'), too_long(256, 'a');
  names_[longest] = Ip("127.0.0.6");
  EXPECT_EQ(Http_StartDnsQuery(resolver_, "", 0), DNS_ERROR);
  EXPECT_EQ(Http_StartDnsQuery(resolver_, too_long.data(), 256), DNS_ERROR);
  id = Http_StartDnsQuery(resolver_, longest.data(), 255);
  ASSERT_GE(id, 0);
  EXPECT_EQ(Run(id), DNS_OK);
  NetAddress out[1];
  EXPECT_EQ(Http_GetDnsAnswers(resolver_, id, out, 1, nullptr), 1);
  EXPECT_EQ(out[0].address, Ip("127.0.0.6"));
}

TEST_F(DnsResolverTest, NinthQueryWaitsForAFreeOne) {
  for (int32_t i = 0; i < DNS_QUERY_COUNT; ++i) {
    EXPECT_EQ(Http_StartDnsQuery(resolver_, "host.test", 9), i);
  }
  EXPECT_EQ(Http_StartDnsQuery(resolver_, "host.test", 9), DNS_BUSY);
  Http_FreeDnsQuery(resolver_, 5);
  EXPECT_EQ(Http_StartDnsQuery(resolver_, "host.test", 9), 5);
}

// A lookup whose answer header is no plain response: retried, then failed.
int32_t BadHeaderLookup(const char*, uint8_t* answer, int32_t* length) {
  ++g_lookups;
  answer[2] = 0x00;  // not a response
  *length = 12;
  return 0;
}

// Answers the first question with a response holding no records, then
// goes to the port.
int g_empty_answers;
int32_t EmptyAaaaLookup(const char* name, uint8_t* answer, int32_t* length) {
  ++g_lookups;
  if (g_empty_answers-- > 0) {
    answer[2] = 0x80;
    *length = 12;
    return 0;
  }
  return Port_DnsQuery(name, answer, length);
}

TEST_F(DnsResolverTest, BadHeaderRetriesThenFails) {
  resolver_->query = BadHeaderLookup;
  int32_t id = Http_StartDnsQuery(resolver_, "host.test", 9);
  EXPECT_EQ(Run(id), DNS_FAILED);
  EXPECT_EQ(g_lookups, 2);                              // attempts per server, one implied server
  EXPECT_EQ(Http_PollDnsQuery(resolver_, id), DNS_OK);  // failed queries rest
}

TEST_F(DnsResolverTest, AaaaModeFallsBackToA) {
  ASSERT_EQ(Http_SetDnsMode(resolver_, 1), 0);
  resolver_->query = EmptyAaaaLookup;
  g_empty_answers = 1;
  int32_t id = Http_StartDnsQuery(resolver_, "host.test", 9);
  EXPECT_EQ(Run(id), DNS_OK);
  EXPECT_EQ(resolver_->queries[id].record_type, DNS_TYPE_A);
  EXPECT_EQ(g_lookups, 3);  // the empty AAAA answer, the A question and its system lookup
  NetAddress out[1];
  EXPECT_EQ(Http_GetDnsAnswers(resolver_, id, out, 1, nullptr), 1);
}

// A system lookup that answers only once the test lets it (for any name:
// 127.0.0.9), and counts the lookups that ended.
std::mutex g_gate_lock;
std::condition_variable g_gate_changed;
bool g_gate_open;
int g_gate_ended;

int GatedLookUp(const char*, uint32_t* out) {
  std::unique_lock<std::mutex> lock(g_gate_lock);
  g_gate_changed.wait(lock, [] { return g_gate_open; });
  *out = Ip("127.0.0.9");
  ++g_gate_ended;
  g_gate_changed.notify_all();
  return 0;
}

class DnsResolverGated : public DnsResolverTest {
 protected:
  void SetUp() override {
    DnsResolverTest::SetUp();
    g_gate_open = false;
    g_gate_ended = 0;
    Port_SetNameLookup(GatedLookUp);
  }
  void TearDown() override {
    Open();
    std::unique_lock<std::mutex> lock(g_gate_lock);
    EXPECT_TRUE(g_gate_changed.wait_for(lock, std::chrono::seconds(30),
                                        [&] { return g_gate_ended >= started_; }));
    lock.unlock();
    DnsResolverTest::TearDown();
  }
  void Open() {
    std::lock_guard<std::mutex> lock(g_gate_lock);
    g_gate_open = true;
    g_gate_changed.notify_all();
  }
  int started_ = 1;  // lookups the test starts (one unless it says more)
};

// While the system's lookup runs, every poll answers "waiting" at once (the
// engine's thread never waits for it), and the answer is taken as soon as
// it is in.
TEST_F(DnsResolverGated, WaitsWithoutBlockingThenAnswers) {
  int32_t id = Http_StartDnsQuery(resolver_, "slow.test", 9);
  ASSERT_GE(id, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Http_PollDnsQuery(resolver_, id), DNS_WAITING);
  EXPECT_EQ(resolver_->queries[id].query_state, uint32_t(DNS_QUERY_WAITING));
  Open();
  ASSERT_EQ(Run(id), DNS_OK);
  NetAddress out[1];
  ASSERT_EQ(Http_GetDnsAnswers(resolver_, id, out, 1, nullptr), 1);
  EXPECT_EQ(out[0].address, Ip("127.0.0.9"));
}

// A lookup that outlasts the attempts' time fails the query (the request
// reports no answer); a query freed while its lookup runs lets it go. The
// lookups' late answers are dropped.
TEST_F(DnsResolverGated, OutlastingTheAttemptsFails) {
  started_ = 2;
  Http_SetDnsTimeout(resolver_, 5);
  Http_SetDnsAttempts(resolver_, 1);
  int32_t id = Http_StartDnsQuery(resolver_, "slow.test", 9);
  EXPECT_EQ(Run(id), DNS_FAILED);
  EXPECT_EQ(resolver_->queries[id].query_state, uint32_t(DNS_QUERY_FAILED));
  Http_FreeDnsQuery(resolver_, id);
  int32_t other = Http_StartDnsQuery(resolver_, "other.test", 10);
  EXPECT_EQ(Http_PollDnsQuery(resolver_, other), DNS_WAITING);
  Http_FreeDnsQuery(resolver_, other);
  EXPECT_EQ(resolver_->queries[other].query_state, uint32_t(DNS_QUERY_FREE));
}

TEST(DnsResolverLocal, LocalhostThroughTheSystem) {
  DnsResolver* resolver = nullptr;
  ASSERT_EQ(Http_InitResolver(&resolver, nullptr, nullptr), 0);
  int32_t id = Http_StartDnsQuery(resolver, "localhost", 9);
  ASSERT_EQ(RunQuery(resolver, id), DNS_OK);
  NetAddress out[1];
  ASSERT_EQ(Http_GetDnsAnswers(resolver, id, out, 1, nullptr), 1);
  EXPECT_EQ(ntohl(out[0].address) >> 24, 127u);
  Http_FreeResolver(resolver);
}

}  // namespace
