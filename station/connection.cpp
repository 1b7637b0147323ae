// Opening the link a device URI names, polling for the device and checking what answered.
#include "station/connection.h"

#include <gdx/platform.h>

#include "errors/error.h"
#include "hartlink/in_process.h"
#include "station/io_client.h"
#include "station/trace.h"

namespace station {

namespace {

// Gives singular text for one address and a range otherwise: 0 to 0 gives "polling address 0", 0
// to 15 gives "polling addresses 0 to 15".
std::string AddressText(int from, int to) {
  return from == to ? "polling address " + std::to_string(from)
                    : "polling addresses " + std::to_string(from) + " to " + std::to_string(to);
}

[[noreturn]] void LinkFailed(std::string message) {
  errors::Throw(errors::Kind::kLinkFailed, std::move(message));
}

}  // namespace

Connection::Connection(const DeviceUri& parts, hart::Responder* sim, const std::string& trace,
                       const std::string& pcap)
    : uri_(parts) {
  std::string error;
  // Only a HART-IP link changes the port the pcap capture is labelled with.
  uint16_t capturePort = hart::ip::kDefaultPort;
  switch (parts.kind) {
    case DeviceUri::kSim:
      // Both simulated kinds dereference `sim`, so it must be non-null for them.
      link_ = std::make_unique<hartlink::InProcessLink>(*sim);
      break;
    case DeviceUri::kSimIo:
      link_ = std::make_unique<hartlink::InProcessLink>(*sim, "simulated I/O system (in process)");
      break;
#if GDX_WINDOWS
    case DeviceUri::kSerial:
    case DeviceUri::kHartIp:
      errors::Throw(errors::Kind::kBadInput,
                    "--device: serial and HART-IP links are not available on Windows (only sim)");
#else
    case DeviceUri::kSerial: {
      // The serial link opens at once; a HART-IP link is opened only after the listeners are
      // attached.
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
  if (!trace.empty()) {
    // trace_ points into a TraceWriter owned by listeners_ and is kept for HideInTrace.
    auto writer = std::make_unique<TraceWriter>(trace);
    trace_ = writer.get();
    listeners_.push_back(std::move(writer));
  }
  if (!pcap.empty())
    listeners_.push_back(
        std::make_unique<PcapWriter>(pcap, parts.kind != DeviceUri::kHartIp, capturePort));
  // Listeners see what crosses the wire: a sub-device's frames inside command 77.
  for (const auto& l : listeners_) link_->AddListener(l.get());
#if !GDX_WINDOWS
  if (parts.kind == DeviceUri::kHartIp) {
    auto& ip = static_cast<hartlink::HartIpLink&>(*link_);
    // When sessionsInUse() reports true, kBusy is thrown instead of kLinkFailed.
    if (!ip.Open(&error)) {
      if (ip.sessionsInUse()) errors::Throw(errors::Kind::kBusy, error);  // may be tried again
      LinkFailed(error);
    }
  }
#endif
}

Connection::~Connection() {
#if !GDX_WINDOWS
  // Only a HART-IP link is closed, and that happens before its listeners are removed.
  if (auto* ip = dynamic_cast<hartlink::HartIpLink*>(link_.get())) ip->Close();
#endif
  // Unregisters every listener so the link keeps no pointer to them.
  for (const auto& l : listeners_) link_->RemoveListener(l.get());
}

std::optional<Identity> Connection::PollAt(int address, std::string* why) {
  std::vector<uint8_t> pdu;
  // Command 0 in a short frame to the polling address, which is cut to 8 bits.
  hart::EncodeRequest(hart::Address::Short(static_cast<uint8_t>(address)), 0, {}, &pdu, 0);
  const hartlink::Result r = link_->Transact(pdu);
  Identity id;
  if (!r.ok()) {
    *why = r.detail.empty() ? hartlink::Describe(r.failure) : r.detail;
    // LinkDown and Refused throw at once; any other failure returns nullopt so the caller may try
    // the next address.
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

Identity Connection::PollIoSystem() {
  std::string why;
  // The first address that answers wins; `why` keeps the last failure reason for the error.
  for (int a = uri_.pollFrom; a <= uri_.pollTo; ++a)
    if (auto id = PollAt(a, &why)) return *id;
  LinkFailed("no device answers at " + AddressText(uri_.pollFrom, uri_.pollTo) + " on " +
             link_->Name() + (why.empty() ? "" : ": " + why));
}

Identity Connection::Poll() {
  // The first sub-device poll runs the full search and caches its result in subDevice_; later
  // polls reuse its place and the ioSystem_ address that FindSubDevice set.
  if (!uri_.subDevice) return PollIoSystem();
  if (!subDevice_) {
    subDevice_ = FindSubDevice();
    return *subDevice_;
  }
  // Found before: whoever answers at its place now (another device there is named by the
  // caller, not taken for the one found).
  const Placement place = *subDevice_->subDevice;
  std::optional<Identity> id =
      PollSubDevice(*link_, ioSystem_, static_cast<uint8_t>(place.card),
                    static_cast<uint8_t>(place.channel), static_cast<uint8_t>(place.pollingAddress));
  if (!id)
    LinkFailed("no sub-device answers at card " + std::to_string(place.card) + ", channel " +
               std::to_string(place.channel) + " behind " + link_->Name());
  id->subDevice = place;
  id->pollingAddress = place.pollingAddress;
  // A reply with no tag keeps the tag found before, but only when it is still the same device.
  if (id->tag.empty() && id->address.SameDevice(subDevice_->address)) id->tag = subDevice_->tag;
  return *id;
}

Identity Connection::FindSubDevice() {
  const SubDevicePath& want = *uri_.subDevice;
  const Identity io = PollIoSystem();
  // Stored for later Poll calls, which reach the sub-device through this I/O system.
  ioSystem_ = io.address;
  const std::string behind = " behind the device at " + Where(io);
  // No capabilities from command 74 means the device found is no I/O system.
  const std::optional<IoCapabilities> caps = ReadCapabilities(*link_, io.address);
  if (!caps)
    LinkFailed("no sub-device with " + want.Describe() + behind +
               ": it is no I/O system (it does not answer command 74)");
  Identity found;
  if (want.by == SubDevicePath::kPlace) {
    std::optional<Identity> id =
        PollSubDevice(*link_, io.address, want.card, want.channel, want.pollingAddress);
    if (!id) LinkFailed("no sub-device answers at " + want.Describe() + behind);
    found = *id;
  } else {
    std::vector<Identity> matches;
    // Tags compare after packed-ASCII case conversion, the wanted tag trimmed of padding;
    // otherwise the unique id must name the same device.
    for (const SubDeviceEntry& e : ReadSubDevices(*link_, io.address, *caps)) {
      const bool match = want.by == SubDevicePath::kTag
                             ? hart::ToPackedAsciiCase(e.identity.tag) ==
                                   hart::ToPackedAsciiCase(hart::TrimPadding(want.tag))
                             : e.identity.address.SameDevice(want.uniqueId);
      if (match) matches.push_back(e.identity);
    }
    if (matches.empty()) LinkFailed("no sub-device with " + want.Describe() + behind);
    // Two or more matches fail with every match's unique id listed, so the caller can name one.
    if (matches.size() > 1) {
      std::string ids;
      for (const Identity& m : matches) ids += (ids.empty() ? "" : ", ") + UniqueIdText(m.address);
      LinkFailed(std::to_string(matches.size()) + " sub-devices have " + want.Describe() + behind +
                 " (unique ids " + ids + "); name one by uid/ID");
    }
    found = matches.front();
  }
  // Long frames are routed when the URI asks for them, or when it leaves the choice open and the
  // I/O system routes them; otherwise requests go wrapped with the I/O system's address, card and
  // channel.
  const bool routed = uri_.route == Route::kLong ||
                      (uri_.route == Route::kAuto && caps->routesLongFrames);
  const auto card = static_cast<uint8_t>(found.subDevice->card);
  const auto channel = static_cast<uint8_t>(found.subDevice->channel);
  if (routed)
    wrapped_ = std::make_unique<RoutedLink>(*link_, card, channel);
  else
    wrapped_ = std::make_unique<WrappedLink>(*link_, io.address, card, channel);
  // Place and tag are copied now because `found` is replaced by the sub-device's own command 0
  // answer below.
  const Placement place = *found.subDevice;
  const std::string tag = found.tag;
  if (want.by != SubDevicePath::kPlace) {
    // The whole identity from the sub-device itself, by its unique address.
    std::vector<uint8_t> pdu;
    hart::EncodeRequest(found.address, 0, {}, &pdu, 0);
    // Sent through link() after wrapped_ is set, not through link_ directly.
    const hartlink::Result r = link().Transact(pdu);
    Identity id;
    if (!r.ok() || r.frame.responseCode != 0 || !DecodeIdentity(r.frame, &id))
      LinkFailed("the sub-device with " + want.Describe() + behind +
                 " does not answer command 0" + (r.ok() ? "" : ": " + r.detail));
    found = id;
  }
  // The placement and polling address come from the search, since the sub-device's own answer does
  // not hold them.
  found.subDevice = place;
  found.pollingAddress = place.pollingAddress;
  if (found.tag.empty()) found.tag = tag;
  return found;
}

std::vector<Identity> Connection::Enumerate(int from, int to) {
  std::vector<Identity> found;
  std::string why;
  for (int a = from; a <= to; ++a) {
    std::optional<Identity> id = PollAt(a, &why);
    if (!id) continue;
    const std::optional<IoCapabilities> caps =
        id->universalRevision >= 6 ? ReadCapabilities(*link_, id->address) : std::nullopt;
    id->ioSystem = caps.has_value();
    found.push_back(*id);
    // Each I/O system's sub-devices follow it directly in the list.
    if (caps)
      for (SubDeviceEntry& e : ReadSubDevices(*link_, id->address, *caps))
        found.push_back(std::move(e.identity));
  }
  return found;
}

std::string Connection::ReadTag(const Identity& id) {
  std::vector<uint8_t> pdu;
  // Command 13; the tag is the first 8 bytes in packed ASCII, and any failure gives an empty
  // string.
  hart::EncodeRequest(id.address, 13, {}, &pdu, 0);
  const hartlink::Result r = link().Transact(pdu);
  std::string tag;
  if (!r.ok() || r.frame.responseCode != 0 || !hart::Reader(r.frame.data).PackedAscii(8, &tag))
    return "";
  return hart::TrimPadding(tag);
}

std::string Connection::Where(const Identity& id) {
  return AddressText(id.pollingAddress, id.pollingAddress) + " on " + link_->Name();
}

void Connection::HideInTrace(std::vector<HiddenBytes> hidden) {
  // Without a trace file nothing is hidden.
  if (trace_) trace_->Hide(std::move(hidden));
}

Identity Connection::ConnectCovered() {
  const Identity id = Poll();
  // A device or sub-device outside the description fails with kNotCovered, naming what was found
  // and what was expected.
  if (!id.Covered())
    errors::Throw(
        errors::Kind::kNotCovered,
        (id.subDevice ? "the sub-device with " + uri_.subDevice->Describe() + " behind " +
                            link_->Name()
                      : "the device at " + Where(id)) +
            " is not this description's device: found " + DescribeIdentity(id) +
            ", expected manufacturer 17, device type 70, device revision 1, universal revision 5");
  return id;
}

}  // namespace station
