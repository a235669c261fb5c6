// The password-store blob.
#include "net/password_db.h"

#include <cstring>

#include "base/mem.h"
#include "net/http_codec.h"

namespace {

// Writes a credential store to one block of bytes and reads it back. The block holds the magic, a
// header length and the host records, closed by a zero word; a host record is a name, port and
// target followed by its realm records and a zero word of its own. Saving runs the same writing
// code with or without a buffer, so measured and written sizes agree. Loading checks the lengths
// before it uses the bytes they describe, decodes the Base64 user and password, and adds hosts and
// realms to the store as it goes.
constexpr int32_t kMagicBytes = 8;
constexpr int32_t kHeadBytes = 12;  // magic and header length
// Set in each realm's flags word, so that the word cannot be mistaken for the zero that ends the
// realm list.
constexpr uint32_t kRecordFlag = 1;
// Other flag bits are dropped on saving.
constexpr uint32_t kKeptFlags = AUTH_REMEMBER_USER | AUTH_REMEMBER_PASSWORD | AUTH_CONFIRMED;

int32_t LengthOf(StrBuf buf) {
  return buf ? Str_BufLength(buf) : 0;
}

const uint8_t* BytesOf(StrBuf buf) {
  return buf ? static_cast<const uint8_t*>(*buf) : nullptr;
}

// The blob's bytes, counted without a buffer.
class Writer {
 public:
  // Without a buffer the size counts as 0 and room() goes negative as bytes are counted, so room()
  // means something only when really writing.
  Writer(uint8_t* out, int32_t size) : out_(out), size_(out ? size : 0) {}
  int32_t used() const { return used_; }
  int32_t room() const { return size_ - used_; }
  void Word(uint32_t v) {
    if (out_)
      for (int i = 0; i < 4; ++i) out_[used_ + i] = uint8_t(v >> (8 * i));
    used_ += 4;
  }
  // Advances the count whether or not bytes are stored, and does not check the room. The caller
  // has to know beforehand that the record fits.
  void Bytes(const void* bytes, int32_t n) {
    if (out_ && n > 0) std::memcpy(out_ + used_, bytes, size_t(n));
    used_ += n;
  }
  // The encoded size must come from Encoded on the same buffer, because it is what moves the write
  // position on.
  void Base64(StrBuf buf, int32_t encoded) {
    if (out_ && encoded > 0)
      Http_Base64Encode(reinterpret_cast<char*>(out_ + used_), BytesOf(buf), LengthOf(buf),
                        nullptr, 0, nullptr);
    used_ += encoded;
  }

