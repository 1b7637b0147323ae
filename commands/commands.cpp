#include "commands/commands.h"

#include <array>

namespace dd {

const ItemTable<CommandDef>& CommandTable() {
  static constexpr CommandDef kDefs[] = {
      {.name = L"read_unique_identifier"},
      {.name = L"read_pv_current_and_percent_range"},
      {.name = L"write_polling_address"},
      {.name = L"read_unique_identifier_with_tag"},
      {.name = L"read_message"},
      {.name = L"read_tag_descriptor_date"},
      {.name = L"read_pv_output_info"},
      {.name = L"read_final_assembly_number"},
      {.name = L"write_message"},
      {.name = L"write_tag_descriptor_date"},
      {.name = L"write_final_assembly_number"},
      {.name = L"read_member_of_array"},
      {.name = L"write_member_of_array"},
  };
  static const std::array<std::span<const CommandDef>, 1> kGroups = {kDefs};
  static const ItemTable<CommandDef> kTable{kGroups};
  return kTable;
}

host::ComPtr<host::ICommand> ComputeCommand(const CommandDef&, host::IKernel*, host::IComponentModel*,
                                   host::ICommand* obj) {
  return host::ComPtr<host::ICommand>(obj);
}

}  // namespace dd
