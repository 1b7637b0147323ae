// Universal HART and generator variables: the company table, copied and bit enumerations,
// handling, validity and class flags as the host sees them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/variables/manufacturers.h"
#include "model/variables/variables.h"
#include "test_variables_fixture.h"

namespace {

using gdx::Variant;
using vartest::Names;
using vartest::Session;

// Reads code-to-name pairs from the tab-separated manufacturer file. The std::map sorts them by
// code, so iterating it gives ascending codes whatever the file's line order, and a repeated code
// keeps the name from its last line.
std::map<int32_t, std::wstring> CompanyNamesFromFile() {
  std::ifstream in(GDX_SOURCE_DIR "/tests/data/hart-manufacturers.tsv");
  EXPECT_TRUE(in.good());
  std::map<int32_t, std::wstring> names;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' hold no entry.
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    // std::stoi reads only the digits before the tab and throws on a non-numeric field, so a bad
    // line fails the test instead of being skipped.
    names[std::stoi(line.substr(0, tab))] = gdx::FromUtf8(line.substr(tab + 1));
  }
  return names;
}

// The entry keys of a computed type in their stored order, so a comparison also checks the
// ordering.
std::vector<int32_t> Codes(const hostrt::VariableType* t) {
  std::vector<int32_t> out;
  for (const auto& e : t->enumEntries) out.push_back(e.key);
  return out;
}

// Finds the entry with this key. optional::value throws when that entry has no description, and a
// missing key records a failure and yields an empty text.
std::wstring Description(const hostrt::VariableType* t, int32_t code) {
  for (const auto& e : t->enumEntries)
    if (e.key == code) return hostrt::Concrete<hostrt::EnumValue>(e.item)->description.value();
  ADD_FAILURE() << "no entry " << code;
  return {};
}

// The first 113 table entries must match the file's codes in ascending order, each with the
// description name, "|kt|.b.", name, ".e." and an empty help. The remaining four entries (117 −
// 113) must be the codes 250 to 253 in that order.
TEST(CompanyTable, MatchesTheManufacturerFile) {
  const auto names = CompanyNamesFromFile();
  ASSERT_EQ(names.size(), 113u);
  ASSERT_EQ(std::size(dd::kCompanyEntries), 117u);
  size_t i = 0;
  for (const auto& [code, name] : names) {
    const dd::EnumEntry& e = dd::kCompanyEntries[i++];
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(std::wstring(e.description), name + L"|kt|.b." + name + L".e.") << code;
    EXPECT_EQ(std::wstring(e.help), L"");
  }
  for (int32_t code : {250, 251, 252, 253}) EXPECT_EQ(dd::kCompanyEntries[i++].code, code);
}

// The code tables as computed: every code once, ascending, no gap filled in.
TEST_F(Session, CodeTablesAndTheirCopies) {
  hostrt::Variable* companies = ComputeVar(L"company_identification_code");
  const hostrt::VariableType* t = companies->typeObject();
  std::vector<int32_t> expected;
  for (int32_t c = 1; c <= 113; ++c) expected.push_back(c);
  for (int32_t c = 250; c <= 253; ++c) expected.push_back(c);
  EXPECT_EQ(Codes(t), expected);
  // The bound is the largest code, 253, not the entry count of 117.
  EXPECT_EQ(t->enumValueBound, 253);
  EXPECT_FALSE(companies->label || companies->help);

  // The special codes share their texts with the write-protect table.
  const hostrt::VariableType* wp = ComputeVar(L"write_protect_code")->typeObject();
  for (int32_t c = 250; c <= 253; ++c) EXPECT_EQ(Description(t, c), Description(wp, c));

  // The computation result is kept because its lookups record how the copied texts were obtained.
  hostrt::Computation comp = Compute(host::kVariableKind, L"private_label_distributor");
  const hostrt::VariableType* pld = Var(L"private_label_distributor")->typeObject();
  std::vector<int32_t> offered;
  // 79 codes are offered: 1 to 74, then 100, then 250 to 253. Each description must equal the one
  // in the company table.
  for (int32_t c = 1; c <= 74; ++c) offered.push_back(c);
  offered.push_back(100);
  for (int32_t c = 250; c <= 253; ++c) offered.push_back(c);
  EXPECT_EQ(Codes(pld), offered);
  for (int32_t c : offered) EXPECT_EQ(Description(pld, c), Description(t, c)) << c;
  // Each copied text is looked up afresh.
  EXPECT_EQ(comp.lookups.size(), offered.size());
  // Every lookup names the company table as a variable, never another item.
  for (const auto& l : comp.lookups)
    EXPECT_EQ(l, (hostrt::Lookup{L"company_identification_code", host::kVariableKind}));
}

