// Downloading a configuration: the file's values that differ from the device's are written as
// online edits, in an order derived from the description (an item comes after the items its
// attributes depend on and after the items whose refresh relations update it, so units and
// selectors go before the values they qualify). A device refusal or a link failure stops the
// download; the result says what was written and what was not, with the device's values.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "online/configuration.h"
#include "online/device_session.h"

namespace online {

struct DownloadItem {
  enum State {
    kWritten,     // written (dry run: would be written)
    kRefused,     // refused by the checks; not sent
    kSkipped,     // not valid in the configuration being written; not sent
    kFailed,      // the device refused it or the link failed while writing it
    kNotWritten,  // not reached: the download stopped before it
  };
  std::wstring variable;
  Variant value;   // the file's value
  Variant device;  // the device's value (as last read from it)
  State state = kNotWritten;
  std::string reason;           // why refused, skipped or failed
  std::vector<Change> changes;  // what the write changed in the host
};

struct Download {
  std::string refusal;              // set when the file does not fit the device: nothing done
  std::vector<DownloadItem> items;  // the differing items, in download order
  std::string stopped;              // why it stopped early; "" when it ran to the end
  bool dryRun = false;
  bool configChanged = false;  // the device's configuration-changed flag at the end
  std::string reset;           // the outcome of clearing the flag, when asked
  bool ok() const;
};

struct DownloadOptions {
  bool dryRun = false;
  bool resetChanged = false;  // clear the configuration-changed flag (command 38) at the end
  std::function<void(size_t, size_t)> progress;  // reading the device first
};

// The order in which `variables` are written: dependencies first (with the host's values and,
// when given, with the file's), else in the given order.
std::vector<std::wstring> DownloadOrder(DeviceSession& device,
                                        const std::vector<std::wstring>& variables,
                                        const Configuration* file = nullptr);

Download Run(DeviceSession& device, const Configuration& config, const DownloadOptions& options);

}  // namespace online
