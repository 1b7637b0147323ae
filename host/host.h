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

using gdx::Guid;
using gdx::HRESULT;
using gdx::IUnknown;
using gdx::MakeGuid;
using gdx::Variant;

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
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300001");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310001");
  virtual HRESULT Init(std::wstring_view name, int32_t kind) = 0;
  virtual HRESULT get_Name(std::wstring* out) = 0;
  virtual HRESULT get_Kind(int32_t* out) = 0;
};

// CommandList, RelationList, action lists and the abort-method queue.
struct IItemRefList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300002");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310002");
  virtual HRESULT Add(IItemRef* ref) = 0;
  virtual HRESULT get_Count(int32_t* out) = 0;
  virtual HRESULT get_Item(int32_t zeroBasedIndex, IItemRef** out) = 0;
};

// The generic view of any registered item.
struct IDDItem : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300003");
  virtual HRESULT get_Reference(IItemRef** out) = 0;
  // Each view answers nothing (a null object) when the item is not of that kind.
  virtual HRESULT AsVariable(IVariable** out) = 0;
  virtual HRESULT AsMethod(IMethod** out) = 0;
  virtual HRESULT AsItemArray(IItemArray** out) = 0;
  virtual HRESULT AsCollection(ICollection** out) = 0;
};

struct IItemRegistry : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300004");
  virtual HRESULT Add(IDDItem* item) = 0;
  virtual HRESULT Find(IItemRef* ref, IDDItem** out) = 0;  // nothing when not registered
};

struct IDiagnosticLog : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300005");
  virtual HRESULT AddMessage(std::wstring_view text) = 0;
};

struct IComponentModel : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300006");
  virtual HRESULT get_Items(IItemRegistry** out) = 0;
  virtual HRESULT get_Diagnostics(IDiagnosticLog** out) = 0;
  virtual HRESULT GetMethodServices(const Variant& obj, std::wstring_view name,
                                    IMethodServices** out) = 0;
};

struct IKernel : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300007");
  // The live item objects, with current attributes; nothing when the host has no such item.
  virtual HRESULT GetVariable(IItemRef* ref, IVariable** out) = 0;
  virtual HRESULT GetItemArray(IItemRef* ref, IItemArray** out) = 0;
  virtual HRESULT GetCollection(IItemRef* ref, ICollection** out) = 0;
  virtual HRESULT GetMethod(IItemRef* ref, IMethod** out) = 0;
  // The element of an array with that index, or nothing.
  virtual HRESULT GetArrayElement(IItemArray* array, const Variant& index, IDDItem** out) = 0;
  // The member of a collection with that name, or nothing.
  virtual HRESULT GetCollectionMember(ICollection* collection, std::wstring_view member,
                                      IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Variables.

// 13 flags (0..12) of a variable, 11 flags (0..10) of a method, or a status class's flags.
struct IVariableClass : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300010");
  virtual HRESULT put_Flag(int32_t index, bool value) = 0;
  virtual HRESULT get_Flag(int32_t index, bool* out) = 0;
};

struct IEnumValue : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300011");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310011");
  virtual HRESULT put_Code(int32_t v) = 0;
  virtual HRESULT get_Code(int32_t* out) = 0;
  virtual HRESULT put_Description(std::wstring_view v) = 0;
  virtual HRESULT get_Description(std::wstring* out) = 0;
  virtual HRESULT put_Help(std::wstring_view v) = 0;
  virtual HRESULT get_Help(std::wstring* out) = 0;
};

struct IOutputClass : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300012");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310012");
  virtual HRESULT put_OutputKind(int16_t v) = 0;
  virtual HRESULT put_Flag(int32_t index, bool value) = 0;
};

struct IOutputClassList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300013");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310013");
  virtual HRESULT Add(IOutputClass* item) = 0;
};

struct IStatusClass : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300014");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310014");
  virtual HRESULT put_Flag(int32_t index, bool value) = 0;
  virtual HRESULT get_OutputClasses(IOutputClassList** out) = 0;
  virtual HRESULT putref_OutputClasses(IOutputClassList* v) = 0;
};

