/*
 * Implements the host objects: the written record, a per-thread block pool for object memory,
 * trace formatting of operation arguments, and the interface members of every object class. Nearly
 * every member first passes its name and arguments to the installed hook through REFHOST_OP or
 * detail::Op, which can fail the call before any state changes. Only then does it validate, store
 * the value and mark the attribute in `written`. Bad input is refused through Refuse, which sets
 * error info before returning the code. Item objects answer their BaseItem through a BaseView that
 * shares the item's reference count.
 */
#include "hostrt/objects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "hostrt/hostrt.h"

namespace hostrt {

using gdx::E_INVALIDARG;
using gdx::E_POINTER;
using gdx::S_OK;

namespace {
// Creation counter for ObjectBase ids; each thread counts from 1, so ids are unique only within
// one thread.
thread_local uint64_t t_nextId = 1;

// Highest flag index accepted, giving 64 flag slots, 0..63.
constexpr int32_t kMaxFlag = 63;

bool ValidFlag(int32_t index) {
  return index >= 0 && index <= kMaxFlag;
}

// Lists the indices whose flag is true; std::map iterates by key, so the result is ascending.
// Example: {2:true, 5:false, 9:true} gives [2, 9].
std::vector<int32_t> TrueOf(const std::map<int32_t, bool>& flags) {
  std::vector<int32_t> out;
  for (const auto& [index, value] : flags)
    if (value) out.push_back(index);
  return out;
}

// Records `what` as the error description under the source "refhost", then returns `hr` so callers
// can write `return Refuse(...)`.
HRESULT Refuse(HRESULT hr, const char* what) {
  std::wstring d = gdx::FromUtf8(what);
  gdx::SetErrorInfo(hr, L"refhost", d);
  return hr;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

void Written::MarkAgain(const char* attribute, uint64_t bit) {
  // Reached when the name's bit was already set or the record is full. The bit only reflects the
  // first two characters, so another name may have set it. Equal pointers are checked first, then
  // the text, and a name already recorded is not added twice.
  for (int i = 0; i < count_; ++i)
    if (names_[i] == attribute || std::strcmp(names_[i], attribute) == 0) return;
  // With all 16 slots taken, further names are dropped without notice.
  if (count_ == kCapacity) return;
  // Sets the bit so a later Mark of this name can take the fast path; setting it again after a
  // collision changes nothing.
  seen_ |= bit;
  names_[count_++] = attribute;
}

// Compares text, not pointers, so any string with the same characters is found.
bool Written::Has(std::string_view attribute) const {
  for (int i = 0; i < count_; ++i)
    if (names_[i] == attribute) return true;
  return false;
}

// Copies the names in first-write order into owned strings.
std::vector<std::string> Written::names() const {
  return std::vector<std::string>(names_, names_ + count_);
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer builds get every object from the heap, so memory checkers see each block separately.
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
  // The static local is initialised once, so the environment variable is read only on first use.
  // Setting it later in the process has no effect, and new and delete keep agreeing on whether
  // pooling is on.
  static const bool pooling = kPoolBuilt && !std::getenv("GDX_REFHOST_NO_POOL");
  return pooling;
}

// Free blocks by size, 16 bytes a class up to 512 bytes; larger ones go to the heap directly.
class Pool {
 public:
  // Size classes are 16 bytes apart; 32 classes cover objects up to 512 bytes.
  static constexpr size_t kGrain = 16;
  static constexpr size_t kClasses = 32;
  // Maps a size to its class. Example: 40 gives (40+15)/16-1 = 2, the class for 33..48 bytes; 512
  // gives 31, the last class.
  static size_t ClassOf(size_t size) { return (size + kGrain - 1) / kGrain - 1; }

  ~Pool();
  // Pops the most recently freed block of class `c`, or returns nullptr when that class has none.
  void* Take(size_t c) {
    Block* b = free_[c];
    if (b) free_[c] = b->next;
    return b;
  }
  // Builds the list link inside the freed block itself and pushes it on the class's list. An
  // 8-byte link fits in the smallest, 16-byte class.
  void Put(size_t c, void* block) { free_[c] = new (block) Block{free_[c]}; }

 private:
  struct Block {
    Block* next;
  };
  // One singly linked free list per size class.
  Block* free_[kClasses] = {};
};

// constinit means no initialiser runs, so these hold valid values at any point in the thread's
// life, even while other thread_local destructors run.
constinit thread_local Pool* t_pool = nullptr;
constinit thread_local bool t_poolEnded = false;  // objects freed later go to the heap

// Runs at thread exit. Clearing t_pool and setting t_poolEnded first sends blocks freed by later
// destructors on this thread to the heap, since the pool is gone by then.
Pool::~Pool() {
  t_pool = nullptr;
  t_poolEnded = true;
  // Each block came from ::operator new, so it goes back with ::operator delete; std::exchange
  // reads `next` before the block is freed.
  for (Block*& b : free_)
    while (b) ::operator delete(std::exchange(b, b->next));
}

// The pool is created on first use in each thread. Once it has been destroyed it is not rebuilt,
// and nullptr makes new and delete use the heap.
Pool* ThreadPool() {
  if (t_pool) return t_pool;
  if (t_poolEnded) return nullptr;
  thread_local Pool pool;
  t_pool = &pool;
  return t_pool;
}

}  // namespace

// Oversize requests go straight to the heap; the rest come from the thread's pool when it has a
// block of their class.
void* ObjectBase::operator new(size_t size) {
  if (!Pooling() || size > Pool::kGrain * Pool::kClasses) return ::operator new(size);
  if (Pool* pool = ThreadPool())
    if (void* block = pool->Take(Pool::ClassOf(size))) return block;
  // Allocates the whole size class, not the exact size, so the block can later serve any object of
  // its class. Example: a 40-byte object gets a 48-byte block.
  return ::operator new((Pool::ClassOf(size) + 1) * Pool::kGrain);  // the whole size class
}

// delete receives the object's own size, which falls in the same class the block was allocated
// for. Blocks go to the freeing thread's pool, whichever thread allocated them.
void ObjectBase::operator delete(void* block, size_t size) noexcept {
  if (!block) return;
  if (Pooling() && size <= Pool::kGrain * Pool::kClasses)
    if (Pool* pool = ThreadPool()) return pool->Put(Pool::ClassOf(size), block);
  ::operator delete(block);
}

// Takes the thread's next id and reports the creation for object accounting.
ObjectBase::ObjectBase() : id_(t_nextId++) {
  detail::CountCreated();
}

ObjectBase::~ObjectBase() {
  detail::CountDestroyed();
}

// The parenthesised item name is added only when ItemName is non-empty, so objects without a named
// reference print as Class#id.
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

bool Tracing() {
  return accounting().tracing;
}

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
// "%.17g" prints enough digits to tell any two doubles apart; 17 significant digits plus sign,
// point and exponent fit in 32 bytes.
void AppendArg(std::string& s, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  s += buf;
}
void AppendArg(std::string& s, std::wstring_view v) {
  s += '"';
  s += gdx::ToUtf8(v);
  s += '"';
}
// Writes the variant's kind name, then, for all kinds but Empty, a colon and the value. Strings
// are quoted, objects are described, and a null LongRef shows "nothing".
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
// A null pointer prints as "nothing". Our objects print their Describe text, a BaseItem view
// prints its owner's, and any other object prints as "object".
void AppendArg(std::string& s, const gdx::IUnknown* v) {
  if (!v) {
    s += "nothing";
    return;
  }
  auto* p = const_cast<gdx::IUnknown*>(v);
  // The cast goes from the interface base across to the ObjectBase part of the same Object<...>,
  // which works only for objects made here.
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
  // The hook sees the call before name and kind change, so a failing hook leaves the reference as
  // it was.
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

// The hook runs before the null check, so it also sees calls that are then refused with E_POINTER.
HRESULT ItemRefList::Add(host::IItemRef* ref) {
  REFHOST_OP("Add", ref);
  if (!ref) return Refuse(E_POINTER, "ItemRefList.Add: nothing given");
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

// *out is cleared before the range check, so a refused index leaves the caller holding nothing.
// CopyTo hands the caller its own reference.
HRESULT ItemRefList::get_Item(int32_t i, host::IItemRef** out) {
  REFHOST_OP("get_Item", i);
  if (!out) return E_POINTER;
  *out = nullptr;
  // The negative test comes first, so the cast to size_t never meets a negative value.
  if (i < 0 || static_cast<size_t>(i) >= items.size())
    return Refuse(DISP_E_BADINDEX, "ItemRefList.Item: index out of range");
  return items[static_cast<size_t>(i)].CopyTo(out);
}

std::vector<int32_t> Flags::TrueFlags() const {
  return TrueOf(flags);
}

// Accepts indices 0..63 only; the hook still sees out-of-range calls before they are refused.
HRESULT Flags::put_Flag(int32_t index, gdx::Bool value) {
  REFHOST_OP("put_Flag", index, value);
  if (!ValidFlag(index)) return Refuse(E_INVALIDARG, "Flag: index out of range");
  flags[index] = value;
  written.Mark("Flag");
  return S_OK;
}

// An index never written reads false; out-of-range indices are refused even for reads.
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
  // The view answers only IUnknown and IDDItem. The item's own interfaces are reached through the
  // As* members instead.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != gdx::IUnknown::iid && iid != host::IDDItem::iid) return gdx::E_NOINTERFACE;
  *out = static_cast<host::IDDItem*>(this);
  AddRef();
  return S_OK;
}

// The view keeps no count of its own: AddRef and Release act on the owning item, so the item
// outlives every view pointer handed out.
uint32_t BaseView::AddRef() {
  return owner_->AddRefItem();
}
uint32_t BaseView::Release() {
  return owner_->ReleaseItem();
}

HRESULT BaseView::get_Reference(host::IItemRef** out) {
  // The operation is reported on the owner's object under a "BaseItem." name, so traces and hooks
  // identify which item's view was used.
  if (HRESULT hr = detail::Op(owner_->object(), "BaseItem.get_Reference"); gdx::Failed(hr))
    return hr;
  return detail::CopyOut(owner_->reference, out);
}

namespace {
// Answers `item` with an added reference, or S_OK with nullptr when the item is not of the asked
// kind. The hook runs before the pointer check.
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

// Only a reference of the ItemRef class yields a name; any other reference, or none, gives an
// empty view. The view points into that ItemRef's stored name.
std::wstring_view ItemBase::nameView() const {
  ItemRef* ref = Concrete<ItemRef>(reference);
  return ref && ref->name ? std::wstring_view(*ref->name) : std::wstring_view();
}

// Same rule as nameView: -1 when there is no ItemRef reference or it was never initialised.
int32_t ItemBase::kind() const {
  ItemRef* ref = Concrete<ItemRef>(reference);
  return ref ? ref->kind.value_or(-1) : -1;
}

// Both casts check exact types (BaseView and ItemRef are final), so a view from another
// implementation yields nullptr.
ItemBase* ItemOf(host::IDDItem* view) {
  BaseView* v = Concrete<BaseView>(view);
  return v ? v->owner() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Variables.

HRESULT EnumValue::put_Code(int32_t v) {
  // As with every detail::Keep setter, a failing hook leaves the field and the written record
  // unchanged.
  return detail::Keep(this, "put_Code", "Code", code, v);
}
// An unset code reads 0.
HRESULT EnumValue::get_Code(int32_t* out) {
  REFHOST_OP("get_Code");
  if (!out) return E_POINTER;
  *out = code.value_or(0);
  return S_OK;
}
HRESULT EnumValue::put_Description(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Description", "Description", description, v);
}
HRESULT EnumValue::get_Description(gdx::Text* out) {
  REFHOST_OP("get_Description");
  if (!out) return E_POINTER;
  *out = description.value_or(L"");
  return S_OK;
}
HRESULT EnumValue::put_Help(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Help", "Help", help, v);
}
HRESULT EnumValue::get_Help(gdx::Text* out) {
  REFHOST_OP("get_Help");
  if (!out) return E_POINTER;
  *out = help.value_or(L"");
  return S_OK;
}

std::vector<int32_t> OutputClass::TrueFlags() const {
  return TrueOf(flags);
}
HRESULT OutputClass::put_OutputKind(int16_t v) {
  return detail::Keep(this, "put_OutputKind", "OutputKind", outputKind, v);
}
// Same 0..63 range as Flags, refused after the hook has seen the call.
HRESULT OutputClass::put_Flag(int32_t index, gdx::Bool value) {
  REFHOST_OP("put_Flag", index, value);
  if (!ValidFlag(index)) return Refuse(E_INVALIDARG, "OutputClass.Flag: index out of range");
  flags[index] = value;
  written.Mark("Flag");
  return S_OK;
}

HRESULT OutputClassList::Add(host::IOutputClass* item) {
  REFHOST_OP("Add", item);
  if (!item) return Refuse(E_POINTER, "OutputClassList.Add: nothing given");
  items.emplace_back(item);
  written.Mark("Add");
  return S_OK;
}

std::vector<int32_t> StatusClass::TrueFlags() const {
  return TrueOf(flags);
}
HRESULT StatusClass::put_Flag(int32_t index, gdx::Bool value) {
  REFHOST_OP("put_Flag", index, value);
  if (!ValidFlag(index)) return Refuse(E_INVALIDARG, "StatusClass.Flag: index out of range");
  flags[index] = value;
  written.Mark("Flag");
  return S_OK;
}
HRESULT StatusClass::get_OutputClasses(host::IOutputClassList** out) {
  REFHOST_OP("get_OutputClasses");
  return detail::CopyOut(outputClasses, out);
}
HRESULT StatusClass::putref_OutputClasses(host::IOutputClassList* v) {
  REFHOST_OP("putref_OutputClasses", v);
  outputClasses = ComPtr<host::IOutputClassList>(v);
  written.Mark("OutputClasses");
  return S_OK;
}

HRESULT BitEnumValue::put_Mask(int32_t v) {
  return detail::Keep(this, "put_Mask", "Mask", mask, v);
}
HRESULT BitEnumValue::put_Description(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Description", "Description", description, v);
}
HRESULT BitEnumValue::put_Help(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Help", "Help", help, v);
}
HRESULT BitEnumValue::putref_Class(host::IVariableClass* v) {
  REFHOST_OP("putref_Class", v);
  cls = ComPtr<host::IVariableClass>(v);
  written.Mark("Class");
  return S_OK;
}
HRESULT BitEnumValue::putref_Action(host::IItemRef* v) {
  REFHOST_OP("putref_Action", v);
  action = ComPtr<host::IItemRef>(v);
  written.Mark("Action");
  return S_OK;
}
HRESULT BitEnumValue::get_StatusClass(host::IStatusClass** out) {
  REFHOST_OP("get_StatusClass");
  return detail::CopyOut(statusClass, out);
}
HRESULT BitEnumValue::putref_StatusClass(host::IStatusClass* v) {
  REFHOST_OP("putref_StatusClass", v);
  statusClass = ComPtr<host::IStatusClass>(v);
  written.Mark("StatusClass");
  return S_OK;
}

// Variants are kept in call order, duplicates included.
HRESULT IndexValueList::Add(const Variant& index) {
  REFHOST_OP("Add", index);
  items.push_back(index);
  written.Mark("Add");
  return S_OK;
}

namespace {
// A key already present has its item replaced in place, keeping its position, and `replaced` is
// counted up. Example: adding code 3 twice leaves one entry with the second item and raises
// replacedEntries by 1.
template <class I>
void AddKeyed(std::vector<Keyed<I>>& entries, int32_t key, I* item, int& replaced) {
  for (auto& e : entries) {
    if (e.key == key) {
      e.item = ComPtr<I>(item);
      ++replaced;
      return;
    }
  }
  entries.push_back({key, ComPtr<I>(item)});
}
}  // namespace

// Empties both entry lists; the written record and replacedEntries are left as they were.
void VariableType::ClearEntries() {
  enumEntries.clear();
  bitEntries.clear();
}

HRESULT VariableType::put_TypeCode(int32_t v) {
  return detail::Keep(this, "put_TypeCode", "TypeCode", typeCode, v);
}
HRESULT VariableType::put_Size(int16_t v) {
  return detail::Keep(this, "put_Size", "Size", size, v);
}
HRESULT VariableType::put_ScalingFactor(const Variant& v) {
  return detail::Keep(this, "put_ScalingFactor", "ScalingFactor", scalingFactor, v);
}
HRESULT VariableType::put_DisplayFormat(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_DisplayFormat", "DisplayFormat", displayFormat, v);
}
HRESULT VariableType::put_EditFormat(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_EditFormat", "EditFormat", editFormat, v);
}
HRESULT VariableType::put_NumericOption(int16_t v) {
  return detail::Keep(this, "put_NumericOption", "NumericOption", numericOption, v);
}
// Each range index keeps its own minimum, and a later write to the same index replaces it.
// Negative indices are refused.
HRESULT VariableType::put_MinValue(int32_t range, const Variant& v) {
  REFHOST_OP("put_MinValue", range, v);
  if (range < 0) return Refuse(E_INVALIDARG, "MinValue: negative range index");
  minValue[range] = v;
  written.Mark("MinValue");
  return S_OK;
}
HRESULT VariableType::put_MaxValue(int32_t range, const Variant& v) {
  REFHOST_OP("put_MaxValue", range, v);
  if (range < 0) return Refuse(E_INVALIDARG, "MaxValue: negative range index");
  maxValue[range] = v;
  written.Mark("MaxValue");
  return S_OK;
}
HRESULT VariableType::put_EnumValueBound(int32_t v) {
  return detail::Keep(this, "put_EnumValueBound", "EnumValueBound", enumValueBound, v);
}
// A null entry is refused; an existing code has its entry replaced rather than added twice.
HRESULT VariableType::AddEnumEntry(int32_t code, host::IEnumValue* entry) {
  REFHOST_OP("AddEnumEntry", code, entry);
  if (!entry) return Refuse(E_POINTER, "AddEnumEntry: nothing given");
  AddKeyed(enumEntries, code, entry, replacedEntries);
  written.Mark("AddEnumEntry");
  return S_OK;
}
// An unknown code answers S_OK with *out null, not an error.
HRESULT VariableType::get_EnumEntry(int32_t code, host::IEnumValue** out) {
  REFHOST_OP("get_EnumEntry", code);
  if (!out) return E_POINTER;
  *out = nullptr;
  // Returns the first entry with this code; AddKeyed keeps codes unique.
  for (const auto& e : enumEntries)
    if (e.key == code) return e.item.CopyTo(out);
  return S_OK;
}
HRESULT VariableType::put_BitValueBound(int32_t v) {
  return detail::Keep(this, "put_BitValueBound", "BitValueBound", bitValueBound, v);
}
HRESULT VariableType::AddBitEnumEntry(int32_t m, host::IBitEnumValue* entry) {
  REFHOST_OP("AddBitEnumEntry", m, entry);
  if (!entry) return Refuse(E_POINTER, "AddBitEnumEntry: nothing given");
  AddKeyed(bitEntries, m, entry, replacedEntries);
  written.Mark("AddBitEnumEntry");
  return S_OK;
}
HRESULT VariableType::get_IndexedArray(host::IItemArray** out) {
  REFHOST_OP("get_IndexedArray");
  return detail::CopyOut(indexedArray, out);
}
HRESULT VariableType::putref_IndexedArray(host::IItemArray* v) {
  REFHOST_OP("putref_IndexedArray", v);
  indexedArray = ComPtr<host::IItemArray>(v);
  written.Mark("IndexedArray");
  return S_OK;
}
HRESULT VariableType::get_ValidIndexes(host::IIndexValueList** out) {
  REFHOST_OP("get_ValidIndexes");
  return detail::CopyOut(validIndexes, out);
}
HRESULT VariableType::putref_ValidIndexes(host::IIndexValueList* v) {
  REFHOST_OP("putref_ValidIndexes", v);
  validIndexes = ComPtr<host::IIndexValueList>(v);
  written.Mark("ValidIndexes");
  return S_OK;
}

// Attach takes over the single reference each new object starts with (refs_ begins at 1), so the
// variable is the sole owner of its new class and type.
Variable::Variable(std::shared_ptr<ValueStore> store)
    : cls(ComPtr<Flags>::Attach(new Flags)),
      type(ComPtr<host::IVariableType>::Attach(new VariableType)),
      values(std::move(store)) {}

// Names by action index; an index outside 0..kActionCount-1 gives "".
const char* Variable::ActionName(int action) {
  static const char* const kNames[kActionCount] = {"PreEdit",  "PostEdit", "PreRead",
                                                   "PostRead", "PreWrite", "PostWrite"};
  return action >= 0 && action < kActionCount ? kNames[action] : "";
}

HRESULT Variable::get_Validity(gdx::Bool* out) {
  REFHOST_OP("get_Validity");
  if (!out) return E_POINTER;
  *out = validity;
  return S_OK;
}
HRESULT Variable::put_Validity(gdx::Bool v) {
  return detail::Keep(this, "put_Validity", "Validity", validity, v);
}
HRESULT Variable::put_Label(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Label", "Label", label, v);
}
HRESULT Variable::put_Help(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Help", "Help", help, v);
}
// cls is set in the constructor; the caller gets it with an added reference.
HRESULT Variable::get_Class(host::IVariableClass** out) {
  REFHOST_OP("get_Class");
  if (!out) return E_POINTER;
  *out = cls.get();
  (*out)->AddRef();
  return S_OK;
}
// Only handling indices 0 and 1 are accepted.
HRESULT Variable::put_Handling(int32_t index, gdx::Bool v) {
  REFHOST_OP("put_Handling", index, v);
  if (index < 0 || index > 1) return Refuse(E_INVALIDARG, "Handling: index out of range");
  handling[index] = v;
  written.Mark("Handling");
  return S_OK;
}
HRESULT Variable::put_Unit(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Unit", "Unit", unit, v);
}
// `op` serves both as the operation name and as the written attribute. Example: SetPostEditActions
// stores into actions[kPostEdit] and marks "SetPostEditActions". A later call for the same action
// replaces the list and its integers.
HRESULT Variable::SetActions(int action, const char* op, host::IItemRefList* list, int32_t a,
                             int32_t b) {
  REFHOST_OP(op, list, a, b);
  actions[action] = ActionList{ComPtr<host::IItemRefList>(list), a, b};
  written.Mark(op);
  return S_OK;
}
HRESULT Variable::SetPreEditActions(host::IItemRefList* l, int32_t a, int32_t b) {
  return SetActions(kPreEdit, "SetPreEditActions", l, a, b);
}
HRESULT Variable::SetPostEditActions(host::IItemRefList* l, int32_t a, int32_t b) {
  return SetActions(kPostEdit, "SetPostEditActions", l, a, b);
}
HRESULT Variable::SetPreReadActions(host::IItemRefList* l, int32_t a, int32_t b) {
  return SetActions(kPreRead, "SetPreReadActions", l, a, b);
}
HRESULT Variable::SetPostReadActions(host::IItemRefList* l, int32_t a, int32_t b) {
  return SetActions(kPostRead, "SetPostReadActions", l, a, b);
}
HRESULT Variable::SetPreWriteActions(host::IItemRefList* l, int32_t a, int32_t b) {
  return SetActions(kPreWrite, "SetPreWriteActions", l, a, b);
}
HRESULT Variable::SetPostWriteActions(host::IItemRefList* l, int32_t a, int32_t b) {
  return SetActions(kPostWrite, "SetPostWriteActions", l, a, b);
}
HRESULT Variable::get_Type(host::IVariableType** out) {
  REFHOST_OP("get_Type");
  return detail::CopyOut(type, out);
}
HRESULT Variable::putref_Type(host::IVariableType* v) {
  REFHOST_OP("putref_Type", v);
  type = ComPtr<host::IVariableType>(v);
  written.Mark("Type");
  return S_OK;
}
// Answers Empty when there is no store or no value under this variable's name. A variable without
// a named reference looks up the empty name.
HRESULT Variable::get_Value(Variant* out) {
  REFHOST_OP("get_Value");
  if (!out) return E_POINTER;
  *out = Variant();
  if (values) {
    // The map's std::less<> comparator accepts the wstring_view directly, so no wstring is built
    // for the lookup.
    auto it = values->values.find(nameView());
    if (it != values->values.end()) *out = it->second;
  }
  return S_OK;
}
// SetRef stores the reference and marks "Reference".
HRESULT Variable::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  return SetRef(v);
}
HRESULT Variable::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

// ---------------------------------------------------------------------------------------------
// Menus.

HRESULT MenuItem::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  reference = ComPtr<host::IItemRef>(v);
  written.Mark("Reference");
  return S_OK;
}
// Qualifier indices share the flag range 0..63.
HRESULT MenuItem::put_Qualifier(int32_t index, gdx::Bool v) {
  REFHOST_OP("put_Qualifier", index, v);
  if (!ValidFlag(index)) return Refuse(E_INVALIDARG, "Qualifier: index out of range");
  qualifiers[index] = v;
  written.Mark("Qualifier");
  return S_OK;
}

HRESULT MenuItemList::Add(host::IMenuItem* item, int32_t a, int32_t b) {
  REFHOST_OP("Add", item, a, b);
  if (!item) return Refuse(E_POINTER, "MenuItemList.Add: nothing given");
  items.push_back({ComPtr<host::IMenuItem>(item), a, b});
  written.Mark("Add");
  return S_OK;
}

HRESULT Menu::put_Label(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Label", "Label", label, v);
}
HRESULT Menu::get_Items(host::IMenuItemList** out) {
  REFHOST_OP("get_Items");
  return detail::CopyOut(items, out);
}
HRESULT Menu::putref_Items(host::IMenuItemList* v) {
  REFHOST_OP("putref_Items", v);
  items = ComPtr<host::IMenuItemList>(v);
  written.Mark("Items");
  return S_OK;
}
HRESULT Menu::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  return SetRef(v);
}
HRESULT Menu::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

// ---------------------------------------------------------------------------------------------
// Commands.

HRESULT DataItem::put_Kind(int32_t v) {
  return detail::Keep(this, "put_Kind", "Kind", kind, v);
}
HRESULT DataItem::put_ConstantValue(int16_t v) {
  return detail::Keep(this, "put_ConstantValue", "ConstantValue", constantValue, v);
}
HRESULT DataItem::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  reference = ComPtr<host::IItemRef>(v);
  written.Mark("Reference");
  return S_OK;
}
HRESULT DataItem::put_Mask(int32_t v) {
  return detail::Keep(this, "put_Mask", "Mask", mask, v);
}
HRESULT DataItem::put_IsIndex(gdx::Bool v) {
  return detail::Keep(this, "put_IsIndex", "IsIndex", isIndex, v);
}
HRESULT DataItem::put_IsInfo(gdx::Bool v) {
  return detail::Keep(this, "put_IsInfo", "IsInfo", isInfo, v);
}

// `before` and `after` are also stored with the entry.
HRESULT DataItemList::Add(host::IDataItem* item, int32_t before, int32_t after) {
  REFHOST_OP("Add", item, before, after);
  if (!item) return Refuse(E_POINTER, "DataItemList.Add: nothing given");
  Added<host::IDataItem> entry{ComPtr<host::IDataItem>(item), before, after};
  // `before` equal to 1 puts the entry first; any other value appends it. Example: Add(x,0,0) then
  // Add(y,1,0) gives [y, x].
  if (before == 1)
    items.insert(items.begin(), std::move(entry));
  else
    items.push_back(std::move(entry));
  written.Mark("Add");
  return S_OK;
}

HRESULT Transaction::put_Number(int16_t v) {
  return detail::Keep(this, "put_Number", "Number", number, v);
}
HRESULT Transaction::get_Request(host::IDataItemList** out) {
  REFHOST_OP("get_Request");
  return detail::CopyOut(request, out);
}
HRESULT Transaction::putref_Request(host::IDataItemList* v) {
  REFHOST_OP("putref_Request", v);
  request = ComPtr<host::IDataItemList>(v);
  written.Mark("Request");
  return S_OK;
}
HRESULT Transaction::get_Reply(host::IDataItemList** out) {
  REFHOST_OP("get_Reply");
  return detail::CopyOut(reply, out);
}
HRESULT Transaction::putref_Reply(host::IDataItemList* v) {
  REFHOST_OP("putref_Reply", v);
  reply = ComPtr<host::IDataItemList>(v);
  written.Mark("Reply");
  return S_OK;
}

HRESULT TransactionList::Add(host::ITransaction* item) {
  REFHOST_OP("Add", item);
  if (!item) return Refuse(E_POINTER, "TransactionList.Add: nothing given");
  items.emplace_back(item);
  written.Mark("Add");
  return S_OK;
}

HRESULT ResponseCode::put_Code(int16_t v) {
  return detail::Keep(this, "put_Code", "Code", code, v);
}
HRESULT ResponseCode::put_Type(int32_t v) {
  return detail::Keep(this, "put_Type", "Type", type, v);
}
HRESULT ResponseCode::put_Description(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Description", "Description", description, v);
}
HRESULT ResponseCode::put_Help(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Help", "Help", help, v);
}

HRESULT ResponseCodeList::Add(host::IResponseCode* item) {
  REFHOST_OP("Add", item);
  if (!item) return Refuse(E_POINTER, "ResponseCodeList.Add: nothing given");
  items.emplace_back(item);
  written.Mark("Add");
  return S_OK;
}

// The transaction list is made up front and owned through Attach, so get_Transactions always has a
// list to hand out.
Command::Command() : transactions(ComPtr<TransactionList>::Attach(new TransactionList)) {}

HRESULT Command::put_Number(int16_t v) {
  return detail::Keep(this, "put_Number", "Number", number, v);
}
HRESULT Command::put_Operation(int32_t v) {
  return detail::Keep(this, "put_Operation", "Operation", operation, v);
}
// Hands out the constructor's list with an added reference rather than through CopyOut.
HRESULT Command::get_Transactions(host::ITransactionList** out) {
  REFHOST_OP("get_Transactions");
  if (!out) return E_POINTER;
  *out = transactions.get();
  (*out)->AddRef();
  return S_OK;
}
HRESULT Command::get_ResponseCodes(host::IResponseCodeList** out) {
  REFHOST_OP("get_ResponseCodes");
  return detail::CopyOut(responseCodes, out);
}
HRESULT Command::putref_ResponseCodes(host::IResponseCodeList* v) {
  REFHOST_OP("putref_ResponseCodes", v);
  responseCodes = ComPtr<host::IResponseCodeList>(v);
  written.Mark("ResponseCodes");
  return S_OK;
}
// The two integers are stored before the reference; a failing hook leaves all three unchanged.
HRESULT Command::SetReference(host::IItemRef* ref, int32_t a, int32_t b) {
  REFHOST_OP("SetReference", ref, a, b);
  referenceA = a;
  referenceB = b;
  return SetRef(ref);
}
HRESULT Command::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

// ---------------------------------------------------------------------------------------------
// Refresh relations.

HRESULT RelationItemList::Add(host::IItemRef* ref) {
  REFHOST_OP("Add", ref);
  if (!ref) return Refuse(E_POINTER, "RelationItemList.Add: nothing given");
  items.emplace_back(ref);
  written.Mark("Add");
  return S_OK;
}

HRESULT RefreshRelation::get_UpdateItems(host::IRelationItemList** out) {
  REFHOST_OP("get_UpdateItems");
  return detail::CopyOut(updateItems, out);
}
HRESULT RefreshRelation::putref_UpdateItems(host::IRelationItemList* v) {
  REFHOST_OP("putref_UpdateItems", v);
  updateItems = ComPtr<host::IRelationItemList>(v);
  written.Mark("UpdateItems");
  return S_OK;
}
HRESULT RefreshRelation::get_WatchItems(host::IRelationItemList** out) {
  REFHOST_OP("get_WatchItems");
  return detail::CopyOut(watchItems, out);
}
HRESULT RefreshRelation::putref_WatchItems(host::IRelationItemList* v) {
  REFHOST_OP("putref_WatchItems", v);
  watchItems = ComPtr<host::IRelationItemList>(v);
  written.Mark("WatchItems");
  return S_OK;
}
// Same as Command::SetReference: integers first, then SetRef marks "Reference".
HRESULT RefreshRelation::SetReference(host::IItemRef* ref, int32_t a, int32_t b) {
  REFHOST_OP("SetReference", ref, a, b);
  referenceA = a;
  referenceB = b;
  return SetRef(ref);
}
HRESULT RefreshRelation::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

// ---------------------------------------------------------------------------------------------
// Item arrays and collections.

HRESULT ArrayElement::put_ElementIndex(int16_t v) {
  return detail::Keep(this, "put_ElementIndex", "ElementIndex", elementIndex, v);
}
HRESULT ArrayElement::get_ElementIndex(int16_t* out) {
  REFHOST_OP("get_ElementIndex");
  if (!out) return E_POINTER;
  *out = elementIndex.value_or(0);
  return S_OK;
}
HRESULT ArrayElement::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  reference = ComPtr<host::IItemRef>(v);
  written.Mark("Reference");
  return S_OK;
}
HRESULT ArrayElement::put_ElementDescription(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_ElementDescription", "ElementDescription", description, v);
}
HRESULT ArrayElement::put_Help(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Help", "Help", help, v);
}

