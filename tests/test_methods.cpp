// The method bodies run against the simulated flowmeter through the reference host's method
// services, with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/flowmeter.h"
#include "host/dd_interfaces.h"
#include "hartlink/in_process.h"
#include "text/language.h"
#include "text/text.h"
#include "online/method_run.h"
#include "hostrt/hostrt.h"
#include "testing/accounting.h"
#include "server/module.h"
#include "tests/link_fixture.h"

namespace {

using gdx::Variant;

using linktest::ParseTyped;
using linktest::ReadFile;

// Converts to UTF-8 so that host texts can be compared with narrow literals and printed in failure
// messages.
std::string Narrow(std::wstring_view w) {
  return gdx::ToUtf8(w);
}

// Short names of the prompts (English texts).
std::string PromptName(const std::wstring& text) {
  // Maps the full English prompt texts to the short names used in the expected traces. A text not
  // in the table passes through whole, so an unexpected prompt still shows in a failing trace.
  static const std::pair<const wchar_t*, const char*> kNames[] = {
      {L"NOTE-Loop may be returned to automatic control", "NOTE"},
      {L"WARN-Loop should be removed from automatic control", "WARN"},
      {L"Connect reference meter", "CONNECT"},
      {L"Enter meter value", "ENTER"},
  };
  for (const auto& [t, n] : kNames)
    if (text == t) return n;
  return Narrow(text);
}

// Strings are shown as they are. Numbers go through ostream's default formatting, so 174 prints
// "174" and 4.0 prints "4", which is what the expected traces rely on. A value that is neither a
// string nor convertible to a number prints "?".
std::string ArgText(const Variant& v) {
  if (v.kind() == gdx::VarKind::String) return Narrow(v.string_value());
  double d = 0;
  if (!v.ToDouble(&d)) return "?";
  std::ostringstream s;
  s << d;
  return s.str();
}

// The fixture builds a data model, a host on that model, and a simulated meter. Host and meter are
// loaded from the same default-device JSON, so both start with equal values. Tests with several
// cases call TearDown and SetUp between cases, so each case starts fresh and is checked for leaked
// objects.
class MethodRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The live-object count at start, which TearDown compares against once everything created here
    // has been released.
    aliveAtStart_ = testing::accounting().alive();
    ASSERT_EQ(server::CreateDataModel(host::IDDDataModel::iid, model_.put_void()), gdx::S_OK);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    ASSERT_EQ(host_->InitAll(), gdx::S_OK);
    const std::string json = ReadFile(std::string(GDX_SOURCE_DIR) + "/online/default_device.json");
    const nlohmann::json values = nlohmann::json::parse(json);
    // Each JSON entry maps a name to a typed text, which ParseTyped converts into a Variant for
    // the host.
    for (const auto& [name, value] : values.items())
      host_->SetValue(gdx::FromUtf8(name), ParseTyped(value.get<std::string>()));
    // The meter is reset in place rather than replaced, so link_, which was built from meter_,
    // keeps working across the restarts within one test.
    meter_ = sim::Flowmeter();
    // Cleared so that edits from an earlier case are not marked again in the next run.
    edited_.clear();
    std::string error;
    ASSERT_TRUE(meter_.LoadJson(json, &error)) << error;
  }
  void TearDown() override {
    // Released in the reverse order of creation: the session uses the host, and the host was built
    // on the model.
    session_.reset();
    host_.reset();
    model_.reset();
    // Every host object of the run (services, locals, collections) has been released.
    EXPECT_EQ(testing::accounting().alive(), aliveAtStart_);
  }

  // An operator's edit in the host, not yet sent to the device.
  void Edit(const wchar_t* name, const Variant& v) {
    host_->SetValue(name, v);
    // Remembered so that Run can mark the name as edited in the session, as an operator's unsent
    // change.
    edited_.emplace_back(name);
  }
  // Changes the simulated device directly, without the host; the value is a typed text such as
  // "Byte:64".
  void DeviceSet(const char* name, const char* value) {
    std::string error;
    ASSERT_TRUE(meter_.Set(name, value, &error)) << error;
  }

  // Each call creates a new scripted operator and a new session, so answers and events never carry
  // over from an earlier run. The default empty actionVariable is used when the method is not run
  // as a variable's action.
  gdx::HRESULT Run(const wchar_t* method, std::vector<online::OperatorAnswer> answers = {},
                   const wchar_t* actionVariable = L"") {
    operator_ = std::make_unique<online::ScriptedOperator>(std::move(answers));
    session_ = std::make_unique<online::MethodSession>(*host_, link_, *operator_);
    for (const std::wstring& name : edited_) session_->MarkEdited(name);
    return session_->Run(method, actionVariable);
  }

  // The run's communicating, prompting and assigning calls, as "method: call args".
  std::vector<std::string> Trace() const {
    // Only these calls appear in the trace; others, such as SetResponseCodeHandling and
    // AbortMethods, are checked separately through events().
    static const char* const kShown[] = {
        "SendTransaction", "SendCommand",    "Acknowledge", "GetDeviceVariableValue",
        "AssignFloat",     "AddAbortMethod", "CommitValue", "DisplayResponseStatus",
    };
    std::vector<std::string> out;
    for (const online::ServiceEvent& e : session_->events()) {
      if (std::find(std::begin(kShown), std::end(kShown), e.call) == std::end(kShown)) continue;
      std::string line = Narrow(e.method) + ": " + e.call;
      // A prompting call shows the prompt's short name instead of its arguments.
      if (e.prompt) {
        line += " " + PromptName(*e.prompt);
      } else {
        for (const Variant& a : e.args) line += " " + ArgText(a);
      }
      if (e.answer && e.answer->kind == online::OperatorAnswer::kAbort) line += " -> abort";
      out.push_back(line);
    }
    return out;
  }

  // -999 stays if the value does not convert. The cast to float lets comparisons with float
  // literals such as 4.125f match exactly.
  float HostFloat(const wchar_t* name) const {
    double d = -999;
    host_->GetValue(name).ToDouble(&d);
    return static_cast<float>(d);
  }
  // Reads the simulated device directly, with -999 if the value does not convert.
  double DeviceNumber(const char* name) const {
    double d = -999;
    meter_.Get(name)->ToDouble(&d);
    return d;
  }

  // A default answer acknowledges a prompt; Value answers a number prompt, for example
  // Value(4.125).
  static online::OperatorAnswer Ok() { return {}; }
  static online::OperatorAnswer Abort() { return {online::OperatorAnswer::kAbort, 0}; }
  static online::OperatorAnswer Value(double v) { return {online::OperatorAnswer::kNumber, v}; }

  // Members are initialised in declaration order, so meter_ exists before link_ is built from it.
  // The session is declared last and is released first in TearDown.
  gdx::ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
  sim::Flowmeter meter_;
  hartlink::InProcessLink link_{meter_};
  std::unique_ptr<online::ScriptedOperator> operator_;
  std::unique_ptr<online::MethodSession> session_;
  std::vector<std::wstring> edited_;
  int64_t aliveAtStart_ = 0;
};

