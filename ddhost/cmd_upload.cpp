// ddhost upload: reads every variable some command of the description reads and writes the
// configuration file (ddhost-config/1). Items the device refuses to read are recorded with the
// response code; a link failure stops the upload and writes nothing.
#include <fstream>
#include <iostream>

#include "ddhost/online_commands.h"
#include "ddhost/plant.h"
#include "online/configuration.h"

namespace ddhost {

int RunUpload(const ServerOptions& server, const OnlineOptions& options, const std::string& out) {
  const std::shared_ptr<store::Store> plant = OpenStore();
  std::ofstream file;
  if (!out.empty()) {
    file.open(out, std::ios::binary | std::ios::trunc);
    if (!file) Refuse("cannot write '" + out + "'");
  }
  Online online(server, options);
  online::Upload u;
  {
    Progress bar("upload", options.quiet);
    u = online.device().ReadAll([&](size_t done, size_t all) { bar.Update(done, all); });
  }
  if (u.failure) Fail("upload stopped: " + u.failure->Describe() + "; nothing was written");
  const online::Configuration config = online::FromUpload(online.host(), u, online::NowUtc());
  const std::string json = online::ToJson(config);
  const int version = StoreVersion(plant.get(), config, options.device.uri);
  if (out.empty()) {
    std::cout << json;
  } else {
    file << json;
    if (!file.flush()) Fail("writing '" + out + "' failed");
  }
  std::cerr << "uploaded " << config.values.size() << " values of " << Utf8(config.identity.tag)
            << (u.refused.empty() ? "" : ", " + std::to_string(u.refused.size()) + " refused")
            << (out.empty() ? "" : " to " + out)
            << (version > 0 ? ", version " + std::to_string(version) + " in the store" : "")
            << "\n";
  online.Close();
  return 0;
}

}  // namespace ddhost
