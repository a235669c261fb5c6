// Challenges, Basic and Digest values, and the credential store's tree.
#include "net/http_auth.h"

#include <cstring>

#include "base/mem.h"
#include "crypto/digest.h"
#include "crypto/random.h"
#include "net/http_codec.h"
#include "net/http_headers.h"
#include "net/url.h"

namespace {

enum : int32_t {
  kMd5Bytes = 16,
  kHexDigest = 32,
  kNonceRandomBytes = 16,
  // The cnonce buffer in Auth_BuildDigest has this size, so it must not drop below the 64 bytes
  // that an AuthNonceFn may write. Auth_MakeClientNonce itself fills 33 of them.
  kNonceTextMax = 64,
  kMaxPort = 65535,
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Folds ASCII letters only and ignores the locale, so scheme and parameter names compare the same
// everywhere.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Compares just the first strlen(word) characters. Text that goes on after the word still matches,
// so a caller that needs equality checks the length as well, as ListHas does.
bool StartsNoCase(const char* text, int32_t length, const char* word) {
  int32_t n = int32_t(std::strlen(word));
  if (length < n) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (Lower(text[i]) != Lower(word[i])) return false;
  }
  return true;
}

// Narrows the range without copying: the span points into the caller's text and lives no longer
// than it. All-blank or empty input gives length 0.
AuthSpan Trim(const char* begin, const char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  return {begin, int32_t(end - begin)};
}

// A StrBuf is a handle whose first dereference yields the characters. Null reads as "" here and as
// 0 in Length, so the two together always make a valid span.
const char* Text(StrBuf buf) {
  return buf ? static_cast<const char*>(*buf) : "";
}

int32_t Length(StrBuf buf) {
  return buf ? Str_BufLength(buf) : 0;
}

// Secrets are wiped before their memory goes back to the heap.
void FreeSecret(StrBuf buf) {
  // Null is accepted because cleanup after a failed allocation passes whichever copies were not
  // made.
  if (!buf) return;
  std::memset(*buf, 0, size_t(Str_BufLength(buf)));
  Mem_FreeBuffer(buf);
}

void FreePaths(CredentialRealm* realm) {
  // The head is advanced before the node is freed, so the list never points at freed memory and
  // ends up null. Auth_ForgetRealm relies on that, since it keeps the realm in use afterwards.
  while (CredentialPath* p = realm->paths) {
    realm->paths = p->next;
    Mem_FreeBuffer(p->directory);
    Mem_Free(p);
  }
}

// Does not unlink the realm from its host. The caller detaches it first, or the host's list would
// keep a dangling node.
void FreeRealm(CredentialRealm* realm) {
  FreePaths(realm);
  FreeSecret(realm->user);
  FreeSecret(realm->password);
  Mem_FreeBuffer(realm->realm);
  Mem_FreeBuffer(realm->params);
  Mem_FreeBuffer(realm->next_nonce);
  Mem_Free(realm);
}

// Frees the realms along with the host but touches neither the store's list nor host_count. Unlink
// first, with UnlinkHost or by hand as Auth_RemoveHosts does.
void FreeHost(CredentialHost* host) {
  while (CredentialRealm* r = host->realms) {
    host->realms = r->next;
    FreeRealm(r);
  }
  Str_AtomRelease(host->host);
  Mem_Free(host);
}

void UnlinkHost(CredentialStore* store, CredentialHost* host) {
  // Walks the links instead of the nodes, so removing the first host rewrites store->hosts without
  // a special case.
  for (CredentialHost** link = &store->hosts; *link; link = &(*link)->next) {
    if (*link == host) {
      *link = host->next;
      store->host_count--;
      return;
    }
  }
}

// The list order is the record of use: the head is the latest host and the tail is the next to be
// dropped. UnlinkHost lowers the count and the last line raises it again, so the host must already
// be in the list for the count to stay right.
void MoveToFront(CredentialStore* store, CredentialHost* host) {
  UnlinkHost(store, host);
  host->next = store->hosts;
  store->hosts = host;
  store->host_count++;
}

CredentialHost* FindHost(CredentialStore* store, int32_t target, const char* host, int32_t length,
                         int32_t port) {
  for (CredentialHost* h = store->hosts; h; h = h->next) {
    // The target is part of the key, so a machine that is both server and proxy on one port has
    // two separate nodes. The name compares without regard to case.
    if (h->target == target && h->port == port && Str_AtomEqualsSpanNoCase(h->host, host, length)) {
      return h;
    }
  }
  return nullptr;
}

// Ignores the flags, so it also finds realms that Auth_ForgetRealm has switched off. A null host
// is allowed, which lets callers pass FindHost's result straight in.
CredentialRealm* FindRealm(CredentialHost* host, const char* realm) {
  if (!host || !realm) return nullptr;
  for (CredentialRealm* r = host->realms; r; r = r->next) {
    if (Str_BufEqualsCStr(r->realm, realm)) return r;
  }
  return nullptr;
}

// 0 or 2 from the path relation: the stored directory covers the other.
bool Covers(StrBuf stored, const char* directory, int32_t length) {
  int relation = Http_ComparePaths(directory, length, Text(stored), Length(stored));
  return relation == 0 || relation == 2;
}

// Writes 2 * n digits and a NUL, high half first: the byte 0xa7 becomes "a7". The output needs 2 *
// n + 1 bytes.
void Hex(const uint8_t* bytes, int32_t n, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (int32_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * n] = '\0';
}

// MD5 over pieces joined by ":".
struct Md5 {
  Md5State state;
  bool first = true;
  Md5() { Crypt_Md5Init(&state); }
  Md5& Add(const void* bytes, int32_t n) {
    // The separator goes before each piece but the first. An empty piece still adds its colon:
    // "u", "" and "p" hash as "u::p".
    if (!first) Crypt_Md5Update(&state, reinterpret_cast<const uint8_t*>(":"), 1);
    first = false;
    Crypt_Md5Update(&state, static_cast<const uint8_t*>(bytes), uint32_t(n));
    return *this;
  }
  Md5& Add(const char* text) { return Add(text, int32_t(std::strlen(text))); }
  Md5& Add(AuthSpan s) { return Add(s.text, s.length); }
  // Finishes the hash state, so one Md5 object gives one result: call either Raw or HexOut, once,
  // after the last Add.
  void Raw(uint8_t out[kMd5Bytes]) { Crypt_Md5Final(&state, out); }
  void HexOut(char out[kHexDigest + 1]) {
    uint8_t raw[kMd5Bytes];
    Raw(raw);
    Hex(raw, kMd5Bytes, out);
  }
};

// Whether a qop list holds the token.
bool ListHas(AuthSpan list, const char* token) {
  int32_t n = int32_t(std::strlen(token));
  const char* p = list.text;
  const char* end = p + list.length;
  while (p < end) {
    const char* item_end = p;
    while (item_end < end && *item_end != ',') ++item_end;
    AuthSpan item = Trim(p, item_end);
    // The lengths must be equal because "auth" is also the start of "auth-int". Without that test,
    // a list holding only "auth-int" would seem to offer "auth".
    if (item.length == n && StartsNoCase(item.text, item.length, token)) return true;
    p = item_end + 1;
  }
  return false;
}

// Builds a header value piece by piece with one sticky result: after the first failed append, ok
// stays false and later Puts do nothing. Callers therefore check only what Finish returns.
struct Appender {
  StrBuf buf;
  StrBuilder b;
  bool ok;
  explicit Appender(const char* start) : buf(Str_BufFromCStr("")), b{}, ok(buf != nullptr) {
    if (ok) Str_BuilderBegin(buf, &b);
    Put(start);
  }
  void Put(const char* text) { ok = ok && Str_BuilderAppendCStr(buf, &b, text); }
  void Put(const char* text, int32_t n) { ok = ok && Str_BuilderAppendBytes(buf, &b, text, n); }
  void Put(AuthSpan s) { Put(s.text, s.length); }
  // name="value" or name=value, after ", " unless it is the first.
  void Directive(const char* name, AuthSpan value, bool quoted, bool first = false) {
    if (!first) Put(", ");
    Put(name);
    Put("=");
    if (quoted) Put("\"");
    Put(value);
    if (quoted) Put("\"");
  }
  // Closes the builder even after a failure, then hands the buffer to the caller or frees it and
  // returns null. There is no destructor, so each Appender has to reach Finish or its buffer
  // leaks.
  StrBuf Finish() {
    if (buf) Str_BuilderEnd(buf, &b);
    if (!ok) {
      Mem_FreeBuffer(buf);
      return nullptr;
    }
    return buf;
  }
};

// Borrows the buffer's text. The span goes stale once the buffer is changed or freed.
AuthSpan SpanOf(StrBuf buf) {
  return {Text(buf), Length(buf)};
}

}  // namespace

