// ddhost info: every KernelInformation member.
#include <cstdio>
#include <iostream>

#include "ddhost/ddhost.h"
#include "online/host_values.h"
#include "online/server_host.h"

namespace ddhost {

namespace {

// Dumps the value on one line, with quotes and escapes for strings, replacing invalid UTF-8
// instead of throwing.
std::string Quoted(const Json& s) {
  return s.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

int RunInfo(const ServerOptions& options, bool json) {
  // The module is unloaded right after its information is read; only the stored path is used
  // afterwards.
  online::ServerModule module(options.server);
  Json j = online::KernelInformationJson(module);
  module.Unload();

  if (json) {
    std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  }
  std::printf("Server module       %s\n", module.path().c_str());
  for (const char* key : {"ManufacturerName", "DeviceName", "DeviceDescription", "ExternalHelpFile",
                          "ServerName", "ServerPath", "LocalVersion"})
    std::printf("%-19s %s\n", key, Quoted(j[key]).c_str());
  for (auto& [id, menu] : j["StdMenuEntry"].items())
    std::printf("StdMenuEntry(%s)%*s %s\n", id.c_str(), static_cast<int>(5 - id.size()), "",
                Quoted(menu).c_str());
  for (auto& [index, entry] : j["ExtMenuEntry"].items())
    std::printf("ExtMenuEntry(%s)%*s %s\n", index.c_str(), static_cast<int>(5 - index.size()), "",
                Quoted(entry).c_str());
  for (auto& [index, d] : j["ExtMenuDescription"].items())
    std::printf("GetExtMenuDescription(%s) ApplicationID %s, Name %s, Description %s\n",
                index.c_str(), Quoted(d["ApplicationID"]).c_str(), Quoted(d["Name"]).c_str(),
                Quoted(d["Description"]).c_str());
  // Icons are summarised by their dimensions and pixel depth only.
  for (const char* key : {"ManufacturerIcon", "DeviceIcon"}) {
    const Json& icon = j[key];
    std::printf("%-19s %dx%d, %d bits per pixel\n", key, icon["width"].get<int>(),
                icon["height"].get<int>(), icon["bitsPerPixel"].get<int>());
  }
  return 0;
}

}  // namespace ddhost
