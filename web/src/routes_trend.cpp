// The trend's routes: the values it may follow, its history, which values it follows, pausing
// it and its history as CSV.
#include <algorithm>

#include "web/src/routes.h"

namespace web {

void Site::TrendRoutes() {
  http.Get("/api/trend/sources", Api([this](const httplib::Request& req, httplib::Response&) {
             return WithView(req, [](DeviceView& v) { return v.TrendSources(); });
           }));

  http.Get("/api/trend", Api([this](const httplib::Request& req, httplib::Response&) {
             // since stays -1 when the parameter is absent. std::stoll throws on text with no
             // leading number or on one out of range, but ignores trailing characters: since=12abc
             // reads as 12.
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
                  // An empty list passes; more than kMaxSelected names are refused before any is
                  // looked at.
                  if (!body.contains("names") || !body["names"].is_array() ||
                      body["names"].size() > Trend::kMaxSelected)
                    errors::Throw(errors::Kind::kBadInput,
                                  "names: a list of up to " +
                                      std::to_string(Trend::kMaxSelected) + " trend sources");
                  std::vector<std::string> names;
                  // The view only supplies the known sources here; the Json it returns is
                  // discarded.
                  WithView(req, [&](DeviceView& v) {
                    const Json sources = v.TrendSources();
                    for (const Json& n : body["names"]) {
                      // A non-string entry is compared by its JSON text, so 5 must match a source
                      // named "5".
                      const std::string name = n.is_string() ? n.get<std::string>() : n.dump();
                      bool known = false;
                      for (const Json& src : sources) known = known || src["name"] == name;
                      // One unknown name refuses the whole request before Select, leaving the
                      // trend's selection as it was.
                      if (!known)
                        errors::Throw(errors::Kind::kBadInput,
                                      "names: '" + name + "' is not a value the trend follows");
                      // Duplicates are dropped and the first order kept: ["a","b","a"] selects
                      // ["a","b"].
                      if (std::find(names.begin(), names.end(), name) == names.end())
                        names.push_back(name);
                    }
                    return Json();
                  });
                  engine->trend().Select(std::move(names));
                  // The engine is woken once the new selection is set.
                  engine->Wake();
                  return engine->trend().ToJson();
                },
                true));

  http.Post("/api/trend/pause",
            Api(
                [this](const httplib::Request& req, httplib::Response&) {
                  const Json body = BodyJson(req);
                  // paused must be a JSON boolean; "true" as a string is refused.
                  if (!body.contains("paused") || !body["paused"].is_boolean())
                    errors::Throw(errors::Kind::kBadInput, "paused: true or false");
                  engine->trend().Pause(body["paused"].get<bool>());
                  return engine->trend().ToJson();
                },
                true));

  // Not wrapped in Api: the CSV is sent as a download named trend.csv and is never cached.
  http.Get("/api/trend.csv", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"trend.csv\"");
    res.set_content(engine->trend().Csv(), "text/csv; charset=utf-8");
  });
}

}  // namespace web
