#include "port/dns.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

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

}  // namespace
