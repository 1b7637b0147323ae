// DDDataModel as a host meets it: loaded through the module's exports, registration of every
// item, the name dispatchers, the pass-through members, and errors raised by host operations
// coming out as the member's error result.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hostrt/hostrt.h"
#include "testing/accounting.h"
#include "server/identity.h"

namespace {

using gdx::ComPtr;
using gdx::Variant;

// Reads the expected pairs as "kind name" per line, skipping blank lines and lines starting with
// '#'; a missing file gives an empty list, which the size check in the test catches.
std::vector<std::pair<int32_t, std::wstring>> ExpectedRegistration() {
  std::ifstream in(GDX_SOURCE_DIR "/tests/data/registered_items.txt");
  std::vector<std::pair<int32_t, std::wstring>> items;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int32_t kind;
    std::string name;
    s >> kind >> name;
    items.emplace_back(kind, gdx::FromUtf8(name));
  }
  return items;
}

// Passes `obj` as an in/out object argument: the callee may replace it, the caller keeps
// owning what it holds afterwards.
template <class I, class F>
gdx::HRESULT InOut(ComPtr<I>& obj, F&& call) {
  // obj is empty during the call; afterwards it holds whatever pointer the callee left in raw, the
  // original one if the callee left it alone.
  I* raw = obj.detach();
  gdx::HRESULT hr = call(&raw);
  obj = ComPtr<I>::Attach(raw);
  return hr;
}

std::wstring NameOf(host::IItemRef* ref) {
  std::wstring n;
  // A failing get_Name is reported, but the name, possibly empty, is still returned.
  EXPECT_EQ(ref->get_Name(&n), gdx::S_OK);
  return n;
}

// One host session on the module loaded through its exports.
class DataModel : public testing::Test {
 protected:
  void SetUp() override {
    // Disarmed first, so a failure armed by an earlier test cannot hit the module load.
    testing::DisarmFailure();
    ASSERT_EQ(module_.Load(GDX_SERVER_MODULE), gdx::S_OK);
    ASSERT_EQ(module_.Create(server::kClsidDDDataModel, &model_), gdx::S_OK);
    host_ = std::make_unique<hostrt::Host>(model_.get());
  }
  // The host goes before the model it wraps; only after both does CanUnloadNow show whether any
  // test leaked an object of the module.
  void TearDown() override {
    testing::DisarmFailure();
    host_.reset();
    model_.reset();
    EXPECT_EQ(module_.CanUnloadNow(), gdx::S_OK) << "every object of the module released";
  }

  template <class I>
  static ComPtr<I> Fresh() {
    ComPtr<I> p;
    EXPECT_EQ(gdx::Create(&p), gdx::S_OK);
    return p;
  }

  hostrt::Module module_;
  ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
};

TEST_F(DataModel, RegistersEveryItemByNameAndKindInOrder) {
  ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  const auto expected = ExpectedRegistration();
  // The file must hold 343 entries; registration must match it entry by entry and in order.
  ASSERT_EQ(expected.size(), 343u);
  const auto& registered = host_->registered();
  ASSERT_EQ(registered.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ComPtr<host::IItemRef> ref;
    ASSERT_EQ(registered[i]->get_Reference(ref.put()), gdx::S_OK);
    int32_t kind = -1;
    // kind stays -1 if get_Kind fails, which then fails the comparison.
    ref->get_Kind(&kind);
    EXPECT_EQ(NameOf(ref.get()), expected[i].second) << "item " << i;
    EXPECT_EQ(kind, expected[i].first) << "item " << i;
  }
  // Registration sets the reference and nothing else.
  for (const wchar_t* name : {L"CURROUTPTIMECONST", L"tag", L"header_status"}) {
    auto* v = host_->Find<hostrt::Variable>(name);
    ASSERT_NE(v, nullptr);
    // The only attribute written by registration is the reference.
    EXPECT_EQ(v->written.names(), std::vector<std::string>{"Reference"}) << gdx::ToUtf8(name);
    EXPECT_FALSE(v->label.has_value());
  }
  // Not registered as a menu.
  EXPECT_FALSE(host_->Registered(L"__GDX__status_display", host::kMenuKind));
}

