// ddhost: the command-line reference host. Shared declarations of the subcommands.
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "online/host_values.h"
#include "online/server_error.h"
#include "text/text.h"

namespace CLI {
class App;
}

namespace ddhost {

// Ends the current subcommand: main prints "ddhost: <message>" on one line and exits with the
// error's status (ExitStatus).
using Failure = errors::Error;
// 2 for refused input (errors::Kind::kBadInput), 1 for everything else.
int ExitStatus(const errors::Error& e);

[[noreturn]] void Refuse(std::string message);  // status 2
[[noreturn]] void Fail(std::string message);    // status 1

using online::Check;
using online::ErrorText;
using online::ServerOptions;
using online::IsMaskedJson;
using online::Json;
using online::ShownVariantJson;
using online::ShownVariantText;
using online::ValueList;
using online::ValueOptions;
using online::VariantJson;
using text::kMasked;
using text::VariantText;
using text::Utf8;
using text::Wide;

int RunInfo(const ServerOptions& server, bool json);
int RunDescribe(const ServerOptions& server, const ValueOptions& values, bool json);
struct DeviceOptions;
// `device`: read the item shown from that device first (--device); nullptr: offline.
int RunShow(const ServerOptions& server, const ValueOptions& values, const std::string& name,
            const std::string& language, bool json, const DeviceOptions* device = nullptr);
int RunCommand(const ServerOptions& server, const ValueOptions& values, const std::string& name,
               const std::string& language);
// ddhost menu: the menu to start at, or the list of standard menus.
struct MenuOptions {
  std::string name = "root_menu";
  std::string language = "en";
  int depth = 0;       // menu levels to open; 0: all
  bool names = false;  // each entry's name beside it
  bool list = false;   // the standard menus
  bool json = false;
};
// `device`: read the items the menu shows from that device first (--device); nullptr: offline.
int RunMenu(const ServerOptions& server, const ValueOptions& values, const MenuOptions& menu,
            const DeviceOptions* device = nullptr);
int RunMethods(const ServerOptions& server, const ValueOptions& values,
               const std::string& language);
// ddhost run: the method and the operator's answers (the device: DeviceOptions).
struct RunOptions {
  std::string method;
  bool json = false;
  std::string language = "en";
  std::vector<std::string> answers;     // ok, abort or a number
  bool calls = false;                   // every method-services call instead of the dialogue
};
// Exit statuses of ddhost run beside 0 (completed), 1 and 2.
inline constexpr int kRunAborted = 3;
inline constexpr int kRunFailed = 4;
int RunMethod(const ServerOptions& server, const ValueOptions& values, const RunOptions& run,
              const DeviceOptions& device);
int RunRegister(const ServerOptions& server, const std::string& registry, bool unregister);
int RunResources(const std::string& library);
int RunVersion(const ServerOptions& server);

// The resource blob of a module file (ELF section .gdxrsrc), read without loading the module;
// Refuse()s when the file cannot be read or carries no such section.
std::vector<uint8_t> ReadResourceBlob(const std::string& path);

// The online subcommands (write, upload, ...): registered on the app; RunOnlineCommands runs
// the one given and answers its exit status, or -1 when none was given.
void AddOnlineCommands(CLI::App* app, DeviceOptions* device);
int RunOnlineCommands(const ServerOptions& server, const DeviceOptions& device);

}  // namespace ddhost
