// Fault sweeps: every host operation of registration, of computing every item and of each of the
// eight method runs against the simulated flowmeter is made to fail once. Each time the failure
// must come out as the call's or the run's result, every host object must be released and the
// module must be ready to unload.
//
// The default run takes a sample of the points (the first ones and a stride through the rest);
// GDX_FAULT_SWEEP=full takes every point (the "sweep" ctest label: one test per part, the long
// parts split in two by GDX_FAULT_SWEEP_SPLIT=k/K). GDX_FAULT_SWEEP_SHARD=k/K takes only every
// K-th of those points, starting with the k-th (0 <= k < K), so K processes cover them all. Each
// sweep prints its counts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "online/host_values.h"
#include "hartlink/in_process.h"
#include "host/dd_interfaces.h"
#include "hostrt/hostrt.h"
#include "online/method_run.h"
#include "testing/accounting.h"
#include "server/identity.h"
#include "sim/flowmeter.h"

namespace {

using gdx::HRESULT;

// A code no part of the system answers by itself.
constexpr HRESULT kInjected = static_cast<HRESULT>(0x80047A11u);

bool FullSweep() {
  const char* e = std::getenv("GDX_FAULT_SWEEP");
  return e && std::string(e) == "full";
}

// "k/K" from the environment variable `name`; {0, 1} when unset or malformed.
std::pair<int64_t, int64_t> Shard(const char* name) {
  const char* e = std::getenv(name);
  long long k = 0, shards = 1;
  int used = 0;
  if (!e || std::sscanf(e, "%lld/%lld%n", &k, &shards, &used) != 2 || e[used] != '\0' ||
      shards < 1 || k < 0 || k >= shards)
    return {0, 1};
  return {k, shards};
}

// Every K-th of `all` from the k-th.
std::vector<int64_t> Every(const std::vector<int64_t>& all, std::pair<int64_t, int64_t> shard) {
  std::vector<int64_t> some;
  for (size_t i = static_cast<size_t>(shard.first); i < all.size();
       i += static_cast<size_t>(shard.second))
    some.push_back(all[i]);
  return some;
}

// The points of a sweep over `count` operations: the sample or every point, then the ctest
// test's part of them (GDX_FAULT_SWEEP_SPLIT, set by CMakeLists.txt), then a shard of that
// (GDX_FAULT_SWEEP_SHARD).
std::vector<int64_t> Points(int64_t count) {
  std::vector<int64_t> all;
  const int64_t stride = FullSweep() ? 1 : 211;
  for (int64_t n = 1; n <= count; n += (n <= 50 ? 1 : stride)) all.push_back(n);
  if (all.empty() || all.back() != count) all.push_back(count);
  return Every(Every(all, Shard("GDX_FAULT_SWEEP_SPLIT")), Shard("GDX_FAULT_SWEEP_SHARD"));
}

// How the points were narrowed, for the report: "", " (split 0/2)", " (split 0/2, shard 1/8)".
std::string Narrowed() {
  std::string parts;
  for (const auto& [name, var] :
       {std::pair{"split", "GDX_FAULT_SWEEP_SPLIT"}, std::pair{"shard", "GDX_FAULT_SWEEP_SHARD"}}) {
    const auto [k, shards] = Shard(var);
    if (shards > 1)
      parts += std::string(parts.empty() ? "" : ", ") + name + " " + std::to_string(k) + "/" +
               std::to_string(shards);
  }
  return parts.empty() ? "" : " (" + parts + ")";
}

int64_t Operations() {
  return testing::accounting().operations;
}

// One method run of the sweep: the method, what starts it, the operator's answers and the
// operator's edits not yet sent.
struct Scenario {
  const wchar_t* method;
  const wchar_t* actionVariable;
  std::vector<online::OperatorAnswer> answers;
  std::vector<std::pair<const wchar_t*, gdx::Variant>> edits;
  std::vector<std::pair<const char*, const char*>> device;  // the device's own values
};

online::OperatorAnswer Ok() {
  return {};
}
online::OperatorAnswer Number(double v) {
  return {online::OperatorAnswer::kNumber, v};
}

std::vector<Scenario> Scenarios() {
  return {
      {L"return_to_normal", L"", {}, {}, {}},
      {L"give_update_notice", L"CURROUTPASSIGN", {}, {}, {}},
      {L"SetFloatValToZero", L"HMIPRIVATECODE", {}, {}, {}},
      {L"rd_HMISTATELOCKING",
       L"",
       {},
       {{L"HMIACCESSCODE", gdx::Variant::FromSingle(2468)}},
       {{"HMIPRIVATECODE", "Single:2468"}}},
      {L"IsSymmetry", L"STATEOUTPTOTMEASURINGMODE", {}, {}, {}},
      {L"TrimmCurrOutp1",
       L"",
       {Ok(), Ok(), Number(4.02)},
       {{L"CURROUTPADJSEL", gdx::Variant::FromByte(1)}},
       {}},
      {L"__GDX__ResetCCFMethod", L"", {}, {}, {{"device_status", "Byte:64"}}},
      {L"header_status_update", L"device_status", {}, {}, {}},
  };
}

class FaultSweep : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(module_.Load(GDX_SERVER_MODULE), gdx::S_OK);
    alive_ = testing::accounting().alive();
  }
  void TearDown() override {
    testing::DisarmFailure();
    EXPECT_TRUE(module_.Unload());
  }

  // Runs `body` on a new DDDataModel from the module. Afterwards every host object is released
  // and the module reports nothing alive. Answers false when that does not hold.
  bool WithModel(const std::function<void(host::IDDDataModel*)>& body, const std::string& where) {
    {
      gdx::ComPtr<host::IDDDataModel> model;
      EXPECT_EQ(module_.Create(server::kClsidDDDataModel, &model), gdx::S_OK);
      if (!model) return false;
      body(model.get());
    }
    testing::DisarmFailure();
    const bool released = testing::accounting().alive() == alive_;
    const bool unloadable = module_.CanUnloadNow() == gdx::S_OK;
    EXPECT_TRUE(released) << where << ": " << testing::accounting().alive() - alive_
                          << " host objects still alive";
    EXPECT_TRUE(unloadable) << where << ": the module still has objects alive";
    return released && unloadable;
  }

  // Checks one point: the injected failure happened and `hr` is it.
  static bool Delivered(HRESULT hr, const std::string& where) {
    const testing::Accounting& a = testing::accounting();
    EXPECT_TRUE(a.failed) << where << ": the point was never reached";
    EXPECT_EQ(hr, kInjected) << where << ": failing " << a.failedOperation << " gave 0x" << std::hex
                             << static_cast<unsigned>(hr);
    return a.failed && hr == kInjected;
  }

  // One line per part; .ci/stages/40-fault-sweeps.sh adds them up.
  static void Report(const char* sweep, int64_t operations, size_t points, size_t bad,
                     std::chrono::steady_clock::time_point start, size_t hostFailures = 0) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string shard = Narrowed();
    std::printf(
        "[ sweep    ] %s%s: %lld operations, %zu points failed once, %zu wrong, %zu in the host's "
        "services, %.1f s\n",
        sweep, shard.c_str(), static_cast<long long>(operations), points, bad, hostFailures,
        seconds);
    std::fflush(stdout);
  }

  hostrt::Module module_;
  int64_t alive_ = 0;
};

