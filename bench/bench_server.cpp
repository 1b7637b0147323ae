// Benchmarks of the server as a host uses it: start-up (load, create both classes, register
// every item) and computing every registered item once.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "refhost/refhost.h"
#include "server/identity.h"

namespace {

using gdx::ComPtr;

void StartUp(benchmark::State& state) {
  for (auto _ : state) {
    refhost::Module module;
    if (gdx::Failed(module.Load(GDX_SERVER_MODULE))) {
      state.SkipWithError("cannot load the server module");
      return;
    }
    ComPtr<host::IKernelInformation> info;
    ComPtr<host::IDDDataModel> model;
    module.Create(server::kClsidKernelInformation, &info);
    module.Create(server::kClsidDDDataModel, &model);
    refhost::Host host(model.get());
    benchmark::DoNotOptimize(host.InitAll());
  }
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond);

void ComputeEveryItem(benchmark::State& state) {
  refhost::Module module;
  if (gdx::Failed(module.Load(GDX_SERVER_MODULE))) {
    state.SkipWithError("cannot load the server module");
    return;
  }
  ComPtr<host::IDDDataModel> model;
  module.Create(server::kClsidDDDataModel, &model);
  refhost::Host host(model.get());
  host.InitAll();
  host.SetValue(L"CURROUTPASSIGN", gdx::Variant::FromLong(1));
  host.SetValue(L"SYSPARAOPTIONS", gdx::Variant::FromLong(128));
  host.SetValue(L"TOTASSIGN1", gdx::Variant::FromLong(2));
  std::vector<std::pair<int32_t, std::wstring>> items;
  for (const auto& item : host.registered()) {
    ComPtr<host::IItemRef> ref;
    item->get_Reference(ref.put());
    std::wstring name;
    int32_t kind = 0;
    ref->get_Name(&name);
    ref->get_Kind(&kind);
    items.emplace_back(kind, name);
  }
  for (auto _ : state)
    for (const auto& [kind, name] : items) benchmark::DoNotOptimize(host.Compute(kind, name).hr);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}
BENCHMARK(ComputeEveryItem)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
