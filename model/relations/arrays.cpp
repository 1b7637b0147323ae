/*
 * Holds the description's item arrays in a static table and builds a host item array's element
 * list from one of them on request. ComputeArray gives the array a fresh element list and appends
 * one element per ElementDef in table order, each with its index, reference, description and help.
 * A definition with a path is resolved through the kernel by ResolveElement at that call, so its
 * reference follows current device values. A definition without a path gets a reference made from
 * its fixed item name and kind. An element whose path finds nothing still gets its diagnostic line
 * written and is still appended, without a reference.
 */
#include "model/relations/arrays.h"

#include <array>

namespace dd {

namespace {

using host::ComPtr;
using host::HR;
using host::Need;
using host::New;

// Pairs of element index and variable name, with the kind left at the ElementDef default. Elements
// enter the host list in this order, which is not sorted by index (10375 comes before 10373), so
// list position does not follow index order.
constexpr ElementDef kParams1[] = {
    {2153, L"MEASVARMASSFLOW"},
    {2154, L"MEASVARVOLFLOW"},
    {2156, L"MEASVARDENSITY"},
    {7268, L"SYSUNITMASSFLOW"},
    {7269, L"SYSUNITMASS"},
    {7270, L"SYSUNITVOLFLOW"},
    {7271, L"SYSUNITVOL"},
    {7274, L"SYSUNITDENSITY"},
    {7296, L"SYSUNITNOMINALDIAMETER"},
    {8292, L"DENSITYPARASTDDENSITY"},
    {10340, L"HMILANGUAGE"},
    {10342, L"HMIDAMPING"},
    {10343, L"HMILCDCONTRAST"},
    {10350, L"HMIACCESSCODE"},
    {10351, L"HMIPRIVATECODE"},
    {10352, L"HMISTATELOCKING"},
    {10360, L"HMITST"},
    {10370, L"HMIASSIGNLINE"},
    {10375, L"HMIHUNDREDPERCENTVAL"},
    {10373, L"HMIFORMAT"},
    {10381, L"HMIASSIGNLINEADD"},
    {10383, L"HMIHUNDREDPERCENTVALADD"},
    {10382, L"HMIFORMATADD"},
    {10384, L"HMIDISPLAYMODEADD"},
    {10389, L"HMIASSIGNLINEINFO"},
    {10391, L"HMIHUNDREDPERCENTVALINFO"},
    {10390, L"HMIFORMATINFO"},
    {10392, L"HMIDISPLAYMODEINFO"},
    {11364, L"TOTASSIGN1"},
    {11366, L"TOTUNITVOL1"},
    {11365, L"TOTUNITMASS1"},
    {11368, L"TOTMODE1"},
    {11371, L"TOTRST1"},
    {11374, L"TOTSUM1"},
    {11375, L"TOTOVERFLOW1"},
    {11376, L"TOTSUMTOT1"},
    {11372, L"TOTALLRST"},
    {11370, L"TOTALLFAILSAFEMODE"},
    {11620, L"TOTASSIGN2"},
    {11622, L"TOTUNITVOL2"},
    {11621, L"TOTUNITMASS2"},
    {11624, L"TOTMODE2"},
    {11627, L"TOTRST2"},
    {11630, L"TOTSUM2"},
    {11631, L"TOTOVERFLOW2"},
    {11632, L"TOTSUMTOT2"},
    {24676, L"CURROUTPASSIGN"},
    {24677, L"CURROUTPSPAN"},
    {24678, L"CURROUTPASSIGNEDVAL04MA"},
    {24679, L"CURROUTPASSIGNEDVAL20MA"},
    {24680, L"CURROUTPMEASURINGMODE"},
    {24681, L"CURROUTPTIMECONST"},
    {24682, L"CURROUTPFAILSAFEMODE"},
    {24683, L"CURROUTPNOMINALCURR"},
    {24684, L"CURROUTPSIMMODE"},
    {24685, L"CURROUTPSIMVAL"},
    {24686, L"CURROUTPADJSEL"},
    {24687, L"CURROUTPADJVAL"},
    {17508, L"PULSEFREQOUTPOPERATIONMODE"},
    {17509, L"FREQOUTPASSIGN"},
    {17510, L"FREQOUTPSTARTFREQ"},
    {17511, L"FREQOUTPENDFREQ"},
    {17512, L"FREQOUTPSTARTVAL"},
    {17513, L"FREQOUTPENDVAL"},
    {17514, L"FREQOUTPMEASURINGMODE"},
    {17515, L"FREQOUTPSIGNAL"},
    {17516, L"FREQOUTPTIMECONST"},
    {17517, L"FREQOUTPFAILSAFEMODE"},
    {17518, L"FREQOUTPFAILSAFEVAL"},
    {17528, L"PULSEOUTPASSIGN"},
    {17529, L"PULSEOUTPVAL"},
    {17530, L"PULSEOUTPWIDTH"},
    {17531, L"PULSEOUTPMAXFREQ"},
    {17532, L"PULSEOUTPMEASURINGMODE"},
    {17533, L"PULSEOUTPSIGNAL"},
    {17535, L"PULSEOUTPFAILSAFEMODE"},
    {17548, L"STATEOUTPASSIGN"},
    {17549, L"STATEOUTPONVAL"},
    {17550, L"STATEOUTPPICKUPDELAY"},
    {17552, L"STATEOUTPDROPOUTDELAY"},
    {17558, L"STATEOUTPTOTMEASURINGMODE"},
    {17554, L"STATEOUTPTIMECONST"},
    {17519, L"FREQOUTPNOMINALVAL"},
    {17520, L"FREQOUTPSIMMODE"},
    {17521, L"FREQOUTPSIMVAL"},
    {17536, L"PULSEOUTPNOMINALVAL"},
    {17537, L"PULSEOUTPSIMMODE"},
    {17538, L"PULSEOUTPSIMVAL"},
    {17555, L"STATEOUTPNOMINALSTATE"},
    {17556, L"STATEOUTPSIMSWITCHPOINT"},
    {17557, L"STATEOUTPSIMVAL"},
    {21604, L"COMMHARTTAGNAME"},
    {21605, L"COMMHARTTAGDESCRIPTION"},
    {21606, L"COMMHARTBUSADDRESS"},
    {21607, L"COMMHARTWRITEPROTECT"},
    {21609, L"COMMHARTMANUFACTID"},
    {21610, L"COMMHARTDEVICEID"},
    {22628, L"PROCPARAASSIGNLOWFLOW"},
    {22629, L"PROCPARALOWFLOWCUTON"},
    {22642, L"PROCPARALOWFLOWCUTONMASSF"},
    {22630, L"PROCPARALOWFLOWCUTHYST"},
    {22631, L"PROCPARAEPD"},
    {22634, L"PROCPARAEPDEMPTYADJUST"},
    {22635, L"PROCPARAEPDFULLADJUST"},
    {22633, L"PROCPARAEPDRESPONSETIME"},
    {22632, L"PROCPARAEPDADJ"},
    {23652, L"SYSPARAINSTALLEDDIRECTION"},
    {23655, L"SYSPARASYSTEMDAMPING"},
    {23654, L"SYSPARAPOSITIVEZERORETURN"},
    {23656, L"SYSPARAINTEGRATIONTIME"},
    {23657, L"SYSPARAOPTIONS"},
    {16484, L"SENSPARACALFACTORPOSITIVE"},
    {16485, L"SENSPARACALFACTORNEGATIVE"},
    {16486, L"SENSPARAZEROPOINT"},
    {16487, L"SENSPARANOMINALDIAMETERMM"},
    {16488, L"SENSPARANOMINALDIAMETERINCH"},
    {16489, L"SENSPARAREALDIAMETER"},
    {16490, L"SENSPARAMEASURINGPERIOD"},
    {16493, L"SENSPARASHOT"},
    {16491, L"SENSPARAEPD"},
    {25709, L"AMPPARAMGAIN"},
    {25710, L"AMPPARAACTCOILCURRENT"},
    {25711, L"AMPPARATOLCOILCURRENT"},
    {25712, L"AMPPARASELFCHKREPETITION"},
    {25713, L"AMPPARATOLCORRFACTOR"},
    {28774, L"SUPERVISIONASSIGNSYSERROR"},
    {28775, L"SUPERVISIONCATEGORYSYSERROR"},
    {28776, L"SUPERVISIONASSIGNPROCERROR"},
    {28777, L"SUPERVISIONCATEGORYPROCERROR"},
    {28778, L"SUPERVISIONRECEIPTFAILURE"},
    {28779, L"SUPERVISIONALARMDELAY"},
    {28781, L"SUPERVISIONSIMFAILSAFEMODE"},
    {28782, L"SUPERVISIONSIMMEASVAR"},
    {28783, L"SUPERVISIONSIMVAL"},
    {28787, L"SUPERVISIONSIMMASSVAL"},
    {28785, L"SUPERVISIONRST"},
    {28786, L"SUPERVISIONRSTFCTBLOCKFAILURE"},
    {29796, L"VERSIONINFODEVICENAME"},
    {29797, L"VERSIONINFODEVICEFAMILY"},
    {29798, L"VERSIONINFODEVICETYPE"},
    {29799, L"VERSIONINFODEVICEPRODID"},
    {29800, L"VERSIONINFOSENSTYPE"},
    {29801, L"VERSIONINFOSENSHWREV"},
    {29802, L"VERSIONINFOSENSHWID"},
    {29803, L"VERSIONINFOSENSPRODID"},
    {29804, L"VERSIONINFOSENSDATSWREV"},
    {29806, L"VERSIONINFOAMPHWREV"},
    {29807, L"VERSIONINFOAMPHWID"},
    {29808, L"VERSIONINFOAMPSWREV"},
    {29809, L"VERSIONINFOAMPSWID"},
    {29810, L"VERSIONINFOAMPPRODID"},
    {29826, L"VERSIONINFOINPOUTPTYPE"},
    {29827, L"VERSIONINFOINPOUTPHWREV"},
    {29828, L"VERSIONINFOINPOUTPHWID"},
    {29829, L"VERSIONINFOINPOUTPSWREV"},
    {29830, L"VERSIONINFOINPOUTPSWID"},
    {29831, L"VERSIONINFOINPOUTPPRODID"},
    {29811, L"VERSIONINFOTRANSMDATSWREV"},
};

// These three arrays use the same two indices, 17549 and 17551, for different variables, and
// kParams1 gives 17549 yet another variable, so an index only has meaning within its own array.
constexpr ElementDef kParams2[] = {{17549, L"STATEOUTPONVAL2"}, {17551, L"STATEOUTPOFFVAL2"}};
constexpr ElementDef kParams30[] = {{17549, L"STATEOUTPONVAL30"}, {17551, L"STATEOUTPOFFVAL30"}};
constexpr ElementDef kParams31[] = {{17549, L"STATEOUTPONVAL31"}, {17551, L"STATEOUTPOFFVAL31"}};

// Indices 0 to 3 match positions, and these elements name collections rather than variables.
// kPrimaryPath selects among them by a variable's value, and kSecondaryPath selects by a fixed
// index.
constexpr ElementDef kTransmitterVariables[] = {
    {0, L"off_collection", host::kCollectionKind},
    {1, L"volumeflow_collection", host::kCollectionKind},
    {2, L"massflow_collection", host::kCollectionKind},
    {3, L"totsum_1_collection", host::kCollectionKind},
};

// Help text shared by transmitter_variables and dynamic_variables, with all languages in one
// string separated by the |fr|, |de| and |kt| markers.
constexpr std::wstring_view kDeviceVariableHelp =
    L"Field Device Variable- Digital measurement that changes with respect to time without user "
    L"intervention.|fr|Variable d'instrument- Mesure numérique qui varie dans le temps sans "
    L"intervention de l'utilisateur.|de|Feldgeräte Variable- digitaler Meßwert der ohne Zutun des "
    L"Bedieners zeitweise seinen Wert ändern kann.|kt|fwi-rudodebaisu bariaburu - dezitarutiha "
    L"zikannni ookikukannkeisi yu-za-no kannsyouniha eikyousaremasenn.";

// The primary variable follows the current output's assignment; the secondary is totalizer 1.
constexpr ElementPath kPrimaryPath{
    L"transmitter_variables", L"CURROUTPASSIGN", 0,
    L"11\\\\46\\\\0101\\\\hv460101.ddl: 773, 30: reference evaluates to Nothing"};
// With no index variable, the fixed index 3 is always used, so this element resolves to
// totsum_1_collection whenever the kernel returns an element for it.
constexpr ElementPath kSecondaryPath{
    L"transmitter_variables",
    {},
    3,
    L"11\\\\46\\\\0101\\\\hv460101.ddl: 774, 30: reference evaluates to Nothing"};

// The item name is empty because each element carries a path, and ComputeArray reads item and kind
// only when path is null. Element 1 uses the primary path and element 2 the secondary, and the
// description and help of each are still written onto the element.
constexpr ElementDef kDynamicVariables[] = {
    {1,
     {},
     host::kCollectionKind,
     L"PV|fr|VP|de|PV|kt|.b.PV.e.",
     L"Primary Variable- Digital representation that tracks the Analog Output(if it exists) Number "
     L"1, under normal operating modes.|fr|Variable primaire- Représentation numérique qui, dans "
     L"les modes de fonctionnement normaux, suit la sortie analogique numéro 1 (si elle "
     L"existe).|de|Hauptvariable- digitaler Meßwert der den analogen Ausgang Nr.1 steuert (falls "
     L"vorhanden), bei normaler Betriebsart.|kt|itizi hennsuu - no-maru opere-thinngu mo-dodeno "
     L"anarogusyuturyoku(sonnzaisurubaai).b.No.1.e.no dezitaruhyouzidesu.",
     &kPrimaryPath},
    {2,
     {},
     host::kCollectionKind,
     L"SV|fr|SV|de|SV|kt|.b.SV.e.",
     L"Secondary Variable- Digital representation that tracks the Analog Output(if it exists) "
     L"Number 2, under normal operating modes.|fr|Variable secondaire- Représentation numérique "
     L"qui, dans les modes de fonctionnement normaux, suit la sortie analogique numéro 2 (si elle "
     L"existe).|de|Zweite Variable- digitaler Meßwert der den analogen Ausgang Nr.2 steuert (falls "
     L"vorhanden), bei normaler Betriebsart.|kt|nizi hennsuu - no-maru opere-thinngu mo-dodeno "
     L"anarogusyuturyoku(sonnzaisurubaai).b.No.2.e.no dezitaruhyouzidesu.",
     &kSecondaryPath},
};

// Indices 0 to 4, each naming a current-output variable by a fixed reference with no path.
constexpr ElementDef kLoopWarningVariables[] = {
    {0, L"CURROUTPASSIGN"},    {1, L"CURROUTPASSIGNEDVAL04MA"}, {2, L"CURROUTPASSIGNEDVAL20MA"},
    {3, L"CURROUTPTIMECONST"}, {4, L"CURROUTPSIMMODE"},
};

// Sets the element's reference to the item the path selects now, or logs the path's line.
void ResolveElement(const ElementPath& path, host::IKernel* kernel, host::IComponentModel* cm,
                    host::IArrayElement* element) {
  // The array is looked up by name on every call rather than cached, so each compute works from
  // the kernel's current array.
  ComPtr<host::IItemArray> array = host::LookUpItemArray(kernel, path.array);
  ComPtr<host::IDDItem> base;
  HR(array->get_BaseItem(base.put()));
  Need(base, L"BaseItem");
  gdx::Variant index = gdx::Variant::FromInteger(path.index);
  // When indexVar is set, that variable's current value replaces the fixed index. For kPrimaryPath
  // the fixed 0 is overwritten by CURROUTPASSIGN's value: a value of 2 asks the kernel for element
  // 2, which in kTransmitterVariables is massflow_collection.
  if (!path.indexVar.empty()) HR(host::LookUpVariable(kernel, path.indexVar)->get_Value(&index));
  ComPtr<host::IItemArray> view;
  // The element is fetched through the base item's item-array view, not through the array object
  // looked up above.
  HR(base->AsItemArray(view.put()));
  ComPtr<host::IDDItem> item;
  HR(kernel->GetArrayElement(Need(view, L"AsItemArray"), index, item.put()));
  // When no item comes back, the path's diagnostic is written and the element keeps no reference;
  // ComputeArray still fills in the rest and appends it.
  if (!item) {
    host::Diagnose(cm, path.diagnostic);
    return;
  }
  // The found item's own reference is copied onto the element, so the element points at whichever
  // item the index selected on this call.
  ComPtr<host::IItemRef> ref;
  HR(item->get_Reference(ref.put()));
  HR(element->putref_Reference(ref.get()));
}

}  // namespace

// Function-local statics, so the definitions and the table are built on the first call and shared
// afterwards. The element spans refer to the namespace-scope arrays, which live for the whole
// program.
const ItemTable<ArrayDef>& ArrayTable() {
  static constexpr ArrayDef kDefs[] = {
      {.name = L"arrVarParams1SubIdx1", .elements = kParams1},
      {.name = L"arrVarParams1SubIdx2", .elements = kParams2},
      {.name = L"arrVarParams1SubIdx30", .elements = kParams30},
      {.name = L"arrVarParams1SubIdx31", .elements = kParams31},
      {.name = L"transmitter_variables",
       .help = kDeviceVariableHelp,
       .elements = kTransmitterVariables},
      {.name = L"dynamic_variables", .help = kDeviceVariableHelp, .elements = kDynamicVariables},
      {.name = L"loop_warning_variables", .elements = kLoopWarningVariables},
  };
  // A single group holds all seven definitions, since ItemTable is built from a list of groups.
  static const std::array<std::span<const ArrayDef>, 1> kGroups = {kDefs};
  static const ItemTable<ArrayDef> kTable{kGroups};
  return kTable;
}

ComPtr<host::IItemArray> ComputeArray(const ArrayDef& def, host::IKernel* kernel,
                                      host::IComponentModel* cm, host::IItemArray* obj) {
  // Help is written only when the definition has one; otherwise whatever help the host holds on
  // obj is left unchanged.
  if (def.help) HR(obj->put_Help(gdx::Arg(def.help)));
  // A new, empty list replaces obj's element list on every call, so computing the same array twice
  // does not accumulate elements. The list is then read back from obj, and elements are appended
  // to that.
  HR(obj->putref_Elements(New<host::IArrayElementList>().get()));
  ComPtr<host::IArrayElementList> list;
  HR(obj->get_Elements(list.put()));
  Need(list, L"Elements");
  for (const ElementDef& e : def.elements) {
    ComPtr<host::IArrayElement> element = New<host::IArrayElement>();
    HR(element->put_ElementIndex(e.index));
    // Path elements are resolved now against live values, while the others get a fresh reference
    // built from their fixed name and kind.
    if (e.path)
      ResolveElement(*e.path, kernel, cm, element.get());
    else
      HR(element->putref_Reference(host::MakeRef(e.item, e.kind).get()));
    // Description and help are written for every element, including those whose definition leaves
    // them empty, such as all of kParams1.
    HR(element->put_ElementDescription(gdx::Arg(e.description)));
    HR(element->put_Help(gdx::Arg(e.help)));
    // Appended in table order, with both trailing arguments zero.
    HR(list->Add(element.get(), 0, 0));
  }
  // Returns the same object the caller passed in, now carrying the written attributes.
  return ComPtr<host::IItemArray>(obj);
}

}  // namespace dd
