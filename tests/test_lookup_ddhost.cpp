// ddhost as a technician uses it: items by label, values by entry text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/ddhost_run.h"

namespace {

using Json = nlohmann::ordered_json;

using Result = ddhosttest::Ran;

// Forwards to ddhosttest::RunDdhost, so every case in this file starts the tool the same way and
// reads back its exit status, standard output and standard error.
Result Ddhost(const std::vector<std::string>& args) {
  return ddhosttest::RunDdhost(args);
}

// Joins the arguments, each followed by a blank, so that a failing case names its command line;
// for example {"show", "assign"} gives "show assign ".
std::string Line(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

// Each query must end with status 0, and the first output line must start with the expected item;
// the trailing comments give the lookup rule that each row exercises.
TEST(DdhostLookup, FindsAnItemByNameOrLabel) {
  struct Case {
    std::vector<std::string> args;
    std::string found;
  };
  const Case cases[] = {
      {{"show", "SYSUNITVOLFLOW"}, "SYSUNITVOLFLOW (variable)"},      // exact name
      {{"show", "sysunitvolflow"}, "SYSUNITVOLFLOW (variable)"},      // name, any case
      {{"show", "UNIT VOLUME FLOW"}, "SYSUNITVOLFLOW (variable)"},    // whole label
      {{"show", "unit  volume flow "}, "SYSUNITVOLFLOW (variable)"},  // case and blanks
      {{"show", "VOLUME FLOW"}, "MEASVARVOLFLOW (variable)"},         // whole before part
      {{"show", "access co"}, "HMIACCESSCODE (variable)"},            // unambiguous part
      {{"show", "totalizer 1 > assign"}, "TOTASSIGN1 (variable)"},    // menu path
      {{"show", "current output/configuration"}, "currOutpBlock6_Menu (menu)"},
      {{"show", "EINHT.VOL.FLUSS", "--lang", "de"}, "SYSUNITVOLFLOW (variable)"},
      {{"show", "clear configuration"}, "__GDX__ResetCCFMethod (method)"},
      {{"show", "status display"}, "__GDX__status_display (menu)"},
      {{"menu", "user interface", "--depth", "1"}, "USER INTERFACE"},
      {{"command", "write member"}, "write_member_of_array: command 175"},
  };
  for (const Case& c : cases) {
    const Result r = Ddhost(c.args);
    EXPECT_EQ(r.status, 0) << Line(c.args) << r.err;
    // substr up to the first '\n' keeps the first line, or all of the output when there is no
    // newline; rfind(found, 0) can only match at position 0, so it returns 0 exactly when that
    // line begins with found.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')).rfind(c.found, 0), 0u) << Line(c.args) << r.out;
  }
}

// A refused query must exit with status 2, print nothing on standard output, and print one line on
// standard error that contains every listed fragment.
TEST(DdhostLookup, RefusesAmbiguousAndUnknownQueriesWithCandidates) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> mentioned;
  };
  const Case cases[] = {
      // The same label in several menus: each with its menu path.
      {{"show", "assign"},
       {"'assign' fits 5 items", "TOTASSIGN1 (Online > BLOCK SELECTION > TOTALIZERS > TOTALIZER 1",
        "TOTASSIGN2", "HMIASSIGNLINE"}},
      {{"menu", "configuration"}, {"fits 9 menus", "currOutpBlock6_Menu", "CURRENT OUTPUT"}},
      // A near miss: suggestions with their labels.
      {{"show", "unit volume flw"},
       {"unknown item 'unit volume flw'", "did you mean", "SYSUNITVOLFLOW", "UNIT VOLUME FLOW"}},
      {{"describe", "--set", "CURROUTPASIGN=1"},
       {"unknown variable 'CURROUTPASIGN'", "did you mean", "CURROUTPASSIGN"}},
      {{"run", "trimcuroutp"}, {"unknown method", "did you mean", "TrimmCurrOutp1"}},
      // A label of another kind is no menu.
      {{"menu", "UNIT VOLUME FLOW"}, {"unknown menu"}},
  };
  for (const Case& c : cases) {
    const Result r = Ddhost(c.args);
    EXPECT_EQ(r.status, 2) << Line(c.args);
    EXPECT_EQ(r.out, "") << Line(c.args);
    // The first newline must be the last character, so the message is a single line; an empty err
    // also passes here, because size() - 1 wraps to npos, but then the fragment checks below fail.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << Line(c.args) << r.err;
    for (const std::string& m : c.mentioned)
      EXPECT_NE(r.err.find(m), std::string::npos) << Line(c.args) << "lacks " << m << ": " << r.err;
  }
}

// Each --set names an enumeration entry by its text, in any case or language, or by its code, and
// the value must come back in the JSON as that entry's numeric code.
TEST(DdhostValues, EnumerationEntriesByTextInEveryLanguage) {
  struct Case {
    std::string set;
    std::string variable;
    int code;
  };
  const Case cases[] = {
      {"CURROUTPASSIGN=MASS FLOW", "CURROUTPASSIGN", 2},
      {"CURROUTPASSIGN=mass flow", "CURROUTPASSIGN", 2},
      {"ASSIGN CURRENT=off", "CURROUTPASSIGN", 0},                  // variable by label too
      {"transfer_function=Sq root", "transfer_function", 1},        // default (English) text
      {"transfer_function=Racine carrée", "transfer_function", 1},  // fr
      {"transfer_function=Radiziert", "transfer_function", 1},      // de
      {"transfer_function=supesyaru", "transfer_function", 253},    // kt
      {"write_protect=Yes", "write_protect", 1},                    // en and kt ".b.Yes.e."
      {"write_protect=Nein", "write_protect", 0},
      {"CURROUTPASSIGN=2", "CURROUTPASSIGN", 2},  // codes still work
  };
  for (const Case& c : cases) {
    // --json makes the output parseable, so the value is read from
    // doc["values"][variable]["value"] instead of from text.
    const Result r = Ddhost({"describe", "--json", "--set", c.set});
    ASSERT_EQ(r.status, 0) << c.set << ": " << r.err;
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["values"][c.variable]["value"], c.code) << c.set;
  }
  // Bit-enumerations: entry texts joined by ";" (here French), the masks summed.
  const Result bits = Ddhost({"describe", "--json", "--set",
                              "device_status=Variable primaire hors limites; Var prim & sortie "
                              "analog 1 sat"});
  // Both texts name bits of device_status, so the stored value must be the OR of the masks of the
  // first and third bit entries.
  ASSERT_EQ(bits.status, 0) << bits.err;
  const Json doc = Json::parse(bits.out);
  const Json entries = doc["variables"]["device_status"]["type"]["bits"];
  // ASSERT stops the test before entries[2] is read when fewer than three bit entries exist.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(doc["values"]["device_status"]["value"],
            entries[0]["mask"].get<int>() | entries[2]["mask"].get<int>());
  // A text that no entry has names the entries.
  const Result none = Ddhost({"describe", "--set", "CURROUTPASSIGN=DENSITY"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("MASS FLOW"), std::string::npos) << none.err;
}

}  // namespace
