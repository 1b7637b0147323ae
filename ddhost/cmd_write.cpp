// ddhost write: online edits as a DD host makes them. NAME is a variable's name or label; each
// VALUE is read by the value model and checked against what the server computes for the item
// now (a TYPE:VALUE too: a device write must fit) and refused before anything is sent; an accepted
// value runs the item's edit actions, is written and runs its write actions; the refresh relations'
// items are read again. Prints what changed, old -> new with units.
#include <iostream>

#include "online/catalog.h"
#include "ddhost/online_commands.h"
#include "ddhost/plant.h"

namespace ddhost {

int RunWrite(const ServerOptions& server, const OnlineOptions& options,
             const std::vector<std::string>& assignments) {
  std::vector<std::pair<std::wstring, std::string>> edits;
  for (const std::string& a : assignments) {
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) Refuse("'" + a + "' is not NAME=VALUE");
    edits.emplace_back(Wide(a.substr(0, eq)), a.substr(eq + 1));
  }
  OnlineOptions audited = options;
  audited.audit = AuditTo(OpenStore(), options.device.uri, "cli");
  Online online(server, audited);
  // A variable by its name or its label, as --set names it.
  online::Catalog catalog(online.server(), online.language());
  for (auto& [name, text] : edits)
    name = Wide(catalog.Find(Utf8(name), {host::kVariableKind}, "variable").name);

  for (const auto& [name, text] : edits) {
    std::string why;
    std::optional<gdx::Variant> value = online.device().Parse(name, text, &why);
    if (!value) Refuse(why);
    const online::Edit e = online.device().Write(name, *value);
    switch (e.outcome) {
      case online::Edit::kRefusedByCheck:
        Refuse(e.reason);
      case online::Edit::kRefusedByDevice:
      case online::Edit::kFailed:
        Fail(e.reason);
      case online::Edit::kWritten:
        break;
    }
    std::cout << "wrote " << Utf8(name);
    if (e.reply.responseCode != 0) std::cout << " (warning: " << e.reply.Describe() << ")";
    std::cout << "\n";
    for (const online::Change& c : e.changes)
      std::cout << "  " << online.Label(c.variable) << ": "
                << online.Shown(c.variable, c.before, c.unitBefore) << " \u2192 "
                << online.Shown(c.variable, c.after, c.unitAfter) << "\n";
    if (!e.reason.empty()) Fail(e.reason);  // written, but a re-read failed
  }
  std::cout.flush();
  online.Close();
  return 0;
}

}  // namespace ddhost
