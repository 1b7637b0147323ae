// The testing aids' hook (accounting.h): per-thread operation records, fault injection and
// tracing, and the process's object counts.
#include "testing/accounting.h"

#include <atomic>
#include <mutex>

#include "hostrt/hook.h"

namespace testing {

namespace {

constinit thread_local Accounting* t_accounting = nullptr;  // set on a thread's first use

Accounting& StartAccounting() {
  thread_local Accounting a;
  t_accounting = &a;
  return a;
}

// Object counts: every thread counts on a shard of its own, which only that thread writes; the
// totals add up all shards. A thread's shard passes to a later thread when it ends; what a
// thread counts after its end (while its last objects are released) goes to a shared shard.
struct alignas(64) Shard {  // a cache line each: threads count without contention
  std::atomic<int64_t> created{0};
  std::atomic<int64_t> destroyed{0};
  bool free = false;  // guarded by g_shardsMutex
};

std::mutex g_shardsMutex;
std::vector<Shard*>& Shards() {
  static auto* shards = new std::vector<Shard*>;  // outlives every thread
  return *shards;
}
Shard g_lateShard;

enum class ShardState : uint8_t { None, Owned, Ended };
thread_local Shard* t_shard = nullptr;
thread_local ShardState t_shardState = ShardState::None;

struct ShardOwner {
  ~ShardOwner() {
    std::lock_guard lock(g_shardsMutex);
    if (t_shard) t_shard->free = true;
    t_shard = nullptr;
    t_shardState = ShardState::Ended;
  }
};
thread_local ShardOwner t_shardOwner;

Shard* ClaimShard() {
  std::lock_guard lock(g_shardsMutex);
  for (Shard* s : Shards())
    if (s->free) {
      s->free = false;
      return s;
    }
  Shards().push_back(new Shard);
  return Shards().back();
}

void Count(std::atomic<int64_t> Shard::*counter) {
  if (t_shardState == ShardState::None) {
    t_shard = ClaimShard();
    t_shardState = ShardState::Owned;
    (void)&t_shardOwner;  // releases the shard when the thread ends
  }
  if (t_shardState == ShardState::Owned) {
    auto& c = t_shard->*counter;
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    (g_lateShard.*counter).fetch_add(1, std::memory_order_relaxed);
  }
}

int64_t Total(std::atomic<int64_t> Shard::*counter) {
  std::lock_guard lock(g_shardsMutex);
  int64_t n = (g_lateShard.*counter).load(std::memory_order_relaxed);
  for (const Shard* s : Shards()) n += (s->*counter).load(std::memory_order_relaxed);
  return n;
}


class Hook final : public hostrt::OperationHook {
 public:
  gdx::HRESULT Before(const hostrt::Operation& op) override {
    Accounting& a = accounting();
    const int64_t n = ++a.operations;
    if (!a.tracing && a.failAt == 0) [[likely]]
      return gdx::S_OK;
    if (a.tracing) a.trace.push_back({op.ObjectText(), op.name, op.Args(), a.innerComputations > 0});
    if (a.failAt > 0 && n == a.failAt) {
      a.failed = true;
      a.failedOperation = std::string(op.className) + "." + op.name;
      gdx::SetErrorInfo(a.failWith, L"refhost",
                        L"injected failure of " + gdx::FromUtf8(a.failedOperation));
      return a.failWith;
    }
    return gdx::S_OK;
  }
  void Created() override { Count(&Shard::created); }
  void Destroyed() override { Count(&Shard::destroyed); }
  void InnerComputation(int delta) override { accounting().innerComputations += delta; }
};

// Never destroyed: objects released while the process ends still count through it.
Hook& TheHook() {
  static Hook* hook = new Hook;
  return *hook;
}

// Installed when the program starts, before its first host object.
[[maybe_unused]] const bool g_installed = [] {
  hostrt::InstallHook(&TheHook());
  return true;
}();

}  // namespace

Accounting& accounting() {
  Accounting* a = t_accounting;
  return a ? *a : StartAccounting();
}

int64_t Accounting::created() {
  return Total(&Shard::created);
}
int64_t Accounting::destroyed() {
  return Total(&Shard::destroyed);
}

void ArmFailure(int64_t n, gdx::HRESULT hr) {
  Accounting& a = accounting();
  a.failAt = a.operations + n;
  a.failWith = hr;
  a.failed = false;
  a.failedOperation.clear();
}

void DisarmFailure() {
  accounting().failAt = 0;
}

std::string TraceEntry::ToString() const {
  return object + "." + op + "(" + args + ")";
}

}  // namespace testing
