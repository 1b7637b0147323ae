// Fleet uploads by one process, with their files and store versions:
//   FleetUpload/N  N simulated flowmeters, each behind a HART-IP server of its own on 127.0.0.1
//                  (unpaced). Counters: CPU time per device (user and system, every thread of
//                  the process) and the process's peak resident set.
//   SessionHeap/N  the heap of one fleet session (malloc's count of bytes in use): N sessions
//                  on simulated devices of this process, sharing one host as a fleet run's do,
//                  opened one after another on this thread and each kept open, parked as while
//                  it waits on the wire; per session after the station is opened, after the
//                  upload and once parked (the first session, which grows the host, left out).
//   Plant/...      simulated I/O systems, each a HART-IP server on 127.0.0.1 with flowmeters
//                  on its loops, uploaded by one fleet run through their listings. Counters: the
//                  host's CPU per device (the process's CPU less the serving threads'), the
//                  most device sessions open at once, the peak resident set of the run and the
//                  resident set of the simulated side alone (measured once the I/O systems
//                  serve, before the upload starts), and the wall time against the wire floor
//                  of the busiest loop (the loop time of its devices' exchanges at 1200 bit/s,
//                  hart::ExchangeTime), which means something with paced loops only.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fleet/upload.h"
#include "online/host_pool.h"
#include "online/host_values.h"
#include "online/server_host.h"
#include "sim/hart_ip_server.h"
#include "sim/io_system.h"
#include "station/station.h"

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

double HeapMiB() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

void SessionHeap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double station = 0, upload = 0, parked = 0, closed = 0;
  for (auto _ : state) {
    // As a fleet run holds them: one pool, one shape, no records, parked while waiting.
    online::HostPool pool(online::ServerOptions{}, online::DefaultDevice(), 1);
    std::shared_ptr<const online::DeviceShape> shape;
    std::vector<std::unique_ptr<station::Device>> devices;
    std::vector<std::unique_ptr<online::HostPool::Lease>> leases;
    std::vector<std::unique_ptr<station::Station>> stations;
    station::Options so;
    so.uri = "sim";
    for (int i = 0; i < n; ++i) {
      devices.push_back(std::make_unique<station::Device>(so, online::DefaultDevice()));
      devices.back()->Open();  // the simulated device's own heap is not the session's
      const double start = HeapMiB();
      leases.push_back(std::make_unique<online::HostPool::Lease>(pool));
      stations.push_back(std::make_unique<station::Station>(leases.back()->host(),
                                                            *devices.back(), "en", shape));
      shape = stations.back()->device().shape();
      stations.back()->methods().SetKeepRecords(false);
      stations.back()->methods().Share(leases.back().get());
      const double opened = HeapMiB();
      if (stations.back()->device().ReadAll().failure) state.SkipWithError("the upload failed");
      const double uploaded = HeapMiB();
      leases.back()->Park();  // as while its next exchange is on the wire
      const double waiting = HeapMiB();
      if (i > 0) {  // the first session's figures hold the host's own growth
        station += opened - start;
        upload += uploaded - opened;
        parked += waiting - start;
      }
    }
    const double before = HeapMiB();
    while (!stations.empty()) {
      leases.back()->Resume();  // the one host again: the station's host still
      stations.pop_back();
      leases.pop_back();
    }
    closed += before - HeapMiB();
  }
  const double sessions = static_cast<double>(n - 1) * static_cast<double>(state.iterations());
  state.counters["station_open_KiB"] = station / sessions * 1024;
  state.counters["upload_KiB"] = upload / sessions * 1024;
  state.counters["parked_session_KiB"] = parked / sessions * 1024;
  state.counters["all_closed_KiB"] = closed * 1024;
}
BENCHMARK(SessionHeap)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double StatusMiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

