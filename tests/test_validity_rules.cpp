// Validity of the variables: the forms of the rules, their results over states of the device,
// the lookups they make (and do not make), and the attribute routine agreeing with the validity
// routine on every variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device_test_host.h"
#include "model/variables/variables.h"

namespace {

using device_test::D;
using device_test::DeviceHost;
using device_test::I;
using device_test::Names;
using device_test::Narrow;
using device_test::Values;
using gdx::Variant;

// Structural equality: same op count, same guard flag, and each of the first size ops equal field
// by field in the same order. Ops past size are not compared.
bool SameCond(const dd::Cond& a, const dd::Cond& b) {
  if (a.size != b.size || a.guarded != b.guarded) return false;
  for (uint8_t i = 0; i < a.size; ++i) {
    const dd::CondOp& x = a.ops[i];
    const dd::CondOp& y = b.ops[i];
    if (x.kind != y.kind || x.cmp != y.cmp || x.var != y.var || x.var2 != y.var2 || x.k != y.k)
      return false;
  }
  return true;
}

// True when the first op is the term SYSPARAOPTIONS == 128. The size check comes first, so an
// empty condition gives false without reading ops[0].
bool StartsWithOption(const dd::Cond& c) {
  return c.size > 0 && c.ops[0].kind == dd::CondOp::kTerm && c.ops[0].var == L"SYSPARAOPTIONS" &&
         c.ops[0].cmp == dd::Cmp::Eq && c.ops[0].k == 128;
}

TEST(ValidityRules, FormsConditionsAndGuards) {
  // Tallies of each validity kind over the whole table, and of guarded rules, checked against
  // fixed totals at the end.
  int none = 0, always = 0, byRule = 0, guarded = 0;
  // Rules are collected by pointer, so a Cond object shared by several variables is counted once.
  std::vector<const dd::Cond*> distinct;
  dd::VariableTable().ForEach([&](const dd::VarDef& d) {
    SCOPED_TRACE(Narrow(d.name));
    switch (d.validity) {
      case dd::ValidityRule::None:
        ++none;
        // Only the Rule kind may carry a condition; None and Always must leave it null.
        EXPECT_EQ(d.rule, nullptr);
        break;
      case dd::ValidityRule::Always:
        ++always;
        EXPECT_EQ(d.rule, nullptr);
        break;
      case dd::ValidityRule::Rule:
        ++byRule;
        ASSERT_NE(d.rule, nullptr);
        if (std::find(distinct.begin(), distinct.end(), d.rule) == distinct.end())
          distinct.push_back(d.rule);
        // The rules that begin with the option term and go on read nothing more without it.
        EXPECT_EQ(d.rule->guarded, StartsWithOption(*d.rule) && d.rule->size > 1);
        if (d.rule->guarded) ++guarded;
        // No term of a rule reads the variable the rule belongs to.
        for (uint8_t i = 0; i < d.rule->size; ++i) EXPECT_NE(d.rule->ops[i].var, d.name);
        break;
    }
  });
  // 45 + 60 + 106 = 211 variables in all, the count the agreement test below multiplies by.
  EXPECT_EQ(none, 45);
  EXPECT_EQ(always, 60);
  EXPECT_EQ(byRule, 106);
  EXPECT_EQ(guarded, 38);
  // The 106 variables with rules share 51 condition objects.
  ASSERT_EQ(distinct.size(), 51u);
  // Compares every pair once, 51 × 50 / 2 = 1275 pairs: two distinct objects must never hold the
  // same condition, so equal rules are stored once and shared.
  for (size_t i = 0; i < distinct.size(); ++i)
    for (size_t j = i + 1; j < distinct.size(); ++j)
      EXPECT_FALSE(SameCond(*distinct[i], *distinct[j])) << "conditions " << i << " and " << j;
}

// One expected validity result of an item under a state of the device.
struct ValidityCase {
  const wchar_t* item;
  Values state;
  bool valid;
};

// SYSPARAOPTIONS at 128, the value the option term compares with.
const Values kOptionState = {{L"SYSPARAOPTIONS", I(128)}};

// The state `base` with `name` set to `v`.
Values With(Values base, const wchar_t* name, Variant v) {
  // base is a copy, so extending it leaves kOptionState itself unchanged for other cases.
  base.emplace_back(name, v);
  return base;
}

// Hand-written cases first, then cases generated over ranges of the display-line and status-output
// assignments.
std::vector<ValidityCase> ValidityCases() {
  // HMISTATELOCKING 2 and 3 admit service and administrator, 1 does not; float values of the
  // option count by their number.
  std::vector<ValidityCase> cases = {
      {L"CURROUTPTIMECONST", {{L"CURROUTPASSIGN", I(0)}}, false},
      {L"CURROUTPTIMECONST", {{L"CURROUTPASSIGN", I(1)}}, true},
      {L"CURROUTPTIMECONST_DUMMY", {{L"CURROUTPASSIGN", I(2)}}, true},
      {L"CURROUTPSIMVAL", {{L"CURROUTPASSIGN", I(1)}, {L"CURROUTPSIMMODE", I(1)}}, true},
      {L"CURROUTPSIMVAL", {{L"CURROUTPASSIGN", I(0)}, {L"CURROUTPSIMMODE", I(1)}}, false},
      // Current output assigned, adjustment point selected, service or administrator access.
      {L"CURROUTPADJVAL",
       {{L"CURROUTPASSIGN", I(1)}, {L"CURROUTPADJSEL", I(1)}, {L"HMISTATELOCKING", I(2)}},
       true},
      {L"CURROUTPADJVAL",
       {{L"CURROUTPASSIGN", I(2)}, {L"CURROUTPADJSEL", I(2)}, {L"HMISTATELOCKING", I(3)}},
       true},
      {L"CURROUTPADJVAL",
       {{L"CURROUTPASSIGN", I(0)}, {L"CURROUTPADJSEL", I(1)}, {L"HMISTATELOCKING", I(3)}},
       false},
      {L"CURROUTPADJVAL",
       {{L"CURROUTPASSIGN", I(1)}, {L"CURROUTPADJSEL", I(0)}, {L"HMISTATELOCKING", I(3)}},
       false},
      {L"CURROUTPADJVAL",
       {{L"CURROUTPASSIGN", I(1)}, {L"CURROUTPADJSEL", I(1)}, {L"HMISTATELOCKING", I(1)}},
       false},
      {L"CURROUTPADJSEL", {{L"CURROUTPASSIGN", I(1)}, {L"HMISTATELOCKING", I(1)}}, false},
      {L"HMIHUNDREDPERCENTVAL", {{L"HMIASSIGNLINE", I(3)}}, true},
      {L"HMIHUNDREDPERCENTVAL", {{L"HMIASSIGNLINE", I(4)}}, true},
      {L"HMIHUNDREDPERCENTVAL", {{L"HMIASSIGNLINE", I(5)}}, false},
      {L"HMIFORMAT", {{L"HMIASSIGNLINE", I(0)}}, false},
      {L"HMIFORMAT", {{L"HMIASSIGNLINE", I(8)}}, true},
      {L"PROCPARALOWFLOWCUTON", {{L"PROCPARAASSIGNLOWFLOW", I(1)}}, true},
      {L"PROCPARALOWFLOWCUTON", {{L"PROCPARAASSIGNLOWFLOW", I(2)}}, false},
      {L"PROCPARALOWFLOWCUTONMASSF", {{L"PROCPARAASSIGNLOWFLOW", I(2)}}, true},
      {L"PROCPARALOWFLOWCUTHYST", {{L"PROCPARAASSIGNLOWFLOW", I(0)}}, false},
      {L"PROCPARAEPDADJ", {{L"SENSPARAEPD", I(1)}}, true},
      {L"PROCPARAEPDFULLADJUST", {{L"SENSPARAEPD", I(1)}, {L"HMISTATELOCKING", I(2)}}, true},
      {L"PROCPARAEPDFULLADJUST", {{L"SENSPARAEPD", I(0)}, {L"HMISTATELOCKING", I(3)}}, false},
      {L"PROCPARAEPDFULLADJUST", {{L"SENSPARAEPD", I(1)}, {L"HMISTATELOCKING", I(1)}}, false},
      // A float option value counts by its number: 128.0 is 128, 128.5 is not.
      {L"PULSEFREQOUTPOPERATIONMODE", {{L"SYSPARAOPTIONS", D(128.0)}}, true},
      {L"PULSEFREQOUTPOPERATIONMODE", {{L"SYSPARAOPTIONS", Variant::FromSingle(128.0f)}}, true},
      {L"PULSEFREQOUTPOPERATIONMODE", {{L"SYSPARAOPTIONS", D(128.5)}}, false},
      {L"PULSEFREQOUTPOPERATIONMODE", {{L"SYSPARAOPTIONS", Variant::FromLong(128)}}, true},
      {L"PULSEFREQOUTPOPERATIONMODE", {}, false},
      // SYSPARAOPTIONS is valid only for the administrator, yet the rules read it regardless.
      {L"SYSPARAOPTIONS", {{L"HMISTATELOCKING", I(3)}}, true},
      {L"SYSPARAOPTIONS", {{L"HMISTATELOCKING", I(2)}}, false},
      {L"FREQOUTPASSIGN",
       {{L"SYSPARAOPTIONS", I(128)},
        {L"HMISTATELOCKING", I(0)},
        {L"PULSEFREQOUTPOPERATIONMODE", I(1)}},
       true},
      {L"FREQOUTPASSIGN", With(kOptionState, L"PULSEFREQOUTPOPERATIONMODE", I(0)), false},
      {L"FREQOUTPFAILSAFEVAL",
       {{L"SYSPARAOPTIONS", I(128)},
        {L"PULSEFREQOUTPOPERATIONMODE", I(1)},
        {L"FREQOUTPASSIGN", I(2)},
        {L"FREQOUTPFAILSAFEMODE", I(1)}},
       true},
      {L"FREQOUTPFAILSAFEVAL",
       {{L"SYSPARAOPTIONS", I(128)},
        {L"PULSEFREQOUTPOPERATIONMODE", I(1)},
        {L"FREQOUTPASSIGN", I(2)},
        {L"FREQOUTPFAILSAFEMODE", I(2)}},
       false},
      {L"PULSEOUTPSIMVAL",
       {{L"SYSPARAOPTIONS", I(128)},
        {L"PULSEOUTPASSIGN", I(1)},
        {L"PULSEOUTPSIMMODE", I(1)},
        {L"PULSEFREQOUTPOPERATIONMODE", I(0)}},
       true},
      {L"PULSEOUTPSIMVAL",
       {{L"SYSPARAOPTIONS", I(128)},
        {L"PULSEOUTPASSIGN", I(1)},
        {L"PULSEOUTPSIMMODE", I(1)},
        {L"PULSEFREQOUTPOPERATIONMODE", I(1)}},
       false},
      {L"STATEOUTPSIMVAL",
       {{L"SYSPARAOPTIONS", I(128)},
        {L"STATEOUTPSIMSWITCHPOINT", I(1)},
        {L"PULSEFREQOUTPOPERATIONMODE", I(2)},
        {L"STATEOUTPASSIGN", I(1)}},
       true},
      {L"STATEOUTPSIMVAL",
       {{L"SYSPARAOPTIONS", I(128)},
        {L"STATEOUTPSIMSWITCHPOINT", I(1)},
        {L"PULSEFREQOUTPOPERATIONMODE", I(2)},
        {L"STATEOUTPASSIGN", I(0)}},
       false},
      {L"SENSPARANOMINALDIAMETERMM", {{L"SYSUNITNOMINALDIAMETER", I(0)}}, true},
      {L"SENSPARANOMINALDIAMETERMM", {{L"SYSUNITNOMINALDIAMETER", I(1)}}, false},
      {L"SENSPARANOMINALDIAMETERINCH", {{L"SYSUNITNOMINALDIAMETER", I(1)}}, true},
      {L"VERSIONINFOAMPSWID", {{L"HMISTATELOCKING", I(2)}}, true},
      {L"VERSIONINFOAMPSWID", {{L"HMISTATELOCKING", I(1)}}, false},
      {L"SUPERVISIONCATEGORYSYSERROR", {{L"SUPERVISIONASSIGNSYSERROR", I(17)}}, true},
      {L"SUPERVISIONCATEGORYPROCERROR", {{L"SUPERVISIONASSIGNPROCERROR", I(0)}}, false},
      {L"SUPERVISIONSIMVAL", {{L"SUPERVISIONSIMMEASVAR", I(1)}}, true},
      {L"SUPERVISIONSIMMASSVAL", {{L"SUPERVISIONSIMMEASVAR", I(1)}}, false},
      {L"SUPERVISIONSIMMASSVAL", {{L"SUPERVISIONSIMMEASVAR", I(2)}}, true},
      {L"TOTUNITVOL1", {{L"TOTASSIGN1", I(2)}}, true},
      {L"TOTUNITVOL1", {{L"TOTASSIGN1", I(1)}}, false},
      {L"TOTUNITMASS2", {{L"TOTASSIGN2", I(1)}}, true},
      {L"TOTUNITMASS2", {{L"TOTASSIGN1", I(1)}}, false},
      {L"TOTOVERFLOW2", {{L"TOTASSIGN2", I(2)}}, true},
      {L"TOTSUMTOT1", {{L"TOTASSIGN1", I(1)}, {L"HMISTATELOCKING", I(3)}}, true},
      {L"TOTSUMTOT1", {{L"TOTASSIGN1", I(1)}, {L"HMISTATELOCKING", I(2)}}, false},
      {L"TOTSUMTOT2", {{L"TOTASSIGN2", I(0)}, {L"HMISTATELOCKING", I(3)}}, false},
      {L"AMPPARAMGAIN", {{L"HMISTATELOCKING", I(3)}}, true},
  };
  // The display lines: format for 1..4 and 7..13, percentage for 3..6, bar graph mode for 5, 6.
  for (const wchar_t* line : {L"HMIASSIGNLINEADD", L"HMIASSIGNLINEINFO"}) {
    // The same loop covers both extra display lines; add picks which set of item names goes with
    // the line.
    const bool add = std::wstring_view(line) == L"HMIASSIGNLINEADD";
    // 0 through 15 reaches past both ends of each range. For example, v = 4 makes format and
    // percentage valid but not the display mode, while v = 5 makes percentage and display mode
    // valid but not format.
    for (int16_t v = 0; v <= 15; ++v) {
      cases.push_back({add ? L"HMIFORMATADD" : L"HMIFORMATINFO",
                       {{line, I(v)}},
                       (v >= 1 && v <= 4) || (v >= 7 && v <= 13)});
      cases.push_back({add ? L"HMIHUNDREDPERCENTVALADD" : L"HMIHUNDREDPERCENTVALINFO",
                       {{line, I(v)}},
                       v >= 3 && v <= 6});
      cases.push_back(
          {add ? L"HMIDISPLAYMODEADD" : L"HMIDISPLAYMODEINFO", {{line, I(v)}}, v == 5 || v == 6});
    }
  }
  // The status output's delays and limit mode: the switch-on delay from 6, the others from 7.
  for (int16_t v = 4; v <= 11; ++v) {
    // The option and operation mode 2 are held fixed, so only STATEOUTPASSIGN decides.
    Values s = {{L"SYSPARAOPTIONS", I(128)},
                {L"PULSEFREQOUTPOPERATIONMODE", I(2)},
                {L"STATEOUTPASSIGN", I(v)}};
    // v = 6 makes only the pickup delay and STATEOUTPONVAL valid. v = 11 leaves nothing valid but
    // the time constant.
    cases.push_back({L"STATEOUTPPICKUPDELAY", s, v >= 6 && v <= 10});
    cases.push_back({L"STATEOUTPDROPOUTDELAY", s, v >= 7 && v <= 10});
    cases.push_back({L"STATEOUTPTOTMEASURINGMODE", s, v >= 7 && v <= 10});
    cases.push_back({L"STATEOUTPONVAL", s, v == 6});
    cases.push_back({L"STATEOUTPOFFVAL2", s, v == 7 || v == 8});
    cases.push_back({L"STATEOUTPONVAL30", s, v == 9});
    cases.push_back({L"STATEOUTPOFFVAL31", s, v == 10});
    // In mode 2 the time constant is valid for every assignment from 4 to 11.
    cases.push_back({L"STATEOUTPTIMECONST", s, true});
    // Another operation mode of the output: none of them.
    Values freq = {{L"SYSPARAOPTIONS", I(128)},
                   {L"PULSEFREQOUTPOPERATIONMODE", I(1)},
                   {L"STATEOUTPASSIGN", I(v)}};
    // In mode 1 both are invalid even for assignments that make them valid in mode 2.
    cases.push_back({L"STATEOUTPPICKUPDELAY", freq, false});
    cases.push_back({L"STATEOUTPTIMECONST", freq, false});
  }
  return cases;
}

// Each case runs with both presets, and result and after must equal the expected value either way,
// so the routine always writes validity and never keeps the preset.
TEST(Validity, FollowsTheStateOfTheDevice) {
  DeviceHost dh;
  for (const ValidityCase& c : ValidityCases()) {
    dh.Use(c.state);
    // preset is the validity the host holds before the call; it is how a routine that leaves
    // validity untouched would show up.
    for (bool preset : {false, true}) {
      SCOPED_TRACE(Narrow(c.item) + (preset ? " (preset true)" : " (preset false)"));
      // result is what the routine returned, after is the host's validity once it has returned,
      // and call holds the outcome and the lookups.
      device_test::ValidityCall r = dh.Validity(c.item, preset);
      ASSERT_TRUE(r.call.ok());
      EXPECT_EQ(r.result, c.valid);
      EXPECT_EQ(r.after, c.valid);
    }
  }
}

// The option is 64, not 128, so every output variable is invalid after a single read of
// SYSPARAOPTIONS. This shows that the guard stops evaluation at the first term.
TEST(Validity, OutputsWithoutTheOptionReadNothingButTheOption) {
  DeviceHost dh;
  // Everything but the option would make the outputs valid in one mode or another.
  dh.Use({{L"SYSPARAOPTIONS", I(64)},
          {L"PULSEFREQOUTPOPERATIONMODE", I(2)},
          {L"FREQOUTPASSIGN", I(1)},
          {L"PULSEOUTPASSIGN", I(1)},
          {L"STATEOUTPASSIGN", I(8)},
          {L"STATEOUTPSIMSWITCHPOINT", I(1)}});
  const std::vector<std::wstring> onlyOption = {L"SYSPARAOPTIONS"};
  int outputs = 0;
  for (const dd::VarDef& d : dd::OutputVariables()) {
    SCOPED_TRACE(Narrow(d.name));
    ++outputs;
    // preset true, so a false result proves the routine overwrote the validity.
    device_test::ValidityCall r = dh.Validity(std::wstring(d.name), true);
    ASSERT_TRUE(r.call.ok());
    EXPECT_FALSE(r.result);
    EXPECT_EQ(Names(r.call.lookups), onlyOption);
  }
  // The number of output variables is fixed, so adding or dropping one must be reflected here.
  EXPECT_EQ(outputs, 39);
}

struct LookupCase {
  const wchar_t* item;
  Values state;
  std::vector<std::wstring> lookups;
};

TEST(Validity, EveryTermReadsItsVariableAfreshInWrittenOrder) {
  // No lookup is cached: STATEOUTPPICKUPDELAY reads STATEOUTPASSIGN twice, and HMIFORMATADD reads
  // HMIASSIGNLINEADD four times, once per term. Order follows the written terms, and an unset
  // variable is still read.
  const std::vector<LookupCase> cases = {
      // With the option, every further term is read, false or not.
      {L"STATEOUTPSIMVAL",
       {{L"SYSPARAOPTIONS", I(128)}},
       {L"SYSPARAOPTIONS", L"STATEOUTPSIMSWITCHPOINT", L"PULSEFREQOUTPOPERATIONMODE",
        L"STATEOUTPASSIGN"}},
      {L"STATEOUTPPICKUPDELAY",
       {{L"SYSPARAOPTIONS", I(128)}},
       {L"SYSPARAOPTIONS", L"STATEOUTPASSIGN", L"STATEOUTPASSIGN", L"PULSEFREQOUTPOPERATIONMODE"}},
      // Rules without the option term read every term, once per term.
      {L"HMIFORMATADD",
       {},
       {L"HMIASSIGNLINEADD", L"HMIASSIGNLINEADD", L"HMIASSIGNLINEADD", L"HMIASSIGNLINEADD"}},
      {L"CURROUTPADJVAL",
       {},
       {L"CURROUTPASSIGN", L"CURROUTPADJSEL", L"HMISTATELOCKING", L"HMISTATELOCKING"}},
      {L"TOTSUMTOT2", {}, {L"TOTASSIGN2", L"HMISTATELOCKING"}},
      // Always valid, no rule: nothing is read.
      {L"CURROUTPASSIGN", {}, {}},
      {L"is_Symmetry", {}, {}},
      {L"tag", {}, {}},
  };
  DeviceHost dh;
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(Narrow(c.item));
    dh.Use(c.state);
    device_test::ValidityCall r = dh.Validity(c.item, false);
    ASSERT_TRUE(r.call.ok());
    EXPECT_EQ(Names(r.call.lookups), c.lookups);
    // Every lookup is of variables, never of another kind of object.
    for (const hostrt::Lookup& l : r.call.lookups) EXPECT_EQ(l.kind, host::kVariableKind);
  }
}

