// The variable engine: the order of host operations, handling, units, conditional entries,
// type descriptors, ranges, action lists and validity.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model/variables/variables.h"
#include "test_variables_fixture.h"

namespace {

using gdx::ComPtr;
using gdx::Variant;
using vartest::Names;
using vartest::Session;
namespace d = dd;

// Keeps, in their order, the trace entries that contain part anywhere in them, and returns an
// empty list when none do. The tests below use it to pick the put_Handling, put_Unit, Actions and
// put_Validity calls out of a full operation trace.
std::vector<std::string> Matching(const std::vector<std::string>& trace, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& t : trace)
    if (t.find(part) != std::string::npos) out.push_back(t);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The current output's time constant, host operation by host operation.

constexpr d::Cond kAssigned = d::Ne(L"CURROUTPASSIGN", 0);
// A hand-written definition of the time constant. Its validity is ruled by CURROUTPASSIGN != 0, it
// carries class flag 2 and RW handling, and it is a Float ranging over 0..100 with Integer limits.
// The worked example checks that it and the variable table's own entry drive exactly the same host
// operations.
constexpr d::VarDef kTimeConstant{
    .name = L"CURROUTPTIMECONST",
    .validity = d::ValidityRule::Rule,
    .rule = &kAssigned,
    .classFlags = d::Flags({2}),
    .label = L"|en|TIME CONSTANT|de|ZEITKONSTANTE",
    .handling = d::Handling::RW,
    .unit = L"|en|s",
    .type = d::TypeCode::Float,
    .displayFormat = L"7.6f",
    .editFormat = L"7.6f",
    .min = d::IntLimit(0),
    .max = d::IntLimit(100),
};

// Builds the expected trace in order. Validity is first written true, then CURROUTPASSIGN is
// resolved and read, and validity is written again with the rule's verdict. The class flags are
// cleared and flag 2 is set. Both handling slots are cleared before read and then write are set. A
// new type descriptor is given the defaults (TypeCode 0, Integer:1 scaling, "%G" formats, option
// 0) before the item's own formats and limits overwrite them.
std::vector<std::string> TimeConstantOperations(bool valid) {
  const std::string v = "Variable(CURROUTPTIMECONST).";
  std::vector<std::string> ops = {
      v + "put_Validity(true)",
      "ItemRef.Create()",
      "ItemRef.Init(\"CURROUTPASSIGN\", 0)",
      "Kernel.GetVariable(ItemRef(CURROUTPASSIGN))",
      "Variable(CURROUTPASSIGN).get_Value()",
      v + "put_Validity(" + (valid ? "true" : "false") + ")",
      v + "get_Class()",
  };
  // The bound is inclusive, so thirteen flags, 0 through 12, are cleared before the one the item
  // carries is set.
  for (int i = 0; i <= 12; ++i) ops.push_back("Flags.put_Flag(" + std::to_string(i) + ", false)");
  ops.insert(ops.end(), {
                            "Flags.put_Flag(2, true)",
                            v + "put_Label(\"|en|TIME CONSTANT|de|ZEITKONSTANTE\")",
                            v + "put_Handling(0, false)",
                            v + "put_Handling(1, false)",
                            v + "put_Handling(1, true)",
                            v + "put_Handling(0, true)",
                            v + "put_Unit(\"|en|s\")",
                            "VariableType.Create()",
                            v + "putref_Type(VariableType)",
                            "VariableType.put_TypeCode(0)",
                            "VariableType.put_ScalingFactor(Integer:1)",
                            "VariableType.put_DisplayFormat(\"%G\")",
                            "VariableType.put_EditFormat(\"%G\")",
                            "VariableType.put_NumericOption(0)",
                            "VariableType.put_DisplayFormat(\"7.6f\")",
                            "VariableType.put_EditFormat(\"7.6f\")",
                            "VariableType.put_MinValue(0, Integer:0)",
                            "VariableType.put_MaxValue(0, Integer:100)",
                        });
  return ops;
}

// The parameter is the value given to CURROUTPASSIGN before the computation.
class WorkedExample : public Session, public testing::WithParamInterface<int> {};

// Only the argument of the second put_Validity depends on the parameter. For example, 0 fails
// Ne(CURROUTPASSIGN, 0) and writes false, while 1 and 2 write true; every other operation and its
// order stay fixed.
TEST_P(WorkedExample, WritesTheAttributesInOrderWhateverTheValidity) {
  const int assign = GetParam();
  SetLong(L"CURROUTPASSIGN", assign);
  host().SetComputeOnLookup(false);  // the looked-up item's own computation is not traced
  hostrt::Variable* obj = Var(L"CURROUTPTIMECONST");
  ASSERT_NE(obj, nullptr);
  const auto expected = TimeConstantOperations(assign != 0);

  // The entry written in this test, and the item's own entry in the variable table.
  const d::VarDef* own = d::VariableTable().Find(L"CURROUTPTIMECONST");
  ASSERT_NE(own, nullptr);
  // Both definitions run against the same object. Each run must reproduce the whole trace, so a
  // drift in either the test entry or the table entry shows up as a mismatch labelled by which one
  // ran.
  for (const d::VarDef* def : {&kTimeConstant, own}) {
    auto trace = Trace([&] {
      Run(L"CURROUTPTIMECONST",
          [&] { d::ComputeVariable(*def, host().kernel(), host().componentModel(), obj); });
    });
    EXPECT_EQ(trace, expected) << (def == own ? "table entry" : "test entry");
  }
  // The final checks hold after the second run, so they also show that recomputing leaves the
  // verdict and the Integer limits in place.
  EXPECT_EQ(obj->validity, assign != 0);
  EXPECT_EQ(obj->typeObject()->minValue.at(0), Variant::FromInteger(0));
  EXPECT_EQ(obj->typeObject()->maxValue.at(0), Variant::FromInteger(100));
}

// One invalid assignment (0) and two valid ones (1, 2), so the rule's verdict is covered in both
// directions.
INSTANTIATE_TEST_SUITE_P(Assignment, WorkedExample, testing::Values(0, 1, 2));

// ---------------------------------------------------------------------------------------------
// Handling: cleared (write, then read), then read before write.

constexpr d::Cond kAdministrator = d::Eq(L"HMISTATELOCKING", 3);

// One handling case. locking is stored in HMISTATELOCKING, which kAdministrator compares with 3 to
// decide the conditional part of RWhen.
struct HandlingCase {
  const char* what;
  d::Handling handling;
  int32_t locking;
  std::vector<std::string> writes;  // put_Handling arguments in order
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's label instead
// of its raw bytes when a parameterized test fails.
void PrintTo(const HandlingCase& c, std::ostream* os) {
  *os << c.what;
}

class HandlingFlags : public Session, public testing::WithParamInterface<HandlingCase> {};

// Only the put_Handling calls are compared. A handling of None writes none at all, not even the
// clearing pair. Every other handling clears slot 0 and then slot 1, sets slot 1 to true when the
// item is readable, and sets slot 0 to true when it is writable.
TEST_P(HandlingFlags, FollowTheItemsHandling) {
  const HandlingCase& c = GetParam();
  SetLong(L"HMISTATELOCKING", c.locking);
  const d::VarDef def{.name = L"x",
                      .handling = c.handling,
                      .handlingCond = &kAdministrator,
                      .type = d::TypeCode::Ascii};
  ComPtr<host::IVariable> obj;
  ASSERT_EQ(gdx::Create(&obj), gdx::S_OK);
  auto trace = Trace([&] {
    Run(L"x",
        [&] { d::ComputeVariable(def, host().kernel(), host().componentModel(), obj.get()); });
  });
  std::vector<std::string> writes;
  for (const auto& t : Matching(trace, "Variable.put_Handling("))
    writes.push_back(t.substr(t.find('(')));
  EXPECT_EQ(writes, c.writes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandlingFlags,
    testing::Values(HandlingCase{"none", d::Handling::None, 0, {}},
                    HandlingCase{"R", d::Handling::R, 0, {"(0, false)", "(1, false)", "(1, true)"}},
                    HandlingCase{"W", d::Handling::W, 0, {"(0, false)", "(1, false)", "(0, true)"}},
                    HandlingCase{"RW",
                                 d::Handling::RW,
                                 0,
                                 {"(0, false)", "(1, false)", "(1, true)", "(0, true)"}},
                    HandlingCase{"R; RW when, not holding",
                                 d::Handling::RWhen,
                                 2,
                                 {"(0, false)", "(1, false)", "(1, true)"}},
                    HandlingCase{"R; RW when, holding",
                                 d::Handling::RWhen,
                                 3,
                                 {"(0, false)", "(1, false)", "(1, true)", "(0, true)"}}));

// The expected read and write flags for one pair of status values, together with the names the
// computation must look up.
struct HeaderCase {
  int32_t lastStatus;
  int32_t headerState;
  bool read, write;
  std::vector<std::wstring> lookups;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << "last status " << c.lastStatus << ", header state " << c.headerState;
}

class HeaderStatusHandling : public Session, public testing::WithParamInterface<HeaderCase> {};

// When the last communication status is non-zero (5 here), header_status is readable and writable
// and header_state is never looked up. When the status is 0, header_state decides: 0 gives write
// only, 2 gives read only.
TEST_P(HeaderStatusHandling, FollowsCommunicationAndHeaderState) {
  const HeaderCase& c = GetParam();
  SetLong(L"__GDX__LASTCOMMUNICATIONSTATUS", c.lastStatus);
  SetLong(L"header_state", c.headerState);
  hostrt::Computation comp = Compute(host::kVariableKind, L"header_status");
  hostrt::Variable* v = Var(L"header_status");
  // Slot 0 holds the write flag and slot 1 the read flag, the same split the put_Handling
  // arguments show in the handling cases.
  EXPECT_EQ(v->handling, (std::map<int32_t, bool>{{0, c.write}, {1, c.read}}));
  // The lookup list proves the short cut: header_state is read only in the cases whose status is
  // 0.
  EXPECT_EQ(Names(comp.lookups), c.lookups);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderStatusHandling,
    testing::Values(
        HeaderCase{5, 0, true, true, {L"__GDX__LASTCOMMUNICATIONSTATUS"}},
        HeaderCase{5, 1, true, true, {L"__GDX__LASTCOMMUNICATIONSTATUS"}},
        HeaderCase{0, 0, false, true, {L"__GDX__LASTCOMMUNICATIONSTATUS", L"header_state"}},
        HeaderCase{0, 2, true, false, {L"__GDX__LASTCOMMUNICATIONSTATUS", L"header_state"}}));

// ---------------------------------------------------------------------------------------------
// Units chosen from other variables' values.

constexpr std::wstring_view kVolumeUnits[] = {L"|en|v0", L"|en|v1"};
// kChoices maps a selector code to a unit table and to the variable that indexes it. Code 1 picks
// kVolumeUnits through SYSUNITVOLFLOW, and code 2 picks kMassUnits through SYSUNITMASSFLOW.
constexpr std::wstring_view kMassUnits[] = {L"|en|m0"};
constexpr d::UnitChoice kChoices[] = {{1, L"SYSUNITVOLFLOW", kVolumeUnits},
                                      {2, L"SYSUNITMASSFLOW", kMassUnits}};
constexpr d::Cond kOptions = d::Eq(L"SYSPARAOPTIONS", 128);
// The gated selector reads SYSPARAOPTIONS first. Only when it equals 128 does it read
// CURROUTPASSIGN for the code and then the chosen table's index variable.
constexpr d::UnitSelector kGatedSelector{&kOptions, L"CURROUTPASSIGN", kChoices};
// There is no gate and no code variable here. The cases show that only SYSUNITVOLFLOW is looked
// up, the index of the first choice.
constexpr d::UnitSelector kPlainTable{nullptr, {}, kChoices};

struct UnitCase {
  const char* what;
  const d::UnitSelector* selector;
  Variant options, assign, volumeUnit;
  std::wstring unit;
  std::vector<std::wstring> lookups;
};

void PrintTo(const UnitCase& c, std::ostream* os) {
  *os << c.what;
}

class Units : public Session, public testing::WithParamInterface<UnitCase> {};

// The unit is always written empty first and only then, if one is selected, given the table text.
// An item whose selection fails therefore keeps "", not a unit left over from an earlier call.
TEST_P(Units, StartEmptyAndTakeTheSelectedText) {
  const UnitCase& c = GetParam();
  Set(L"SYSPARAOPTIONS", c.options);
  Set(L"CURROUTPASSIGN", c.assign);
  Set(L"SYSUNITVOLFLOW", c.volumeUnit);
  SetLong(L"SYSUNITMASSFLOW", 0);
  // With computation on lookup off, the lookup list shows only the reads the selector itself
  // makes.
  host().SetComputeOnLookup(false);
  const d::VarDef def{.name = L"x", .unitSelector = c.selector, .type = d::TypeCode::Ascii};
  ComPtr<host::IVariable> obj;
  ASSERT_EQ(gdx::Create(&obj), gdx::S_OK);
  std::vector<std::string> units;
  hostrt::Computation comp;
  auto trace = Trace([&] {
    comp = Run(L"x", [&] {
      d::ComputeVariable(def, host().kernel(), host().componentModel(), obj.get());
    });
  });
  ASSERT_TRUE(comp.ok()) << c.what;
  EXPECT_EQ(Matching(trace, "put_Unit(").front(), "Variable.put_Unit(\"\")") << c.what;
  EXPECT_EQ(hostrt::Concrete<hostrt::Variable>(obj)->unit, c.unit) << c.what;
  EXPECT_EQ(Names(comp.lookups), c.lookups) << c.what;
}

// The Long 128 that opens kOptions, shared by the cases that need the gate open.
const Variant k128 = Variant::FromLong(128);
// Worked examples. With options 128, assign 1 and volume index 1, the selector reads all three
// variables and takes kVolumeUnits[1], "|en|v1". An index of 2 runs past that two-entry table and
// leaves "". An assign of 0 matches no choice, so the index is never read. A Double 128.0 still
// passes the gate, and an empty Variant index counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Units,
    testing::Values(UnitCase{"gate closed: nothing more read",
                             &kGatedSelector,
                             Variant::FromLong(0),
                             Variant::FromLong(1),
                             Variant::FromLong(1),
                             L"",
                             {L"SYSPARAOPTIONS"}},
                    UnitCase{"no table for the selector's code",
                             &kGatedSelector,
                             k128,
                             Variant::FromLong(0),
                             Variant::FromLong(1),
                             L"",
                             {L"SYSPARAOPTIONS", L"CURROUTPASSIGN"}},
                    UnitCase{"volume table",
                             &kGatedSelector,
                             k128,
                             Variant::FromLong(1),
                             Variant::FromLong(1),
                             L"|en|v1",
                             {L"SYSPARAOPTIONS", L"CURROUTPASSIGN", L"SYSUNITVOLFLOW"}},
                    UnitCase{"float 128.0 opens the gate",
                             &kGatedSelector,
                             Variant::FromDouble(128.0),
                             Variant::FromLong(2),
                             Variant::FromLong(1),
                             L"|en|m0",
                             {L"SYSPARAOPTIONS", L"CURROUTPASSIGN", L"SYSUNITMASSFLOW"}},
                    UnitCase{"code past the table",
                             &kGatedSelector,
                             k128,
                             Variant::FromLong(1),
                             Variant::FromLong(2),
                             L"",
                             {L"SYSPARAOPTIONS", L"CURROUTPASSIGN", L"SYSUNITVOLFLOW"}},
                    UnitCase{"negative code",
                             &kPlainTable,
                             k128,
                             Variant::FromLong(1),
                             Variant::FromLong(-1),
                             L"",
                             {L"SYSUNITVOLFLOW"}},
                    UnitCase{"fractional code",
                             &kPlainTable,
                             k128,
                             Variant::FromLong(1),
                             Variant::FromDouble(0.5),
                             L"",
                             {L"SYSUNITVOLFLOW"}},
                    UnitCase{"empty code counts 0",
                             &kPlainTable,
                             k128,
                             Variant::FromLong(1),
                             Variant(),
                             L"|en|v0",
                             {L"SYSUNITVOLFLOW"}}));

// ---------------------------------------------------------------------------------------------
// Enumerations: the bound first, then the entries that apply now; a group shares one test.

constexpr d::Cond kTotalizer = d::Ne(L"TOTASSIGN1", 0);
// Codes 0 and 14 always apply. Codes 9 and 10 share the kOptions test, and 12 depends on
// TOTASSIGN1 != 0. Only entry 10 carries help text, which the test checks on every entry it finds.
constexpr d::EnumEntry kEntries[] = {
    {0, L"|en|a"},
    {9, L"|en|b", L"", &kOptions},
    {10, L"|en|c", L"|en|help c", &kOptions, true},
    {12, L"|en|d", L"", &kTotalizer},
    {14, L"|en|e"},
};
// An enumeration of size 1 whose value bound is 22.
constexpr d::VarDef kEnumerated{
    .name = L"x", .type = d::TypeCode::Enumerated, .size = 1, .bound = 22, .entries = kEntries};

struct EntriesCase {
  int32_t options, totalizer;
  std::vector<int32_t> codes;
};

void PrintTo(const EntriesCase& c, std::ostream* os) {
  *os << "options " << c.options << ", totalizer " << c.totalizer;
}

class ConditionalEntries : public Session, public testing::WithParamInterface<EntriesCase> {};

// Per case, options 128 adds 9 and 10 and a non-zero totalizer adds 12. For example, {128, 1}
// yields 0, 9, 10, 12, 14 in table order. The lookup list names each condition variable once, even
// though kOptions guards two entries.
TEST_P(ConditionalEntries, AreAddedOnlyWhileTheirTestHolds) {
  const EntriesCase& c = GetParam();
  SetLong(L"SYSPARAOPTIONS", c.options);
  SetLong(L"TOTASSIGN1", c.totalizer);
  hostrt::Variable* obj = Var(L"tag");  // any object holding a descriptor of its own
  hostrt::VariableType* type = obj->typeObject();
  // Clears the entries the descriptor already held, so only the ones this computation adds are
  // counted.
  type->ClearEntries();
  hostrt::Computation comp;
  auto trace = Trace([&] {
    comp = Run(L"x", [&] {
      d::ComputeVariable(kEnumerated, host().kernel(), host().componentModel(), obj);
    });
  });
  ASSERT_TRUE(comp.ok());
  EXPECT_EQ(obj->typeObject(), type) << "an enumeration writes into the descriptor it holds";
  std::vector<int32_t> codes;
  for (const auto& e : type->enumEntries) {
    codes.push_back(e.key);
    auto* v = hostrt::Concrete<hostrt::EnumValue>(e.item);
    EXPECT_EQ(v->code, e.key);
    EXPECT_EQ(v->help, e.key == 10 ? L"|en|help c" : L"");
  }
  EXPECT_EQ(codes, c.codes);
  EXPECT_EQ(type->enumValueBound, 22);
  EXPECT_EQ(Names(comp.lookups), (std::vector<std::wstring>{L"SYSPARAOPTIONS", L"TOTASSIGN1"}));
  // The bound must be written before the first entry is added. The trace always holds an
  // AddEnumEntry, because codes 0 and 14 apply in every case, so the iterator comparison never
  // meets end().
  auto bound = std::find(trace.begin(), trace.end(), "VariableType.put_EnumValueBound(22)");
  auto first = std::find_if(trace.begin(), trace.end(),
                            [](const std::string& t) { return t.find("AddEnumEntry") != t.npos; });
  EXPECT_LT(bound, first);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConditionalEntries,
                         testing::Values(EntriesCase{0, 0, {0, 14}},
                                         EntriesCase{128, 0, {0, 9, 10, 14}},
                                         EntriesCase{0, 2, {0, 12, 14}},
                                         EntriesCase{128, 1, {0, 9, 10, 12, 14}}));

// ---------------------------------------------------------------------------------------------
// Type descriptors, formats and ranges.

TEST_F(Session, FloatsAndSignedIntegersGetANewDescriptorEveryCall) {
  // Each name is paired with whether its descriptor must be replaced on every computation.
  struct Case {
    const wchar_t* name;
    bool fresh;
  };
  for (const Case& c : {Case{L"flow_percent_range", true}, Case{L"header_state", true},
                        Case{L"request_preambles", false}, Case{L"transfer_function", false},
                        Case{L"tag", false}}) {
    hostrt::Variable* v = Var(c.name);
    // Holding before and first in ComPtrs keeps those descriptors referenced while the next
    // computation runs. A fresh descriptor is then always compared with a live object's address.
    ComPtr<host::IVariableType> before = v->type;
    Compute(host::kVariableKind, c.name);
    ComPtr<host::IVariableType> first = v->type;
    Compute(host::kVariableKind, c.name);
    // For a fresh item both the first and the second call must install a new descriptor. For the
    // others, neither call may replace the one the variable already held.
    EXPECT_EQ(v->type.get() != first.get(), c.fresh) << gdx::ToUtf8(c.name);
    EXPECT_EQ(first.get() != before.get(), c.fresh) << gdx::ToUtf8(c.name);
  }
}

// A range case. A nullopt minimum or maximum means the descriptor's limit map must stay empty.
struct RangeCase {
  const char* what;
  d::VarDef def;
  std::optional<Variant> min, max;
  std::wstring display, edit;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.what;
}

class Ranges : public Session, public testing::WithParamInterface<RangeCase> {};

// The variant kind of each limit follows its constant: IntLimit gives an Integer, LongLimit a
// Long, and DoubleLimit a Double. A format the definition omits stays "%G", so giving only an edit
// format leaves the display format at the default.
TEST_P(Ranges, TakeTheVariantKindOfTheirConstant) {
  const RangeCase& c = GetParam();
  hostrt::Variable* obj = Var(L"device_id");
  ASSERT_TRUE(Run(L"x", [&] {
                d::ComputeVariable(c.def, host().kernel(), host().componentModel(), obj);
              }).ok());
  hostrt::VariableType* t = obj->typeObject();
  // Returns nothing for an empty map. Otherwise the map must hold exactly one limit, at slot 0.
  auto at0 = [](const std::map<int32_t, Variant>& m) -> std::optional<Variant> {
    if (m.empty()) return std::nullopt;
    EXPECT_EQ(m.size(), 1u);
    return m.at(0);
  };
  EXPECT_EQ(at0(t->minValue), c.min) << c.what;
  EXPECT_EQ(at0(t->maxValue), c.max) << c.what;
  EXPECT_EQ(t->displayFormat, c.display) << c.what;
  EXPECT_EQ(t->editFormat, c.edit) << c.what;
  EXPECT_EQ(t->scalingFactor, Variant::FromInteger(1)) << c.what;
  EXPECT_EQ(t->numericOption, 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ranges,
    testing::Values(
        RangeCase{"whole numbers are Integers",
                  {.type = d::TypeCode::Unsigned, .min = d::IntLimit(2), .max = d::IntLimit(20)},
                  Variant::FromInteger(2),
                  Variant::FromInteger(20),
                  L"%G",
                  L"%G"},
        RangeCase{
            "maximum only, Long, edit format only",
            {.type = d::TypeCode::Unsigned, .editFormat = L"8u", .max = d::LongLimit(16777215)},
            std::nullopt,
            Variant::FromLong(16777215),
            L"%G",
            L"8u"},
        RangeCase{"open range of Doubles",
                  {.type = d::TypeCode::Float,
                   .displayFormat = L"7.6f",
                   .editFormat = L"7.6f",
                   .min = d::DoubleLimit(-1e21),
                   .max = d::DoubleLimit(1e21)},
                  Variant::FromDouble(-1e21),
                  Variant::FromDouble(1e21),
                  L"7.6f",
                  L"7.6f"},
        RangeCase{
            "fractions are Doubles",
            {.type = d::TypeCode::Float, .min = d::DoubleLimit(0.0001), .max = d::IntLimit(10000)},
            Variant::FromDouble(0.0001),
            Variant::FromInteger(10000),
            L"%G",
            L"%G"},
        RangeCase{
            "no range", {.type = d::TypeCode::Signed}, std::nullopt, std::nullopt, L"%G", L"%G"}));

// ---------------------------------------------------------------------------------------------
// Action lists: one list per run of actions, method references, 1 and 0.

TEST_F(Session, ActionListsHoldMethodReferencesWithOneAndZero) {
  // Two adjacent PostEdit actions form one list, so three Set calls are expected for four actions.
  // SetFloatValToZero appears in two different lists.
  constexpr d::Action kActions[] = {{d::ActionList::PostRead, L"SetFloatValToZero"},
                                    {d::ActionList::PostEdit, L"give_update_notice"},
                                    {d::ActionList::PostEdit, L"IsSymmetry"},
                                    {d::ActionList::PostWrite, L"SetFloatValToZero"}};
  const d::VarDef def{.name = L"x", .actions = kActions, .type = d::TypeCode::Ascii};
  ComPtr<host::IVariable> obj;
  ASSERT_EQ(gdx::Create(&obj), gdx::S_OK);
  auto trace = Trace([&] {
    Run(L"x",
        [&] { d::ComputeVariable(def, host().kernel(), host().componentModel(), obj.get()); });
  });
  std::vector<std::string> sets;
  // Cutting at the first dot drops the object's prefix and keeps the call and its arguments.
  for (const auto& t : Matching(trace, "Actions(")) sets.push_back(t.substr(t.find('.') + 1));
  EXPECT_EQ(sets, (std::vector<std::string>{"SetPostReadActions(ItemRefList, 1, 0)",
                                            "SetPostEditActions(ItemRefList, 1, 0)",
                                            "SetPostWriteActions(ItemRefList, 1, 0)"}));
  auto* v = hostrt::Concrete<hostrt::Variable>(obj);
  auto methods = [&](int which) {
    std::vector<std::pair<std::wstring, int32_t>> out;
    for (const auto& r : hostrt::Concrete<hostrt::ItemRefList>(v->actions[which]->list)->items)
      out.push_back(vartest::RefOf(r));
    return out;
  };
  using P = std::pair<std::wstring, int32_t>;
  // Each action becomes an item reference to its method, kept in definition order within its list.
  EXPECT_EQ(methods(hostrt::Variable::kPostEdit),
            (std::vector<P>{{L"give_update_notice", 4}, {L"IsSymmetry", 4}}));
  EXPECT_EQ(methods(hostrt::Variable::kPostRead), (std::vector<P>{{L"SetFloatValToZero", 4}}));
  // No PreEdit action is defined, so that slot must stay absent rather than hold an empty list.
  EXPECT_FALSE(v->actions[hostrt::Variable::kPreEdit].has_value());
}

// ---------------------------------------------------------------------------------------------
// Validity.

struct ValidityCase {
  // A validity case gives the label, the rule, the validity held before the call, the
  // CURROUTPASSIGN value, the expected result and the expected put_Validity calls.
  const char* what;
  d::ValidityRule rule;
  bool before;
  int32_t assign;
  bool after;
  std::vector<std::string> writes;
};

void PrintTo(const ValidityCase& c, std::ostream* os) {
  *os << c.what;
}

class Validity : public Session, public testing::WithParamInterface<ValidityCase> {};

// ApplyValidity is called on its own. With no rule, nothing is written and the earlier value
// survives. Always writes true once. Rule writes true and then the verdict of kAssigned. For
// example, an assign of 2 satisfies Ne(CURROUTPASSIGN, 0) and ends true.
TEST_P(Validity, IsLeftSetOrRuled) {
  const ValidityCase& c = GetParam();
  SetLong(L"CURROUTPASSIGN", c.assign);
  host().SetComputeOnLookup(false);
  const d::VarDef def{.name = L"x", .validity = c.rule, .rule = &kAssigned};
  ComPtr<host::IVariable> obj;
  ASSERT_EQ(gdx::Create(&obj), gdx::S_OK);
  auto* v = hostrt::Concrete<hostrt::Variable>(obj);
  // The starting value is set directly on the object, so the no-rule cases can show that it is
  // left exactly as it was.
  v->validity = c.before;
  auto trace = Trace([&] { Run(L"x", [&] { d::ApplyValidity(def, host().kernel(), v); }); });
  EXPECT_EQ(v->validity, c.after) << c.what;
  EXPECT_EQ(Matching(trace, "put_Validity"), c.writes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Validity,
    testing::Values(
        ValidityCase{"no rule keeps false", d::ValidityRule::None, false, 1, false, {}},
        ValidityCase{"no rule keeps true", d::ValidityRule::None, true, 0, true, {}},
        ValidityCase{
            "always", d::ValidityRule::Always, false, 0, true, {"Variable.put_Validity(true)"}},
        ValidityCase{"rule false",
                     d::ValidityRule::Rule,
                     true,
                     0,
                     false,
                     {"Variable.put_Validity(true)", "Variable.put_Validity(false)"}},
        ValidityCase{"rule true",
                     d::ValidityRule::Rule,
                     false,
                     2,
                     true,
                     {"Variable.put_Validity(true)", "Variable.put_Validity(true)"}}));

// A failing host operation anywhere in a computation ends the call with its code; nothing escapes
// and nothing the host answers with nothing is used.
TEST_F(Session, AnyFailingHostOperationEndsTheCallWithItsCode) {
  // physical_signaling_codes is computed while lookups still compute their targets. Lookup
  // computation is then turned off, so the counts in the loop cover only each item's own
  // operations.
  SetLong(L"CURROUTPASSIGN", 1);
  Compute(host::kVariableKind, L"physical_signaling_codes");
  host().SetComputeOnLookup(false);
  for (const wchar_t* name :
       {L"device_status", L"physical_signaling_code", L"CURROUTPTIMECONST", L"header_status"}) {
    // A clean run counts how many host operations the computation makes, which gives every point
    // at which a failure can be injected.
    const int64_t start = testing::accounting().operations;
    ASSERT_TRUE(host().Compute(host::kVariableKind, name).ok());
    const int64_t count = testing::accounting().operations - start;
    // Each pass fails exactly the nth operation with E_INVALIDARG, and the computation must then
    // end with that same code.
    for (int64_t n = 1; n <= count; ++n) {
      testing::ArmFailure(n, gdx::E_INVALIDARG);
      hostrt::Computation c = host().Compute(host::kVariableKind, name);
      bool failed = testing::accounting().failed;
      // The failure is disarmed before anything else runs, so the checks and the next pass execute
      // without an injected fault.
      testing::DisarmFailure();
      if (!failed) continue;  // the host's own bookkeeping took the failure
      EXPECT_EQ(c.hr, gdx::E_INVALIDARG) << gdx::ToUtf8(name) << " failing at " << n;
    }
    // A final clean computation must succeed, which shows that none of the injected failures left
    // the host in a broken state.
    ASSERT_TRUE(host().Compute(host::kVariableKind, name).ok());
  }
}

}  // namespace
