#include "methods/methods.h"

#include <array>

namespace dd {

const ItemTable<MethodDef>& MethodTable() {
  static constexpr MethodDef kDefs[] = {
      {.name = L"return_to_normal"},
      {.name = L"give_update_notice"},
      {.name = L"SetFloatValToZero"},
      {.name = L"rd_HMISTATELOCKING"},
      {.name = L"IsSymmetry"},
      {.name = L"TrimmCurrOutp1"},
      {.name = L"__GDX__ResetCCFMethod"},
      {.name = L"header_status_update"},
  };
  static const std::array<std::span<const MethodDef>, 1> kGroups = {kDefs};
  static const ItemTable<MethodDef> kTable{kGroups};
  return kTable;
}

host::ComPtr<host::IMethod> ComputeMethod(const MethodDef&, host::IKernel*, host::IComponentModel*,
                                   host::IMethod* obj) {
  return host::ComPtr<host::IMethod>(obj);
}

}  // namespace dd

namespace dd {

void ExecuteMethod(const MethodDef&, host::IKernel*, host::IComponentModel*, const std::wstring&,
                   gdx::Variant*, bool*) {}

}  // namespace dd
