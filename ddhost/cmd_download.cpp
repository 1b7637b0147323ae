// ddhost download: writes a configuration file's values that differ from the device's, each as
// an online edit with the checks of write, in the order the description's dependencies give.
// --dry-run lists what would be written and what would be refused, and why. A device refusal
// or a link failure stops the download with a report of what was written and what was not.
#include <fstream>
#include <iostream>
#include <sstream>

#include "ddhost/online_commands.h"
#include "session/download.h"

namespace ddhost {

namespace {

const char* StateWord(session::DownloadItem::State s, bool dryRun) {
  switch (s) {
    case session::DownloadItem::kWritten:
      return dryRun ? "would write" : "written";
    case session::DownloadItem::kRefused:
      return "refused";
    case session::DownloadItem::kSkipped:
      return "skipped";
    case session::DownloadItem::kFailed:
      return "FAILED";
    case session::DownloadItem::kNotWritten:
      return "not written";
  }
  return "";
}

}  // namespace

session::Configuration ReadConfiguration(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse("cannot read '" + path + "'");
  std::ostringstream text;
  text << in.rdbuf();
  std::string why;
  std::optional<session::Configuration> c = session::FromJson(text.str(), &why);
  if (!c) Refuse(path + ": " + why);
  return std::move(*c);
}

int RunDownload(const ServerOptions& server, const OnlineOptions& options, const std::string& file,
                bool dryRun, bool resetChanged) {
  const session::Configuration config = ReadConfiguration(file);
  Online online(server, options);
  session::Download d;
  {
    Progress bar("reading the device", options.quiet);
    session::DownloadOptions o;
    o.dryRun = dryRun;
    o.resetChanged = resetChanged;
    o.progress = [&](size_t done, size_t all) { bar.Update(done, all); };
    d = session::Run(online.device(), config, o);
  }
  if (!d.refusal.empty()) Refuse(file + ": " + d.refusal);

  std::cout << (dryRun ? "dry run: " : "") << "download " << file << " onto "
            << Utf8(session::IdentityOf(online.host()).tag) << "\n";
  size_t counts[5] = {};
  for (const session::DownloadItem& item : d.items) {
    ++counts[item.state];
    std::string line = std::string("  ") + StateWord(item.state, dryRun) + "  " +
                       online.Label(item.variable) + ": ";
    const Json v = online.Variable(item.variable);
    const std::wstring unit = Wide(v.value("unit", std::string()));
    switch (item.state) {
      case session::DownloadItem::kWritten:
        if (!item.changes.empty()) {
          const session::Change& c = item.changes.front();
          line += online.Shown(c.variable, c.before, c.unitBefore) + " \u2192 " +
                  online.Shown(c.variable, c.after, c.unitAfter);
        } else {
          line += online.Shown(item.variable, item.value, unit);
        }
        break;
      case session::DownloadItem::kNotWritten:
        line += "device " + online.Shown(item.variable, item.device, unit) + ", file " +
                online.Shown(item.variable, item.value, unit);
        break;
      default:
        line += item.reason + " (device " + online.Shown(item.variable, item.device, unit) + ")";
        break;
    }
    std::cout << line << "\n";
  }
  if (d.items.empty()) std::cout << "  (the device already holds every value of the file)\n";
  std::cout << counts[session::DownloadItem::kWritten] << (dryRun ? " to write" : " written")
            << ", " << counts[session::DownloadItem::kRefused] << " refused, "
            << counts[session::DownloadItem::kSkipped] << " skipped";
  if (!d.stopped.empty())
    std::cout << ", " << counts[session::DownloadItem::kNotWritten] << " not written";
  std::cout << "; configuration changed flag " << (d.configChanged ? "set" : "clear") << "\n";
  if (!d.reset.empty()) std::cout << "configuration changed flag " << d.reset << "\n";
  std::cout.flush();
  if (!d.stopped.empty()) Fail("download stopped: " + d.stopped);
  online.Close();
  return d.ok() ? 0 : 1;
}

}  // namespace ddhost