int Auth_MakeClientNonce(char* out) {
  uint8_t bytes[kNonceRandomBytes];
  // Without random bytes there is no nonce at all, and Auth_BuildDigest then gives up instead of
  // sending a predictable one.
  if (!Crypt_SecureRandom(bytes, sizeof bytes)) return 0;
  Hex(bytes, kNonceRandomBytes, out);
  return 1;
}

int Auth_InitStore(CredentialStore* store, int32_t host_limit) {
  // Zeroing leaves the scheme slots above Digest null, which Auth_BuildAuthorization reads as a
  // scheme it cannot build. It does not free old contents, so a store in use goes through
  // Auth_TermStore first.
  std::memset(store, 0, sizeof *store);
  store->host_limit = host_limit > 0 ? host_limit : AUTH_DEFAULT_HOST_LIMIT;
  store->schemes[AUTH_BASIC] = Auth_BuildBasic;
  store->schemes[AUTH_DIGEST] = Auth_BuildDigest;
  store->make_cnonce = Auth_MakeClientNonce;
  return 1;
}

void Auth_TermStore(CredentialStore* store) {
  // A null host, port -1 and the mask of both targets match every node, so this empties the store.
  // The store's limit and function pointers stay set.
  Auth_RemoveHosts(store, nullptr, 0, -1, AUTH_BOTH_TARGETS);
}

