// The host objects' common machinery: the written record, the object base (identity, object
// pool), host operations through the hook, reference counting, the item base with its BaseItem
// view, and the small records the object classes keep.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "host/host.h"
#include "hostrt/hook.h"

namespace hostrt {

using gdx::ComPtr;
using gdx::Guid;
using gdx::HRESULT;
using gdx::Variant;

// The index of an indexed read lies outside the list.
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

// Names of the attributes written since the last Reset, in first-write order. Attribute names
// are the interface's property names ("Label", "Validity", "Handling", "TypeCode", ...) and, for
// calls that add to an object, the call's name ("AddEnumEntry", "SetPostEditActions", ...).
// Marking keeps the name constant itself: it allocates nothing.
class Written {
 public:
  void Mark(const char* attribute) {  // a string constant
    const uint64_t bit = Bit(attribute);
    if (!(seen_ & bit) && count_ < kCapacity) {  // certainly not marked yet
      seen_ |= bit;
      names_[count_++] = attribute;
      return;
    }
    MarkAgain(attribute, bit);
  }
  bool Has(std::string_view attribute) const;
  std::vector<std::string> names() const;
  void Reset() {
    count_ = 0;
    seen_ = 0;
  }

 private:
  static constexpr int kCapacity = 16;  // more than any class has attributes
  // A bit for the first two characters: equal names set the same bit.
  static uint64_t Bit(const char* a) {
    const auto c0 = static_cast<unsigned char>(a[0]);
    const unsigned c1 = c0 ? static_cast<unsigned char>(a[1]) : 0;
    return uint64_t{1} << ((c0 * 7u + c1) & 63u);
  }
  void MarkAgain(const char* attribute, uint64_t bit);
  const char* names_[kCapacity] = {};
  uint64_t seen_ = 0;
  uint8_t count_ = 0;
};

// Common part of every host object: identity, the written record and the object pool.
class ObjectBase {
 public:
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;
  virtual ~ObjectBase();

  // Host objects come and go by the thousand in every computation: their blocks are kept on the
  // thread that frees them for the next object of the same size (not in sanitizer builds, nor
  // with GDX_REFHOST_NO_POOL set, so that memory checkers see every object's own block).
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size) noexcept;

  virtual const char* ClassName() const = 0;
  // The item's name for item objects (from its reference), else empty.
  virtual std::wstring ItemName() const { return {}; }
  // Creation sequence number on the creating thread, for traces.
  uint64_t id() const { return id_; }
  // "Variable#12(CURROUTPTIMECONST)" or "EnumValue#40".
  std::string Describe() const;

  Written written;

 protected:
  ObjectBase();
  uint32_t refs_ = 1;

 private:
  uint64_t id_;
};

namespace detail {
void AppendArg(std::string& s, bool v);
void AppendArg(std::string& s, uint8_t v);
void AppendArg(std::string& s, int16_t v);
void AppendArg(std::string& s, int32_t v);
void AppendArg(std::string& s, float v);
void AppendArg(std::string& s, double v);
void AppendArg(std::string& s, std::wstring_view v);
void AppendArg(std::string& s, const Variant& v);
void AppendArg(std::string& s, const gdx::IUnknown* v);

// Operation::appendArgs for arguments of types A...: `args` is a std::tuple<const A&...>.
template <class... A>
void AppendArgs(const void* args, std::string& s) {
  std::apply(
      [&](const A&... a) { ((s.empty() ? void() : void(s += ", "), AppendArg(s, a)), ...); },
      *static_cast<const std::tuple<const A&...>*>(args));
}

// The operation with a hook installed (kept out of line: the members stay small).

template <class... A>
[[gnu::noinline]] HRESULT Hooked(OperationHook* hook, const ObjectBase* self, const char* op,
                                 const A&... args) {
  const std::tuple<const A&...> t(args...);
  return hook->Before(Operation{self, self->ClassName(), op, &AppendArgs<A...>, &t});
}

// One host operation: what the installed hook answers, S_OK without one.
template <class... A>
HRESULT Op(const ObjectBase* self, const char* op, const A&... args) {
  if (OperationHook* hook = InstalledHook()) [[unlikely]]
    return Hooked(hook, self, op, args...);
  return gdx::S_OK;
}

// A property assignment: makes the operation, keeps the value in `field` and marks
// `attribute` written.
template <class F, class V>
HRESULT Keep(ObjectBase* self, const char* op, const char* attribute, F& field, const V& value) {
  if (HRESULT hr = Op(self, op, value); gdx::Failed(hr)) return hr;
  field = F(value);
  self->written.Mark(attribute);
  return gdx::S_OK;
}

template <class T>
HRESULT CopyOut(const ComPtr<T>& p, T** out) {
  if (!out) return gdx::E_POINTER;
  return p.CopyTo(out);
}
}  // namespace detail

// Starts a host operation inside an interface member: returns early when the hook fails it.
#define REFHOST_OP(op, ...)                                                               \
  do {                                                                                    \
    if (HRESULT refhost_hr_ = ::hostrt::detail::Op(this, op __VA_OPT__(, ) __VA_ARGS__); \
        gdx::Failed(refhost_hr_))                                                         \
      return refhost_hr_;                                                                 \
  } while (0)

// Reference counting and interface queries for an object implementing the interfaces I...
template <class First, class... Rest>
class Object : public ObjectBase, public First, public Rest... {
 public:
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return gdx::E_POINTER;
    *out = nullptr;
    if (iid == gdx::IUnknown::iid || iid == First::iid)
      *out = static_cast<First*>(this);
    else
      ((iid == Rest::iid ? void(*out = static_cast<Rest*>(this)) : void()), ...);
    if (!*out) return gdx::E_NOINTERFACE;
    AddRef();
    return gdx::S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
};