HRESULT ArrayElementList::Add(host::IArrayElement* item, int32_t a, int32_t b) {
  REFHOST_OP("Add", item, a, b);
  if (!item) return Refuse(E_POINTER, "ArrayElementList.Add: nothing given");
  items.push_back({ComPtr<host::IArrayElement>(item), a, b});
  written.Mark("Add");
  return S_OK;
}
HRESULT ArrayElementList::get_Count(int32_t* out) {
  REFHOST_OP("get_Count");
  if (!out) return E_POINTER;
  *out = static_cast<int32_t>(items.size());
  return S_OK;
}
// Same contract as ItemRefList::get_Item: *out cleared first, DISP_E_BADINDEX outside 0..Count-1.
HRESULT ArrayElementList::get_Item(int32_t i, host::IArrayElement** out) {
  REFHOST_OP("get_Item", i);
  if (!out) return E_POINTER;
  *out = nullptr;
  if (i < 0 || static_cast<size_t>(i) >= items.size())
    return Refuse(DISP_E_BADINDEX, "ArrayElementList.Item: index out of range");
  return items[static_cast<size_t>(i)].item.CopyTo(out);
}

HRESULT ItemArray::put_Help(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Help", "Help", help, v);
}
HRESULT ItemArray::get_Elements(host::IArrayElementList** out) {
  REFHOST_OP("get_Elements");
  return detail::CopyOut(elements, out);
}
HRESULT ItemArray::putref_Elements(host::IArrayElementList* v) {
  REFHOST_OP("putref_Elements", v);
  elements = ComPtr<host::IArrayElementList>(v);
  written.Mark("Elements");
  return S_OK;
}
HRESULT ItemArray::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  return SetRef(v);
}
HRESULT ItemArray::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

