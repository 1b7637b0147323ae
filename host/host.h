// The host runtime's objects, as the device server sees them.
//
// Every object is reference counted (gdx::IUnknown). Properties follow the automation
// conventions: get_X reads, put_X assigns a value ("let"), putref_X assigns an object ("set").
// Every operation answers an HRESULT; a failing operation records its source and description
// with gdx::SetErrorInfo. Objects that the server creates carry the identifier of their class
// (`clsid`) and are made with gdx::Create.
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/constants.h"

namespace host {

using gdx::Bool;
using gdx::Guid;
using gdx::HRESULT;
using gdx::IUnknown;
using gdx::MakeGuid;
using gdx::Text;
using gdx::TextIn;
using gdx::Variant;

// These forward declarations let interfaces defined earlier in the file, such as IDDItem and
// IComponentModel, name these types in their signatures.
struct IVariable;
struct IVariableType;
struct IItemArray;
struct ICollection;
struct IMethod;
struct IDDItem;
struct IMethodServices;

// ---------------------------------------------------------------------------------------------
// Shared objects.

struct IItemRef : IUnknown {
  // Names an item by its text together with an ItemKind from constants.h, for example kMethodKind
  // = 4. Init sets both values in one call, and MakeRef in call.h builds such a reference for a
  // name and a kind.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300001");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310001");
  virtual HRESULT GDX_CALL Init(TextIn name, int32_t kind) = 0;
  virtual HRESULT GDX_CALL get_Name(Text* out) = 0;
  virtual HRESULT GDX_CALL get_Kind(int32_t* out) = 0;
};

// CommandList, RelationList, action lists and the abort-method queue.
struct IItemRefList : IUnknown {
  // get_Count and get_Item index from zero. With a count of 3, the valid indexes are 0, 1 and 2.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300002");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310002");
  virtual HRESULT GDX_CALL Add(IItemRef* ref) = 0;
  virtual HRESULT GDX_CALL get_Count(int32_t* out) = 0;
  virtual HRESULT GDX_CALL get_Item(int32_t zeroBasedIndex, IItemRef** out) = 0;
};

// The generic view of any registered item.
struct IDDItem : IUnknown {
  // Has no clsid, so the server does not create it. It reaches one through Find, the kernel
  // lookups or get_BaseItem, and uses get_Reference to recover the name and kind.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300003");
  virtual HRESULT GDX_CALL get_Reference(IItemRef** out) = 0;
  // Each view answers nothing (a null object) when the item is not of that kind.
  virtual HRESULT GDX_CALL AsVariable(IVariable** out) = 0;
  virtual HRESULT GDX_CALL AsMethod(IMethod** out) = 0;
  virtual HRESULT GDX_CALL AsItemArray(IItemArray** out) = 0;
  virtual HRESULT GDX_CALL AsCollection(ICollection** out) = 0;
};

// Reached through IComponentModel::get_Items. Items are added as IDDItem and found again through
// an IItemRef.
struct IItemRegistry : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300004");
  virtual HRESULT GDX_CALL Add(IDDItem* item) = 0;
  virtual HRESULT GDX_CALL Find(IItemRef* ref, IDDItem** out) = 0;  // nothing when not registered
};

// Reached through IComponentModel::get_Diagnostics. Diagnose in call.h appends one line at a time
// through AddMessage.
struct IDiagnosticLog : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300005");
  virtual HRESULT GDX_CALL AddMessage(TextIn text) = 0;
};

// Carries no clsid. The host passes it into every Init and Compute call, and it gives access to
// the registry, the log and, per method run, the method services.
struct IComponentModel : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300006");
  virtual HRESULT GDX_CALL get_Items(IItemRegistry** out) = 0;
  virtual HRESULT GDX_CALL get_Diagnostics(IDiagnosticLog** out) = 0;
  virtual HRESULT GDX_CALL GetMethodServices(const Variant& obj, TextIn name,
                                             IMethodServices** out) = 0;
};

