// The items that show, group or run other items: menus, refresh relations, item arrays,
// collections and methods.
#include "hostrt/objects.h"

#include "hostrt/detail/refuse.h"

namespace hostrt {

using detail::Refuse;
using detail::ValidFlag;
using gdx::E_INVALIDARG;
using gdx::E_POINTER;
using gdx::S_OK;

// ---------------------------------------------------------------------------------------------
// Menus.

HRESULT MenuItem::putref_Reference(host::IItemRef* v) {
  REFHOST_OP("putref_Reference", v);
  // Stores the reference as given, with no null check, unlike the Add methods of the lists below,
  // and then marks Reference as written so the setter is recorded only after the field changes.
  reference = ComPtr<host::IItemRef>(v);
  written.Mark("Reference");
  return S_OK;
}
HRESULT MenuItem::put_Qualifier(int32_t index, gdx::Bool v) {
  REFHOST_OP("put_Qualifier", index, v);
  // The index is checked with ValidFlag before qualifiers[index] is written; a refused index
  // leaves the array and the written marks unchanged.
  if (!ValidFlag(index)) return Refuse(E_INVALIDARG, "Qualifier: index out of range");
  qualifiers[index] = v;
  written.Mark("Qualifier");
  return S_OK;
}

// Appends the item with its two integers a and b in call order; a null item is refused with
// E_POINTER, and the same item can be added more than once because duplicates are not checked.
HRESULT MenuItemList::Add(host::IMenuItem* item, int32_t a, int32_t b) {
  REFHOST_OP("Add", item, a, b);
  if (!item) return Refuse(E_POINTER, "MenuItemList.Add: nothing given");
  items.push_back({ComPtr<host::IMenuItem>(item), a, b});
  written.Mark("Add");
  return S_OK;
}

HRESULT Menu::put_Label(gdx::TextIn vArg) {
  const std::wstring_view v = gdx::View(vArg);
  // Text setters in this file all go through detail::Keep with the operation name, the property
  // name and the target field, rather than storing and marking by hand as the reference setters
  // do.
  return detail::Keep(this, "put_Label", "Label", label, v);
}
HRESULT Menu::get_Items(host::IMenuItemList** out) {
  REFHOST_OP("get_Items");
  // Hands out the stored list through detail::CopyOut, the same path every list getter here uses.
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
  // Unlike MenuItem, a Menu keeps its reference through SetRef and answers its base item through
  // GetBase, the pattern shared with RefreshRelation, ItemArray, Collection and Method.
  return SetRef(v);
}
HRESULT Menu::get_BaseItem(host::IDDItem** out) {
  REFHOST_OP("get_BaseItem");
  return GetBase(out);
}

// ---------------------------------------------------------------------------------------------
// Refresh relations.

HRESULT RelationItemList::Add(host::IItemRef* ref) {
  REFHOST_OP("Add", ref);
  // Only the reference is stored here, with no extra integers as in the menu and array element
  // lists; null is refused with E_POINTER.
  if (!ref) return Refuse(E_POINTER, "RelationItemList.Add: nothing given");
  items.emplace_back(ref);
  written.Mark("Add");
  return S_OK;
}

HRESULT RefreshRelation::get_UpdateItems(host::IRelationItemList** out) {
  REFHOST_OP("get_UpdateItems");
  // Update items and watch items are two separate lists with the same getter and setter shape;
  // setting one never touches the other.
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
HRESULT RefreshRelation::SetReference(host::IItemRef* ref, int32_t a, int32_t b) {
  REFHOST_OP("SetReference", ref, a, b);
  // The two integers are stored before SetRef runs, so they stay set even if SetRef returns a
  // failure.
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
  // A null out pointer is refused before anything is read; an element index that was never set
  // reads as 0 through value_or, so callers cannot tell it from an explicit 0.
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
  // Stores the member alone; null is refused before the list grows.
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
  // Hands out the Flags object that the constructor created and adds one reference for the caller,
  // so cls itself keeps its own.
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

}  // namespace hostrt
