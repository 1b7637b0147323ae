// One value model: the same text gets the same verdict wherever a value is given (--set, write,
// --device-set, a state file), TYPE:VALUE gives the host exactly that variant, and dates and
// languages follow one rule set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "errors/error.h"
#include "text/text.h"
#include "online/host_values.h"
#include "online/inputs.h"
#include "online/server_facts.h"
#include "online/server_host.h"
#include "sim/flowmeter.h"
#include "tests/ddhost_run.h"
#include "text/date.h"
#include "text/language.h"
#include "text/value.h"

namespace {

using Json = nlohmann::ordered_json;

TEST(TextValue, TypedTextIsExactlyThatVariantAndRefusedOnlyWhenNotOneOfItsType) {
  struct Case {
    const char* text;
    std::optional<gdx::Variant> expected;  // nothing: refused
  } cases[] = {
      {"Long:40000", gdx::Variant::FromLong(40000)},
      {"Double:17549.5", gdx::Variant::FromDouble(17549.5)},
      {"Boolean:1", gdx::Variant::FromBoolean(true)},
      {"Boolean:false", gdx::Variant::FromBoolean(false)},
      {"Byte:255", gdx::Variant::FromByte(255)},
      {"String:12", gdx::Variant::FromString(L"12")},
      {"Empty:", gdx::Variant()},
      {"40000", gdx::Variant::FromLong(40000)},
      {"1.5", gdx::Variant::FromDouble(1.5)},
      {" mass  flow ", gdx::Variant::FromString(L" mass  flow ")},
      {"empty", gdx::Variant()},
      {"Byte:256", std::nullopt},
      {"Integer:40000", std::nullopt},
      {"Boolean:2", std::nullopt},
      {"Single:1e39", std::nullopt},
      {"Double:nan", std::nullopt},
      {"Empty:x", std::nullopt},
      {"Word:1", std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::string why;
    const std::optional<gdx::Variant> v = text::ParseValue(k.text, &why);
    ASSERT_EQ(v.has_value(), k.expected.has_value()) << why;
    if (v) {
      EXPECT_TRUE(*v == *k.expected) << text::VariantText(*v);
    }
    if (!v) {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(TextDate, OneSyntaxForHostAndDeviceAndACalendarCheckForWrites) {
  struct Case {
    const wchar_t* text;
    bool parses, calendar;
  } cases[] = {
      {L"29/02/2024", true, true},  {L"2024-02-29", true, true}, {L"1/2/2024", true, true},
      {L"29/02/2023", true, false}, {L"31/04/2024", true, false}, {L"00/00/1900", true, false},
      {L"12/05/1899", false, false}, {L"12/05/2156", false, false}, {L"12/05/24x", false, false},
      {L"12-05/2024", false, false}, {L"", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(text::Utf8(k.text));
    const std::optional<text::Date> d = text::ParseDate(k.text);
    ASSERT_EQ(d.has_value(), k.parses);
    if (d) {
      EXPECT_EQ(text::IsCalendarDate(*d), k.calendar);
    }
  }
  EXPECT_EQ(text::FormatDate(*text::ParseDate(L"2024-2-9")), L"09/02/2024");
}

TEST(TextLanguage, PicksTheLanguageThenTheUntaggedTextThenEnglish) {
  EXPECT_EQ(text::PickLanguage(L"OFF|de|AUS", L"de"), L"AUS");
  EXPECT_EQ(text::PickLanguage(L"OFF|de|AUS", L"fr"), L"OFF");
  EXPECT_EQ(text::PickLanguage(L"|en|ON|de|", L"de"), L"");  // present, even empty
  EXPECT_EQ(text::PickLanguage(L"|en|ON|de|EIN", L"kt"), L"ON");
  EXPECT_EQ(text::Segments(L"|en|ON|de|EIN"), (std::vector<std::wstring>{L"ON", L"EIN"}));
}

// --device-set and a state file (simulate --state) read a device value with the same parser and
// give the simulated device the same value.
TEST(SimulatedDeviceValues, DeviceSetAndStateFileGiveTheSameVerdict) {
  struct Case {
    const char* name;
    const char* text;
    bool taken;
  } cases[] = {
      {"COMMHARTWRITEPROTECT", "Boolean:1", true},  {"COMMHARTWRITEPROTECT", "Boolean:0", true},
      {"COMMHARTWRITEPROTECT", "1", true},          {"COMMHARTWRITEPROTECT", "Byte:1", true},
      {"COMMHARTWRITEPROTECT", "Boolean:2", false}, {"COMMHARTWRITEPROTECT", "Byte:300", false},
      {"COMMHARTWRITEPROTECT", "1.5", false},       {"date", "2024-02-29", true},
      {"date", "Long:5", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + "=" + k.text);
    sim::Flowmeter bySet, byState;
    std::string why;
    bool set = false;
    try {
      const auto [name, value] = online::ParseDeviceSet(std::string(k.name) + "=" + k.text);
      set = bySet.Set(name, value, &why);
    } catch (const errors::Error& f) {
      why = f.message();
    }
    std::string whyState;
    const bool state = byState.LoadJson(Json{{k.name, k.text}}.dump(), &whyState);
    EXPECT_EQ(set, k.taken) << why;
    EXPECT_EQ(state, k.taken) << whyState;
    if (set && state) {
      EXPECT_TRUE(*bySet.Get(k.name) == *byState.Get(k.name));
    }
  }
  sim::Flowmeter meter;
  std::string why;
  ASSERT_TRUE(meter.LoadJson(R"({"COMMHARTWRITEPROTECT": "Boolean:1"})", &why)) << why;
  double d = 0;
  ASSERT_TRUE(meter.Get("COMMHARTWRITEPROTECT")->ToDouble(&d));
  EXPECT_EQ(d, 1);
}

// The host's state (--set) and an online write read a value the same way: names or labels,
// entry texts folded alike. A write then checks what the device can take.
TEST(ValueVerdicts, SetAndWriteTakeTheSameTexts) {
  struct Case {
    const char* assignment;
    bool taken;
  } cases[] = {
      {"CURROUTPASSIGN= mass  flow ", true},
      {"CURROUTPASSIGN=MASS_FLOW", true},
      {"UNIT VOLUME FLOW=l/s", true},
      {"CURROUTPASSIGN=no such entry", false},
      {"HMIDAMPING=fast", false},
      {"HMIDAMPING=Boolean:maybe", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.assignment);
    const std::string a = k.assignment;
    const std::string name = a.substr(0, a.find('='));
    const ddhosttest::Ran show = ddhosttest::RunDdhost({"show", name, "--set", a});
    const ddhosttest::Ran write = ddhosttest::RunDdhost({"write", a});
    EXPECT_EQ(show.status, k.taken ? 0 : 2) << show.err;
    EXPECT_EQ(write.status, k.taken ? 0 : 2) << write.err;
    if (!k.taken) {
      EXPECT_EQ(write.err.find('\n'), write.err.size() - 1) << write.err;
    }
  }
}

// A TYPE:VALUE gives the host any variant; a device write must still fit the item.
TEST(ValueVerdicts, TypedValuesAreHostStateButAWriteMustFit) {
  ddhosttest::Ran r =
      ddhosttest::RunDdhost({"show", "varIdx1", "--set", "varIdx1=Long:40000", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["value"], (Json{{"type", "Long"}, {"value", 40000}}));
  r = ddhosttest::RunDdhost({"show", "varIdx2", "--set", "varIdx2=Double:17549.5", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["value"], (Json{{"type", "Double"}, {"value", 17549.5}}));

  for (const char* set : {"CURROUTPTIMECONST=String:1", "tag=Long:5", "CURROUTPASSIGN=Long:70000"}) {
    SCOPED_TRACE(set);
    const std::string a = set;
    r = ddhosttest::RunDdhost({"show", a.substr(0, a.find('=')), "--set", a, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["value"]["type"], a.substr(a.find('=') + 1, a.find(':') - a.find('=') - 1));
  }

  r = ddhosttest::RunDdhost({"show", "varIdx1", "--set", "varIdx1=40000"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("does not fit its 2 bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("TYPE:VALUE"), std::string::npos) << r.err;

  r = ddhosttest::RunDdhost({"write", "HMIDAMPING=Double:150"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("above the maximum"), std::string::npos) << r.err;
}

// What the server answers for an index the host holds beyond 16 bits or as a Double: the
// transaction it selects refers to no element (the reply's data end there) and the server logs
// the site; an index held as a whole number selects its element.
TEST(ValueVerdicts, TheServerAnswersForAnIndexBeyond16BitsOrHeldAsADouble) {
  // Each transaction of the command, from its heading to the next.
  const auto transaction = [](const std::string& out, int n) {
    const std::string head = "Transaction " + std::to_string(n) + "\n";
    const size_t at = out.find(head);
    if (at == std::string::npos) return std::string();
    return out.substr(at, out.find("Transaction ", at + head.size()) - at);
  };
  struct Case {
    const char* set;
    int transaction;
    const char* index;     // the index as the request shows it
    const char* element;   // the reply's last item
    const char* diagnostic;  // "" when none for it
  } cases[] = {
      {"varIdx1=Long:70000", 1, "varIdx1 = 70000", "(no reference)",
       "hv460101.ddl: 274, 27: reference evaluates to Nothing"},
      {"varIdx1=Double:17549.5", 1, "varIdx1 = 17549.5", "(no reference)",
       "hv460101.ddl: 274, 27: reference evaluates to Nothing"},
      {"varIdx2=Double:17549.5", 2, "varIdx2 = 17549.5", "(no reference)",
       "hv460101.ddl: 292, 27: reference evaluates to Nothing"},
      {"varIdx2=Double:17549", 2, "varIdx2 = 17549", "STATEOUTPONVAL2", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.set);
    const ddhosttest::Ran r =
        ddhosttest::RunDdhost({"command", "read_member_of_array", "--set", k.set});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string t = transaction(r.out, k.transaction);
    EXPECT_NE(t.find(k.index), std::string::npos) << t;
    EXPECT_NE(t.find(k.element), std::string::npos) << t;
    if (*k.diagnostic) {
      EXPECT_NE(r.out.find(k.diagnostic), std::string::npos) << r.out;
    }
  }
}

}  // namespace

// A method prompt reads an entry text through the loaded server's item: the entry's code in any
// case and spacing, nothing for a text that is no entry (and the call returns, it does not
// recurse into itself).
TEST(ValueVerdicts, AMethodPromptTakesAnEntryTextThroughTheLoadedServer) {
  online::ServerHost session(online::ServerOptions{GDX_SERVER_MODULE}, online::DefaultDevice());
  session.Init();
  online::ServerFacts facts(session, "en");
  std::string why;
  EXPECT_EQ(facts.EntryCode(L"CURROUTPASSIGN", " mass  FLOW ", &why), std::optional<int64_t>(2))
      << why;
  EXPECT_EQ(facts.EntryCode(L"CURROUTPASSIGN", "no such entry", &why), std::nullopt);
  EXPECT_FALSE(why.empty());
  session.Close();
}