// Each Get answers through an out pointer that may stay null even when the HRESULT succeeds.
// Need() in call.h turns such a null answer into a raised error that names the object.
struct IKernel : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300007");
  // The live item objects, with current attributes; nothing when the host has no such item.
  virtual HRESULT GDX_CALL GetVariable(IItemRef* ref, IVariable** out) = 0;
  virtual HRESULT GDX_CALL GetItemArray(IItemRef* ref, IItemArray** out) = 0;
  virtual HRESULT GDX_CALL GetCollection(IItemRef* ref, ICollection** out) = 0;
  virtual HRESULT GDX_CALL GetMethod(IItemRef* ref, IMethod** out) = 0;
  // The element of an array with that index, or nothing.
  virtual HRESULT GDX_CALL GetArrayElement(IItemArray* array, const Variant& index,
                                           IDDItem** out) = 0;
  // The member of a collection with that name, or nothing.
  virtual HRESULT GDX_CALL GetCollectionMember(ICollection* collection, TextIn member,
                                               IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Variables.

// 13 flags (0..12) of a variable, 11 flags (0..10) of a method, or a status class's flags.
struct IVariableClass : IUnknown {
  // get_Flag tests one flag by the same index that put_Flag sets. An index such as kClassDynamic =
  // 9 from constants.h selects one of the 13 flags of a variable.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300010");
  virtual HRESULT GDX_CALL put_Flag(int32_t index, Bool value) = 0;
  virtual HRESULT GDX_CALL get_Flag(int32_t index, Bool* out) = 0;
};

// One entry of an enumerated type (kEnumeratedType). The type receives it through
// IVariableType::AddEnumEntry with a code, and IVariableType::get_EnumEntry returns it for that
// code. Its getters let a caller read the code, description and help back.
struct IEnumValue : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300011");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310011");
  virtual HRESULT GDX_CALL put_Code(int32_t v) = 0;
  virtual HRESULT GDX_CALL get_Code(int32_t* out) = 0;
  virtual HRESULT GDX_CALL put_Description(TextIn v) = 0;
  virtual HRESULT GDX_CALL get_Description(Text* out) = 0;
  virtual HRESULT GDX_CALL put_Help(TextIn v) = 0;
  virtual HRESULT GDX_CALL get_Help(Text* out) = 0;
};

// The output kind is a 16-bit value. An output class reaches a status class by being added to the
// IOutputClassList that the status class holds.
struct IOutputClass : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300012");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310012");
  virtual HRESULT GDX_CALL put_OutputKind(int16_t v) = 0;
  virtual HRESULT GDX_CALL put_Flag(int32_t index, Bool value) = 0;
};

struct IOutputClassList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300013");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310013");
  virtual HRESULT GDX_CALL Add(IOutputClass* item) = 0;
};

// With the getter and putref pair, a caller can either add to the list the class already holds or
// replace that list with a new one made with New<IOutputClassList>.
struct IStatusClass : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300014");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310014");
  virtual HRESULT GDX_CALL put_Flag(int32_t index, Bool value) = 0;
  virtual HRESULT GDX_CALL get_OutputClasses(IOutputClassList** out) = 0;
  virtual HRESULT GDX_CALL putref_OutputClasses(IOutputClassList* v) = 0;
};

// One entry of a bit-enumerated type (kBitEnumeratedType), added through
// IVariableType::AddBitEnumEntry with its mask. Its class, action and status class are all
// optional.
struct IBitEnumValue : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300015");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310015");
  // The bits that this entry describes. For example, 4 selects bit 2 of the value.
  virtual HRESULT GDX_CALL put_Mask(int32_t v) = 0;
  virtual HRESULT GDX_CALL put_Description(TextIn v) = 0;
  virtual HRESULT GDX_CALL put_Help(TextIn v) = 0;
  virtual HRESULT GDX_CALL putref_Class(IVariableClass* v) = 0;  // nothing allowed
  virtual HRESULT GDX_CALL putref_Action(IItemRef* v) = 0;       // nothing allowed
  virtual HRESULT GDX_CALL get_StatusClass(IStatusClass** out) = 0;
  virtual HRESULT GDX_CALL putref_StatusClass(IStatusClass* v) = 0;  // nothing allowed
};

