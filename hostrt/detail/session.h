// Private to hostrt: the state of one Host (Host::Impl) — the model, the value store, the
// registry and its index by name, the stack of computation frames — and keeping items current.
// The Kernel and component-model objects (components.cpp) work on it; Host (host.cpp) owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hostrt/hostrt.h"

namespace hostrt {

struct Host::Impl {
  explicit Impl(Host* h) : host(h) {}

  struct Frame {
    std::wstring name;
    int32_t kind = 0;
    std::vector<Lookup> lookups;
    std::vector<std::wstring> diagnostics;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view s) const { return std::hash<std::wstring_view>{}(s); }
  };
  static constexpr int32_t kKinds = 10;

  Host* host;
  ComPtr<host::IDDDataModel> model;
  std::shared_ptr<ValueStore> values = std::make_shared<ValueStore>();
  ComPtr<host::IKernel> kernel;
  ComPtr<host::IComponentModel> cm;
  ComPtr<ItemRefList> commands;
  ComPtr<ItemRefList> relations;
  std::vector<ComPtr<host::IDDItem>> registry;
  // The registered items of each kind (0..9) by name, as registered.
  std::unordered_map<std::wstring, host::IDDItem*, NameHash, std::equal_to<>> index[kKinds];
  std::vector<std::wstring> log;
  std::vector<Frame> frames;
  std::vector<Lookup> rootLookups;
  std::vector<std::wstring> rootDiagnostics;
  bool computeOnLookup = true;
  bool keepRecords = true;  // rootLookups, rootDiagnostics and log
  // Values change the generation; an item computed successfully in the current generation is
  // current and handed out by lookups without computing it again.
  uint64_t generation = 1;
  std::unordered_map<const ItemBase*, uint64_t> currentAt;
  MethodServicesFactory servicesFactory;

  void RecordLookup(std::wstring name, int32_t kind);
  void RecordLine(std::wstring_view line);
  // A registered variable reads its value from this session's store.
  void Register(host::IDDItem* item);
  host::IDDItem* Find(std::wstring_view name, int32_t kind) const;
  bool Computing(std::wstring_view name, int32_t kind) const;
  Computation Record(std::wstring_view name, int32_t kind, const std::function<HRESULT()>& call);
  // Has the model compute the item on its object and notes when it was current.
  HRESULT ComputeItem(ItemBase* item);
  // The registered item (name, kind), computed first unless it is current, being computed
  // already, or computing on lookup is off; nothing when there is no such item. An inner
  // computation's failure is the answer.
  HRESULT Current(const std::wstring& name, int32_t kind, host::IDDItem** out);

 private:
  // The model's compute member of the item's kind, on the item's object.
  HRESULT CallModel(ItemBase* item);
};

}  // namespace hostrt
