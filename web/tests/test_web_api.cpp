// The web view's HTTP interface, driven over loopback against an in-process server on the
// simulated flowmeter; and `ddhost serve` on the command line.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ddhost/values.h"
#include "web/src/auth.h"
#include "web/src/server.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// One server on a free loopback port, serving on a thread of its own.
class Served {
 public:
  explicit Served(std::vector<std::string> sets = {}, bool allowRemote = false) {
    web::ServeOptions o;
    o.listen = "127.0.0.1:0";
    o.allowRemote = allowRemote;
    o.values.sets = std::move(sets);
    o.promptTimeout = 20s;
    server_ = std::make_unique<web::WebServer>(o);
    port_ = server_->Bind();
    thread_ = std::thread([this] { server_->Run(); });
  }
  ~Served() {
    server_->Stop();
    thread_.join();
  }
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    c.set_connection_timeout(5, 0);
    return c;
  }
  web::WebServer& server() { return *server_; }

 private:
  std::unique_ptr<web::WebServer> server_;
  int port_ = 0;
  std::thread thread_;
};

// A browser session: its cookie and its token for writes.
struct BrowserSession {
  httplib::Headers headers;  // Cookie and X-CSRF-Token
  std::string csrf;
};

BrowserSession OpenSession(httplib::Client& c) {
  auto r = c.Get("/api/session");
  EXPECT_TRUE(r);
  if (!r) return {};
  EXPECT_EQ(r->status, 200);
  const std::string cookie = r->get_header_value("Set-Cookie");
  BrowserSession s;
  s.csrf = Json::parse(r->body).value("csrf", "");
  s.headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}, {"X-CSRF-Token", s.csrf}};
  return s;
}

Json GetJson(httplib::Client& c, const std::string& path, int status = 200) {
  auto r = c.Get(path.c_str());
  EXPECT_TRUE(r) << path;
  if (!r) return Json();
  EXPECT_EQ(r->status, status) << path << ": " << r->body;
  return Json::parse(r->body);
}

Json PostJson(httplib::Client& c, const std::string& path, const Json& body,
              const httplib::Headers& headers, int status = 200) {
  auto r = c.Post(path.c_str(), headers, body.dump(), "application/json");
  EXPECT_TRUE(r) << path;
  if (!r) return Json();
  EXPECT_EQ(r->status, status) << path << ": " << r->body;
  return Json::parse(r->body);
}

// The entries of a menu JSON, by name (sub-menus and variables alike), depth first.
void Collect(const Json& menu, std::vector<std::string>* names) {
  for (const Json& e : menu.value("entries", Json::array())) {
    names->push_back(e.value("name", ""));
    Collect(e, names);
  }
}

const Json* Entry(const Json& menu, const std::string& name) {
  if (!menu.contains("entries")) return nullptr;
  for (const Json& e : menu["entries"]) {
    if (e.value("name", "") == name) return &e;
    if (const Json* inner = Entry(e, name)) return inner;
  }
  return nullptr;
}

TEST(WebPage, IsServedFromTheBinaryWithASessionCookieAndStrictHeaders) {
  Served s;
  const std::string url = s.server().Url();
  httplib::Client client = s.Client();
  auto r = client.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(r->body.find("/app.js"), std::string::npos);
  const std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("ddhost_session="), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);

  for (const char* asset : {"/app.js", "/style.css", "/index.html"}) {
    auto a = client.Get(asset);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200) << asset;
    EXPECT_FALSE(a->body.empty()) << asset;
  }
  auto missing = client.Get("/nothing.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
}

