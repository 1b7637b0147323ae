#include "model/menus/menus.h"

#include <array>

namespace dd {

const ItemTable<MenuDef>& MenuTable() {
  static constexpr MenuDef kDefs[] = {
      {.name = L"flow_root_hart"},
      {.name = L"flow_root_device_revisions"},
      {.name = L"upload_variables"},
      {.name = L"hot_key"},
      {.name = L"offline_root_menu"},
      {.name = L"root_menu"},
      {.name = L"DeviceData_Menu"},
      {.name = L"sysUnitBlock5_Menu"},
      {.name = L"sysUnitBlock10_Menu"},
      {.name = L"measVarBlock5_Menu"},
      {.name = L"SysUnitGroup_Menu"},
      {.name = L"densityParaBlock5_Menu"},
      {.name = L"hmiBlock5_Menu"},
      {.name = L"hmiBlock9_Menu"},
      {.name = L"hmiBlock13_Menu"},
      {.name = L"OperationGroup_Menu"},
      {.name = L"hmiBlock16_Menu"},
      {.name = L"hmiBlock21_Menu"},
      {.name = L"hmiBlock26_Menu"},
      {.name = L"totBlock5_1_Menu"},
      {.name = L"totBlock5_2_Menu"},
      {.name = L"totBlock11_1_Menu"},
      {.name = L"totBlock11_2_Menu"},
      {.name = L"Tot1Group_Menu"},
      {.name = L"Tot2Group_Menu"},
      {.name = L"totBlock15_Menu"},
      {.name = L"currOutpBlock6_Menu"},
      {.name = L"currOutpBlock14_Menu"},
      {.name = L"pulseFreqOutpBlock6_Menu"},
      {.name = L"pulseFreqOutpBlock38_Menu"},
      {.name = L"CurrOutp1Group_Menu"},
      {.name = L"FreqOutp1Group_Menu"},
      {.name = L"commBlock5_Menu"},
      {.name = L"commBlock10_Menu"},
      {.name = L"procParaBlock5_Menu"},
      {.name = L"procParaBlock11_Menu"},
      {.name = L"procParaBlock16_Menu"},
      {.name = L"sensParaBlock5_Menu"},
      {.name = L"sensParaBlock12_Menu"},
      {.name = L"HartGroup_Menu"},
      {.name = L"ProcessGroup_Menu"},
      {.name = L"sysParaBlock5_Menu"},
      {.name = L"SensorGroup_Menu"},
      {.name = L"ampParaBlock5_Menu"},
      {.name = L"supervisionBlock5_Menu"},
      {.name = L"supervisionBlock12_Menu"},
      {.name = L"versionInfoBlock5_Menu"},
      {.name = L"versionInfoBlock15_Menu"},
      {.name = L"versionInfoBlock21_Menu"},
      {.name = L"SupervisionSysGroup_Menu"},
      {.name = L"SupervisionInfoGroup_Menu"},
      {.name = L"MeasVarMenu_Menu"},
      {.name = L"DisplayMenu_Menu"},
      {.name = L"TotalizerMenu_Menu"},
      {.name = L"OutputMenu_Menu"},
      {.name = L"BasicFctMenu_Menu"},
      {.name = L"SupervisionMenu_Menu"},
      {.name = L"MainMenuSorvane23_Menu"},
      {.name = L"BlockSelectionSorvane23_Menu"},
      {.name = L"menuObserveTrend"},
      {.name = L"UPLOAD_MENU_DTM"},
      {.name = L"__GDX__connection_menu"},
      {.name = L"menu_Diagnosis"},
      {.name = L"menu_Header"},
      {.name = L"menu_Print_Online"},
      {.name = L"menu_Print_Offline"},
      {.name = L"menu_Reset"},
      {.name = L"menu_Simulation"},
      {.name = L"menu_Simulation_Output_CH_1"},
  };
  static const std::array<std::span<const MenuDef>, 1> kGroups = {kDefs};
  static const ItemTable<MenuDef> kTable{kGroups};
  return kTable;
}

host::ComPtr<host::IMenu> ComputeMenu(const MenuDef&, host::IKernel*, host::IComponentModel*,
                                   host::IMenu* obj) {
  return host::ComPtr<host::IMenu>(obj);
}

}  // namespace dd
