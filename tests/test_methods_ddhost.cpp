// `ddhost run`: one method against the simulated flowmeter, run as a subprocess.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ddhost_run.h"

namespace {

using Json = nlohmann::json;

using Outcome = ddhosttest::Ran;

// Passes the whole argument line to a ddhost subprocess and returns its status, stdout and stderr.
Outcome Ddhost(const std::string& args) {
  return ddhosttest::RunDdhostLine(args);
}

Json RunJson(const std::string& args) {
  const Outcome r = Ddhost("run " + args + " --json");
  // 0 completed, 3 aborted, 4 failed: the outcome itself is tested with the dialogue.
  EXPECT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << r.status << r.err;
  // With exceptions off, bad JSON gives a discarded value instead of throwing, so the check below
  // can show the output.
  const Json j = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

TEST(DdhostRun, TrimTranscriptAsJson) {
  // The answers acknowledge WARN and CONNECT, then enter 4.25. The device starts at 4.5, so the
  // value written can be told apart.
  const Json j = RunJson(
      "TrimmCurrOutp1 --set CURROUTPADJSEL=1 --answer ok --answer ok --answer 4.25 "
      "--device-set CURROUTPADJVAL=Single:4.5");
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["format"], "ddhost-run/1");
  EXPECT_EQ(j["method"], "TrimmCurrOutp1");

  std::vector<Json> sends, prompts;
  for (const Json& e : j["events"]) {
    EXPECT_EQ(e["method"], "TrimmCurrOutp1");
    if (e["call"] == "SendTransaction") sends.push_back(e["args"]);
    if (e.contains("prompt")) prompts.push_back({e["call"], e["prompt"], e["answer"]});
  }
  // Command 174 reads, then command 175 writes the trimmed value.
  EXPECT_EQ(sends, (std::vector<Json>{{174, 1}, {175, 1}}));
  EXPECT_EQ(prompts,
            (std::vector<Json>{
                {"Acknowledge", "WARN-Loop should be removed from automatic control", "ok"},
                {"Acknowledge", "Connect reference meter", "ok"},
                {"GetDeviceVariableValue", "Enter meter value", 4.25}}));
  // After the run, host and device both hold the entered 4.25 as a Single.
  EXPECT_EQ(j["values"]["CURROUTPADJVAL"], (Json{{"type", "Single"}, {"value", 4.25}}));
  EXPECT_EQ(j["device"]["CURROUTPADJVAL"], (Json{{"type", "Single"}, {"value", 4.25}}));
  EXPECT_EQ(j["device"]["CURROUTPADJSEL"], (Json{{"type", "Byte"}, {"value", 1}}));
}

// write and run give one verdict on the same device reply: command 175 does not define code 8,
// so the protocol's class of the code decides: a warning, the command was carried out (as the
// simulated device does), the write succeeds and the run completes, each telling the code.
TEST(DdhostRun, WriteAndRunJudgeAResponseCodeAlike) {
  struct Case {
    const char* args;
    int status;
  } cases[] = {
      {"write HMIDAMPING=3 --response 175=8", 0},
      {"run TrimmCurrOutp1 --set CURROUTPADJSEL=1 --response 175=8 --answer ok --answer ok "
       "--answer ok --answer 4.0",
       0},
  };
  // Both runs exit with 0 and mention code 8 somewhere in stdout or stderr.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    const Outcome r = Ddhost(k.args);
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("response code 8"), std::string::npos) << r.out << r.err;
  }
  const Json j = RunJson("TrimmCurrOutp1 --set CURROUTPADJSEL=1 --response 175=8");
  bool judged = false;
  // The class is taken from the last event that carried code 8.
  for (const Json& e : j["events"])
    if (e.value("responseCode", 0) == 8) judged = e.value("responseClass", "") == "warning";
  EXPECT_TRUE(judged) << j.dump();
}

TEST(DdhostRun, ResponseOfCommand38IsShownToTheOperator) {
  // The abort answer is given at the response display, the only prompt this run reaches.
  const Json j = RunJson("__GDX__ResetCCFMethod --response 38=6 --answer abort");
  std::vector<std::string> calls;
  for (const Json& e : j["events"]) calls.push_back(e["call"]);
  const auto shown = std::find(calls.begin(), calls.end(), "DisplayResponseStatus");
  ASSERT_NE(shown, calls.end());
  const size_t at = static_cast<size_t>(shown - calls.begin());
  EXPECT_EQ(j["events"][at]["args"], (Json{38, 6}));
  EXPECT_EQ(j["events"][at]["answer"], "abort");
  // The abort there ends the body through the abort procedure, with nothing queued.
  EXPECT_EQ(std::vector<std::string>(shown + 1, calls.end()),
            (std::vector<std::string>{"AbortRequested", "AbortMethods"}));
  // The event after the display, AbortRequested, returns true.
  EXPECT_EQ(j["events"][at + 1]["result"], true);
}

