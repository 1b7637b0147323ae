// The menu items: labels and ordered entries.
#pragma once

#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

struct MenuDef {
  std::wstring_view name;
};

const ItemTable<MenuDef>& MenuTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::IMenu> ComputeMenu(const MenuDef& def, host::IKernel* kernel,
                                   host::IComponentModel* cm, host::IMenu* obj);

}  // namespace dd
