// The web view under clients that do not play fair, over loopback: oversized and malformed
// heads, slow and idle connections held open, bodies past the limit however they are framed,
// JSON too deep or of the wrong types, floods of cookie-less requests; and HTTPS with a
// certificate made for the test.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/ddhost_run.h"
#include "web/src/server.h"
#include "web/tests/web_fixture.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

web::ServeOptions Options() {
  web::ServeOptions o;
  o.listen = "127.0.0.1:0";
  o.promptTimeout = 20s;
  return o;
}

// One server on a free loopback port, serving on a thread of its own, its first view read.
class Served : public webtest::Served {
 public:
  // `ready`: waits until the first view is read (over plain HTTP).
  explicit Served(const web::ServeOptions& o = Options(), bool ready = true)
      : webtest::Served(std::in_place, o, ready) {}
  httplib::Client Client() const {
    httplib::Client c = webtest::Served::Client();
    c.set_read_timeout(20, 0);
    c.set_connection_timeout(20, 0);
    return c;
  }
};

// A raw connection to the server: what a hostile client sends, byte for byte.
class Raw {
 public:
  explicit Raw(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() { ::close(fd_); }
  bool connected() const { return connected_; }

  // False once the server no longer takes bytes (it answered and closed).
  bool Send(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // What the server sends until it closes the connection, or `within` passes.
  std::string Receive(std::chrono::milliseconds within = 20s) {
    std::string got;
    const auto deadline = Clock::now() + within;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

int StatusOf(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}

std::string BodyOf(const std::string& response) {
  const size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

std::string Get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

struct BrowserSession {
  std::string cookie, csrf;
  httplib::Headers headers() const { return {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}; }
};

BrowserSession OpenSession(httplib::Client& c) {
  auto r = c.Get("/api/session");
  EXPECT_TRUE(r);
  if (!r) return {};
  const std::string cookie = r->get_header_value("Set-Cookie");
  return {cookie.substr(0, cookie.find(';')), Json::parse(r->body).value("csrf", "")};
}

size_t Count(const char* dir) {
  size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

size_t ThreadsOfThisProcess() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  return 0;
}

// Waits (bounded) until `done` holds.
template <class F>
bool Eventually(F done, std::chrono::seconds within = 30s) {
  const auto deadline = Clock::now() + within;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(WebHostile, MalformedOrOversizedHeadsAreRefusedInOurOwnWordsAndTheConnectionClosed) {
  Served s;
  std::string manyLines, longLines;
  for (int i = 0; i < 1000; ++i) manyLines += "X-A" + std::to_string(i) + ": 1\r\n";
  for (int i = 0; i < 40; ++i) longLines += "X-B" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* says;
  } cases[] = {
      {"1000 header lines", Get("/api/session", manyLines), 431, "header lines"},
      {"40 KB of headers", Get("/api/session", longLines), 431, "longer than"},
      {"a head that never ends", "GET / HTTP/1.1\r\nX: " + std::string(40000, 'x'), 431,
       "longer than"},
      {"invalid UTF-8 in the query", Get("/api/menu/root_menu?lang=%FF%FE"), 400, "UTF-8"},
      {"raw invalid UTF-8 in the path", Get("/api/menu/\xC3\x28"), 400, "UTF-8"},
      {"a body of 256 MiB announced", "POST /api/edit HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Content-Length: 268435456\r\n\r\n", 413, "larger than"},
      {"two lengths", "POST /api/edit HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\n"
                      "Content-Length: 2\r\n\r\n", 400, "Content-Length"},
      {"a length and chunks", "POST /api/edit HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n", 400, "Transfer-Encoding"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Raw raw(s.port());
    ASSERT_TRUE(raw.connected());
    raw.Send(k.request);
    const std::string answer = raw.Receive();  // ends because the server closes
    EXPECT_EQ(StatusOf(answer), k.status) << answer.substr(0, 200);
    const Json body = Json::parse(BodyOf(answer), nullptr, false);
    EXPECT_NE(body.value("error", "").find(k.says), std::string::npos) << BodyOf(answer);
    EXPECT_EQ(answer.find('\xFF'), std::string::npos);  // nothing of the request repeated
    EXPECT_EQ(answer.find("\xC3\x28"), std::string::npos);
  }
  httplib::Client c = s.Client();
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST(WebHostile, BodiesPastTheLimitAreRefusedHoweverFramedAndUnauthorisedOnesAreNotRead) {
  Served s;
  httplib::Client c = s.Client();
  const BrowserSession b = OpenSession(c);

  // 2 MiB in chunks of 64 KiB, from a page with its session's token: refused at 1 MiB.
  {
    Raw raw(s.port());
    raw.Send("POST /api/edit HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + b.cookie +
             "\r\nX-CSRF-Token: " + b.csrf + "\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    size_t sent = 0;
    for (int i = 0; i < 32 && raw.Send(chunk); ++i) sent += chunk.size();
    const std::string answer = raw.Receive();
    EXPECT_EQ(StatusOf(answer), 413) << answer.substr(0, 200);
    EXPECT_NE(BodyOf(answer).find("too large"), std::string::npos) << BodyOf(answer);
  }
  // A write without the session's token announcing a body: its 403 comes back before a byte of
  // the body is sent.
  for (const char* framing : {"Content-Length: 1000000", "Transfer-Encoding: chunked"}) {
    SCOPED_TRACE(framing);
    Raw raw(s.port());
    raw.Send("POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(framing) + "\r\n\r\n");
    const std::string answer = raw.Receive(20s);
    EXPECT_EQ(StatusOf(answer), 403) << answer.substr(0, 200);
  }
  // The page's own writes still go through on a connection of their own.
  auto r = c.Post("/api/edit", b.headers(), Json{{"name", "HMIDAMPING"}}.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
}

TEST(WebHostile, TheBodysJsonIsBoundedAndCheckedMemberByMember) {
  Served s;
  httplib::Client c = s.Client();
  const BrowserSession b = OpenSession(c);
  ASSERT_EQ(c.Post("/api/upload", b.headers(), "{}", "application/json")->status, 200);
  const std::string file = c.Get("/api/configuration")->body;
  const std::string deep = "{\"name\":" + std::string(100000, '[') + std::string(100000, ']') +
                           ",\"other\":1}";
  struct Case {
    const char* path;
    std::string body;
    const char* names;
  } cases[] = {
      {"/api/edit", deep, "deep"},
      {"/api/edit", Json{{"name", 5}}.dump(), "name"},
      {"/api/write", Json{{"name", Json::array()}, {"value", 1}}.dump(), "name"},
      {"/api/compare", Json{{"file", file}, {"all", "yes"}}.dump(), "all"},
      {"/api/download", Json{{"file", file}, {"dryRun", 0}}.dump(), "dryRun"},
      {"/api/edit", "{\"name\": \"HMIDAMPING\"", "JSON"},
      {"/api/edit", "[1]", "object"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " " + k.body.substr(0, 60));
    auto r = c.Post(k.path, b.headers(), k.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << r->body;
    const std::string error = Json::parse(r->body).value("error", "");
    EXPECT_NE(error.find(k.names), std::string::npos) << error;
    EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
    EXPECT_FALSE(r->has_header("EXCEPTION_WHAT"));
  }
  // Nothing was changed by the refused requests and the server still answers.
  auto damping = c.Get("/api/variables?names=HMIDAMPING");
  ASSERT_TRUE(damping);
  EXPECT_EQ(Json::parse(damping->body)["HMIDAMPING"]["value"], 3.0);
}

TEST(WebHostile, AMistypedCodeIsNeverRepeated) {
  Served s;
  httplib::Client c = s.Client();
  const BrowserSession b = OpenSession(c);
  for (const char* name : {"HMIACCESSCODE", "HMIPRIVATECODE"}) {
    for (const char* typed : {"7319 ", "73x9", "7319x"}) {
      SCOPED_TRACE(std::string(name) + "=" + typed);
      auto r = c.Post("/api/write", b.headers(), Json{{"name", name}, {"value", typed}}.dump(),
                      "application/json");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 422) << r->body;
      EXPECT_EQ(r->body.find("73"), std::string::npos) << r->body;
    }
  }
}

// Connections that hold the server without asking anything: the page is still served at once,
// a slow head is cut at its deadline, and every thread and socket is given back.
TEST(WebHostile, IdleAndSlowClientsDoNotHoldThePageBackAndAreLetGo) {
  web::ServeOptions o = Options();
  o.limits.headDeadline = 6s;
  o.limits.threadIdleExit = 300ms;
  Served s(o);
  httplib::Client c = s.Client();
  ASSERT_TRUE(c.Get("/"));  // the server is up; what it holds now is the baseline
  c.stop();
  ASSERT_TRUE(Eventually([&] { return s.server().ServingThreads() == 0; }));
  const size_t threads = ThreadsOfThisProcess(), fds = Count("/proc/self/fd");

  std::vector<std::unique_ptr<Raw>> idle, slow;
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Raw>(s.port()));
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<Raw>(s.port()));
    slow.back()->Send("GET / HTTP/1.1\r\n");
  }
  const auto asked = Clock::now();
  httplib::Client page = s.Client();
  auto r = page.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Before any of the held connections times out (it takes milliseconds on an idle machine).
  EXPECT_LT(Clock::now() - asked, 5s);
  page.stop();

  // A head trickling in a line at a time is cut at its deadline with 408.
  std::string answer;
  for (int i = 0; i < 40 && answer.empty(); ++i) {
    slow.front()->Send("X-Slow: " + std::to_string(i) + "\r\n");
    answer = slow.front()->Receive(500ms);
  }
  EXPECT_EQ(StatusOf(answer), 408) << answer.substr(0, 200);

  idle.clear();
  slow.clear();
  EXPECT_TRUE(Eventually([&] { return s.server().ServingThreads() == 0; }));
  EXPECT_TRUE(Eventually([&] { return ThreadsOfThisProcess() <= threads; }))
      << ThreadsOfThisProcess() << " threads, " << threads << " before";
  EXPECT_TRUE(Eventually([&] { return Count("/proc/self/fd") <= fds; }))
      << Count("/proc/self/fd") << " descriptors, " << fds << " before";
}

TEST(WebHostile, CookielessRequestsNeverPushOutTheOperatorsSession) {
  Served s;
  httplib::Client c = s.Client();
  const BrowserSession operatorPage = OpenSession(c);
  ASSERT_TRUE(c.Get("/api/header", {{"Cookie", operatorPage.cookie}}));  // the page came back
  for (int i = 0; i < 200; ++i) {
    auto r = c.Get("/api/session");  // as an image tag on any page would ask
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
  }
  auto r = c.Post("/api/edit", operatorPage.headers(), Json{{"name", "HMIDAMPING"}}.dump(),
                  "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
}

// A self-signed certificate for 127.0.0.1, written as PEM files for the test.
struct Certificate {
  std::string dir, cert, key;
  Certificate() {
    char tmpl[] = "/tmp/web_tls_XXXXXX";
    dir = ::mkdtemp(tmpl);
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
  }
  ~Certificate() {
    std::remove(cert.c_str());
    std::remove(key.c_str());
    ::rmdir(dir.c_str());
  }
};

TEST(WebTls, RemoteAccessIsServedOverHttpsWithSecureCookies) {
  Certificate tls;
  web::ServeOptions o = Options();
  o.allowRemote = true;
  o.certFile = tls.cert;
  o.keyFile = tls.key;
  Served s(o, /*ready=*/false);  // no device read is needed here
  const std::string url = s.server().Url();
  EXPECT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url;
  const std::string token = s.server().accessToken();

  httplib::SSLClient c("127.0.0.1", s.port());
  c.enable_server_certificate_verification(false);
  c.set_read_timeout(20, 0);
  auto r = c.Get(("/?token=" + token).c_str());
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  for (auto [it, end] = r->headers.equal_range("Set-Cookie"); it != end; ++it)
    EXPECT_NE(it->second.find("; Secure"), std::string::npos) << it->second;
  auto session = c.Get("/api/session", {{"X-Access-Token", token}});
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, 200);

  // Plain HTTP on the same port gets no page.
  Raw plain(s.port());
  plain.Send(Get("/?token=" + token));
  EXPECT_EQ(plain.Receive(10s).find("HTTP/1.1 200"), std::string::npos);
}

TEST(WebTls, RemoteAccessWithoutACertificateIsRefusedUnlessTheUserInsists) {
  Certificate tls;
  struct Case {
    std::string args;
    const char* culprit;
  } cases[] = {
      {"serve --listen 0.0.0.0:0 --allow-remote", "--cert"},
      {"serve --listen 127.0.0.1:0 --cert " + tls.cert, "--key"},
      {"serve --listen 127.0.0.1:0 --cert /nonexistent/c.pem --key " + tls.key, "/nonexistent/c.pem"},
      {"serve --listen 127.0.0.1:0 --cert " + tls.key + " --key " + tls.key, "--cert"},
      {"serve --listen 127.0.0.1:0 --cert " + tls.cert + " --key " + tls.cert, "--key"},
      {"serve --listen 127.0.0.1:0 --cert /dev/zero --key " + tls.key, "/dev/zero"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    const ddhosttest::Ran r = ddhosttest::RunDdhostLine(k.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(k.culprit), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
