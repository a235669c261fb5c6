// Dial-up, telephony and connection-manager calls of the device.
//
// Does not: dial, know phone books or telephone lines, or look at the host's
// network. The emulated device has no dial-up entries and no telephone
// lines, and its data connection is always up: the host's network.
//
// Dial-up: enumerating entries succeeds with none; asking for an entry
// answers ERROR_CANNOT_FIND_PHONEBOOK_ENTRY; there is no dial-up connection.
// Telephony: initialising succeeds with no line devices; every call on a
// line fails with LINEERR_BADDEVICEID.
// Connection manager: every destination maps to the Internet network, every
// connection request succeeds at once and reports "connected"; no proxy is
// configured.
#pragma once

#include <cstdint>

#include "device/device.h"

// ---- Dial-up ----

uint32_t RasEnumEntries(uint32_t* entry_count);
uint32_t RasGetEntryDialParams(const char16_t* entry_name);
uint32_t RasGetEntryProperties(const char16_t* entry_name);
// Copies no connections; *count receives 0. ERROR_SUCCESS.
uint32_t RasEnumConnections(uint32_t* count);
// No connection exists: ERROR_INVALID_HANDLE.
uint32_t RasGetConnectStatus(uint32_t connection, uint32_t* state);

// ---- Telephony ----

constexpr int32_t LINEERR_BADDEVICEID = int32_t(0x80000006u);
// Answers 0 with *line_app set and *device_count 0.
int32_t lineInitialize(uint32_t* line_app, uint32_t* device_count);
int32_t lineNegotiateAPIVersion(uint32_t line_app, uint32_t device_id, uint32_t low_version,
                                uint32_t high_version, uint32_t* version);
int32_t lineGetDevCaps(uint32_t line_app, uint32_t device_id);
int32_t lineTranslateAddress(uint32_t line_app, uint32_t device_id, const char16_t* address);
int32_t lineShutdown(uint32_t line_app);

// ---- Connection manager ----

constexpr int32_t S_OK = 0;
constexpr int32_t E_FAIL = int32_t(0x80004005u);
constexpr int32_t E_NOTIMPL = int32_t(0x80004001u);
constexpr uint32_t CONNMGR_STATUS_CONNECTED = 0x10;

struct DevGuid {
  uint32_t data1;    // first group
  uint16_t data2;    // second group
  uint16_t data3;    // third group
  uint8_t data4[8];  // last eight bytes
};

// The destination network of every URL: the Internet.
int32_t ConnMgrMapURL(const char16_t* url, DevGuid* destination);
// A request answers a waitable handle (a signalled event) for the
// connection; release it with ConnMgrReleaseConnection.
int32_t ConnMgrEstablishConnection(const DevGuid* destination, DevHandle* connection);
int32_t ConnMgrEstablishConnectionSync(const DevGuid* destination, DevHandle* connection,
                                       uint32_t timeout, uint32_t* status);
int32_t ConnMgrConnectionStatus(DevHandle connection, uint32_t* status);
int32_t ConnMgrReleaseConnection(DevHandle connection, int32_t cache);
// Provider messages (the proxy query among them) are not served: E_NOTIMPL.
int32_t ConnMgrProviderMessage(DevHandle connection, const DevGuid* provider, void* data,
                               uint32_t size);