struct IBitEnumValue : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300015");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310015");
  virtual HRESULT put_Mask(int32_t v) = 0;
  virtual HRESULT put_Description(std::wstring_view v) = 0;
  virtual HRESULT put_Help(std::wstring_view v) = 0;
  virtual HRESULT putref_Class(IVariableClass* v) = 0;  // nothing allowed
  virtual HRESULT putref_Action(IItemRef* v) = 0;       // nothing allowed
  virtual HRESULT get_StatusClass(IStatusClass** out) = 0;
  virtual HRESULT putref_StatusClass(IStatusClass* v) = 0;  // nothing allowed
};

struct IIndexValueList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300016");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310016");
  virtual HRESULT Add(const Variant& index) = 0;
};

struct IVariableType : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300017");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310017");
  virtual HRESULT put_TypeCode(int32_t v) = 0;
  virtual HRESULT put_Size(int16_t v) = 0;
  virtual HRESULT put_ScalingFactor(const Variant& v) = 0;
  virtual HRESULT put_DisplayFormat(std::wstring_view v) = 0;
  virtual HRESULT put_EditFormat(std::wstring_view v) = 0;
  virtual HRESULT put_NumericOption(int16_t v) = 0;
  virtual HRESULT put_MinValue(int32_t range, const Variant& v) = 0;
  virtual HRESULT put_MaxValue(int32_t range, const Variant& v) = 0;
  virtual HRESULT put_EnumValueBound(int32_t v) = 0;
  virtual HRESULT AddEnumEntry(int32_t code, IEnumValue* entry) = 0;
  virtual HRESULT get_EnumEntry(int32_t code, IEnumValue** out) = 0;  // nothing when absent
  virtual HRESULT put_BitValueBound(int32_t v) = 0;
  virtual HRESULT AddBitEnumEntry(int32_t mask, IBitEnumValue* entry) = 0;
  virtual HRESULT get_IndexedArray(IItemArray** out) = 0;
  virtual HRESULT putref_IndexedArray(IItemArray* v) = 0;
  virtual HRESULT get_ValidIndexes(IIndexValueList** out) = 0;
  virtual HRESULT putref_ValidIndexes(IIndexValueList* v) = 0;
};

struct IVariable : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300018");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310018");
  virtual HRESULT get_Validity(bool* out) = 0;
  virtual HRESULT put_Validity(bool v) = 0;
  virtual HRESULT put_Label(std::wstring_view v) = 0;
  virtual HRESULT put_Help(std::wstring_view v) = 0;
  virtual HRESULT get_Class(IVariableClass** out) = 0;
  virtual HRESULT put_Handling(int32_t index, bool v) = 0;
  virtual HRESULT put_Unit(std::wstring_view v) = 0;
  virtual HRESULT SetPreEditActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT SetPostEditActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT SetPreReadActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT SetPostReadActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT SetPreWriteActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT SetPostWriteActions(IItemRefList* list, int32_t a, int32_t b) = 0;
  virtual HRESULT get_Type(IVariableType** out) = 0;
  virtual HRESULT putref_Type(IVariableType* v) = 0;
  virtual HRESULT get_Value(Variant* out) = 0;
  virtual HRESULT putref_Reference(IItemRef* v) = 0;
  virtual HRESULT get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Menus.

struct IMenuItem : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300020");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310020");
  virtual HRESULT putref_Reference(IItemRef* v) = 0;  // nothing allowed
  virtual HRESULT put_Qualifier(int32_t index, bool v) = 0;
};

struct IMenuItemList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300021");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310021");
  virtual HRESULT Add(IMenuItem* item, int32_t a, int32_t b) = 0;
};

struct IMenu : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300022");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310022");
  virtual HRESULT put_Label(std::wstring_view v) = 0;
  virtual HRESULT get_Items(IMenuItemList** out) = 0;
  virtual HRESULT putref_Items(IMenuItemList* v) = 0;
  virtual HRESULT putref_Reference(IItemRef* v) = 0;
  virtual HRESULT get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Commands.

