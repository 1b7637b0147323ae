// KernelInformation: the device's identity, icons and standard menus. Holds no state.
#include <new>
#include <string>

#include "host/call.h"
#include "server/identity.h"
#include "server/module.h"
#include "server/resources/resources.h"

namespace server {

namespace {

// The device menus that serve the host's standard functions, by menu id.
std::wstring_view StdMenu(int32_t id) {
  // Ids 4 and 5 share one menu. Any other id, including 7 to 10, yields an empty name, which the
  // caller receives as a successful empty text.
  switch (id) {
    case 1:
      return L"UPLOAD_MENU_DTM";
    case 2:
      return L"menu_Print_Offline";
    case 3:
      return L"menu_Print_Online";
    case 4:
    case 5:
      return L"menuObserveTrend";
    case 6:
      return L"__GDX__status_display";
    case 11:
      return L"menu_Simulation";
    case 12:
      return L"__GDX__connection_menu";
    default:
      return L"";
  }
}

// Every getter answers from constants or from the module's own location, so instances are
// interchangeable and hold nothing beyond ServerObject's reference count.
class KernelInformation final : public ServerObject<host::IKernelInformation> {
 public:
  // The default interface id goes to the base. Query answers IUnknown and the host interface
  // directly and passes any other id to the base's Find.
  KernelInformation() : ServerObject(kIidKernelInformationDefault) {}
  gdx::HRESULT GDX_CALL QueryInterface(const gdx::Guid& iid, void** out) override {
    return Query(iid, out);
  }

  gdx::HRESULT GDX_CALL get_ManufacturerIcon(gdx::IPicture** out) override {
    return Icon(kManufacturerIconId, out);
  }
  gdx::HRESULT GDX_CALL get_ManufacturerName(gdx::Text* out) override {
    return Text(out, kManufacturerName);
  }
  gdx::HRESULT GDX_CALL get_DeviceIcon(gdx::IPicture** out) override {
    return Icon(kDeviceIconId, out);
  }
  gdx::HRESULT GDX_CALL get_DeviceName(gdx::Text* out) override { return Text(out, kDeviceName); }
  gdx::HRESULT GDX_CALL get_DeviceDescription(gdx::Text* out) override {
    return Text(out, kDeviceDescription);
  }
  gdx::HRESULT GDX_CALL get_ExternalHelpFile(gdx::Text* out) override {
    // A path is built only when a help file name is set: the module folder, a backslash, then the
    // file name.
    if (kHelpFile.empty()) return Text(out, L"");
    return Text(out, ModuleFolder() + L"\\" + std::wstring(kHelpFile));
  }
  gdx::HRESULT GDX_CALL get_StdMenuEntry(int32_t menuId, gdx::Text* out) override {
    return Text(out, StdMenu(menuId));
  }
  gdx::HRESULT GDX_CALL get_ExtMenuEntry(int32_t, gdx::Text* out) override {
    return Text(out, L"");
  }
  gdx::HRESULT GDX_CALL GetExtMenuDescription(int32_t, gdx::Text*, gdx::Text*,
                                              gdx::Text*) override {
    return gdx::S_OK;  // no extended menu entries: the arguments stay as the host passed them
  }
  gdx::HRESULT GDX_CALL get_ServerPath(gdx::Text* out) override {
    return Text(out, ModuleFolder());
  }
  gdx::HRESULT GDX_CALL get_ServerName(gdx::Text* out) override {
    return Text(out, kModuleFileName);
  }
  gdx::HRESULT GDX_CALL GetLocalVersion(gdx::Text* out) override {
    return Text(out, kLocalVersion);
  }

 private:
  // Shared by all the text getters. A null out pointer yields E_POINTER; otherwise the assignment
  // runs inside host::Guard, and Guard's HRESULT is returned.
  static gdx::HRESULT Text(gdx::Text* out, std::wstring_view v) {
    if (!out) return gdx::E_POINTER;
    return host::Guard([&] { out->assign(v); });
  }
  // The icon comes from the resource blob embedded in the module, not from a file beside it.
  static gdx::HRESULT Icon(uint16_t id, gdx::IPicture** out) {
    if (!out) return gdx::E_POINTER;
    return gdx::LoadIconPicture(ModuleResources(), id, out);
  }
};

}  // namespace

// The temporary AddRef keeps the object alive through QueryInterface. If the query fails, the
// matching Release brings the count back to zero and deletes the object; if it succeeds, the
// caller is left holding the only reference.
gdx::HRESULT CreateKernelInformation(const gdx::Guid& iid, void** out) {
  auto* p = new (std::nothrow) KernelInformation();
  if (!p) return gdx::E_OUTOFMEMORY;
  p->AddRef();
  gdx::HRESULT GDX_CALL hr = p->QueryInterface(iid, out);
  p->Release();
  return hr;
}

}  // namespace server