int32_t Auth_ParseChallenge(const char* value, int32_t length, AuthSpan* params) {
  // A null value counts as empty text whatever length says, and gives AUTH_NONE.
  AuthSpan v = Trim(value, value + (value ? length : 0));
  int32_t scheme = AUTH_NONE;
  int32_t word = 0;
  if (StartsNoCase(v.text, v.length, "Basic")) {
    scheme = AUTH_BASIC;
    word = 5;
  } else if (StartsNoCase(v.text, v.length, "Digest")) {
    scheme = AUTH_DIGEST;
    word = 6;
  }
  // For the value Basic realm="x", the five letters of the scheme are passed over and the
  // parameter text is realm="x". The span points into value, so it must be copied to outlive the
  // header.
  if (params)
    *params = scheme == AUTH_NONE ? AuthSpan{v.text, 0} : Trim(v.text + word, v.text + v.length);
  return scheme;
}

// Tests the name only at the start of each parameter, so "nonce=" is not found inside "cnonce=" or
// "nextnonce=". The value points into params. When nothing matches, it is set to an empty span,
// never left unset.
int Auth_GetParam(AuthSpan params, const char* name, AuthSpan* value) {
  const char* p = params.text;
  const char* end = p + params.length;
  int32_t n = int32_t(std::strlen(name));
  while (p < end) {
    while (p < end && (IsBlank(*p) || *p == ',')) ++p;
    if (p >= end) break;
    if (StartsNoCase(p, int32_t(end - p), name)) {
      const char* v = p + n;
      while (v < end && IsBlank(*v)) ++v;
      if (v < end && *v == '"') {
        // An escaped character is passed over as a pair so that \" does not end the value. The
        // backslashes stay in the result, because the span is a piece of the original text.
        const char* q = ++v;
        while (q < end && *q != '"') q += (*q == '\\' && q + 1 < end) ? 2 : 1;
        if (q > end) q = end;
        *value = {v, int32_t(q - v)};
      } else {
        const char* q = v;
        while (q < end && *q != ',') ++q;
        *value = Trim(v, q);
      }
      return 1;
    }
    // Skip to the next comma outside quotes.
    bool quoted = false;
    // Quoted commas belong to the value. In realm="a, nonce=b", nonce="c", a search for "nonce="
    // has to pass over the first one and return c.
    while (p < end && (quoted || *p != ',')) {
      if (*p == '\\') {
        // Stepping over the pair keeps an escaped quote from flipping the quoted state.
        p += 2;
        continue;
      }
      if (*p == '"') quoted = !quoted;
      ++p;
    }
  }
  *value = {end, 0};
  return 0;
}

