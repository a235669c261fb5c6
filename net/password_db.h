// The password-store blob: the remembered part of the credential store
// (for every host, the realms whose user name or password the user asked
// to keep) as bytes the host keeps between runs, and back.
//
// Blob, 32-bit little-endian words: "QZ30PWDB", a caller header length
// (0) and header, host records, a 0 word. Host record: name length (> 0),
// name, port, target (0 server, 1 proxy), realm records, a 0 word. Realm
// record: flags (1 | 2 user kept | 4 password kept | 8 confirmed), realm
// length, the encoded user name length (flag 2), the encoded password
// length (flag 4), the realm, the user name and the password in Base64,
// a 0 word. Hosts go least recently used first and realms oldest first,
// so that reading them back (each node put in front) restores the order.
//
// Does not: keep paths, challenges, nonces or the usable flag (a restored
// log-in only pre-fills the prompt until the user confirms it), or
// encipher (the host does).
#pragma once

#include <cstdint>

#include "net/http_auth.h"

enum : int32_t {
  AUTH_DB_OK = 0,
  AUTH_DB_MALFORMED = -1,
  AUTH_DB_NO_MEMORY = -6,
  AUTH_DB_HEADER = -8,  // a caller header that cannot be verified
};

inline constexpr char kAuthDbMagic[] = "QZ30PWDB";  // the first 8 bytes

// Buffer null: the bytes the blob needs. Else writes the blob and answers
// its length; records that do not fit a smaller buffer are left out and
// the blob is closed with the end words that still fit.
int32_t Auth_SavePasswordDb(CredentialStore* store, uint8_t* buffer, int32_t size);
// Replaces the store's hosts by those of the blob. A malformed blob stops
// with AUTH_DB_MALFORMED; the hosts read before the fault stay (the old
// ones are gone). Fewer than 12 bytes or a wrong magic change nothing.
int32_t Auth_LoadPasswordDb(CredentialStore* store, const uint8_t* bytes, int32_t length);
