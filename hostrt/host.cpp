// The Host: a model's session with the host runtime (hostrt.h). Its state and the keeping of
// items current are in session.cpp, its component objects in components.cpp.
#include <utility>

#include "hostrt/detail/classes.h"
#include "hostrt/detail/components.h"
#include "hostrt/detail/refuse.h"
#include "hostrt/detail/session.h"
#include "hostrt/hostrt.h"

namespace hostrt {

using detail::Fail;
using gdx::E_INVALIDARG;
using gdx::E_UNEXPECTED;
using gdx::S_OK;

// The model may be null; it can be set later with SetModel. The classes are offered last, after
// every object of the session exists.
Host::Host(host::IDDDataModel* model) : impl_(std::make_unique<Impl>(this)) {
  Impl& m = *impl_;
  m.model = ComPtr<host::IDDDataModel>(model);
  detail::MakeComponents(m);
  m.commands = ComPtr<ItemRefList>::Attach(new ItemRefList);
  m.relations = ComPtr<ItemRefList>::Attach(new ItemRefList);

  detail::OfferClasses();
}

Host::~Host() {
  Impl& m = *impl_;
  // Detaching before the state is cleared makes any component object that is still referenced
  // elsewhere answer E_UNEXPECTED instead of using the Impl as it is destroyed.
  detail::WithdrawClasses();
  detail::DetachComponents(m);
  m.servicesFactory = nullptr;
  m.registry.clear();
  // The name index holds raw pointers to registered items, so it is emptied together with the
  // registry that keeps them alive.
  for (auto& byName : m.index) byName.clear();
  m.model.reset();
}

void Host::SetModel(host::IDDDataModel* model) {
  impl_->model = ComPtr<host::IDDDataModel>(model);
}
host::IDDDataModel* Host::model() const {
  return impl_->model.get();
}
host::IKernel* Host::kernel() const {
  return impl_->kernel.get();
}
host::IComponentModel* Host::componentModel() const {
  return impl_->cm.get();
}
host::IItemRefList* Host::commandList() const {
  return impl_->commands.get();
}
host::IItemRefList* Host::relationList() const {
  return impl_->relations.get();
}
ItemRefList* Host::commandListObject() const {
  return impl_->commands.get();
}
ItemRefList* Host::relationListObject() const {
  return impl_->relations.get();
}

// Bumping the generation makes every item stale. For example, an item computed at generation 3 is
// current until SetValue moves the generation to 4; the next lookup then computes it again.
void Host::SetValue(std::wstring_view name, const Variant& value) {
  impl_->values->values[std::wstring(name)] = value;
  ++impl_->generation;
}

void Host::ClearValue(std::wstring_view name) {
  auto it = impl_->values->values.find(name);
  if (it != impl_->values->values.end()) impl_->values->values.erase(it);
  // The generation moves even when the name had no value.
  ++impl_->generation;
}

void Host::Invalidate() {
  ++impl_->generation;
}

void Host::SwapValues(std::map<std::wstring, Variant, std::less<>>& values) {
  impl_->values->values.swap(values);
  ++impl_->generation;
}

Variant Host::GetValue(std::wstring_view name) const {
  auto it = impl_->values->values.find(name);
  return it == impl_->values->values.end() ? Variant() : it->second;
}

const std::map<std::wstring, Variant, std::less<>>& Host::values() const {
  return impl_->values->values;
}

HRESULT Host::InitAll() {
  Impl& m = *impl_;
  if (!m.model) return Fail(E_UNEXPECTED, L"no data model to initialise");
  using M = host::IDDDataModel;
  // Each Init member receives the component model and both item lists, and the first failure is
  // returned as it is.
  for (auto init : {&M::InitVariables, &M::InitCommands, &M::InitCollections, &M::InitMenus,
                    &M::InitEditDisplays, &M::InitMethods, &M::InitRelations, &M::InitArrays}) {
    HRESULT hr = (m.model.get()->*init)(m.cm.get(), m.commands.get(), m.relations.get());
    if (gdx::Failed(hr)) return hr;
  }
  return S_OK;
}

const std::vector<ComPtr<host::IDDItem>>& Host::registered() const {
  return impl_->registry;
}

ComPtr<host::IDDItem> Host::Registered(std::wstring_view name, int32_t kind) const {
  return ComPtr<host::IDDItem>(impl_->Find(name, kind));
}

Computation Host::Compute(int32_t kind, std::wstring_view name) {
  ItemBase* item = ItemOf(impl_->Find(name, kind));
  // The error info that Fail sets is copied into the Computation at once, so the caller gets it in
  // c.error.
  if (!item) {
    Computation c;
    c.hr = Fail(E_INVALIDARG, L"no such registered item: " + std::wstring(name));
    gdx::GetErrorInfo(&c.error);
    return c;
  }
  return impl_->Record(name, kind, [&] { return impl_->ComputeItem(item); });
}

Computation Host::Record(std::wstring_view name, int32_t kind,
                         const std::function<HRESULT()>& call) {
  return impl_->Record(name, kind, call);
}

bool Host::Computing(std::wstring_view name, int32_t kind) const {
  return impl_->Computing(name, kind);
}

void Host::SetComputeOnLookup(bool on) {
  impl_->computeOnLookup = on;
}

std::vector<Lookup> Host::TakeLookups() {
  return std::exchange(impl_->rootLookups, {});
}

std::vector<std::wstring> Host::TakeDiagnostics() {
  return std::exchange(impl_->rootDiagnostics, {});
}

const std::vector<std::wstring>& Host::diagnostics() const {
  return impl_->log;
}

// Turning records off discards what has already been collected, and turning them back on does not
// restore it.
void Host::SetKeepRecords(bool on) {
  Impl& m = *impl_;
  m.keepRecords = on;
  if (on) return;
  m.rootLookups = {};
  m.rootDiagnostics = {};
  m.log = {};
}

void Host::SetMethodServicesFactory(MethodServicesFactory factory) {
  impl_->servicesFactory = std::move(factory);
}

}  // namespace hostrt
