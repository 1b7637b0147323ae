// ddhost simulate: the simulated flowmeter as a peer a host reaches over a HART-IP server and/or
// a pseudo-terminal line, keeping its state while it runs (and in --state FILE across runs)
// until Ctrl-C; with --io N an I/O system carrying N flowmeters and a device of another type
// instead. The peers are POSIX code: on Windows the command is refused.
#include "ddhost/link_commands.h"

#if !GDX_WINDOWS
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "files/files.h"

#include "online/host_values.h"
#include "online/inputs.h"
#include "sim/hart_ip_server.h"
#include "sim/io_system.h"
#include "sim/serial_peer.h"
#endif

namespace ddhost {

#if !GDX_WINDOWS
namespace {

// Set by OnSignal and read by each serve loop and by the sleep loop below. It is atomic because
// the signal handler, the serial thread and the main thread all share it.
std::atomic<bool> gStop{false};

// A state file holds a few hundred values: far below this.
constexpr size_t kMaxStateBytes = 4 << 20;

// Installed for SIGINT and SIGTERM once the peers are open. It only raises the flag, which leaves
// stopping and saving the state to the main thread once the loops see it.
void OnSignal(int) {
  gStop = true;
}

// A stored value as "TYPE:TEXT", the form the state file and --values files share.
std::string StateText(const gdx::Variant& v) {
  char buf[64];
  switch (v.kind()) {
    case gdx::VarKind::Single:
      // %.9g keeps nine significant digits, enough to give back the same float when the file is
      // read again (3.14159274 for the float nearest pi).
      std::snprintf(buf, sizeof buf, "Single:%.9g", static_cast<double>(v.single_value()));
      return buf;
    case gdx::VarKind::String:
      return "String:" + Utf8(v.string_value());
    default: {
      double d = 0;
      v.ToDouble(&d);
      std::snprintf(buf, sizeof buf, "%s:%.0f", v.kind() == gdx::VarKind::Byte ? "Byte" : "Long",
                    d);
      return buf;
    }
  }
}

// Written whole through a temporary beside it (0600: it holds the device's private code).
void SaveState(const sim::Flowmeter& meter, const std::string& path) {
  // One key per parameter name from meter.Values(), each mapped to its TYPE:TEXT string; dump(2)
  // indents by two spaces.
  Json state = Json::object();
  for (const auto& [name, value] : meter.Values()) state[std::string(name)] = StateText(value);
  files::WriteAtomically(path, state.dump(2) + "\n", 0600);
}

}  // namespace
#endif

// Only registers the options. The checks between options (which ones need --io, and that --hart-ip
// or --serial is given) are made in RunSimulate, because the ranges here test each value alone.
CLI::App* AddSimulateCommand(CLI::App* app, SimulateOptions* options) {
  CLI::App* sim = app->add_subcommand(
      "simulate", "Serve the simulated flowmeter over HART-IP and/or a serial line until Ctrl-C");
  sim->add_option("--hart-ip", options->hartIp,
                  "Serve HART-IP (TCP and UDP) on ADDRESS:PORT (default 127.0.0.1:5094)")
      ->type_name("ADDRESS:PORT")
      ->expected(0, 1)
      ->default_str("127.0.0.1:5094");
  sim->add_option("--sessions", options->sessions,
                  "HART-IP sessions served at once (default 4); a client beyond them is told that "
                  "all sessions are in use")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  sim->add_flag("--serial", options->serial,
                "Serve a pseudo-terminal line; prints the path a host opens");
  sim->add_option("--state", options->state, "Device state file: loaded if present, saved at exit")
      ->type_name("FILE");
  sim->add_option("--device-set", options->deviceSets, "Set a device parameter: NAME=VALUE")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  sim->add_option("--io", options->io,
                  "Serve an I/O system with N flowmeters (tags FT-101...) on its channels, "
                  "8 a card, and a device of another type (PT-900)")
      ->type_name("N")
      ->check(CLI::Range(1, 2000));
  sim->add_option("--per-loop", options->perLoop,
                  "With --io: flowmeters on each channel's loop, at polling addresses 0, 1, ... "
                  "(default 1)")
      ->type_name("K")
      ->check(CLI::Range(1, 64));
  sim->add_flag("--pace", options->pace,
                "With --io: each loop takes the wire time of 1200 bit/s for every frame");
  sim->add_flag("--wrap-only", options->wrapOnly,
                "With --io: sub-devices are reached through command 77 only (no long-frame "
                "routing)");
  return sim;
}

#if GDX_WINDOWS
// Refuse ends the command, so no return follows it.
int RunSimulate(const SimulateOptions&) {
  Refuse(
      "simulate: not available on Windows (the HART-IP server and the serial peer are POSIX code)");
}
#else
int RunSimulate(const SimulateOptions& options) {
  // Either peer is enough for a host to reach the device; with neither there would be nothing to
  // serve.
  if (options.hartIp.empty() && !options.serial)
    Refuse("simulate needs --hart-ip, --serial or both");
  sim::HartIpServerOptions ipOptions;
  ipOptions.maxSessions = options.sessions;
  if (!options.hartIp.empty()) {
    const size_t colon = options.hartIp.rfind(':');
    int port = -1;
    // Comparing with to_string refuses text that sscanf reads loosely: "5094x", "+5094" and
    // "05094" all scan as numbers but print differently. colon == 0 refuses an empty address, and
    // port 0 passes these checks.
    if (colon == std::string::npos || colon == 0 ||
        std::sscanf(options.hartIp.c_str() + colon + 1, "%d", &port) != 1 || port < 0 ||
        port > 65535 || std::to_string(port) != options.hartIp.substr(colon + 1))
      Refuse("--hart-ip '" + options.hartIp + "' is not ADDRESS:PORT");
    ipOptions.address = options.hartIp.substr(0, colon);
    ipOptions.port = static_cast<uint16_t>(port);
  }

  // --per-loop counts as given when it differs from its default of 1, so "--per-loop 1" alone is
  // let through without --io.
  if (options.io == 0 && (options.pace || options.wrapOnly || options.perLoop != 1))
    Refuse("--pace, --per-loop and --wrap-only apply to an I/O system (--io N)");
  // Both options act on `meter`, which is not the responder served when --io is given.
  if (options.io > 0 && (!options.state.empty() || !options.deviceSets.empty()))
    Refuse("--state and --device-set apply to the single flowmeter, not to --io");

  // The meter is built even with --io; the default device below is applied to it in that case too.
  sim::Flowmeter meter;
  std::unique_ptr<sim::IoSystem> io;
  if (options.io > 0) {
    sim::IoSystemOptions ioOptions;
    ioOptions.pace = options.pace;
    ioOptions.devicesPerLoop = static_cast<uint8_t>(options.perLoop);
    ioOptions.routesLongFrames = !options.wrapOnly;
    std::string why;
    // The I/O system receives the same default device to set up its flowmeters; on failure `why`
    // holds the reason.
    io = sim::BuildIoSystem(options.io, online::DefaultDevice(), ioOptions, &why);
    if (!io) Fail("the default device does not fit the simulated flowmeter: " + why);
  }
  // Only names FindParam knows are applied, so default values the simulated meter has no parameter
  // for are passed over. A known one that Set rejects ends the command.
  for (const auto& [name, value] : online::DefaultDevice()) {
    std::string why;
    if (sim::FindParam(name) && !meter.Set(name, value, &why))
      Fail("the default device does not fit the simulated flowmeter: " + why);
  }
  // The order is defaults, then the state file, then --device-set, so each later source overrides
  // the earlier. A state file that does not exist yet is not an error: it is written at exit.
  if (!options.state.empty() && ::access(options.state.c_str(), F_OK) == 0) {
    const std::string text = files::ReadBounded(options.state, "state file", kMaxStateBytes);
    std::string why;
    if (!meter.LoadJson(text, &why)) Refuse("--state " + options.state + ": " + why);
  }
  // Each NAME=VALUE goes through the same Set check as the defaults, and a rejected one refuses
  // the command with Set's reason.
  for (const auto& [name, value] : online::ResolveDeviceSets({}, options.deviceSets)) {
    std::string why;
    if (!meter.Set(name, value, &why)) Refuse("--device-set " + why);
  }

  // The one responder reference goes to both peers, which then run on two threads.
  sim::SharedDevice shared(meter);
  // With --io the I/O system answers instead of the single meter. The cast gives both branches of
  // the conditional the common base type.
  hart::Responder& device = io ? static_cast<hart::Responder&>(*io) : shared;
  std::unique_ptr<sim::HartIpServer> server;
  std::unique_ptr<sim::SerialPeer> serial;
  std::string error;
  if (!options.hartIp.empty()) {
    server = std::make_unique<sim::HartIpServer>(device, ipOptions);
    if (!server->Open(&error)) Fail(error);
    // The port printed comes from the server after Open, not from ipOptions.port.
    std::cout << "HART-IP: " << ipOptions.address << ":" << server->port() << " (tcp, udp)\n";
  }
  if (options.serial) {
    serial = std::make_unique<sim::SerialPeer>(device);
    if (!serial->Open(&error)) Fail(error);
    std::cout << "serial: " << serial->path() << "\n";
  }
  if (io) {
    // The card count comes from the last device's placement, with cards counted from 0: a last
    // device on card 2 reports three cards.
    const int cards = io->placement(io->size() - 1).card + 1;
    std::cout << "simulated I/O system ready: " << options.io
              << " flowmeters and 1 device of another type on " << cards << " card"
              << (cards == 1 ? "" : "s") << (options.pace ? ", paced at 1200 bit/s" : "")
              << "; Ctrl-C ends it" << std::endl;
  } else {
    std::cout << "simulated flowmeter ready; Ctrl-C ends it" << std::endl;
  }

  // Handlers are installed only after the peers are open and announced. A Ctrl-C before this point
  // still has its default action.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // The serial peer gets its own thread only when it is present. With the serial peer alone, the
  // main thread wakes every 100 ms to check the flag.
  std::thread serialThread;
  if (serial) serialThread = std::thread([&] { serial->Serve(gStop); });
  // The HART-IP server runs on the main thread; it and the serial loop both return once gStop is
  // set.
  if (server) {
    server->Serve(gStop);
  } else {
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Joining before saving means the serial peer has stopped changing the meter when the state is
  // written.
  if (serialThread.joinable()) serialThread.join();
  // Saved only on this path, after a signal. A Fail while opening leaves an existing state file
  // untouched.
  if (!options.state.empty()) SaveState(meter, options.state);
  std::cout << (io ? "simulated I/O system stopped" : "simulated flowmeter stopped") << std::endl;
  return 0;
}
#endif

}  // namespace ddhost
