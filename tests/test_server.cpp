// The component frame as a host meets it: the module's exports, class factories, registration,
// resources and KernelInformation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/dd_interfaces.h"
#include "server/identity.h"

namespace {

using gdx::ComPtr;
namespace fs = std::filesystem;

// The built module, loaded through dlopen as a host loads it; optionally from a copy placed in
// a folder of its own.
class Module {
 public:
  // dlopen with RTLD_NOW binds every symbol at load time, so a missing dependency fails here
  // rather than on the first call. RTLD_LOCAL keeps the module's symbols private, as a host
  // loading several servers would. If the open fails, the handle and all four function pointers
  // stay null; loaded() reports this, and dlerror() still holds the reason that SetUp prints.
  explicit Module(const std::string& path) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    getClassObject_ =
        reinterpret_cast<gdx::DllGetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<gdx::DllCanUnloadNowFn>(dlsym(handle_, "DllCanUnloadNow"));
    register_ = reinterpret_cast<gdx::DllRegisterServerFn>(dlsym(handle_, "DllRegisterServer"));
    unregister_ =
        reinterpret_cast<gdx::DllUnregisterServerFn>(dlsym(handle_, "DllUnregisterServer"));
  }
  // Closes only a handle that was actually opened. Any object created through the module must be
  // released before this runs, because dlclose may unmap the code that object's methods live in.
  ~Module() {
    if (handle_) dlclose(handle_);
  }
  // True only when the library opened and every one of the four exports was found, so a module
  // lacking any single export fails SetUp.
  bool loaded() const {
    return handle_ && getClassObject_ && canUnloadNow_ && register_ && unregister_;
  }

  // Creates an object the way a host does: first ask the module for the class factory of clsid,
  // then ask that factory for T by T::iid. A failure in the first step, such as an unknown class,
  // is returned unchanged. So is the second step's result, for example E_NOINTERFACE when the
  // class does not offer T. The null outer pointer means no aggregation.
  template <class T>
  gdx::HRESULT Create(const gdx::Guid& clsid, ComPtr<T>* out) {
    ComPtr<gdx::IClassFactory> factory;
    gdx::HRESULT hr = getClassObject_(&clsid, &gdx::IClassFactory::iid, factory.put_void());
    if (gdx::Failed(hr)) return hr;
    return factory->CreateInstance(nullptr, T::iid, out->put_void());
  }

  // The raw exports stay public so tests can call them directly, for instance with an unknown
  // class id or to query unloading between steps.
  gdx::DllGetClassObjectFn getClassObject_ = nullptr;
  gdx::DllCanUnloadNowFn canUnloadNow_ = nullptr;
  gdx::DllRegisterServerFn register_ = nullptr;
  gdx::DllUnregisterServerFn unregister_ = nullptr;

 private:
  std::string path_;
  void* handle_ = nullptr;
};

class ServerModule : public testing::Test {
 protected:
  // Copies the built module under its server file name into a "device servers" folder inside a
  // per-process temp directory. The server-path answer and the registered path can then be
  // compared with a known folder instead of the build tree. The process id keeps parallel test
  // processes apart, and overwrite_existing replaces a copy left by an earlier run.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("gdxmod-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "device servers");
    copy_ = dir_ / "device servers" / "libGDXHVS_H11460101.so";
    fs::copy_file(GDX_SERVER_MODULE, copy_, fs::copy_options::overwrite_existing);
    module_ = std::make_unique<Module>(copy_.string());
    // An assertion in SetUp ends the test before the body runs, and dlerror() gives the loader's
    // reason.
    ASSERT_TRUE(module_->loaded()) << dlerror();
  }
  // The module is closed before its folder is removed, so the library file is not deleted while it
  // is still mapped.
  void TearDown() override {
    module_.reset();
    fs::remove_all(dir_);
  }

  // Each call creates a fresh KernelInformation object. On failure the EXPECT records it but still
  // returns an empty pointer, which is why callers assert on the result.
  ComPtr<host::IKernelInformation> Info() {
    ComPtr<host::IKernelInformation> ki;
    EXPECT_EQ(module_->Create(server::kClsidKernelInformation, &ki), gdx::S_OK);
    return ki;
  }

  fs::path dir_, copy_;
  std::unique_ptr<Module> module_;
};

