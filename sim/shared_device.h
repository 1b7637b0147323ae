// One simulated flowmeter shared by the transports that serve it: each request is handled
// whole, one at a time, as a real device handles one frame after the other.
#pragma once

#include <mutex>
#include <span>
#include <vector>

#include "hart/responder.h"
#include "sim/flowmeter.h"

namespace sim {

class SharedDevice : public hart::Responder {
 public:
  explicit SharedDevice(sim::Flowmeter& meter) : meter_(meter) {}

  // sim::Flowmeter::Transact under the device's lock.
  std::vector<uint8_t> Transact(std::span<const uint8_t> request) override {
    std::lock_guard lock(mutex_);
    return meter_.Transact(request);
  }
  // Runs `f` with the device held (to read or save its state).
  template <typename F>
  auto With(F&& f) {
    std::lock_guard lock(mutex_);
    return f(meter_);
  }

 private:
  sim::Flowmeter& meter_;
  std::mutex mutex_;
};

}  // namespace sim
