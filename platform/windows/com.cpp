// The platform on Windows: texts, error information, class objects, libraries, the registry,
// type-library registration and icon pictures, all on the system's own COM and Win32 API.
#include <gdx/platform.h>
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <olectl.h>
// clang-format on

#include <string>

// The Win32 names that the platform's own functions share.
#undef RegSetValue
#undef RegDeleteTree
#undef FindResource

namespace gdx {

// Native reinterprets a Guid as a GUID, which needs the two types to have the same size.
static_assert(sizeof(Guid) == sizeof(GUID));

namespace {

const GUID& Native(const Guid& g) {
  return reinterpret_cast<const GUID&>(g);
}

// A wstring_view need not end in a null, so it is copied into a string whose c_str() the Win32
// calls can take. The temporary lives until the end of the statement that uses it.
std::wstring Str(std::wstring_view s) {
  return std::wstring(s);
}

}  // namespace

// ---- texts ----------------------------------------------------------------------------------

Bstr AllocText(std::wstring_view s) {
  // An empty view may have a null data pointer, so L"" is passed instead. Returns null when the
  // allocation fails.
  return SysAllocStringLen(s.empty() ? L"" : s.data(), static_cast<UINT>(s.size()));
}

void FreeText(Bstr b) {
  SysFreeString(b);
}

// A null text reads as empty. The length comes from SysStringLen, so embedded nulls are kept.
std::wstring_view View(Bstr b) {
  return b ? std::wstring_view(b, SysStringLen(b)) : std::wstring_view();
}

// ---- error information ----------------------------------------------------------------------
// The result code travels as the help context, so every module of the process reads it back.

void SetErrorInfo(HRESULT code, std::wstring_view source, std::wstring_view description) {
  // When the creation object cannot be made, the call returns quietly and leaves the thread's
  // error information as it was.
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return;
  create->SetGUID(GUID_NULL);
  create->SetSource(const_cast<wchar_t*>(Str(source).c_str()));
  create->SetDescription(const_cast<wchar_t*>(Str(description).c_str()));
  // The HRESULT is cast to a DWORD here, and GetErrorInfo casts it back, so the bits come back
  // unchanged.
  create->SetHelpContext(static_cast<DWORD>(code));
  IErrorInfo* info = nullptr;
  // The thread keeps its own reference to the error object, so the local reference is released
  // right after.
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    ::SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
}

// Returns false when the thread has no error information, which ::GetErrorInfo reports as S_FALSE.
// With a null out, the call only checks whether information is present, and still puts it back.
bool GetErrorInfo(ErrorInfo* out) {
  IErrorInfo* info = nullptr;
  if (::GetErrorInfo(0, &info) != S_OK || !info) return false;
  if (out) {
    BSTR source = nullptr, description = nullptr;
    DWORD context = 0;
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetHelpContext(&context);
    out->code = static_cast<HRESULT>(context);
    out->source.assign(View(source));
    out->description.assign(View(description));
    // SysFreeString accepts null, which covers a getter that returned nothing.
    SysFreeString(source);
    SysFreeString(description);
  }
  ::SetErrorInfo(0, info);  // reading takes it off the thread: put it back
  info->Release();
  return true;
}

// Passing null removes the error information from the current thread.
void ClearErrorInfo() {
  ::SetErrorInfo(0, nullptr);
}

// ---- class objects ----------------------------------------------------------------------------

HRESULT RegisterClassObject(const Guid& clsid, IClassFactory* factory, uint32_t* cookie) {
  // REGCLS_MULTIPLEUSE lets one factory serve every creation, and only for in-process callers.
  // *cookie is written even when registration fails, in which case it is 0. RevokeClassObject
  // needs that cookie.
  if (!factory || !cookie) return E_POINTER;
  DWORD c = 0;
  HRESULT hr = CoRegisterClassObject(Native(clsid), reinterpret_cast<::IUnknown*>(factory),
                                     CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &c);
  *cookie = c;
  return hr;
}

HRESULT RevokeClassObject(uint32_t cookie) {
  return CoRevokeClassObject(cookie);
}

HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out) {
  // *out is cleared first, so any failure leaves it null.
  if (!out) return E_POINTER;
  *out = nullptr;
  HRESULT hr = CoCreateInstance(Native(clsid), nullptr, CLSCTX_INPROC_SERVER, Native(iid), out);
  // Only the class-not-registered case records error information, with the class's GUID text in
  // the description.
  if (hr == REGDB_E_CLASSNOTREG)
    SetErrorInfo(hr, L"platform", L"class not registered: " + GuidToString(clsid));
  return hr;
}

