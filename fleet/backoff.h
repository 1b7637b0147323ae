// Waiting before trying again: exponential back-off as a plain value (the first delay, the
// largest, and how many attempts in all), handed to whatever retries.
#pragma once

#include <chrono>

namespace fleet {

struct Backoff {
  std::chrono::milliseconds min{250};
  std::chrono::milliseconds max{8000};
  int attempts = 10;  // in all, the first included

  // The wait after failed attempt `attempt` (1 for the first): min, 2 min, 4 min, ... up to max.
  std::chrono::milliseconds Delay(int attempt) const {
    std::chrono::milliseconds d = min;
    for (int i = 1; i < attempt && d < max; ++i) d *= 2;
    return d < max ? d : max;
  }
};

}  // namespace fleet