struct IDataItem : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300030");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310030");
  virtual HRESULT put_Kind(int32_t v) = 0;
  virtual HRESULT put_ConstantValue(int16_t v) = 0;
  virtual HRESULT putref_Reference(IItemRef* v) = 0;  // nothing allowed
  virtual HRESULT put_Mask(int32_t v) = 0;
  virtual HRESULT put_IsIndex(bool v) = 0;
  virtual HRESULT put_IsInfo(bool v) = 0;
};

struct IDataItemList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300031");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310031");
  // before = 1 inserts in front of the items already in the list; otherwise appends.
  virtual HRESULT Add(IDataItem* item, int32_t before, int32_t after) = 0;
};

struct ITransaction : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300032");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310032");
  virtual HRESULT put_Number(int16_t v) = 0;
  virtual HRESULT get_Request(IDataItemList** out) = 0;
  virtual HRESULT putref_Request(IDataItemList* v) = 0;
  virtual HRESULT get_Reply(IDataItemList** out) = 0;
  virtual HRESULT putref_Reply(IDataItemList* v) = 0;
};

struct ITransactionList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300033");
  virtual HRESULT Add(ITransaction* item) = 0;
};

struct IResponseCode : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300034");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310034");
  virtual HRESULT put_Code(int16_t v) = 0;
  virtual HRESULT put_Type(int32_t v) = 0;
  virtual HRESULT put_Description(std::wstring_view v) = 0;
  virtual HRESULT put_Help(std::wstring_view v) = 0;
};

struct IResponseCodeList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300035");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310035");
  virtual HRESULT Add(IResponseCode* item) = 0;
};

struct ICommand : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300036");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310036");
  virtual HRESULT put_Number(int16_t v) = 0;
  virtual HRESULT put_Operation(int32_t v) = 0;
  virtual HRESULT get_Transactions(ITransactionList** out) = 0;
  virtual HRESULT get_ResponseCodes(IResponseCodeList** out) = 0;
  virtual HRESULT putref_ResponseCodes(IResponseCodeList* v) = 0;
  virtual HRESULT SetReference(IItemRef* ref, int32_t a, int32_t b) = 0;
  virtual HRESULT get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Refresh relations.

struct IRelationItemList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300040");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310040");
  virtual HRESULT Add(IItemRef* ref) = 0;
};

struct IRefreshRelation : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300041");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310041");
  virtual HRESULT get_UpdateItems(IRelationItemList** out) = 0;
  virtual HRESULT putref_UpdateItems(IRelationItemList* v) = 0;
  virtual HRESULT get_WatchItems(IRelationItemList** out) = 0;
  virtual HRESULT putref_WatchItems(IRelationItemList* v) = 0;
  virtual HRESULT SetReference(IItemRef* ref, int32_t a, int32_t b) = 0;
  virtual HRESULT get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Item arrays and collections.

struct IArrayElement : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300050");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310050");
  virtual HRESULT put_ElementIndex(int16_t v) = 0;
  virtual HRESULT get_ElementIndex(int16_t* out) = 0;
  virtual HRESULT putref_Reference(IItemRef* v) = 0;  // nothing allowed
  virtual HRESULT put_ElementDescription(std::wstring_view v) = 0;
  virtual HRESULT put_Help(std::wstring_view v) = 0;
};

struct IArrayElementList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300051");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310051");
  virtual HRESULT Add(IArrayElement* item, int32_t a, int32_t b) = 0;
  virtual HRESULT get_Count(int32_t* out) = 0;
  virtual HRESULT get_Item(int32_t zeroBasedIndex, IArrayElement** out) = 0;
};

struct IItemArray : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300052");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310052");
  virtual HRESULT put_Help(std::wstring_view v) = 0;
  virtual HRESULT get_Elements(IArrayElementList** out) = 0;
  virtual HRESULT putref_Elements(IArrayElementList* v) = 0;
  virtual HRESULT putref_Reference(IItemRef* v) = 0;
  virtual HRESULT get_BaseItem(IDDItem** out) = 0;
};

struct ICollectionMember : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300053");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310053");
  virtual HRESULT put_MemberName(std::wstring_view v) = 0;
  virtual HRESULT putref_Reference(IItemRef* v) = 0;
  virtual HRESULT put_MemberDescription(std::wstring_view v) = 0;
  virtual HRESULT put_Help(std::wstring_view v) = 0;
};

