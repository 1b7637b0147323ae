// A simulated HART I/O system (a multiplexer or gateway): a device of its own that carries
// simulated field devices on the loops of its I/O cards and passes frames to them.
//
// It answers, at its own polling address (0) and unique address:
//   0   its identity (universal revision 7, its own expanded device type)
//   13  its tag, descriptor and date
//   74  its capabilities (cards, channels, sub-devices per channel, devices detected, ...)
//   75  poll a sub-device by card, channel and polling address (the sub-device's command 0)
//   77  a command wrapped for a sub-device by card and channel, its reply wrapped back
//   84  the identity summary of a sub-device by index (0: the I/O system itself)
// and, when `routesLongFrames`, it hands a long frame addressed to a sub-device's unique
// address to that sub-device's loop and returns its reply as it came. Frames for anyone else
// get no answer. docs/io-system.md gives the bytes.
//
// Each loop (card, channel) serves one frame at a time; loops work in parallel. With `pace` a
// loop is held for the loop time of request and reply at 1200 bit/s as the host counts it
// (hart::ExchangeTime), as a real loop is: a frame starts when the loop is free and its reply is due at the
// end of its wire time. TransactTimed answers at once with that due time (a server holds the
// reply back without blocking the other loops); Transact waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gdx/platform.h"
#include "sim/flowmeter.h"
#include "sim/timed_responder.h"

namespace sim {

struct IoSystemOptions {
  uint32_t deviceId = 0x00A001;
  std::string tag = "IO-SYS";
  bool routesLongFrames = true;
  bool pace = false;
  uint8_t channelsPerCard = 8;
  uint8_t devicesPerLoop = 1;  // BuildIoSystem: devices on each channel's loop (1 to 64)
  // The pace of a loop's wire, and the clock it is timed by (empty: std::chrono::steady_clock);
  // tests change them.
  int bitsPerSecond = 1200;
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// Where a sub-device sits: its I/O card, channel and polling address on that channel's loop.
struct Placement {
  uint8_t card = 0;
  uint8_t channel = 0;
  uint8_t pollingAddress = 0;
};

class IoSystem : public TimedResponder {
 public:
  // The I/O system's own identity.
  static constexpr uint16_t kManufacturer = 0x0011;
  static constexpr uint16_t kDeviceType = 0xE1A0;  // expanded device type
  // Command 77's response code when the addressed sub-device stays silent.
  static constexpr uint8_t kNoSubDeviceAnswer = 62;

  explicit IoSystem(IoSystemOptions options = {});
  ~IoSystem() override;
  IoSystem(const IoSystem&) = delete;
  IoSystem& operator=(const IoSystem&) = delete;

  // Wires `device` to the loop of `place.card`, `place.channel` at its polling address (the
  // device's own `polling_address` is set to it). Before serving only.
  void Add(std::unique_ptr<Flowmeter> device, Placement place);

  Timed TransactTimed(std::span<const uint8_t> request) override;

  // Paced: the most loops that held a frame at one time so far.
  int mostLoopsBusy() const;

  size_t size() const { return devices_.size(); }
  Flowmeter& device(size_t i) { return *devices_[i].device; }
  const Placement& placement(size_t i) const { return devices_[i].place; }
  hart::Address UniqueAddress() const;
  const IoSystemOptions& options() const { return options_; }

 private:
  struct Loop {
    std::mutex mutex;  // one frame at a time through the loop's devices
    std::chrono::steady_clock::time_point busyUntil{};  // paced: under timing_
  };
  struct Wired {
    std::unique_ptr<Flowmeter> device;
    Placement place;
    Loop* loop;
  };
  struct Reply {
    uint8_t code = 0;
    std::vector<uint8_t> data;
    std::chrono::steady_clock::time_point due{};
  };

  Reply Execute(const hart::Frame& request);
  Reply Capabilities() const;
  Reply Summary(std::span<const uint8_t> data);
  Reply PollSubDevice(std::span<const uint8_t> data);
  Reply Wrapped(std::span<const uint8_t> data);
  // Sends a frame (preambles included) on one loop; the reply frame (or empty) and, paced, when
  // the loop has carried both.
  Timed OnLoop(Loop& loop, std::span<const uint8_t> frame);
  Loop* FindLoop(uint8_t card, uint8_t channel);
  uint8_t Cards() const;

  IoSystemOptions options_;
  std::vector<Wired> devices_;
  std::map<std::pair<uint8_t, uint8_t>, std::unique_ptr<Loop>> loops_;
  mutable std::mutex timing_;  // every loop's busyUntil, mostBusy_
  int mostBusy_ = 0;
};

// The I/O system `ddhost simulate --io N` serves: `flowmeters` flowmeters, each starting from
// `defaults` (parameters it does not hold skipped) with tag FT-101, FT-102, ... and device ids
// 0x0001A1, 0x0001A2, ...; placed `devicesPerLoop` a channel (polling addresses 0, 1, ...),
// `channelsPerCard` channels a card; then one device of another manufacturer and type (tag
// PT-900) in the next place. Answers false with
// `error` when the defaults do not fit.
std::unique_ptr<IoSystem> BuildIoSystem(
    int flowmeters, const std::vector<std::pair<std::string, gdx::Variant>>& defaults,
    IoSystemOptions options, std::string* error);

// The foreign device's identity: manufacturer and device type no description here covers.
inline constexpr uint8_t kForeignManufacturer = 0x26;
inline constexpr uint8_t kForeignDeviceType = 0x0B;

}  // namespace sim
