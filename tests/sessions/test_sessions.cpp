// Several host sessions in one process, each with its own values, computing on threads of
// their own at the same time: on hosts of their own, and on hosts they share.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "online/host_pool.h"
#include "online/host_values.h"
#include "online/item_json.h"
#include "hostrt/hostrt.h"
#include "testing/accounting.h"
#include "server/identity.h"

namespace {

using gdx::ComPtr;
using gdx::Variant;
using Values = std::vector<std::pair<std::wstring, Variant>>;

// Two value sets that change validity, units, entries and menu contents.
const Values kValuesA = {{L"CURROUTPASSIGN", Variant::FromLong(1)},
                         {L"SYSPARAOPTIONS", Variant::FromLong(128)},
                         {L"TOTASSIGN1", Variant::FromLong(2)},
                         {L"SYSUNITVOLFLOW", Variant::FromLong(3)}};
// The two sets differ in each of their four values; CURROUTPASSIGN stays first in both because the
// threaded check reads the set's first entry as the value the session must read back.
const Values kValuesB = {{L"CURROUTPASSIGN", Variant::FromLong(0)},
                         {L"SYSPARAOPTIONS", Variant::FromLong(0)},
                         {L"TOTASSIGN1", Variant::FromLong(1)},
                         {L"SYSUNITVOLFLOW", Variant::FromLong(5)}};

// An item as describe shows it, from the host's object.
online::Json ItemJson(hostrt::Host& host, int32_t kind, const std::wstring& name) {
  // Picks the serializer that matches the item's kind, looking the object up by that kind; a kind
  // not listed here gives a JSON null, which still compares equal between two sweeps.
  switch (kind) {
    case host::kVariableKind:
      return online::VariableJson(*host.Find<hostrt::Variable>(name));
    case host::kCommandKind:
      return online::CommandJson(*host.Find<hostrt::Command>(name));
    case host::kMenuKind:
      return online::MenuJson(*host.Find<hostrt::Menu>(name));
    case host::kMethodKind:
      return online::MethodJson(*host.Find<hostrt::Method>(name));
    case host::kRelationKind:
      return online::RelationJson(*host.Find<hostrt::RefreshRelation>(name));
    case host::kItemArrayKind:
      return online::ItemArrayJson(*host.Find<hostrt::ItemArray>(name));
    case host::kCollectionKind:
      return online::CollectionJson(*host.Find<hostrt::Collection>(name));
    default:
      return nullptr;
  }
}

// Every registered item computed once, in registration order, as describe shows it.
online::Json SweepOf(hostrt::Host& host) {
  // Keys are "kind:name", so an item with the same name under two kinds gets two separate entries.
  online::Json out = online::Json::object();
  for (const auto& view : host.registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    const std::wstring name(item->name());
    const int32_t kind = item->kind();
    // The item is computed first because the JSON is built from the object's state after
    // computation.
    hostrt::Computation c = host.Compute(kind, name);
    std::string key = std::to_string(kind) + ":" + gdx::ToUtf8(name);
    // A failed computation is recorded as "failed" instead of being left out, so a session whose
    // failures differ from the expected run still shows up as a difference.
    out[key] = c.ok() ? ItemJson(host, kind, name) : online::Json("failed");
  }
  return out;
}

// One host session over its own data model object.
class HostSession {
 public:
  // The values are set before InitAll, so initialization already sees this session's values; the
  // result of Create and of InitAll is kept for ok() rather than asserted here, so a thread can
  // still reach the barrier.
  HostSession(hostrt::Module& module, const Values& values) {
    module.Create(server::kClsidDDDataModel, &model_);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    for (const auto& [name, value] : values) host_->SetValue(name, value);
    init_ = host_->InitAll();
  }
  ~HostSession() {
    // The host is released before the data model it was built over.
    host_.reset();
    model_.reset();
  }
  // False when no model object was created or InitAll failed.
  bool ok() const { return model_ && gdx::Succeeded(init_); }

  online::Json Sweep() { return SweepOf(*host_); }

  Variant Value(const wchar_t* name) {
    Variant v;
    hostrt::Variable* var = host_->Find<hostrt::Variable>(name);
    // An unknown name or a non-variable item leaves v as an empty Variant.
    if (var) var->get_Value(&v);
    return v;
  }