// Stores a login for a host, a realm and a directory, creating whichever nodes do not exist yet.
// It makes the realm usable, so that Auth_FindForRequest can return it for later requests below
// that directory.
CredentialRealm* Auth_AddCredentials(CredentialStore* store, int32_t target, int32_t scheme,
                                     const char* host, int32_t host_length, int32_t port,
                                     const char* user, const char* password, const char* directory,
                                     int32_t directory_length, const char* realm,
                                     const char* params, int remember_user, int remember_password) {
  // Stored ports are never negative, which leaves -1 free as the "any port" value of
  // Auth_RemoveHosts.
  if (!host || host_length <= 0 || port < 0 || port > kMaxPort || !realm) return nullptr;
  if (!directory) directory_length = 0;
  CredentialHost* h = FindHost(store, target, host, host_length, port);
  bool new_host = h == nullptr;
  CredentialRealm* r = FindRealm(h, realm);
  bool new_realm = r == nullptr;
  // A known realm may be refreshed without a login, keeping the stored one. A new realm has none
  // to fall back on, and it is refused here before the store has been changed.
  if (new_realm && (!user || !password)) return nullptr;
  if (new_host) {
    // Room is made before the new node is linked. With a limit of 5 and 5 hosts, the last one
    // goes, leaving 4, and the new host makes 5 again.
    while (store->hosts && store->host_count >= store->host_limit) {
      CredentialHost* last = store->hosts;
      while (last->next) last = last->next;
      UnlinkHost(store, last);
      FreeHost(last);
    }
    h = static_cast<CredentialHost*>(Mem_AllocZeroed(sizeof(CredentialHost)));
    if (!h) return nullptr;
    h->host = Str_AtomFromBytes(host, host_length);
    if (!h->host) {
      Mem_Free(h);
      return nullptr;
    }
    h->port = port;
    h->target = target;
    h->next = store->hosts;
    store->hosts = h;
    store->host_count++;
  } else {
    MoveToFront(store, h);
  }
  // Takes out only the nodes this call created. The new realm is still the head of h->realms, so
  // resetting the head unlinks it. That comes before FreeHost, which would otherwise free the same
  // realm a second time.
  auto undo = [&]() -> CredentialRealm* {
    if (new_realm && r) {
      h->realms = r->next;
      FreeRealm(r);
    }
    if (new_host) {
      UnlinkHost(store, h);
      FreeHost(h);
    }
    return nullptr;
  };
  uint32_t remember = (remember_user ? uint32_t(AUTH_REMEMBER_USER) : 0u) |
                      (remember_password ? uint32_t(AUTH_REMEMBER_PASSWORD) : 0u);
  if (new_realm) {
    r = static_cast<CredentialRealm*>(Mem_AllocZeroed(sizeof(CredentialRealm)));
    // The lambda sees r by reference, so with r null it skips the realm and removes just a new
    // host.
    if (!r) return undo();
    r->host = h;
    r->next = h->realms;
    h->realms = r;
    r->user = Str_BufFromCStr(user);
    r->password = Str_BufFromCStr(password);
    r->realm = Str_BufFromCStr(realm);
    r->params = Str_BufFromCStr(params ? params : "");
    r->nonce_count = 1;
    if (!r->user || !r->password || !r->realm || !r->params) return undo();
    r->flags = remember;
  } else {
    if (user && password) {
      // Both copies exist before the old pair is freed. If one fails, the stored login stays
      // whole, and the arguments may even point into the old text.
      StrBuf u = Str_BufFromCStr(user), p = Str_BufFromCStr(password);
      if (!u || !p) {
        FreeSecret(u);
        FreeSecret(p);
        return undo();
      }
      FreeSecret(r->user);
      FreeSecret(r->password);
      r->user = u;
      r->password = p;
      // The remember bits belong to the login, so they change only when a new user and password
      // arrive. The other flags are kept.
      r->flags = (r->flags & ~uint32_t(AUTH_REMEMBER_USER | AUTH_REMEMBER_PASSWORD)) | remember;
    }
    if (params) {
      StrBuf p = Str_BufFromCStr(params);
      if (!p) return undo();
      Mem_FreeBuffer(r->params);
      r->params = p;
    }
  }
  r->flags |= AUTH_USABLE | AUTH_CONFIRMED;
  for (CredentialPath* p = r->paths; p; p = p->next) {
    // A directory under a stored one needs no node of its own: with "/docs/" present, "/docs/api/"
    // adds nothing.
    if (Covers(p->directory, directory, directory_length)) return r;
  }
  auto* path = static_cast<CredentialPath*>(Mem_AllocZeroed(sizeof(CredentialPath)));
  StrBuf dir = path ? Str_BufFromBytes(directory, directory_length) : nullptr;
  if (!dir) {
    Mem_Free(path);
    return undo();
  }
  for (CredentialPath** link = &r->paths; *link;) {
    CredentialPath* old = *link;
    int relation = Http_ComparePaths(Text(old->directory), Length(old->directory), directory,
                                     directory_length);
    // The reverse case: adding "/docs/" makes an older "/docs/api/" node of the same scheme
    // redundant, so it is dropped. The link is not advanced after a removal, because it already
    // leads to the next node.
    if (old->scheme == scheme && (relation == 0 || relation == 2)) {
      *link = old->next;
      Mem_FreeBuffer(old->directory);
      Mem_Free(old);
      continue;
    }
    link = &old->next;
  }
  path->scheme = scheme;
  path->directory = dir;
  path->next = r->paths;
  r->paths = path;
  return r;
}

