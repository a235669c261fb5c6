/*
 * Installs in the order Accept line, type decision, WML share, and on a failure undoes the steps
 * already taken, so that 0 leaves the old settings in place.
 */
#include "engine/wap_profile.h"

#include "base/mem.h"
#include "markup/wap_profile.h"

int Eng_InstallWapProfile(EngineInstance* e, const void* wml_settings,
                          const WmlProfileInstaller* wml) {
  if (e == nullptr || wml == nullptr || wml->install == nullptr) return 0;
  // The old Accept line is kept aside, to be put back should the WML share fail.
  HttpLibrary* http = e->http_ready ? &e->http_handler.library : nullptr;
  StrBuf previous_accept = nullptr;
  if (http != nullptr) {
    previous_accept = http->accept_text;
    // Emptying the field leaves previous_accept as the only hold on the old text while the new
    // line is set.
    http->accept_text = nullptr;
    if (!Http_SetAcceptHeader(http, kDocWapAcceptLine)) {
      http->accept_text = previous_accept;
      return 0;
    }
  }
  ResolverDecisionFn previous_decision = e->document_resolver.type_decision;
  e->document_resolver.type_decision = Doc_WapDecideContentType;
  if (!wml->install(wml->context, e, wml_settings)) {
    e->document_resolver.type_decision = previous_decision;
    if (http != nullptr) {
      Http_SetAcceptHeader(http, nullptr);
      http->accept_text = previous_accept;
    }
    return 0;
  }
  // Released only now, because until the WML share was in a failure would have put it back.
  if (previous_accept != nullptr) Mem_FreeBuffer(previous_accept);
  e->html_builder.sinkOptions &= ~uint32_t(HTML_BUILDER_XHTML);
  return 1;
}
