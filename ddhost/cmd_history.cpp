// ddhost history TAG: what the plant's store holds of a device (by tag or unique id): where and
// when it was seen, its configuration versions and the audit trail of its online edits, as a
// table or as ddhost-history/1 JSON.
#include <iostream>

#include "ddhost/ddhost.h"
#include "ddhost/plant.h"

#if !GDX_WINDOWS
#include "store/store.h"
#endif

namespace ddhost {

#if GDX_WINDOWS

// On Windows builds every history request is refused.
int RunHistory(const std::string&, bool) {
  Refuse("history: the plant's store is not available on Windows (Linux only)");
}

#else

namespace {

// Builds one device's entry: identity and location first, then its configuration versions and its
// audit records, in the order the store returns them.
Json DeviceJson(store::Store& plant, const store::DeviceRecord& d) {
  // The tag and the unique id lead; the identity's other members follow in their file order.
  Json j = {{"tag", Utf8(d.identity.tag)}, {"uniqueId", d.UniqueId()}};
  j.update(online::IdentityJson(d.identity));
  j.update(Json{{"gateway", d.where.gateway},
                {"path", d.where.path},
                {"uri", d.where.uri},
                {"firstSeen", d.firstSeen},
                {"lastSeen", d.lastSeen},
                {"versions", Json::array()},
                {"audit", Json::array()}});
  for (const store::Version& v : plant.Versions(d.id))
    j["versions"].push_back(
        {{"number", v.number}, {"time", v.time}, {"source", v.source}, {"user", v.user}});
  for (const store::AuditRecord& a : plant.Audit(d.id))
    j["audit"].push_back({{"time", a.time},
                          {"user", a.user},
                          {"source", a.source},
                          {"operation", a.operation},
                          {"item", a.item},
                          {"requested", a.requested},
                          {"before", a.before},
                          {"after", a.after},
                          {"outcome", a.outcome},
                          {"responseCode", a.responseCode},
                          {"reason", a.reason}});
  return j;
}

// Prints from the JSON that DeviceJson built, so the table and the JSON output show the same data.
// Each member read here with get<std::string> or get<int> must hold that type.
void PrintDevice(const Json& d) {
  std::cout << d["tag"].get<std::string>() << " (" << d["uniqueId"].get<std::string>()
            << ") at " << d["uri"].get<std::string>() << ", first seen "
            << d["firstSeen"].get<std::string>() << ", last seen "
            << d["lastSeen"].get<std::string>() << "\n";
  std::cout << "versions:\n";
  if (d["versions"].empty()) std::cout << "  (none)\n";
  for (const Json& v : d["versions"])
    std::cout << "  " << v["number"].get<int>() << "  " << v["time"].get<std::string>() << "  "
              << v["user"].get<std::string>() << " (" << v["source"].get<std::string>()
              << ")\n";
  std::cout << "changes:\n";
  if (d["audit"].empty()) std::cout << "  (none)\n";
  for (const Json& a : d["audit"]) {
    // For a written edit the value read back after the write is shown; for any other outcome, the
    // value that was requested.
    const std::string outcome = a["outcome"];
    std::cout << "  " << a["time"].get<std::string>() << "  " << a["user"].get<std::string>()
              << " (" << a["source"].get<std::string>() << ")  " << a["operation"].get<std::string>()
              << " " << a["item"].get<std::string>() << ": " << a["before"].get<std::string>()
              << " \u2192 "
              << (outcome == "written" ? a["after"] : a["requested"]).get<std::string>() << "  "
              << outcome;
    // A response code is printed only when it is non-zero.
    if (a["responseCode"].get<int>() != 0)
      std::cout << " (response code " << a["responseCode"].get<int>() << ")";
    // A reason is printed only for edits that were not written.
    if (!a["reason"].get<std::string>().empty() && outcome != "written")
      std::cout << ": " << a["reason"].get<std::string>();
    std::cout << "\n";
  }
}

}  // namespace

// The key may match several devices; each one is printed. No match is refused and names the
// store's path.
int RunHistory(const std::string& key, bool json) {
  store::Store plant(store::DefaultPath());
  const std::vector<store::DeviceRecord> found = plant.FindDevices(key);
  if (found.empty()) Refuse("no device '" + key + "' in the store " + plant.path());
  Json out = {{"format", "ddhost-history/1"}, {"store", plant.path()}, {"devices", Json::array()}};
  for (const store::DeviceRecord& d : found) out["devices"].push_back(DeviceJson(plant, d));
  if (json) {
    std::cout << out.dump(2) << "\n";
  } else {
    for (size_t i = 0; i < out["devices"].size(); ++i) {
      // A blank line separates devices in the table.
      if (i > 0) std::cout << "\n";
      PrintDevice(out["devices"][i]);
    }
  }
  std::cout.flush();
  return 0;
}

#endif

}  // namespace ddhost