 private:
  ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
  // Starts as a failure so ok() stays false unless InitAll actually ran and succeeded.
  gdx::HRESULT init_ = gdx::E_FAIL;
};

class Sessions : public testing::Test {
 protected:
  // Each test loads the server module afresh; every session of the test creates its data model
  // through it.
  void SetUp() override { ASSERT_EQ(module_.Load(GDX_SERVER_MODULE), gdx::S_OK); }
  hostrt::Module module_;
};

TEST_F(Sessions, TwoSessionsOnTwoThreadsEachSeeOnlyTheirOwnValues) {
  // What one session alone computes with each value set.
  online::Json expected[2];
  {
    // Each reference sweep runs with only one session alive, and that session is destroyed before
    // the next one is made.
    HostSession a(module_, kValuesA);
    ASSERT_TRUE(a.ok());
    expected[0] = a.Sweep();
  }
  {
    HostSession b(module_, kValuesB);
    ASSERT_TRUE(b.ok());
    expected[1] = b.Sweep();
  }
  // Without a difference between the two sets, a session seeing the other's values could not be
  // told from one seeing its own.
  ASSERT_NE(expected[0], expected[1]) << "the value sets must lead to different results";
  // CURROUTPTIMECONST is one concrete item whose validity the sets change: valid with set A, not
  // valid with set B.
  EXPECT_EQ(expected[0]["0:CURROUTPTIMECONST"]["validity"], true);
  EXPECT_EQ(expected[1]["0:CURROUTPTIMECONST"]["validity"], false);

  constexpr int kSweeps = 8;
  const Values* values[2] = {&kValuesA, &kValuesB};
  // A spin barrier: each thread builds its session and then waits until both exist, so the two
  // sets of sweeps overlap in time instead of running one after the other.
  std::atomic<int> ready{0};
  // Each thread writes only the slots at its own index, and the main thread reads them only after
  // both joins.
  int mismatches[2] = {0, 0};
  int sweeps[2] = {0, 0};
  std::string firstDifference[2];
  auto run = [&](int s) {
    HostSession session(module_, *values[s]);
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    // A session that failed to start returns after the barrier without sweeping; its sweep count
    // stays 0 and the check after the join reports it.
    if (!session.ok()) return;
    for (int i = 0; i < kSweeps; ++i) {
      online::Json got = session.Sweep();
      ++sweeps[s];
      if (got != expected[s]) {
        // Only the first mismatching sweep records a key, the first key in expected order whose
        // value differs.
        if (mismatches[s]++ == 0)
          for (const auto& [key, item] : expected[s].items())
            if (got[key] != item) {
              firstDifference[s] = key + ": " + got[key].dump() + " instead of " + item.dump();
              break;
            }
      }
      // Its own value, read through its own registered variable.
      Variant own = session.Value(L"CURROUTPASSIGN");
      // A wrong value read back counts as a mismatch even when the sweep itself matched.
      if (!(own == (*values[s])[0].second)) ++mismatches[s];
    }
  };
  // Thread 0 runs with set A and thread 1 with set B.
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(sweeps[s], kSweeps) << "session " << s;
    EXPECT_EQ(mismatches[s], 0) << "session " << s << ": " << firstDifference[s];
  }
  // Both reference sessions and both thread sessions are gone by now, so any object still counted
  // alive outlived its session.
  EXPECT_EQ(testing::accounting().alive(), 0) << "host objects left alive";
}

// Four sessions on four threads share the two hosts of a pool as a fleet run's sessions do:
// between sweeps each parks its values and lets its host go, then takes a host again (often
// the other one, last used by a session with other values). Every sweep is what the session's
// own values give.
TEST_F(Sessions, SessionsSharingAPoolOfHostsEachSeeOnlyTheirOwnValues) {
  // Two hosts for four threads, so at least two leases must wait for a host or take one last used
  // with the other value set.
  online::HostPool pool(online::ServerOptions{}, online::DefaultDevice(), 2);
  const Values* values[2] = {&kValuesA, &kValuesB};
  online::Json expected[2];
  for (int s = 0; s < 2; ++s) {
    // The reference sweeps take one lease at a time, and each lease ends before the next set is
    // applied.
    online::HostPool::Lease alone(pool);
    for (const auto& [name, value] : *values[s]) alone.host().SetValue(name, value);
    expected[s] = SweepOf(alone.host());
  }
  ASSERT_NE(expected[0], expected[1]) << "the value sets must lead to different results";

  constexpr int kThreads = 4, kSweeps = 3;
  std::atomic<int> ready{0};
  int mismatches[kThreads] = {}, sweeps[kThreads] = {};
  std::string firstDifference[kThreads];
  auto run = [&](int t) {
    // Threads 0 and 2 use set A, threads 1 and 3 use set B.
    const int s = t % 2;
    online::HostPool::Lease lease(pool);
    for (const auto& [name, value] : *values[s]) lease.host().SetValue(name, value);
    // Parked before the barrier, so every thread holds only its parked values while the others
    // start.
    lease.Park();
    ready.fetch_add(1);
    while (ready.load() < kThreads) std::this_thread::yield();
    for (int i = 0; i < kSweeps; ++i) {
      // Each sweep sits between a Resume and a Park, so the host may change between any two sweeps
      // of the same lease.
      lease.Resume();
      const online::Json got = SweepOf(lease.host());
      lease.Park();
      ++sweeps[t];
      // Only the first mismatch of a thread records its first differing key.
      if (got == expected[s]) continue;
      if (mismatches[t]++ == 0)
        for (const auto& [key, item] : expected[s].items())
          if (got[key] != item) {
            firstDifference[t] = key + ": " + got[key].dump() + " instead of " + item.dump();
            break;
          }
    }
    // The lease is resumed once more before it goes out of scope, so it ends in the same state it
    // had when it was constructed.
    lease.Resume();
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, t);
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(sweeps[t], kSweeps) << "session " << t;
    EXPECT_EQ(mismatches[t], 0) << "session " << t << ": " << firstDifference[t];
  }
}

