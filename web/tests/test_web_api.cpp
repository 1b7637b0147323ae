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
#include <utility>

#include "online/inputs.h"
#include "online/host_values.h"
#include "tests/ddhost_run.h"
#include "web/src/auth.h"
#include "web/src/server.h"
#include "web/tests/web_fixture.h"

namespace {

using namespace webtest;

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

// Needs no session or token: the first page load is what hands out the session cookie checked
// below.
TEST(WebPage, IsServedFromTheBinaryWithASessionCookieAndStrictHeaders) {
  Served s;
  const std::string url = s.server().Url();
  httplib::Client client = s.Client();
  auto r = client.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(r->body.find("/app.js"), std::string::npos);
  // The cookie must carry HttpOnly and SameSite=Strict, so page scripts cannot read it and pages
  // from other sites do not send it along.
  const std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("ddhost_session="), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  // A policy of default-src 'self' lets the page load only from the server's own origin, which is
  // why the script and stylesheet below are served from the same server.
  EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);

  // Each asset must be present and non-empty, and an unknown path must give 404 instead of falling
  // back to the page.
  for (const char* asset : {"/app.js", "/style.css", "/index.html"}) {
    auto a = client.Get(asset);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200) << asset;
    EXPECT_FALSE(a->body.empty()) << asset;
  }
  auto missing = client.Get("/nothing.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // rfind at position 0 is a prefix test: by default the server's URL names the loopback address.
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
}

// Two sessions opened on one client get different CSRF tokens, so one session's token can be tried
// against the other session.
TEST(WebSecurity, StateChangingRequestsNeedTheSessionsToken) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession mine = OpenSession(c);
  BrowserSession other = OpenSession(c);
  ASSERT_FALSE(mine.csrf.empty());
  ASSERT_NE(mine.csrf, other.csrf);

  // Only the cookie of `mine` is reused, so every case below except the first carries a valid
  // session with a missing or mismatched token.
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
  // A GET needs no token, so the saved file is fetched here; compare and download then carry a
  // well-formed file and can fail only on the token.
  const std::string file = c.Get("/api/configuration")->body;
  const std::pair<const char*, Json> requests[] = {
      {"/api/methods/rd_HMISTATELOCKING", Json::object()},
      {"/api/run/answer", {{"prompt", 1}, {"answer", "ok"}}},
      {"/api/write", {{"name", "HMIDAMPING"}, {"value", 7}}},
      {"/api/edit", {{"name", "HMIDAMPING"}}},
      {"/api/upload", Json::object()},
      {"/api/compare", {{"file", file}}},
      {"/api/download", {{"file", file}, {"dryRun", false}}},
  };
  // Every case is tried on every state-changing route, 4 times 7 = 28 requests, each passed 403 as
  // its expected status and checked for an error that names the token.
  for (const Case& k : cases) {
    for (const auto& [path, body] : requests) {
      SCOPED_TRACE(std::string(k.what) + " " + path);
      Json r = PostJson(c, path, body, k.headers, 403);
      EXPECT_NE(r.value("error", "").find("token"), std::string::npos);
    }
  }
  // Nothing was started or written by the refused requests.
  EXPECT_EQ(GetJson(c, "/api/run").value("state", ""), "idle");
  // HMIDAMPING reads 3.0 on the default simulated device, so an unchanged value shows that none of
  // the refused write or download requests reached it.
  EXPECT_EQ(GetJson(c, "/api/variables?names=HMIDAMPING")["HMIDAMPING"]["value"], 3.0);
}