// For items without a rule, both routines leave the host's validity as preset, and the validity
// routine returns it too.
TEST(Validity, ItemsWithoutARuleKeepWhatTheHostHas) {
  DeviceHost dh;
  for (const wchar_t* item : {L"tag", L"is_Symmetry", L"varIdx1", L"dummy_unit", L"OFFVALUE"}) {
    for (bool preset : {false, true}) {
      SCOPED_TRACE(Narrow(item));
      device_test::ValidityCall validity = dh.Validity(item, preset);
      device_test::ValidityCall attrs = dh.AttrsValidity(item, preset);
      ASSERT_TRUE(validity.call.ok());
      ASSERT_TRUE(attrs.call.ok());
      EXPECT_EQ(validity.result, preset);
      EXPECT_EQ(validity.after, preset);
      EXPECT_EQ(attrs.after, preset);
    }
  }
}

// A value that is not a number ends the call with an error; Validity stays as set first, true.
TEST(Validity, AValueThatIsNoNumberFailsTheCall) {
  DeviceHost dh;
  // A string, so the rules that read HMISTATELOCKING meet a value that is not a number.
  dh.Use({{L"HMISTATELOCKING", Variant::FromString(L"administrator")}});
  for (const wchar_t* item : {L"SYSPARAOPTIONS", L"TOTSUMTOT1"}) {
    SCOPED_TRACE(Narrow(item));
    // TOTASSIGN1 at 1 satisfies TOTSUMTOT1's other term, so only HMISTATELOCKING is left to
    // decide.
    dh.Set(L"TOTASSIGN1", I(1));
    device_test::ValidityCall r = dh.Validity(item, false);
    // The call itself must report failure, not just return false.
    EXPECT_FALSE(r.call.ok());
    EXPECT_TRUE(r.after);
  }
}

