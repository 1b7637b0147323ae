// The value conditions of the device parameters: one definition per distinct condition, shared
// by every item whose validity, handling, enumeration entries or unit follow it. An item's
// attribute routine and its validity routine apply the same object.
#pragma once

#include "model/condition.h"

namespace dd::rules {

// Access state (HMISTATELOCKING): 0 locked, 1 customer, 2 service, 3 administrator.
inline constexpr Cond kServiceOrAdmin = Eq(L"HMISTATELOCKING", 2) || Eq(L"HMISTATELOCKING", 3);
// Code 3 only, so an item gated on kAdmin is also hidden in service state (2), while
// kServiceOrAdmin admits both.
inline constexpr Cond kAdmin = Eq(L"HMISTATELOCKING", 3);

// The pulse/frequency/status output option.
inline constexpr Cond kOption = Eq(L"SYSPARAOPTIONS", 128);

// ---------------------------------------------------------------------------------------------
// Validity rules.

// Current output.
inline constexpr Cond kCurrOutpAssigned = Ne(L"CURROUTPASSIGN", 0);
// Needs a nonzero assignment as well, so CURROUTPSIMMODE 1 with CURROUTPASSIGN 0 leaves simulation
// items invalid.
inline constexpr Cond kCurrOutpSimulating = Ne(L"CURROUTPASSIGN", 0) && Eq(L"CURROUTPSIMMODE", 1);
// The same assignment test combined with the access state; customer (1) and locked (0) states fail
// it.
inline constexpr Cond kCurrOutpAdjustable = Ne(L"CURROUTPASSIGN", 0) && kServiceOrAdmin;
// Adds CURROUTPADJSEL nonzero to kCurrOutpAdjustable, so any item valid under this rule is also
// valid under that one.
inline constexpr Cond kCurrOutpAdjusting =
    Ne(L"CURROUTPASSIGN", 0) && Ne(L"CURROUTPADJSEL", 0) && kServiceOrAdmin;

// Local display: main line, additional line, information line.
inline constexpr Cond kLinePercent = Eq(L"HMIASSIGNLINE", 3) || Eq(L"HMIASSIGNLINE", 4);
// Any nonzero code passes, so kLinePercent (3 or 4) always implies this rule.
inline constexpr Cond kLineAssigned = Ne(L"HMIASSIGNLINE", 0);
// Ge and Le are both inclusive, so codes 3, 4, 5 and 6 pass and 2 and 7 fail.
inline constexpr Cond kAddLinePercent = Ge(L"HMIASSIGNLINEADD", 3) && Le(L"HMIASSIGNLINEADD", 6);
// Overlaps kAddLinePercent at 3 and 4, so such a code makes both rules true; 5 and 6 are left to
// the bar graph rule.
inline constexpr Cond kAddLineFormatted =
    (Ge(L"HMIASSIGNLINEADD", 1) && Le(L"HMIASSIGNLINEADD", 4)) ||
    (Ge(L"HMIASSIGNLINEADD", 7) && Le(L"HMIASSIGNLINEADD", 13));
// With kAddLineFormatted this covers every code from 1 to 13; code 0 or a code above 13 matches
// none of the three additional-line rules.
inline constexpr Cond kAddLineBarGraph = Eq(L"HMIASSIGNLINEADD", 5) || Eq(L"HMIASSIGNLINEADD", 6);
// Same ranges as the additional line, applied to HMIASSIGNLINEINFO: codes 3 to 6 inclusive.
inline constexpr Cond kInfoLinePercent = Ge(L"HMIASSIGNLINEINFO", 3) && Le(L"HMIASSIGNLINEINFO", 6);
// Codes 1 to 4 and 7 to 13; like the additional line, 3 and 4 are also percent codes.
inline constexpr Cond kInfoLineFormatted =
    (Ge(L"HMIASSIGNLINEINFO", 1) && Le(L"HMIASSIGNLINEINFO", 4)) ||
    (Ge(L"HMIASSIGNLINEINFO", 7) && Le(L"HMIASSIGNLINEINFO", 13));
// Codes 5 and 6, which kExtraLineChoices in units.cpp also maps to flow units.
inline constexpr Cond kInfoLineBarGraph =
    Eq(L"HMIASSIGNLINEINFO", 5) || Eq(L"HMIASSIGNLINEINFO", 6);

// Process parameters.
inline constexpr Cond kLowFlowVolume = Eq(L"PROCPARAASSIGNLOWFLOW", 1);
// Code 2 selects mass; code 1 in kLowFlowVolume selects volume.
inline constexpr Cond kLowFlowMass = Eq(L"PROCPARAASSIGNLOWFLOW", 2);
// True for any nonzero code, including codes other than 1 and 2.
inline constexpr Cond kLowFlowAssigned = Ne(L"PROCPARAASSIGNLOWFLOW", 0);
// Any nonzero SENSPARAEPD, whereas kEpdElectrodeYes further down requires exactly 1.
inline constexpr Cond kEpdElectrode = Ne(L"SENSPARAEPD", 0);
// Adds service or administrator access to kEpdElectrode.
inline constexpr Cond kEpdAdjustable = Ne(L"SENSPARAEPD", 0) && kServiceOrAdmin;

// Pulse, frequency and status output (PULSEFREQOUTPOPERATIONMODE: 0 pulse, 1 frequency,
// 2 status). With the option absent these rules read nothing beyond SYSPARAOPTIONS.
inline constexpr Cond kFreqOutpMode = Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 1));
// kFreqOutpMode plus a nonzero FREQOUTPASSIGN, inside the same kOption guard.
inline constexpr Cond kFreqOutpActive =
    Guarded(kOption, Ne(L"FREQOUTPASSIGN", 0) && Eq(L"PULSEFREQOUTPOPERATIONMODE", 1));
