// ddhost upload --all: the configuration of every device behind the gateways given, uploaded
// by the fleet runner (fleet/) with a budget of sessions per gateway; a progress line on a
// terminal, then one line per device and a summary. Exit status 1 when any device failed.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "ddhost/online_commands.h"
#include "ddhost/plant.h"

#if !GDX_WINDOWS
#include <unistd.h>

#include "fleet/upload.h"
#endif

namespace ddhost {

#if GDX_WINDOWS

// Refuse ends the command, so no return follows it.
int RunUploadAll(const ServerOptions&, const OnlineOptions&, const UploadAllOptions&) {
  Refuse("upload --all: fleet uploads are not available on Windows (Linux only)");
}

#else

namespace {

// The unit changes at 120 s and 7200 s: 90 gives "90 s", 600 gives "10 min", 9000 gives "2.5 h".
std::string Duration(double seconds) {
  char b[32];
  if (seconds < 120)
    std::snprintf(b, sizeof b, "%.0f s", seconds);
  else if (seconds < 7200)
    std::snprintf(b, sizeof b, "%.0f min", seconds / 60);
  else
    std::snprintf(b, sizeof b, "%.1f h", seconds / 3600);
  return b;
}

// The progress line on a terminal, drawn at most five times a second while sessions run.
class FleetProgress {
 public:
  // The line is drawn only when stderr is a terminal and not quiet, so redirected stderr never
  // receives the \r-rewritten lines.
  explicit FleetProgress(bool quiet) : shown_(!quiet && ::isatty(STDERR_FILENO)) {}
  // Ends the line that \r left open, so the per-device lines printed after it start on a fresh
  // line.
  ~FleetProgress() {
    if (drawn_) std::fprintf(stderr, "\n");
  }
  void Update(const fleet::Status& s) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws are limited to one per 200 ms. The first draw, and any update with no session
    // running, are drawn at once, so the last state is always shown.
    if (drawn_ && now - last_ < std::chrono::milliseconds(200) && s.running > 0) return;
    last_ = now;
    std::string left = s.wireLeft > 0 ? ", wire time left about " + Duration(s.wireLeft) : "";
    const std::string waiting =
        s.waiting > 0 ? " (" + std::to_string(s.waiting) + " waiting for a busy gateway)" : "";
    // \r returns to the start of the line and \033[K clears whatever is left of it, so a shorter
    // line leaves no tail of a longer one.
    std::fprintf(stderr, "\rupload --all: %zu done, %zu failed, %zu skipped of %zu; %zu sessions%s%s\033[K",
                 s.done, s.failed, s.skipped, s.listed, s.running, waiting.c_str(), left.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  // Decided once at construction; Update does nothing when it is false.
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

// Per-device results and the summary go to stdout; the progress line goes to stderr.
int RunUploadAll(const ServerOptions& server, const OnlineOptions& online,
                 const UploadAllOptions& all) {
  if (all.uris.empty()) Refuse("upload --all: name at least one gateway or device URI");
  if (all.out.empty()) Refuse("upload --all needs --out FOLDER");
  // These per-connection options are refused here rather than silently ignored for a fleet.
  if (!online.device.trace.empty() || !online.device.pcap.empty() ||
      !online.device.deviceSets.empty() || !online.device.responses.empty())
    Refuse("upload --all takes neither --trace, --pcap, --device-set nor --response");
  fleet::Options o;
  o.server = server;
  o.language = online.language;
  o.outDir = all.out;
  o.tagPattern = all.tag;
  o.sessionsPerGateway = all.sessionsPerGateway;
  // The store may be absent; the summary names its path only when it is open.
  o.store = OpenStore();
  o.actor = {store::CurrentUser(), "fleet"};
  fleet::Summary summary;
  {
    FleetProgress bar(online.quiet);
    o.progress = [&](const fleet::Status& s) { bar.Update(s); };
    summary = fleet::Upload(all.uris, o);
  }

  for (const fleet::DeviceResult& d : summary.devices) {
    // A device behind a gateway is named by its gateway and path; a device reached directly is
    // named by its URI.
    const std::string where = d.target.path.empty() ? d.target.uri
                                                    : d.target.gateway + " " + d.target.path;
    switch (d.state) {
      case fleet::DeviceResult::kUploaded:
        std::cout << "uploaded  " << d.tag << " (" << d.uniqueId << ") at " << where << " to "
                  << d.file;
        if (d.version > 0) std::cout << ", version " << d.version;
        if (d.refused > 0) std::cout << ", " << d.refused << " refused";
        if (d.attempts > 1) std::cout << " (" << d.attempts << " attempts: the gateway was busy)";
        std::cout << "\n";
        break;
      case fleet::DeviceResult::kSkipped:
        std::cout << "skipped   " << d.tag << " at " << where << " (tag does not match '"
                  << all.tag << "')\n";
        break;
      case fleet::DeviceResult::kFailed:
        std::cout << "FAILED    " << where << ": " << d.error << "\n";
        break;
    }
  }
  // Only failures set exit status 1; skipped devices do not.
  const size_t failed = summary.Count(fleet::DeviceResult::kFailed);
  std::cout << summary.Count(fleet::DeviceResult::kUploaded) << " uploaded, " << failed
            << " failed, " << summary.Count(fleet::DeviceResult::kSkipped) << " skipped";
  if (o.store) std::cout << "; versions in " << o.store->path();
  std::cout << "\n";
  std::cout.flush();
  return failed > 0 ? 1 : 0;
}

#endif

}  // namespace ddhost
