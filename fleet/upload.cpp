// The fleet upload: a coordinator per gateway lists its devices and runs up to its budget of
// sessions on them, each session on a thread of its own (with a small stack); the sessions
// share a few hosts (online::HostPool).
#include "fleet/upload.h"

#include <fnmatch.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

#include "errors/error.h"
#include "files/files.h"
#include "online/host_pool.h"
#include "online/host_values.h"
#include "online/server_host.h"
#include "station/fleet.h"
#include "station/station.h"
#include "text/text.h"

namespace fleet {

namespace {

// A session's deepest call chain takes a few tens of KiB; a thousand sessions on the default
// 8 MiB stacks would reserve 8 GiB of address space for nothing.
constexpr size_t kSessionStack = 512 * 1024;

// A thread on a stack of kSessionStack bytes, joined when it goes.
class SessionThread {
 public:
  explicit SessionThread(std::function<void()> body) : body_(std::move(body)) {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, kSessionStack);
    const int e = ::pthread_create(&thread_, &attr, &Run, this);
    ::pthread_attr_destroy(&attr);
    if (e != 0)
      errors::Throw(errors::Kind::kFailed,
                    std::string("cannot start a session thread: ") + std::strerror(e));
  }
  ~SessionThread() { ::pthread_join(thread_, nullptr); }
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

 private:
  static void* Run(void* self) {
    static_cast<SessionThread*>(self)->body_();
    return nullptr;
  }
  std::function<void()> body_;
  pthread_t thread_{};
};

// What the run shares between its threads: the status and what the estimate of the loop time
// left needs.
class Board {
 public:
  Board(const Options& options, size_t gateways) : options_(options), gateways_(gateways) {}

  void Listed(size_t gateway, size_t devices, size_t budget) {
    std::lock_guard lock(mutex_);
    status_.listed += devices;
    gateways_[gateway].waiting = devices;
    gateways_[gateway].budget = std::max<size_t>(1, std::min(devices, budget));
    Notify();
  }
  void Started(size_t gateway, size_t device) {
    std::lock_guard lock(mutex_);
    --gateways_[gateway].waiting;
    gateways_[gateway].running[device] = 0;
    ++status_.running;
    Notify();
  }
  void Progress(size_t gateway, size_t device, size_t done, size_t all) {
    std::lock_guard lock(mutex_);
    if (all > 0) gateways_[gateway].running[device] = static_cast<double>(done) / all;
    Notify();
  }
  void Finished(size_t gateway, size_t device, const DeviceResult& r) {
    std::lock_guard lock(mutex_);
    if (gateways_[gateway].running.erase(device)) --status_.running;
    switch (r.state) {
      case DeviceResult::kUploaded:
        ++status_.done;
        wireSum_ += r.wire;
        ++wireCount_;
        break;
      case DeviceResult::kSkipped:
        ++status_.skipped;
        break;
      case DeviceResult::kFailed:
        ++status_.failed;
        break;
    }
    Notify();
  }
  // A session waits (+1) for a busy gateway, or tries again (-1).
  void Waiting(int change) {
    std::lock_guard lock(mutex_);
    status_.waiting = static_cast<size_t>(static_cast<int>(status_.waiting) + change);
    Notify();
  }
  void GatewayFailed() {
    std::lock_guard lock(mutex_);
    ++status_.failed;
    Notify();
  }

 private:
  struct Gateway {
    size_t waiting = 0, budget = 1;
    std::map<size_t, double> running;  // device -> share of its upload done
  };
  // The busiest gateway's loop time left: its devices' remaining uploads spread over its
  // sessions, each upload taking as long on the wire as the average so far.
  void Notify() {
    if (!options_.progress) return;
    status_.wireLeft = 0;
    if (wireCount_ > 0) {
      const double perDevice = wireSum_ / static_cast<double>(wireCount_);
      for (const Gateway& g : gateways_) {
        double left = static_cast<double>(g.waiting);
        for (const auto& [device, share] : g.running) left += 1.0 - share;
        status_.wireLeft =
            std::max(status_.wireLeft, left * perDevice / static_cast<double>(g.budget));
      }
    }
    options_.progress(status_);
  }

