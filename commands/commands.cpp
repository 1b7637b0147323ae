/*
 * Builds the fixed table of HART command definitions and turns one entry into the host's command
 * object. Entries are constexpr arrays of data items, transactions and response codes, and
 * WellFormed checks them at compile time before CommandTable exposes them as one group.
 * ComputeCommand writes the number and operation, then calls AddTransaction per transaction, which
 * creates fresh request and reply lists for AddItems to fill. AddItems resolves Member and Element
 * items against the kernel at each call and logs a site line through the component model when they
 * cannot be resolved. Response codes go last, in a new list.
 */
#include "commands/commands.h"

#include <array>

namespace dd {

using host::ComPtr;
using host::HR;
using host::Need;

namespace {

// --- Data item shorthands --------------------------------------------------------------------

constexpr DataItemDef Const(int16_t value) {
  // A constant byte; only form and value are set, so mask and qualifiers stay 0.
  return {.form = DataForm::Constant, .constant = value};
}
// A variable referenced by name only. The mask picks bits of a shared byte, e.g. 0xF8 for bits
// 7-3, and 0 means the item takes whole bytes.
constexpr DataItemDef Var(std::wstring_view name, int32_t mask = 0) {
  return {.form = DataForm::Variable, .name = name, .mask = mask};
}
// Flags the item INFO and leaves the mask at 0.
constexpr DataItemDef Info(std::wstring_view name) {
  return {.form = DataForm::Variable, .name = name, .qualifiers = kInfoQualifier};
}
// Carries both qualifier bits, so AddItems writes both IsIndex and IsInfo for it; the index
// variables of the array-member transactions use this.
constexpr DataItemDef IndexVar(std::wstring_view name) {
  return {.form = DataForm::Variable, .name = name, .qualifiers = kIndexQualifier | kInfoQualifier};
}
// Member items carry their own array and element, fixed at definition time, and two log lines.
// nothingLine is logged when the element or member is missing, and notVariableLine when the member
// resolves to something other than a variable.
constexpr DataItemDef Member(std::wstring_view array, int16_t element, std::wstring_view member,
                             std::wstring_view nothingLine, std::wstring_view notVariableLine) {
  return {.form = DataForm::Member,
          .name = member,
          .array = array,
          .element = element,
          .nothingLine = nothingLine,
          .notVariableLine = notVariableLine};
}
// Element items name nothing themselves; the array and index variable come from the enclosing
// TransactionDef, which WellFormed requires to be set.
constexpr DataItemDef Element(std::wstring_view nothingLine) {
  return {.form = DataForm::Element, .nothingLine = nothingLine};
}

// --- Response codes --------------------------------------------------------------------------

constexpr ResponseCodeDef kNoError = {
    0, 0,
    L"No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino era-ha "
    L"arimasenn"};
// Each entry is code, type and description. The type follows the scale noted in ResponseCodeDef,
// and the description carries all its languages in one string, split by '|' markers.
constexpr ResponseCodeDef kInvalidSelection = {
    2, 3, L"Invalid selection|fr|Mauvaise sélection|de|Ungültige Wahl|kt|mukouna senntakudesu"};
constexpr ResponseCodeDef kTooFewDataBytes = {
    5, 6,
    L"Too few data bytes received|fr|Trop peu d'octets reçus|de|Zu wenig Datenbytes "
    L"empfang|kt|tadasiku tuusinnsaremasenndesita"};
constexpr ResponseCodeDef kDeviceSpecificError = {
    6, 6,
    L"Field device specific error|fr|Erreur spécifique instrument|de|Feldgeräte-spez.Fehler|kt|"
    L"fwi-rudodebaisu era-"};
// Type 4, a mode error, shared by the polling-address, write and write-member lists.
constexpr ResponseCodeDef kWriteProtected = {
    7, 4,
    L"In write protect mode|fr|En mode protection d'écriture|de|Schreibschutz aktiv|kt|"
    L"kakikomikinnsi mo-do"};
// The only warning here, and used only in command 2's list.
constexpr ResponseCodeDef kUpdateFail = {
    8, 2,
    L"Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni "
    L"siltupaisimasita"};
constexpr ResponseCodeDef kAccessRestricted = {
    16, 4, L"Access restricted|fr|Accès limité|de|Zugriff eingeschr|kt|siyouseigennsareteimasu"};
// Codes of the write-member command only.
constexpr ResponseCodeDef kValueTooHigh = {
    3, 3, L"Value was too high|fr|Val trop haute|de|Wert war zu hoch|kt|suutiga takasugimasu"};
// Codes 3 and 4 mean value too high or too low only within kWriteMemberCodes, so a code's meaning
// depends on the command's list.
constexpr ResponseCodeDef kValueTooLow = {
    4, 3, L"Value was too low|fr|Val trop basse|de|Wert w.z.niedrig|kt|suutiga hikusugimasu"};
// Shares code 6 with kDeviceSpecificError but has type 3 and a one-language description. Putting
// both in one list would fail the ascending-code check.
constexpr ResponseCodeDef kInvalidValueSelection = {6, 3, L"INVALID VALUE SELECTION"};

// Every list starts with code 0 of type 0 and ascends strictly by code, as WellFormed demands.
// kReadCodes is shared by five read commands.
constexpr ResponseCodeDef kReadCodes[] = {kNoError, kDeviceSpecificError, kAccessRestricted};
// Command 2 alone adds the update-fail warning.
constexpr ResponseCodeDef kReadPvCodes[] = {kNoError, kDeviceSpecificError, kUpdateFail,
                                            kAccessRestricted};
constexpr ResponseCodeDef kPollingAddressCodes[] = {kNoError,         kInvalidSelection,
                                                    kTooFewDataBytes, kDeviceSpecificError,
                                                    kWriteProtected,  kAccessRestricted};
constexpr ResponseCodeDef kIdentifierWithTagCodes[] = {kNoError, kTooFewDataBytes,
                                                       kDeviceSpecificError, kAccessRestricted};
// Shared by the three write commands 17, 18 and 19.
constexpr ResponseCodeDef kWriteCodes[] = {kNoError, kTooFewDataBytes, kDeviceSpecificError,
                                           kWriteProtected, kAccessRestricted};
// The member-access commands keep their own lists, and neither has the access-restricted code.
constexpr ResponseCodeDef kReadMemberCodes[] = {kNoError, kInvalidSelection, kTooFewDataBytes};
// Ordered by code: 0, 2, 3, 4, 5, 6, 7.
constexpr ResponseCodeDef kWriteMemberCodes[] = {
    kNoError,         kInvalidSelection,      kValueTooHigh,  kValueTooLow,
    kTooFewDataBytes, kInvalidValueSelection, kWriteProtected};

// --- Universal commands ----------------------------------------------------------------------

constexpr std::span<const DataItemDef> kNoData = {};

// Reply of commands 0 and 11. The constant 254 takes its own byte after the status bytes.
// hardware_revision and physical_signaling_code share one byte through their disjoint masks 0xF8
// and 0x07, and the ddhost printer shows them at a single offset.
constexpr DataItemDef kUniqueIdentifierReply[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    Const(254),
    Var(L"manufacturer_id"),
    Var(L"device_type"),
    Var(L"request_preambles"),
    Var(L"universal_revision"),
    Var(L"transmitter_revision"),
    Var(L"software_revision"),
    Var(L"hardware_revision", 0xF8),
    Var(L"physical_signaling_code", 0x07),
    Var(L"device_flags"),
    Var(L"device_id"),
};
// A single transaction keeps the default number 0.
constexpr TransactionDef kReadUniqueIdentifier[] = {
    {.request = kNoData, .reply = kUniqueIdentifierReply}};

// Both values are members of element 1 of dynamic_variables and are resolved at every compute. If
// element 1 or either member is missing, the item gets no reference and its site line is logged.
constexpr DataItemDef kReadPvReply[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    Member(L"dynamic_variables", 1, L"ANALOG_VALUE",
           L"00\\\\02\\\\0501\\\\UNIV5.DDL: 694, 94: reference evaluates to Nothing",
           L"00\\\\02\\\\0501\\\\UNIV5.DDL: 694, 94: reference must evaluate to variable"),
    Member(L"dynamic_variables", 1, L"PERCENT_RANGE",
           L"00\\\\02\\\\0501\\\\UNIV5.DDL: 694,131: reference evaluates to Nothing",
           L"00\\\\02\\\\0501\\\\UNIV5.DDL: 694,131: reference must evaluate to variable"),
};
constexpr TransactionDef kReadPv[] = {{.request = kNoData, .reply = kReadPvReply}};

constexpr DataItemDef kPollingAddress[] = {Var(L"polling_address")};
// The reply echoes the written address after the status bytes.
constexpr DataItemDef kPollingAddressReply[] = {Var(L"response_code"), Var(L"device_status"),
                                                Var(L"polling_address")};
constexpr TransactionDef kWritePollingAddress[] = {
    {.request = kPollingAddress, .reply = kPollingAddressReply}};

constexpr DataItemDef kTag[] = {Var(L"tag")};
// Command 11 sends the tag and receives the same reply layout as command 0.
constexpr TransactionDef kReadUniqueIdentifierWithTag[] = {
    {.request = kTag, .reply = kUniqueIdentifierReply}};

constexpr DataItemDef kMessage[] = {Var(L"message")};
constexpr DataItemDef kMessageReply[] = {Var(L"response_code"), Var(L"device_status"),
                                         Var(L"message")};
// Read and write share one reply layout; only the write request carries data.
constexpr TransactionDef kReadMessage[] = {{.request = kNoData, .reply = kMessageReply}};
constexpr TransactionDef kWriteMessage[] = {{.request = kMessage, .reply = kMessageReply}};

// The request order is tag, descriptor, date, and the reply repeats it after the status bytes.
constexpr DataItemDef kTagDescriptorDate[] = {Var(L"tag"), Var(L"descriptor"), Var(L"date")};
constexpr DataItemDef kTagDescriptorDateReply[] = {
    Var(L"response_code"), Var(L"device_status"), Var(L"tag"), Var(L"descriptor"), Var(L"date"),
};
constexpr TransactionDef kReadTagDescriptorDate[] = {
    {.request = kNoData, .reply = kTagDescriptorDateReply}};
constexpr TransactionDef kWriteTagDescriptorDate[] = {
    {.request = kTagDescriptorDate, .reply = kTagDescriptorDateReply}};

// Only dummy_unit is marked INFO; the rest are plain variables referenced by name.
constexpr DataItemDef kPvOutputInfoReply[] = {
    Var(L"response_code"),        Var(L"device_status"),
    Var(L"ALARMSELECTCODEDUMMY"), Var(L"transfer_function"),
    Info(L"dummy_unit"),          Var(L"UPPERRANGEVALDUMMY"),
    Var(L"LOWERRANGEVALDUMMY"),   Var(L"CURROUTPTIMECONST_DUMMY"),
    Var(L"write_protect"),        Var(L"private_label_distributor"),
};
constexpr TransactionDef kReadPvOutputInfo[] = {{.request = kNoData, .reply = kPvOutputInfoReply}};

constexpr DataItemDef kFinalAssemblyNumber[] = {Var(L"final_assembly_number")};
constexpr DataItemDef kFinalAssemblyNumberReply[] = {Var(L"response_code"), Var(L"device_status"),
                                                     Var(L"final_assembly_number")};
constexpr TransactionDef kReadFinalAssemblyNumber[] = {
    {.request = kNoData, .reply = kFinalAssemblyNumberReply}};
// Command 19 sends the number and gets it back in the shared reply layout.
constexpr TransactionDef kWriteFinalAssemblyNumber[] = {
    {.request = kFinalAssemblyNumber, .reply = kFinalAssemblyNumberReply}};

// --- Array member access: one transaction per sub-index ---------------------------------------

constexpr DataItemDef kReadRequest1[] = {IndexVar(L"varIdx1"), Const(1)};
// The reply echoes the index variable and sub-index, then the selected element. ResolveElement
// looks that element up from varIdx1's value at compute time, not at definition.
constexpr DataItemDef kReadReply1[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    IndexVar(L"varIdx1"),
    Info(L"varSubIdx"),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 274, 27: reference evaluates to Nothing"),
};
// Same layout as sub-index 1; only the index variable, the constant and the log line differ.
constexpr DataItemDef kReadRequest2[] = {IndexVar(L"varIdx2"), Const(2)};
constexpr DataItemDef kReadReply2[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    IndexVar(L"varIdx2"),
    Info(L"varSubIdx"),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 292, 27: reference evaluates to Nothing"),
};
constexpr DataItemDef kReadRequest30[] = {IndexVar(L"varIdx30"), Const(30)};
constexpr DataItemDef kReadReply30[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    IndexVar(L"varIdx30"),
    Info(L"varSubIdx"),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 310, 28: reference evaluates to Nothing"),
};
constexpr DataItemDef kReadRequest31[] = {IndexVar(L"varIdx31"), Const(31)};
constexpr DataItemDef kReadReply31[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    IndexVar(L"varIdx31"),
    Info(L"varSubIdx"),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 328, 28: reference evaluates to Nothing"),
};
// Numbers 1 to 4 ascend as WellFormed requires. Each transaction binds its Element items to its
// own array and index variable, so transaction 3 reads arrVarParams1SubIdx30 at whatever element
// varIdx30 selects.
constexpr TransactionDef kReadMember[] = {
    {.number = 1,
     .array = L"arrVarParams1SubIdx1",
     .indexVariable = L"varIdx1",
     .request = kReadRequest1,
     .reply = kReadReply1},
    {.number = 2,
     .array = L"arrVarParams1SubIdx2",
     .indexVariable = L"varIdx2",
     .request = kReadRequest2,
     .reply = kReadReply2},
    {.number = 3,
     .array = L"arrVarParams1SubIdx30",
     .indexVariable = L"varIdx30",
     .request = kReadRequest30,
     .reply = kReadReply30},
    {.number = 4,
     .array = L"arrVarParams1SubIdx31",
     .indexVariable = L"varIdx31",
     .request = kReadRequest31,
     .reply = kReadReply31},
};

// The write request carries the index, the sub-index constant, the unit and the element being
// written; the reply mirrors the read reply.
constexpr DataItemDef kWriteRequest1[] = {
    IndexVar(L"varIdx1"),
    Const(1),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 351, 27: reference evaluates to Nothing"),
};
constexpr DataItemDef kWriteReply1[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    IndexVar(L"varIdx1"),
    Info(L"varSubIdx"),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 360, 27: reference evaluates to Nothing"),
};
constexpr DataItemDef kWriteRequest2[] = {
    IndexVar(L"varIdx2"),
    Const(2),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 371, 27: reference evaluates to Nothing"),
};
constexpr DataItemDef kWriteReply2[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    IndexVar(L"varIdx2"),
    Info(L"varSubIdx"),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 380, 27: reference evaluates to Nothing"),
};
constexpr DataItemDef kWriteRequest30[] = {
    IndexVar(L"varIdx30"),
    Const(30),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 391, 28: reference evaluates to Nothing"),
};
constexpr DataItemDef kWriteReply30[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    IndexVar(L"varIdx30"),
    Info(L"varSubIdx"),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 400, 28: reference evaluates to Nothing"),
};
constexpr DataItemDef kWriteRequest31[] = {
    IndexVar(L"varIdx31"),
    Const(31),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 411, 28: reference evaluates to Nothing"),
};
constexpr DataItemDef kWriteReply31[] = {
    Var(L"response_code"),
    Var(L"device_status"),
    IndexVar(L"varIdx31"),
    Info(L"varSubIdx"),
    Info(L"dummy_unit"),
    Element(L"11\\\\46\\\\0101\\\\hv460101.ddl: 420, 28: reference evaluates to Nothing"),
};
// Same four bindings as kReadMember. Each transaction's Element items resolve on their own, so a
// missing element in one transaction logs only that transaction's lines.
constexpr TransactionDef kWriteMember[] = {
    {.number = 1,
     .array = L"arrVarParams1SubIdx1",
     .indexVariable = L"varIdx1",
     .request = kWriteRequest1,
     .reply = kWriteReply1},
    {.number = 2,
     .array = L"arrVarParams1SubIdx2",
     .indexVariable = L"varIdx2",
     .request = kWriteRequest2,
     .reply = kWriteReply2},
    {.number = 3,
     .array = L"arrVarParams1SubIdx30",
     .indexVariable = L"varIdx30",
     .request = kWriteRequest30,
     .reply = kWriteReply30},
    {.number = 4,
     .array = L"arrVarParams1SubIdx31",
     .indexVariable = L"varIdx31",
     .request = kWriteRequest31,
     .reply = kWriteReply31},
};

// --- Consistency of the entries, checked at compile time --------------------------------------

constexpr bool StartsWithStatusBytes(std::span<const DataItemDef> reply) {
  // The first two items must be the variables response_code and device_status, checked by name; a
  // Constant or Member in either place fails.
  return reply.size() >= 2 && reply[0].form == DataForm::Variable &&
         reply[0].name == L"response_code" && reply[1].form == DataForm::Variable &&
         reply[1].name == L"device_status";
}

// Evaluated by static_assert, so a malformed entry stops the build instead of surfacing at run
// time.
constexpr bool WellFormed(std::span<const CommandDef> defs) {
  for (const CommandDef& d : defs) {
    // Every command needs at least one transaction.
    if (d.transactions.empty()) return false;
    for (size_t i = 0; i < d.transactions.size(); ++i) {
      const TransactionDef& t = d.transactions[i];
      // Transaction numbers must strictly ascend: 1, 2, 3, 4 passes, but two transactions both
      // left at 0 fail.
      if (i > 0 && t.number <= d.transactions[i - 1].number) return false;
      if (!StartsWithStatusBytes(t.reply)) return false;
      // An Element item in the request or reply needs both array and indexVariable on its
      // transaction, because ResolveElement reads them.
      for (auto items : {t.request, t.reply})
        for (const DataItemDef& item : items)
          if (item.form == DataForm::Element && (t.array.empty() || t.indexVariable.empty()))
            return false;
    }
    bool success = false;
    // Response codes must strictly ascend, so duplicate codes fail as well.
    for (size_t i = 0; i < d.responseCodes.size(); ++i) {
      if (i > 0 && d.responseCodes[i].code <= d.responseCodes[i - 1].code) return false;
      // Code 0 must be present with type 0; an empty list, or one without code 0, fails.
      if (d.responseCodes[i].code == 0) success = d.responseCodes[i].type == 0;
    }
    if (!success) return false;
  }
  return true;
}

// --- The routine -----------------------------------------------------------------------------

// The element of `array` with that index, or nothing.
ComPtr<host::IDDItem> ArrayElement(host::IKernel* kernel, host::IItemArray* array,
                                   const gdx::Variant& index) {
  // The array's base item is reopened as an item array, and the kernel indexes that view. The
  // result is empty when no element has the index, and callers test for that.
  ComPtr<host::IDDItem> base;
  HR(array->get_BaseItem(base.put()));
  ComPtr<host::IItemArray> view;
  HR(Need(base, L"BaseItem")->AsItemArray(view.put()));
  ComPtr<host::IDDItem> element;
  HR(kernel->GetArrayElement(Need(view, L"AsItemArray"), index, element.put()));
  return element;
}

// A member of a fixed array element; nothing (and the site's lines logged) when it cannot be
// resolved to a variable. A missing element also fails the member test, so its line is
// written twice.
ComPtr<host::IItemRef> ResolveMember(const DataItemDef& d, host::IKernel* kernel,
                                     host::IComponentModel* cm) {
  // The element index is the fixed d.element, wrapped as an integer variant.
  ComPtr<host::IItemArray> array = host::LookUpItemArray(kernel, d.array);
  ComPtr<host::IDDItem> element =
      ArrayElement(kernel, array.get(), gdx::Variant::FromInteger(d.element));
  if (!element) host::Diagnose(cm, d.nothingLine);
  ComPtr<host::ICollection> collection;
  // Each step runs only if the previous one produced an object, so a missing element falls through
  // to the member test and logs again there.
  if (element) HR(element->AsCollection(collection.put()));
  ComPtr<host::IDDItem> member;
  if (collection) HR(kernel->GetCollectionMember(collection.get(), gdx::Arg(d.name), member.put()));
  if (!member) {
    host::Diagnose(cm, d.nothingLine);
    return nullptr;
  }
  ComPtr<host::IItemRef> ref;
  // Only a member whose reference is of the variable kind is accepted; any other kind logs
  // notVariableLine and leaves the data item without a reference.
  HR(member->get_Reference(ref.put()));
  int32_t kind = 0;
  HR(Need(ref, L"member Reference")->get_Kind(&kind));
  if (kind != host::kVariableKind) {
    host::Diagnose(cm, d.notVariableLine);
    return nullptr;
  }
  return ref;
}

// The element that the transaction's index variable currently selects; its reference is taken
// whatever the element's kind. Nothing (and the site's line logged) when there is no element.
ComPtr<host::IItemRef> ResolveElement(const DataItemDef& d, const TransactionDef& t,
                                      host::IKernel* kernel, host::IComponentModel* cm) {
  // The index is read from the index variable's current value on each compute, so changing varIdx1
  // and recomputing the command selects a different element.
  ComPtr<host::IItemArray> array = host::LookUpItemArray(kernel, t.array);
  gdx::Variant index;
  HR(host::LookUpVariable(kernel, t.indexVariable)->get_Value(&index));
  ComPtr<host::IDDItem> element = ArrayElement(kernel, array.get(), index);
  // Unlike members, the element's kind is never checked.
  if (!element) {
    host::Diagnose(cm, d.nothingLine);
    return nullptr;
  }
  ComPtr<host::IItemRef> ref;
  HR(element->get_Reference(ref.put()));
  return ref;
}

// Emits the items last-first, each inserted in front, so the list ends in wire order.
void AddItems(host::IDataItemList* list, std::span<const DataItemDef> items,
              const TransactionDef& t, host::IKernel* kernel, host::IComponentModel* cm) {
  // Walks in reverse with each item put in front: for items A, B, C the adds run C, B, A, and the
  // list reads A, B, C.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const DataItemDef& d = *it;
    ComPtr<host::IDataItem> item = host::New<host::IDataItem>();
    if (d.form == DataForm::Constant) {
      // Kind 0 marks a constant byte and kind 1 a reference; the ddhost printer reads the same
      // kinds back.
      HR(item->put_Kind(0));
      HR(item->put_ConstantValue(d.constant));
    } else {
      HR(item->put_Kind(1));
      ComPtr<host::IItemRef> ref;
      // Constant cannot reach this switch; its case only keeps the switch complete.
      switch (d.form) {
        case DataForm::Variable:
          // A new reference is built from the name and the variable kind; nothing checks that the
          // variable exists.
          ref = host::MakeRef(d.name, host::kVariableKind);
          break;
        case DataForm::Member:
          ref = ResolveMember(d, kernel, cm);
          break;
        case DataForm::Element:
          ref = ResolveElement(d, t, kernel, cm);
          break;
        case DataForm::Constant:
          break;
      }
      // An unresolved Member or Element keeps kind 1 but has no reference, so it still holds its
      // place in the list.
      if (ref) HR(item->putref_Reference(ref.get()));
    }
    // The mask is written for every item, 0 included, but qualifiers only when their bit is set.
    HR(item->put_Mask(d.mask));
    if (d.qualifiers & kIndexQualifier) HR(item->put_IsIndex(true));
    if (d.qualifiers & kInfoQualifier) HR(item->put_IsInfo(true));
    HR(list->Add(item.get(), 1, 0));
  }
}

void AddTransaction(host::ICommand* obj, const TransactionDef& t, host::IKernel* kernel,
                    host::IComponentModel* cm) {
  // The request and reply lists are created and attached, then read back through the transaction
  // and filled through the returned pointer.
  ComPtr<host::ITransaction> transaction = host::New<host::ITransaction>();
  HR(transaction->put_Number(t.number));

  HR(transaction->putref_Request(host::New<host::IDataItemList>().get()));
  ComPtr<host::IDataItemList> request;
  HR(transaction->get_Request(request.put()));
  AddItems(Need(request, L"Request"), t.request, t, kernel, cm);

  HR(transaction->putref_Reply(host::New<host::IDataItemList>().get()));
  ComPtr<host::IDataItemList> reply;
  HR(transaction->get_Reply(reply.put()));
  AddItems(Need(reply, L"Reply"), t.reply, t, kernel, cm);

  ComPtr<host::ITransactionList> transactions;
  HR(obj->get_Transactions(transactions.put()));
  // The transaction is appended only after its lists are filled, so the transactions keep the
  // definition's order.
  HR(Need(transactions, L"Transactions")->Add(transaction.get()));
}

// A new list replaces any previous one on the object. Each code then gets its code, type,
// description and an empty help text.
void SetResponseCodes(host::ICommand* obj, std::span<const ResponseCodeDef> codes) {
  HR(obj->putref_ResponseCodes(host::New<host::IResponseCodeList>().get()));
  ComPtr<host::IResponseCodeList> list;
  HR(obj->get_ResponseCodes(list.put()));
  Need(list, L"ResponseCodes");
  for (const ResponseCodeDef& c : codes) {
    ComPtr<host::IResponseCode> code = host::New<host::IResponseCode>();
    HR(code->put_Code(c.code));
    HR(code->put_Type(c.type));
    HR(code->put_Description(gdx::Arg(c.description)));
    HR(code->put_Help(gdx::Arg(L"")));
    HR(list->Add(code.get()));
  }
}

}  // namespace

