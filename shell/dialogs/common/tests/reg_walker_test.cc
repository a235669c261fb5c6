// The registry key walker over a seeded HKEY_LOCAL_MACHINE.
#include "shell/dialogs/common/reg_walker.h"

#include <cstring>
#include <string>
#include <vector>

#include "shell/dialogs/common/tests/fixture.h"

namespace {

constexpr char16_t kProviders[] = u"Comm\\ConnMgr\\Providers";

// The registry counts bytes, not characters: "GPRS" is stored as 10 bytes with its terminator and
// would be 8 without. A failed ASSERT leaves only this helper, not the calling test.
void SetString(DevKey key, const char16_t* name, const std::u16string& text, bool with_nul) {
  uint32_t bytes = uint32_t((text.size() + (with_nul ? 1 : 0)) * 2);
  ASSERT_EQ(
      RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()), bytes), 0u);
}
void SetDword(DevKey key, const char16_t* name, uint32_t value) {
  ASSERT_EQ(RegSetValueExW(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4), 0u);
}

class RegWalker : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    DevKey gprs, wifi, sub, empty;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr\\Providers\\{GPRS}", &gprs, nullptr),
        0u);
    SetString(gprs, u"Name", u"GPRS", true);
    SetDword(gprs, u"Enabled", 1);
    SetString(gprs, u"NoNul", u"abcde", false);
    // A value that exists but holds no bytes, to be told apart from a missing one later.
    ASSERT_EQ(RegSetValueExW(gprs, u"Empty", REG_BINARY, nullptr, 0), 0u);
    ASSERT_EQ(RegCreateKeyExW(gprs, u"Sub1", &sub, nullptr), 0u);
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr\\Providers\\{WiFi}", &wifi, nullptr),
        0u);
    SetString(wifi, u"Name", u"WiFi", true);
    std::vector<uint8_t> big(2000, 0xAB);  // larger than the walker's data buffer
    ASSERT_EQ(RegSetValueExW(wifi, u"Big", REG_BINARY, big.data(), uint32_t(big.size())), 0u);
    SetDword(wifi, u"Enabled", 0);
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr\\Providers\\{Empty}", &empty, nullptr),
        0u);
    for (DevKey k : {gprs, wifi, sub, empty}) RegCloseKey(k);
  }
};

// Probes the handle with a harmless query. The answer means something only while the value of a
// closed handle has not been given out again by a later open.
bool IsOpen(DevKey key) {
  uint32_t subkeys = 0;
  return RegQueryInfoKeyW(key, &subkeys, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Reads each provider as the connection set-up does: steps into the key,
// reads two values, walks its values, steps out.
class ProviderReader : public CRegKeyWalker {
 public:
  using CRegKeyWalker::CRegKeyWalker;
  struct Provider {
    std::u16string key;
    int32_t subkeys;
    std::u16string name;
    uint32_t enabled;
    uint32_t values_visited;
  };
  std::vector<Provider> providers;
  // Kept so that the test can probe these handles after the walk, when the walker no longer holds
  // them.
  std::vector<DevKey> opened;  // every key entered
  int enters = 0, leaves = 0;
  // Runs when the new key is already the current one, so CurrentKey() is the key just entered and
  // not its parent.
  int OnEnterKey() override {
    ++enters;
    opened.push_back(CurrentKey());
    return 0;
  }
  int OnLeaveKey() override {
    ++leaves;
    return 0;
  }
  int OnKey(uint32_t index, int32_t subkeys, const char16_t* name, uint32_t length) override {
    // One record is appended per call, so the number of records so far must equal the index handed
    // in.
    EXPECT_EQ(index, providers.size());
    // The name is copied by its length before the walker is used again, because the record
    // outlives this call.
    Provider p{std::u16string(name, length), subkeys, {}, 0, 0};
    PushAndEnter(name);
    uint32_t size = 0;
    if (auto data = QueryValue(u"Name", &size)) {
      // The size is in bytes, so half of it is the number of characters: 10 bytes for "GPRS" give
      // five, and the terminator is then taken off to leave four.
      p.name.assign(reinterpret_cast<const char16_t*>(data.get()), size / 2);
      if (!p.name.empty() && p.name.back() == 0) p.name.pop_back();
    }
    p.enabled = QueryDword(u"Enabled");
    p.values_visited = EnumValues();
    // Must pair with PushAndEnter. Left out, the walker would stay in this provider's key and the
    // enumeration would go on from the wrong place.
    PopAndLeave();
    providers.push_back(p);
    return 0;
  }
};

TEST_F(RegWalker, ReaderStepsInAndOutOfEachSubkey) {
  // Declared outside the block so that the start key's handle can still be probed once the walker
  // is destroyed.
  std::vector<DevKey> opened;
  {
    ProviderReader reader(HKEY_LOCAL_MACHINE, kProviders);
    // The root handle is one entry and the opened start key the second, although the path has
    // three names.
    ASSERT_EQ(reader.Depth(), 2);
    DevKey providers_key = reader.CurrentKey();
    EXPECT_EQ(reader.CountSubKeys(nullptr), 3);
    EXPECT_EQ(reader.EnumKeys(), 3u);
    ASSERT_EQ(reader.providers.size(), 3u);
    struct Expected {
      const char16_t* key;
      int32_t subkeys;
      const char16_t* name;
      uint32_t enabled;
      // {GPRS} has Name, Enabled, NoNul and Empty, which makes 4. {WiFi} has three values, but Big
      // with its 2000 bytes is not handed on, which leaves 2.
      uint32_t values_visited;  // the value too large for the buffer is passed over
    } expected[] = {
        {u"{GPRS}", 1, u"GPRS", 1, 4},
        {u"{WiFi}", 0, u"WiFi", 0, 2},
        {u"{Empty}", 0, u"", 0, 0},
    };
    // The keys are expected in the order SetUp created them, not in alphabetical order.
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reader.providers[i].key, expected[i].key);
      EXPECT_EQ(reader.providers[i].subkeys, expected[i].subkeys);
      EXPECT_EQ(reader.providers[i].name, expected[i].name);
      EXPECT_EQ(reader.providers[i].enabled, expected[i].enabled);
      EXPECT_EQ(reader.providers[i].values_visited, expected[i].values_visited);
    }
    // The start key is not among these: it is opened in the base constructor, from where a virtual
    // call cannot reach the override in this class.
    EXPECT_EQ(reader.enters, 3);
    EXPECT_EQ(reader.leaves, 3);
    // Each key stepped into was closed on the way out; the walker is back
    // at the start key.
    for (DevKey key : reader.opened) EXPECT_FALSE(IsOpen(key));
    EXPECT_EQ(reader.CurrentKey(), providers_key);
    EXPECT_EQ(reader.Depth(), 2);
    opened.push_back(providers_key);
  }
  // The destructor closed the start key.
  EXPECT_FALSE(IsOpen(opened[0]));
}

