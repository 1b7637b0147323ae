// ddhost as a technician uses it: method runs as dialogues, the standard menus, secrets, and
// every JSON output read back through --values.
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

// Runs the ddhost executable through ddhosttest::RunDdhost and checks its exit status, text and
// JSON output the way a technician would use it. Each --answer is given to the method's prompts in
// order; the exit statuses checked are 0 for completed, 2 for bad input, 3 for aborted and 4 for
// failed. Helpers build argument lists (With), join them for failure messages (Line), take the
// last text line (LastLine) and create a temporary file (TempPath) for the read-back test. Each
// call starts a separate ddhost run, so the tests share only the temporary files they create and
// remove.
std::string TempPath(const char* stem) {
  std::string path = testing::TempDir() + stem + "_XXXXXX";
  // mkstemp puts a unique suffix in place of XXXXXX and creates the file; only the path is needed,
  // so the descriptor is closed at once.
  close(mkstemp(path.data()));
  return path;
}

Result Ddhost(const std::vector<std::string>& args) {
  return ddhosttest::RunDdhost(args);
}

std::string Line(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

// Trailing newlines are dropped first, so "a\nb\n\n" gives "b"; when no newline is left, rfind
// returns npos and npos + 1 wraps to 0, so the whole text is returned.
std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') + 1);
}

// Setting the adjustment selection to 4 mA turns the trim on; without it the trim only shows a
// note.
const std::vector<std::string> kTrim4mA = {"run", "TrimmCurrOutp1", "--set", "CURROUTPADJSEL=4 mA"};

// args is taken by value, so appending never changes the caller's vector, such as kTrim4mA.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(DdhostDialogue, ValuePromptRefusesAValueOutsideTheRangeAndAsksAgain) {
  // The answers go in order: two acknowledgements, 30 refused as outside 4 to 22 mA, then 20
  // accepted.
  const Result text = Ddhost(
      With(kTrim4mA, {"--answer", "ok", "--answer", "ok", "--answer", "30", "--answer", "20"}));
  ASSERT_EQ(text.status, 0) << text.err;
  // The prompt names the variable by its label, with its value, unit and range.
  EXPECT_NE(text.out.find("Enter meter value\n    ACTUAL VALUE = 4 mA  (4 to 22 mA)"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("> 30\n    refused: 30 is outside 4 to 22 mA\n  > 20"), std::string::npos)
      << text.out;
  EXPECT_EQ(LastLine(text.out), "completed") << text.out;

  // The same answers with --json must record only the refused 30, together with the prompt it was
  // given to.
  const Result json = Ddhost(With(kTrim4mA, {"--json", "--answer", "ok", "--answer", "ok",
                                             "--answer", "30", "--answer", "20"}));
  ASSERT_EQ(json.status, 0) << json.err;
  const Json j = Json::parse(json.out);
  EXPECT_EQ(j["outcome"], "completed");
  EXPECT_EQ(j["device"]["CURROUTPADJVAL"]["value"], 20);
  ASSERT_EQ(j["refusedAnswers"].size(), 1u);
  EXPECT_EQ(j["refusedAnswers"][0]["answer"], "30");
  EXPECT_EQ(j["refusedAnswers"][0]["prompt"], "Enter meter value");
}

