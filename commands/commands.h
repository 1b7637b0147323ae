// The HART commands: numbers, operations, transactions, data items and response codes.
#pragma once

#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

struct CommandDef {
  std::wstring_view name;
};

const ItemTable<CommandDef>& CommandTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::ICommand> ComputeCommand(const CommandDef& def, host::IKernel* kernel,
                                   host::IComponentModel* cm, host::ICommand* obj);

}  // namespace dd
