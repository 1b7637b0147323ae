// The configuration routes: reading the whole device (with the page's progress bar), the last
// configuration read as a file, a file compared with the device, and downloading a file.
#include <cctype>
#include <map>

#include "online/diff.h"
#include "online/download.h"
#include "text/text.h"
#include "web/src/routes.h"

namespace web {

namespace {

using text::Utf8;

}  // namespace

// Reads every readable variable; the configuration read becomes the one saved as a file.
// Answers the upload (its failure, if any, is in lastReply too). Host held.
online::Upload Site::Upload(const std::function<void(size_t, size_t)>& progress) {
  // Device() throws when the device is not connected, so ReadAll is never reached then.
  const online::Upload u = Device().ReadAll(progress);
  lastReply = u.failure ? *u.failure : online::Reply{};
  if (u.failure) engine->LinkFailed(*u.failure);
  // A failed read keeps the previous configuration; only a full read replaces it, stamped with the
  // current UTC time.
  if (!u.failure) uploaded = online::FromUpload(session->host(), u, online::NowUtc());
  return u;
}

// Upload() with the page's progress bar fed.
online::Upload Site::TrackedUpload() {
  // The counters are zeroed before busy is set, so a page polling /api/progress never sees the
  // last job's counts on a new bar.
  progressDone = 0;
  progressAll = 0;
  progressBusy = true;
  // The callback writes only the atomics, which /api/progress reads without taking hostMutex while
  // the read holds it.
  online::Upload u = Upload([this](size_t done, size_t all) {
    progressDone = done;
    progressAll = all;
  });
  // Busy is cleared before the failure is thrown, so the page's bar stops even when the read
  // fails.
  progressBusy = false;
  if (u.failure)
    errors::Throw(errors::Kind::kLinkFailed, "reading the device: " + u.failure->Describe());
  return u;
}

// A configuration file sent by the page: {"file": "<its text>"}.
online::Configuration Site::FileOf(const Json& body) {
  // The file must be given as a string holding the file's text, not as a parsed JSON object.
  if (!body.contains("file") || !body["file"].is_string())
    errors::Throw(errors::Kind::kBadInput, "file: the text of a configuration file");
  std::string why;
  std::optional<online::Configuration> c =
      online::FromJson(body["file"].get<std::string>(), &why);
  if (!c) errors::Throw(errors::Kind::kBadInput, "the file is not a configuration: " + why);
  return std::move(*c);
}

void Site::ConfigurationRoutes() {
  // Takes no lock and changes no state, so it answers during an upload, compare or download and
  // needs no CSRF token.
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
                                 // TrackedUpload throws on failure, so uploaded is set whenever
                                 // the next line runs.
                                 const online::Upload u = TrackedUpload();
                                 return Json{{"read", u.read.size()},
                                             {"refused", u.refused.size()},
                                             {"date", uploaded->date}};
                               },
                               true));

  // The last configuration read, in the upload file format.
  http.Get("/api/configuration", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> g(hostMutex);
    // Nothing read yet gives 409, not an empty file.
    if (!uploaded) {
      SendJson(res, 409, {{"error", "nothing read from the device yet"}});
      return;
    }
    std::string tag = Utf8(uploaded->identity.tag);
    // Any byte other than an ASCII letter, digit, '-' or '_' becomes '_'. "TT 101/A" becomes
    // "TT_101_A", and a multibyte character becomes several underscores, so no quote can end the
    // filename.
    for (char& c : tag)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    // The first ten characters of the date go into the name, giving "<tag>-<those
    // characters>.json", or "device-…" when the tag is empty.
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
                  // The device is read now, and live is that read, so a compare also replaces the
                  // configuration saved as a file.
                  TrackedUpload();
                  const online::Configuration& live = *uploaded;
                  hostrt::Host& host = session->host();
                  const std::vector<online::Difference> diffs =
                      online::Compare(host, file, live, all);

                  // Each side shown with its own units and entries: the file's values are
                  // put in the host for the file side, then the device's are put back.
                  const auto side = [&](const online::Configuration& c, bool first) {
                    // The host's values are overwritten with this side's values, so Shown uses
                    // this side's units and enumeration entries. The file side runs first and the
                    // device side last, which leaves the host holding the device's values; in the
                    // other order the host would keep the file's.
                    for (const auto& [name, value] : c.values) host.SetValue(name, value);
                    std::map<std::wstring, std::string> out;
                    for (const online::Difference& d : diffs) {
                      const auto& v = first ? d.a : d.b;
                      const auto& r = first ? d.refusedA : d.refusedB;
                      // A value is shown when present; otherwise a refusal with its response code,
                      // or "(none)" when this side has neither.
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
                  // A variable that no menu under root_menu shows is grouped under the menu "".
                  const std::map<std::wstring, std::string> paths = view.MenuPaths(L"root_menu");
                  Json groups = Json::array();
                  std::map<std::string, size_t> groupOf;
                  for (const online::Difference& d : diffs) {
                    const auto p = paths.find(d.variable);
                    const std::string menu = p == paths.end() ? "" : p->second;
                    // groupOf maps a menu to its index in groups; emplace adds a group only the
                    // first time its menu appears, so groups follow the order of the differences.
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
                  // dryRun defaults to true, so a body without the flag only lists what would be
                  // written.
                  const bool dryRun = BodyFlag(body, "dryRun", true);
                  const std::string lang = Language(req);
                  RefuseWhileRunning();
                  std::lock_guard<std::mutex> g(hostMutex);
                  online::DownloadOptions o;
                  o.dryRun = dryRun;
                  // The progress counters are reset before busy is set, as in TrackedUpload.
                  progressDone = progressAll = 0;
                  progressBusy = true;
                  o.progress = [this](size_t done, size_t all) {
                    progressDone = done;
                    progressAll = all;
                  };
                  Engine::Busy busy(*engine, "download");
                  const online::Download d = online::Run(Device(), file, o);
                  progressBusy = false;
                  // A refusal of the whole file is raised as kNotCovered, after the progress bar
                  // has been stopped.
                  if (!d.refusal.empty()) errors::Throw(errors::Kind::kNotCovered, d.refusal);

                  // Indexed by i.state, so the order of these texts follows that state's values.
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
                  // After a real download the device is read again so that the saved configuration
                  // matches it. A failure of that read is only noted in lastReply and the engine,
                  // not raised.
                  if (!dryRun) Upload();  // the page shows the device as it is now
                  return Json{{"dryRun", dryRun},
                              {"items", std::move(items)},
                              {"stopped", d.stopped},
                              {"configChanged", d.configChanged}};
                },
                true));
}

}  // namespace web