// Holds the Variant indexes an index-type variable may take. IVariableType attaches it through
// putref_ValidIndexes.
struct IIndexValueList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300016");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310016");
  virtual HRESULT GDX_CALL Add(const Variant& index) = 0;
};

// The type code decides which of the setters apply and what Size counts, following the TypeCode
// table in constants.h. kAsciiType with Size 32 means 32 characters, while kUnsignedType with Size
// 2 means two bytes.
struct IVariableType : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300017");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310017");
  virtual HRESULT GDX_CALL put_TypeCode(int32_t v) = 0;
  virtual HRESULT GDX_CALL put_Size(int16_t v) = 0;
  virtual HRESULT GDX_CALL put_ScalingFactor(const Variant& v) = 0;
  virtual HRESULT GDX_CALL put_DisplayFormat(TextIn v) = 0;
  virtual HRESULT GDX_CALL put_EditFormat(TextIn v) = 0;
  virtual HRESULT GDX_CALL put_NumericOption(int16_t v) = 0;
  // `range` numbers the bound, so one type can carry more than one minimum and more than one
  // maximum.
  virtual HRESULT GDX_CALL put_MinValue(int32_t range, const Variant& v) = 0;
  virtual HRESULT GDX_CALL put_MaxValue(int32_t range, const Variant& v) = 0;
  // EnumValueBound belongs to enumerated types and BitValueBound, below, to bit-enumerated types.
  virtual HRESULT GDX_CALL put_EnumValueBound(int32_t v) = 0;
  virtual HRESULT GDX_CALL AddEnumEntry(int32_t code, IEnumValue* entry) = 0;
  virtual HRESULT GDX_CALL get_EnumEntry(int32_t code,
                                         IEnumValue** out) = 0;  // nothing when absent
  virtual HRESULT GDX_CALL put_BitValueBound(int32_t v) = 0;
  virtual HRESULT GDX_CALL AddBitEnumEntry(int32_t mask, IBitEnumValue* entry) = 0;
  // Only kIndexType uses the indexed array and the valid indexes. The getter and putref pairs let
  // a caller read the object already attached or replace it.
  virtual HRESULT GDX_CALL get_IndexedArray(IItemArray** out) = 0;
  virtual HRESULT GDX_CALL putref_IndexedArray(IItemArray* v) = 0;
  virtual HRESULT GDX_CALL get_ValidIndexes(IIndexValueList** out) = 0;
  virtual HRESULT GDX_CALL putref_ValidIndexes(IIndexValueList* v) = 0;
};

// A variable's attributes: validity, texts, class flags, handling, unit, the six action lists and
// its type. get_BaseItem leads back to the generic IDDItem view.
struct IVariable : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300018");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310018");
  virtual HRESULT GDX_CALL get_Validity(Bool* out) = 0;
  virtual HRESULT GDX_CALL put_Validity(Bool v) = 0;
  virtual HRESULT GDX_CALL put_Label(TextIn v) = 0;
  virtual HRESULT GDX_CALL put_Help(TextIn v) = 0;
  virtual HRESULT GDX_CALL get_Class(IVariableClass** out) = 0;
  // The index is kHandlingWrite (0) or kHandlingRead (1). For a value that may only be read from
  // the device, set index 1 on and index 0 off.
  virtual HRESULT GDX_CALL put_Handling(int32_t index, Bool v) = 0;
  virtual HRESULT GDX_CALL put_Unit(TextIn v) = 0;
  // Each of the six action slots takes a whole IItemRefList together with the two fixed integers
  // kActionListArgA and kActionListArgB from constants.h.
  virtual HRESULT GDX_CALL SetPreEditActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL SetPostEditActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL SetPreReadActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL SetPostReadActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL SetPreWriteActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL SetPostWriteActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL get_Type(IVariableType** out) = 0;
  virtual HRESULT GDX_CALL putref_Type(IVariableType* v) = 0;
  // The current value as a Variant. ToNumber in call.h reads Empty as 0 and a Boolean as -1 or 0.
  virtual HRESULT GDX_CALL get_Value(Variant* out) = 0;
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;
  virtual HRESULT GDX_CALL get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Menus.

