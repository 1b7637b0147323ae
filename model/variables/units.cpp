/*
 * Defines the unit text tables and selectors that units.h declares extern; units.h is included
 * first so these namespace-scope constexpr definitions, which are implicitly const, keep the
 * external linkage of that earlier declaration instead of becoming internal. Each table is indexed
 * by the code held in a unit-code variable. A UnitChoice pairs a value of its selector's key
 * variable with the unit-code variable to read and the table that code indexes, and a UnitSelector
 * holds an optional guard condition, its key variable and its choices. Selectors with an empty key
 * carry one choice with value 0, and several selectors share one choice array.
 */
#include "model/variables/units.h"

#include "model/variables/rules.h"

namespace dd::units {

// Grouped in fours per volume unit, in the order per second, minute, hour and day, so code = 4 ×
// unit index + time index; for example, code 10 is m³ (index 2) per hour (index 2), giving "m³/h".
constexpr std::array<std::wstring_view, 84> kVolumeFlowUnits = {
    L"|en|cm³/s",
    L"|en|cm³/m",
    L"|en|cm³/h",
    L"|en|cm³/d",
    L"|en|dm³/s",
    L"|en|dm³/m",
    L"|en|dm³/h",
    L"|en|dm³/d",
    L"|en|m³/s",
    L"|en|m³/m",
    L"|en|m³/h",
    L"|en|m³/d",
    L"|en|ml/s",
    L"|en|ml/m",
    L"|en|ml/h",
    L"|en|ml/d",
    L"|en|l/s",
    L"|en|l/m",
    L"|en|l/h",
    L"|en|l/d",
    L"|en|hl/s",
    L"|en|hl/m",
    L"|en|hl/h",
    L"|en|hl/d",
    L"|en|Ml/s MEGA",
    L"|en|Ml/m MEGA",
    L"|en|Ml/h MEGA",
    L"|en|Ml/d MEGA",
    L"|en|cc/s",
    L"|en|cc/m",
    L"|en|cc/h",
    L"|en|cc/d",
    L"|en|af/s",
    L"|en|af/m",
    L"|en|af/h",
    L"|en|af/d",
    L"|en|cft/s",
    L"|en|cft/m",
    L"|en|cft/h",
    L"|en|cft/d",
    L"|en|foz/s",
    L"|en|foz/m",
    L"|en|foz/h",
    L"|en|foz/d",
    L"|en|US gal/s",
    L"|en|US gal/m",
    L"|en|US gal/h",
    L"|en|US gal/d",
    L"|en|US Mgal/s",
    L"|en|US Mgal/m",
    L"|en|US Mgal/h",
    L"|en|US Mgal/d",
    L"|en|US bbl/s NORM.",
    L"|en|US bbl/m NORM.",
    L"|en|US bbl/h NORM.",
    L"|en|US bbl/d NORM.",
    L"|en|bbl/s BEER",
    L"|en|bbl/m BEER",
    L"|en|bbl/h BEER",
    L"|en|bbl/d BEER",
    L"|en|bbl/s PETR.",
    L"|en|bbl/m PETR.",
    L"|en|bbl/h PETR.",
    L"|en|bbl/d PETR.",
    L"|en|bbl/s TANK",
    L"|en|bbl/m TANK",
    L"|en|bbl/h TANK",
    L"|en|bbl/d TANK",
    L"|en|imp.gal/s",
    L"|en|imp.gal/m",
    L"|en|imp.gal/h",
    L"|en|imp.gal/d",
    L"|en|imp.Mgal/s",
    L"|en|imp.Mgal/m",
    L"|en|imp.Mgal/h",
    L"|en|imp.Mgal/d",
    L"|en|imp.bbl/s BEER",
    L"|en|imp.bbl/m BEER",
    L"|en|imp.bbl/h BEER",
    L"|en|imp.bbl/d BEER",
    L"|en|imp.bbl/s PETR.",
    L"|en|imp.bbl/m PETR.",
    L"|en|imp.bbl/h PETR.",
    L"|en|imp.bbl/d PETR.",
};
// Same groups of four as the volume flow table: kg is unit index 1, so code 6 gives "kg/h".
constexpr std::array<std::wstring_view, 24> kMassFlowUnits = {
    L"|en|g/s",       L"|en|g/m",   L"|en|g/h",       L"|en|g/d",       L"|en|kg/s",
    L"|en|kg/m",      L"|en|kg/h",  L"|en|kg/d",      L"|en|t/s",       L"|en|t/m",
    L"|en|t/h",       L"|en|t/d",   L"|en|oz/s (US)", L"|en|oz/m (US)", L"|en|oz/h (US)",
    L"|en|oz/d (US)", L"|en|lb/s",  L"|en|lb/m",      L"|en|lb/h",      L"|en|lb/d",
    L"|en|ton/s",     L"|en|ton/m", L"|en|ton/h",     L"|en|ton/d",
};
// No time grouping here; each code stands for one density text.
constexpr std::array<std::wstring_view, 20> kDensityUnits = {
    L"|en|g/cm³",           L"|en|g/cc",
    L"|en|kg/dm³",          L"|en|kg/l",
    L"|en|kg/m³",           L"|en|SD4°C",
    L"|en|SD15°C",          L"|en|SD20°C",
    L"|en|SG4°C",           L"|en|SG15°C",
    L"|en|SG20°C",          L"|en|lb/cf",
    L"|en|lb/US gal",       L"|en|lb/US bbl NORM.",
    L"|en|lb/US bbl BEER",  L"|en|lb/US bbl PETR.",
    L"|en|lb/US bbl TANK",  L"|en|lb/imp.gal",
    L"|en|lb/imp.bbl BEER", L"|en|lb/imp.bbl PETR.",
};
// Same unit order as kTotalizerVolumeUnits and kOverflowVolumeUnits, so one code gives matching
// texts across all three tables, e.g. code 2 gives "m³/P", "m³" and "E7 m³".
constexpr std::array<std::wstring_view, 21> kVolumePerPulseUnits = {
    L"|en|cm³/P",
    L"|en|dm³/P",
    L"|en|m³/P",
    L"|en|ml/P",
    L"|en|l/P",
    L"|en|hl/P",
    L"|en|Ml MEGA/P",
    L"|en|cc/P",
    L"|en|af/P",
    L"|en|cft/P",
    L"|en|flo/P",
    L"|en|US gal/P",
    L"|en|US Mgal/P",
    L"|en|US bbl NORM.FL./P",
    L"|en|US bbl BEER/P",
    L"|en|US bbl PETROCH./P",
    L"|en|US bbl TANK/P",
    L"|en|imp.gal/P",
    L"|en|imp.Mgal/P",
    L"|en|imp.bbl BEER/P",
    L"|en|imp.bbl PETROCH./P",
};
// Parallel in order to kTotalizerMassUnits and kOverflowMassUnits: code 1 gives "kg/P", "kg" and
// "E7 kg".
constexpr std::array<std::wstring_view, 6> kMassPerPulseUnits = {
    L"|en|g/P", L"|en|kg/P", L"|en|t/P", L"|en|oz (US)/P", L"|en|lb/P", L"|en|ton/P",
};
// 21 entries, the same length as the per-pulse and overflow volume tables, which keeps their codes
// aligned.
constexpr std::array<std::wstring_view, 21> kTotalizerVolumeUnits = {
    L"|en|cm³",
    L"|en|dm³",
    L"|en|m³",
    L"|en|ml",
    L"|en|l",
    L"|en|hl",
    L"|en|Ml MEGA",
    L"|en|cc",
    L"|en|af",
    L"|en|cft",
    L"|en|flo",
    L"|en|US gal",
    L"|en|US Mgal",
    L"|en|US bbl NORM.FL.",
    L"|en|US bbl BEER",
    L"|en|US bbl PETROCH.",
    L"|en|US bbl TANK",
    L"|en|imp.gal",
    L"|en|imp.Mgal",
    L"|en|imp.bbl BEER",
    L"|en|imp.bbl PETROCH.",
};
// The totalizer volume texts with an "E7 " prefix, in the same order.
constexpr std::array<std::wstring_view, 21> kOverflowVolumeUnits = {
    L"|en|E7 cm³",
    L"|en|E7 dm³",
    L"|en|E7 m³",
    L"|en|E7 ml",
    L"|en|E7 l",
    L"|en|E7 hl",
    L"|en|E7 Ml MEGA",
    L"|en|E7 cc",
    L"|en|E7 af",
    L"|en|E7 cft",
    L"|en|E7 flo",
    L"|en|E7 US gal",
    L"|en|E7 US Mgal",
    L"|en|E7 US bbl NORM.FL.",
    L"|en|E7 US bbl BEER",
    L"|en|E7 US bbl PETROCH.",
    L"|en|E7 US bbl TANK",
    L"|en|E7 imp.gal",
    L"|en|E7 imp.Mgal",
    L"|en|E7 imp.bbl BEER",
    L"|en|E7 imp.bbl PETROCH.",
};
// Six mass units, the same count and order as the per-pulse and overflow mass tables.
constexpr std::array<std::wstring_view, 6> kTotalizerMassUnits = {
    L"|en|g", L"|en|kg", L"|en|t", L"|en|oz (US)", L"|en|lb", L"|en|ton",
};
// The totalizer mass texts with an "E7 " prefix.
constexpr std::array<std::wstring_view, 6> kOverflowMassUnits = {
    L"|en|E7 g", L"|en|E7 kg", L"|en|E7 t", L"|en|E7 oz (US)", L"|en|E7 lb", L"|en|E7 ton",
};
// Index 0 and 1 line up with kDiameterMm and kDiameterInch in rules.h.
constexpr std::array<std::wstring_view, 2> kDiameterUnits = {
    L"|en|MILLIMETER",
    L"|en|INCH",
};

namespace {

// The only choice of a selector with no key variable, so it carries the value 0.
constexpr UnitChoice kVolumeFlowChoice[] = {{0, L"SYSUNITVOLFLOW", kVolumeFlowUnits}};
// Single choice read from SYSUNITMASSFLOW.
constexpr UnitChoice kMassFlowChoice[] = {{0, L"SYSUNITMASSFLOW", kMassFlowUnits}};
// Single choice read from SYSUNITDENSITY.
constexpr UnitChoice kDensityChoice[] = {{0, L"SYSUNITDENSITY", kDensityUnits}};
// Single choice, indexed by SYSUNITNOMINALDIAMETER, the same variable that kDiameterMm and
// kDiameterInch test.
constexpr UnitChoice kDiameterChoice[] = {{0, L"SYSUNITNOMINALDIAMETER", kDiameterUnits}};
// Shared by the current and frequency output selectors, so changing it changes both.
constexpr UnitChoice kFlowChoices[] = {
    {1, L"SYSUNITVOLFLOW", kVolumeFlowUnits},
    {2, L"SYSUNITMASSFLOW", kMassFlowUnits},
};
// Reads SYSUNITVOL and SYSUNITMASS rather than the flow unit codes, since the per-pulse tables are
// indexed by those codes.
constexpr UnitChoice kPulseChoices[] = {
    {1, L"SYSUNITVOL", kVolumePerPulseUnits},
    {2, L"SYSUNITMASS", kMassPerPulseUnits},
};
// Here 7 is mass and 8 is volume, the reverse of the 1/2 order in the other pairs.
constexpr UnitChoice kStateOutpLimitChoices[] = {
    {7, L"SYSUNITMASSFLOW", kMassFlowUnits},
    {8, L"SYSUNITVOLFLOW", kVolumeFlowUnits},
};
// Codes 3 and 4, the same pair kLinePercent in rules.h tests.
constexpr UnitChoice kLineChoices[] = {
    {3, L"SYSUNITVOLFLOW", kVolumeFlowUnits},
    {4, L"SYSUNITMASSFLOW", kMassFlowUnits},
};
// Codes 5 and 6 repeat the unit variables of 3 and 4; both kAddLine and kInfoLine use this array.
constexpr UnitChoice kExtraLineChoices[] = {
    {3, L"SYSUNITVOLFLOW", kVolumeFlowUnits},
    {4, L"SYSUNITMASSFLOW", kMassFlowUnits},
    {5, L"SYSUNITVOLFLOW", kVolumeFlowUnits},
    {6, L"SYSUNITMASSFLOW", kMassFlowUnits},
};
// Uses totalizer 1's own unit variables, not the system flow units.
constexpr UnitChoice kTot1Choices[] = {
    {1, L"TOTUNITMASS1", kTotalizerMassUnits},
    {2, L"TOTUNITVOL1", kTotalizerVolumeUnits},
};
// Same layout as kTot1Choices, reading totalizer 2's unit variables.
constexpr UnitChoice kTot2Choices[] = {
    {1, L"TOTUNITMASS2", kTotalizerMassUnits},
    {2, L"TOTUNITVOL2", kTotalizerVolumeUnits},
};
// Same unit variables as kTot1Choices but the overflow tables, so one stored code gives e.g. "kg"
// for the value and "E7 kg" for its overflow.
constexpr UnitChoice kTot1OverflowChoices[] = {
    {1, L"TOTUNITMASS1", kOverflowMassUnits},
    {2, L"TOTUNITVOL1", kOverflowVolumeUnits},
};
// The overflow counterpart of kTot2Choices.
constexpr UnitChoice kTot2OverflowChoices[] = {
    {1, L"TOTUNITMASS2", kOverflowMassUnits},
    {2, L"TOTUNITVOL2", kOverflowVolumeUnits},
};

}  // namespace

// No guard (nullptr) and an empty key, paired with the single choice whose value is 0.
constexpr UnitSelector kVolumeFlow{nullptr, {}, kVolumeFlowChoice};
constexpr UnitSelector kMassFlow{nullptr, {}, kMassFlowChoice};
constexpr UnitSelector kDensity{nullptr, {}, kDensityChoice};
constexpr UnitSelector kDiameter{nullptr, {}, kDiameterChoice};
// Unguarded, unlike the frequency and pulse selectors below.
constexpr UnitSelector kCurrOutpAssigned{nullptr, L"CURROUTPASSIGN", kFlowChoices};
// The guard points at the same rules::kOption object the validity rules use, so both depend on
// SYSPARAOPTIONS in the same way.
constexpr UnitSelector kFreqOutpAssigned{&rules::kOption, L"FREQOUTPASSIGN", kFlowChoices};
// Uses kPulseChoices, so the pulse unit comes from the per-pulse tables.
constexpr UnitSelector kPulseOutpAssigned{&rules::kOption, L"PULSEOUTPASSIGN", kPulseChoices};
// STATEOUTPASSIGN codes 6, 9 and 10 have no entry among these choices.
constexpr UnitSelector kStateOutpLimit{&rules::kOption, L"STATEOUTPASSIGN", kStateOutpLimitChoices};
// Keyed by the main display line assignment.
constexpr UnitSelector kLine{nullptr, L"HMIASSIGNLINE", kLineChoices};
// Shares kExtraLineChoices with kInfoLine.
constexpr UnitSelector kAddLine{nullptr, L"HMIASSIGNLINEADD", kExtraLineChoices};
// Differs from kAddLine only in its key variable.
constexpr UnitSelector kInfoLine{nullptr, L"HMIASSIGNLINEINFO", kExtraLineChoices};
// Key TOTASSIGN1 with totalizer 1's own unit tables.
constexpr UnitSelector kTot1{nullptr, L"TOTASSIGN1", kTot1Choices};
// Key TOTASSIGN2.
constexpr UnitSelector kTot2{nullptr, L"TOTASSIGN2", kTot2Choices};
// Same key as kTot1 with overflow texts.
constexpr UnitSelector kTot1Overflow{nullptr, L"TOTASSIGN1", kTot1OverflowChoices};
// Same key as kTot2 with overflow texts.
constexpr UnitSelector kTot2Overflow{nullptr, L"TOTASSIGN2", kTot2OverflowChoices};

}  // namespace dd::units
