// Comparing two configurations item by item. Dynamic variables (the description's class flag
// 9: measured values, output currents, totalizer sums) are left out unless asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "online/configuration.h"

namespace online {

struct Difference {
  std::wstring variable;
  std::optional<Variant> a, b;  // nothing: the configuration has no value for it
  std::optional<Refusal> refusedA, refusedB;
};

// Whether the description marks the variable as changing by itself (class flag 9).
bool IsDynamic(hostrt::Host& host, std::wstring_view variable);

// The items whose values differ, in the order of `a` then the items only `b` has.
std::vector<Difference> Compare(hostrt::Host& host, const Configuration& a, const Configuration& b,
                                bool all);

}  // namespace online
