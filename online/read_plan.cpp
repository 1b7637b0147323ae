/*
 * Plans read transactions and sends them through a DeviceSession. PlanReads collapses variables
 * into distinct routes, and ReadRoutes sends them until a link failure. ReadShown repeats planning
 * in rounds driven by the host's computations, so values just read can widen what is read next.
 * StateOf ranks each value from the session's read records, while CyclePeriod and LoopTime size
 * the live cycle from link time.
 */
#include "online/read_plan.h"

#include <algorithm>
#include <set>

#include "hart/wire_time.h"

namespace online {

std::vector<Route> PlanReads(const CommandMap& map, const std::vector<std::wstring>& variables) {
  std::vector<Route> routes;
  for (const std::wstring& v : variables) {
    const Route& r = map.ReadRoute(v);
    // A linear search keeps first-seen order without needing the routes to be ordered.
    if (r.exists() && std::find(routes.begin(), routes.end(), r) == routes.end())
      routes.push_back(r);
  }
  return routes;
}

ReadOutcome ReadRoutes(DeviceSession& device, const std::vector<Route>& routes,
                       const std::function<void(size_t, size_t)>& progress) {
  ReadOutcome out;
  for (const Route& route : routes) {
    Reply r = device.Read(route);
    // Counted before the failure check, so a failed exchange still counts as a transaction.
    ++out.transactions;
    if (progress) progress(out.transactions, routes.size());
    // Only a link failure stops the batch. Other replies leave it running.
    if (r.linkFailed()) {
      out.failure = std::move(r);
      break;
    }
  }
  return out;
}

namespace {

// Whether the variable is to be read: a command reads it and the device has neither given
// nor refused it yet.
bool Due(const DeviceSession& device, const std::wstring& v) {
  return !device.Current(v) && !device.ReadFailed(v) && device.map().ReadRoute(v).exists();
}

}  // namespace

ReadOutcome ReadShown(DeviceSession& device, const ShownItems& items,
                      const std::function<void(size_t, size_t)>& progress) {
  hostrt::Host& host = device.host();
  ReadOutcome out;
  size_t planned = 0;
  const auto read = [&](const std::vector<std::wstring>& wanted) {
    const std::vector<Route> routes = PlanReads(device.map(), wanted);
    // The total grows with each batch, and `before` offsets done. With 3 routes and then 5,
    // progress runs 1/3 to 3/3, then 4/8 to 8/8.
    planned += routes.size();
    const size_t before = out.transactions;
    ReadOutcome batch = ReadRoutes(device, routes, [&](size_t done, size_t) {
      if (progress) progress(before + done, planned);
    });
    out.transactions += batch.transactions;
    if (batch.failure) out.failure = std::move(batch.failure);
    return !out.failure;
  };

  // Round by round: what the items' computations look up; once that is settled, the variables
  // that are valid with it. A value read may open a condition that looks up more.
  for (int round = 0; round < 16; ++round) {
    std::vector<std::wstring> lookedUp, shown;
    std::set<std::wstring> seen;
    for (const auto& [kind, name] : items) {
      const hostrt::Computation c = host.Compute(kind, name);
      for (const hostrt::Lookup& l : c.lookups)
        if (l.kind == host::kVariableKind && l.name != name && Due(device, l.name) &&
            seen.insert(l.name).second)
          lookedUp.push_back(l.name);
      if (kind != host::kVariableKind || !Due(device, name)) continue;
      const auto* v = host.Find<hostrt::Variable>(name);
      // Needs a successful computation and a truthy validity.
      if (c.ok() && v && v->validity && seen.insert(name).second) shown.push_back(name);
    }
    // Lookups are read first, then the round restarts so validity is recomputed with the new
    // values.
    if (!lookedUp.empty()) {
      if (!read(lookedUp)) break;
      continue;
    }
    // Ends once nothing is due or the link failed. After shown variables are read, another round
    // looks for lookups they opened.
    if (shown.empty() || !read(shown)) break;
  }
  return out;
}

ValueState StateOf(const DeviceSession& device, std::wstring_view variable) {
  // Order decides ties: no read route means kLocal, then current, refused, and read once but no
  // longer current.
  if (!device.map().ReadRoute(variable).exists()) return ValueState::kLocal;
  if (device.Current(variable)) return ValueState::kOk;
  if (device.ReadFailed(variable)) return ValueState::kRefused;
  if (device.ReadAt(variable)) return ValueState::kStale;
  return ValueState::kUnread;
}

const char* StateName(ValueState state) {
  switch (state) {
    case ValueState::kOk:
      return "ok";
    case ValueState::kStale:
      return "stale";
    case ValueState::kRefused:
      return "refused";
    case ValueState::kUnread:
      return "unread";
    case ValueState::kLocal:
      return "local";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::chrono::milliseconds CyclePeriod(std::chrono::milliseconds busy, const LinkBudget& budget) {
  const auto needed =
      std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(busy.count()) / budget.share));
  return std::clamp(needed, budget.shortest, budget.longest);
}

std::chrono::milliseconds LoopTime(const std::vector<Exchange>& exchanges, size_t from) {
  std::chrono::microseconds t{0};
  for (size_t i = from; i < exchanges.size(); ++i)
    t += hart::ExchangeTime(exchanges[i].request.size(), exchanges[i].reply.size());
  return std::chrono::duration_cast<std::chrono::milliseconds>(t);
}

}  // namespace online