 private:
  uint8_t* out_;
  int32_t size_;
  int32_t used_ = 0;
};

int32_t Encoded(StrBuf buf) {
  return Http_Base64Encode(nullptr, BytesOf(buf), LengthOf(buf), nullptr, 0, nullptr);
}

// Nodes of a singly linked list from its last to its first (oldest first
// for lists that hold the newest in front); false when out of memory.
template <typename Node, typename Visit>
bool Backwards(Node* first, Visit visit) {
  int32_t n = 0;
  for (Node* p = first; p; p = p->next) ++n;
  if (n == 0) return true;
  auto** nodes = static_cast<Node**>(Mem_Alloc(int32_t(sizeof(Node*)) * n));
  if (!nodes) return false;
  int32_t i = 0;
  for (Node* p = first; p; p = p->next) nodes[i++] = p;
  while (i-- > 0) visit(nodes[i]);
  Mem_Free(nodes);
  return true;
}

// One host's record into w (counting when w writes nothing).
bool WriteHost(Writer* w, const CredentialHost* h) {
  w->Word(uint32_t(Str_AtomLength(h->host)));
  w->Bytes(Str_AtomText(h->host), Str_AtomLength(h->host));
  w->Word(uint32_t(h->port));
  w->Word(uint32_t(h->target));
  const bool ok = Backwards(h->realms, [w](const CredentialRealm* r) {
    const int32_t user = (r->flags & AUTH_REMEMBER_USER) ? Encoded(r->user) : 0;
    const int32_t password = (r->flags & AUTH_REMEMBER_PASSWORD) ? Encoded(r->password) : 0;
    // A realm with neither a user nor a password to keep gets no record at all.
    if (user == 0 && password == 0) return;
    const uint32_t flags = (r->flags & kKeptFlags) | kRecordFlag;
    w->Word(flags);
    w->Word(uint32_t(LengthOf(r->realm)));
    // Whether a length word is present depends on the flag, not on the length, so a remembered but
    // empty user is written as length 0 and the reader stays in step. A realm name of 1 byte with
    // a user of 4 encoded bytes and no password takes 12 + 1 + 4 + 4 = 21 bytes.
    if (flags & AUTH_REMEMBER_USER) w->Word(uint32_t(user));
    if (flags & AUTH_REMEMBER_PASSWORD) w->Word(uint32_t(password));
    w->Bytes(BytesOf(r->realm), LengthOf(r->realm));
    if (flags & AUTH_REMEMBER_USER) w->Base64(r->user, user);
    if (flags & AUTH_REMEMBER_PASSWORD) w->Base64(r->password, password);
    w->Word(0);
  });
  w->Word(0);
  return ok;
}

// Little-endian words over the blob with a bound check on every read.
class Reader {
 public:
  Reader(const uint8_t* bytes, int32_t length) : at_(bytes), left_(length) {}
  int32_t left() const { return left_; }
  const uint8_t* at() const { return at_; }
  // Needs four bytes left, which the callers make sure of beforehand. The top bit makes the result
  // negative, and the callers refuse negative lengths.
  int32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(at_[i]) << (8 * i);
    Skip(4);
    return int32_t(v);
  }
  void Skip(int32_t n) {
    at_ += n;
    left_ -= n;
  }

 private:
  const uint8_t* at_;
  int32_t left_;
};

// Decoded Base64 into a heap block (n bytes); false when out of memory.
bool Decode(const uint8_t* text, int32_t length, uint8_t** out, int32_t* n) {
  *out = nullptr;
  *n = 0;
  if (length <= 0) return true;
  const char* chars = reinterpret_cast<const char*>(text);
  // The first call measures and the second decodes into a block of that size. Text that decodes to
  // nothing counts as success with a null block.
  const int32_t need = Http_Base64Decode(chars, length, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return true;
  *out = static_cast<uint8_t*>(Mem_Alloc(need));
  if (!*out) return false;
  *n = Http_Base64Decode(chars, length, *out, need, nullptr, nullptr);
  return true;
}

void FreeSecret(uint8_t* bytes, int32_t n) {
  // Decode leaves null for empty text and on failure, so both results can be passed here
  // unconditionally.
  if (!bytes) return;
  std::memset(bytes, 0, size_t(n));
  Mem_Free(bytes);
}

// The realms of one host; AUTH_DB_OK when they ended well.
int32_t ReadRealms(Reader* r, CredentialHost* host) {
  while (r->left() >= 4) {
    const uint32_t flags = uint32_t(r->Word());
    // A word without the record flag ends the list, normally the zero word written after a host's
    // last realm.
    if (!(flags & kRecordFlag)) return AUTH_DB_OK;
    int32_t lengths[3] = {0, 0, 0};  // realm, user, password
    const bool has[3] = {true, (flags & AUTH_REMEMBER_USER) != 0,
                         (flags & AUTH_REMEMBER_PASSWORD) != 0};
    for (int i = 0; i < 3; ++i) {
      if (!has[i]) continue;
      if (r->left() < 4) return AUTH_DB_MALFORMED;
      lengths[i] = r->Word();
      if (lengths[i] < 0) return AUTH_DB_MALFORMED;
    }
    // Summed in 64 bits: three lengths of up to 2147483647 would overflow 32 bits and could slip
    // past the check below. The extra 4 is the zero word that closes the record.
    const int64_t body = int64_t(lengths[0]) + lengths[1] + lengths[2];
    if (body + 4 > r->left()) return AUTH_DB_MALFORMED;
    const uint8_t* realm = r->at();
    const uint8_t* user_text = realm + lengths[0];
    const uint8_t* password_text = user_text + lengths[1];
    uint8_t *user = nullptr, *password = nullptr;
    int32_t user_n = 0, password_n = 0;
    // A failed step skips the ones after it. Pointers not reached are still null, so the clean-up
    // below runs the same way for success and failure.
    bool made = Decode(user_text, lengths[1], &user, &user_n) &&
                Decode(password_text, lengths[2], &password, &password_n);
    made = made && Auth_AddStoredRealm(host, flags, reinterpret_cast<const char*>(user), user_n,
                                       reinterpret_cast<const char*>(password), password_n,
                                       reinterpret_cast<const char*>(realm), lengths[0]);
    FreeSecret(user, user_n);
    FreeSecret(password, password_n);
    if (!made) return AUTH_DB_NO_MEMORY;
    r->Skip(int32_t(body));
    if (r->Word() != 0) return AUTH_DB_MALFORMED;
  }
  return AUTH_DB_OK;
}

}  // namespace

