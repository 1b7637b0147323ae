// The routes of what the page shows: the header with the link's state, the menu tree, a menu
// (read from the device when first shown), variables, the live values the engine reads and the
// printable report.
#include <chrono>
#include <ctime>

#include "online/diff.h"
#include "text/text.h"
#include "web/src/routes.h"

namespace web {

namespace {

using text::Utf8;
using text::Wide;

constexpr const char* kPrintMenuId = "3";  // StdMenuEntry: the online print menu

}  // namespace

// Reads what a page shows that is not current yet, when the device answers (host held).
void Site::ReadPage(const std::wstring& menu, int depth) {
  online::DeviceSession* d = engine->device();
  if (!d || !engine->Online()) return;
  DeviceView view(*session, options.language, d);
  const online::ReadOutcome o = online::ReadShown(*d, view.Shown(menu, depth));
  if (o.failure) Exchanged(*o.failure);
}

Json Site::Communication() {
  const Json status = engine->Status();
  Json c{{"link", status["link"]["name"]}, {"online", engine->Online()}};
  if (status["link"].contains("error")) c["error"] = status["link"]["error"];
  return c;
}

void Site::ViewRoutes() {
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
}

}  // namespace web
