// The device parameters as the host receives them: enumerations with their bounds and
// conditional entries, value-dependent handling, and their other attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device_test_host.h"
#include "model/variables/variables.h"

namespace {

using device_test::D;
using device_test::DeviceHost;
using device_test::I;
using device_test::Narrow;
using device_test::Values;
using gdx::Variant;

// Every variable a condition or unit selector of any item reads is a registered variable.
TEST(DeviceParameters, ConditionsReadRegisteredVariables) {
  std::set<std::wstring_view> registered;
  dd::VariableTable().ForEach([&](const dd::VarDef& d) { registered.insert(d.name); });
  // 211 registered variables, counted by distinct name.
  ASSERT_EQ(registered.size(), 211u);
  // Only term operations name variables; kTermVar names a second one in var2, and other operations
  // are skipped.
  auto check = [&](const dd::Cond* c, std::wstring_view item) {
    if (!c) return;
    for (uint8_t i = 0; i < c->size; ++i) {
      const dd::CondOp& op = c->ops[i];
      if (op.kind != dd::CondOp::kTerm && op.kind != dd::CondOp::kTermVar) continue;
      EXPECT_TRUE(registered.count(op.var)) << Narrow(item) << " reads " << Narrow(op.var);
      if (op.kind == dd::CondOp::kTermVar) {
        EXPECT_TRUE(registered.count(op.var2)) << Narrow(item) << " reads " << Narrow(op.var2);
      }
    }
  };
  // Checked for each item: its rule, handling condition, each entry's condition and, with a unit
  // selector, its gate, selector variable and each choice's unit variable and table.
  dd::VariableTable().ForEach([&](const dd::VarDef& d) {
    check(d.rule, d.name);
    check(d.handlingCond, d.name);
    for (const dd::EnumEntry& e : d.entries) check(e.when, d.name);
    if (const dd::UnitSelector* s = d.unitSelector) {
      check(s->gate, d.name);
      // An empty selector name is allowed and not looked up.
      if (!s->selector.empty()) {
        EXPECT_TRUE(registered.count(s->selector)) << Narrow(d.name);
      }
      for (const dd::UnitChoice& c : s->choices) {
        EXPECT_TRUE(registered.count(c.unitVar)) << Narrow(d.name);
        EXPECT_FALSE(c.table.empty()) << Narrow(d.name);
      }
    }
  });
}

// EnumValueBound of an enumeration with conditional entries: folded from the last entry back,
// starting at 0; a plain entry gives max(code, running), a conditional group (the entries under
// one test) gives its highest code + running.
int32_t FoldBound(std::span<const dd::EnumEntry> entries) {
  int32_t running = 0;
  // Walks backwards with i-- > 0 so the unsigned index stops after entry 0. For HMIASSIGNLINE, 11,
  // 10 and 9 each add to the running value (11, 21, 30), then the plain 8 gives max(8, 30) = 30.
  for (size_t i = entries.size(); i-- > 0;) {
    if (!entries[i].when) {
      running = std::max(entries[i].code, running);
      continue;
    }
    int32_t highest = entries[i].code;
    while (entries[i].sameTest && i > 0) highest = std::max(highest, entries[--i].code);
    running = highest + running;
  }
  return running;
}

// The three groups that make up the device parameters.
std::vector<std::span<const dd::VarDef>> DeviceGroups() {
  return {dd::DeviceParameterVariables(), dd::OutputVariables(), dd::SystemParameterVariables()};
}

TEST(DeviceParameters, EnumerationBoundsFoldFromTheEntries) {
  int enumerations = 0;
  for (auto group : DeviceGroups())
    for (const dd::VarDef& d : group) {
      if (d.type != dd::TypeCode::Enumerated) continue;
      ++enumerations;
      EXPECT_EQ(FoldBound(d.entries), d.bound) << Narrow(d.name);
      // A sameTest entry is never first, and it must hold the same condition pointer as the entry
      // before it.
      for (size_t i = 0; i < d.entries.size(); ++i)
        if (d.entries[i].sameTest) {
          ASSERT_GT(i, 0u);
          EXPECT_EQ(d.entries[i].when, d.entries[i - 1].when) << Narrow(d.name);
        }
    }
  // 73 enumerations across the three groups.
  EXPECT_EQ(enumerations, 73);
  // The two worked figures: three single conditional entries after a plain 8; and a bound far
  // above the highest code.
  const dd::VarDef* line = dd::VariableTable().Find(L"HMIASSIGNLINE");
  const dd::VarDef* sys = dd::VariableTable().Find(L"SUPERVISIONASSIGNSYSERROR");
  ASSERT_TRUE(line && sys);
  EXPECT_EQ(FoldBound(line->entries), 30);
  // The fold can lie far above the codes: 148 for a last code of 27.
  EXPECT_EQ(FoldBound(sys->entries), 148);
  EXPECT_EQ(sys->entries.back().code, 27);
}

struct EnumFigures {
  const wchar_t* item;
  int32_t bound;
  size_t entries;       // while every condition holds
  size_t plainEntries;  // while none holds
};

// entries counts the codes under kAllEntries, plainEntries those under kPlainEntries;
// HMIASSIGNLINE's 9 and 6 are the three conditional codes 9 to 11 on top of six plain ones.
const EnumFigures kEnumFigures[] = {
    {L"ALARMSELECTCODEDUMMY", 253, 7, 7},
    {L"dummy_unit", 251, 1, 1},
    {L"COMMHARTWRITEPROTECT", 1, 2, 2},
    {L"CURROUTPASSIGN", 2, 3, 3},
    {L"CURROUTPSPAN", 0, 1, 1},
    {L"CURROUTPMEASURINGMODE", 1, 2, 1},
    {L"CURROUTPFAILSAFEMODE", 2, 3, 3},
    {L"CURROUTPSIMMODE", 1, 2, 2},
    {L"CURROUTPADJSEL", 2, 3, 3},
    {L"HMILANGUAGE", 1, 2, 2},
    {L"HMISTATELOCKING", 3, 4, 4},
    {L"HMITST", 1, 2, 2},
    {L"HMIASSIGNLINE", 30, 9, 6},
    {L"HMIFORMAT", 4, 5, 5},
    {L"HMIASSIGNLINEADD", 74, 16, 11},
    {L"HMIFORMATADD", 4, 5, 5},
    {L"HMIDISPLAYMODEADD", 1, 2, 2},
    {L"HMIASSIGNLINEINFO", 74, 16, 11},
    {L"HMIFORMATINFO", 4, 5, 5},
    {L"HMIDISPLAYMODEINFO", 1, 2, 2},
    {L"PROCPARAASSIGNLOWFLOW", 2, 3, 3},
    {L"PROCPARAEPD", 1, 2, 1},
    {L"PROCPARAEPDADJ", 2, 3, 3},
    {L"PULSEFREQOUTPOPERATIONMODE", 2, 3, 3},
    {L"FREQOUTPASSIGN", 2, 3, 3},
    {L"FREQOUTPMEASURINGMODE", 1, 2, 1},
    {L"FREQOUTPSIGNAL", 1, 2, 2},
    {L"FREQOUTPFAILSAFEMODE", 3, 4, 4},
    {L"PULSEOUTPASSIGN", 2, 3, 3},
    {L"PULSEOUTPMEASURINGMODE", 1, 2, 2},
    {L"PULSEOUTPSIGNAL", 1, 2, 2},
    {L"PULSEOUTPFAILSAFEMODE", 2, 3, 3},
    {L"STATEOUTPASSIGN", 24, 11, 8},
    {L"STATEOUTPTOTMEASURINGMODE", 1, 2, 1},
    {L"FREQOUTPSIMMODE", 1, 2, 2},
    {L"PULSEOUTPSIMMODE", 1, 2, 2},
    {L"STATEOUTPNOMINALSTATE", 1, 2, 2},
    {L"STATEOUTPSIMSWITCHPOINT", 1, 2, 2},
    {L"STATEOUTPSIMVAL", 1, 2, 2},
    {L"SENSPARANOMINALDIAMETERMM", 47, 22, 16},
    {L"SENSPARANOMINALDIAMETERINCH", 47, 22, 16},
    {L"SENSPARAEPD", 1, 2, 2},
    {L"SUPERVISIONASSIGNSYSERROR", 148, 28, 8},
    {L"SUPERVISIONCATEGORYSYSERROR", 1, 2, 2},
    {L"SUPERVISIONASSIGNPROCERROR", 3, 4, 4},
    {L"SUPERVISIONCATEGORYPROCERROR", 1, 2, 2},
    {L"SUPERVISIONRECEIPTFAILURE", 1, 2, 2},
    {L"SUPERVISIONSIMFAILSAFEMODE", 1, 2, 2},
    {L"SUPERVISIONSIMMEASVAR", 2, 3, 3},
    {L"SUPERVISIONRST", 5, 3, 1},
    {L"SUPERVISIONRSTFCTBLOCKFAILURE", 29, 16, 15},
    {L"SYSPARAINSTALLEDDIRECTION", 1, 2, 2},
    {L"SYSPARAINTEGRATIONTIME", 1, 2, 2},
    {L"SYSPARAPOSITIVEZERORETURN", 1, 2, 2},
    {L"SYSUNITMASSFLOW", 23, 24, 24},
    {L"SYSUNITMASS", 5, 6, 6},
    {L"SYSUNITVOLFLOW", 83, 84, 84},
    {L"SYSUNITVOL", 20, 21, 21},
    {L"SYSUNITDENSITY", 19, 20, 20},
    {L"SYSUNITNOMINALDIAMETER", 1, 2, 2},
    {L"TOTASSIGN1", 2, 3, 3},
    {L"TOTASSIGN2", 2, 3, 3},
    {L"TOTUNITVOL1", 20, 21, 21},
    {L"TOTUNITVOL2", 20, 21, 21},
    {L"TOTUNITMASS1", 5, 6, 6},
    {L"TOTUNITMASS2", 5, 6, 6},
    {L"TOTMODE1", 2, 3, 3},
    {L"TOTMODE2", 2, 3, 3},
    {L"TOTRST1", 1, 2, 2},
    {L"TOTRST2", 1, 2, 2},
    {L"TOTALLRST", 1, 2, 2},
    {L"TOTALLFAILSAFEMODE", 3, 4, 3},
    {L"VERSIONINFOINPOUTPTYPE", 11, 12, 12},
};

// Every condition of an enumeration entry holds.
const Values kAllEntries = {
    {L"SYSPARAOPTIONS", I(128)},
    {L"HMISTATELOCKING", I(3)},
    {L"TOTASSIGN1", I(1)},
    {L"TOTASSIGN2", I(2)},
    {L"SENSPARAEPD", I(1)},
    {L"is_Symmetry", I(1)},
    {L"PROCPARAEPDEMPTYADJUST", D(0.5)},
    {L"PROCPARAEPDFULLADJUST", D(2)},
    {L"CURROUTPASSIGNEDVAL04MA", D(1)},
    {L"CURROUTPASSIGNEDVAL20MA", D(20)},
    {L"FREQOUTPSTARTVAL", D(0)},
    {L"FREQOUTPENDVAL", D(100)},
};
// None holds.
const Values kPlainEntries = {
    {L"SYSPARAOPTIONS", I(0)},
    {L"HMISTATELOCKING", I(1)},
    {L"TOTASSIGN1", I(0)},
    {L"TOTASSIGN2", I(0)},
    {L"SENSPARAEPD", I(0)},
    {L"is_Symmetry", I(0)},
    {L"PROCPARAEPDEMPTYADJUST", D(2)},
    {L"PROCPARAEPDFULLADJUST", D(2)},
    {L"CURROUTPASSIGNEDVAL04MA", D(-1)},
    {L"CURROUTPASSIGNEDVAL20MA", D(1)},
    {L"FREQOUTPSTARTVAL", D(-5)},
    {L"FREQOUTPENDVAL", D(5)},
};

// Codes in the order the type lists them.
std::vector<int32_t> Codes(const hostrt::Variable* v) {
  std::vector<int32_t> codes;
  for (const auto& e : v->typeObject()->enumEntries) codes.push_back(e.key);
  return codes;
}

TEST(DeviceParameters, EveryEnumerationHasItsBoundAndEntries) {
  std::set<std::wstring_view> listed;
  DeviceHost dh;
  for (const EnumFigures& f : kEnumFigures) {
    SCOPED_TRACE(Narrow(f.item));
    listed.insert(f.item);
    // The same host serves both states; Compute after each Use gives the type for that state.
    for (const Values* state : {&kAllEntries, &kPlainEntries}) {
      dh.Use(*state);
      hostrt::Variable* v = dh.Compute(f.item);
      ASSERT_NE(v, nullptr);
      const hostrt::VariableType* t = v->typeObject();
      ASSERT_NE(t, nullptr);
      // Every enumeration has type code 4 and size 1, as SYSUNITVOL shows in
      // TypesFormatsAndRanges.
      EXPECT_EQ(t->typeCode, 4);
      EXPECT_EQ(t->size, 1);
      EXPECT_EQ(t->enumValueBound, f.bound);
      EXPECT_EQ(t->enumEntries.size(), state == &kAllEntries ? f.entries : f.plainEntries);
      std::set<int32_t> seen;
      for (const auto& e : t->enumEntries) {
        EXPECT_TRUE(seen.insert(e.key).second) << "code " << e.key << " twice";
        const auto* ev = hostrt::Concrete<hostrt::EnumValue>(e.item);
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(ev->code, e.key);
        EXPECT_EQ(ev->help, L"");
        ASSERT_TRUE(ev->description.has_value());
        // rfind at position 0 tests that the description starts with "|en|".
        EXPECT_EQ(ev->description->rfind(L"|en|", 0), 0u);
      }
    }
  }
  // Every enumeration in the groups must appear in kEnumFigures, so none goes unchecked.
  for (auto group : DeviceGroups())
    for (const dd::VarDef& d : group)
      if (d.type == dd::TypeCode::Enumerated) {
        EXPECT_TRUE(listed.count(d.name)) << Narrow(d.name);
      }
}

struct EntriesCase {
  const wchar_t* item;
  Values state;
  std::vector<int32_t> codes;
};

// Both ends are inclusive: Range(10, 21, {1, 4, 6, 8}) gives 12 + 4 = 16 codes, the plain count of
// the nominal diameters.
std::vector<int32_t> Range(int32_t from, int32_t to, std::vector<int32_t> more = {}) {
  std::vector<int32_t> r;
  for (int32_t i = from; i <= to; ++i) r.push_back(i);
  r.insert(r.end(), more.begin(), more.end());
  return r;
}

TEST(DeviceParameters, ConditionalEntriesFollowTheStateAtEachCall) {
  const std::vector<EntriesCase> cases = {
      {L"HMIASSIGNLINE", {}, {0, 1, 2, 3, 4, 8}},
      {L"HMIASSIGNLINE", {{L"SYSPARAOPTIONS", I(64)}}, {0, 1, 2, 3, 4, 8}},
      {L"HMIASSIGNLINE", {{L"SYSPARAOPTIONS", D(128)}}, {0, 1, 2, 3, 4, 8, 9, 10, 11}},
      {L"HMIASSIGNLINEADD",
       {{L"SYSPARAOPTIONS", I(128)}, {L"TOTASSIGN2", I(1)}},
       Range(0, 11, {13, 14, 19})},
      {L"HMIASSIGNLINEADD", {{L"TOTASSIGN1", I(2)}}, Range(0, 8, {12, 14, 19})},
      {L"HMIASSIGNLINEINFO", {}, {0, 3, 4, 5, 6, 7, 8, 14, 15, 17, 19}},
      // Symmetry only while both range ends have the same sign; 0 counts as either.
      {L"CURROUTPMEASURINGMODE",
       {{L"CURROUTPASSIGNEDVAL04MA", D(-1)}, {L"CURROUTPASSIGNEDVAL20MA", D(-2)}},
       {0, 1}},
      {L"CURROUTPMEASURINGMODE",
       {{L"CURROUTPASSIGNEDVAL04MA", D(0)}, {L"CURROUTPASSIGNEDVAL20MA", D(-5)}},
       {0, 1}},
      {L"CURROUTPMEASURINGMODE",
       {{L"CURROUTPASSIGNEDVAL04MA", D(0)}, {L"CURROUTPASSIGNEDVAL20MA", D(5)}},
       {0, 1}},
      {L"CURROUTPMEASURINGMODE",
       {{L"CURROUTPASSIGNEDVAL04MA", D(-1)}, {L"CURROUTPASSIGNEDVAL20MA", D(2)}},
       {0}},
      {L"CURROUTPMEASURINGMODE",
       {{L"CURROUTPASSIGNEDVAL04MA", D(3)}, {L"CURROUTPASSIGNEDVAL20MA", D(-0.5)}},
       {0}},
      {L"FREQOUTPMEASURINGMODE", {{L"FREQOUTPSTARTVAL", D(2)}, {L"FREQOUTPENDVAL", D(3)}}, {0, 1}},
      {L"FREQOUTPMEASURINGMODE", {{L"FREQOUTPSTARTVAL", D(-1)}, {L"FREQOUTPENDVAL", D(1)}}, {0}},
      // Empty pipe detection on only while the empty-pipe value lies below the full-pipe value.
      {L"PROCPARAEPD",
       {{L"PROCPARAEPDEMPTYADJUST", D(0.2)}, {L"PROCPARAEPDFULLADJUST", D(0.3)}},
       {0, 1}},
      {L"PROCPARAEPD",
       {{L"PROCPARAEPDEMPTYADJUST", D(0.3)}, {L"PROCPARAEPDFULLADJUST", D(0.3)}},
       {0}},
      {L"PROCPARAEPD", {{L"PROCPARAEPDEMPTYADJUST", D(3)}, {L"PROCPARAEPDFULLADJUST", D(2)}}, {0}},
      {L"STATEOUTPASSIGN", {}, {0, 1, 2, 3, 4, 6, 7, 8}},
      {L"STATEOUTPASSIGN",
       {{L"SENSPARAEPD", I(1)}, {L"TOTASSIGN1", I(1)}, {L"TOTASSIGN2", I(2)}},
       Range(0, 10)},
      {L"STATEOUTPASSIGN",
       {{L"SENSPARAEPD", I(2)}, {L"TOTASSIGN2", I(2)}},
       {0, 1, 2, 3, 4, 6, 7, 8, 10}},
      {L"STATEOUTPTOTMEASURINGMODE", {{L"is_Symmetry", I(1)}}, {0, 1}},
      {L"STATEOUTPTOTMEASURINGMODE", {{L"is_Symmetry", I(0)}}, {0}},
      // The smallest diameters for the administrator only.
      {L"SENSPARANOMINALDIAMETERMM", {{L"HMISTATELOCKING", I(3)}}, Range(0, 21)},
      {L"SENSPARANOMINALDIAMETERMM", {{L"HMISTATELOCKING", I(2)}}, Range(10, 21, {1, 4, 6, 8})},
      {L"SENSPARANOMINALDIAMETERINCH", {{L"HMISTATELOCKING", I(0)}}, Range(10, 21, {1, 4, 6, 8})},
      // System errors 1 to 15 for service and administrator; the output errors with the option.
      {L"SUPERVISIONASSIGNSYSERROR",
       {{L"HMISTATELOCKING", I(2)}},
       Range(0, 17, {20, 21, 25, 26, 27})},
      {L"SUPERVISIONASSIGNSYSERROR",
       {{L"HMISTATELOCKING", I(1)}, {L"SYSPARAOPTIONS", I(128)}},
       Range(16, 27, {0})},
      {L"SUPERVISIONASSIGNSYSERROR", {}, {0, 16, 17, 20, 21, 25, 26, 27}},
      {L"SUPERVISIONRST", {{L"HMISTATELOCKING", I(3)}}, {0, 2, 3}},
      {L"SUPERVISIONRST", {{L"HMISTATELOCKING", I(1)}}, {0}},
      {L"SUPERVISIONRSTFCTBLOCKFAILURE",
       {{L"SYSPARAOPTIONS", I(128)}},
       {0, 1, 2, 3, 5, 6, 7, 8, 12, 13, 14, 15, 18, 19, 20, 21}},
      {L"TOTALLFAILSAFEMODE", {{L"HMISTATELOCKING", I(3)}}, {0, 1, 2, 3}},
      {L"TOTALLFAILSAFEMODE", {{L"HMISTATELOCKING", I(2)}}, {0, 1, 2}},
  };
  DeviceHost dh;
  for (const EntriesCase& c : cases) {
    SCOPED_TRACE(Narrow(c.item));
    dh.Use(c.state);
    hostrt::Variable* v = dh.Compute(c.item);
    ASSERT_NE(v, nullptr);
    std::vector<int32_t> got = Codes(v);
    std::vector<int32_t> want = c.codes;
    // Both lists are sorted, so only the set of codes counts here; order is checked in the next
    // test.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// Entries are added in the order of the definition, conditional ones in their place.
TEST(DeviceParameters, EntriesKeepTheirDefinitionOrder) {
  DeviceHost dh;
  dh.Use({{L"HMISTATELOCKING", I(3)}});
  hostrt::Variable* v = dh.Compute(L"SENSPARANOMINALDIAMETERINCH");
  ASSERT_NE(v, nullptr);
  // With state 3 all 22 diameters come in definition order 0 to 21, the conditional ones in their
  // place before the plain 10 to 21.
  EXPECT_EQ(Codes(v), Range(0, 21));
  const auto* first = hostrt::Concrete<hostrt::EnumValue>(v->typeObject()->enumEntries[0].item);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->description, L"|en|1/24");
  dh.Use({{L"TOTASSIGN1", I(1)}, {L"TOTASSIGN2", I(2)}});
  v = dh.Compute(L"HMIASSIGNLINEINFO");
  ASSERT_NE(v, nullptr);
  // Codes 12 and 13 appear between 8 and 14, where the definition puts them.
  EXPECT_EQ(Codes(v), (std::vector<int32_t>{0, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 17, 19}));
}

struct HandlingCase {
  const wchar_t* item;
  // An empty list means writable in no state.
  std::vector<int16_t> writableIn;  // access states (HMISTATELOCKING 0..3) that allow writing
};

TEST(DeviceParameters, HandlingFollowsTheAccessState) {
  const std::vector<HandlingCase> cases = {
      {L"MEASVARVOLFLOW", {3}},
      {L"CURROUTPNOMINALCURR", {3}},
      {L"COMMHARTWRITEPROTECT", {3}},
      {L"FREQOUTPNOMINALVAL", {3}},
      {L"STATEOUTPNOMINALSTATE", {3}},
      {L"SENSPARACALFACTORPOSITIVE", {2, 3}},
      {L"SENSPARAEPD", {2, 3}},
      {L"TOTSUM1", {2, 3}},
      {L"TOTOVERFLOW2", {2, 3}},
      {L"TOTSUMTOT1", {3}},
      {L"VERSIONINFODEVICEPRODID", {2, 3}},
      {L"VERSIONINFOSENSTYPE", {3}},
      {L"VERSIONINFOINPOUTPTYPE", {3}},
      {L"CURROUTPASSIGN", {0, 1, 2, 3}},
      {L"VERSIONINFOAMPHWID", {0, 1, 2, 3}},
      {L"HMISTATELOCKING", {}},
      {L"LOWERRANGEVALDUMMY", {}},
  };
  DeviceHost dh;
  for (const HandlingCase& c : cases)
    for (int16_t state = 0; state <= 3; ++state) {
      SCOPED_TRACE(Narrow(c.item) + " in state " + std::to_string(state));
      dh.Use({{L"HMISTATELOCKING", I(state)}});
      hostrt::Variable* v = dh.Compute(c.item);
      ASSERT_NE(v, nullptr);
      const bool writable =
          std::find(c.writableIn.begin(), c.writableIn.end(), state) != c.writableIn.end();
      // Handling has two keys: key 0 follows the access state, key 1 is true in every case.
      EXPECT_EQ(v->handling, (std::map<int32_t, bool>{{0, writable}, {1, true}}));
    }
  // Items that leave handling to the host.
  for (const wchar_t* item : {L"is_Symmetry", L"varIdx1", L"dummy_unit", L"varSubIdx"}) {
    SCOPED_TRACE(Narrow(item));
    hostrt::Variable* v = dh.Compute(item);
    ASSERT_NE(v, nullptr);
    // These helper items get no Handling attribute at all.
    EXPECT_FALSE(v->written.Has("Handling"));
  }
}

TEST(DeviceParameters, TimeConstantAndItsDummyDifferOnlyInTheirClass) {
  DeviceHost dh;
  dh.Use({{L"CURROUTPASSIGN", I(1)}});
  hostrt::Variable* a = dh.Compute(L"CURROUTPTIMECONST");
  hostrt::Variable* b = dh.Compute(L"CURROUTPTIMECONST_DUMMY");
  ASSERT_TRUE(a && b);
  // Same attribute names written, same validity, label, handling and unit; only the class flags
  // differ below, 2 against 12.
  EXPECT_EQ(a->written.names(), b->written.names());
  EXPECT_TRUE(a->validity);
  EXPECT_EQ(a->validity, b->validity);
  EXPECT_EQ(a->label, b->label);
  EXPECT_EQ(a->handling, b->handling);
  EXPECT_EQ(a->unit, b->unit);
  const hostrt::VariableType* ta = a->typeObject();
  const hostrt::VariableType* tb = b->typeObject();
  ASSERT_TRUE(ta && tb);
  EXPECT_EQ(ta->typeCode, tb->typeCode);
  EXPECT_EQ(ta->displayFormat, tb->displayFormat);
  EXPECT_EQ(ta->editFormat, tb->editFormat);
  EXPECT_EQ(ta->minValue, tb->minValue);
  EXPECT_EQ(ta->maxValue, tb->maxValue);
  EXPECT_EQ(a->cls->TrueFlags(), std::vector<int32_t>{2});
  EXPECT_EQ(b->cls->TrueFlags(), std::vector<int32_t>{12});
  // Not assigned: not valid, every other attribute as before.
  dh.Use({{L"CURROUTPASSIGN", I(0)}});
  a = dh.Compute(L"CURROUTPTIMECONST");
  // Validity follows CURROUTPASSIGN while the set of written attributes stays the same.
  EXPECT_FALSE(a->validity);
  EXPECT_EQ(a->written.names(), b->written.names());
}

struct AttributeCase {
  const wchar_t* item;
  std::vector<int32_t> classFlags;
  int32_t typeCode;
  std::optional<int16_t> size;
  std::optional<std::wstring> displayFormat, editFormat;
  std::optional<Variant> min, max;
  // An unset label is not checked; nullopt size or formats expect the type to have none.
  std::optional<std::wstring> label = std::nullopt;
};

TEST(DeviceParameters, TypesFormatsAndRanges) {
  // The variant kind counts in the comparison: PROCPARAEPDEMPTYADJUST has a double minimum 0.0001
  // but an integer maximum 10000.
  const auto Int = [](int16_t v) { return std::optional<Variant>(Variant::FromInteger(v)); };
  const auto Dbl = [](double v) { return std::optional<Variant>(Variant::FromDouble(v)); };
  const std::optional<Variant> none;
  const std::vector<AttributeCase> cases = {
      {L"COMMHARTBUSADDRESS", {2}, 0, std::nullopt, L"2.0f", L"2.0f", Int(0), Int(15)},
      {L"PROCPARAEPDEMPTYADJUST", {2}, 0, std::nullopt, L"7.6f", L"7.6f", Dbl(0.0001), Int(10000)},
      {L"MEASVARVOLFLOW", {2, 9}, 0, std::nullopt, L"7.6f", L"7.6f", Dbl(-1e21), Dbl(1e21)},
      {L"PULSEOUTPVAL", {2}, 0, std::nullopt, L"7.6f", L"7.6f", Int(0), Dbl(1e21)},
      {L"PULSEOUTPWIDTH", {2}, 0, std::nullopt, L"7.6f", L"7.6f", Dbl(0.01), Int(10)},
      {L"SENSPARACALFACTORNEGATIVE", {2}, 0, std::nullopt, L"7.6f", L"7.6f", Dbl(0.5), Int(2)},
      {L"SENSPARAZEROPOINT", {2}, 0, std::nullopt, L"7.6f", L"7.6f", Int(-1000), Int(1000)},
      {L"AMPPARATOLCORRFACTOR", {2}, 0, std::nullopt, L"7.6f", L"7.6f", Dbl(0.1), Int(5)},
      {L"AMPPARAACTCOILCURRENT", {2, 9}, 0, std::nullopt, L"7.6f", L"7.6f", Int(11000), Int(12000)},
      {L"FREQOUTPFAILSAFEVAL", {2}, 0, std::nullopt, L"7.6f", L"7.6f", Int(0), Int(12500)},
      {L"HMIACCESSCODE", {2}, 0, std::nullopt, L"4.0f", L"4.0f", Int(0), Int(9999)},
      {L"HMIPRIVATECODE", {2}, 0, std::nullopt, L"4.0f", L"4.0f", Int(0), Int(9999)},
      {L"VERSIONINFODEVICEFAMILY",
       {2},
       0,
       std::nullopt,
       L"7.0f",
       L"7.0f",
       Int(0),
       Int(1000),
       L"|en|DEVICE FAMILY"},
      {L"TOTSUMTOT2", {2, 9}, 0, std::nullopt, L"7.6f", L"7.6f", Dbl(-1e21), Dbl(1e21)},
      {L"LOWERRANGEVALDUMMY", {8}, 0, std::nullopt, L"%G", L"%G", none, none},
      {L"OFFVALUE", {12}, 0, std::nullopt, L"%G", L"%G", none, none},
      {L"is_Symmetry", {12}, 3, 1, L"%G", L"%G", none, none},
      {L"varSubIdx", {12}, 2, 1, L"%G", L"%G", none, none},
      {L"varIdx30", {12}, 6, 2, std::nullopt, std::nullopt, none, none},
      {L"COMMHARTTAGNAME",
       {2},
       7,
       8,
       std::nullopt,
       std::nullopt,
       none,
       none,
       L"|en|TAG NAME|de|MESSSTELLENBEZNG"},
      {L"COMMHARTDEVICEID",
       {2},
       7,
       16,
       std::nullopt,
       std::nullopt,
       none,
       none,
       L"|en|DEVICE ID|de|GERÄTE ID"},
      {L"SYSUNITVOL",
       {2},
       4,
       1,
       std::nullopt,
       std::nullopt,
       none,
       none,
       L"|de|EINHEIT VOLUMEN|en|UNIT VOLUME"},
      {L"dummy_unit", {12}, 4, 1, std::nullopt, std::nullopt, none, none},
  };
  DeviceHost dh;
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(Narrow(c.item));
    hostrt::Variable* v = dh.Compute(c.item);
    ASSERT_NE(v, nullptr);
    const hostrt::VariableType* t = v->typeObject();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(v->cls->TrueFlags(), c.classFlags);
    EXPECT_EQ(t->typeCode, c.typeCode);
    EXPECT_EQ(t->size, c.size);
    EXPECT_EQ(t->displayFormat, c.displayFormat);
    EXPECT_EQ(t->editFormat, c.editFormat);
    // First whether a limit exists at all, then its first value when both sides have one.
    EXPECT_EQ(t->minValue.empty(), !c.min.has_value());
    EXPECT_EQ(t->maxValue.empty(), !c.max.has_value());
    if (c.min && !t->minValue.empty()) {
      EXPECT_EQ(t->minValue.at(0), *c.min);
    }
    if (c.max && !t->maxValue.empty()) {
      EXPECT_EQ(t->maxValue.at(0), *c.max);
    }
    if (c.label) {
      EXPECT_EQ(v->label, c.label);
    }
  }
}

// The methods of each action list, and the two integers 1 and 0 with every list.
std::map<std::string, std::vector<std::wstring>> Actions(const hostrt::Variable* v) {
  std::map<std::string, std::vector<std::wstring>> r;
  for (int a = 0; a < hostrt::Variable::kActionCount; ++a) {
    // Absent actions add no key; a present action whose list is not an ItemRefList gets an empty
    // method list.
    if (!v->actions[a]) continue;
    EXPECT_EQ(v->actions[a]->a, 1);
    EXPECT_EQ(v->actions[a]->b, 0);
    auto* list = hostrt::Concrete<hostrt::ItemRefList>(v->actions[a]->list);
    auto& methods = r[hostrt::Variable::ActionName(a)];
    if (!list) continue;
    for (const auto& ref : list->items) {
      auto* item = hostrt::Concrete<hostrt::ItemRef>(ref);
      EXPECT_EQ(item->kind, host::kMethodKind);
      // A missing method name shows as "?" so it cannot match an expected name.
      methods.push_back(item->name.value_or(L"?"));
    }
  }
  return r;
}

TEST(DeviceParameters, ActionLists) {
  using A = std::map<std::string, std::vector<std::wstring>>;
  const std::vector<std::pair<const wchar_t*, A>> cases = {
      {L"HMIACCESSCODE",
       {{"PostEdit", {L"give_update_notice"}}, {"PostWrite", {L"SetFloatValToZero"}}}},
      {L"HMIPRIVATECODE",
       {{"PostRead", {L"SetFloatValToZero"}},
        {"PostEdit", {L"give_update_notice"}},
        {"PostWrite", {L"SetFloatValToZero"}}}},
      {L"STATEOUTPTOTMEASURINGMODE", {{"PreEdit", {L"IsSymmetry"}}}},
      {L"CURROUTPASSIGNEDVAL20MA", {{"PostEdit", {L"give_update_notice"}}}},
      {L"SYSPARAOPTIONS", {{"PostEdit", {L"give_update_notice"}}}},
      {L"CURROUTPTIMECONST", {}},
  };
  DeviceHost dh;
  for (const auto& [item, want] : cases) {
    SCOPED_TRACE(Narrow(item));
    hostrt::Variable* v = dh.Compute(item);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Actions(v), want);
  }
}

}  // namespace