int32_t Auth_SavePasswordDb(CredentialStore* store, uint8_t* buffer, int32_t size) {
  // The smallest blob is 16 bytes: 12 for the head and 4 for the closing word. With a null buffer
  // the size is ignored and the result is the number of bytes needed.
  if (buffer && size < kHeadBytes + 4) return 0;
  Writer w(buffer, size);
  w.Bytes(kAuthDbMagic, kMagicBytes);
  w.Word(0);
  bool ok = true;
  ok = Backwards(store ? store->hosts : nullptr, [&](const CredentialHost* h) {
    // The host is counted first so that it is written whole or not at all. With 88 bytes of room
    // it may take up to 84, as 4 stay reserved for the closing word; a smaller host that comes
    // later can still fit.
    Writer count(nullptr, 0);
    ok = WriteHost(&count, h) && ok;
    if (buffer && count.used() > w.room() - 4) return;  // left out: it does not fit
    WriteHost(&w, h);
  });
  w.Word(0);
  return ok ? w.used() : 0;  // 0: out of memory
}

int32_t Auth_LoadPasswordDb(CredentialStore* store, const uint8_t* bytes, int32_t length) {
  if (!store || !bytes || length < kHeadBytes || std::memcmp(bytes, kAuthDbMagic, kMagicBytes))
    return AUTH_DB_MALFORMED;
  // Comes after the magic check, so foreign bytes leave the store as it was. From here on errors
  // do not undo anything: hosts added before the fault stay in the store.
  Auth_RemoveHosts(store, nullptr, 0, -1, AUTH_BOTH_TARGETS);
  Reader r(bytes + kMagicBytes, length - kMagicBytes);
  const int32_t header = r.Word();
  if (header < 0 || header > r.left()) return AUTH_DB_MALFORMED;
  // A header with content is not interpreted; the caller gets a separate answer for it.
  if (header > 0) return AUTH_DB_HEADER;
  while (r.left() >= 4) {
    const int32_t name = r.Word();
    if (name == 0) return AUTH_DB_OK;
    // Behind the name there must be at least 12 bytes: port, target and the first word of the
    // realm list. Subtracting the name from what is left avoids a sum that could overflow.
    if (name < 0 || r.left() - name < 12) return AUTH_DB_MALFORMED;
    const char* host_name = reinterpret_cast<const char*>(r.at());
    r.Skip(name);
    const int32_t port = r.Word();
    const int32_t target = r.Word();
    if (port < 0 || port > 65535 || (target != AUTH_SERVER && target != AUTH_PROXY))
      return AUTH_DB_MALFORMED;
    CredentialHost* host = Auth_AddStoredHost(store, target, host_name, name, port);
    if (!host) return AUTH_DB_NO_MEMORY;
    const int32_t rc = ReadRealms(&r, host);
    if (rc != AUTH_DB_OK) return rc;
  }
  return AUTH_DB_OK;
}
