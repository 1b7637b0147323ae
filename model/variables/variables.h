// The variable items: their table and the routines that compute them.
#pragma once

#include <span>

#include "host/call.h"
#include "model/table.h"
#include "model/variables/var_def.h"

namespace dd {

// The groups, in registration order.
std::span<const VarDef> UniversalVariables();
std::span<const VarDef> DeviceParameterVariables();
std::span<const VarDef> OutputVariables();
std::span<const VarDef> SystemParameterVariables();
std::span<const VarDef> GeneratorVariables();

const ItemTable<VarDef>& VariableTable();

// Writes every attribute of the item onto `obj` and returns it.
host::ComPtr<host::IVariable> ComputeVariable(const VarDef& def, host::IKernel* kernel,
                                              host::IComponentModel* cm, host::IVariable* obj);
// Applies the item's validity rule to `obj` (nothing for an item without one).
void ApplyValidity(const VarDef& def, host::IKernel* kernel, host::IVariable* obj);

}  // namespace dd