// Records every value handed on.
class ValueRecorder : public CRegKeyWalker {
 public:
  using CRegKeyWalker::CRegKeyWalker;
  struct Seen {
    uint32_t index, count;
    std::u16string name;
    std::vector<uint8_t> data;
    uint32_t type;
  };
  std::vector<Seen> seen;
  // Name and data are copied for keeping beyond the call; a data length of 0 gives an empty
  // vector.
  int OnValue(uint32_t index, uint32_t count, const char16_t* name, uint32_t name_length,
              const uint8_t* data, uint32_t data_length, uint32_t type) override {
    seen.push_back({index, count, std::u16string(name, name_length),
                    std::vector<uint8_t>(data, data + data_length), type});
    return 0;
  }
};

// Reading one character past size() is allowed here, since c_str() guarantees a terminator at that
// place.
std::vector<uint8_t> Bytes(const std::u16string& text, bool with_nul) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.c_str());
  return std::vector<uint8_t>(p, p + (text.size() + (with_nul ? 1 : 0)) * 2);
}

TEST_F(RegWalker, ValuesAndQueries) {
  ValueRecorder walker(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr\\Providers\\{GPRS}");
  EXPECT_EQ(walker.CountValues(), 4u);
  EXPECT_EQ(walker.EnumValues(), 4u);
  ASSERT_EQ(walker.seen.size(), 4u);
  uint32_t one = 1;
  // Taken from memory just as SetDword stores it, so the comparison holds whatever the byte order
  // of the host.
  std::vector<uint8_t> dword(reinterpret_cast<uint8_t*>(&one),
                             reinterpret_cast<uint8_t*>(&one) + 4);
  struct Expected {
    const char16_t* name;
    std::vector<uint8_t> data;
    uint32_t type;
  } expected[] = {
      {u"Name", Bytes(u"GPRS", true), REG_SZ},
      {u"Enabled", dword, REG_DWORD},
      {u"NoNul", Bytes(u"abcde", false), REG_SZ},
      {u"Empty", {}, REG_BINARY},
  };
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(walker.seen[i].index, i);
    EXPECT_EQ(walker.seen[i].count, 4u);
    EXPECT_EQ(walker.seen[i].name, expected[i].name);
    EXPECT_EQ(walker.seen[i].data, expected[i].data);
    EXPECT_EQ(walker.seen[i].type, expected[i].type);
  }

  // A value comes back exactly as stored, terminator and all.
  struct Query {
    const char16_t* name;
    // "Empty" and "Missing" both report size 0; only the returned pointer, set or null, tells them
    // apart.
    bool found;
    std::vector<uint8_t> data;
  } queries[] = {
      {u"Name", true, Bytes(u"GPRS", true)},
      {u"NoNul", true, Bytes(u"abcde", false)},
      {u"Empty", true, {}},
      {u"Missing", false, {}},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(q.name));
    // Starts at a value that no query yields, so a QueryValue that left the size untouched for a
    // missing name would fail the check.
    uint32_t size = 99;
    auto data = walker.QueryValue(q.name, &size);
    EXPECT_EQ(data != nullptr, q.found);
    ASSERT_EQ(size, q.data.size());
    // With size 0 the vector's data() may be null, which memcmp must not be given.
    if (data && size) {
      EXPECT_EQ(std::memcmp(data.get(), q.data.data(), size), 0);
    }
  }
  EXPECT_EQ(walker.QueryDword(u"Enabled"), 1u);
  EXPECT_EQ(walker.QueryDword(u"Name"), 0u);  // larger than a DWORD
  EXPECT_EQ(walker.QueryDword(u"Missing"), 0u);
  EXPECT_EQ(walker.CountSubKeys(u"Sub1"), 0);
  // -1 stands for a key that cannot be opened, while 0 is an existing key without subkeys; a null
  // name asks about the current key.
  EXPECT_EQ(walker.CountSubKeys(u"Nope"), -1);
  EXPECT_EQ(walker.CountSubKeys(nullptr), 1);
}

