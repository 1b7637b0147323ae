// The item arrays: numbered lists of items.
#pragma once

#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

struct ArrayDef {
  std::wstring_view name;
};

const ItemTable<ArrayDef>& ArrayTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::IItemArray> ComputeArray(const ArrayDef& def, host::IKernel* kernel,
                                   host::IComponentModel* cm, host::IItemArray* obj);

}  // namespace dd
