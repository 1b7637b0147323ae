
#include <atomic>
#include <cmath>
#include <cwchar>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "hostrt/hostrt.h"

namespace hostrt {

using gdx::E_INVALIDARG;
using gdx::E_POINTER;
using gdx::E_UNEXPECTED;
using gdx::S_OK;

// ---------------------------------------------------------------------------------------------
// Accounting.

namespace detail {
constinit thread_local Accounting* t_accounting = nullptr;
Accounting& StartAccounting() {
  thread_local Accounting a;
  t_accounting = &a;
  return a;
}
}  // namespace detail

// Object counts: every thread counts on a shard of its own, which only that thread writes; the
// totals add up all shards. A thread's shard passes to a later thread when it ends; what a
// thread counts after its end (while its last objects are released) goes to a shared shard.
namespace {

struct alignas(64) Shard {  // a cache line each: threads count without contention
  std::atomic<int64_t> created{0};
  std::atomic<int64_t> destroyed{0};
  bool free = false;  // guarded by g_shardsMutex
};

std::mutex g_shardsMutex;
std::vector<Shard*>& Shards() {
  static auto* shards = new std::vector<Shard*>;  // outlives every thread
  return *shards;
}
Shard g_lateShard;

enum class ShardState : uint8_t { None, Owned, Ended };
thread_local Shard* t_shard = nullptr;
thread_local ShardState t_shardState = ShardState::None;

struct ShardOwner {
  ~ShardOwner() {
    std::lock_guard lock(g_shardsMutex);
    if (t_shard) t_shard->free = true;
    t_shard = nullptr;
    t_shardState = ShardState::Ended;
  }
};
thread_local ShardOwner t_shardOwner;

Shard* ClaimShard() {
  std::lock_guard lock(g_shardsMutex);
  for (Shard* s : Shards())
    if (s->free) {
      s->free = false;
      return s;
    }
  Shards().push_back(new Shard);
  return Shards().back();
}

void Count(std::atomic<int64_t> Shard::*counter) {
  if (t_shardState == ShardState::None) {
    t_shard = ClaimShard();
    t_shardState = ShardState::Owned;
    (void)&t_shardOwner;  // releases the shard when the thread ends
  }
  if (t_shardState == ShardState::Owned) {
    auto& c = t_shard->*counter;
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    (g_lateShard.*counter).fetch_add(1, std::memory_order_relaxed);
  }
}

int64_t Total(std::atomic<int64_t> Shard::*counter) {
  std::lock_guard lock(g_shardsMutex);
  int64_t n = (g_lateShard.*counter).load(std::memory_order_relaxed);
  for (const Shard* s : Shards()) n += (s->*counter).load(std::memory_order_relaxed);
  return n;
}

}  // namespace

int64_t Accounting::created() {
  return Total(&Shard::created);
}
int64_t Accounting::destroyed() {
  return Total(&Shard::destroyed);
}

namespace detail {
void CountCreated() {
  Count(&Shard::created);
}
void CountDestroyed() {
  Count(&Shard::destroyed);
}
}  // namespace detail

void ArmFailure(int64_t n, HRESULT hr) {
  Accounting& a = accounting();
  a.failAt = a.operations + n;
  a.failWith = hr;
  a.failed = false;
  a.failedOperation.clear();
}

void DisarmFailure() {
  accounting().failAt = 0;
}

std::string TraceEntry::ToString() const {
  return object + "." + op + "(" + args + ")";
}

namespace {

HRESULT CountOperation(const std::string& object, const char* className, const char* op,
                       const std::string* args) {
  Accounting& a = accounting();
  int64_t n = ++a.operations;
  if (a.tracing)
    a.trace.push_back({object, op, args ? *args : std::string(), a.innerComputations > 0});
  if (a.failAt > 0 && n == a.failAt) {
    a.failed = true;
    a.failedOperation = std::string(className) + "." + op;
    gdx::SetErrorInfo(a.failWith, L"refhost",
                      L"injected failure of " + gdx::FromUtf8(a.failedOperation));
    return a.failWith;
  }
  return S_OK;
}

HRESULT Fail(HRESULT hr, std::wstring_view description) {
  gdx::SetErrorInfo(hr, L"refhost", description);
  return hr;
}

}  // namespace

namespace detail {
HRESULT Operation(const ObjectBase* self, const char* op, const std::string* args) {
  Accounting& a = accounting();
  if (!a.tracing && a.failAt == 0) [[likely]] {
    ++a.operations;
    return S_OK;
  }
  return CountOperation(a.tracing ? self->Describe() : std::string(), self->ClassName(), op, args);
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The host's own objects.

namespace {

struct Frame {
  std::wstring name;
  int32_t kind = 0;
  std::vector<Lookup> lookups;
  std::vector<std::wstring> diagnostics;
};

// Name and kind of a reference; foreign references are asked through their interface.
HRESULT RefParts(host::IItemRef* ref, std::wstring* name, int32_t* kind) {
  if (ItemRef* r = Concrete<ItemRef>(ref)) {
    *name = r->name.value_or(L"");
    *kind = r->kind.value_or(-1);
    return S_OK;
  }
  gdx::Text text;
  if (HRESULT hr = ref->get_Name(&text); gdx::Failed(hr)) return hr;
  *name = gdx::View(text);
  return ref->get_Kind(kind);
}

// A number out of an index value: the numeric kinds, Empty (0), and text that reads as one.
bool IndexNumber(const Variant& v, double* out) {
  if (v.ToDouble(out)) return true;
  if (v.kind() != gdx::VarKind::String) return false;
  const std::wstring text(v.string_value());
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  *out = std::wcstod(begin, &end);
  while (end && *end == L' ') ++end;
  return end != begin && end && *end == 0;
}

}  // namespace

struct Host::Impl {
  explicit Impl(Host* h) : host(h) {}

  Host* host;
  ComPtr<host::IDDDataModel> model;
  std::shared_ptr<ValueStore> values = std::make_shared<ValueStore>();
  ComPtr<host::IKernel> kernel;
  ComPtr<host::IComponentModel> cm;
  ComPtr<ItemRefList> commands;
  ComPtr<ItemRefList> relations;
  std::vector<ComPtr<host::IDDItem>> registry;
  // The registered items of each kind (0..9) by name, as registered.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view s) const { return std::hash<std::wstring_view>{}(s); }
  };
  static constexpr int32_t kKinds = 10;
  std::unordered_map<std::wstring, host::IDDItem*, NameHash, std::equal_to<>> index[kKinds];
  std::vector<std::wstring> log;
  std::vector<Frame> frames;
  std::vector<Lookup> rootLookups;
  std::vector<std::wstring> rootDiagnostics;
  bool computeOnLookup = true;
  // Values change the generation; an item computed successfully in the current generation is
  // current and handed out by lookups without computing it again.
  uint64_t generation = 1;
  std::unordered_map<const ItemBase*, uint64_t> currentAt;
  MethodServicesFactory servicesFactory;

  void RecordLookup(std::wstring name, int32_t kind) {
    (frames.empty() ? rootLookups : frames.back().lookups).push_back({std::move(name), kind});
  }
  void RecordLine(std::wstring_view line) {
    log.emplace_back(line);
    (frames.empty() ? rootDiagnostics : frames.back().diagnostics).emplace_back(line);
  }

  // A registered variable reads its value from this session's store.
  void Register(host::IDDItem* item) {
    registry.emplace_back(item);
    ItemBase* b = ItemOf(item);
    if (!b) return;
    if (int32_t k = b->kind(); k >= 0 && k < kKinds) index[k].try_emplace(b->name(), item);
    if (auto* v = Concrete<Variable>(b)) v->values = values;
  }

  host::IDDItem* Find(std::wstring_view name, int32_t kind) const {
    if (kind >= 0 && kind < kKinds) {
      auto it = index[kind].find(name);
      if (it != index[kind].end()) {
        ItemBase* b = ItemOf(it->second);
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

  bool Computing(std::wstring_view name, int32_t kind) const {
    for (const Frame& f : frames)
      if (f.kind == kind && f.name == name) return true;
    return false;
  }

  Computation Record(std::wstring_view name, int32_t kind, const std::function<HRESULT()>& call) {
    frames.push_back(Frame{std::wstring(name), kind, {}, {}});
    Computation c;
    c.hr = call();
    if (gdx::Failed(c.hr) && !gdx::GetErrorInfo(&c.error)) c.error.code = c.hr;
    Frame f = std::move(frames.back());
    frames.pop_back();
    if (frames.empty()) {
      rootLookups.insert(rootLookups.end(), f.lookups.begin(), f.lookups.end());
      rootDiagnostics.insert(rootDiagnostics.end(), f.diagnostics.begin(), f.diagnostics.end());
    }
    c.lookups = std::move(f.lookups);
    c.diagnostics = std::move(f.diagnostics);
    return c;
  }

  // Clears what the host restarts before a computation of the item.
  static void Prepare(ItemBase* item) {
    item->object()->written.Reset();
    if (auto* v = Concrete<Variable>(item)) {
      v->cls->written.Reset();
      if (VariableType* t = v->typeObject()) {
        t->written.Reset();
        t->ClearEntries();
      }
    } else if (auto* c = Concrete<Command>(item)) {
      c->transactions->items.clear();
      c->transactions->written.Reset();
    } else if (auto* m = Concrete<Method>(item)) {
      m->cls->written.Reset();
    }
  }

  template <class I, class Member>
  HRESULT CallCompute(Member member, I* item, std::wstring_view itemName) {
    gdx::Text name(itemName);
    I* obj = item;
    obj->AddRef();
    I* result = nullptr;
    HRESULT hr = (model.get()->*member)(kernel.get(), cm.get(), &name, &obj, &result);
    if (obj) obj->Release();
    if (result) result->Release();
    return hr;
  }

  // Has the model compute the item on its object and notes when it was current.
  HRESULT ComputeItem(ItemBase* item) {
    const uint64_t at = generation;
    currentAt.erase(item);
    HRESULT hr = CallModel(item);
    if (gdx::Succeeded(hr)) currentAt[item] = at;
    return hr;
  }

  // The model's compute member of the item's kind, on the item's object.
  HRESULT CallModel(ItemBase* item) {
    if (!model) return Fail(E_UNEXPECTED, L"no data model to compute items");
    Prepare(item);
    std::wstring name = item->name();
    gdx::ClearErrorInfo();
    using M = host::IDDDataModel;
    if (auto* v = Concrete<Variable>(item))
      return CallCompute<host::IVariable>(&M::ComputeVarAttrs, v, name);
    if (auto* c = Concrete<Command>(item))
      return CallCompute<host::ICommand>(&M::ComputeCmdAttrs, c, name);
    if (auto* m = Concrete<Menu>(item))
      return CallCompute<host::IMenu>(&M::ComputeMenuAttrs, m, name);
    if (auto* m = Concrete<Method>(item))
      return CallCompute<host::IMethod>(&M::ComputeMethodAttrs, m, name);
    if (auto* r = Concrete<RefreshRelation>(item))
      return CallCompute<host::IRefreshRelation>(&M::ComputeRefreshSpecifier, r, name);
    if (auto* a = Concrete<ItemArray>(item))
      return CallCompute<host::IItemArray>(&M::ComputeArrayAttrs, a, name);
    if (auto* c = Concrete<Collection>(item))
      return CallCompute<host::ICollection>(&M::ComputeCollectionAttrs, c, name);
    return Fail(E_INVALIDARG, L"no computation for this kind of item");
  }

  // The registered item (name, kind), computed first unless it is current, being computed
  // already, or computing on lookup is off; nothing when there is no such item. An inner
  // computation's failure is the answer.
  HRESULT Current(const std::wstring& name, int32_t kind, host::IDDItem** out) {
    *out = nullptr;
    host::IDDItem* item = Find(name, kind);
    if (!item) return S_OK;
    ItemBase* b = ItemOf(item);
    auto current = b ? currentAt.find(b) : currentAt.end();
    bool isCurrent = current != currentAt.end() && current->second == generation;
    if (computeOnLookup && model && b && !isCurrent && !Computing(name, kind)) {
      ++accounting().innerComputations;
      Computation c = Record(name, kind, [&] { return ComputeItem(b); });
      --accounting().innerComputations;
      if (!c.ok()) {
        gdx::SetErrorInfo(c.error.code, c.error.source, c.error.description);
        return c.hr;
      }
    }
    *out = item;
    item->AddRef();
    return S_OK;
  }
};

namespace {

class Kernel final : public Object<host::IKernel> {
 public:
  explicit Kernel(Host::Impl* impl) : impl_(impl) {}
  void Detach() { impl_ = nullptr; }
  const char* ClassName() const override { return "Kernel"; }

  HRESULT GetVariable(host::IItemRef* ref, host::IVariable** out) override {
    REFHOST_OP("GetVariable", ref);
    return Get(ref, out, &ItemBase::variable);
  }
  HRESULT GetItemArray(host::IItemRef* ref, host::IItemArray** out) override {
    REFHOST_OP("GetItemArray", ref);
    return Get(ref, out, &ItemBase::itemArray);
  }
  HRESULT GetCollection(host::IItemRef* ref, host::ICollection** out) override {
    REFHOST_OP("GetCollection", ref);
    return Get(ref, out, &ItemBase::collection);
  }
  HRESULT GetMethod(host::IItemRef* ref, host::IMethod** out) override {
    REFHOST_OP("GetMethod", ref);
    return Get(ref, out, &ItemBase::method);
  }

  HRESULT GetArrayElement(host::IItemArray* array, const Variant& index,
                          host::IDDItem** out) override {
    REFHOST_OP("GetArrayElement", static_cast<gdx::IUnknown*>(array), index);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!array) return Fail(gdx::E_OBJECT_NOT_SET, L"GetArrayElement: no item array given");
    double wanted = 0;
    if (!IndexNumber(index, &wanted))
      return Fail(gdx::DISP_E_TYPEMISMATCH, L"GetArrayElement: the index is not a number");
    auto* a = Concrete<ItemArray>(array);
    auto* list = a ? Concrete<ArrayElementList>(a->elements) : nullptr;
    if (!list) return S_OK;
    for (const auto& e : list->items) {
      auto* element = Concrete<ArrayElement>(e.item);
      if (element && element->elementIndex && *element->elementIndex == wanted)
        return Resolve(element->reference.get(), out);
    }
    return S_OK;
  }

  HRESULT GetCollectionMember(host::ICollection* collection, gdx::TextIn memberArg,
                              host::IDDItem** out) override {
    const std::wstring_view member = gdx::View(memberArg);
    REFHOST_OP("GetCollectionMember", static_cast<gdx::IUnknown*>(collection), member);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!collection)
      return Fail(gdx::E_OBJECT_NOT_SET, L"GetCollectionMember: no collection given");
    auto* c = Concrete<Collection>(collection);
    auto* list = c ? Concrete<CollectionMemberList>(c->members) : nullptr;
    if (!list) return S_OK;
    for (const auto& m : list->items) {
      auto* entry = Concrete<CollectionMember>(m);
      if (entry && entry->memberName == member) return Resolve(entry->reference.get(), out);
    }
    return S_OK;
  }

 private:
  template <class I>
  HRESULT Get(host::IItemRef* ref, I** out, I* (ItemBase::*as)()) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!ref) return Fail(gdx::E_OBJECT_NOT_SET, L"Kernel lookup without a reference");
    std::wstring name;
    int32_t kind = 0;
    if (HRESULT hr = RefParts(ref, &name, &kind); gdx::Failed(hr)) return hr;
    impl_->RecordLookup(name, kind);
    // Only an item of the asked kind is computed and handed out.
    ItemBase* b = ItemOf(impl_->Find(name, kind));
    I* answer = b ? (b->*as)() : nullptr;
    if (!answer) return S_OK;
    ComPtr<host::IDDItem> item;
    if (HRESULT hr = impl_->Current(name, kind, item.put()); gdx::Failed(hr)) return hr;
    *out = answer;
    answer->AddRef();
    return S_OK;
  }

  // The registered item that an element's or member's reference names, kept current.
  HRESULT Resolve(host::IItemRef* ref, host::IDDItem** out) {
    if (!ref) return S_OK;
    std::wstring name;
    int32_t kind = 0;
    if (HRESULT hr = RefParts(ref, &name, &kind); gdx::Failed(hr)) return hr;
    return impl_->Current(name, kind, out);
  }

  Host::Impl* impl_;
};

class ItemRegistry final : public Object<host::IItemRegistry> {
 public:
  explicit ItemRegistry(Host::Impl* impl) : impl_(impl) {}
  void Detach() { impl_ = nullptr; }
  const char* ClassName() const override { return "ItemRegistry"; }

