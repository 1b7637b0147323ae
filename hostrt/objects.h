// The reference host's object classes: one concrete class per host interface.
//
// Every object keeps what the server writes in public fields (std::optional where "never
// written" differs from any value) and, in `written`, the names of the attributes written since
// the host last started a computation of the item. Tests and ddhost read the fields directly:
// hostrt::Concrete<hostrt::Variable>(iface) gives the class behind an interface pointer.
//
// Every interface member (IUnknown's aside) is a host operation: it is counted, traced when
// tracing is on, and fails when fault injection says so (see refhost.h, Accounting).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "host/host.h"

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

// Common part of every host object: accounting, identity and the written record.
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
void CountCreated();
void CountDestroyed();
// Counts one host operation; answers the injected failure when it is due (see Accounting).
HRESULT Operation(const ObjectBase* self, const char* op, const std::string* args);
bool Tracing();
void AppendArg(std::string& s, bool v);
void AppendArg(std::string& s, uint8_t v);
void AppendArg(std::string& s, int16_t v);
void AppendArg(std::string& s, int32_t v);
void AppendArg(std::string& s, float v);
void AppendArg(std::string& s, double v);
void AppendArg(std::string& s, std::wstring_view v);
void AppendArg(std::string& s, const Variant& v);
void AppendArg(std::string& s, const gdx::IUnknown* v);

template <class... A>
HRESULT Op(const ObjectBase* self, const char* op, const A&... args) {
  if (!Tracing()) return Operation(self, op, nullptr);
  std::string s;
  ((s.empty() ? void() : void(s += ", "), AppendArg(s, args)), ...);
  return Operation(self, op, &s);
}

// A property assignment: counts the operation, keeps the value in `field` and marks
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

// Starts a host operation inside an interface member: counts it and returns early on failure.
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

// ---------------------------------------------------------------------------------------------
// Variables.

class EnumValue final : public Object<host::IEnumValue> {
 public:
  std::optional<int32_t> code;
  std::optional<std::wstring> description;
  std::optional<std::wstring> help;

  const char* ClassName() const override { return "EnumValue"; }
  HRESULT put_Code(int32_t v) override;
  HRESULT get_Code(int32_t* out) override;  // 0 when never set
  HRESULT put_Description(gdx::TextIn v) override;
  HRESULT get_Description(gdx::Text* out) override;  // "" when never set
  HRESULT put_Help(gdx::TextIn v) override;
  HRESULT get_Help(gdx::Text* out) override;
};

class OutputClass final : public Object<host::IOutputClass> {
 public:
  std::optional<int16_t> outputKind;
  std::map<int32_t, bool> flags;
  std::vector<int32_t> TrueFlags() const;

  const char* ClassName() const override { return "OutputClass"; }
  HRESULT put_OutputKind(int16_t v) override;
  HRESULT put_Flag(int32_t index, gdx::Bool value) override;
};

class OutputClassList final : public Object<host::IOutputClassList> {
 public:
  std::vector<ComPtr<host::IOutputClass>> items;

  const char* ClassName() const override { return "OutputClassList"; }
  HRESULT Add(host::IOutputClass* item) override;
};

class StatusClass final : public Object<host::IStatusClass> {
 public:
  std::map<int32_t, bool> flags;
  ComPtr<host::IOutputClassList> outputClasses;  // nothing until set
  std::vector<int32_t> TrueFlags() const;

  const char* ClassName() const override { return "StatusClass"; }
  HRESULT put_Flag(int32_t index, gdx::Bool value) override;
  HRESULT get_OutputClasses(host::IOutputClassList** out) override;
  HRESULT putref_OutputClasses(host::IOutputClassList* v) override;
};

class BitEnumValue final : public Object<host::IBitEnumValue> {
 public:
  std::optional<int32_t> mask;
  std::optional<std::wstring> description;
  std::optional<std::wstring> help;
  // Set to nothing counts as written: see `written` ("Class", "Action", "StatusClass").
  ComPtr<host::IVariableClass> cls;
  ComPtr<host::IItemRef> action;
  ComPtr<host::IStatusClass> statusClass;

