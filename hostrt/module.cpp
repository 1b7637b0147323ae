// The server module loader (module.h).
#include "hostrt/module.h"

#include "hostrt/detail/refuse.h"

namespace hostrt {

using detail::Fail;
using gdx::ComPtr;
using gdx::E_POINTER;
using gdx::E_UNEXPECTED;
using gdx::Guid;
using gdx::HRESULT;
using gdx::S_OK;

// The handle_ test skips Unload when nothing is loaded; when CanUnloadNow refuses, the library
// handle is never closed.
Module::~Module() {
  if (handle_ && !Unload()) {
    // Objects of the module are still alive; keep the code mapped for them.
  }
}

HRESULT Module::Load(const std::string& path) {
  // Loading a second library needs an Unload first; the current library stays as it is.
  if (handle_) return Fail(E_UNEXPECTED, L"a module is loaded already");
  std::wstring why;
  void* h = gdx::OpenLibrary(path, &why);
  if (!h) return Fail(gdx::E_FAIL, L"cannot load " + gdx::FromUtf8(path) + L": " + why);
  // All four entry points are looked up before any member is set, so a library that lacks one is
  // closed again and the Module stays unloaded.
  auto getClassObject =
      reinterpret_cast<gdx::DllGetClassObjectFn>(gdx::LibrarySymbol(h, "DllGetClassObject"));
  auto canUnloadNow =
      reinterpret_cast<gdx::DllCanUnloadNowFn>(gdx::LibrarySymbol(h, "DllCanUnloadNow"));
  auto registerServer =
      reinterpret_cast<gdx::DllRegisterServerFn>(gdx::LibrarySymbol(h, "DllRegisterServer"));
  auto unregisterServer =
      reinterpret_cast<gdx::DllUnregisterServerFn>(gdx::LibrarySymbol(h, "DllUnregisterServer"));
  if (!getClassObject || !canUnloadNow || !registerServer || !unregisterServer) {
    gdx::CloseLibrary(h);
    return Fail(gdx::E_FAIL, L"not a server module (entry points missing): " + gdx::FromUtf8(path));
  }
  handle_ = h;
  getClassObject_ = getClassObject;
  canUnloadNow_ = canUnloadNow;
  registerServer_ = registerServer;
  unregisterServer_ = unregisterServer;
  return S_OK;
}

HRESULT Module::CreateInstance(const Guid& clsid, const Guid& iid, void** out) {
  // The out pointer is cleared first, so every later failure leaves the caller holding null.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!handle_) return Fail(E_UNEXPECTED, L"no module loaded");
  ComPtr<gdx::IClassFactory> factory;
  HRESULT hr = getClassObject_(&clsid, &gdx::IClassFactory::iid, factory.put_void());
  if (gdx::Failed(hr)) return hr;
  // A success code that comes with a null factory is still treated as a failure.
  if (!factory) return Fail(E_UNEXPECTED, L"the module answered no class object");
  // A null outer unknown means no aggregation; the factory pointer is released when this function
  // returns.
  return factory->CreateInstance(nullptr, iid, out);
}

HRESULT Module::CanUnloadNow() {
  // With no library loaded nothing of it can be alive, so this answers S_OK.
  if (!handle_) return S_OK;
  return canUnloadNow_();
}

HRESULT Module::RegisterServer() {
  if (!handle_) return Fail(E_UNEXPECTED, L"no module loaded");
  return registerServer_();
}

HRESULT Module::UnregisterServer() {
  if (!handle_) return Fail(E_UNEXPECTED, L"no module loaded");
  return unregisterServer_();
}

bool Module::Unload() {
  if (!handle_) return true;
  // Any answer other than exactly S_OK, whether S_FALSE or an error, keeps the library loaded.
  if (canUnloadNow_() != S_OK) return false;
  gdx::CloseLibrary(handle_);
  handle_ = nullptr;
  // Every entry point is cleared with the handle, so the handle_ checks in the other methods see
  // an unloaded Module.
  getClassObject_ = nullptr;
  canUnloadNow_ = nullptr;
  registerServer_ = nullptr;
  unregisterServer_ = nullptr;
  return true;
}

}  // namespace hostrt