// The definitions are static constexpr, so the spans inside them refer to storage that lasts for
// the whole program.
const ItemTable<CommandDef>& CommandTable() {
  static constexpr CommandDef kDefs[] = {
      {.name = L"read_unique_identifier",
       .number = 0,
       .operation = Operation::Read,
       .transactions = kReadUniqueIdentifier,
       .responseCodes = kReadCodes},
      {.name = L"read_pv_current_and_percent_range",
       .number = 2,
       .operation = Operation::Read,
       .transactions = kReadPv,
       .responseCodes = kReadPvCodes},
      {.name = L"write_polling_address",
       .number = 6,
       .operation = Operation::Write,
       .transactions = kWritePollingAddress,
       .responseCodes = kPollingAddressCodes},
      {.name = L"read_unique_identifier_with_tag",
       .number = 11,
       .operation = Operation::Command,
       .transactions = kReadUniqueIdentifierWithTag,
       .responseCodes = kIdentifierWithTagCodes},
      {.name = L"read_message",
       .number = 12,
       .operation = Operation::Read,
       .transactions = kReadMessage,
       .responseCodes = kReadCodes},
      {.name = L"read_tag_descriptor_date",
       .number = 13,
       .operation = Operation::Read,
       .transactions = kReadTagDescriptorDate,
       .responseCodes = kReadCodes},
      {.name = L"read_pv_output_info",
       .number = 15,
       .operation = Operation::Read,
       .transactions = kReadPvOutputInfo,
       .responseCodes = kReadCodes},
      {.name = L"read_final_assembly_number",
       .number = 16,
       .operation = Operation::Read,
       .transactions = kReadFinalAssemblyNumber,
       .responseCodes = kReadCodes},
      {.name = L"write_message",
       .number = 17,
       .operation = Operation::Write,
       .transactions = kWriteMessage,
       .responseCodes = kWriteCodes},
      {.name = L"write_tag_descriptor_date",
       .number = 18,
       .operation = Operation::Write,
       .transactions = kWriteTagDescriptorDate,
       .responseCodes = kWriteCodes},
      {.name = L"write_final_assembly_number",
       .number = 19,
       .operation = Operation::Write,
       .transactions = kWriteFinalAssemblyNumber,
       .responseCodes = kWriteCodes},
      {.name = L"read_member_of_array",
       .number = 174,
       .operation = Operation::Read,
       .transactions = kReadMember,
       .responseCodes = kReadMemberCodes},
      {.name = L"write_member_of_array",
       .number = 175,
       .operation = Operation::Write,
       .transactions = kWriteMember,
       .responseCodes = kWriteMemberCodes},
  };
  static_assert(WellFormed(kDefs));
  // All commands form a single group for ItemTable.
  static const std::array<std::span<const CommandDef>, 1> kGroups = {kDefs};
  static const ItemTable<CommandDef> kTable{kGroups};
  return kTable;
}

// obj is filled in place and returned wrapped in a ComPtr.
host::ComPtr<host::ICommand> ComputeCommand(const CommandDef& def, host::IKernel* kernel,
                                            host::IComponentModel* cm, host::ICommand* obj) {
  HR(obj->put_Number(def.number));
  HR(obj->put_Operation(static_cast<int32_t>(def.operation)));
  // Transactions go in definition order, and response codes are written last.
  for (const TransactionDef& t : def.transactions) AddTransaction(obj, t, kernel, cm);
  SetResponseCodes(obj, def.responseCodes);
  return ComPtr<host::ICommand>(obj);
}

}  // namespace dd