TEST(WebSecurity, RequestsForAnotherHostNameAreRefused) {
  Served s;
  httplib::Client c = s.Client();
  // A Host header naming any other host is refused with 403, even though the request arrives over
  // loopback.
  auto r = c.Get("/api/session", {{"Host", "attacker.example:80"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // localhost with a port other than the server's own is accepted, so the check is on the host
  // name.
  auto ok = c.Get("/api/session", {{"Host", "localhost:1234"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(WebSecurity, RemoteAccessNeedsTheAccessTokenOnEveryRequest) {
  // With remote access allowed, the server makes an access token and puts it in its URL as a query
  // parameter.
  Served s({}, /*allowRemote=*/true);
  const std::string token = s.server().accessToken();
  // 32 characters matches the length RandomToken(16) yields in the last test.
  ASSERT_GE(token.size(), 32u);
  EXPECT_NE(s.server().Url().find("?token=" + token), std::string::npos);
  httplib::Client c = s.Client();

  // Without the token, even the page and its script are refused with 401, not just the API.
  for (const char* path : {"/", "/app.js", "/api/session", "/api/header"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << path;
  }
  // Dropping the first character and appending '0' keeps the length but changes the text, so the
  // token is refused even though it is almost whole.
  auto wrong = c.Get("/api/session", {{"X-Access-Token", token.substr(1) + "0"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);

  // The token in the query string of the first page load is exchanged for a ddhost_access cookie.
  auto first = c.Get(("/?token=" + token).c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  std::string access;
  // Several Set-Cookie headers can come back, the session's and the access one, so all are
  // scanned; the value is cut at the first ';' to drop attributes such as HttpOnly.
  for (auto [it, end] = first->headers.equal_range("Set-Cookie"); it != end; ++it)
    if (it->second.rfind("ddhost_access=", 0) == 0)
      access = it->second.substr(0, it->second.find(';'));
  ASSERT_FALSE(access.empty());
  // Later requests are accepted with either the access cookie or the X-Access-Token header.
  auto later = c.Get("/api/header", {{"Cookie", access}});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
  auto header = c.Get("/api/tree", {{"X-Access-Token", token}});
  ASSERT_TRUE(header);
  EXPECT_EQ(header->status, 200);
}

TEST(WebView, HeaderShowsIdentityAndStatus) {
  // The status byte is set to 65, which is 0x41.
  Served s({"device_status=Byte:65"});
  httplib::Client c = s.Client();
  Json h = GetJson(c, "/api/header");
  std::map<std::string, std::string> identity;
  // Identity entries arrive as a list of name and text pairs; a map makes the checks independent
  // of their order.
  for (const Json& v : h["identity"]) identity[v["name"]] = v["text"];
  EXPECT_EQ(identity["tag"], "FT-101");
  EXPECT_EQ(identity["device_id"], "1052691");
  EXPECT_EQ(h["uniqueId"], "11 46 10 10 13");
  EXPECT_TRUE(h["status"]["configChanged"]["set"]);
  EXPECT_FALSE(h["status"]["configChanged"]["text"].get<std::string>().empty());
  int set = 0;
  // Each bit's boolean adds 0 or 1, counting the bits reported set.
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
    // Each case starts its own server with its own assignment, so the menu is built fresh for that
    // value.
    Served s({k.assign});
    httplib::Client c = s.Client();
    // depth=2 returns the group menu and one level below it, which is enough to reach both the
    // variables and the operation sub-menu.
    Json m = GetJson(c, "/api/menu/CurrOutp1Group_Menu?depth=2");
    std::vector<std::string> names;
    Collect(m, &names);
    auto has = [&](const char* n) {
      return std::find(names.begin(), names.end(), n) != names.end();
    };
    EXPECT_TRUE(has("CURROUTPASSIGN"));
    EXPECT_EQ(has("CURROUTPTIMECONST"), k.timeConstant);
    // Only the operation sub-menu and its contents take the listing past three names.
    EXPECT_EQ(names.size() > 3, k.operationMenu);
  }
}

TEST(WebView, VariablesCarryValueUnitRangeAndTheirControl) {
  Served s;
  httplib::Client c = s.Client();
  // Four variables of different kinds are asked for in one request with comma-separated names, and
  // the reply is an object keyed by each name.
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
  // This length is the limit behind the refusal of "FT-101-LONG" in the write checks.
  EXPECT_EQ(v["tag"]["length"], 8);
  EXPECT_TRUE(v["MEASVARVOLFLOW"]["dynamic"]);
  EXPECT_EQ(v["MEASVARVOLFLOW"]["unit"], "m³/h");

  // lang=de gives the same variable with its German label.
  Json de = GetJson(c, "/api/variables?names=CURROUTPTIMECONST&lang=de");
  EXPECT_EQ(de["CURROUTPTIMECONST"]["label"], "ZEITKONSTANTE");

  struct Bad {
    const char* path;
    int status;
  } bad[] = {{"/api/variables?names=NOSUCHVAR", 404},
             {"/api/variables?names=tag&lang=xx", 400},
             {"/api/menu/no_such_menu", 404},
             {"/api/menu/root_menu?depth=12", 400}};
  // The third argument is the status each request expects: an unknown variable or menu gives 404,
  // while an unknown language or a depth of 12 gives 400.
  for (const Bad& b : bad) GetJson(c, b.path, b.status);
}

TEST(WebView, TreeAndReportAreBuiltFromTheDescription) {
  Served s;
  httplib::Client c = s.Client();
  Json tree = GetJson(c, "/api/tree");
  EXPECT_EQ(tree["name"], "root_menu");
  EXPECT_EQ(tree["label"], "Online");
  ASSERT_FALSE(tree["children"].empty());
  // The first child is the first entry of root_menu in the description's order.
  EXPECT_EQ(tree["children"][0]["name"], "MainMenuSorvane23_Menu");

  Json report = GetJson(c, "/api/report");
  // The report is built from the print menu rather than the online tree; Entry searches it at any
  // depth.
  EXPECT_EQ(report["menu"]["name"], "menu_Print_Online");
  const Json* tc = Entry(report["menu"], "CURROUTPTIMECONST");
  ASSERT_NE(tc, nullptr);
  EXPECT_EQ((*tc)["unit"], "s");
  EXPECT_NE(Entry(report["menu"], "tag"), nullptr);
}

TEST(WebView, NoResponseCarriesTheAccessOrPrivateCode) {
  // Both codes hold 7319, so one text search of each body catches either of them.
  Served s({"HMIACCESSCODE=Integer:7319", "HMIPRIVATECODE=Integer:7319"});
  httplib::Client c = s.Client();
  std::vector<std::string> bodies;
  for (const char* path :
       {"/api/variables?names=HMIACCESSCODE,HMIPRIVATECODE", "/api/menu/root_menu?depth=9",
        "/api/menu/upload_variables", "/api/report", "/api/header", "/api/live"}) {
    // Each body is searched as raw text, so a code leaking through any nested field of a menu, the
    // report, the header or the live view would show.
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->body.find("7319"), std::string::npos) << path;
  }
  // The private code is still listed, marked secret and with a null value, instead of being left
  // out.
  Json v = GetJson(c, "/api/variables?names=HMIPRIVATECODE");
  EXPECT_TRUE(v["HMIPRIVATECODE"]["secret"]);
  EXPECT_TRUE(v["HMIPRIVATECODE"]["value"].is_null());
}

// --- Editing and the configuration --------------------------------------------------------

Json Variable(httplib::Client& c, const std::string& name) {
  // Returns only the object for `name` from the reply, as the page reads a single variable.
  return GetJson(c, "/api/variables?names=" + name)[name];
}

TEST(WebEdit, WritesAreRefusedByTheChecksOfDdhostWriteBeforeAnythingIsSent) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  struct Case {
    const char* name;
    Json value;
    int status;
    const char* reason;
  } cases[] = {
      {"HMIDAMPING", 150, 422, "above the maximum 100"},
      {"HMIDAMPING", "fast", 422, "fast"},
      {"HMIDAMPING", true, 400, "a number or a text"},
      {"CURROUTPASSIGN", 7, 422, "not an entry offered now"},
      {"MEASVARVOLFLOW", 1, 422, "read-only"},
      {"tag", "FT-101-LONG", 422, "longer than 8 characters"},
      {"date", "31/02/2024", 422, "not a date"},
      {"HMIACCESSCODE", 12345, 422, "above the maximum 9999"},
      {"NOSUCHVAR", 1, 404, "NOSUCHVAR"},
  };
  // Each refusal is checked for its status (422 for a value the item refuses, 400 for a JSON value
  // of the wrong kind, 404 for an unknown name) and for its reason in the error.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + "=" + k.value.dump());
    Json r = PostJson(c, "/api/write", {{"name", k.name}, {"value", k.value}}, b.headers, k.status);
    EXPECT_NE(r.value("error", "").find(k.reason), std::string::npos) << r.dump();
    // The refused access code 12345 must not be echoed back, not even in the error text.
    EXPECT_EQ(r.dump().find("12345"), std::string::npos);
  }
  // Unchanged values show that the checks refused each write before anything was sent to the
  // device.
  EXPECT_EQ(Variable(c, "HMIDAMPING")["value"], 3.0);
  EXPECT_EQ(Variable(c, "tag")["value"], "FT-101");
}

// An edit names its variable as ddhost does: by name, or by label in the page's language (any
// case, or a menu path ending in it); what names no variable is not found.
TEST(WebEdit, NamesTheVariableByNameOrLabel) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  struct Case {
    const char* name;
    int value;
    int status;
  } cases[] = {
      {"HMIDAMPING", 4, 200},
      {"DISPLAY DAMPING", 5, 200},
      {"display  damping", 6, 200},
      {"no such label", 7, 404},
  };
  // The cases share one server, so each successful write moves HMIDAMPING from the previous value:
  // to 4, then 5, then 6; the doubled space in the third case must still match the label.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Json r = PostJson(c, "/api/write", {{"name", k.name}, {"value", k.value}}, b.headers, k.status);
    if (k.status != 200) {
      // A not-found error quotes the name as it was asked for.
      EXPECT_NE(r.value("error", "").find(k.name), std::string::npos) << r.dump();
      continue;
    }
    // The reply names the variable actually written, whatever the request called it.
    EXPECT_EQ(r["written"], "HMIDAMPING");
    EXPECT_EQ(Variable(c, "HMIDAMPING")["value"], k.value);
  }
  // Starting an edit resolves a label the same way and answers with the variable's name.
  EXPECT_EQ(PostJson(c, "/api/edit", {{"name", "display damping"}}, b.headers)["name"],
            "HMIDAMPING");
}

// An edit's text is read as `ddhost write` reads it (entry texts folded alike, TYPE:VALUE still
// checked against the item), so the web view and ddhost give the same verdict.
TEST(WebEdit, TakesTheTextsDdhostWriteTakes) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  struct Case {
    const char* name;
    const char* value;
    int status;
  } cases[] = {
      {"CURROUTPASSIGN", " mass  flow ", 200},
      {"CURROUTPASSIGN", "Volume_Flow", 200},
      {"CURROUTPASSIGN", "no such entry", 422},
      {"HMIDAMPING", "Double:150", 422},
      {"HMIDAMPING", "Boolean:maybe", 422},
  };
  // The cases run in order, so after " mass  flow " and then "Volume_Flow" succeed, the assignment
  // ends at 1; "Double:150" is refused because a typed value is still held to HMIDAMPING's maximum
  // of 100.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + "=" + k.value);
    PostJson(c, "/api/write", {{"name", k.name}, {"value", k.value}}, b.headers, k.status);
  }
  EXPECT_EQ(Variable(c, "CURROUTPASSIGN")["value"], 1);
}

TEST(WebEdit, AUnitWriteReReadsTheValuesItQualifies) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  // Before the unit write, the 20 mA value is shown in m³/h, the unit the volume flow uses by
  // default.
  EXPECT_EQ(Variable(c, "CURROUTPASSIGNEDVAL20MA")["unit"], "m³/h");
  // The reply lists under "changes" each dependent value that was re-read after the write, with
  // its text before and after.
  Json r = PostJson(c, "/api/write", {{"name", "SYSUNITVOLFLOW"}, {"value", 17}}, b.headers);
  EXPECT_EQ(r["written"], "SYSUNITVOLFLOW");
  std::map<std::string, Json> changes;
  // Keyed by name, so the check does not depend on the order of the list.
  for (const Json& ch : r["changes"]) changes[ch["name"]] = ch;
  ASSERT_EQ(changes.count("CURROUTPASSIGNEDVAL20MA"), 1u) << r.dump();
  // The number stays 100 and only the unit text changes, from m³/h to l/m.
  EXPECT_EQ(changes["CURROUTPASSIGNEDVAL20MA"]["before"], "100 m³/h");
  EXPECT_EQ(changes["CURROUTPASSIGNEDVAL20MA"]["after"], "100 l/m");
  EXPECT_EQ(Variable(c, "CURROUTPASSIGNEDVAL20MA")["unit"], "l/m");
  EXPECT_EQ(Variable(c, "SYSUNITVOLFLOW")["value"], 17);

  // An enumeration entry by its text, in the page's language.
  r = PostJson(c, "/api/write", {{"name", "CURROUTPASSIGN"}, {"value", "MASS FLOW"}}, b.headers);
  // After the output is assigned to mass flow, its 20 mA value follows the mass-flow unit, t/h.
  EXPECT_EQ(Variable(c, "CURROUTPASSIGNEDVAL20MA")["unit"], "t/h");
}

TEST(WebEdit, TheDevicesRefusalIsShownAndTheHostKeepsItsValue) {
  // The third argument sets values in the simulated device rather than in the host, here turning
  // on its write protection.
  Served s({}, false, {"COMMHARTWRITEPROTECT=1"});
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  // 409 tells a refusal by the device apart from the host's own checks, which answer 422.
  Json r = PostJson(c, "/api/write", {{"name", "HMIDAMPING"}, {"value", 7}}, b.headers, 409);
  EXPECT_NE(r.value("error", "").find("write protect"), std::string::npos) << r.dump();
  // Because the device refused, the host keeps its old 3.0 instead of showing the value it tried
  // to send.
  EXPECT_EQ(Variable(c, "HMIDAMPING")["value"], 3.0);
}

TEST(WebEdit, StartingAnEditOffersOnlyTheEntriesValidNow) {
  // A status output on a mass-flow limit: the entry SYMMETRY is offered while both switch
  // points have the same sign (the item's pre-edit action decides).
  Served s({}, false,
           {"PULSEFREQOUTPOPERATIONMODE=2", "STATEOUTPASSIGN=7", "STATEOUTPONVAL2=Single:-5",
            "STATEOUTPOFFVAL2=Single:-3"});
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  // Each call starts a fresh edit, so the offered entries reflect the values at that moment.
  const auto offered = [&] {
    Json v = PostJson(c, "/api/edit", {{"name", "STATEOUTPTOTMEASURINGMODE"}}, b.headers);
    std::vector<std::string> texts;
    for (const Json& o : v["options"]) texts.push_back(o["text"]);
    return texts;
  };
  EXPECT_EQ(offered(), (std::vector<std::string>{"STANDARD", "SYMMETRY"}));
  // Writing +3 leaves the switch points at -5 and +3, which have opposite signs, so SYMMETRY drops
  // out of the next offer.
  PostJson(c, "/api/write", {{"name", "STATEOUTPOFFVAL2"}, {"value", 3}}, b.headers);
  EXPECT_EQ(offered(), (std::vector<std::string>{"STANDARD"}));
  // The write applies the same test as the edit, so a value not offered now is refused with 422.
  Json r = PostJson(c, "/api/write", {{"name", "STATEOUTPTOTMEASURINGMODE"}, {"value", 1}},
                    b.headers, 422);
  EXPECT_NE(r.value("error", "").find("not an entry offered now"), std::string::npos);
}

TEST(WebConfiguration, UploadSaveCompareAndDownloadAfterAConfirmedDryRun) {
  Served s({"HMIACCESSCODE=Integer:7319", "HMIPRIVATECODE=Integer:7319"});
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  Json up = PostJson(c, "/api/upload", Json::object(), b.headers);
  // The upload reads the device's values and reports how many it read, here more than 100.
  EXPECT_GT(up["read"].get<int>(), 100);
  auto saved = c.Get("/api/configuration");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  // The attachment's file name begins with the device tag.
  EXPECT_NE(saved->get_header_value("Content-Disposition").find("FT-101-"), std::string::npos);
  const std::string file = saved->body;
  EXPECT_EQ(Json::parse(file)["format"], "ddhost-config/1");
  // Neither code, both 7319, appears in the saved file.
  EXPECT_EQ(file.find("7319"), std::string::npos);

  // Moving HMIDAMPING from 3 to 7 makes exactly one difference from the file saved before.
  PostJson(c, "/api/write", {{"name", "HMIDAMPING"}, {"value", 7}}, b.headers);
  Json diff = PostJson(c, "/api/compare", {{"file", file}}, b.headers);
  EXPECT_EQ(diff["differences"], 1) << diff.dump();
  ASSERT_EQ(diff["groups"].size(), 1u);
  // A group's menu is a path whose levels are joined by " > ".
  EXPECT_NE(diff["groups"][0]["menu"].get<std::string>().find(" > "), std::string::npos);
  const Json& item = diff["groups"][0]["items"][0];
  EXPECT_EQ(item["name"], "HMIDAMPING");
  EXPECT_EQ(item["file"], "3 s");
  EXPECT_EQ(item["device"], "7 s");

  // The dry run lists the item and leaves host and device as they were.
  Json dry = PostJson(c, "/api/download", {{"file", file}, {"dryRun", true}}, b.headers);
  // A dry run lists only the differing item, marked as it would be written.
  ASSERT_EQ(dry["items"].size(), 1u) << dry.dump();
  EXPECT_EQ(dry["items"][0]["state"], "written");
  EXPECT_EQ(Variable(c, "HMIDAMPING")["value"], 7.0);
  EXPECT_EQ(PostJson(c, "/api/compare", {{"file", file}}, b.headers)["differences"], 1);

  Json done = PostJson(c, "/api/download", {{"file", file}, {"dryRun", false}}, b.headers);
  // An empty "stopped" means no item halted the download.
  EXPECT_EQ(done["stopped"], "");
  EXPECT_EQ(Variable(c, "HMIDAMPING")["value"], 3.0);
  EXPECT_EQ(PostJson(c, "/api/compare", {{"file", file}}, b.headers)["differences"], 0);

  // Changing only deviceType leaves a well-formed file meant for another device, which download
  // refuses with 409 and names the type.
  Json other = Json::parse(file);
  other["device"]["deviceType"] = 71;
  struct Bad {
    Json body;
    int status;
    const char* reason;
  } bad[] = {{{{"file", other.dump()}}, 409, "device type 71"},
             {{{"file", "{}"}}, 400, "not a configuration"},
             {Json::object(), 400, "file"}};
  for (const Bad& k : bad) {
    SCOPED_TRACE(k.body.dump().substr(0, 60));
    Json r = PostJson(c, "/api/download", k.body, b.headers, k.status);
    EXPECT_NE(r.value("error", "").find(k.reason), std::string::npos) << r.dump();
  }
  // None of the refused downloads left a job running.
  EXPECT_FALSE(GetJson(c, "/api/progress")["busy"]);
}

// Polls the run until `done` holds (bounded).
TEST(WebMethods, TrimAbortedAtItsSecondPromptRunsTheAbortMethod) {
  Served s({"HMISTATELOCKING=Byte:2", "CURROUTPADJSEL=Byte:1"});
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);

  // Only these three methods are listed for the operator, in this order.
  Json methods = GetJson(c, "/api/methods");
  std::vector<std::string> names;
  for (const Json& m : methods) names.push_back(m["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"rd_HMISTATELOCKING", "TrimmCurrOutp1",
                                             "__GDX__ResetCCFMethod"}));

  // The start answers at once while the method runs in the background; a second start during the
  // run gets 409.
  Json run = PostJson(c, "/api/methods/TrimmCurrOutp1", Json::object(), b.headers);
  EXPECT_EQ(run["state"], "running");
  PostJson(c, "/api/methods/TrimmCurrOutp1", Json::object(), b.headers, 409);

  run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["kind"], "acknowledge");
  EXPECT_EQ(run["prompt"]["text"].get<std::string>().rfind("WARN-", 0), 0u);
  // A stale answer is refused; an answer the prompt does not take is refused and asked again.
  PostJson(c, "/api/run/answer", {{"prompt", 999}, {"answer", "ok"}}, b.headers, 409);
  // The number is taken as a request, but the acknowledge prompt rejects it and is asked again
  // with a "refused" note.
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", 4.0}}, b.headers);
  run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["kind"], "acknowledge");
  EXPECT_NE(run["prompt"].value("refused", "").find("ok to go on"), std::string::npos) << run;
  // The host answers other requests while the method waits.
  GetJson(c, "/api/menu/root_menu?depth=1");
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "ok"}}, b.headers);

  run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["text"], "Connect reference meter");
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "abort"}}, b.headers);

  // After the abort, a note from the abort path still waits for acknowledgement before the run can
  // finish.
  run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["text"].get<std::string>().rfind("NOTE-", 0), 0u);
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "ok"}}, b.headers);

  run = WaitRun(c, [](const Json& r) { return r["state"] == "finished"; });
  EXPECT_EQ(run["outcome"], "aborted");
  EXPECT_NE(run["transcript"].back()["text"].get<std::string>().find(
                "abort methods run: return_to_normal"),
            std::string::npos)
      << run;
  // Each trace line becomes "method.call " so that calls can be found by plain text search.
  std::string calls;
  for (const Json& l : run["trace"])
    calls += l["method"].get<std::string>() + "." + l["call"].get<std::string>() + " ";
  EXPECT_NE(calls.find("TrimmCurrOutp1.AddAbortMethod"), std::string::npos) << calls;
  // The run was aborted before it read any device variable.
  EXPECT_EQ(calls.find("TrimmCurrOutp1.GetDeviceVariableValue"), std::string::npos) << calls;
}

