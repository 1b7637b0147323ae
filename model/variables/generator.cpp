// Items the description generator adds: refresh timing, interface version and header status.
#include "model/variables/variables.h"

namespace dd {

std::span<const VarDef> GeneratorVariables() {
  static constexpr VarDef kDefs[] = {
    {.name = L"__GDX__PatchRev"},
    {.name = L"header_status"},
    {.name = L"header_state"},
    {.name = L"__GDX__LASTCOMMUNICATIONSTATUS"},
    {.name = L"__GDX__DynAvailTime"},
    {.name = L"__GDX__StaticAvailTime"},
    {.name = L"__GDX__RefreshOnConnect"},
    {.name = L"__GDX__InterfaceVersion"},
  };
  return kDefs;
}

}  // namespace dd
