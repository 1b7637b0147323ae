// The web server's site: its state (one host session with the device, the engine, the method
// runner, the pages' sessions, the listener) and the helpers its handlers share. server.cpp
// builds it and registers the routes; each routes_*.cpp file adds one group of them.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "online/configuration.h"
#include "online/device_session.h"
#include "online/progress.h"
#include "online/read_plan.h"
#include "online/server_host.h"
#include "web/src/engine.h"
#include "web/src/http.h"
#include "web/src/listener.h"
#include "web/src/method_run.h"
#include "web/src/options.h"
#include "web/src/sessions.h"
#include "web/src/view.h"

namespace web {

inline constexpr const char* kRootMenu = "root_menu";

struct Site {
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

  explicit Site(const ServeOptions& o);
  ~Site();

  // --- The routes (server.cpp registers them all) ------------------------------------------

  void Routes();               // server.cpp: who may ask, the page, the session; then the groups
  void ViewRoutes();           // routes_view.cpp: header, tree, menus, variables, live, report
  void ActionRoutes();         // routes_actions.cpp: read a page, the way back, edit, write
  void TrendRoutes();          // routes_trend.cpp
  void MethodRoutes();         // routes_methods.cpp
  void ConfigurationRoutes();  // routes_configuration.cpp: upload, download, compare

  // --- Handlers (routes.cpp) ---------------------------------------------------------------

  using JsonHandler = std::function<Json(const httplib::Request&, httplib::Response&)>;

  // Answers with the handler's JSON, or the error it raised as {"error": ...}.
  httplib::Server::Handler Api(JsonHandler handler, bool changesState = false);

  // The language the request asks for (?lang=), else the server's.
  std::string Language(const httplib::Request& req);

  // Runs f(view) on a view of the device in the request's language, host held.
  template <class F>
  Json WithView(const httplib::Request& req, F f) {
    const std::string lang = Language(req);
    std::lock_guard<std::mutex> g(hostMutex);
    DeviceView view(*session, lang, engine->device());
    return f(view);
  }

  void CheckRegistered(const std::string& name, int32_t kind, const char* what);

  // A menu depth from 0 to 9 (`fallback` when not given).
  static int Depth(const Json& given, int fallback);
  static int Depth(const httplib::Request& req, int fallback);

  void RefuseWhileRunning();

  // The device session when the device may be talked to now (host held); refuses otherwise.
  online::DeviceSession& Device();
  // Notes a failed exchange: a link failure turns the values stale (host held).
  void Exchanged(const online::Reply& r);

  // The items that name the primary variable (the array, the collection) and the variable.
  online::ShownItems PrimaryItems();
  // The primary variable: member DIGITAL_VALUE of element 1 of dynamic_variables.
  std::wstring PrimaryVariable();

  // A value as shown with the variable, in `lang` ("****" for the codes).
  std::string Shown(const std::wstring& name, const gdx::Variant& value, const std::wstring& unit,
                    const std::string& lang);
  std::string Shown(const std::wstring& name, const gdx::Variant& value, const std::string& lang);

  // --- Used by one group, defined beside it ------------------------------------------------

  // routes_view.cpp
  void ReadPage(const std::wstring& menu, int depth);
  Json Communication();

  // routes_actions.cpp
  std::string VariableNamed(const std::string& query, const std::string& language);
  void ThrowUnlessWritten(const online::Edit& e);

  // routes_methods.cpp
  Json RunState(const std::string& lang);

  // routes_configuration.cpp
  online::Upload Upload(const std::function<void(size_t, size_t)>& progress = {});
  online::Upload TrackedUpload();
  online::Configuration FileOf(const Json& body);
};

}  // namespace web
