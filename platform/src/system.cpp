// Libraries, module files, threads and type-library registration on Linux.
#include <dlfcn.h>
#include <gdx/platform.h>

#include <climits>
#include <cstdlib>
#include <cwchar>

namespace gdx {

// Resolves every symbol at load, so a missing symbol fails here, and keeps the library's symbols
// out of the global namespace; `error` is set only on failure.
void* OpenLibrary(const std::string& path, std::wstring* error) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    const char* why = dlerror();
    *error = FromUtf8(why ? why : "unknown reason");
  }
  return h;
}

void* LibrarySymbol(void* library, const char* name) {
  return library ? dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library) {
  if (library) dlclose(library);
}

// Names the loaded file containing `address`, with links resolved where possible; the result is
// empty when no loaded file contains it.
std::wstring ModulePath(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return L"";
  char resolved[PATH_MAX];
  const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  return FromUtf8(path);
}

// /usr/lib/x.so gives /usr/lib, /x.so gives /, and an empty path gives a dot.
std::wstring ModuleFolder(const void* address) {
  std::wstring path = ModulePath(address);
  size_t slash = path.find_last_of(L'/');
  if (slash == std::wstring::npos) return L".";
  if (slash == 0) return L"/";
  return path.substr(0, slash);
}

ThreadApartment::ThreadApartment() = default;
ThreadApartment::~ThreadApartment() = default;

HRESULT PictureFormat(IPicture* picture, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  if (!picture || !width || !height || !bitsPerPixel) return E_POINTER;
  // All three getters run before any result is checked, and the first failure is returned.
  for (HRESULT hr : {picture->get_Width(width), picture->get_Height(height),
                     picture->get_BitsPerPixel(bitsPerPixel)})
    if (Failed(hr)) return hr;
  return S_OK;
}

namespace {
std::wstring LibraryKey(const Guid& libid) {
  return L"TypeLib\\" + GuidToString(libid);
}
std::wstring LocaleKey(uint32_t lcid) {
  wchar_t buf[16];
  std::swprintf(buf, 16, L"%x", lcid);
  return buf;
}
}  // namespace

// Each value is its own store change, so a failure keeps the values already written; lcid 1033
// becomes locale key 409.
HRESULT RegisterTypeLibrary(std::wstring_view modulePath, const Guid& libid,
                            std::wstring_view version, uint32_t lcid, std::wstring_view name,
                            std::wstring_view helpDir) {
  const std::wstring v = LibraryKey(libid) + L"\\" + std::wstring(version);
  for (HRESULT hr :
       {RegSetValue(v, L"", name),
        RegSetValue(v + L"\\" + LocaleKey(lcid) + L"\\linux", L"", modulePath),
        RegSetValue(v + L"\\FLAGS", L"", L"0"), RegSetValue(v + L"\\HELPDIR", L"", helpDir)})
    if (Failed(hr)) return hr;
  return S_OK;
}

// Removes every version and locale of the library.
HRESULT UnregisterTypeLibrary(const Guid& libid, std::wstring_view, uint32_t) {
  return RegDeleteTree(LibraryKey(libid));
}

}  // namespace gdx
