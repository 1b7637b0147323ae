/*
 * Defines the device's menus as constant entry tables and turns one definition into a host menu
 * object on request. Each MenuDef pairs a name and label with an entry array built by the small
 * constructors below; an entry is either a fixed reference to a named variable or submenu, or a
 * RefPath that is resolved through the kernel each time the menu is computed. MenuTable exposes
 * every definition as one group of an ItemTable. ComputeMenu writes the label, installs a fresh
 * item list, then walks the entries in order, skipping those whose condition is false, resolving
 * paths and setting qualifiers from each entry's bit mask.
 */
#include "model/menus/menus.h"

#include <array>

namespace dd {

using host::ComPtr;
using host::HR;
using host::Need;

namespace {

// A named variable entry; qualifiers is the kReadOnly/kDisplayValue bit mask that ComputeMenu
// turns into item qualifiers, and 0 leaves both unset.
constexpr MenuEntry Var(std::wstring_view name, uint8_t qualifiers = 0) {
  return {.item = name, .kind = host::kVariableKind, .qualifiers = qualifiers};
}
// A submenu entry with no condition, so ComputeMenu always lists it.
constexpr MenuEntry Sub(std::wstring_view name) {
  return {.item = name, .kind = host::kMenuKind};
}
// Keeps the address of `when`, so the condition must outlive the entry; every caller in this file
// passes a namespace-scope constexpr Cond.
constexpr MenuEntry SubWhen(std::wstring_view name, const Cond& when) {
  return {.item = name, .kind = host::kMenuKind, .when = &when};
}
// Listed by the same reading as the entry before it.
constexpr MenuEntry SubLikePrevious(std::wstring_view name) {
  // With sameTest set, ComputeMenu does not evaluate anything for this entry and reuses the listed
  // flag left by the entry before it; as the first entry of a menu it would inherit the initial
  // true.
  return {.item = name, .kind = host::kMenuKind, .sameTest = true};
}
constexpr MenuEntry PathEntry(const RefPath& path, uint8_t qualifiers = 0) {
  // No item name or kind is set here: a non-null path makes ComputeMenu resolve the reference from
  // the path instead.
  return {.qualifiers = qualifiers, .path = &path};
}

// Both qualifier bits, for entries shown read-only and as a display value.
constexpr uint8_t kShown = kReadOnly | kDisplayValue;

// ---------------------------------------------------------------------------------------------
// Conditions.

constexpr Cond kCurrOutpAssigned = Ne(L"CURROUTPASSIGN", 0);
// Each of these conditions is evaluated afresh every time a menu that uses it is computed; a
// nonzero value of the named variable lists the gated submenu.
constexpr Cond kTot1Assigned = Ne(L"TOTASSIGN1", 0);
constexpr Cond kTot2Assigned = Ne(L"TOTASSIGN2", 0);
// Whole-value equality, so only SYSPARAOPTIONS == 128 lists the gated menus; any other value,
// including 0, does not.
constexpr Cond kPulseFreqFitted = Eq(L"SYSPARAOPTIONS", 128);
// Listed when the operation mode is 0, 1 or 2 and the assignment variable matching that mode is
// nonzero. Postfix length: each comparison is one op and each && or || adds one, so the rest is
// 3+3+1+3+1 = 11 ops and Guarded adds the guard and a final And, giving 13 of the 16 allowed; a
// longer condition would throw during constant evaluation and fail the build. When SYSPARAOPTIONS
// is not 128, Evaluate returns at the guard without reading any mode or assignment variable.
constexpr Cond kPulseFreqOperating =
    Guarded(Eq(L"SYSPARAOPTIONS", 128),
            ((Eq(L"PULSEFREQOUTPOPERATIONMODE", 0) && Ne(L"PULSEOUTPASSIGN", 0)) ||
             (Eq(L"PULSEFREQOUTPOPERATIONMODE", 1) && Ne(L"FREQOUTPASSIGN", 0))) ||
                (Eq(L"PULSEFREQOUTPOPERATIONMODE", 2) && Ne(L"STATEOUTPASSIGN", 0)));
// Also gates procParaBlock16_Menu, which in kProcessGroup follows this condition's entry with
// SubLikePrevious.
constexpr Cond kEpdFitted = Ne(L"SENSPARAEPD", 0);

// ---------------------------------------------------------------------------------------------
// Reference paths.

constexpr RefPath kOfflinePv{
    .array = L"dynamic_variables",
    .index = 1,
    .member = L"DIGITAL_VALUE",
    .missingLine = L"11\\\\46\\\\0101\\\\hv460101.ddl:4170, 40: reference evaluates to Nothing",
    .wrongKindLine =
        L"11\\\\46\\\\0101\\\\hv460101.ddl:4170, 40: reference must evaluate to "
        L"variables, menus, edit displays, or methods "};
// Element 2 of the same array and member as the PV path; each path carries its own diagnostic
// text, so a failure can be told apart by which path was being resolved.
constexpr RefPath kOfflineSv{
    .array = L"dynamic_variables",
    .index = 2,
    .member = L"DIGITAL_VALUE",
    .missingLine = L"11\\\\46\\\\0101\\\\hv460101.ddl:4171, 40: reference evaluates to Nothing",
    .wrongKindLine =
        L"11\\\\46\\\\0101\\\\hv460101.ddl:4171, 40: reference must evaluate to "
        L"variables, menus, edit displays, or methods "};
// Same array element and member as kOfflinePv; only the diagnostic lines differ, which marks
// whether the online or offline root menu was being computed.
constexpr RefPath kOnlinePv{
    .array = L"dynamic_variables",
    .index = 1,
    .member = L"DIGITAL_VALUE",
    .missingLine = L"11\\\\46\\\\0101\\\\hv460101.ddl:4187, 32: reference evaluates to Nothing",
    .wrongKindLine =
        L"11\\\\46\\\\0101\\\\hv460101.ddl:4187, 32: reference must evaluate to "
        L"variables, menus, edit displays, or methods "};
constexpr RefPath kOnlineSv{
    .array = L"dynamic_variables",
    .index = 2,
    .member = L"DIGITAL_VALUE",
    .missingLine = L"11\\\\46\\\\0101\\\\hv460101.ddl:4188, 40: reference evaluates to Nothing",
    .wrongKindLine =
        L"11\\\\46\\\\0101\\\\hv460101.ddl:4188, 40: reference must evaluate to "
        L"variables, menus, edit displays, or methods "};
// With no array name set, ComputeMenu sends this path to ResolveCollectionPath, which writes only
// missingLine; no wrongKindLine is given because that resolver does not check the member's kind.
constexpr RefPath kConnectionTag{
    .collection = L"DTMData",
    .member = L"TAG",
    .missingLine = L"__GDX__connection_menu: DTMData.TAG: reference evaluates to Nothing"};
// Resolved like kConnectionTag; only the member name and diagnostic line differ.
constexpr RefPath kConnectionAddress{
    .collection = L"DTMData",
    .member = L"ADDRESSNr",
    .missingLine = L"__GDX__connection_menu: DTMData.ADDRESSNr: reference evaluates to Nothing"};

// ---------------------------------------------------------------------------------------------
// Entries of the top-level and operation menus.

constexpr MenuEntry kFlowRootHart[] = {Var(L"polling_address"),
                                       Var(L"request_preambles", kReadOnly)};
// Every revision entry is read-only; the menu has no conditions and no paths.
constexpr MenuEntry kFlowRootDeviceRevisions[] = {Var(L"universal_revision", kReadOnly),
                                                  Var(L"transmitter_revision", kReadOnly),
                                                  Var(L"software_revision", kReadOnly)};
// A flat list with no conditions or qualifiers; items are added to the menu in exactly this order.
constexpr MenuEntry kUploadVariables[] = {
    Var(L"SYSUNITMASSFLOW"),
    Var(L"SYSUNITMASS"),
    Var(L"SYSUNITVOLFLOW"),
    Var(L"SYSUNITVOL"),
    Var(L"SYSUNITDENSITY"),
    Var(L"SYSUNITNOMINALDIAMETER"),
    Var(L"DENSITYPARASTDDENSITY"),
    Var(L"HMILANGUAGE"),
    Var(L"HMIDAMPING"),
    Var(L"HMILCDCONTRAST"),
    Var(L"HMIPRIVATECODE"),
    Var(L"HMIASSIGNLINE"),
    Var(L"HMIHUNDREDPERCENTVAL"),
    Var(L"HMIFORMAT"),
    Var(L"HMIASSIGNLINEADD"),
    Var(L"HMIHUNDREDPERCENTVALADD"),
    Var(L"HMIFORMATADD"),
    Var(L"HMIDISPLAYMODEADD"),
    Var(L"HMIASSIGNLINEINFO"),
    Var(L"HMIHUNDREDPERCENTVALINFO"),
    Var(L"HMIFORMATINFO"),
    Var(L"HMIDISPLAYMODEINFO"),
    Var(L"TOTASSIGN1"),
    Var(L"TOTUNITVOL1"),
    Var(L"TOTUNITMASS1"),
    Var(L"TOTMODE1"),
    Var(L"TOTASSIGN2"),
    Var(L"TOTUNITVOL2"),
    Var(L"TOTUNITMASS2"),
    Var(L"TOTMODE2"),
    Var(L"TOTALLFAILSAFEMODE"),
    Var(L"CURROUTPASSIGN"),
    Var(L"CURROUTPSPAN"),
    Var(L"CURROUTPASSIGNEDVAL04MA"),
    Var(L"CURROUTPASSIGNEDVAL20MA"),
    Var(L"CURROUTPMEASURINGMODE"),
    Var(L"CURROUTPTIMECONST"),
    Var(L"CURROUTPFAILSAFEMODE"),
    Var(L"CURROUTPSIMMODE"),
    Var(L"CURROUTPSIMVAL"),
    Var(L"COMMHARTTAGNAME"),
    Var(L"COMMHARTTAGDESCRIPTION"),
    Var(L"COMMHARTBUSADDRESS"),
    Var(L"PROCPARAASSIGNLOWFLOW"),
    Var(L"PROCPARALOWFLOWCUTON"),
    Var(L"PROCPARALOWFLOWCUTONMASSF"),
    Var(L"PROCPARALOWFLOWCUTHYST"),
    Var(L"SYSPARAINSTALLEDDIRECTION"),
    Var(L"SYSPARASYSTEMDAMPING"),
    Var(L"SYSPARAINTEGRATIONTIME"),
    Var(L"SYSPARAPOSITIVEZERORETURN"),
    Var(L"SENSPARANOMINALDIAMETERMM"),
    Var(L"SENSPARANOMINALDIAMETERINCH"),
    Var(L"SUPERVISIONASSIGNSYSERROR"),
    Var(L"SUPERVISIONCATEGORYSYSERROR"),
    Var(L"SUPERVISIONRECEIPTFAILURE"),
    Var(L"SUPERVISIONALARMDELAY"),
    Var(L"SUPERVISIONSIMFAILSAFEMODE"),
    Var(L"SUPERVISIONSIMMEASVAR"),
    Var(L"SUPERVISIONSIMVAL"),
    Var(L"SUPERVISIONSIMMASSVAL"),
    Var(L"SUPERVISIONRSTFCTBLOCKFAILURE"),
};
// write_protect is the only entry here with qualifiers, shown read-only and as a display value.
constexpr MenuEntry kHotKey[] = {
    Var(L"CURROUTPASSIGN"),  Var(L"PULSEFREQOUTPOPERATIONMODE"),
    Var(L"PULSEOUTPASSIGN"), Var(L"FREQOUTPASSIGN"),
    Var(L"STATEOUTPASSIGN"), Var(L"TOTASSIGN1"),
    Var(L"TOTASSIGN2"),      Var(L"write_protect", kShown),
};
// Same layout as kRoot except the two path entries, which use the offline paths and so write the
// offline diagnostic lines when resolution fails.
constexpr MenuEntry kOfflineRoot[] = {
    Sub(L"MainMenuSorvane23_Menu"),
    Sub(L"DeviceData_Menu"),
    Sub(L"flow_root_hart"),
    PathEntry(kOfflinePv, kShown),
    PathEntry(kOfflineSv, kShown),
    Var(L"CURROUTPNOMINALCURR", kShown),
    Var(L"FREQOUTPNOMINALVAL", kShown),
    Var(L"PULSEOUTPNOMINALVAL", kShown),
    Var(L"STATEOUTPNOMINALSTATE", kShown),
};
// The first three entries are submenus; the two path entries resolve to whatever member the
// dynamic_variables elements hold when the menu is computed.
constexpr MenuEntry kRoot[] = {
    Sub(L"MainMenuSorvane23_Menu"),
    Sub(L"DeviceData_Menu"),
    Sub(L"flow_root_hart"),
    PathEntry(kOnlinePv, kShown),
    PathEntry(kOnlineSv, kShown),
    Var(L"CURROUTPNOMINALCURR", kShown),
    Var(L"FREQOUTPNOMINALVAL", kShown),
    Var(L"PULSEOUTPNOMINALVAL", kShown),
    Var(L"STATEOUTPNOMINALSTATE", kShown),
};
// All read-only here, while kUploadMenuDtm lists the same four variables without qualifiers.
constexpr MenuEntry kDeviceData[] = {Var(L"tag", kReadOnly), Var(L"descriptor", kReadOnly),
                                     Var(L"message", kReadOnly), Var(L"date", kReadOnly)};
// Both submenus are listed unconditionally; DeviceData_Menu is reachable from here and from both
// root menus.
constexpr MenuEntry kMainMenu[] = {Sub(L"BlockSelectionSorvane23_Menu"), Sub(L"DeviceData_Menu")};
// The six top-level blocks of the function block tree, each an unconditional submenu.
constexpr MenuEntry kBlockSelection[] = {Sub(L"MeasVarMenu_Menu"),   Sub(L"DisplayMenu_Menu"),
                                         Sub(L"TotalizerMenu_Menu"), Sub(L"OutputMenu_Menu"),
                                         Sub(L"BasicFctMenu_Menu"),  Sub(L"SupervisionMenu_Menu")};
// Only the two totalizer sums carry a qualifier: display value without read-only, so they stay
// editable.
constexpr MenuEntry kObserveTrend[] = {
    Var(L"MEASVARMASSFLOW"),     Var(L"MEASVARVOLFLOW"),         Var(L"MEASVARDENSITY"),
    Var(L"CURROUTPNOMINALCURR"), Var(L"TOTSUM1", kDisplayValue), Var(L"TOTSUM2", kDisplayValue)};
constexpr MenuEntry kUploadMenuDtm[] = {Var(L"tag"), Var(L"descriptor"), Var(L"message"),
                                        Var(L"date")};
// The tag path entry has no qualifier and the address path entry is shown as a display value; the
// three plain variables follow without qualifiers.
constexpr MenuEntry kConnection[] = {
    PathEntry(kConnectionTag),       PathEntry(kConnectionAddress, kDisplayValue),
    Var(L"__GDX__DynAvailTime"),     Var(L"__GDX__StaticAvailTime"),
    Var(L"__GDX__RefreshOnConnect"),
};
// A single unqualified variable.
constexpr MenuEntry kDiagnosis[] = {Var(L"device_status")};
// Mixes device identity, one measured value, the nominal current and write_protect, all without
// qualifiers.
constexpr MenuEntry kHeader[] = {
    Var(L"device_type"),     Var(L"software_revision"),   Var(L"tag"),
    Var(L"MEASVARMASSFLOW"), Var(L"CURROUTPNOMINALCURR"), Var(L"write_protect"),
    Var(L"header_status")};
// The print menus' definitions give no label, so ComputeMenu writes none for them.
constexpr MenuEntry kPrintOnline[] = {Sub(L"MainMenuSorvane23_Menu"), Sub(L"DeviceData_Menu")};
constexpr MenuEntry kPrintOffline[] = {Sub(L"UPLOAD_MENU_DTM")};
// A single variable, listed with no condition.
constexpr MenuEntry kReset[] = {Var(L"SUPERVISIONRST")};
// The last entry is listed only while CURROUTPASSIGN is nonzero, the same condition that gates
// currOutpBlock14_Menu in kCurrOutp1Group.
constexpr MenuEntry kSimulation[] = {
    Var(L"SUPERVISIONSIMFAILSAFEMODE"),
    Var(L"SUPERVISIONSIMMEASVAR"),
    Var(L"SUPERVISIONSIMVAL"),
    Var(L"SUPERVISIONSIMMASSVAL"),
    SubWhen(L"menu_Simulation_Output_CH_1", kCurrOutpAssigned),
};
// The current-output simulation mode and value, also found in kCurrOutpBlock14.
constexpr MenuEntry kSimulationOutput[] = {Var(L"CURROUTPSIMMODE"), Var(L"CURROUTPSIMVAL")};

// ---------------------------------------------------------------------------------------------
// Entries of the function block tree.

constexpr MenuEntry kMeasVarMenu[] = {Sub(L"measVarBlock5_Menu"), Sub(L"SysUnitGroup_Menu"),
                                      Sub(L"densityParaBlock5_Menu")};
constexpr MenuEntry kMeasVarBlock5[] = {Var(L"MEASVARMASSFLOW"), Var(L"MEASVARVOLFLOW"),
                                        Var(L"MEASVARDENSITY")};
// Two unconditional submenus splitting the system units into the configuration and
// additional-configuration blocks.
constexpr MenuEntry kSysUnitGroup[] = {Sub(L"sysUnitBlock5_Menu"), Sub(L"sysUnitBlock10_Menu")};
constexpr MenuEntry kSysUnitBlock5[] = {Var(L"SYSUNITMASSFLOW"), Var(L"SYSUNITMASS"),
                                        Var(L"SYSUNITVOLFLOW"), Var(L"SYSUNITVOL")};
constexpr MenuEntry kSysUnitBlock10[] = {Var(L"SYSUNITDENSITY"), Var(L"SYSUNITNOMINALDIAMETER")};
constexpr MenuEntry kDensityParaBlock5[] = {Var(L"DENSITYPARASTDDENSITY")};

constexpr MenuEntry kDisplayMenu[] = {Sub(L"OperationGroup_Menu"), Sub(L"hmiBlock16_Menu"),
                                      Sub(L"hmiBlock21_Menu"), Sub(L"hmiBlock26_Menu")};
// The three blocks of the operation group, all unconditional.
constexpr MenuEntry kOperationGroup[] = {Sub(L"hmiBlock5_Menu"), Sub(L"hmiBlock9_Menu"),
                                         Sub(L"hmiBlock13_Menu")};
constexpr MenuEntry kHmiBlock5[] = {Var(L"HMILANGUAGE"), Var(L"HMIDAMPING"),
                                    Var(L"HMILCDCONTRAST")};
constexpr MenuEntry kHmiBlock9[] = {Var(L"HMIACCESSCODE"), Var(L"HMIPRIVATECODE"),
                                    Var(L"HMISTATELOCKING")};
constexpr MenuEntry kHmiBlock13[] = {Var(L"HMITST")};
constexpr MenuEntry kHmiBlock16[] = {Var(L"HMIASSIGNLINE"), Var(L"HMIHUNDREDPERCENTVAL"),
                                     Var(L"HMIFORMAT")};
constexpr MenuEntry kHmiBlock21[] = {Var(L"HMIASSIGNLINEADD"), Var(L"HMIHUNDREDPERCENTVALADD"),
                                     Var(L"HMIFORMATADD"), Var(L"HMIDISPLAYMODEADD")};
constexpr MenuEntry kHmiBlock26[] = {Var(L"HMIASSIGNLINEINFO"), Var(L"HMIHUNDREDPERCENTVALINFO"),
                                     Var(L"HMIFORMATINFO"), Var(L"HMIDISPLAYMODEINFO")};

// The two totalizer groups and the shared handling block are always listed; only the groups' inner
// operation blocks carry conditions.
constexpr MenuEntry kTotalizerMenu[] = {Sub(L"Tot1Group_Menu"), Sub(L"Tot2Group_Menu"),
                                        Sub(L"totBlock15_Menu")};
// The configuration block is always listed; the operation block appears only while TOTASSIGN1 is
// nonzero.
constexpr MenuEntry kTot1Group[] = {Sub(L"totBlock5_1_Menu"),
                                    SubWhen(L"totBlock11_1_Menu", kTot1Assigned)};
// As kTot1Group, gated by TOTASSIGN2 instead.
constexpr MenuEntry kTot2Group[] = {Sub(L"totBlock5_2_Menu"),
                                    SubWhen(L"totBlock11_2_Menu", kTot2Assigned)};
constexpr MenuEntry kTotBlock5_1[] = {Var(L"TOTASSIGN1"), Var(L"TOTUNITVOL1"), Var(L"TOTUNITMASS1"),
                                      Var(L"TOTMODE1"), Var(L"TOTRST1")};
constexpr MenuEntry kTotBlock5_2[] = {Var(L"TOTASSIGN2"), Var(L"TOTUNITVOL2"), Var(L"TOTUNITMASS2"),
                                      Var(L"TOTMODE2"), Var(L"TOTRST2")};
// Read by the operation block that kTot1Assigned gates.
constexpr MenuEntry kTotBlock11_1[] = {Var(L"TOTSUM1"), Var(L"TOTOVERFLOW1"), Var(L"TOTSUMTOT1")};
constexpr MenuEntry kTotBlock11_2[] = {Var(L"TOTSUM2"), Var(L"TOTOVERFLOW2"), Var(L"TOTSUMTOT2")};
constexpr MenuEntry kTotBlock15[] = {Var(L"TOTALLRST"), Var(L"TOTALLFAILSAFEMODE")};

// The current output group is always listed; the pulse/frequency group only when SYSPARAOPTIONS is
// exactly 128.
constexpr MenuEntry kOutputMenu[] = {Sub(L"CurrOutp1Group_Menu"),
                                     SubWhen(L"FreqOutp1Group_Menu", kPulseFreqFitted)};
// The operation block appears only while CURROUTPASSIGN is nonzero; the configuration block, where
// that variable is set, always does.
constexpr MenuEntry kCurrOutp1Group[] = {Sub(L"currOutpBlock6_Menu"),
                                         SubWhen(L"currOutpBlock14_Menu", kCurrOutpAssigned)};
constexpr MenuEntry kCurrOutpBlock6[] = {
    Var(L"CURROUTPASSIGN"),          Var(L"CURROUTPSPAN"),          Var(L"CURROUTPASSIGNEDVAL04MA"),
    Var(L"CURROUTPASSIGNEDVAL20MA"), Var(L"CURROUTPMEASURINGMODE"), Var(L"CURROUTPTIMECONST"),
    Var(L"CURROUTPFAILSAFEMODE"),
};
constexpr MenuEntry kCurrOutpBlock14[] = {Var(L"CURROUTPNOMINALCURR"), Var(L"CURROUTPSIMMODE"),
                                          Var(L"CURROUTPSIMVAL"), Var(L"CURROUTPADJSEL"),
                                          Var(L"CURROUTPADJVAL")};
// The first entry repeats the outer test of kOutputMenu; the second uses the guarded condition,
// and both read their variables anew when this menu is computed.
constexpr MenuEntry kFreqOutp1Group[] = {
    SubWhen(L"pulseFreqOutpBlock6_Menu", kPulseFreqFitted),
    SubWhen(L"pulseFreqOutpBlock38_Menu", kPulseFreqOperating),
};
// Holds the operation mode and all three assignment variables that kPulseFreqOperating reads.
constexpr MenuEntry kPulseFreqOutpBlock6[] = {
    Var(L"PULSEFREQOUTPOPERATIONMODE"),
    Var(L"FREQOUTPASSIGN"),
    Var(L"FREQOUTPSTARTFREQ"),
    Var(L"FREQOUTPENDFREQ"),
    Var(L"FREQOUTPSTARTVAL"),
    Var(L"FREQOUTPENDVAL"),
    Var(L"FREQOUTPMEASURINGMODE"),
    Var(L"FREQOUTPSIGNAL"),
    Var(L"FREQOUTPTIMECONST"),
    Var(L"FREQOUTPFAILSAFEMODE"),
    Var(L"FREQOUTPFAILSAFEVAL"),
    Var(L"PULSEOUTPASSIGN"),
    Var(L"PULSEOUTPVAL"),
    Var(L"PULSEOUTPWIDTH"),
    Var(L"PULSEOUTPMAXFREQ"),
    Var(L"PULSEOUTPMEASURINGMODE"),
    Var(L"PULSEOUTPSIGNAL"),
    Var(L"PULSEOUTPFAILSAFEMODE"),
    Var(L"STATEOUTPASSIGN"),
    Var(L"STATEOUTPONVAL"),
    Var(L"STATEOUTPONVAL2"),
    Var(L"STATEOUTPONVAL30"),
    Var(L"STATEOUTPONVAL31"),
    Var(L"STATEOUTPPICKUPDELAY"),
    Var(L"STATEOUTPOFFVAL2"),
    Var(L"STATEOUTPOFFVAL30"),
    Var(L"STATEOUTPOFFVAL31"),
    Var(L"STATEOUTPDROPOUTDELAY"),
    Var(L"STATEOUTPTOTMEASURINGMODE"),
    Var(L"STATEOUTPTIMECONST"),
};
// Listed only when kPulseFreqOperating holds for the values read at the time this submenu's parent
// is computed.
constexpr MenuEntry kPulseFreqOutpBlock38[] = {
    Var(L"FREQOUTPNOMINALVAL"),    Var(L"FREQOUTPSIMMODE"),         Var(L"FREQOUTPSIMVAL"),
    Var(L"PULSEOUTPNOMINALVAL"),   Var(L"PULSEOUTPSIMMODE"),        Var(L"PULSEOUTPSIMVAL"),
    Var(L"STATEOUTPNOMINALSTATE"), Var(L"STATEOUTPSIMSWITCHPOINT"), Var(L"STATEOUTPSIMVAL"),
};

// Four unconditional submenus; conditions appear only inside ProcessGroup_Menu.
constexpr MenuEntry kBasicFctMenu[] = {Sub(L"HartGroup_Menu"), Sub(L"ProcessGroup_Menu"),
                                       Sub(L"sysParaBlock5_Menu"), Sub(L"SensorGroup_Menu")};
constexpr MenuEntry kHartGroup[] = {Sub(L"commBlock5_Menu"), Sub(L"commBlock10_Menu")};
constexpr MenuEntry kCommBlock5[] = {Var(L"COMMHARTTAGNAME"), Var(L"COMMHARTTAGDESCRIPTION"),
                                     Var(L"COMMHARTBUSADDRESS"), Var(L"COMMHARTWRITEPROTECT")};
constexpr MenuEntry kCommBlock10[] = {Var(L"COMMHARTMANUFACTID"), Var(L"COMMHARTDEVICEID")};
// The third entry has no test of its own: it is listed exactly when the EPD block before it is,
// from the same evaluation of SENSPARAEPD. Example: SENSPARAEPD = 0 lists only
// procParaBlock5_Menu, and any nonzero value lists all three.
constexpr MenuEntry kProcessGroup[] = {Sub(L"procParaBlock5_Menu"),
                                       SubWhen(L"procParaBlock11_Menu", kEpdFitted),
                                       SubLikePrevious(L"procParaBlock16_Menu")};
constexpr MenuEntry kProcParaBlock5[] = {
    Var(L"PROCPARAASSIGNLOWFLOW"), Var(L"PROCPARALOWFLOWCUTON"), Var(L"PROCPARALOWFLOWCUTONMASSF"),
    Var(L"PROCPARALOWFLOWCUTHYST")};
// Listed only while SENSPARAEPD is nonzero.
constexpr MenuEntry kProcParaBlock11[] = {Var(L"PROCPARAEPD"), Var(L"PROCPARAEPDEMPTYADJUST"),
                                          Var(L"PROCPARAEPDFULLADJUST"),
                                          Var(L"PROCPARAEPDRESPONSETIME")};
// Shares the EPD block's listing through SubLikePrevious.
constexpr MenuEntry kProcParaBlock16[] = {Var(L"PROCPARAEPDADJ")};
// SYSPARAOPTIONS, edited here, decides whether the pulse/frequency output menus are listed.
constexpr MenuEntry kSysParaBlock5[] = {
    Var(L"SYSPARAINSTALLEDDIRECTION"), Var(L"SYSPARASYSTEMDAMPING"), Var(L"SYSPARAINTEGRATIONTIME"),
    Var(L"SYSPARAPOSITIVEZERORETURN"), Var(L"SYSPARAOPTIONS"),
};
constexpr MenuEntry kSensorGroup[] = {Sub(L"sensParaBlock5_Menu"), Sub(L"sensParaBlock12_Menu")};
constexpr MenuEntry kSensParaBlock5[] = {
    Var(L"SENSPARACALFACTORPOSITIVE"),   Var(L"SENSPARACALFACTORNEGATIVE"),
    Var(L"SENSPARAZEROPOINT"),           Var(L"SENSPARANOMINALDIAMETERMM"),
    Var(L"SENSPARANOMINALDIAMETERINCH"), Var(L"SENSPARAREALDIAMETER"),
};
// SENSPARAEPD, edited here, decides whether the EPD parameter and adjustment menus are listed.
constexpr MenuEntry kSensParaBlock12[] = {Var(L"SENSPARAMEASURINGPERIOD"), Var(L"SENSPARASHOT"),
                                          Var(L"SENSPARAEPD")};

// Two unconditional submenus: the system supervision group and the version information group.
constexpr MenuEntry kSupervisionMenu[] = {Sub(L"SupervisionSysGroup_Menu"),
                                          Sub(L"SupervisionInfoGroup_Menu")};
constexpr MenuEntry kSupervisionSysGroup[] = {Sub(L"supervisionBlock5_Menu"),
                                              Sub(L"supervisionBlock12_Menu")};
// Plain variable entries with no qualifiers.
constexpr MenuEntry kSupervisionBlock5[] = {
    Var(L"SUPERVISIONASSIGNSYSERROR"),  Var(L"SUPERVISIONCATEGORYSYSERROR"),
    Var(L"SUPERVISIONASSIGNPROCERROR"), Var(L"SUPERVISIONCATEGORYPROCERROR"),
    Var(L"SUPERVISIONRECEIPTFAILURE"),  Var(L"SUPERVISIONALARMDELAY"),
};
// Shares the simulation variables with kSimulation and kUploadVariables; here they carry no
// condition.
constexpr MenuEntry kSupervisionBlock12[] = {
    Var(L"SUPERVISIONSIMFAILSAFEMODE"),
    Var(L"SUPERVISIONSIMMEASVAR"),
    Var(L"SUPERVISIONSIMVAL"),
    Var(L"SUPERVISIONSIMMASSVAL"),
    Var(L"SUPERVISIONRST"),
    Var(L"SUPERVISIONRSTFCTBLOCKFAILURE"),
};
// Three unconditional submenus, one per version information block.
constexpr MenuEntry kSupervisionInfoGroup[] = {Sub(L"versionInfoBlock5_Menu"),
                                               Sub(L"versionInfoBlock15_Menu"),
                                               Sub(L"versionInfoBlock21_Menu")};
constexpr MenuEntry kVersionInfoBlock5[] = {
    Var(L"VERSIONINFODEVICENAME"),   Var(L"VERSIONINFODEVICEFAMILY"),
    Var(L"VERSIONINFODEVICETYPE"),   Var(L"VERSIONINFODEVICEPRODID"),
    Var(L"VERSIONINFOSENSTYPE"),     Var(L"VERSIONINFOSENSHWREV"),
    Var(L"VERSIONINFOSENSHWID"),     Var(L"VERSIONINFOSENSPRODID"),
    Var(L"VERSIONINFOSENSDATSWREV"),
};
constexpr MenuEntry kVersionInfoBlock15[] = {
    Var(L"VERSIONINFOAMPHWREV"), Var(L"VERSIONINFOAMPHWID"), Var(L"VERSIONINFOAMPSWREV"),
    Var(L"VERSIONINFOAMPSWID"), Var(L"VERSIONINFOAMPPRODID")};
constexpr MenuEntry kVersionInfoBlock21[] = {
    Var(L"VERSIONINFOINPOUTPTYPE"),    Var(L"VERSIONINFOINPOUTPHWREV"),
    Var(L"VERSIONINFOINPOUTPHWID"),    Var(L"VERSIONINFOINPOUTPSWREV"),
    Var(L"VERSIONINFOINPOUTPSWID"),    Var(L"VERSIONINFOINPOUTPPRODID"),
    Var(L"VERSIONINFOTRANSMDATSWREV"),
};
constexpr MenuEntry kAmpParaBlock5[] = {
    Var(L"AMPPARAMGAIN"), Var(L"AMPPARAACTCOILCURRENT"), Var(L"AMPPARATOLCOILCURRENT"),
    Var(L"AMPPARASELFCHKREPETITION"), Var(L"AMPPARATOLCORRFACTOR")};

// Label strings shared by several definitions below; each is passed to put_Label unchanged, and
// kOnlineLabel labels both root_menu and MainMenuSorvane23_Menu.
constexpr std::wstring_view kOnlineLabel = L"Online|fr|Exploitation|de|Online|kt|onnrainn";
constexpr std::wstring_view kConfigurationLabel = L"|en|CONFIGURATION|de|EINSTELLUNGEN";
constexpr std::wstring_view kOperationLabel = L"|en|OPERATION|de|BETRIEB";

}  // namespace

// Function-local statics: the constexpr definitions, group array and table are initialised once,
// on first call even with concurrent callers, and every call returns the same table.
const ItemTable<MenuDef>& MenuTable() {
  static constexpr MenuDef kDefs[] = {
      {.name = L"flow_root_hart",
       .label = L"|en|HART output|de|HART Ausgang",
       .entries = kFlowRootHart},
      {.name = L"flow_root_device_revisions",
       .label = L"Revision #'s",
       .entries = kFlowRootDeviceRevisions},
      {.name = L"upload_variables", .label = L"|en|Upload variables", .entries = kUploadVariables},
      {.name = L"hot_key",
       .label = L"Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-",
       .entries = kHotKey},
      {.name = L"offline_root_menu", .label = L"|en|Offline", .entries = kOfflineRoot},
      {.name = L"root_menu", .label = kOnlineLabel, .entries = kRoot},
      {.name = L"DeviceData_Menu",
       .label = L"|en|Device Data|de|Geraete Daten",
       .entries = kDeviceData},
      {.name = L"sysUnitBlock5_Menu", .label = kConfigurationLabel, .entries = kSysUnitBlock5},
      {.name = L"sysUnitBlock10_Menu",
       .label = L"|en|ADDITIONAL CONF.|de|ZUSATZ-EINSTELL.",
       .entries = kSysUnitBlock10},
      {.name = L"measVarBlock5_Menu",
       .label = L"|en|MEASURING VALUES|de|MESSWERTE",
       .entries = kMeasVarBlock5},
      {.name = L"SysUnitGroup_Menu",
       .label = L"|en|SYSTEM UNITS|de|SYSTEMEINHEITEN",
       .entries = kSysUnitGroup},
      {.name = L"densityParaBlock5_Menu",
       .label = L"|en|SPECIAL-UNITS|de|SPEZIALEINHEITEN",
       .entries = kDensityParaBlock5},
      {.name = L"hmiBlock5_Menu",
       .label = L"|en|BASIC CONFIG.|de|GRUNDEINSTELLUNG",
       .entries = kHmiBlock5},
      {.name = L"hmiBlock9_Menu",
       .label = L"|en|UN-/LOCKING|de|ENT/VERRIEGELUNG",
       .entries = kHmiBlock9},
      {.name = L"hmiBlock13_Menu", .label = L"|en|OPERATION|de|BETRIEB", .entries = kHmiBlock13},
      {.name = L"OperationGroup_Menu",
       .label = L"|en|CONTROL|de|BEDIENUNG",
       .entries = kOperationGroup},
      {.name = L"hmiBlock16_Menu", .label = L"|en|MAIN LINE|de|HAUPTZEILE", .entries = kHmiBlock16},
      {.name = L"hmiBlock21_Menu",
       .label = L"|en|ADDITION LINE|de|ZUSATZZEILE",
       .entries = kHmiBlock21},
      {.name = L"hmiBlock26_Menu",
       .label = L"|en|INFORMATION LINE|de|INFOZEILE",
       .entries = kHmiBlock26},
      {.name = L"totBlock5_1_Menu", .label = kConfigurationLabel, .entries = kTotBlock5_1},
      {.name = L"totBlock5_2_Menu", .label = kConfigurationLabel, .entries = kTotBlock5_2},
      {.name = L"totBlock11_1_Menu", .label = kOperationLabel, .entries = kTotBlock11_1},
      {.name = L"totBlock11_2_Menu", .label = kOperationLabel, .entries = kTotBlock11_2},
      {.name = L"Tot1Group_Menu",
       .label = L"|en|TOTALIZER 1|de|SUMMENZÄHLER 1",
       .entries = kTot1Group},
      {.name = L"Tot2Group_Menu",
       .label = L"|en|TOTALIZER 2|de|SUMMENZÄHLER 2",
       .entries = kTot2Group},
      {.name = L"totBlock15_Menu",
       .label = L"|en|HANDLING TOTAL.|de|ZÄHLERVERWALTUNG",
       .entries = kTotBlock15},
      {.name = L"currOutpBlock6_Menu", .label = kConfigurationLabel, .entries = kCurrOutpBlock6},
      {.name = L"currOutpBlock14_Menu", .label = kOperationLabel, .entries = kCurrOutpBlock14},
      {.name = L"pulseFreqOutpBlock6_Menu",
       .label = kConfigurationLabel,
       .entries = kPulseFreqOutpBlock6},
      {.name = L"pulseFreqOutpBlock38_Menu",
       .label = kOperationLabel,
       .entries = kPulseFreqOutpBlock38},
      {.name = L"CurrOutp1Group_Menu",
       .label = L"|en|CURRENT OUTPUT|de|STROMAUSGANG",
       .entries = kCurrOutp1Group},
      {.name = L"FreqOutp1Group_Menu",
       .label = L"|en|PULS/FREQ.OUT.|de|IMP/FREQ.AUSG.",
       .entries = kFreqOutp1Group},
      {.name = L"commBlock5_Menu", .label = kConfigurationLabel, .entries = kCommBlock5},
      {.name = L"commBlock10_Menu",
       .label = L"|en|INFORMATION|de|INFORMATION",
       .entries = kCommBlock10},
      {.name = L"procParaBlock5_Menu", .label = kConfigurationLabel, .entries = kProcParaBlock5},
      {.name = L"procParaBlock11_Menu",
       .label = L"|en|EPD PARAMETER|de|MSÜ PARAMETER",
       .entries = kProcParaBlock11},
      {.name = L"procParaBlock16_Menu",
       .label = L"|en|ADJUSTMENT|de|ABGLEICH",
       .entries = kProcParaBlock16},
      {.name = L"sensParaBlock5_Menu", .label = kConfigurationLabel, .entries = kSensParaBlock5},
      {.name = L"sensParaBlock12_Menu", .label = kOperationLabel, .entries = kSensParaBlock12},
      {.name = L"HartGroup_Menu", .label = L"|en|HART", .entries = kHartGroup},
      {.name = L"ProcessGroup_Menu",
       .label = L"|en|PROCESSPARAMETER|de|PROZESSPARAMETER",
       .entries = kProcessGroup},
      {.name = L"sysParaBlock5_Menu",
       .label = L"|en|SYSTEM PARAMETER|de|SYSTEMPARAMETER",
       .entries = kSysParaBlock5},
      {.name = L"SensorGroup_Menu",
       .label = L"|en|SENSOR DATA|de|AUFNEHMER-DATEN",
       .entries = kSensorGroup},
      {.name = L"ampParaBlock5_Menu", .label = L"|en|AMP PARAMETERS", .entries = kAmpParaBlock5},
      {.name = L"supervisionBlock5_Menu",
       .label = kConfigurationLabel,
       .entries = kSupervisionBlock5},
      {.name = L"supervisionBlock12_Menu",
       .label = kOperationLabel,
       .entries = kSupervisionBlock12},
      {.name = L"versionInfoBlock5_Menu",
       .label = L"|en|SENSOR|de|AUFNEHMER",
       .entries = kVersionInfoBlock5},
      {.name = L"versionInfoBlock15_Menu",
       .label = L"|en|AMPLIFIER|de|VERSTÄRKER",
       .entries = kVersionInfoBlock15},
      {.name = L"versionInfoBlock21_Menu",
       .label = L"|en|I/O MODULE|de|A/E MODULE",
       .entries = kVersionInfoBlock21},
      {.name = L"SupervisionSysGroup_Menu",
       .label = L"|en|SYSTEM|de|SYSTEM",
       .entries = kSupervisionSysGroup},
      {.name = L"SupervisionInfoGroup_Menu",
       .label = L"|en|VERSION-INFO|de|VERSION-INFO",
       .entries = kSupervisionInfoGroup},
      {.name = L"MeasVarMenu_Menu",
       .label = L"|en|MEASURED VARIABL|de|MESSGRÖSSEN",
       .entries = kMeasVarMenu},
      {.name = L"DisplayMenu_Menu",
       .label = L"|en|USER INTERFACE|de|ANZEIGE",
       .entries = kDisplayMenu},
      {.name = L"TotalizerMenu_Menu",
       .label = L"|en|TOTALIZERS|de|SUMMENZÄHLER",
       .entries = kTotalizerMenu},
      {.name = L"OutputMenu_Menu", .label = L"|en|OUTPUTS|de|AUSGÄNGE", .entries = kOutputMenu},
      {.name = L"BasicFctMenu_Menu",
       .label = L"|en|BASIC FUNCTION|de|GRUNDFUNKTION",
       .entries = kBasicFctMenu},
      {.name = L"SupervisionMenu_Menu",
       .label = L"|en|SUPERVISION|de|ÜBERWACHUNG",
       .entries = kSupervisionMenu},
      {.name = L"MainMenuSorvane23_Menu", .label = kOnlineLabel, .entries = kMainMenu},
      {.name = L"BlockSelectionSorvane23_Menu",
       .label = L"|en|BLOCK SELECTION|de|BLOCK AUSWAHL",
       .entries = kBlockSelection},
      {.name = L"menuObserveTrend", .label = L"Observe", .entries = kObserveTrend},
      {.name = L"UPLOAD_MENU_DTM", .label = L"Offline", .entries = kUploadMenuDtm},
      {.name = L"__GDX__connection_menu",
       .label = L"Communication|de|Kommunikation",
       .entries = kConnection},
      {.name = L"menu_Diagnosis", .label = L"Diagnosis", .entries = kDiagnosis},
      {.name = L"menu_Header", .label = L"Header", .entries = kHeader},
      {.name = L"menu_Print_Online", .entries = kPrintOnline},
      {.name = L"menu_Print_Offline", .entries = kPrintOffline},
      {.name = L"menu_Reset", .label = L"Reset", .entries = kReset},
      {.name = L"menu_Simulation", .label = L"Simulation", .entries = kSimulation},
      {.name = L"menu_Simulation_Output_CH_1",
       .label = L"|en|CURRENT OUTPUT|de|STROMAUSGANG",
       .entries = kSimulationOutput},
  };
  // A single group spanning every entry of kDefs.
  static const std::array<std::span<const MenuDef>, 1> kGroups = {kDefs};
  static const ItemTable<MenuDef> kTable{kGroups};
  return kTable;
}

namespace {

// The four kinds a menu may reference; any other kind makes ResolveArrayPath write the path's
// wrong-kind line and return null.
bool IsMenuShowable(int32_t kind) {
  return kind == host::kVariableKind || kind == host::kMenuKind || kind == host::kEditDisplayKind ||
         kind == host::kMethodKind;
}

// The reference of a member item, or nothing when the item has none.
ComPtr<host::IItemRef> ReferenceOf(host::IDDItem* member) {
  // A null member yields an empty pointer without calling anything, so both resolvers can pass a
  // failed lookup straight through.
  ComPtr<host::IItemRef> ref;
  if (member) HR(member->get_Reference(ref.put()));
  return ref;
}

// array[index].member: the element's collection, then its member; a missing step writes the
// path's line (twice when the element is missing), a member of the wrong kind its other line.
ComPtr<host::IItemRef> ResolveArrayPath(const RefPath& p, host::IKernel* kernel,
                                        host::IComponentModel* cm) {
  // Goes from the named array to its base item, views that as an item array, then indexes it; the
  // base item and view are checked through Need with the property each came from.
  ComPtr<host::IItemArray> array = host::LookUpItemArray(kernel, p.array);
  ComPtr<host::IDDItem> base;
  HR(array->get_BaseItem(base.put()));
  ComPtr<host::IItemArray> view;
  HR(Need(base, L"BaseItem")->AsItemArray(view.put()));
  ComPtr<host::IDDItem> element;
  // p.index is passed as an integer variant; kOnlinePv and kOfflinePv pass 1, their SV paths 2.
  HR(kernel->GetArrayElement(Need(view, L"AsItemArray"), gdx::Variant::FromInteger(p.index),
                             element.put()));
  ComPtr<host::IDDItem> member;
  // A missing element writes missingLine here and leaves member null, so the reference check below
  // writes the same line a second time.
  if (!element) {
    host::Diagnose(cm, p.missingLine);
  } else {
    ComPtr<host::ICollection> collection;
    HR(element->AsCollection(collection.put()));
    // An element that is not a collection also leaves member null and reaches the missing-line
    // diagnostic below only once.
    if (collection)
      HR(kernel->GetCollectionMember(collection.get(), gdx::Arg(p.member), member.put()));
  }
  ComPtr<host::IItemRef> ref = ReferenceOf(member.get());
  // Both failures return null after the diagnostic; ComputeMenu still adds an item for the entry.
  if (!ref) {
    host::Diagnose(cm, p.missingLine);
    return nullptr;
  }
  int32_t kind = 0;
  HR(ref->get_Kind(&kind));
  // The reference exists but names something a menu cannot show, so the other line is written.
  if (!IsMenuShowable(kind)) {
    host::Diagnose(cm, p.wrongKindLine);
    return nullptr;
  }
  return ref;
}

// collection.member, taken as it comes; a collection or member that cannot be found writes the
// path's line once.
ComPtr<host::IItemRef> ResolveCollectionPath(const RefPath& p, host::IKernel* kernel,
                                             host::IComponentModel* cm) {
  ComPtr<host::ICollection> collection;
  // Looks the collection up through a reference built from its name and the collection kind; a
  // null result skips straight to the missing-line diagnostic.
  HR(kernel->GetCollection(host::MakeRef(p.collection, host::kCollectionKind).get(),
                           collection.put()));
  ComPtr<host::IDDItem> member;
  if (collection) {
    ComPtr<host::IDDItem> base;
    HR(collection->get_BaseItem(base.put()));
    ComPtr<host::ICollection> view;
    // Unlike the array path, a missing base item or view is passed over here and leads only to the
    // single missing-line diagnostic.
    if (base) HR(base->AsCollection(view.put()));
    if (view) HR(kernel->GetCollectionMember(view.get(), gdx::Arg(p.member), member.put()));
  }
  ComPtr<host::IItemRef> ref = ReferenceOf(member.get());
  // Only existence is checked: a member of any kind is returned.
  if (!ref) host::Diagnose(cm, p.missingLine);
  return ref;
}

}  // namespace

// Fills obj from def and returns obj wrapped in a ComPtr; entries are evaluated and resolved
// against the kernel at the time of this call.
ComPtr<host::IMenu> ComputeMenu(const MenuDef& def, host::IKernel* kernel,
                                host::IComponentModel* cm, host::IMenu* obj) {
  // A label that tests false, as for the two print menus, writes no Label.
  if (def.label) HR(obj->put_Label(gdx::Arg(def.label)));
  // A new empty list is installed on every call, so recomputing a menu replaces its earlier items;
  // the list is then read back from the object and checked through Need before use.
  HR(obj->putref_Items(host::New<host::IMenuItemList>().get()));
  ComPtr<host::IMenuItemList> items;
  HR(obj->get_Items(items.put()));
  Need(items, L"Items");

  // listed carries across iterations so a sameTest entry reuses the previous entry's result;
  // starting true makes a leading sameTest entry listed.
  bool listed = true;
  for (const MenuEntry& e : def.entries) {
    // An entry with no condition is listed; otherwise its condition is evaluated now. Example: in
    // kProcessGroup with SENSPARAEPD = 0, entry 2 sets listed false and entry 3, with sameTest,
    // keeps that value and is skipped too.
    if (!e.sameTest) listed = !e.when || Evaluate(*e.when, kernel);
    if (!listed) continue;
    ComPtr<host::IMenuItem> item = host::New<host::IMenuItem>();
    ComPtr<host::IItemRef> ref;
    // Plain entries get a reference built from name and kind; path entries go to the array
    // resolver when an array name is set and to the collection resolver otherwise.
    if (!e.path)
      ref = host::MakeRef(e.item, e.kind);
    else if (!e.path->array.empty())
      ref = ResolveArrayPath(*e.path, kernel, cm);
    else
      ref = ResolveCollectionPath(*e.path, kernel, cm);
    // A resolver that fails has already written its diagnostic and returns null, and the item is
    // still added carrying that null reference.
    HR(item->putref_Reference(ref.get()));
    // Each qualifier bit is applied on its own; kShown sets both, and 0 sets neither.
    if (e.qualifiers & kReadOnly) HR(item->put_Qualifier(host::kQualifierReadOnly, true));
    if (e.qualifiers & kDisplayValue) HR(item->put_Qualifier(host::kQualifierDisplayValue, true));
    // Items are added in entry order, each with the same two fixed constants as arguments.
    HR(items->Add(item.get(), host::kMenuEntryArgA, host::kMenuEntryArgB));
  }
  return ComPtr<host::IMenu>(obj);
}

}  // namespace dd
