// ddhost's online session: the server module with a host whose values come from the device,
// the device on the link --device names (the simulated flowmeter by default), the method
// session and the device session above it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ddhost/connect.h"
#include "ddhost/session.h"
#include "sim/flowmeter.h"
#include "text/language.h"
#include "text/text.h"
#include "online/method_run.h"
#include "online/device_session.h"

namespace ddhost {

// Options of every subcommand that talks to the device.
struct OnlineOptions {
  DeviceOptions device;                 // --device, --trace, --pcap
  std::vector<std::string> deviceSets;  // NAME=VALUE: the simulated device's parameters
  std::vector<std::string> responses;   // CMD=CODE: forced response codes
  std::string language = "en";
  bool quiet = false;  // no progress bar
};

// The device end of an online session: the link, the device's identity checked against what
// this description covers, and the method and device sessions over `host`. For `sim` the
// simulated flowmeter holds the default device and then the --device-set values; --device-set
// and --response are refused for any other device.
class DeviceLink {
 public:
  // Refuses (status 2) malformed settings and URIs; fails (status 1) when the link cannot be
  // opened, no device answers or the device is not this description's.
  DeviceLink(hostrt::Host& host, const OnlineOptions& options);
  ~DeviceLink();

  online::DeviceSession& device() { return *device_; }
  const Identity& identity() const { return identity_; }
  const std::string& name() const { return name_; }  // the link's name, for messages

 private:
  sim::Flowmeter meter_;
  std::unique_ptr<Connection> connection_;
  Identity identity_;
  std::string name_;
  online::ScriptedOperator operator_;
  std::unique_ptr<online::MethodSession> methods_;
  std::unique_ptr<online::DeviceSession> device_;
};

// Reads from the device what a view shows, for `menu` and `show` with --device: for each item
// (kind, name) the variables its computation looks up and, for a variable, the item itself
// (DeviceSession::MakeCurrent). Answers whether anything was sent; fails (status 1) when the
// link fails. A progress bar on a terminal unless `quiet`.
bool ReadShown(DeviceLink& link, const std::vector<std::pair<int32_t, std::wstring>>& items,
               bool quiet);
// Whether the host's value of the variable is not the device's: a read route exists, but the
// device has not given its value (it refused the read).
bool NotRead(online::DeviceSession& device, std::wstring_view variable);
// What a view shows instead of such a value.
inline constexpr const char* kNotRead = "(not read from the device)";

class Online {
 public:
  // Loads the module and registers every item; the device is connected on first use.
  Online(const ServerOptions& server, const OnlineOptions& options);
  ~Online();

  Session& server() { return *session_; }
  hostrt::Host& host() { return session_->host(); }
  // The device session; connects on the first call (see DeviceLink).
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
  std::unique_ptr<Session> session_;
  std::unique_ptr<DeviceLink> link_;
};

// A progress bar on standard error: "[#####.....] 42/190  3.1 s, about 10 s left". Quiet when
// standard error is not a terminal or `quiet` is set.
class Progress {
 public:
  Progress(std::string what, bool quiet);
  ~Progress();
  void Update(size_t done, size_t all);

 private:
  std::string what_;
  bool shown_;
  double start_;
  bool drawn_ = false;
};

}  // namespace ddhost
