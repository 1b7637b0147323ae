// Menus: labels, entry lists rebuilt on every call, entries that follow current values (and the
// order in which their conditions read them), and entries resolved through reference paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "model/menus/menus.h"
#include "test_variables_fixture.h"

namespace {

using gdx::ComPtr;
using gdx::Variant;
using vartest::Names;
using vartest::RefOf;
using vartest::Session;
using Ref = std::pair<std::wstring, int32_t>;

// The expected Entry::ref of an entry that ends up with no reference: an empty name and kind -1.
const Ref kNoRef{L"", -1};

// One menu entry reduced to what these tests compare: the reference's name and kind, qualifier 0
// as readOnly, qualifier 1 as displayValue, and whether Reference was written on the item; the
// defaulted == lets EXPECT_EQ compare whole entries.
struct Entry {
  Ref ref;
  bool readOnly = false;
  bool displayValue = false;
  bool referenceWritten = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Reads the entries in list order and checks, on the way, that every item was added with a and b
// both 0 and that it carries only qualifiers 0 and 1, each set true; if items is not a
// MenuItemList, it records a failure and returns no entries.
std::vector<Entry> Entries(const hostrt::Menu* menu) {
  std::vector<Entry> out;
  auto* list = hostrt::Concrete<hostrt::MenuItemList>(menu->items);
  EXPECT_NE(list, nullptr);
  if (!list) return out;
  for (const auto& added : list->items) {
    EXPECT_EQ(added.a, 0);
    EXPECT_EQ(added.b, 0);
    auto* item = hostrt::Concrete<hostrt::MenuItem>(added.item);
    for (const auto& [index, value] : item->qualifiers) {
      EXPECT_TRUE(index == 0 || index == 1) << index;
      EXPECT_TRUE(value);  // only True is ever set
    }
    // A qualifier that is absent counts as false; count() comes before at(), so at() is only
    // called on a present key and never throws.
    auto q = [&](int32_t i) { return item->qualifiers.count(i) > 0 && item->qualifiers.at(i); };
    out.push_back({RefOf(item->reference), q(0), q(1), item->written.Has("Reference")});
  }
  return out;
}

// Keeps only the reference names, in entry order, dropping kinds and qualifiers.
std::vector<std::wstring> EntryNames(const hostrt::Menu* menu) {
  std::vector<std::wstring> out;
  for (const Entry& e : Entries(menu)) out.push_back(e.ref.first);
  return out;
}

// Builds a readable failure message: each name converted to UTF-8 and followed by a blank.
std::string Utf8(const std::vector<std::wstring>& names) {
  std::string s;
  for (const auto& n : names) s += gdx::ToUtf8(n) + " ";
  return s;
}

// Adds to Session a menu computation that keeps its result in last_ and returns the registered
// menu item; the same object comes back on every call, so a pointer held across calls sees each
// new entry list.
class Menus : public Session {
 protected:
  hostrt::Menu* ComputeMenu(std::wstring_view name) {
    last_ = Compute(host::kMenuKind, name);
    return Item<hostrt::Menu>(name);
  }
  // Overwritten by every ComputeMenu and ComputePath, so it always holds the lookups and
  // diagnostics of the latest computation only.
  hostrt::Computation last_;
};

// ---------------------------------------------------------------------------------------------
// Value-dependent entries: which are listed, and which variables their conditions read, in order.

struct ConditionCase {
  const wchar_t* menu;
  // Set with SetLong before the menu is computed and cleared again afterwards.
  std::map<std::wstring, int32_t> values;  // every other variable is Empty (counts as 0)
  std::vector<std::wstring> entries;
  // Names of the variables that the entry conditions looked up, in order and with repeats, as
  // recorded in last_.lookups.
  std::vector<std::wstring> reads;
};

// For example, Tot2Group_Menu with only TOTASSIGN1 = 1 reads just TOTASSIGN2, which is Empty and
// so counts as 0, and lists one entry; with TOTASSIGN2 = 2 it lists two. FreqOutp1Group_Menu reads
// SYSPARAOPTIONS twice either way: with 129 it stops there and lists nothing, while with 128 it
// goes on to the same eight lookups whatever the mode values are.
const ConditionCase kConditionCases[] = {
    {L"menu_Simulation",
     {{L"CURROUTPASSIGN", 0}},
     {L"SUPERVISIONSIMFAILSAFEMODE", L"SUPERVISIONSIMMEASVAR", L"SUPERVISIONSIMVAL",
      L"SUPERVISIONSIMMASSVAL"},
     {L"CURROUTPASSIGN"}},
    {L"menu_Simulation",
     {{L"CURROUTPASSIGN", 2}},
     {L"SUPERVISIONSIMFAILSAFEMODE", L"SUPERVISIONSIMMEASVAR", L"SUPERVISIONSIMVAL",
      L"SUPERVISIONSIMMASSVAL", L"menu_Simulation_Output_CH_1"},
     {L"CURROUTPASSIGN"}},
    {L"Tot1Group_Menu", {{L"TOTASSIGN1", 0}}, {L"totBlock5_1_Menu"}, {L"TOTASSIGN1"}},
    {L"Tot1Group_Menu",
     {{L"TOTASSIGN1", 1}},
     {L"totBlock5_1_Menu", L"totBlock11_1_Menu"},
     {L"TOTASSIGN1"}},
    {L"Tot2Group_Menu", {{L"TOTASSIGN1", 1}}, {L"totBlock5_2_Menu"}, {L"TOTASSIGN2"}},
    {L"Tot2Group_Menu",
     {{L"TOTASSIGN2", 2}},
     {L"totBlock5_2_Menu", L"totBlock11_2_Menu"},
     {L"TOTASSIGN2"}},
    {L"CurrOutp1Group_Menu", {}, {L"currOutpBlock6_Menu"}, {L"CURROUTPASSIGN"}},
    {L"CurrOutp1Group_Menu",
     {{L"CURROUTPASSIGN", 1}},
     {L"currOutpBlock6_Menu", L"currOutpBlock14_Menu"},
     {L"CURROUTPASSIGN"}},
    {L"OutputMenu_Menu", {{L"SYSPARAOPTIONS", 0}}, {L"CurrOutp1Group_Menu"}, {L"SYSPARAOPTIONS"}},
    {L"OutputMenu_Menu",
     {{L"SYSPARAOPTIONS", 128}},
     {L"CurrOutp1Group_Menu", L"FreqOutp1Group_Menu"},
     {L"SYSPARAOPTIONS"}},
    // Without the option nothing beyond SYSPARAOPTIONS is read, once per entry.
    {L"FreqOutp1Group_Menu",
     {{L"SYSPARAOPTIONS", 129}, {L"PULSEFREQOUTPOPERATIONMODE", 0}, {L"PULSEOUTPASSIGN", 1}},
     {},
     {L"SYSPARAOPTIONS", L"SYSPARAOPTIONS"}},
    // The pulse assignment counts only in pulse mode; all three terms are read.
    {L"FreqOutp1Group_Menu",
     {{L"SYSPARAOPTIONS", 128},
      {L"PULSEFREQOUTPOPERATIONMODE", 1},
      {L"FREQOUTPASSIGN", 0},
      {L"PULSEOUTPASSIGN", 1}},
     {L"pulseFreqOutpBlock6_Menu"},
     {L"SYSPARAOPTIONS", L"SYSPARAOPTIONS", L"PULSEFREQOUTPOPERATIONMODE", L"PULSEOUTPASSIGN",
      L"PULSEFREQOUTPOPERATIONMODE", L"FREQOUTPASSIGN", L"PULSEFREQOUTPOPERATIONMODE",
      L"STATEOUTPASSIGN"}},
    {L"FreqOutp1Group_Menu",
     {{L"SYSPARAOPTIONS", 128}, {L"PULSEFREQOUTPOPERATIONMODE", 0}, {L"PULSEOUTPASSIGN", 1}},
     {L"pulseFreqOutpBlock6_Menu", L"pulseFreqOutpBlock38_Menu"},
     {L"SYSPARAOPTIONS", L"SYSPARAOPTIONS", L"PULSEFREQOUTPOPERATIONMODE", L"PULSEOUTPASSIGN",
      L"PULSEFREQOUTPOPERATIONMODE", L"FREQOUTPASSIGN", L"PULSEFREQOUTPOPERATIONMODE",
      L"STATEOUTPASSIGN"}},
    {L"FreqOutp1Group_Menu",
     {{L"SYSPARAOPTIONS", 128}, {L"PULSEFREQOUTPOPERATIONMODE", 1}, {L"FREQOUTPASSIGN", 2}},
     {L"pulseFreqOutpBlock6_Menu", L"pulseFreqOutpBlock38_Menu"},
     {L"SYSPARAOPTIONS", L"SYSPARAOPTIONS", L"PULSEFREQOUTPOPERATIONMODE", L"PULSEOUTPASSIGN",
      L"PULSEFREQOUTPOPERATIONMODE", L"FREQOUTPASSIGN", L"PULSEFREQOUTPOPERATIONMODE",
      L"STATEOUTPASSIGN"}},
    {L"FreqOutp1Group_Menu",
     {{L"SYSPARAOPTIONS", 128}, {L"PULSEFREQOUTPOPERATIONMODE", 2}, {L"STATEOUTPASSIGN", 3}},
     {L"pulseFreqOutpBlock6_Menu", L"pulseFreqOutpBlock38_Menu"},
     {L"SYSPARAOPTIONS", L"SYSPARAOPTIONS", L"PULSEFREQOUTPOPERATIONMODE", L"PULSEOUTPASSIGN",
      L"PULSEFREQOUTPOPERATIONMODE", L"FREQOUTPASSIGN", L"PULSEFREQOUTPOPERATIONMODE",
      L"STATEOUTPASSIGN"}},
    {L"FreqOutp1Group_Menu",
     {{L"SYSPARAOPTIONS", 128},
      {L"PULSEFREQOUTPOPERATIONMODE", 2},
      {L"PULSEOUTPASSIGN", 1},
      {L"FREQOUTPASSIGN", 1}},
     {L"pulseFreqOutpBlock6_Menu"},
     {L"SYSPARAOPTIONS", L"SYSPARAOPTIONS", L"PULSEFREQOUTPOPERATIONMODE", L"PULSEOUTPASSIGN",
      L"PULSEFREQOUTPOPERATIONMODE", L"FREQOUTPASSIGN", L"PULSEFREQOUTPOPERATIONMODE",
      L"STATEOUTPASSIGN"}},
    // One reading of SENSPARAEPD decides both entries.
    {L"ProcessGroup_Menu", {{L"SENSPARAEPD", 0}}, {L"procParaBlock5_Menu"}, {L"SENSPARAEPD"}},
    {L"ProcessGroup_Menu",
     {{L"SENSPARAEPD", 1}},
     {L"procParaBlock5_Menu", L"procParaBlock11_Menu", L"procParaBlock16_Menu"},
     {L"SENSPARAEPD"}},
};

// Each case sets its values, recomputes, and compares both the entry list and the order of
// lookups.
TEST_F(Menus, ConditionalEntriesFollowCurrentValuesAndReadInOrder) {
  for (const ConditionCase& c : kConditionCases) {
    for (const auto& [name, value] : c.values) SetLong(name.c_str(), value);
    hostrt::Menu* menu = ComputeMenu(c.menu);
    std::string what = gdx::ToUtf8(c.menu) + " with " + std::to_string(c.values.size()) + " values";
    EXPECT_EQ(EntryNames(menu), c.entries) << what << ": " << Utf8(EntryNames(menu));
    EXPECT_EQ(Names(last_.lookups), c.reads) << what << ": " << Utf8(Names(last_.lookups));
    EXPECT_TRUE(menu->label.has_value()) << what;  // the label stays, even over no entries
    // Restores every value set for this case to Empty, so variables the next case leaves out count
    // as 0 again and no value leaks into it.
    for (const auto& [name, value] : c.values) host().ClearValue(name);
  }
}

// Shows that a value change reaches the entry list only through a new computation, and that
// recomputing with the same value, 5 entries twice, replaces the list instead of appending to it.
TEST_F(Menus, ValueChangeShowsAtTheNextCallWithoutDoubling) {
  SetLong(L"CURROUTPASSIGN", 0);
  hostrt::Menu* menu = ComputeMenu(L"menu_Simulation");
  EXPECT_EQ(Entries(menu).size(), 4u);
  SetLong(L"CURROUTPASSIGN", 1);
  EXPECT_EQ(Entries(menu).size(), 4u);  // nothing cached: the list changes only when asked again
  ComputeMenu(L"menu_Simulation");
  EXPECT_EQ(Entries(menu).size(), 5u);
  ComputeMenu(L"menu_Simulation");
  EXPECT_EQ(Entries(menu).size(), 5u);
  SetLong(L"CURROUTPASSIGN", 0);
  ComputeMenu(L"menu_Simulation");
  EXPECT_EQ(Entries(menu).size(), 4u);
}

// A text value in a condition makes the computation fail with an error that names the variable;
// the text "1" is read as the number 1 and gives the three entries of the SENSPARAEPD = 1 case.
TEST_F(Menus, NonNumericConditionValueFailsTheCallNamingTheVariable) {
  Set(L"SENSPARAEPD", Variant::FromString(L"YES"));
  hostrt::Computation c = host().Compute(host::kMenuKind, L"ProcessGroup_Menu");
  EXPECT_FALSE(c.ok());
  EXPECT_NE(c.error.description.find(L"SENSPARAEPD"), std::wstring::npos)
      << gdx::ToUtf8(c.error.description);

  Set(L"SENSPARAEPD", Variant::FromString(L"1"));  // a text that reads as a number counts
  hostrt::Menu* menu = ComputeMenu(L"ProcessGroup_Menu");
  EXPECT_EQ(Entries(menu).size(), 3u);
}

// Counts the host operations of one clean computation, then fails each of them in turn, from the
// 1st to the count-th; whenever the injected failure reached the menu code, the call must return
// that same error code.
TEST_F(Menus, AnyFailingHostOperationEndsTheCallWithItsCode) {
  SetLong(L"SYSPARAOPTIONS", 128);
  for (const wchar_t* name : {L"root_menu", L"FreqOutp1Group_Menu", L"__GDX__connection_menu"}) {
    // Taken before the clean computation, so that count is the number of operations that one
    // computation performs.
    const int64_t start = testing::accounting().operations;
    ASSERT_TRUE(host().Compute(host::kMenuKind, name).ok());
    const int64_t count = testing::accounting().operations - start;
    for (int64_t n = 1; n <= count; ++n) {
      testing::ArmFailure(n, gdx::E_INVALIDARG);
      hostrt::Computation c = host().Compute(host::kMenuKind, name);
      bool failed = testing::accounting().failed;
      testing::DisarmFailure();
      if (!failed) continue;  // the host's own bookkeeping took the failure
      EXPECT_EQ(c.hr, gdx::E_INVALIDARG) << gdx::ToUtf8(name) << " failing at " << n;
    }
    // After every injected failure, an ordinary computation of the same menu still succeeds.
    EXPECT_TRUE(host().Compute(host::kMenuKind, name).ok()) << gdx::ToUtf8(name);
  }
}

// ---------------------------------------------------------------------------------------------
// Every menu.

const std::set<std::wstring> kTopLevel = {L"root_menu",
                                          L"offline_root_menu",
                                          L"hot_key",
                                          L"upload_variables",
                                          L"flow_root_device_revisions",
                                          L"menuObserveTrend",
                                          L"__GDX__connection_menu",
                                          L"menu_Diagnosis",
                                          L"menu_Header",
                                          L"menu_Print_Online",
                                          L"menu_Print_Offline",
                                          L"menu_Reset",
                                          L"menu_Simulation",
                                          L"ampParaBlock5_Menu"};

// Sets the values under which the conditional entries of the condition cases show, then computes
// every menu in the table. Each must have no diagnostics, at least one entry, and only entries
// that are registered variables or menus. The menus that no entry lists must be exactly kTopLevel.
TEST_F(Menus, EveryEntryNamesARegisteredItemAndEveryMenuButTheTopLevelIsListed) {
  // Values under which every conditional entry is listed.
  SetLong(L"CURROUTPASSIGN", 1);
  SetLong(L"TOTASSIGN1", 2);
  SetLong(L"TOTASSIGN2", 1);
  SetLong(L"SYSPARAOPTIONS", 128);
  SetLong(L"PULSEFREQOUTPOPERATIONMODE", 0);
  SetLong(L"PULSEOUTPASSIGN", 1);
  SetLong(L"SENSPARAEPD", 1);

  std::set<std::wstring> listed;
  size_t menus = 0;
  dd::MenuTable().ForEach([&](const dd::MenuDef& def) {
    std::wstring name(def.name);
    ++menus;
    hostrt::Menu* menu = ComputeMenu(name);
    EXPECT_TRUE(last_.diagnostics.empty()) << gdx::ToUtf8(name);
    // The print menus must leave Label unwritten, since their label is the host's (see the next
    // test); every other menu writes it.
    bool print = name == L"menu_Print_Online" || name == L"menu_Print_Offline";
    EXPECT_EQ(menu->written.Has("Label"), !print) << gdx::ToUtf8(name);
    std::vector<Entry> entries = Entries(menu);
    EXPECT_FALSE(entries.empty()) << gdx::ToUtf8(name);
    for (const Entry& e : entries) {
      EXPECT_TRUE(e.ref.second == host::kVariableKind || e.ref.second == host::kMenuKind)
          << gdx::ToUtf8(name) << ": " << gdx::ToUtf8(e.ref.first);
      EXPECT_TRUE(host().Registered(e.ref.first, e.ref.second))
          << gdx::ToUtf8(name) << ": " << gdx::ToUtf8(e.ref.first);
      if (e.ref.second == host::kMenuKind) listed.insert(e.ref.first);
    }
  });
  // The table holds exactly 69 menu definitions.
  EXPECT_EQ(menus, 69u);

  std::set<std::wstring> unlisted;
  dd::MenuTable().ForEach([&](const dd::MenuDef& def) {
    if (!listed.count(std::wstring(def.name))) unlisted.insert(std::wstring(def.name));
  });
  // Since a table menu that no entry lists would appear in unlisted, this check together with the
  // next one means __GDX__status_display is neither in the table nor an entry of any menu.
  EXPECT_EQ(unlisted, kTopLevel);
  EXPECT_FALSE(listed.count(L"__GDX__status_display"));
}

// Checks the labels as stored, with their language markers, and the qualifier combinations of some
// operation menus: read-only with display value, read-only only, display value only, and neither.
TEST_F(Menus, LabelsAndQualifiersOfTheOperationMenus) {
  const Entry shown{{L"write_protect", 0}, true, true, true};
  hostrt::Menu* hotKey = ComputeMenu(L"hot_key");
  EXPECT_EQ(hotKey->label, L"Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-");
  EXPECT_EQ(Entries(hotKey).back(), shown);

  hostrt::Menu* data = ComputeMenu(L"DeviceData_Menu");
  EXPECT_EQ(data->label, L"|en|Device Data|de|Geraete Daten");
  for (const Entry& e : Entries(data)) EXPECT_TRUE(e.readOnly && !e.displayValue);

  hostrt::Menu* trend = ComputeMenu(L"menuObserveTrend");
  std::vector<Entry> t = Entries(trend);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[3], (Entry{{L"CURROUTPNOMINALCURR", 0}, false, false, true}));
  EXPECT_EQ(t[4], (Entry{{L"TOTSUM1", 0}, false, true, true}));

