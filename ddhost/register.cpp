// ddhost register / unregister: the module's self-registration, and what the store then holds.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ddhost/ddhost.h"
#include "online/server_module.h"

namespace ddhost {

namespace {

// A field of the store with its doubled backslashes undone ("\\t" and "\\n" stay escaped).
std::string Shown(const std::string& field) {
  std::string s;
  for (size_t i = 0; i < field.size(); ++i) {
    s += field[i];
    if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == '\\') ++i;
  }
  return s;
}

// Prints the store's lines ("key<TAB>name<TAB>value", escaped) as "key  name = value".
void PrintStore(const std::string& path) {
  std::ifstream in(path);
  int count = 0;
  std::string line;
  while (in && std::getline(in, line)) {
    if (line.empty()) continue;
    size_t a = line.find('\t');
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) {
      std::printf("  %s\n", line.c_str());
    } else {
      std::string name = Shown(line.substr(a + 1, b - a - 1));
      std::printf("  %s  %s = \"%s\"\n", Shown(line.substr(0, a)).c_str(),
                  name.empty() ? "(default)" : name.c_str(), Shown(line.substr(b + 1)).c_str());
    }
    ++count;
  }
  std::printf("%d value%s stored\n", count, count == 1 ? "" : "s");
}

}  // namespace

int RunRegister(const ServerOptions& options, const std::string& registry, bool unregister) {
#if GDX_WINDOWS
  if (!registry.empty()) _putenv_s("GDX_REGISTRY", registry.c_str());
#else
  if (!registry.empty()) setenv("GDX_REGISTRY", registry.c_str(), 1);
#endif
  online::ServerModule module(options.server);
  const char* what = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  module.Register(unregister);
  module.Unload();
  std::string path = gdx::RegistryPath();
  std::printf("%s succeeded for %s\nRegistry %s:\n", what, module.path().c_str(), path.c_str());
  PrintStore(path);
  return 0;
}

}  // namespace ddhost