// A class factory that answers a fixed object for a test class.
class TestFactory final : public gdx::IClassFactory {
 public:
  // CreateInstance hands back this fixed pointer without any reference counting, and the test
  // compares it only by address.
  explicit TestFactory(gdx::IUnknown* answer) : answer_(answer) {}
  gdx::HRESULT QueryInterface(const gdx::Guid& iid, void** out) override {
    if (iid != gdx::IUnknown::iid && iid != gdx::IClassFactory::iid) return gdx::E_NOINTERFACE;
    *out = static_cast<gdx::IClassFactory*>(this);
    AddRef();
    return gdx::S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  // Release never deletes: the factories live on the test's stack, and the count only shows
  // whether AddRef and Release balance.
  uint32_t Release() override { return --refs_; }
  // The outer object and the requested interface are ignored; every request gets the same answer.
  gdx::HRESULT CreateInstance(gdx::IUnknown*, const gdx::Guid&, void** out) override {
    *out = answer_;
    return gdx::S_OK;
  }
  gdx::HRESULT LockServer(int32_t) override { return gdx::S_OK; }
  int refs() const { return refs_.load(); }

 private:
  gdx::IUnknown* answer_;
  std::atomic<int> refs_{0};
};

// A class id used only by this test.
constexpr gdx::Guid kTestClass = gdx::MakeGuid("7a51c0de-0000-4000-8000-000000000013");

void* Created() {
  void* p = nullptr;
  // Gives nullptr when creation fails, for instance after every registration of the class has been
  // revoked.
  return gdx::Succeeded(gdx::CreateInstance(kTestClass, gdx::IUnknown::iid, &p)) ? p : nullptr;
}

TEST(ClassRegistry, LatestRegistrationWinsOnEveryThreadAndRevocationIsSeenEverywhere) {
  // Two distinct addresses stand only as answers to tell the factories apart; the test only
  // compares them.
  auto* first = reinterpret_cast<gdx::IUnknown*>(0x1000);
  auto* second = reinterpret_cast<gdx::IUnknown*>(0x2000);
  TestFactory f1(first), f2(second);
  // Runs Created on a new thread and joins it before returning, so p has been written when it is
  // read.
  auto onOtherThread = [] {
    void* p = nullptr;
    std::thread([&] { p = Created(); }).join();
    return p;
  };
  uint32_t c1 = 0, c2 = 0;
  ASSERT_EQ(gdx::RegisterClassObject(kTestClass, &f1, &c1), gdx::S_OK);
  EXPECT_EQ(Created(), first);
  // Registering a second factory for the same class makes it the one used, on this thread and on
  // others.
  ASSERT_EQ(gdx::RegisterClassObject(kTestClass, &f2, &c2), gdx::S_OK);
  EXPECT_EQ(Created(), second);
  EXPECT_EQ(onOtherThread(), second);
  ASSERT_EQ(gdx::RevokeClassObject(c2), gdx::S_OK);
  // Registrations stack: revoking the latest brings back the earlier one rather than leaving the
  // class unregistered.
  EXPECT_EQ(Created(), first) << "revoking the latest restores the one before";
  EXPECT_EQ(onOtherThread(), first);
  ASSERT_EQ(gdx::RevokeClassObject(c1), gdx::S_OK);
  EXPECT_EQ(Created(), nullptr);
  EXPECT_EQ(onOtherThread(), nullptr);
  // A cookie that was already revoked is refused with E_INVALIDARG.
  EXPECT_EQ(gdx::RevokeClassObject(c1), gdx::E_INVALIDARG);
  // Balanced counts mean every AddRef the registry made on a factory was matched by a Release by
  // the time it was revoked.
  EXPECT_EQ(f1.refs(), 0) << "every reference the platform took is given back";
  EXPECT_EQ(f2.refs(), 0);
}

}  // namespace