  hostrt::Menu* upload = ComputeMenu(L"upload_variables");
  std::vector<std::wstring> names = EntryNames(upload);
  // upload_variables has 62 entries, and it includes HMIPRIVATECODE but not HMIACCESSCODE.
  EXPECT_EQ(names.size(), 62u);
  EXPECT_NE(std::find(names.begin(), names.end(), L"HMIPRIVATECODE"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), L"HMIACCESSCODE"), names.end());

  // The label of the print menus is the host's.
  for (const wchar_t* print : {L"menu_Print_Online", L"menu_Print_Offline"}) {
    // The label is set on the registered item before the computation, and the computation must
    // leave it as it is.
    Item<hostrt::Menu>(print)->label = L"host's own";
    hostrt::Menu* menu = ComputeMenu(print);
    EXPECT_EQ(menu->label, L"host's own");
  }
}

// A name that has no menu definition: the call returns S_OK, hands back the same object, writes no
// attribute on it, and records no lookup or diagnostic.
TEST_F(Menus, UnknownNameReturnsTheObjectUntouched) {
  ComPtr<host::IMenu> menu = host::New<host::IMenu>();
  std::wstring name = L"__GDX__status_display";
  host::IMenu* obj = menu.get();
  // In COM, an out pointer carries its own reference, so the two Release calls at the end balance
  // this AddRef and the reference returned in result.
  obj->AddRef();
  host::IMenu* result = nullptr;
  EXPECT_EQ(
      model_->ComputeMenuAttrs(host().kernel(), host().componentModel(), &name, &obj, &result),
      gdx::S_OK);
  EXPECT_EQ(result, menu.get());
  EXPECT_EQ(obj, menu.get());
  EXPECT_TRUE(hostrt::Concrete<hostrt::Menu>(menu)->written.names().empty());
  // TakeLookups and TakeDiagnostics drain what the host recorded, so both must be empty when the
  // call did nothing.
  EXPECT_TRUE(host().TakeLookups().empty());
  EXPECT_TRUE(host().TakeDiagnostics().empty());
  result->Release();
  obj->Release();
}