// The verdict on a response code is the command definition's, not the device's: code 8 is a
// warning of command 2 (its "update fail") but no code of command 175, so an error there.
TEST_F(MethodRun, ResponseCodesAreJudgedByTheCommandsDefinition) {
  // Each case forces one reply code for one command and names the class the session should give
  // it.
  struct Case {
    int command;
    uint8_t code;
    online::ResponseClass verdict;
  } cases[] = {
      {2, 0, online::ResponseClass::kSuccess},
      {2, 8, online::ResponseClass::kWarning},
      {2, 6, online::ResponseClass::kError},
      {175, 8, online::ResponseClass::kWarning},  // not defined by 175: the protocol's class
      {175, 7, online::ResponseClass::kError},
  };
  // The session is built by hand because Transfer is called directly, without running a method.
  operator_ = std::make_unique<online::ScriptedOperator>();
  session_ = std::make_unique<online::MethodSession>(*host_, link_, *operator_);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.command) + "=" + std::to_string(k.code));
    meter_.ForceResponse(static_cast<uint8_t>(k.command), k.code);
    // status is 0 even for an error class: the exchange itself worked, and the verdict comes only
    // through responseClass.
    const online::MethodSession::Outcome o = session_->Transfer(k.command, -1, false);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.responseCode, k.code);
    EXPECT_EQ(o.responseClass, k.verdict);
  }
}