HRESULT CreateInstanceByProgId(std::wstring_view progId, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(Str(progId).c_str(), &clsid);
  // A ProgId that cannot be resolved records error information. A later CoCreateInstance failure
  // is returned without it.
  if (FAILED(hr)) {
    SetErrorInfo(hr, L"platform", L"no class registered as " + Str(progId));
    return hr;
  }
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, Native(iid), out);
}

// Enters a single-threaded apartment for the lifetime of this object.
ThreadApartment::ThreadApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

ThreadApartment::~ThreadApartment() {
  // Success includes S_FALSE (already initialised), which must be balanced as well. A failure such
  // as a different apartment mode needs no CoUninitialize.
  if (SUCCEEDED(hr_)) CoUninitialize();
}

// ---- libraries and module files --------------------------------------------------------------

void* OpenLibrary(const std::string& path, std::wstring* error) {
  // The UTF-8 path is widened first. On failure, *error becomes "error N", with N the Win32
  // last-error code. On success, *error is not touched.
  HMODULE h = LoadLibraryW(FromUtf8(path).c_str());
  if (!h && error) {
    wchar_t buf[64];
    swprintf(buf, 64, L"error %lu", GetLastError());
    *error = buf;
  }
  return reinterpret_cast<void*>(h);
}

void* LibrarySymbol(void* library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

namespace {
// Finds the module that contains the address. Because the reference count is left unchanged, the
// caller must not free the handle. On failure h stays null.
HMODULE ModuleOf(const void* address) {
  HMODULE h = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCWSTR>(address), &h);
  return h;
}
}  // namespace

