// The audit trail's side of the device session: what the session reports after each online
// edit it was asked to make (a write of its own or an item of a download; dry runs are not
// reported), to the sink the station was given. The session masks secrets before reporting.
#pragma once

#include <string>

#include "online/configuration.h"
#include "online/device_session.h"

namespace online {

struct AuditEntry {
  std::string operation;  // "write" (an online edit) or "download" (an item of a download)
  Identity device;        // the device's identity as the host holds it
  std::wstring variable;
  Variant requested;      // the value asked for ("****" for a secret, as before and after)
  Variant before, after;  // the device's value before the edit and the host's after it
  Edit::Outcome outcome = Edit::kWritten;
  int responseCode = 0;   // the write's reply; 0 when nothing was sent
  std::string reason;     // why it was refused or failed; "" when written cleanly
};

// Where the entries go (the plant's store). Called on the thread that made the edit; an
// implementation shared by sessions on several threads locks itself.
class AuditSink {
 public:
  virtual ~AuditSink() = default;
  virtual void Record(const AuditEntry& entry) = 0;
};

// One word for an outcome: "written", "refused", "refused by the device", "failed".
const char* OutcomeWord(Edit::Outcome outcome);

}  // namespace online
