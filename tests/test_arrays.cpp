// Item arrays and collections: element and member lists, the dynamic variables that follow the
// current output's assignment, and the index items bound to the parameter arrays.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "model/relations/arrays.h"
#include "model/relations/collections.h"
#include "model/variables/variables.h"
#include "test_variables_fixture.h"

namespace {

using gdx::ComPtr;
using gdx::Variant;
using vartest::Names;
using vartest::RefOf;
using vartest::Session;
using Ref = std::pair<std::wstring, int32_t>;

// One array element as the tests compare it: its index, the item it refers to as (name, kind), and
// its description and help texts.
struct Element {
  int16_t index;
  Ref ref;
  std::wstring description, help;
};

// Reads the array's current element list; a list of another concrete type fails the EXPECT and
// yields an empty vector, so later size checks fail instead of crashing.
std::vector<Element> Elements(hostrt::ItemArray* a) {
  std::vector<Element> out;
  auto* list = hostrt::Concrete<hostrt::ArrayElementList>(a->elements);
  EXPECT_NE(list, nullptr);
  if (!list) return out;
  // Each added entry is checked to carry 0 in both a and b.
  for (const auto& added : list->items) {
    EXPECT_EQ(added.a, 0);
    EXPECT_EQ(added.b, 0);
    // The element object is dereferenced without a null check; every entry of an element list is
    // expected to be an ArrayElement.
    auto* e = hostrt::Concrete<hostrt::ArrayElement>(added.item);
    out.push_back(
        {e->elementIndex.value(), RefOf(e->reference), e->description.value(), e->help.value()});
  }
  return out;
}

std::vector<int16_t> Indexes(const std::vector<Element>& elements) {
  std::vector<int16_t> out;
  for (const auto& e : elements) out.push_back(e.index);
  return out;
}

TEST_F(Session, ParameterArrayListsItsElementsInListOrder) {
  Compute(host::kItemArrayKind, L"arrVarParams1SubIdx1");
  auto* a = Item<hostrt::ItemArray>(L"arrVarParams1SubIdx1");
  auto elements = Elements(a);
  // 158 elements, each with a distinct index and a reference to a registered variable, with empty
  // description and help.
  ASSERT_EQ(elements.size(), 158u);
  EXPECT_FALSE(a->written.Has("Help"));
  std::set<int16_t> seen;
  for (const auto& e : elements) {
    EXPECT_TRUE(seen.insert(e.index).second) << e.index;
    EXPECT_EQ(e.ref.second, host::kVariableKind);
    EXPECT_TRUE(host().Find<hostrt::Variable>(e.ref.first)) << gdx::ToUtf8(e.ref.first);
    EXPECT_EQ(e.description, L"");
    EXPECT_EQ(e.help, L"");
  }
  // Position of the element with the given index, or elements.size() when no element has it.
  auto at = [&](int16_t index) {
    for (size_t i = 0; i < elements.size(); ++i)
      if (elements[i].index == index) return i;
    return elements.size();
  };
  // Index 10375 comes before 10373 in the list, so the elements keep the declared order and are
  // not sorted.
  EXPECT_LT(at(10375), at(10373));  // list order, not index order
  EXPECT_EQ(elements[at(24676)].ref, (Ref{L"CURROUTPASSIGN", 0}));
  EXPECT_EQ(elements[at(17549)].ref, (Ref{L"STATEOUTPONVAL", 0}));
  EXPECT_EQ(elements.front().index, 2153);
  EXPECT_EQ(elements.back().index, 29811);

  // Asked again: a new list of the same elements, not twice as many.
  auto* first = a->elements.get();
  Compute(host::kItemArrayKind, L"arrVarParams1SubIdx1");
  // A second computation builds a new list with the same indexes instead of appending to the old
  // one.
  EXPECT_NE(a->elements.get(), first);
  EXPECT_EQ(Indexes(Elements(a)), Indexes(elements));
}

TEST_F(Session, FixedArrays) {
  struct Case {
    const wchar_t* name;
    std::vector<Ref> refs;
    std::vector<int16_t> indexes;
    bool help;
  };
  // Each case lists the expected references and indexes in list order, and whether the array gets
  // a help text.
  const std::vector<Case> cases = {
      {L"arrVarParams1SubIdx2",
       {{L"STATEOUTPONVAL2", 0}, {L"STATEOUTPOFFVAL2", 0}},
       {17549, 17551},
       false},
      {L"arrVarParams1SubIdx30",
       {{L"STATEOUTPONVAL30", 0}, {L"STATEOUTPOFFVAL30", 0}},
       {17549, 17551},
       false},
      {L"arrVarParams1SubIdx31",
       {{L"STATEOUTPONVAL31", 0}, {L"STATEOUTPOFFVAL31", 0}},
       {17549, 17551},
       false},
      {L"transmitter_variables",
       {{L"off_collection", 9},
        {L"volumeflow_collection", 9},
        {L"massflow_collection", 9},
        {L"totsum_1_collection", 9}},
       {0, 1, 2, 3},
       true},
      {L"loop_warning_variables",
       {{L"CURROUTPASSIGN", 0},
        {L"CURROUTPASSIGNEDVAL04MA", 0},
        {L"CURROUTPASSIGNEDVAL20MA", 0},
        {L"CURROUTPTIMECONST", 0},
        {L"CURROUTPSIMMODE", 0}},
       {0, 1, 2, 3, 4},
       false},
  };
  for (const Case& c : cases) {
    hostrt::Computation comp = Compute(host::kItemArrayKind, c.name);
    // A fixed array needs no lookups of other items.
    EXPECT_TRUE(comp.lookups.empty()) << gdx::ToUtf8(c.name);
    auto* a = Item<hostrt::ItemArray>(c.name);
    auto elements = Elements(a);
    std::vector<Ref> refs;
    for (const auto& e : elements) refs.push_back(e.ref);
    EXPECT_EQ(refs, c.refs) << gdx::ToUtf8(c.name);
    EXPECT_EQ(Indexes(elements), c.indexes) << gdx::ToUtf8(c.name);
    // Only transmitter_variables of these five gets a help text.
    EXPECT_EQ(a->help.has_value(), c.help) << gdx::ToUtf8(c.name);
  }
}

// ---------------------------------------------------------------------------------------------
// The dynamic variables.

const wchar_t* const kPrimaryLine =
    L"11\\\\46\\\\0101\\\\hv460101.ddl: 773, 30: reference evaluates to Nothing";
// Reported when the secondary element's reference comes out as Nothing; it differs from the
// primary line only in its line number.
const wchar_t* const kSecondaryLine =
    L"11\\\\46\\\\0101\\\\hv460101.ddl: 774, 30: reference evaluates to Nothing";

// primary is ("", -1) when the element has no reference; diagnostics lists the exact lines the
// computation must report.
struct DynamicCase {
  Variant assign;
  Ref primary;  // ("", -1): no reference
  std::vector<std::wstring> diagnostics;
};

// Lets the test framework name a failing case by CURROUTPASSIGN's variant kind and, when it
// converts to a number, its value.
void PrintTo(const DynamicCase& c, std::ostream* os) {
  *os << "CURROUTPASSIGN " << gdx::VarKindName(c.assign.kind());
  double v = 0;
  if (c.assign.ToDouble(&v)) *os << " " << v;
}

class DynamicVariables : public Session, public testing::WithParamInterface<DynamicCase> {};

TEST_P(DynamicVariables, PrimaryFollowsTheCurrentOutputsAssignment) {
  const DynamicCase& c = GetParam();
  Set(L"CURROUTPASSIGN", c.assign);
  // Computing dynamic_variables looks up transmitter_variables, then CURROUTPASSIGN, then
  // transmitter_variables again.
  hostrt::Computation comp = Compute(host::kItemArrayKind, L"dynamic_variables");
  auto* a = Item<hostrt::ItemArray>(L"dynamic_variables");
  auto elements = Elements(a);
  // Both elements are listed whatever the assignment; only the primary element's reference changes
  // with it.
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].index, 1);
  EXPECT_EQ(elements[0].ref, c.primary);
  EXPECT_EQ(elements[0].description, L"PV|fr|VP|de|PV|kt|.b.PV.e.");
  EXPECT_EQ(elements[0].help.rfind(L"Primary Variable- ", 0), 0u);
  EXPECT_EQ(elements[1].index, 2);
  EXPECT_EQ(elements[1].ref, (Ref{L"totsum_1_collection", 9}));
  EXPECT_EQ(elements[1].description, L"SV|fr|SV|de|SV|kt|.b.SV.e.");
  EXPECT_EQ(elements[1].help.rfind(L"Secondary Variable- ", 0), 0u);
  // An assignment without a matching transmitter element gives only the primary diagnostic, since
  // the secondary always refers to totsum_1_collection.
  EXPECT_EQ(comp.diagnostics, c.diagnostics);
  EXPECT_EQ(Names(comp.lookups),
            (std::vector<std::wstring>{L"transmitter_variables", L"CURROUTPASSIGN",
                                       L"transmitter_variables"}));
  // The array's help is the same as transmitter_variables' help.
  EXPECT_EQ(a->help, Item<hostrt::ItemArray>(L"transmitter_variables")->help);
}