// Calls a string getter through a member pointer. The output is seeded with "unset", so a getter
// that returns S_OK without writing anything fails the comparison instead of passing on an empty
// string.
std::wstring Text(gdx::HRESULT (host::IKernelInformation::*member)(std::wstring*),
                  host::IKernelInformation* ki) {
  std::wstring s = L"unset";
  EXPECT_EQ((ki->*member)(&s), gdx::S_OK);
  return s;
}

TEST_F(ServerModule, KernelInformationAnswersTheIdentity) {
  auto ki = Info();
  ASSERT_TRUE(ki);
  using KI = host::IKernelInformation;
  EXPECT_EQ(Text(&KI::get_ManufacturerName, ki.get()), L"Halvern");
  EXPECT_EQ(Text(&KI::get_DeviceName, ki.get()), L"Sorvane / 23 / V2.00.00 ... 2.01.00");
  EXPECT_EQ(Text(&KI::get_DeviceDescription, ki.get()), L"Flow (Magnetic, 2-wire)");
  EXPECT_EQ(Text(&KI::get_ServerName, ki.get()), L"GDXHVS_H11460101.dll");
  // The leading space belongs to the expected version text.
  EXPECT_EQ(Text(&KI::GetLocalVersion, ki.get()), L" 1.4.188.39");
  // No help file, although the server path is known.
  EXPECT_EQ(Text(&KI::get_ExternalHelpFile, ki.get()), L"");
  // The folder of the module file, not of the program that loaded it.
  EXPECT_EQ(Text(&KI::get_ServerPath, ki.get()),
            gdx::FromUtf8(fs::canonical(dir_ / "device servers").string()));
}

// Ids 1 to 12 map to fixed entry names: 4 and 5 share one name, and 7 to 10 are empty. Every id
// outside 1 to 12, including 0, negatives and both int32 extremes, must still return S_OK with an
// empty string rather than fail or index out of range.
TEST_F(ServerModule, StandardMenusByNumber) {
  auto ki = Info();
  const std::pair<int32_t, const wchar_t*> cases[] = {{1, L"UPLOAD_MENU_DTM"},
                                                      {2, L"menu_Print_Offline"},
                                                      {3, L"menu_Print_Online"},
                                                      {4, L"menuObserveTrend"},
                                                      {5, L"menuObserveTrend"},
                                                      {6, L"__GDX__status_display"},
                                                      {7, L""},
                                                      {8, L""},
                                                      {9, L""},
                                                      {10, L""},
                                                      {11, L"menu_Simulation"},
                                                      {12, L"__GDX__connection_menu"},
                                                      {13, L""},
                                                      {0, L""},
                                                      {-1, L""},
                                                      {INT32_MIN, L""},
                                                      {INT32_MAX, L""}};
  // The return code is asserted so the loop stops at the first id that fails; each value mismatch
  // is reported with its id.
  for (auto [id, expected] : cases) {
    std::wstring s = L"unset";
    ASSERT_EQ(ki->get_StdMenuEntry(id, &s), gdx::S_OK);
    EXPECT_EQ(s, expected) << "menu id " << id;
  }
}

// Every index, including negative and large ones, gives S_OK and empty text. GetExtMenuDescription
// must succeed without writing any of its three outputs, which the seeded strings reveal.
TEST_F(ServerModule, NoExtendedMenusAndTheirDescriptionLeavesArgumentsAlone) {
  auto ki = Info();
  for (int32_t i : {-1, 0, 1, 99}) {
    std::wstring s = L"unset";
    ASSERT_EQ(ki->get_ExtMenuEntry(i, &s), gdx::S_OK);
    EXPECT_EQ(s, L"");
  }
  std::wstring app = L"app", name = L"name", desc = L"desc";
  ASSERT_EQ(ki->GetExtMenuDescription(0, &app, &name, &desc), gdx::S_OK);
  EXPECT_EQ(app, L"app");
  EXPECT_EQ(name, L"name");
  EXPECT_EQ(desc, L"desc");
}

