// The device side of the web view. On a thread of its own, while the server already answers:
// connects (command 0, once), reads what the first view needs, then runs the live cycle: the
// transactions the watched values need, each once, spaced so the link stays within its budget
// and paused while a write, a method run or a long job has the device. It watches the link:
// when it drops, the values turn stale and the device is polled for; when a device answers
// again, its identity is checked (another device on the address is named, never shown as the
// old one) and what is shown is read again. Its status is answered without waiting for the host.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "online/read_plan.h"
#include "online/server_host.h"
#include "station/station.h"
#include "web/src/trend.h"
#include "web/src/view.h"

namespace web {

class Engine {
 public:
  struct Parts {
    std::mutex& hostMutex;  // every use of the host and the device
    online::ServerHost& session;
    station::Device& end;
    std::string language;
    // What the first view shows (host held).
    std::function<online::ShownItems()> firstView;
    // The primary value's variable (host held); "" when there is none.
    std::function<std::wstring()> primary;
    // Whether something else has the device (a method run).
    std::function<bool()> othersBusy;
    // Progress of the first read, and one line per change of phase or link (terminal output).
    std::function<void(size_t done, size_t all)> progress;
    std::function<void(const std::string&)> say;
    // The first connection found a device this description does not cover: nothing here can
    // be served (called on the engine's thread; the engine stops trying).
    std::function<void(const errors::Error&)> notCovered;
  };

  explicit Engine(Parts parts);
  ~Engine();  // stops the thread

  void Start();

  // --- Host held ---------------------------------------------------------------------------
  // The device session; nullptr until connected.
  online::DeviceSession* device();
  station::Station* station() { return station_.get(); }
  // Whether the expected device answers now: reads may be sent.
  bool Online() const { return linkState_ == LinkState::kOnline; }
  // A request saw the link fail: values turn stale and the device is polled for.
  void LinkFailed(const online::Reply& reply);
  // Refuses (kLinkFailed, 502) when the device may not be talked to now, saying why.
  void RequireOnline() const;

  // --- Any thread ----------------------------------------------------------------------------
  // GET /api/status (docs/web-api.md).
  Json Status() const;
  // The dynamic variables the page shows now (kept for 30 s).
  void Watch(std::vector<std::wstring> variables);
  // The time between cycles now.
  std::chrono::milliseconds period() const;
  Trend& trend() { return trend_; }
  // Wakes the cycle (a new selection, the end of a job).
  void Wake();

  // Marks the device busy with a job for its lifetime: the cycle pauses.
  class Busy {
   public:
    Busy(Engine& engine, const char* what);
    ~Busy();

   private:
    Engine& engine_;
  };

 private:
  enum class Phase { kConnecting, kReading, kReady, kFailed };
  enum class LinkState { kConnecting, kOnline, kOffline, kOtherDevice };

  void Loop();
  bool Connect();
  bool ReadFirstView();
  void Cycle();
  void CheckIdentity();
  void Dropped(const std::string& why);  // host held
  void Facts();                          // host held: write protection, lock, left behind
  void SetLink(LinkState state, const std::string& error = "");
  void Sleep(std::chrono::milliseconds d);

  Parts parts_;
  std::unique_ptr<station::Station> station_;
  std::thread thread_;

  mutable std::mutex mutex_;  // everything below, and the wait
  std::condition_variable wake_;
  bool stop_ = false, woken_ = false;
  Phase phase_ = Phase::kConnecting;
  std::atomic<LinkState> linkState_{LinkState::kConnecting};
  std::string error_, linkName_;
  int64_t since_ = 0;
  size_t done_ = 0, total_ = 0;
  std::optional<station::Identity> expected_, seen_;
  Json facts_ = Json::object();
  const char* busy_ = nullptr;
  std::chrono::milliseconds period_{2000}, cycleBusy_{0};
  size_t cycleTransactions_ = 0;
  bool paused_ = false;
  std::vector<std::wstring> watched_;
  std::chrono::steady_clock::time_point watchedAt_;
  Trend trend_;
};

}  // namespace web
