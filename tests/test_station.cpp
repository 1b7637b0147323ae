// Building a station: the device URI, the simulated device's settings and the rule that only a
// simulated device takes them, the identity check, and a link opened only on first use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "errors/error.h"
#include "station/station.h"

namespace {

// Runs f and returns the kind of the errors::Error it throws. If nothing is thrown, it records a
// failure and returns kFailed, so the caller's comparison fails as well. Other exception types are
// not caught and end the test.
errors::Kind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no errors::Error thrown";
  return errors::Kind::kFailed;
}

// Plain "sim" and address=search poll addresses 0 to 15, a fixed address narrows polling to that
// one address, and hart-ip polls only 0. IsSimulated must agree with the parsed kind.
TEST(Station, DeviceUris) {
  struct Case {
    const char* uri;
    station::DeviceUri::Kind kind;
    int pollFrom, pollTo;
  };
  const Case cases[] = {
      {"sim", station::DeviceUri::kSim, 0, 15},
      {"sim?address=search", station::DeviceUri::kSim, 0, 15},
      {"sim?address=3", station::DeviceUri::kSim, 3, 3},
      {"serial:/dev/ttyUSB0?address=2&rts=off", station::DeviceUri::kSerial, 2, 2},
      {"hart-ip://127.0.0.1:5095?transport=udp", station::DeviceUri::kHartIp, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const station::DeviceUri u = station::ParseDeviceUri(c.uri);
    EXPECT_EQ(u.kind, c.kind);
    EXPECT_EQ(u.pollFrom, c.pollFrom);
    EXPECT_EQ(u.pollTo, c.pollTo);
    EXPECT_EQ(station::IsSimulated(c.uri), c.kind == station::DeviceUri::kSim);
  }
  // Each entry breaks one rule: a scheme that is not exactly "sim", an address of 64, an option
  // sim does not take, a missing path or host, port 0, and an unknown transport. All must fail as
  // kBadInput.
  for (const char* bad : {"simulated", "sim?address=64", "sim?rts=on", "serial:", "hart-ip://",
                          "hart-ip://h:0", "hart-ip://h?transport=sctp"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(KindOf([&] { station::ParseDeviceUri(bad); }), errors::Kind::kBadInput);
  }
}

// Device settings and scripted responses are accepted only with a sim URI. With hart-ip, either
// one alone makes the constructor throw kBadInput; with both cleared, construction succeeds and
// meter() stays null because nothing is opened yet.
TEST(Station, OnlyASimulatedDeviceTakesSettings) {
  station::Options o;
  o.uri = "sim?address=search";
  o.deviceSets = {{"HMIDAMPING", gdx::Variant::FromDouble(2.5)}};
  o.responses = {station::ParseResponse("175=8")};
  // The simulated meter exists right after construction with HMIDAMPING already applied.
  station::Device sim(o, {});
  ASSERT_NE(sim.meter(), nullptr);
  double damping = 0;
  ASSERT_TRUE(sim.meter()->Get("HMIDAMPING")->ToDouble(&damping));
  EXPECT_EQ(damping, 2.5);

  o.uri = "hart-ip://127.0.0.1:1";
  EXPECT_EQ(KindOf([&] { station::Device d(o, {}); }), errors::Kind::kBadInput);
  o.deviceSets.clear();
  EXPECT_EQ(KindOf([&] { station::Device d(o, {}); }), errors::Kind::kBadInput);
  o.responses.clear();
  station::Device other(o, {});  // nothing to refuse, and nothing opened yet
  EXPECT_EQ(other.meter(), nullptr);

  // Rejected forms: no value, a value of 256, a non-numeric key, a second '=', and a leading
  // space.
  for (const char* bad : {"175", "175=256", "x=1", "175=8=1", " 175=8"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(KindOf([&] { station::ParseResponse(bad); }), errors::Kind::kBadInput);
  }
}

// The trace file must not exist until the link is opened. Open returns the identity, whose polling
// address comes from the polling_address setting.
TEST(Station, OpensTheLinkOnFirstUseAndChecksTheIdentity) {
  const std::string trace = "/tmp/station_trace_" + std::to_string(::getpid());
  std::remove(trace.c_str());
  station::Options o;
  o.uri = "sim?address=search";
  o.trace = trace;
  o.deviceSets = {{"polling_address", gdx::Variant::FromDouble(5)}};
  {
    station::Device d(o, {});
    EXPECT_FALSE(std::filesystem::exists(trace));  // no link yet
    const station::Identity& id = d.Open();
    EXPECT_EQ(id.pollingAddress, 5);
    EXPECT_TRUE(id.Covered());
  }
  EXPECT_TRUE(std::filesystem::exists(trace));  // renamed into place when the link ends
  std::remove(trace.c_str());

  // A device this description does not cover is named and refused.
  o.trace.clear();
  // With device type 71 the identity is not covered, so Open must throw kNotCovered and name the
  // type in its message.
  o.deviceSets = {{"device_type", gdx::Variant::FromDouble(71)}};
  station::Device other(o, {});
  try {
    other.Open();
    FAIL() << "the device was taken";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.kind(), errors::Kind::kNotCovered);
    EXPECT_NE(e.message().find("device type 71"), std::string::npos) << e.message();
  }
}

}  // namespace
