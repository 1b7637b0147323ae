#include "web/src/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "online/catalog.h"
#include "online/configuration.h"
#include "online/device_session.h"
#include "online/diff.h"
#include "online/download.h"
#include "online/host_values.h"
#include "online/inputs.h"
#include "online/left_behind.h"
#include "online/read_plan.h"
#include "online/method_run.h"
#include "online/present.h"
#include "online/progress.h"
#include "online/server_facts.h"
#include "online/server_host.h"
#include "text/language.h"
#include "text/text.h"
#include "web/src/assets.h"
#include "web/src/auth.h"
#include "text/json.h"
#include "web/src/engine.h"
#include "web/src/http.h"
#include "web/src/listener.h"
#include "web/src/sessions.h"
#include "web/src/method_run.h"
#include "web/src/view.h"

namespace web {

namespace {

using text::Utf8;
using text::Wide;

constexpr const char* kRootMenu = "root_menu";
constexpr const char* kPrintMenuId = "3";  // StdMenuEntry: the online print menu
constexpr const char* kBody = "the request body";

// The files of an HTTPS listener, when the options ask for one. Remote access to an address
// other machines reach goes over HTTPS unless the user insists on plain HTTP; a certificate
// without its key (or the reverse) is refused.
const TlsFiles* TlsOf(const ServeOptions& o, TlsFiles* files) {
  if (o.certFile.empty() != o.keyFile.empty())
    errors::Throw(errors::Kind::kBadInput, "--cert and --key go together: give both or neither");
  if (o.certFile.empty()) {
    if (o.allowRemote && !o.insecureHttp && !IsLoopback(ParseListen(o.listen).host))
      errors::Throw(errors::Kind::kBadInput,
                    "--allow-remote needs --cert FILE and --key FILE (HTTPS), or --insecure-http "
                    "to send the access token and the page in the clear");
    return nullptr;
  }
  *files = {o.certFile, o.keyFile};
  return files;
}

}  // namespace

struct WebServer::Impl {
  ServeOptions options;
  Endpoint endpoint;
  std::string accessToken;
  int port = 0;

  std::mutex hostMutex;  // every use of the host session and the device
  std::unique_ptr<online::ServerHost> session;
  std::unique_ptr<station::Device> end;           // the device --device names
  std::unique_ptr<Engine> engine;                 // connects, reads, keeps the live values
  std::mutex endedMutex;
  std::optional<errors::Error> ended;  // why serving ended by itself (a device not covered)
  online::DeviceSession* device = nullptr;        // the station's device session, once connected
  std::optional<online::Configuration> uploaded;  // the last configuration read
  online::Reply lastReply;                        // the last exchange's outcome
  Json kernelInformation;
  std::unique_ptr<MethodRunner> runner;
  std::unique_ptr<online::Progress> bar;  // the first read's progress on a terminal

  // Progress of the job that reads the device (upload, compare, download), for the page's bar.
  std::atomic<size_t> progressDone{0}, progressAll{0};
  std::atomic<bool> progressBusy{false};

  BrowserSessions sessions;  // the pages' sessions and their tokens for writes

  TlsFiles tlsFiles;
  Listener listener;      // the socket, its connections and their bounds
  httplib::Server& http;  // the routes

  explicit Impl(const ServeOptions& o)
      : options(o), listener(o.limits, TlsOf(o, &tlsFiles)), http(listener.http()) {
    sessions.SetSecure(listener.secure());
    endpoint = ParseListen(options.listen);
    if (!IsLoopback(endpoint.host) && !options.allowRemote)
      errors::Throw(errors::Kind::kBadInput,
                    "--listen " + options.listen +
                        " is not a loopback address; add --allow-remote to serve other machines");
    if (!KnownLanguage(options.language))
      errors::Throw(errors::Kind::kBadInput,
                    "--lang '" + options.language + "' is not one of en, de, fr, kt");
    if (options.allowRemote) accessToken = RandomToken(24);

    const online::ValueList values =
        online::ResolveValues(options.server, options.values, options.language);
    // A simulated device starts with the host's starting values too, so the page opens in step.
    end = std::make_unique<station::Device>(options.device, online::DefaultDevice(), values);
    session = std::make_unique<online::ServerHost>(options.server, values);
    session->Init();
    kernelInformation = online::KernelInformationJson(session->module());

    runner = std::make_unique<MethodRunner>(hostMutex, options.promptTimeout);

    // The device is connected and the first view read on the engine's thread, while the server
    // already answers.
    Engine::Parts parts{hostMutex, *session, *end, options.language};
    parts.firstView = [this] {
      DeviceView view(*session, options.language);
      // What the primary value is depends on values of the device: read those first.
      online::ShownItems items = PrimaryItems();
      const online::ShownItems root = view.Shown(Wide(kRootMenu), 0);
      items.insert(items.end(), root.begin(), root.end());
      for (const std::wstring& v : view.HeaderVariables()) items.emplace_back(host::kVariableKind, v);
      for (const std::wstring& v : online::FactVariables())
        if (session->host().Registered(v, host::kVariableKind))
          items.emplace_back(host::kVariableKind, v);
      return items;
    };
    parts.primary = [this] { return PrimaryVariable(); };
    parts.othersBusy = [this] { return runner->Running(); };
    if (options.progress) {
      parts.progress = [this](size_t done, size_t all) {
        if (!bar) bar = std::make_unique<online::Progress>("reading the device", false);
        bar->Update(done, all);
      };
      parts.say = [this](const std::string& line) {
        bar.reset();
        std::cout << "ddhost serve: " << line << std::endl;
      };
    }
    parts.notCovered = [this](const errors::Error& e) {
      {
        std::lock_guard<std::mutex> g(endedMutex);
        ended = e;
      }
      listener.Stop();
    };
    engine = std::make_unique<Engine>(std::move(parts));
    Routes();
  }

