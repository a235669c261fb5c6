// Network configuration over the device's registry, dial-up and telephony
// calls.
#include "port/netconfig.h"

#include <cstring>
#include <string>

#include "device/network.h"
#include "device/registry.h"
#include "device/system.h"

namespace {

constexpr int32_t kEntrySlots = 64;

// One slot of the entry-name buffer: 48 bytes as the platform lays it out.
struct EntryName {
  uint32_t size;      // 48
  char16_t name[22];  // NUL-terminated
};

// The dial parameters, as far as they are used here.
struct DialParams {
  uint32_t size;       // 1464
  char16_t entry[22];  // entry name, NUL-terminated
};

struct NetConfig {
  char16_t adapter[256];           // the adapter driver's "Miniport" value
  char16_t servers[33];            // the adapter's "DNS" value (64 bytes), NUL-separated
  char16_t primary[32];            // first server text
  char16_t secondary[32];          // second server text
  EntryName entries[kEntrySlots];  // from the last enumeration
  DialParams dial;                 // of the entry last loaded
  PortRasEntry entry;              // of the entry last read
  char16_t phone[140];             // area code and local number
  char16_t dns_text[32];           // entry's DNS address text
  char16_t alt_dns_text[32];       // entry's alternate DNS address text
  char16_t dialable[164];          // dialable number, at most 163 units
  int32_t flag_a;                  // 0 or 1
  int32_t flag_b;                  // 0 or 1
  uint32_t time_stamp;             // ticks, ms
};
NetConfig net;

// Copies NUL-terminated text into a buffer of capacity units, cut to fit.
void CopyText(char16_t* out, int32_t capacity, const char16_t* text) {
  int32_t i = 0;
  if (text)
    for (; i + 1 < capacity && text[i]; ++i) out[i] = text[i];
  out[i] = 0;
}

// Reads a string value of path under HKEY_LOCAL_MACHINE into out (capacity
// units, always NUL-terminated). True when read.
bool ReadString(const std::u16string& path, const char16_t* value, char16_t* out,
                uint32_t capacity) {
  memset(out, 0, capacity * sizeof(char16_t));
  DevKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) return false;
  uint32_t type = 0, size = (capacity - 1) * sizeof(char16_t);
  uint32_t error = RegQueryValueExW(key, value, &type, reinterpret_cast<uint8_t*>(out), &size);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) memset(out, 0, capacity * sizeof(char16_t));
  return error == ERROR_SUCCESS;
}

// Server n (0 or 1) of the NUL-separated list into out, or "0.0.0.0".
const char16_t* Server(int n, char16_t* out) {
  constexpr int32_t kSize = sizeof net.servers / sizeof(char16_t);
  int32_t start = 0;
  if (n == 1) {
    while (start < kSize && net.servers[start]) ++start;
    ++start;  // past the NUL
  }
  int32_t i = 0;
  for (; start + i < kSize && net.servers[start + i] && i < 31; ++i)
    out[i] = net.servers[start + i];
  out[i] = 0;
  if (i == 0) CopyText(out, 32, u"0.0.0.0");
  return out;
}

void DottedText(uint32_t address, char16_t* out) {
  std::u16string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    for (char c : std::to_string((address >> shift) & 0xFF)) text.push_back(char16_t(c));
    if (shift) text.push_back(u'.');
  }
  CopyText(out, 32, text.c_str());
}

}  // namespace

int32_t Port_ProbeDnsServers() {
  memset(net.servers, 0, sizeof net.servers);
  DevKey active;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active", &active) == ERROR_SUCCESS) {
    char16_t name[256];
    for (uint32_t index = 0;; ++index) {
      uint32_t size = 256;
      uint32_t error = RegEnumKeyExW(active, index, name, &size);
      if (error == ERROR_NO_MORE_ITEMS) break;
      if (error != ERROR_SUCCESS) continue;
      char16_t driver_key[256], prefix[16];
      if (!ReadString(std::u16string(u"Drivers\\Active\\") + name, u"key", driver_key, 256))
        continue;
      if (!ReadString(driver_key, u"Prefix", prefix, 16)) continue;
      if (std::u16string_view(prefix) != u"NDS") continue;
      ReadString(driver_key, u"Miniport", net.adapter, 256);
      char16_t route[256];
      if (ReadString(std::u16string(u"Comm\\") + net.adapter + u"\\Linkage", u"Route", route, 256))
        ReadString(std::u16string(u"Comm\\") + route + u"\\Parms\\Tcpip", u"DNS", net.servers, 33);
      break;
    }
    RegCloseKey(active);
  }
  return net.servers[0] ? 0 : 1;
}

