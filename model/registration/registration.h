// The Init operations: one fresh host object per description item, registered under its own
// reference; commands and refresh relations are also announced in the host's lists.
#pragma once

#include "host/call.h"

namespace dd {

void InitVariables(host::IComponentModel* cm);
void InitCommands(host::IComponentModel* cm, host::IItemRefList* commandList);
void InitCollections(host::IComponentModel* cm);
void InitMenus(host::IComponentModel* cm);
void InitEditDisplays(host::IComponentModel* cm);  // the description has none
void InitMethods(host::IComponentModel* cm);
void InitRelations(host::IComponentModel* cm, host::IItemRefList* relationList);
void InitArrays(host::IComponentModel* cm);

// Registers one variable: a new Variable, its reference set, its base item added.
void RegisterVariable(host::IComponentModel* cm, std::wstring_view name);

}  // namespace dd
