// Command definitions: transactions, data items in wire order, reference resolution with its
// diagnostic lines, and response codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host/dd_interfaces.h"
#include "hostrt/hostrt.h"
#include "testing/accounting.h"
#include "server/module.h"

namespace {

using gdx::ComPtr;
using gdx::Variant;
using hostrt::Concrete;

// Prefix of each diagnostic line raised while resolving the universal commands; a full line is
// this prefix, a position such as " 694,131", and a message such as kNothing.
const std::wstring kUniv = L"00\\\\02\\\\0501\\\\UNIV5.DDL:";
// Prefix of the diagnostic lines raised by the member-of-array commands; the positions and
// kNothing are appended in the same way as for kUniv.
const std::wstring kDev = L"11\\\\46\\\\0101\\\\hv460101.ddl:";
// Message suffix for a reference whose evaluation selects no item; it follows the position
// directly, so " 694, 94" + kNothing forms one line.
const std::wstring kNothing = L": reference evaluates to Nothing";

// Layouts, traces and gtest messages use std::string, so wide names and error texts pass through
// this before being compared or printed.
std::string U8(std::wstring_view w) {
  return gdx::ToUtf8(w);
}

// One data item as text: "tag", "const 254", "hardware_revision mask 0xF8",
// "varIdx1 index info", "(no reference)". A qualifier written false shows as "index=false".
std::string ItemText(const hostrt::Added<host::IDataItem>& added) {
  // Concrete yields null when the interface is not backed by the runtime's DataItem, and that case
  // is reported as text rather than dereferenced.
  auto* d = Concrete<hostrt::DataItem>(added.item);
  if (!d) return "(not a data item)";
  std::string s;
  // Kind 0 prints the constant and kind 1 prints the reference name; no other kind occurs in the
  // expected layouts, so "(kind unset)" there would fail the comparison.
  if (d->kind == 0) {
    s = "const " + (d->constantValue ? std::to_string(*d->constantValue) : "(unset)");
  } else if (d->kind == 1) {
    auto* ref = Concrete<hostrt::ItemRef>(d->reference);
    s = ref ? U8(ref->name.value_or(L"")) : "(no reference)";
    // An unset optional kind also compares unequal to 0 and prints " kind -1"; references built
    // with kind 0, as in the trace's ItemRef.Init("polling_address", 0), add nothing.
    if (ref && ref->kind != 0) s += " kind " + std::to_string(ref->kind.value_or(-1));
  } else {
    s = "(kind unset)";
  }
  // A mask of zero prints nothing, so only non-zero masks appear in the expected layouts, as in
  // "hardware_revision mask 0xF8".
  if (!d->mask) s += " mask unset";
  if (d->mask && *d->mask != 0) {
    char hex[32];
    // %02X pads to two upper-case digits, so a mask of 7 prints " mask 0x07".
    std::snprintf(hex, sizeof hex, " mask 0x%02X", static_cast<unsigned>(*d->mask));
    s += hex;
  }
  // A qualifier appears only once it has been set, so an item that never had isIndex put differs
  // from one where it was put false.
  if (d->isIndex) s += *d->isIndex ? " index" : " index=false";
  if (d->isInfo) s += *d->isInfo ? " info" : " info=false";
  // Only a pair other than (1,0) is printed; no expected layout shows it, so these tests require
  // every item to be added with (1,0), as the trace's DataItemList.Add(DataItem, 1, 0) also shows.
  if (added.a != 1 || added.b != 0)
    s += " added(" + std::to_string(added.a) + "," + std::to_string(added.b) + ")";
  return s;
}

using Layout = std::vector<std::string>;

// One string per item in the list's stored order; a list that is not the runtime's type yields the
// single entry "(no list)", which matches no expected layout.
Layout ListText(const ComPtr<host::IDataItemList>& list) {
  auto* l = Concrete<hostrt::DataItemList>(list);
  if (!l) return {"(no list)"};
  Layout out;
  for (const auto& added : l->items) out.push_back(ItemText(added));
  return out;
}

// Plain copy of a response code; the defaulted == compares code, type and description, so one
// mismatching field fails the comparisons in WriteMemberCodeSixDiffersFromTheUniversalOne.
struct Code {
  int code;
  int type;
  std::wstring description;
  friend bool operator==(const Code&, const Code&) = default;
};

// Each test gets a fresh data model and host, and TearDown checks that no host object is still
// alive once both are released.
class Commands : public testing::Test {
 protected:
  void SetUp() override {
    // The host is built on the raw model pointer, so model_ has to outlive host_; InitAll must
    // succeed before any Compute call.
    ASSERT_EQ(server::CreateDataModel(host::IDDDataModel::iid, model_.put_void()), gdx::S_OK);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  }
  void TearDown() override {
    // The accounting state is reached through a free function and outlives the fixture; these
    // resets keep one test's armed failure or recorded trace from leaking into the next.
    testing::DisarmFailure();
    testing::accounting().tracing = false;
    testing::accounting().trace.clear();
    // The host goes first because it was built on the model; alive() is checked only after both
    // are gone, so any reference still held by either fails the test.
    host_.reset();
    model_.reset();
    EXPECT_EQ(testing::accounting().alive(), 0) << "host objects still referenced";
  }

