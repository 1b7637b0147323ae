#include "model/variables/variables.h"

namespace dd {

host::ComPtr<host::IVariable> ComputeVariable(const VarDef&, host::IKernel*,
                                              host::IComponentModel*, host::IVariable* obj) {
  return host::ComPtr<host::IVariable>(obj);
}

void ApplyValidity(const VarDef&, host::IKernel*, host::IVariable*) {}

}  // namespace dd
