// Fleet uploads from one process: every device behind the gateways given is uploaded
// concurrently, with a budget of sessions per gateway; a gateway that answers "all sessions in
// use" is tried again after a back-off. Each configuration is written to its own file whole or
// not at all and stored as a version in the plant's store. A device that fails never stops the
// others.
//
//   fleet::Options o;
//   o.outDir = "configs";
//   fleet::Summary s = fleet::Upload({"hart-ip://10.0.0.5"}, o);
//   return s.failed() ? 1 : 0;
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fleet/backoff.h"
#include "online/server_module.h"
#include "store/store.h"

namespace fleet {

// One device behind a gateway, as the enumeration lists it.
struct Target {
  std::string gateway;  // the URI the user gave
  std::string path;     // the sub-device behind it; "" for the gateway's own device
  std::string uri;      // the device's own URI
};

// Lists the devices behind a gateway; throws errors::Error when it cannot.
using Enumerate = std::function<std::vector<Target>(const std::string& gateway)>;
// A plain device URI as one device, not asked what it is.
std::vector<Target> OneDevice(const std::string& uri);
// The devices this description covers at a URI: the device there or, behind an I/O system,
// its covered sub-devices (station::ListDevices); a busy gateway is asked again after the
// back-off.
std::vector<Target> CoveredDevices(const std::string& uri, const Backoff& backoff);

// Where a fleet run stands, for a progress display.
struct Status {
  size_t listed = 0;   // devices listed so far
  size_t done = 0;     // uploaded
  size_t failed = 0;   // failed (a gateway that could not be listed counts as one)
  size_t skipped = 0;  // not covered by the tag pattern
  size_t running = 0;  // sessions open now
  size_t waiting = 0;  // sessions waiting to try a busy gateway again
  double wireLeft = 0; // estimated loop time left at 1200 bit/s (seconds; 0 until known)
};

struct Options {
  online::ServerOptions server;
  std::string language = "en";
  std::string outDir;              // where the files go (it must exist)
  std::string tagPattern;          // shell pattern on the tag (any case); "" takes every device
  int sessionsPerGateway = 4;
  // Hosts the sessions share: a session holds one only while it computes (0: one a core, 2 at
  // least).
  size_t hosts = 0;
  Backoff backoff;
  Enumerate enumerate = OneDevice;
  std::shared_ptr<store::Store> store;  // nullptr: no versions are stored
  store::Actor actor{"", "fleet"};
  std::function<void(const Status&)> progress;  // on every change, from any thread, serialised
};

struct DeviceResult {
  Target target;
  enum State { kUploaded, kSkipped, kFailed } state = kFailed;
  std::string tag;
  std::string uniqueId;  // "11 46 10 10 13"
  std::string file;      // the file written
  int version = 0;       // the version stored; 0 when none
  int attempts = 0;      // sessions tried (more than one when the gateway was busy)
  size_t refused = 0;    // values the device refused to read
  double wire = 0;       // the loop time of its upload's exchanges, seconds (hart::ExchangeTime)
  std::string error;     // why it failed
};

struct Summary {
  std::vector<DeviceResult> devices;  // in the order the gateways and their devices were given
  size_t Count(DeviceResult::State state) const;
};

// Uploads every device behind `gateways`. Throws errors::Kind::kBadInput for bad options (no
// such output folder, a budget below 1) before anything is opened.
Summary Upload(const std::vector<std::string>& gateways, const Options& options);

// The file name of a device's configuration: its tag (characters other than letters, digits,
// '.', '-' and '_' as '_') and its unique id, "FT-101_1146101013.json".
std::string FileName(const std::wstring& tag, const std::string& uniqueId);

}  // namespace fleet
