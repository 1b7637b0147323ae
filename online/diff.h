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

// The description's class flag of a variable that changes by itself.
inline constexpr int kDynamicClassFlag = 9;

// Whether the description marks the variable as changing by itself (kDynamicClassFlag).
bool IsDynamic(hostrt::Host& host, std::wstring_view variable);

// The items whose values differ, in the order of `a` then the items only `b` has.
std::vector<Difference> Compare(hostrt::Host& host, const Configuration& a, const Configuration& b,
                                bool all);

}  // namespace online
