// Universal HART variables: identity, revisions, status bytes, texts and their code tables.
#include "model/variables/variables.h"

namespace dd {

std::span<const VarDef> UniversalVariables() {
  static constexpr VarDef kDefs[] = {
    {.name = L"company_identification_code"},
    {.name = L"physical_signaling_codes"},
    {.name = L"flag_assignment"},
    {.name = L"write_protect_code"},
    {.name = L"transfer_function"},
    {.name = L"flow_percent_range"},
    {.name = L"response_code"},
    {.name = L"comm_status"},
    {.name = L"device_status"},
    {.name = L"manufacturer_id"},
    {.name = L"device_type"},
    {.name = L"request_preambles"},
    {.name = L"universal_revision"},
    {.name = L"transmitter_revision"},
    {.name = L"software_revision"},
    {.name = L"hardware_revision"},
    {.name = L"physical_signaling_code"},
    {.name = L"device_flags"},
    {.name = L"device_id"},
    {.name = L"polling_address"},
    {.name = L"tag"},
    {.name = L"message"},
    {.name = L"descriptor"},
    {.name = L"date"},
    {.name = L"write_protect"},
    {.name = L"private_label_distributor"},
    {.name = L"final_assembly_number"},
  };
  return kDefs;
}

}  // namespace dd
