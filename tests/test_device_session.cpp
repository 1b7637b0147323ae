// The device session: routes derived from the command definitions, reads with their post-read
// actions, and online edits with their checks, actions, device refusals and relation re-reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "text/language.h"
#include "text/text.h"
#include "tests/session_fixture.h"

namespace {

using gdx::Variant;
using online::Edit;
using online::Reply;
using online::Route;
using session_test::Num;
using session_test::Station;

// Tests an online::DeviceSession against a simulated flowmeter that SetUp loads with its defaults,
// reached through a Station built over meter_. The tests cover routes taken from the command map,
// a full upload with progress and refusals, the header status after each reply, local checks that
// block a write, pre-edit and post-write actions, replies the device refuses, and re-reads named
// by relations. DeviceSet changes the simulator directly and fails the test at once if it rejects
// the value. Device() reads the simulator's own value, while station_->Value reads the value the
// host holds, so tests can compare device and host. Tests that change the device's setup before an
// edit build a new Station, so the session starts from that setup.
class DeviceSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_test::LoadDefault(&meter_);
    station_ = std::make_unique<Station>(meter_);
  }
  void DeviceSet(const char* name, const char* value) {
    std::string error;
    ASSERT_TRUE(meter_.Set(name, value, &error)) << error;
  }
  double Device(const char* name) const { return Num(*meter_.Get(name)); }
  online::DeviceSession& device() { return station_->device(); }

  sim::Flowmeter meter_;
  std::unique_ptr<Station> station_;
};

// Each case pairs the expected read route with the expected write route; a default Route means no
// command covers that direction, so polling_address can only be written and manufacturer_id,
// ALARMSELECTCODEDUMMY and flow_percent_range can only be read.
TEST_F(DeviceSessionTest, RoutesComeFromTheCommandDefinitions) {
  const online::CommandMap& map = device().map();
  struct Case {
    const wchar_t* variable;
    Route read, write;
  } cases[] = {
      {L"CURROUTPASSIGN", {174, 1, L"varIdx1", 24676}, {175, 1, L"varIdx1", 24676}},
      {L"STATEOUTPONVAL30", {174, 3, L"varIdx30", 17549}, {175, 3, L"varIdx30", 17549}},
      {L"STATEOUTPOFFVAL31", {174, 4, L"varIdx31", 17551}, {175, 4, L"varIdx31", 17551}},
      {L"tag", {13, 0}, {18, 0}},
      {L"message", {12, 0}, {17, 0}},
      {L"polling_address", {}, {6, 0}},
      {L"manufacturer_id", {0, 0}, {}},
      {L"ALARMSELECTCODEDUMMY", {15, 0}, {}},
      {L"flow_percent_range", {2, 0}, {}},
  };
  for (const Case& c : cases) {
    // Labels any failed expectation with the variable, since every case runs the same two checks.
    SCOPED_TRACE(gdx::ToUtf8(c.variable));
    EXPECT_EQ(map.ReadRoute(c.variable), c.read);
    EXPECT_EQ(map.WriteRoute(c.variable), c.write);
  }
  // Auxiliary items and status bytes are not parameters of the device.
  for (const wchar_t* aux : {L"varIdx1", L"dummy_unit", L"varSubIdx", L"response_code",
                             L"device_status", L"is_Symmetry"})
    EXPECT_FALSE(map.ReadRoute(aux).exists()) << gdx::ToUtf8(aux);
}