  HRESULT Add(host::IDDItem* item) override {
    REFHOST_OP("Add", static_cast<gdx::IUnknown*>(item));
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!item) return Fail(E_POINTER, L"ItemRegistry.Add: nothing given");
    impl_->Register(item);
    return S_OK;
  }
  HRESULT Find(host::IItemRef* ref, host::IDDItem** out) override {
    REFHOST_OP("Find", ref);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!ref) return Fail(gdx::E_OBJECT_NOT_SET, L"ItemRegistry.Find without a reference");
    std::wstring name;
    int32_t kind = 0;
    if (HRESULT hr = RefParts(ref, &name, &kind); gdx::Failed(hr)) return hr;
    if (host::IDDItem* item = impl_->Find(name, kind)) {
      *out = item;
      item->AddRef();
    }
    return S_OK;
  }

 private:
  Host::Impl* impl_;
};

class DiagnosticLog final : public Object<host::IDiagnosticLog> {
 public:
  explicit DiagnosticLog(Host::Impl* impl) : impl_(impl) {}
  void Detach() { impl_ = nullptr; }
  const char* ClassName() const override { return "DiagnosticLog"; }

  HRESULT AddMessage(gdx::TextIn textArg) override {
    const std::wstring_view text = gdx::View(textArg);
    REFHOST_OP("AddMessage", text);
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    impl_->RecordLine(text);
    return S_OK;
  }