  const Options& options_;
  std::mutex mutex_;
  Status status_;
  std::vector<Gateway> gateways_;
  double wireSum_ = 0;
  size_t wireCount_ = 0;
};

bool TagMatches(const std::string& pattern, const std::string& tag) {
  return pattern.empty() || ::fnmatch(pattern.c_str(), tag.c_str(), FNM_CASEFOLD) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The device-session shape of the run's first session, for the others: every session starts
// from the pool's starting values.
class Shapes {
 public:
  std::shared_ptr<const online::DeviceShape> Get() {
    std::lock_guard lock(mutex_);
    return shape_;
  }
  void Offer(const std::shared_ptr<const online::DeviceShape>& shape) {
    std::lock_guard lock(mutex_);
    if (!shape_) shape_ = shape;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const online::DeviceShape> shape_;
};

// One device's upload. The session holds a host of the pool only while it computes: the link
// is opened before, the file and the store written after, and every wait on the wire lets the
// host go (MethodSession::Share).
DeviceResult UploadOne(const Target& target, const Options& o, online::HostPool& pool,
                       Shapes& shapes, Board& board, size_t gateway, size_t index) {
  DeviceResult r;
  r.target = target;
  board.Started(gateway, index);
  try {
    station::Options so;
    so.uri = target.uri;
    for (;;) {
      ++r.attempts;
      try {
        station::Device end(so, online::DefaultDevice());
        end.Open();
        std::optional<online::Configuration> c;
        {
          online::HostPool::Lease lease(pool);
          station::Station st(lease.host(), end, o.language, shapes.Get());
          shapes.Offer(st.device().shape());
          st.methods().SetKeepRecords(false);
          st.methods().Share(&lease);
          online::DeviceSession& device = st.device();
          if (!o.tagPattern.empty()) {
            const online::Reply tag = device.Read(L"tag");
            if (!tag.ok())
              errors::Throw(errors::Kind::kLinkFailed, "reading the tag: " + tag.Describe());
            r.tag = text::Utf8(online::IdentityOf(device.host()).tag);
            if (!TagMatches(o.tagPattern, r.tag)) {
              r.state = DeviceResult::kSkipped;
              break;
            }
          }
          const online::Upload u = device.ReadAll(
              [&](size_t done, size_t all) { board.Progress(gateway, index, done, all); });
          if (u.failure)
            errors::Throw(errors::Kind::kLinkFailed, "upload stopped: " + u.failure->Describe());
          c = online::FromUpload(device.host(), u, online::NowUtc());
          r.refused = u.refused.size();
          r.wire = std::chrono::duration<double>(st.methods().loopTime()).count();
        }
        r.tag = text::Utf8(c->identity.tag);
        r.uniqueId = online::UniqueId(c->identity);
        r.file = Join(o.outDir, FileName(c->identity.tag, r.uniqueId));
        files::WriteAtomically(r.file, online::ToJson(*c), 0644);
        if (o.store)
          r.version = o.store->AddVersion(*c, {target.gateway, target.path, target.uri}, o.actor);
        r.state = DeviceResult::kUploaded;
        break;
      } catch (const errors::Error& e) {
        if (e.kind() != errors::Kind::kBusy || r.attempts >= o.backoff.attempts) throw;
        board.Waiting(+1);
        std::this_thread::sleep_for(o.backoff.Delay(r.attempts));
        board.Waiting(-1);
      }
    }
  } catch (const errors::Error& e) {
    r.state = DeviceResult::kFailed;
    r.error = e.kind() == errors::Kind::kBusy
                  ? e.message() + " (still busy after " + std::to_string(r.attempts) + " attempts)"
                  : e.message();
    r.file.clear();
  } catch (const std::exception& e) {
    r.state = DeviceResult::kFailed;
    r.error = e.what();
    r.file.clear();
  }
  board.Finished(gateway, index, r);
  return r;
}

}  // namespace

std::vector<Target> OneDevice(const std::string& uri) { return {Target{uri, "", uri}}; }

std::vector<Target> CoveredDevices(const std::string& uri, const Backoff& backoff) {
  for (int attempt = 1;; ++attempt) {
    try {
      std::vector<Target> out;
      for (const station::FoundDevice& d : station::ListDevices(uri)) {
        if (!d.covered) continue;
        if (d.role == station::FoundDevice::Role::kSubDevice)
          out.push_back(Target{uri, d.path, d.path});
        else
          out.push_back(Target{uri, "", uri});  // the device at the URI itself, as given
      }
      return out;
    } catch (const errors::Error& e) {
      if (e.kind() != errors::Kind::kBusy || attempt >= backoff.attempts) throw;
      std::this_thread::sleep_for(backoff.Delay(attempt));
    }
  }
}

size_t Summary::Count(DeviceResult::State state) const {
  return static_cast<size_t>(std::count_if(devices.begin(), devices.end(),
                                           [&](const DeviceResult& d) { return d.state == state; }));
}

std::string FileName(const std::wstring& tag, const std::string& uniqueId) {
  std::string name;
  for (char c : text::Utf8(tag)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  while (!name.empty() && (name.back() == '_' || name.back() == '.')) name.pop_back();
  if (name.empty() || name.front() == '.') name = "device" + name;
  std::string id;
  for (char c : uniqueId)
    if (c != ' ') id += c;
  return name + "_" + id + ".json";
}

Summary Upload(const std::vector<std::string>& gateways, const Options& options) {
  struct stat st {};
  if (options.outDir.empty() || ::stat(options.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    errors::Throw(errors::Kind::kBadInput, "--out '" + options.outDir + "' is not a folder");
  if (options.sessionsPerGateway < 1)
    errors::Throw(errors::Kind::kBadInput, "--sessions-per-gateway must be 1 or more");
  if (options.backoff.attempts < 1 || options.backoff.min.count() < 0 ||
      options.backoff.max < options.backoff.min)
    errors::Throw(errors::Kind::kBadInput, "the back-off needs 0 <= min <= max and attempts >= 1");

  const size_t hosts = options.hosts > 0
                           ? options.hosts
                           : std::max<size_t>(2, std::thread::hardware_concurrency());
  online::HostPool pool(options.server, online::DefaultDevice(), hosts);
  Shapes shapes;
  Board board(options, gateways.size());
  std::vector<std::vector<DeviceResult>> results(gateways.size());
  std::vector<std::thread> coordinators;
  for (size_t g = 0; g < gateways.size(); ++g)
    coordinators.emplace_back([&, g] {
      std::vector<Target> targets;
      try {
        targets = options.enumerate(gateways[g]);
      } catch (const std::exception& e) {
        DeviceResult r;
        r.target = {gateways[g], "", gateways[g]};
        r.error = std::string("listing the devices: ") + e.what();
        results[g].push_back(std::move(r));
        board.GatewayFailed();
        return;
      }
      const size_t budget = static_cast<size_t>(options.sessionsPerGateway);
      board.Listed(g, targets.size(), budget);
      results[g].resize(targets.size());
      std::atomic<size_t> next{0};
      const auto work = [&] {
        gdx::ThreadApartment apartment;
        for (size_t i = next++; i < targets.size(); i = next++)
          results[g][i] = UploadOne(targets[i], options, pool, shapes, board, g, i);
      };
      std::vector<std::unique_ptr<SessionThread>> sessions;
      try {
        for (size_t s = 0; s < std::min(budget, targets.size()); ++s)
          sessions.push_back(std::make_unique<SessionThread>(work));
      } catch (const errors::Error&) {
        // The system gives no more threads: the sessions started share the devices.
      }
      if (sessions.empty()) work();
      sessions.clear();  // joins
    });
  for (std::thread& t : coordinators) t.join();

  Summary summary;
  for (auto& list : results)
    for (DeviceResult& r : list) summary.devices.push_back(std::move(r));
  return summary;
}

}  // namespace fleet