// Copied texts are whatever the table item holds at the time of the call.
TEST_F(Session, CopiedEnumerationsFollowTheTableItem) {
  // With computing on lookup turned off, the tables computed next keep the texts edited below and
  // are not recomputed when the copies look them up.
  host().SetComputeOnLookup(false);
  Compute(host::kVariableKind, L"physical_signaling_codes");
  Compute(host::kVariableKind, L"flag_assignment");
  // Returns the table entry as an EnumValue so its description can be overwritten in place.
  // Returns null when no entry has the code.
  auto entryOf = [&](const wchar_t* table, int32_t code) {
    for (const auto& e : Var(table)->typeObject()->enumEntries)
      if (e.key == code) return hostrt::Concrete<hostrt::EnumValue>(e.item);
    return static_cast<hostrt::EnumValue*>(nullptr);
  };
  // Two rounds with different texts show that the copies are taken again at each computation and
  // not kept from the first one.
  for (const wchar_t* text : {L"first", L"second"}) {
    entryOf(L"physical_signaling_codes", 1)->description = text;
    entryOf(L"flag_assignment", 2)->description = text;

    const hostrt::VariableType* psc = ComputeVar(L"physical_signaling_code")->typeObject();
    EXPECT_EQ(Codes(psc), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Description(psc, 1), text);
    // Code 2 was not edited in the signaling table, so it keeps its own multilingual text.
    EXPECT_EQ(Description(psc, 2), L"RS-485|fr|RS 485|kt|.b.RS-485.e.");

    const hostrt::VariableType* flags = ComputeVar(L"device_flags")->typeObject();
    ASSERT_EQ(flags->bitEntries.size(), 3u);
    // Index 1 is the second bit entry, mask 2, which is the code edited in flag_assignment.
    EXPECT_EQ(hostrt::Concrete<hostrt::BitEnumValue>(flags->bitEntries[1].item)->description,
              text);
  }
}

TEST_F(Session, AMissingTableEntryIsAnErrorNotACrash) {
  host().SetComputeOnLookup(false);  // the table item was never computed: it has no entries
  hostrt::Computation c = host().Compute(host::kVariableKind, L"write_protect");
  EXPECT_EQ(c.hr, gdx::E_OBJECT_NOT_SET);
  EXPECT_NE(c.error.description.find(L"EnumEntry"), std::wstring::npos);
}

// ---------------------------------------------------------------------------------------------
// Bit enumerations.

struct BitCase {
  // The expected mask of the entry, which is also its key.
  int32_t mask;
  // The flag numbers expected true in the entry's status class, in ascending order.
  std::vector<int32_t> statusFlags;
  // One (output kind, flag map) pair for each output class, in list order.
  std::vector<std::pair<int16_t, std::map<int32_t, bool>>> outputs;
};

// Checks a bit type entry by entry against the cases in order. For each entry, the key and mask
// must agree, the description must be non-empty with an empty help, Class and Action must be
// written but cleared, and the status class must have matching true flags and output classes.
void CheckBits(hostrt::Variable* v, int32_t bound, const std::vector<BitCase>& cases) {
  const hostrt::VariableType* t = v->typeObject();
  EXPECT_EQ(t->bitValueBound, bound);
  // A count mismatch stops the test here, so the indexed loop below cannot run past bitEntries.
  ASSERT_EQ(t->bitEntries.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const BitCase& c = cases[i];
    EXPECT_EQ(t->bitEntries[i].key, c.mask);
    auto* b = hostrt::Concrete<hostrt::BitEnumValue>(t->bitEntries[i].item);
    EXPECT_EQ(b->mask, c.mask);
    EXPECT_FALSE(b->description.value_or(L"").empty());
    EXPECT_EQ(b->help, L"");
    EXPECT_TRUE(b->written.Has("Class") && b->written.Has("Action"));
    EXPECT_FALSE(b->cls || b->action);
    auto* sc = hostrt::Concrete<hostrt::StatusClass>(b->statusClass);
    ASSERT_NE(sc, nullptr) << c.mask;
    EXPECT_EQ(sc->TrueFlags(), c.statusFlags) << c.mask;
    auto* list = hostrt::Concrete<hostrt::OutputClassList>(sc->outputClasses);
    ASSERT_NE(list, nullptr) << c.mask;
    ASSERT_EQ(list->items.size(), c.outputs.size()) << c.mask;
    for (size_t k = 0; k < c.outputs.size(); ++k) {
      auto* oc = hostrt::Concrete<hostrt::OutputClass>(list->items[k]);
      EXPECT_EQ(oc->outputKind, c.outputs[k].first) << c.mask;
      EXPECT_EQ(oc->flags, c.outputs[k].second) << c.mask;
    }
  }
}