TEST_F(MethodRun, TrimFollowsTheAdjustmentSelection) {
  struct Case {
    uint8_t selection;
    std::vector<std::string> trace;
    float written;  // CURROUTPADJVAL on the device afterwards
  };
  // With selection 0 the trim only acknowledges NOTE and the device keeps its default 4.0.
  // Selection 1 proposes 4 mA, the operator enters 4.125, and 4.125 is written. Selection 2
  // proposes 20, and 19.875 is written.
  const Case cases[] = {
      {0,
       {"TrimmCurrOutp1: CommitValue CURROUTPADJSEL", "TrimmCurrOutp1: SendTransaction 174 1",
        "TrimmCurrOutp1: Acknowledge NOTE"},
       4.0f},
      {1,
       {"TrimmCurrOutp1: CommitValue CURROUTPADJSEL", "TrimmCurrOutp1: SendTransaction 174 1",
        "TrimmCurrOutp1: Acknowledge WARN", "TrimmCurrOutp1: AddAbortMethod return_to_normal",
        "TrimmCurrOutp1: Acknowledge CONNECT", "TrimmCurrOutp1: AssignFloat CURROUTPADJVAL 4",
        "TrimmCurrOutp1: GetDeviceVariableValue ENTER", "TrimmCurrOutp1: SendTransaction 175 1"},
       4.125f},
      {2,
       {"TrimmCurrOutp1: CommitValue CURROUTPADJSEL", "TrimmCurrOutp1: SendTransaction 174 1",
        "TrimmCurrOutp1: Acknowledge WARN", "TrimmCurrOutp1: AddAbortMethod return_to_normal",
        "TrimmCurrOutp1: Acknowledge CONNECT", "TrimmCurrOutp1: AssignFloat CURROUTPADJVAL 20",
        "TrimmCurrOutp1: GetDeviceVariableValue ENTER", "TrimmCurrOutp1: SendTransaction 175 1"},
       19.875f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.selection});
    // Restarts the host and device so that each selection starts from the default values.
    TearDown();
    SetUp();
    Edit(L"CURROUTPADJSEL", Variant::FromByte(c.selection));
    // Only used when the method reaches the ENTER prompt, which selection 0 never does.
    const float entered = c.selection == 1 ? 4.125f : 19.875f;
    // The answers cover WARN, CONNECT and ENTER in that order; with selection 0 only the first is
    // consumed, by NOTE.
    ASSERT_EQ(Run(L"TrimmCurrOutp1", {Ok(), Ok(), Value(entered)}), gdx::S_OK);
    EXPECT_EQ(Trace(), c.trace);
    // The selection reached the device before the trim read the adjustment value back.
    EXPECT_EQ(DeviceNumber("CURROUTPADJSEL"), c.selection);
    EXPECT_EQ(DeviceNumber("CURROUTPADJVAL"), c.written);
    EXPECT_EQ(HostFloat(L"CURROUTPADJVAL"), c.written);
    // Handling is switched off before the first transfer.
    const auto& events = session_->events();
    // Compares positions in the full event list, because SetResponseCodeHandling is not shown by
    // Trace.
    const auto firstSend = std::find_if(events.begin(), events.end(),
                                        [](const auto& e) { return e.call == "SendTransaction"; });
    const auto handling = std::find_if(events.begin(), events.end(), [](const auto& e) {
      return e.call == "SetResponseCodeHandling";
    });
    EXPECT_LT(handling - events.begin(), firstSend - events.begin());
  }
}

