// The server module, reached only through its four exported entry points. On Windows, without
// an explicit path, the server is the registered one, created as a Windows host creates it:
// CoCreateInstance by programmatic identifier.
#pragma once

#include <gdx/platform.h>

#include <string>

#include "hostrt/hostrt.h"

namespace online {

// Which server module a command talks to.
struct ServerOptions {
  std::string server;  // module path; empty: the built module
};

class ServerModule {
 public:
  // The module beside the executable, else the one installed with it.
  static std::string DefaultPath();

  // Loads the module at `path` (empty: DefaultPath(); on Windows: the registered server, loaded
  // by COM on first use); when it cannot, throws kBadInput for a path given and throws kFailed for
  // the built one.
  explicit ServerModule(const std::string& path);

  const std::string& path() const { return path_; }

  // DllGetClassObject, then IClassFactory::CreateInstance; throws kFailed on an error result.
  template <class T>
  gdx::ComPtr<T> Create(const gdx::Guid& clsid, const char* className) {
    // On Windows the registered class, by programmatic identifier "GDXHVS_H11460101.<class>".
    gdx::ComPtr<T> out;
    CreateRaw(clsid, T::iid, out.put_void(), className);
    return out;
  }

  // DllRegisterServer / DllUnregisterServer; throws kBadInput for a failure of the registration
  // store, throws kFailed on any other error result.
  void Register(bool unregister);

  // Asks DllCanUnloadNow and unloads the module; throws kFailed when the module reports objects or
  // locks still alive. Call once every object obtained from the module is released.
  void Unload();

 private:
  void CreateRaw(const gdx::Guid& clsid, const gdx::Guid& iid, void** out, const char* className);

  std::string path_;
  bool registered_ = false;  // Windows: the server is the registered one, reached through COM
  hostrt::Module module_;
};

}  // namespace online