// Each getter must hand out a distinct picture on every call, square at the listed size with 24
// bits per pixel. The pixel buffer must hold exactly size*size*3 bytes: 32*32*3 = 3072 for the
// manufacturer icon and 48*48*3 = 6912 for the device icon.
TEST_F(ServerModule, IconsAreNewPicturesOfTheirSize) {
  auto ki = Info();
  const std::pair<gdx::HRESULT (host::IKernelInformation::*)(gdx::IPicture**), int32_t> icons[] = {
      {&host::IKernelInformation::get_ManufacturerIcon, 32},
      {&host::IKernelInformation::get_DeviceIcon, 48}};
  for (auto [member, size] : icons) {
    ComPtr<gdx::IPicture> a, b;
    ASSERT_EQ((ki.get()->*member)(a.put()), gdx::S_OK);
    ASSERT_EQ((ki.get()->*member)(b.put()), gdx::S_OK);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get()) << "a new picture on every call";
    int32_t w = 0, h = 0, bpp = 0;
    a->get_Width(&w);
    a->get_Height(&h);
    a->get_BitsPerPixel(&bpp);
    EXPECT_EQ(w, size);
    EXPECT_EQ(h, size);
    EXPECT_EQ(bpp, 24);
    std::span<const uint8_t> px;
    a->get_Pixels(&px);
    EXPECT_EQ(px.size(), static_cast<size_t>(size * size * 3));
  }
}

// DllCanUnloadNow must answer S_OK only while no object, no factory reference and no server lock
// is outstanding, and S_FALSE otherwise; each step below moves that count up or down.
TEST_F(ServerModule, ClassObjectsAndUnloading) {
  // Unknown classes and interfaces are refused.
  ComPtr<gdx::IClassFactory> f;
  gdx::Guid other = gdx::MakeGuid("00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(module_->getClassObject_(&other, &gdx::IClassFactory::iid, f.put_void()),
            gdx::CLASS_E_CLASSNOTAVAILABLE);
  // A refused class leaves the out pointer empty, so a caller never receives a half-made factory.
  EXPECT_FALSE(f);
  EXPECT_EQ(module_->canUnloadNow_(), gdx::S_OK);

  {
    ComPtr<host::IDDDataModel> dm;
    ASSERT_EQ(module_->Create(server::kClsidDDDataModel, &dm), gdx::S_OK);
    EXPECT_EQ(module_->canUnloadNow_(), gdx::S_FALSE) << "an object is alive";
    // The class answers its host interface, its own default interface and IUnknown only.
    ComPtr<gdx::IUnknown> u;
    EXPECT_EQ(dm->QueryInterface(server::kIidDDDataModelDefault, u.put_void()), gdx::S_OK);
    // The data model refuses an interface of another class. The following Create shows the factory
    // returns that E_NOINTERFACE itself instead of handing back an object.
    EXPECT_EQ(dm->QueryInterface(host::IKernelInformation::iid, u.put_void()), gdx::E_NOINTERFACE);
    ComPtr<host::IKernelInformation> wrong;
    EXPECT_EQ(module_->Create(server::kClsidDDDataModel, &wrong), gdx::E_NOINTERFACE);
  }
  // Leaving the block releases dm and u, so the count returns to zero.
  EXPECT_EQ(module_->canUnloadNow_(), gdx::S_OK);

  // A factory lock keeps the module loaded until it is released.
  ASSERT_EQ(module_->getClassObject_(&server::kClsidKernelInformation, &gdx::IClassFactory::iid,
                                     f.put_void()),
            gdx::S_OK);
  // Holding the factory alone keeps the module busy.
  EXPECT_EQ(module_->canUnloadNow_(), gdx::S_FALSE);
  // The lock is taken through one factory object and released through a second one, so the lock
  // count must belong to the module rather than to a factory instance.
  f->LockServer(true);
  f.reset();
  EXPECT_EQ(module_->canUnloadNow_(), gdx::S_FALSE);
  ASSERT_EQ(module_->getClassObject_(&server::kClsidKernelInformation, &gdx::IClassFactory::iid,
                                     f.put_void()),
            gdx::S_OK);
  f->LockServer(false);
  f.reset();
  EXPECT_EQ(module_->canUnloadNow_(), gdx::S_OK);
}