// The class behind an interface pointer (nullptr when p is nothing or not of that class). A
// final class reached from one of its own bases is recognised by its type alone.
template <class C, class I>
C* Concrete(I* p) {
  if (!p) return nullptr;
  if constexpr (std::is_final_v<C> && std::is_convertible_v<C*, I*>)
    return typeid(*p) == typeid(C) ? static_cast<C*>(p) : nullptr;
  else
    return dynamic_cast<C*>(p);
}
template <class C, class I>
C* Concrete(const ComPtr<I>& p) {
  return Concrete<C>(p.get());
}

// A list entry added with two extra integers (MenuItemList, DataItemList, ArrayElementList).
template <class I>
struct Added {
  ComPtr<I> item;
  int32_t a = 0;
  int32_t b = 0;
};

// An entry added under a key (enumeration and bit-enumeration entries).
template <class I>
struct Keyed {
  int32_t key = 0;
  ComPtr<I> item;
};

// An action list as set on a variable, with the two integers passed along.
struct ActionList {
  ComPtr<host::IItemRefList> list;
  int32_t a = 0;
  int32_t b = 0;
};

// The current values of the variables, by name; backs Variable::get_Value.
struct ValueStore {
  std::map<std::wstring, Variant, std::less<>> values;
};

// ---------------------------------------------------------------------------------------------
// Shared objects.

class ItemRef final : public Object<host::IItemRef> {
 public:
  std::optional<std::wstring> name;
  std::optional<int32_t> kind;

  const char* ClassName() const override { return "ItemRef"; }
  std::wstring ItemName() const override { return name.value_or(L""); }

  HRESULT Init(gdx::TextIn n, int32_t k) override;
  // An ItemRef that was never initialised answers "" and kind -1.
  HRESULT get_Name(gdx::Text* out) override;
  HRESULT get_Kind(int32_t* out) override;
};

class ItemRefList final : public Object<host::IItemRefList> {
 public:
  std::vector<ComPtr<host::IItemRef>> items;

  const char* ClassName() const override { return "ItemRefList"; }
  HRESULT Add(host::IItemRef* ref) override;  // nothing refused (E_POINTER)
  HRESULT get_Count(int32_t* out) override;
  HRESULT get_Item(int32_t zeroBasedIndex, host::IItemRef** out) override;
};

// Flag sets: a variable's class, a method's class, a bit-enumeration entry's class. Indices
// 0..63 are accepted; unset flags read false.
class Flags final : public Object<host::IVariableClass, host::IMethodClass> {
 public:
  std::map<int32_t, bool> flags;
  std::vector<int32_t> TrueFlags() const;  // ascending

  const char* ClassName() const override { return "Flags"; }
  HRESULT put_Flag(int32_t index, gdx::Bool value) override;
  HRESULT get_Flag(int32_t index, gdx::Bool* out) override;
};

// ---------------------------------------------------------------------------------------------
// Item objects: each has its own reference and a BaseItem view (a DDItem that shares the item's
// reference count).

class ItemBase;

class BaseView final : public host::IDDItem {
 public:
  explicit BaseView(ItemBase* owner) : owner_(owner) {}
  virtual ~BaseView() = default;
  ItemBase* owner() const { return owner_; }

  HRESULT QueryInterface(const Guid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT get_Reference(host::IItemRef** out) override;
  HRESULT AsVariable(host::IVariable** out) override;
  HRESULT AsMethod(host::IMethod** out) override;
  HRESULT AsItemArray(host::IItemArray** out) override;
  HRESULT AsCollection(host::ICollection** out) override;

 private:
  ItemBase* owner_;
};

class ItemBase {
 public:
  ItemBase(const ItemBase&) = delete;
  ItemBase& operator=(const ItemBase&) = delete;
  virtual ~ItemBase() = default;

  // The item's own reference (set at registration); nothing before.
  ComPtr<host::IItemRef> reference;
  // The two integers of SetReference (commands and refresh relations).
  int32_t referenceA = 0;
  int32_t referenceB = 0;

  // Name and kind from the reference ("" and -1 without one).
  std::wstring name() const;
  std::wstring_view nameView() const;  // valid while the reference keeps its name
  int32_t kind() const;
  host::IDDItem* view() { return &view_; }
  virtual ObjectBase* object() = 0;
  // The view shares the item's reference count.
  virtual uint32_t AddRefItem() = 0;
  virtual uint32_t ReleaseItem() = 0;
  // Each answers the item when it is of that kind, else nothing.
  virtual host::IVariable* variable() { return nullptr; }
  virtual host::IMethod* method() { return nullptr; }
  virtual host::IItemArray* itemArray() { return nullptr; }
  virtual host::ICollection* collection() { return nullptr; }

 protected:
  ItemBase() : view_(this) {}
  BaseView view_;
};

// The item behind a DDItem view (nullptr when the view is not one of ours).
ItemBase* ItemOf(host::IDDItem* view);
template <class C>
C* ItemAs(host::IDDItem* view) {
  return Concrete<C>(ItemOf(view));
}

template <class I>
class Item : public Object<I>, public ItemBase {
 public:
  ObjectBase* object() override { return this; }
  uint32_t AddRefItem() override { return this->AddRef(); }
  uint32_t ReleaseItem() override { return this->Release(); }
  std::wstring ItemName() const override { return name(); }

 protected:
  HRESULT SetRef(host::IItemRef* ref) {
    reference = ComPtr<host::IItemRef>(ref);
    this->written.Mark("Reference");
    return gdx::S_OK;
  }
  HRESULT GetBase(host::IDDItem** out) {
    if (!out) return gdx::E_POINTER;
    *out = view();
    (*out)->AddRef();
    return gdx::S_OK;
  }
};


}  // namespace hostrt
