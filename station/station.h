// Building a station from a device URI and its options: the simulated device when the URI
// names it (with its settings and forced response codes), the link, the identity check, and
// the method and device sessions over a host. Every front end builds its station here, so
// every command takes the same URIs and options the same way.
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/method_run.h"
#include "online/operator.h"
#include "online/audit.h"
#include "online/device_session.h"
#include "sim/flowmeter.h"
#include "sim/io_system.h"
#include "station/connection.h"

namespace station {

using Values = std::vector<std::pair<std::string, gdx::Variant>>;

// What a command that talks to a device takes.
struct Options {
  std::string uri = "sim";  // --device
  std::string trace;        // --trace FILE
  std::string pcap;         // --pcap FILE
  Values deviceSets;        // --device-set NAME=VALUE: parameters of the simulated device
  std::vector<std::pair<uint8_t, uint8_t>> responses;  // --response CMD=CODE: the same
  std::shared_ptr<online::AuditSink> audit;  // where the device session reports its edits
};

// --response CMD=CODE: two decimal numbers 0 to 255, nothing else; throws kBadInput otherwise.
std::pair<uint8_t, uint8_t> ParseResponse(std::string_view text);

// The device end of a station. For a simulated URI the device in this process starts with
// `defaults` (parameters it does not hold are skipped), then takes `hostValues` (where it holds
// the parameter), then the options' device settings and forced response codes. The link is
// opened on first use.
class Device {
 public:
  // Throws errors::Kind::kBadInput for a malformed URI, for device settings or forced response
  // codes given for a device that is not simulated, and for a value the simulated device does
  // not take; kFailed when `defaults` do not fit it.
  Device(const Options& options, const Values& defaults, const Values& hostValues = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const Options& options() const { return options_; }
  bool simulated() const { return meter_ != nullptr; }
  // The simulated device; nullptr for any other.
  sim::Flowmeter* meter() { return meter_.get(); }
  // The simulated I/O system of a sim-io URI; nullptr for any other.
  sim::IoSystem* ioSystem() { return io_.get(); }

  // The open link (opened on the first call; see Connection).
  Connection& connection();
  // Opens the link, polls for the device and refuses one this description does not cover
  // (see Connection::ConnectCovered); once, later calls answer the same identity.
  const Identity& Open();

 private:
  Options options_;
  DeviceUri uri_;
  std::unique_ptr<sim::Flowmeter> meter_;
  std::unique_ptr<sim::IoSystem> io_;  // sim-io:N
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<Identity> identity_;
};

// A device opened for online work over `host`: its method session (whose actions prompt no
// one) and the device session above it.
class Station {
 public:
  // Opens the device (Device::Open). `shape`: another station's device-session shape, opened
  // on the same starting values (online::DeviceShape); computed afresh without.
  Station(hostrt::Host& host, Device& device, const std::string& language,
          std::shared_ptr<const online::DeviceShape> shape = nullptr);
  ~Station();

  Device& end() { return device_; }
  const Identity& identity() const { return identity_; }
  // The link's name, for messages.
  std::string name() { return device_.connection().link().Name(); }
  online::MethodSession& methods() { return *methods_; }
  online::DeviceSession& device() { return *session_; }

 private:
  Device& device_;
  Identity identity_;
  online::ScriptedOperator operator_;
  std::unique_ptr<online::MethodSession> methods_;
  std::unique_ptr<online::DeviceSession> session_;
};

}  // namespace station