TEST_F(FaultSweep, Registration) {
  int64_t count = 0;
  WithModel(
      [&](host::IDDDataModel* model) {
        hostrt::Host host(model);
        const int64_t start = Operations();
        ASSERT_EQ(host.InitAll(), gdx::S_OK);
        count = Operations() - start;
      },
      "clean registration");
  ASSERT_GT(count, 343 * 4);

  const auto start = std::chrono::steady_clock::now();
  const std::vector<int64_t> points = Points(count);
  size_t bad = 0;
  for (const int64_t n : points) {
    const std::string where = "registration, operation " + std::to_string(n);
    bool ok = false;
    const bool clean = WithModel(
        [&](host::IDDDataModel* model) {
          hostrt::Host host(model);
          testing::ArmFailure(n, kInjected);
          ok = Delivered(host.InitAll(), where);
        },
        where);
    if (!ok || !clean) ++bad;
    if (bad > 10) break;
  }
  Report("registration", count, points.size(), bad, start);
  EXPECT_EQ(bad, 0u);
}

// Computes every registered item once, in registration order; answers the first failure.
HRESULT ComputeEveryItem(hostrt::Host& host) {
  const std::vector<gdx::ComPtr<host::IDDItem>> items = host.registered();
  for (const auto& item : items) {
    const hostrt::ItemBase* b = hostrt::ItemOf(item.get());
    const hostrt::Computation c = host.Compute(b->kind(), b->name());
    if (!c.ok()) return c.hr;
  }
  return gdx::S_OK;
}

