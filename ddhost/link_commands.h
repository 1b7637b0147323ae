// ddhost's commands and options for talking to a device: the global --device, --trace and
// --pcap options, `simulate` (the simulated flowmeter, or an I/O system carrying several, as a
// HART-IP server and on a serial line), `identify` (who is on the link) and `scan` (every device
// behind every gateway named).
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "ddhost/online.h"

namespace ddhost {

// --device, --trace and --pcap.
void AddDeviceOptions(CLI::App* app, DeviceOptions* options);
// --device-set and --response: the simulated device's settings (refused for any other device).
void AddSimulatedOptions(CLI::App* app, DeviceOptions* options);

struct SimulateOptions {
  std::string hartIp;  // ADDRESS:PORT; empty: no HART-IP server
  bool serial = false;
  int sessions = 4;                     // HART-IP sessions served at once
  std::string state;                    // FILE loaded at start and saved at the end
  std::vector<std::string> deviceSets;  // NAME=VALUE
  int io = 0;             // --io N: an I/O system carrying N flowmeters and a foreign device
  bool pace = false;      // --pace: each loop takes the 1200 bit/s wire time
  int perLoop = 1;        // --per-loop K: flowmeters on each channel's loop
  bool wrapOnly = false;  // --wrap-only: the I/O system routes no long frames
};
CLI::App* AddSimulateCommand(CLI::App* app, SimulateOptions* options);
int RunSimulate(const SimulateOptions& options);

struct IdentifyOptions {
  bool search = false;
};
CLI::App* AddIdentifyCommand(CLI::App* app, IdentifyOptions* options);
int RunIdentify(const ServerOptions& server, const DeviceOptions& device,
                const IdentifyOptions& options);

struct ScanOptions {
  std::vector<std::string> uris;
  std::string from;  // FILE of URIs
  bool search = false;
  bool json = false;
  bool csv = false;
  bool quiet = false;
};
CLI::App* AddScanCommand(CLI::App* app, ScanOptions* options);
int RunScan(const ScanOptions& options);

}  // namespace ddhost