  ~Impl() {
    engine.reset();  // its thread asks the runner whether a method runs: it goes first
    runner.reset();
    std::lock_guard<std::mutex> g(hostMutex);
    device = nullptr;
    end.reset();
    if (session) session->Close();
  }

  // The device session when the device may be talked to now (host held); refuses otherwise.
  online::DeviceSession& Device() {
    engine->RequireOnline();
    device = engine->device();
    if (!device) errors::Throw(errors::Kind::kLinkFailed, "the device is not connected yet");
    return *device;
  }

  // Notes a failed exchange: a link failure turns the values stale (host held).
  void Exchanged(const online::Reply& r) {
    lastReply = r.linkFailed() ? r : online::Reply{};
    if (r.linkFailed()) engine->LinkFailed(r);
  }

  // Reads what a page shows that is not current yet, when the device answers (host held).
  void ReadPage(const std::wstring& menu, int depth) {
    online::DeviceSession* d = engine->device();
    if (!d || !engine->Online()) return;
    DeviceView view(*session, options.language, d);
    const online::ReadOutcome o = online::ReadShown(*d, view.Shown(menu, depth));
    if (o.failure) Exchanged(*o.failure);
  }

  // --- Access ----------------------------------------------------------------------------

  // --- Handlers ----------------------------------------------------------------------------

  using JsonHandler = std::function<Json(const httplib::Request&, httplib::Response&)>;

  // Answers with the handler's JSON, or the error it raised as {"error": ...}.
  httplib::Server::Handler Api(JsonHandler handler, bool changesState = false) {
    return [this, handler = std::move(handler), changesState](const httplib::Request& req,
                                                              httplib::Response& res) {
      try {
        if (changesState) sessions.CheckCsrf(req);
        SendJson(res, 200, handler(req, res));
      } catch (const errors::Error& e) {
        SendJson(res, HttpStatus(e), {{"error", e.message()}});
      } catch (const std::exception& e) {
        InternalError(req, res, e.what());
      }
    };
  }

  std::string Language(const httplib::Request& req) {
    if (!req.has_param("lang")) return options.language;
    std::string lang = req.get_param_value("lang");
    if (!KnownLanguage(lang))
      errors::Throw(errors::Kind::kBadInput, "unknown language '" + lang + "'");
    return lang;
  }

  template <class F>
  Json WithView(const httplib::Request& req, F f) {
    const std::string lang = Language(req);
    std::lock_guard<std::mutex> g(hostMutex);
    DeviceView view(*session, lang, engine->device());
    return f(view);
  }

  void CheckRegistered(const std::string& name, int32_t kind, const char* what) {
    if (!PlainName(name) || !session->host().Registered(Wide(name), kind))
      errors::Throw(errors::Kind::kNotFound, std::string("no ") + what + " '" + name + "'");
  }

  // The variable an edit names, by its name or by its label in `language` (whole, in part or
  // as a menu path ending in it), as ddhost names it; one the catalogue cannot name is not found.
  std::string VariableNamed(const std::string& query, const std::string& language) {
    try {
      return online::Catalog(*session, language)
          .Find(query, {host::kVariableKind}, "variable")
          .name;
    } catch (const errors::Error& e) {
      if (e.kind() != errors::Kind::kBadInput) throw;
      errors::Throw(errors::Kind::kNotFound, e.message());
    }
  }

