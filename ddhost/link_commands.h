// ddhost's commands and options for talking to a device: the global --device, --trace and
// --pcap options, `simulate` (the simulated flowmeter as a HART-IP server and on a serial line)
// and `identify` (who is on the link).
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
};
CLI::App* AddSimulateCommand(CLI::App* app, SimulateOptions* options);
int RunSimulate(const SimulateOptions& options);

struct IdentifyOptions {
  bool search = false;
};
CLI::App* AddIdentifyCommand(CLI::App* app, IdentifyOptions* options);
int RunIdentify(const ServerOptions& server, const DeviceOptions& device,
                const IdentifyOptions& options);

}  // namespace ddhost
