// The ddhost executable: the command line's subcommands (ddhost/) and the operator's web view
// (web/, `ddhost serve`) put together behind one set of options. The two front ends do not
// know each other; this file is the only place that holds both.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>

#include "ddhost/ddhost.h"
#include "ddhost/link_commands.h"
#include "ddhost/plant.h"
#include "text/fold.h"
#include "web/src/server.h"  // ServeOptions; the web view itself is not in the Windows build

namespace app {

using namespace ddhost;

namespace {

// Flushes stdout before writing to stderr, so that any output already printed comes out ahead of
// the error line when both streams share a terminal or file. The message is folded onto one line
// and the given status is returned, so a caller can write `return Report(...)`.
int Report(int status, const std::string& message) {
  std::fflush(stdout);
  std::cerr << "ddhost: " << text::OneLine(message) << std::endl;
  return status;
}

void AddServerOption(CLI::App* app, ServerOptions* options) {
  app->add_option(
      "--server", options->server,
      "Path of the server module (default: the one beside ddhost or installed with it)");
}

// The examples a subcommand's --help ends with.
void Examples(CLI::App* sub, std::initializer_list<const char*> lines) {
  // For example, {"ddhost info", "ddhost info --json"} gives the footer "\nExamples:\n  ddhost
  // info\n  ddhost info --json": each line is indented two spaces under the heading.
  std::string text = "\nExamples:";
  for (const char* line : lines) text += std::string("\n  ") + line;
  sub->footer(text);
}

void AddValueOptions(CLI::App* app, ValueOptions* options) {
  // Each --set takes exactly one NAME=VALUE. With allow_extra_args(false), a word after it is not
  // swallowed as a second value, so a repeated setting needs --set again, as in the describe
  // examples.
  app->add_option("--set", options->sets,
                  "Give the host any value: NAME=VALUE, NAME a name or label; a plain VALUE "
                  "is fitted to the variable's type (an entry text for an enumeration), "
                  "TYPE:VALUE holds exactly that variant whatever the type (repeatable)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  app->add_option("--values", options->valuesFile, "JSON file of host values (name to VALUE)")
      ->type_name("FILE");
}

}  // namespace

// Declares every subcommand with its options, parses once, then runs the first selected subcommand
// in a fixed order. Parse errors exit with 2. A Failure exits with its own ExitStatus. Any other
// std::exception exits with 1.
int Main(int argc, char** argv) {
  CLI::App app{"ddhost: the reference host of the device server"};
  // Allows zero or one subcommand: none, so that `ddhost --version` works alone, and never two.
  app.require_subcommand(0, 1);
  // Options that a subcommand does not know fall through to the top-level app. This lets `ddhost
  // info --server X` set the global --server after the subcommand name.
  app.fallthrough();
  ServerOptions server;
  AddServerOption(&app, &server);
  bool version = false;
  app.add_flag("--version", version,
               "Show the versions of ddhost, of the server module and of its device description");
  // This one DeviceOptions is bound on the top-level app and again on show, menu, serve, identify
  // and run, so a device option fills the same fields wherever on the line it is given.
  DeviceOptions device;
  AddDeviceOptions(&app, &device);

  // These fields are shared by several subcommands. Only one subcommand can be selected, so no two
  // of them ever fill the same field in one run.
  bool json = false;
  ValueOptions values;
  std::string name, language = "en", registry, library;

  CLI::App* info = app.add_subcommand("info", "Show every KernelInformation member");
  info->add_flag("--json", json, "Print JSON (ddhost/JSON.md)");
  Examples(info, {"ddhost info", "ddhost info --json"});

  CLI::App* describe =
      app.add_subcommand("describe", "Register and compute every item once, then show all");
  describe->add_flag("--json", json, "Print JSON (format ddhost-describe/1)");
  AddValueOptions(describe, &values);
  Examples(describe,
           {"ddhost describe", "ddhost describe --json --set CURROUTPASSIGN=2 > massflow.json",
            "ddhost describe --values plant.json --set HMISTATELOCKING=Byte:3"});

  CLI::App* show = app.add_subcommand("show", "Show one item as an operator reads it");
  show->add_option("NAME", name, "Item name or label (any case, or an unambiguous part)")
      ->required();
  show->add_flag("--json", json, "Print JSON (format ddhost-show/1)");
  // IsMember limits --lang to the four codes. Any other value is a ParseError, which Report turns
  // into exit status 2.
  show->add_option("--lang", language, "Language: en, de, fr or kt")
      ->check(CLI::IsMember({"en", "de", "fr", "kt"}));
  AddValueOptions(show, &values);
  AddDeviceOptions(show, &device);
  AddSimulatedOptions(show, &device);
  Examples(show, {"ddhost show CURROUTPASSIGN",
                  "ddhost show CURROUTPASSIGNEDVAL20MA --lang de --set SYSUNITVOLFLOW=Byte:17",
                  "ddhost show CURROUTPASSIGNEDVAL20MA --device hart-ip://127.0.0.1:5094"});

  CLI::App* command = app.add_subcommand("command", "Show one command definition byte by byte");
  command->add_option("NAME", name, "Command name")->required();
  command->add_option("--lang", language, "Language: en, de, fr or kt")
      ->check(CLI::IsMember({"en", "de", "fr", "kt"}));
  AddValueOptions(command, &values);
  Examples(command, {"ddhost command read_tag_descriptor_date",
                     "ddhost command read_member_of_array --set varIdx1=10352"});

  // menu keeps its own name, language and JSON flag in MenuOptions rather than the shared fields
  // above.
  MenuOptions menuOptions;
  CLI::App* menu = app.add_subcommand("menu", "Show the menu tree as an operator sees it");
  menu->add_option("NAME", menuOptions.name,
                   "Menu to start at, by name or label (default: root_menu)");
  menu->add_option("--lang", menuOptions.language, "Language: en, de, fr or kt")
      ->check(CLI::IsMember({"en", "de", "fr", "kt"}));
  // Range(1, 99) rejects a depth of 0 or above 99 while parsing. When --depth is left out,
  // whatever MenuOptions sets by default applies.
  menu->add_option("--depth", menuOptions.depth, "Menu levels to open (default: all)")
      ->check(CLI::Range(1, 99));
  menu->add_flag("--names", menuOptions.names, "Show each entry's name");
  menu->add_flag("--list", menuOptions.list, "List the standard menus");
  menu->add_flag("--json", menuOptions.json, "Print JSON (format ddhost-menu/1, ddhost-menus/1)");
  AddValueOptions(menu, &values);
  AddDeviceOptions(menu, &device);
  AddSimulatedOptions(menu, &device);
  Examples(menu, {"ddhost menu --lang de --depth 3",
                  "ddhost menu CurrOutp1Group_Menu --set CURROUTPASSIGN=0",
                  "ddhost menu CurrOutp1Group_Menu --device serial:/dev/ttyUSB0"});

  CLI::App* methods = app.add_subcommand("methods", "List the methods with labels and help");
  methods->add_option("--lang", language, "Language: en, de, fr or kt")
      ->check(CLI::IsMember({"en", "de", "fr", "kt"}));
  AddValueOptions(methods, &values);

  RunOptions runOptions;
  CLI::App* run = app.add_subcommand("run", "Run one method against the simulated flowmeter");
  run->add_option("METHOD", runOptions.method, "Method name or label")->required();
  run->add_flag("--json", runOptions.json, "Print JSON (format ddhost-run/1)");
  // Each --answer carries one value. Several answers are given by repeating the option, as in the
  // TrimmCurrOutp1 example with ok, ok and 4.02.
  run->add_option("--answer", runOptions.answers,
                  "Operator answer: ok, abort, a number or an entry text")
      ->type_name("A")
      ->allow_extra_args(false);
  AddSimulatedOptions(run, &device);
  run->add_flag("--calls", runOptions.calls,
                "Show every method-services call instead of the dialogue");
  // --trace FILE traces the link, as for every other command; a bare --trace (no FILE) is
  // --calls, as older scripts wrote it.
  run->add_option("--trace", device.trace,
                  "Write every frame on the link to FILE (without FILE: as --calls)")
      ->type_name("FILE")
      ->expected(0, 1);
  run->add_option("--lang", runOptions.language, "Language: en, de, fr or kt")
      ->check(CLI::IsMember({"en", "de", "fr", "kt"}));
  AddValueOptions(run, &values);
  Examples(run, {"ddhost run TrimmCurrOutp1 --set CURROUTPADJSEL=1 --answer ok --answer ok "
                 "--answer 4.02",
                 "ddhost run __GDX__ResetCCFMethod --json"});

  web::ServeOptions serveOptions;
  CLI::App* serve = app.add_subcommand("serve", "Serve the operator's web view of the device");
  serve
      ->add_option("--listen", serveOptions.listen,
                   "HOST:PORT to listen on (default 127.0.0.1:8080)")
      ->type_name("HOST:PORT");
  // allowRemote and insecureHttp are only recorded in serveOptions here. Checking them against
  // --listen, --cert and --key is left to web::RunServe.
  serve->add_flag("--allow-remote", serveOptions.allowRemote,
                  "Allow a non-loopback address; every request then needs the printed token");
  serve->add_option("--cert", serveOptions.certFile,
                    "Serve HTTPS with this PEM certificate (chain); needs --key")
      ->type_name("FILE");
  serve->add_option("--key", serveOptions.keyFile, "The PEM private key of --cert")
      ->type_name("FILE");
  serve->add_flag("--insecure-http", serveOptions.insecureHttp,
                  "With --allow-remote, serve plain HTTP: the token and the page cross the "
                  "network in the clear");
  serve->add_option("--lang", serveOptions.language, "Language: en, de, fr or kt")
      ->check(CLI::IsMember({"en", "de", "fr", "kt"}));
  AddDeviceOptions(serve, &device);
  AddSimulatedOptions(serve, &device);
  AddValueOptions(serve, &values);
  // Kept apart from serveOptions because it is only handed to UseStore in the dispatch below,
  // ahead of OpenStore.
  std::string serveStore;
  serve->add_option("--store", serveStore, "The plant's store the audit trail goes to")
      ->type_name("PATH");
  Examples(serve, {"ddhost serve", "ddhost serve --listen 127.0.0.1:9000 --lang de",
                   "ddhost serve --device hart-ip://127.0.0.1:5094",
                   "ddhost serve --device-set CURROUTPASSIGN=2",
                   "ddhost serve --listen 0.0.0.0:8443 --allow-remote --cert host.pem --key host.key"});
  SimulateOptions simulateOptions;
  // The simulate, identify and scan subcommands are declared by their own helpers, which return
  // the subcommand pointers the dispatch tests.
  CLI::App* simulate = AddSimulateCommand(&app, &simulateOptions);
  IdentifyOptions identifyOptions;
  CLI::App* identify = AddIdentifyCommand(&app, &identifyOptions);
  // identify also gets the simulated-device options, bound to the shared DeviceOptions.
  AddSimulatedOptions(identify, &device);
  ScanOptions scanOptions;
  CLI::App* scan = AddScanCommand(&app, &scanOptions);
  Examples(scan, {"ddhost scan hart-ip://gw1:5094 hart-ip://gw2:5094",
                  "ddhost scan --from gateways.txt --json > plant.json",
                  "ddhost scan sim-io:4 --csv"});

  CLI::App* reg = app.add_subcommand("register", "Call DllRegisterServer");
  CLI::App* unreg = app.add_subcommand("unregister", "Call DllUnregisterServer");
  // register and unregister share one registry string. It goes to RunRegister together with a flag
  // that tells the two apart.
  for (CLI::App* sub : {reg, unreg})
    sub->add_option("--registry", registry, "Registry file (sets GDX_REGISTRY)")->type_name("FILE");
  Examples(reg, {"ddhost register --registry /tmp/store"});
  Examples(unreg, {"ddhost unregister --registry /tmp/store"});

  CLI::App* resources =
      app.add_subcommand("resources", "List the module's resources without loading it");
  resources->add_option("LIBRARY", library, "Module file (default: the one ddhost loads)");
  Examples(resources,
           {"ddhost resources", "ddhost resources build/default/libGDXHVS_H11460101.so"});

  // Adds further subcommands bound to the shared DeviceOptions. The get_subcommand lookups below
  // must come after this call and the helpers above, because CLI11 throws for a name not yet
  // declared, and these lookups run outside any try block.
  AddOnlineCommands(&app, &device);
  Examples(app.get_subcommand("methods"), {"ddhost methods", "ddhost methods --lang de"});
  Examples(app.get_subcommand("simulate"), {"ddhost simulate --hart-ip 127.0.0.1:5094",
                                            "ddhost simulate --serial --state dev.json",
                                            "ddhost simulate --hart-ip 127.0.0.1:5094 --io 16 --pace"});
  Examples(app.get_subcommand("identify"),
           {"ddhost identify --device hart-ip://127.0.0.1:5094", "ddhost identify --search",
            "ddhost identify --device hart-ip://127.0.0.1:5094/tag/FT-101"});
  Examples(app.get_subcommand("write"),
           {"ddhost write CURROUTPASSIGN=\"MASS FLOW\"", "ddhost write CURROUTPASSIGN=2",
            "ddhost write HMIDAMPING=3 --device hart-ip://127.0.0.1:5094 --trace write.log"});
  Examples(app.get_subcommand("upload"),
           {"ddhost upload --out meter.json",
            "ddhost upload --device serial:/dev/ttyUSB0 --out meter.json --pcap upload.pcap",
            "ddhost upload --all --out configs --tag 'FT-*' hart-ip://10.0.0.5 hart-ip://10.0.0.6"});
  Examples(app.get_subcommand("history"),
           {"ddhost history FT-101", "ddhost history '11 46 10 10 13' --json"});
  Examples(app.get_subcommand("download"),
           {"ddhost download meter.json --dry-run", "ddhost download meter.json",
            "ddhost download meter.json --device hart-ip://192.168.1.20 --reset-changed"});
  Examples(app.get_subcommand("diff"),
           {"ddhost diff meter.json device", "ddhost diff a.json b.json --all",
            "ddhost diff meter.json device --device hart-ip://127.0.0.1:5094",
            "ddhost diff store:FT-101@3 device"});

  try {
    // CLI11 reports --help and every parse problem by throwing. The two help exceptions come
    // first, because CLI11 derives them from ParseError as well.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help text and returns CLI11's exit code for it.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // If no subcommand matched and words are left over, the first word is taken as the command
    // name. For example, `ddhost inof` gives "unknown command 'inof'" with status 2, instead of
    // CLI11's generic message.
    std::vector<std::string> rest = app.remaining();
    if (app.get_subcommands().empty() && !rest.empty())
      return Report(2, "unknown command '" + rest.front() + "'");
    return Report(2, e.what());
  }

  try {
    // Tested before the no-subcommand check, so --version needs no command.
    if (version) return RunVersion(server);
    // With neither --version nor a subcommand, Refuse is called with a hint that points to --help.
    if (app.get_subcommands().empty()) Refuse("no command given (ddhost --help lists them)");
    // A subcommand tests true only when it appeared on the command line. At most one of these
    // tests can be true, so the order below does not decide between them.
    if (*info) return RunInfo(server, json);
    if (*describe) return RunDescribe(server, values, json);
    // menu and show read from the device only when --device or a simulated device's setting
    // is given.
    const auto deviceGiven = [&](CLI::App* sub) {
      return app.get_option("--device")->count() + sub->get_option("--device")->count() +
                 sub->get_option("--device-set")->count() +
                 sub->get_option("--response")->count() >
             0;
    };
    if (*show)
      return RunShow(server, values, name, language, json, deviceGiven(show) ? &device : nullptr);
    if (*command) return RunCommand(server, values, name, language);
    if (*menu) return RunMenu(server, values, menuOptions, deviceGiven(menu) ? &device : nullptr);
    if (*methods) return RunMethods(server, values, language);
    if (*serve) {
#if GDX_WINDOWS
      Refuse("serve: not available on Windows (the web view is built for Linux only)");
#else
      // The server, values and language given to serve are copied into serveOptions only at this
      // point, after parsing has filled them.
      serveOptions.server = server;
      serveOptions.values = values;
      serveOptions.device = StationOptions(server, device, serveOptions.language);
      // UseStore has to run before OpenStore, so that the audit trail goes to the --store path
      // when one is given.
      UseStore(serveStore);
      // The audit records for this station's URI are written with the source "web".
      serveOptions.device.audit = AuditTo(OpenStore(), serveOptions.device.uri, "web");
      serveOptions.progress = true;
      return web::RunServe(serveOptions);
#endif
    }
    if (*run) {
      // A --trace given with no FILE leaves device.trace empty while still being counted. That
      // case turns on --calls; with a FILE, the link trace is written instead.
      if (run->count("--trace") > 0 && device.trace.empty()) runOptions.calls = true;
      return RunMethod(server, values, runOptions, device);
    }
    if (*simulate) return RunSimulate(simulateOptions);
    if (*identify) return RunIdentify(server, device, identifyOptions);
    if (*scan) return RunScan(scanOptions);
    if (*reg) return RunRegister(server, registry, false);
    if (*unreg) return RunRegister(server, registry, true);
    if (*resources) return RunResources(library);
    // RunOnlineCommands gives a negative status when none of its subcommands was selected. Only a
    // status of 0 or more is returned here; otherwise the function falls through to return 0.
    if (int status = RunOnlineCommands(server, device); status >= 0) return status;
  } catch (const Failure& f) {
    // A Failure carries its own exit status. Any other exception is reported with status 1.
    return Report(ExitStatus(f), f.message());
  } catch (const std::exception& e) {
    return Report(1, e.what());
  }
  return 0;
}

}  // namespace app

int main(int argc, char** argv) {
#if GDX_WINDOWS
  // The same bytes as on Linux: no line-end translation.
  _setmode(_fileno(stdout), _O_BINARY);
  // Both streams are switched, so that error lines written by Report also keep Linux line ends.
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // As a Windows host does: objects live in this thread's single-threaded apartment.
  gdx::ThreadApartment apartment;
  // The apartment object is destroyed only after Main has returned, so every object that Main
  // creates lives and dies inside the apartment.
  return app::Main(argc, argv);
}
