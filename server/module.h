// The module's own bookkeeping: live objects and factory locks (for DllCanUnloadNow), where
// the module file is, and the class objects of its two classes.
#pragma once

#include <gdx/platform.h>

#include <atomic>
#include <string>

#include "host/dd_interfaces.h"

namespace server {

void ObjectCreated();
void ObjectDestroyed();
void LockModule(bool lock);
bool CanUnload();

// The full path of the loaded module file, and the folder that holds it (no trailing slash).
std::wstring ModuleFilePath();
std::wstring ModuleFolder();

// New instances of the two classes (what the class factories hand out).
gdx::HRESULT CreateKernelInformation(const gdx::Guid& iid, void** out);
gdx::HRESULT CreateDataModel(const gdx::Guid& iid, void** out);

// The four entry points' work.
gdx::HRESULT GetClassObject(const gdx::Guid& clsid, const gdx::Guid& iid, void** out);
gdx::HRESULT RegisterModule();
gdx::HRESULT UnregisterModule();

// Reference counting and interface queries for the module's classes: `Interface` is the host
// interface the class implements, `defaultIid` its own default interface (dual, no members).
template <class Interface>
class ServerObject : public Interface, public gdx::Automation {
 public:
  explicit ServerObject(const gdx::Guid& defaultIid) : gdx::Automation(Interface::iid, defaultIid) {
    ObjectCreated();
  }
  virtual ~ServerObject() { ObjectDestroyed(); }
  ServerObject(const ServerObject&) = delete;
  ServerObject& operator=(const ServerObject&) = delete;

  uint32_t GDX_CALL AddRef() override { return ++refs_; }
  uint32_t GDX_CALL Release() override {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  gdx::HRESULT Query(const gdx::Guid& iid, void** out) {
    if (!out) return gdx::E_POINTER;
    Interface* self = this;
    *out = iid == gdx::IUnknown::iid || iid == Interface::iid ? self : Find(iid, self);
    if (!*out) return gdx::E_NOINTERFACE;
    AddRef();
    return gdx::S_OK;
  }

 private:
  std::atomic<uint32_t> refs_{0};
};

}  // namespace server