TEST_F(MethodRun, TrimAbortsAtEachPrompt) {
  struct Case {
    const char* what;
    std::vector<online::OperatorAnswer> answers;
    std::vector<std::string> tail;  // the trace from the aborted prompt on
  };
  // The answers run out at the aborting prompt. An abort after the abort method has been queued
  // runs return_to_normal, which acknowledges NOTE; in the last case that acknowledgement is
  // aborted too.
  const Case cases[] = {
      {"at WARN: nothing queued yet", {Abort()}, {"TrimmCurrOutp1: Acknowledge WARN -> abort"}},
      {"at CONNECT",
       {Ok(), Abort()},
       {"TrimmCurrOutp1: Acknowledge CONNECT -> abort", "return_to_normal: Acknowledge NOTE"}},
      {"at ENTER",
       {Ok(), Ok(), Abort()},
       {"TrimmCurrOutp1: GetDeviceVariableValue ENTER -> abort",
        "return_to_normal: Acknowledge NOTE"}},
      {"at ENTER, then at NOTE",
       {Ok(), Ok(), Abort(), Abort()},
       {"TrimmCurrOutp1: GetDeviceVariableValue ENTER -> abort",
        "return_to_normal: Acknowledge NOTE -> abort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Edit(L"CURROUTPADJSEL", Variant::FromByte(1));
    // 4.5 differs from the proposed 4 mA, so a proposal left in the host would show.
    DeviceSet("CURROUTPADJVAL", "Single:4.5");
    ASSERT_EQ(Run(L"TrimmCurrOutp1", c.answers), gdx::S_OK);
    const std::vector<std::string> trace = Trace();
    ASSERT_GE(trace.size(), c.tail.size());
    // Compares only the last tail.size() trace lines, from the aborted prompt onwards.
    EXPECT_EQ(
        std::vector<std::string>(trace.end() - static_cast<ptrdiff_t>(c.tail.size()), trace.end()),
        c.tail);
    // Nothing was written, and the proposed 4 mA did not outlive the aborted run: the host
    // keeps what it read from the device.
    EXPECT_EQ(std::count_if(session_->exchanges().begin(), session_->exchanges().end(),
                            [](const online::Exchange& x) { return x.command == 175; }),
              1);  // the commit of CURROUTPADJSEL only
    EXPECT_EQ(HostFloat(L"CURROUTPADJVAL"), 4.5f);
    EXPECT_EQ(DeviceNumber("CURROUTPADJVAL"), 4.5);
    // The abort method runs once and never starts an abort procedure of its own.
    int abortQueueReads = 0;
    // The abort queue is read once, by the trim method. A read inside return_to_normal would count
    // a second time and fail.
    for (const auto& e : session_->events())
      if (e.call == "AbortMethods") {
        ++abortQueueReads;
        EXPECT_EQ(e.method, L"TrimmCurrOutp1");
      }
    EXPECT_EQ(abortQueueReads, 1);
  }
}

TEST_F(MethodRun, IsSymmetryComparesTheSelectedSwitchPoints) {
  struct Case {
    int assignment;
    const wchar_t* on;
    float onValue;
    const wchar_t* off;
    float offValue;
    int expected;
  };
  // Assignments 7 and 8 take the ...2 pair, 9 the ...30 pair and 10 the ...31 pair. For example, 8
  // with on -5 and off 0 gives 1, but with off 3 gives 0. Assignment 2 gives 1 even for -5 and 3.
  const Case cases[] = {
      {8, L"STATEOUTPONVAL2", -5, L"STATEOUTPOFFVAL2", 0, 1},
      {8, L"STATEOUTPONVAL2", -5, L"STATEOUTPOFFVAL2", 3, 0},
      {7, L"STATEOUTPONVAL2", 2, L"STATEOUTPOFFVAL2", 3, 1},
      {7, L"STATEOUTPONVAL2", 0, L"STATEOUTPOFFVAL2", 0, 1},
      {9, L"STATEOUTPONVAL30", 1, L"STATEOUTPOFFVAL30", -1, 0},
      {10, L"STATEOUTPONVAL31", -1, L"STATEOUTPOFFVAL31", -2, 1},
      {10, L"STATEOUTPONVAL31", 4, L"STATEOUTPOFFVAL31", -4, 0},
      {2, L"STATEOUTPONVAL2", -5, L"STATEOUTPOFFVAL2", 3, 1},  // not a limit assignment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.assignment << " " << c.onValue << " " << c.offValue);
    TearDown();
    SetUp();
    // Preset to the opposite of the expected result, so a run that leaves the flag alone fails.
    host_->SetValue(L"is_Symmetry", Variant::FromByte(c.expected ? 0 : 1));
    host_->SetValue(L"STATEOUTPASSIGN", Variant::FromByte(static_cast<uint8_t>(c.assignment)));
    // The other limits' points have opposite signs, so reading the wrong pair shows.
    for (const wchar_t* name : {L"STATEOUTPONVAL2", L"STATEOUTPONVAL30", L"STATEOUTPONVAL31"})
      host_->SetValue(name, Variant::FromSingle(c.expected ? -7.0f : 7.0f));
    for (const wchar_t* name : {L"STATEOUTPOFFVAL2", L"STATEOUTPOFFVAL30", L"STATEOUTPOFFVAL31"})
      host_->SetValue(name, Variant::FromSingle(7.0f));
    host_->SetValue(c.on, Variant::FromSingle(c.onValue));
    host_->SetValue(c.off, Variant::FromSingle(c.offValue));
    // Runs as the action of STATEOUTPTOTMEASURINGMODE.
    ASSERT_EQ(Run(L"IsSymmetry", {}, L"STATEOUTPTOTMEASURINGMODE"), gdx::S_OK);
    double flag = -1;
    ASSERT_TRUE(host_->GetValue(L"is_Symmetry").ToDouble(&flag));
    EXPECT_EQ(flag, c.expected);
    // The result comes from host values alone; nothing is sent to the device.
    EXPECT_TRUE(session_->exchanges().empty());
  }
}

TEST_F(MethodRun, HeaderStatusFollowsDeviceAndCommunicationStatus) {
  struct Case {
    uint8_t deviceStatus;
    int16_t lastCommunication;
    int expected;
  };
  // For example, 0x40 with last communication 0 gives 0, but 0x41 gives 1, and so does 0x00 with
  // last communication 1.
  const Case cases[] = {
      {0x40, 0, 0}, {0x41, 0, 1}, {0x00, 1, 1}, {0x00, 0, 0}, {0x80, 0, 1}, {0x40, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.deviceStatus} << " " << c.lastCommunication);
    TearDown();
    SetUp();
    // Preset to the opposite of the expected result, as in the symmetry test.
    host_->SetValue(L"header_status", Variant::FromByte(c.expected ? 0 : 1));
    host_->SetValue(L"device_status", Variant::FromByte(c.deviceStatus));
    host_->SetValue(L"__GDX__LASTCOMMUNICATIONSTATUS", Variant::FromInteger(c.lastCommunication));
    ASSERT_EQ(Run(L"header_status_update", {}, L"device_status"), gdx::S_OK);
    double header = -1;
    ASSERT_TRUE(host_->GetValue(L"header_status").ToDouble(&header));
    EXPECT_EQ(header, c.expected);
    // The value the method writes must keep the Byte type, not only the number.
    EXPECT_EQ(host_->GetValue(L"header_status").kind(), gdx::VarKind::Byte);
  }
}

TEST_F(MethodRun, ResetConfigurationChangedFlag) {
  // 64 sets the bit that command 38 clears; after the run both device and host read 0.
  DeviceSet("device_status", "Byte:64");
  ASSERT_EQ(Run(L"__GDX__ResetCCFMethod"), gdx::S_OK);
  EXPECT_EQ(Trace(), std::vector<std::string>{"__GDX__ResetCCFMethod: SendCommand 38"});
  EXPECT_EQ(DeviceNumber("device_status"), 0);
  double status = -1;
  ASSERT_TRUE(host_->GetValue(L"device_status").ToDouble(&status));
  EXPECT_EQ(status, 0);

  TearDown();
  SetUp();
  DeviceSet("device_status", "Byte:64");
  // Code 6 makes command 38 fail: the operator is shown the code and the device keeps 64.
  meter_.ForceResponse(38, 6);
  ASSERT_EQ(Run(L"__GDX__ResetCCFMethod"), gdx::S_OK);
  const auto trace = Trace();
  // SendCommand 38 followed by the response display.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[1], "__GDX__ResetCCFMethod: DisplayResponseStatus Command 38: response code 6");
  EXPECT_EQ(DeviceNumber("device_status"), 64);  // not cleared
}

TEST_F(MethodRun, ActionsThatSendNothing) {
  struct Case {
    const wchar_t* method;
    const wchar_t* variable;
  };
  const Case cases[] = {
      {L"SetFloatValToZero", L"HMIACCESSCODE"},
      {L"SetFloatValToZero", L"HMIPRIVATECODE"},
      {L"give_update_notice", L"CURROUTPASSIGN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.method) + " " + Narrow(c.variable));
    TearDown();
    SetUp();
    // 4321 shows afterwards whether the method zeroed the variable or left it alone.
    host_->SetValue(c.variable, Variant::FromSingle(4321));
    // A snapshot of every device value, compared after the run to show the device was untouched.
    const auto deviceBefore = meter_.Values();
    ASSERT_EQ(Run(c.method, {}, c.variable), gdx::S_OK);
    EXPECT_TRUE(session_->exchanges().empty());
    EXPECT_TRUE(meter_.Values() == deviceBefore);
    const bool zeroed = std::wstring_view(c.method) == L"SetFloatValToZero";
    EXPECT_EQ(HostFloat(c.variable), zeroed ? 0.0f : 4321.0f);
  }
}

TEST_F(MethodRun, AccessStateIsReadAfterTheCodeIsCommitted) {
  DeviceSet("HMIPRIVATECODE", "Single:2468");
  // 1357 differs from the device's private code 2468, so the device is expected to stay locked.
  Edit(L"HMIACCESSCODE", Variant::FromSingle(1357));  // a wrong code locks the device
  ASSERT_EQ(Run(L"rd_HMISTATELOCKING"), gdx::S_OK);
  // The code is committed with CommitValue before command 174 reads the locking state back.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"rd_HMISTATELOCKING: CommitValue HMIACCESSCODE",
                                               "rd_HMISTATELOCKING: SendTransaction 174 1"}));
  EXPECT_EQ(DeviceNumber("HMISTATELOCKING"), 0);
  double state = -1;
  ASSERT_TRUE(host_->GetValue(L"HMISTATELOCKING").ToDouble(&state));
  EXPECT_EQ(state, 0);

  // Nothing the services recorded shows either code.
  for (const auto& e : session_->events()) {
    // Copied so that the call's result can be checked together with its arguments.
    std::vector<Variant> shown = e.args;
    if (e.result) shown.push_back(*e.result);
    for (const Variant& v : shown) {
      EXPECT_NE(ArgText(v), "1357") << e.call;
      EXPECT_NE(ArgText(v), "2468") << e.call;
    }
  }
}

