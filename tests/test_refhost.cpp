// The reference host: its objects keep what is written, its Kernel records lookups and resolves
// elements and members, fault injection fails exactly the N-th operation, and every object is
// released at the end of a session.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/call.h"
#include "host/dd_interfaces.h"
#include "hostrt/hostrt.h"
#include "testing/accounting.h"
#include "server/identity.h"

namespace {

using gdx::ComPtr;
using gdx::HRESULT;
using gdx::S_OK;
using gdx::Variant;
using hostrt::Concrete;
using hostrt::Lookup;

// Creates an object for interface T through gdx::Create; a failed creation is recorded as a test
// failure and the returned pointer may then be empty.
template <class T>
ComPtr<T> Make() {
  ComPtr<T> p;
  EXPECT_EQ(gdx::Create(&p), S_OK);
  return p;
}

// An item reference carrying a name and a kind, the form in which every Kernel lookup below
// receives its target.
ComPtr<host::IItemRef> Ref(std::wstring_view name, int32_t kind) {
  auto r = Make<host::IItemRef>();
  EXPECT_EQ(r->Init(name, kind), S_OK);
  return r;
}

// A scripted data model: each Compute member runs the script given for the item's name, if any.
class ScriptedModel final : public host::IDDDataModel {
 public:
  using Script = std::function<HRESULT(host::IKernel*, host::IComponentModel*, gdx::IUnknown*)>;
  // Keyed by item name; an item without an entry computes as a do-nothing success.
  std::map<std::wstring, Script> scripts;
  std::vector<std::wstring> computed;  // names, in call order

  // Answers only IUnknown and IDDDataModel, handing out this same object with its count raised;
  // every other interface gets E_NOINTERFACE.
  HRESULT QueryInterface(const gdx::Guid& iid, void** out) override {
    if (iid != gdx::IUnknown::iid && iid != host::IDDDataModel::iid) return gdx::E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }  // lives on the test's stack
  // Starts at one for the test fixture that holds the object by value; reaching zero deletes
  // nothing.
  uint32_t refs = 1;

  // Reports success without writing to the out pointer.
  HRESULT GetCompilerAttrs(gdx::IStdCollection**) override { return S_OK; }
// Every Init member accepts its arguments and does nothing, so items reach the host's registry
// only through the test's Register helper.
#define INIT(m)                                                                          \
  HRESULT m(host::IComponentModel*, host::IItemRefList*, host::IItemRefList*) override { \
    return S_OK;                                                                         \
  }
  // Each Compute member defined by the COMPUTE macro below hands the name and object to Run, then
  // returns the same object, with its count raised, as the result and passes on the script's
  // HRESULT.
  INIT(InitVariables)
  INIT(InitCommands)
  INIT(InitCollections)
  INIT(InitMenus)
  INIT(InitEditDisplays)
  INIT(InitMethods)
  INIT(InitRelations)
  INIT(InitArrays)
#undef INIT
#define COMPUTE(m, T)                                                                             \
  HRESULT m(host::IKernel* k, host::IComponentModel* cm, std::wstring* name, T** obj, T** result) \
      override {                                                                                  \
    HRESULT hr = Run(k, cm, *name, *obj);                                                         \
    *result = *obj;                                                                               \
    if (*result) (*result)->AddRef();                                                             \
    return hr;                                                                                    \
  }
  COMPUTE(ComputeArrayAttrs, host::IItemArray)
  COMPUTE(ComputeCmdAttrs, host::ICommand)
  COMPUTE(ComputeCollectionAttrs, host::ICollection)
  COMPUTE(ComputeEditDisplayAttrs, gdx::IUnknown)
  COMPUTE(ComputeMenuAttrs, host::IMenu)
  COMPUTE(ComputeMethodAttrs, host::IMethod)
  COMPUTE(ComputeRefreshSpecifier, host::IRefreshRelation)
  COMPUTE(ComputeUnitSpecifier, gdx::IUnknown)
  COMPUTE(ComputeVarAttrs, host::IVariable)
  COMPUTE(ComputeWriteAsOneSpecifier, gdx::IUnknown)
  COMPUTE(ComputeVarType, host::IVariable)
#undef COMPUTE
  HRESULT ExecuteMethodBody(host::IKernel*, host::IComponentModel*, std::wstring*, Variant*,
                            bool*) override {
    // Executing a method body and both validity checks succeed without writing any output.
    return S_OK;
  }
  HRESULT ComputeMethodValidity(host::IKernel*, host::IComponentModel*, std::wstring*,
                                host::IMethod**, bool*) override {
    return S_OK;
  }
  HRESULT ComputeVarValidity(host::IKernel*, host::IComponentModel*, std::wstring*,
                             host::IVariable**, bool*) override {
    return S_OK;
  }

 private:
  // Records the name before looking up its script, so `computed` lists unscripted items too, and a
  // computation started inside a script appears after the outer name that caused it.
  HRESULT Run(host::IKernel* k, host::IComponentModel* cm, const std::wstring& name,
              gdx::IUnknown* obj) {
    computed.push_back(name);
    auto it = scripts.find(name);
    return it == scripts.end() ? S_OK : it->second(k, cm, obj);
  }
};

// Registers an item object of class T under (name, kind) as the server's registration does.
template <class T>
ComPtr<T> Register(hostrt::Host& h, std::wstring_view name, int32_t kind) {
  // The requires-expression picks SetReference, with two zero arguments, for classes that have it
  // and putref_Reference for the rest; the item's base view, not the typed interface, is what goes
  // into the component model's registry.
  auto item = Make<T>();
  ComPtr<host::IDDItem> base;
  if constexpr (requires { item->SetReference(nullptr, 0, 0); })
    EXPECT_EQ(item->SetReference(Ref(name, kind).get(), 0, 0), S_OK);
  else
    EXPECT_EQ(item->putref_Reference(Ref(name, kind).get()), S_OK);
  EXPECT_EQ(item->get_BaseItem(base.put()), S_OK);
  ComPtr<host::IItemRegistry> items;
  EXPECT_EQ(h.componentModel()->get_Items(items.put()), S_OK);
  EXPECT_EQ(items->Add(base.get()), S_OK);
  return item;
}

// Looks a variable up by name for its effects only: the lookup is recorded and, with computing on
// lookup, the item is computed first; the variable itself is dropped and only the HRESULT is
// returned.
HRESULT LookUp(host::IKernel* k, std::wstring_view name) {
  ComPtr<host::IVariable> v;
  return k->GetVariable(Ref(name, host::kVariableKind).get(), v.put());
}

// Appends one line to the component model's diagnostic log; a failure to obtain the log is
// returned as it is.
HRESULT Log(host::IComponentModel* cm, std::wstring_view line) {
  ComPtr<host::IDiagnosticLog> log;
  if (HRESULT hr = cm->get_Diagnostics(log.put()); gdx::Failed(hr)) return hr;
  return log->AddMessage(line);
}

class RefHost : public testing::Test {
 protected:
  // The live-object count is taken before the host exists, so TearDown can require that the host
  // released everything it made.
  void SetUp() override {
    aliveBefore_ = testing::accounting().alive();
    host_ = std::make_unique<hostrt::Host>(&model_);
  }
  // Disarming comes first so that a failure a test armed but never used cannot hit the host's
  // destruction; the host is then destroyed before the count is compared.
  void TearDown() override {
    testing::DisarmFailure();
    host_.reset();
    EXPECT_EQ(testing::accounting().alive(), aliveBefore_) << "host objects left alive";
  }
  hostrt::Host& host() { return *host_; }

