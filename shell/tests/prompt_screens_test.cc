// The log-in and client-certificate dialogs over the running program,
// compared with golden screens: the log-in names the host that asks with
// the server's realm apart in quotes.
#include <gtest/gtest.h>

#include "crypto/cert_list.h"
#include "crypto/root_certs.h"
#include "shell/dialogs/cert_dialogs.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/tests/program_fixture.h"

namespace {

class PromptScreens : public shelltest::Program {};

TEST_F(PromptScreens, LogInAndClientChoice) {
  Start();
  CAuthenticationDialog login(
      Shell_AuthSiteText(u"http://www.example.com/private/", u"Your bank"), frame_);
  login.m_user = u"ann";
  login.m_rememberUser = 1;
  ASSERT_TRUE(login.Create(IDD_AUTHENTICATION, frame_));
  Drv_RunUntilIdle();
  shelltest::ExpectScreenMatches("login_dialog_240x320");
  login.DestroyWindow();
  Drv_RunUntilIdle();

  // Two candidates, copies of built-in roots.
  CertListSet* set = X509_NewCertListSet();
  for (int i = 0; i < 2; ++i) {
    CertList* chain = X509_NewCertList(CERT_LIST_CLIENT);
    X509_AddCertCopy(chain, X509_RootTable[i]->der, X509_RootTable[i]->der_length, 0);
    const CertListSetElement element = {0, chain};
    X509_AppendToSet(set, &element);
  }
  CClientCertDialog choice(set, frame_);
  ASSERT_TRUE(choice.Create(IDD_CLIENT_CERT, frame_));
  Drv_RunUntilIdle();
  shelltest::ExpectScreenMatches("client_cert_choice_240x320");
  choice.DestroyWindow();
  Drv_RunUntilIdle();
  X509_FreeCertListSet(set);
}

}  // namespace
