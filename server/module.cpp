/*
 * Keeps the module's counts of live objects and locks, serves the class objects of the two
 * classes, and writes or removes the module's registration. GetClassObject picks a static factory
 * by class id, and that factory's CreateInstance calls the class's create function. The objects
 * created report their creation and destruction through ObjectCreated and ObjectDestroyed. Factory
 * references and LockServer both move the lock count, so CanUnload is true only when both counters
 * are zero. RegisterModule writes one set of keys for each entry of kClasses and then registers
 * the type library; UnregisterModule deletes those trees and then unregisters the library.
 */
#include "server/module.h"

#include "server/identity.h"

namespace server {

namespace {

// Shared by every object and factory across threads, hence atomic. They are only ever incremented
// and decremented, never reset.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

class ClassFactory final : public gdx::IClassFactory {
 public:
  using Creator = gdx::HRESULT (*)(const gdx::Guid&, void**);
  explicit constexpr ClassFactory(Creator create) : create_(create) {}

  gdx::HRESULT GDX_CALL QueryInterface(const gdx::Guid& iid, void** out) override {
    if (!out) return gdx::E_POINTER;
    if (iid == gdx::IUnknown::iid || iid == gdx::IClassFactory::iid) {
      *out = static_cast<gdx::IClassFactory*>(this);
      AddRef();
      return gdx::S_OK;
    }
    *out = nullptr;
    return gdx::E_NOINTERFACE;
  }
  // The factories live as long as the module; their references are module locks.
  uint32_t GDX_CALL AddRef() override {
    // The factories are never deleted, so nothing counts their own references. The returned
    // numbers are constant, and the real effect is the module lock.
    LockModule(true);
    return 2;
  }
  uint32_t GDX_CALL Release() override {
    LockModule(false);
    return 1;
  }
  gdx::HRESULT GDX_CALL CreateInstance(gdx::IUnknown* outer, const gdx::Guid& iid,
                                       void** out) override {
    if (!out) return gdx::E_POINTER;
    *out = nullptr;
    // Aggregation is refused: any outer object yields CLASS_E_NOAGGREGATION, with out already set
    // to null.
    if (outer) return gdx::CLASS_E_NOAGGREGATION;
    return create_(iid, out);
  }
  gdx::HRESULT GDX_CALL LockServer(int32_t lock) override {
    LockModule(lock != 0);
    return gdx::S_OK;
  }