TEST_F(MethodRun, SecretValuesAreMaskedInEvents) {
  host_->SetValue(L"HMIPRIVATECODE", Variant::FromSingle(2468));
  ASSERT_EQ(Run(L"SetFloatValToZero", {}, L"HMIPRIVATECODE"), gdx::S_OK);
  // Zeroing the private code records a single SetActionFloatValue event, whose argument and result
  // are both masked.
  ASSERT_EQ(session_->events().size(), 1u);
  const online::ServiceEvent& e = session_->events()[0];
  EXPECT_EQ(e.call, "SetActionFloatValue");
  ASSERT_EQ(e.args.size(), 1u);
  EXPECT_EQ(e.args[0].string_value(), text::kMaskedWide);
  EXPECT_EQ(e.result->string_value(), text::kMaskedWide);
}

TEST_F(MethodRun, MethodAttributesAndUnknownNames) {
  struct Case {
    const wchar_t* method;
    std::vector<std::string> written;  // attribute order
    std::vector<int32_t> flags;
  };
  const Case cases[] = {
      {L"return_to_normal", {"Label"}, {}},
      {L"give_update_notice", {"Help", "Label"}, {}},
      {L"TrimmCurrOutp1", {"Label", "Help"}, {8}},
      {L"__GDX__ResetCCFMethod", {"Label", "Help"}, {9}},
      {L"header_status_update", {"Label"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.method));
    // The method object as the host holds it, so its written attributes and class flags can be
    // read after Compute.
    hostrt::Method* m = host_->Find<hostrt::Method>(c.method);
    ASSERT_NE(m, nullptr);
    m->cls->flags[3] = true;  // a flag the routine clears when it touches the class
    // Computes the method itself through the host, not through a method session.
    ASSERT_TRUE(host_->Compute(host::kMethodKind, c.method).ok());
    std::vector<std::string> written;
    // Keeps only Label and Help, in the order they were written.
    for (const std::string& w : m->written.names())
      if (w == "Label" || w == "Help") written.push_back(w);
    EXPECT_EQ(written, c.written);
    // When no flags are expected, flag 3, set above, is the only true flag. Otherwise the expected
    // list stands in its place, so flag 3 has been cleared.
    if (c.flags.empty()) {
      EXPECT_EQ(m->cls->TrueFlags(), std::vector<int32_t>{3});
    } else {
      EXPECT_EQ(m->cls->TrueFlags(), c.flags);
    }
  }

  // An unknown method still returns S_OK but records no service call.
  ASSERT_EQ(Run(L"NoSuchMethod"), gdx::S_OK);
  EXPECT_TRUE(session_->events().empty());
}

}  // namespace

