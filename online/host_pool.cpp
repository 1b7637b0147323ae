// The host pool: hosts handed from session to session under one mutex. A parked session's
// values are kept compact, numbered by the pool's names; the host keeps its map's nodes, so
// that a session that comes back to a host with the same names moves its values in without
// allocating.
#include "online/host_pool.h"

#include <algorithm>

namespace online {

HostPool::HostPool(const ServerOptions& options, const ValueList& values, size_t size) {
  for (size_t i = 0; i < std::max<size_t>(size, 1); ++i) {
    auto server = std::make_unique<ServerHost>(options, values);
    server->Init();
    if (i == 0) start_ = server->host().values();
    free_.push_back(server.get());
    hosts_.push_back(std::move(server));
  }
  for (const auto& [name, value] : start_) names_.push_back(name);
}

HostPool::~HostPool() = default;

ServerHost* HostPool::Take() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !free_.empty(); });
  ServerHost* server = free_.back();
  free_.pop_back();
  return server;
}

void HostPool::Give(ServerHost* server) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(server);
  }
  freed_.notify_one();
}

HostPool::Lease::Lease(HostPool& pool) : pool_(pool) {
  server_ = pool_.Take();
  Values start = pool_.start_;
  server_->host().SwapValues(start);
}

HostPool::Lease::~Lease() {
  if (!server_) return;
  Values none;
  server_->host().SwapValues(none);  // the host keeps no session's values
  pool_.Give(server_);
}

void HostPool::Lease::Park() {
  Values values;
  server_->host().SwapValues(values);
  numbered_.clear();
  named_.clear();
  numbered_.reserve(values.size());
  // Both in name order: one walk numbers them.
  uint32_t number = 0;
  const uint32_t names = static_cast<uint32_t>(pool_.names_.size());
  for (auto& [name, value] : values) {
    while (number < names && pool_.names_[number] < name) ++number;
    if (number < names && pool_.names_[number] == name)
      numbered_.emplace_back(number, std::move(value));
    else
      named_.emplace_back(name, std::move(value));
    value = Variant();
  }
  server_->host().SwapValues(values);  // the names stay, for the next session
  pool_.Give(server_);
  server_ = nullptr;
}

void HostPool::Lease::Resume() {
  server_ = pool_.Take();
  Values values;
  server_->host().SwapValues(values);
  // The same names in the same order: the values move into the nodes there.
  bool same = named_.empty() && values.size() == numbered_.size();
  if (same) {
    size_t i = 0;
    for (const auto& [name, value] : values)
      if (name != pool_.names_[numbered_[i++].first]) {
        same = false;
        break;
      }
  }
  if (same) {
    size_t i = 0;
    for (auto& [name, value] : values) value = std::move(numbered_[i++].second);
  } else {
    values.clear();
    for (auto& [number, value] : numbered_) values.emplace(pool_.names_[number], std::move(value));
    for (auto& [name, value] : named_) values.emplace(std::move(name), std::move(value));
  }
  numbered_.clear();
  named_.clear();
  server_->host().SwapValues(values);
}

}  // namespace online