// Assignments 0, 1 and 2 pick the off, volume flow and mass flow collections; 2 is given as a
// 16-bit Integer, so the choice does not depend on the variant's kind; 7 and -1 pick nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicVariables,
    testing::Values(DynamicCase{Variant::FromLong(0), {L"off_collection", 9}, {}},
                    DynamicCase{Variant::FromLong(1), {L"volumeflow_collection", 9}, {}},
                    DynamicCase{Variant::FromInteger(2), {L"massflow_collection", 9}, {}},
                    DynamicCase{Variant::FromLong(7), {L"", -1}, {kPrimaryLine}},
                    DynamicCase{Variant::FromLong(-1), {L"", -1}, {kPrimaryLine}}));

TEST_F(Session, DynamicVariablesWithoutTransmitterElementsStillListBoth) {
  // With lookups no longer computing their target, transmitter_variables has no element list when
  // dynamic_variables reads it.
  host().SetComputeOnLookup(false);  // transmitter_variables was never computed: no elements
  SetLong(L"CURROUTPASSIGN", 1);
  hostrt::Computation comp = Compute(host::kItemArrayKind, L"dynamic_variables");
  auto elements = Elements(Item<hostrt::ItemArray>(L"dynamic_variables"));
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].ref, (Ref{L"", -1}));
  EXPECT_EQ(elements[1].ref, (Ref{L"", -1}));
  // Neither element finds its target, so both the primary and the secondary diagnostic are
  // reported.
  EXPECT_EQ(comp.diagnostics, (std::vector<std::wstring>{kPrimaryLine, kSecondaryLine}));
}

