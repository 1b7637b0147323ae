// A minimal host: loads the server module through its exported entry points, offers the host
// classes the server creates objects of, and prints the attributes the server computes for one
// variable, CURROUTPTIMECONST, for two values of the variable it depends on.
//
//   print_item [MODULE]      (default: the module of the installed package)
#include <dlfcn.h>
#include <gdx/platform.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/dd_interfaces.h"
#include "server/identity.h"

namespace {

using gdx::ComPtr;
using gdx::Guid;
using gdx::HRESULT;
using gdx::S_OK;
using gdx::Variant;
// Every operation this host does not take part in answers with this failure code, so a server that
// calls one gets a refusal instead of a silent success.
constexpr HRESULT kNotUsed = gdx::E_NOTIMPL;  // operations this example's item does not call

// Reference counting and the interface query, for one interface.
template <class I>
class Object : public I {
 public:
  virtual ~Object() = default;
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return gdx::E_POINTER;
    *out = nullptr;
    if (!(iid == gdx::IUnknown::iid || iid == I::iid)) return gdx::E_NOINTERFACE;
    *out = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  // The count returned is the one after the decrement. At zero the object deletes itself, so the
  // caller must not touch it afterwards.
  uint32_t Release() override {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  // A new object starts with no reference. Its first one comes from AddRef, either through the
  // ComPtr that takes it or through QueryInterface.
  uint32_t refs_ = 0;
};

// ---- host objects ---------------------------------------------------------------------------

class ItemRef final : public Object<host::IItemRef> {
 public:
  std::wstring name;
  int32_t kind = 0;
  // The name stored here is what Kernel::GetVariable reads back through get_Name to find the
  // host's value.
  HRESULT Init(std::wstring_view n, int32_t k) override {
    name = n;
    kind = k;
    return S_OK;
  }
  HRESULT get_Name(std::wstring* out) override {
    *out = name;
    return S_OK;
  }
  HRESULT get_Kind(int32_t* out) override {
    *out = kind;
    return S_OK;
  }
};

class VariableClass final : public Object<host::IVariableClass> {
 public:
  // Holds one flag per class flag number, as the server puts them; Print lists the numbers that
  // are set.
  bool flags[host::kVariableClassFlagCount] = {};
  HRESULT put_Flag(int32_t i, bool v) override {
    // An index outside 0 to kVariableClassFlagCount - 1 is refused before the array is touched;
    // get_Flag checks the same way.
    if (i < 0 || i >= host::kVariableClassFlagCount) return gdx::E_INVALIDARG;
    flags[i] = v;
    return S_OK;
  }
  HRESULT get_Flag(int32_t i, bool* out) override {
    if (i < 0 || i >= host::kVariableClassFlagCount) return gdx::E_INVALIDARG;
    *out = flags[i];
    return S_OK;
  }
};

class VariableType final : public Object<host::IVariableType> {
 public:
  // Stays -1 until the server puts a type code, so Print shows -1 for a type that was never
  // described.
  int32_t code = -1;
  int16_t size = 0;
  std::wstring displayFormat, editFormat;
  Variant min, max;  // range 0
  HRESULT put_TypeCode(int32_t v) override {
    code = v;
    return S_OK;
  }
  HRESULT put_Size(int16_t v) override {
    size = v;
    return S_OK;
  }
  // The scaling factor is accepted and dropped, and so is the numeric option further down.
  HRESULT put_ScalingFactor(const Variant&) override { return S_OK; }
  HRESULT put_DisplayFormat(std::wstring_view v) override {
    displayFormat = v;
    return S_OK;
  }
  HRESULT put_EditFormat(std::wstring_view v) override {
    editFormat = v;
    return S_OK;
  }
  HRESULT put_NumericOption(int16_t) override { return S_OK; }
  // Only range 0 is kept. Bounds for other ranges are accepted with S_OK and dropped, so Print
  // shows the first range only.
  HRESULT put_MinValue(int32_t range, const Variant& v) override {
    if (range == 0) min = v;
    return S_OK;
  }
  HRESULT put_MaxValue(int32_t range, const Variant& v) override {
    if (range == 0) max = v;
    return S_OK;
  }
  // The enumeration, bit-enumeration and indexed-array parts of a type are refused with kNotUsed.
  HRESULT put_EnumValueBound(int32_t) override { return kNotUsed; }
  HRESULT AddEnumEntry(int32_t, host::IEnumValue*) override { return kNotUsed; }
  HRESULT get_EnumEntry(int32_t, host::IEnumValue**) override { return kNotUsed; }
  HRESULT put_BitValueBound(int32_t) override { return kNotUsed; }
  HRESULT AddBitEnumEntry(int32_t, host::IBitEnumValue*) override { return kNotUsed; }
  HRESULT get_IndexedArray(host::IItemArray**) override { return kNotUsed; }
  HRESULT putref_IndexedArray(host::IItemArray*) override { return kNotUsed; }
  HRESULT get_ValidIndexes(host::IIndexValueList**) override { return kNotUsed; }
  HRESULT putref_ValidIndexes(host::IIndexValueList*) override { return kNotUsed; }
};

class Variable final : public Object<host::IVariable> {
 public:
  Variant value;
  bool validity = false;
  std::wstring label, help, unit;
  // put_Handling indexes this array directly with kHandlingWrite and kHandlingRead, so both
  // constants must be 0 or 1.
  bool handling[2] = {};  // host::kHandlingWrite, host::kHandlingRead
  // Each Variable owns its own class object. The type can be replaced later through putref_Type.
  ComPtr<VariableClass> cls{new VariableClass};
  ComPtr<host::IVariableType> type{new VariableType};

