// A responder whose replies may not leave at once: it answers a frame when it gets it and says
// when the reply is due, so that a server can keep serving others while it holds the reply back.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "hart/responder.h"

namespace sim {

class TimedResponder : public hart::Responder {
 public:
  struct Timed {
    std::vector<uint8_t> reply;  // empty: no answer
    // When the reply may leave; a time already past (the default) means at once.
    std::chrono::steady_clock::time_point due{};
  };
  // Handles one request frame (preambles included) without waiting.
  virtual Timed TransactTimed(std::span<const uint8_t> request) = 0;

  // The blocking form: the reply at its due time.
  std::vector<uint8_t> Transact(std::span<const uint8_t> request) override {
    Timed t = TransactTimed(request);
    std::this_thread::sleep_until(t.due);
    return std::move(t.reply);
  }
};

}  // namespace sim
