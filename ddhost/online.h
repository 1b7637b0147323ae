// ddhost's online session: the server module with a host whose values come from the device,
// and the station (station/) that --device and its options name, connected on first use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ddhost/ddhost.h"
#include "online/device_session.h"
#include "online/progress.h"
#include "online/server_host.h"
#include "station/station.h"

namespace ddhost {

using online::Progress;

// The device options as given on the command line (--device, --trace, --pcap, --device-set,
// --response); every command that talks to a device takes them.
struct DeviceOptions {
  std::string uri = "sim";
  std::string trace;                    // --trace FILE
  std::string pcap;                     // --pcap FILE
  std::vector<std::string> deviceSets;  // NAME=VALUE: the simulated device's parameters
  std::vector<std::string> responses;   // CMD=CODE: forced response codes
};

// The station's options from the command line's text; refuses (status 2) what it cannot read.
// A --device-set NAME is a variable's name or its label in `language`.
station::Options StationOptions(const ServerOptions& server, const DeviceOptions& options,
                                const std::string& language = "en");

// Options of every subcommand that works online.
struct OnlineOptions {
  DeviceOptions device;
  std::string language = "en";
  bool quiet = false;  // no progress bar
};

// The device end of an online session over `host`: the station --device names, built from the
// default device, connected and checked against what this description covers.
class DeviceLink {
 public:
  // Refuses (status 2) malformed settings and URIs; fails (status 1) when the link cannot be
  // opened, no device answers or the device is not this description's.
  DeviceLink(const ServerOptions& server, hostrt::Host& host, const OnlineOptions& options);
  ~DeviceLink();

  online::DeviceSession& device() { return station_->device(); }
  const station::Identity& identity() const { return station_->identity(); }
  std::string name() { return station_->name(); }  // the link's name, for messages

 private:
  station::Device end_;
  std::unique_ptr<station::Station> station_;
};

// Reads from the device what a view shows, for `menu` and `show` with --device: what the items'
// computations look up, then the valid variables among them, each transaction once
// (online::ReadShown). Answers whether anything was sent; fails (status 1) when the link fails.
// A progress bar on a terminal unless `quiet`.
bool ReadShown(DeviceLink& link, const std::vector<std::pair<int32_t, std::wstring>>& items,
               bool quiet);
// Whether the host's value of the variable is not the device's: a read route exists, but the
// device has not given its value (it refused the read).
bool NotRead(online::DeviceSession& device, std::wstring_view variable);
// What a view shows instead of such a value.
inline constexpr const char* kNotRead = "(not read from the device)";

class Online {
 public:
  // Loads the module and registers every item; checks the device options, and connects the
  // device on first use.
  Online(const ServerOptions& server, const OnlineOptions& options);
  ~Online();

  online::ServerHost& server() { return *session_; }
  hostrt::Host& host() { return session_->host(); }
  // The device session; connects on the first call (see station::Station).
  online::DeviceSession& device();
  const std::string& language() const { return language_; }

  // The variable as an operator reads it now: its computed JSON.
  Json Variable(const std::wstring& name);
  // "Label (NAME)" in the session's language.
  std::string Label(const std::wstring& name);
  // The value with enumeration text and the given unit (MultiLanguageText); "****" for a secret.
  std::string Shown(const std::wstring& name, const gdx::Variant& value, const std::wstring& unit);

  // Releases everything and checks that the module can unload.
  void Close();

 private:
  OnlineOptions options_;
  std::string language_;
  std::unique_ptr<online::ServerHost> session_;
  std::unique_ptr<station::Device> end_;
  std::unique_ptr<station::Station> station_;
};

}  // namespace ddhost