// The registry store is a file in dir_, which TearDown removes. The variable is set with overwrite
// and unset at the end of the test.
TEST_F(ServerModule, RegistrationIsWrittenAndRemovedAndBothAreRepeatable) {
  const std::string store = (dir_ / "registry").string();
  ::setenv("GDX_REGISTRY", store.c_str(), 1);
  // canonical resolves any symlink in the temp path, so the module must register its resolved
  // location, not the path it was loaded from.
  const std::wstring module = gdx::FromUtf8(fs::canonical(copy_).string());
  const std::wstring ki = L"CLSID\\" + gdx::GuidToString(server::kClsidKernelInformation);
  const std::wstring dm = L"CLSID\\" + gdx::GuidToString(server::kClsidDDDataModel);
  const std::wstring lib = L"TypeLib\\" + gdx::GuidToString(server::kLibraryId) + L"\\1.0";

  // Registering twice must succeed both times and leave the same values, so existing keys are
  // overwritten rather than treated as an error.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(module_->register_(), gdx::S_OK);
    std::wstring v;
    for (const auto& key : {ki, dm}) {
      // For each class key, InprocServer32's default value is the module path with an Apartment
      // threading model, and TypeLib's default value is the library id.
      EXPECT_EQ(gdx::RegGetValue(key + L"\\InprocServer32", L"", &v), gdx::S_OK);
      EXPECT_EQ(v, module);
      EXPECT_EQ(gdx::RegGetValue(key + L"\\InprocServer32", L"ThreadingModel", &v), gdx::S_OK);
      EXPECT_EQ(v, L"Apartment");
      EXPECT_EQ(gdx::RegGetValue(key + L"\\TypeLib", L"", &v), gdx::S_OK);
      EXPECT_EQ(v, gdx::GuidToString(server::kLibraryId));
    }
    EXPECT_EQ(gdx::RegGetValue(L"GDXHVS_H11460101.DDDataModel\\Clsid", L"", &v), gdx::S_OK);
    EXPECT_EQ(v, gdx::GuidToString(server::kClsidDDDataModel));
    EXPECT_EQ(gdx::RegGetValue(ki + L"\\ProgID", L"", &v), gdx::S_OK);
    EXPECT_EQ(v, L"GDXHVS_H11460101.KernelInformation");
    EXPECT_EQ(gdx::RegGetValue(lib, L"", &v), gdx::S_OK);
    EXPECT_EQ(v, L"GDXHVS_H11460101");
  }
  // Unregistering twice must return S_OK even when the keys are already gone; RegGetValue reports
  // a missing value as S_FALSE.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(module_->unregister_(), gdx::S_OK);
    std::wstring v;
    EXPECT_EQ(gdx::RegGetValue(ki + L"\\InprocServer32", L"", &v), gdx::S_FALSE);
    EXPECT_EQ(gdx::RegGetValue(L"GDXHVS_H11460101.DDDataModel\\Clsid", L"", &v), gdx::S_FALSE);
    EXPECT_EQ(gdx::RegGetValue(lib, L"", &v), gdx::S_FALSE);
  }
  // Unregistering leaves other servers' entries alone.
  ASSERT_EQ(gdx::RegSetValue(L"CLSID\\{OTHER}", L"", L"other"), gdx::S_OK);
  // A round of register and unregister with a foreign CLSID entry present must leave that entry
  // readable.
  ASSERT_EQ(module_->register_(), gdx::S_OK);
  ASSERT_EQ(module_->unregister_(), gdx::S_OK);
  std::wstring v;
  EXPECT_EQ(gdx::RegGetValue(L"CLSID\\{OTHER}", L"", &v), gdx::S_OK);
  ::unsetenv("GDX_REGISTRY");
}

}  // namespace
