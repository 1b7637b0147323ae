// The host objects' common machinery (object.h): the written record, the per-thread object
// pool, identity and argument text for traces, the operation hook's slot, the item base and its
// BaseItem view; and the objects every family shares: ItemRef, ItemRefList, Flags.
#include "hostrt/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "hostrt/detail/refuse.h"
#include "hostrt/objects.h"

namespace hostrt {

using detail::Refuse;
using detail::TrueOf;
using detail::ValidFlag;
using gdx::E_INVALIDARG;
using gdx::E_POINTER;
using gdx::S_OK;

namespace {
// Ids are counted per thread and start at 1, so objects made on two threads can share an id.
thread_local uint64_t t_nextId = 1;
}  // namespace

// ---------------------------------------------------------------------------------------------
// The operation hook.

namespace detail {
// The hook is not owned here; constinit makes the slot null before any object can be built.
constinit std::atomic<OperationHook*> g_hook{nullptr};
}  // namespace detail

void InstallHook(OperationHook* hook) {
  detail::g_hook.store(hook, std::memory_order_relaxed);
}

// Gives an empty string when the operation has no argument formatter.
std::string Operation::Args() const {
  std::string s;
  if (appendArgs) appendArgs(args, s);
  return s;
}

std::string Operation::ObjectText() const {
  // Without an object, for example before one exists, only the class name is shown.
  return object ? object->Describe() : std::string(className);
}


// ---------------------------------------------------------------------------------------------

void Written::MarkAgain(const char* attribute, uint64_t bit) {
  // A pointer comparison catches the common case of the same literal before strcmp runs; a name
  // already present, or any name once kCapacity names are held, changes neither the names nor
  // seen_.
  for (int i = 0; i < count_; ++i)
    if (names_[i] == attribute || std::strcmp(names_[i], attribute) == 0) return;
  if (count_ == kCapacity) return;
  seen_ |= bit;
  names_[count_++] = attribute;
}

bool Written::Has(std::string_view attribute) const {
  // Comparing a const char* with a string_view compares the text, not the pointers.
  for (int i = 0; i < count_; ++i)
    if (names_[i] == attribute) return true;
  return false;
}

std::vector<std::string> Written::names() const {
  return std::vector<std::string>(names_, names_ + count_);
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under sanitizers pooling is off, so each object gets its own heap block and the tools can see
// every allocation and free.
constexpr bool kPoolBuilt = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kPoolBuilt = false;
#else
constexpr bool kPoolBuilt = true;
#endif
#else
constexpr bool kPoolBuilt = true;
#endif

bool Pooling() {
  // This is read once per process; setting the variable to any value turns pooling off.
  static const bool pooling = kPoolBuilt && !std::getenv("GDX_REFHOST_NO_POOL");
  return pooling;
}

// Free blocks by size, 16 bytes a class up to 512 bytes; larger ones go to the heap directly.
class Pool {
 public:
  static constexpr size_t kGrain = 16;
  static constexpr size_t kClasses = 32;
  // Maps sizes 1..16 to class 0, 17..32 to class 1 and so on; for example 40 gives (40+15)/16-1 =
  // 2, the 33..48 byte class, and 512 gives 31.
  static size_t ClassOf(size_t size) { return (size + kGrain - 1) / kGrain - 1; }

  ~Pool();
  void* Take(size_t c) {
    Block* b = free_[c];
    if (b) free_[c] = b->next;
    return b;
  }
  // Builds the free-list link inside the freed block itself; the smallest class is 16 bytes, which
  // is room enough for one pointer.
  void Put(size_t c, void* block) { free_[c] = new (block) Block{free_[c]}; }

 private:
  struct Block {
    Block* next;
  };
  Block* free_[kClasses] = {};
};

constinit thread_local Pool* t_pool = nullptr;
constinit thread_local bool t_poolEnded = false;  // objects freed later go to the heap

// Sets t_poolEnded so objects freed later in thread exit go to the heap, not to this destroyed
// pool, then frees every cached block.
Pool::~Pool() {
  t_pool = nullptr;
  t_poolEnded = true;
  for (Block*& b : free_)
    while (b) ::operator delete(std::exchange(b, b->next));
}

// The pool is built on first use on each thread; after its destructor has run this returns null.
Pool* ThreadPool() {
  if (t_pool) return t_pool;
  if (t_poolEnded) return nullptr;
  thread_local Pool pool;
  t_pool = &pool;
  return t_pool;
}

}  // namespace

void* ObjectBase::operator new(size_t size) {
  // Sizes over 512 bytes never use the pool.
  if (!Pooling() || size > Pool::kGrain * Pool::kClasses) return ::operator new(size);
  if (Pool* pool = ThreadPool())
    if (void* block = pool->Take(Pool::ClassOf(size))) return block;
  // A pool miss allocates the whole class size, e.g. 48 bytes for a 40-byte object, so the block
  // can later serve any size in that class.
  return ::operator new((Pool::ClassOf(size) + 1) * Pool::kGrain);  // the whole size class
}

// The size argument picks the class; the block goes to the pool of the thread that frees it, which
// need not be the thread that allocated it.
void ObjectBase::operator delete(void* block, size_t size) noexcept {
  if (!block) return;
  if (Pooling() && size <= Pool::kGrain * Pool::kClasses)
    if (Pool* pool = ThreadPool()) return pool->Put(Pool::ClassOf(size), block);
  ::operator delete(block);
}

ObjectBase::ObjectBase() : id_(t_nextId++) {
  // The hook is read at every construction and destruction, so one installed later sees only later
  // events.
  if (OperationHook* hook = InstalledHook()) [[unlikely]]
    hook->Created();
}

ObjectBase::~ObjectBase() {
  if (OperationHook* hook = InstalledHook()) [[unlikely]]
    hook->Destroyed();
}

// Gives text such as ClassName#7(item); the parenthesised part appears only when ItemName is not
// empty.
std::string ObjectBase::Describe() const {
  std::string s = ClassName();
  s += '#';
  s += std::to_string(id_);
  std::wstring item = ItemName();
  if (!item.empty()) {
    s += '(';
    s += gdx::ToUtf8(item);
    s += ')';
  }
  return s;
}

namespace detail {

void AppendArg(std::string& s, bool v) {
  s += v ? "true" : "false";
}
void AppendArg(std::string& s, uint8_t v) {
  s += std::to_string(v);
}
void AppendArg(std::string& s, int16_t v) {
  s += std::to_string(v);
}
void AppendArg(std::string& s, int32_t v) {
  s += std::to_string(v);
}
void AppendArg(std::string& s, float v) {
  AppendArg(s, static_cast<double>(v));
}
void AppendArg(std::string& s, double v) {
  char buf[32];
  // 17 significant digits are enough to round-trip any double.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  s += buf;
}
void AppendArg(std::string& s, std::wstring_view v) {
  s += '"';
  s += gdx::ToUtf8(v);
  s += '"';
}
void AppendArg(std::string& s, const Variant& v) {
  s += gdx::VarKindName(v.kind());
  switch (v.kind()) {
    case gdx::VarKind::Empty:
      return;
    case gdx::VarKind::String:
      s += ':';
      AppendArg(s, std::wstring_view(v.string_value()));
      return;
    case gdx::VarKind::Boolean:
      s += ':';
      AppendArg(s, v.boolean_value());
      return;
    case gdx::VarKind::Object:
      s += ':';
      AppendArg(s, static_cast<const gdx::IUnknown*>(v.object_value()));
      return;
    case gdx::VarKind::LongRef:
      s += ':';
      s += v.long_ref() ? std::to_string(*v.long_ref()) : "nothing";
      return;
    default: {
      double d = 0;
      v.ToDouble(&d);
      s += ':';
      AppendArg(s, d);
    }
  }
}
void AppendArg(std::string& s, const gdx::IUnknown* v) {
  if (!v) {
    s += "nothing";
    return;
  }
  auto* p = const_cast<gdx::IUnknown*>(v);
  // dynamic_cast tells host objects and BaseItem views apart; any other interface prints as
  // object.
  if (auto* o = dynamic_cast<ObjectBase*>(p)) {
    s += o->Describe();
  } else if (auto* view = dynamic_cast<BaseView*>(p)) {
    s += "BaseItem of ";
    s += view->owner()->object()->Describe();
  } else {
    s += "object";
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Shared objects.

HRESULT ItemRef::Init(gdx::TextIn nArg, int32_t k) {
  const std::wstring_view n = gdx::View(nArg);
  REFHOST_OP("Init", n, k);
  name = std::wstring(n);
  kind = k;
  written.Mark("Init");
  return S_OK;
}

HRESULT ItemRef::get_Name(gdx::Text* out) {
  REFHOST_OP("get_Name");
  if (!out) return E_POINTER;
  *out = name.value_or(L"");
  return S_OK;
}

HRESULT ItemRef::get_Kind(int32_t* out) {
  REFHOST_OP("get_Kind");
  if (!out) return E_POINTER;
  *out = kind.value_or(-1);
  return S_OK;
}

HRESULT ItemRefList::Add(host::IItemRef* ref) {
  REFHOST_OP("Add", ref);
  if (!ref) return Refuse(E_POINTER, "ItemRefList.Add: nothing given");
  // The list keeps a reference to each item and does not check for duplicates.
  items.emplace_back(ref);
  written.Mark("Add");
  return S_OK;
}

HRESULT ItemRefList::get_Count(int32_t* out) {
  REFHOST_OP("get_Count");
  if (!out) return E_POINTER;
  *out = static_cast<int32_t>(items.size());
  return S_OK;
}

HRESULT ItemRefList::get_Item(int32_t i, host::IItemRef** out) {
  REFHOST_OP("get_Item", i);
  if (!out) return E_POINTER;
  *out = nullptr;
  // Refused with DISP_E_BADINDEX, leaving *out null.
  if (i < 0 || static_cast<size_t>(i) >= items.size())
    return Refuse(DISP_E_BADINDEX, "ItemRefList.Item: index out of range");
  return items[static_cast<size_t>(i)].CopyTo(out);
}

std::vector<int32_t> Flags::TrueFlags() const {
  return TrueOf(flags);
}

HRESULT Flags::put_Flag(int32_t index, gdx::Bool value) {
  REFHOST_OP("put_Flag", index, value);
  if (!ValidFlag(index)) return Refuse(E_INVALIDARG, "Flag: index out of range");
  // Only flags that have been written are stored; get_Flag reads an absent index as false.
  flags[index] = value;
  written.Mark("Flag");
  return S_OK;
}

HRESULT Flags::get_Flag(int32_t index, gdx::Bool* out) {
  REFHOST_OP("get_Flag", index);
  if (!out) return E_POINTER;
  if (!ValidFlag(index)) return Refuse(E_INVALIDARG, "Flag: index out of range");
  auto it = flags.find(index);
  *out = it != flags.end() && it->second;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Item objects.

HRESULT BaseView::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only IUnknown and IDDItem are answered.
  if (iid != gdx::IUnknown::iid && iid != host::IDDItem::iid) return gdx::E_NOINTERFACE;
  *out = static_cast<host::IDDItem*>(this);
  AddRef();
  return S_OK;
}

uint32_t BaseView::AddRef() {
  // The view keeps no count of its own; its references count toward its owner item's count.
  return owner_->AddRefItem();
}
uint32_t BaseView::Release() {
  return owner_->ReleaseItem();
}

HRESULT BaseView::get_Reference(host::IItemRef** out) {
  // When the operation hook refuses, its code is returned and out is left untouched.
  if (HRESULT hr = detail::Op(owner_->object(), "BaseItem.get_Reference"); gdx::Failed(hr))
    return hr;
  return detail::CopyOut(owner_->reference, out);
}

namespace {
// A null item means the owner is not of that family: the caller gets null with S_OK; the hook runs
// before out is checked.
template <class I>
HRESULT AnswerView(ItemBase* owner, const char* op, I* item, I** out) {
  if (HRESULT hr = detail::Op(owner->object(), op); gdx::Failed(hr)) return hr;
  if (!out) return E_POINTER;
  *out = item;
  if (item) item->AddRef();
  return S_OK;
}
}  // namespace

HRESULT BaseView::AsVariable(host::IVariable** out) {
  return AnswerView(owner_, "BaseItem.AsVariable", owner_->variable(), out);
}
HRESULT BaseView::AsMethod(host::IMethod** out) {
  return AnswerView(owner_, "BaseItem.AsMethod", owner_->method(), out);
}
HRESULT BaseView::AsItemArray(host::IItemArray** out) {
  return AnswerView(owner_, "BaseItem.AsItemArray", owner_->itemArray(), out);
}
HRESULT BaseView::AsCollection(host::ICollection** out) {
  return AnswerView(owner_, "BaseItem.AsCollection", owner_->collection(), out);
}

std::wstring ItemBase::name() const {
  return std::wstring(nameView());
}

std::wstring_view ItemBase::nameView() const {
  ItemRef* ref = Concrete<ItemRef>(reference);
  // Empty when there is no ItemRef or it has no name; the view points into the ItemRef's name
  // string, so it is only good while that string is left unchanged.
  return ref && ref->name ? std::wstring_view(*ref->name) : std::wstring_view();
}

int32_t ItemBase::kind() const {
  ItemRef* ref = Concrete<ItemRef>(reference);
  // -1 when there is no ItemRef or its kind was never set.
  return ref ? ref->kind.value_or(-1) : -1;
}

ItemBase* ItemOf(host::IDDItem* view) {
  // Null for views that are not BaseView objects.
  BaseView* v = Concrete<BaseView>(view);
  return v ? v->owner() : nullptr;
}


}  // namespace hostrt
