// ddhost download: writes a configuration file's values that differ from the device's, each as
// an online edit with the checks of write, in the order the description's dependencies give.
// --dry-run lists what would be written and what would be refused, and why. A device refusal
// or a link failure stops the download with a report of what was written and what was not.
#include <fstream>
#include <iostream>
#include <sstream>

#include "ddhost/online_commands.h"
#include "ddhost/plant.h"
#include "online/download.h"

namespace ddhost {

namespace {

// Gives the word that starts each report line. Only a written item reads differently in a dry run,
// because a dry run writes nothing; a state outside the switch gives "".
const char* StateWord(online::DownloadItem::State s, bool dryRun) {
  switch (s) {
    case online::DownloadItem::kWritten:
      return dryRun ? "would write" : "written";
    case online::DownloadItem::kRefused:
      return "refused";
    case online::DownloadItem::kSkipped:
      return "skipped";
    case online::DownloadItem::kFailed:
      return "FAILED";
    case online::DownloadItem::kNotWritten:
      return "not written";
  }
  return "";
}

}  // namespace

// A store source is loaded from the store. Anything else is read whole, in binary mode so no
// newline translation alters the bytes, and parsed by FromJson. An unreadable file or a parse
// failure is refused, with the parser's reason after the path.
online::Configuration ReadConfiguration(const std::string& path) {
  if (IsStoreSource(path)) return StoredConfiguration(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse("cannot read '" + path + "'");
  std::ostringstream text;
  text << in.rdbuf();
  std::string why;
  std::optional<online::Configuration> c = online::FromJson(text.str(), &why);
  if (!c) Refuse(path + ": " + why);
  return std::move(*c);
}

// Reads the file before any connection is made, so a bad file is refused without touching the
// device.
int RunDownload(const ServerOptions& server, const OnlineOptions& options, const std::string& file,
                bool dryRun, bool resetChanged) {
  const online::Configuration config = ReadConfiguration(file);
  OnlineOptions audited = options;
  // Edits are audited only when they are really written; a dry run opens no store.
  if (!dryRun) audited.audit = AuditTo(OpenStore(), options.device.uri, "cli");
  Online online(server, audited);
  online::Download d;
  {
    Progress bar("reading the device", options.quiet);
    online::DownloadOptions o;
    o.dryRun = dryRun;
    o.resetChanged = resetChanged;
    o.progress = [&](size_t done, size_t all) { bar.Update(done, all); };
    d = online::Run(online.device(), config, o);
  }
  // A non-empty refusal means the download as a whole was refused, not one item.
  if (!d.refusal.empty()) Refuse(file + ": " + d.refusal);

  std::cout << (dryRun ? "dry run: " : "") << "download " << file << " onto "
            << Utf8(online::IdentityOf(online.host()).tag) << "\n";
  // One counter per state named in StateWord, indexed by the item's state.
  size_t counts[5] = {};
  for (const online::DownloadItem& item : d.items) {
    ++counts[item.state];
    std::string line = std::string("  ") + StateWord(item.state, dryRun) + "  " +
                       online.Label(item.variable) + ": ";
    const Json v = online.Variable(item.variable);
    const std::wstring unit = Wide(v.value("unit", std::string()));
    switch (item.state) {
      case online::DownloadItem::kWritten:
        // A written item shows its first change, before and after, each in its own unit; with no
        // change recorded, only the file's value is shown.
        if (!item.changes.empty()) {
          const online::Change& c = item.changes.front();
          line += online.Shown(c.variable, c.before, c.unitBefore) + " \u2192 " +
                  online.Shown(c.variable, c.after, c.unitAfter);
        } else {
          line += online.Shown(item.variable, item.value, unit);
        }
        break;
      case online::DownloadItem::kNotWritten:
        line += "device " + online.Shown(item.variable, item.device, unit) + ", file " +
                online.Shown(item.variable, item.value, unit);
        break;
      // Refused, skipped and failed items show why, next to the value the device still holds.
      default:
        line += item.reason + " (device " + online.Shown(item.variable, item.device, unit) + ")";
        break;
    }
    std::cout << line << "\n";
  }
  if (d.items.empty()) std::cout << "  (the device already holds every value of the file)\n";
  std::cout << counts[online::DownloadItem::kWritten] << (dryRun ? " to write" : " written")
            << ", " << counts[online::DownloadItem::kRefused] << " refused, "
            << counts[online::DownloadItem::kSkipped] << " skipped";
  // The not-written count appears only when the download stopped part way.
  if (!d.stopped.empty())
    std::cout << ", " << counts[online::DownloadItem::kNotWritten] << " not written";
  std::cout << "; configuration changed flag " << (d.configChanged ? "set" : "clear") << "\n";
  if (!d.reset.empty()) std::cout << "configuration changed flag " << d.reset << "\n";
  std::cout.flush();
  // The report is flushed before the stop is reported as a failure, so what was written stays
  // visible.
  if (!d.stopped.empty()) Fail("download stopped: " + d.stopped);
  online.Close();
  return d.ok() ? 0 : 1;
}

}  // namespace ddhost