// Returns the first match in list order, newest realm and newest path first, not the deepest
// directory. The returned nodes belong to the store and last until the realm is forgotten or its
// host is removed.
CredentialRealm* Auth_FindForRequest(CredentialStore* store, int32_t target, const char* host,
                                     int32_t host_length, int32_t port, const char* directory,
                                     int32_t directory_length, CredentialPath** out_path) {
  CredentialHost* h = FindHost(store, target, host, host_length, port);
  if (!h) return nullptr;
  // Using a host counts as recent use even if none of its realms covers the directory.
  MoveToFront(store, h);
  for (CredentialRealm* r = h->realms; r; r = r->next) {
    // Skips realms that were forgotten, and restored ones that Auth_AddCredentials has not yet
    // made usable.
    if (!(r->flags & AUTH_USABLE)) continue;
    for (CredentialPath* p = r->paths; p; p = p->next) {
      if (Covers(p->directory, directory, directory_length)) {
        if (out_path) *out_path = p;
        return r;
      }
    }
  }
  return nullptr;
}

CredentialRealm* Auth_FindRealmByName(CredentialStore* store, int32_t target, const char* host,
                                      int32_t host_length, int32_t port, const char* realm) {
  CredentialHost* h = FindHost(store, target, host, host_length, port);
  for (CredentialRealm* r = h ? h->realms : nullptr; r; r = r->next) {
    if ((r->flags & AUTH_USABLE) && Str_BufEqualsCStr(r->realm, realm)) return r;
  }
  return nullptr;
}

UserCredential* Auth_NewUserCredential(int32_t scheme, int32_t target, const char* params,
                                       const char* realm, const char* user,
                                       const char* password, StrAtom proxy_url,
                                       int32_t proxy_port, int remember_user,
                                       int remember_password) {
  // The zeroed record lets Auth_FreeUserCredential clean up at any stage, since whatever was not
  // filled in is null.
  auto* r = static_cast<UserCredential*>(Mem_AllocZeroed(sizeof(UserCredential)));
  if (!r) return nullptr;
  r->scheme = scheme;
  r->target = target;
  r->proxy_port = proxy_port;
  r->params = Str_BufFromCStr(params ? params : "");
  r->realm = Str_BufFromCStr(realm ? realm : "");
  if (user) r->user = Str_BufFromCStr(user);
  if (password) r->password = Str_BufFromCStr(password);
  if (proxy_url) r->proxy_url = Str_AtomAddRef(proxy_url);
  if (user && remember_user) r->flags |= USER_CREDENTIAL_REMEMBER_USER;
  if (password && remember_password) r->flags |= USER_CREDENTIAL_REMEMBER_PASSWORD;
  // A missing user or password is legal and stays null. A null field counts as a failure only when
  // text was given for it.
  if (!r->params || !r->realm || (user && !r->user) || (password && !r->password)) {
    Auth_FreeUserCredential(r);
    return nullptr;
  }
  return r;
}