TEST(WebMethods, ValuePromptsOfferTheProposedValueAndTakeTheEnteredOne) {
  Served s({"HMISTATELOCKING=Byte:2", "CURROUTPADJSEL=Byte:2"});
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  PostJson(c, "/api/methods/TrimmCurrOutp1", Json::object(), b.headers);
  // The first two prompts are acknowledged with ok before the value prompt comes.
  for (int i = 0; i < 2; ++i) {
    Json run = WaitPrompt(c);
    ASSERT_TRUE(run["prompt"].is_object());
    PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "ok"}}, b.headers);
  }
  Json run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  EXPECT_EQ(run["prompt"]["kind"], "value");
  // The proposed value arrives as text, while the variable's limits of 4 to 22 mA arrive as
  // numbers.
  EXPECT_EQ(run["prompt"]["proposed"], "20");
  EXPECT_EQ(run["prompt"]["variable"]["name"], "CURROUTPADJVAL");
  EXPECT_EQ(run["prompt"]["variable"]["min"], 4.0);
  EXPECT_EQ(run["prompt"]["variable"]["max"], 22.0);
  EXPECT_EQ(run["prompt"]["variable"]["unit"], "mA");
  // 20.07 lies inside 4 to 22 mA, so it is taken and the run completes.
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", 20.07}}, b.headers);
  run = WaitRun(c, [](const Json& r) { return r["state"] == "finished"; });
  EXPECT_EQ(run["outcome"], "completed");
  bool sent = false;
  // Looks for a SendTransaction trace line whose text starts with "(175, 1)".
  for (const Json& l : run["trace"])
    sent |=
        l["call"] == "SendTransaction" && l["text"].get<std::string>().rfind("(175, 1)", 0) == 0;
  EXPECT_TRUE(sent) << run.dump();
}

