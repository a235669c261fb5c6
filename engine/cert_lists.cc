#include "engine/cert_lists.h"

#include "crypto/cert_list.h"
#include "crypto/ssl_context.h"
#include "engine/instance.h"

namespace {

constexpr uint32_t kLinkSetOpen = 1;  // StoreLinkSet flags: the stores are open

SslContext* Context(EngineInstance* e) {
  return e->ssl_in_use != nullptr ? e->ssl_in_use : &e->ssl;
}

}  // namespace

int32_t Eng_GetCertList(EngineInstance* e, CertList** out) {
  if (e == nullptr || out == nullptr) return -1;
  SslContext* ssl = Context(e);
  // One list at a time: a second would share the open links and close
  // them under the first.
  if (ssl->links.flags & kLinkSetOpen) return -1;
  CertList* list = nullptr;
  const int32_t rc = Ssl_GetStoreCerts(ssl, &list);
  if (rc != 0) return rc;
  *out = list;
  return 0;
}

void Eng_SetCertList(EngineInstance* e, CertList* list) {
  if (e == nullptr) return;
  SslContext* ssl = Context(e);
  if (!(ssl->links.flags & kLinkSetOpen)) {
    X509_FreeCertList(list);
    return;
  }
  Ssl_ReleaseStoreCerts(ssl, list);
}

int32_t Eng_SetExtraCertStore(EngineInstance* e, CertStore* store) {
  if (e == nullptr) return -1;
  return Ssl_SetExtraCertStore(Context(e), store);
}