  // A menu depth from 0 to 9 (`fallback` when not given).
  static int Depth(const Json& given, int fallback) {
    if (given.is_null()) return fallback;
    if (!given.is_number_integer() || given.get<int>() < 0 || given.get<int>() > 9)
      errors::Throw(errors::Kind::kBadInput, "depth is a number from 0 to 9");
    return given.get<int>();
  }
  static int Depth(const httplib::Request& req, int fallback) {
    if (!req.has_param("depth")) return fallback;
    const std::string d = req.get_param_value("depth");
    if (d.size() != 1 || d[0] < '0' || d[0] > '9')
      errors::Throw(errors::Kind::kBadInput, "depth is a number from 0 to 9");
    return d[0] - '0';
  }

  // The run state, with what a finished run left the device in.
  Json RunState(const std::string& lang) {
    Json state = runner->State();
    if (state.value("state", "") == "finished") {
      std::lock_guard<std::mutex> g(hostMutex);
      state["leftBehind"] = online::LeftBehindJson(online::LeftBehindNow(*session, lang));
    }
    return state;
  }

  // An edit's refusal or failure as the error the page gets (host held).
  void ThrowUnlessWritten(const online::Edit& e) {
    switch (e.outcome) {
      case online::Edit::kRefusedByCheck:
        errors::Throw(errors::Kind::kRefusedByCheck, e.reason);
      case online::Edit::kRefusedByDevice:
        errors::Throw(errors::Kind::kRefusedByDevice, e.reason);
      case online::Edit::kFailed:
        Exchanged(e.reply);
        errors::Throw(errors::Kind::kLinkFailed, e.reason);
      case online::Edit::kWritten:
        break;
    }
    lastReply = online::Reply{};
  }

  void RefuseWhileRunning() {
    if (runner->Running())
      errors::Throw(errors::Kind::kBusy, "a method is running; finish or abort it first");
  }

  // The items that name the primary variable (the array, the collection) and the variable.
  online::ShownItems PrimaryItems() {
    online::ShownItems items{{host::kItemArrayKind, L"dynamic_variables"}};
    const Json array = session->Compute(host::kItemArrayKind, L"dynamic_variables");
    for (const Json& e : array.value("elements", Json::array()))
      if (e.value("index", -1) == 1 && e["ref"].is_object())
        items.emplace_back(host::kCollectionKind, Wide(e["ref"].value("name", std::string())));
    if (const std::wstring pv = PrimaryVariable(); !pv.empty())
      items.emplace_back(host::kVariableKind, pv);
    return items;
  }

  // The primary variable: member DIGITAL_VALUE of element 1 of dynamic_variables.
  std::wstring PrimaryVariable() {
    const Json array = session->Compute(host::kItemArrayKind, L"dynamic_variables");
    for (const Json& e : array.value("elements", Json::array())) {
      if (e.value("index", -1) != 1 || !e["ref"].is_object()) continue;
      const Json c =
          session->Compute(host::kCollectionKind, Wide(e["ref"].value("name", std::string())));
      for (const Json& m : c.value("members", Json::array()))
        if (m.value("name", "") == "DIGITAL_VALUE" && m["ref"].is_object())
          return Wide(m["ref"].value("name", std::string()));
    }
    return L"";
  }

  Json Communication() {
    const Json status = engine->Status();
    Json c{{"link", status["link"]["name"]}, {"online", engine->Online()}};
    if (status["link"].contains("error")) c["error"] = status["link"]["error"];
    return c;
  }

  // --- The device session (host held) -------------------------------------------------------

  // Reads every readable variable; the configuration read becomes the one saved as a file.
  // Answers the upload (its failure, if any, is in lastReply too).
  online::Upload Upload(const std::function<void(size_t, size_t)>& progress = {}) {
    const online::Upload u = Device().ReadAll(progress);
    lastReply = u.failure ? *u.failure : online::Reply{};
    if (u.failure) engine->LinkFailed(*u.failure);
    if (!u.failure) uploaded = online::FromUpload(session->host(), u, online::NowUtc());
    return u;
  }

  // Upload() with the page's progress bar fed.
  online::Upload TrackedUpload() {
    progressDone = 0;
    progressAll = 0;
    progressBusy = true;
    online::Upload u = Upload([this](size_t done, size_t all) {
      progressDone = done;
      progressAll = all;
    });
    progressBusy = false;
    if (u.failure)
      errors::Throw(errors::Kind::kLinkFailed, "reading the device: " + u.failure->Describe());
    return u;
  }


  // A value as shown with the variable, in `lang` ("****" for the codes).
  std::string Shown(const std::wstring& name, const gdx::Variant& value, const std::wstring& unit,
                    const std::string& lang) {
    if (text::IsSecretVariable(name)) return Utf8(text::kMaskedWide);
    Json v = session->Compute(host::kVariableKind, name);
    v["unit"] = Utf8(unit);
    return online::ValueShown(v, value, lang);
  }
  std::string Shown(const std::wstring& name, const gdx::Variant& value, const std::string& lang) {
    Json v = session->Compute(host::kVariableKind, name);
    if (text::IsSecretVariable(name)) return Utf8(text::kMaskedWide);
    return online::ValueShown(v, value, lang);
  }

