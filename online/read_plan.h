// Planning what goes over the link: the read transactions a set of variables needs (each once,
// however many of the variables it carries), reading what a view shows (what its conditions
// look up first, then only the variables valid and shown), how far to trust each value the host
// holds, and the live cycle's share of the link.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "online/device_session.h"

namespace online {

// The distinct read routes `variables` need, in the order of the first variable each carries;
// variables no command reads are left out.
std::vector<Route> PlanReads(const CommandMap& map, const std::vector<std::wstring>& variables);

// What a batch of reads came to.
struct ReadOutcome {
  size_t transactions = 0;       // exchanges sent
  std::optional<Reply> failure;  // the link failed (the batch stopped there)
};

// Sends each route once, in order; stops at a link failure. `progress` gets (done, all).
ReadOutcome ReadRoutes(DeviceSession& device, const std::vector<Route>& routes,
                       const std::function<void(size_t, size_t)>& progress = {});

// Items a view shows: (kind, name) of its menus and variables.
using ShownItems = std::vector<std::pair<int32_t, std::wstring>>;

// Brings what a view of `items` shows up to date with the device: first the variables the
// items' computations look up (a menu's conditions, a label's values), round by round while a
// read changes what they look up; then the variables among the items that are valid now. Only
// what is not current yet is read, each transaction once. `progress` gets (done, planned).
ReadOutcome ReadShown(DeviceSession& device, const ShownItems& items,
                      const std::function<void(size_t, size_t)>& progress = {});

// How far to trust the value the host holds for a variable.
enum class ValueState {
  kOk,       // read from the device since the link last came up
  kStale,    // read before the link dropped (or before another device answered)
  kRefused,  // the device refused to read it
  kUnread,   // not read from the device yet
  kLocal,    // the host's own value: no command reads it
};
ValueState StateOf(const DeviceSession& device, std::wstring_view variable);
// "ok", "stale", "refused", "unread", "local".
const char* StateName(ValueState state);

// The live cycle's budget: how long to wait between cycles so that reading takes at most
// `share` of the link's time, given how long the last cycle kept the link busy.
struct LinkBudget {
  double share = 0.08;  // kept under a tenth of the line with room for the odd retry
  std::chrono::milliseconds shortest{2000};
  std::chrono::milliseconds longest{60000};
};
std::chrono::milliseconds CyclePeriod(std::chrono::milliseconds busy, const LinkBudget& budget = {});

}  // namespace online
