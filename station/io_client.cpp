// Commands 74, 75, 77 and 84 of a HART I/O system, as a host sends them.
#include "station/io_client.h"

#include <algorithm>

#include "errors/error.h"
#include "hart/response.h"

namespace station {

namespace {

constexpr uint8_t kNoSubDeviceAnswer = 62;  // command 77/75: the sub-device stayed silent

// Sends one command to the I/O system; the reply, or nothing when it answered an error code
// or not at all. Throws kLinkFailed when the link is down or refused.
std::optional<hart::Frame> Ask(hartlink::Link& link, const hart::Address& io, uint8_t command,
                               std::span<const uint8_t> data) {
  std::vector<uint8_t> pdu;
  hart::EncodeRequest(io, command, data, &pdu, 0);
  hartlink::Result r = link.Transact(pdu);
  // Only a link that is down or refused throws. A timeout or any other failure counts as no
  // answer, the same as an error response code.
  if (!r.ok()) {
    if (r.failure == hartlink::Failure::LinkDown || r.failure == hartlink::Failure::Refused)
      errors::Throw(errors::Kind::kLinkFailed, "I/O system on " + link.Name() + ": " + r.detail);
    return std::nullopt;
  }
  // Warning-class codes still return the frame; only error-class codes count as no answer.
  if (hart::ClassOfCode(r.frame.responseCode) == hart::ResponseClass::kError) return std::nullopt;
  return std::move(r.frame);
}

std::string SubDeviceName(uint8_t card, uint8_t channel, const hartlink::Link& io) {
  return "card " + std::to_string(card) + ", channel " + std::to_string(channel) +
         " of the I/O system on " + io.Name();
}

}  // namespace

std::optional<IoCapabilities> ReadCapabilities(hartlink::Link& link, const hart::Address& io) {
  const std::optional<hart::Frame> f = Ask(link, io, 74, {});
  // Eight bytes are required. A ninth byte, when present, supplies the long-frame routing flag
  // from its lowest bit.
  if (!f || f->data.size() < 8) return std::nullopt;
  const std::vector<uint8_t>& d = f->data;
  IoCapabilities c;
  c.cards = d[0];
  c.channelsPerCard = d[1];
  c.subDevicesPerChannel = d[2];
  // The device count is big-endian and includes the I/O system itself.
  c.devices = d[3] << 8 | d[4];
  c.delayedResponses = d[5];
  c.primaryMaster = d[6] != 0;
  c.retries = d[7];
  c.routesLongFrames = d.size() > 8 && (d[8] & 0x01);
  return c;
}

std::vector<SubDeviceEntry> ReadSubDevices(hartlink::Link& link, const hart::Address& io,
                                           const IoCapabilities& capabilities) {
  std::vector<SubDeviceEntry> out;
  // Index 0 is the I/O system's own entry, so devices = 4 asks for entries 1, 2 and 3, and devices
  // of 0 or 1 asks for nothing.
  for (int index = 1; index < capabilities.devices; ++index) {
    const uint8_t request[2] = {static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    const std::optional<hart::Frame> f = Ask(link, io, 84, request);
    // Unlike ReadCapabilities, one entry that is missing or shorter than 48 bytes ends the whole
    // read with kLinkFailed.
    if (!f || f->data.size() < 48)
      errors::Throw(errors::Kind::kLinkFailed, "the I/O system on " + link.Name() +
                                                   " did not give sub-device " +
                                                   std::to_string(index) + " (command 84)");
    const std::vector<uint8_t>& d = f->data;
    SubDeviceEntry e;
    e.index = d[0] << 8 | d[1];
    Identity& id = e.identity;
    // The entry gives a card and channel but no polling address, so the place records 0.
    id.subDevice = Placement{d[2], d[3], 0};
    const auto manufacturer = static_cast<uint16_t>(d[4] << 8 | d[5]);
    const auto expanded = static_cast<uint16_t>(d[6] << 8 | d[7]);
    id.deviceId = uint32_t{d[8]} << 16 | uint32_t{d[9]} << 8 | d[10];
    id.universalRevision = d[11];
    id.manufacturer = manufacturer;
    // Before revision 7 the expanded type is the manufacturer's code and the device type.
    id.deviceType = id.universalRevision >= 7 ? expanded : static_cast<uint16_t>(expanded & 0xFF);
    // Bytes 12..43 hold the 32-character tag, with its padding trimmed; byte 45 is not read.
    id.tag = hart::TrimPadding(std::string(d.begin() + 12, d.begin() + 44));
    id.deviceRevision = d[44];
    id.privateLabel = static_cast<uint16_t>(d[46] << 8 | d[47]);
    id.address = hart::Address::Long(static_cast<uint8_t>(expanded >> 8 & 0x3F),
                                     static_cast<uint8_t>(expanded), id.deviceId);
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<Identity> PollSubDevice(hartlink::Link& link, const hart::Address& io,
                                      uint8_t card, uint8_t channel, uint8_t pollingAddress) {
  const uint8_t request[3] = {card, channel, pollingAddress};
  std::optional<hart::Frame> f = Ask(link, io, 75, request);
  Identity id;
  if (!f || !DecodeIdentity(*f, &id)) return std::nullopt;
  // The decoded frame came from the I/O system, so the polling address and place are set from the
  // request instead.
  id.pollingAddress = pollingAddress;
  id.subDevice = Placement{card, channel, pollingAddress};
  return id;
}

WrappedLink::WrappedLink(hartlink::Link& io, const hart::Address& ioAddress, uint8_t card,
                         uint8_t channel)
    : io_(io), ioAddress_(ioAddress), card_(card), channel_(channel) {}

std::string WrappedLink::Name() const {
  return SubDeviceName(card_, channel_, io_);
}

std::string RoutedLink::Name() const {
  return SubDeviceName(card_, channel_, io_);
}

hartlink::Result WrappedLink::Transact(std::span<const uint8_t> request) {
  hartlink::Result r;
  // Requests under five bytes are refused before anything is sent; request[1] is read below.
  if (request.size() < 5) {
    r.failure = hartlink::Failure::BadFrame;
    r.detail = "a request too short to wrap";
    return r;
  }
  // card, channel, preambles, then the request from its delimiter to its data.
  std::vector<uint8_t> data = {card_, channel_, static_cast<uint8_t>(preambles_)};
  // The request's last byte is left out, and the unwrapped reply later gets a fresh one from
  // hart::CheckByte.
  data.insert(data.end(), request.begin(), request.end() - 1);
  hart::Address io = ioAddress_;
  // The I/O system is addressed as the same master that the top bit of the wrapped request's
  // second byte names.
  io.primaryMaster = (request[1] & 0x80) != 0;
  std::vector<uint8_t> pdu;
  if (hart::EncodeRequest(io, 77, data, &pdu, 0) != hart::FrameError::None) {
    r.failure = hartlink::Failure::BadFrame;
    r.detail = "a request too long to wrap in command 77";
    return r;
  }
  // This link reports the inner request and reply to its own listeners, while the command 77
  // frames pass through the I/O system's link.
  Notify(hartlink::Direction::ToDevice, request, preambles_);
  hartlink::Result outer = io_.Transact(pdu);
  r.attempts = outer.attempts;
  if (!outer.ok()) {
    // A failed outer transaction is passed on with its frame and reply cleared, so nothing from
    // the I/O system's reply is taken for the sub-device's.
    outer.frame = {};
    outer.reply.clear();
    return outer;
  }
  const uint8_t code = outer.frame.responseCode;
  if (hart::ClassOfCode(code) == hart::ResponseClass::kError) {
    // Code 62 means the sub-device stayed silent and is reported as NoReply; any other error code
    // counts as a refusal by the I/O system.
    r.failure = code == kNoSubDeviceAnswer ? hartlink::Failure::NoReply : hartlink::Failure::Refused;
    r.detail = code == kNoSubDeviceAnswer
                   ? Name() + ": the sub-device did not answer"
                   : Name() + ": command 77 refused with response code " + std::to_string(code);
    return r;
  }
  const std::vector<uint8_t>& d = outer.frame.data;
  // The reply must echo the card and channel asked for before its first two bytes are stripped
  // off.
  if (d.size() < 2 || d[0] != card_ || d[1] != channel_) {
    r.failure = hartlink::Failure::BadFrame;
    r.detail = Name() + ": command 77 answered for another card or channel";
    return r;
  }
  std::vector<uint8_t> reply(d.begin() + 2, d.end());
  reply.push_back(hart::CheckByte(reply));
  Notify(hartlink::Direction::FromDevice, reply, 0);
  Accept(request, std::move(reply), &r);
  // A reply that asks for preambles sets the count for the next wrapped request, clamped to
  // kDefaultPreambles..20, so 25 becomes 20.
  if (const int wanted = r.ok() ? hartlink::PreamblesRequested(r.frame) : 0; wanted > 0)
    preambles_ = std::clamp(wanted, hart::kDefaultPreambles, 20);
  return r;
}

}  // namespace station