// The primary variable's digital value, resolved step by step as the menus and commands do.
TEST_F(Session, PrimaryDigitalValueFollowsTheAssignment) {
  struct Case {
    int32_t assign;
    const wchar_t* value;
  };
  // The cases run in the order 2, 0, 1, so each assignment differs from the one before it.
  for (const Case& c :
       {Case{2, L"MEASVARMASSFLOW"}, Case{0, L"OFFVALUE"}, Case{1, L"MEASVARVOLFLOW"}}) {
    SetLong(L"CURROUTPASSIGN", c.assign);
    host::IKernel* k = host().kernel();
    // The path goes through the kernel's own calls: element 1 of the array, then that element as a
    // collection, then its DIGITAL_VALUE member's reference.
    ComPtr<host::IItemArray> array = host::LookUpItemArray(k, L"dynamic_variables");
    ComPtr<host::IDDItem> element;
    // Index 1 is the primary element, as the element index of 1 in the parameterized test shows.
    ASSERT_EQ(k->GetArrayElement(array.get(), Variant::FromInteger(1), element.put()), gdx::S_OK);
    ASSERT_TRUE(element.get());
    ComPtr<host::ICollection> collection;
    ASSERT_EQ(element->AsCollection(collection.put()), gdx::S_OK);
    ASSERT_TRUE(collection.get());
    ComPtr<host::IDDItem> member;
    ASSERT_EQ(k->GetCollectionMember(collection.get(), L"DIGITAL_VALUE", member.put()), gdx::S_OK);
    ASSERT_TRUE(member.get());
    ComPtr<host::IItemRef> ref;
    ASSERT_EQ(member->get_Reference(ref.put()), gdx::S_OK);
    EXPECT_EQ(RefOf(ref), (Ref{c.value, 0})) << c.assign;
  }
}

// ---------------------------------------------------------------------------------------------
// Collections.

struct Member {
  std::wstring name;
  Ref ref;
  std::wstring description, help;
};

// Reads a collection's current member list; a list of another concrete type fails the EXPECT and
// yields an empty vector.
std::vector<Member> Members(hostrt::Collection* c) {
  std::vector<Member> out;
  auto* list = hostrt::Concrete<hostrt::CollectionMemberList>(c->members);
  EXPECT_NE(list, nullptr);
  if (!list) return out;
  for (const auto& item : list->items) {
    auto* m = hostrt::Concrete<hostrt::CollectionMember>(item);
    out.push_back(
        {m->memberName.value(), RefOf(m->reference), m->description.value(), m->help.value()});
  }
  return out;
}

