// The host's component objects: the Kernel (lookups that hand out current items, element and
// member resolution), the item registry, the diagnostic log and the component model.
#include "hostrt/detail/components.h"

#include <cwchar>
#include <utility>

#include "hostrt/detail/refuse.h"
#include "hostrt/detail/session.h"

namespace hostrt {

using detail::Fail;
using gdx::E_POINTER;
using gdx::E_UNEXPECTED;
using gdx::S_OK;

namespace {

// Name and kind of a reference; foreign references are asked through their interface.
HRESULT RefParts(host::IItemRef* ref, std::wstring* name, int32_t* kind) {
  // The host's own ItemRef objects are read directly: an unset name reads as an empty string and
  // an unset kind as -1. References of any other class are asked through their interface, and a
  // failing get_Name stops the call before the kind is read.
  if (ItemRef* r = Concrete<ItemRef>(ref)) {
    *name = r->name.value_or(L"");
    *kind = r->kind.value_or(-1);
    return S_OK;
  }
  gdx::Text text;
  if (HRESULT hr = ref->get_Name(&text); gdx::Failed(hr)) return hr;
  *name = gdx::View(text);
  return ref->get_Kind(kind);
}

// A number out of an index value: the numeric kinds, Empty (0), and text that reads as one.
bool IndexNumber(const Variant& v, double* out) {
  if (v.ToDouble(out)) return true;
  if (v.kind() != gdx::VarKind::String) return false;
  const std::wstring text(v.string_value());
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  *out = std::wcstod(begin, &end);
  while (end && *end == L' ') ++end;
  // The parse must have consumed something, and only spaces may follow the number: L"3 " reads as
  // 3, while L"3x" and L"" are refused. wcstod itself skips leading white space.
  return end != begin && end && *end == 0;
}

// impl_ is a pointer to the session's state that the Kernel does not own. Once DetachComponents
// has run, every lookup answers E_UNEXPECTED instead of touching it.
class Kernel final : public Object<host::IKernel> {
 public:
  explicit Kernel(Host::Impl* impl) : impl_(impl) {}
  void Detach() { impl_ = nullptr; }
  const char* ClassName() const override { return "Kernel"; }

  HRESULT GetVariable(host::IItemRef* ref, host::IVariable** out) override {
    REFHOST_OP("GetVariable", ref);
    return Get(ref, out, &ItemBase::variable);
  }
  HRESULT GetItemArray(host::IItemRef* ref, host::IItemArray** out) override {
    REFHOST_OP("GetItemArray", ref);
    return Get(ref, out, &ItemBase::itemArray);
  }
  HRESULT GetCollection(host::IItemRef* ref, host::ICollection** out) override {
    REFHOST_OP("GetCollection", ref);
    return Get(ref, out, &ItemBase::collection);
  }
  HRESULT GetMethod(host::IItemRef* ref, host::IMethod** out) override {
    REFHOST_OP("GetMethod", ref);
    return Get(ref, out, &ItemBase::method);
  }

  HRESULT GetArrayElement(host::IItemArray* array, const Variant& index,
                          host::IDDItem** out) override {
    REFHOST_OP("GetArrayElement", static_cast<gdx::IUnknown*>(array), index);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!array) return Fail(gdx::E_OBJECT_NOT_SET, L"GetArrayElement: no item array given");
    double wanted = 0;
    if (!IndexNumber(index, &wanted))
      return Fail(gdx::DISP_E_TYPEMISMATCH, L"GetArrayElement: the index is not a number");
    // An array of a foreign class, or one without an element list, gives success with *out left
    // null, which means the same as no matching element.
    auto* a = Concrete<ItemArray>(array);
    auto* list = a ? Concrete<ArrayElementList>(a->elements) : nullptr;
    if (!list) return S_OK;
    // The first element whose stored index equals the wanted number exactly wins, so the string
    // "2" matches an elementIndex of 2. Elements with no index are skipped.
    for (const auto& e : list->items) {
      auto* element = Concrete<ArrayElement>(e.item);
      if (element && element->elementIndex && *element->elementIndex == wanted)
        return Resolve(element->reference.get(), out);
    }
    return S_OK;
  }

  HRESULT GetCollectionMember(host::ICollection* collection, gdx::TextIn memberArg,
                              host::IDDItem** out) override {
    const std::wstring_view member = gdx::View(memberArg);
    REFHOST_OP("GetCollectionMember", static_cast<gdx::IUnknown*>(collection), member);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!collection)
      return Fail(gdx::E_OBJECT_NOT_SET, L"GetCollectionMember: no collection given");
    auto* c = Concrete<Collection>(collection);
    auto* list = c ? Concrete<CollectionMemberList>(c->members) : nullptr;
    if (!list) return S_OK;
    for (const auto& m : list->items) {
      auto* entry = Concrete<CollectionMember>(m);
      // Member names are compared exactly, including case. A member without a reference resolves
      // to nothing.
      if (entry && entry->memberName == member) return Resolve(entry->reference.get(), out);
    }
    return S_OK;
  }

