/*
 * Builds the variable table once from the five groups in listed order and returns that same
 * instance on every call.
 */
#include "model/variables/variables.h"

#include <array>

namespace dd {

const ItemTable<VarDef>& VariableTable() {
  static const std::array<std::span<const VarDef>, 5> kGroups = {
      UniversalVariables(), DeviceParameterVariables(), OutputVariables(),
      SystemParameterVariables(), GeneratorVariables()};
  static const ItemTable<VarDef> kTable{kGroups};
  return kTable;
}

}  // namespace dd
