// The link to the simulated flowmeter in this process: each request goes to
// device::Flowmeter::Transact as a frame with preambles, and its reply comes back at once.
#pragma once

#include "device/flowmeter.h"
#include "link/link.h"

namespace hartlink {

class InProcessLink : public Link {
 public:
  explicit InProcessLink(device::Flowmeter& meter) : meter_(meter) {}

  Result Transact(std::span<const uint8_t> request) override;
  std::string Name() const override { return "simulated flowmeter (in process)"; }

  device::Flowmeter& meter() { return meter_; }
  int preambles() const { return preambles_; }

 private:
  device::Flowmeter& meter_;
  int preambles_ = hart::kDefaultPreambles;
};

}  // namespace hartlink
