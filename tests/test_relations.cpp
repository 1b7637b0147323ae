// Refresh relations: both sides rebuilt on every call, by name only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/relations/relations.h"
#include "test_variables_fixture.h"

namespace {

using gdx::ComPtr;
using vartest::RefOf;
using vartest::Session;
using Names = std::vector<std::wstring>;

// ComputeRelation computes a relation by name, keeps that computation in last_, and returns the
// names on both of its sides.
class Relations : public Session {
 protected:
  struct Sides {
    Names watch, update;
  };

  Sides ComputeRelation(std::wstring_view name) {
    // The computation is stored before the sides are read, so a test can then inspect the lookups
    // and diagnostics of this call.
    last_ = Compute(host::kRelationKind, name);
    auto* r = Item<hostrt::RefreshRelation>(name);
    return {Side(r->watchItems), Side(r->updateItems)};
  }

  // The names on one side; every reference names a registered variable.
  Names Side(const ComPtr<host::IRelationItemList>& list) {
    Names out;
    auto* l = hostrt::Concrete<hostrt::RelationItemList>(list);
    EXPECT_NE(l, nullptr);
    // When the list is not the concrete type, the EXPECT above has already failed, and an empty
    // side is returned rather than dereferencing null.
    if (!l) return out;
    for (const auto& ref : l->items) {
      auto [name, kind] = RefOf(ref);
      EXPECT_EQ(kind, host::kVariableKind) << gdx::ToUtf8(name);
      EXPECT_TRUE(host().Find<hostrt::Variable>(name)) << gdx::ToUtf8(name);
      out.push_back(name);
    }
    return out;
  }

  // This is the computation from the most recent ComputeRelation, and each call overwrites it.
  hostrt::Computation last_;
};

// The sides are compared as vectors, so each expected name list must match in order as well as in
// content.
TEST_F(Relations, SidesOfSelectedRelations) {
  struct Case {
    const wchar_t* relation;
    Names watch, update;
  };
  const Case kCases[] = {
      {L"TOTUNIT1_Refresh",
       {L"TOTUNITMASS1", L"TOTUNITVOL1"},
       {L"STATEOUTPONVAL30", L"STATEOUTPOFFVAL30"}},
      {L"HMITST_Refresh", {L"HMITST"}, {L"HMITST"}},
      {L"TOTRSTALL_Refresh", {L"TOTALLRST"}, {L"TOTALLRST"}},
      {L"SENSPARANOMINALDIAMETERINCH_Refresh",
       {L"SENSPARANOMINALDIAMETERINCH"},
       {L"SENSPARANOMINALDIAMETERMM"}},
      {L"SYSUNITMASSFLOW_Refresh",
       {L"SYSUNITMASSFLOW"},
       {L"HMIHUNDREDPERCENTVAL", L"HMIHUNDREDPERCENTVALADD", L"HMIHUNDREDPERCENTVALINFO",
        L"CURROUTPASSIGNEDVAL04MA", L"CURROUTPASSIGNEDVAL20MA", L"FREQOUTPSTARTVAL",
        L"FREQOUTPENDVAL", L"STATEOUTPONVAL2", L"STATEOUTPOFFVAL2", L"PROCPARALOWFLOWCUTONMASSF",
        L"SUPERVISIONSIMMASSVAL"}},
      {L"SYSUNITVOLFLOW_Refresh",
       {L"SYSUNITVOLFLOW"},
       {L"HMIHUNDREDPERCENTVAL", L"HMIHUNDREDPERCENTVALADD", L"HMIHUNDREDPERCENTVALINFO",
        L"CURROUTPASSIGNEDVAL04MA", L"CURROUTPASSIGNEDVAL20MA", L"FREQOUTPSTARTVAL",
        L"FREQOUTPENDVAL", L"STATEOUTPONVAL", L"STATEOUTPONVAL2", L"STATEOUTPOFFVAL2",
        L"PROCPARALOWFLOWCUTON", L"SUPERVISIONSIMVAL"}},
  };
  for (const Case& c : kCases) {
    Sides s = ComputeRelation(c.relation);
    EXPECT_EQ(s.watch, c.watch) << gdx::ToUtf8(c.relation);
    EXPECT_EQ(s.update, c.update) << gdx::ToUtf8(c.relation);
  }
}

// Each relation in the table must produce two non-empty sides with no lookups and no diagnostics.
// A second computation must install a new watch list with the same names.
TEST_F(Relations, EveryRelationIsRebuiltOnEachCallWithoutLookups) {
  size_t count = 0;
  dd::RelationTable().ForEach([&](const dd::RelationDef& def) {
    ++count;
    std::string what = gdx::ToUtf8(def.name);
    Sides first = ComputeRelation(def.name);
    EXPECT_FALSE(first.watch.empty()) << what;
    EXPECT_FALSE(first.update.empty()) << what;
    EXPECT_TRUE(last_.lookups.empty()) << what;
    EXPECT_TRUE(last_.diagnostics.empty()) << what;
    auto* r = Item<hostrt::RefreshRelation>(def.name);
    // The update side is replaced first, then the watch side.
    EXPECT_EQ(r->written.names(), (std::vector<std::string>{"UpdateItems", "WatchItems"})) << what;

    // The raw pointer is kept only to compare it with the list after recomputing, and it is never
    // dereferenced.
    auto* before = r->watchItems.get();
    Sides second = ComputeRelation(def.name);
    EXPECT_NE(r->watchItems.get(), before) << what;  // a new list, not the old one extended
    EXPECT_EQ(second.watch, first.watch) << what;
    EXPECT_EQ(second.update, first.update) << what;
  });
  // The relation table is expected to hold 30 entries, so adding or removing a relation means
  // changing this count.
  EXPECT_EQ(count, 30u);
}

TEST_F(Relations, NameWithoutTheSuffixLeavesTheObjectUnchanged) {
  ComPtr<host::IRefreshRelation> relation = host::New<host::IRefreshRelation>();
  std::wstring name = L"SYSUNITMASSFLOW";
  host::IRefreshRelation* obj = relation.get();
  // The extra reference on obj and the two Release calls at the end keep the reference counts
  // balanced for the pointers passed to and returned from ComputeRefreshSpecifier.
  obj->AddRef();
  host::IRefreshRelation* result = nullptr;
  EXPECT_EQ(model_->ComputeRefreshSpecifier(host().kernel(), host().componentModel(), &name, &obj,
                                            &result),
            gdx::S_OK);
  // The object returned is the very object passed in.
  EXPECT_EQ(result, relation.get());
  // An empty list of written names shows that the call replaced neither side.
  EXPECT_TRUE(hostrt::Concrete<hostrt::RefreshRelation>(relation)->written.names().empty());
  result->Release();
  obj->Release();
}

}  // namespace
