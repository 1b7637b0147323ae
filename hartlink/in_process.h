// The link to the simulated flowmeter in this process: each request goes to
// sim::Flowmeter::Transact as a frame with preambles, and its reply comes back at once.
#pragma once

#include "sim/flowmeter.h"
#include "hartlink/link.h"

namespace hartlink {

class InProcessLink : public Link {
 public:
  explicit InProcessLink(sim::Flowmeter& meter) : meter_(meter) {}

  Result Transact(std::span<const uint8_t> request) override;
  std::string Name() const override { return "simulated flowmeter (in process)"; }

  sim::Flowmeter& meter() { return meter_; }
  int preambles() const { return preambles_; }

 private:
  sim::Flowmeter& meter_;
  int preambles_ = hart::kDefaultPreambles;
};

}  // namespace hartlink
