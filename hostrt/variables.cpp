// Variables and what describes them: type descriptors, enumeration and bit entries, output and
// status classes, index lists, and the character arrays of method locals.
#include "hostrt/objects.h"

#include <algorithm>
#include <utility>

#include "hostrt/detail/refuse.h"

namespace hostrt {

using detail::Refuse;
using detail::TrueOf;
using detail::ValidFlag;
using gdx::E_INVALIDARG;
using gdx::E_POINTER;
using gdx::S_OK;

// ---------------------------------------------------------------------------------------------
// Variables.

HRESULT EnumValue::put_Code(int32_t v) {
  return detail::Keep(this, "put_Code", "Code", code, v);
}
// An unset code reads as 0 and an unset description or help reads as empty text, with S_OK in
// either case.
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
// ValidFlag checks the index before flags is written, so a refused index leaves flags and the
// written marks unchanged.
HRESULT OutputClass::put_Flag(int32_t index, gdx::Bool value) {
  REFHOST_OP("put_Flag", index, value);
  if (!ValidFlag(index)) return Refuse(E_INVALIDARG, "OutputClass.Flag: index out of range");
  flags[index] = value;
  written.Mark("Flag");
  return S_OK;
}

// Null is refused. Duplicates are allowed and kept in call order.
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
// A null argument is accepted and replaces the stored list with null.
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

// Every index is appended, repeats included.
HRESULT IndexValueList::Add(const Variant& index) {
  REFHOST_OP("Add", index);
  items.push_back(index);
  written.Mark("Add");
  return S_OK;
}

namespace {
// Keeps one entry per key: a repeated key replaces the item in place, keeping its position, and
// counts one replacement. Example: adding codes 3, 5, 3 leaves entries 3 and 5, with the second
// item for 3, and raises replaced by 1.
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

// Leaves replacedEntries as it is. Prepare in the session calls this before each computation of a
// variable.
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
// Negative range indexes are refused. Any other range gets its own minimum, stored under that
// index.
HRESULT VariableType::put_MinValue(int32_t range, const Variant& v) {
  REFHOST_OP("put_MinValue", range, v);
  if (range < 0) return Refuse(E_INVALIDARG, "MinValue: negative range index");
  minValue[range] = v;
  written.Mark("MinValue");
  return S_OK;
}
// Follows the same rule as put_MinValue, kept in maxValue.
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
HRESULT VariableType::AddEnumEntry(int32_t code, host::IEnumValue* entry) {
  REFHOST_OP("AddEnumEntry", code, entry);
  if (!entry) return Refuse(E_POINTER, "AddEnumEntry: nothing given");
  // One counter, replacedEntries, counts replacements among both enumeration and bit entries, and
  // written is marked even when an old entry was replaced.
  AddKeyed(enumEntries, code, entry, replacedEntries);
  written.Mark("AddEnumEntry");
  return S_OK;
}
// A code with no entry is not an error: out stays null and the call returns S_OK.
HRESULT VariableType::get_EnumEntry(int32_t code, host::IEnumValue** out) {
  REFHOST_OP("get_EnumEntry", code);
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& e : enumEntries)
    if (e.key == code) return e.item.CopyTo(out);
  return S_OK;
}
HRESULT VariableType::put_BitValueBound(int32_t v) {
  return detail::Keep(this, "put_BitValueBound", "BitValueBound", bitValueBound, v);
}
// Bit entries are keyed by mask, so a second entry with the same mask replaces the first.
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

// A variable starts with its own Flags class and a fresh VariableType. values is the store that
// get_Value reads.
Variable::Variable(std::shared_ptr<ValueStore> store)
    : cls(ComPtr<Flags>::Attach(new Flags)),
      type(ComPtr<host::IVariableType>::Attach(new VariableType)),
      values(std::move(store)) {}

// An index outside 0 to kActionCount-1 gives an empty string instead of reading past the table.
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
// Unlike get_Type, the class is handed out directly with a reference added; the constructor gives
// every variable one.
HRESULT Variable::get_Class(host::IVariableClass** out) {
  REFHOST_OP("get_Class");
  if (!out) return E_POINTER;
  *out = cls.get();
  (*out)->AddRef();
  return S_OK;
}
HRESULT Variable::put_Handling(int32_t index, gdx::Bool v) {
  REFHOST_OP("put_Handling", index, v);
  // Handling has two slots, so only indexes 0 and 1 are accepted.
  if (index < 0 || index > 1) return Refuse(E_INVALIDARG, "Handling: index out of range");
  handling[index] = v;
  written.Mark("Handling");
  return S_OK;
}
HRESULT Variable::put_Unit(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  return detail::Keep(this, "put_Unit", "Unit", unit, v);
}
// The op name serves both as the operation record and as the written mark, and the whole list is
// replaced together with both numbers. action is not range-checked here, so callers pass one of
// the six constants.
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
// A null type is accepted and stored as given.
HRESULT Variable::putref_Type(host::IVariableType* v) {
  REFHOST_OP("putref_Type", v);
  type = ComPtr<host::IVariableType>(v);
  written.Mark("Type");
  return S_OK;
}
// The value lives in the shared store under the variable's name, not on the variable. With no
// store or no entry, the result is an empty Variant and the call still returns S_OK.
HRESULT Variable::get_Value(Variant* out) {
  REFHOST_OP("get_Value");
  if (!out) return E_POINTER;
  *out = Variant();
  if (values) {
    auto it = values->values.find(nameView());
    if (it != values->values.end()) *out = it->second;
  }
  return S_OK;
}
HRESULT Variable::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  return SetRef(v);
}
HRESULT Variable::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

