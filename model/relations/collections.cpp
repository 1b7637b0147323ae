#include "model/relations/collections.h"

#include <array>

namespace dd {

const ItemTable<CollectionDef>& CollectionTable() {
  static constexpr CollectionDef kDefs[] = {
      {.name = L"off_collection"},
      {.name = L"volumeflow_collection"},
      {.name = L"massflow_collection"},
      {.name = L"totsum_1_collection"},
      {.name = L"DTMData"},
  };
  static const std::array<std::span<const CollectionDef>, 1> kGroups = {kDefs};
  static const ItemTable<CollectionDef> kTable{kGroups};
  return kTable;
}

host::ComPtr<host::ICollection> ComputeCollection(const CollectionDef&, host::IKernel*, host::IComponentModel*,
                                   host::ICollection* obj) {
  return host::ComPtr<host::ICollection>(obj);
}

}  // namespace dd