TEST(DdhostDialogue, AcknowledgePromptTakesOnlyOkOrAbort) {
  // With the adjustment off the trim only shows NOTE; a number there is asked again.
  const Result r = Ddhost({"run", "TrimmCurrOutp1", "--json", "--answer", "5", "--answer", "ok"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  ASSERT_EQ(j["refusedAnswers"].size(), 1u);
  EXPECT_EQ(j["refusedAnswers"][0]["answer"], "5");
  EXPECT_EQ(j["outcome"], "completed");
  // An answer that fits no prompt of the description is bad input.
  const Result bad = Ddhost({"run", "TrimmCurrOutp1", "--answer", "maybe"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("maybe"), std::string::npos) << bad.err;
}

TEST(DdhostDialogue, OutcomeAndExitStatusOfCompletedAbortedAndFailedRuns) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outcome;
    std::vector<std::string> abortMethods;
    std::string said;  // in the text's last line
  };
  // Each case runs twice, as text and with --json; a run aborted after the first ok has queued
  // return_to_normal, and one aborted at the first prompt has not.
  const Case cases[] = {
      {With(kTrim4mA, {"--answer", "ok", "--answer", "ok", "--answer", "20"}),
       0,
       "completed",
       {},
       "completed"},
      // Aborted before the abort method was queued, and after.
      {With(kTrim4mA, {"--answer", "abort"}),
       3,
       "aborted",
       {},
       "aborted: by the operator; no abort method ran"},
      {With(kTrim4mA, {"--answer", "ok", "--answer", "a"}),
       3,
       "aborted",
       {"return_to_normal"},
       "aborted: by the operator; abort methods run: return_to_normal"},
      // The device answers with an error: the command's own text for the code.
      {{"run", "rd_HMISTATELOCKING", "--response", "174=5"},
       4,
       "failed",
       {},
       "failed: the device answered read_member_of_array with response code 5 (Too few data "
       "bytes received)"},
      {{"run", "__GDX__ResetCCFMethod", "--response", "38=6"},
       4,
       "failed",
       {},
       "failed: the device answered command 38 with response code 6"},
  };
  for (const Case& c : cases) {
    const Result text = Ddhost(c.args);
    EXPECT_EQ(text.status, c.status) << Line(c.args) << text.err;
    // rfind with position 0 is a prefix test, so the last line may go on after the expected words.
    EXPECT_EQ(LastLine(text.out).rfind(c.said, 0), 0u) << Line(c.args) << text.out;
    const Result json = Ddhost(With(c.args, {"--json"}));
    EXPECT_EQ(json.status, c.status) << Line(c.args) << json.err;
    // Parsing without exceptions turns output that is not JSON into a discarded value, which fails
    // is_object instead of throwing.
    const Json j = Json::parse(json.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << json.out;
    EXPECT_EQ(j["outcome"], c.outcome) << Line(c.args);
    EXPECT_EQ(j["abortMethods"], Json(c.abortMethods)) << Line(c.args);
  }
}

TEST(DdhostDialogue, ErrorResponseCodeIsToldWithTheCommandsText) {
  const Result r = Ddhost({"run", "rd_HMISTATELOCKING", "--response", "174=5"});
  EXPECT_NE(r.out.find("the device answered read_member_of_array (command 174) with response "
                       "code 5: Too few data bytes received"),
            std::string::npos)
      << r.out;
}

TEST(DdhostMenu, ListsAndOpensTheStandardMenus) {
  const Result list = Ddhost({"menu", "--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // Each standard menu must appear by both its label and its name, such as "hot key" and
  // "hot_key".
  for (const char* expected : {"online", "root_menu", "hot key", "hot_key", "header", "menu_Header",
                               "diagnosis", "observe", "menuObserveTrend", "status display",
                               "__GDX__status_display", "ampParaBlock5_Menu"})
    EXPECT_NE(list.out.find(expected), std::string::npos) << expected << "\n" << list.out;

  // The status display: each status item with its bits.
  const Result status =
      Ddhost({"menu", "__GDX__status_display", "--set",
              "device_status=Field device has malfunctioned due to a hardware error or failure"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out.rfind("Status display\n", 0), 0u) << status.out;
  EXPECT_NE(
      status.out.find("[x] Field device has malfunctioned due to a hardware error or failure"),
      std::string::npos)
      << status.out;
  // At least one unchecked bit must also be listed, so the display shows all bits and not only
  // those set.
  EXPECT_NE(status.out.find("[ ] "), std::string::npos) << status.out;

  // --names puts each entry's name beside it.
  const Result names = Ddhost({"menu", "hot_key", "--names"});
  ASSERT_EQ(names.status, 0) << names.err;
  EXPECT_NE(names.out.find("{CURROUTPASSIGN}"), std::string::npos) << names.out;
  EXPECT_NE(names.out.find("{hot_key}"), std::string::npos) << names.out;
}

TEST(DdhostSecrets, CodesNeverShowInAnyOutput) {
  const std::vector<std::string> secrets = {"--set", "HMIACCESSCODE=9137", "--set",
                                            "DEF.PRIVATE CODE=8246"};
  const std::vector<std::vector<std::string>> commands = {
      {"describe"},
      {"describe", "--json"},
      {"show", "HMIACCESSCODE"},
      {"show", "HMIPRIVATECODE", "--json"},
      {"menu", "hmiBlock9_Menu"},
      {"menu", "hmiBlock9_Menu", "--json"},
      {"menu", "upload_variables", "--names"},
      {"run", "rd_HMISTATELOCKING"},
      {"run", "rd_HMISTATELOCKING", "--json"},
      {"run", "rd_HMISTATELOCKING", "--trace"},
      // Refused values are not repeated.
      {"describe", "--set", "HMIACCESSCODE=9137x"},
      {"run", "rd_HMISTATELOCKING", "--device-set", "HMIPRIVATECODE=9137x"},
  };
  for (const auto& command : commands) {
    // Both codes are set for every command, and neither may appear on stdout or stderr; the
    // refused values contain a code, so the refusal message must not echo them.
    const Result r = Ddhost(With(command, secrets));
    for (const char* code : {"9137", "8246"}) {
      EXPECT_EQ(r.out.find(code), std::string::npos) << Line(command) << r.out;
      EXPECT_EQ(r.err.find(code), std::string::npos) << Line(command) << r.err;
    }
  }
}

TEST(DdhostReadBack, EveryJsonOutputReadsBackToTheSameDescription) {
  const std::vector<std::string> state = {"--set", "CURROUTPASSIGN=MASS FLOW", "--set", "tag=FT-7",
                                          "--set", "CURROUTPTIMECONST=2.5"};
  // The reference is the description with the same state, which every read-back must reproduce
  // exactly.
  const Result reference = Ddhost(With({"describe", "--json"}, state));
  ASSERT_EQ(reference.status, 0) << reference.err;
  // Writes the document to a temporary file, describes from it with --values, and removes the file
  // before checking the status.
  auto readBack = [&](const std::string& document) {
    const std::string file = TempPath("readback");
    std::ofstream(file) << document;
    const Result r = Ddhost({"describe", "--json", "--values", file});
    std::remove(file.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"describe", "--json"}, {"show", "tag", "--json"}, {"menu", "--json"}}) {
    const Result r = Ddhost(With(command, state));
    ASSERT_EQ(r.status, 0) << Line(command) << r.err;
    EXPECT_EQ(readBack(r.out), reference.out) << Line(command);
  }
  // A run changes the values: its values read back, and that description reads back to itself.
  const Result run = Ddhost(With({"run", "TrimmCurrOutp1", "--json", "--answer", "ok", "--answer",
                                  "ok", "--answer", "20", "--set", "CURROUTPADJSEL=1"},
                                 state));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string after = readBack(run.out);
  // The run changed the values, so its read-back is compared on the values only, and that
  // description must then read back to itself.
  EXPECT_EQ(Json::parse(after)["values"], Json::parse(run.out)["values"]);
  EXPECT_EQ(readBack(after), after);
}

}  // namespace