TEST_F(MethodRun, AFailedComputationOfTheServicesFailsTheRun) {
  // Not a number where the commands look up their elements: defining them fails. The failure
  // reaches the body at CommitValue, ends the run as its result and is noted as the host's.
  // (This run once read an element list that the computation had released.)
  Edit(L"CURROUTPADJSEL", Variant::FromByte(1));
  // A string where a number is expected makes defining the commands fail with a type mismatch.
  host_->SetValue(L"CURROUTPASSIGN", Variant::FromString(L"x"));
  const gdx::HRESULT hr = Run(L"TrimmCurrOutp1", {Ok(), Ok(), Value(4.02)});
  EXPECT_EQ(hr, gdx::DISP_E_TYPEMISMATCH);
  ASSERT_TRUE(session_->hostFailure());
  EXPECT_EQ(session_->hostFailure()->hr, hr);
  // rfind(prefix, 0) == 0 checks that the text starts with the prefix.
  EXPECT_EQ(Narrow(session_->hostFailure()->during).rfind("computing command ", 0), 0u)
      << Narrow(session_->hostFailure()->during);
  gdx::ErrorInfo info;
  // The same code is also left as the thread's error info.
  ASSERT_TRUE(gdx::GetErrorInfo(&info));
  EXPECT_EQ(info.code, hr);
  EXPECT_TRUE(Trace().empty()) << "the body ends at CommitValue";
  // CURROUTPADJSEL never reached the device, which keeps its default of 0.
  EXPECT_EQ(DeviceNumber("CURROUTPADJSEL"), 0);
}

