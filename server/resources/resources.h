// The module's resource blob (icon groups 100 and 101, string 1000, the version record), kept
// in the ELF section ".gdxrsrc" of the module so tools can read it without loading the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace server {

extern const unsigned char kModuleResources[];
extern const size_t kModuleResourcesSize;

inline std::span<const uint8_t> ModuleResources() {
  return {kModuleResources, kModuleResourcesSize};
}

}  // namespace server