TEST_F(DeviceSessionTest, UploadReadsEveryReadableVariableAndRunsPostReadActions) {
  DeviceSet("SYSUNITVOLFLOW", "17");
  DeviceSet("CURROUTPASSIGNEDVAL20MA", "Single:27.5");
  DeviceSet("tag", "FT-202");
  DeviceSet("HMIPRIVATECODE", "Single:1234");
  // Command 16's reply is forced to response code 6, so final_assembly_number must end up in the
  // refused map and not in the read list, while the upload as a whole still succeeds.
  meter_.ForceResponse(16, 6);  // final assembly number refused
  size_t calls = 0, last = 0;
  // The progress callback must never go backwards and never pass the total; the last done value is
  // checked against the number of readable variables once ReadAll returns.
  const online::Upload u = device().ReadAll([&](size_t done, size_t all) {
    ++calls;
    EXPECT_GE(done, last);
    EXPECT_LE(done, all);
    last = done;
  });
  ASSERT_FALSE(u.failure);
  EXPECT_EQ(last, device().map().Readable().size());
  // More than 150 callbacks shows that progress is reported as the reads go and not once at the
  // end.
  EXPECT_GT(calls, 150u);
  EXPECT_EQ(Num(station_->Value(L"SYSUNITVOLFLOW")), 17);
  EXPECT_FLOAT_EQ(Num(station_->Value(L"CURROUTPASSIGNEDVAL20MA")), 27.5);
  EXPECT_EQ(station_->Value(L"tag"), Variant::FromString(L"FT-202"));
  // The private code is zeroed after it was read (post-read SetFloatValToZero).
  EXPECT_EQ(Num(station_->Value(L"HMIPRIVATECODE")), 0);
  ASSERT_EQ(u.refused.count(L"final_assembly_number"), 1u);
  EXPECT_EQ(u.refused.at(L"final_assembly_number").responseCode, 6);
  // A refused variable is counted only as refused: it appears zero times in the read list, while a
  // normally read one such as descriptor appears exactly once.
  EXPECT_EQ(std::count(u.read.begin(), u.read.end(), L"final_assembly_number"), 0);
  EXPECT_EQ(std::count(u.read.begin(), u.read.end(), L"descriptor"), 1);
}

TEST_F(DeviceSessionTest, HeaderStatusFollowsEveryReply) {
  // Configuration changed alone leaves the header status at 0; any other bit sets it.
  const struct {
    const char* status;
    const wchar_t* read;
    int header;
  } steps[] = {{"Byte:64", L"CURROUTPASSIGN", 0}, {"Byte:65", L"tag", 1}, {"Byte:0", L"tag", 0}};
  // The steps run in order on one session, and the last step clears the status again to show the
  // header status is recomputed from each reply and does not stay set.
  for (const auto& s : steps) {
    DeviceSet("device_status", s.status);
    ASSERT_TRUE(device().Read(s.read).ok());
    EXPECT_EQ(Num(station_->Value(L"header_status")), s.header) << s.status;
  }
}

TEST_F(DeviceSessionTest, WriteRefusedByEachCheckSendsNothing) {
  // This setup makes CURROUTPTIMECONST fail its validity check in the case below; the other cases
  // do not depend on it.
  DeviceSet("CURROUTPASSIGN", "0");  // the time constant is then not valid
  struct Case {
    const wchar_t* variable;
    Variant value;
    const char* reason;
  } cases[] = {
      {L"MEASVARVOLFLOW", Variant::FromDouble(1), "MEASVARVOLFLOW is read-only"},
      {L"CURROUTPTIMECONST", Variant::FromDouble(3), "not valid"},
      {L"HMIDAMPING", Variant::FromString(L"fast"), "is not a number"},
      {L"HMIDAMPING", Variant::FromDouble(150), "above the maximum 100"},
      {L"HMILCDCONTRAST", Variant::FromDouble(5), "below the minimum 10"},
      {L"CURROUTPASSIGN", Variant::FromDouble(7), "not an entry offered now"},
      {L"CURROUTPASSIGN", Variant::FromDouble(1.5), "not an entry offered now"},
      {L"tag", Variant::FromString(L"FT-101-LONG"), "longer than 8 characters"},
      {L"tag", Variant::FromString(L"ft~1"), "character the device cannot store"},
      {L"date", Variant::FromString(L"31/02/2024"), "not a date"},
      {L"HMIACCESSCODE", Variant::FromDouble(12345), "**** is above the maximum 9999"},
      {L"manufacturer_id", Variant::FromDouble(17), "no command of the description writes"},
  };
  // Every case must be refused locally with a reason containing the expected text; both 7 and 1.5
  // are refused for CURROUTPASSIGN, because neither is an offered entry.
  for (const Case& c : cases) {
    SCOPED_TRACE(gdx::ToUtf8(c.variable));
    const Edit e = device().Write(c.variable, c.value);
    EXPECT_EQ(e.outcome, Edit::kRefusedByCheck);
    EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
    // No reason may repeat the refused access-code value, which the expected text shows masked as
    // ****.
    EXPECT_EQ(e.reason.find("12345"), std::string::npos);
  }
  // Writes() stays at zero only if every check ran before any command went to the device.
  EXPECT_EQ(station_->Writes(), 0);
}

