// What answers HART frames in this process: a device that a link hands request frames to
// directly, with no wire between them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hart {

class Responder {
 public:
  virtual ~Responder() = default;

  // Handles one request frame (preambles included) and returns the reply frame (preambles
  // included); empty when the device stays silent.
  virtual std::vector<uint8_t> Transact(std::span<const uint8_t> request) = 0;
};

}  // namespace hart