HRESULT CollectionMember::put_MemberName(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_MemberName", "MemberName", memberName, v);
}
HRESULT CollectionMember::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  reference = ComPtr<host::IItemRef>(v);
  written.Mark("Reference");
  return S_OK;
}
HRESULT CollectionMember::put_MemberDescription(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_MemberDescription", "MemberDescription", description, v);
}
HRESULT CollectionMember::put_Help(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Help", "Help", help, v);
}

HRESULT CollectionMemberList::Add(host::ICollectionMember* item) {
  REFHOST_OP("Add", item);
  if (!item) return Refuse(E_POINTER, "CollectionMemberList.Add: nothing given");
  items.emplace_back(item);
  written.Mark("Add");
  return S_OK;
}

HRESULT Collection::put_Label(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Label", "Label", label, v);
}
HRESULT Collection::get_Members(host::ICollectionMemberList** out) {
  REFHOST_OP("get_Members");
  return detail::CopyOut(members, out);
}
HRESULT Collection::putref_Members(host::ICollectionMemberList* v) {
  REFHOST_OP("putref_Members", v);
  members = ComPtr<host::ICollectionMemberList>(v);
  written.Mark("Members");
  return S_OK;
}
HRESULT Collection::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  return SetRef(v);
}
HRESULT Collection::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