void Auth_FreeUserCredential(UserCredential* r) {
  if (!r) return;
  if (r->params) Mem_FreeBuffer(r->params);
  if (r->realm) Mem_FreeBuffer(r->realm);
  FreeSecret(r->user);
  FreeSecret(r->password);
  if (r->proxy_url) Str_AtomRelease(r->proxy_url);
  Mem_Free(r);
}

// Looks through FindRealm, so a login is still found after Auth_ForgetRealm, for example to fill
// in a prompt.
int Auth_GetSavedLogin(CredentialStore* store, int32_t target, const char* host,
                       int32_t host_length, int32_t port, const char* realm, StrBuf* user,
                       StrBuf* password, int* remember_user, int* remember_password) {
  return Auth_CopyLogin(FindRealm(FindHost(store, target, host, host_length, port), realm), user,
                        password, remember_user, remember_password);
}

int Auth_CopyLogin(const CredentialRealm* r, StrBuf* user, StrBuf* password, int* remember_user,
                   int* remember_password) {
  if (!r || !r->user || !r->password) return 0;
  *user = Str_BufDuplicate(r->user);
  *password = Str_BufDuplicate(r->password);
  // The caller gets both copies or neither: if one fails, the other is wiped and freed and both
  // outputs become null.
  if (!*user || !*password) {
    FreeSecret(*user);
    FreeSecret(*password);
    *user = *password = nullptr;
    return 0;
  }
  if (remember_user) *remember_user = (r->flags & AUTH_REMEMBER_USER) != 0;
  if (remember_password) *remember_password = (r->flags & AUTH_REMEMBER_PASSWORD) != 0;
  return 1;
}

int Auth_GetRealmConfirmed(CredentialStore* store, int32_t target, const char* host,
                           int32_t host_length, int32_t port, const char* realm) {
  CredentialRealm* r = FindRealm(FindHost(store, target, host, host_length, port), realm);
  // Yields the flag bit itself, 8 or 0, so test it for non-zero and do not compare it with 1.
  return r ? int(r->flags & AUTH_CONFIRMED) : 0;
}

// Stops the realm from being sent but keeps its user, password and remember bits. The path nodes
// are freed, so pointers obtained through out_path become stale.
void Auth_ForgetRealm(CredentialStore*, CredentialRealm* realm) {
  if (!realm) return;
  realm->flags &= ~uint32_t(AUTH_USABLE | AUTH_CONFIRMED);
  FreePaths(realm);
}

int Auth_TakeNextNonce(CredentialStore*, CredentialRealm* realm, const char* info, int32_t length) {
  AuthSpan value;
  // Having nothing to take counts as success. Only a failed copy returns 0, and then the previous
  // nonce and its count stay as they were.
  if (!realm || !info || !Auth_GetParam({info, length}, "nextnonce=", &value)) return 1;
  StrBuf nonce = Str_BufFromBytes(value.text, value.length);
  if (!nonce) return 0;
  Mem_FreeBuffer(realm->next_nonce);
  realm->next_nonce = nonce;
  // The count belongs to one nonce, so a new nonce starts again at 1.
  realm->nonce_count = 1;
  return 1;
}

StrBuf Auth_BuildAuthorization(CredentialStore* store, CredentialRealm* realm,
                               const CredentialPath* path, const char* method, const char* url,
                               int32_t url_length, const uint8_t* body_digest) {
  // The range check keeps AUTH_NONE (-1) from indexing before the table. A slot without a builder
  // also ends in null.
  if (!realm || !path || path->scheme < 0 || path->scheme >= AUTH_SCHEME_SLOTS) return nullptr;
  AuthBuilderFn build = store->schemes[path->scheme];
  return build ? build(store, realm, method, url, url_length, body_digest) : nullptr;
}

