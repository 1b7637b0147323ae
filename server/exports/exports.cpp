// The module's four exported entry points; each hands over to the module's class objects and
// registration.
#include <gdx/platform.h>

#include "server/module.h"

extern "C" {

GDX_EXPORT gdx::HRESULT GDX_CALL DllGetClassObject(const gdx::Guid* clsid, const gdx::Guid* iid,
                                                   void** out) {
  if (!clsid || !iid) return gdx::E_POINTER;
  return server::GetClassObject(*clsid, *iid, out);
}

GDX_EXPORT gdx::HRESULT GDX_CALL DllCanUnloadNow() {
  return server::CanUnload() ? gdx::S_OK : gdx::S_FALSE;
}

GDX_EXPORT gdx::HRESULT GDX_CALL DllRegisterServer() {
  return server::RegisterModule();
}

GDX_EXPORT gdx::HRESULT GDX_CALL DllUnregisterServer() {
  return server::UnregisterModule();
}

}  // extern "C"