// States that switch every rule's terms both ways between them.
std::vector<Values> States() {
  // The empty state, then three states that together flip each rule's terms. Together with the
  // empty state, the option is given as an Integer, a Double and left unset.
  return {
      {},
      {{L"SYSPARAOPTIONS", I(128)},
       {L"HMISTATELOCKING", I(3)},
       {L"CURROUTPASSIGN", I(1)},
       {L"CURROUTPSIMMODE", I(1)},
       {L"CURROUTPADJSEL", I(2)},
       {L"HMIASSIGNLINE", I(3)},
       {L"HMIASSIGNLINEADD", I(5)},
       {L"HMIASSIGNLINEINFO", I(8)},
       {L"PROCPARAASSIGNLOWFLOW", I(1)},
       {L"SENSPARAEPD", I(1)},
       {L"PULSEFREQOUTPOPERATIONMODE", I(1)},
       {L"FREQOUTPASSIGN", I(2)},
       {L"FREQOUTPFAILSAFEMODE", I(1)},
       {L"FREQOUTPSIMMODE", I(1)},
       {L"SYSUNITNOMINALDIAMETER", I(1)},
       {L"SUPERVISIONASSIGNSYSERROR", I(3)},
       {L"SUPERVISIONSIMMEASVAR", I(2)},
       {L"TOTASSIGN1", I(2)},
       {L"TOTASSIGN2", I(1)}},
      {{L"SYSPARAOPTIONS", D(128.0)},
       {L"HMISTATELOCKING", I(2)},
       {L"PULSEFREQOUTPOPERATIONMODE", I(2)},
       {L"STATEOUTPASSIGN", I(9)},
       {L"STATEOUTPSIMSWITCHPOINT", I(1)},
       {L"PULSEOUTPASSIGN", I(1)},
       {L"SUPERVISIONASSIGNPROCERROR", I(1)},
       {L"TOTASSIGN1", I(1)},
       {L"TOTASSIGN2", I(2)}},
      {{L"SYSPARAOPTIONS", I(128)},
       {L"HMISTATELOCKING", I(1)},
       {L"PULSEFREQOUTPOPERATIONMODE", I(0)},
       {L"PULSEOUTPASSIGN", I(2)},
       {L"PULSEOUTPSIMMODE", I(1)},
       {L"STATEOUTPASSIGN", I(6)}},
  };
}

// Over every state, every variable and both presets: the returned result matches the stored
// validity, the attribute routine stores the same validity, and Always variables are always valid.
TEST(Validity, AttributeAndValidityRoutinesAgreeOnEveryVariable) {
  DeviceHost dh;
  int checked = 0;
  for (const Values& state : States()) {
    dh.Use(state);
    dd::VariableTable().ForEach([&](const dd::VarDef& d) {
      const std::wstring name(d.name);
      for (bool preset : {false, true}) {
        SCOPED_TRACE(Narrow(name));
        device_test::ValidityCall validity = dh.Validity(name, preset);
        device_test::ValidityCall attrs = dh.AttrsValidity(name, preset);
        ASSERT_TRUE(validity.call.ok());
        ASSERT_TRUE(attrs.call.ok());
        EXPECT_EQ(validity.result, validity.after);
        EXPECT_EQ(attrs.after, validity.after);
        if (d.validity == dd::ValidityRule::Always) {
          EXPECT_TRUE(validity.after);
        }
        ++checked;
      }
    });
  }
  // 4 states × 211 variables × 2 presets = 1688 checks, so a variable skipped by ForEach changes
  // the count.
  EXPECT_EQ(checked, 4 * 211 * 2);
}

}  // namespace
