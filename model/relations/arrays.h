// The item arrays: numbered lists of items.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

// An element whose item is found through the kernel at each call: the element of `array` whose
// index is the current value of `indexVar` (or the fixed `index` when `indexVar` is empty). When
// no element comes back, `diagnostic` is logged and the element keeps no reference.
struct ElementPath {
  std::wstring_view array;
  std::wstring_view indexVar;
  int16_t index = 0;
  std::wstring_view diagnostic;
};

struct ElementDef {
  int16_t index;
  std::wstring_view item;  // the element's item; unused when `path` is set
  int32_t kind = host::kVariableKind;
  Text description = L"";
  Text help = L"";
  const ElementPath* path = nullptr;
};

struct ArrayDef {
  std::wstring_view name;
  Text help = nullptr;  // nullptr: not set
  std::span<const ElementDef> elements = {};
};

const ItemTable<ArrayDef>& ArrayTable();

// Writes the item's attributes onto `obj` and returns it: the help, then a new element list
// filled in element order.
host::ComPtr<host::IItemArray> ComputeArray(const ArrayDef& def, host::IKernel* kernel,
                                            host::IComponentModel* cm, host::IItemArray* obj);

}  // namespace dd
