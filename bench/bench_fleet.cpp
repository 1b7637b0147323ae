// Fleet uploads by one process: N simulated flowmeters, each behind a HART-IP server of its own
// on 127.0.0.1 (unpaced), uploaded by the fleet runner with its files and store versions. The
// counters are the host CPU time per device (user and system, every thread of the process) and
// the process's peak resident set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "fleet/upload.h"
#include "online/host_values.h"
#include "sim/hart_ip_server.h"

namespace {

double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakRssMiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// One simulated flowmeter behind a HART-IP server on a free port.
struct Served {
  explicit Served(int id) {
    std::string why;
    for (const auto& [name, value] : online::DefaultDevice())
      if (sim::FindParam(name)) meter.Set(name, value, &why);
    meter.Set("device_id", gdx::Variant::FromLong(id), &why);
    sim::HartIpServerOptions o;
    o.port = 0;
    server = std::make_unique<sim::HartIpServer>(device, o);
    server->Open(&why);
    thread = std::thread([this] { server->Serve(stop); });
  }
  ~Served() {
    stop = true;
    thread.join();
  }
  std::string Uri() const { return "hart-ip://127.0.0.1:" + std::to_string(server->port()); }

  sim::Flowmeter meter;
  sim::SharedDevice device{meter};
  std::unique_ptr<sim::HartIpServer> server;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// FleetUpload/N: N devices uploaded concurrently (each on its own gateway).
void FleetUpload(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Served>> devices;
  std::vector<std::string> uris;
  for (int i = 0; i < n; ++i) {
    devices.push_back(std::make_unique<Served>(i + 1));
    uris.push_back(devices.back()->Uri());
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dd_bench_fleet_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "out");
  fleet::Options o;
  o.outDir = (dir / "out").string();
  o.store = std::make_shared<store::Store>((dir / "plant.db").string());
  double cpu = 0;
  size_t uploaded = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    const fleet::Summary s = fleet::Upload(uris, o);
    cpu += ProcessCpuSeconds() - before;
    uploaded += s.Count(fleet::DeviceResult::kUploaded);
    if (s.Count(fleet::DeviceResult::kFailed) > 0) state.SkipWithError("a device failed");
  }
  o.store.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  state.counters["cpu_per_device_ms"] = uploaded ? cpu / static_cast<double>(uploaded) * 1e3 : 0;
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(FleetUpload)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