TEST_F(DeviceSessionTest, EnumerationEntriesFollowThePreEditAction) {
  // Status output on a mass-flow limit whose switch points have opposite signs: IsSymmetry
  // (pre-edit) withdraws the entry SYMMETRY before the value is checked.
  DeviceSet("PULSEFREQOUTPOPERATIONMODE", "2");
  DeviceSet("STATEOUTPASSIGN", "7");
  DeviceSet("STATEOUTPONVAL2", "Single:-5");
  DeviceSet("STATEOUTPOFFVAL2", "Single:3");
  Edit e = device().Write(L"STATEOUTPTOTMEASURINGMODE", Variant::FromDouble(1));
  EXPECT_EQ(e.outcome, Edit::kRefusedByCheck) << e.reason;
  // The pre-edit action left is_Symmetry at 0 in the host, and that is why the entry was refused.
  EXPECT_EQ(Num(station_->Value(L"is_Symmetry")), 0);
  // With both switch points now negative, a new Station gives the next write a session built from
  // the changed setup, so the pre-edit action is evaluated against it.
  DeviceSet("STATEOUTPOFFVAL2", "Single:-3");
  station_ = std::make_unique<Station>(meter_);
  e = device().Write(L"STATEOUTPTOTMEASURINGMODE", Variant::FromDouble(1));
  EXPECT_EQ(e.outcome, Edit::kWritten) << e.reason;
  EXPECT_EQ(Device("STATEOUTPTOTMEASURINGMODE"), 1);
}

TEST_F(DeviceSessionTest, WriteSendsTheValueAndReportsTheChange) {
  const Edit e = device().Write(L"CURROUTPTIMECONST", Variant::FromDouble(4.5));
  ASSERT_EQ(e.outcome, Edit::kWritten) << e.reason;
  EXPECT_FLOAT_EQ(Device("CURROUTPTIMECONST"), 4.5);
  ASSERT_EQ(e.changes.size(), 1u);
  EXPECT_EQ(e.changes[0].variable, L"CURROUTPTIMECONST");
  // The change records the value as a Single, the type the device stores, and not as the double
  // that was written.
  EXPECT_EQ(e.changes[0].after, Variant::FromSingle(4.5f));
  EXPECT_EQ(e.changes[0].unitAfter, L"|en|s");
  // The tag is written with the descriptor and date the device holds, not the host's guesses.
  DeviceSet("descriptor", "BOILER FEED");
  const Edit t = device().Write(L"tag", Variant::FromString(L"FT-7"));
  ASSERT_EQ(t.outcome, Edit::kWritten) << t.reason;
  EXPECT_EQ(*meter_.Get("tag"), Variant::FromString(L"FT-7"));
  EXPECT_EQ(*meter_.Get("descriptor"), Variant::FromString(L"BOILER FEED"));
}