// kFreqOutpActive plus failsafe mode 1; the order of the && terms differs but does not change the
// result.
inline constexpr Cond kFreqOutpFailsafeLevel =
    Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 1) && Ne(L"FREQOUTPASSIGN", 0) &&
                         Eq(L"FREQOUTPFAILSAFEMODE", 1));
// kFreqOutpActive plus FREQOUTPSIMMODE 1.
inline constexpr Cond kFreqOutpSimulating =
    Guarded(kOption, Ne(L"FREQOUTPASSIGN", 0) && Eq(L"PULSEFREQOUTPOPERATIONMODE", 1) &&
                         Eq(L"FREQOUTPSIMMODE", 1));
// Mode code 0 for the pulse output.
inline constexpr Cond kPulseOutpMode = Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 0));
// kPulseOutpMode plus a nonzero PULSEOUTPASSIGN.
inline constexpr Cond kPulseOutpActive =
    Guarded(kOption, Ne(L"PULSEOUTPASSIGN", 0) && Eq(L"PULSEFREQOUTPOPERATIONMODE", 0));
// kPulseOutpActive plus PULSEOUTPSIMMODE 1.
inline constexpr Cond kPulseOutpSimulating =
    Guarded(kOption, Ne(L"PULSEOUTPASSIGN", 0) && Eq(L"PULSEOUTPSIMMODE", 1) &&
                         Eq(L"PULSEFREQOUTPOPERATIONMODE", 0));
// Mode code 2 for the status output.
inline constexpr Cond kStateOutpMode = Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 2));
// Status output assigned to code 6.
inline constexpr Cond kStateOutpFlowDirection =
    Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 2) && Eq(L"STATEOUTPASSIGN", 6));
// Codes 7 and 8, which kStateOutpLimitChoices in units.cpp maps to mass flow and volume flow
// units.
inline constexpr Cond kStateOutpFlowLimit =
    Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 2) &&
                         (Eq(L"STATEOUTPASSIGN", 7) || Eq(L"STATEOUTPASSIGN", 8)));
// Totalizer 1 limit, code 9.
inline constexpr Cond kStateOutpTot1Limit =
    Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 2) && Eq(L"STATEOUTPASSIGN", 9));
// Totalizer 2 limit, code 10.
inline constexpr Cond kStateOutpTot2Limit =
    Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 2) && Eq(L"STATEOUTPASSIGN", 10));
// Codes 6 to 10, so the flow-direction assignment (6) gets a pickup delay but not the dropout
// delay below.
inline constexpr Cond kStateOutpPickupDelay =
    Guarded(kOption, Ge(L"STATEOUTPASSIGN", 6) && Le(L"STATEOUTPASSIGN", 10) &&
                         Eq(L"PULSEFREQOUTPOPERATIONMODE", 2));
// Codes 7 to 10 only; 6 is excluded.
inline constexpr Cond kStateOutpDropoutDelay =
    Guarded(kOption, Ge(L"STATEOUTPASSIGN", 7) && Le(L"STATEOUTPASSIGN", 10) &&
                         Eq(L"PULSEFREQOUTPOPERATIONMODE", 2));
// Same code range as kStateOutpDropoutDelay, with the terms written in a different order.
inline constexpr Cond kStateOutpLimitMode =
    Guarded(kOption, Eq(L"PULSEFREQOUTPOPERATIONMODE", 2) && Ge(L"STATEOUTPASSIGN", 7) &&
                         Le(L"STATEOUTPASSIGN", 10));