struct IMenuItem : IUnknown {
  // The reference may be null. The qualifier index is kQualifierReadOnly (0) or
  // kQualifierDisplayValue (1).
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300020");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310020");
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;  // nothing allowed
  virtual HRESULT GDX_CALL put_Qualifier(int32_t index, Bool v) = 0;
};

// Add takes the two fixed integers kMenuEntryArgA and kMenuEntryArgB with each entry.
struct IMenuItemList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300021");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310021");
  virtual HRESULT GDX_CALL Add(IMenuItem* item, int32_t a, int32_t b) = 0;
};

// The menu's entries sit in an IMenuItemList. The menu can read the list it already holds or
// replace it through putref_Items.
struct IMenu : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300022");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310022");
  virtual HRESULT GDX_CALL put_Label(TextIn v) = 0;
  virtual HRESULT GDX_CALL get_Items(IMenuItemList** out) = 0;
  virtual HRESULT GDX_CALL putref_Items(IMenuItemList* v) = 0;
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;
  virtual HRESULT GDX_CALL get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Commands.

struct IDataItem : IUnknown {
  // The kind decides which field is used: kConstantItem uses ConstantValue, and kReferenceItem
  // uses Reference, whose width is the width of the variable's type.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300030");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310030");
  virtual HRESULT GDX_CALL put_Kind(int32_t v) = 0;
  // One constant byte carried in an int16_t, so only the values 0 to 255 fit that byte.
  virtual HRESULT GDX_CALL put_ConstantValue(int16_t v) = 0;
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;  // nothing allowed
  virtual HRESULT GDX_CALL put_Mask(int32_t v) = 0;
  virtual HRESULT GDX_CALL put_IsIndex(Bool v) = 0;
  virtual HRESULT GDX_CALL put_IsInfo(Bool v) = 0;
};

struct IDataItemList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300031");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310031");
  // before = 1 inserts in front of the items already in the list; otherwise appends.
  virtual HRESULT GDX_CALL Add(IDataItem* item, int32_t before, int32_t after) = 0;
};

// One numbered request and reply pair of a command, each side an IDataItemList. ITransactionList
// has no clsid; the server reaches it through ICommand::get_Transactions.
struct ITransaction : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300032");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310032");
  virtual HRESULT GDX_CALL put_Number(int16_t v) = 0;
  virtual HRESULT GDX_CALL get_Request(IDataItemList** out) = 0;
  virtual HRESULT GDX_CALL putref_Request(IDataItemList* v) = 0;
  virtual HRESULT GDX_CALL get_Reply(IDataItemList** out) = 0;
  virtual HRESULT GDX_CALL putref_Reply(IDataItemList* v) = 0;
};

struct ITransactionList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300033");
  virtual HRESULT GDX_CALL Add(ITransaction* item) = 0;
};

struct IResponseCode : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300034");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310034");
  // The code is 16 bits wide, and the type is one of the ResponseCode::Type constants, for example
  // kDataEntryError = 3.
  virtual HRESULT GDX_CALL put_Code(int16_t v) = 0;
  virtual HRESULT GDX_CALL put_Type(int32_t v) = 0;
  virtual HRESULT GDX_CALL put_Description(TextIn v) = 0;
  virtual HRESULT GDX_CALL put_Help(TextIn v) = 0;
};

struct IResponseCodeList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300035");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310035");
  virtual HRESULT GDX_CALL Add(IResponseCode* item) = 0;
};