  // Declared before host_, so it is destroyed after the host that holds a pointer to it.
  ScriptedModel model_;
  std::unique_ptr<hostrt::Host> host_;
  int64_t aliveBefore_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Objects.

TEST_F(RefHost, EveryCreatableClassIsServedForTheHostsLifetime) {
  // One creatable class: its name for messages, its class id and the interface asked for.
  struct Class {
    const char* name;
    gdx::Guid clsid;
    gdx::Guid iid;
  };
// Builds an entry from an interface's clsid and iid, with the interface name turned into a string.
#define C(I)                         \
  Class {                            \
#I, host::I::clsid, host::I::iid \
  }
  const Class classes[] = {C(IItemRef),
                           C(IItemRefList),
                           C(IEnumValue),
                           C(IOutputClass),
                           C(IOutputClassList),
                           C(IStatusClass),
                           C(IBitEnumValue),
                           C(IIndexValueList),
                           C(IVariableType),
                           C(IVariable),
                           C(IMenuItem),
                           C(IMenuItemList),
                           C(IMenu),
                           C(IDataItem),
                           C(IDataItemList),
                           C(ITransaction),
                           C(IResponseCode),
                           C(IResponseCodeList),
                           C(ICommand),
                           C(IRelationItemList),
                           C(IRefreshRelation),
                           C(IArrayElement),
                           C(IArrayElementList),
                           C(IItemArray),
                           C(ICollectionMember),
                           C(ICollectionMemberList),
                           C(ICollection),
                           C(IMethod),
                           C(ICharArray)};
#undef C
  // While the host lives, every class in the table can be created.
  for (const Class& c : classes) {
    ComPtr<gdx::IUnknown> p;
    EXPECT_EQ(gdx::CreateInstance(c.clsid, c.iid, p.put_void()), S_OK) << c.name;
    EXPECT_TRUE(p) << c.name;
  }
  // Destroying the host withdraws the classes: creation then answers REGDB_E_CLASSNOTREG instead
  // of an object.
  host_.reset();
  for (const Class& c : classes) {
    ComPtr<gdx::IUnknown> p;
    EXPECT_EQ(gdx::CreateInstance(c.clsid, c.iid, p.put_void()), gdx::REGDB_E_CLASSNOTREG)
        << c.name;
  }
}

TEST_F(RefHost, WrittenAttributesDifferFromAbsentOnes) {
  // Concrete yields the implementation object behind the interface, or nullptr, checked here
  // before its fields are read.
  auto v = Make<host::IVariable>();
  auto* var = Concrete<hostrt::Variable>(v);
  ASSERT_NE(var, nullptr);
  // An empty label is still written, which is what separates it from help and unit, never written
  // and so without a value.
  EXPECT_EQ(v->put_Label(L""), S_OK);
  EXPECT_EQ(v->put_Handling(1, true), S_OK);
  EXPECT_EQ(v->SetPostEditActions(Make<host::IItemRefList>().get(), 1, 0), S_OK);
  EXPECT_EQ(var->label, L"");
  EXPECT_FALSE(var->help.has_value());
  EXPECT_FALSE(var->unit.has_value());
  // `written` lists each member that was set, once, in call order.
  EXPECT_EQ(var->written.names(),
            (std::vector<std::string>{"Label", "Handling", "SetPostEditActions"}));
  EXPECT_EQ(var->handling, (std::map<int32_t, bool>{{1, true}}));
  // The post-edit slot holds the first count passed to SetPostEditActions in `a`; the pre-edit
  // slot, never set, stays empty.
  ASSERT_TRUE(var->actions[hostrt::Variable::kPostEdit].has_value());
  EXPECT_EQ(var->actions[hostrt::Variable::kPostEdit]->a, 1);
  EXPECT_FALSE(var->actions[hostrt::Variable::kPreEdit].has_value());
  EXPECT_TRUE(var->validity) << "a new variable starts valid";
  // Here only handling key 1 is accepted; key 2 is refused with E_INVALIDARG.
  EXPECT_EQ(v->put_Handling(2, true), gdx::E_INVALIDARG);

  // The class-flag object is the variable's own, the same on every read.
  ComPtr<host::IVariableClass> c1, c2;
  EXPECT_EQ(v->get_Class(c1.put()), S_OK);
  EXPECT_EQ(v->get_Class(c2.put()), S_OK);
  EXPECT_EQ(c1.get(), c2.get());
  // A flag set to false does not appear among TrueFlags, so only flag 12 is listed.
  EXPECT_EQ(c1->put_Flag(12, true), S_OK);
  EXPECT_EQ(c1->put_Flag(2, false), S_OK);
  EXPECT_EQ(var->cls->TrueFlags(), (std::vector<int32_t>{12}));

  // A bit entry's class, action and status class set to nothing are written, not absent.
  auto bit = Make<host::IBitEnumValue>();
  // Setting the class and status class to null counts as writing them; Action, never set, stays
  // absent.
  EXPECT_EQ(bit->putref_Class(nullptr), S_OK);
  EXPECT_EQ(bit->putref_StatusClass(nullptr), S_OK);
  auto* b = Concrete<hostrt::BitEnumValue>(bit);
  EXPECT_TRUE(b->written.Has("Class"));
  EXPECT_TRUE(b->written.Has("StatusClass"));
  EXPECT_FALSE(b->written.Has("Action"));
}

TEST_F(RefHost, TypeEntriesAreKeyedByCode) {
  auto v = Make<host::IVariable>();
  ComPtr<host::IVariableType> type;
  ASSERT_EQ(v->get_Type(type.put()), S_OK);
  ASSERT_TRUE(type) << "a variable starts with a descriptor of its own";
  auto entry = [](int32_t code, std::wstring_view text) {
    auto e = Make<host::IEnumValue>();
    EXPECT_EQ(e->put_Code(code), S_OK);
    EXPECT_EQ(e->put_Description(text), S_OK);
    return e;
  };
  // e5b carries the same code as e5 with different text, to show replacement below.
  auto e5 = entry(5, L"five"), e1 = entry(1, L"one"), e5b = entry(5, L"FIVE");
  EXPECT_EQ(type->AddEnumEntry(5, e5.get()), S_OK);
  EXPECT_EQ(type->AddEnumEntry(1, e1.get()), S_OK);
  auto* t = Concrete<hostrt::VariableType>(type);
  ASSERT_EQ(t->enumEntries.size(), 2u);
  // Entries stay in the order added, not sorted by code: 5 comes before 1.
  EXPECT_EQ(t->enumEntries[0].key, 5) << "entries stay in Add order";
  EXPECT_EQ(t->enumEntries[1].key, 1);

  struct Case {
    int32_t code;
    const wchar_t* description;  // nullptr: nothing
  };
  // Codes 2 and 0 were never added: the lookup succeeds and returns no entry rather than an error.
  for (Case c : {Case{5, L"five"}, Case{1, L"one"}, Case{2, nullptr}, Case{0, nullptr}}) {
    ComPtr<host::IEnumValue> found;
    EXPECT_EQ(type->get_EnumEntry(c.code, found.put()), S_OK);
    if (!c.description) {
      EXPECT_FALSE(found) << c.code;
      continue;
    }
    ASSERT_TRUE(found) << c.code;
    std::wstring d;
    EXPECT_EQ(found->get_Description(&d), S_OK);
    EXPECT_EQ(d, c.description);
  }

  // The same code again replaces the entry in place.
  EXPECT_EQ(type->AddEnumEntry(5, e5b.get()), S_OK);
  ASSERT_EQ(t->enumEntries.size(), 2u);
  // Replacing keeps the entry at its old position and the count at two; replacedEntries counts the
  // one replacement.
  EXPECT_EQ(t->enumEntries[0].item.get(), e5b.get());
  EXPECT_EQ(t->replacedEntries, 1);
  // A null entry is refused with E_POINTER.
  EXPECT_EQ(type->AddEnumEntry(7, nullptr), gdx::E_POINTER);
}

TEST_F(RefHost, ListsKeepTheirOrder) {
  // DataItemList: before = 1 inserts in front, anything else appends.
  auto list = Make<host::IDataItemList>();
  std::vector<ComPtr<host::IDataItem>> d;
  for (int i = 0; i < 4; ++i) d.push_back(Make<host::IDataItem>());
  // Traced: d0 in front gives [d0]; d1 in front gives [d1, d0]; d2 with 0 appends, giving [d1, d0,
  // d2]; d3 with 2 appends, giving [d1, d0, d2, d3].
  EXPECT_EQ(list->Add(d[0].get(), 1, 0), S_OK);
  EXPECT_EQ(list->Add(d[1].get(), 1, 0), S_OK);
  EXPECT_EQ(list->Add(d[2].get(), 0, 0), S_OK);
  EXPECT_EQ(list->Add(d[3].get(), 2, 0), S_OK);
  std::vector<host::IDataItem*> order;
  for (const auto& e : Concrete<hostrt::DataItemList>(list)->items) order.push_back(e.item.get());
  EXPECT_EQ(order, (std::vector<host::IDataItem*>{d[1].get(), d[0].get(), d[2].get(), d[3].get()}));

  // A command starts with an empty transaction list that it keeps; response codes are nothing.
  auto cmd = Make<host::ICommand>();
  ComPtr<host::ITransactionList> t1, t2;
  // Both reads return the same list object, so an Add through t1 is seen by the command itself.
  EXPECT_EQ(cmd->get_Transactions(t1.put()), S_OK);
  EXPECT_EQ(t1->Add(Make<host::ITransaction>().get()), S_OK);
  EXPECT_EQ(cmd->get_Transactions(t2.put()), S_OK);
  EXPECT_EQ(t1.get(), t2.get());
  EXPECT_EQ(Concrete<hostrt::Command>(cmd)->transactions->items.size(), 1u);
  ComPtr<host::IResponseCodeList> codes;
  EXPECT_EQ(cmd->get_ResponseCodes(codes.put()), S_OK);
  // Response codes were never set: the read succeeds with a null list.
  EXPECT_FALSE(codes);

  // ItemRefList and ArrayElementList read back by zero-based index; outside is refused.
  auto refs = Make<host::IItemRefList>();
  EXPECT_EQ(refs->Add(Ref(L"a", 4).get()), S_OK);
  // A null reference is refused and not counted, so the count stays 1.
  EXPECT_EQ(refs->Add(nullptr), gdx::E_POINTER);
  int32_t n = -1;
  EXPECT_EQ(refs->get_Count(&n), S_OK);
  EXPECT_EQ(n, 1);
  ComPtr<host::IItemRef> r;
  EXPECT_EQ(refs->get_Item(0, r.put()), S_OK);
  std::wstring name;
  EXPECT_EQ(r->get_Name(&name), S_OK);
  EXPECT_EQ(name, L"a");
  // Both -1 and 1, which equals the count, are outside and get DISP_E_BADINDEX.
  for (int32_t bad : {-1, 1}) EXPECT_EQ(refs->get_Item(bad, r.put()), hostrt::DISP_E_BADINDEX);
}

TEST_F(RefHost, BaseItemIsTheItemsOwnViewSharingItsLifetime) {
  struct Case {
    const char* what;
    std::function<ComPtr<host::IDDItem>()> make;
    bool variable, method, array, collection;
  };
  // Returns only the base view; the typed pointer passed in is released when the lambda returns,
  // leaving the view as the item's sole holder.
  auto viewOf = [](auto item) {
    ComPtr<host::IDDItem> base;
    EXPECT_EQ(item->get_BaseItem(base.put()), S_OK);
    return base;
  };
  // For each kind, which of the four As casts must yield an object.
  const Case cases[] = {
      {"variable", [&] { return viewOf(Make<host::IVariable>()); }, true, false, false, false},
      {"method", [&] { return viewOf(Make<host::IMethod>()); }, false, true, false, false},
      {"array", [&] { return viewOf(Make<host::IItemArray>()); }, false, false, true, false},
      {"collection", [&] { return viewOf(Make<host::ICollection>()); }, false, false, false, true},
      {"menu", [&] { return viewOf(Make<host::IMenu>()); }, false, false, false, false},
      {"command", [&] { return viewOf(Make<host::ICommand>()); }, false, false, false, false},
      {"relation", [&] { return viewOf(Make<host::IRefreshRelation>()); }, false, false, false,
       false},
  };
  for (const Case& c : cases) {
    // Counted before the item is made, so the count after releasing all pointers must come back to
    // this value.
    const int64_t alive = testing::accounting().alive();
    ComPtr<host::IDDItem> base = c.make();  // the item itself is held only by its view now
    ComPtr<host::IVariable> v;
    ComPtr<host::IMethod> m;
    ComPtr<host::IItemArray> a;
    ComPtr<host::ICollection> col;
    // Each cast succeeds even when it does not apply; a kind that does not match gives a null
    // pointer instead of an error.
    EXPECT_EQ(base->AsVariable(v.put()), S_OK);
    EXPECT_EQ(base->AsMethod(m.put()), S_OK);
    EXPECT_EQ(base->AsItemArray(a.put()), S_OK);
    EXPECT_EQ(base->AsCollection(col.put()), S_OK);
    EXPECT_EQ(bool(v), c.variable) << c.what;
    EXPECT_EQ(bool(m), c.method) << c.what;
    EXPECT_EQ(bool(a), c.array) << c.what;
    EXPECT_EQ(bool(col), c.collection) << c.what;
    // Asking the variable for its base again returns the very same view object.
    if (v) {
      ComPtr<host::IDDItem> again;
      EXPECT_EQ(v->get_BaseItem(again.put()), S_OK);
      EXPECT_EQ(again.get(), base.get()) << "one view per item";
    }
    v.reset(), m.reset(), a.reset(), col.reset(), base.reset();
    // Neither the view nor the casts keep the item alive once all of them are released.
    EXPECT_EQ(testing::accounting().alive(), alive) << c.what << ": released with its view";
  }
}

TEST_F(RefHost, CharArrayHoldsItsSize) {
  auto a = Make<host::ICharArray>();
  // The size of 3 cuts the text written afterwards: "abcdef" is kept as "abc".
  EXPECT_EQ(a->put_Size(3), S_OK);
  EXPECT_EQ(a->put_Text(L"abcdef"), S_OK);
  std::wstring text;
  EXPECT_EQ(a->get_Text(&text), S_OK);
  EXPECT_EQ(text, L"abc");
  // Writing an element changes one byte; element 2 still holds 'c' from the text.
  EXPECT_EQ(a->put_Element(0, 64), S_OK);
  uint8_t b = 0;
  EXPECT_EQ(a->get_Element(0, &b), S_OK);
  EXPECT_EQ(b, 64);
  EXPECT_EQ(a->get_Element(2, &b), S_OK);
  EXPECT_EQ(b, 'c');
  // -1 and 3, which equals the size, are outside for both reading and writing.
  for (int32_t bad : {-1, 3}) {
    EXPECT_EQ(a->get_Element(bad, &b), hostrt::DISP_E_BADINDEX) << bad;
    EXPECT_EQ(a->put_Element(bad, 1), hostrt::DISP_E_BADINDEX) << bad;
  }
}

// ---------------------------------------------------------------------------------------------
// Kernel.

TEST_F(RefHost, KernelAnswersRegisteredItemsByNameAndKindAndRecordsEveryLookup) {
  // Four items of different kinds, each registered under its own name.
  auto var = Register<host::IVariable>(host(), L"X", host::kVariableKind);
  auto arr = Register<host::IItemArray>(host(), L"A", host::kItemArrayKind);
  auto col = Register<host::ICollection>(host(), L"C", host::kCollectionKind);
  auto met = Register<host::IMethod>(host(), L"M", host::kMethodKind);
  host::IKernel* k = host().kernel();

  ComPtr<host::IVariable> v;
  ComPtr<host::IItemArray> a;
  ComPtr<host::ICollection> c;
  ComPtr<host::IMethod> m;
  EXPECT_EQ(k->GetVariable(Ref(L"X", 0).get(), v.put()), S_OK);
  EXPECT_EQ(v.get(), var.get());
  EXPECT_EQ(k->GetItemArray(Ref(L"A", 8).get(), a.put()), S_OK);
  EXPECT_EQ(a.get(), arr.get());
  EXPECT_EQ(k->GetCollection(Ref(L"C", 9).get(), c.put()), S_OK);
  EXPECT_EQ(c.get(), col.get());
  EXPECT_EQ(k->GetMethod(Ref(L"M", 4).get(), m.put()), S_OK);
  EXPECT_EQ(m.get(), met.get());
  // Unknown name, other letter case, or the wrong kind: nothing.
  EXPECT_EQ(k->GetVariable(Ref(L"Y", 0).get(), v.put()), S_OK);
  EXPECT_FALSE(v);
  EXPECT_EQ(k->GetVariable(Ref(L"x", 0).get(), v.put()), S_OK);
  EXPECT_FALSE(v);
  EXPECT_EQ(k->GetVariable(Ref(L"A", 8).get(), v.put()), S_OK);
  EXPECT_FALSE(v);
  EXPECT_EQ(k->GetItemArray(Ref(L"X", 0).get(), a.put()), S_OK);
  EXPECT_FALSE(a);
  // A null reference fails with E_OBJECT_NOT_SET and is not recorded: the list below has eight
  // entries.
  EXPECT_EQ(k->GetVariable(nullptr, v.put()), gdx::E_OBJECT_NOT_SET);

  // Every lookup with a reference is recorded in call order, found or not; taking the records
  // empties them, so the second call returns nothing.
  EXPECT_EQ(
      host().TakeLookups(),
      (std::vector<Lookup>{
          {L"X", 0}, {L"A", 8}, {L"C", 9}, {L"M", 4}, {L"Y", 0}, {L"x", 0}, {L"A", 8}, {L"X", 0}}));
  EXPECT_TRUE(host().TakeLookups().empty());

  // Every lookup of a known item had the model compute it first.
  EXPECT_EQ(model_.computed, (std::vector<std::wstring>{L"X", L"A", L"C", L"M"}));
}

TEST_F(RefHost, InnerComputationsKeepTheirOwnRecordsAndNeverReenter) {
  // Three variables registered under kind 0, matching the kind LookUp passes, so every scripted
  // lookup finds its item.
  for (const wchar_t* n : {L"A", L"B", L"C"}) Register<host::IVariable>(host(), n, 0);
  // A looks up B and logs; B looks up C then A (being computed) and logs; C looks up A.
  model_.scripts[L"A"] = [](host::IKernel* k, host::IComponentModel* cm, gdx::IUnknown*) {
    if (HRESULT hr = LookUp(k, L"B"); gdx::Failed(hr)) return hr;
    return Log(cm, L"line of A");
  };
  model_.scripts[L"B"] = [](host::IKernel* k, host::IComponentModel* cm, gdx::IUnknown*) {
    if (HRESULT hr = LookUp(k, L"C"); gdx::Failed(hr)) return hr;
    if (HRESULT hr = LookUp(k, L"A"); gdx::Failed(hr)) return hr;
    return Log(cm, L"line of B");
  };
  model_.scripts[L"C"] = [](host::IKernel* k, host::IComponentModel*, gdx::IUnknown*) {
    return LookUp(k, L"A");
  };

  // Tracing covers only the outer computation; each trace entry says whether it ran inside a
  // nested computation.
  testing::accounting().trace.clear();
  testing::accounting().tracing = true;
  hostrt::Computation a = host().Compute(host::kVariableKind, L"A");
  testing::accounting().tracing = false;
  ASSERT_TRUE(a.ok());
  std::vector<std::string> outerOps;
  size_t innerOps = 0;
  // Entries from nested computations are only counted; the outer ones are kept by name.
  for (const testing::TraceEntry& e : testing::accounting().trace)
    e.inner ? void(++innerOps) : outerOps.push_back(e.op);
  testing::accounting().trace.clear();
  // A's own work: LookUp's Create and Init of the reference, the GetVariable, then getting the log
  // and adding the message; the computations of B and C count as inner operations.
  EXPECT_EQ(outerOps, (std::vector<std::string>{"Create", "Init", "GetVariable", "get_Diagnostics",
                                                "AddMessage"}));
  EXPECT_EQ(innerOps, 11u) << "B's and C's own operations";
  // A's record holds only its own lookup of B, not B's lookups of C and A, and only its own log
  // line.
  EXPECT_EQ(a.lookups, (std::vector<Lookup>{{L"B", 0}}));
  EXPECT_EQ(a.diagnostics, (std::vector<std::wstring>{L"line of A"}));
  // B and C were computed once each, inside A; A was never entered twice.
  EXPECT_EQ(model_.computed, (std::vector<std::wstring>{L"A", L"B", L"C"}));
  // B's line comes first because B finishes logging inside A's lookup, before A logs.
  EXPECT_EQ(host().diagnostics(), (std::vector<std::wstring>{L"line of B", L"line of A"}));
  EXPECT_EQ(host().TakeLookups(), a.lookups) << "a top-level computation's own lookups only";
  EXPECT_EQ(host().TakeDiagnostics(), a.diagnostics);

  // B and C are current until a value changes; A, asked for by the test, is always computed.
  model_.computed.clear();
  // Computing A again leaves B and C alone: they are still current, and A's record is unchanged.
  EXPECT_EQ(host().Compute(host::kVariableKind, L"A").lookups, a.lookups);
  EXPECT_EQ(model_.computed, (std::vector<std::wstring>{L"A"}));
  // Setting any value, even of an unregistered name, makes every computed item due again, so the
  // next A recomputes B and C.
  host().SetValue(L"anything", Variant::FromLong(1));
  model_.computed.clear();
  EXPECT_TRUE(host().Compute(host::kVariableKind, L"A").ok());
  EXPECT_EQ(model_.computed, (std::vector<std::wstring>{L"A", L"B", L"C"}));

  // Without computing on lookup the items are handed out as they are.
  host().SetComputeOnLookup(false);
  // Invalidate makes all items due; with computing on lookup off, B's lookups of C and A hand them
  // out without computing them.
  host().Invalidate();
  model_.computed.clear();
  EXPECT_TRUE(host().Compute(host::kVariableKind, L"B").ok());
  EXPECT_EQ(model_.computed, (std::vector<std::wstring>{L"B"}));

  // An inner computation's failure is the failure of the lookup that needed it, and the item
  // stays due for computing.
  host().SetComputeOnLookup(true);
  host().Invalidate();
  model_.scripts[L"C"] = [](host::IKernel*, host::IComponentModel*, gdx::IUnknown*) {
    // The script sets error information before failing, which the outer Computation carries.
    gdx::SetErrorInfo(gdx::DISP_E_TYPEMISMATCH, L"model", L"C failed");
    return gdx::DISP_E_TYPEMISMATCH;
  };
  hostrt::Computation failed = host().Compute(host::kVariableKind, L"A");
  // A's computation ends with the code and description of C's failure, two levels down.
  EXPECT_EQ(failed.hr, gdx::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(failed.error.description, L"C failed");
  // C was left due after its failure, so once its script is removed, computing A recomputes A, B
  // and C.
  model_.scripts.erase(L"C");
  model_.computed.clear();
  EXPECT_TRUE(host().Compute(host::kVariableKind, L"A").ok());
  EXPECT_EQ(model_.computed, (std::vector<std::wstring>{L"A", L"B", L"C"}));
}

TEST_F(RefHost, WithoutKeptRecordsComputationsStillCarryTheirOwnAndTheHostKeepsNone) {
  for (const wchar_t* n : {L"A", L"B"}) Register<host::IVariable>(host(), n, 0);
  model_.scripts[L"A"] = [](host::IKernel* k, host::IComponentModel* cm, gdx::IUnknown*) {
    if (HRESULT hr = LookUp(k, L"B"); gdx::Failed(hr)) return hr;
    return Log(cm, L"line of A");
  };
  model_.scripts[L"B"] = [](host::IKernel*, host::IComponentModel* cm, gdx::IUnknown*) {
    return Log(cm, L"line of B");
  };
  ASSERT_TRUE(host().Compute(host::kVariableKind, L"A").ok());
  host().SetKeepRecords(false);  // what was kept so far goes too
  EXPECT_TRUE(host().diagnostics().empty());

  host().Invalidate();
  const hostrt::Computation a = host().Compute(host::kVariableKind, L"A");
  ASSERT_TRUE(a.ok());
  // Even with records off, the Computation still carries its own lookups and log line.
  EXPECT_EQ(a.lookups, (std::vector<Lookup>{{L"B", 0}}));
  EXPECT_EQ(a.diagnostics, (std::vector<std::wstring>{L"line of A"}));
  ComPtr<host::IVariable> v;
  EXPECT_EQ(host().kernel()->GetVariable(Ref(L"B", 0).get(), v.put()), S_OK);  // outside a frame
  EXPECT_TRUE(host().TakeLookups().empty());
  EXPECT_TRUE(host().TakeDiagnostics().empty());
  EXPECT_TRUE(host().diagnostics().empty());

  // With records on again, a fresh computation is kept by the host as before.
  host().SetKeepRecords(true);
  host().Invalidate();
  ASSERT_TRUE(host().Compute(host::kVariableKind, L"A").ok());
  EXPECT_EQ(host().TakeLookups(), a.lookups);
  // The host keeps both log lines, B's first because B logs inside A's lookup.
  EXPECT_EQ(host().diagnostics(), (std::vector<std::wstring>{L"line of B", L"line of A"}));
}

// Each script appends to a list the item owns; two rounds of computing check that the host empties
// those lists before each computation.
TEST_F(RefHost, HostRestartsAccumulatingListsBeforeItComputesAnItem) {
  auto cmd = Register<host::ICommand>(host(), L"cmd", host::kCommandKind);
  auto var = Register<host::IVariable>(host(), L"var", host::kVariableKind);
  model_.scripts[L"cmd"] = [](host::IKernel*, host::IComponentModel*, gdx::IUnknown* obj) {
    ComPtr<host::ITransactionList> list;
    auto* c = static_cast<host::ICommand*>(obj);
    if (HRESULT hr = c->get_Transactions(list.put()); gdx::Failed(hr)) return hr;
    return list->Add(Make<host::ITransaction>().get());
  };
  model_.scripts[L"var"] = [](host::IKernel*, host::IComponentModel*, gdx::IUnknown* obj) {
    ComPtr<host::IVariableType> t;
    auto* v = static_cast<host::IVariable*>(obj);
    if (HRESULT hr = v->get_Type(t.put()); gdx::Failed(hr)) return hr;
    if (HRESULT hr = t->put_TypeCode(4); gdx::Failed(hr)) return hr;
    return t->AddEnumEntry(3, Make<host::IEnumValue>().get());
  };
  // Each item is computed twice; without restarting, the command would hold two transactions and
  // the type would count a replaced entry.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(host().Compute(host::kCommandKind, L"cmd").ok());
    ASSERT_TRUE(host().Compute(host::kVariableKind, L"var").ok());
  }
  EXPECT_EQ(Concrete<hostrt::Command>(cmd)->transactions->items.size(), 1u);
  hostrt::VariableType* t = Concrete<hostrt::Variable>(var)->typeObject();
  EXPECT_EQ(t->enumEntries.size(), 1u);
  EXPECT_EQ(t->replacedEntries, 0);
  // Each write is listed once, not once per round.
  EXPECT_EQ(t->written.names(), (std::vector<std::string>{"TypeCode", "AddEnumEntry"}));
  // A name not registered is refused with E_INVALIDARG.
  EXPECT_EQ(host().Compute(host::kVariableKind, L"unregistered").hr, gdx::E_INVALIDARG);
}

TEST_F(RefHost, ElementsAndMembersResolveToTheRegisteredItemTheyName) {
  // A variable and a collection to be resolved to, and an array whose elements name them.
  auto target = Register<host::IVariable>(host(), L"T", host::kVariableKind);
  auto coll = Register<host::ICollection>(host(), L"C", host::kCollectionKind);
  auto arr = Register<host::IItemArray>(host(), L"A", host::kItemArrayKind);

  auto elements = Make<host::IArrayElementList>();
  auto addElement = [&](int16_t index, host::IItemRef* ref) {
    auto e = Make<host::IArrayElement>();
    EXPECT_EQ(e->put_ElementIndex(index), S_OK);
    if (ref) {
      EXPECT_EQ(e->putref_Reference(ref), S_OK);
    }
    EXPECT_EQ(elements->Add(e.get(), 0, 0), S_OK);
  };
  // Index 3 names T, 29831 names C, 5 has no reference and 6 names something not registered.
  addElement(3, Ref(L"T", 0).get());
  addElement(29831, Ref(L"C", 9).get());
  addElement(5, nullptr);                        // no reference
  addElement(6, Ref(L"unregistered", 0).get());  // names nothing registered
  ASSERT_EQ(arr->putref_Elements(elements.get()), S_OK);

  auto members = Make<host::ICollectionMemberList>();
  auto m = Make<host::ICollectionMember>();
  EXPECT_EQ(m->put_MemberName(L"DIGITAL_VALUE"), S_OK);
  EXPECT_EQ(m->putref_Reference(Ref(L"T", 0).get()), S_OK);
  EXPECT_EQ(members->Add(m.get()), S_OK);
  ASSERT_EQ(coll->putref_Members(members.get()), S_OK);

  host::IKernel* k = host().kernel();
  struct Case {
    const char* what;
    Variant index;
    host::IDDItem* expected;
  };
  ComPtr<host::IDDItem> tBase, cBase;
  ASSERT_EQ(target->get_BaseItem(tBase.put()), S_OK);
  ASSERT_EQ(coll->get_BaseItem(cBase.put()), S_OK);
  // The index may be any numeric variant or a numeric string: 3.0 and "3" both reach element 3,
  // 3.5 matches nothing, and Empty reads as 0, for which there is no element.
  const Case cases[] = {
      {"Integer", Variant::FromInteger(3), tBase.get()},
      {"Long", Variant::FromLong(29831), cBase.get()},
      {"Double", Variant::FromDouble(3.0), tBase.get()},
      {"String", Variant::FromString(L"3"), tBase.get()},
      {"Byte", Variant::FromByte(3), tBase.get()},
      {"fraction", Variant::FromDouble(3.5), nullptr},
      {"no such index", Variant::FromLong(7), nullptr},
      {"Empty reads 0", Variant(), nullptr},
      {"element without reference", Variant::FromLong(5), nullptr},
      {"reference to nothing registered", Variant::FromLong(6), nullptr},
  };
  for (const Case& c : cases) {
    ComPtr<host::IDDItem> got;
    EXPECT_EQ(k->GetArrayElement(arr.get(), c.index, got.put()), S_OK) << c.what;
    EXPECT_EQ(got.get(), c.expected) << c.what;
  }
  ComPtr<host::IDDItem> got;
  // A string that is not a number is a type mismatch; a null array fails with E_OBJECT_NOT_SET.
  EXPECT_EQ(k->GetArrayElement(arr.get(), Variant::FromString(L"x"), got.put()),
            gdx::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(k->GetArrayElement(nullptr, Variant::FromLong(3), got.put()), gdx::E_OBJECT_NOT_SET);

  // Member names must match exactly; a different case, another name or an empty name succeed with
  // a null result.
  EXPECT_EQ(k->GetCollectionMember(coll.get(), L"DIGITAL_VALUE", got.put()), S_OK);
  EXPECT_EQ(got.get(), tBase.get());
  for (const wchar_t* absent : {L"digital_value", L"PERCENT_RANGE", L""}) {
    EXPECT_EQ(k->GetCollectionMember(coll.get(), absent, got.put()), S_OK);
    EXPECT_FALSE(got) << gdx::ToUtf8(absent);
  }
  // Resolution hands the item out current, without recording a lookup.
  EXPECT_EQ(model_.computed, (std::vector<std::wstring>{L"T", L"C"}));
  EXPECT_TRUE(host().TakeLookups().empty());
}

// ---------------------------------------------------------------------------------------------
// Fault injection and accounting.

TEST_F(RefHost, InjectedFailureHitsExactlyTheNthOperation) {
  // X is registered so the lookup in the sequence finds it and the following calls have an object.
  Register<host::IVariable>(host(), L"X", host::kVariableKind);
  // A fixed sequence of host operations; `step` tells how far it got.
  int step = 0;
  // Five counted operations in a fixed order; `step` is set after each one succeeds, so a failure
  // leaves it at the count that succeeded.
  auto sequence = [&]() -> HRESULT {
    step = 0;
    ComPtr<host::IItemRef> ref;
    if (HRESULT hr = gdx::Create(&ref); gdx::Failed(hr)) return hr;  // operation 1
    step = 1;
    if (HRESULT hr = ref->Init(L"X", 0); gdx::Failed(hr)) return hr;  // 2
    step = 2;
    ComPtr<host::IVariable> v;
    if (HRESULT hr = host().kernel()->GetVariable(ref.get(), v.put()); gdx::Failed(hr))
      return hr;  // 3
    step = 3;
    if (HRESULT hr = v->put_Label(L"l"); gdx::Failed(hr)) return hr;  // 4
    step = 4;
    Variant value;
    if (HRESULT hr = v->get_Value(&value); gdx::Failed(hr)) return hr;  // 5
    step = 5;
    return S_OK;
  };
  // A clean run costs exactly five counted operations, which fixes the numbering that ArmFailure
  // uses below.
  const int64_t before = testing::accounting().operations;
  ASSERT_EQ(sequence(), S_OK);
  ASSERT_EQ(testing::accounting().operations - before, 5);

  const char* const names[] = {"ItemRef.Create", "ItemRef.Init", "Kernel.GetVariable",
                               "Variable.put_Label", "Variable.get_Value"};
  for (int n = 1; n <= 5; ++n) {
    // Arms the n-th operation from here to fail with E_OUTOFMEMORY; the error information is
    // cleared so that what is read afterwards comes from the injected failure.
    testing::ArmFailure(n, gdx::E_OUTOFMEMORY);
    gdx::ClearErrorInfo();
    EXPECT_EQ(sequence(), gdx::E_OUTOFMEMORY) << n;
    // For n = 3, step is 2: creating and initialising the reference succeeded and the lookup
    // failed.
    EXPECT_EQ(step, n - 1) << "operations before the N-th succeed";
    EXPECT_TRUE(testing::accounting().failed);
    // The failed operation is named as class and member, matching the names table.
    EXPECT_EQ(testing::accounting().failedOperation, names[n - 1]);
    gdx::ErrorInfo info;
    ASSERT_TRUE(gdx::GetErrorInfo(&info));
    EXPECT_EQ(info.code, gdx::E_OUTOFMEMORY);
    EXPECT_EQ(info.source, L"refhost");
    EXPECT_EQ(info.description, L"injected failure of " + gdx::FromUtf8(names[n - 1]));
    // It fails once: the same sequence right after succeeds.
    EXPECT_EQ(sequence(), S_OK) << n;
  }
  testing::DisarmFailure();
}

// ---------------------------------------------------------------------------------------------
// The server module in a reference host session.

class ServerSession : public testing::Test {
 protected:
  // Loads the server module named by GDX_SERVER_MODULE and creates its data model once for the
  // test; the live count is taken before either.
  void SetUp() override {
    aliveBefore_ = testing::accounting().alive();
    ASSERT_EQ(module_.Load(GDX_SERVER_MODULE), S_OK);
    ASSERT_EQ(module_.Create(server::kClsidDDDataModel, &model_), S_OK);
  }
  // Only disarming happens here; model_ and module_ outlive the test body, so the tests release
  // them before checking counts.
  void TearDown() override { testing::DisarmFailure(); }

  hostrt::Module module_;
  ComPtr<host::IDDDataModel> model_;
  int64_t aliveBefore_ = 0;
};

TEST_F(ServerSession, InitAllRegistersEveryItemAndTheSessionReleasesEverything) {
  {
    // Scoped so that the host is destroyed before the live count is compared.
    hostrt::Host h(model_.get());
    ASSERT_EQ(h.InitAll(), S_OK);
    // The counts per kind add up to the 343 registered items: 211 + 13 + 69 + 8 + 30 + 7 + 5.
    EXPECT_EQ(h.registered().size(), 343u);
    EXPECT_EQ(h.commandListObject()->items.size(), 13u);
    EXPECT_EQ(h.relationListObject()->items.size(), 30u);
    std::map<int32_t, int> perKind;
    for (const auto& item : h.registered()) ++perKind[hostrt::ItemOf(item.get())->kind()];
    EXPECT_EQ(perKind, (std::map<int32_t, int>{
                           {0, 211}, {1, 13}, {2, 69}, {4, 8}, {5, 30}, {8, 7}, {9, 5}}));
    // The listed reference is the command's own reference object.
    auto* cmd = h.Find<hostrt::Command>(L"read_member_of_array");
    ASSERT_NE(cmd, nullptr);
    // The command list holds the command's own reference object at position 11, not an equal copy.
    EXPECT_EQ(h.commandListObject()->items[11].get(), cmd->reference.get());

    // Compute every item once; whatever each answers, nothing may stay alive afterwards.
    for (const auto& item : h.registered()) {
      hostrt::ItemBase* b = hostrt::ItemOf(item.get());
      h.Compute(b->kind(), b->name());
    }
  }
  // The fixture's model is released before counting, since it too is a live object.
  model_.reset();
  EXPECT_EQ(testing::accounting().alive(), aliveBefore_);
  // Unload reports true only once nothing the module made is alive.
  EXPECT_TRUE(module_.Unload()) << "the module has nothing alive";
}

// ddhost and the web view run the host without the testing hook: it then computes exactly what
// it computes with the hook, and nothing is counted.
TEST_F(ServerSession, WithoutTheTestingHookTheHostComputesTheSameAndCountsNothing) {
  // What one computation of CURROUTPASSIGN yields, compared between runs with and without the
  // hook.
  struct Seen {
    HRESULT hr;
    std::vector<Lookup> lookups;
    std::optional<std::wstring> label, unit;
    size_t entries;
  };
  // Builds its own model and host on each call, so both runs start from the same state.
  auto compute = [&] {
    // A model of its own, released with the host: nothing made here outlives the call.
    ComPtr<host::IDDDataModel> model;
    EXPECT_EQ(module_.Create(server::kClsidDDDataModel, &model), S_OK);
    hostrt::Host h(model.get());
    EXPECT_EQ(h.InitAll(), S_OK);
    // The value is set before computing so that both runs compute from the same input.
    h.SetValue(L"CURROUTPASSIGN", Variant::FromLong(1));
    const hostrt::Computation c = h.Compute(host::kVariableKind, L"CURROUTPASSIGN");
    auto* v = h.Find<hostrt::Variable>(L"CURROUTPASSIGN");
    return Seen{c.hr, c.lookups, v->label, v->unit, v->typeObject()->enumEntries.size()};
  };
  const Seen with = compute();
  // The installed hook is kept, removed for the second run and put back afterwards so that later
  // tests are counted again.
  hostrt::OperationHook* hook = hostrt::InstalledHook();
  ASSERT_NE(hook, nullptr);
  const int64_t operations = testing::accounting().operations;
  const int64_t created = testing::Accounting::created();
  hostrt::InstallHook(nullptr);
  const Seen without = compute();
  hostrt::InstallHook(hook);

  // Without the hook, neither operations nor created objects are counted.
  EXPECT_EQ(testing::accounting().operations, operations);
  EXPECT_EQ(testing::Accounting::created(), created);
  EXPECT_EQ(without.hr, S_OK);
  EXPECT_EQ(without.hr, with.hr);
  EXPECT_EQ(without.lookups, with.lookups);
  EXPECT_EQ(without.label, with.label);
  EXPECT_EQ(without.unit, with.unit);
  // More than one enum entry, so the equality below compares real content.
  EXPECT_GT(without.entries, 1u);
  EXPECT_EQ(without.entries, with.entries);
}

TEST_F(ServerSession, EveryInjectedFailureDuringRegistrationEndsInitWithItAndLeaksNothing) {
  // A clean InitAll is run first to count its operations; that count bounds the failures tried
  // below.
  int64_t count = 0;
  {
    hostrt::Host h(model_.get());
    const int64_t start = testing::accounting().operations;
    ASSERT_EQ(h.InitAll(), S_OK);
    count = testing::accounting().operations - start;
  }
  // More than four counted operations per registered item.
  ASSERT_GT(count, 343 * 4);
  // Every operation of the first items and a stride through the rest.
  for (int64_t n = 1; n <= count; n += (n < 40 ? 1 : 97)) {
    {
      // Operations 1 to 40 are each failed in turn, then every 97th: 137, 234 and so on up to the
      // count; each attempt uses a fresh host.
      hostrt::Host h(model_.get());
      testing::ArmFailure(n, gdx::E_OUTOFMEMORY);
      // The injected code, not some later error, is what InitAll returns.
      EXPECT_EQ(h.InitAll(), gdx::E_OUTOFMEMORY) << "failing operation " << n;
      EXPECT_TRUE(testing::accounting().failed) << n;
      // Disarmed before the host is destroyed, so its teardown runs without an injected failure.
      testing::DisarmFailure();
    }
    // Checked after the host's scope ends: a registration cut short at any operation leaves
    // nothing alive.
    EXPECT_EQ(testing::accounting().alive(), aliveBefore_) << "failing operation " << n;
  }
}

}  // namespace
