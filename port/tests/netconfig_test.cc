/*
 * Checks how DNS servers are read from the device registry, what the dial-up calls answer when
 * there is nothing to dial, and that two flags and a time stamp read back as set. For the servers,
 * AddAdapter lays out a chain of registry keys, Port_ProbeDnsServers runs on it, and two getters
 * then give the outcome as text. The probe must run before the getters, which take no argument and
 * report what it found.
 */
#include "port/netconfig.h"

#include <gtest/gtest.h>

#include <string>

#include "device/registry.h"
#include "port/tests/device_root.h"

namespace {

// A null pointer becomes visible text, so a comparison fails with a readable message instead of
// crashing.
std::u16string Text(const char16_t* text) {
  return text ? std::u16string(text) : u"(null)";
}

class NetConfigTest : public PortDeviceTest {
 protected:
  // Sets a string value (REG_SZ, or REG_MULTI_SZ when the text holds NULs)
  // under HKEY_LOCAL_MACHINE.
  void SetValue(const char16_t* path, const char16_t* name, std::u16string value, uint32_t type) {
    DevKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, &key, nullptr), ERROR_SUCCESS);
    // The terminator counts in the stored size: 12 units become 13, or 26 bytes. For a list whose
    // text already ends in a NUL, this is the second one that closes it.
    value.push_back(0);
    ASSERT_EQ(RegSetValueExW(key, name, type, reinterpret_cast<const uint8_t*>(value.data()),
                             uint32_t(value.size() * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // An active serial driver and an active network driver whose adapter
  // lists servers.
  void AddAdapter(const char16_t* prefix, const std::u16string& servers) {
    // The serial driver comes first, so the probe has to get past an entry that is no network
    // adapter.
    SetValue(u"Drivers\\Active\\01", u"Key", u"Drivers\\BuiltIn\\Serial", REG_SZ);
    SetValue(u"Drivers\\BuiltIn\\Serial", u"Prefix", u"COM", REG_SZ);
    SetValue(u"Drivers\\Active\\02", u"Key", u"Comm\\NE2000", REG_SZ);
    SetValue(u"Comm\\NE2000", u"Prefix", prefix, REG_SZ);
    SetValue(u"Comm\\NE2000", u"Miniport", u"NE2000", REG_SZ);
    // The explicit length, 7 characters and a NUL, keeps the NUL that a plain literal would lose.
    // The name in this list is the one whose Parms key holds the servers.
    SetValue(u"Comm\\NE2000\\Linkage", u"Route", std::u16string(u"NE20001\0", 8), REG_MULTI_SZ);
    SetValue(u"Comm\\NE20001\\Parms\\Tcpip", u"DNS", servers, REG_MULTI_SZ);
  }
};

TEST_F(NetConfigTest, NoAdapter) {
  EXPECT_EQ(Port_ProbeDnsServers(), 1);
  EXPECT_EQ(Text(Port_GetPrimaryDnsServer()), u"0.0.0.0");
  EXPECT_EQ(Text(Port_GetSecondaryDnsServer()), u"0.0.0.0");
}

TEST_F(NetConfigTest, AdapterServers) {
  struct Case {
    const char16_t* prefix;
    std::u16string servers;
    int32_t result;
    const char16_t* primary;
    const char16_t* secondary;
  };
  // Lengths are given because the texts hold NULs: 11 + 1 + 8 + 1 = 21 for two servers. That
  // literal is split because "\0" followed directly by "10" would read as one octal escape. With
  // the added terminator, 40 characters take 82 bytes and 31 take exactly 64.
  const Case cases[] = {
      {u"NDS",
       std::u16string(u"192.168.0.1\0"
                      u"10.0.0.1\0",
                      21),
       0, u"192.168.0.1", u"10.0.0.1"},
      {u"NDS", std::u16string(u"192.168.0.1\0", 12), 0, u"192.168.0.1", u"0.0.0.0"},
      {u"NDS", std::u16string(u"\0", 1), 1, u"0.0.0.0", u"0.0.0.0"},
      // The prefix compares exactly.
      {u"nds", std::u16string(u"192.168.0.1\0", 12), 1, u"0.0.0.0", u"0.0.0.0"},
      // A value past 64 bytes is not read.
      {u"NDS", std::u16string(40, u'1'), 1, u"0.0.0.0", u"0.0.0.0"},
      // A value of exactly 64 bytes fills the list.
      {u"NDS", std::u16string(31, u'2'), 0, u"2222222222222222222222222222222", u"0.0.0.0"},
  };
  for (const Case& c : cases) {
    // Rows overwrite the same keys. A failing row after a good one therefore also shows that the
    // probe drops the servers it found earlier.
    AddAdapter(c.prefix, c.servers);
    EXPECT_EQ(Port_ProbeDnsServers(), c.result) << Text(c.prefix).size();
    EXPECT_EQ(Text(Port_GetPrimaryDnsServer()), c.primary);
    EXPECT_EQ(Text(Port_GetSecondaryDnsServer()), c.secondary);
  }
}

// The device has no phone book, no dial-up connection and no telephone
// lines: every dial-up service gives its failure answer.
TEST_F(NetConfigTest, DialUpWithoutEntries) {
  // A nonzero start shows that the count is written even though the call fails.
  uint32_t count = 99;
  EXPECT_EQ(Port_RasEnumEntries(&count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Text(Port_RasEntryName(0)), u"");
  EXPECT_EQ(Text(Port_RasEntryName(64)), u"");
  EXPECT_EQ(Text(Port_RasEntryName(-1)), u"");
  EXPECT_EQ(Port_RasLoadDialParams(0), uint32_t(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
  EXPECT_EQ(Port_RasEntryHasNoDns(u"Work"), 1);
  EXPECT_EQ(Text(Port_RasEntryPhoneNumber()), u"");
  EXPECT_EQ(Text(Port_RasEntryDnsText()), u"0.0.0.0");
  EXPECT_EQ(Text(Port_RasEntryAltDnsText()), u"0.0.0.0");
  uint32_t state = 0;
  EXPECT_NE(Port_RasConnectionState(&state), 0u);
  EXPECT_EQ(state, 128u) << "no connection reads as disconnected";
  EXPECT_EQ(Text(Port_RasDialableNumber()), u"");
  PortRasEntry entry = {3472, 1, u"425", u"5550100", u"Hayes Modem", 0, 0};
  char16_t out[64] = {u'x', 0};
  EXPECT_EQ(Port_FormatDialableNumber(&entry, out, 64), 0);
  EXPECT_EQ(Port_RasReserved(), 0);
}

TEST(NetConfig, FlagsAndTimeStamp) {
  EXPECT_EQ(*Port_SetFlagA(), 1);
  EXPECT_EQ(Port_GetFlagA(), 1);
  EXPECT_EQ(Port_GetFlagB(), 0);
  int32_t* flag_b = Port_SetFlagB();
  EXPECT_EQ(Port_GetFlagB(), 1);
  // Compares addresses: setting and clearing must return a pointer to the same flag.
  EXPECT_EQ(Port_ClearFlagB(), flag_b);
  EXPECT_EQ(Port_GetFlagB(), 0);
  EXPECT_EQ(*Port_ClearFlagA(), 0);
  EXPECT_EQ(Port_GetFlagA(), 0);
  uint32_t taken = Port_TakeTimeStamp();
  EXPECT_EQ(Port_GetTimeStamp(), taken);
}

}  // namespace