// Any nonzero STATEOUTPASSIGN in status mode.
inline constexpr Cond kStateOutpActive =
    Guarded(kOption, Ne(L"STATEOUTPASSIGN", 0) && Eq(L"PULSEFREQOUTPOPERATIONMODE", 2));
// kStateOutpActive plus STATEOUTPSIMSWITCHPOINT 1.
inline constexpr Cond kStateOutpSimulating =
    Guarded(kOption, Eq(L"STATEOUTPSIMSWITCHPOINT", 1) && Eq(L"PULSEFREQOUTPOPERATIONMODE", 2) &&
                         Ne(L"STATEOUTPASSIGN", 0));

// Sensor and supervision.
inline constexpr Cond kDiameterMm = Eq(L"SYSUNITNOMINALDIAMETER", 0);
// Codes 0 and 1 match kDiameterUnits in units.cpp, where index 0 is millimetres and index 1 is
// inches.
inline constexpr Cond kDiameterInch = Eq(L"SYSUNITNOMINALDIAMETER", 1);
// Any nonzero assignment of the system error.
inline constexpr Cond kSysErrorAssigned = Ne(L"SUPERVISIONASSIGNSYSERROR", 0);
// Any nonzero assignment of the process error.
inline constexpr Cond kProcErrorAssigned = Ne(L"SUPERVISIONASSIGNPROCERROR", 0);
// Code 1 simulates volume flow.
inline constexpr Cond kSimVolumeFlow = Eq(L"SUPERVISIONSIMMEASVAR", 1);
// Code 2 simulates mass flow.
inline constexpr Cond kSimMassFlow = Eq(L"SUPERVISIONSIMMEASVAR", 2);

// Totalizers (TOTASSIGN1/2: 0 off, 1 mass flow, 2 volume flow).
inline constexpr Cond kTot1Volume = Eq(L"TOTASSIGN1", 2);
// Same volume code for the second totalizer.
inline constexpr Cond kTot2Volume = Eq(L"TOTASSIGN2", 2);
// Code 1 is mass, matching kTot1Choices in units.cpp.
inline constexpr Cond kTot1Mass = Eq(L"TOTASSIGN1", 1);
// Same mass code for the second totalizer.
inline constexpr Cond kTot2Mass = Eq(L"TOTASSIGN2", 1);
// Any nonzero code, so it also holds for codes other than 1 and 2.
inline constexpr Cond kTot1Assigned = Ne(L"TOTASSIGN1", 0);
// Second totalizer, any nonzero code.
inline constexpr Cond kTot2Assigned = Ne(L"TOTASSIGN2", 0);
// Requires kAdmin, code 3 only, so service access (2) does not satisfy it.
inline constexpr Cond kTot1AdminSum = Ne(L"TOTASSIGN1", 0) && kAdmin;
// Same rule for the second totalizer.
inline constexpr Cond kTot2AdminSum = Ne(L"TOTASSIGN2", 0) && kAdmin;

// ---------------------------------------------------------------------------------------------
// Conditions of enumeration entries only.

inline constexpr Cond kEpdElectrodeYes = Eq(L"SENSPARAEPD", 1);
// Reads is_Symmetry, a name defined by none of the variable tables here.
inline constexpr Cond kSymmetric = Eq(L"is_Symmetry", 1);
// Compares two variables rather than a variable and a constant; it is true only when the empty
// adjust is strictly below the full adjust, so equal values fail.
inline constexpr Cond kEpdAdjustOrdered =
    Compare(L"PROCPARAEPDEMPTYADJUST", Cmp::Lt, L"PROCPARAEPDFULLADJUST");
// The range ends have the same sign (0 counts as either).
inline constexpr Cond kCurrOutpRangeOneSign =
    (Le(L"CURROUTPASSIGNEDVAL04MA", 0) && Le(L"CURROUTPASSIGNEDVAL20MA", 0)) ||
    (Ge(L"CURROUTPASSIGNEDVAL04MA", 0) && Ge(L"CURROUTPASSIGNEDVAL20MA", 0));
// Example: start -5 and end 0 satisfy the first branch; start -5 and end 10 satisfy neither
// branch, so the rule is false.
inline constexpr Cond kFreqOutpRangeOneSign =
    (Le(L"FREQOUTPSTARTVAL", 0) && Le(L"FREQOUTPENDVAL", 0)) ||
    (Ge(L"FREQOUTPSTARTVAL", 0) && Ge(L"FREQOUTPENDVAL", 0));

}  // namespace dd::rules
