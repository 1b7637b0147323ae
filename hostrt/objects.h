// The host's object classes: one concrete class per host interface.
//
// Every object keeps what the server writes in public fields (std::optional where "never
// written" differs from any value) and, in `written`, the names of the attributes written since
// the host last started a computation of the item. Tests and ddhost read the fields directly:
// hostrt::Concrete<hostrt::Variable>(iface) gives the class behind an interface pointer.
//
// Every interface member (IUnknown's aside) is a host operation: an installed OperationHook
// (hook.h) sees it before it is made and may fail it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostrt/object.h"

namespace hostrt {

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

