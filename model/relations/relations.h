// The refresh relations: which variables to read again when others change.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

// A short list of variable names, kept inline in the entry.
struct VarNames {
  static constexpr size_t kCapacity = 12;
  std::array<std::wstring_view, kCapacity> names{};
  uint8_t size = 0;

  constexpr VarNames() = default;
  constexpr VarNames(std::initializer_list<std::wstring_view> list) {
    if (list.size() > kCapacity) throw "too many names";
    for (std::wstring_view n : list) names[size++] = n;
  }
  constexpr const std::wstring_view* begin() const { return names.data(); }
  constexpr const std::wstring_view* end() const { return names.data() + size; }
};

struct RelationDef {
  std::wstring_view name;
  VarNames watch;   // the variables whose change starts the re-read
  VarNames update;  // the variables the host reads again
};

const ItemTable<RelationDef>& RelationTable();

// Writes the item's attributes onto `obj` and returns it: the update side, then the watch side,
// each a new list of variable references. Asks the kernel nothing.
host::ComPtr<host::IRefreshRelation> ComputeRelation(const RelationDef& def, host::IKernel* kernel,
                                                     host::IComponentModel* cm,
                                                     host::IRefreshRelation* obj);

}  // namespace dd
