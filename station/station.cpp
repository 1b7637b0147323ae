// The device end of a station and the sessions over it.
#include "station/station.h"

#include "text/text.h"

#include "errors/error.h"

namespace station {

namespace {

// Marked noreturn, so callers such as ParseResponse need no return after it.
[[noreturn]] void BadInput(std::string message) {
  errors::Throw(errors::Kind::kBadInput, std::move(message));
}

// Control characters become blanks so a refusal stays on one line.
std::string Quoted(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  // Bytes from 0x20 up pass unchanged; for example "a\nb" becomes 'a b'.
  return "'" + s + "'";
}

// Accepts 1 to 3 ASCII digits worth at most 255, and leading zeros are allowed: "007" gives 7,
// "256" fails on value and "1000" on length. The three-digit cap keeps `v` at 999 or less, so it
// cannot overflow. `out` is left untouched on failure.
bool ParseByte(std::string_view s, uint8_t* out) {
  if (s.empty() || s.size() > 3) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

// A refused value names the parameter and, unless it is a secret, the value.
std::string Refusal(const std::string& name, const std::string& why) {
  return text::IsSecretVariable(name) ? name + ": the value does not fit" : why;
}

}  // namespace

// Splits at the first '='. "48=32" gives {48, 32}; "48=" fails on the empty right side, and
// "1=2=3" fails because "2=3" is not digits.
std::pair<uint8_t, uint8_t> ParseResponse(std::string_view text) {
  const size_t eq = text.find('=');
  uint8_t command = 0, code = 0;
  if (eq == std::string_view::npos || !ParseByte(text.substr(0, eq), &command) ||
      !ParseByte(text.substr(eq + 1), &code))
    BadInput("response " + Quoted(text) + " is not CMD=CODE with both in 0..255");
  return {command, code};
}

// A URI that is not simulated refuses device settings and forced response codes. A sim-io URI
// builds its I/O system from `defaults` and gets no meter. Any other kind keeps neither a meter
// nor an I/O system, so connection() passes a null responder.
Device::Device(const Options& options, const Values& defaults, const Values& hostValues)
    : options_(options), uri_(ParseDeviceUri(options.uri)) {
  if (uri_.kind != DeviceUri::kSim) {
    if (!options.deviceSets.empty() || !options.responses.empty())
      BadInput("--device-set and --response apply to the simulated device only (--device sim)");
    if (uri_.kind == DeviceUri::kSimIo) {
      sim::IoSystemOptions io;
      io.pace = uri_.pace;
      std::string why;
      io_ = sim::BuildIoSystem(uri_.simFlowmeters, defaults, io, &why);
      if (!io_)
        errors::Throw(errors::Kind::kFailed,
                      "the default device does not fit the simulated flowmeter: " + why);
    }
    return;
  }
  // The settings go in order, defaults, then host values, then --device-set, each overwriting the
  // earlier ones. Forced codes go last. Defaults and host values skip names FindParam does not
  // know, but --device-set names go to Set unfiltered, so a refusal there ends in kBadInput. A
  // refused default is kFailed instead.
  meter_ = std::make_unique<sim::Flowmeter>();
  std::string why;
  for (const auto& [name, value] : defaults)
    if (sim::FindParam(name) && !meter_->Set(name, value, &why))
      errors::Throw(errors::Kind::kFailed,
                    "the default device does not fit the simulated flowmeter: " + why);
  for (const auto& [name, value] : hostValues)
    if (sim::FindParam(name) && !meter_->Set(name, value, &why))
      BadInput("the simulated device refuses " + Refusal(name, why));
  for (const auto& [name, value] : options.deviceSets)
    if (!meter_->Set(name, value, &why)) BadInput("--device-set " + Refusal(name, why));
  for (const auto& [command, code] : options.responses) meter_->ForceResponse(command, code);
}

Device::~Device() = default;

// Created on first call. The responder is the meter for sim, the I/O system for sim-io, and null
// otherwise. The cast gives both operands of ?: the common type hart::Responder*.
Connection& Device::connection() {
  if (!connection_)
    connection_ = std::make_unique<Connection>(
        uri_, meter_ ? static_cast<hart::Responder*>(meter_.get()) : io_.get(), options_.trace,
        options_.pcap);
  return *connection_;
}

// If ConnectCovered throws, identity_ stays unset, so a later call polls again.
const Identity& Device::Open() {
  if (!identity_) identity_ = std::make_unique<Identity>(connection().ConnectCovered());
  return *identity_;
}

// Members initialize in declaration order: device_, identity_ (a copy of Open's result), then
// operator_ before methods_, which is handed it. The device session is built over *methods_.
// HideInTrace runs last because SecretBytes reads the session's command map.
Station::Station(hostrt::Host& host, Device& device, const std::string& language,
                 std::shared_ptr<const online::DeviceShape> shape)
    : device_(device), identity_(device.Open()) {
  methods_ = std::make_unique<online::MethodSession>(host, device.connection().link(), operator_);
  methods_->SetDevice(identity_.address);
  methods_->SetLanguage(gdx::FromUtf8(language));
  session_ = std::make_unique<online::DeviceSession>(*methods_, std::move(shape));
  session_->SetAudit(device.options().audit);
  // The poll's reply is the session's read of the identity: command 0 is not sent again.
  if (identity_.command0) session_->Accept(0, *identity_.command0);
  device.connection().HideInTrace(SecretBytes(*methods_, session_->map()));
}

// session_ is released first since it was built over *methods_. operator_, which methods_ was
// given, outlives both.
Station::~Station() {
  session_.reset();
  methods_.reset();
}

}  // namespace station
