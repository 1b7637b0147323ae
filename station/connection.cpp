// Opening the link a device URI names, polling for the device and checking what answered.
#include "station/connection.h"

#include <gdx/platform.h>

#include "errors/error.h"
#include "hartlink/in_process.h"
#include "station/trace.h"

namespace station {

namespace {

std::string AddressText(int from, int to) {
  return from == to ? "polling address " + std::to_string(from)
                    : "polling addresses " + std::to_string(from) + " to " + std::to_string(to);
}

[[noreturn]] void LinkFailed(std::string message) {
  errors::Throw(errors::Kind::kLinkFailed, std::move(message));
}

}  // namespace

Connection::Connection(const DeviceUri& parts, hart::Responder* sim, const std::string& trace,
                       const std::string& pcap) {
  pollFrom_ = parts.pollFrom;
  pollTo_ = parts.pollTo;
  std::string error;
  uint16_t capturePort = hart::ip::kDefaultPort;
  switch (parts.kind) {
    case DeviceUri::kSim:
      link_ = std::make_unique<hartlink::InProcessLink>(*sim);
      break;
#if GDX_WINDOWS
    case DeviceUri::kSerial:
    case DeviceUri::kHartIp:
      errors::Throw(errors::Kind::kBadInput,
                    "--device: serial and HART-IP links are not available on Windows (only sim)");
#else
    case DeviceUri::kSerial: {
      auto serial = std::make_unique<hartlink::SerialLink>(parts.serial);
      if (!serial->Open(&error)) LinkFailed(error);
      link_ = std::move(serial);
      break;
    }
    case DeviceUri::kHartIp: {
      auto ip = std::make_unique<hartlink::HartIpLink>(parts.hartIp);
      capturePort = parts.hartIp.port;
      link_ = std::move(ip);
      break;
    }
#endif
  }
  // Listeners first, so that a HART-IP capture holds the session initiate.
  if (!trace.empty()) listeners_.push_back(std::make_unique<TraceWriter>(trace));
  if (!pcap.empty())
    listeners_.push_back(
        std::make_unique<PcapWriter>(pcap, parts.kind != DeviceUri::kHartIp, capturePort));
  for (const auto& l : listeners_) link_->AddListener(l.get());
#if !GDX_WINDOWS
  if (parts.kind == DeviceUri::kHartIp) {
    auto& ip = static_cast<hartlink::HartIpLink&>(*link_);
    if (!ip.Open(&error)) {
      if (ip.sessionsInUse()) errors::Throw(errors::Kind::kBusy, error);  // may be tried again
      LinkFailed(error);
    }
  }
#endif
}

Connection::~Connection() {
#if !GDX_WINDOWS
  if (auto* ip = dynamic_cast<hartlink::HartIpLink*>(link_.get())) ip->Close();
#endif
  for (const auto& l : listeners_) link_->RemoveListener(l.get());
}

std::optional<Identity> Connection::PollAt(int address, std::string* why) {
  std::vector<uint8_t> pdu;
  hart::EncodeRequest(hart::Address::Short(static_cast<uint8_t>(address)), 0, {}, &pdu, 0);
  const hartlink::Result r = link_->Transact(pdu);
  Identity id;
  if (!r.ok()) {
    *why = r.detail.empty() ? hartlink::Describe(r.failure) : r.detail;
    if (r.failure == hartlink::Failure::LinkDown || r.failure == hartlink::Failure::Refused)
      LinkFailed("device at " + link_->Name() + ": " + *why);
    return std::nullopt;
  }
  if (r.frame.responseCode != 0 || !DecodeIdentity(r.frame, &id)) {
    *why = "command 0 answered with response code " + std::to_string(r.frame.responseCode);
    return std::nullopt;
  }
  return id;
}

Identity Connection::Poll() {
  std::string why;
  for (int a = pollFrom_; a <= pollTo_; ++a)
    if (auto id = PollAt(a, &why)) return *id;
  LinkFailed("no device answers at " + AddressText(pollFrom_, pollTo_) + " on " + link_->Name() +
             (why.empty() ? "" : ": " + why));
}

std::vector<Identity> Connection::Search() {
  std::vector<Identity> found;
  std::string why;
  for (int a = 0; a <= 15; ++a)
    if (auto id = PollAt(a, &why)) found.push_back(*id);
  return found;
}

Identity Connection::ConnectCovered() {
  const Identity id = Poll();
  if (!id.Covered())
    errors::Throw(
        errors::Kind::kNotCovered,
        "the device at " + AddressText(id.pollingAddress, id.pollingAddress) + " on " +
            link_->Name() + " is not this description's device: found " + DescribeIdentity(id) +
            ", expected manufacturer 17, device type 70, device revision 1, universal revision 5");
  return id;
}

}  // namespace station