 private:
  // The lookup is recorded before the registry is searched, so misses and items of another kind
  // still appear in the frame's lookups. The accessor (for example ItemBase::variable) answers
  // null when the registered item is not of the asked interface, and that gives success with
  // nothing.
  template <class I>
  HRESULT Get(host::IItemRef* ref, I** out, I* (ItemBase::*as)()) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!ref) return Fail(gdx::E_OBJECT_NOT_SET, L"Kernel lookup without a reference");
    std::wstring name;
    int32_t kind = 0;
    if (HRESULT hr = RefParts(ref, &name, &kind); gdx::Failed(hr)) return hr;
    impl_->RecordLookup(name, kind);
    // Only an item of the asked kind is computed and handed out.
    ItemBase* b = ItemOf(impl_->Find(name, kind));
    I* answer = b ? (b->*as)() : nullptr;
    if (!answer) return S_OK;
    ComPtr<host::IDDItem> item;
    // The item comes back through Current only so that it is computed when it is not current; this
    // copy is released at return. What the caller gets is the accessor's interface, and when
    // Current fails *out stays null.
    if (HRESULT hr = impl_->Current(name, kind, item.put()); gdx::Failed(hr)) return hr;
    *out = answer;
    answer->AddRef();
    return S_OK;
  }

  // The registered item that an element's or member's reference names, kept current.
  HRESULT Resolve(host::IItemRef* ref, host::IDDItem** out) {
    if (!ref) return S_OK;
    std::wstring name;
    int32_t kind = 0;
    if (HRESULT hr = RefParts(ref, &name, &kind); gdx::Failed(hr)) return hr;
    // Current's answer is returned as it is: a failed inner computation fails the element or
    // member lookup.
    return impl_->Current(name, kind, out);
  }

  Host::Impl* impl_;
};

class ItemRegistry final : public Object<host::IItemRegistry> {
 public:
  explicit ItemRegistry(Host::Impl* impl) : impl_(impl) {}
  void Detach() { impl_ = nullptr; }
  const char* ClassName() const override { return "ItemRegistry"; }

  HRESULT Add(host::IDDItem* item) override {
    REFHOST_OP("Add", static_cast<gdx::IUnknown*>(item));
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!item) return Fail(E_POINTER, L"ItemRegistry.Add: nothing given");
    impl_->Register(item);
    return S_OK;
  }
  HRESULT Find(host::IItemRef* ref, host::IDDItem** out) override {
    REFHOST_OP("Find", ref);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!ref) return Fail(gdx::E_OBJECT_NOT_SET, L"ItemRegistry.Find without a reference");
    std::wstring name;
    int32_t kind = 0;
    if (HRESULT hr = RefParts(ref, &name, &kind); gdx::Failed(hr)) return hr;
    // Unlike the Kernel, Find records no lookup and does not compute the item; it hands out the
    // registered object as it is.
    if (host::IDDItem* item = impl_->Find(name, kind)) {
      *out = item;
      item->AddRef();
    }
    return S_OK;
  }

 private:
  Host::Impl* impl_;
};

class DiagnosticLog final : public Object<host::IDiagnosticLog> {
 public:
  explicit DiagnosticLog(Host::Impl* impl) : impl_(impl) {}
  void Detach() { impl_ = nullptr; }
  const char* ClassName() const override { return "DiagnosticLog"; }

  HRESULT AddMessage(gdx::TextIn textArg) override {
    const std::wstring_view text = gdx::View(textArg);
    REFHOST_OP("AddMessage", text);
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    impl_->RecordLine(text);
    return S_OK;
  }

 private:
  Host::Impl* impl_;
};

class ComponentModel final : public Object<host::IComponentModel> {
 public:
  // The registry and the log are owned here, and Detach passes on to both. Without this, they
  // would keep using the session after it ends.
  ComponentModel(Host::Impl* impl, ComPtr<ItemRegistry> items, ComPtr<DiagnosticLog> log)
      : impl_(impl), items_(std::move(items)), log_(std::move(log)) {}
  void Detach() {
    impl_ = nullptr;
    items_->Detach();
    log_->Detach();
  }
  const char* ClassName() const override { return "ComponentModel"; }

  HRESULT get_Items(host::IItemRegistry** out) override {
    REFHOST_OP("get_Items");
    if (!out) return E_POINTER;
    *out = items_.get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT get_Diagnostics(host::IDiagnosticLog** out) override {
    REFHOST_OP("get_Diagnostics");
    if (!out) return E_POINTER;
    *out = log_.get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT GetMethodServices(const Variant& obj, gdx::TextIn nameArg,
                            host::IMethodServices** out) override {
    const std::wstring_view name = gdx::View(nameArg);
    REFHOST_OP("GetMethodServices", obj, name);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    // The factory is given the Host itself, not the Impl.
    if (!impl_->servicesFactory) return Fail(gdx::E_NOTIMPL, L"this host has no method services");
    return impl_->servicesFactory(*impl_->host, obj, name, out);
  }

 private:
  Host::Impl* impl_;
  ComPtr<ItemRegistry> items_;
  ComPtr<DiagnosticLog> log_;
};

}  // namespace

namespace detail {

// Only the ComponentModel keeps the registry and the log. The Impl holds just the Kernel and the
// component model.
void MakeComponents(Host::Impl& impl) {
  impl.kernel = ComPtr<host::IKernel>::Attach(new Kernel(&impl));
  auto items = ComPtr<ItemRegistry>::Attach(new ItemRegistry(&impl));
  auto log = ComPtr<DiagnosticLog>::Attach(new DiagnosticLog(&impl));
  impl.cm = ComPtr<host::IComponentModel>::Attach(new ComponentModel(&impl, items, log));
}

void DetachComponents(Host::Impl& impl) {
  // These casts hold only because MakeComponents filled both pointers with these exact classes;
  // this must run before the Impl is destroyed.
  static_cast<Kernel*>(impl.kernel.get())->Detach();
  static_cast<ComponentModel*>(impl.cm.get())->Detach();
}

}  // namespace detail

}  // namespace hostrt