// The five masks 2 to 64 each carry status flags 0 and 9 and no output classes. The bound of 64 is
// the highest mask.
TEST_F(Session, CommStatusBits) {
  CheckBits(
      ComputeVar(L"comm_status"), 64,
      {{2, {0, 9}, {}}, {8, {0, 9}, {}}, {16, {0, 9}, {}}, {32, {0, 9}, {}}, {64, {0, 9}, {}}});
}

TEST_F(Session, DeviceStatusBitsAndItsReadAction) {
  // Tracing covers the whole computation so the final host call can be checked below.
  auto trace = Trace([&] { Compute(host::kVariableKind, L"device_status"); });
  hostrt::Variable* v = Var(L"device_status");
  using M = std::map<int32_t, bool>;
  CheckBits(v, 128,
            {{1, {}, {{0, M{{0, false}, {1, true}}}}},
             {2, {}, {{0, M{{0, false}, {1, true}}}}},
             {4, {}, {{2, M{{0, false}, {1, true}}}}},
             {8, {}, {{2, M{{0, true}, {1, false}}}}},
             {16, {13}, {}},
             {32, {5}, {}},
             {64, {5, 15}, {}},
             {128, {13}, {}}});
  // The post-read slot must hold a one-item reference list together with the two integers 1 and 0.
  const auto& post = v->actions[hostrt::Variable::kPostRead];
  ASSERT_TRUE(post.has_value());
  EXPECT_EQ(post->a, 1);
  EXPECT_EQ(post->b, 0);
  auto* list = hostrt::Concrete<hostrt::ItemRefList>(post->list);
  ASSERT_EQ(list->items.size(), 1u);
  EXPECT_EQ(vartest::RefOf(list->items[0]),
            std::make_pair(std::wstring(L"header_status_update"), 4));
  ASSERT_FALSE(trace.empty());
  // Setting the post-read actions is the last host operation of the computation.
  EXPECT_EQ(trace.back(), "Variable(device_status).SetPostReadActions(ItemRefList, 1, 0)");
}

TEST_F(Session, DeviceFlagsCopyTheirTextsWithoutStatusClass) {
  // The table is computed first so its descriptions are available for comparison.
  const hostrt::VariableType* table = ComputeVar(L"flag_assignment")->typeObject();
  const hostrt::VariableType* t = ComputeVar(L"device_flags")->typeObject();
  EXPECT_EQ(t->bitValueBound, 4);
  ASSERT_EQ(t->bitEntries.size(), 3u);
  // The masks double with each entry (1, 2, 4), and each mask is also the table code whose text is
  // copied. So the bound above is 4.
  int32_t mask = 1;
  for (const auto& e : t->bitEntries) {
    auto* b = hostrt::Concrete<hostrt::BitEnumValue>(e.item);
    EXPECT_EQ(e.key, mask);
    EXPECT_EQ(b->description, Description(table, mask));
    EXPECT_EQ(b->help, L"");
    // StatusClass is written but left empty.
    EXPECT_TRUE(b->written.Has("StatusClass"));
    EXPECT_FALSE(b->statusClass);
    mask *= 2;
  }
}

// ---------------------------------------------------------------------------------------------
// Handling, validity and class flags of the universal and generator items.

TEST_F(Session, UniversalHandling) {
  using M = std::map<int32_t, bool>;
  struct Case {
    const wchar_t* name;
    std::optional<M> handling;  // nullopt: left to the host
  };
  for (const Case& c :
       {Case{L"polling_address", M{{0, true}, {1, false}}},
        Case{L"device_status", M{{0, false}, {1, true}}},
        Case{L"transfer_function", M{{0, false}, {1, true}}},
        Case{L"__GDX__PatchRev", M{{0, false}, {1, true}}}, Case{L"tag", std::nullopt},
        Case{L"message", std::nullopt}, Case{L"descriptor", std::nullopt},
        Case{L"date", std::nullopt}, Case{L"final_assembly_number", std::nullopt},
        Case{L"comm_status", std::nullopt}, Case{L"__GDX__DynAvailTime", std::nullopt}}) {
    hostrt::Variable* v = ComputeVar(c.name);
    // Handling counts as set only when it is written. Items with nullopt must not write it at all.
    EXPECT_EQ(v->written.Has("Handling"), c.handling.has_value()) << gdx::ToUtf8(c.name);
    if (c.handling) {
      EXPECT_EQ(v->handling, *c.handling) << gdx::ToUtf8(c.name);
    }
  }
}