TEST_F(DataModel, CommandAndRelationListsHoldTheItemsOwnReferences) {
  ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  const std::pair<hostrt::ItemRefList*, int32_t> lists[] = {
      {host_->commandListObject(), host::kCommandKind},
      {host_->relationListObject(), host::kRelationKind}};
  for (auto [list, kind] : lists) {
    // 13 commands and 30 relations.
    ASSERT_EQ(list->items.size(), kind == host::kCommandKind ? 13u : 30u);
    for (auto& ref : list->items) {
      auto item = host_->Registered(NameOf(ref.get()), kind);
      ASSERT_TRUE(item);
      ComPtr<host::IItemRef> own;
      item->get_Reference(own.put());
      EXPECT_EQ(own.get(), ref.get()) << "the same ItemRef object, not a copy";
      auto* base = hostrt::ItemOf(item.get());
      // Both reference fields of every listed item stay zero.
      EXPECT_EQ(base->referenceA, 0);
      EXPECT_EQ(base->referenceB, 0);
    }
  }
  // The command list keeps an order: read_member_of_array is the twelfth entry.
  EXPECT_EQ(NameOf(host_->commandListObject()->items[11].get()), L"read_member_of_array");
}

TEST_F(DataModel, EditDisplayRegistrationAddsNothing) {
  // Called on its own, without the other Init members.
  ASSERT_EQ(model_->InitEditDisplays(host_->componentModel(), host_->commandList(),
                                     host_->relationList()),
            gdx::S_OK);
  EXPECT_TRUE(host_->registered().empty());
  EXPECT_TRUE(host_->commandListObject()->items.empty());
  EXPECT_TRUE(host_->relationListObject()->items.empty());
}

TEST_F(DataModel, AFailedRegistrationKeepsTheItemsBeforeIt) {
  // Fail the first ItemRegistry.Add of the 6th variable: 5 registered, the call's error kept.
  int64_t before = testing::accounting().operations;
  ASSERT_EQ(
      model_->InitVariables(host_->componentModel(), host_->commandList(), host_->relationList()),
      gdx::S_OK);
  // Integer division of that count by 211; arming at perVariable * 6 relies on every step costing
  // the same number of operations.
  int64_t perVariable = (testing::accounting().operations - before) / 211;
  // A new host, so the second run starts with nothing registered.
  host_ = std::make_unique<hostrt::Host>(model_.get());
  testing::ArmFailure(perVariable * 6, gdx::E_OUTOFMEMORY);
  EXPECT_EQ(
      model_->InitVariables(host_->componentModel(), host_->commandList(), host_->relationList()),
      gdx::E_OUTOFMEMORY);
  EXPECT_EQ(host_->registered().size(), 5u);
  gdx::ErrorInfo info;
  ASSERT_TRUE(gdx::GetErrorInfo(&info));
  // The error information comes from the host side whose operation failed.
  EXPECT_EQ(info.source, L"refhost");
}

