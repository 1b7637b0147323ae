// The server module loader: a device server library opened through its four exported entry
// points, and objects made through its class factory.
#pragma once

#include <string>

#include "host/host.h"

namespace hostrt {

class Module {
 public:
  Module() = default;
  ~Module();  // unloads (see Unload)
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the library and finds its four entry points; E_FAIL with error info naming the path
  // (and the loader's message) when it cannot.
  gdx::HRESULT Load(const std::string& path);
  bool loaded() const { return handle_ != nullptr; }

  // An object of class `clsid` through the module's class factory (DllGetClassObject, then
  // IClassFactory::CreateInstance).
  gdx::HRESULT CreateInstance(const gdx::Guid& clsid, const gdx::Guid& iid, void** out);
  template <class T>
  gdx::HRESULT Create(const gdx::Guid& clsid, gdx::ComPtr<T>* out) {
    return CreateInstance(clsid, T::iid, out->put_void());
  }

  gdx::HRESULT CanUnloadNow();  // S_OK when nothing of the module is alive
  gdx::HRESULT RegisterServer();
  gdx::HRESULT UnregisterServer();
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
