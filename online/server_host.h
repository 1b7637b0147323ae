// A host session on the server module: the module, its DDDataModel and the reference host
// holding the host values; computations with their records, as JSON.
#pragma once

#include <memory>
#include <string>

#include "host/dd_interfaces.h"
#include "hostrt/hostrt.h"
#include "online/host_values.h"
#include "online/server_error.h"
#include "online/server_module.h"

namespace online {

// Every KernelInformation member, from a KernelInformation made through the module's factory.
Json KernelInformationJson(ServerModule& module);

// Item kind names of the describe sections ("variables", ...); nullptr for other kinds.
const char* SectionOf(int32_t kind);

// Every host value in force, secrets masked: the requested ones in their order, then any other
// the host holds.
Json HostValuesJson(const hostrt::Host& host, const ValueList& requested);

class ServerHost {
 public:
  // Loads the module, creates a DDDataModel and a host holding `values`. The host keeps no
  // running records (hostrt::Host::SetKeepRecords): each computation carries its own.
  ServerHost(const ServerOptions& options, const ValueList& values);
  ~ServerHost();

  ServerModule& module() { return module_; }
  hostrt::Host& host() { return *host_; }

  // The eight Init members; throws kFailed on an error result.
  void Init();

  // Has the server compute the registered item on its registered object; its JSON with the
  // computation's lookups and diagnostics. throws kFailed on an error result.
  Json Compute(int32_t kind, const std::wstring& name);
  // ComputeVarValidity on two new Variables preset true and false: {"fromTrue", "fromFalse"}.
  Json ValidityCall(const std::wstring& name);
  // ComputeMethodValidity on the registered method.
  bool MethodValidity(const std::wstring& name);

  // Releases the host and the data model, then checks that the module can unload.
  void Close();

 private:
  ServerModule module_;
  gdx::ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
};

}  // namespace online