// Four collections whose members differ only in DIGITAL_VALUE's reference; the first collection's
// members are the reference the others are compared against.
TEST_F(Session, DeviceVariableCollectionsShareAllButTheirDigitalValue) {
  struct Case {
    const wchar_t* name;
    const wchar_t* digitalValue;
  };
  std::vector<Member> reference;
  for (const Case& c :
       {Case{L"off_collection", L"OFFVALUE"}, Case{L"volumeflow_collection", L"MEASVARVOLFLOW"},
        Case{L"massflow_collection", L"MEASVARMASSFLOW"},
        Case{L"totsum_1_collection", L"TOTSUM1"}}) {
    hostrt::Computation comp = Compute(host::kCollectionKind, c.name);
    EXPECT_TRUE(comp.lookups.empty());
    auto* col = Item<hostrt::Collection>(c.name);
    EXPECT_TRUE(col->label.has_value());
    // Asked twice: the same members, not twice as many.
    Compute(host::kCollectionKind, c.name);
    auto members = Members(col);
    ASSERT_EQ(members.size(), 4u) << gdx::ToUtf8(c.name);
    EXPECT_EQ(members[0].name, L"DIGITAL_UNITS");
    EXPECT_EQ(members[0].ref, (Ref{L"dummy_unit", 0}));
    EXPECT_EQ(members[1].name, L"DIGITAL_VALUE");
    EXPECT_EQ(members[1].ref, (Ref{c.digitalValue, 0}));
    EXPECT_EQ(members[1].description, L"");
    EXPECT_EQ(members[2].name, L"ANALOG_VALUE");
    EXPECT_EQ(members[2].ref, (Ref{L"CURROUTPNOMINALCURR", 0}));
    EXPECT_EQ(members[3].name, L"PERCENT_RANGE");
    EXPECT_EQ(members[3].ref, (Ref{L"flow_percent_range", 0}));
    for (const auto& m : members) EXPECT_FALSE(m.help.empty()) << gdx::ToUtf8(m.name);
    // The first case, off_collection, supplies the reference members.
    if (reference.empty()) {
      reference = members;
    } else {
      // Members 0, 2 and 3 match the reference in both description and help.
      for (size_t i : {0u, 2u, 3u}) {
        EXPECT_EQ(members[i].description, reference[i].description);
        EXPECT_EQ(members[i].help, reference[i].help);
      }
      // DIGITAL_VALUE has the same help in every collection; its description was already shown to
      // be empty.
      EXPECT_EQ(members[1].help, reference[1].help);
    }
  }
  // The percent help is the universal percent-of-range variable's help.
  EXPECT_EQ(reference[3].help, ComputeVar(L"flow_percent_range")->help.value());
}

// DTMData never writes a label, and its two members have no description or help.
TEST_F(Session, DtmDataHasNoLabel) {
  Compute(host::kCollectionKind, L"DTMData");
  auto* col = Item<hostrt::Collection>(L"DTMData");
  EXPECT_FALSE(col->written.Has("Label"));
  auto members = Members(col);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, L"TAG");
  EXPECT_EQ(members[0].ref, (Ref{L"tag", 0}));
  EXPECT_EQ(members[1].name, L"ADDRESSNr");
  EXPECT_EQ(members[1].ref, (Ref{L"polling_address", 0}));
  for (const auto& m : members) EXPECT_TRUE(m.description.empty() && m.help.empty());
}

// ---------------------------------------------------------------------------------------------
// Index items allow exactly their array's element indexes, in element order.

TEST_F(Session, IndexItemsAreBoundToTheirArrays) {
  struct Case {
    const wchar_t* var;
    const wchar_t* array;
  };
  for (const Case& c :
       {Case{L"varIdx1", L"arrVarParams1SubIdx1"}, Case{L"varIdx2", L"arrVarParams1SubIdx2"},
        Case{L"varIdx30", L"arrVarParams1SubIdx30"}, Case{L"varIdx31", L"arrVarParams1SubIdx31"}}) {
    hostrt::Computation comp = Compute(host::kVariableKind, c.var);
    // Computing an index variable looks up exactly one item: its own array.
    EXPECT_EQ(comp.lookups, (std::vector<hostrt::Lookup>{{c.array, host::kItemArrayKind}}));
    const hostrt::VariableType* t = Var(c.var)->typeObject();
    EXPECT_EQ(t->typeCode, 6);
    EXPECT_EQ(t->size, 2);
    auto* array = Item<hostrt::ItemArray>(c.array);
    // The type points at the same array object the host holds, not at a copy.
    EXPECT_EQ(t->indexedArray.get(), static_cast<host::IItemArray*>(array));
    auto* valid = hostrt::Concrete<hostrt::IndexValueList>(t->validIndexes);
    ASSERT_NE(valid, nullptr);
    std::vector<Variant> expected;
    // The valid indexes are the array's element indexes as 16-bit Integer variants, in list order,
    // so 10375 comes before 10373 for varIdx1.
    for (int16_t i : Indexes(Elements(array))) expected.push_back(Variant::FromInteger(i));
    EXPECT_EQ(valid->items, expected) << gdx::ToUtf8(c.var);
  }
}

}  // namespace
