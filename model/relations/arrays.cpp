#include "model/relations/arrays.h"

#include <array>

namespace dd {

const ItemTable<ArrayDef>& ArrayTable() {
  static constexpr ArrayDef kDefs[] = {
      {.name = L"arrVarParams1SubIdx1"},
      {.name = L"arrVarParams1SubIdx2"},
      {.name = L"arrVarParams1SubIdx30"},
      {.name = L"arrVarParams1SubIdx31"},
      {.name = L"transmitter_variables"},
      {.name = L"dynamic_variables"},
      {.name = L"loop_warning_variables"},
  };
  static const std::array<std::span<const ArrayDef>, 1> kGroups = {kDefs};
  static const ItemTable<ArrayDef> kTable{kGroups};
  return kTable;
}

host::ComPtr<host::IItemArray> ComputeArray(const ArrayDef&, host::IKernel*, host::IComponentModel*,
                                   host::IItemArray* obj) {
  return host::ComPtr<host::IItemArray>(obj);
}

}  // namespace dd
