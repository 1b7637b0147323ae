// ddhost --version: ddhost's own version, the server module's version record and the device
// description it carries, read from the module file without loading it.
#include <cstdio>
#include <string>
#include <vector>

#include "ddhost/ddhost.h"
#include "online/server_module.h"

#ifndef GDX_PROJECT_VERSION
#define GDX_PROJECT_VERSION "unknown"
#endif

namespace ddhost {

namespace {

std::string Dotted(const uint16_t v[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

std::wstring StringOf(const gdx::VersionRecord& v, std::wstring_view key) {
  for (int i = 0; i < v.stringCount && i < 16; ++i)
    if (v.strings[i].first == key) return v.strings[i].second;
  return {};
}

// A module's internal name ends in "_H" and eight hex digits: manufacturer, device type, device
// revision, description revision ("GDXHVS_H11460101").
std::string Description(const std::string& internalName) {
  size_t at = internalName.rfind("_H");
  if (at == std::string::npos || internalName.size() != at + 10) return "";
  unsigned v[4];
  for (int i = 0; i < 4; ++i) {
    std::string digits = internalName.substr(at + 2 + 2 * i, 2);
    if (digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return "";
    v[i] = static_cast<unsigned>(std::stoul(digits, nullptr, 16));
  }
  char text[128];
  std::snprintf(text, sizeof text,
                "manufacturer 0x%02X, device type 0x%02X, device revision %u, description "
                "revision %u",
                v[0], v[1], v[2], v[3]);
  return text;
}

}  // namespace

int RunVersion(const ServerOptions& options) {
  std::printf("ddhost %s\n", GDX_PROJECT_VERSION);
  std::fflush(stdout);
  const std::string path =
      options.server.empty() ? online::ServerModule::DefaultPath() : options.server;
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadResourceBlob(path);
  } catch (const Failure& f) {
    if (!options.server.empty()) throw;
    Fail(f.message());  // no module beside ddhost or installed with it: not the caller's input
  }
  gdx::ResourceEntry entry;
  gdx::VersionRecord record;
  if (!gdx::FindResource(bytes, gdx::ResourceType::Version, 1, &entry) ||
      !gdx::ParseVersionRecord(entry.data, &record))
    Fail("'" + path + "' has no readable version record");
  const std::string name = Utf8(StringOf(record, L"InternalName"));
  std::printf("server module %s: file version %s, product version %s\n", path.c_str(),
              Dotted(record.fileVersion).c_str(), Dotted(record.productVersion).c_str());
  const std::string description = Description(name);
  if (description.empty()) Fail("'" + path + "': unknown internal name '" + name + "'");
  std::printf("device description %s: %s\n", name.c_str(), description.c_str());
  return 0;
}

}  // namespace ddhost
