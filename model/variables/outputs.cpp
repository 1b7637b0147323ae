// Pulse, frequency and status output parameters.
#include "model/variables/variables.h"

namespace dd {

// Returns a span over a static array, so the span outlives every call and each call yields the
// same entries in the same order.
std::span<const VarDef> OutputVariables() {
  // Each entry sets only its name, so all other VarDef fields keep their default initializers;
  // rules.h and units.cpp refer to many of these names in conditions guarded by kOption.
  static constexpr VarDef kDefs[] = {
    {.name = L"PULSEFREQOUTPOPERATIONMODE"},
    {.name = L"FREQOUTPASSIGN"},
    {.name = L"FREQOUTPSTARTFREQ"},
    {.name = L"FREQOUTPENDFREQ"},
    {.name = L"FREQOUTPSTARTVAL"},
    {.name = L"FREQOUTPENDVAL"},
    {.name = L"FREQOUTPMEASURINGMODE"},
    {.name = L"FREQOUTPSIGNAL"},
    {.name = L"FREQOUTPTIMECONST"},
    {.name = L"FREQOUTPFAILSAFEMODE"},
    {.name = L"FREQOUTPFAILSAFEVAL"},
    {.name = L"PULSEOUTPASSIGN"},
    {.name = L"PULSEOUTPVAL"},
    {.name = L"PULSEOUTPWIDTH"},
    {.name = L"PULSEOUTPMAXFREQ"},
    {.name = L"PULSEOUTPMEASURINGMODE"},
    {.name = L"PULSEOUTPSIGNAL"},
    {.name = L"PULSEOUTPFAILSAFEMODE"},
    {.name = L"STATEOUTPASSIGN"},
    {.name = L"STATEOUTPONVAL"},
    {.name = L"STATEOUTPONVAL2"},
    {.name = L"STATEOUTPONVAL30"},
    {.name = L"STATEOUTPONVAL31"},
    {.name = L"STATEOUTPPICKUPDELAY"},
    {.name = L"STATEOUTPOFFVAL2"},
    {.name = L"STATEOUTPOFFVAL30"},
    {.name = L"STATEOUTPOFFVAL31"},
    {.name = L"STATEOUTPDROPOUTDELAY"},
    {.name = L"STATEOUTPTOTMEASURINGMODE"},
    {.name = L"STATEOUTPTIMECONST"},
    {.name = L"FREQOUTPNOMINALVAL"},
    {.name = L"FREQOUTPSIMMODE"},
    {.name = L"FREQOUTPSIMVAL"},
    {.name = L"PULSEOUTPNOMINALVAL"},
    {.name = L"PULSEOUTPSIMMODE"},
    {.name = L"PULSEOUTPSIMVAL"},
    {.name = L"STATEOUTPNOMINALSTATE"},
    {.name = L"STATEOUTPSIMSWITCHPOINT"},
    {.name = L"STATEOUTPSIMVAL"},
  };
  // Implicit conversion of the static array to a span of its full length.
  return kDefs;
}

}  // namespace dd
