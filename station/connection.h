// An open link to a device: the link the device URI names, the traces and captures of what
// crosses it, and polling for the device's identity with command 0. A URI that names a
// sub-device behind an I/O system is resolved here: the I/O system is polled, its command 74
// read once, the sub-device found (by tag or unique id in its command 84 list, by place with
// command 75), and the link handed out reaches the sub-device (wrapped in command 77, or by
// long address where the I/O system routes long frames).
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

  // The link to the device the URI names (for a sub-device valid once Poll() has found it).
  hartlink::Link& link() { return wrapped_ ? *wrapped_ : *link_; }

  // Polls for one device with command 0 at the URI's addresses, in order; for a sub-device,
  // finds it behind the I/O system there (once; later polls ask whoever answers at its place).
  // Throws errors::Kind::kLinkFailed, naming the link and
  // the addresses or the sub-device, when none answers.
  Identity Poll();
  // Every device that answers at polling addresses `from`..`to` and, after each I/O system,
  // its sub-devices (from its command 84 list).
  std::vector<Identity> Enumerate(int from, int to);
  // Enumerate(0, 63).
  std::vector<Identity> Search() { return Enumerate(0, hart::kMaxPollingAddress); }
  // Poll(), then refuses a device this description does not cover (errors::Kind::kNotCovered),
  // naming what it found.
  Identity ConnectCovered();
  // The tag of command 13 of the device `id` names, over link(); "" when it gives none.
  std::string ReadTag(const Identity& id);
  // The text trace (--trace) shows these bytes as "**" from now on (see SecretBytes).
  void HideInTrace(std::vector<HiddenBytes> hidden);

 private:
  std::optional<Identity> PollAt(int address, std::string* why);
  Identity PollIoSystem();
  Identity FindSubDevice();
  std::string Where(const Identity& id);

  DeviceUri uri_;
  std::unique_ptr<hartlink::Link> link_;
  std::unique_ptr<hartlink::Link> wrapped_;  // the sub-device's link through its I/O system
  std::optional<Identity> subDevice_;
  hart::Address ioSystem_;  // the I/O system the sub-device was found behind
  std::vector<std::unique_ptr<hartlink::Listener>> listeners_;
  TraceWriter* trace_ = nullptr;  // among listeners_
};

}  // namespace station