TEST_F(DataModel, UnknownNamesAndOtherKindsLeaveTheObjectUntouched) {
  ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  // Names differing in case or a trailing space, an empty name, and names that are not variables
  // all leave the object as it was.
  for (const wchar_t* name :
       {L"Tag", L"TAG", L"root_menu", L"tag ", L"", L"__GDX__status_display"}) {
    auto obj = Fresh<host::IVariable>();
    host::IVariable* in = obj.get();
    ComPtr<host::IVariable> out;
    std::wstring n = name;
    ASSERT_EQ(InOut(obj,
                    [&](host::IVariable** o) {
                      return model_->ComputeVarAttrs(host_->kernel(), host_->componentModel(), &n,
                                                     o, out.put());
                    }),
              gdx::S_OK);
    // The output is the very object passed in.
    EXPECT_EQ(out.get(), in);
    EXPECT_EQ(obj.get(), in);
    EXPECT_EQ(n, name) << "the name is never changed";
    EXPECT_TRUE(hostrt::Concrete<hostrt::Variable>(obj)->written.names().empty())
        << gdx::ToUtf8(name);
  }
  // CURROUTPASSIGN is a variable, so asking for it as a menu must write nothing.
  auto menu = Fresh<host::IMenu>();
  ComPtr<host::IMenu> menuOut;
  std::wstring n = L"CURROUTPASSIGN";
  ASSERT_EQ(InOut(menu,
                  [&](host::IMenu** o) {
                    return model_->ComputeMenuAttrs(host_->kernel(), host_->componentModel(), &n, o,
                                                    menuOut.put());
                  }),
            gdx::S_OK);
  EXPECT_TRUE(hostrt::Concrete<hostrt::Menu>(menu)->written.names().empty());
  // No host lookups were made for any of these calls.
  EXPECT_TRUE(host_->TakeLookups().empty());
}

TEST_F(DataModel, PassThroughMembersReturnTheirObjectForEveryName) {
  using Member = gdx::HRESULT (host::IDDDataModel::*)(
      host::IKernel*, host::IComponentModel*, std::wstring*, gdx::IUnknown**, gdx::IUnknown**);
  const Member members[] = {&host::IDDDataModel::ComputeEditDisplayAttrs,
                            &host::IDDDataModel::ComputeUnitSpecifier,
                            &host::IDDDataModel::ComputeWriteAsOneSpecifier};
  ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  auto var = Fresh<host::IVariable>();
  for (Member m : members)
    for (const wchar_t* name : {L"CURROUTPASSIGN", L"SYSUNITMASSFLOW_Refresh", L"x"}) {
      ComPtr<gdx::IUnknown> obj(var.get()), out;
      std::wstring n = name;
      ASSERT_EQ(InOut(obj,
                      [&](gdx::IUnknown** o) {
                        return (model_.get()->*m)(host_->kernel(), host_->componentModel(), &n, o,
                                                  out.put());
                      }),
                gdx::S_OK);
      // The member hands back the object it was given, itself and not a copy.
      EXPECT_EQ(out.get(), static_cast<gdx::IUnknown*>(var.get()));
    }
  EXPECT_TRUE(hostrt::Concrete<hostrt::Variable>(var)->written.names().empty());
  EXPECT_TRUE(host_->TakeLookups().empty());
}

TEST_F(DataModel, ValidityOfAnUnknownNameIsTheObjectsOwn) {
  for (bool start : {true, false}) {
    auto obj = Fresh<host::IVariable>();
    hostrt::Concrete<hostrt::Variable>(obj)->validity = start;
    for (const wchar_t* name : {L"nothing", L"root_menu"}) {
      std::wstring n = name;
      // Starts as the opposite, so a result left untouched would fail the check.
      bool result = !start;
      ASSERT_EQ(InOut(obj,
                      [&](host::IVariable** o) {
                        return model_->ComputeVarValidity(host_->kernel(), host_->componentModel(),
                                                          &n, o, &result);
                      }),
                gdx::S_OK);
      // The result is the object's own validity, true or false.
      EXPECT_EQ(result, start);
      EXPECT_TRUE(hostrt::Concrete<hostrt::Variable>(obj)->written.names().empty());
    }
  }
}