// ---------------------------------------------------------------------------------------------
// Reference paths of the root menus.

struct RootCase {
  const wchar_t* menu;
  // The diagnostic expected when the reference path of the root menu finds no element of
  // dynamic_variables; it is compared as given.
  std::wstring missingLine;
};

const RootCase kRoots[] = {
    {L"root_menu", L"11\\\\46\\\\0101\\\\hv460101.ddl:4187, 32: reference evaluates to Nothing"},
    {L"offline_root_menu",
     L"11\\\\46\\\\0101\\\\hv460101.ddl:4170, 40: reference evaluates to Nothing"},
};

// CURROUTPASSIGN chooses the element that entry 3 shows: 0 gives OFFVALUE, 1 gives MEASVARVOLFLOW
// and 2 gives MEASVARMASSFLOW; the entries around it stay the same for every value. Kind 2 in
// entry 0 is the menu kind, and kind 0 is the variable kind.
TEST_F(Menus, RootMenusShowTheDynamicVariablesOfTheCurrentAssignment) {
  const std::pair<int32_t, std::wstring> kAssignments[] = {
      {0, L"OFFVALUE"}, {1, L"MEASVARVOLFLOW"}, {2, L"MEASVARMASSFLOW"}};
  for (const RootCase& root : kRoots) {
    for (const auto& [assign, pv] : kAssignments) {
      SetLong(L"CURROUTPASSIGN", assign);
      std::vector<Entry> entries = Entries(ComputeMenu(root.menu));
      ASSERT_EQ(entries.size(), 9u);
      EXPECT_EQ(entries[0], (Entry{{L"MainMenuSorvane23_Menu", 2}, false, false, true}));
      EXPECT_EQ(entries[3], (Entry{{pv, 0}, true, true, true})) << assign;
      EXPECT_EQ(entries[4], (Entry{{L"TOTSUM1", 0}, true, true, true}));
      EXPECT_EQ(entries[8], (Entry{{L"STATEOUTPNOMINALSTATE", 0}, true, true, true}));
      EXPECT_TRUE(last_.diagnostics.empty());
    }
  }
}

