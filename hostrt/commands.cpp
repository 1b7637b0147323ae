// Commands and their transactions: data items and their lists, transactions, response codes.
#include "hostrt/objects.h"

#include "hostrt/detail/refuse.h"

namespace hostrt {

using detail::Refuse;
using gdx::E_POINTER;
using gdx::S_OK;

// ---------------------------------------------------------------------------------------------
// Commands.

HRESULT DataItem::put_Kind(int32_t v) {
  // Like every scalar setter here, this hands detail::Keep the operation name and the property
  // name ("Kind"), the same name that the putref setters pass to written.Mark, along with the
  // field to set and the new value.
  return detail::Keep(this, "put_Kind", "Kind", kind, v);
}
HRESULT DataItem::put_ConstantValue(int16_t v) {
  return detail::Keep(this, "put_ConstantValue", "ConstantValue", constantValue, v);
}
HRESULT DataItem::putref_Reference(host::IItemRef* v) {
  // A null reference is accepted: it leaves the stored reference empty, and the property is still
  // marked written.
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

// The position is chosen by `before` alone: 1 inserts at the front and any other value appends,
// while `after` is only stored in the entry. For example, on [a, b], Add(x, 1, 0) gives [x, a, b]
// and Add(x, 0, 5) gives [a, b, x].
HRESULT DataItemList::Add(host::IDataItem* item, int32_t before, int32_t after) {
  REFHOST_OP("Add", item, before, after);
  // A null item is refused with error info only after the operation has been reported to the hook.
  if (!item) return Refuse(E_POINTER, "DataItemList.Add: nothing given");
  Added<host::IDataItem> entry{ComPtr<host::IDataItem>(item), before, after};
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
// Replaces the whole request list; a null list leaves the transaction without one.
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

// Unlike DataItemList::Add, this has no position arguments and always appends.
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
// The incoming text is read as a view and passed to Keep, which keeps its own copy in the
// std::wstring field.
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

// The command makes its own transaction list, so Transactions is never empty. ResponseCodes, by
// contrast, stays unset until putref_ResponseCodes is called.
Command::Command() : transactions(ComPtr<TransactionList>::Attach(new TransactionList)) {}

HRESULT Command::put_Number(int16_t v) {
  return detail::Keep(this, "put_Number", "Number", number, v);
}
HRESULT Command::put_Operation(int32_t v) {
  return detail::Keep(this, "put_Operation", "Operation", operation, v);
}
HRESULT Command::get_Transactions(host::ITransactionList** out) {
  REFHOST_OP("get_Transactions");
  // The command's own list is handed out directly with one added reference, which the caller must
  // release. The list always exists, so there is no null case as there is in CopyOut.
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
// The two numbers are stored before SetRef runs, so they keep their new values even when SetRef
// fails.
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

}  // namespace hostrt