TEST_F(DeviceSessionTest, WriteTheDeviceRefusesKeepsTheDevicesValue) {
  struct Case {
    // Each case is either a forced reply code for command 175 or one device parameter set before
    // the write.
    const char* setup;  // device parameter NAME=VALUE or forced response "175=CODE"
    const wchar_t* variable;
    Variant value;
    int code;
    const char* text;
  } cases[] = {
      {"175=4", L"FREQOUTPENDFREQ", Variant::FromDouble(600), 4, "Value was too low"},
      {"COMMHARTWRITEPROTECT=1", L"HMIDAMPING", Variant::FromDouble(2), 7, "In write protect mode"},
      {"175=2", L"HMIDAMPING", Variant::FromDouble(2), 2, "Invalid selection"},
      {"175=3", L"HMIDAMPING", Variant::FromDouble(2), 3, "Value was too high"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    // The simulator is reset to its defaults for each case, so a forced response or write
    // protection from an earlier case cannot affect a later one.
    meter_ = sim::Flowmeter();
    session_test::LoadDefault(&meter_);
    const std::string setup = c.setup;
    const size_t eq = setup.find('=');
    // rfind with position 0 is a prefix test; "175=4" forces code 4, while
    // "COMMHARTWRITEPROTECT=1" is split at '=' into name and value.
    if (setup.rfind("175=", 0) == 0) {
      meter_.ForceResponse(175, static_cast<uint8_t>(std::stoi(setup.substr(4))));
    } else {
      DeviceSet(setup.substr(0, eq).c_str(), setup.substr(eq + 1).c_str());
    }
    DeviceSet("PULSEFREQOUTPOPERATIONMODE", "1");
    DeviceSet("FREQOUTPASSIGN", "1");
    station_ = std::make_unique<Station>(meter_);
    // The device value is captured before the write; after the refusal both the device and the
    // host copy must still equal it.
    const Variant before = *meter_.Get(gdx::ToUtf8(c.variable));
    const Edit e = device().Write(c.variable, c.value);
    EXPECT_EQ(e.outcome, Edit::kRefusedByDevice) << e.reason;
    // With write protection no reply is forced, yet the device itself answers with code 7.
    EXPECT_EQ(e.reply.responseCode, c.code);
    EXPECT_NE(e.reason.find(c.text), std::string::npos) << e.reason;
    EXPECT_EQ(*meter_.Get(gdx::ToUtf8(c.variable)), before);
    EXPECT_EQ(station_->Value(c.variable), before);
  }
}

TEST_F(DeviceSessionTest, UnitChangeReReadsWhatTheRelationsName) {
  // This first read makes the host hold 100, which is later reported as the change's before value.
  ASSERT_TRUE(device().Read(L"CURROUTPASSIGNEDVAL20MA").ok());
  // The device rescales its range value when the unit changes; the host learns it by re-reading.
  DeviceSet("CURROUTPASSIGNEDVAL20MA", "Single:27.7778");
  const Edit e = device().Write(L"SYSUNITVOLFLOW", Variant::FromDouble(17));
  ASSERT_EQ(e.outcome, Edit::kWritten) << e.reason;
  // The host sees the device's rescaled value only because writing the unit re-read the variables
  // its relations name.
  EXPECT_FLOAT_EQ(Num(station_->Value(L"CURROUTPASSIGNEDVAL20MA")), 27.7778f);
  const auto it = std::find_if(e.changes.begin(), e.changes.end(), [](const online::Change& c) {
    return c.variable == L"CURROUTPASSIGNEDVAL20MA";
  });
  ASSERT_NE(it, e.changes.end());
  EXPECT_FLOAT_EQ(Num(it->before), 100);
  EXPECT_NE(it->unitBefore, it->unitAfter);
  // Every update item of SYSUNITVOLFLOW_Refresh was read again.
  for (const std::wstring& u : device().Refreshed(L"SYSUNITVOLFLOW"))
    EXPECT_TRUE(device().Current(u)) << gdx::ToUtf8(u);
}

TEST_F(DeviceSessionTest, AccessCodeIsZeroedAfterTheWriteAndNeverShown) {
  // The private code and the value written are the same, so the write unlocks the device and moves
  // HMISTATELOCKING from 0 to 1.
  DeviceSet("HMIPRIVATECODE", "Single:2413");
  DeviceSet("HMISTATELOCKING", "0");
  const Edit e = device().Write(L"HMIACCESSCODE", Variant::FromDouble(2413));
  ASSERT_EQ(e.outcome, Edit::kWritten) << e.reason;
  EXPECT_EQ(Device("HMISTATELOCKING"), 1);                 // unlocked by the code
  EXPECT_EQ(Num(station_->Value(L"HMIACCESSCODE")), 0);    // post-write action
  EXPECT_EQ(Num(station_->Value(L"HMISTATELOCKING")), 1);  // HMIACCESSCODE_Refresh
  // Any change of a secret variable must show **** before and after, so the real code never
  // appears in the change list.
  for (const online::Change& c : e.changes)
    if (text::IsSecretVariable(c.variable)) {
      EXPECT_EQ(c.before, Variant::FromString(L"****"));
      EXPECT_EQ(c.after, Variant::FromString(L"****"));
    }
}

}  // namespace
