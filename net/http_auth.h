// HTTP authentication: the challenges of 401 and 407 answers, the Basic and
// Digest (RFC 2617) Authorization values, and the credential store that
// remembers user names, passwords, realms and the directories they cover,
// per server or proxy.
//
// Does not: write anything to disk (the password-store blob is another
// module's), check Authentication-Info beyond its next nonce, or know any
// scheme besides Basic and Digest. The Digest client nonce is 16 bytes of
// the kernel's random generator. The store holds at most `host_limit`
// hosts; a new host pushes out the one used least recently.
//
// Results: 1 / a node on success, 0 / null on failure or no memory.
#pragma once

#include <cstdint>

#include "base/strings.h"

// Challenge schemes, and the builder slot each uses.
enum : int32_t { AUTH_NONE = -1, AUTH_BASIC = 0, AUTH_DIGEST = 1, AUTH_SCHEME_SLOTS = 5 };

// Whom the credentials are for (bits of a target mask: 1 << target).
enum : int32_t { AUTH_SERVER = 0, AUTH_PROXY = 1, AUTH_BOTH_TARGETS = 3 };

// Realm flags.
enum : uint32_t {
  AUTH_USABLE = 1,  // sent with requests
  AUTH_REMEMBER_USER = 2,
  AUTH_REMEMBER_PASSWORD = 4,
  AUTH_CONFIRMED = 8,  // set and cleared together with AUTH_USABLE
};

enum : int32_t { AUTH_DEFAULT_HOST_LIMIT = 5 };

struct AuthSpan {
  const char* text;
  int32_t length;
};

struct CredentialHost;
struct CredentialRealm;
struct CredentialStore;

// Credentials the host supplied for one load: kept on its job (one for the
// server, one for the proxy) until its next request hands them to the
// store, so that a store that dropped the realm meanwhile has them again.
enum : uint32_t {
  USER_CREDENTIAL_REMEMBER_USER = 2,      // the user asked to keep the user name
  USER_CREDENTIAL_REMEMBER_PASSWORD = 4,  // and the password
};
struct UserCredential {
  int32_t scheme;      // AUTH_BASIC or AUTH_DIGEST
  int32_t target;      // AUTH_SERVER or AUTH_PROXY
  StrBuf params;       // the challenge's text after its scheme word
  StrBuf realm;        // the challenge's realm value
  StrBuf user;         // or null
  StrBuf password;     // or null; wiped when freed
  StrAtom proxy_url;   // the proxy's URL (proxy target only, one reference), or null
  int32_t proxy_port;  // the proxy's port, -1 for the server
  uint32_t flags;      // USER_CREDENTIAL_*
};
// A record of copies (null when out of memory); Auth_FreeUserCredential
// frees it and what it holds (null is ignored).
UserCredential* Auth_NewUserCredential(int32_t scheme, int32_t target, const char* params,
                                       const char* realm, const char* user,
                                       const char* password, StrAtom proxy_url,
                                       int32_t proxy_port, int remember_user,
                                       int remember_password);
void Auth_FreeUserCredential(UserCredential* record);

struct CredentialPath {
  CredentialPath* next;
  int32_t scheme;    // AUTH_BASIC, AUTH_DIGEST; AUTH_NONE unset
  StrBuf directory;  // the URL path up to its last "/"; empty without a path
};

struct CredentialRealm {
  CredentialRealm* next;  // the older realms of the host
  CredentialHost* host;   // owner
  uint32_t flags;         // AUTH_USABLE ...
  StrBuf user;
  StrBuf password;
  StrBuf realm;         // the challenge's realm value
  StrBuf params;        // the last challenge's text after its scheme word
  StrBuf next_nonce;    // from Authentication-Info "nextnonce="; null when none
  int32_t nonce_count;  // 1 for a new realm and after a next nonce
  CredentialPath* paths;
};

struct CredentialHost {
  CredentialHost* next;     // less recently used hosts
  StrAtom host;             // one reference held
  int32_t port;             // 0-65535
  int32_t target;           // AUTH_SERVER or AUTH_PROXY
  CredentialRealm* realms;  // most recently created first
};

// Builds the header value of one scheme.
using AuthBuilderFn = StrBuf (*)(CredentialStore* store, CredentialRealm* realm, const char* method,
                                 const char* url, int32_t url_length, const uint8_t* body_digest);