void Auth_RemoveHosts(CredentialStore* store, const char* host, int32_t host_length, int32_t port,
                      int32_t target_mask) {
  for (CredentialHost** link = &store->hosts; *link;) {
    CredentialHost* h = *link;
    // Each target is one bit: 1 << AUTH_SERVER is 1 and 1 << AUTH_PROXY is 2, so a mask of 2
    // removes proxies only and 3 removes both.
    bool match = (target_mask & (1 << h->target)) && (port == -1 || h->port == port) &&
                 (!host || Str_AtomEqualsSpanNoCase(h->host, host, host_length));
    if (!match) {
      link = &h->next;
      continue;
    }
    *link = h->next;
    store->host_count--;
    FreeHost(h);
  }
}

CredentialHost* Auth_AddStoredHost(CredentialStore* store, int32_t target, const char* host,
                                   int32_t host_length, int32_t port) {
  if (!store || !host || host_length <= 0 || port < 0 || port > kMaxPort ||
      (target != AUTH_SERVER && target != AUTH_PROXY))
    return nullptr;
  // The node is complete before any old host is pushed out, so running out of memory costs no
  // stored login.
  auto* h = static_cast<CredentialHost*>(Mem_AllocZeroed(sizeof(CredentialHost)));
  if (!h) return nullptr;
  h->host = Str_AtomFromBytes(host, host_length);
  if (!h->host) {
    Mem_Free(h);
    return nullptr;
  }
  while (store->hosts && store->host_count >= store->host_limit) {
    CredentialHost* last = store->hosts;
    while (last->next) last = last->next;
    UnlinkHost(store, last);
    FreeHost(last);
  }
  h->port = port;
  h->target = target;
  h->next = store->hosts;
  store->hosts = h;
  store->host_count++;
  return h;
}

CredentialRealm* Auth_AddStoredRealm(CredentialHost* host, uint32_t flags, const char* user,
                                     int32_t user_length, const char* password,
                                     int32_t password_length, const char* realm,
                                     int32_t realm_length) {
  if (!host) return nullptr;
  auto* r = static_cast<CredentialRealm*>(Mem_AllocZeroed(sizeof(CredentialRealm)));
  if (!r) return nullptr;
  r->host = host;
  r->user = Str_BufFromBytes(user ? user : "", user ? user_length : 0);
  r->password = Str_BufFromBytes(password ? password : "", password ? password_length : 0);
  r->realm = Str_BufFromBytes(realm ? realm : "", realm ? realm_length : 0);
  r->params = Str_BufFromCStr("");
  r->nonce_count = 1;
  if (!r->user || !r->password || !r->realm || !r->params) {
    FreeRealm(r);
    return nullptr;
  }
  // AUTH_USABLE is masked off, so a restored login is not sent on its own. It waits until a
  // matching Auth_AddCredentials call sets the bit and adds a path.
  r->flags = flags & (AUTH_REMEMBER_USER | AUTH_REMEMBER_PASSWORD | AUTH_CONFIRMED);
  r->next = host->realms;
  host->realms = r;
  return r;
}

StrBuf Auth_BuildBasic(CredentialStore*, CredentialRealm* realm, const char*, const char*, int32_t,
                       const uint8_t*) {
  // user ":" password, then its Base64 text after "Basic ".
  StrBuf joined = Str_BufDuplicate(realm->user);
  if (!joined) return nullptr;
  StrBuf out = nullptr;
  if (Str_BufAppendCStr(joined, ":") && Str_BufAppendBuf(joined, realm->password)) {
    out = Str_BufFromCStr("Basic ");
    StrBuilder b;
    if (out) {
      Str_BuilderBegin(out, &b);
      int ok = Http_AppendBase64Buf(out, &b, joined);
      Str_BuilderEnd(out, &b);
      if (!ok) {
        Mem_FreeBuffer(out);
        out = nullptr;
      }
    }
  }
  // The joined text holds the password, so it is wiped on success and on failure alike.
  FreeSecret(joined);
  return out;
}