  const char* ClassName() const override { return "BitEnumValue"; }
  HRESULT put_Mask(int32_t v) override;
  HRESULT put_Description(gdx::TextIn v) override;
  HRESULT put_Help(gdx::TextIn v) override;
  HRESULT putref_Class(host::IVariableClass* v) override;
  HRESULT putref_Action(host::IItemRef* v) override;
  HRESULT get_StatusClass(host::IStatusClass** out) override;
  HRESULT putref_StatusClass(host::IStatusClass* v) override;
};

class IndexValueList final : public Object<host::IIndexValueList> {
 public:
  std::vector<Variant> items;

  const char* ClassName() const override { return "IndexValueList"; }
  HRESULT Add(const Variant& index) override;
};

// Enumeration and bit entries are keyed by the code (mask) given to the Add call: a second
// Add with a key already present replaces that entry in place (counted in `replacedEntries`).
class VariableType final : public Object<host::IVariableType> {
 public:
  std::optional<int32_t> typeCode;
  std::optional<int16_t> size;
  std::optional<Variant> scalingFactor;
  std::optional<std::wstring> displayFormat;
  std::optional<std::wstring> editFormat;
  std::optional<int16_t> numericOption;
  std::map<int32_t, Variant> minValue;  // by range index
  std::map<int32_t, Variant> maxValue;
  std::optional<int32_t> enumValueBound;
  std::vector<Keyed<host::IEnumValue>> enumEntries;  // Add order
  std::optional<int32_t> bitValueBound;
  std::vector<Keyed<host::IBitEnumValue>> bitEntries;
  ComPtr<host::IItemArray> indexedArray;
  ComPtr<host::IIndexValueList> validIndexes;
  int replacedEntries = 0;

  // The host starts the entries afresh before it has the variable computed.
  void ClearEntries();

  const char* ClassName() const override { return "VariableType"; }
  HRESULT put_TypeCode(int32_t v) override;
  HRESULT put_Size(int16_t v) override;
  HRESULT put_ScalingFactor(const Variant& v) override;
  HRESULT put_DisplayFormat(gdx::TextIn v) override;
  HRESULT put_EditFormat(gdx::TextIn v) override;
  HRESULT put_NumericOption(int16_t v) override;
  HRESULT put_MinValue(int32_t range, const Variant& v) override;
  HRESULT put_MaxValue(int32_t range, const Variant& v) override;
  HRESULT put_EnumValueBound(int32_t v) override;
  HRESULT AddEnumEntry(int32_t code, host::IEnumValue* entry) override;
  HRESULT get_EnumEntry(int32_t code, host::IEnumValue** out) override;
  HRESULT put_BitValueBound(int32_t v) override;
  HRESULT AddBitEnumEntry(int32_t mask, host::IBitEnumValue* entry) override;
  HRESULT get_IndexedArray(host::IItemArray** out) override;
  HRESULT putref_IndexedArray(host::IItemArray* v) override;
  HRESULT get_ValidIndexes(host::IIndexValueList** out) override;
  HRESULT putref_ValidIndexes(host::IIndexValueList* v) override;
};

// A Variable starts with its own class-flag object and an empty type descriptor; Validity
// starts true. Value comes from the value store of the session that registered the variable, by
// the variable's reference name; an unregistered variable has no value.
class Variable final : public Item<host::IVariable> {
 public:
  static constexpr int32_t kKind = host::kVariableKind;
  enum Action { kPreEdit, kPostEdit, kPreRead, kPostRead, kPreWrite, kPostWrite, kActionCount };

  explicit Variable(std::shared_ptr<ValueStore> values = nullptr);

  bool validity = true;
  std::optional<std::wstring> label;
  std::optional<std::wstring> help;
  ComPtr<Flags> cls;                 // never replaced
  std::map<int32_t, bool> handling;  // 0 write, 1 read
  std::optional<std::wstring> unit;
  std::optional<ActionList> actions[kActionCount];
  ComPtr<host::IVariableType> type;  // the descriptor the variable holds now
  std::shared_ptr<ValueStore> values;

  static const char* ActionName(int action);  // "PreEdit", "PostEdit", ...
  VariableType* typeObject() const { return Concrete<VariableType>(type); }

