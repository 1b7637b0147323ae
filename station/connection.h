// An open link to a device: the link the device URI names, the traces and captures of what
// crosses it, and polling for the device's identity with command 0.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hart/responder.h"
#include "hartlink/link.h"
#include "station/device_uri.h"
#include "station/identity.h"
#include "station/trace.h"

namespace station {

class Connection {
 public:
  // Opens the link `uri` names: `sim` is the device behind a simulated URI. `trace` and `pcap`
  // (files; empty: none) start with the link. Throws errors::Kind::kLinkFailed when the port
  // or peer cannot be opened, kFailed when a trace file cannot be written.
  Connection(const DeviceUri& uri, hart::Responder* sim, const std::string& trace,
             const std::string& pcap);
  ~Connection();

  hartlink::Link& link() { return *link_; }

  // Polls for one device with command 0 at the URI's addresses, in order. Throws
  // errors::Kind::kLinkFailed, naming the link and the addresses, when none answers.
  Identity Poll();
  // Polls addresses 0..15; every device that answers.
  std::vector<Identity> Search();
  // Poll(), then refuses a device this description does not cover (errors::Kind::kNotCovered),
  // naming what it found.
  Identity ConnectCovered();
  // The text trace (--trace) shows these bytes as "**" from now on (see SecretBytes).
  void HideInTrace(std::vector<HiddenBytes> hidden);

 private:
  std::optional<Identity> PollAt(int address, std::string* why);

  std::unique_ptr<hartlink::Link> link_;
  std::vector<std::unique_ptr<hartlink::Listener>> listeners_;
  TraceWriter* trace_ = nullptr;  // among listeners_
  int pollFrom_ = 0, pollTo_ = 0;
};

}  // namespace station
