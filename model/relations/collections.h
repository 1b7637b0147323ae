// The collections: named lists of items.
#pragma once

#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

struct CollectionDef {
  std::wstring_view name;
};

const ItemTable<CollectionDef>& CollectionTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::ICollection> ComputeCollection(const CollectionDef& def, host::IKernel* kernel,
                                   host::IComponentModel* cm, host::ICollection* obj);

}  // namespace dd
