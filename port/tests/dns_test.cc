#include "port/dns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A caller's buffer: bytes the lookup must leave alone hold 0xAB.
struct Answer {
  uint8_t bytes[64];
  Answer() { memset(bytes, 0xAB, sizeof bytes); }
  std::string Hex(int from, int count) const {
    std::string text;
    char part[4];
    for (int i = from; i < from + count; ++i) {
      snprintf(part, sizeof part, "%02X ", bytes[i]);
      text += part;
    }
    return text;
  }
};

void ExpectUntouched(const Answer& answer) {
  EXPECT_EQ(answer.Hex(0, 2), "AB AB ");
  EXPECT_EQ(answer.Hex(4, 2), "AB AB ");
  EXPECT_EQ(answer.Hex(8, 4), "AB AB AB AB ");
}

TEST(DnsQuery, Localhost) {
  Answer answer;
  int32_t length = -1;
  ASSERT_EQ(Port_DnsQuery("localhost", answer.bytes, &length), 0);
  EXPECT_EQ(length, 28);
  EXPECT_EQ(answer.Hex(2, 2), "80 00 ");
  EXPECT_EQ(answer.Hex(6, 2), "00 01 ");
  EXPECT_EQ(answer.Hex(12, 16), "C0 C0 00 01 00 01 00 00 04 B0 00 04 7F 00 00 01 ");
  EXPECT_EQ(answer.Hex(28, 2), "AB AB ") << "nothing past the address";
  ExpectUntouched(answer);
  EXPECT_EQ(Port_DnsQuery("127.0.0.1", nullptr, nullptr), 0);
}

TEST(DnsQuery, UnknownName) {
  // A label of 64 letters is no DNS name, so the system's resolver refuses
  // it without asking any server.
  std::string name = std::string(64, 'a') + ".invalid";
  Answer answer;
  int32_t length = -1;
  EXPECT_EQ(Port_DnsQuery(name.c_str(), answer.bytes, &length), -1);
  EXPECT_EQ(length, -1) << "the length is not written";
  EXPECT_EQ(answer.Hex(2, 2), "80 03 ");
  EXPECT_EQ(answer.Hex(6, 2), "00 00 ");
  EXPECT_EQ(answer.Hex(12, 12), "C0 C0 00 01 00 01 00 00 04 B0 00 04 ");
  EXPECT_EQ(answer.Hex(24, 4), "AB AB AB AB ") << "no address";
  ExpectUntouched(answer);
  EXPECT_EQ(Port_DnsQuery("", answer.bytes, &length), -1);
  EXPECT_EQ(Port_DnsQuery(nullptr, nullptr, nullptr), -1);
}

int FixedLookup(const char* name, uint32_t* out_address) {
  if (strcmp(name, "www.example.test") != 0) return -1;
  const uint8_t address[4] = {10, 1, 2, 3};
  memcpy(out_address, address, 4);
  return 0;
}

TEST(DnsQuery, FirstAddressInNetworkOrder) {
  PortNameLookup previous = Port_SetNameLookup(FixedLookup);
  EXPECT_EQ(previous, Port_LookUpName);
  Answer answer;
  int32_t length = 0;
  EXPECT_EQ(Port_DnsQuery("www.example.test", answer.bytes, &length), 0);
  EXPECT_EQ(answer.Hex(24, 4), "0A 01 02 03 ");
  EXPECT_EQ(Port_DnsQuery("other.example.test", answer.bytes, &length), -1);
  Port_SetNameLookup(nullptr);
}

// A lookup that answers only when the test lets it.
std::mutex gate_lock;
std::condition_variable gate_changed;
bool gate_open = false;
bool lookup_done = false;

int StuckLookup(const char*, uint32_t* out_address) {
  std::unique_lock<std::mutex> lock(gate_lock);
  gate_changed.wait(lock, [] { return gate_open; });
  *out_address = 0x0100007F;
  lookup_done = true;
  gate_changed.notify_all();
  return 0;
}

// A lookup that does not answer within the wait limit is a failure; its late
// answer is dropped.
TEST(DnsQuery, BoundedWait) {
  gate_open = lookup_done = false;  // closed again when the test is repeated
  Port_SetNameLookup(StuckLookup);
  int32_t previous_limit = Port_SetDnsWaitLimit(20);
  Answer answer;
  int32_t length = -1;
  EXPECT_EQ(Port_DnsQuery("slow.example.test", answer.bytes, &length), -1);
  EXPECT_EQ(answer.Hex(2, 2), "80 03 ");
  EXPECT_EQ(answer.Hex(6, 2), "00 00 ");
  {
    std::unique_lock<std::mutex> lock(gate_lock);
    gate_open = true;
    gate_changed.notify_all();
    gate_changed.wait(lock, [] { return lookup_done; });
  }
  Port_SetDnsWaitLimit(previous_limit);
  Port_SetNameLookup(nullptr);
  EXPECT_EQ(Port_DnsQuery("localhost", answer.bytes, &length), 0);
}

