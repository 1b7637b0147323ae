// The collections: named lists of items.
#pragma once

#include <span>
#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

// One member: its name and the variable it stands for.
struct MemberDef {
  std::wstring_view name;
  std::wstring_view item;
  Text description = L"";
  Text help = L"";
};

struct CollectionDef {
  std::wstring_view name;
  Text label = nullptr;  // nullptr: not set
  std::span<const MemberDef> members = {};
};

const ItemTable<CollectionDef>& CollectionTable();

// Writes the item's attributes onto `obj` and returns it: the label, then a new member list
// filled in member order. Asks the kernel nothing.
host::ComPtr<host::ICollection> ComputeCollection(const CollectionDef& def, host::IKernel* kernel,
                                                  host::IComponentModel* cm,
                                                  host::ICollection* obj);

}  // namespace dd
