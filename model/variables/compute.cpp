// The variable engine: one routine reads a VarDef and writes the host operations in the fixed
// attribute order of its style.
#include <cmath>
#include <cstddef>

#include "model/variables/variables.h"

namespace dd {

namespace {

using gdx::Variant;
using host::ComPtr;
using host::HR;
using host::IVariable;
using host::IVariableType;
using host::Need;
using host::New;

// Short local names for host constants; the flag count bounds both class flag loops in WriteClass.
constexpr int32_t kClassFlagCount = host::kVariableClassFlagCount;
constexpr int32_t kWrite = host::kHandlingWrite;
constexpr int32_t kRead = host::kHandlingRead;

void WriteClass(const VarDef& def, IVariable* v) {
  ComPtr<host::IVariableClass> cls;
  HR(v->get_Class(cls.put()));
  Need(cls, L"Class");
  // Every flag is cleared first and then the bits of classFlags are set, so no flag from an
  // earlier state survives. Bit i maps to flag i: classFlags 0b101 sets flags 0 and 2.
  for (int32_t i = 0; i < kClassFlagCount; ++i) HR(cls->put_Flag(i, false));
  for (int32_t i = 0; i < kClassFlagCount; ++i)
    if (def.classFlags & (1u << i)) HR(cls->put_Flag(i, true));
}

void WriteHandling(const VarDef& def, host::IKernel* kernel, IVariable* v) {
  // Handling::None writes nothing and keeps the object's current handling. Every other case clears
  // read and write first and then sets what it allows.
  if (def.handling == Handling::None) return;
  HR(v->put_Handling(kWrite, false));
  HR(v->put_Handling(kRead, false));
  switch (def.handling) {
    case Handling::None:
      break;
    case Handling::R:
      HR(v->put_Handling(kRead, true));
      break;
    case Handling::W:
      HR(v->put_Handling(kWrite, true));
      break;
    case Handling::RW:
      HR(v->put_Handling(kRead, true));
      HR(v->put_Handling(kWrite, true));
      break;
    // Always readable. Writable only when the condition exists and holds, so a missing condition
    // means read-only.
    case Handling::RWhen:
      HR(v->put_Handling(kRead, true));
      if (def.handlingCond && Evaluate(*def.handlingCond, kernel))
        HR(v->put_Handling(kWrite, true));
      break;
    // A condition that holds gives read and write. Otherwise exactly one of the two is set: read
    // when handlingIndex exists and holds, write in every other case, including when neither
    // condition is given.
    case Handling::HeaderStatus:
      if (def.handlingCond && Evaluate(*def.handlingCond, kernel)) {
        HR(v->put_Handling(kRead, true));
        HR(v->put_Handling(kWrite, true));
      } else {
        bool test = def.handlingIndex && Evaluate(*def.handlingIndex, kernel);
        HR(v->put_Handling(test ? kRead : kWrite, true));
      }
      break;
  }
}

// The table entry a whole-number code selects, or nothing for a code outside the table.
const std::wstring_view* UnitText(std::span<const std::wstring_view> table, double code) {
  // The form !(code >= 0) also rejects NaN. Codes at or past the end and fractions are rejected
  // too. With a table of 5 entries, 2.0 gives entry 2, while 2.5, 5.0 and -1 give nothing.
  if (!(code >= 0) || code >= static_cast<double>(table.size()) || std::floor(code) != code)
    return nullptr;
  return &table[static_cast<size_t>(code)];
}

void WriteUnit(const VarDef& def, host::IKernel* kernel, IVariable* v) {
  // A fixed unit wins, and the selector is then ignored.
  if (def.unit) {
    HR(v->put_Unit(gdx::Arg(def.unit)));
    return;
  }
  const UnitSelector* sel = def.unitSelector;
  if (!sel) return;
  // With a selector, the unit is blanked first, so every early return below leaves an empty unit
  // rather than an old one.
  HR(v->put_Unit(gdx::Arg(L"")));
  if (sel->gate && !Evaluate(*sel->gate, kernel)) return;
  const UnitChoice* choice = nullptr;
  // Without a selector variable, the first choice is taken, if there is one. Otherwise the
  // selector's current value picks the first choice whose code equals it exactly: a reading of 3
  // picks code 3, and 3.5 matches nothing.
  if (sel->selector.empty()) {
    if (!sel->choices.empty()) choice = &sel->choices.front();
  } else {
    double selected = host::NumericValue(kernel, sel->selector);
    for (const UnitChoice& c : sel->choices)
      if (static_cast<double>(c.code) == selected) {
        choice = &c;
        break;
      }
  }
  if (!choice) return;
  // The chosen unit variable's value indexes the choice's table; a code outside the table leaves
  // the unit empty.
  if (const std::wstring_view* text =
          UnitText(choice->table, host::NumericValue(kernel, choice->unitVar)))
    HR(v->put_Unit(gdx::Arg(*text)));
}

using SetActions = gdx::HRESULT (IVariable::*)(host::IItemRefList*, int32_t, int32_t);

SetActions ActionSetter(ActionList list) {
  switch (list) {
    case ActionList::PreEdit:
      return &IVariable::SetPreEditActions;
    case ActionList::PostEdit:
      return &IVariable::SetPostEditActions;
    case ActionList::PreRead:
      return &IVariable::SetPreReadActions;
    case ActionList::PostRead:
      return &IVariable::SetPostReadActions;
    case ActionList::PreWrite:
      return &IVariable::SetPreWriteActions;
    case ActionList::PostWrite:
      return &IVariable::SetPostWriteActions;
  }
  // Reached only for a value outside the enumerators; it falls back to the post-edit setter.
  return &IVariable::SetPostEditActions;
}

// Consecutive actions of the same list go into one list of method references.
void WriteActions(const VarDef& def, IVariable* v) {
  const auto& actions = def.actions;
  // Only adjacent actions of one kind share a list. kPrivateCodeActions gives three setter calls,
  // one method each, and two PostEdit entries split by another kind would make two separate
  // PostEdit calls.
  for (size_t i = 0; i < actions.size();) {
    ComPtr<host::IItemRefList> list = New<host::IItemRefList>();
    size_t j = i;
    // j stops at the first action of another kind and i then jumps there, so each action is added
    // exactly once.
    for (; j < actions.size() && actions[j].list == actions[i].list; ++j)
      HR(list->Add(host::MakeRef(actions[j].method, host::kMethodKind).get()));
    HR((v->*ActionSetter(actions[i].list))(list.get(), host::kActionListArgA,
                                           host::kActionListArgB));
    i = j;
  }
}

// The table's type codes are the host's.
static_assert(static_cast<int32_t>(TypeCode::Float) == host::kFloatType &&
              static_cast<int32_t>(TypeCode::Signed) == host::kSignedType &&
              static_cast<int32_t>(TypeCode::Unsigned) == host::kUnsignedType &&
              static_cast<int32_t>(TypeCode::Enumerated) == host::kEnumeratedType &&
              static_cast<int32_t>(TypeCode::BitEnumerated) == host::kBitEnumeratedType &&
              static_cast<int32_t>(TypeCode::Index) == host::kIndexType &&
              static_cast<int32_t>(TypeCode::Ascii) == host::kAsciiType &&
              static_cast<int32_t>(TypeCode::PackedAscii) == host::kPackedAsciiType &&
              static_cast<int32_t>(TypeCode::Date) == host::kDateType);

// Floats and signed integers get a new descriptor; other items write into the one they hold.
ComPtr<IVariableType> WriteTypeCode(const VarDef& def, IVariable* v) {
  ComPtr<IVariableType> type;
  // Float and Signed get a new descriptor in place of the held one, so no earlier limit, format or
  // entry carries over. Other types write into the held descriptor, which must exist.
  if (def.type == TypeCode::Float || def.type == TypeCode::Signed) {
    type = New<IVariableType>();
    HR(v->putref_Type(type.get()));
  } else {
    HR(v->get_Type(type.put()));
    Need(type, L"Type");
  }
  HR(type->put_TypeCode(static_cast<int32_t>(def.type)));
  // A size of 0 means not given, and the descriptor keeps its size.
  if (def.size != 0) HR(type->put_Size(def.size));
  return type;
}

Variant LimitValue(const Limit& l) {
  // Integer limits become 16-bit integers and Long limits 32-bit ones. Double, and None if it ever
  // arrives here, stay doubles. A value of 300.0 of kind Integer is written as the integer 300.
  switch (l.kind) {
    case Limit::Integer:
      return Variant::FromInteger(static_cast<int16_t>(l.value));
    case Limit::Long:
      return Variant::FromLong(static_cast<int32_t>(l.value));
    case Limit::Double:
    case Limit::None:
      break;
  }
  return Variant::FromDouble(l.value);
}

void WriteArithmetic(const VarDef& def, IVariableType* t) {
  // Defaults are written first and then overridden: scaling factor 1, numeric option 0, and %G for
  // display and edit unless the entry gives its own formats. Each limit is written at position 0,
  // and only when its kind is not None.
  HR(t->put_ScalingFactor(Variant::FromInteger(1)));
  HR(t->put_DisplayFormat(gdx::Arg(L"%G")));
  HR(t->put_EditFormat(gdx::Arg(L"%G")));
  HR(t->put_NumericOption(0));
  if (def.displayFormat) HR(t->put_DisplayFormat(gdx::Arg(def.displayFormat)));
  if (def.editFormat) HR(t->put_EditFormat(gdx::Arg(def.editFormat)));
  if (def.min.kind != Limit::None) HR(t->put_MinValue(0, LimitValue(def.min)));
  if (def.max.kind != Limit::None) HR(t->put_MaxValue(0, LimitValue(def.max)));
}

void AddEnumValue(IVariableType* t, int32_t code, std::wstring_view description,
                  std::wstring_view help) {
  ComPtr<host::IEnumValue> e = New<host::IEnumValue>();
  HR(e->put_Code(code));
  HR(e->put_Description(gdx::Arg(description)));
  HR(e->put_Help(gdx::Arg(help)));
  HR(t->AddEnumEntry(code, e.get()));
}

// The description of entry `code` of the table variable `table`, read through its base item.
void CopiedDescription(host::IKernel* kernel, std::wstring_view table, int32_t code,
                       gdx::Text* out) {
  ComPtr<IVariable> var = host::LookUpVariable(kernel, table);
  ComPtr<host::IDDItem> base;
  HR(var->get_BaseItem(base.put()));
  ComPtr<IVariable> view;
  HR(Need(base, L"BaseItem")->AsVariable(view.put()));
  ComPtr<IVariableType> type;
  HR(Need(view, L"AsVariable")->get_Type(type.put()));
  ComPtr<host::IEnumValue> entry;
  HR(Need(type, L"Type")->get_EnumEntry(code, entry.put()));
  HR(Need(entry, L"EnumEntry")->get_Description(out));
}

void WriteEnumeration(const VarDef& def, host::IKernel* kernel, IVariableType* t) {
  HR(t->put_EnumValueBound(def.bound));
  bool holds = true;  // the result of the current test; a group shares one evaluation
  for (const EnumEntry& e : def.entries) {
    // An entry marked sameTest reuses the last result instead of testing its own condition, and an
    // entry with no condition holds. Entries A (false), B (sameTest) and C (no condition) add only
    // C. A leading sameTest entry uses the initial true.
    if (!e.sameTest) holds = !e.when || Evaluate(*e.when, kernel);
    if (holds) AddEnumValue(t, e.code, e.description, e.help);
  }
  // Copied entries come after the listed ones. Each takes the description of the same code in the
  // named table variable, gets empty help, and is added without any condition.
  if (const EnumCopy* copy = def.enumCopy) {
    gdx::Text text;
    for (int32_t code : copy->codes) {
      CopiedDescription(kernel, copy->table, code, &text);
      AddEnumValue(t, code, text, L"");
    }
  }
}

// A new bit entry with mask, description, empty help and no class or action.
ComPtr<host::IBitEnumValue> NewBitValue(int32_t mask, std::wstring_view description) {
  ComPtr<host::IBitEnumValue> b = New<host::IBitEnumValue>();
  HR(b->put_Mask(mask));
  HR(b->put_Description(gdx::Arg(description)));
  HR(b->put_Help(gdx::Arg(L"")));
  HR(b->putref_Action(nullptr));
  HR(b->putref_Class(nullptr));
  return b;
}

void WriteBitEnumeration(const VarDef& def, host::IKernel* kernel, IVariableType* t) {
  HR(t->put_BitValueBound(def.bound));
  for (const BitEntry& e : def.bits) {
    ComPtr<host::IBitEnumValue> b = NewBitValue(e.mask, e.description);
    ComPtr<host::IStatusClass> status = New<host::IStatusClass>();
    HR(b->putref_StatusClass(status.get()));
    ComPtr<host::IOutputClassList> outputs = New<host::IOutputClassList>();
    HR(status->putref_OutputClasses(outputs.get()));
    // Bit i of statusFlags sets status flag i. The new status class only ever has flags set, never
    // cleared.
    for (int32_t i = 0; i < 32; ++i)
      if (e.statusFlags & (1u << i)) HR(status->put_Flag(i, true));
    for (const OutputClassDef& o : e.outputs) {
      ComPtr<host::IOutputClass> oc = New<host::IOutputClass>();
      HR(oc->put_OutputKind(o.kind));
      HR(oc->put_Flag(0, o.flag0));
      HR(oc->put_Flag(1, o.flag1));
      HR(outputs->Add(oc.get()));
    }
    HR(t->AddBitEnumEntry(e.mask, b.get()));
  }
  // Each copied bit takes the description of the same mask in the table variable and gets no
  // status class.
  if (const BitCopy* copy = def.bitCopy) {
    gdx::Text text;
    for (int32_t mask : copy->masks) {
      CopiedDescription(kernel, copy->table, mask, &text);
      ComPtr<host::IBitEnumValue> b = NewBitValue(mask, text);
      HR(b->putref_StatusClass(nullptr));
      HR(t->AddBitEnumEntry(mask, b.get()));
    }
  }
}

// Binds the index item to its array and allows exactly the array's element indexes.
void BindIndex(const VarDef& def, host::IKernel* kernel, IVariableType* t) {
  ComPtr<host::IItemArray> array = host::LookUpItemArray(kernel, def.indexedArray);
  HR(t->putref_IndexedArray(array.get()));
  // A new list replaces any earlier valid indexes. It then receives each element's index in list
  // order, not a range: elements 1, 2 and 5 allow exactly those three.
  ComPtr<host::IIndexValueList> valid = New<host::IIndexValueList>();
  HR(t->putref_ValidIndexes(valid.get()));
  ComPtr<host::IArrayElementList> elements;
  HR(array->get_Elements(elements.put()));
  Need(elements, L"Elements");
  int32_t count = 0;
  HR(elements->get_Count(&count));
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<host::IArrayElement> element;
    HR(elements->get_Item(i, element.put()));
    int16_t index = 0;
    HR(Need(element, L"array element")->get_ElementIndex(&index));
    HR(valid->Add(Variant::FromInteger(index)));
  }
}

void WriteType(const VarDef& def, host::IKernel* kernel, IVariable* v) {
  ComPtr<IVariableType> type = WriteTypeCode(def, v);
  switch (def.type) {
    case TypeCode::Float:
    case TypeCode::Signed:
    case TypeCode::Unsigned:
      WriteArithmetic(def, type.get());
      break;
    case TypeCode::Enumerated:
      WriteEnumeration(def, kernel, type.get());
      break;
    case TypeCode::BitEnumerated:
      WriteBitEnumeration(def, kernel, type.get());
      break;
    case TypeCode::Index:
      BindIndex(def, kernel, type.get());
      break;
    // Text and date types need only the type code and the size that WriteTypeCode wrote.
    case TypeCode::Ascii:
    case TypeCode::PackedAscii:
    case TypeCode::Date:
      break;
  }
}

void WriteTexts(const VarDef& def, IVariable* v) {
  // Help is written before label, the reverse of the device style's order.
  if (def.help) HR(v->put_Help(gdx::Arg(def.help)));
  if (def.label) HR(v->put_Label(gdx::Arg(def.label)));
}

}  // namespace

