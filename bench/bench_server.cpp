// Benchmarks of the server as a host uses it: start-up (load, create both classes, register
// every item), computing every registered item (all kinds and each kind alone), finding the
// first and the last item of a kind, and one or two host sessions on threads of their own.
#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "methods/methods.h"
#include "model/menus/menus.h"
#include "model/relations/arrays.h"
#include "model/relations/collections.h"
#include "model/relations/relations.h"
#include "model/variables/variables.h"
#include "hostrt/hostrt.h"
#include "server/identity.h"

namespace {

using gdx::ComPtr;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One host session with every item registered and a few values that widen the computations.
class Session {
 public:
  explicit Session(hostrt::Module& module) {
    module.Create(server::kClsidDDDataModel, &model_);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    ok_ = gdx::Succeeded(host_->InitAll());
    host_->SetValue(L"CURROUTPASSIGN", gdx::Variant::FromLong(1));
    host_->SetValue(L"SYSPARAOPTIONS", gdx::Variant::FromLong(128));
    host_->SetValue(L"TOTASSIGN1", gdx::Variant::FromLong(2));
    for (const auto& view : host_->registered()) {
      const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
      items_.emplace_back(item->kind(), item->name());
    }
  }
  ~Session() {
    host_.reset();
    model_.reset();
  }
  bool ok() const { return ok_; }

  // Computes every registered item of `kind` (every item at all for -1) once.
  int64_t Sweep(int32_t kind = -1) {
    int64_t n = 0;
    for (const auto& [k, name] : items_)
      if (kind < 0 || k == kind) {
        benchmark::DoNotOptimize(host_->Compute(k, name).hr);
        ++n;
      }
    return n;
  }

 private:
  ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
  std::vector<std::pair<int32_t, std::wstring>> items_;
  bool ok_ = false;
};

hostrt::Module& LoadedModule() {
  static hostrt::Module module;
  if (!module.loaded()) module.Load(GDX_SERVER_MODULE);
  return module;
}

void StartUp(benchmark::State& state) {
  for (auto _ : state) {
    hostrt::Module module;
    if (gdx::Failed(module.Load(GDX_SERVER_MODULE))) {
      state.SkipWithError("cannot load the server module");
      return;
    }
    ComPtr<host::IKernelInformation> info;
    ComPtr<host::IDDDataModel> model;
    module.Create(server::kClsidKernelInformation, &info);
    module.Create(server::kClsidDDDataModel, &model);
    hostrt::Host host(model.get());
    benchmark::DoNotOptimize(host.InitAll());
  }
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond);

// Every registered item once per iteration (argument: the kind, -1 for all).
void ComputeEveryItem(benchmark::State& state) {
  Session session(LoadedModule());
  if (!session.ok()) {
    state.SkipWithError("cannot set up a session");
    return;
  }
  const auto kind = static_cast<int32_t>(state.range(0));
  int64_t items = 0;
  for (auto _ : state) items += session.Sweep(kind);
  state.SetItemsProcessed(items);
}
BENCHMARK(ComputeEveryItem)
    ->ArgName("kind")
    ->Arg(-1)
    ->Arg(host::kVariableKind)
    ->Arg(host::kCommandKind)
    ->Arg(host::kMenuKind)
    ->Arg(host::kMethodKind)
    ->Arg(host::kRelationKind)
    ->Arg(host::kItemArrayKind)
    ->Arg(host::kCollectionKind)
    ->Unit(benchmark::kMicrosecond);

// Name dispatch: finding the first and the last registered item of a kind in its table.
template <class Def>
void FindItem(benchmark::State& state, const dd::ItemTable<Def>& table, bool last) {
  std::wstring_view name;
  table.ForEach([&](const Def& d) {
    if (name.empty() || last) name = d.name;
  });
  const std::wstring wanted(name);  // not the table's own text
  for (auto _ : state) {
    const std::wstring& n = wanted;
    benchmark::DoNotOptimize(n.data());
    benchmark::DoNotOptimize(table.Find(n));
  }
}
BENCHMARK_CAPTURE(FindItem, variable_first, dd::VariableTable(), false);
BENCHMARK_CAPTURE(FindItem, variable_last, dd::VariableTable(), true);
BENCHMARK_CAPTURE(FindItem, command_first, dd::CommandTable(), false);
BENCHMARK_CAPTURE(FindItem, command_last, dd::CommandTable(), true);
BENCHMARK_CAPTURE(FindItem, menu_first, dd::MenuTable(), false);
BENCHMARK_CAPTURE(FindItem, menu_last, dd::MenuTable(), true);
BENCHMARK_CAPTURE(FindItem, method_first, dd::MethodTable(), false);
BENCHMARK_CAPTURE(FindItem, method_last, dd::MethodTable(), true);
BENCHMARK_CAPTURE(FindItem, relation_first, dd::RelationTable(), false);
BENCHMARK_CAPTURE(FindItem, relation_last, dd::RelationTable(), true);
BENCHMARK_CAPTURE(FindItem, array_first, dd::ArrayTable(), false);
BENCHMARK_CAPTURE(FindItem, array_last, dd::ArrayTable(), true);
BENCHMARK_CAPTURE(FindItem, collection_first, dd::CollectionTable(), false);
BENCHMARK_CAPTURE(FindItem, collection_last, dd::CollectionTable(), true);

// One session per thread, each sweeping every item: total sweeps per second, and the CPU time
// each thread spends on one sweep (which a loaded machine does not inflate).
void SessionsInThreads(benchmark::State& state) {
  Session session(LoadedModule());
  if (!session.ok()) {
    state.SkipWithError("cannot set up a session");
    return;
  }
  session.Sweep();  // every item current once
  double cpu = 0;
  for (auto _ : state) {
    double t = ThreadCpuSeconds();
    session.Sweep();
    cpu += ThreadCpuSeconds() - t;
  }
  const auto sweeps = static_cast<double>(state.iterations());
  state.counters["sweeps"] = benchmark::Counter(sweeps, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_sweep"] =
      benchmark::Counter(sweeps > 0 ? 1e3 * cpu / sweeps : 0, benchmark::Counter::kAvgThreads);
}
BENCHMARK(SessionsInThreads)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