// A command's number is 16 bits wide. Its operation is kReadOperation, kWriteOperation or
// kCommandOperation (0, 1 or 2).
struct ICommand : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300036");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310036");
  virtual HRESULT GDX_CALL put_Number(int16_t v) = 0;
  virtual HRESULT GDX_CALL put_Operation(int32_t v) = 0;
  virtual HRESULT GDX_CALL get_Transactions(ITransactionList** out) = 0;
  virtual HRESULT GDX_CALL get_ResponseCodes(IResponseCodeList** out) = 0;
  virtual HRESULT GDX_CALL putref_ResponseCodes(IResponseCodeList* v) = 0;
  // Unlike the putref_Reference of most items, this takes two extra integers along with the
  // reference.
  virtual HRESULT GDX_CALL SetReference(IItemRef* ref, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Refresh relations.

struct IRelationItemList : IUnknown {
  // A plain list of item references with Add only, used for both sides of a refresh relation.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300040");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310040");
  virtual HRESULT GDX_CALL Add(IItemRef* ref) = 0;
};

// Holds two separate item-reference lists, one for update items and one for watch items, each with
// a getter and a putref.
struct IRefreshRelation : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300041");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310041");
  virtual HRESULT GDX_CALL get_UpdateItems(IRelationItemList** out) = 0;
  virtual HRESULT GDX_CALL putref_UpdateItems(IRelationItemList* v) = 0;
  virtual HRESULT GDX_CALL get_WatchItems(IRelationItemList** out) = 0;
  virtual HRESULT GDX_CALL putref_WatchItems(IRelationItemList* v) = 0;
  virtual HRESULT GDX_CALL SetReference(IItemRef* ref, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Item arrays and collections.

struct IArrayElement : IUnknown {
  // The element index is 16 bits wide, and the reference may be null.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300050");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310050");
  virtual HRESULT GDX_CALL put_ElementIndex(int16_t v) = 0;
  virtual HRESULT GDX_CALL get_ElementIndex(int16_t* out) = 0;
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;  // nothing allowed
  virtual HRESULT GDX_CALL put_ElementDescription(TextIn v) = 0;
  virtual HRESULT GDX_CALL put_Help(TextIn v) = 0;
};

// get_Count and get_Item index from zero, like IItemRefList. Add takes two extra integers.
struct IArrayElementList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300051");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310051");
  virtual HRESULT GDX_CALL Add(IArrayElement* item, int32_t a, int32_t b) = 0;
  virtual HRESULT GDX_CALL get_Count(int32_t* out) = 0;
  virtual HRESULT GDX_CALL get_Item(int32_t zeroBasedIndex, IArrayElement** out) = 0;
};

// IKernel::GetArrayElement finds a single element of a live array by a Variant index.
struct IItemArray : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300052");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310052");
  virtual HRESULT GDX_CALL put_Help(TextIn v) = 0;
  virtual HRESULT GDX_CALL get_Elements(IArrayElementList** out) = 0;
  virtual HRESULT GDX_CALL putref_Elements(IArrayElementList* v) = 0;
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;
  virtual HRESULT GDX_CALL get_BaseItem(IDDItem** out) = 0;
};

// IKernel::GetCollectionMember looks up members by name, with the name passed as `member`.
struct ICollectionMember : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300053");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310053");
  virtual HRESULT GDX_CALL put_MemberName(TextIn v) = 0;
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;
  virtual HRESULT GDX_CALL put_MemberDescription(TextIn v) = 0;
  virtual HRESULT GDX_CALL put_Help(TextIn v) = 0;
};

struct ICollectionMemberList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300054");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310054");
  virtual HRESULT GDX_CALL Add(ICollectionMember* item) = 0;
};

struct ICollection : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300055");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310055");
  virtual HRESULT GDX_CALL put_Label(TextIn v) = 0;
  virtual HRESULT GDX_CALL get_Members(ICollectionMemberList** out) = 0;
  virtual HRESULT GDX_CALL putref_Members(ICollectionMemberList* v) = 0;
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;
  virtual HRESULT GDX_CALL get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Methods.

struct IMethodClass : IUnknown {
  // Write-only: unlike IVariableClass it has no get_Flag. Its indexes are the MethodClass
  // constants, for example kMethodClassDevice = 8.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300060");
  virtual HRESULT GDX_CALL put_Flag(int32_t index, Bool v) = 0;
};

struct IMethod : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300061");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310061");
  virtual HRESULT GDX_CALL put_Label(TextIn v) = 0;
  virtual HRESULT GDX_CALL put_Help(TextIn v) = 0;
  virtual HRESULT GDX_CALL get_Class(IMethodClass** out) = 0;
  // Validity can be read here but not set. ComputeMethodValidity in dd_interfaces.h answers it as
  // a Bool.
  virtual HRESULT GDX_CALL get_Validity(Bool* out) = 0;
  virtual HRESULT GDX_CALL putref_Reference(IItemRef* v) = 0;
  virtual HRESULT GDX_CALL get_BaseItem(IDDItem** out) = 0;
};