const char16_t* Port_GetPrimaryDnsServer() {
  return Server(0, net.primary);
}

const char16_t* Port_GetSecondaryDnsServer() {
  return Server(1, net.secondary);
}

int32_t Port_RasEnumEntries(uint32_t* out_count) {
  memset(net.entries, 0, sizeof net.entries);
  for (EntryName& slot : net.entries) slot.size = sizeof(EntryName);
  uint32_t count = kEntrySlots;
  if (RasEnumEntries(&count) != ERROR_SUCCESS) return 0;
  if (out_count) *out_count = count < kEntrySlots ? count : kEntrySlots;
  return 1;
}

const char16_t* Port_RasEntryName(int32_t index) {
  if (index < 0 || index >= kEntrySlots) return u"";
  return net.entries[index].name;
}

uint32_t Port_RasLoadDialParams(int32_t index) {
  memset(&net.dial, 0, sizeof net.dial);
  net.dial.size = 1464;
  CopyText(net.dial.entry, 22, Port_RasEntryName(index));
  return RasGetEntryDialParams(net.dial.entry);
}

int32_t Port_RasEntryHasNoDns(const char16_t* entry_name) {
  memset(&net.entry, 0, sizeof net.entry);
  memset(&net.dial, 0, sizeof net.dial);
  net.dial.size = 1464;
  CopyText(net.dial.entry, 22, entry_name);
  RasGetEntryDialParams(net.dial.entry);  // results of both calls are not needed
  net.entry.size = 3472;
  RasGetEntryProperties(net.dial.entry);
  return net.entry.dns == 0 && net.entry.alt_dns == 0 ? 1 : 0;
}

const char16_t* Port_RasEntryPhoneNumber() {
  std::u16string number = std::u16string(net.entry.area_code) + net.entry.local_number;
  CopyText(net.phone, 140, number.c_str());
  return net.phone;
}

const char16_t* Port_RasEntryDnsText() {
  DottedText(net.entry.dns, net.dns_text);
  return net.dns_text;
}

const char16_t* Port_RasEntryAltDnsText() {
  DottedText(net.entry.alt_dns, net.alt_dns_text);
  return net.alt_dns_text;
}

uint32_t Port_RasConnectionState(uint32_t* out_state) {
  uint32_t count = 1;
  uint32_t connection = 0;  // none when the enumeration finds none
  RasEnumConnections(&count);
  uint32_t state = 0;
  uint32_t result = RasGetConnectStatus(connection, &state);
  uint32_t bit;
  if (result != ERROR_SUCCESS) {
    bit = 128;  // no connection reads as disconnected
  } else {
    switch (state) {
      case 0:
        bit = 1;
        break;
      case 1:
        bit = 8;
        break;
      case 2:
        bit = 2;
        break;
      case 3:
        bit = 4;
        break;
      case 5:
        bit = 16;
        break;
      case 14:
        bit = 32;
        break;
      case 8192:
        bit = 64;
        break;
      case 8193:
        bit = 128;
        break;
      default:
        bit = 256;
        break;
    }
  }
  if (out_state) *out_state = bit;
  return result;
}

const char16_t* Port_RasDialableNumber() {
  memset(net.dialable, 0, sizeof net.dialable);
  Port_FormatDialableNumber(&net.entry, net.dialable, 164);
  return net.dialable;
}

int32_t Port_FormatDialableNumber(const PortRasEntry* entry, char16_t* out, int32_t capacity) {
  if (!entry || !out || capacity < 1) return 0;
  uint32_t line_app = 0, lines = 0;
  if (lineInitialize(&line_app, &lines) != 0) return 0;
  // The device's telephony calls describe no line by name, so no line can be
  // the entry's device and the number cannot be translated.
  lineShutdown(line_app);
  return 0;
}

int32_t* Port_SetFlagA() {
  net.flag_a = 1;
  return &net.flag_a;
}
int32_t* Port_ClearFlagA() {
  net.flag_a = 0;
  return &net.flag_a;
}
int32_t Port_GetFlagA() {
  return net.flag_a;
}
int32_t* Port_SetFlagB() {
  net.flag_b = 1;
  return &net.flag_b;
}
int32_t* Port_ClearFlagB() {
  net.flag_b = 0;
  return &net.flag_b;
}
int32_t Port_GetFlagB() {
  return net.flag_b;
}

uint32_t Port_TakeTimeStamp() {
  net.time_stamp = GetTickCount();
  return net.time_stamp;
}
uint32_t Port_GetTimeStamp() {
  return net.time_stamp;
}

int32_t Port_RasReserved() {
  return 0;
}
