// ddhost identify: who answers on the link. Works with any HART device of universal revision
// 5, 6 or 7: its identity from commands 0, 13, 12 and 16, its device status, and whether this
// description covers it. Manufacturer and device type names come from the description's own
// enumerations where it has them. With --search, every device at polling addresses 0 to 63 and,
// behind each I/O system, its sub-devices as the I/O system lists them.
#include <cstdio>
#include <iostream>

#include "text/date.h"
#include "text/language.h"
#include "text/text.h"
#include "ddhost/link_commands.h"
#include "online/host_values.h"
#include "online/server_host.h"

namespace ddhost {

namespace {

// The text of `code` in a variable's enumeration, computed by the server; "" when none.
std::string EnumName(hostrt::Host& host, const wchar_t* variable, int code) {
  // Has the server compute the variable first so that its type and enumeration can be found. Any
  // failure gives "", and the caller then prints the bare code.
  if (!host.Compute(host::kVariableKind, variable).ok()) return "";
  const hostrt::Variable* v = host.Find<hostrt::Variable>(variable);
  const hostrt::VariableType* t = v ? v->typeObject() : nullptr;
  if (!t) return "";
  for (const auto& entry : t->enumEntries) {
    const auto* e = hostrt::Concrete<hostrt::EnumValue>(entry.item);
    // An entry without an explicit code is matched on its key: an entry with key 3 and no code
    // matches code 3. The English text is taken.
    if (e && e->code.value_or(entry.key) == code && e->description)
      return Utf8(text::PickLanguage(*e->description, L"en"));
  }
  return "";
}

// Lists the set bits from bit 7 down: 0x41 gives "0x41 (configuration changed, primary variable
// out of limits)", and 0 gives just "0x00".
std::string StatusText(uint8_t status) {
  static const char* const kBits[8] = {
      "primary variable out of limits", "non-primary variable out of limits",
      "loop current saturated",         "loop current fixed",
      "more status available",          "cold start",
      "configuration changed",          "device malfunction",
  };
  char hex[8];
  // "0xFF" and its terminator fit in the 8-byte buffer.
  std::snprintf(hex, sizeof hex, "0x%02X", unsigned{status});
  std::string s = hex;
  std::string bits;
  for (int b = 7; b >= 0; --b)
    if (status & (1 << b)) bits += (bits.empty() ? "" : ", ") + std::string(kBits[b]);
  return bits.empty() ? s : s + " (" + bits + ")";
}

// With an empty name, code 17 prints as just "17".
std::string Named(int code, const std::string& name) {
  return std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

// Sends one command to the device's unique address; the reply's data, or nullopt.
std::optional<hart::Frame> Ask(station::Connection& c, const station::Identity& id,
                               uint8_t command) {
  // The request carries no data. A link failure and any non-zero response code, including a
  // warning, both give nullopt.
  std::vector<uint8_t> pdu;
  hart::EncodeRequest(id.address, command, {}, &pdu, 0);
  const hartlink::Result r = c.link().Transact(pdu);
  if (!r.ok() || r.frame.responseCode != 0) return std::nullopt;
  return r.frame;
}

// `full`: ask the device for its tag, message and final assembly number too. A sub-device from
// its I/O system's list shows what the list gives.
void PrintIdentity(station::Connection& c, hostrt::Host& host, const station::Identity& id,
                   bool full) {
  // A sub-device found by a search is printed from its I/O system's list: indented, with the tag
  // the list gives, and with no preamble count or device status.
  const bool listed = !full && id.subDevice;
  const std::string maker = EnumName(host, L"company_identification_code", id.manufacturer);
  // The device type's name is looked up only for manufacturer code 17 below universal revision 7;
  // in every other case it prints as a bare number.
  const std::string type = id.manufacturer == 17 && id.universalRevision < 7
                               ? EnumName(host, L"device_type", id.deviceType)
                               : "";
  if (id.subDevice && listed)
    std::cout << "  sub-device on card " << id.subDevice->card << ", channel "
              << id.subDevice->channel << "\n";
  else if (id.subDevice)
    std::cout << "sub-device at card " << id.subDevice->card << ", channel "
              << id.subDevice->channel << ", polling address " << id.pollingAddress
              << " behind the I/O system on " << c.link().Name() << "\n";
  else
    std::cout << "polling address " << id.pollingAddress << " on " << c.link().Name()
              << (id.ioSystem ? " (I/O system)" : "") << "\n";
  // The full form takes the tag from command 13 instead.
  if (listed) std::cout << "  tag:                   " << id.tag << "\n";
  std::cout << "  manufacturer:          " << Named(id.manufacturer, maker) << "\n";
  std::cout << "  device type:           " << Named(id.deviceType, type)
            << (id.universalRevision >= 7 ? " (expanded)" : "") << "\n";
  std::cout << "  device id:             " << id.deviceId << "\n";
  std::cout << "  unique id:             " << station::UniqueIdText(id.address) << "\n";
  std::cout << "  revisions:             universal " << int{id.universalRevision} << ", device "
            << int{id.deviceRevision} << ", software " << int{id.softwareRevision} << ", hardware "
            << int{id.hardwareRevision} << "\n";
  if (!listed) std::cout << "  request preambles:     " << int{id.requestPreambles} << "\n";
  if (id.configChangeCounter)
    std::cout << "  configuration changes: " << *id.configChangeCounter << "\n";
  if (full) {
    // Tag, descriptor and date are printed only if all three fields parse from the reply.
    if (const auto r13 = Ask(c, id, 13)) {
      hart::Reader rd(r13->data);
      std::string tag, descriptor;
      hart::Date date;
      if (rd.PackedAscii(8, &tag) && rd.PackedAscii(16, &descriptor) && rd.Date(&date)) {
        const std::string d = text::Utf8(text::FormatDate(date));
        std::cout << "  tag:                   " << hart::TrimPadding(tag) << "\n";
        std::cout << "  descriptor:            " << hart::TrimPadding(descriptor) << "\n";
        std::cout << "  date:                  " << d << "\n";
      }
    }
    if (const auto r12 = Ask(c, id, 12)) {
      std::string message;
      if (hart::Reader(r12->data).PackedAscii(32, &message))
        std::cout << "  message:               " << hart::TrimPadding(message) << "\n";
    }
    if (const auto r16 = Ask(c, id, 16)) {
      uint32_t number = 0;
      // The final assembly number is read as a 3-byte unsigned integer.
      if (hart::Reader(r16->data).Unsigned(3, &number))
        std::cout << "  final assembly number: " << number << "\n";
    }
  }
  if (!listed) std::cout << "  device status:         " << StatusText(id.deviceStatus) << "\n";
  std::cout << "  covered by this description: " << (id.Covered() ? "yes" : "no") << "\n";
}

}  // namespace

void AddDeviceOptions(CLI::App* app, DeviceOptions* options) {
  app->add_option("--device", options->uri,
                  "Device: sim, sim-io:N, serial:PORT or hart-ip://HOST[:PORT], then a "
                  "sub-device /tag/TAG, /uid/ID or /card/C/channel/H behind an I/O system, "
                  "and ?OPTIONS")
      ->type_name("URI");
  app->add_option("--trace", options->trace, "Write every frame on the link to FILE")
      ->type_name("FILE");
  app->add_option("--pcap", options->pcap, "Write the session as a HART-IP capture to FILE")
      ->type_name("FILE");
}

void AddSimulatedOptions(CLI::App* app, DeviceOptions* options) {
  app->add_option("--device-set", options->deviceSets,
                  "Set a parameter of the simulated device (--device sim): NAME=VALUE")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  app->add_option("--response", options->responses,
                  "Have the simulated device answer command CMD with response CODE")
      ->type_name("CMD=CODE")
      ->allow_extra_args(false);
}

CLI::App* AddIdentifyCommand(CLI::App* app, IdentifyOptions* options) {
  CLI::App* identify =
      app->add_subcommand("identify", "Identify the HART device on --device (any device)");
  identify->add_flag("--search", options->search,
                     "List every device at polling addresses 0-63 and the sub-devices of each "
                     "I/O system");
  return identify;
}

// Initialises a server session so that EnumName can compute the description's enumerations. A
// search prints each identity it finds without sending further commands; otherwise the one device
// that is polled is printed in full.
int RunIdentify(const ServerOptions& server, const DeviceOptions& deviceOptions,
                const IdentifyOptions& options) {
  online::ServerHost session(server, {});
  session.Init();
  station::Device device(StationOptions(server, deviceOptions), online::DefaultDevice());
  station::Connection& connection = device.connection();
  if (options.search) {
    const std::vector<station::Identity> found = connection.Search();
    // A search that finds no device ends as a failure that names the link.
    if (found.empty())
      Fail("no device answers at polling addresses 0 to 63 on " + connection.link().Name());
    for (const station::Identity& id : found) PrintIdentity(connection, session.host(), id, false);
  } else {
    PrintIdentity(connection, session.host(), connection.Poll(), true);
  }
  std::cout.flush();
  session.Close();
  return 0;
}

}  // namespace ddhost
