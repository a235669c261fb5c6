// The cookie and password stores as bytes for the host.
#include "engine/data_stores.h"

#include "net/cookie_export.h"
#include "net/http_handler.h"
#include "net/http_library.h"
#include "net/password_db.h"

namespace {

// Passes the host's requests on to the cookie jar and the credential store inside the instance's
// HTTP library. Library answers null when there is no instance or its HTTP handler is not ready.
// Each entry point then gives its empty or failed answer without touching a store.
HttpLibrary* Library(EngineInstance* e) {
  return e != nullptr && e->http_ready ? &e->http_handler.library : nullptr;
}

}  // namespace

StrBuf Eng_ExportCookies(EngineInstance* instance, int32_t* out_length) {
  if (out_length) *out_length = 0;
  HttpLibrary* l = Library(instance);
  return l ? Cookie_ExportJar(&l->cookies, out_length) : nullptr;
}

int Eng_ImportCookies(EngineInstance* instance, const char* text, int32_t length) {
  HttpLibrary* l = Library(instance);
  return l ? Cookie_ImportJar(&l->cookies, text, length) : 0;
}

uint32_t Eng_CookieChanges(EngineInstance* instance) {
  HttpLibrary* l = Library(instance);
  return l ? l->cookies.changes : 0;
}

int32_t Eng_SavePasswords(EngineInstance* instance, uint8_t* buffer, int32_t size) {
  HttpLibrary* l = Library(instance);
  if (!l) return 0;
  // A blob of its head and end word alone keeps nothing.
  constexpr int32_t kEmptyBlob = 16;
  // The sizing call comes first even when a buffer is passed: a need of 16 bytes or less answers 0
  // and writes nothing, while 17 or more goes on to the write.
  const int32_t need = Auth_SavePasswordDb(&l->credentials, nullptr, 0);
  if (need <= kEmptyBlob) return 0;
  return buffer ? Auth_SavePasswordDb(&l->credentials, buffer, size) : need;
}

int32_t Eng_LoadPasswords(EngineInstance* instance, const uint8_t* bytes, int32_t length) {
  HttpLibrary* l = Library(instance);
  return l ? Auth_LoadPasswordDb(&l->credentials, bytes, length) : AUTH_DB_MALFORMED;
}