  const char* ClassName() const override { return "Variable"; }
  host::IVariable* variable() override { return this; }

  HRESULT get_Validity(gdx::Bool* out) override;
  HRESULT put_Validity(gdx::Bool v) override;
  HRESULT put_Label(gdx::TextIn v) override;
  HRESULT put_Help(gdx::TextIn v) override;
  HRESULT get_Class(host::IVariableClass** out) override;
  HRESULT put_Handling(int32_t index, gdx::Bool v) override;
  HRESULT put_Unit(gdx::TextIn v) override;
  HRESULT SetPreEditActions(host::IItemRefList* list, int32_t a, int32_t b) override;
  HRESULT SetPostEditActions(host::IItemRefList* list, int32_t a, int32_t b) override;
  HRESULT SetPreReadActions(host::IItemRefList* list, int32_t a, int32_t b) override;
  HRESULT SetPostReadActions(host::IItemRefList* list, int32_t a, int32_t b) override;
  HRESULT SetPreWriteActions(host::IItemRefList* list, int32_t a, int32_t b) override;
  HRESULT SetPostWriteActions(host::IItemRefList* list, int32_t a, int32_t b) override;
  HRESULT get_Type(host::IVariableType** out) override;
  HRESULT putref_Type(host::IVariableType* v) override;
  HRESULT get_Value(Variant* out) override;  // Empty when the store has no value
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT get_BaseItem(host::IDDItem** out) override;

 private:
  HRESULT SetActions(int action, const char* op, host::IItemRefList* list, int32_t a, int32_t b);
};

// ---------------------------------------------------------------------------------------------
// Menus.

class MenuItem final : public Object<host::IMenuItem> {
 public:
  ComPtr<host::IItemRef> reference;    // written "Reference" even when set to nothing
  std::map<int32_t, bool> qualifiers;  // 0 read-only, 1 display-value

  const char* ClassName() const override { return "MenuItem"; }
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT put_Qualifier(int32_t index, gdx::Bool v) override;
};

class MenuItemList final : public Object<host::IMenuItemList> {
 public:
  std::vector<Added<host::IMenuItem>> items;

  const char* ClassName() const override { return "MenuItemList"; }
  HRESULT Add(host::IMenuItem* item, int32_t a, int32_t b) override;  // appends
};

class Menu final : public Item<host::IMenu> {
 public:
  static constexpr int32_t kKind = host::kMenuKind;
  std::optional<std::wstring> label;
  ComPtr<host::IMenuItemList> items;  // nothing until set

  const char* ClassName() const override { return "Menu"; }
  HRESULT put_Label(gdx::TextIn v) override;
  HRESULT get_Items(host::IMenuItemList** out) override;
  HRESULT putref_Items(host::IMenuItemList* v) override;
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT get_BaseItem(host::IDDItem** out) override;
};

// ---------------------------------------------------------------------------------------------
// Commands.

class DataItem final : public Object<host::IDataItem> {
 public:
  std::optional<int32_t> kind;
  std::optional<int16_t> constantValue;
  ComPtr<host::IItemRef> reference;  // see written "Reference"
  std::optional<int32_t> mask;
  std::optional<bool> isIndex;
  std::optional<bool> isInfo;

  const char* ClassName() const override { return "DataItem"; }
  HRESULT put_Kind(int32_t v) override;
  HRESULT put_ConstantValue(int16_t v) override;
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT put_Mask(int32_t v) override;
  HRESULT put_IsIndex(gdx::Bool v) override;
  HRESULT put_IsInfo(gdx::Bool v) override;
};

// Add with before = 1 inserts in front of the items already there; otherwise appends.
// `items` is in list (wire) order; a and b of each entry are the before / after arguments.
class DataItemList final : public Object<host::IDataItemList> {
 public:
  std::vector<Added<host::IDataItem>> items;

  const char* ClassName() const override { return "DataItemList"; }
  HRESULT Add(host::IDataItem* item, int32_t before, int32_t after) override;
};

class Transaction final : public Object<host::ITransaction> {
 public:
  std::optional<int16_t> number;
  ComPtr<host::IDataItemList> request;  // nothing until set
  ComPtr<host::IDataItemList> reply;

