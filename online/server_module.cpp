#include "online/server_module.h"

#include <filesystem>
#include <system_error>

#include "online/server_error.h"
#include "server/identity.h"

namespace online {

namespace {
#if GDX_WINDOWS
constexpr const char* kModuleFile = "GDXHVS_H11460101.dll";
#else
constexpr const char* kModuleFile = "libGDXHVS_H11460101.so";
#endif
}  // namespace

std::string ServerModule::DefaultPath() {
  // Beside the executable (the build folder); in an installed tree, where the install put it
  // relative to the executable (GDX_MODULE_FROM_BIN); for programs of the build folder that are
  // not beside it (test programs), the module the build made (GDX_SERVER_MODULE).
  std::error_code ec;
#if GDX_WINDOWS
  std::filesystem::path self(gdx::ModulePath(reinterpret_cast<const void*>(&DefaultPath)));
#else
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
  std::filesystem::path dir = ec ? std::filesystem::path(".") : self.parent_path();
  std::filesystem::path path = dir / kModuleFile;
  if (std::filesystem::exists(path, ec)) return path.string();
#ifdef GDX_MODULE_FROM_BIN
  path = (dir / GDX_MODULE_FROM_BIN / kModuleFile).lexically_normal();
  if (std::filesystem::exists(path, ec)) return path.string();
#endif
#ifdef GDX_SERVER_MODULE
  if (std::filesystem::exists(GDX_SERVER_MODULE, ec)) return GDX_SERVER_MODULE;
#endif
  return path.string();
}

ServerModule::ServerModule(const std::string& path) : path_(path.empty() ? DefaultPath() : path) {
#if GDX_WINDOWS
  if (path.empty()) {
    registered_ = true;
    return;
  }
#endif
  gdx::ClearErrorInfo();
  const gdx::HRESULT hr = module_.Load(path_);
  if (gdx::Failed(hr)) {
    // A module named on the command line is input; the built one failing is ddhost's fault.
    const std::string what = "loading the server module " + path_;
    if (!path.empty()) errors::Throw(errors::Kind::kBadInput, ErrorText(hr, what));
    errors::Throw(errors::Kind::kFailed, ErrorText(hr, what));
  }
}

void ServerModule::CreateRaw(const gdx::Guid& clsid, const gdx::Guid& iid, void** out,
                             const char* className) {
  std::string what = std::string("creating ") + className + " through the class factory";
  gdx::ClearErrorInfo();
#if GDX_WINDOWS
  if (registered_) {
    const std::wstring progId = std::wstring(server::kModuleName) + L"." + Wide(className);
    Check(gdx::CreateInstanceByProgId(progId, iid, out),
          what + " (CoCreateInstance " + Utf8(progId) + ")");
    if (!*out) errors::Throw(errors::Kind::kFailed, what + ": no object");
    return;
  }
#endif
  Check(module_.CreateInstance(clsid, iid, out), what);
  if (!*out) errors::Throw(errors::Kind::kFailed, what + ": no object");
}

void ServerModule::Register(bool unregister) {
  if (registered_) {
    registered_ = false;
    Check(module_.Load(path_), "loading the server module " + path_);
  }
  gdx::ClearErrorInfo();
  const char* what = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const gdx::HRESULT hr = unregister ? module_.UnregisterServer() : module_.RegisterServer();
  if (gdx::Succeeded(hr)) return;
  // A store that cannot be used as it is (unreadable, malformed, read-only) is the caller's.
  gdx::ErrorInfo info;
  if (gdx::GetErrorInfo(&info) && info.code == hr && info.source == L"registry")
    errors::Throw(errors::Kind::kBadInput, ErrorText(hr, what));
  errors::Throw(errors::Kind::kFailed, ErrorText(hr, what));
}

void ServerModule::Unload() {
#if GDX_WINDOWS
  if (registered_) {
    if (gdx::LoadedModuleCanUnloadNow(server::kModuleFileName) != gdx::S_OK)
      errors::Throw(errors::Kind::kFailed, 
          "DllCanUnloadNow: the module still has live objects or locks after ddhost released "
          "every reference");
    return;
  }
#endif
  if (!module_.Unload())
    errors::Throw(errors::Kind::kFailed, 
        "DllCanUnloadNow: the module still has live objects or locks after ddhost released "
        "every reference");
}

}  // namespace online
