// Automation support on Windows: IDispatch of a default dual interface, from the type
// information of the type library embedded in the module that holds this code, and
// ISupportErrorInfo.
#include <gdx/platform.h>
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

namespace gdx {

static_assert(sizeof(DISPID) == sizeof(int32_t) && sizeof(LCID) == sizeof(uint32_t));

Automation::~Automation() {
  if (info_) info_->Release();
}

void* Automation::Find(const Guid& iid, void*) {
  // The default interface adds nothing to IDispatch, so this IDispatch is the default interface.
  if (iid == IDispatch::iid || iid == defaultIid_) return static_cast<IDispatch*>(this);
  if (iid == ISupportErrorInfo::iid) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

HRESULT Automation::InterfaceSupportsErrorInfo(const Guid& iid) {
  return iid == iid_ ? S_OK : S_FALSE;
}

HRESULT Automation::TypeInfo(::ITypeInfo** out) {
  if (!info_) {
    static const char here = 0;  // in the module that holds this code and its type library
    const std::wstring module = ModulePath(&here);
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLibEx(module.c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(reinterpret_cast<const GUID&>(defaultIid_), &info_);
    lib->Release();
    if (FAILED(hr)) return hr;
  }
  *out = info_;
  return S_OK;
}

HRESULT Automation::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT Automation::GetTypeInfo(uint32_t index, uint32_t, ::ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ::ITypeInfo* info = nullptr;
  if (HRESULT hr = TypeInfo(&info); FAILED(hr)) return hr;
  info->AddRef();
  *out = info;
  return S_OK;
}

HRESULT Automation::GetIDsOfNames(const Guid& iid, wchar_t** names, uint32_t count, uint32_t,
                                  int32_t* ids) {
  if (reinterpret_cast<const GUID&>(iid) != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ::ITypeInfo* info = nullptr;
  if (HRESULT hr = TypeInfo(&info); FAILED(hr)) return hr;
  return DispGetIDsOfNames(info, names, count, reinterpret_cast<DISPID*>(ids));
}

HRESULT Automation::Invoke(int32_t id, const Guid& iid, uint32_t, uint16_t flags,
                           ::tagDISPPARAMS* params, Variant* result, ::tagEXCEPINFO* exception,
                           uint32_t* argError) {
  if (reinterpret_cast<const GUID&>(iid) != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ::ITypeInfo* info = nullptr;
  if (HRESULT hr = TypeInfo(&info); FAILED(hr)) return hr;
  return DispInvoke(static_cast<IDispatch*>(this), info, id, flags, params,
                    reinterpret_cast<VARIANT*>(result), exception,
                    reinterpret_cast<UINT*>(argError));
}

}  // namespace gdx