// A lookup that answers (found for names beginning with "found") only once
// the test opens its gate; counts the lookups that ended.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int ended = 0;
};
Gate* g_gate = nullptr;

int GatedLookup(const char* name, uint32_t* out_address) {
  std::unique_lock<std::mutex> lock(g_gate->lock);
  g_gate->changed.wait(lock, [] { return g_gate->open; });
  *out_address = 0x0400000A;  // 10.0.0.4
  ++g_gate->ended;
  g_gate->changed.notify_all();
  return strncmp(name, "found", 5) == 0 ? 0 : -1;
}

class DnsTicket : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gate = &gate_;
    previous_ = Port_SetNameLookup(GatedLookup);
  }
  void TearDown() override {
    Open();
    WaitEnded(started_);
    Port_SetNameLookup(previous_);
    g_gate = nullptr;
  }
  int32_t Start(const char* name) {
    const int32_t ticket = Port_DnsStart(name);
    if (ticket >= 0) ++started_;
    return ticket;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(gate_.lock);
    gate_.open = true;
    gate_.changed.notify_all();
  }
  // Waits until `count` lookups have ended (their threads are past the
  // lookup), bounded.
  bool WaitEnded(int count) {
    std::unique_lock<std::mutex> lock(gate_.lock);
    return gate_.changed.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return gate_.ended >= count; });
  }
  // Polls until the ticket leaves PORT_DNS_RUNNING, bounded.
  int32_t Finish(int32_t ticket, Answer* answer, int32_t* length) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int32_t result = PORT_DNS_RUNNING;
    while ((result = Port_DnsPoll(ticket, answer->bytes, length)) == PORT_DNS_RUNNING &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
  }
  Gate gate_;
  PortNameLookup previous_ = nullptr;
  int started_ = 0;
};

// A started lookup is polled without waiting while the system's lookup
// runs, and its answer is written as Port_DnsQuery writes one; the ended
// ticket answers -1 after.
TEST_F(DnsTicket, PollsWithoutWaitingThenAnswers) {
  const int32_t found = Start("found.example.test");
  const int32_t missing = Start("missing.example.test");
  ASSERT_GE(found, 0);
  ASSERT_GE(missing, 0);
  EXPECT_NE(found, missing);
  Answer answer;
  int32_t length = -1;
  EXPECT_EQ(Port_DnsPoll(found, answer.bytes, &length), PORT_DNS_RUNNING);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(answer.Hex(2, 2), "AB AB ") << "nothing written while running";
  Open();
  EXPECT_EQ(Finish(found, &answer, &length), 0);
  EXPECT_EQ(length, 28);
  EXPECT_EQ(answer.Hex(2, 2), "80 00 ");
  EXPECT_EQ(answer.Hex(12, 16), "C0 C0 00 01 00 01 00 00 04 B0 00 04 0A 00 00 04 ");
  ExpectUntouched(answer);
  EXPECT_EQ(Port_DnsPoll(found, answer.bytes, &length), -1) << "the ticket has ended";
  Answer none;
  EXPECT_EQ(Finish(missing, &none, &length), -1);
  EXPECT_EQ(none.Hex(2, 2), "80 03 ");
  EXPECT_EQ(none.Hex(6, 2), "00 00 ");
}

// Tickets never answered by a poll: a cancelled one, one never issued, an
// empty name. A cancelled lookup's thread ends on its own when the system
// answers.
TEST_F(DnsTicket, CancelledAndUnknownTickets) {
  const int32_t ticket = Start("found.example.test");
  ASSERT_GE(ticket, 0);
  Port_DnsCancel(ticket);
  Port_DnsCancel(ticket);  // twice is harmless
  Answer answer;
  EXPECT_EQ(Port_DnsPoll(ticket, answer.bytes, nullptr), -1);
  EXPECT_EQ(answer.Hex(2, 2), "AB AB ");
  EXPECT_EQ(Port_DnsPoll(-1, nullptr, nullptr), -1);
  EXPECT_EQ(Port_DnsPoll(0x7FFFFF1F, nullptr, nullptr), -1);
  EXPECT_EQ(Port_DnsStart(""), -1);
  EXPECT_EQ(Port_DnsStart(nullptr), -1);
  Open();
  EXPECT_TRUE(WaitEnded(1));
  // Its slot serves again, under another ticket.
  const int32_t next = Start("found.again.test");
  ASSERT_GE(next, 0);
  EXPECT_NE(next, ticket);
  EXPECT_EQ(Finish(next, &answer, nullptr), 0);
}

}  // namespace