  // A configuration file sent by the page: {"file": "<its text>"}.
  online::Configuration FileOf(const Json& body) {
    if (!body.contains("file") || !body["file"].is_string())
      errors::Throw(errors::Kind::kBadInput, "file: the text of a configuration file");
    std::string why;
    std::optional<online::Configuration> c =
        online::FromJson(body["file"].get<std::string>(), &why);
    if (!c) errors::Throw(errors::Kind::kBadInput, "the file is not a configuration: " + why);
    return std::move(*c);
  }

  void Routes() {
    // Who may ask, before anything else is read: a write without its session's token is refused
    // with its body unread.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (Gate(req, res, options.allowRemote, accessToken, listener.secure()) ==
          httplib::Server::HandlerResponse::Handled)
        return httplib::Server::HandlerResponse::Handled;
      return sessions.Admit(req, res);
    });
    http.set_default_headers(
        {{"X-Content-Type-Options", "nosniff"},
         {"X-Frame-Options", "DENY"},
         {"Referrer-Policy", "no-referrer"},
         {"Content-Security-Policy",
          "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});

    auto page = [this](const httplib::Request& req, httplib::Response& res) {
      const Asset* a = FindAsset(req.path);
      if (!a) {
        SendJson(res, 404, {{"error", "not found"}});
        return;
      }
      if (std::string_view(a->path) == "/index.html") sessions.Ensure(req, res);
      res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->contentType);
    };
    http.Get("/", page);
    http.Get(R"(/[a-z]+\.(html|js|css))", page);

    http.Get("/api/session", Api([this](const httplib::Request& req, httplib::Response& res) {
               const std::string csrf = sessions.Ensure(req, res);
               return Json{{"csrf", csrf},
                           {"language", options.language},
                           {"languages", {"en", "de", "fr", "kt"}},
                           {"device", kernelInformation.value("DeviceDescription", "")},
                           {"deviceName", kernelInformation.value("DeviceName", "")},
                           {"manufacturer", kernelInformation.value("ManufacturerName", "")}};
             }));

    http.Get("/api/header", Api([this](const httplib::Request& req, httplib::Response&) {
               return WithView(req, [this](DeviceView& v) {
                 Json h = v.Header();
                 h["status"]["link"] = Communication();
                 return h;
               });
             }));

    http.Get("/api/tree", Api([this](const httplib::Request& req, httplib::Response&) {
               return WithView(req, [](DeviceView& v) { return v.Tree(Wide(kRootMenu)); });
             }));

    http.Get(R"(/api/menu/([A-Za-z0-9_]+))",
             Api([this](const httplib::Request& req, httplib::Response&) {
               const std::string name = req.matches[1];
               const int depth = Depth(req, 2);
               return WithView(req, [&](DeviceView& v) {
                 CheckRegistered(name, host::kMenuKind, "menu");
                 // A page is read from the device when it is first shown (and after the link
                 // came back); what is current already is not read again.
                 if (!runner->Running()) ReadPage(Wide(name), depth);
                 return v.Menu(Wide(name), depth);
               });
             }));

    http.Get("/api/variables", Api([this](const httplib::Request& req, httplib::Response&) {
               std::vector<std::string> names;
               const std::string list = req.get_param_value("names");
               for (size_t at = 0; at <= list.size() && !list.empty();) {
                 size_t end = list.find(',', at);
                 if (end == std::string::npos) end = list.size();
                 names.push_back(list.substr(at, end - at));
                 at = end + 1;
               }
               if (names.empty() || names.size() > 256)
                 errors::Throw(errors::Kind::kBadInput, "names: 1 to 256 variables");
               // refresh=1: the dynamic ones among them are read from the device first.
               const bool refresh = req.get_param_value("refresh") == "1";
               return WithView(req, [&](DeviceView& v) {
                 online::ShownItems items;
                 std::vector<std::wstring> dynamic;
                 for (const std::string& n : names) {
                   CheckRegistered(n, host::kVariableKind, "variable");
                   items.emplace_back(host::kVariableKind, Wide(n));
                   if (refresh && online::IsDynamic(session->host(), Wide(n)))
                     dynamic.push_back(Wide(n));
                 }
                 if (online::DeviceSession* d = engine->device();
                     d && engine->Online() && !runner->Running()) {
                   if (!dynamic.empty()) {
                     Engine::Busy busy(*engine, "read");
                     const online::ReadOutcome o =
                         online::ReadRoutes(*d, online::PlanReads(d->map(), dynamic));
                     if (o.failure) Exchanged(*o.failure);
                   }
                   if (engine->Online())
                     if (const online::ReadOutcome o = online::ReadShown(*d, items); o.failure)
                       Exchanged(*o.failure);
                 }
                 Json out = Json::object();
                 for (const std::string& n : names) out[n] = v.Variable(Wide(n));
                 return out;
               });
             }));

    // What the live cycle read last; the page's menu names the dynamic values it watches.
    // Nothing is sent to the device here.
    http.Get("/api/live", Api([this](const httplib::Request& req, httplib::Response&) {
               const std::string menu = req.get_param_value("menu");
               const int depth = Depth(req, 0);
               return WithView(req, [&](DeviceView& v) {
                 const std::wstring pv = PrimaryVariable();
                 Json out;
                 out["time"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
                 out["period"] = engine->period().count();
                 out["primary"] = pv.empty() ? Json() : v.Variable(pv);
                 out["values"] = Json::object();
                 if (!menu.empty()) {
                   CheckRegistered(menu, host::kMenuKind, "menu");
                   std::vector<std::wstring> watched = v.DynamicShown(Wide(menu), depth);
                   for (const std::wstring& w : watched) out["values"][Utf8(w)] = v.Variable(w);
                   engine->Watch(std::move(watched));
                 }
                 return out;
               });
             }));

    http.Get("/api/status", Api([this](const httplib::Request&, httplib::Response&) {
               return engine->Status();
             }));

    // Reading one page again: what it shows and what its conditions need, each transaction
    // once.
    http.Post("/api/read",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const Json body = BodyJson(req);
                    const std::string name = body.value("menu", std::string());
                    const int depth = Depth(body.value("depth", Json()), 2);
                    RefuseWhileRunning();
                    return WithView(req, [&](DeviceView& v) {
                      CheckRegistered(name, host::kMenuKind, "menu");
                      online::DeviceSession& d = Device();
                      Engine::Busy busy(*engine, "read");
                      const online::ShownItems items = v.Shown(Wide(name), depth);
                      for (const auto& [kind, item] : items)
                        if (kind == host::kVariableKind) d.Forget(item);
                      const online::ReadOutcome o = online::ReadShown(d, items);
                      if (o.failure) {
                        Exchanged(*o.failure);
                        errors::Throw(errors::Kind::kLinkFailed,
                                      "reading the page: " + o.failure->Describe());
                      }
                      Json out = v.Menu(Wide(name), depth);
                      out["transactions"] = o.transactions;
                      return out;
                    });
                  },
                  true));

    // The way back from what the device is left in (a fixed loop current), as offered in
    // the status and a finished run.
    http.Post(R"(/api/actions/([a-z0-9-]+))",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const std::string id = req.matches[1];
                    const std::string lang = Language(req);
                    RefuseWhileRunning();
                    std::lock_guard<std::mutex> g(hostMutex);
                    online::DeviceSession& d = Device();
                    Engine::Busy busy(*engine, "write");
                    const online::Edit e = online::TakeWayBack(*session, d, id, lang);
                    ThrowUnlessWritten(e);
                    // The status byte the device gives now decides what is left.
                    if (const online::Reply r = d.Read(L"device_status"); r.linkFailed())
                      Exchanged(r);
                    engine->Wake();
                    return Json{{"done", true},
                                {"text", "Done: " + Utf8(e.sent.empty() ? L"" : e.sent.front()) +
                                             " written."},
                                {"leftBehind",
                                 online::LeftBehindJson(online::LeftBehindNow(*session, lang))}};
                  },
                  true));

    // --- Trend -------------------------------------------------------------------------------

    http.Get("/api/trend/sources", Api([this](const httplib::Request& req, httplib::Response&) {
               return WithView(req, [](DeviceView& v) { return v.TrendSources(); });
             }));

    http.Get("/api/trend", Api([this](const httplib::Request& req, httplib::Response&) {
               int64_t since = -1;
               if (req.has_param("since")) {
                 try {
                   since = std::stoll(req.get_param_value("since"));
                 } catch (const std::exception&) {
                   errors::Throw(errors::Kind::kBadInput, "since: a time in ms since 1970");
                 }
               }
               return engine->trend().ToJson(since);
             }));

    http.Post("/api/trend",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const Json body = BodyJson(req);
                    if (!body.contains("names") || !body["names"].is_array() ||
                        body["names"].size() > Trend::kMaxSelected)
                      errors::Throw(errors::Kind::kBadInput,
                                    "names: a list of up to " +
                                        std::to_string(Trend::kMaxSelected) + " trend sources");
                    std::vector<std::string> names;
                    WithView(req, [&](DeviceView& v) {
                      const Json sources = v.TrendSources();
                      for (const Json& n : body["names"]) {
                        const std::string name = n.is_string() ? n.get<std::string>() : n.dump();
                        bool known = false;
                        for (const Json& src : sources) known = known || src["name"] == name;
                        if (!known)
                          errors::Throw(errors::Kind::kBadInput,
                                        "names: '" + name + "' is not a value the trend follows");
                        if (std::find(names.begin(), names.end(), name) == names.end())
                          names.push_back(name);
                      }
                      return Json();
                    });
                    engine->trend().Select(std::move(names));
                    engine->Wake();
                    return engine->trend().ToJson();
                  },
                  true));

    http.Post("/api/trend/pause",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const Json body = BodyJson(req);
                    if (!body.contains("paused") || !body["paused"].is_boolean())
                      errors::Throw(errors::Kind::kBadInput, "paused: true or false");
                    engine->trend().Pause(body["paused"].get<bool>());
                    return engine->trend().ToJson();
                  },
                  true));

    http.Get("/api/trend.csv", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_header("Content-Disposition", "attachment; filename=\"trend.csv\"");
      res.set_content(engine->trend().Csv(), "text/csv; charset=utf-8");
    });

    http.Get("/api/methods", Api([this](const httplib::Request& req, httplib::Response&) {
               return WithView(req, [](DeviceView& v) { return v.Methods(); });
             }));

    http.Post(R"(/api/methods/([A-Za-z0-9_]+))",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const std::string name = req.matches[1];
                    const std::string lang = Language(req);
                    std::string label;
                    hart::Address address;
                    {
                      std::lock_guard<std::mutex> g(hostMutex);
                      DeviceView view(*session, lang);
                      for (const Json& m : view.Methods())
                        if (m.value("name", "") == name) label = m.value("label", name);
                      if (!label.empty()) {
                        Device();
                        address = engine->station()->identity().address;
                      }
                    }
                    if (label.empty())
                      errors::Throw(errors::Kind::kNotFound, "no method '" + name + "' to start");
                    auto body = [this, name, lang, address](online::AnswerSource& answers,
                                                   const MethodRunner::Say& say,
                                                   const MethodRunner::Trace& trace) {
                      online::ServerFacts facts(*session, lang);
                      online::Dialogue dialogue(facts, answers, lang, say, say);
                      online::MethodSession run(session->host(), end->connection().link(),
                                                dialogue);
                      run.SetDevice(address);
                      run.SetLanguage(Wide(lang));
                      dialogue.Attach(&run);
                      gdx::ClearErrorInfo();
                      const gdx::HRESULT hr = run.Run(Wide(name));
                      const online::RunOutcome outcome = dialogue.Finish(Wide(name), hr);
                      trace(run.events());
                      return outcome;
                    };
                    if (!runner->Start(name, label, body))
                      errors::Throw(errors::Kind::kBusy,
                                    "a method is running; finish or abort it first");
                    return RunState(lang);
                  },
                  true));

    http.Get("/api/run",
             Api([this](const httplib::Request& req, httplib::Response&) {
               return RunState(Language(req));
             }));

    http.Post("/api/run/answer",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const Json body = BodyJson(req);
                    if (!body.contains("prompt") || !body["prompt"].is_number_integer())
                      errors::Throw(errors::Kind::kBadInput,
                                    "prompt: the id of the prompt answered");
                    const std::string why =
                        runner->Answer(body["prompt"].get<int>(), body.value("answer", Json()));
                    if (!why.empty()) errors::Throw(errors::Kind::kBusy, why);
                    return RunState(Language(req));
                  },
                  true));

    http.Get("/api/report", Api([this](const httplib::Request& req, httplib::Response&) {
               const std::string menu =
                   kernelInformation["StdMenuEntry"].value(kPrintMenuId, std::string());
               return WithView(req, [&](DeviceView& v) {
                 Json out;
                 out["header"] = v.Header();
                 out["menu"] = menu.empty() ? Json() : v.Menu(Wide(menu), 9);
                 std::time_t now = std::time(nullptr);
                 char when[32];
                 std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
                 out["generated"] = when;
                 return out;
               });
             }));

    // --- Editing ----------------------------------------------------------------------------

    // Starting an edit: the item is read from the device (always: another host may have
    // written it) and its pre-edit actions run, so that the control offers what is valid now
    // (enumeration entries the actions withdraw are gone).
    http.Post("/api/edit", Api(
                               [this](const httplib::Request& req, httplib::Response&) {
                                 const Json body = BodyJson(req);
                                 const std::string query = text::String(body, "name", kBody, true);
                                 RefuseWhileRunning();
                                 return WithView(req, [&](DeviceView& v) {
                                   const std::wstring wide =
                                       Wide(VariableNamed(query, Language(req)));
                                   online::DeviceSession& d = Device();
                                   Engine::Busy busy(*engine, "write");
                                   d.Forget(wide);
                                   const online::Edit e = d.Write(
                                       wide, session->host().GetValue(wide), /*dryRun=*/true);
                                   if (e.outcome == online::Edit::kFailed) {
                                     Exchanged(e.reply);
                                     errors::Throw(errors::Kind::kLinkFailed, e.reason);
                                   }
                                   return v.Variable(wide);
                                 });
                               },
                               true));

    // One online edit, as `ddhost write` makes it: {"name", "value"} (a number, or text for
    // strings, dates and enumeration entries).
    http.Post("/api/write",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const Json body = BodyJson(req);
                    const std::string query = text::String(body, "name", kBody, true);
                    const Json value = body.value("value", Json());
                    std::string text;
                    if (value.is_string())
                      text = value.get<std::string>();
                    else if (value.is_number())
                      text = value.dump();
                    else
                      errors::Throw(errors::Kind::kBadInput, "value: a number or a text");
                    const std::string lang = Language(req);
                    RefuseWhileRunning();
                    std::lock_guard<std::mutex> g(hostMutex);
                    const std::string name = VariableNamed(query, lang);
                    const std::wstring wide = Wide(name);
                    online::DeviceSession& d = Device();
                    Engine::Busy busy(*engine, "write");
                    std::string why;
                    const std::optional<gdx::Variant> typed = d.Parse(wide, text, &why);
                    if (!typed) errors::Throw(errors::Kind::kRefusedByCheck, why);
                    const online::Edit e = d.Write(wide, *typed);
                    ThrowUnlessWritten(e);
                    Json out{{"written", name}, {"changes", Json::array()}};
                    if (e.reply.responseCode != 0) out["warning"] = e.reply.Describe();
                    if (!e.reason.empty()) out["notice"] = e.reason;  // a re-read failed
                    DeviceView view(*session, lang, &d);
                    for (const online::Change& c : e.changes)
                      out["changes"].push_back(
                          {{"name", Utf8(c.variable)},
                           {"label", view.Variable(c.variable).value("label", "")},
                           {"before", Shown(c.variable, c.before, c.unitBefore, lang)},
                           {"after", Shown(c.variable, c.after, c.unitAfter, lang)}});
                    return out;
                  },
                  true));

    // --- Configuration ------------------------------------------------------------------------

    http.Get("/api/progress", Api([this](const httplib::Request&, httplib::Response&) {
               return Json{{"busy", progressBusy.load()},
                           {"done", progressDone.load()},
                           {"all", progressAll.load()}};
             }));

    http.Post("/api/upload", Api(
                                 [this](const httplib::Request&, httplib::Response&) {
                                   RefuseWhileRunning();
                                   std::lock_guard<std::mutex> g(hostMutex);
                                   Engine::Busy busy(*engine, "upload");
                                   const online::Upload u = TrackedUpload();
                                   return Json{{"read", u.read.size()},
                                               {"refused", u.refused.size()},
                                               {"date", uploaded->date}};
                                 },
                                 true));

    // The last configuration read, in the upload file format.
    http.Get("/api/configuration", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> g(hostMutex);
      if (!uploaded) {
        SendJson(res, 409, {{"error", "nothing read from the device yet"}});
        return;
      }
      std::string tag = Utf8(uploaded->identity.tag);
      for (char& c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
      std::string date = uploaded->date.substr(0, 10);
      res.set_header("Cache-Control", "no-store");
      res.set_header(
          "Content-Disposition",
          "attachment; filename=\"" + (tag.empty() ? "device" : tag) + "-" + date + ".json\"");
      res.set_content(online::ToJson(*uploaded), "application/json");
    });

    // The file compared with the device read now, grouped by the menu that shows each item.
    http.Post("/api/compare",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const Json body = BodyJson(req);
                    const online::Configuration file = FileOf(body);
                    const std::string lang = Language(req);
                    const bool all = BodyFlag(body, "all", false);
                    RefuseWhileRunning();
                    std::lock_guard<std::mutex> g(hostMutex);
                    Engine::Busy busy(*engine, "compare");
                    TrackedUpload();
                    const online::Configuration& live = *uploaded;
                    hostrt::Host& host = session->host();
                    const std::vector<online::Difference> diffs =
                        online::Compare(host, file, live, all);

                    // Each side shown with its own units and entries: the file's values are
                    // put in the host for the file side, then the device's are put back.
                    const auto side = [&](const online::Configuration& c, bool first) {
                      for (const auto& [name, value] : c.values) host.SetValue(name, value);
                      std::map<std::wstring, std::string> out;
                      for (const online::Difference& d : diffs) {
                        const auto& v = first ? d.a : d.b;
                        const auto& r = first ? d.refusedA : d.refusedB;
                        out[d.variable] =
                            v   ? Shown(d.variable, *v, lang)
                            : r ? "(refused, response code " + std::to_string(r->responseCode) + ")"
                                : "(none)";
                      }
                      return out;
                    };
                    const auto fileText = side(file, true);
                    const auto deviceText = side(live, false);

                    DeviceView view(*session, lang);
                    const std::map<std::wstring, std::string> paths = view.MenuPaths(L"root_menu");
                    Json groups = Json::array();
                    std::map<std::string, size_t> groupOf;
                    for (const online::Difference& d : diffs) {
                      const auto p = paths.find(d.variable);
                      const std::string menu = p == paths.end() ? "" : p->second;
                      auto [it, added] = groupOf.emplace(menu, groups.size());
                      if (added) groups.push_back({{"menu", menu}, {"items", Json::array()}});
                      groups[it->second]["items"].push_back(
                          {{"name", Utf8(d.variable)},
                           {"label", view.Variable(d.variable).value("label", "")},
                           {"file", fileText.at(d.variable)},
                           {"device", deviceText.at(d.variable)}});
                    }
                    return Json{{"differences", diffs.size()},
                                {"sameKind", file.identity.SameKind(live.identity)},
                                {"fileTag", Utf8(file.identity.tag)},
                                {"fileDate", file.date},
                                {"groups", std::move(groups)}};
                  },
                  true));

    // Downloading a file: {"file", "dryRun"}. A dry run lists what would be written and
    // leaves the host as the device has it.
    http.Post("/api/download",
              Api(
                  [this](const httplib::Request& req, httplib::Response&) {
                    const Json body = BodyJson(req);
                    const online::Configuration file = FileOf(body);
                    const bool dryRun = BodyFlag(body, "dryRun", true);
                    const std::string lang = Language(req);
                    RefuseWhileRunning();
                    std::lock_guard<std::mutex> g(hostMutex);
                    online::DownloadOptions o;
                    o.dryRun = dryRun;
                    progressDone = progressAll = 0;
                    progressBusy = true;
                    o.progress = [this](size_t done, size_t all) {
                      progressDone = done;
                      progressAll = all;
                    };
                    Engine::Busy busy(*engine, "download");
                    const online::Download d = online::Run(Device(), file, o);
                    progressBusy = false;
                    if (!d.refusal.empty()) errors::Throw(errors::Kind::kNotCovered, d.refusal);

                    static constexpr const char* kStates[] = {"written", "refused", "skipped",
                                                              "failed", "not written"};
                    DeviceView view(*session, lang);
                    Json items = Json::array();
                    for (const online::DownloadItem& i : d.items)
                      items.push_back({{"name", Utf8(i.variable)},
                                       {"label", view.Variable(i.variable).value("label", "")},
                                       {"file", Shown(i.variable, i.value, lang)},
                                       {"device", Shown(i.variable, i.device, lang)},
                                       {"state", kStates[i.state]},
                                       {"reason", i.reason}});
                    if (!dryRun) Upload();  // the page shows the device as it is now
                    return Json{{"dryRun", dryRun},
                                {"items", std::move(items)},
                                {"stopped", d.stopped},
                                {"configChanged", d.configChanged}};
                  },
                  true));
  }
};