// With index 7, entry 3 keeps its place and its qualifiers, and Reference is still written, but
// with no reference; the menu's diagnostics contain the missing line twice, and only
// dynamic_variables appears in its lookups, also twice.
TEST_F(Menus, MissingDynamicVariablesElementIsReportedTwiceAndTheEntryStays) {
  for (const RootCase& root : kRoots) {
    SetLong(L"CURROUTPASSIGN", 7);  // no element of transmitter_variables has this index
    hostrt::Menu* menu = ComputeMenu(root.menu);
    std::vector<Entry> entries = Entries(menu);
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[3], (Entry{kNoRef, true, true, true}));
    EXPECT_EQ(entries[4], (Entry{{L"TOTSUM1", 0}, true, true, true}));
    EXPECT_EQ(last_.diagnostics, (std::vector<std::wstring>{root.missingLine, root.missingLine}));
    // dynamic_variables' own line belongs to its computation, not to the menu's.
    EXPECT_EQ(Names(last_.lookups),
              (std::vector<std::wstring>{L"dynamic_variables", L"dynamic_variables"}));
  }
}

// ---------------------------------------------------------------------------------------------
// Reference paths over host items that the description does not have: a member that is
// missing, of a kind a menu cannot show, or an element that is no collection.

class PathFixture : public Menus {
 protected:
  // Registers two host items that the description lacks, so that paths can reach a member of every
  // kind, a member that is absent, an element that is not a collection (index 2) and an index with
  // no element (3).
  void SetUp() override {
    Menus::SetUp();
    // test_collection: VAR -> tag (variable), CMD -> read_message (command),
    //                  ARR -> dynamic_variables (item array), MENU -> hot_key (menu)
    auto collection = NewItem<host::ICollection>(L"test_collection", host::kCollectionKind);
    ComPtr<host::ICollectionMemberList> members = host::New<host::ICollectionMemberList>();
    ASSERT_EQ(collection->putref_Members(members.get()), gdx::S_OK);
    const std::tuple<const wchar_t*, const wchar_t*, int32_t> kMembers[] = {
        {L"VAR", L"tag", host::kVariableKind},
        {L"CMD", L"read_message", host::kCommandKind},
        {L"ARR", L"dynamic_variables", host::kItemArrayKind},
        {L"MENU", L"hot_key", host::kMenuKind}};
    for (const auto& [member, item, kind] : kMembers) {
      auto m = host::New<host::ICollectionMember>();
      ASSERT_EQ(m->put_MemberName(member), gdx::S_OK);
      ASSERT_EQ(m->putref_Reference(host::MakeRef(item, kind).get()), gdx::S_OK);
      ASSERT_EQ(members->Add(m.get()), gdx::S_OK);
    }
    // test_array: 1 -> test_collection, 2 -> tag (a variable, not a collection)
    auto array = NewItem<host::IItemArray>(L"test_array", host::kItemArrayKind);
    ComPtr<host::IArrayElementList> elements = host::New<host::IArrayElementList>();
    ASSERT_EQ(array->putref_Elements(elements.get()), gdx::S_OK);
    const std::tuple<int16_t, const wchar_t*, int32_t> kElements[] = {
        {1, L"test_collection", host::kCollectionKind}, {2, L"tag", host::kVariableKind}};
    for (const auto& [index, item, kind] : kElements) {
      auto e = host::New<host::IArrayElement>();
      ASSERT_EQ(e->put_ElementIndex(index), gdx::S_OK);
      ASSERT_EQ(e->putref_Reference(host::MakeRef(item, kind).get()), gdx::S_OK);
      ASSERT_EQ(elements->Add(e.get(), 0, 0), gdx::S_OK);
    }
  }

