/*
 * Implements httplib's task queue as a bounded pool that shrinks when idle. enqueue queues a job
 * and starts a thread only when queued jobs outnumber idle threads and the bound allows another.
 * Each thread waits up to idleExit for work; on timeout it records its id in ended_, and a later
 * enqueue, on_idle or threads call joins it and removes it through Reap. shutdown stops thread
 * creation and joins every thread.
 */
#include "web/src/workers.h"

namespace web {

Workers::Workers(size_t maxThreads, std::chrono::milliseconds idleExit)
    : max_(maxThreads), idleExit_(idleExit) {}

Workers::~Workers() {
  shutdown();
}

void Workers::enqueue(std::function<void()> fn) {
  std::unique_lock<std::mutex> lock(mutex_);
  Reap(lock);
  jobs_.push_back(std::move(fn));
  if (idle_ < jobs_.size() && threads_.size() < max_ && !stopping_) {
    std::thread t([this] { Work(); });
    threads_.emplace(t.get_id(), std::move(t));
  }
  wake_.notify_one();
}

void Workers::shutdown() {
  std::map<std::thread::id, std::thread> all;
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
    all.swap(threads_);
    ended_.clear();
  }
  wake_.notify_all();
  for (auto& [id, t] : all) t.join();
}

void Workers::on_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  Reap(lock);
}

size_t Workers::threads() {
  std::unique_lock<std::mutex> lock(mutex_);
  Reap(lock);
  return threads_.size();
}

void Workers::Reap(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (const std::thread::id id : ended_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    done.push_back(std::move(it->second));
    threads_.erase(it);
  }
  ended_.clear();
  if (done.empty()) return;
  lock.unlock();  // each has left Work(); joining waits only for its return
  for (std::thread& t : done) t.join();
  lock.lock();
}

void Workers::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, idleExit_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    // A thread leaves on stop only once the queue is empty, and on timeout only when nothing was
    // queued.
    if (stopping_ || !woken) break;
  }
  // Jobs still queued at shutdown are run by the threads still working them off above; the
  // last thread out leaves none behind.
  if (!stopping_) ended_.push_back(std::this_thread::get_id());
}

}  // namespace web
