// The simulated I/O system: its own commands, and frames passed to the loops of its cards.
#include "sim/io_system.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hart/response.h"
#include "hart/wire_time.h"

namespace sim {

namespace {

// Response codes and the tag width used by the I/O system's own commands. Command 84 pads its tag
// field with NUL bytes to kLongTagBytes.
constexpr uint8_t kTooFewBytes = 5;
constexpr uint8_t kInvalidSelection = 2;
constexpr uint8_t kNotImplemented = 64;
constexpr uint8_t kLongTagBytes = 32;

// The loop time of a request and its reply (hart::ExchangeTime at 1200 bit/s, which counts the
// preambles itself), at `bitsPerSecond`.
std::chrono::microseconds WireTime(std::span<const uint8_t> request,
                                   std::span<const uint8_t> reply, int bitsPerSecond) {
  // At 9600 bit/s, an exchange that takes 80 ms at 1200 bit/s takes 80 * 1200 / 9600 = 10 ms. A
  // rate below 1 is taken as 1.
  const auto at1200 = hart::ExchangeTime(hart::PduOf(request).size(), hart::PduOf(reply).size());
  return at1200 * 1200 / std::max(bitsPerSecond, 1);
}

// Gives 0 when the device has no parameter of that name.
double NumberOf(const Flowmeter& d, std::string_view name) {
  double v = 0;
  if (const gdx::Variant* p = d.Get(name)) p->ToDouble(&v);
  return v;
}

// An absent or non-string value gives "". Each character below 0x100 becomes one byte, and any
// other becomes '?'.
std::string TextOf(const Flowmeter& d, std::string_view name) {
  const gdx::Variant* p = d.Get(name);
  if (!p || p->kind() != gdx::VarKind::String) return "";
  std::string s;
  for (wchar_t c : p->string_value()) s += c < 0x100 ? static_cast<char>(c) : '?';
  return s;
}

}  // namespace

IoSystem::IoSystem(IoSystemOptions options) : options_(std::move(options)) {}

IoSystem::~IoSystem() = default;

// The device's polling address is set from its placement. Devices at the same card and channel
// share one Loop, created by the first of them and owned by loops_, so the raw pointer kept in
// Wired stays valid.
void IoSystem::Add(std::unique_ptr<Flowmeter> device, Placement place) {
  std::string why;
  device->Set("polling_address", gdx::Variant::FromByte(place.pollingAddress), &why);
  auto& loop = loops_[{place.card, place.channel}];
  if (!loop) loop = std::make_unique<Loop>();
  devices_.push_back({std::move(device), place, loop.get()});
}

hart::Address IoSystem::UniqueAddress() const {
  return hart::Address::Long(static_cast<uint8_t>(kDeviceType >> 8 & 0x3F),
                             static_cast<uint8_t>(kDeviceType), options_.deviceId);
}

// The highest card index in use plus one, or 0 with no devices.
uint8_t IoSystem::Cards() const {
  int cards = 0;
  for (const Wired& w : devices_) cards = std::max(cards, w.place.card + 1);
  return static_cast<uint8_t>(cards);
}

// Gives null for a card and channel with no device on them.
IoSystem::Loop* IoSystem::FindLoop(uint8_t card, uint8_t channel) {
  const auto it = loops_.find({card, channel});
  return it == loops_.end() ? nullptr : it->second.get();
}

int IoSystem::mostLoopsBusy() const {
  // timing_ guards mostBusy_, which OnLoop updates.
  std::lock_guard lock(timing_);
  return mostBusy_;
}

IoSystem::Timed IoSystem::OnLoop(Loop& loop, std::span<const uint8_t> frame) {
  // loop.mutex keeps one frame at a time on a loop, and lets Summary read a device between frames.
  std::lock_guard lock(loop.mutex);
  Timed t;
  // Every device on the loop hears the frame; the one it addresses answers.
  for (Wired& w : devices_) {
    if (w.loop != &loop) continue;
    std::vector<uint8_t> r = w.device->Transact(frame);
    // Every device on the loop still gets the frame; only the first non-empty answer, in Add
    // order, is kept.
    if (!r.empty() && t.reply.empty()) t.reply = std::move(r);
  }
  // Without pacing, `due` keeps its default, which means at once.
  if (!options_.pace) return t;
  // The frame goes on the wire when the loop's earlier frames are through; the reply is due when
  // request and reply have crossed it.
  std::lock_guard timing(timing_);
  const auto now = options_.clock ? options_.clock() : std::chrono::steady_clock::now();
  // Example: now is 100 ms, busyUntil is 130 ms and the wire time is 40 ms. The frame starts at
  // 130 and is due at 170, and the next frame on this loop starts no earlier than 170.
  const auto start = std::max(now, loop.busyUntil);
  t.due = start + WireTime(frame, t.reply, options_.bitsPerSecond);
  loop.busyUntil = t.due;
  int busy = 0;
  // Counts the loops still busy at `start`, this one included; mostBusy_ keeps the highest count
  // ever seen.
  for (const auto& [where, other] : loops_) busy += other->busyUntil > start;
  mostBusy_ = std::max(mostBusy_, busy);
  return t;
}

IoSystem::Timed IoSystem::TransactTimed(std::span<const uint8_t> request) {
  hart::Frame frame;
  const hart::FrameError err = hart::DecodeRequest(request, &frame);
  // A frame with a bad check byte is still accepted here, so its address is known and the I/O
  // system can answer it with a parity error.
  if (err != hart::FrameError::None && err != hart::FrameError::BadCheckByte) return {};
  const hart::Address self = UniqueAddress();
  bool own = false;
  // Of short frames, only command 0 at polling address 0 belongs to the I/O system. A long frame
  // for another device is routed only when routing is on and the frame is not a broadcast. It
  // goes, check byte included, to the loop of the first device with that unique address.
  if (!frame.address.isLong) {
    own = frame.command == 0 && frame.address.pollingAddress == 0;
  } else if (frame.address.SameDevice(self)) {
    own = true;
  } else if (options_.routesLongFrames && !frame.address.IsBroadcast()) {
    for (Wired& w : devices_)
      if (frame.address.SameDevice(w.device->UniqueAddress())) return OnLoop(*w.loop, request);
  }
  // Any other frame, including a long one with routing off or no matching device, gets no reply.
  if (!own) return {};

  hart::Address replyAddress = frame.address;
  // The reply never carries the burst bit, whatever the request set.
  replyAddress.burst = false;
  Timed out;
  // The reply carries only the communication error flags and no data.
  if (err == hart::FrameError::BadCheckByte) {
    hart::EncodeReply(replyAddress, frame.command, hart::kCommErrorFlag | hart::kCommErrorParity, 0,
                      {}, &out.reply);
    return out;
  }
  Reply reply = Execute(frame);
  // A reply whose response code is in the error class carries no data.
  if (hart::ClassOfCode(reply.code) == hart::ResponseClass::kError) reply.data.clear();
  hart::EncodeReply(replyAddress, frame.command, reply.code, 0, reply.data, &out.reply);
  out.due = reply.due;
  return out;
}

IoSystem::Reply IoSystem::Execute(const hart::Frame& request) {
  Reply r;
  hart::Writer w(&r.data);
  switch (request.command) {
    case 0: {
      w.Byte(254);
      w.Unsigned(kDeviceType, 2);
      w.Byte(hart::kDefaultPreambles);
      w.Byte(7);  // universal revision
      w.Byte(1);  // device revision
      w.Byte(1);  // software revision
      w.Byte(hart::PutMasked(hart::PutMasked(0, 0xF8, 1), 0x07, 0));
      w.Byte(0);  // flags
      w.Unsigned(options_.deviceId, 3);
      w.Byte(hart::kDefaultPreambles);  // response preambles
      w.Byte(0);                        // device variables
      w.Unsigned(0, 2);                 // configuration change counter
      w.Byte(0);                        // extended device status
      w.Unsigned(kManufacturer, 2);
      w.Unsigned(kManufacturer, 2);  // private label distributor
      w.Byte(0x04);                  // device profile
      return r;
    }
    case 13:
      w.PackedAscii(options_.tag, 8);
      w.PackedAscii("I/O SYSTEM", 16);
      w.Date({1, 1, 2024});
      return r;
    case 74:
      return Capabilities();
    case 75:
      return PollSubDevice(request.data);
    case 77:
      return Wrapped(request.data);
    case 84:
      return Summary(request.data);
    default:
      return {kNotImplemented, {}};
  }
}

IoSystem::Reply IoSystem::Capabilities() const {
  Reply r;
  hart::Writer w(&r.data);
  // perChannel is the most devices on any one loop; loops with 3 and 1 devices give 3.
  uint8_t perChannel = 0;
  for (const auto& [where, loop] : loops_) {
    uint8_t n = 0;
    for (const Wired& d : devices_) n = static_cast<uint8_t>(n + (d.loop == loop.get()));
    perChannel = std::max(perChannel, n);
  }
  w.Byte(Cards());
  w.Byte(options_.channelsPerCard);
  w.Byte(perChannel);
  w.Unsigned(static_cast<uint32_t>(devices_.size() + 1), 2);  // the I/O system counts itself
  w.Byte(0);                                                 // no delayed responses
  w.Byte(1);                                                 // primary master on the loops
  w.Byte(3);                                                 // retries to a sub-device
  w.Byte(options_.routesLongFrames ? 0x01 : 0x00);
  return r;
}

IoSystem::Reply IoSystem::Summary(std::span<const uint8_t> data) {
  if (data.size() < 2) return {kTooFewBytes, {}};
  // The two index bytes are read high byte first, so {0x00, 0x02} selects devices_[1]. Index 0 is
  // the I/O system itself, and devices_.size() is the last valid index.
  const size_t index = size_t{data[0]} << 8 | data[1];
  if (index > devices_.size()) return {kInvalidSelection, {}};
  Reply r;
  hart::Writer w(&r.data);
  w.Unsigned(static_cast<uint32_t>(index), 2);
  if (index == 0) {
    w.Byte(0);
    w.Byte(0);
    w.Unsigned(kManufacturer, 2);
    w.Unsigned(kDeviceType, 2);
    w.Unsigned(options_.deviceId, 3);
    w.Byte(7);
    std::string tag = options_.tag;
    tag.resize(kLongTagBytes, '\0');
    r.data.insert(r.data.end(), tag.begin(), tag.end());
    w.Byte(1);     // device revision
    w.Byte(0x04);  // device profile
    w.Unsigned(kManufacturer, 2);
    return r;
  }
  const Wired& d = devices_[index - 1];
  std::lock_guard lock(d.loop->mutex);  // read between the loop's frames
  const auto manufacturer = static_cast<uint16_t>(NumberOf(*d.device, "manufacturer_id"));
  const auto type = static_cast<uint8_t>(NumberOf(*d.device, "device_type"));
  w.Byte(d.place.card);
  w.Byte(d.place.channel);
  w.Unsigned(manufacturer, 2);
  w.Unsigned(static_cast<uint32_t>(manufacturer << 8 | type), 2);  // a revision 5 device's type
  w.Unsigned(static_cast<uint32_t>(NumberOf(*d.device, "device_id")), 3);
  w.Byte(static_cast<uint8_t>(NumberOf(*d.device, "universal_revision")));
  // Trailing padding is trimmed from the device's tag, which is then NUL-padded to kLongTagBytes.
  std::string tag = hart::TrimPadding(TextOf(*d.device, "tag"));
  tag.resize(kLongTagBytes, '\0');
  r.data.insert(r.data.end(), tag.begin(), tag.end());
  w.Byte(static_cast<uint8_t>(NumberOf(*d.device, "transmitter_revision")));
  w.Byte(0);  // device profile: not given by a revision 5 device
  w.Unsigned(manufacturer, 2);
  return r;
}

IoSystem::Reply IoSystem::PollSubDevice(std::span<const uint8_t> data) {
  // The request data is card, channel and polling address, one byte each.
  if (data.size() < 3) return {kTooFewBytes, {}};
  Loop* loop = FindLoop(data[0], data[1]);
  if (!loop || data[2] > hart::kMaxPollingAddress) return {kInvalidSelection, {}};
  std::vector<uint8_t> frame;
  // A command 0 short frame is sent to that polling address, as a host would send it.
  hart::EncodeRequest(hart::Address::Short(data[2]), 0, {}, &frame);
  const Timed t = OnLoop(*loop, frame);
  hart::Frame f;
  // There was no answer, or one that does not decode. The due time is still returned, so the loop
  // time spent is kept.
  if (t.reply.empty() || hart::DecodeReply(t.reply, &f) != hart::FrameError::None)
    return {kNoSubDeviceAnswer, {}, t.due};
  return {f.responseCode, f.data, t.due};
}

IoSystem::Reply IoSystem::Wrapped(std::span<const uint8_t> data) {
  // card, channel, preambles, then the sub-device's request from its delimiter to its data.
  if (data.size() < 4) return {kTooFewBytes, {}};
  const uint8_t card = data[0], channel = data[1];
  Loop* loop = FindLoop(card, channel);
  if (!loop) return {kInvalidSelection, {}};
  const std::span<const uint8_t> pdu = data.subspan(3);
  // A delimiter with 0x80 set has 5 address bytes, giving a header of 8 with the byte count at
  // pdu[7]; a count of 2 then needs exactly 10 bytes. Because data.size() >= 4, pdu[0] exists.
  const size_t addressBytes = (pdu[0] & 0x80) ? 5 : 1;
  const size_t header = 1 + addressBytes + 2;  // delimiter, address, command, byte count
  if (pdu.size() < header || pdu.size() != header + pdu[header - 1]) return {kTooFewBytes, {}};
  // A preamble count below kDefaultPreambles or above 20 is held to the nearest bound.
  const int preambles = std::clamp(int{data[2]}, hart::kDefaultPreambles, 20);
  std::vector<uint8_t> frame(static_cast<size_t>(preambles), hart::kPreamble);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  // The check byte is computed here, so the wrapped request carries none.
  frame.push_back(hart::CheckByte(pdu));
  const Timed t = OnLoop(*loop, frame);
  const std::span<const uint8_t> replyPdu = hart::PduOf(t.reply);
  if (replyPdu.empty()) return {kNoSubDeviceAnswer, {}, t.due};
  Reply r;
  r.due = t.due;
  // The reply data opens with the card and channel, followed by the sub-device's reply PDU.
  r.data = {card, channel};
  r.data.insert(r.data.end(), replyPdu.begin(), replyPdu.end() - 1);  // without its check byte
  return r;
}

std::unique_ptr<IoSystem> BuildIoSystem(
    int flowmeters, const std::vector<std::pair<std::string, gdx::Variant>>& defaults,
    IoSystemOptions options, std::string* error) {
  // A channelsPerCard of 0 is taken as 1. devicesPerLoop is held within 1 to kMaxPollingAddress +
  // 1, so polling addresses fit.
  const int perCard = std::max<int>(1, options.channelsPerCard);
  const int perLoop = std::clamp<int>(options.devicesPerLoop, 1, hart::kMaxPollingAddress + 1);
  auto io = std::make_unique<IoSystem>(options);
  // With perLoop 2 and perCard 4, meter 5 goes on loop 2, that is card 0, channel 2, polling
  // address 1.
  const auto place = [&](int i) {
    const int loop = i / perLoop;
    return Placement{static_cast<uint8_t>(loop / perCard), static_cast<uint8_t>(loop % perCard),
                     static_cast<uint8_t>(i % perLoop)};
  };
  // i runs up to flowmeters inclusive, which makes flowmeters + 1 meters; the last is the foreign
  // one, with its own tag, id, manufacturer and device type.
  for (int i = 0; i <= flowmeters; ++i) {
    auto meter = std::make_unique<Flowmeter>();
    for (const auto& [name, value] : defaults)
      if (FindParam(name) && !meter->Set(name, value, error)) return nullptr;
    char tag[16];
    const bool foreign = i == flowmeters;
    // Tags run FT-101, FT-102 and so on, and device ids run consecutively from the same base.
    std::snprintf(tag, sizeof tag, foreign ? "PT-900" : "FT-%d", 101 + i);
    const auto id = static_cast<double>(foreign ? 0x0009A0 : 0x0001A1 + i);
    const bool fits = meter->Set("tag", gdx::Variant::FromString(gdx::FromUtf8(tag)), error) &&
                      meter->Set("device_id", gdx::Variant::FromDouble(id), error) &&
                      (!foreign ||
                       (meter->Set("manufacturer_id",
                                   gdx::Variant::FromDouble(kForeignManufacturer), error) &&
                        meter->Set("device_type", gdx::Variant::FromDouble(kForeignDeviceType),
                                   error)));
    if (!fits) return nullptr;
    io->Add(std::move(meter), place(i));
  }
  return io;
}

}  // namespace sim
