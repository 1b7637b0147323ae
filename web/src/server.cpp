// The web view's server: the options checked, the host session and the engine made, the
// routes registered (who may ask, the page, the page's session, then each group of routes from
// its routes_*.cpp file) and the listener started and stopped.
#include "web/src/server.h"

#include <iostream>

#include "online/left_behind.h"
#include "text/text.h"
#include "web/src/assets.h"
#include "web/src/auth.h"
#include "web/src/routes.h"

namespace web {

namespace {

using text::Wide;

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

Site::Site(const ServeOptions& o)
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

Site::~Site() {
  engine.reset();  // its thread asks the runner whether a method runs: it goes first
  runner.reset();
  std::lock_guard<std::mutex> g(hostMutex);
  device = nullptr;
  end.reset();
  if (session) session->Close();
}

void Site::Routes() {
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

  ViewRoutes();
  ActionRoutes();
  TrendRoutes();
  MethodRoutes();
  ConfigurationRoutes();
}

WebServer::WebServer(const ServeOptions& options) : site_(std::make_unique<Site>(options)) {}

WebServer::~WebServer() = default;

int WebServer::Bind() {
  Site& s = *site_;
  s.port = s.listener.Bind(s.endpoint.host, s.endpoint.port);
  if (s.port <= 0) errors::Throw(errors::Kind::kBadInput, "cannot listen on " + s.options.listen);
  return s.port;
}

void WebServer::Run() {
  // The device is connected and read while the server answers; what the engine says comes
  // after the caller's line with the address.
  site_->engine->Start();
  site_->listener.Run();
  std::lock_guard<std::mutex> g(site_->endedMutex);
  if (site_->ended) throw *site_->ended;
}

void WebServer::Stop() {
  site_->listener.Stop();
}

void WebServer::ServeConnection(int fd) {
  site_->listener.Serve(fd);
}

size_t WebServer::ServingThreads() const {
  return site_->listener.Threads();
}

std::string WebServer::Url() const {
  const Site& s = *site_;
  std::string host = s.endpoint.host.find(':') != std::string::npos ? "[" + s.endpoint.host + "]"
                                                                    : s.endpoint.host;
  std::string url = (s.listener.secure() ? "https://" : "http://") + host + ":" + std::to_string(s.port) + "/";
  if (!s.accessToken.empty()) url += "?token=" + s.accessToken;
  return url;
}

const std::string& WebServer::accessToken() const {
  return site_->accessToken;
}

}  // namespace web
