// A Host's state (detail/session.h): the registry and its index, computation frames and their
// records, and keeping the items that lookups hand out current.
#include "hostrt/detail/session.h"

#include <utility>

#include "hostrt/detail/refuse.h"

namespace hostrt {

using detail::Fail;
using gdx::E_INVALIDARG;
using gdx::E_UNEXPECTED;
using gdx::S_OK;

namespace {

// Clears what the host restarts before a computation of the item.
void Prepare(ItemBase* item) {
  // Written marks on the item and on its class, type or transactions start empty, so after the
  // model runs they show only what this computation wrote.
  item->object()->written.Reset();
  if (auto* v = Concrete<Variable>(item)) {
    v->cls->written.Reset();
    if (VariableType* t = v->typeObject()) {
      t->written.Reset();
      // Entries are dropped too, so entries the model adds again start a fresh list and are not
      // counted as replacements.
      t->ClearEntries();
    }
  } else if (auto* c = Concrete<Command>(item)) {
    c->transactions->items.clear();
    c->transactions->written.Reset();
  } else if (auto* m = Concrete<Method>(item)) {
    m->cls->written.Reset();
  }
}

// The item goes in through an in/out pointer that holds its own reference. Whatever that pointer
// and the result hold afterwards is released, so the caller's reference is untouched and only the
// HRESULT comes back.
template <class I, class Member>
HRESULT CallCompute(host::IDDDataModel* model, host::IKernel* kernel, host::IComponentModel* cm,
                    Member member, I* item, std::wstring_view itemName) {
  gdx::Text name(itemName);
  I* obj = item;
  obj->AddRef();
  I* result = nullptr;
  HRESULT hr = (model->*member)(kernel, cm, &name, &obj, &result);
  if (obj) obj->Release();
  if (result) result->Release();
  return hr;
}

}  // namespace

// Lookups go to the innermost frame. Outside any computation they are kept only when keepRecords
// is set.
void Host::Impl::RecordLookup(std::wstring name, int32_t kind) {
  if (!frames.empty())
    frames.back().lookups.push_back({std::move(name), kind});
  else if (keepRecords)
    rootLookups.push_back({std::move(name), kind});
}

void Host::Impl::RecordLine(std::wstring_view line) {
  if (keepRecords) log.emplace_back(line);
  if (!frames.empty())
    frames.back().diagnostics.emplace_back(line);
  else if (keepRecords)
    rootDiagnostics.emplace_back(line);
}

// Every item enters the registry. Only kinds 0 to kKinds-1 are indexed, and try_emplace keeps the
// first item for each name, so a later duplicate is reached only by the scan in Find.
void Host::Impl::Register(host::IDDItem* item) {
  registry.emplace_back(item);
  ItemBase* b = ItemOf(item);
  if (!b) return;
  if (int32_t k = b->kind(); k >= 0 && k < kKinds) index[k].try_emplace(b->name(), item);
  // Each Variable is pointed at the host's shared value store, which its get_Value reads.
  if (auto* v = Concrete<Variable>(b)) v->values = values;
}

host::IDDItem* Host::Impl::Find(std::wstring_view name, int32_t kind) const {
  if (kind >= 0 && kind < kKinds) {
    auto it = index[kind].find(name);
    if (it != index[kind].end()) {
      ItemBase* b = ItemOf(it->second);
      // The index keeps the name the item had at registration, so a hit counts only if the item
      // still has that name and kind.
      if (b && b->nameView() == name && b->kind() == kind) return it->second;
    }
  }
  // The reference may have changed after the item was added.
  for (const auto& item : registry) {
    ItemBase* b = ItemOf(item.get());
    if (b && b->kind() == kind && b->nameView() == name) return item.get();
  }
  return nullptr;
}

// Current uses this to avoid recomputing an item from inside its own computation, at any depth of
// nesting.
bool Host::Impl::Computing(std::wstring_view name, int32_t kind) const {
  for (const Frame& f : frames)
    if (f.kind == kind && f.name == name) return true;
  return false;
}

Computation Host::Impl::Record(std::wstring_view name, int32_t kind,
                               const std::function<HRESULT()>& call) {
  frames.push_back(Frame{std::wstring(name), kind, {}, {}});
  Computation c;
  c.hr = call();
  // A failure with no error info still carries its code in error.
  if (gdx::Failed(c.hr) && !gdx::GetErrorInfo(&c.error)) c.error.code = c.hr;
  Frame f = std::move(frames.back());
  frames.pop_back();
  // Only the outermost frame feeds the root lists. A nested frame's records are returned in its
  // Computation alone and are not merged into the enclosing frame.
  if (frames.empty() && keepRecords) {
    rootLookups.insert(rootLookups.end(), f.lookups.begin(), f.lookups.end());
    rootDiagnostics.insert(rootDiagnostics.end(), f.diagnostics.begin(), f.diagnostics.end());
  }
  c.lookups = std::move(f.lookups);
  c.diagnostics = std::move(f.diagnostics);
  return c;
}

HRESULT Host::Impl::ComputeItem(ItemBase* item) {
  // The generation is read before the call. If it moves on during the computation, the item is
  // stored at the older generation and is recomputed on its next lookup; a failure leaves the item
  // not current.
  const uint64_t at = generation;
  currentAt.erase(item);
  HRESULT hr = CallModel(item);
  if (gdx::Succeeded(hr)) currentAt[item] = at;
  return hr;
}

HRESULT Host::Impl::CallModel(ItemBase* item) {
  if (!model) return Fail(E_UNEXPECTED, L"no data model to compute items");
  Prepare(item);
  std::wstring name = item->name();
  // Stale error info is cleared so that Record captures only what this computation reports.
  gdx::ClearErrorInfo();
  using M = host::IDDDataModel;
  host::IDDDataModel* m = model.get();
  host::IKernel* k = kernel.get();
  host::IComponentModel* c = cm.get();
  if (auto* v = Concrete<Variable>(item))
    return CallCompute<host::IVariable>(m, k, c, &M::ComputeVarAttrs, v, name);
  if (auto* cmd = Concrete<Command>(item))
    return CallCompute<host::ICommand>(m, k, c, &M::ComputeCmdAttrs, cmd, name);
  if (auto* menu = Concrete<Menu>(item))
    return CallCompute<host::IMenu>(m, k, c, &M::ComputeMenuAttrs, menu, name);
  if (auto* method = Concrete<Method>(item))
    return CallCompute<host::IMethod>(m, k, c, &M::ComputeMethodAttrs, method, name);
  if (auto* r = Concrete<RefreshRelation>(item))
    return CallCompute<host::IRefreshRelation>(m, k, c, &M::ComputeRefreshSpecifier, r, name);
  if (auto* a = Concrete<ItemArray>(item))
    return CallCompute<host::IItemArray>(m, k, c, &M::ComputeArrayAttrs, a, name);
  if (auto* coll = Concrete<Collection>(item))
    return CallCompute<host::ICollection>(m, k, c, &M::ComputeCollectionAttrs, coll, name);
  return Fail(E_INVALIDARG, L"no computation for this kind of item");
}

HRESULT Host::Impl::Current(const std::wstring& name, int32_t kind, host::IDDItem** out) {
  *out = nullptr;
  host::IDDItem* item = Find(name, kind);
  // A name that is not found is not an error: the call returns S_OK and out stays null.
  if (!item) return S_OK;
  ItemBase* b = ItemOf(item);
  auto current = b ? currentAt.find(b) : currentAt.end();
  bool isCurrent = current != currentAt.end() && current->second == generation;
  // The item is recomputed only when lookups compute, a model exists, and the item is neither
  // current nor already being computed.
  if (computeOnLookup && model && b && !isCurrent && !Computing(name, kind)) {
    OperationHook* hook = InstalledHook();
    if (hook) hook->InnerComputation(+1);
    Computation c = Record(name, kind, [&] { return ComputeItem(b); });
    if (hook) hook->InnerComputation(-1);
    if (!c.ok()) {
      // The error info captured by Record is set again for the lookup's caller, and out stays
      // null.
      gdx::SetErrorInfo(c.error.code, c.error.source, c.error.description);
      return c.hr;
    }
  }
  *out = item;
  // Whether or not the item was recomputed, the caller receives its own reference.
  item->AddRef();
  return S_OK;
}

}  // namespace hostrt