TEST_F(DataModel, CompilerAttributesAreANewEmptyCollectionEachTime) {
  ComPtr<gdx::IStdCollection> a, b;
  ASSERT_EQ(model_->GetCompilerAttrs(a.put()), gdx::S_OK);
  ASSERT_EQ(model_->GetCompilerAttrs(b.put()), gdx::S_OK);
  ASSERT_TRUE(a && b);
  // Two separate objects, not one shared collection.
  EXPECT_NE(a.get(), b.get());
  int32_t count = -1;
  a->get_Count(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(DataModel, ExecutingAnUnknownMethodDoesNothing) {
  Variant obj = Variant::FromLong(42);
  bool inAbort = true;
  // Not a registered method name; the registered method is TrimmCurrOutp1.
  std::wstring n = L"TrimmCurrOutp";
  ASSERT_EQ(model_->ExecuteMethodBody(host_->kernel(), host_->componentModel(), &n, &obj, &inAbort),
            gdx::S_OK);
  // The object and the abort flag come back as they went in.
  EXPECT_EQ(obj, Variant::FromLong(42));
  EXPECT_TRUE(inAbort);
}

TEST_F(DataModel, MissingObjectsAreErrorsNotCrashes) {
  ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  ComPtr<host::IVariable> out;
  std::wstring n = L"CURROUTPASSIGN";
  host::IVariable* none = nullptr;
  // A null object pointer gives E_OBJECT_NOT_SET.
  EXPECT_EQ(model_->ComputeVarAttrs(host_->kernel(), host_->componentModel(), &n, &none, out.put()),
            gdx::E_OBJECT_NOT_SET);
  EXPECT_EQ(
      model_->ComputeVarAttrs(host_->kernel(), host_->componentModel(), nullptr, &none, out.put()),
      gdx::E_POINTER);
  // Init without any host objects is an error, not a crash.
  EXPECT_EQ(model_->InitVariables(nullptr, nullptr, nullptr), gdx::E_OBJECT_NOT_SET);
}

// A lookup the host answers with nothing ends the call with an error naming the item.
TEST_F(DataModel, AVariableTheHostDoesNotHaveIsAnErrorResult) {
  // Nothing registered: the kernel finds no CURROUTPASSIGN.
  auto obj = Fresh<host::IVariable>();
  ComPtr<host::IVariable> out;
  std::wstring n = L"CURROUTPTIMECONST";
  gdx::HRESULT hr = InOut(obj, [&](host::IVariable** o) {
    return model_->ComputeVarAttrs(host_->kernel(), host_->componentModel(), &n, o, out.put());
  });
  // The call ends with an error because a lookup found nothing.
  EXPECT_EQ(hr, gdx::E_OBJECT_NOT_SET);
  gdx::ErrorInfo info;
  ASSERT_TRUE(gdx::GetErrorInfo(&info));
  // The description names the missing looked-up item, not the item being computed.
  EXPECT_NE(info.description.find(L"CURROUTPASSIGN"), std::wstring::npos)
      << gdx::ToUtf8(info.description);
  // The source is the module's own, not the host's.
  EXPECT_EQ(info.source, L"GDXHVS_H11460101");
}

// An error raised by a host operation ends the call, comes out as its result with the host's
// error information, and keeps what was written before it.
TEST_F(DataModel, AHostFailureIsTheCallsResultAndEarlierAttributesStay) {
  ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  // A value the computation of CURROUTPTIMECONST reads.
  host_->SetValue(L"CURROUTPASSIGN", Variant::FromLong(1));
  auto* v = host_->Find<hostrt::Variable>(L"CURROUTPTIMECONST");
  ASSERT_NE(v, nullptr);
  // Once to bring the items it looks up current, then traced.
  ASSERT_TRUE(host_->Compute(host::kVariableKind, L"CURROUTPTIMECONST").ok());
  // From here on the accounting records each host operation in order.
  testing::accounting().tracing = true;
  testing::accounting().trace.clear();
  ASSERT_TRUE(host_->Compute(host::kVariableKind, L"CURROUTPTIMECONST").ok());
  // Find the operation that sets the unit and fail exactly there.
  const auto trace = testing::accounting().trace;
  testing::accounting().tracing = false;
  size_t unitAt = 0;
  // unitAt becomes the 1-based position of the last put_Unit; arming that count fails exactly that
  // operation, as failedOperation confirms below.
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i].op == "put_Unit") unitAt = i + 1;
  ASSERT_GT(unitAt, 0u) << "the routine sets a unit";
  // A distinct code, so the result can only have come from the injection.
  testing::ArmFailure(static_cast<int64_t>(unitAt), static_cast<gdx::HRESULT>(0x80041234));
  hostrt::Computation c = host_->Compute(host::kVariableKind, L"CURROUTPTIMECONST");
  EXPECT_EQ(c.hr, static_cast<gdx::HRESULT>(0x80041234));
  EXPECT_EQ(c.error.source, L"refhost");
  EXPECT_EQ(testing::accounting().failedOperation, "Variable.put_Unit");
  // Attributes written before the failed operation stay written; those after it are never written.
  EXPECT_TRUE(v->written.Has("Label")) << "written before the failure";
  EXPECT_TRUE(v->written.Has("Handling"));
  EXPECT_FALSE(v->written.Has("Unit"));
  EXPECT_FALSE(v->written.Has("Type")) << "nothing after the failure";
}

