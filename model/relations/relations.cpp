#include "model/relations/relations.h"

#include <array>

namespace dd {

const ItemTable<RelationDef>& RelationTable() {
  static constexpr RelationDef kDefs[] = {
      {.name = L"SYSUNITMASSFLOW_Refresh"},
      {.name = L"SYSUNITMASS_Refresh"},
      {.name = L"SYSUNITVOLFLOW_Refresh"},
      {.name = L"SYSUNITVOL_Refresh"},
      {.name = L"SYSUNITDENSITY_Refresh"},
      {.name = L"SYSUNITNOMINALDIAMETER_Refresh"},
      {.name = L"HMIACCESSCODE_Refresh"},
      {.name = L"HMIASSIGNLINE_Refresh"},
      {.name = L"HMIASSIGNLINEADD_Refresh"},
      {.name = L"HMIASSIGNLINEINFO_Refresh"},
      {.name = L"HMITST_Refresh"},
      {.name = L"TOTASSIGN1_Refresh"},
      {.name = L"TOTASSIGN2_Refresh"},
      {.name = L"TOTUNIT1_Refresh"},
      {.name = L"TOTUNIT2_Refresh"},
      {.name = L"TOTRST1_Refresh"},
      {.name = L"TOTRST2_Refresh"},
      {.name = L"TOTRSTALL_Refresh"},
      {.name = L"CURROUTPASSIGN_Refresh"},
      {.name = L"CURROUTPSIMMODE_Refresh"},
      {.name = L"FREQOUTPASSIGN_Refresh"},
      {.name = L"FREQOUTPSIMMODE_Refresh"},
      {.name = L"PULSEOUTPASSIGN_Refresh"},
      {.name = L"PULSEOUTPSIMMODE_Refresh"},
      {.name = L"STATEOUTPASSIGN_Refresh"},
      {.name = L"STATEOUTPSIMSWITCHPOINT_Refresh"},
      {.name = L"PROCPARAEPDADJ_Refresh"},
      {.name = L"SENSPARANOMINALDIAMETERMM_Refresh"},
      {.name = L"SENSPARANOMINALDIAMETERINCH_Refresh"},
      {.name = L"SUPERVISIONSIMMEASVAR_Refresh"},
  };
  static const std::array<std::span<const RelationDef>, 1> kGroups = {kDefs};
  static const ItemTable<RelationDef> kTable{kGroups};
  return kTable;
}

host::ComPtr<host::IRefreshRelation> ComputeRelation(const RelationDef&, host::IKernel*, host::IComponentModel*,
                                   host::IRefreshRelation* obj) {
  return host::ComPtr<host::IRefreshRelation>(obj);
}

}  // namespace dd