TEST(WebSecurity, StateChangingRequestsNeedTheSessionsToken) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession mine = OpenSession(c);
  BrowserSession other = OpenSession(c);
  ASSERT_FALSE(mine.csrf.empty());
  ASSERT_NE(mine.csrf, other.csrf);

  const std::string cookie = mine.headers.find("Cookie")->second;
  struct Case {
    const char* what;
    httplib::Headers headers;
  } cases[] = {
      {"no cookie, no token", {}},
      {"cookie without token", {{"Cookie", cookie}}},
      {"wrong token", {{"Cookie", cookie}, {"X-CSRF-Token", "0123"}}},
      {"another session's token", {{"Cookie", cookie}, {"X-CSRF-Token", other.csrf}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Json r = PostJson(c, "/api/methods/rd_HMISTATELOCKING", Json::object(), k.headers, 403);
    EXPECT_NE(r.value("error", "").find("token"), std::string::npos);
    PostJson(c, "/api/run/answer", {{"prompt", 1}, {"answer", "ok"}}, k.headers, 403);
  }
  // Nothing was started by the refused requests.
  EXPECT_EQ(GetJson(c, "/api/run").value("state", ""), "idle");
}

TEST(WebSecurity, RequestsForAnotherHostNameAreRefused) {
  Served s;
  httplib::Client c = s.Client();
  auto r = c.Get("/api/session", {{"Host", "attacker.example:80"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  auto ok = c.Get("/api/session", {{"Host", "localhost:1234"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(WebSecurity, RemoteAccessNeedsTheAccessTokenOnEveryRequest) {
  Served s({}, /*allowRemote=*/true);
  const std::string token = s.server().accessToken();
  ASSERT_GE(token.size(), 32u);
  EXPECT_NE(s.server().Url().find("?token=" + token), std::string::npos);
  httplib::Client c = s.Client();

  for (const char* path : {"/", "/app.js", "/api/session", "/api/header"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << path;
  }
  auto wrong = c.Get("/api/session", {{"X-Access-Token", token.substr(1) + "0"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);

  auto first = c.Get(("/?token=" + token).c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  std::string access;
  for (auto [it, end] = first->headers.equal_range("Set-Cookie"); it != end; ++it)
    if (it->second.rfind("ddhost_access=", 0) == 0)
      access = it->second.substr(0, it->second.find(';'));
  ASSERT_FALSE(access.empty());
  auto later = c.Get("/api/header", {{"Cookie", access}});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
  auto header = c.Get("/api/tree", {{"X-Access-Token", token}});
  ASSERT_TRUE(header);
  EXPECT_EQ(header->status, 200);
}

TEST(WebView, HeaderShowsIdentityAndStatus) {
  Served s({"device_status=Byte:65"});
  httplib::Client c = s.Client();
  Json h = GetJson(c, "/api/header");
  std::map<std::string, std::string> identity;
  for (const Json& v : h["identity"]) identity[v["name"]] = v["text"];
  EXPECT_EQ(identity["tag"], "FT-101");
  EXPECT_EQ(identity["device_id"], "1052691");
  EXPECT_EQ(h["uniqueId"], "11 46 10 10 13");
  EXPECT_TRUE(h["status"]["configChanged"]["set"]);
  EXPECT_FALSE(h["status"]["configChanged"]["text"].get<std::string>().empty());
  int set = 0;
  for (const Json& b : h["status"]["device"]["bits"]) set += b["set"].get<bool>();
  EXPECT_EQ(set, 2);  // 0x41: configuration changed and one more bit
  EXPECT_TRUE(h["status"]["link"]["online"]);
}

TEST(WebView, MenusFollowTheConditionsAndHideInvalidVariables) {
  struct Case {
    const char* assign;
    bool operationMenu;  // currOutpBlock12_Menu is listed only while assigned
    bool timeConstant;   // CURROUTPTIMECONST is valid only while assigned
  } cases[] = {{"CURROUTPASSIGN=Byte:0", false, false}, {"CURROUTPASSIGN=Byte:1", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.assign);
    Served s({k.assign});
    httplib::Client c = s.Client();
    Json m = GetJson(c, "/api/menu/CurrOutp1Group_Menu?depth=2");
    std::vector<std::string> names;
    Collect(m, &names);
    auto has = [&](const char* n) {
      return std::find(names.begin(), names.end(), n) != names.end();
    };
    EXPECT_TRUE(has("CURROUTPASSIGN"));
    EXPECT_EQ(has("CURROUTPTIMECONST"), k.timeConstant);
    EXPECT_EQ(names.size() > 3, k.operationMenu);
  }
}

TEST(WebView, VariablesCarryValueUnitRangeAndTheirControl) {
  Served s;
  httplib::Client c = s.Client();
  Json v = GetJson(c, "/api/variables?names=CURROUTPTIMECONST,CURROUTPASSIGN,tag,MEASVARVOLFLOW");
  const Json& tc = v["CURROUTPTIMECONST"];
  EXPECT_EQ(tc["type"], "float");
  EXPECT_EQ(tc["unit"], "s");
  EXPECT_EQ(tc["min"], 0);
  EXPECT_EQ(tc["max"], 100);
  EXPECT_FALSE(tc["readOnly"]);
  const Json& assign = v["CURROUTPASSIGN"];
  EXPECT_EQ(assign["type"], "enum");
  EXPECT_EQ(assign["text"], "VOLUME FLOW");
  ASSERT_EQ(assign["options"].size(), 3u);
  EXPECT_EQ(assign["options"][2]["text"], "MASS FLOW");
  EXPECT_EQ(v["tag"]["type"], "packed");
  EXPECT_EQ(v["tag"]["length"], 8);
  EXPECT_TRUE(v["MEASVARVOLFLOW"]["dynamic"]);
  EXPECT_EQ(v["MEASVARVOLFLOW"]["unit"], "m³/h");

  Json de = GetJson(c, "/api/variables?names=CURROUTPTIMECONST&lang=de");
  EXPECT_EQ(de["CURROUTPTIMECONST"]["label"], "ZEITKONSTANTE");

  struct Bad {
    const char* path;
    int status;
  } bad[] = {{"/api/variables?names=NOSUCHVAR", 404},
             {"/api/variables?names=tag&lang=xx", 400},
             {"/api/menu/no_such_menu", 404},
             {"/api/menu/root_menu?depth=12", 400}};
  for (const Bad& b : bad) GetJson(c, b.path, b.status);
}

TEST(WebView, TreeAndReportAreBuiltFromTheDescription) {
  Served s;
  httplib::Client c = s.Client();
  Json tree = GetJson(c, "/api/tree");
  EXPECT_EQ(tree["name"], "root_menu");
  EXPECT_EQ(tree["label"], "Online");
  ASSERT_FALSE(tree["children"].empty());
  EXPECT_EQ(tree["children"][0]["name"], "MainMenuSorvane23_Menu");

  Json report = GetJson(c, "/api/report");
  EXPECT_EQ(report["menu"]["name"], "menu_Print_Online");
  const Json* tc = Entry(report["menu"], "CURROUTPTIMECONST");
  ASSERT_NE(tc, nullptr);
  EXPECT_EQ((*tc)["unit"], "s");
  EXPECT_NE(Entry(report["menu"], "tag"), nullptr);
}

TEST(WebView, NoResponseCarriesTheAccessOrPrivateCode) {
  Served s({"HMIACCESSCODE=Integer:7319", "HMIPRIVATECODE=Integer:7319"});
  httplib::Client c = s.Client();
  std::vector<std::string> bodies;
  for (const char* path :
       {"/api/variables?names=HMIACCESSCODE,HMIPRIVATECODE", "/api/menu/root_menu?depth=9",
        "/api/menu/upload_variables", "/api/report", "/api/header", "/api/live"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->body.find("7319"), std::string::npos) << path;
  }
  Json v = GetJson(c, "/api/variables?names=HMIPRIVATECODE");
  EXPECT_TRUE(v["HMIPRIVATECODE"]["secret"]);
  EXPECT_TRUE(v["HMIPRIVATECODE"]["value"].is_null());
}

// Polls the run until `done` holds (bounded).
Json WaitRun(httplib::Client& c, const std::function<bool(const Json&)>& done) {
  Json run;
  for (int i = 0; i < 200; ++i) {
    run = GetJson(c, "/api/run");
    if (done(run)) return run;
    std::this_thread::sleep_for(25ms);
  }
  ADD_FAILURE() << "the run did not get there: " << run.dump();
  return run;
}

Json WaitPrompt(httplib::Client& c) {
  return WaitRun(c,
                 [](const Json& r) { return r["prompt"].is_object() || r["state"] == "finished"; });
}

TEST(WebMethods, TrimAbortedAtItsSecondPromptRunsTheAbortMethod) {
  Served s({"HMISTATELOCKING=Byte:2", "CURROUTPADJSEL=Byte:1"});
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);

  Json methods = GetJson(c, "/api/methods");
  std::vector<std::string> names;
  for (const Json& m : methods) names.push_back(m["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"rd_HMISTATELOCKING", "TrimmCurrOutp1",
                                             "__GDX__ResetCCFMethod"}));

  Json run = PostJson(c, "/api/methods/TrimmCurrOutp1", Json::object(), b.headers);
  EXPECT_EQ(run["state"], "running");
  PostJson(c, "/api/methods/TrimmCurrOutp1", Json::object(), b.headers, 409);

  run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["kind"], "acknowledge");
  EXPECT_EQ(run["prompt"]["text"].get<std::string>().rfind("WARN-", 0), 0u);
  // A stale or malformed answer is refused, the prompt stays.
  PostJson(c, "/api/run/answer", {{"prompt", 999}, {"answer", "ok"}}, b.headers, 409);
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", 4.0}}, b.headers,
           409);
  // The host answers other requests while the method waits.
  GetJson(c, "/api/menu/root_menu?depth=1");
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "ok"}}, b.headers);

  run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["text"], "Connect reference meter");
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "abort"}}, b.headers);

  run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["text"].get<std::string>().rfind("NOTE-", 0), 0u);
  bool fromAbortMethod = false;
  for (const Json& l : run["transcript"]) fromAbortMethod |= l["method"] == "return_to_normal";
  EXPECT_TRUE(fromAbortMethod) << run.dump();
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "ok"}}, b.headers);

  run = WaitRun(c, [](const Json& r) { return r["state"] == "finished"; });
  EXPECT_EQ(run["outcome"], "aborted");
  std::string calls;
  for (const Json& l : run["transcript"])
    calls += l["method"].get<std::string>() + "." + l["call"].get<std::string>() + " ";
  EXPECT_NE(calls.find("TrimmCurrOutp1.AddAbortMethod"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("TrimmCurrOutp1.GetDeviceVariableValue"), std::string::npos) << calls;
}

