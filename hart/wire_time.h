// How long frames keep a HART FSK loop busy: 1200 bit/s, 11 bits a character (start, 8 data,
// odd parity, stop), the preambles before each frame and the slave's turnaround before its
// reply. The host's budgets and figures and the simulated loops' pacing all count with these.
#pragma once

#include <chrono>
#include <cstddef>

namespace hart {

// One character on the loop.
inline constexpr std::chrono::microseconds kCharacterTime{11 * 1000000 / 1200};
// The preambles counted before each frame (the fewest a device may ask for).
inline constexpr size_t kWirePreambles = 5;
// The slave's time between the end of a request and the start of its reply.
inline constexpr std::chrono::microseconds kTurnaround{20000};

// `characters` characters on the loop.
constexpr std::chrono::microseconds CharacterTime(size_t characters) {
  return std::chrono::microseconds(static_cast<int64_t>(characters) * 11 * 1000000 / 1200);
}

// One exchange: the request frame and, when one came (`replyBytes` > 0), the turnaround and the
// reply frame; frames counted without their preambles.
constexpr std::chrono::microseconds ExchangeTime(size_t requestBytes, size_t replyBytes) {
  return CharacterTime(requestBytes + kWirePreambles) +
         (replyBytes > 0 ? kTurnaround + CharacterTime(replyBytes + kWirePreambles)
                         : std::chrono::microseconds(0));
}

}  // namespace hart