// A fixed-size character array.

HRESULT CharArray::put_Size(int32_t v) {
  // Shrinking cuts the text to the new size. Growing does not pad it, because get_Element reads
  // missing positions as 0.
  REFHOST_OP("put_Size", v);
  if (v < 0) return Refuse(E_INVALIDARG, "CharArray.Size: negative size");
  size = v;
  if (text.size() > static_cast<size_t>(v)) text.resize(static_cast<size_t>(v));
  written.Mark("Size");
  return S_OK;
}
// Stops at the first NUL. Example: after put_Element(10, 65) on an empty array of size 60, the
// text is ten NULs followed by 'A', and this returns empty text.
HRESULT CharArray::get_Text(gdx::Text* out) {
  REFHOST_OP("get_Text");
  if (!out) return E_POINTER;
  *out = text.substr(0, text.find(L'\0'));
  return S_OK;
}
// The text is cut to size when a size is set; without one it is kept whole.
HRESULT CharArray::put_Text(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  REFHOST_OP("put_Text", v);
  text = std::wstring(v);
  if (size && text.size() > static_cast<size_t>(*size)) text.resize(static_cast<size_t>(*size));
  written.Mark("Text");
  return S_OK;
}
// Valid indexes run below size, or below the text length when no size is set, and positions past
// the text but inside size read 0. Example: with size 3 and text "a", index 2 gives 0 and index 3
// is refused. Only the low byte of each wide character is returned.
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
// Without a size, the text may grow by exactly one: text "ab" accepts index 2 but refuses 3. With
// a size, any index below it is accepted, and resize fills the gap with NULs.
HRESULT CharArray::put_Element(int32_t index, uint8_t v) {
  REFHOST_OP("put_Element", index, v);
  int32_t limit = size.value_or(static_cast<int32_t>(text.size()) + 1);
  if (index < 0 || index >= limit)
    return Refuse(DISP_E_BADINDEX, "CharArray.Element: index out of range");
  if (text.size() <= static_cast<size_t>(index)) text.resize(static_cast<size_t>(index) + 1);
  // The byte is stored as a wide character, and get_Element hands back its low byte.
  text[static_cast<size_t>(index)] = static_cast<wchar_t>(v);
  written.Mark("Element");
  return S_OK;
}

}  // namespace hostrt
