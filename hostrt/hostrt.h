// The host runtime: in-memory host objects for every host interface (objects.h), a value store
// for the variables' current values, a diagnostic log, a Kernel that records every lookup and
// keeps the items it hands out current, and the server module loader (module.h). Tests, ddhost
// and the web view drive the device server through it; the testing aids (testing/) count, trace
// and fail its operations through the hook of hook.h.
//
// Typical use:
//
//   hostrt::Module module;                      // or any IDDDataModel of your own
//   HR(module.Load(GDX_SERVER_MODULE));
//   ComPtr<host::IDDDataModel> model;
//   HR(module.Create(server::kClsidDDDataModel, &model));
//   {
//     hostrt::Host host(model.get());           // the host classes are offered while a Host lives
//     host.SetValue(L"CURROUTPASSIGN", Variant::FromInteger(1));
//     HR(host.InitAll());                        // the eight Init members
//     hostrt::Computation c = host.Compute(host::kVariableKind, L"CURROUTPTIMECONST");
//     hostrt::Variable* v = host.Find<hostrt::Variable>(L"CURROUTPTIMECONST");
//     // c.hr, c.lookups, c.diagnostics; v->validity, v->label, v->typeObject()->minValue ...
//   }
//   model.reset();
//   EXPECT_EQ(testing::Accounting::alive(), 0);  // every host object released (testing/)
//
// Computations and records. The host keeps a stack of computations. Host::Compute (and the
// Kernel, when it has an item computed to hand it out current) pushes a frame for the item;
// Kernel lookups (name, kind) and DiagnosticLog lines go to the innermost frame. Lookups and
// lines of an inner computation belong to the inner item, never to the item being computed.
// What the test itself (no frame pushed, e.g. a direct call of the model) or a top-level
// Host::Compute records is also collected for TakeLookups() / TakeDiagnostics().
//
// Keeping items current. A Kernel lookup (and element / member resolution) has the item
// computed unless it was computed successfully since the values last changed (SetValue,
// ClearValue, Invalidate) or is being computed right now. Host::Compute always computes. Before
// the host has an item computed it clears the item's `written` records and starts afresh the
// lists that the server only ever adds to: the enumeration and bit entries of the variable's
// current type descriptor and the command's transactions. Direct calls of the model by a test
// do none of this.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dd_interfaces.h"
#include "host/host.h"
#include "hostrt/module.h"
#include "hostrt/objects.h"

namespace hostrt {

// ---------------------------------------------------------------------------------------------
// Records.

// One Kernel lookup, as the server asked it: the ItemRef's name and kind (GetVariable 0,
// GetItemArray 8, GetCollection 9, GetMethod 4, whatever kind the server put in the ItemRef).
struct Lookup {
  std::wstring name;
  int32_t kind = 0;
  friend bool operator==(const Lookup&, const Lookup&) = default;
};

// What one computation did.
struct Computation {
  HRESULT hr = gdx::S_OK;
  gdx::ErrorInfo error;                   // the error info recorded when hr failed
  std::vector<Lookup> lookups;            // its own lookups, in order
  std::vector<std::wstring> diagnostics;  // its own DiagnosticLog lines, in order
  bool ok() const { return gdx::Succeeded(hr); }
};

// ---------------------------------------------------------------------------------------------
// The host session.

class Host {
 public:
  // Makes the host's MethodServices for one method run (ComponentModel::GetMethodServices).
  using MethodServicesFactory = std::function<HRESULT(
      Host& host, const Variant& obj, std::wstring_view name, host::IMethodServices** out)>;

  // The host's classes are registered with the platform while at least one Host exists; the
  // objects they make are plain and belong to the session that registers or uses them.
  explicit Host(host::IDDDataModel* model = nullptr);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void SetModel(host::IDDDataModel* model);
  host::IDDDataModel* model() const;

  host::IKernel* kernel() const;
  host::IComponentModel* componentModel() const;
  host::IItemRefList* commandList() const;
  host::IItemRefList* relationList() const;
  ItemRefList* commandListObject() const;
  ItemRefList* relationListObject() const;

  // Current values of the variables (what Variable::get_Value answers). Setting or clearing a
  // value makes every item due for computing again.
  void SetValue(std::wstring_view name, const Variant& value);
  void ClearValue(std::wstring_view name);
  // Makes every item due for computing again (after changing host objects behind its back).
  void Invalidate();
  Variant GetValue(std::wstring_view name) const;  // Empty when never set
  // Exchanges the whole set of values with `values` (a session's values, kept aside while the
  // host serves another session): every item is due for computing again.
  void SwapValues(std::map<std::wstring, Variant, std::less<>>& values);
  const std::map<std::wstring, Variant, std::less<>>& values() const;

  // Runs the eight Init members in the interface's order (variables, commands, collections,
  // menus, edit displays, methods, relations, arrays); stops at the first failure.
  HRESULT InitAll();

  // The registry, in Add order.
  const std::vector<ComPtr<host::IDDItem>>& registered() const;
  // The registered item with that name and kind, or nothing.
  ComPtr<host::IDDItem> Registered(std::wstring_view name, int32_t kind) const;
  // The registered item as its class (C::kKind), or nullptr.
  template <class C>
  C* Find(std::wstring_view name) const {
    return ItemAs<C>(Registered(name, C::kKind).get());
  }

  // Has the model compute the registered item (name, kind) on its registered object with the
  // member of its kind, inside a frame of its own. Kinds: variable (ComputeVarAttrs), command,
  // menu, method (ComputeMethodAttrs), relation (ComputeRefreshSpecifier), item array,
  // collection. An unregistered item or a missing model answers E_INVALIDARG / E_UNEXPECTED.
  Computation Compute(int32_t kind, std::wstring_view name);
  // Runs `call` inside a frame for (name, kind) and returns what it recorded; `call` answers
  // the HRESULT of the computation (e.g. a direct validity call on a new object).
  Computation Record(std::wstring_view name, int32_t kind, const std::function<HRESULT()>& call);
  // The item (name, kind) is being computed right now (the Kernel then hands it out as is).
  bool Computing(std::wstring_view name, int32_t kind) const;

  // Whether Kernel lookups and element / member resolution have an item that is not current
  // computed before they hand it out (default true). Off, they hand out the registered object
  // as it is.
  void SetComputeOnLookup(bool on);

  // Lookups and diagnostic lines recorded outside any frame or by top-level Compute / Record
  // calls; Take* returns and clears them.
  std::vector<Lookup> TakeLookups();
  std::vector<std::wstring> TakeDiagnostics();
  // Every line the DiagnosticLog received, inner computations included.
  const std::vector<std::wstring>& diagnostics() const;
  // Whether the host keeps the records above (default true). A long-lived session that never
  // takes them turns this off: each Computation still carries its own lookups and lines, but
  // nothing accumulates in the host.
  void SetKeepRecords(bool on);

  // ComponentModel::GetMethodServices asks this factory; without one it answers E_NOTIMPL.
  void SetMethodServicesFactory(MethodServicesFactory factory);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace hostrt
