// The threads that serve the web view's connections: one per connection up to a bound, made
// when a connection arrives and no thread is free, and ended (and joined) after standing idle,
// so that a burst of slow or idle clients neither starves the page nor leaves threads behind.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace web {

class Workers : public httplib::TaskQueue {
 public:
  Workers(size_t maxThreads, std::chrono::milliseconds idleExit);
  ~Workers() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;
  void on_idle() override;  // joins the threads that ended

  size_t threads();  // alive now

 private:
  void Work();
  void Reap(std::unique_lock<std::mutex>& lock);

  const size_t max_;
  const std::chrono::milliseconds idleExit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> ended_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace web
