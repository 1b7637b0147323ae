// Units of the device parameters: constant texts and texts chosen, at each call, by unit codes
// and assignments.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device_test_host.h"
#include "model/variables/units.h"

namespace {

using device_test::D;
using device_test::DeviceHost;
using device_test::I;
using device_test::Names;
using device_test::Narrow;
using device_test::Values;

// One expectation for the unit of an item, computed under a given state of the other device
// variables.
struct UnitCase {
  const wchar_t* item;
  // Names and values the host offers to the computation's lookups. An empty state sets none of
  // them, so every lookup finds nothing.
  Values state;
  // An empty wstring is different from nullopt: it expects the Unit attribute to be written, with
  // empty text.
  std::optional<std::wstring> unit;  // nullopt: no unit written
};

// The static local is built on the first call and shared after that, so the returned reference
// stays valid for as long as the test binary runs.
const std::vector<UnitCase>& UnitCases() {
  // The unit code counts by its number: I(10) and D(10.0) give the same text, while D(10.5) gives
  // none. Codes outside the table, such as 84 for an 84-row table or -1, still write a Unit, with
  // empty text. With SYSUNITVOLFLOW unset the text is that of cm³/s. The dependent items (output
  // values, display percentages, pulse value, totalizers) each choose their table by an assignment
  // variable, and the pulse, frequency and status outputs only when SYSPARAOPTIONS is 128.
  static const std::vector<UnitCase> cases = {
      // Chosen by the unit code alone.
      {L"MEASVARVOLFLOW", {{L"SYSUNITVOLFLOW", I(10)}}, L"|en|m³/h"},
      {L"MEASVARVOLFLOW", {{L"SYSUNITVOLFLOW", D(10.0)}}, L"|en|m³/h"},
      {L"MEASVARVOLFLOW", {}, L"|en|cm³/s"},
      {L"MEASVARVOLFLOW", {{L"SYSUNITVOLFLOW", I(83)}}, L"|en|imp.bbl/d PETR."},
      {L"MEASVARVOLFLOW", {{L"SYSUNITVOLFLOW", I(84)}}, L""},
      {L"MEASVARVOLFLOW", {{L"SYSUNITVOLFLOW", I(-1)}}, L""},
      {L"MEASVARVOLFLOW", {{L"SYSUNITVOLFLOW", D(10.5)}}, L""},
      // The unit table's text, not the unit-code enumeration's ("|en|flo/s").
      {L"MEASVARVOLFLOW", {{L"SYSUNITVOLFLOW", I(40)}}, L"|en|foz/s"},
      {L"PROCPARALOWFLOWCUTON", {{L"SYSUNITVOLFLOW", I(18)}}, L"|en|l/h"},
      {L"STATEOUTPONVAL", {{L"SYSUNITVOLFLOW", I(46)}}, L"|en|US gal/h"},
      {L"SUPERVISIONSIMVAL", {{L"SYSUNITVOLFLOW", I(24)}}, L"|en|Ml/s MEGA"},
      {L"MEASVARMASSFLOW", {{L"SYSUNITMASSFLOW", I(12)}}, L"|en|oz/s (US)"},
      {L"PROCPARALOWFLOWCUTONMASSF", {{L"SYSUNITMASSFLOW", I(24)}}, L""},
      {L"SUPERVISIONSIMMASSVAL", {{L"SYSUNITMASSFLOW", I(23)}}, L"|en|ton/d"},
      {L"MEASVARDENSITY", {{L"SYSUNITDENSITY", I(6)}}, L"|en|SD15°C"},
      {L"DENSITYPARASTDDENSITY", {{L"SYSUNITDENSITY", I(4)}}, L"|en|kg/m³"},
      {L"DENSITYPARASTDDENSITY", {{L"SYSUNITDENSITY", I(20)}}, L""},
      {L"SENSPARAREALDIAMETER", {{L"SYSUNITNOMINALDIAMETER", I(1)}}, L"|en|INCH"},
      {L"SENSPARAREALDIAMETER", {{L"SYSUNITNOMINALDIAMETER", I(2)}}, L""},
      // The current output's assignment: 1 volume, 2 mass, anything else none.
      {L"CURROUTPASSIGNEDVAL04MA",
       {{L"CURROUTPASSIGN", I(0)}, {L"SYSUNITVOLFLOW", I(10)}, {L"SYSUNITMASSFLOW", I(6)}},
       L""},
      {L"CURROUTPASSIGNEDVAL04MA",
       {{L"CURROUTPASSIGN", I(1)}, {L"SYSUNITVOLFLOW", I(10)}, {L"SYSUNITMASSFLOW", I(6)}},
       L"|en|m³/h"},
      {L"CURROUTPASSIGNEDVAL20MA",
       {{L"CURROUTPASSIGN", I(2)}, {L"SYSUNITVOLFLOW", I(10)}, {L"SYSUNITMASSFLOW", I(6)}},
       L"|en|kg/h"},
      {L"CURROUTPASSIGNEDVAL20MA",
       {{L"CURROUTPASSIGN", I(3)}, {L"SYSUNITVOLFLOW", I(10)}, {L"SYSUNITMASSFLOW", I(6)}},
       L""},
      // The frequency output's assignment counts only with the option.
      {L"FREQOUTPSTARTVAL",
       {{L"SYSPARAOPTIONS", I(128)}, {L"FREQOUTPASSIGN", I(2)}, {L"SYSUNITMASSFLOW", I(10)}},
       L"|en|t/h"},
      {L"FREQOUTPENDVAL",
       {{L"SYSPARAOPTIONS", I(128)}, {L"FREQOUTPASSIGN", I(1)}, {L"SYSUNITVOLFLOW", I(10)}},
       L"|en|m³/h"},
      {L"FREQOUTPENDVAL",
       {{L"SYSPARAOPTIONS", I(0)}, {L"FREQOUTPASSIGN", I(1)}, {L"SYSUNITVOLFLOW", I(10)}},
       L""},
      // The display lines: percentages (and, on the two extra lines, bar graphs) only.
      {L"HMIHUNDREDPERCENTVAL", {{L"HMIASSIGNLINE", I(3)}, {L"SYSUNITVOLFLOW", I(18)}}, L"|en|l/h"},
      {L"HMIHUNDREDPERCENTVAL",
       {{L"HMIASSIGNLINE", I(4)}, {L"SYSUNITMASSFLOW", I(18)}},
       L"|en|lb/h"},
      {L"HMIHUNDREDPERCENTVAL", {{L"HMIASSIGNLINE", I(1)}, {L"SYSUNITVOLFLOW", I(18)}}, L""},
      {L"HMIHUNDREDPERCENTVAL", {{L"HMIASSIGNLINE", I(5)}, {L"SYSUNITVOLFLOW", I(18)}}, L""},
      {L"HMIHUNDREDPERCENTVALADD",
       {{L"HMIASSIGNLINEADD", I(5)}, {L"SYSUNITVOLFLOW", I(10)}},
       L"|en|m³/h"},
      {L"HMIHUNDREDPERCENTVALADD",
       {{L"HMIASSIGNLINEADD", I(6)}, {L"SYSUNITMASSFLOW", I(6)}},
       L"|en|kg/h"},
      {L"HMIHUNDREDPERCENTVALADD", {{L"HMIASSIGNLINEADD", I(7)}, {L"SYSUNITVOLFLOW", I(10)}}, L""},
      {L"HMIHUNDREDPERCENTVALINFO",
       {{L"HMIASSIGNLINEINFO", I(4)}, {L"SYSUNITMASSFLOW", I(6)}},
       L"|en|kg/h"},
      {L"HMIHUNDREDPERCENTVALINFO",
       {{L"HMIASSIGNLINEINFO", I(3)}, {L"HMIASSIGNLINEADD", I(4)}, {L"SYSUNITVOLFLOW", I(10)}},
       L"|en|m³/h"},
      // The status output's flow limits: 7 mass, 8 volume, with the option.
      {L"STATEOUTPONVAL2",
       {{L"SYSPARAOPTIONS", I(128)}, {L"STATEOUTPASSIGN", I(7)}, {L"SYSUNITMASSFLOW", I(6)}},
       L"|en|kg/h"},
      {L"STATEOUTPOFFVAL2",
       {{L"SYSPARAOPTIONS", I(128)}, {L"STATEOUTPASSIGN", I(8)}, {L"SYSUNITVOLFLOW", I(10)}},
       L"|en|m³/h"},
      {L"STATEOUTPOFFVAL2",
       {{L"SYSPARAOPTIONS", I(1)}, {L"STATEOUTPASSIGN", I(8)}, {L"SYSUNITVOLFLOW", I(10)}},
       L""},
      // The pulse value: per pulse, by the pulse output's assignment, with the option.
      {L"PULSEOUTPVAL",
       {{L"SYSPARAOPTIONS", I(128)}, {L"PULSEOUTPASSIGN", I(1)}, {L"SYSUNITVOL", I(2)}},
       L"|en|m³/P"},
      {L"PULSEOUTPVAL",
       {{L"SYSPARAOPTIONS", I(128)}, {L"PULSEOUTPASSIGN", I(2)}, {L"SYSUNITMASS", I(1)}},
       L"|en|kg/P"},
      {L"PULSEOUTPVAL",
       {{L"SYSPARAOPTIONS", I(127)}, {L"PULSEOUTPASSIGN", I(1)}, {L"SYSUNITVOL", I(2)}},
       L""},
      // Totalizers: 1 mass, 2 volume; the overflow shows the E7 texts of the same codes.
      {L"TOTSUM1", {{L"TOTASSIGN1", I(2)}, {L"TOTUNITVOL1", I(2)}}, L"|en|m³"},
      {L"TOTOVERFLOW1", {{L"TOTASSIGN1", I(2)}, {L"TOTUNITVOL1", I(2)}}, L"|en|E7 m³"},
      {L"TOTSUMTOT1", {{L"TOTASSIGN1", I(1)}, {L"TOTUNITMASS1", I(1)}}, L"|en|kg"},
      {L"TOTOVERFLOW1", {{L"TOTASSIGN1", I(1)}, {L"TOTUNITMASS1", I(1)}}, L"|en|E7 kg"},
      {L"TOTOVERFLOW1", {{L"TOTASSIGN1", I(0)}, {L"TOTUNITVOL1", I(2)}}, L""},
      {L"TOTSUM2",
       {{L"TOTASSIGN1", I(2)},
        {L"TOTUNITVOL1", I(2)},
        {L"TOTASSIGN2", I(2)},
        {L"TOTUNITVOL2", I(4)}},
       L"|en|l"},
      {L"TOTOVERFLOW2",
       {{L"TOTASSIGN2", I(2)}, {L"TOTUNITVOL2", I(20)}},
       L"|en|E7 imp.bbl PETROCH."},
      {L"TOTSUMTOT2", {{L"TOTASSIGN2", I(1)}, {L"TOTUNITMASS2", I(6)}}, L""},
      {L"STATEOUTPONVAL30", {{L"TOTASSIGN1", I(2)}, {L"TOTUNITVOL1", I(11)}}, L"|en|US gal"},
      {L"STATEOUTPOFFVAL31", {{L"TOTASSIGN2", I(1)}, {L"TOTUNITMASS2", I(5)}}, L"|en|ton"},
      // Constant units and items without one.
      {L"CURROUTPTIMECONST", {}, L"|en|s"},
      {L"COMMHARTBUSADDRESS", {}, L"|en|"},
      {L"AMPPARAACTCOILCURRENT", {}, L"|en|uA"},
      {L"HMISTATELOCKING", {}, std::nullopt},
      {L"is_Symmetry", {}, std::nullopt},
  };
  return cases;
}

// One host serves every case, so a unit kept from an earlier computation, instead of chosen
// afresh, would show up as a mismatch in a later case.
TEST(Units, FollowUnitCodesAndAssignmentsAtEachCall) {
  DeviceHost dh;
  for (const UnitCase& c : UnitCases()) {
    // Labels any failure with the item, because the same item appears in many cases.
    SCOPED_TRACE(Narrow(c.item));
    dh.Use(c.state);
    hostrt::Variable* v = dh.Compute(c.item);
    // ASSERT ends the whole test here, not just this case, since v cannot be used if it is null.
    ASSERT_NE(v, nullptr);
    // Whether the computation wrote the Unit attribute must match whether a unit is expected, so
    // items without a unit must not write an empty one.
    EXPECT_EQ(v->written.Has("Unit"), c.unit.has_value());
    if (c.unit) {
      // EXPECT_EQ compares the wstring with the optional's contained value; this is reached only
      // when the optional holds one.
      EXPECT_EQ(v->unit, c.unit);
    }
  }
}

// Without the option the pulse value reads nothing but the option, for its validity and its
// unit alike.
TEST(Units, PulseValueWithoutTheOptionReadsNoUnitCode) {
  DeviceHost dh;
  dh.Use({{L"PULSEOUTPASSIGN", I(1)}, {L"SYSUNITVOL", I(2)}});
  // The Computation records each lookup the computation makes, in order, for the check below.
  hostrt::Computation c;
  hostrt::Variable* v = dh.Compute(L"PULSEOUTPVAL", &c);
  ASSERT_NE(v, nullptr);
  // Expected empty although PULSEOUTPASSIGN is 1 and SYSUNITVOL is 2, which with the option give
  // "|en|m³/P".
  EXPECT_EQ(v->unit, L"");
  // Two reads, one each for validity and unit; a read of PULSEOUTPASSIGN or SYSUNITVOL here would
  // mean the option failed to stop evaluation.
  EXPECT_EQ(Names(c.lookups), (std::vector<std::wstring>{L"SYSPARAOPTIONS", L"SYSPARAOPTIONS"}));
}

// The unit-code items offer one entry per row of their unit table, codes 0 to rows - 1.
TEST(Units, UnitCodeItemsHaveOneEntryPerTableRow) {
  // Pairs the size of each unit table in dd::units with a count fixed by hand, so resizing a table
  // without updating this list fails the test.
  struct Row {
    const wchar_t* item;
    size_t tableRows;
    size_t listed;
  };
  const Row rows[] = {
      {L"SYSUNITVOLFLOW", dd::units::kVolumeFlowUnits.size(), 84},
      {L"SYSUNITMASSFLOW", dd::units::kMassFlowUnits.size(), 24},
      {L"SYSUNITVOL", dd::units::kVolumePerPulseUnits.size(), 21},
      {L"SYSUNITMASS", dd::units::kMassPerPulseUnits.size(), 6},
      {L"SYSUNITDENSITY", dd::units::kDensityUnits.size(), 20},
      {L"SYSUNITNOMINALDIAMETER", dd::units::kDiameterUnits.size(), 2},
      {L"TOTUNITVOL1", dd::units::kTotalizerVolumeUnits.size(), 21},
      {L"TOTUNITVOL2", dd::units::kOverflowVolumeUnits.size(), 21},
      {L"TOTUNITMASS1", dd::units::kTotalizerMassUnits.size(), 6},
      {L"TOTUNITMASS2", dd::units::kOverflowMassUnits.size(), 6},
  };
  DeviceHost dh;
  for (const Row& r : rows) {
    SCOPED_TRACE(Narrow(r.item));
    hostrt::Variable* v = dh.Compute(r.item);
    ASSERT_NE(v, nullptr);
    // Unit-code items must carry a type object, because their entries and bound are read from it.
    ASSERT_NE(v->typeObject(), nullptr);
    const auto& entries = v->typeObject()->enumEntries;
    // Ties the table to the hand-written count, for example 84 rows for SYSUNITVOLFLOW.
    EXPECT_EQ(r.tableRows, r.listed);
    // ASSERT, so that the indexed loop below never runs over a list of the wrong length.
    ASSERT_EQ(entries.size(), r.listed);
    // Keys must run 0, 1, 2 … in order with no gaps; that is why, in the cases above, code 84 has
    // no text in an 84-row table.
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].key, static_cast<int32_t>(i));
    // The bound is the highest key: for SYSUNITVOLFLOW, 84 - 1 = 83.
    EXPECT_EQ(v->typeObject()->enumValueBound, static_cast<int32_t>(r.listed) - 1);
  }
}

}  // namespace
