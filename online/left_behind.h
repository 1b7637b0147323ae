// What the device is in that a technician must know before walking away, in plain words, with
// the way back: the loop current left fixed (the status byte says so) by a trim point or a
// simulation left on; and whether the device takes writes now (write protection, the access
// state of its display). Decided here, from the host's values, so every front end says the
// same; the way back is an online edit with all its checks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "online/device_session.h"
#include "online/server_host.h"

namespace online {

// The way back from a state: writing `value` to `variable`.
struct WayBack {
  std::string id;     // "release-fixed-current"
  std::string label;  // "Release the fixed current"
  std::wstring variable;
  int64_t value = 0;
};

struct LeftBehind {
  std::string id;    // "fixed-current"
  std::string text;  // one or two sentences in plain words
  std::optional<WayBack> action;
};

// What the device is left in now, by the host's values (the last reply's status byte, the
// values read). Host held.
std::vector<LeftBehind> LeftBehindNow(ServerHost& session, const std::string& language);

// {"id", "text", "action"?: {"id", "label"}} each.
Json LeftBehindJson(const std::vector<LeftBehind>& list);

// The variables the facts below are drawn from (to be read with what the first view shows).
std::vector<std::wstring> FactVariables();

// {"writeProtect": Fact, "lock": Fact, "leftBehind": [...]}; Fact: {"known", "on", "text"}
// ("known" false while the device has not given the value).
Json DeviceFactsJson(ServerHost& session, DeviceSession& device, const std::string& language);

// Takes the way back `actionId` offers now (an online edit). Throws errors::Kind::kNotFound
// when no such way back is offered now. Answers the edit.
Edit TakeWayBack(ServerHost& session, DeviceSession& device, const std::string& actionId,
                 const std::string& language);

}  // namespace online
