// Authentication: challenges and parameters, the RFC 2617 Digest example,
// the credential store's rules, and real Digest exchanges with curl against
// lighttpd's mod_auth.
#include "net/http_auth.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "base/mem.h"
#include "crypto/tests/ssl_peer.h"
#include "net/tests/python_files.h"

namespace {

// Exercises the credential store and the header values built from it. The AuthTest fixture gives
// each test a fresh store: Add fills it, Find looks a request up, Build forms the Authorization
// value from a realm's first path, and Take turns that buffer into a string. Digest tests replace
// the store's make_cnonce hook with InjectedNonce, which hands out whatever g_cnonce holds, so
// both must be set before the Build that depends on them. LighttpdDigest adds a running server to
// the same fixture and compares our value with the one curl sends for identical inputs.
int32_t Len(const std::string& s) {
  return int32_t(s.size());
}

// Consumes the buffer: the text is copied up to its first NUL and the buffer is then freed, so a
// StrBuf may be passed here once. A null buffer becomes "(null)", which lets a failed build show
// up as a readable mismatch.
std::string Take(StrBuf buf) {
  if (!buf) return "(null)";
  std::string out(static_cast<const char*>(*buf));
  Mem_FreeBuffer(buf);
  return out;
}

// The name is passed with its "=", as in "realm=". The value comes back as a pointer and a length,
// so it is copied by length. "(none)" keeps an absent parameter apart from an empty one.
std::string Param(const std::string& params, const char* name) {
  AuthSpan value;
  if (!Auth_GetParam({params.data(), Len(params)}, name, &value)) return "(none)";
  return std::string(value.text, size_t(value.length));
}

// Survives from test to test, because SetUp doesn't reset it; a test that installs InjectedNonce
// must assign it first.
std::string g_cnonce;
// Has the shape of Auth_MakeClientNonce, so it fits the store's hook. The caller must supply 64
// bytes; a longer g_cnonce would be cut to 63 characters, and 1 reports success.
int InjectedNonce(char* out) {
  std::snprintf(out, 64, "%s", g_cnonce.c_str());
  return 1;
}

class AuthTest : public ::testing::Test {
 protected:
  // The 5 is the host limit that DirectoriesAndHosts reaches with its sixth host.
  void SetUp() override { ASSERT_EQ(Auth_InitStore(&store_, 5), 1); }
  void TearDown() override { Auth_TermStore(&store_); }
  // The login is always "u" and "p". The closing 1 and 0 are the two flags that
  // DirectoriesAndHosts reads back through ru and rp.
  CredentialRealm* Add(const std::string& host, const std::string& dir, int32_t scheme = AUTH_BASIC,
                       const char* realm = "r", const char* params = nullptr, int32_t port = 80) {
    return Auth_AddCredentials(&store_, AUTH_SERVER, scheme, host.data(), Len(host), port, "u", "p",
                               dir.data(), Len(dir), realm, params, 1, 0);
  }
  CredentialRealm* Find(const std::string& host, const std::string& dir, int32_t port = 80,
                        CredentialPath** path = nullptr) {
    CredentialPath* p = nullptr;
    // A caller that doesn't care about the matching path still passes a valid pointer, to the
    // local p.
    return Auth_FindForRequest(&store_, AUTH_SERVER, host.data(), Len(host), port, dir.data(),
                               Len(dir), path ? path : &p);
  }
  StrBuf Build(CredentialRealm* realm, const char* method, const std::string& url) {
    // Takes the first path in the realm's list, so a test with several paths in one realm can't
    // choose another through this helper.
    CredentialPath* path = realm ? realm->paths : nullptr;
    return Auth_BuildAuthorization(&store_, realm, path, method, url.data(), Len(url), nullptr);
  }
  CredentialStore store_;
};

TEST_F(AuthTest, ChallengesAndParameters) {
  // The scheme name matches in any case and outer blanks are trimmed from the parameters. An
  // unsupported scheme gives AUTH_NONE with an empty span, the same as an empty header.
  struct Case {
    const char* value;
    int32_t scheme;
    const char* params;
  } cases[] = {
      {"Basic realm=\"x\"", AUTH_BASIC, "realm=\"x\""},
      {"  digest  realm=\"x\", nonce=\"n\" ", AUTH_DIGEST, "realm=\"x\", nonce=\"n\""},
      {"NTLM", AUTH_NONE, ""},
      {"", AUTH_NONE, ""},
  };
  for (const Case& c : cases) {
    AuthSpan params;
    EXPECT_EQ(Auth_ParseChallenge(c.value, int32_t(strlen(c.value)), &params), c.scheme) << c.value;
    EXPECT_EQ(std::string(params.text, size_t(params.length)), c.params) << c.value;
  }
  // One string holds the awkward forms together: a comma and escaped quotes inside quotes, a blank
  // before a comma, a capitalised name and a bare value at the end.
  const std::string p =
      "realm=\"a, \\\"b\\\"\", qop=\"auth,auth-int\", stale=FALSE , Nonce=\"n1\", opaque=o";
  EXPECT_EQ(Param(p, "realm="), "a, \\\"b\\\"");  // escapes skipped, not removed
  EXPECT_EQ(Param(p, "qop="), "auth,auth-int");
  EXPECT_EQ(Param(p, "stale="), "FALSE");
  EXPECT_EQ(Param(p, "nonce="), "n1");
  EXPECT_EQ(Param(p, "opaque="), "o");
  EXPECT_EQ(Param(p, "algorithm="), "(none)");
  // Text inside another parameter's quotes must not count as a name, so the search passes over
  // "realm=no" and finds the later realm.
  EXPECT_EQ(Param("x=\"realm=no\", realm=yes", "realm="), "yes");
  // Without a closing quote the value runs to the end of the input.
  EXPECT_EQ(Param("realm=\"unclosed", "realm="), "unclosed");
}

TEST_F(AuthTest, Basic) {
  CredentialRealm* r = Auth_AddCredentials(&store_, AUTH_SERVER, AUTH_BASIC, "h", 1, 80, "Aladdin",
                                           "open sesame", "/", 1, "r", nullptr, 0, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Take(Build(r, "GET", "http://h/")), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST_F(AuthTest, Rfc2617DigestExample) {
  const char* challenge =
      "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  CredentialRealm* r =
      Auth_AddCredentials(&store_, AUTH_SERVER, AUTH_DIGEST, "host.com", 8, 80, "Mufasa",
                          "Circle Of Life", "/dir/", 5, "testrealm@host.com", challenge, 0, 0);
  ASSERT_NE(r, nullptr);
  // The client nonce goes into the response hash, so the expected response can be matched only
  // with this fixed value.
  store_.make_cnonce = InjectedNonce;
  g_cnonce = "0a4f113b";
  // The challenge offers auth and auth-int, and auth is chosen. The uri is the URL without scheme
  // and host, and it is hashed as well, so a different form of it would change the response.
  EXPECT_EQ(Take(Build(r, "GET", "http://host.com/dir/index.html")),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
            "response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5, "
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, cnonce=\"0a4f113b\", "
            "nc=00000001");
  // The next value counts on; a next nonce starts the count again.
  std::string second = Take(Build(r, "GET", "http://host.com/dir/index.html"));
  EXPECT_NE(second.find("nc=00000002"), std::string::npos);
  const std::string info = "qop=auth, nextnonce=\"fresh\"";
  // Replaces the realm's nonce and restarts its count: the two builds above used 1 and 2, and the
  // next one is back at 00000001.
  EXPECT_EQ(Auth_TakeNextNonce(&store_, r, info.data(), Len(info)), 1);
  // The query belongs to the uri and stays, while the fragment is never sent to a server and must
  // be left out.
  std::string third = Take(Build(r, "GET", "http://host.com/dir/index.html?q=1#frag"));
  EXPECT_NE(third.find("nonce=\"fresh\""), std::string::npos) << third;
  EXPECT_NE(third.find("nc=00000001"), std::string::npos) << third;
  EXPECT_NE(third.find("uri=\"/dir/index.html?q=1\""), std::string::npos) << third;
}

TEST_F(AuthTest, DigestChoices) {
  store_.make_cnonce = InjectedNonce;
  g_cnonce = "c";
  // Each row names a text the value must hold and one it must lack. With only auth-int on offer,
  // no qop is sent; with no qop in the challenge, there is no cnonce either. "(x)" is a filler
  // that doesn't occur, so that row checks just the algorithm.
  struct Case {
    const char* params;
    const char* has;
    const char* lacks;
  } cases[] = {
      {"realm=\"r\", nonce=\"n\", qop=\"auth-int\"", "algorithm=MD5", "qop="},
      {"realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\"", "qop=auth, cnonce=\"c\"", "opaque"},
      {"realm=\"r\", nonce=\"n\", algorithm=MD5-sess, qop=auth", "algorithm=MD5-sess", "(x)"},
      {"realm=\"r\", nonce=\"n\"", "algorithm=MD5", "cnonce"},
  };
  for (const Case& c : cases) {
    // Empties the store so that no realm or nonce carries over from the previous row. The hook set
    // above must outlive this call, since the second row expects cnonce="c".
    Auth_TermStore(&store_);
    CredentialRealm* r = Add("h", "/", AUTH_DIGEST, "r", c.params);
    std::string value = Take(Build(r, "GET", "http://h/"));
    EXPECT_NE(value.find(c.has), std::string::npos) << value;
    EXPECT_EQ(value.find(c.lacks), std::string::npos) << value;
  }
  // The random client nonce: 32 hex digits, different each time.
  char a[64], b[64];
  ASSERT_EQ(Auth_MakeClientNonce(a), 1);
  ASSERT_EQ(Auth_MakeClientNonce(b), 1);
  EXPECT_EQ(strlen(a), 32u);
  EXPECT_STRNE(a, b);
}

TEST_F(AuthTest, DirectoriesAndHosts) {
  CredentialRealm* r = Add("h", "/a/b/");
  ASSERT_NE(r, nullptr);
  // A path covers its own directory and those below it. The closing slash matters: "/a/b/" is a
  // prefix of "/a/b/c/" but not of "/a/bc/".
  struct Case {
    const char* dir;
    bool found;
  } cases[] = {{"/a/b/c/", true}, {"/a/b/", true}, {"/a/", false}, {"/a/bc/", false}};
  for (const Case& c : cases) EXPECT_EQ(Find("h", c.dir) == r, c.found) << c.dir;
  EXPECT_EQ(Find("h", "/a/b/", 81), nullptr);  // another port
  EXPECT_EQ(Find("H", "/a/b/"), r);            // host case ignored
  // /a/ replaces /a/b/ of the same scheme; a Digest path stays.
  Add("h", "/a/c/", AUTH_DIGEST);
  Add("h", "/a/");
  // The three adds share host, port and realm name, so they all land in r. Without the replacement
  // this walk would count three paths; what remains is /a/ for Basic and /a/c/ for Digest.
  int paths = 0;
  for (CredentialPath* p = r->paths; p; p = p->next) ++paths;
  EXPECT_EQ(paths, 2);
  // A rejected realm keeps its login for the prompt only.
  Auth_ForgetRealm(&store_, r);
  EXPECT_EQ(Find("h", "/a/"), nullptr);
  StrBuf user = nullptr, password = nullptr;
  // Both start at the opposite of the expected value, so an output left unwritten fails the checks
  // below.
  int ru = 0, rp = 1;
  EXPECT_EQ(Auth_GetSavedLogin(&store_, AUTH_SERVER, "h", 1, 80, "r", &user, &password, &ru, &rp),
            1);
  EXPECT_EQ(Take(user), "u");
  EXPECT_EQ(Take(password), "p");
  EXPECT_EQ(ru, 1);
  EXPECT_EQ(rp, 0);
  EXPECT_EQ(Auth_GetRealmConfirmed(&store_, AUTH_SERVER, "h", 1, 80, "r"), 0);
  // A new realm needs user and password; a bad port fails.
  EXPECT_EQ(Auth_AddCredentials(&store_, AUTH_SERVER, AUTH_BASIC, "h", 1, 80, nullptr, "p", "/", 1,
                                "new", nullptr, 0, 0),
            nullptr);
  // Ports end at 65535, so 70000 must be refused.
  EXPECT_EQ(Add("h", "/", AUTH_BASIC, "r2", nullptr, 70000), nullptr);
  // A sixth host pushes out the least recently used.
  Auth_TermStore(&store_);
  for (int i = 0; i < 5; ++i) Add("h" + std::to_string(i), "/");
  Find("h0", "/");  // h1 is now the least recent
  Add("h5", "/");
  EXPECT_EQ(store_.host_count, 5);
  EXPECT_EQ(Find("h1", "/"), nullptr);
  EXPECT_NE(Find("h0", "/"), nullptr);
  EXPECT_NE(Find("h5", "/"), nullptr);
  // Proxy and server entries are apart.
  EXPECT_EQ(Auth_FindForRequest(&store_, AUTH_PROXY, "h5", 2, 80, "/", 1, nullptr), nullptr);
  // The null host and port -1 match every entry, and the last argument is a bit mask of kinds, so
  // the server bit alone clears all five hosts.
  Auth_RemoveHosts(&store_, nullptr, 0, -1, 1 << AUTH_SERVER);
  EXPECT_EQ(store_.host_count, 0);
}

// Returns standard output only; a command whose messages matter must add 2>&1. The exit status is
// dropped and a failed start gives an empty string, so callers have to judge by the text.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  pclose(p);
  return out;
}

// lighttpd with mod_auth's Digest on a loopback port, stopped at the end.
class LighttpdDigest : public AuthTest {
 protected:
  // A failed ASSERT ends this method and skips the test body, but gtest still runs TearDown, so
  // Stop is also reached when the server never started.
  void SetUp() override {
    AuthTest::SetUp();
    ASSERT_EQ(access("/usr/sbin/lighttpd", X_OK), 0)
        << "lighttpd is missing (make deps installs it)";
    ASSERT_EQ(access("/usr/bin/curl", X_OK), 0) << "curl is missing (make deps installs it)";
    ASSERT_TRUE(files_.ok());
    std::string root = files_.folder();
    // The word "secret" is the proof of entry: the test finds it in a reply only if the server
    // accepted the login.
    Shell("mkdir -p " + root + "/www/dir && echo secret > " + root + "/www/dir/index.html");
    // htdigest line: user:realm:MD5(user:realm:password)
    std::string ha1 = Shell("printf '%s' 'Mufasa:test realm:Circle Of Life' | md5sum | cut -c1-32");
    // The digits arrive with a trailing newline from cut, which substr removes. printf '%s' adds
    // none to the hashed text, as one would change the MD5.
    files_.Write("htdigest", "Mufasa:test realm:" + ha1.substr(0, 32) + "\n");
    // The port isn't known yet, so the template carries @PORT@ for sed to fill in when the server
    // starts.
    files_.Write(
        "lighttpd.in",
        "server.document-root = \"" + root +
            "/www\"\n"
            "server.bind = \"127.0.0.1\"\nserver.port = @PORT@\n"
            "server.errorlog = \"" +
            root +
            "/error.log\"\n"
            "server.modules = (\"mod_auth\", \"mod_authn_file\")\n"
            "auth.backend = \"htdigest\"\n"
            "auth.backend.htdigest.userfile = \"" +
            root +
            "/htdigest\"\n"
            "auth.require = (\"/dir/\" => (\"method\" => \"digest\", \"realm\" => \"test realm\","
            " \"require\" => \"valid-user\"))\n");
    larktest::PeerOptions options;
    options.logs = {root + "/error.log"};
    // exec puts lighttpd in the shell's own process and -D keeps it in the foreground, so the
    // process started here is the server itself.
    ASSERT_TRUE(server_.Start(
        {"sh", "-c",
         "sed 's/@PORT@/{port}/' " + root + "/lighttpd.in > " + root +
             "/lighttpd.conf && exec /usr/sbin/lighttpd -D -f " + root + "/lighttpd.conf"},
        options));
  }
  void TearDown() override {
    server_.Stop();
    AuthTest::TearDown();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  // Declared before server_ and therefore destroyed after it.
  PythonFiles files_;
  sslpeer::Server server_;
};

TEST_F(LighttpdDigest, SameResponseAsCurlAndAcceptedByTheServer) {
  const std::string url = Url("/dir/index.html?x=1");
  // curl's own exchange: its challenge and its Authorization header.
  std::string trace = Shell("curl -s -v --digest -u 'Mufasa:Circle Of Life' '" + url + "' 2>&1");
  // With -v curl marks received headers with "<" and sent ones with ">". It first asks without a
  // login, gets the challenge, then repeats the request with its Authorization header.
  std::smatch challenge, authorization;
  ASSERT_TRUE(
      std::regex_search(trace, challenge, std::regex("< WWW-Authenticate: Digest ([^\r\n]*)")))
      << trace;
  ASSERT_TRUE(
      std::regex_search(trace, authorization, std::regex("> Authorization: (Digest [^\r\n]*)")))
      << trace;
  ASSERT_NE(trace.find("secret"), std::string::npos) << "curl was not let in";
  std::string curl_value = authorization[1];
  std::string params = challenge[1];
  // The blank or comma before the name keeps "nonce" from matching inside "cnonce". The quote is
  // optional because nc=00000001 comes bare. A missing directive gives an empty string.
  auto directive = [](const std::string& value, const std::string& name) {
    std::smatch m;
    std::regex_search(value, m, std::regex("[ ,]" + name + "=\"?([^\",]*)"));
    return m.size() > 1 ? std::string(m[1]) : std::string();
  };
  CredentialRealm* r = Auth_AddCredentials(&store_, AUTH_SERVER, AUTH_DIGEST, "127.0.0.1", 9,
                                           server_.port(), "Mufasa", "Circle Of Life", "/dir/", 5,
                                           "test realm", params.c_str(), 0, 0);
  ASSERT_NE(r, nullptr);
  store_.make_cnonce = InjectedNonce;
  g_cnonce = directive(curl_value, "cnonce");
  // nonce_count is the number the next Build sends, so curl's hexadecimal nc goes in unchanged.
  // Together with curl's cnonce and the server's nonce, this makes all hash inputs equal.
  r->nonce_count = int32_t(std::stoul(directive(curl_value, "nc"), nullptr, 16));
  std::string ours = Take(Build(r, "GET", url));
  EXPECT_EQ(directive(ours, "response"), directive(curl_value, "response"))
      << "curl: " << curl_value << "\nours: " << ours;
  EXPECT_EQ(directive(ours, "uri"), "/dir/index.html?x=1");
  // Our own value with a random client nonce lets us in.
  store_.make_cnonce = Auth_MakeClientNonce;
  std::string fresh = Take(Build(r, "GET", url));
  // curl gets no login of its own here, so entry depends on our header alone. The header contains
  // double quotes, hence the single quotes around it.
  std::string answer = Shell("curl -s -H 'Authorization: " + fresh + "' '" + url + "'");
  EXPECT_NE(answer.find("secret"), std::string::npos) << fresh << "\n" << answer;
}

}  // namespace
