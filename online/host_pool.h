// Hosts shared by many device sessions. A session holds a host while it computes and lets it go
// while it waits on the wire, its values put aside (online::HostHold); a few hosts then carry
// as many sessions as the links can keep waiting, where one host a session would cost each a
// host's worth of items.
//
//   online::HostPool pool(options, online::DefaultDevice(), 4);
//   online::HostPool::Lease lease(pool);          // a host holding the pool's starting values
//   online::MethodSession methods(lease.host(), link, op);
//   methods.Share(&lease);                        // let go while the link waits
//   online::DeviceSession device(methods);
//   device.ReadAll();
//   methods.Share(nullptr);                       // before the lease ends
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/host_values.h"
#include "online/method_run.h"
#include "online/server_host.h"

namespace online {

class HostPool {
 public:
  // `size` hosts (1 at least), each over its own data model of the server module holding
  // `values`, initialised. Throws as ServerHost does.
  HostPool(const ServerOptions& options, const ValueList& values, size_t size);
  ~HostPool();
  HostPool(const HostPool&) = delete;
  HostPool& operator=(const HostPool&) = delete;

  size_t size() const { return hosts_.size(); }

  // One session's hold on the pool: from its start it holds a host with the pool's starting
  // values (waiting for one to be free); Park and Resume as HostHold says; the end gives the
  // host back.
  class Lease : public HostHold {
   public:
    explicit Lease(HostPool& pool);
    ~Lease() override;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    hostrt::Host& host() override { return server_->host(); }
    void Park() override;
    void Resume() override;

   private:
    HostPool& pool_;
    ServerHost* server_ = nullptr;
    // The session's values while parked: those the pool numbers by their number (in name
    // order), any other by its name.
    std::vector<std::pair<uint32_t, Variant>> numbered_;
    std::vector<std::pair<std::wstring, Variant>> named_;
  };

 private:
  using Values = std::map<std::wstring, Variant, std::less<>>;

  ServerHost* Take();
  void Give(ServerHost* server);

  std::vector<std::unique_ptr<ServerHost>> hosts_;
  Values start_;  // a host's values once initialised
  // The names of start_, numbered in name order; fixed once the pool is built.
  std::vector<std::wstring> names_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<ServerHost*> free_;
};

}  // namespace online