// GetModuleFileNameW fills the whole buffer when the path does not fit, so only n < size proves
// the path is complete. Example: a 300-character path gives n = 260 in a 260 buffer; the buffer
// grows to 520 and the second call returns 300.
std::wstring ModulePath(const void* address) {
  HMODULE h = ModuleOf(address);
  if (!h) return L"";
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(h, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Cuts at the last backslash or slash: "C:\\a\\b.dll" gives "C:\\a". A path with no separator,
// including the empty path of an unknown module, gives ".".
std::wstring ModuleFolder(const void* address) {
  std::wstring path = ModulePath(address);
  size_t sep = path.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return L".";
  return path.substr(0, sep);
}

// GetModuleHandleW only finds a module that is already loaded. A module that is not loaded counts
// as unloadable (S_OK), and a module without the DllCanUnloadNow export gives E_FAIL.
HRESULT LoadedModuleCanUnloadNow(std::wstring_view fileName) {
  HMODULE h = GetModuleHandleW(Str(fileName).c_str());
  if (!h) return S_OK;
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(
      reinterpret_cast<void*>(GetProcAddress(h, "DllCanUnloadNow")));
  return canUnload ? canUnload() : E_FAIL;
}

// ---- registry ----------------------------------------------------------------------------------

std::string RegistryPath() {
  return "HKEY_CLASSES_ROOT";
}

namespace {
// Turns a Win32 status into an HRESULT and records error information that names the key under
// HKEY_CLASSES_ROOT.
HRESULT RegistryError(LONG status, std::wstring_view key) {
  HRESULT hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
  SetErrorInfo(hr, L"registry", L"cannot write HKEY_CLASSES_ROOT\\" + Str(key));
  return hr;
}
}  // namespace

// RegCreateKeyExW creates any missing keys along the path. An empty name writes the key's default
// value.
HRESULT RegSetValue(std::wstring_view key, std::wstring_view name, std::wstring_view value) {
  HKEY k = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, Str(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &k, nullptr);
  if (status != ERROR_SUCCESS) return RegistryError(status, key);
  const std::wstring v(value);
  status = RegSetValueExW(k, name.empty() ? nullptr : Str(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(v.c_str()),
                          static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return status == ERROR_SUCCESS ? S_OK : RegistryError(status, key);
}

// Sizes the value first, then reads it. A missing key or value gives S_FALSE and leaves *out
// untouched. A null out only checks that the value exists. Only REG_SZ values are accepted.
HRESULT RegGetValue(std::wstring_view key, std::wstring_view name, std::wstring* out) {
  DWORD bytes = 0;
  const std::wstring k(key), n(name);
  const wchar_t* valueName = name.empty() ? nullptr : n.c_str();
  LONG status = RegGetValueW(HKEY_CLASSES_ROOT, k.c_str(), valueName, RRF_RT_REG_SZ, nullptr,
                             nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
  // One extra character beyond the reported size keeps the buffer null-terminated.
  std::wstring v(bytes / sizeof(wchar_t) + 1, L'\0');
  status = RegGetValueW(HKEY_CLASSES_ROOT, k.c_str(), valueName, RRF_RT_REG_SZ, nullptr, v.data(),
                        &bytes);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
  // The byte count includes the terminator, so the string is cut at its first null.
  v.resize(wcsnlen(v.c_str(), v.size()));
  if (out) *out = v;
  return S_OK;
}

HRESULT RegDeleteTree(std::wstring_view key) {
  LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, Str(key).c_str());
  // A key that is already gone counts as deleted.
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
  return RegistryError(status, key);
}

// ---- type libraries ----------------------------------------------------------------------------

namespace {
// Splits "major.minor" at the first dot, so "1.0" gives 1 and 0. Text without a dot gives false.
bool ParseVersion(std::wstring_view version, WORD* major, WORD* minor) {
  size_t dot = version.find(L'.');
  if (dot == std::wstring_view::npos) return false;
  *major = static_cast<WORD>(std::stoi(std::wstring(version.substr(0, dot))));
  *minor = static_cast<WORD>(std::stoi(std::wstring(version.substr(dot + 1))));
  return true;
}
}  // namespace

HRESULT RegisterTypeLibrary(std::wstring_view modulePath, const Guid&, std::wstring_view, uint32_t,
                            std::wstring_view, std::wstring_view helpDir) {
  ITypeLib* lib = nullptr;
  std::wstring path(modulePath), dir(helpDir);
  // REGKIND_NONE loads without registering, so RegisterTypeLib below alone writes the entries,
  // with the given path and help folder.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(lib, path.data(), dir.data());
  lib->Release();
  return hr;
}

HRESULT UnregisterTypeLibrary(const Guid& libid, std::wstring_view version, uint32_t lcid) {
  WORD major = 0, minor = 0;
  if (!ParseVersion(version, &major, &minor)) return E_INVALIDARG;
  // The version's own key, for example TypeLib\{libid}\1.0. When it is absent there is nothing to
  // undo, and the call succeeds.
  std::wstring key = L"TypeLib\\" + GuidToString(libid) + L"\\" + Str(version);
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return S_OK;  // not registered
  RegCloseKey(k);
  HRESULT hr = UnRegisterTypeLib(Native(libid), major, minor, lcid, SYS_WIN64);
  // A failed unregistration returns before the library key is touched. RegDeleteKeyW refuses a key
  // that still has subkeys, and its result is ignored; that is how other versions keep the key
  // alive.
  if (FAILED(hr)) return hr;
  // The library key itself goes when no other version is left under it.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"TypeLib\\" + GuidToString(libid)).c_str());
  return S_OK;
}

// ---- icon pictures -----------------------------------------------------------------------------

HRESULT LoadIconPicture(std::span<const uint8_t> blob, uint16_t id, IPicture** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The blob's address only locates the module whose resources are searched. The icon is then
  // loaded by resource id, not from the blob's bytes.
  HMODULE module = ModuleOf(blob.data());
  // A size of 0 by 0 without LR_DEFAULTSIZE loads the icon at the resource's own size.
  auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0));
  if (!icon) {
    SetErrorInfo(E_FAIL, L"LoadPicture", L"no such icon resource");
    return E_FAIL;
  }
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof(desc);
  desc.picType = PICTYPE_ICON;
  desc.icon.hicon = icon;
  // TRUE hands the icon to the picture, which destroys it when the picture goes. When creation
  // fails, the icon is still this function's to destroy.
  HRESULT hr = OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(out));
  if (FAILED(hr)) DestroyIcon(icon);
  return hr;
}

// Reports the size and colour depth of the icon's colour bitmap. An icon with no colour bitmap
// gives E_FAIL.
HRESULT PictureFormat(IPicture* picture, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  if (!picture || !width || !height || !bitsPerPixel) return E_POINTER;
  uint32_t handle = 0;
  if (HRESULT hr = picture->get_Handle(&handle); FAILED(hr)) return hr;
  ICONINFO info{};
  // The picture's 32-bit handle is widened back to an HICON.
  if (!GetIconInfo(reinterpret_cast<HICON>(static_cast<uintptr_t>(handle)), &info)) return E_FAIL;
  BITMAP bm{};
  bool ok = info.hbmColor && GetObjectW(info.hbmColor, sizeof(bm), &bm) != 0;
  // GetIconInfo hands back bitmaps the caller owns, so both are deleted whether or not GetObjectW
  // succeeded.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (!ok) return E_FAIL;
  *width = bm.bmWidth;
  *height = bm.bmHeight;
  *bitsPerPixel = bm.bmBitsPixel;
  return S_OK;
}

}  // namespace gdx