  const char* ClassName() const override { return "Transaction"; }
  HRESULT put_Number(int16_t v) override;
  HRESULT get_Request(host::IDataItemList** out) override;
  HRESULT putref_Request(host::IDataItemList* v) override;
  HRESULT get_Reply(host::IDataItemList** out) override;
  HRESULT putref_Reply(host::IDataItemList* v) override;
};

class TransactionList final : public Object<host::ITransactionList> {
 public:
  std::vector<ComPtr<host::ITransaction>> items;

  const char* ClassName() const override { return "TransactionList"; }
  HRESULT Add(host::ITransaction* item) override;
};

class ResponseCode final : public Object<host::IResponseCode> {
 public:
  std::optional<int16_t> code;
  std::optional<int32_t> type;
  std::optional<std::wstring> description;
  std::optional<std::wstring> help;

  const char* ClassName() const override { return "ResponseCode"; }
  HRESULT put_Code(int16_t v) override;
  HRESULT put_Type(int32_t v) override;
  HRESULT put_Description(gdx::TextIn v) override;
  HRESULT put_Help(gdx::TextIn v) override;
};

class ResponseCodeList final : public Object<host::IResponseCodeList> {
 public:
  std::vector<ComPtr<host::IResponseCode>> items;

  const char* ClassName() const override { return "ResponseCodeList"; }
  HRESULT Add(host::IResponseCode* item) override;
};

// A Command starts with an empty transaction list, which the server appends to (the host
// empties it before it has the command computed); its response codes start as nothing.
class Command final : public Item<host::ICommand> {
 public:
  static constexpr int32_t kKind = host::kCommandKind;
  Command();

  std::optional<int16_t> number;
  std::optional<int32_t> operation;
  ComPtr<TransactionList> transactions;  // never replaced
  ComPtr<host::IResponseCodeList> responseCodes;

  const char* ClassName() const override { return "Command"; }
  HRESULT put_Number(int16_t v) override;
  HRESULT put_Operation(int32_t v) override;
  HRESULT get_Transactions(host::ITransactionList** out) override;
  HRESULT get_ResponseCodes(host::IResponseCodeList** out) override;
  HRESULT putref_ResponseCodes(host::IResponseCodeList* v) override;
  HRESULT SetReference(host::IItemRef* ref, int32_t a, int32_t b) override;
  HRESULT get_BaseItem(host::IDDItem** out) override;
};

// ---------------------------------------------------------------------------------------------
// Refresh relations.

class RelationItemList final : public Object<host::IRelationItemList> {
 public:
  std::vector<ComPtr<host::IItemRef>> items;

  const char* ClassName() const override { return "RelationItemList"; }
  HRESULT Add(host::IItemRef* ref) override;
};

class RefreshRelation final : public Item<host::IRefreshRelation> {
 public:
  static constexpr int32_t kKind = host::kRelationKind;
  ComPtr<host::IRelationItemList> updateItems;  // nothing until set
  ComPtr<host::IRelationItemList> watchItems;

  const char* ClassName() const override { return "RefreshRelation"; }
  HRESULT get_UpdateItems(host::IRelationItemList** out) override;
  HRESULT putref_UpdateItems(host::IRelationItemList* v) override;
  HRESULT get_WatchItems(host::IRelationItemList** out) override;
  HRESULT putref_WatchItems(host::IRelationItemList* v) override;
  HRESULT SetReference(host::IItemRef* ref, int32_t a, int32_t b) override;
  HRESULT get_BaseItem(host::IDDItem** out) override;
};

// ---------------------------------------------------------------------------------------------
// Item arrays and collections.

class ArrayElement final : public Object<host::IArrayElement> {
 public:
  std::optional<int16_t> elementIndex;
  ComPtr<host::IItemRef> reference;  // see written "Reference"
  std::optional<std::wstring> description;
  std::optional<std::wstring> help;

  const char* ClassName() const override { return "ArrayElement"; }
  HRESULT put_ElementIndex(int16_t v) override;
  HRESULT get_ElementIndex(int16_t* out) override;  // 0 when never set
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT put_ElementDescription(gdx::TextIn v) override;
  HRESULT put_Help(gdx::TextIn v) override;
};

