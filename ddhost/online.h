// ddhost's online session: the server module with a host whose values come from the device,
// the simulated flowmeter on the wire, the method session and the device session above it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ddhost/session.h"
#include "device/flowmeter.h"
#include "link/in_process.h"
#include "refhost/method_services.h"
#include "session/device_session.h"

namespace ddhost {

// Options of every subcommand that talks to the device.
struct OnlineOptions {
  std::vector<std::string> deviceSets;  // NAME=VALUE: the simulated device's parameters
  std::vector<std::string> responses;   // CMD=CODE: forced response codes
  std::string language = "en";
  bool quiet = false;  // no progress bar
};

class Online {
 public:
  // Loads the module, registers every item and connects to the device. Refuses (status 2)
  // malformed device settings.
  Online(const ServerOptions& server, const OnlineOptions& options);
  ~Online();

  Session& server() { return *session_; }
  refhost::Host& host() { return session_->host(); }
  session::DeviceSession& device() { return *device_; }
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
  std::string language_;
  device::Flowmeter meter_;
  std::unique_ptr<hartlink::Link> link_;
  std::unique_ptr<Session> session_;
  refhost::ScriptedOperator operator_;
  std::unique_ptr<refhost::MethodSession> methods_;
  std::unique_ptr<session::DeviceSession> device_;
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
