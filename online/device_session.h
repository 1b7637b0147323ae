// The device session: keeps the host's values in step with the device. Reads and writes go
// through the routes the command definitions give (CommandMap) and the method session's
// transfer machinery; every reply's data land in the host's values and the post-read actions
// of what was read run after it (header_status_update after device_status). Online edits are
// checked against what the server computes for the item now, run the item's edit and write
// actions around the write, and re-read what the refresh relations name.
//
//   online::MethodSession methods(host, meter, op);
//   online::DeviceSession device(methods);
//   online::Edit e = device.Write(L"CURROUTPTIMECONST", Variant::FromSingle(3));
//   if (e.outcome == online::Edit::kWritten) for (const auto& c : e.changes) ...
//
// Secrets: the values of the access and private codes never leave the session in results
// (changes show them as "****").
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "online/command_map.h"
#include "online/method_run.h"

namespace online {

using gdx::Variant;
class AuditSink;

// What one exchange came to.
struct Reply {
  enum Status {
    kOk,          // the device answered success (or a warning) and its data were applied
    kRefused,     // the device answered an error response code
    kNotDefined,  // no command carries it, or its definition could not be encoded
    kNoDevice,    // no device answered
    kCommError,   // the reply was missing or garbled
    kNoValue,     // Read: the reply came, but held no value for the variable (see noValue)
  };
  Status status = kOk;
  int command = -1;
  int responseCode = 0;
  std::wstring responseText;            // the command's text for the code (MultiLanguageText)
  std::vector<std::wstring> variables;  // what the transaction carries
  // Of those, the ones the reply held no value for (too short, not a number): why. They are not
  // current and their post-read actions do not run.
  std::map<std::wstring, std::string, std::less<>> noValue;
  std::string noValueReason;  // kNoValue: the read variable's entry of noValue
  bool ok() const { return status == kOk; }
  bool linkFailed() const { return status == kNoDevice || status == kCommError; }
  // One line in English: "response code 7: In write protect mode", "no device answered".
  std::string Describe() const;
};

// One value that changed in the host, old and new, each with the unit it was shown with.
struct Change {
  std::wstring variable;
  Variant before, after;               // "****" for a secret
  std::wstring unitBefore, unitAfter;  // MultiLanguageText
};

// What an online edit came to.
struct Edit {
  enum Outcome {
    kWritten,          // the device took the value (reply may carry a warning code)
    kRefusedByCheck,   // refused before anything was sent
    kRefusedByDevice,  // the device answered an error code; the host keeps the device's value
    kFailed,           // the link failed; the host keeps the value last read from the device
  };
  Outcome outcome = kWritten;
  std::string reason;              // why it was refused or failed (one line)
  Reply reply;                     // the write's reply (kWritten, kRefusedByDevice, kFailed)
  std::vector<Change> changes;     // the item, then what the refresh relations re-read
  std::vector<std::wstring> sent;  // variables whose values the write sent
};

// The result of reading every readable variable.
struct Upload {
  std::vector<std::wstring> read;                      // read successfully, registration order
  std::map<std::wstring, Reply, std::less<>> refused;  // the device refused to read these
  // The device answered, but its reply held no value for these (too short, not a number): why.
  std::map<std::wstring, std::string, std::less<>> noValue;
  std::optional<Reply> failure;                        // set when the link failed (upload stopped)
};

// What a device session learns of the description when it opens: the command map and the
// refresh relations' pairs (watch, update). It depends on the description and the host's values
// then, so sessions that open on the same starting values may share one.
struct DeviceShape {
  explicit DeviceShape(hostrt::Host& host);
  CommandMap map;
  std::vector<std::pair<std::wstring, std::wstring>> relations;
};

class DeviceSession {
 public:
  // Works on the method session's host (whichever that is at the time: MethodSession::Share).
  // `shape`: another session's (opened on the same starting values); built afresh without.
  explicit DeviceSession(online::MethodSession& methods,
                         std::shared_ptr<const DeviceShape> shape = nullptr);

  hostrt::Host& host() { return methods_.host(); }
  online::MethodSession& methods() { return methods_; }
  const CommandMap& map() const { return shape_->map; }
  const std::shared_ptr<const DeviceShape>& shape() const { return shape_; }

