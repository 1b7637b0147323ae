// The methods: attributes, validity and bodies.
#pragma once

#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

struct MethodDef {
  std::wstring_view name;
};

const ItemTable<MethodDef>& MethodTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::IMethod> ComputeMethod(const MethodDef& def, host::IKernel* kernel,
                                   host::IComponentModel* cm, host::IMethod* obj);

}  // namespace dd

namespace dd {

// Runs the method's body through the run's method services.
void ExecuteMethod(const MethodDef& def, host::IKernel* kernel, host::IComponentModel* cm,
                   const std::wstring& name, gdx::Variant* obj, bool* inAbort);

}  // namespace dd