WebServer::WebServer(const ServeOptions& options) : impl_(std::make_unique<Impl>(options)) {}

WebServer::~WebServer() = default;

int WebServer::Bind() {
  Impl& s = *impl_;
  s.port = s.listener.Bind(s.endpoint.host, s.endpoint.port);
  if (s.port <= 0) errors::Throw(errors::Kind::kBadInput, "cannot listen on " + s.options.listen);
  return s.port;
}

void WebServer::Run() {
  // The device is connected and read while the server answers; what the engine says comes
  // after the caller's line with the address.
  impl_->engine->Start();
  impl_->listener.Run();
  std::lock_guard<std::mutex> g(impl_->endedMutex);
  if (impl_->ended) throw *impl_->ended;
}

void WebServer::Stop() {
  impl_->listener.Stop();
}

void WebServer::ServeConnection(int fd) {
  impl_->listener.Serve(fd);
}

size_t WebServer::ServingThreads() const {
  return impl_->listener.Threads();
}

std::string WebServer::Url() const {
  const Impl& s = *impl_;
  std::string host = s.endpoint.host.find(':') != std::string::npos ? "[" + s.endpoint.host + "]"
                                                                    : s.endpoint.host;
  std::string url = (s.listener.secure() ? "https://" : "http://") + host + ":" + std::to_string(s.port) + "/";
  if (!s.accessToken.empty()) url += "?token=" + s.accessToken;
  return url;
}

const std::string& WebServer::accessToken() const {
  return impl_->accessToken;
}

}  // namespace web
