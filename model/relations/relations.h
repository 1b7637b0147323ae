// The refresh relations: which variables to read again when others change.
#pragma once

#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

struct RelationDef {
  std::wstring_view name;
};

const ItemTable<RelationDef>& RelationTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::IRefreshRelation> ComputeRelation(const RelationDef& def, host::IKernel* kernel,
                                   host::IComponentModel* cm, host::IRefreshRelation* obj);

}  // namespace dd