void SetDefaultValues(hostrt::Host& host) {
  for (const auto& [name, value] : online::DefaultDevice())
    host.SetValue(gdx::FromUtf8(name), value);
}

TEST_F(FaultSweep, ComputingEveryItem) {
  int64_t count = 0;
  WithModel(
      [&](host::IDDDataModel* model) {
        hostrt::Host host(model);
        SetDefaultValues(host);
        ASSERT_EQ(host.InitAll(), gdx::S_OK);
        const int64_t start = Operations();
        ASSERT_EQ(ComputeEveryItem(host), gdx::S_OK);
        count = Operations() - start;
      },
      "clean sweep");
  ASSERT_GT(count, 343);

  const auto start = std::chrono::steady_clock::now();
  const std::vector<int64_t> points = Points(count);
  size_t bad = 0;
  for (const int64_t n : points) {
    const std::string where = "computing every item, operation " + std::to_string(n);
    bool ok = false;
    const bool clean = WithModel(
        [&](host::IDDDataModel* model) {
          hostrt::Host host(model);
          SetDefaultValues(host);
          ASSERT_EQ(host.InitAll(), gdx::S_OK);
          testing::ArmFailure(n, kInjected);
          ok = Delivered(ComputeEveryItem(host), where);
        },
        where);
    if (!ok || !clean) ++bad;
    if (bad > 10) break;
  }
  Report("computing every item", count, points.size(), bad, start);
  EXPECT_EQ(bad, 0u);
}

// One run of `s` against a new host and a new simulated flowmeter; with `failAt` > 0 the
// operation with that number (counted from the start of the run) fails. Answers the run's result
// and, in `operations`, the operations the run made.
HRESULT RunScenario(host::IDDDataModel* model, const Scenario& s, int64_t failAt,
                    int64_t* operations = nullptr, bool* hostFailure = nullptr) {
  hostrt::Host host(model);
  SetDefaultValues(host);
  if (HRESULT hr = host.InitAll(); gdx::Failed(hr)) return hr;
  sim::Flowmeter meter;
  std::string why;
  for (const auto& [name, value] : online::DefaultDevice())
    if (sim::FindParam(name)) meter.Set(name, value, &why);
  for (const auto& [name, value] : s.device) meter.Set(name, value, &why);
  hartlink::InProcessLink link(meter);
  online::ScriptedOperator op(s.answers);
  online::MethodSession session(host, link, op);
  for (const auto& [name, value] : s.edits) {
    host.SetValue(name, value);
    session.MarkEdited(name);
  }
  const int64_t start = Operations();
  if (failAt > 0) testing::ArmFailure(failAt, kInjected);
  const HRESULT hr = session.Run(s.method, s.actionVariable);
  testing::DisarmFailure();
  if (operations) *operations = Operations() - start;
  if (hostFailure) *hostFailure = session.hostFailure().has_value();
  return hr;
}

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << gdx::ToUtf8(s.method);
}

// One test per method run, so that the long ones can run side by side.
class FaultSweepMethod : public FaultSweep, public testing::WithParamInterface<Scenario> {};

TEST_P(FaultSweepMethod, Run) {
  const Scenario& s = GetParam();
  const std::string method = gdx::ToUtf8(s.method);
  int64_t count = 0;
  WithModel(
      [&](host::IDDDataModel* model) {
        ASSERT_EQ(RunScenario(model, s, 0, &count), gdx::S_OK) << method;
      },
      method + ", clean run");
  ASSERT_GT(count, 0) << method;

  const auto start = std::chrono::steady_clock::now();
  const std::vector<int64_t> points = Points(count);
  size_t bad = 0, hostFailures = 0;
  for (const int64_t n : points) {
    const std::string where = method + ", operation " + std::to_string(n);
    bool ok = false, hostFailure = false;
    const bool clean = WithModel(
        [&](host::IDDDataModel* model) {
          ok = Delivered(RunScenario(model, s, n, nullptr, &hostFailure), where);
        },
        where);
    if (hostFailure) ++hostFailures;
    if (!ok || !clean) ++bad;
    if (bad > 10) break;
  }
  Report(("method " + method).c_str(), count, points.size(), bad, start, hostFailures);
  EXPECT_EQ(bad, 0u) << method;
}

INSTANTIATE_TEST_SUITE_P(Method, FaultSweepMethod, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return gdx::ToUtf8(info.param.method);
                         });

}  // namespace