class ArrayElementList final : public Object<host::IArrayElementList> {
 public:
  std::vector<Added<host::IArrayElement>> items;

  const char* ClassName() const override { return "ArrayElementList"; }
  HRESULT Add(host::IArrayElement* item, int32_t a, int32_t b) override;  // appends
  HRESULT get_Count(int32_t* out) override;
  HRESULT get_Item(int32_t zeroBasedIndex, host::IArrayElement** out) override;
};

class ItemArray final : public Item<host::IItemArray> {
 public:
  static constexpr int32_t kKind = host::kItemArrayKind;
  std::optional<std::wstring> help;
  ComPtr<host::IArrayElementList> elements;  // nothing until set

  const char* ClassName() const override { return "ItemArray"; }
  host::IItemArray* itemArray() override { return this; }
  HRESULT put_Help(gdx::TextIn v) override;
  HRESULT get_Elements(host::IArrayElementList** out) override;
  HRESULT putref_Elements(host::IArrayElementList* v) override;
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT get_BaseItem(host::IDDItem** out) override;
};

class CollectionMember final : public Object<host::ICollectionMember> {
 public:
  std::optional<std::wstring> memberName;
  ComPtr<host::IItemRef> reference;  // see written "Reference"
  std::optional<std::wstring> description;
  std::optional<std::wstring> help;

  const char* ClassName() const override { return "CollectionMember"; }
  HRESULT put_MemberName(gdx::TextIn v) override;
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT put_MemberDescription(gdx::TextIn v) override;
  HRESULT put_Help(gdx::TextIn v) override;
};

class CollectionMemberList final : public Object<host::ICollectionMemberList> {
 public:
  std::vector<ComPtr<host::ICollectionMember>> items;

  const char* ClassName() const override { return "CollectionMemberList"; }
  HRESULT Add(host::ICollectionMember* item) override;
};

class Collection final : public Item<host::ICollection> {
 public:
  static constexpr int32_t kKind = host::kCollectionKind;
  std::optional<std::wstring> label;
  ComPtr<host::ICollectionMemberList> members;  // nothing until set

  const char* ClassName() const override { return "Collection"; }
  host::ICollection* collection() override { return this; }
  HRESULT put_Label(gdx::TextIn v) override;
  HRESULT get_Members(host::ICollectionMemberList** out) override;
  HRESULT putref_Members(host::ICollectionMemberList* v) override;
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT get_BaseItem(host::IDDItem** out) override;
};

// ---------------------------------------------------------------------------------------------
// Methods.

// A Method starts with its own class-flag object; Validity starts true (the host may change
// `validity` directly).
class Method final : public Item<host::IMethod> {
 public:
  static constexpr int32_t kKind = host::kMethodKind;
  Method();

  std::optional<std::wstring> label;
  std::optional<std::wstring> help;
  ComPtr<Flags> cls;  // never replaced
  bool validity = true;

  const char* ClassName() const override { return "Method"; }
  host::IMethod* method() override { return this; }
  HRESULT put_Label(gdx::TextIn v) override;
  HRESULT put_Help(gdx::TextIn v) override;
  HRESULT get_Class(host::IMethodClass** out) override;
  HRESULT get_Validity(gdx::Bool* out) override;
  HRESULT putref_Reference(host::IItemRef* v) override;
  HRESULT get_BaseItem(host::IDDItem** out) override;
};

// A fixed-size character array. Before Size is set it holds any length; afterwards Text keeps
// at most Size characters (a longer text is cut). Element(i) needs 0 <= i < Size and answers
// the low byte of character i (0 past the end of the text).
class CharArray final : public Object<host::ICharArray> {
 public:
  std::optional<int32_t> size;
  std::wstring text;

  const char* ClassName() const override { return "CharArray"; }
  HRESULT put_Size(int32_t v) override;
  HRESULT get_Text(gdx::Text* out) override;
  HRESULT put_Text(gdx::TextIn v) override;
  HRESULT get_Element(int32_t index, uint8_t* out) override;
  HRESULT put_Element(int32_t index, uint8_t v) override;
};

}  // namespace hostrt