  void SetLong(const wchar_t* name, int32_t v) { host_->SetValue(name, Variant::FromLong(v)); }

  // Computes the command through the host and answers its object.
  hostrt::Command* Compute(std::wstring_view name) {
    // The whole computation is kept in last_ so tests can afterwards inspect its diagnostics and
    // lookups; on failure the message carries the command name and error text.
    last_ = host_->Compute(host::kCommandKind, name);
    EXPECT_TRUE(last_.ok()) << U8(name) << ": " << U8(last_.error.description);
    // The command is read back from the host by name rather than from the computation; a null
    // result is recorded as a failure and still returned.
    auto* c = host_->Find<hostrt::Command>(name);
    EXPECT_NE(c, nullptr);
    return c;
  }

  // Positions are 0-based indexes into the transaction list and are not the transaction numbers,
  // which run 1..4 for the member commands; out-of-range positions give null.
  static hostrt::Transaction* TransactionAt(hostrt::Command* c, size_t i) {
    if (!c || i >= c->transactions->items.size()) return nullptr;
    return Concrete<hostrt::Transaction>(c->transactions->items[i]);
  }

  // Unset code, type or description become -1, -1 or "?", so a missing field shows up as a
  // mismatch instead of being skipped; every code must carry an empty help string.
  static std::vector<Code> Codes(hostrt::Command* c) {
    std::vector<Code> out;
    auto* list = Concrete<hostrt::ResponseCodeList>(c->responseCodes);
    if (!list) return out;
    for (const auto& p : list->items) {
      auto* r = Concrete<hostrt::ResponseCode>(p);
      EXPECT_EQ(r->help, std::optional<std::wstring>(L""));
      out.push_back({r->code.value_or(-1), r->type.value_or(-1), r->description.value_or(L"?")});
    }
    return out;
  }

  static std::vector<int> CodeNumbers(hostrt::Command* c) {
    std::vector<int> out;
    for (const Code& code : Codes(c)) out.push_back(code.code);
    return out;
  }

  // The element item's reference name of transaction `t` (0-based), request or reply.
  static std::string ElementOf(hostrt::Command* c, size_t t, bool request) {
    hostrt::Transaction* tr = TransactionAt(c, t);
    if (!tr) return "(no transaction)";
    Layout l = ListText(request ? tr->request : tr->reply);
    return l.empty() ? "(empty)" : l.back();
  }

