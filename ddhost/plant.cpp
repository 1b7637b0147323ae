// ddhost's use of the plant's store.
#include "ddhost/plant.h"

#include <cstdlib>

#include "ddhost/ddhost.h"

#if !GDX_WINDOWS
#include "store/store.h"
#endif

namespace ddhost {

void UseStore(const std::string& path) {
  // An empty path leaves GDX_STORE as it is; otherwise the variable is set, replacing any earlier
  // value.
  if (path.empty()) return;
#if GDX_WINDOWS
  _putenv_s("GDX_STORE", path.c_str());
#else
  ::setenv("GDX_STORE", path.c_str(), 1);
#endif
}

// rfind from position 0 only tests for the "store:" prefix.
bool IsStoreSource(const std::string& source) { return source.rfind("store:", 0) == 0; }

#if GDX_WINDOWS

// On Windows the store functions do nothing: there is no store, no audit sink, version 0, and a
// stored configuration is refused.
std::shared_ptr<store::Store> OpenStore() { return nullptr; }
std::shared_ptr<online::AuditSink> AuditTo(const std::shared_ptr<store::Store>&,
                                           const std::string&, const std::string&) {
  return nullptr;
}
int StoreVersion(store::Store*, const online::Configuration&, const std::string&) { return 0; }
online::Configuration StoredConfiguration(const std::string& source) {
  Refuse(source + ": the plant's store is not available on Windows (Linux only)");
}

#else

std::shared_ptr<store::Store> OpenStore() {
  return std::make_shared<store::Store>(store::DefaultPath());
}

std::shared_ptr<online::AuditSink> AuditTo(const std::shared_ptr<store::Store>& store,
                                           const std::string& uri, const std::string& source) {
  // Without a store no audit sink is made, so callers can pass OpenStore's result straight
  // through.
  if (!store) return nullptr;
  // The uri fills both ends of the Where record, and the actor is the current user together with
  // `source`.
  return std::make_shared<store::Recorder>(store, store::Where{uri, "", uri},
                                           store::Actor{store::CurrentUser(), source});
}

int StoreVersion(store::Store* store, const online::Configuration& config,
                 const std::string& uri) {
  // Returns 0 when no store is open; otherwise it returns the number AddVersion gives, recorded
  // for the current user with "cli".
  return store ? store->AddVersion(config, {uri, "", uri}, {store::CurrentUser(), "cli"}) : 0;
}

online::Configuration StoredConfiguration(const std::string& source) {
  // Skips the six characters of "store:", so the caller must already have checked the prefix with
  // IsStoreSource.
  std::string key = source.substr(6);
  int number = 0;
  // The version follows the last '@' and must be one to nine digits, which keeps atoi within int,
  // and at least 1. "store:pump@3" gives key "pump" and version 3; without an '@' the number stays
  // 0 and is passed on as it is.
  if (const size_t at = key.rfind('@'); at != std::string::npos) {
    const std::string n = key.substr(at + 1);
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(n.c_str()) < 1)
      Refuse("'" + source + "': the version after @ must be a number from 1");
    number = std::atoi(n.c_str());
    key.resize(at);
  }
  if (key.empty()) Refuse("'" + source + "' names no device (store:TAG or store:TAG@VERSION)");
  store::Store plant(store::DefaultPath());
  const std::vector<store::DeviceRecord> found = plant.FindDevices(key);
  if (found.empty()) Refuse("no device '" + key + "' in the store " + plant.path());
  // A key that matches several devices is refused with their unique ids, so the operator can name
  // one.
  if (found.size() > 1) {
    std::string ids;
    for (const store::DeviceRecord& d : found) ids += (ids.empty() ? "" : ", ") + d.UniqueId();
    Refuse("'" + key + "' names " + std::to_string(found.size()) +
           " devices in the store; give the unique id (" + ids + ")");
  }
  const std::optional<store::Version> v = plant.GetVersion(found.front().id, number);
  if (!v)
    Refuse("'" + key + "' has " +
           (number > 0 ? "no version " + std::to_string(number) : std::string("no version")) +
           " in the store " + plant.path());
  std::string why;
  std::optional<online::Configuration> c = online::FromJson(v->config, &why);
  // A version that exists but cannot be parsed is a failure (status 1), unlike the refusals above.
  if (!c) Fail(source + ": the stored version cannot be read: " + why);
  return std::move(*c);
}

#endif

}  // namespace ddhost