// ddhost run and the web view's method run give the same verdict on the same input and the
// same device reply: the core's dialogue checks the answers and the command's definition judges
// the response code (command 175 does not define code 8: the protocol's class, a warning).
TEST(WebMethods, DdhostAndTheWebViewJudgeARunAlike) {
  struct Case {
    const char* name;
    std::vector<std::string> deviceSets, responses, answers;
    const char* outcome;
    int ddhostStatus;
    const char* said;  // in ddhost's output and in the web view's transcript
  } cases[] = {
      {"response code 8 of the write is a warning", {}, {"175=8"}, {"ok", "ok", "ok", "4.0"},
       "completed", 0, "warning response code 8"},
      {"40 mA is refused at the value prompt and asked again", {}, {}, {"ok", "ok", "40", "4.0"},
       "completed", 0, "40 is outside 4 to 22 mA"},
      {"write protection fails the run", {"COMMHARTWRITEPROTECT=1"}, {}, {"ok", "ok", "5"},
       "failed", 4, "response code 7"},
      {"abort at the warning acknowledge", {}, {}, {"abort"}, "aborted", 3, "by the operator"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The same case runs first through the ddhost command line, with each device value, canned
    // reply and answer given as a repeated flag.
    std::vector<std::string> args{"run", "TrimmCurrOutp1", "--set", "CURROUTPADJSEL=1"};
    for (const std::string& d : k.deviceSets) args.insert(args.end(), {"--device-set", d});
    for (const std::string& r : k.responses) args.insert(args.end(), {"--response", r});
    for (const std::string& a : k.answers) args.insert(args.end(), {"--answer", a});
    const ddhosttest::Ran ran = ddhosttest::RunDdhost(args);
    EXPECT_EQ(ran.status, k.ddhostStatus) << ran.out << ran.err;
    EXPECT_NE(ran.out.find(k.said), std::string::npos) << ran.out;
    // The outcome word must begin a line of ddhost's output.
    EXPECT_NE(ran.out.find(std::string("\n") + k.outcome), std::string::npos) << ran.out;

    // The web server gets the same host value, device values and parsed device replies, so both
    // runs face the same device.
    web::ServeOptions o = Served::Options({"CURROUTPADJSEL=1"}, false, k.deviceSets);
    for (const std::string& r : k.responses) o.device.responses.push_back(station::ParseResponse(r));
    Served s(std::in_place, o);
    httplib::Client c = s.Client();
    BrowserSession b = OpenSession(c);
    PostJson(c, "/api/methods/TrimmCurrOutp1", Json::object(), b.headers);
    Json run;
    size_t next = 0;
    // At most 12 prompts are answered: the case's answers in order, then "ok" for any further
    // prompt, ending once no prompt is open.
    for (int i = 0; i < 12; ++i) {
      run = WaitPrompt(c);
      if (!run["prompt"].is_object()) break;
      const std::string a = next < k.answers.size() ? k.answers[next++] : "ok";
      PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", a}}, b.headers);
    }
    run = WaitRun(c, [](const Json& r) { return r["state"] == "finished"; });
    EXPECT_EQ(run["outcome"], k.outcome) << run;
    std::string transcript;
    for (const Json& l : run["transcript"]) {
      // The transcript records steps of the dialogue; service calls belong to the trace.
      EXPECT_FALSE(l.contains("call")) << l;  // steps, not service calls
      transcript += l["text"].get<std::string>() + "\n";
    }
    EXPECT_NE(transcript.find(k.said), std::string::npos) << transcript;
  }
}

TEST(WebMethods, OnlyOperatorMethodsStart) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  // The three internal methods and an unknown name are all refused with 404, so only the listed
  // methods can be started.
  for (const char* m : {"give_update_notice", "return_to_normal", "header_status_update", "nope"})
    PostJson(c, std::string("/api/methods/") + m, Json::object(), b.headers, 404);
}

