#include "ddhost/online.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "ddhost/inputs.h"
#include "ddhost/item_json.h"
#include "ddhost/present.h"

namespace ddhost {

namespace {

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Online::Online(const ServerOptions& server, const OnlineOptions& options)
    : language_(options.language) {
  for (const auto& [name, value] : DefaultDevice()) {
    std::string why;
    if (device::FindParam(name) && !meter_.Set(name, value, &why))
      Fail("the default device does not fit the simulated flowmeter: " + why);
  }
  for (const std::string& set : options.deviceSets) {
    const auto [name, value] = ParseDeviceSet(set);
    std::string why;
    if (!meter_.Set(name, value, &why)) Refuse(why);
  }
  for (const std::string& r : options.responses) {
    const auto [command, code] = ParseResponse(r);
    meter_.ForceResponse(command, code);
  }
  link_ = std::make_unique<hartlink::InProcessLink>(meter_);
  session_ = std::make_unique<Session>(server, DefaultDevice());
  session_->Init();
  methods_ = std::make_unique<refhost::MethodSession>(host(), *link_, operator_);
  methods_->SetLanguage(Wide(language_));
  device_ = std::make_unique<session::DeviceSession>(host(), *methods_);
}

Online::~Online() = default;

Json Online::Variable(const std::wstring& name) {
  return session_->Compute(host::kVariableKind, name);
}

std::string Online::Label(const std::wstring& name) {
  const std::string label = TextIn(Variable(name), "label", language_);
  return label.empty() ? Utf8(name) : label + " (" + Utf8(name) + ")";
}

std::string Online::Shown(const std::wstring& name, const gdx::Variant& value,
                          const std::wstring& unit) {
  if (refhost::IsSecretVariable(name)) return Utf8(refhost::kMasked);
  Json v = Variable(name);
  v["unit"] = Utf8(unit);
  return ValueShown(v, value, language_);
}

void Online::Close() {
  device_.reset();
  methods_.reset();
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
