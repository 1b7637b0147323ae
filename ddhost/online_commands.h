// The online subcommands, each in a file of its own: write, upload, download, diff.
#pragma once

#include <string>
#include <vector>

#include "ddhost/online.h"
#include "online/configuration.h"

namespace ddhost {

// A ddhost-config/1 file; refuses (status 2) an unreadable or malformed one.
online::Configuration ReadConfiguration(const std::string& path);

int RunWrite(const ServerOptions& server, const OnlineOptions& online,
             const std::vector<std::string>& assignments);
int RunUpload(const ServerOptions& server, const OnlineOptions& online, const std::string& out);
// upload --all: every device behind the gateways or devices named.
struct UploadAllOptions {
  std::vector<std::string> uris;  // gateways or devices
  std::string out;                // the folder the files go to
  std::string tag;                // shell pattern on the tag; "": every device
  int sessionsPerGateway = 4;
};
int RunUploadAll(const ServerOptions& server, const OnlineOptions& online,
                 const UploadAllOptions& all);
int RunDownload(const ServerOptions& server, const OnlineOptions& online, const std::string& file,
                bool dryRun, bool resetChanged);
int RunDiff(const ServerOptions& server, const OnlineOptions& online, const std::string& left,
            const std::string& right, bool all);

}  // namespace ddhost
