// Benchmarks of the device session over the in-process link: host CPU per parameter read and
// per write (server computations included) set against the wire time of the same exchanges on
// a 1200 bit/s loop, and the upload of the whole device.
#include <benchmark/benchmark.h>

#include <memory>

#include "sim/flowmeter.h"
#include "hartlink/in_process.h"
#include "online/method_run.h"
#include "hostrt/hostrt.h"
#include "server/identity.h"
#include "online/device_session.h"

namespace {

using gdx::ComPtr;

// 11 bits a byte on the loop (start, 8 data, odd parity, stop) at 1200 bit/s, with the
// preambles that go with each frame.
constexpr double kSecondsPerByte = 11.0 / 1200.0;
constexpr int kPreambles = 5;

class Bench {
 public:
  bool Open() {
    if (gdx::Failed(module_.Load(GDX_SERVER_MODULE))) return false;
    module_.Create(server::kClsidDDDataModel, &model_);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    if (gdx::Failed(host_->InitAll())) return false;
    for (const auto& [name, value] : meter_.Values()) host_->SetValue(gdx::FromUtf8(name), value);
    link_ = std::make_unique<hartlink::InProcessLink>(meter_);
    methods_ = std::make_unique<online::MethodSession>(*host_, *link_, operator_);
    device_ = std::make_unique<online::DeviceSession>(*methods_);
    return true;
  }
  ~Bench() {
    device_.reset();
    methods_.reset();
    host_.reset();
    model_.reset();
  }
  online::DeviceSession& device() { return *device_; }
  // Loop time of the exchanges made since `first`.
  double WireSeconds(size_t first) const {
    double bytes = 0;
    const auto& x = methods_->exchanges();
    for (size_t i = first; i < x.size(); ++i)
      bytes += static_cast<double>(x[i].request.size() + x[i].reply.size() + 2 * kPreambles);
    return bytes * kSecondsPerByte;
  }
  size_t Exchanges() const { return methods_->exchanges().size(); }

 private:
  hostrt::Module module_;
  ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
  sim::Flowmeter meter_;
  std::unique_ptr<hartlink::InProcessLink> link_;
  online::ScriptedOperator operator_;
  std::unique_ptr<online::MethodSession> methods_;
  std::unique_ptr<online::DeviceSession> device_;
};

// wire_ms: loop time per iteration; wire_per_cpu: loop time over the host's CPU time (a rate
// of wire seconds per measured second), how many times longer the wire takes than the host.
void Report(benchmark::State& state, const Bench& b, size_t first) {
  const double wire = b.WireSeconds(first) / static_cast<double>(state.iterations());
  state.counters["wire_ms"] = wire * 1e3;
  state.counters["wire_per_cpu"] =
      benchmark::Counter(b.WireSeconds(first), benchmark::Counter::kIsRate);
  state.counters["exchanges"] =
      static_cast<double>(b.Exchanges() - first) / static_cast<double>(state.iterations());
}

void ReadParameter(benchmark::State& state) {
  Bench b;
  if (!b.Open()) return state.SkipWithError("cannot load the server module");
  b.device().Read(L"CURROUTPTIMECONST");  // connects
  const size_t first = b.Exchanges();
  for (auto _ : state) benchmark::DoNotOptimize(b.device().Read(L"CURROUTPTIMECONST").ok());
  Report(state, b, first);
}
BENCHMARK(ReadParameter)->Unit(benchmark::kMicrosecond);

void WriteParameter(benchmark::State& state) {
  Bench b;
  if (!b.Open()) return state.SkipWithError("cannot load the server module");
  b.device().Read(L"HMIDAMPING");
  const size_t first = b.Exchanges();
  float value = 1;
  for (auto _ : state) {
    value = value == 1 ? 2 : 1;
    const online::Edit e = b.device().Write(L"HMIDAMPING", gdx::Variant::FromSingle(value));
    if (e.outcome != online::Edit::kWritten) return state.SkipWithError(e.reason.c_str());
  }
  Report(state, b, first);
}
BENCHMARK(WriteParameter)->Unit(benchmark::kMicrosecond);

void UploadWholeDevice(benchmark::State& state) {
  Bench b;
  if (!b.Open()) return state.SkipWithError("cannot load the server module");
  const size_t first = b.Exchanges();
  size_t items = 0;
  for (auto _ : state) {
    const online::Upload u = b.device().ReadAll();
    if (u.failure) return state.SkipWithError("the upload failed");
    items = u.read.size();
  }
  Report(state, b, first);
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(UploadWholeDevice)->Unit(benchmark::kMillisecond);

}  // namespace
