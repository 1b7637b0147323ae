// The routes that act on the device: reading one page again, the way back from what the device
// is left in, starting an edit and writing one value.
#include "online/catalog.h"
#include "online/left_behind.h"
#include "text/json.h"
#include "text/text.h"
#include "web/src/routes.h"

namespace web {

namespace {

using text::Utf8;
using text::Wide;

constexpr const char* kBody = "the request body";

}  // namespace

// The variable an edit names, by its name or by its label in `language` (whole, in part or
// as a menu path ending in it), as ddhost names it; one the catalogue cannot name is not found.
std::string Site::VariableNamed(const std::string& query, const std::string& language) {
  try {
    return online::Catalog(*session, language)
        .Find(query, {host::kVariableKind}, "variable")
        .name;
  } catch (const errors::Error& e) {
    if (e.kind() != errors::Kind::kBadInput) throw;
    errors::Throw(errors::Kind::kNotFound, e.message());
  }
}

// An edit's refusal or failure as the error the page gets (host held).
void Site::ThrowUnlessWritten(const online::Edit& e) {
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

void Site::ActionRoutes() {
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
}

}  // namespace web