TEST(DdhostRun, DeviceResponseCodesAreReported) {
  struct Case {
    std::string args;
    std::string call;  // the operation whose reply carried the code
    Json result;
    int code;
    std::string line;  // the transcript line
  };
  // Code 2 from command 174 still lets SendTransaction return 0, while code 3 from command 175
  // makes CommitValue return -2.
  const Case cases[] = {
      {"rd_HMISTATELOCKING --response 174=2", "SendTransaction", 0, 2,
       "SendTransaction(174, 1) -> 0  [device: response code 2]"},
      // The device refuses the trim selection: CommitValue ends the run with the code shown.
      {"TrimmCurrOutp1 --set CURROUTPADJSEL=1 --response 175=3", "CommitValue", -2, 3,
       "CommitValue(\"CURROUTPADJSEL\") -> -2  [device: response code 3]"},
  };
  for (const Case& c : cases) {
    const Json j = RunJson(c.args);
    std::vector<Json> coded;
    // Collects only the events with a nonzero code; each case expects exactly one.
    for (const Json& e : j["events"])
      if (e.contains("responseCode") && e["responseCode"] != 0)
        coded.push_back({e["call"], e["result"], e["responseCode"]});
    EXPECT_EQ(coded, (std::vector<Json>{{c.call, c.result, c.code}})) << c.args;
    // The same run as a text trace. Status 2 would mean the arguments were refused.
    const Outcome text = Ddhost("run " + c.args + " --trace");
    ASSERT_NE(text.status, 2) << text.err;
    EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
  }
  // A reply with code 0 carries it in JSON only.
  const Json j = RunJson("rd_HMISTATELOCKING");
  for (const Json& e : j["events"]) {
    if (e["call"] == "SendTransaction") {
      EXPECT_EQ(e["responseCode"], 0) << e;
    }
  }
}

TEST(DdhostRun, AccessCodesNeverShowInTheClear) {
  // Checked in both the text and the JSON output, on stdout and stderr alike.
  for (const char* json : {" --json", ""}) {
    const Outcome r = Ddhost(std::string("run rd_HMISTATELOCKING --set HMIACCESSCODE=9137 ") +
                             "--device-set HMIPRIVATECODE=9137" + json);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("9137"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("9137"), std::string::npos) << r.err;
  }
  const Json j =
      RunJson("rd_HMISTATELOCKING --set HMIACCESSCODE=9137 --device-set HMIPRIVATECODE=9137");
  // Host and device values of the access codes are shown as "****".
  EXPECT_EQ(j["values"]["HMIACCESSCODE"]["value"], "****");
  EXPECT_EQ(j["values"]["HMIPRIVATECODE"]["value"], "****");
  EXPECT_EQ(j["device"]["HMIPRIVATECODE"]["value"], "****");
  // The code reached the device, which granted customer access; the host read the state back.
  EXPECT_EQ(j["device"]["HMISTATELOCKING"]["value"], 1);
  EXPECT_EQ(j["values"]["HMISTATELOCKING"]["value"], 1);
}

TEST(DdhostRun, RefusedInputExitsWithStatus2) {
  struct Case {
    std::string args;
    std::string culprit;
  };
  // Covers numbers outside a byte, such as 256 and 300; a missing "=" or code; a leading space, a
  // sign, trailing characters, hex, nan and 1e300; and unknown names.
  const Case cases[] = {
      {"IsSymmetry --answer maybe", "maybe"},
      {"IsSymmetry --response 38", "38"},
      {"IsSymmetry --response 38=256", "38=256"},
      {"IsSymmetry --device-set NOSUCHPARAM=1", "NOSUCHPARAM"},
      {"IsSymmetry --device-set CURROUTPASSIGN=300", "CURROUTPASSIGN"},
      {"IsSymmetry --device-set CURROUTPADJVAL=Single:nan", "nan"},
      {"IsSymmetry --device-set CURROUTPADJVAL=nan", "CURROUTPADJVAL"},
      {"IsSymmetry --device-set CURROUTPADJVAL=Double:1e300", "CURROUTPADJVAL"},
      {"IsSymmetry --device-set CURROUTPADJSEL=Byte:x", "Byte:x"},
      {"IsSymmetry --response ' 38=6'", " 38=6"},
      {"IsSymmetry --response 38=+6", "38=+6"},
      {"IsSymmetry --response 38=6x", "38=6x"},
      {"IsSymmetry --response =6", "=6"},
      {"IsSymmetry --answer 1e300", "1e300"},
      {"IsSymmetry --answer ' 5'", " 5"},
      {"IsSymmetry --answer 0x10", "0x10"},
      {"IsSymmetry --answer nan", "nan"},
      {"IsSymmetry --set NOSUCHVAR=1", "NOSUCHVAR"},
      {"NoSuchMethod", "NoSuchMethod"},
  };
  // Each refusal exits with 2, prints nothing to stdout and writes one stderr line that names the
  // refused part.
  for (const Case& c : cases) {
    const Outcome r = Ddhost("run " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(r.out.empty()) << c.args;
    EXPECT_NE(r.err.find(c.culprit), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
