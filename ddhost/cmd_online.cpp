// Registers the online subcommands on the command line and runs the one given.
#include <CLI/CLI.hpp>

#include "ddhost/link_commands.h"
#include "ddhost/online_commands.h"
#include "ddhost/plant.h"

namespace ddhost {

namespace {

// Holds every target that CLI11 writes into while parsing the online subcommands. It must outlive
// parsing, so it lives in State(). The subcommand pointers are kept so the one that was given can
// be tested after parsing.
struct Parsed {
  OnlineOptions online;
  std::vector<std::string> assignments;
  // out serves both single-device upload and upload --all, where it is copied into fleet.out and
  // names a folder.
  std::string out, file, left, right;
  bool dryRun = false, resetChanged = false, all = false;
  bool uploadAll = false, historyJson = false;
  // Read only by upload --all.
  UploadAllOptions fleet;
  std::string store, historyKey;
  CLI::App* write = nullptr;
  CLI::App* history = nullptr;
  CLI::App* upload = nullptr;
  CLI::App* download = nullptr;
  CLI::App* diff = nullptr;
};

// A function-local static gives one Parsed for the program. AddOnlineCommands must fill it before
// parsing, and RunOnlineCommands reads it afterwards.
Parsed& State() {
  static Parsed parsed;
  return parsed;
}

// --store PATH: the plant's store.
void AddStoreOption(CLI::App* sub) {
  // Every subcommand that adds --store writes the same field, and only one subcommand runs.
  sub->add_option("--store", State().store,
                  "The plant's store (sets GDX_STORE; default $XDG_DATA_HOME/ddhost/plant.db)")
      ->type_name("PATH");
}

// --device, --trace and --pcap (the same options as before the subcommand), the simulated
// device's settings and the language.
void AddOnlineOptions(CLI::App* sub, DeviceOptions* device, OnlineOptions* o) {
  // The device options bind to the caller's DeviceOptions, not to p.online. RunOnlineCommands
  // copies them in later.
  AddDeviceOptions(sub, device);
  AddSimulatedOptions(sub, device);
  // IsMember makes parsing refuse any other language.
  sub->add_option("--lang", o->language, "Language: en, de, fr or kt")
      ->check(CLI::IsMember({"en", "de", "fr", "kt"}));
  AddStoreOption(sub);
}

}  // namespace

// write, upload, download and diff all share p.online, since at most one of them is parsed.
// history takes only --store, because RunHistory needs no device.
void AddOnlineCommands(CLI::App* app, DeviceOptions* device) {
  Parsed& p = State();
  p.write = app->add_subcommand("write", "Write values to the device as an online edit");
  // A required vector positional collects every remaining argument, kept in command-line order.
  p.write->add_option("ASSIGNMENT", p.assignments, "NAME=VALUE (one or more, in order)")
      ->required();
  AddOnlineOptions(p.write, device, &p.online);

  p.upload = app->add_subcommand("upload", "Read the device's configuration into a file");
  p.upload->add_option("--out", p.out, "Configuration file to write (default: standard output)")
      ->type_name("FILE");
  p.upload->add_flag("--quiet", p.online.quiet, "No progress bar");
  p.upload->add_flag("--all", p.uploadAll,
                     "Every device behind the gateways or devices given as URI, concurrently; "
                     "--out names a folder");
  p.upload->add_option("URI", p.fleet.uris, "With --all: gateways or devices");
  p.upload->add_option("--tag", p.fleet.tag,
                       "With --all: only the devices whose tag fits this shell pattern")
      ->type_name("PATTERN");
  p.upload->add_option("--sessions-per-gateway", p.fleet.sessionsPerGateway,
                       "With --all: sessions open at once on one gateway (default 4)")
      ->check(CLI::Range(1, 64));
  AddOnlineOptions(p.upload, device, &p.online);

  p.download = app->add_subcommand("download", "Write a configuration file's values to the device");
  p.download->add_option("FILE", p.file, "Configuration file (ddhost-config/1)")->required();
  p.download->add_flag("--dry-run", p.dryRun,
                       "List what would be written and refused; send nothing");
  p.download->add_flag("--reset-changed", p.resetChanged,
                       "Clear the configuration-changed flag afterwards (command 38)");
  p.download->add_flag("--quiet", p.online.quiet, "No progress bar");
  AddOnlineOptions(p.download, device, &p.online);

  p.diff = app->add_subcommand("diff", "Compare two configurations (files or 'device')");
  p.diff->add_option("A", p.left, "Configuration file or 'device'")->required();
  p.diff->add_option("B", p.right, "Configuration file or 'device'")->required();
  // Both names set the same flag.
  p.diff->add_flag("--dynamic,--all", p.all,
                   "Compare dynamic variables too (else they are not read from the device)");
  p.diff->add_flag("--quiet", p.online.quiet, "No progress bar");
  AddOnlineOptions(p.diff, device, &p.online);

  p.history = app->add_subcommand(
      "history", "Show a device's configuration versions and changes from the plant's store");
  p.history->add_option("DEVICE", p.historyKey, "The device's tag or unique id")->required();
  p.history->add_flag("--json", p.historyJson, "Print JSON (format ddhost-history/1)");
  AddStoreOption(p.history);
}

// Dispatches to the subcommand that was parsed (a CLI::App converts to true when used). It returns
// -1 when none of these ran, leaving that case to the caller.
int RunOnlineCommands(const ServerOptions& server, const DeviceOptions& device) {
  Parsed& p = State();
  p.online.device = device;
  // Runs before any dispatch, with an empty path when --store was not given.
  UseStore(p.store);
  if (p.history && *p.history) return RunHistory(p.historyKey, p.historyJson);
  // --all is tested before the refusal below, so URIs and --tag are accepted together with --all.
  if (p.upload && *p.upload && p.uploadAll) {
    p.fleet.out = p.out;
    return RunUploadAll(server, p.online, p.fleet);
  }
  // Without --all, URIs or --tag reach Refuse before RunUpload is considered.
  if (p.upload && *p.upload && (!p.fleet.uris.empty() || !p.fleet.tag.empty()))
    Refuse("upload: URIs and --tag go with --all (one device: --device URI)");
  if (p.write && *p.write) return RunWrite(server, p.online, p.assignments);
  if (p.upload && *p.upload) return RunUpload(server, p.online, p.out);
  if (p.download && *p.download)
    return RunDownload(server, p.online, p.file, p.dryRun, p.resetChanged);
  if (p.diff && *p.diff) return RunDiff(server, p.online, p.left, p.right, p.all);
  return -1;
}

}  // namespace ddhost
