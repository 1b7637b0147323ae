// ddhost upload: reads every variable some command of the description reads and writes the
// configuration file (ddhost-config/1). Items the device refuses to read, and items its reply
// held no value for, are recorded as such; a link failure stops the upload and writes nothing.
// The file is replaced whole once the upload is complete, never before.
#include <filesystem>
#include <iostream>

#include "ddhost/online_commands.h"
#include "ddhost/plant.h"
#include "files/files.h"
#include "online/configuration.h"

namespace ddhost {

int RunUpload(const ServerOptions& server, const OnlineOptions& options, const std::string& out) {
  const std::shared_ptr<store::Store> plant = OpenStore();
  if (!out.empty()) {
    // A folder that is not there is refused before the device is read.
    const std::filesystem::path folder = std::filesystem::path(out).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
      Refuse("cannot write '" + out + "': no folder " + folder.string());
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
    files::WriteAtomically(out, json, 0644);
  }
  size_t notRead = 0;
  for (const auto& [name, r] : config.refused) notRead += !r.notRead.empty();
  const size_t refused = config.refused.size() - notRead;
  std::cerr << "uploaded " << config.values.size() << " values of " << Utf8(config.identity.tag)
            << (refused == 0 ? "" : ", " + std::to_string(refused) + " refused")
            << (notRead == 0 ? ""
                             : ", " + std::to_string(notRead) +
                                   " not read (the device's reply held no value for them)")
            << (out.empty() ? "" : " to " + out)
            << (version > 0 ? ", version " + std::to_string(version) + " in the store" : "")
            << "\n";
  online.Close();
  return 0;
}

}  // namespace ddhost