  HRESULT get_Validity(bool* out) override {
    *out = validity;
    return S_OK;
  }
  HRESULT put_Validity(bool v) override {
    validity = v;
    return S_OK;
  }
  HRESULT put_Label(std::wstring_view v) override {
    label = v;
    return S_OK;
  }
  HRESULT put_Help(std::wstring_view v) override {
    help = v;
    return S_OK;
  }
  // Hands out this variable's own VariableClass with an added reference, so the flags the server
  // puts through it are the ones Print reads.
  HRESULT get_Class(host::IVariableClass** out) override {
    *out = cls.get();
    cls->AddRef();
    return S_OK;
  }
  HRESULT put_Handling(int32_t i, bool v) override {
    if (i != host::kHandlingWrite && i != host::kHandlingRead) return gdx::E_INVALIDARG;
    handling[i] = v;
    return S_OK;
  }
  HRESULT put_Unit(std::wstring_view v) override {
    unit = v;
    return S_OK;
  }
  HRESULT SetPreEditActions(host::IItemRefList*, int32_t, int32_t) override { return kNotUsed; }
  HRESULT SetPostEditActions(host::IItemRefList*, int32_t, int32_t) override { return kNotUsed; }
  HRESULT SetPreReadActions(host::IItemRefList*, int32_t, int32_t) override { return kNotUsed; }
  HRESULT SetPostReadActions(host::IItemRefList*, int32_t, int32_t) override { return kNotUsed; }
  HRESULT SetPreWriteActions(host::IItemRefList*, int32_t, int32_t) override { return kNotUsed; }
  HRESULT SetPostWriteActions(host::IItemRefList*, int32_t, int32_t) override { return kNotUsed; }
  HRESULT get_Type(host::IVariableType** out) override { return type.CopyTo(out); }
  // Print static_casts the type back to VariableType. A type put here must therefore be one of
  // this host's VariableType objects, such as those made by the Factory registered for
  // IVariableType.
  HRESULT putref_Type(host::IVariableType* v) override {
    type = ComPtr<host::IVariableType>(v);
    return S_OK;
  }
  HRESULT get_Value(Variant* out) override {
    *out = value;
    return S_OK;
  }
  HRESULT putref_Reference(host::IItemRef*) override { return kNotUsed; }
  HRESULT get_BaseItem(host::IDDItem**) override { return kNotUsed; }
};

// Hands out the variables the server asks for, with the host's current values.
class Kernel final : public Object<host::IKernel> {
 public:
  // Host values are keyed by item name. Every name the server asks for is recorded in lookups, in
  // order and with duplicates, and printed as "lookups".
  std::map<std::wstring, Variant> values;
  std::vector<std::wstring> lookups;
  // The name is recorded before the lookup, so names with no value appear in lookups too.
  HRESULT GetVariable(host::IItemRef* ref, host::IVariable** out) override {
    std::wstring name;
    if (HRESULT hr = ref->get_Name(&name); gdx::Failed(hr)) return hr;
    lookups.push_back(name);
    *out = nullptr;
    auto it = values.find(name);
    // An unknown name is answered with S_OK and a null variable rather than an error.
    if (it == values.end()) return S_OK;  // no such item: nothing
    // Each call makes a fresh Variable with only its value set, and detach hands its reference to
    // the server.
    ComPtr<Variable> v(new Variable);
    v->value = it->second;
    *out = v.detach();
    return S_OK;
  }
  HRESULT GetItemArray(host::IItemRef*, host::IItemArray**) override { return kNotUsed; }
  HRESULT GetCollection(host::IItemRef*, host::ICollection**) override { return kNotUsed; }
  HRESULT GetMethod(host::IItemRef*, host::IMethod**) override { return kNotUsed; }
  HRESULT GetArrayElement(host::IItemArray*, const Variant&, host::IDDItem**) override {
    return kNotUsed;
  }
  HRESULT GetCollectionMember(host::ICollection*, std::wstring_view, host::IDDItem**) override {
    return kNotUsed;
  }
};

// Every operation is refused. The object exists only so that ComputeVarAttrs has a component model
// to be given.
class ComponentModel final : public Object<host::IComponentModel> {
 public:
  HRESULT get_Items(host::IItemRegistry**) override { return kNotUsed; }
  HRESULT get_Diagnostics(host::IDiagnosticLog**) override { return kNotUsed; }
  HRESULT GetMethodServices(const Variant&, std::wstring_view, host::IMethodServices**) override {
    return kNotUsed;
  }
};

// The class object of a host class: what gdx::Create inside the server finds.
template <class C>
class Factory final : public Object<gdx::IClassFactory> {
 public:
  // Aggregation is refused. The caller's reference comes from QueryInterface, which also picks the
  // interface asked for.
  HRESULT CreateInstance(gdx::IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return gdx::E_POINTER;
    *out = nullptr;
    if (outer) return gdx::CLASS_E_NOAGGREGATION;
    ComPtr<C> object(new C);
    return object->QueryInterface(iid, out);
  }
  // LockServer is accepted and ignored.
  HRESULT LockServer(int32_t) override { return S_OK; }
};

// ---- printing -------------------------------------------------------------------------------

std::string Text(std::wstring_view w) {
  return gdx::ToUtf8(w);
}

// Gives "-" for Empty or for a value with no double form; otherwise prints %g, so 0.5 gives "0.5"
// and 1000000 gives "1e+06".
std::string Number(const Variant& v) {
  double d = 0;
  if (v.IsEmpty() || !v.ToDouble(&d)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%g", d);
  return text;
}

// Prints what the server put on the result variable, then the names the kernel was asked for
// during this computation.
void Print(const Variable& v, const Kernel& kernel) {
  std::printf("  label     %s\n", Text(v.label).c_str());
  std::printf("  valid     %s\n", v.validity ? "yes" : "no");
  std::string flags;
  // With flags 1 and 3 set this builds "1 3". A set flag whose number is kClassDevice is followed
  // by " (device)".
  for (int32_t i = 0; i < host::kVariableClassFlagCount; ++i)
    if (v.cls->flags[i])
      flags += (flags.empty() ? "" : " ") + std::to_string(i) +
               (i == host::kClassDevice ? " (device)" : "");
  std::printf("  class     %s\n", flags.c_str());
  // Read comes before write: both set prints "read write", and neither prints nothing.
  std::printf("  handling  %s%s\n", v.handling[host::kHandlingRead] ? "read " : "",
              v.handling[host::kHandlingWrite] ? "write" : "");
  std::printf("  unit      %s\n", Text(v.unit).c_str());
  // The cast relies on the type being one of this host's VariableType objects (see putref_Type).
  auto* type = static_cast<VariableType*>(v.type.get());
  std::printf("  type      %d%s, display %s, edit %s, range %s .. %s\n", type->code,
              type->code == host::kFloatType ? " (float)" : "", Text(type->displayFormat).c_str(),
              Text(type->editFormat).c_str(), Number(type->min).c_str(), Number(type->max).c_str());
  std::printf("  lookups  ");
  for (const std::wstring& name : kernel.lookups) std::printf(" %s", Text(name).c_str());
  std::printf("\n");
}

// Prints the HRESULT in hex, followed by the error description that gdx::GetErrorInfo yields if it
// has one. The 1 returned becomes main's exit status.
int Failed(const char* what, HRESULT hr) {
  gdx::ErrorInfo info;
  std::string why = gdx::GetErrorInfo(&info) ? ": " + Text(info.description) : "";
  std::fprintf(stderr, "print_item: %s failed with 0x%08X%s\n", what, static_cast<unsigned>(hr),
               why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument, the module path built in as GDXHVS_MODULE is used.
  const char* path = argc > 1 ? argv[1] : GDXHVS_MODULE;
  std::printf("module %s\n", path);

  // 1. Load the module and take its four entry points.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "print_item: %s\n", dlerror());
    return 1;
  }
  // Both entry points must be present. DllCanUnloadNow is needed at the end to check that every
  // object was released.
  auto getClassObject =
      reinterpret_cast<gdx::DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<gdx::DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
  if (!getClassObject || !canUnloadNow) {
    std::fprintf(stderr, "print_item: %s is not a server module\n", path);
    return 1;
  }

  // 2. Offer the host classes the server creates objects of (here: references and type
  //    descriptors; a full host offers every class with a `clsid` in host/host.h).
  std::vector<uint32_t> cookies(2);
  // The cookies are kept so that both class objects can be revoked before the module is asked
  // whether it can unload.
  gdx::RegisterClassObject(host::IItemRef::clsid, ComPtr(new Factory<ItemRef>).get(), &cookies[0]);
  gdx::RegisterClassObject(host::IVariableType::clsid, ComPtr(new Factory<VariableType>).get(),
                           &cookies[1]);

  // The block that follows scopes factory, model and cm, so they are released before the class
  // objects are revoked and the unload check runs.
  int status = 0;
  {
    // 3. Create DDDataModel through the module's class factory.
    ComPtr<gdx::IClassFactory> factory;
    HRESULT hr =
        getClassObject(&server::kClsidDDDataModel, &gdx::IClassFactory::iid, factory.put_void());
    if (gdx::Failed(hr)) return Failed("DllGetClassObject", hr);
    ComPtr<host::IDDDataModel> model;
    hr = factory->CreateInstance(nullptr, host::IDDDataModel::iid, model.put_void());
    if (gdx::Failed(hr)) return Failed("CreateInstance", hr);

    // 4. Have it compute one variable on a Variable object of ours, for two host values of the
    //    variable its validity depends on.
    ComPtr<ComponentModel> cm(new ComponentModel);
    // Two passes, with CURROUTPASSIGN set to 1 and then 0. Each pass gets a fresh Kernel, so its
    // lookups list belongs to that value alone.
    for (int16_t assign : {1, 0}) {
      ComPtr<Kernel> kernel(new Kernel);
      kernel->values[L"CURROUTPASSIGN"] = Variant::FromInteger(assign);
      std::wstring name = L"CURROUTPTIMECONST";
      // `obj` goes in with a reference of ours and may come back replaced; `result` comes back
      // with a reference of its own.
      host::IVariable* obj = ComPtr<host::IVariable>(new Variable).detach();
      host::IVariable* result = nullptr;
      // Cleared so that Failed reports only error information left by this call.
      gdx::ClearErrorInfo();
      hr = model->ComputeVarAttrs(kernel.get(), cm.get(), &name, &obj, &result);
      // Attach takes over both references without adding one, so both are released when the pass
      // ends, including on the break.
      auto objRef = ComPtr<host::IVariable>::Attach(obj);
      auto resultRef = ComPtr<host::IVariable>::Attach(result);
      if (gdx::Failed(hr)) {
        status = Failed("ComputeVarAttrs", hr);
        break;
      }
      std::printf("CURROUTPTIMECONST with CURROUTPASSIGN = %d\n", assign);
      // The cast relies on the result being one of this host's Variable objects.
      Print(*static_cast<Variable*>(resultRef.get()), *kernel);
    }
  }
  // Both host classes are withdrawn, so the server can create no more objects of them.
  for (uint32_t cookie : cookies) gdx::RevokeClassObject(cookie);

  // 5. Every object released: the module may go.
  if (canUnloadNow() != S_OK) {
    std::fprintf(stderr, "print_item: the module still holds objects\n");
    status = 1;
  }
  dlclose(module);
  return status;
}
