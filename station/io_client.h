// Talking to a HART I/O system (a multiplexer or gateway) over a link: its capabilities
// (command 74), its sub-devices (84, and 75 to poll one by place), and a link to one of its
// sub-devices whose frames travel wrapped in command 77.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hart/frame.h"
#include "hartlink/link.h"
#include "station/identity.h"

namespace station {

// Command 74's reply.
struct IoCapabilities {
  int cards = 0;
  int channelsPerCard = 0;
  int subDevicesPerChannel = 0;
  int devices = 0;  // devices detected, the I/O system included
  int delayedResponses = 0;
  bool primaryMaster = true;
  int retries = 0;
  bool routesLongFrames = false;  // the optional byte after the eight the protocol gives
};

// One entry of command 84: a sub-device's place and identity as the I/O system knows it.
struct SubDeviceEntry {
  int index = 0;
  Identity identity;  // manufacturer, device type, revisions, device id, unique address, place, tag
};

// Reads command 74 from the device at `io`; nothing when the device answers it with a response
// code (it is no I/O system) or not at all. Throws errors::Kind::kLinkFailed when the link fails.
std::optional<IoCapabilities> ReadCapabilities(hartlink::Link& link, const hart::Address& io);

// Every sub-device the I/O system lists with command 84 (its own entry, index 0, left out).
// Throws kLinkFailed when the link fails or an entry cannot be read.
std::vector<SubDeviceEntry> ReadSubDevices(hartlink::Link& link, const hart::Address& io,
                                           const IoCapabilities& capabilities);

// Command 75: the identity of the sub-device at a card, channel and polling address; nothing
// when none answers there. Throws kLinkFailed when the link fails.
std::optional<Identity> PollSubDevice(hartlink::Link& link, const hart::Address& io,
                                      uint8_t card, uint8_t channel, uint8_t pollingAddress);

// A link to a sub-device through its I/O system: each request PDU goes to the I/O system in
// command 77 with the sub-device's card and channel, and the wrapped reply comes back as the
// sub-device's reply PDU. The I/O system's link carries the traces and captures.
class WrappedLink : public hartlink::Link {
 public:
  WrappedLink(hartlink::Link& io, const hart::Address& ioAddress, uint8_t card, uint8_t channel);

  hartlink::Result Transact(std::span<const uint8_t> request) override;
  std::string Name() const override;

 private:
  hartlink::Link& io_;
  hart::Address ioAddress_;
  uint8_t card_, channel_;
  int preambles_ = hart::kDefaultPreambles;
};

// A link to a sub-device that its I/O system routes long frames to: the I/O system's link
// itself, named for the sub-device.
class RoutedLink : public hartlink::Link {
 public:
  RoutedLink(hartlink::Link& io, uint8_t card, uint8_t channel)
      : io_(io), card_(card), channel_(channel) {}

  hartlink::Result Transact(std::span<const uint8_t> request) override {
    return io_.Transact(request);
  }
  std::string Name() const override;

 private:
  hartlink::Link& io_;
  uint8_t card_, channel_;
};

}  // namespace station
