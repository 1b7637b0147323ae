/*
 * Builds the table of collection items and turns one entry into attributes of a host collection.
 * Four entries share the member layout made by DeviceVariable and differ only in the item of their
 * digital value member; the fifth lists two members with default texts. CollectionTable serves all
 * entries from one static group through the ItemTable name index. ComputeCollection writes the
 * label and a new member list onto the object the host passes in, and asks the kernel nothing, so
 * its result depends only on the entry.
 */
#include "model/relations/collections.h"

#include <array>

namespace dd {

namespace {

using host::ComPtr;
using host::HR;

// Each description and help text holds several languages in one string, joined by '|' and a
// language tag, and is handed to the host as that single string.
constexpr std::wstring_view kUnitsDescription = L"Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni";
constexpr std::wstring_view kUnitsHelp =
    L"Field Device Variable Unit- Engineering unit to be displayed with the Digital Value "
    L"representation, Minimum Span, Upper Range Value, Lower Range Value, Lower Sensor Limit, and "
    L"Upper Sensor Limit.|fr|Unité de variable d'instrument- Unité physique à afficher avec la "
    L"représentation numérique, l'étendue de mesure réglée minimum, la valeur haute d'échelle, la "
    L"valeur basse d'échelle, le maxi de gamme et le mini de gamme.|de|Einheit Variable Feldgerät- "
    L"Physikal.Einheit angezeigt mit dem digitalen Wert für min.Meßspanne, Meßende, Meßanfang, "
    L"untere Meßbereichsgrenze und obere Meßbereichsgrenze.|kt|fwi-rudodebaisu bariaburu tanni - "
    L"tanniha dezitaruti, saisyousupann, .b.Upper .e.rennziti, .b.Lower .e.rennziti, .b.Lower "
    L".e.sennsa-rimiltuto, .b.Upper .e.sennsa-rimiltutono hyouzini siyousaremasu.";
constexpr std::wstring_view kValueHelp =
    L"Field Device Variable Value- Digital value that changes magnitude with respect to time with "
    L"no user intervention.|fr|Valeur de variable d'instrument- Valeur numérique qui varie dans le "
    L"temps sans l'intervention de l'utilisateur.|de|Wert Variable Feldgerät- digitaler Wert, der "
    L"sich ohne Zutun des Anwenders zeitweise verändert.|kt|fwi-rudodebaisu bariaburu - "
    L"dezitarutiha zikannni ookikukannkeisi yu-za-no kannsyouniha eikyousaremasenn.";
constexpr std::wstring_view kAnalogDescription = L"AO|fr|AO|de|Analogausgang|kt|.b.AO.e.";
constexpr std::wstring_view kAnalogHelp =
    L"Analog Output Value- Value that tracks the Digital Value representation, under normal "
    L"operating modes.|fr|Valeur de sortie analogique- Valeur qui suit la représentation numérique "
    L"dans les modes de fonctionnement normaux.|de|Wert Analogausgang- Wert der direkt der "
    L"digitalen Variable folgt, unter normalen Betriebsbedingungen.|kt|.b.AO "
    L"(.e.anarogusyuturyokuti) - no-maru opere-thinngu mo-dodeno dezitarutide hyouzisimasu.";
constexpr std::wstring_view kPercentDescription = L"% rnge|fr|% éch|de|% Meßspanne|kt|% rennzi";
constexpr std::wstring_view kPercentHelp =
    L"Percent of Range- Variable that tracks the Digital Value representation with respect to the "
    L"range defined by the Lower Range Value and Upper Range Value, for normal operating modes. "
    L"The units of this variable are always in percent.|fr|Pourcentage d'échelle- Variable qui, "
    L"dans les modes de fonctionnement normaux, suit la représentation numérique sur l'étendue de "
    L"mesure définie par les valeurs haute et basse de l'échelle. Cette variable est toujours "
    L"exprimée en pourcentage.|de|Prozent Meßspanne- Variable, die den dig. Wert darstellt mit "
    L"Bezug zur Meßspanne, die durch Meßanfang und Meßende bestimmt ist. Für normale "
    L"Betriebsbedinungen. Die Einheit ist immer Prozent.|kt|%rennzi - no-maru opere-thinngu "
    L"mo-dodeno .b.Lower/Upper .e.rennzitiniyoru dezitaruti hyouzidesu. tanniha tuneni "
    L"pa-senntodesu.";

// The four standard members of a device variable; only the digital value's item differs.
constexpr std::array<MemberDef, 4> DeviceVariable(std::wstring_view digitalValue) {
  // Members are added to the host list in this order: units, digital value, analog value, percent
  // of range. Only DIGITAL_VALUE takes the argument, so the four collections built from this
  // differ only in that member's item; its description is the empty text, which counts as set.
  return {{
      {L"DIGITAL_UNITS", L"dummy_unit", kUnitsDescription, kUnitsHelp},
      {L"DIGITAL_VALUE", digitalValue, L"", kValueHelp},
      {L"ANALOG_VALUE", L"CURROUTPNOMINALCURR", kAnalogDescription, kAnalogHelp},
      {L"PERCENT_RANGE", L"flow_percent_range", kPercentDescription, kPercentHelp},
  }};
}

// Each array is a compile-time constant with static storage, so the spans the table keeps into it
// stay valid for the whole run.
constexpr auto kOff = DeviceVariable(L"OFFVALUE");
constexpr auto kVolumeFlow = DeviceVariable(L"MEASVARVOLFLOW");
constexpr auto kMassFlow = DeviceVariable(L"MEASVARMASSFLOW");
constexpr auto kTotalizer1 = DeviceVariable(L"TOTSUM1");

// Only name and item are given, so description and help keep their default empty text;
// ComputeCollection still writes both, as empty strings.
constexpr MemberDef kDtmData[] = {{L"TAG", L"tag"}, {L"ADDRESSNr", L"polling_address"}};

}  // namespace

const ItemTable<CollectionDef>& CollectionTable() {
  // DTMData gives no label, so it stays not set and ComputeCollection skips put_Label for it;
  // every other entry has its label written.
  static constexpr CollectionDef kDefs[] = {
      {.name = L"off_collection", .label = L"|en|OFF_Collection", .members = kOff},
      {.name = L"volumeflow_collection",
       .label = L"Vol flo|fr|Débit volumique|de|Volumenfluß|kt|taiseki ryuuryou",
       .members = kVolumeFlow},
      {.name = L"massflow_collection",
       .label = L"Mass flo|fr|Débit masse|de|Massefluß|kt|situryou ryuuryou",
       .members = kMassFlow},
      {.name = L"totsum_1_collection", .label = L"|en|Totsum_1_collection", .members = kTotalizer1},
      {.name = L"DTMData", .members = kDtmData},
  };
  // All entries form one group. The table keeps a span over kDefs, which is why kDefs is static
  // and declared before kTable. Five entries are far below the 256 that keep the hash index in
  // use.
  static const std::array<std::span<const CollectionDef>, 1> kGroups = {kDefs};
  static const ItemTable<CollectionDef> kTable{kGroups};
  return kTable;
}

// The kernel and component model are not used; the parameters only keep the shape of the other
// Compute routines.
ComPtr<host::ICollection> ComputeCollection(const CollectionDef& def, host::IKernel*,
                                            host::IComponentModel*, host::ICollection* obj) {
  // A label that is not set leaves the object's label as it was, while an empty but set label is
  // still written.
  if (def.label) HR(obj->put_Label(gdx::Arg(def.label)));
  // A new empty list replaces any earlier one, so computing the same object twice does not add its
  // members twice. The list is then read back from the object and checked with Need, and members
  // go into that held list.
  HR(obj->putref_Members(host::New<host::ICollectionMemberList>().get()));
  ComPtr<host::ICollectionMemberList> list;
  HR(obj->get_Members(list.put()));
  host::Need(list, L"Members");
  for (const MemberDef& m : def.members) {
    ComPtr<host::ICollectionMember> member = host::New<host::ICollectionMember>();
    HR(member->put_MemberName(gdx::Arg(m.name)));
    // Every member refers to its item as a variable, whatever the item is.
    HR(member->putref_Reference(host::MakeRef(m.item, host::kVariableKind).get()));
    HR(member->put_MemberDescription(gdx::Arg(m.description)));
    HR(member->put_Help(gdx::Arg(m.help)));
    HR(list->Add(member.get()));
  }
  return ComPtr<host::ICollection>(obj);
}

}  // namespace dd
