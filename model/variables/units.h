// Unit texts chosen from other variables' values: the unit tables, indexed by the codes of the
// unit-code variables, and the selector of every item whose unit follows them.
#pragma once

#include <array>
#include <string_view>

#include "model/variables/var_def.h"

namespace dd::units {

// Tables, indexed by unit code.
extern const std::array<std::wstring_view, 84> kVolumeFlowUnits;       // SYSUNITVOLFLOW
extern const std::array<std::wstring_view, 24> kMassFlowUnits;         // SYSUNITMASSFLOW
extern const std::array<std::wstring_view, 20> kDensityUnits;          // SYSUNITDENSITY
extern const std::array<std::wstring_view, 21> kVolumePerPulseUnits;   // SYSUNITVOL
extern const std::array<std::wstring_view, 6> kMassPerPulseUnits;      // SYSUNITMASS
extern const std::array<std::wstring_view, 21> kTotalizerVolumeUnits;  // TOTUNITVOL1 / 2
extern const std::array<std::wstring_view, 21> kOverflowVolumeUnits;   // TOTUNITVOL1 / 2
extern const std::array<std::wstring_view, 6> kTotalizerMassUnits;     // TOTUNITMASS1 / 2
extern const std::array<std::wstring_view, 6> kOverflowMassUnits;      // TOTUNITMASS1 / 2
extern const std::array<std::wstring_view, 2> kDiameterUnits;          // SYSUNITNOMINALDIAMETER

// Selectors.
extern const UnitSelector kVolumeFlow;
extern const UnitSelector kMassFlow;
extern const UnitSelector kDensity;
extern const UnitSelector kDiameter;
extern const UnitSelector kCurrOutpAssigned;   // CURROUTPASSIGN: 1 volume, 2 mass flow
extern const UnitSelector kFreqOutpAssigned;   // with the option, FREQOUTPASSIGN: 1 volume, 2 mass
extern const UnitSelector kPulseOutpAssigned;  // with the option, PULSEOUTPASSIGN: 1 volume, 2 mass
extern const UnitSelector kStateOutpLimit;     // with the option, STATEOUTPASSIGN: 7 mass, 8 volume
extern const UnitSelector kLine;               // HMIASSIGNLINE: 3 volume, 4 mass flow
extern const UnitSelector kAddLine;            // HMIASSIGNLINEADD: 3, 5 volume; 4, 6 mass flow
extern const UnitSelector kInfoLine;           // HMIASSIGNLINEINFO: 3, 5 volume; 4, 6 mass flow
extern const UnitSelector kTot1;               // TOTASSIGN1: 1 mass, 2 volume
extern const UnitSelector kTot2;               // TOTASSIGN2: 1 mass, 2 volume
extern const UnitSelector kTot1Overflow;       // TOTASSIGN1: 1 mass, 2 volume (overflow texts)
extern const UnitSelector kTot2Overflow;       // TOTASSIGN2: 1 mass, 2 volume (overflow texts)

}  // namespace dd::units