  // Owns the data model; host_ keeps only a raw pointer to it.
  ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
  // Result of the most recent Compute call, read by the tests for diagnostics and lookups.
  hostrt::Computation last_;
};

// --- Universal commands ----------------------------------------------------------------------

const Layout kUniqueIdReply = {"response_code",
                               "device_status",
                               "const 254",
                               "manufacturer_id",
                               "device_type",
                               "request_preambles",
                               "universal_revision",
                               "transmitter_revision",
                               "software_revision",
                               "hardware_revision mask 0xF8",
                               "physical_signaling_code mask 0x07",
                               "device_flags",
                               "device_id"};

// One row per universal command: its command number, its operation value, the expected request and
// reply layouts, and the response codes in list order.
struct UniversalCase {
  const wchar_t* name;
  int number;
  int operation;
  Layout request;
  Layout reply;
  std::vector<int> codes;
};

// Reads carry operation 0 and writes operation 1, except read_unique_identifier_with_tag, which
// carries 2; write_polling_address is the only row with code 2.
const UniversalCase kUniversal[] = {
    {L"read_unique_identifier", 0, 0, {}, kUniqueIdReply, {0, 6, 16}},
    {L"read_pv_current_and_percent_range",
     2,
     0,
     {},
     {"response_code", "device_status", "CURROUTPNOMINALCURR", "flow_percent_range"},
     {0, 6, 8, 16}},
    {L"write_polling_address",
     6,
     1,
     {"polling_address"},
     {"response_code", "device_status", "polling_address"},
     {0, 2, 5, 6, 7, 16}},
    {L"read_unique_identifier_with_tag", 11, 2, {"tag"}, kUniqueIdReply, {0, 5, 6, 16}},
    {L"read_message", 12, 0, {}, {"response_code", "device_status", "message"}, {0, 6, 16}},
    {L"read_tag_descriptor_date",
     13,
     0,
     {},
     {"response_code", "device_status", "tag", "descriptor", "date"},
     {0, 6, 16}},
    {L"read_pv_output_info",
     15,
     0,
     {},
     {"response_code", "device_status", "ALARMSELECTCODEDUMMY", "transfer_function",
      "dummy_unit info", "UPPERRANGEVALDUMMY", "LOWERRANGEVALDUMMY", "CURROUTPTIMECONST_DUMMY",
      "write_protect", "private_label_distributor"},
     {0, 6, 16}},
    {L"read_final_assembly_number",
     16,
     0,
     {},
     {"response_code", "device_status", "final_assembly_number"},
     {0, 6, 16}},
    {L"write_message",
     17,
     1,
     {"message"},
     {"response_code", "device_status", "message"},
     {0, 5, 6, 7, 16}},
    {L"write_tag_descriptor_date",
     18,
     1,
     {"tag", "descriptor", "date"},
     {"response_code", "device_status", "tag", "descriptor", "date"},
     {0, 5, 6, 7, 16}},
    {L"write_final_assembly_number",
     19,
     1,
     {"final_assembly_number"},
     {"response_code", "device_status", "final_assembly_number"},
     {0, 5, 6, 7, 16}},
};

TEST_F(Commands, UniversalCommandsHaveTheirLayoutsAndCodes) {
  // Assignment 1 lets command 2 resolve its two primary-variable items; with 7, as in the later
  // test, both would stay unresolved and emit diagnostics.
  SetLong(L"CURROUTPASSIGN", 1);
  for (const UniversalCase& u : kUniversal) {
    SCOPED_TRACE(U8(u.name));
    hostrt::Command* c = Compute(u.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->number, u.number);
    EXPECT_EQ(c->operation, u.operation);
    // Each universal command builds exactly one transaction, numbered 0.
    ASSERT_EQ(c->transactions->items.size(), 1u);
    hostrt::Transaction* t = TransactionAt(c, 0);
    EXPECT_EQ(t->number, 0);
    ASSERT_TRUE(t->request) << "a request list is set even without request data";
    EXPECT_EQ(ListText(t->request), u.request);
    EXPECT_EQ(ListText(t->reply), u.reply);
    EXPECT_EQ(CodeNumbers(c), u.codes);
    // A command that resolves every item must produce no diagnostic lines.
    EXPECT_TRUE(last_.diagnostics.empty());
  }
}

// The universal texts are shared: a code has one type and text in every universal command.
TEST_F(Commands, UniversalResponseCodesAgreeAcrossCommands) {
  // Type expected for each code; a code missing from this map makes at() throw, which gtest
  // reports as a failure of the test.
  const std::map<int, int> kTypes = {{0, 0}, {2, 3}, {5, 6}, {6, 6}, {7, 4}, {8, 2}, {16, 4}};
  std::map<int, std::wstring> seen;
  for (const UniversalCase& u : kUniversal) {
    for (const Code& code : Codes(Compute(u.name))) {
      SCOPED_TRACE(U8(u.name) + " code " + std::to_string(code.code));
      EXPECT_EQ(code.type, kTypes.at(code.code));
      // The first command that shows a code records its text; every later command showing that
      // code must carry the identical text.
      auto [it, fresh] = seen.emplace(code.code, code.description);
      if (!fresh) {
        EXPECT_EQ(code.description, it->second);
      }
    }
  }
  // Each code in kTypes must occur in at least one universal command, since seen holds only keys
  // that are in kTypes.
  EXPECT_EQ(seen.size(), kTypes.size());
  // The description keeps every language in one string, separated by markers such as "|fr|" and
  // "|de|".
  EXPECT_EQ(seen.at(0),
            L"No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino "
            L"era-ha arimasenn");
  EXPECT_EQ(seen.at(8),
            L"Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni "
            L"siltupaisimasita");
}

// Command 2 reads the primary variable's collection, whichever collection that is.
TEST_F(Commands, ReadPvFollowsThePrimaryVariableCollection) {
  // Assignments 0, 1 and 2 all give the same two items, and each computation performs exactly two
  // lookups of dynamic_variables with kind 8.
  for (int assign : {0, 1, 2}) {
    SCOPED_TRACE(assign);
    SetLong(L"CURROUTPASSIGN", assign);
    hostrt::Command* c = Compute(L"read_pv_current_and_percent_range");
    EXPECT_EQ(
        ListText(TransactionAt(c, 0)->reply),
        (Layout{"response_code", "device_status", "CURROUTPNOMINALCURR", "flow_percent_range"}));
    EXPECT_TRUE(last_.diagnostics.empty());
    EXPECT_EQ(last_.lookups,
              (std::vector<hostrt::Lookup>{{L"dynamic_variables", 8}, {L"dynamic_variables", 8}}));
  }
}

TEST_F(Commands, ReadPvWithoutPrimaryVariableLogsEachLineTwice) {
  SetLong(L"CURROUTPASSIGN", 7);  // selects no element of transmitter_variables
  hostrt::Command* c = Compute(L"read_pv_current_and_percent_range");
  // Both primary-variable items are left without a reference, yet the command still computes
  // successfully.
  EXPECT_EQ(ListText(TransactionAt(c, 0)->reply),
            (Layout{"response_code", "device_status", "(no reference)", "(no reference)"}));
  // Emitted last-first: PERCENT_RANGE's site before ANALOG_VALUE's.
  EXPECT_EQ(
      last_.diagnostics,
      (std::vector<std::wstring>{kUniv + L" 694,131" + kNothing, kUniv + L" 694,131" + kNothing,
                                 kUniv + L" 694, 94" + kNothing, kUniv + L" 694, 94" + kNothing}));
  // Unresolved items do not change the response codes.
  EXPECT_EQ(CodeNumbers(c), (std::vector<int>{0, 6, 8, 16}));
}

// A member that is missing, or that is not a variable: the collection as the host holds it is
// changed, and the host hands items out as they are.
TEST_F(Commands, ReadPvMemberMissingOrNotAVariable) {
  SetLong(L"CURROUTPASSIGN", 1);
  // The arrays and the collection are computed first, and compute-on-lookup is then switched off,
  // so the edits below persist instead of being overwritten when the command looks the collection
  // up.
  ASSERT_TRUE(host_->Compute(host::kItemArrayKind, L"transmitter_variables").ok());
  ASSERT_TRUE(host_->Compute(host::kItemArrayKind, L"dynamic_variables").ok());
  ASSERT_TRUE(host_->Compute(host::kCollectionKind, L"volumeflow_collection").ok());
  host_->SetComputeOnLookup(false);
  auto* members = Concrete<hostrt::CollectionMemberList>(
      host_->Find<hostrt::Collection>(L"volumeflow_collection")->members);
  ASSERT_NE(members, nullptr);
  // Finds a member by name, or null when none carries it.
  auto member = [&](const wchar_t* n) {
    for (auto& m : members->items)
      if (Concrete<hostrt::CollectionMember>(m)->memberName == n)
        return Concrete<hostrt::CollectionMember>(m);
    return static_cast<hostrt::CollectionMember*>(nullptr);
  };
  ASSERT_NE(member(L"ANALOG_VALUE"), nullptr);
  // With no member named ANALOG_VALUE, the item at position 94 evaluates to Nothing.
  member(L"ANALOG_VALUE")->memberName = L"ANALOG_VALUE_GONE";
  ComPtr<host::IItemRef> menuRef;
  ASSERT_EQ(gdx::Create(&menuRef), gdx::S_OK);
  ASSERT_EQ(menuRef->Init(L"root_menu", host::kMenuKind), gdx::S_OK);
  // PERCENT_RANGE now refers to a menu, which gives the "must evaluate to variable" line at
  // position 131, listed before the position 94 line.
  member(L"PERCENT_RANGE")->reference = menuRef;

  hostrt::Command* c = Compute(L"read_pv_current_and_percent_range");
  EXPECT_EQ(ListText(TransactionAt(c, 0)->reply),
            (Layout{"response_code", "device_status", "(no reference)", "(no reference)"}));
  EXPECT_EQ(last_.diagnostics,
            (std::vector<std::wstring>{kUniv + L" 694,131: reference must evaluate to variable",
                                       kUniv + L" 694, 94" + kNothing}));
}

// --- Array member access ---------------------------------------------------------------------

struct MemberCase {
  int transaction;       // 1..4
  const wchar_t* index;  // the transaction's index variable
  int subIndex;          // the constant of the request
  int32_t value;         // index value set
  const char* element;   // the variable it selects
};

// The three varIdx1 rows show three index values selecting three different elements within the
// same transaction.
const MemberCase kMembers[] = {
    {1, L"varIdx1", 1, 10352, "HMISTATELOCKING"},
    {1, L"varIdx1", 1, 24687, "CURROUTPADJVAL"},
    {1, L"varIdx1", 1, 10375, "HMIHUNDREDPERCENTVAL"},
    {2, L"varIdx2", 2, 17549, "STATEOUTPONVAL2"},
    {3, L"varIdx30", 30, 17549, "STATEOUTPONVAL30"},
    {4, L"varIdx31", 31, 17551, "STATEOUTPOFFVAL31"},
};

// Sets every index variable to a valid index, then the case's own.
void SetIndexes(hostrt::Host& h, const MemberCase& m) {
  // Every transaction gets an index that resolves; the case's own index is set last and so
  // overrides its default, e.g. varIdx2 becomes 17549 for the row with STATEOUTPONVAL2.
  h.SetValue(L"varIdx1", Variant::FromLong(24676));
  for (const wchar_t* n : {L"varIdx2", L"varIdx30", L"varIdx31"})
    h.SetValue(n, Variant::FromLong(17551));
  h.SetValue(m.index, Variant::FromLong(m.value));
}

TEST_F(Commands, MemberAccessSelectsTheElementOfEachTransaction) {
  for (const MemberCase& m : kMembers) {
    SCOPED_TRACE(U8(m.index) + "=" + std::to_string(m.value));
    SetIndexes(*host_, m);
    // The index item appears in both the request and the reply and carries both the index and info
    // qualifiers.
    const std::string idx = U8(m.index) + " index info";
    const std::string sub = "const " + std::to_string(m.subIndex);
    const Layout reply = {"response_code",  "device_status",   idx,
                          "varSubIdx info", "dummy_unit info", m.element};
    // Transaction numbers 1..4 sit at list positions 0..3, e.g. transaction 3 is at position 2.
    const size_t t = static_cast<size_t>(m.transaction - 1);

    hostrt::Command* read = Compute(L"read_member_of_array");
    EXPECT_EQ(read->number, 174);
    EXPECT_EQ(read->operation, 0);
    ASSERT_EQ(read->transactions->items.size(), 4u);
    EXPECT_EQ(TransactionAt(read, t)->number, m.transaction);
    // The read request holds the index variable, then the sub-index constant of that transaction.
    EXPECT_EQ(ListText(TransactionAt(read, t)->request), (Layout{idx, sub}));
    EXPECT_EQ(ListText(TransactionAt(read, t)->reply), reply);
    EXPECT_TRUE(last_.diagnostics.empty());

    hostrt::Command* write = Compute(L"write_member_of_array");
    EXPECT_EQ(write->number, 175);
    EXPECT_EQ(write->operation, 1);
    ASSERT_EQ(write->transactions->items.size(), 4u);
    EXPECT_EQ(TransactionAt(write, t)->number, m.transaction);
    // The write request extends the read request with the unit item and the selected element.
    EXPECT_EQ(ListText(TransactionAt(write, t)->request),
              (Layout{idx, sub, "dummy_unit info", m.element}));
    EXPECT_EQ(ListText(TransactionAt(write, t)->reply), reply);
    EXPECT_TRUE(last_.diagnostics.empty());
  }
}

// The definition follows the index variable's current value from one call to the next.
TEST_F(Commands, MemberAccessFollowsTheIndexBetweenCalls) {
  SetIndexes(*host_, kMembers[0]);
  EXPECT_EQ(ElementOf(Compute(L"read_member_of_array"), 0, false), "HMISTATELOCKING");
  // The same host is reused without clearing, and the element changes along with varIdx1, so the
  // selection is evaluated again on each computation.
  SetLong(L"varIdx1", 24687);
  EXPECT_EQ(ElementOf(Compute(L"read_member_of_array"), 0, false), "CURROUTPADJVAL");
}

// readLine is the position of the read command's single diagnostic; writeLines holds the two
// positions the write command reports.
struct UnresolvedCase {
  int transaction;
  const wchar_t* index;
  std::wstring readLine;
  std::vector<std::wstring> writeLines;  // request, then reply
};

TEST_F(Commands, IndexNamingNoElementLeavesOnlyThatItemUnresolved) {
  const UnresolvedCase kCases[] = {
      {1, L"varIdx1", L" 274, 27", {L" 351, 27", L" 360, 27"}},
      {2, L"varIdx2", L" 292, 27", {L" 371, 27", L" 380, 27"}},
      {3, L"varIdx30", L" 310, 28", {L" 391, 28", L" 400, 28"}},
      {4, L"varIdx31", L" 328, 28", {L" 411, 28", L" 420, 28"}},
  };
  for (const UnresolvedCase& u : kCases) {
    SCOPED_TRACE(U8(u.index));
    // 17549 is valid for every sub-index array; 17550 names an element only in sub-index 1.
    for (const wchar_t* n : {L"varIdx1", L"varIdx2", L"varIdx30", L"varIdx31"}) SetLong(n, 17549);
    // For transaction 1 the comment above rules out 17550 as a failing index, so the value 1 is
    // used for it instead; every other index stays at 17549.
    SetLong(u.index, u.transaction == 1 ? 1 : 17550);
    const size_t bad = static_cast<size_t>(u.transaction - 1);

    hostrt::Command* read = Compute(L"read_member_of_array");
    ASSERT_EQ(read->transactions->items.size(), 4u);
    // One unresolved element in the read command yields exactly one diagnostic line.
    EXPECT_EQ(last_.diagnostics, (std::vector<std::wstring>{kDev + u.readLine + kNothing}));
    for (size_t t = 0; t < 4; ++t) {
      EXPECT_EQ(ListText(TransactionAt(read, t)->request).size(), 2u);
      EXPECT_EQ(ListText(TransactionAt(read, t)->reply).size(), 6u);
      // Only the transaction with the bad index loses its element; the other three still resolve,
      // and every list keeps its full length.
      EXPECT_EQ(ElementOf(read, t, false) == "(no reference)", t == bad) << "transaction " << t;
    }
    // These code lists differ from the universal ones: read has three codes, write has seven.
    EXPECT_EQ(CodeNumbers(read), (std::vector<int>{0, 2, 5}));

    hostrt::Command* write = Compute(L"write_member_of_array");
    ASSERT_EQ(write->transactions->items.size(), 4u);
    // The write command resolves the element twice, in the request and in the reply, so it reports
    // two lines.
    EXPECT_EQ(last_.diagnostics, (std::vector<std::wstring>{kDev + u.writeLines[0] + kNothing,
                                                            kDev + u.writeLines[1] + kNothing}));
    for (size_t t = 0; t < 4; ++t) {
      EXPECT_EQ(ListText(TransactionAt(write, t)->request).size(), 4u);
      EXPECT_EQ(ElementOf(write, t, true) == "(no reference)", t == bad) << "transaction " << t;
      EXPECT_EQ(ElementOf(write, t, false) == "(no reference)", t == bad) << "transaction " << t;
    }
    EXPECT_EQ(CodeNumbers(write), (std::vector<int>{0, 2, 3, 4, 5, 6, 7}));
  }
}

// Each element item resolves on its own: array, index variable, array (again) ...
TEST_F(Commands, EveryElementItemLooksUpArrayAndIndexAfresh) {
  SetIndexes(*host_, kMembers[0]);
  Compute(L"write_member_of_array");
  std::vector<hostrt::Lookup> expected;
  // For each transaction, the request's element item and the reply's element item each look up the
  // array and then the index variable, giving 4 × 2 × 2 = 16 lookups in this order.
  for (const auto& [array, index] : {std::pair{L"arrVarParams1SubIdx1", L"varIdx1"},
                                     {L"arrVarParams1SubIdx2", L"varIdx2"},
                                     {L"arrVarParams1SubIdx30", L"varIdx30"},
                                     {L"arrVarParams1SubIdx31", L"varIdx31"}})
    for (int list = 0; list < 2; ++list) {
      expected.push_back({array, host::kItemArrayKind});
      expected.push_back({index, host::kVariableKind});
    }
  EXPECT_EQ(last_.lookups, expected);
}

TEST_F(Commands, WriteMemberCodeSixDiffersFromTheUniversalOne) {
  SetIndexes(*host_, kMembers[0]);
  std::vector<Code> write = Codes(Compute(L"write_member_of_array"));
  std::vector<Code> universal = Codes(Compute(L"write_polling_address"));
  auto code6 = [](const std::vector<Code>& v) {
    // Dereferencing find_if relies on both lists containing code 6, which holds for
    // write_member_of_array and write_polling_address.
    return *std::find_if(v.begin(), v.end(), [](const Code& c) { return c.code == 6; });
  };
  // The member command's code 6 has type 3 and its own text, whereas the universal code 6 has type
  // 6.
  EXPECT_EQ(code6(write), (Code{6, 3, L"INVALID VALUE SELECTION"}));
  EXPECT_EQ(code6(universal).type, 6);
  // The other codes of the member commands are the universal ones.
  for (const Code& c : write)
    for (const Code& u : universal)
      if (c.code == u.code && c.code != 6) {
        // Codes shared by both commands, other than 6, must match in type and text as well as
        // number.
        EXPECT_EQ(c, u);
      }
}

// --- Building order --------------------------------------------------------------------------

TEST_F(Commands, BuildsInTheFixedOrder) {
  std::vector<std::string> ops;
  // Tracing is on only around this one Compute call, so the trace holds nothing but that command's
  // operations.
  testing::accounting().trace.clear();
  testing::accounting().tracing = true;
  Compute(L"write_polling_address");
  testing::accounting().tracing = false;
  // Object identifiers of the form "#digits" are removed so the expected strings do not depend on
  // creation counts.
  static const std::regex kId("#[0-9]+");
  for (const testing::TraceEntry& e : testing::accounting().trace) {
    std::string s = std::regex_replace(e.object, kId, "") + "." + e.op;
    // Arguments are kept only for Init, Add and put_Number; the second replace strips identifiers
    // inside them, e.g. an Add argument naming a numbered DataItem becomes plain "DataItem".
    if (e.op == "Init" || e.op == "Add" || e.op == "put_Number") s += "(" + e.args + ")";
    ops.push_back(std::regex_replace(s, kId, ""));
  }
  // Reply items are added polling_address first and response_code last, while the reply layout in
  // kUniversal reads response_code first.
  const std::vector<std::string> expected = {
      "Command(write_polling_address).put_Number(6)",
      "Command(write_polling_address).put_Operation",
      "Transaction.Create",
      "Transaction.put_Number(0)",
      "DataItemList.Create",
      "Transaction.putref_Request",
      "Transaction.get_Request",
      "DataItem.Create",
      "DataItem.put_Kind",
      "ItemRef.Create",
      "ItemRef.Init(\"polling_address\", 0)",
      "DataItem.putref_Reference",
      "DataItem.put_Mask",
      "DataItemList.Add(DataItem, 1, 0)",
      "DataItemList.Create",
      "Transaction.putref_Reply",
      "Transaction.get_Reply",
      "DataItem.Create",
      "DataItem.put_Kind",
      "ItemRef.Create",
      "ItemRef.Init(\"polling_address\", 0)",
      "DataItem.putref_Reference",
      "DataItem.put_Mask",
      "DataItemList.Add(DataItem, 1, 0)",
      "DataItem.Create",
      "DataItem.put_Kind",
      "ItemRef.Create",
      "ItemRef.Init(\"device_status\", 0)",
      "DataItem.putref_Reference",
      "DataItem.put_Mask",
      "DataItemList.Add(DataItem, 1, 0)",
      "DataItem.Create",
      "DataItem.put_Kind",
      "ItemRef.Create",
      "ItemRef.Init(\"response_code\", 0)",
      "DataItem.putref_Reference",
      "DataItem.put_Mask",
      "DataItemList.Add(DataItem, 1, 0)",
      "Command(write_polling_address).get_Transactions",
      "TransactionList.Add(Transaction)",
      "ResponseCodeList.Create",
      "Command(write_polling_address).putref_ResponseCodes",
      "Command(write_polling_address).get_ResponseCodes",
  };
  // Only the prefix is compared element by element; the response-code operations that follow are
  // checked by count alone.
  ASSERT_GE(ops.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + expected.size()), expected);
  // Then six codes, each: Create, Code, Type, Description, Help, Add.
  EXPECT_EQ(ops.size(), expected.size() + 6 * 6);
}