// Starts the process's peak resident set afresh (VmHWM) where the kernel allows it.
void ResetPeakRss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double ThreadCpuSeconds(std::thread& t) {
  clockid_t clock;
  timespec ts{};
  if (::pthread_getcpuclockid(t.native_handle(), &clock) != 0 || ::clock_gettime(clock, &ts) != 0)
    return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One simulated I/O system with its flowmeters behind a HART-IP server on a free port.
struct ServedIoSystem {
  ServedIoSystem(int flowmeters, const sim::IoSystemOptions& io, int maxSessions) {
    std::string why;
    system = sim::BuildIoSystem(flowmeters, online::DefaultDevice(), io, &why);
    if (!system) throw std::runtime_error(why);
    sim::HartIpServerOptions o;
    o.port = 0;
    o.maxSessions = maxSessions;
    server = std::make_unique<sim::HartIpServer>(*system, o);
    if (!server->Open(&why)) throw std::runtime_error(why);
    thread = std::thread([this] { server->Serve(stop); });
  }
  ~ServedIoSystem() {
    stop = true;
    thread.join();
  }
  std::string Uri() const { return "hart-ip://127.0.0.1:" + std::to_string(server->port()); }

  std::unique_ptr<sim::IoSystem> system;
  std::unique_ptr<sim::HartIpServer> server;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// Plant/systems/devices per system/devices per loop/sessions per gateway/paced: one fleet run
// through every I/O system's listing.
void Plant(benchmark::State& state) {
  const int systems = static_cast<int>(state.range(0));
  const int perSystem = static_cast<int>(state.range(1));
  const int perLoop = static_cast<int>(state.range(2));
  const int budget = static_cast<int>(state.range(3));
  const bool paced = state.range(4) != 0;

  ResetPeakRss();
  std::vector<std::unique_ptr<ServedIoSystem>> plant;
  std::vector<std::string> uris;
  std::map<std::string, sim::IoSystem*> byUri;
  sim::IoSystemOptions io;
  io.pace = paced;
  io.devicesPerLoop = static_cast<uint8_t>(perLoop);
  for (int i = 0; i < systems; ++i) {
    io.deviceId = 0x00A001 + static_cast<uint32_t>(i);
    // Room for every session of the budget and the listing's.
    plant.push_back(std::make_unique<ServedIoSystem>(perSystem, io, budget + 2));
    uris.push_back(plant.back()->Uri());
    byUri[uris.back()] = plant.back()->system.get();
  }
  const double simRss = StatusMiB("VmRSS");

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dd_bench_plant_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "out");
  fleet::Options o;
  o.outDir = (dir / "out").string();
  o.store = std::make_shared<store::Store>((dir / "plant.db").string());
  o.sessionsPerGateway = budget;
  o.enumerate = [&o](const std::string& uri) { return fleet::CoveredDevices(uri, o.backoff); };
  size_t mostOpen = 0;  // the progress reports come one at a time
  o.progress = [&mostOpen](const fleet::Status& s) { mostOpen = std::max(mostOpen, s.running); };

  double hostCpu = 0, wall = 0, floor = 0;
  size_t uploaded = 0;
  for (auto _ : state) {
    double serving = 0;
    for (auto& s : plant) serving -= ThreadCpuSeconds(s->thread);
    const double before = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const fleet::Summary summary = fleet::Upload(uris, o);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& s : plant) serving += ThreadCpuSeconds(s->thread);
    hostCpu += ProcessCpuSeconds() - before - serving;
    uploaded += summary.Count(fleet::DeviceResult::kUploaded);
    if (summary.Count(fleet::DeviceResult::kFailed) > 0) {
      for (const fleet::DeviceResult& d : summary.devices)
        if (d.state == fleet::DeviceResult::kFailed) {
          state.SkipWithError(("a device failed: " + d.target.uri + ": " + d.error).c_str());
          break;
        }
      break;
    }
    // The busiest loop: the devices of each (system, card, channel) by their unique ids.
    std::map<std::pair<std::string, std::pair<int, int>>, double> loops;
    for (const fleet::DeviceResult& d : summary.devices) {
      sim::IoSystem& system = *byUri.at(d.target.gateway);
      for (size_t i = 0; i < system.size(); ++i) {
        double id = 0;
        if (const gdx::Variant* v = system.device(i).Get("device_id")) v->ToDouble(&id);
        char text[16];
        std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(id));
        std::string uid;
        for (char c : d.uniqueId)
          if (c != ' ') uid += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (uid.size() >= 6 && uid.compare(uid.size() - 6, 6, text) == 0) {
          const sim::Placement& p = system.placement(i);
          loops[{d.target.gateway, {p.card, p.channel}}] += d.wire;
        }
      }
    }
    double busiest = 0;
    for (const auto& [where, seconds] : loops) busiest = std::max(busiest, seconds);
    floor += busiest;
  }
  const double peakRss = StatusMiB("VmHWM");
  plant.clear();
  o.store.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const double runs = static_cast<double>(state.iterations());
  state.counters["devices"] = static_cast<double>(systems * perSystem);
  state.counters["host_cpu_per_device_ms"] =
      uploaded ? hostCpu / static_cast<double>(uploaded) * 1e3 : 0;
  state.counters["peak_rss_MiB"] = peakRss;
  state.counters["most_sessions_open"] = static_cast<double>(mostOpen);
  state.counters["sim_rss_MiB"] = simRss;
  state.counters["wall_s"] = wall / runs;
  state.counters["wire_floor_s"] = floor / runs;
  state.counters["wall_over_floor"] = floor > 0 ? wall / floor : 0;
}
// 10 I/O systems of 100 flowmeters, unpaced: every session open at once (100 a gateway), then
// 10 a gateway. Paced, 2 sessions a gateway: 10 I/O systems of 2 flowmeters sharing one loop,
// then of 2 flowmeters on loops of their own.
BENCHMARK(Plant)
    ->ArgNames({"systems", "per_system", "per_loop", "budget", "paced"})
    ->Args({10, 100, 1, 100, 0})
    ->Args({10, 100, 1, 10, 0})
    ->Args({10, 2, 2, 2, 1})
    ->Args({10, 2, 1, 2, 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