struct ICollectionMemberList : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300054");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310054");
  virtual HRESULT Add(ICollectionMember* item) = 0;
};

struct ICollection : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300055");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310055");
  virtual HRESULT put_Label(std::wstring_view v) = 0;
  virtual HRESULT get_Members(ICollectionMemberList** out) = 0;
  virtual HRESULT putref_Members(ICollectionMemberList* v) = 0;
  virtual HRESULT putref_Reference(IItemRef* v) = 0;
  virtual HRESULT get_BaseItem(IDDItem** out) = 0;
};

// ---------------------------------------------------------------------------------------------
// Methods.

struct IMethodClass : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300060");
  virtual HRESULT put_Flag(int32_t index, bool v) = 0;
};

struct IMethod : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300061");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310061");
  virtual HRESULT put_Label(std::wstring_view v) = 0;
  virtual HRESULT put_Help(std::wstring_view v) = 0;
  virtual HRESULT get_Class(IMethodClass** out) = 0;
  virtual HRESULT get_Validity(bool* out) = 0;
  virtual HRESULT putref_Reference(IItemRef* v) = 0;
  virtual HRESULT get_BaseItem(IDDItem** out) = 0;
};

// A method-local character array.
struct ICharArray : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300062");
  static constexpr Guid clsid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c310062");
  virtual HRESULT put_Size(int32_t v) = 0;
  virtual HRESULT get_Text(std::wstring* out) = 0;
  virtual HRESULT put_Text(std::wstring_view v) = 0;
  virtual HRESULT get_Element(int32_t index, uint8_t* out) = 0;
  virtual HRESULT put_Element(int32_t index, uint8_t v) = 0;
};

// The built-in services of one method run.
struct IMethodServices : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c300063");
  virtual HRESULT get_AbortRequested(bool* out) = 0;
  virtual HRESULT get_AbortMethods(IItemRefList** out) = 0;
  virtual HRESULT AddAbortMethod(std::wstring_view method, bool* out) = 0;
  virtual HRESULT SetCommStatusHandling(int32_t mask, int32_t action) = 0;
  virtual HRESULT SetDeviceStatusHandling(int32_t mask, int32_t action) = 0;
  virtual HRESULT SetResponseCodeHandling(int32_t action) = 0;
  virtual HRESULT SetNoDeviceHandling(int32_t action) = 0;
  virtual HRESULT LanguageText(std::wstring_view text, std::wstring* out) = 0;
  virtual HRESULT SetLocals(gdx::IStdCollection* locals) = 0;
  virtual HRESULT Acknowledge(std::wstring_view prompt, const Variant& ids, int32_t* out) = 0;
  virtual HRESULT GetDeviceVariableValue(std::wstring_view prompt, const Variant& ids,
                                         std::wstring_view variable, int32_t* out) = 0;
  virtual HRESULT SendCommand(int16_t command, ICharArray* status, int32_t* out) = 0;
  virtual HRESULT SendTransaction(int16_t command, int16_t transaction, int32_t* out) = 0;
  virtual HRESULT DisplayResponseStatus(int16_t command, uint8_t code) = 0;
  virtual HRESULT CommitValue(std::wstring_view variable, int16_t* out) = 0;
  virtual HRESULT FloatValue(std::wstring_view variable, float* out) = 0;
  virtual HRESULT EnumeratedValue(std::wstring_view variable, int16_t* out) = 0;
  virtual HRESULT IntegerValue(std::wstring_view variable, int16_t* out) = 0;
  virtual HRESULT AssignFloat(std::wstring_view variable, float v, bool* out) = 0;
  virtual HRESULT AssignUnsigned(std::wstring_view variable, int16_t v, bool* out) = 0;
  virtual HRESULT AssignInteger(std::wstring_view variable, int16_t v, bool* out) = 0;
  virtual HRESULT AssignVariable(std::wstring_view destination, std::wstring_view source,
                                 bool* out) = 0;
  virtual HRESULT SetActionFloatValue(double v, double* out) = 0;
  virtual HRESULT SaveValues(int32_t* out) = 0;
};

}  // namespace host