StrBuf Auth_BuildDigest(CredentialStore* store, CredentialRealm* realm, const char* method,
                        const char* url, int32_t url_length, const uint8_t* body_digest) {
  AuthSpan params = SpanOf(realm->params);
  AuthSpan nonce, algorithm, opaque, qop_list;
  // A nonce taken from an earlier answer comes before the one in the stored challenge.
  if (realm->next_nonce) {
    nonce = SpanOf(realm->next_nonce);
  } else if (!Auth_GetParam(params, "nonce=", &nonce)) {
    nonce = {"", 0};
  }
  if (!Auth_GetParam(params, "algorithm=", &algorithm)) algorithm = {"MD5", 3};
  bool has_opaque = Auth_GetParam(params, "opaque=", &opaque);
  // Picks the protection level. For the list "auth,auth-int", a body digest selects auth-int and
  // its absence selects auth. With no known token qop stays null, and the response is made without
  // nc and cnonce.
  const char* qop = nullptr;
  if (Auth_GetParam(params, "qop=", &qop_list)) {
    if (body_digest && ListHas(qop_list, "auth-int")) {
      qop = "auth-int";
    } else if (ListHas(qop_list, "auth")) {
      qop = "auth";
    }
  }
  char cnonce[kNonceTextMax] = "";
  if (qop && (!store->make_cnonce || !store->make_cnonce(cnonce))) return nullptr;
  // Guarantees a terminator even if a replacement make_cnonce fills the whole buffer, since the
  // text is measured with strlen later.
  cnonce[kNonceTextMax - 1] = '\0';
  char nc[9];
  {
    static const char kDigits[] = "0123456789abcdef";
    uint32_t count = uint32_t(realm->nonce_count);
    // Fills eight hex digits from the right, so leading places become zeros: a count of 1 gives
    // "00000001" and 26 gives "0000001a".
    for (int i = 7; i >= 0; --i, count >>= 4) nc[i] = kDigits[count & 15];
    nc[8] = '\0';
  }
  // The uri is the request-URI as sent: path and query, never the fragment.
  UrlParts parts;
  Url_Parse(url, url_length, &parts);
  AuthSpan uri = {parts.path_and_query.text, parts.path_and_query.length};
  // A URL without a path still requests "/", and the hash has to cover the same text as the uri
  // directive below.
  if (uri.length == 0) uri = {"/", 1};

  char ha1[kHexDigest + 1], ha2[kHexDigest + 1], response[kHexDigest + 1];
  {
    Md5 a1;
    a1.Add(SpanOf(realm->user)).Add(SpanOf(realm->realm)).Add(SpanOf(realm->password));
    uint8_t raw[kMd5Bytes];
    a1.Raw(raw);
    if (algorithm.length == 8 && StartsNoCase(algorithm.text, 8, "md5-sess")) {
      Md5 sess;
      sess.Add(raw, kMd5Bytes).Add(nonce).Add(cnonce);
      sess.HexOut(ha1);
    } else {
      Hex(raw, kMd5Bytes, ha1);
    }
    std::memset(raw, 0, sizeof raw);
  }
  {
    Md5 a2;
    a2.Add(method).Add(uri);
    if (qop && std::strcmp(qop, "auth-int") == 0) {
      char body[kHexDigest + 1];
      // Reads 16 bytes from body_digest. It cannot be null here, because auth-int is chosen only
      // when a digest was passed.
      Hex(body_digest, kMd5Bytes, body);
      a2.Add(body);
    }
    a2.HexOut(ha2);
  }
  {
    Md5 r;
    r.Add(ha1).Add(nonce);
    // The values and their order must match the nc, cnonce and qop directives written below, since
    // the server repeats the same hash from those.
    if (qop) r.Add(nc).Add(cnonce).Add(qop);
    r.Add(ha2).HexOut(response);
  }
  std::memset(ha1, 0, sizeof ha1);

  Appender out("Digest ");
  out.Directive("username", SpanOf(realm->user), true, true);
  out.Directive("realm", SpanOf(realm->realm), true);
  out.Directive("nonce", nonce, true);
  out.Directive("uri", uri, true);
  out.Directive("response", {response, kHexDigest}, true);
  out.Directive("algorithm", algorithm, false);
  if (has_opaque) out.Directive("opaque", opaque, true);
  if (qop) {
    out.Directive("qop", {qop, int32_t(std::strlen(qop))}, false);
    out.Directive("cnonce", {cnonce, int32_t(std::strlen(cnonce))}, true);
    out.Directive("nc", {nc, 8}, false);
  }
  StrBuf value = out.Finish();
  // Counts only values that were really built, so a failed attempt leaves no gap in the nc
  // sequence for this nonce.
  if (value) realm->nonce_count++;
  return value;
}