  // Creates an item with the given name and kind and adds its base item to the component model's
  // registry, so that lookups by name find it.
  template <class T>
  ComPtr<T> NewItem(const wchar_t* name, int32_t kind) {
    ComPtr<T> item = host::New<T>();
    EXPECT_EQ(item->putref_Reference(host::MakeRef(name, kind).get()), gdx::S_OK);
    ComPtr<host::IDDItem> base;
    EXPECT_EQ(item->get_BaseItem(base.put()), gdx::S_OK);
    ComPtr<host::IItemRegistry> items;
    EXPECT_EQ(host().componentModel()->get_Items(items.put()), gdx::S_OK);
    EXPECT_EQ(items->Add(base.get()), gdx::S_OK);
    return item;
  }

  // Computes a one-entry menu over `path` on a new menu object.
  Entry ComputePath(const dd::RefPath& path) {
    // A single read-only entry over path, with no condition; both def and entries live only during
    // this call.
    const dd::MenuEntry entries[] = {{.qualifiers = dd::kReadOnly, .path = &path}};
    const dd::MenuDef def{.name = L"test_menu", .label = L"Test", .entries = entries};
    ComPtr<host::IMenu> menu = host::New<host::IMenu>();
    // Record runs the computation of test_menu and returns its result with the lookups and
    // diagnostics, which go into last_.
    last_ = host().Record(L"test_menu", host::kMenuKind, [&] {
      return host::Guard(
          [&] { dd::ComputeMenu(def, host().kernel(), host().componentModel(), menu.get()); });
    });
    EXPECT_TRUE(last_.ok()) << gdx::ToUtf8(last_.error.description);
    std::vector<Entry> e = Entries(hostrt::Concrete<hostrt::Menu>(menu));
    EXPECT_EQ(e.size(), 1u);
    // Returns a default Entry when nothing was listed, so that the caller's comparison fails
    // instead of reading past the end.
    return e.empty() ? Entry{} : e[0];
  }
};