// Each item starts with validity false and all class flags set, then is recomputed. Validity must
// stay false and unwritten, and the class flags must end up exactly the bits of classFlags. For
// example, classFlags 0b101 leaves flags {0, 2}.
TEST_F(Session, UniversalAndGeneratorItemsLeaveValidityAndClearTheirClass) {
  std::vector<const dd::VarDef*> defs;
  for (const auto& d : dd::UniversalVariables()) defs.push_back(&d);
  for (const auto& d : dd::GeneratorVariables()) defs.push_back(&d);
  ASSERT_EQ(defs.size(), 35u);
  for (const dd::VarDef* d : defs) {
    hostrt::Variable* v = Var(d->name);
    v->validity = false;
    // Flags 0 to 12 inclusive (13 in all) start true, so any flag not in classFlags must be
    // cleared by the computation.
    for (int32_t i = 0; i <= 12; ++i) v->cls->flags[i] = true;
    Compute(host::kVariableKind, d->name);
    EXPECT_FALSE(v->written.Has("Validity")) << gdx::ToUtf8(d->name);
    EXPECT_FALSE(v->validity);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i <= 12; ++i)
      if (d->classFlags & (1u << i)) expected.push_back(i);
    EXPECT_EQ(v->cls->TrueFlags(), expected) << gdx::ToUtf8(d->name);
    EXPECT_EQ(d->style, dd::Style::Universal);
  }
}

TEST_F(Session, HelpAndLabelComeFirstAndThePercentUnitBeforeItsType) {
  auto trace = Trace([&] { Compute(host::kVariableKind, L"flow_percent_range"); });
  ASSERT_GE(trace.size(), 2u);
  // rfind at position 0 is a prefix test, so only the order of help then label is checked, not
  // their arguments.
  EXPECT_EQ(trace[0].rfind("Variable(flow_percent_range).put_Help(", 0), 0u) << trace[0];
  EXPECT_EQ(trace[1].rfind("Variable(flow_percent_range).put_Label(", 0), 0u) << trace[1];
  auto unit =
      std::find(trace.begin(), trace.end(), "Variable(flow_percent_range).put_Unit(\"%|kt|%\")");
  auto type = std::find(trace.begin(), trace.end(),
                        "Variable(flow_percent_range).putref_Type(VariableType)");
  // std::find returns end when nothing matches, so a missing unit call compares after any type
  // call that was found, and the check fails.
  EXPECT_LT(unit, type);
  EXPECT_NE(type, trace.end());
  const hostrt::VariableType* t = Var(L"flow_percent_range")->typeObject();
  EXPECT_EQ(t->displayFormat, L".2f");
  EXPECT_EQ(t->editFormat, L".2f");
  EXPECT_FALSE(t->size.has_value());
}

TEST_F(Session, FinalAssemblyNumberKeepsTheDefaultDisplayFormat) {
  const hostrt::VariableType* t = ComputeVar(L"final_assembly_number")->typeObject();
  // The display format stays "%G" while the edit format is "8u".
  EXPECT_EQ(t->displayFormat, L"%G");
  EXPECT_EQ(t->editFormat, L"8u");
  EXPECT_TRUE(t->minValue.empty());
  // No minimum is set, and the first maximum is 16777215.
  EXPECT_EQ(t->maxValue.at(0), Variant::FromLong(16777215));
}

// The codes must come back in declaration order, not sorted; for example {252, 0, 1}.
TEST_F(Session, GeneratorEnumerationsKeepTheirEntryOrder) {
  struct Case {
    const wchar_t* name;
    int16_t size;
    std::vector<int32_t> codes;
  };
  for (const Case& c : {Case{L"__GDX__InterfaceVersion", 1, {252, 0, 1}},
                        Case{L"__GDX__RefreshOnConnect", 1, {1, 0}},
                        Case{L"__GDX__StaticAvailTime", 2, {0, 120, 300, 600, 1200, 1800, 3600}},
                        Case{L"__GDX__DynAvailTime", 1, {0, 5, 10, 20, 30, 60}},
                        Case{L"header_status", 1, {0, 1}}}) {
    const hostrt::VariableType* t = ComputeVar(c.name)->typeObject();
    EXPECT_EQ(t->size, c.size) << gdx::ToUtf8(c.name);
    EXPECT_EQ(Codes(t), c.codes) << gdx::ToUtf8(c.name);
  }
  // The description keeps its trailing blank.
  EXPECT_EQ(Description(Var(L"__GDX__RefreshOnConnect")->typeObject(), 0),
            L"No Refresh|de|keine Aktualisierung ");
}

}  // namespace
