// The answers of a device without dial-up entries or telephone lines whose
// data connection is always up.
#include "device/network.h"

#include "device/internal.h"
#include "device/kernel.h"

namespace {

// The Internet destination network of the connection manager.
constexpr DevGuid kInternet = {
    0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};

}  // namespace

// Success with a count of 0 instead of an error, so a caller that loops over the entries simply
// does nothing.
uint32_t RasEnumEntries(uint32_t* entry_count) {
  if (entry_count) *entry_count = 0;
  return ERROR_SUCCESS;
}

uint32_t RasGetEntryDialParams(const char16_t*) {
  return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}
uint32_t RasGetEntryProperties(const char16_t*) {
  return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

uint32_t RasEnumConnections(uint32_t* count) {
  if (count) *count = 0;
  return ERROR_SUCCESS;
}

uint32_t RasGetConnectStatus(uint32_t, uint32_t*) {
  return ERROR_INVALID_HANDLE;
}

int32_t lineInitialize(uint32_t* line_app, uint32_t* device_count) {
  // The 1 is a constant, not an allocation: every caller gets the same value, and lineShutdown has
  // nothing to release.
  if (line_app) *line_app = 1;
  if (device_count) *device_count = 0;
  return 0;
}

int32_t lineNegotiateAPIVersion(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
  return LINEERR_BADDEVICEID;
}
int32_t lineGetDevCaps(uint32_t, uint32_t) {
  return LINEERR_BADDEVICEID;
}
int32_t lineTranslateAddress(uint32_t, uint32_t, const char16_t*) {
  return LINEERR_BADDEVICEID;
}
int32_t lineShutdown(uint32_t) {
  return 0;
}

int32_t ConnMgrMapURL(const char16_t* url, DevGuid* destination) {
  // The URL is checked for null but not parsed.
  if (!url || !destination) return E_FAIL;
  *destination = kInternet;
  return S_OK;
}

int32_t ConnMgrEstablishConnection(const DevGuid*, DevHandle* connection) {
  // The event starts signalled and is manual-reset, so a wait on the connection returns at once
  // and does not use the signal up; ConnMgrConnectionStatus can test the same handle repeatedly.
  if (!connection) return E_FAIL;
  *connection = CreateEventW(1, 1, nullptr);
  return *connection ? S_OK : E_FAIL;
}

int32_t ConnMgrEstablishConnectionSync(const DevGuid* destination, DevHandle* connection, uint32_t,
                                       uint32_t* status) {
  // The request completes without waiting, so the timeout has no use; a failed request reports
  // status 0.
  int32_t result = ConnMgrEstablishConnection(destination, connection);
  if (status) *status = result == S_OK ? CONNMGR_STATUS_CONNECTED : 0;
  return result;
}

int32_t ConnMgrConnectionStatus(DevHandle connection, uint32_t* status) {
  // A wait of 0 ms tests the handle without blocking; on failure *status keeps its old value.
  if (!status || WaitForSingleObject(connection, 0) != WAIT_OBJECT_0) return E_FAIL;
  *status = CONNMGR_STATUS_CONNECTED;
  return S_OK;
}

int32_t ConnMgrReleaseConnection(DevHandle connection, int32_t) {
  // The connection is just an event handle, so closing it is the whole release.
  return CloseHandle(connection) ? S_OK : E_FAIL;
}

int32_t ConnMgrProviderMessage(DevHandle, const DevGuid*, void*, uint32_t) {
  return E_NOTIMPL;
}