TEST(WebMethods, ValuePromptsOfferTheProposedValueAndTakeTheEnteredOne) {
  Served s({"HMISTATELOCKING=Byte:2", "CURROUTPADJSEL=Byte:2"});
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  PostJson(c, "/api/methods/TrimmCurrOutp1", Json::object(), b.headers);
  for (int i = 0; i < 2; ++i) {
    Json run = WaitPrompt(c);
    ASSERT_TRUE(run["prompt"].is_object());
    PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "ok"}}, b.headers);
  }
  Json run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["kind"], "value");
  EXPECT_EQ(run["prompt"]["proposed"], "20");
  EXPECT_EQ(run["prompt"]["variable"]["name"], "CURROUTPADJVAL");
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", 20.07}}, b.headers);
  run = WaitRun(c, [](const Json& r) { return r["state"] == "finished"; });
  EXPECT_EQ(run["outcome"], "completed");
  bool sent = false;
  for (const Json& l : run["transcript"])
    sent |=
        l["call"] == "SendTransaction" && l["text"].get<std::string>().rfind("(175, 1)", 0) == 0;
  EXPECT_TRUE(sent) << run.dump();
}

TEST(WebMethods, OnlyOperatorMethodsStart) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  for (const char* m : {"give_update_notice", "return_to_normal", "header_status_update", "nope"})
    PostJson(c, std::string("/api/methods/") + m, Json::object(), b.headers, 404);
}

