#include "ddhost/online.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "ddhost/inputs.h"
#include "ddhost/item_json.h"
#include "ddhost/lookup.h"
#include "ddhost/present.h"

namespace ddhost {

namespace {

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

station::Options StationOptions(const DeviceOptions& options) {
  station::Options o;
  o.uri = options.uri;
  o.trace = options.trace;
  o.pcap = options.pcap;
  for (const std::string& set : options.deviceSets) o.deviceSets.push_back(ParseDeviceSet(set));
  for (const std::string& r : options.responses) o.responses.push_back(station::ParseResponse(r));
  return o;
}

DeviceLink::DeviceLink(hostrt::Host& host, const OnlineOptions& options)
    : end_(StationOptions(options.device), DefaultDevice()) {
  station_ = std::make_unique<station::Station>(host, end_, options.language);
}

DeviceLink::~DeviceLink() = default;

bool ReadShown(DeviceLink& link, const std::vector<std::pair<int32_t, std::wstring>>& items,
               bool quiet) {
  online::DeviceSession& device = link.device();
  const size_t before = device.methods().exchanges().size();
  Progress bar("reading the device", quiet);
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [kind, name] = items[i];
    if (const std::optional<online::Reply> r = device.MakeCurrent(kind, name))
      Fail("reading " + Utf8(name) + " from " + link.name() + ": " + r->Describe());
    bar.Update(i + 1, items.size());
  }
  return device.methods().exchanges().size() != before;
}

bool NotRead(online::DeviceSession& device, std::wstring_view variable) {
  return !device.Current(variable) && device.map().ReadRoute(variable).exists();
}

Online::Online(const ServerOptions& server, const OnlineOptions& options)
    : options_(options), language_(options.language) {
  end_ = std::make_unique<station::Device>(StationOptions(options.device), DefaultDevice());
  session_ = std::make_unique<Session>(server, DefaultDevice());
  session_->Init();
}

Online::~Online() = default;

online::DeviceSession& Online::device() {
  if (!station_) station_ = std::make_unique<station::Station>(host(), *end_, language_);
  return station_->device();
}

Json Online::Variable(const std::wstring& name) {
  return session_->Compute(host::kVariableKind, name);
}

std::string Online::Label(const std::wstring& name) {
  const std::string label = TextIn(Variable(name), "label", language_);
  return label.empty() ? Utf8(name) : label + " (" + Utf8(name) + ")";
}

std::string Online::Shown(const std::wstring& name, const gdx::Variant& value,
                          const std::wstring& unit) {
  if (text::IsSecretVariable(name)) return Utf8(text::kMaskedWide);
  Json v = Variable(name);
  v["unit"] = Utf8(unit);
  return ValueShown(v, value, language_);
}

void Online::Close() {
  station_.reset();
  end_.reset();
  session_->Close();
}

Progress::Progress(std::string what, bool quiet)
    : what_(std::move(what)), shown_(!quiet && isatty(STDERR_FILENO)), start_(Seconds()) {}

Progress::~Progress() {
  if (drawn_) std::fprintf(stderr, "\n");
}

void Progress::Update(size_t done, size_t all) {
  if (!shown_ || all == 0) return;
  constexpr int kWidth = 30;
  const double elapsed = Seconds() - start_;
  const int filled = static_cast<int>(kWidth * done / all);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, '.');
  char left[48] = "";
  if (done > 0 && done < all)
    std::snprintf(left, sizeof left, ", about %.0f s left",
                  elapsed / static_cast<double>(done) * static_cast<double>(all - done));
  std::fprintf(stderr, "\r%s [%s] %zu/%zu  %.1f s%s\033[K", what_.c_str(), bar.c_str(), done, all,
               elapsed, left);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace ddhost
