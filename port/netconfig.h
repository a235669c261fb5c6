// Network configuration of the device: the DNS servers of the active
// network adapter, dial-up (phone-book) entries and the dial-up connection
// state, the dialable form of an entry's number, two process-wide flags and
// a time stamp. Nothing else in the system calls these.
//
// Does not: dial, change any setting, or lock (the results live in
// process-wide buffers, zero-filled before each fill, and the pointers
// handed out point into them; all calls come from the user-interface
// thread).
//
// The device stand-in has no dial-up entries and no telephone lines, so the
// dial-up and telephony services answer what the platform answers then:
// no entries, no connection, no dialable number. The adapter probe reads
// the device registry as the handset lays it out.
#pragma once

#include <cstdint>

// A dial-up entry's properties, as far as these services read them.
struct PortRasEntry {
  uint32_t size;               // record size word, 3472 as the platform asks
  uint32_t country_code;       // telephone country code
  char16_t area_code[11];      // NUL-terminated
  char16_t local_number[129];  // NUL-terminated
  char16_t device_name[33];    // the telephony line's name, NUL-terminated
  uint32_t dns;                // DNS server, most significant byte first in the text
  uint32_t alt_dns;            // alternate DNS server, the same
};

// Finds the active adapter whose driver prefix is "NDS" and reads its DNS
// server list: 0 when a list was found, 1 when it is empty.
int32_t Port_ProbeDnsServers();
// The first / second server of the list, or "0.0.0.0".
const char16_t* Port_GetPrimaryDnsServer();
const char16_t* Port_GetSecondaryDnsServer();

// Reads the phone book's entry names: 1 with the count, 0 on failure.
int32_t Port_RasEnumEntries(uint32_t* out_count);
// Entry index's name from the last enumeration ("" past the 64 slots).
const char16_t* Port_RasEntryName(int32_t index);
// Loads entry index's dial parameters: the platform's result, 0 done.
uint32_t Port_RasLoadDialParams(int32_t index);
// Reads the named entry's properties; 1 when both its DNS addresses are 0.
int32_t Port_RasEntryHasNoDns(const char16_t* entry_name);
// Of the entry last read: area code and local number joined; the DNS and
// alternate DNS addresses as dotted decimal text.
const char16_t* Port_RasEntryPhoneNumber();
const char16_t* Port_RasEntryDnsText();
const char16_t* Port_RasEntryAltDnsText();
// The dial-up connection's state as one bit in *out_state (1 open port,
// 8 port opened, 2 connect device, 4 device connected, 16 authenticate,
// 32 authenticated, 64 connected, 128 disconnected, 256 any other state;
// 128 when there is no connection). Answers the status call's result.
uint32_t Port_RasConnectionState(uint32_t* out_state);
// The dialable form of the entry last read, "" when it cannot be made.
const char16_t* Port_RasDialableNumber();
// The dialable form of entry's number into out (capacity units with the
// NUL): 1 done, 0 failed.
int32_t Port_FormatDialableNumber(const PortRasEntry* entry, char16_t* out, int32_t capacity);

// Two process-wide flags (0 or 1): set and clear answer the flag's address.
int32_t* Port_SetFlagA();
int32_t* Port_ClearFlagA();
int32_t Port_GetFlagA();
int32_t* Port_SetFlagB();
int32_t* Port_ClearFlagB();
int32_t Port_GetFlagB();
// Stores and answers the system tick count; the getter answers what was
// stored.
uint32_t Port_TakeTimeStamp();
uint32_t Port_GetTimeStamp();

int32_t Port_RasReserved();  // 0