// --- ddhost serve on the command line ------------------------------------------------------

struct Ran {
  int status = -1;
  std::string err;
};

Ran RunDdhost(const std::string& args) {
  char errFile[] = "/tmp/web_tests_stderr_XXXXXX";
  const int fd = mkstemp(errFile);
  close(fd);
  const std::string cmd =
      std::string(GDX_DDHOST) + " " + args + " </dev/null >/dev/null 2>" + errFile;
  Ran r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (FILE* f = std::fopen(errFile, "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) r.err += buf;
    std::fclose(f);
  }
  std::remove(errFile);
  return r;
}

TEST(DdhostServe, RefusesBadOptionsWithOneLineNamingTheCulprit) {
  struct Case {
    const char* args;
    const char* culprit;
  } cases[] = {
      {"serve --listen 0.0.0.0:0", "--allow-remote"},
      {"serve --listen nonsense", "nonsense"},
      {"serve --listen 127.0.0.1:70000", "70000"},
      {"serve --lang xx", "xx"},
      {"serve --listen 127.0.0.1:0 --set NOSUCH=1", "NOSUCH"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    Ran r = RunDdhost(k.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(k.culprit), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(DdhostServe, PrintsTheAddressAndServesUntilTerminated) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(GDX_DDHOST, GDX_DDHOST, "serve", "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char ch = 0;
  while (line.size() < 200 && read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
  close(out[0]);
  const size_t at = line.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  const int port = std::stoi(line.substr(at + 17));
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10, 0);
  auto r = c.Get("/api/tree");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  kill(pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 200 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(25ms);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "ddhost serve did not end on SIGTERM";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WebAuth, TokensAreRandomAndComparedWhole) {
  const std::string a = web::RandomToken(16), b = web::RandomToken(16);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(web::SameToken(a, a));
  EXPECT_FALSE(web::SameToken(a, a.substr(0, 31)));
  EXPECT_FALSE(web::SameToken(a, b));
  EXPECT_FALSE(web::SameToken("", a));
  EXPECT_EQ(web::CookieValue("x=1; ddhost_session=abc; y=2", "ddhost_session"), "abc");
  EXPECT_EQ(web::CookieValue("ddhost_sessionx=1", "ddhost_session"), "");
}

}  // namespace
