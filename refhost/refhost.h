// The reference host: in-memory host objects for every host interface, a value store for the
// variables' current values, a diagnostic log, a Kernel that records every lookup, fault
// injection and object accounting. Tests and ddhost drive the device server through it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/dd_interfaces.h"
#include "host/host.h"

namespace refhost {

using gdx::ComPtr;
using gdx::HRESULT;
using gdx::Variant;

// Counts host objects alive and the host operations performed; makes the N-th operation fail.
struct Accounting {
  int64_t created = 0;
  int64_t destroyed = 0;
  int64_t alive() const { return created - destroyed; }
  int64_t operations = 0;     // host operations performed so far (object creation included)
  int64_t failAt = 0;         // when > 0: the operation with this number fails ...
  HRESULT failWith = gdx::E_FAIL;  // ... with this code, source "refhost" and a description
  bool failed = false;        // whether the injected failure has happened
};

// Process-wide accounting of the reference host (single-threaded use).
Accounting& accounting();

// Call at the start of every host operation; returns the injected failure when it is due.
HRESULT CountOperation(const char* operation);

// One recorded kernel lookup: item name and kind (0 variable, 8 array, 9 collection, 4 method).
struct Lookup {
  std::wstring name;
  int32_t kind;
  friend bool operator==(const Lookup&, const Lookup&) = default;
};

// A host session: the component model, the kernel, the two item lists, the value store and
// the diagnostic log, bound to one data model (the server under test).
class Host {
 public:
  // Registers the host's classes with the platform for the lifetime of the Host.
  explicit Host(host::IDDDataModel* model = nullptr);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void SetModel(host::IDDDataModel* model);
  host::IDDDataModel* model() const;

  host::IKernel* kernel() const;
  host::IComponentModel* componentModel() const;
  host::IItemRefList* commandList() const;
  host::IItemRefList* relationList() const;

  // Current values of the variables (what the host reports as Value).
  void SetValue(const std::wstring& name, const Variant& value);
  Variant GetValue(const std::wstring& name) const;  // Empty when never set
  const std::map<std::wstring, Variant>& values() const;

  // Runs the eight Init members of the model.
  HRESULT InitAll();

  // The registered item with that name and kind, or nothing.
  ComPtr<host::IDDItem> Registered(const std::wstring& name, int32_t kind) const;

  // Recorded kernel lookups and diagnostic lines; Take* returns and clears them.
  std::vector<Lookup> TakeLookups();
  std::vector<std::wstring> TakeDiagnostics();
  const std::vector<std::wstring>& diagnostics() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Names of the attributes a host object had written, in first-write order, with the value
// shown as text; lets tests and ddhost tell "written" from "never written".
struct Written {
  std::vector<std::pair<std::string, std::string>> entries;
  bool Has(const std::string& attribute) const;
  std::optional<std::string> Get(const std::string& attribute) const;
};

}  // namespace refhost