// Writes the client nonce text (NUL-terminated, at most 64 bytes with the
// NUL); 1, or 0 when no nonce can be made.
using AuthNonceFn = int (*)(char* out);

struct CredentialStore {
  CredentialHost* hosts;  // most recently used first
  int32_t host_limit;     // 5
  int32_t host_count;
  AuthBuilderFn schemes[AUTH_SCHEME_SLOTS];  // 0 Basic, 1 Digest, 2-4 empty
  AuthNonceFn make_cnonce;                   // Auth_MakeClientNonce; tests replace it
};

int Auth_InitStore(CredentialStore* store, int32_t host_limit);
void Auth_TermStore(CredentialStore* store);

// AUTH_BASIC or AUTH_DIGEST with the parameter text; AUTH_NONE otherwise.
int32_t Auth_ParseChallenge(const char* value, int32_t length, AuthSpan* params);
// Looks up a parameter by its name with "=" ("realm="): 1 and the value
// (without quotes), or 0.
int Auth_GetParam(AuthSpan params, const char* name, AuthSpan* value);

CredentialRealm* Auth_AddCredentials(CredentialStore* store, int32_t target, int32_t scheme,
                                     const char* host, int32_t host_length, int32_t port,
                                     const char* user, const char* password, const char* directory,
                                     int32_t directory_length, const char* realm,
                                     const char* params, int remember_user, int remember_password);
// The first usable realm of the host covering the directory, with its path
// node; the host becomes the most recently used.
CredentialRealm* Auth_FindForRequest(CredentialStore* store, int32_t target, const char* host,
                                     int32_t host_length, int32_t port, const char* directory,
                                     int32_t directory_length, CredentialPath** out_path);
CredentialRealm* Auth_FindRealmByName(CredentialStore* store, int32_t target, const char* host,
                                      int32_t host_length, int32_t port, const char* realm);
// Copies (new buffers the caller frees) of the stored user and password.
int Auth_GetSavedLogin(CredentialStore* store, int32_t target, const char* host,
                       int32_t host_length, int32_t port, const char* realm, StrBuf* user,
                       StrBuf* password, int* remember_user, int* remember_password);
// The same copies out of a realm already found (0 without one or without a
// stored user and password).
int Auth_CopyLogin(const CredentialRealm* realm, StrBuf* user, StrBuf* password,
                   int* remember_user, int* remember_password);
int Auth_GetRealmConfirmed(CredentialStore* store, int32_t target, const char* host,
                           int32_t host_length, int32_t port, const char* realm);
void Auth_ForgetRealm(CredentialStore* store, CredentialRealm* realm);
int Auth_TakeNextNonce(CredentialStore* store, CredentialRealm* realm, const char* info,
                       int32_t length);
// The Authorization (or Proxy-Authorization) value, a new buffer; url is
// the request's URL, whose path and query make the Digest uri.
StrBuf Auth_BuildAuthorization(CredentialStore* store, CredentialRealm* realm,
                               const CredentialPath* path, const char* method, const char* url,
                               int32_t url_length, const uint8_t* body_digest);
// Removes the hosts that match (host null: any; port -1: any) whose target
// bit is in the mask.
void Auth_RemoveHosts(CredentialStore* store, const char* host, int32_t host_length, int32_t port,
                      int32_t target_mask);

// The stored-log-in nodes as the password-store blob restores them. A new
// host node goes in front (the least recently used host beyond the limit
// is dropped); a new realm goes in front of its host's realms with the
// given flags (only the remember and confirmed bits are kept), no
// challenge and no paths. Null when memory runs out (nothing added).
CredentialHost* Auth_AddStoredHost(CredentialStore* store, int32_t target, const char* host,
                                   int32_t host_length, int32_t port);
CredentialRealm* Auth_AddStoredRealm(CredentialHost* host, uint32_t flags, const char* user,
                                     int32_t user_length, const char* password,
                                     int32_t password_length, const char* realm,
                                     int32_t realm_length);

StrBuf Auth_BuildBasic(CredentialStore* store, CredentialRealm* realm, const char* method,
                       const char* url, int32_t url_length, const uint8_t* body_digest);
StrBuf Auth_BuildDigest(CredentialStore* store, CredentialRealm* realm, const char* method,
                        const char* url, int32_t url_length, const uint8_t* body_digest);
// 32 lowercase hex digits of 16 random bytes from the kernel.
int Auth_MakeClientNonce(char* out);