// --- ddhost serve on the command line ------------------------------------------------------

using Ran = ddhosttest::Ran;

Ran RunDdhost(const std::string& args) {
  // Takes the whole command line as one string, for the one-line cases below.
  return ddhosttest::RunDdhostLine(args);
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
      {"serve --listen 127.0.0.1:0 --device nonsense", "nonsense"},
      {"serve --listen 127.0.0.1:0 --device-set NOSUCH=1", "NOSUCH"},
      {"serve --listen 127.0.0.1:0 --device hart-ip://127.0.0.1:1 --device-set HMIDAMPING=1",
       "--device-set"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    Ran r = RunDdhost(k.args);
    // Each bad option ends ddhost with status 2 and an error that names the offending option or
    // value.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(k.culprit), std::string::npos) << r.err;
    // The error is exactly one line long.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(DdhostServe, PrintsTheAddressAndServesUntilTerminated) {
  int out[2];
  // The pipe carries the child's standard output back, so its first line can be read.
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // In the child, stdout is pointed at the pipe and both pipe ends are closed before exec;
  // _exit(127) runs only if execl fails and skips the test process's exit handlers.
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(GDX_DDHOST, GDX_DDHOST, "serve", "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its write end, so the read below sees end of file if the child exits without
  // printing.
  close(out[1]);
  // A failed assertion below leaves no server behind.
  struct Reaper {
    pid_t pid;
    // The guard is disarmed once the test sends SIGTERM itself, so the orderly shutdown can be
    // checked rather than forced.
    bool armed = true;
    ~Reaper() {
      if (!armed) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  // Reads one byte at a time up to the first newline, end of file or 200 characters.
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

  // Polls with WNOHANG up to 200 times at 25 ms, about 5 seconds, before counting the process as
  // hung.
  kill(pid, SIGTERM);
  reaper.armed = false;
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 200 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(25ms);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "ddhost serve did not end on SIGTERM";
  }
  // A zero exit status shows that the server handled SIGTERM and ended normally instead of being
  // killed by it.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DdhostServe, ServesTheDeviceTheUriNames) {
  // The simulated flowmeter as a HART-IP server in a process of its own, with a value the
  // host's default device does not have.
  Child sim(
      {GDX_DDHOST, "simulate", "--hart-ip", "127.0.0.1:0", "--device-set", "HMIDAMPING=Single:5"});
  const size_t colon = sim.line().rfind(':', sim.line().find(" ("));
  ASSERT_NE(sim.line().find("HART-IP: 127.0.0.1:"), std::string::npos) << sim.line();
  const std::string port = sim.line().substr(colon + 1, sim.line().find(' ', colon) - colon - 1);

  web::ServeOptions o = Served::Options();
  // The host reaches the simulator over HART-IP instead of using its in-process device.
  o.device.uri = "hart-ip://127.0.0.1:" + port;
  Served s(std::in_place, o);
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  // The link status names the address it connected to.
  EXPECT_NE(
      GetJson(c, "/api/header")["status"]["link"]["link"].get<std::string>().find("127.0.0.1"),
      std::string::npos);
  // 5.0 comes from the simulator's --device-set, not the 3.0 of the default device.
  EXPECT_EQ(Variable(c, "HMIDAMPING")["value"], 5.0);
  PostJson(c, "/api/write", {{"name", "HMIDAMPING"}, {"value", 6}}, b.headers);
  // What the device holds now, read again over the link.
  PostJson(c, "/api/upload", Json::object(), b.headers);
  EXPECT_EQ(Variable(c, "HMIDAMPING")["value"], 6.0);
}

TEST(WebAuth, TokensAreRandomAndComparedWhole) {
  // A request for 16 yields a 32-character token, and two calls differ.
  const std::string a = web::RandomToken(16), b = web::RandomToken(16);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(web::SameToken(a, a));
  // A 31-character prefix does not match, so the comparison covers the whole length.
  EXPECT_FALSE(web::SameToken(a, a.substr(0, 31)));
  EXPECT_FALSE(web::SameToken(a, b));
  // An empty token matches nothing.
  EXPECT_FALSE(web::SameToken("", a));
  EXPECT_EQ(web::CookieValue("x=1; ddhost_session=abc; y=2", "ddhost_session"), "abc");
  // The cookie name must match in full, so ddhost_sessionx is not read as ddhost_session.
  EXPECT_EQ(web::CookieValue("ddhost_sessionx=1", "ddhost_session"), "");
}

}  // namespace