// Called directly (no host clearing in between), a second computation appends its
// transactions to the list the command holds and replaces the response-code list.
TEST_F(Commands, RepeatedDirectCallAppendsTransactionsAndReplacesCodes) {
  // The registered command object is used directly, bypassing host_->Compute, so nothing clears it
  // between the two calls.
  ComPtr<host::IDDItem> base = host_->Registered(L"read_message", host::kCommandKind);
  auto* command = hostrt::ItemAs<hostrt::Command>(base.get());
  ASSERT_NE(command, nullptr);
  for (int call = 1; call <= 2; ++call) {
    std::wstring name = L"read_message";
    host::ICommand* obj = command;
    // The in/out pointer gets its own reference, which is released after the call so the alive
    // count in TearDown can reach zero.
    obj->AddRef();
    ComPtr<host::ICommand> result;
    ASSERT_EQ(model_->ComputeCmdAttrs(host_->kernel(), host_->componentModel(), &name, &obj,
                                      result.put()),
              gdx::S_OK);
    // The call hands back the same object it was given, not a new one.
    EXPECT_EQ(result.get(), static_cast<host::ICommand*>(command));
    obj->Release();
    // Transactions accumulate, giving 1 and then 2, while the code list stays at three entries
    // because it is replaced.
    EXPECT_EQ(command->transactions->items.size(), static_cast<size_t>(call));
    EXPECT_EQ(CodeNumbers(command), (std::vector<int>{0, 6, 16}));
  }
}