// Through test_array[1], VAR and MENU resolve; CMD and ARR are of kinds a menu cannot show and
// report wrongKindLine; NONE reports missingLine. Element 2 is a variable, so its member is
// missing, and index 3 reports missingLine twice. Directly through the collection, CMD resolves to
// read_message with kind 1. In every case the entry stays, read-only, with Reference written.
TEST_F(PathFixture, UnresolvedOrWrongKindMembersAreReportedAndLeftWithoutReference) {
  struct Case {
    dd::RefPath path;
    Ref ref;
    std::vector<std::wstring> lines;
  };
  const Case kCases[] = {
      {{.array = L"test_array",
        .index = 1,
        .member = L"VAR",
        .missingLine = L"gone",
        .wrongKindLine = L"kind "},
       {L"tag", 0},
       {}},
      {{.array = L"test_array",
        .index = 1,
        .member = L"MENU",
        .missingLine = L"gone",
        .wrongKindLine = L"kind "},
       {L"hot_key", 2},
       {}},
      {{.array = L"test_array",
        .index = 1,
        .member = L"CMD",
        .missingLine = L"gone",
        .wrongKindLine = L"kind "},
       kNoRef,
       {L"kind "}},
      {{.array = L"test_array",
        .index = 1,
        .member = L"ARR",
        .missingLine = L"gone",
        .wrongKindLine = L"kind "},
       kNoRef,
       {L"kind "}},
      {{.array = L"test_array",
        .index = 1,
        .member = L"NONE",
        .missingLine = L"gone",
        .wrongKindLine = L"kind "},
       kNoRef,
       {L"gone"}},
      {{.array = L"test_array",
        .index = 2,
        .member = L"VAR",
        .missingLine = L"gone",
        .wrongKindLine = L"kind "},
       kNoRef,
       {L"gone"}},
      {{.array = L"test_array",
        .index = 3,
        .member = L"VAR",
        .missingLine = L"gone",
        .wrongKindLine = L"kind "},
       kNoRef,
       {L"gone", L"gone"}},
      {{.collection = L"test_collection", .member = L"CMD", .missingLine = L"gone"},
       {L"read_message", 1},
       {}},
      {{.collection = L"test_collection", .member = L"NONE", .missingLine = L"gone"},
       kNoRef,
       {L"gone"}},
      {{.collection = L"no_collection", .member = L"VAR", .missingLine = L"gone"},
       kNoRef,
       {L"gone"}},
  };
  for (const Case& c : kCases) {
    // Labels the case as array or collection, then index and member, for example
    // "test_array[3].VAR"; a collection case keeps its index, 0, since none is given.
    std::string what = gdx::ToUtf8(c.path.array) + gdx::ToUtf8(c.path.collection) + "[" +
                       std::to_string(c.path.index) + "]." + gdx::ToUtf8(c.path.member);
    Entry e = ComputePath(c.path);
    // readOnly comes from dd::kReadOnly in ComputePath; displayValue is never set there.
    EXPECT_EQ(e, (Entry{c.ref, true, false, true})) << what;
    EXPECT_EQ(last_.diagnostics, c.lines) << what;
  }
}