// Every host operation of an item's computation, made to fail in turn, for items of every kind
// and every way of computing them: the member answers the injected code, nothing crashes, and
// every object is released at the end.
TEST_F(DataModel, EveryHostOperationCanFailCleanly) {
  ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  // Host values the items' computations read.
  for (auto& [name, value] :
       std::vector<std::pair<std::wstring, Variant>>{{L"CURROUTPASSIGN", Variant::FromLong(1)},
                                                     {L"SYSPARAOPTIONS", Variant::FromLong(128)},
                                                     {L"TOTASSIGN1", Variant::FromLong(2)},
                                                     {L"HMISTATELOCKING", Variant::FromLong(3)}})
    host_->SetValue(name, value);
  const std::pair<int32_t, std::wstring> items[] = {
      {host::kVariableKind, L"CURROUTPTIMECONST"},        // validity rule, formats, range
      {host::kVariableKind, L"device_status"},            // bit-enumeration, status classes
      {host::kVariableKind, L"physical_signaling_code"},  // entries copied from a table item
      {host::kVariableKind, L"HMIASSIGNLINE"},            // conditional entries
      {host::kVariableKind, L"CURROUTPASSIGNEDVAL04MA"},  // unit chosen by values, actions
      {host::kVariableKind, L"COMMHARTWRITEPROTECT"},     // conditional handling
      {host::kVariableKind, L"varIdx2"},                  // index binding
      {host::kVariableKind, L"header_status"},            // handling from status values
      {host::kCommandKind, L"read_pv_current_and_percent_range"},
      {host::kCommandKind, L"write_member_of_array"},
      {host::kMenuKind, L"root_menu"},
      {host::kMenuKind, L"FreqOutp1Group_Menu"},
      {host::kMethodKind, L"TrimmCurrOutp1"},
      {host::kRelationKind, L"TOTUNIT1_Refresh"},
      {host::kItemArrayKind, L"dynamic_variables"},
      {host::kCollectionKind, L"volumeflow_collection"},
  };
  int64_t failures = 0;
  for (const auto& [kind, name] : items) {
    // Each item starts with no failure armed.
    testing::DisarmFailure();
    ASSERT_TRUE(host_->Compute(kind, name).ok());  // the items it looks up are now current
    int64_t start = testing::accounting().operations;
    hostrt::Computation ok = host_->Compute(kind, name);
    ASSERT_TRUE(ok.ok()) << gdx::ToUtf8(name) << ": " << gdx::ToUtf8(ok.error.description);
    // Number of host operations in one clean computation of the item.
    int64_t ops = testing::accounting().operations - start;
    // Each n fails the n-th operation of the computation; an item with 40 operations is computed
    // 40 more times, each time failing one step later.
    for (int64_t n = 1; n <= ops; ++n) {
      testing::ArmFailure(n, gdx::E_FAIL);
      hostrt::Computation c = host_->Compute(kind, name);
      // Counted only when the armed failure actually fired.
      if (testing::accounting().failed) {
        ++failures;
        EXPECT_EQ(c.hr, gdx::E_FAIL)
            << gdx::ToUtf8(name) << " op " << n << " " << testing::accounting().failedOperation;
      }
    }
  }
  // More than 300 injected failures across all items, each answered with E_FAIL.
  EXPECT_GT(failures, 300);
}

}  // namespace
