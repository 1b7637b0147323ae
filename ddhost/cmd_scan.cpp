// ddhost scan: every device on every gateway named, found concurrently (station::ListDevices),
// as a table, JSON (ddhost-scan/1) or CSV. A gateway that fails is listed with its error and
// makes the exit status 1; the others are listed all the same.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "ddhost/link_commands.h"
#include "files/files.h"
#include "station/device_uri.h"
#include "station/fleet.h"
#include "text/fold.h"

namespace ddhost {

namespace {

// The cap on worker threads. With 40 URIs, 16 threads each take the next unclaimed index until all
// 40 are done.
constexpr size_t kMaxGatewaysAtOnce = 16;
// 4 << 20 is 4 MiB, the largest --from file that is read.
constexpr size_t kMaxListBytes = 4 << 20;

// One per input URI, in input order. A non-empty error means ListDevices threw, and devices then
// stays empty.
struct Scanned {
  std::string gateway;
  std::vector<station::FoundDevice> devices;
  std::string error;  // the gateway failed
};

// The URIs of --from FILE: one a line; blank lines and lines starting with '#' are skipped.
std::vector<std::string> UrisOf(const std::string& path) {
  const std::string text = files::ReadBounded(path, "URI list", kMaxListBytes);
  std::vector<std::string> uris;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Moves past the newline. A last line without a newline is still taken, because end falls back
    // to text.size().
    start = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    // Lines of only spaces, tabs or CRs are skipped, and so are lines whose first non-blank is
    // '#'. A '#' after a URI on the same line stays part of it.
    if (first == std::string::npos || line[first] == '#') continue;
    // Trims both ends: "  abc \r" becomes "abc".
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    uris.push_back(std::move(line));
  }
  return uris;
}

std::vector<Scanned> ScanAll(const std::vector<std::string>& uris, const ScanOptions& options) {
  // Slots are preallocated, so each worker writes only its own index without locking, and the
  // results keep the order of uris.
  std::vector<Scanned> results(uris.size());
  std::atomic<size_t> next{0}, done{0};
  std::mutex mutex;
  std::condition_variable finished;
  const auto work = [&] {
    // The atomic next++ hands each index to exactly one worker, and a worker stops once the index
    // passes the end.
    for (size_t i; (i = next++) < uris.size();) {
      Scanned& s = results[i];
      s.gateway = uris[i];
      // Failures are caught per gateway, so one that fails does not stop the others. Other
      // throwables are not caught.
      try {
        s.devices = station::ListDevices(uris[i], {.search = options.search});
      } catch (const errors::Error& e) {
        s.error = e.message();
      } catch (const std::exception& e) {
        s.error = e.what();
      }
      {
        // done changes under the mutex, so the waiting thread cannot check it and then miss the
        // notify before it waits.
        std::lock_guard lock(mutex);
        ++done;
      }
      finished.notify_one();
    }
  };
  std::vector<std::thread> workers;
  for (size_t k = 0; k < std::min(uris.size(), kMaxGatewaysAtOnce); ++k) workers.emplace_back(work);
  {
    Progress bar("scanning gateways", options.quiet);
    std::unique_lock lock(mutex);
    while (done < uris.size()) {
      // The 200 ms timeout also redraws the bar when no gateway has finished.
      finished.wait_for(lock, std::chrono::milliseconds(200));
      bar.Update(done, uris.size());
    }
  }
  // Every index has been claimed and completed by now, so each worker is leaving its loop.
  for (std::thread& t : workers) t.join();
  return results;
}

Json DeviceJson(const station::FoundDevice& f) {
  const station::Identity& id = f.identity;
  Json j = {{"path", f.path},
            {"role", f.RoleName()},
            {"tag", f.tag},
            {"manufacturer", id.manufacturer},
            {"deviceType", id.deviceType},
            {"universalRevision", id.universalRevision},
            {"deviceRevision", id.deviceRevision},
            {"deviceId", id.deviceId},
            {"uniqueId", station::UniqueIdText(id.address)},
            {"covered", f.covered}};
  // A sub-device gets card and channel in place of a polling address.
  if (id.subDevice) {
    j["card"] = id.subDevice->card;
    j["channel"] = id.subDevice->channel;
  } else {
    j["pollingAddress"] = id.pollingAddress;
  }
  return j;
}

std::string Csv(const std::string& field) {
  // A field is quoted only if it holds a comma, quote, CR or LF. Inner quotes are doubled: a"b
  // becomes "a""b".
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string s = "\"";
  for (char c : field) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

void PrintCsv(const std::vector<Scanned>& results) {
  std::cout << "gateway,path,role,tag,manufacturer,device_type,universal_revision,"
               "device_revision,device_id,unique_id,card,channel,covered,error\n";
  for (const Scanned& s : results) {
    if (!s.error.empty()) {
      // The 13 commas give 12 empty fields between gateway and error, matching the 14 header
      // columns.
      std::cout << Csv(s.gateway) << ",,,,,,,,,,,,," << Csv(s.error) << "\n";
      continue;
    }
    for (const station::FoundDevice& f : s.devices) {
      const station::Identity& id = f.identity;
      // int{} makes the revisions print as numbers even if their type is a character type.
      std::cout << Csv(s.gateway) << "," << Csv(f.path) << "," << f.RoleName() << ","
                << Csv(f.tag) << "," << id.manufacturer << "," << id.deviceType << ","
                << int{id.universalRevision} << "," << int{id.deviceRevision} << ","
                << id.deviceId << "," << station::UniqueIdText(id.address) << ","
                << (id.subDevice ? std::to_string(id.subDevice->card) : "") << ","
                << (id.subDevice ? std::to_string(id.subDevice->channel) : "") << ","
                << (f.covered ? "yes" : "no") << ",\n";
    }
  }
}

void PrintTable(const std::vector<Scanned>& results) {
  std::vector<std::vector<std::string>> rows = {
      {"GATEWAY", "PATH", "ROLE", "TAG", "MANUFACTURER", "TYPE", "REV U/D", "COVERED"}};
  for (const Scanned& s : results) {
    if (!s.error.empty()) {
      rows.push_back({s.gateway, "error: " + text::OneLine(s.error)});
      continue;
    }
    for (const station::FoundDevice& f : s.devices) {
      const station::Identity& id = f.identity;
      rows.push_back({s.gateway, f.path, f.RoleName(), f.tag, std::to_string(id.manufacturer),
                      std::to_string(id.deviceType),
                      std::to_string(id.universalRevision) + "/" +
                          std::to_string(id.deviceRevision),
                      f.covered ? "yes" : "no"});
    }
  }
  // Widths come from every cell except the last in each row. The last column is never padded, and
  // an error row's message does not widen PATH.
  std::vector<size_t> width(8, 0);
  for (const auto& row : rows)
    for (size_t c = 0; c + 1 < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Two spaces separate the columns.
      if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    std::cout << line << "\n";
  }
}

}  // namespace

CLI::App* AddScanCommand(CLI::App* app, ScanOptions* options) {
  CLI::App* scan = app->add_subcommand(
      "scan", "List every device on every gateway named (I/O systems and their sub-devices)");
  scan->add_option("URI", options->uris, "Device URI of a gateway or device (repeatable)")
      ->type_name("URI");
  scan->add_option("--from", options->from, "File of device URIs, one a line ('#' comments)")
      ->type_name("FILE");
  scan->add_flag("--search", options->search, "Poll addresses 0-63 at each URI");
  scan->add_flag("--quiet", options->quiet, "No progress bar");
  auto* json = scan->add_flag("--json", options->json, "Print JSON (format ddhost-scan/1)");
  // --json and --csv cannot both be given.
  scan->add_flag("--csv", options->csv, "Print CSV, one device a row")->excludes(json);
  return scan;
}

int RunScan(const ScanOptions& options) {
  // Command-line URIs come first, followed by those from the file.
  std::vector<std::string> uris = options.uris;
  if (!options.from.empty())
    for (std::string& uri : UrisOf(options.from)) uris.push_back(std::move(uri));
  if (uris.empty()) Refuse("scan needs a device URI or --from FILE");
  // Every URI is checked before ScanAll starts any thread.
  for (const std::string& uri : uris) station::ParseDeviceUri(uri);  // refuses a malformed one

  const std::vector<Scanned> results = ScanAll(uris, options);
  // A failed gateway only sets the exit status. Every result is still printed.
  const bool failed = std::any_of(results.begin(), results.end(),
                                  [](const Scanned& s) { return !s.error.empty(); });
  if (options.json) {
    Json gateways = Json::array();
    for (const Scanned& s : results) {
      Json g = {{"gateway", s.gateway}, {"ok", s.error.empty()}, {"devices", Json::array()}};
      if (!s.error.empty()) g["error"] = text::OneLine(s.error);
      for (const station::FoundDevice& f : s.devices) g["devices"].push_back(DeviceJson(f));
      gateways.push_back(std::move(g));
    }
    std::cout << Json{{"format", "ddhost-scan/1"}, {"gateways", gateways}}.dump(2) << "\n";
  } else if (options.csv) {
    PrintCsv(results);
  } else {
    PrintTable(results);
  }
  std::cout.flush();
  return failed ? 1 : 0;
}

}  // namespace ddhost
