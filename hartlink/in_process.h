// The link to a device in this process: each request goes to the device's
// hart::Responder::Transact as a frame with preambles, and its reply comes back at once.
#pragma once

#include <string>

#include "hart/responder.h"
#include "hartlink/link.h"

namespace hartlink {

class InProcessLink : public Link {
 public:
  // `name` is the device's name in messages.
  explicit InProcessLink(hart::Responder& device,
                         std::string name = "simulated flowmeter (in process)")
      : device_(device), name_(std::move(name)) {}

  Result Transact(std::span<const uint8_t> request) override;
  std::string Name() const override { return name_; }

  int preambles() const { return preambles_; }

 private:
  hart::Responder& device_;
  std::string name_;
  int preambles_ = hart::kDefaultPreambles;
};

}  // namespace hartlink