 private:
  Host::Impl* impl_;
};

class ComponentModel final : public Object<host::IComponentModel> {
 public:
  ComponentModel(Host::Impl* impl, ComPtr<ItemRegistry> items, ComPtr<DiagnosticLog> log)
      : impl_(impl), items_(std::move(items)), log_(std::move(log)) {}
  void Detach() {
    impl_ = nullptr;
    items_->Detach();
    log_->Detach();
  }
  const char* ClassName() const override { return "ComponentModel"; }

  HRESULT get_Items(host::IItemRegistry** out) override {
    REFHOST_OP("get_Items");
    if (!out) return E_POINTER;
    *out = items_.get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT get_Diagnostics(host::IDiagnosticLog** out) override {
    REFHOST_OP("get_Diagnostics");
    if (!out) return E_POINTER;
    *out = log_.get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT GetMethodServices(const Variant& obj, gdx::TextIn nameArg,
                            host::IMethodServices** out) override {
    const std::wstring_view name = gdx::View(nameArg);
    REFHOST_OP("GetMethodServices", obj, name);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!impl_) return Fail(E_UNEXPECTED, L"the host session has ended");
    if (!impl_->servicesFactory) return Fail(gdx::E_NOTIMPL, L"this host has no method services");
    return impl_->servicesFactory(*impl_->host, obj, name, out);
  }

 private:
  Host::Impl* impl_;
  ComPtr<ItemRegistry> items_;
  ComPtr<DiagnosticLog> log_;
};

// The class object of one creatable host class. Class objects are constants of the process,
// shared by every session: they hold nothing and count no references.
class Factory final : public gdx::IClassFactory {
 public:
  using Make = gdx::IUnknown* (*)();
  constexpr Factory(const Guid& clsid, const char* className, Make make)
      : clsid_(clsid), className_(className), make_(make) {}
  const Guid& clsid() const { return clsid_; }

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != gdx::IUnknown::iid && iid != gdx::IClassFactory::iid) return gdx::E_NOINTERFACE;
    *out = static_cast<gdx::IClassFactory*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT CreateInstance(gdx::IUnknown* outer, const Guid& iid, void** out) override {
    if (HRESULT hr = CountOperation(accounting().tracing ? className_ : std::string(), className_,
                                    "Create", nullptr);
        gdx::Failed(hr))
      return hr;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return gdx::CLASS_E_NOAGGREGATION;
    gdx::IUnknown* object = make_();
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(int32_t) override { return S_OK; }

 private:
  Guid clsid_;
  const char* className_;
  Make make_;
};

template <class C, class I>
gdx::IUnknown* MakeObject() {
  return static_cast<I*>(new C);
}

#define REFHOST_CLASS(C) Factory(host::I##C::clsid, #C, &MakeObject<C, host::I##C>)
Factory g_factories[] = {
    REFHOST_CLASS(ItemRef),
    REFHOST_CLASS(ItemRefList),
    REFHOST_CLASS(EnumValue),
    REFHOST_CLASS(OutputClass),
    REFHOST_CLASS(OutputClassList),
    REFHOST_CLASS(StatusClass),
    REFHOST_CLASS(BitEnumValue),
    REFHOST_CLASS(IndexValueList),
    REFHOST_CLASS(VariableType),
    REFHOST_CLASS(Variable),
    REFHOST_CLASS(MenuItem),
    REFHOST_CLASS(MenuItemList),
    REFHOST_CLASS(Menu),
    REFHOST_CLASS(DataItem),
    REFHOST_CLASS(DataItemList),
    REFHOST_CLASS(Transaction),
    REFHOST_CLASS(ResponseCode),
    REFHOST_CLASS(ResponseCodeList),
    REFHOST_CLASS(Command),
    REFHOST_CLASS(RelationItemList),
    REFHOST_CLASS(RefreshRelation),
    REFHOST_CLASS(ArrayElement),
    REFHOST_CLASS(ArrayElementList),
    REFHOST_CLASS(ItemArray),
    REFHOST_CLASS(CollectionMember),
    REFHOST_CLASS(CollectionMemberList),
    REFHOST_CLASS(Collection),
    REFHOST_CLASS(Method),
    REFHOST_CLASS(CharArray),
};
#undef REFHOST_CLASS

// The host's classes are registered with the platform once for the process, while at least
// one session exists.
std::mutex g_classesMutex;
int g_sessions = 0;
std::vector<uint32_t> g_cookies;

void OfferClasses() {
  std::lock_guard lock(g_classesMutex);
  if (g_sessions++ > 0) return;
  for (Factory& f : g_factories) {
    uint32_t cookie = 0;
    if (gdx::Succeeded(gdx::RegisterClassObject(f.clsid(), &f, &cookie)))
      g_cookies.push_back(cookie);
  }
}

void WithdrawClasses() {
  std::lock_guard lock(g_classesMutex);
  if (--g_sessions > 0) return;
  for (uint32_t cookie : g_cookies) gdx::RevokeClassObject(cookie);
  g_cookies.clear();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Host.

Host::Host(host::IDDDataModel* model) : impl_(std::make_unique<Impl>(this)) {
  Impl& m = *impl_;
  m.model = ComPtr<host::IDDDataModel>(model);
  m.kernel = ComPtr<host::IKernel>::Attach(new Kernel(&m));
  auto items = ComPtr<ItemRegistry>::Attach(new ItemRegistry(&m));
  auto log = ComPtr<DiagnosticLog>::Attach(new DiagnosticLog(&m));
  m.cm = ComPtr<host::IComponentModel>::Attach(new ComponentModel(&m, items, log));
  m.commands = ComPtr<ItemRefList>::Attach(new ItemRefList);
  m.relations = ComPtr<ItemRefList>::Attach(new ItemRefList);

  OfferClasses();
}

Host::~Host() {
  Impl& m = *impl_;
  WithdrawClasses();
  static_cast<Kernel*>(m.kernel.get())->Detach();
  static_cast<ComponentModel*>(m.cm.get())->Detach();
  m.servicesFactory = nullptr;
  m.registry.clear();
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

void Host::SetValue(std::wstring_view name, const Variant& value) {
  impl_->values->values[std::wstring(name)] = value;
  ++impl_->generation;
}

void Host::ClearValue(std::wstring_view name) {
  auto it = impl_->values->values.find(name);
  if (it != impl_->values->values.end()) impl_->values->values.erase(it);
  ++impl_->generation;
}

void Host::Invalidate() {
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

void Host::SetMethodServicesFactory(MethodServicesFactory factory) {
  impl_->servicesFactory = std::move(factory);
}

// ---------------------------------------------------------------------------------------------
// Module.

Module::~Module() {
  if (handle_ && !Unload()) {
    // Objects of the module are still alive; keep the code mapped for them.
  }
}

HRESULT Module::Load(const std::string& path) {
  if (handle_) return Fail(E_UNEXPECTED, L"a module is loaded already");
  std::wstring why;
  void* h = gdx::OpenLibrary(path, &why);
  if (!h) return Fail(gdx::E_FAIL, L"cannot load " + gdx::FromUtf8(path) + L": " + why);
  auto getClassObject =
      reinterpret_cast<gdx::DllGetClassObjectFn>(gdx::LibrarySymbol(h, "DllGetClassObject"));
  auto canUnloadNow =
      reinterpret_cast<gdx::DllCanUnloadNowFn>(gdx::LibrarySymbol(h, "DllCanUnloadNow"));
  auto registerServer =
      reinterpret_cast<gdx::DllRegisterServerFn>(gdx::LibrarySymbol(h, "DllRegisterServer"));
  auto unregisterServer =
      reinterpret_cast<gdx::DllUnregisterServerFn>(gdx::LibrarySymbol(h, "DllUnregisterServer"));
  if (!getClassObject || !canUnloadNow || !registerServer || !unregisterServer) {
    gdx::CloseLibrary(h);
    return Fail(gdx::E_FAIL, L"not a server module (entry points missing): " + gdx::FromUtf8(path));
  }
  handle_ = h;
  getClassObject_ = getClassObject;
  canUnloadNow_ = canUnloadNow;
  registerServer_ = registerServer;
  unregisterServer_ = unregisterServer;
  return S_OK;
}

HRESULT Module::CreateInstance(const Guid& clsid, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!handle_) return Fail(E_UNEXPECTED, L"no module loaded");
  ComPtr<gdx::IClassFactory> factory;
  HRESULT hr = getClassObject_(&clsid, &gdx::IClassFactory::iid, factory.put_void());
  if (gdx::Failed(hr)) return hr;
  if (!factory) return Fail(E_UNEXPECTED, L"the module answered no class object");
  return factory->CreateInstance(nullptr, iid, out);
}

HRESULT Module::CanUnloadNow() {
  if (!handle_) return S_OK;
  return canUnloadNow_();
}

HRESULT Module::RegisterServer() {
  if (!handle_) return Fail(E_UNEXPECTED, L"no module loaded");
  return registerServer_();
}

HRESULT Module::UnregisterServer() {
  if (!handle_) return Fail(E_UNEXPECTED, L"no module loaded");
  return unregisterServer_();
}

bool Module::Unload() {
  if (!handle_) return true;
  if (canUnloadNow_() != S_OK) return false;
  gdx::CloseLibrary(handle_);
  handle_ = nullptr;
  getClassObject_ = nullptr;
  canUnloadNow_ = nullptr;
  registerServer_ = nullptr;
  unregisterServer_ = nullptr;
  return true;
}

}  // namespace hostrt