// ---------------------------------------------------------------------------------------------
// The connection menu's DTMData members.

TEST_F(Menus, ConnectionMenuShowsTheDtmDataMembers) {
  // Entries 0 and 1 come from DTMData members, and DTMData is looked up twice, once for each of
  // those entries.
  std::vector<Entry> entries = Entries(ComputeMenu(L"__GDX__connection_menu"));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], (Entry{{L"tag", 0}, false, false, true}));
  EXPECT_EQ(entries[1], (Entry{{L"polling_address", 0}, false, true, true}));
  EXPECT_EQ(entries[2], (Entry{{L"__GDX__DynAvailTime", 0}, false, false, true}));
  EXPECT_EQ(Names(last_.lookups), (std::vector<std::wstring>{L"DTMData", L"DTMData"}));
  EXPECT_TRUE(last_.diagnostics.empty());
}

// A host that registered no collections: the two entries stay, without reference, each
// reported once.
class WithoutCollections : public Menus {
 protected:
  // Replaces the Menus setup instead of extending it: it builds the data model and host and
  // initialises variables and menus, but registers no collection, so DTMData cannot be found.
  void SetUp() override {
    ASSERT_EQ(server::CreateDataModel(host::IDDDataModel::iid, model_.put_void()), gdx::S_OK);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    auto* cm = host_->componentModel();
    ASSERT_EQ(model_->InitVariables(cm, host_->commandList(), host_->relationList()), gdx::S_OK);
    ASSERT_EQ(model_->InitMenus(cm, host_->commandList(), host_->relationList()), gdx::S_OK);
  }
};

// Both DTMData entries stay in place with no reference and keep their qualifiers; entry 4 is
// unaffected; each missing member gives one diagnostic that names the menu and the member path.
TEST_F(WithoutCollections, ConnectionMenuWithoutDtmDataKeepsItsEntries) {
  std::vector<Entry> entries = Entries(ComputeMenu(L"__GDX__connection_menu"));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], (Entry{kNoRef, false, false, true}));
  EXPECT_EQ(entries[1], (Entry{kNoRef, false, true, true}));
  EXPECT_EQ(entries[4], (Entry{{L"__GDX__RefreshOnConnect", 0}, false, false, true}));
  EXPECT_EQ(last_.diagnostics,
            (std::vector<std::wstring>{
                L"__GDX__connection_menu: DTMData.TAG: reference evaluates to Nothing",
                L"__GDX__connection_menu: DTMData.ADDRESSNr: reference evaluates to Nothing"}));
}

}  // namespace