TEST_F(RegWalker, MissingSubkeyLeavesOnlyTheRootEntry) {
  DevKey comm = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm", &comm), 0u);
  {
    ValueRecorder walker(comm, u"ConnMgr\\Nope");
    // ConnMgr exists and only Nope is missing, yet no part of the path is kept: the start path is
    // opened as a whole or not at all.
    EXPECT_EQ(walker.Depth(), 1);
    EXPECT_EQ(walker.CurrentKey(), comm);
    // Comm does have the subkey ConnMgr, so 0 shows that the root entry alone is not enumerated.
    EXPECT_EQ(walker.EnumKeys(), 0u);
    EXPECT_EQ(walker.EnumValues(), 0u);
    EXPECT_EQ(walker.CountValues(), 0u);
    EXPECT_EQ(walker.CountSubKeys(nullptr), -1);
    EXPECT_EQ(walker.QueryDword(u"Enabled"), 0u);
    EXPECT_EQ(walker.QueryValue(u"Name"), nullptr);
    EXPECT_EQ(walker.GetPath(), u"");
    EXPECT_TRUE(walker.seen.empty());
  }
  // The root handle given to the walker is never closed by it.
  EXPECT_TRUE(IsOpen(comm));
  EXPECT_EQ(RegCloseKey(comm), 0u);
}

TEST_F(RegWalker, PushPopAndPath) {
  CRegKeyWalker walker(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr");
  EXPECT_EQ(walker.GetPath(), u"");  // the names before the current key's
  EXPECT_EQ(walker.Push(u"Providers"), 0u);
  // The current key's own name, Providers, is left out of the path.
  EXPECT_EQ(walker.GetPath(), u"\\Comm\\ConnMgr");
  // A failed Push returns the registry's error and adds no entry: the depth stays at 3 for the
  // root, ConnMgr and Providers.
  EXPECT_EQ(walker.Push(u"Nope"), uint32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(walker.Depth(), 3);
  // Read before Pop, since afterwards CurrentKey() names the parent and this handle could no
  // longer be checked.
  DevKey providers = walker.CurrentKey();
  EXPECT_EQ(walker.Pop(), 0u);
  EXPECT_FALSE(IsOpen(providers));
  DevKey connmgr = walker.CurrentKey();
  EXPECT_EQ(walker.Pop(), 0u);
  EXPECT_FALSE(IsOpen(connmgr));
  EXPECT_EQ(walker.CurrentKey(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(walker.Pop(), 0u);  // the root entry: nothing to close
  EXPECT_EQ(walker.Depth(), 0);
  // Popping an empty walker is allowed and changes nothing.
  EXPECT_EQ(walker.Pop(), 0u);
  EXPECT_EQ(walker.Push(u"Comm"), 1u);  // nothing to open it under
  EXPECT_EQ(walker.Depth(), 0);
  EXPECT_EQ(walker.EnumKeys(), 0u);
}

}  // namespace
