// The host's creatable classes: one class object per host object class, offered to the platform
// while at least one Host lives.
#include "hostrt/detail/classes.h"

#include <mutex>
#include <vector>

#include "hostrt/objects.h"

namespace hostrt {

using gdx::E_POINTER;
using gdx::S_OK;

namespace {

// The class object of one creatable host class. Class objects are constants of the process,
// shared by every session: they hold nothing and count no references.
class Factory final : public gdx::IClassFactory {
 public:
  using Make = gdx::IUnknown* (*)();
  constexpr Factory(const Guid& clsid, const char* className, Make make)
      : clsid_(clsid), className_(className), make_(make) {}
  const Guid& clsid() const { return clsid_; }

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != gdx::IUnknown::iid && iid != gdx::IClassFactory::iid) return gdx::E_NOINTERFACE;
    *out = static_cast<gdx::IClassFactory*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT CreateInstance(gdx::IUnknown* outer, const Guid& iid, void** out) override {
    if (OperationHook* hook = InstalledHook())
      if (HRESULT hr = hook->Before(Operation{nullptr, className_, "Create"}); gdx::Failed(hr))
        return hr;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return gdx::CLASS_E_NOAGGREGATION;
    gdx::IUnknown* object = make_();
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(int32_t) override { return S_OK; }

 private:
  Guid clsid_;
  const char* className_;
  Make make_;
};

template <class C, class I>
gdx::IUnknown* MakeObject() {
  return static_cast<I*>(new C);
}

#define REFHOST_CLASS(C) Factory(host::I##C::clsid, #C, &MakeObject<C, host::I##C>)
Factory g_factories[] = {
    REFHOST_CLASS(ItemRef),
    REFHOST_CLASS(ItemRefList),
    REFHOST_CLASS(EnumValue),
    REFHOST_CLASS(OutputClass),
    REFHOST_CLASS(OutputClassList),
    REFHOST_CLASS(StatusClass),
    REFHOST_CLASS(BitEnumValue),
    REFHOST_CLASS(IndexValueList),
    REFHOST_CLASS(VariableType),
    REFHOST_CLASS(Variable),
    REFHOST_CLASS(MenuItem),
    REFHOST_CLASS(MenuItemList),
    REFHOST_CLASS(Menu),
    REFHOST_CLASS(DataItem),
    REFHOST_CLASS(DataItemList),
    REFHOST_CLASS(Transaction),
    REFHOST_CLASS(ResponseCode),
    REFHOST_CLASS(ResponseCodeList),
    REFHOST_CLASS(Command),
    REFHOST_CLASS(RelationItemList),
    REFHOST_CLASS(RefreshRelation),
    REFHOST_CLASS(ArrayElement),
    REFHOST_CLASS(ArrayElementList),
    REFHOST_CLASS(ItemArray),
    REFHOST_CLASS(CollectionMember),
    REFHOST_CLASS(CollectionMemberList),
    REFHOST_CLASS(Collection),
    REFHOST_CLASS(Method),
    REFHOST_CLASS(CharArray),
};
#undef REFHOST_CLASS

// The host's classes are registered with the platform once for the process, while at least
// one session exists.
std::mutex g_classesMutex;
int g_sessions = 0;
std::vector<uint32_t> g_cookies;

}  // namespace

namespace detail {

void OfferClasses() {
  std::lock_guard lock(g_classesMutex);
  if (g_sessions++ > 0) return;
  for (Factory& f : g_factories) {
    uint32_t cookie = 0;
    if (gdx::Succeeded(gdx::RegisterClassObject(f.clsid(), &f, &cookie)))
      g_cookies.push_back(cookie);
  }
}

void WithdrawClasses() {
  std::lock_guard lock(g_classesMutex);
  if (--g_sessions > 0) return;
  for (uint32_t cookie : g_cookies) gdx::RevokeClassObject(cookie);
  g_cookies.clear();
}

}  // namespace detail

}  // namespace hostrt