 private:
  Creator create_;
};

// Static factories bound to each class's create function; they exist for as long as the module is
// loaded.
ClassFactory g_kernelInformationFactory(&CreateKernelInformation);
ClassFactory g_dataModelFactory(&CreateDataModel);

struct ClassInfo {
  // Held as a reference, so each entry points at the constants in identity.h rather than copying
  // them.
  const gdx::Guid& clsid;
  std::wstring_view progId;
  std::wstring_view description;
};
const ClassInfo kClasses[] = {
    {kClsidKernelInformation, kProgIdKernelInformation, L"KernelInformation"},
    {kClsidDDDataModel, kProgIdDDDataModel, L"DDDataModel"},
};

// The class's key in the registration store. RegisterModule adds subkeys such as InprocServer32
// beneath it, and UnregisterModule deletes the whole tree.
std::wstring ClassKey(const gdx::Guid& clsid) {
  return L"CLSID\\" + gdx::GuidToString(clsid);
}

gdx::HRESULT Write(const std::wstring& key, std::wstring_view name, std::wstring_view value) {
  return gdx::RegSetValue(key, name, value);
}

// SELFREG_E_CLASS (SELFREG_E_TYPELIB for the type library) for a failed change of the store,
// with the store's account of it (which file,
// what went wrong) as the error information.
gdx::HRESULT StoreFailed(gdx::HRESULT code = gdx::SELFREG_E_CLASS) {
  // When the store left no error information, the code is returned without setting any.
  gdx::ErrorInfo info;
  if (gdx::GetErrorInfo(&info)) gdx::SetErrorInfo(code, info.source, info.description);
  return code;
}

}  // namespace

void ObjectCreated() {
  ++g_objects;
}
void ObjectDestroyed() {
  --g_objects;
}
void LockModule(bool lock) {
  if (lock)
    ++g_locks;
  else
    --g_locks;
}
bool CanUnload() {
  // Both counters must be zero: any live object or outstanding factory lock keeps the module
  // loaded.
  return g_objects.load() == 0 && g_locks.load() == 0;
}

std::wstring ModuleFilePath() {
  // This function's own address lies inside the module, so it serves as the anchor for finding
  // which loaded file contains it. ModuleFolder uses the same anchor.
  return gdx::ModulePath(reinterpret_cast<const void*>(&ModuleFilePath));
}

std::wstring ModuleFolder() {
  return gdx::ModuleFolder(reinterpret_cast<const void*>(&ModuleFilePath));
}

gdx::HRESULT GetClassObject(const gdx::Guid& clsid, const gdx::Guid& iid, void** out) {
  if (!out) return gdx::E_POINTER;
  *out = nullptr;
  ClassFactory* factory = nullptr;
  if (clsid == kClsidKernelInformation)
    factory = &g_kernelInformationFactory;
  else if (clsid == kClsidDDDataModel)
    factory = &g_dataModelFactory;
  if (!factory) return gdx::CLASS_E_CLASSNOTAVAILABLE;
  // On success the factory's QueryInterface adds a module lock, so a handed-out factory keeps the
  // module loaded until it is released.
  return factory->QueryInterface(iid, out);
}

gdx::HRESULT RegisterModule() {
  const std::wstring path = ModuleFilePath();
  // Without a module path nothing can be registered, so the call fails before writing anything.
  if (path.empty()) return gdx::SELFREG_E_CLASS;
  const std::wstring lib = gdx::GuidToString(kLibraryId);
  for (const ClassInfo& c : kClasses) {
    const std::wstring key = ClassKey(c.clsid), clsid = gdx::GuidToString(c.clsid);
    // The initializer list is built before the loop runs, so all eight writes for a class happen
    // before any result is checked. A failure therefore does not stop that class's later writes,
    // but it does stop the next class and the type library.
    for (gdx::HRESULT hr :
         {Write(key, L"", c.description), Write(key + L"\\ProgID", L"", c.progId),
          Write(key + L"\\InprocServer32", L"", path),
          Write(key + L"\\InprocServer32", L"ThreadingModel", kThreadingModel),
          Write(key + L"\\TypeLib", L"", lib), Write(key + L"\\VERSION", L"", kLibraryVersion),
          Write(std::wstring(c.progId), L"", c.description),
          Write(std::wstring(c.progId) + L"\\Clsid", L"", clsid)})
      if (gdx::Failed(hr)) return StoreFailed();
  }
  return gdx::Failed(gdx::RegisterTypeLibrary(path, kLibraryId, kLibraryVersion, kLibraryLocale,
                                              kModuleName, ModuleFolder()))
             ? StoreFailed(gdx::SELFREG_E_TYPELIB)
             : gdx::S_OK;
}

gdx::HRESULT UnregisterModule() {
  for (const ClassInfo& c : kClasses) {
    // Short-circuit: if deleting the class key fails, the ProgID tree is not attempted, and the
    // remaining classes stay registered.
    if (gdx::Failed(gdx::RegDeleteTree(ClassKey(c.clsid))) ||
        gdx::Failed(gdx::RegDeleteTree(c.progId)))
      return StoreFailed();
  }
  return gdx::Failed(gdx::UnregisterTypeLibrary(kLibraryId, kLibraryVersion, kLibraryLocale))
             ? StoreFailed(gdx::SELFREG_E_TYPELIB)
             : gdx::S_OK;
}

}  // namespace server