// Any host operation failing ends the computation with that error; nothing is left referenced.
TEST_F(Commands, EveryFailingHostOperationEndsTheCall) {
  SetIndexes(*host_, kMembers[0]);
  // Once computed, the arrays and variables are handed out as they are, so only the
  // command's own operations are counted.
  ASSERT_TRUE(host_->Compute(host::kCommandKind, L"write_member_of_array").ok());
  host_->SetComputeOnLookup(false);
  int64_t before = testing::accounting().operations;
  ASSERT_TRUE(host_->Compute(host::kCommandKind, L"write_member_of_array").ok());
  const int64_t total = testing::accounting().operations - before;
  // More than 100 operations confirms the count covers a full build and not an early exit.
  ASSERT_GT(total, 100);
  const gdx::HRESULT kInjected = static_cast<gdx::HRESULT>(0x80041234u);
  // Each run fails exactly the nth operation; the computation must report the injected HRESULT,
  // and TearDown's alive check covers any references left behind.
  for (int64_t n = 1; n <= total; ++n) {
    testing::ArmFailure(n, kInjected);
    hostrt::Computation c = host_->Compute(host::kCommandKind, L"write_member_of_array");
    ASSERT_TRUE(testing::accounting().failed) << "operation " << n;
    EXPECT_EQ(c.hr, kInjected) << "operation " << n << ": "
                               << testing::accounting().failedOperation;
    // Disarmed after each run so that the next run arms only its own operation.
    testing::DisarmFailure();
  }
}

}  // namespace
