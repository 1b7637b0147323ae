// The menu items: labels and ordered entries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/call.h"
#include "model/condition.h"
#include "model/table.h"

namespace dd {

// Entry qualifiers (bit i: qualifier index i).
inline constexpr uint8_t kReadOnly = 1u << 0;
inline constexpr uint8_t kDisplayValue = 1u << 1;

// An entry naming a member of an item-array element (`array` set) or of a collection
// (`collection` set), resolved through the kernel at each call.
struct RefPath {
  std::wstring_view array = {};       // the item array, when the path starts at an array element
  int16_t index = 0;                  // ... and the element's index
  std::wstring_view collection = {};  // the collection, when the path starts at a collection
  std::wstring_view member = {};
  // Written when a step finds nothing: for an array path once at a missing element and once
  // for the path as a whole; for a collection path once.
  std::wstring_view missingLine = {};
  // Array paths: written when the member is of a kind a menu cannot show.
  std::wstring_view wrongKindLine = {};
};

struct MenuEntry {
  std::wstring_view item = {};  // variable or menu name (unused for a path)
  int32_t kind = host::kVariableKind;
  uint8_t qualifiers = 0;
  const RefPath* path = nullptr;
  // Listed only while this holds; read when the entry is reached.
  const Cond* when = nullptr;
  // Listed under the same test as the entry before it (a run of entries sharing one read).
  bool sameTest = false;
};

struct MenuDef {
  std::wstring_view name;
  Text label = nullptr;  // nullptr: the label is left as the host holds it
  std::span<const MenuEntry> entries = {};
};

const ItemTable<MenuDef>& MenuTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::IMenu> ComputeMenu(const MenuDef& def, host::IKernel* kernel,
                                      host::IComponentModel* cm, host::IMenu* obj);

}  // namespace dd
