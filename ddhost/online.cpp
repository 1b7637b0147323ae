/*
 * Builds the device side of an online session from command-line options. StationOptions turns the
 * option text into station options, resolving device sets in the session's language. DeviceLink
 * and Online each construct a station::Device from those options. Online also loads and
 * initialises the server host, and creates its Station only when device() is first called.
 * ReadShown drives a read of the shown items with a progress bar and Fail()s when the link fails.
 */
#include "ddhost/online.h"

#include "online/catalog.h"
#include "online/inputs.h"
#include "online/item_json.h"
#include "online/present.h"
#include "online/read_plan.h"

namespace ddhost {

station::Options StationOptions(const ServerOptions& server, const DeviceOptions& options,
                                const std::string& language) {
  station::Options o;
  o.uri = options.uri;
  o.trace = options.trace;
  o.pcap = options.pcap;
  o.deviceSets = online::ResolveDeviceSets(server, options.deviceSets, language);
  for (const std::string& r : options.responses) o.responses.push_back(station::ParseResponse(r));
  return o;
}

DeviceLink::DeviceLink(const ServerOptions& server, hostrt::Host& host,
                       const OnlineOptions& options)
    : end_(StationOptions(server, options.device, options.language), online::DefaultDevice()) {
  // end_ is built in the initialiser list, so it exists before the Station is made over it here.
  // Declared before station_, it is also destroyed after it.
  station_ = std::make_unique<station::Station>(host, end_, options.language);
}

DeviceLink::~DeviceLink() = default;

bool ReadShown(DeviceLink& link, const std::vector<std::pair<int32_t, std::wstring>>& items,
               bool quiet) {
  Progress bar("reading the device", quiet);
  const online::ReadOutcome o = online::ReadShown(
      link.device(), items, [&](size_t done, size_t all) { bar.Update(done, all); });
  if (o.failure) Fail("reading from " + link.name() + ": " + o.failure->Describe());
  // The result says whether any transaction was sent, not whether any value changed.
  return o.transactions > 0;
}

bool NotRead(online::DeviceSession& device, std::wstring_view variable) {
  // Only variables that have a read route count, so a variable that cannot be read from the device
  // is never reported as not read.
  return !device.Current(variable) && device.map().ReadRoute(variable).exists();
}

Online::Online(const ServerOptions& server, const OnlineOptions& options)
    : options_(options), language_(options.language) {
  end_ = std::make_unique<station::Device>(StationOptions(server, options.device, options.language),
                                           online::DefaultDevice());
  session_ = std::make_unique<online::ServerHost>(server, online::DefaultDevice());
  session_->Init();
}

Online::~Online() = default;

online::DeviceSession& Online::device() {
  // The Station is created on the first call, over the host and end_, so commands that never use
  // the device never connect.
  if (!station_) station_ = std::make_unique<station::Station>(host(), *end_, language_);
  return station_->device();
}

Json Online::Variable(const std::wstring& name) {
  return session_->Compute(host::kVariableKind, name);
}

std::string Online::Label(const std::wstring& name) {
  const std::string label = online::TextIn(Variable(name), "label", language_);
  return label.empty() ? Utf8(name) : label + " (" + Utf8(name) + ")";
}

std::string Online::Shown(const std::wstring& name, const gdx::Variant& value,
                          const std::wstring& unit) {
  // Secrets are masked before the variable is computed.
  if (text::IsSecretVariable(name)) return Utf8(text::kMaskedWide);
  Json v = Variable(name);
  v["unit"] = Utf8(unit);
  return online::ValueShown(v, value, language_);
}

void Online::Close() {
  // The station is released before the device end it was built over, and both go before the server
  // session is closed.
  station_.reset();
  end_.reset();
  session_->Close();
}

}  // namespace ddhost
