// The reference host: in-memory host objects for every host interface (objects.h), a value
// store for the variables' current values, a diagnostic log, a Kernel that records every lookup
// and keeps the items it hands out current, fault injection and object accounting. Tests and
// ddhost drive the device server through it.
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
//   EXPECT_EQ(hostrt::accounting().alive(), 0);  // every host object released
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
#include "hostrt/objects.h"

namespace hostrt {

// ---------------------------------------------------------------------------------------------
// Accounting and fault injection. Operations, traces and injected failures are counted per
// thread (accounting() is the calling thread's record); object counts are the whole process's.

// One traced host operation (recorded while Accounting::tracing is on).
struct TraceEntry {
  std::string object;  // ObjectBase::Describe(): "Variable#12(CURROUTPTIMECONST)"
  std::string op;      // "put_Label", "Create" (object creation), "GetVariable", ...
  std::string args;    // the input arguments as text: 5, true, "text", Integer:5, ItemRef#3(x)
  bool inner = false;  // made by a computation the Kernel started to hand out a current item
  std::string ToString() const;  // object.op(args)
};

struct Accounting {
  // Host objects of the process, on every thread: created so far, destroyed so far, alive now.
  static int64_t created();
  static int64_t destroyed();
  static int64_t alive() { return created() - destroyed(); }

  // Host operations made on this thread so far: every member call of a host interface except
  // IUnknown's, and every object creation through a class factory.
  int64_t operations = 0;
  // When > 0, the operation with this number fails with failWith: the member does nothing but
  // gdx::SetErrorInfo(failWith, L"refhost", L"injected failure of <Class>.<op>") and answers
  // the code (object creation: "<Class>.Create").
  int64_t failAt = 0;
  HRESULT failWith = gdx::E_FAIL;
  bool failed = false;          // the injected failure has happened
  std::string failedOperation;  // "Variable.put_Label" when it has

  bool tracing = false;  // record every operation into `trace`
  std::vector<TraceEntry> trace;
  int innerComputations = 0;  // Kernel-started computations in progress
};

// The calling thread's record.
namespace detail {
extern constinit thread_local Accounting* t_accounting;  // set on a thread's first use
Accounting& StartAccounting();
}  // namespace detail
inline Accounting& accounting() {
  Accounting* a = detail::t_accounting;
  return a ? *a : detail::StartAccounting();
}

// Makes the n-th operation from now (n >= 1) fail with hr.
void ArmFailure(int64_t n, HRESULT hr = gdx::E_FAIL);
void DisarmFailure();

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

  // ComponentModel::GetMethodServices asks this factory; without one it answers E_NOTIMPL.
  void SetMethodServicesFactory(MethodServicesFactory factory);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------
// A server module loaded through its exported entry points.

class Module {
 public:
  Module() = default;
  ~Module();  // unloads (see Unload)
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the library and finds its four entry points; E_FAIL with error info naming the path
  // (and the loader's message) when it cannot.
  HRESULT Load(const std::string& path);
  bool loaded() const { return handle_ != nullptr; }

  // An object of class `clsid` through the module's class factory (DllGetClassObject, then
  // IClassFactory::CreateInstance).
  HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out);
  template <class T>
  HRESULT Create(const Guid& clsid, ComPtr<T>* out) {
    return CreateInstance(clsid, T::iid, out->put_void());
  }

  HRESULT CanUnloadNow();  // S_OK when nothing of the module is alive
  HRESULT RegisterServer();
  HRESULT UnregisterServer();
  // Closes the library when CanUnloadNow answers S_OK; false (and kept loaded) otherwise.
  bool Unload();

 private:
  void* handle_ = nullptr;
  gdx::DllGetClassObjectFn getClassObject_ = nullptr;
  gdx::DllCanUnloadNowFn canUnloadNow_ = nullptr;
  gdx::DllRegisterServerFn registerServer_ = nullptr;
  gdx::DllUnregisterServerFn unregisterServer_ = nullptr;
};

}  // namespace hostrt