void ApplyValidity(const VarDef& def, host::IKernel* kernel, host::IVariable* obj) {
  // None leaves validity untouched. Every other rule first marks the item valid, and Rule with a
  // condition then replaces that with the condition's result; Rule without one stays valid.
  if (def.validity == ValidityRule::None) return;
  HR(obj->put_Validity(true));
  if (def.validity == ValidityRule::Rule && def.rule)
    HR(obj->put_Validity(Evaluate(*def.rule, kernel)));
}

ComPtr<IVariable> ComputeVariable(const VarDef& def, host::IKernel* kernel, host::IComponentModel*,
                                  IVariable* obj) {
  ApplyValidity(def, kernel, obj);
  // Validity comes first in both styles. After it, Device writes class, label, help, handling,
  // unit, actions and type, while the other style writes help, label, handling, class, unit, type
  // and actions.
  if (def.style == Style::Device) {
    WriteClass(def, obj);
    if (def.label) HR(obj->put_Label(gdx::Arg(def.label)));
    if (def.help) HR(obj->put_Help(gdx::Arg(def.help)));
    WriteHandling(def, kernel, obj);
    WriteUnit(def, kernel, obj);
    WriteActions(def, obj);
    WriteType(def, kernel, obj);
  } else {
    WriteTexts(def, obj);
    WriteHandling(def, kernel, obj);
    WriteClass(def, obj);
    WriteUnit(def, kernel, obj);
    WriteType(def, kernel, obj);
    WriteActions(def, obj);
  }
  return ComPtr<IVariable>(obj);
}

}  // namespace dd