TEST_F(MethodRun, FailuresOfTheHostsOwnOperationsFailTheRun) {
  struct Case {
    const wchar_t* method;
    const wchar_t* actionVariable;
    const char* operation;  // the operation that fails
  };
  // Each case fails one ItemRef operation: the one that sets up the action variable, the one that
  // names the services' factory, and the one that sets up the abort queue.
  const Case cases[] = {
      {L"SetFloatValToZero", L"HMIPRIVATECODE", "ItemRef.Init"},      // the action variable
      {L"SetFloatValToZero", L"HMIPRIVATECODE", "ItemRef.get_Name"},  // the services' factory
      {L"TrimmCurrOutp1", L"", "ItemRef.Init"},                       // the abort queue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.method) + " " + c.operation);
    TearDown();
    SetUp();
    Edit(L"CURROUTPADJSEL", Variant::FromByte(1));
    // Find the operation's number in a clean run, then fail it.
    testing::accounting().trace.clear();
    // With tracing on, every counted operation is appended to trace; start marks the count before
    // the run.
    testing::accounting().tracing = true;
    const int64_t start = testing::accounting().operations;
    ASSERT_EQ(Run(c.method, {}, c.actionVariable), gdx::S_OK);
    testing::accounting().tracing = false;
    int64_t at = 0;
    // Finds the first ItemRef entry with the wanted operation. at is 1-based and counts operations
    // from start.
    for (size_t i = 0; i < testing::accounting().trace.size() && at == 0; ++i) {
      const testing::TraceEntry& t = testing::accounting().trace[i];
      if (t.object.rfind("ItemRef", 0) == 0 && "ItemRef." + t.op == c.operation)
        at = static_cast<int64_t>(i) + 1;
    }
    ASSERT_GT(at, 0);
    // Checks that every operation since start was traced, so a trace index is also an operation
    // count.
    ASSERT_EQ(static_cast<int64_t>(testing::accounting().trace.size()),
              testing::accounting().operations - start);
    // Restarts so that the failing run repeats the traced run's operations and the count lands on
    // the same one.
    TearDown();
    SetUp();
    Edit(L"CURROUTPADJSEL", Variant::FromByte(1));
    // Built as Run builds it, but the failure is armed just before the session runs.
    operator_ = std::make_unique<online::ScriptedOperator>();
    session_ = std::make_unique<online::MethodSession>(*host_, link_, *operator_);
    for (const std::wstring& name : edited_) session_->MarkEdited(name);
    testing::ArmFailure(at, gdx::E_OUTOFMEMORY);
    EXPECT_EQ(session_->Run(c.method, c.actionVariable), gdx::E_OUTOFMEMORY);
    // The accounting names the operation it failed, which must be the one the case picked.
    EXPECT_EQ(testing::accounting().failedOperation, c.operation);
    // Disarmed before the checks and before the next case, so no later operation fails.
    testing::DisarmFailure();
    ASSERT_TRUE(session_->hostFailure());
    EXPECT_EQ(session_->hostFailure()->hr, gdx::E_OUTOFMEMORY);
  }
}