// ---------------------------------------------------------------------------------------------
// Methods.

Method::Method() : cls(ComPtr<Flags>::Attach(new Flags)) {}

HRESULT Method::put_Label(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Label", "Label", label, v);
}
HRESULT Method::put_Help(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Help", "Help", help, v);
}
HRESULT Method::get_Class(host::IMethodClass** out) {
  REFHOST_OP("get_Class");
  if (!out) return E_POINTER;
  *out = cls.get();
  (*out)->AddRef();
  return S_OK;
}
HRESULT Method::get_Validity(gdx::Bool* out) {
  REFHOST_OP("get_Validity");
  if (!out) return E_POINTER;
  *out = validity;
  return S_OK;
}
HRESULT Method::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  return SetRef(v);
}
HRESULT Method::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

// Negative sizes are refused. Text longer than the new size is cut. Example: text "abcdef" with
// Size 4 becomes "abcd".
HRESULT CharArray::put_Size(int32_t v) {
  REFHOST_OP("put_Size", v);
  if (v < 0) return Refuse(E_INVALIDARG, "CharArray.Size: negative size");
  size = v;
  if (text.size() > static_cast<size_t>(v)) text.resize(static_cast<size_t>(v));
  written.Mark("Size");
  return S_OK;
}
// The text is answered up to its first NUL. Example: stored "ab\0x" reads as "ab".
HRESULT CharArray::get_Text(gdx::Text* out) {
  REFHOST_OP("get_Text");
  if (!out) return E_POINTER;
  *out = text.substr(0, text.find(L'\0'));
  return S_OK;
}
// With a size set, longer text is cut to that size; without one, it is kept whole.
HRESULT CharArray::put_Text(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  REFHOST_OP("put_Text", v);
  text = std::wstring(v);
  if (size && text.size() > static_cast<size_t>(*size)) text.resize(static_cast<size_t>(*size));
  written.Mark("Text");
  return S_OK;
}
// Indices run up to the size when one is set, else up to the text length. Positions inside the
// size but past the text read 0, and a stored character yields its low byte.
HRESULT CharArray::get_Element(int32_t index, uint8_t* out) {
  REFHOST_OP("get_Element", index);
  if (!out) return E_POINTER;
  int32_t limit = size.value_or(static_cast<int32_t>(text.size()));
  if (index < 0 || index >= limit)
    return Refuse(DISP_E_BADINDEX, "CharArray.Element: index out of range");
  *out = static_cast<size_t>(index) < text.size()
             ? static_cast<uint8_t>(text[static_cast<size_t>(index)] & 0xFF)
             : 0;
  return S_OK;
}
// Without a size, the limit is one past the text, so a write can append one element. Example: text
// "ab" accepts index 2 but refuses 3.
HRESULT CharArray::put_Element(int32_t index, uint8_t v) {
  REFHOST_OP("put_Element", index, v);
  int32_t limit = size.value_or(static_cast<int32_t>(text.size()) + 1);
  if (index < 0 || index >= limit)
    return Refuse(DISP_E_BADINDEX, "CharArray.Element: index out of range");
  // Growing the text fills skipped positions with L'\0'. Example: size 8 and text "ab", writing
  // index 5 gives "ab\0\0\0x", which get_Text still reads as "ab".
  if (text.size() <= static_cast<size_t>(index)) text.resize(static_cast<size_t>(index) + 1);
  text[static_cast<size_t>(index)] = static_cast<wchar_t>(v);
  written.Mark("Element");
  return S_OK;
}

}  // namespace hostrt