  // Carries out one route: sets its index variable, sends the transaction, applies the reply
  // and runs the post-read actions of what it carried.
  Reply Send(const Route& route);
  // Takes a reply of a read command that reached the host another way (the command 0 that
  // found the device) as this session's read of what that command carries: nothing is sent,
  // and what it carried is current.
  Reply Accept(int command, const hart::Frame& reply);
  // Reads one variable with its read route.
  Reply Read(std::wstring_view variable);
  // Sends one read route; a refusal or failure counts for every variable it carries.
  Reply Read(const Route& route);
  // Whether the host's value came from the device during this session.
  bool Current(std::wstring_view variable) const;
  // Reads what the item's attributes depend on (the variables its computation looks up) and
  // the item itself, unless current already.
  std::optional<Reply> MakeCurrent(std::wstring_view variable);
  // The same for an item of any kind: the variables its computation looks up (a menu's
  // conditions, a label's values) and, for a variable, the item itself. Answers the reply of a
  // failed link, else nothing.
  std::optional<Reply> MakeCurrent(int32_t kind, std::wstring_view name);
  // Whether a read of the variable failed during this session (refused or not answered).
  bool ReadFailed(std::wstring_view variable) const {
    return tried_.find(variable) != tried_.end();
  }
  // When the device last gave the variable's value (any time this session), if ever.
  std::optional<std::chrono::system_clock::time_point> ReadAt(std::wstring_view variable) const;
  // Takes the device's values as no longer current (the link dropped, or the item is to be read
  // again): later reads send again. When they were read is kept.
  void Forget();
  void Forget(std::wstring_view variable);

  // Reads every variable some read command carries, each transaction once; what command 0
  // carries (the identity) only when this session has not read it yet. `progress` gets
  // (variables done, variables in all) after each exchange. `wanted`, when given, leaves out the
  // variables it refuses (a transaction is sent only for a variable it wants).
  Upload ReadAll(const std::function<void(size_t, size_t)>& progress = {},
                 const std::function<bool(std::wstring_view)>& wanted = {});

  // Checks an edit against the item's attributes as the server computes them now: writable,
  // valid, of its type, in range, an enumeration entry offered now, not longer than the item's
  // size. Answers "" when acceptable, else the reason (one line, names the value).
  std::string Check(std::wstring_view variable, const Variant& value);
  // The value of an edit typed for the item: a number for numeric items (an enumeration entry
  // also by its text, in any language), text for strings and dates. Nothing (and `why`) when
  // the text cannot be one.
  std::optional<Variant> Parse(std::wstring_view variable, std::string_view text, std::string* why);

  // One online edit: makes the item current, runs the pre-edit actions, checks, sets the value,
  // runs the post-edit actions, writes it, runs the post-write actions and re-reads what the
  // refresh relations whose watch side holds it update. `dryRun` stops after the check.
  Edit Write(std::wstring_view variable, const Variant& value, bool dryRun = false);

  // The audit trail every edit but a dry run is reported to (online/audit.h); none by default.
  void SetAudit(std::shared_ptr<AuditSink> audit) { audit_ = std::move(audit); }
  // What the edits are part of, as the audit trail names it: "write" unless a download sets
  // "download" for its run.
  void SetAuditOperation(std::string operation) { auditOperation_ = std::move(operation); }

  // The refresh relations' update items for a changed variable (each once, relation order).
  std::vector<std::wstring> Refreshed(std::wstring_view variable) const;
  // Pairs (watch, update) of every refresh relation.
  const std::vector<std::pair<std::wstring, std::wstring>>& Relations() const { return shape_->relations; }

 private:
  std::vector<std::wstring> Actions(std::wstring_view variable, int list);
  // Runs the actions; answers the variables their bodies read through the method services.
  std::set<std::wstring> RunActions(std::wstring_view variable, int list);
  // A transfer's outcome for a route: what it carried is current, its post-read actions run.
  Reply Taken(const Route& route, const online::MethodSession::Outcome& o);
  Edit WriteEdit(std::wstring_view variable, const Variant& value, bool dryRun);
  void ReportEdit(std::wstring_view variable, const Variant& value, const Edit& e);
  Change Snapshot(std::wstring_view variable);
  void Restore(std::wstring_view variable, const Variant& value);

  online::MethodSession& methods_;
  std::shared_ptr<const DeviceShape> shape_;
  std::set<std::wstring, std::less<>> tried_;  // reads the device refused
  std::shared_ptr<AuditSink> audit_;
  std::string auditOperation_ = "write";
  // Every variable the device gave this session, when it last did, and whether that value is
  // current still (Forget takes it as no longer current).
  struct ReadState {
    std::chrono::system_clock::time_point at;
    bool current = false;
  };
  std::map<std::wstring, ReadState, std::less<>> reads_;
};

}  // namespace online