// A method-local character array.
struct ICharArray : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300062");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310062");
  // Element indexes address single bytes, so the text and the elements are two views of the same
  // array, whose size is set through put_Size.
  virtual HRESULT GDX_CALL put_Size(int32_t v) = 0;
  virtual HRESULT GDX_CALL get_Text(Text* out) = 0;
  virtual HRESULT GDX_CALL put_Text(TextIn v) = 0;
  virtual HRESULT GDX_CALL get_Element(int32_t index, uint8_t* out) = 0;
  virtual HRESULT GDX_CALL put_Element(int32_t index, uint8_t v) = 0;
};

// The built-in services of one method run.
struct IMethodServices : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300063");
  // Reached through IComponentModel::GetMethodServices for one method run. The abort queue is an
  // IItemRefList, and AddAbortMethod appends to it by name.
  virtual HRESULT GDX_CALL get_AbortRequested(Bool* out) = 0;
  virtual HRESULT GDX_CALL get_AbortMethods(IItemRefList** out) = 0;
  virtual HRESULT GDX_CALL AddAbortMethod(TextIn method, Bool* out) = 0;
  // The two mask-taking calls accept kAllStatusBits = 255 to cover all eight status bits.
  virtual HRESULT GDX_CALL SetCommStatusHandling(int32_t mask, int32_t action) = 0;
  virtual HRESULT GDX_CALL SetDeviceStatusHandling(int32_t mask, int32_t action) = 0;
  virtual HRESULT GDX_CALL SetResponseCodeHandling(int32_t action) = 0;
  virtual HRESULT GDX_CALL SetNoDeviceHandling(int32_t action) = 0;
  virtual HRESULT GDX_CALL LanguageText(TextIn text, Text* out) = 0;
  virtual HRESULT GDX_CALL SetLocals(gdx::IStdCollection* locals) = 0;
  virtual HRESULT GDX_CALL Acknowledge(TextIn prompt, const Variant& ids, int32_t* out) = 0;
  virtual HRESULT GDX_CALL GetDeviceVariableValue(TextIn prompt, const Variant& ids,
                                                  TextIn variable, int32_t* out) = 0;
  // Command and transaction numbers are int16_t, the same width that ICommand::put_Number and
  // ITransaction::put_Number use.
  virtual HRESULT GDX_CALL SendCommand(int16_t command, ICharArray* status, int32_t* out) = 0;
  virtual HRESULT GDX_CALL SendTransaction(int16_t command, int16_t transaction, int32_t* out) = 0;
  virtual HRESULT GDX_CALL DisplayResponseStatus(int16_t command, uint8_t code) = 0;
  virtual HRESULT GDX_CALL CommitValue(TextIn variable, int16_t* out) = 0;
  virtual HRESULT GDX_CALL FloatValue(TextIn variable, float* out) = 0;
  virtual HRESULT GDX_CALL EnumeratedValue(TextIn variable, int16_t* out) = 0;
  virtual HRESULT GDX_CALL IntegerValue(TextIn variable, int16_t* out) = 0;
  // The integer assignments and reads carry 16-bit values, so a value outside -32768 to 32767
  // cannot be passed. Floats are single precision.
  virtual HRESULT GDX_CALL AssignFloat(TextIn variable, float v, Bool* out) = 0;
  virtual HRESULT GDX_CALL AssignUnsigned(TextIn variable, int16_t v, Bool* out) = 0;
  virtual HRESULT GDX_CALL AssignInteger(TextIn variable, int16_t v, Bool* out) = 0;
  virtual HRESULT GDX_CALL AssignVariable(TextIn destination, TextIn source, Bool* out) = 0;
  // The only call here that takes and answers a double.
  virtual HRESULT GDX_CALL SetActionFloatValue(double v, double* out) = 0;
  virtual HRESULT GDX_CALL SaveValues(int32_t* out) = 0;
};

}  // namespace host
