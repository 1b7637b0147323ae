/*
 * Keeps the host's values in step with the device: each exchange goes out through a Route from the
 * shared DeviceShape's command map and the method session's transfer, and Taken turns the outcome
 * into a Reply. Taken marks what the reply carried as current in reads_ and runs those variables'
 * post-read actions. Reads that do not come back ok are remembered in tried_, so MakeCurrent does
 * not ask again until Forget. WriteEdit chains the steps of an online edit (make current, pre-edit
 * actions, check, set, post-edit, send, post-write, re-read) and ReportEdit passes the result on
 * to the audit sink when one is set.
 */
#include "online/device_session.h"

#include "online/audit.h"
#include "online/values.h"
#include "text/language.h"
#include "text/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace online {

using hostrt::Concrete;

namespace {

std::string Narrow(std::wstring_view w) {
  return gdx::ToUtf8(w);
}

// Entries whose reference is null or whose name cannot be fetched are skipped; a list that is not
// the concrete ItemRefList yields nothing.
std::vector<std::wstring> Names(const gdx::ComPtr<host::IItemRefList>& list) {
  std::vector<std::wstring> out;
  if (const auto* l = Concrete<hostrt::ItemRefList>(list))
    for (const auto& ref : l->items) {
      gdx::Text name;
      if (ref && gdx::Succeeded(ref->get_Name(&name))) out.emplace_back(gdx::View(name));
    }
  return out;
}

// Same as the item-reference overload, for relation item lists.
std::vector<std::wstring> Names(const gdx::ComPtr<host::IRelationItemList>& list) {
  std::vector<std::wstring> out;
  if (const auto* l = Concrete<hostrt::RelationItemList>(list))
    for (const auto& ref : l->items) {
      gdx::Text name;
      if (ref && gdx::Succeeded(ref->get_Name(&name))) out.emplace_back(gdx::View(name));
    }
  return out;
}

// An absent unit counts as the empty text, so a missing unit and an empty one compare equal in
// Change.
std::wstring Text(const std::optional<std::wstring>& t) {
  return t.value_or(L"");
}

}  // namespace

// kOk and kRefused both show the code, because a success reply may carry a warning code. The
// English text is picked from the multi-language response text and appended only when non-empty,
// e.g. "response code 7: In write protect mode".
std::string Reply::Describe() const {
  switch (status) {
    case kOk:
    case kRefused: {
      std::string s = "response code " + std::to_string(responseCode);
      const std::wstring shown = text::PickLanguage(responseText, L"en");
      if (!shown.empty()) s += ": " + Narrow(shown);
      return s;
    }
    case kNotDefined:
      return "no command of the description can carry it";
    case kNoDevice:
      return "no device answered";
    case kCommError:
      return "communication error (no valid reply)";
    case kNoValue:
      return "the reply held no value for it: " + noValueReason;
  }
  // Reached only for a status value outside the enumeration.
  return "";
}

// Relations whose computation fails, or which are not refresh relations, are skipped. Each
// relation adds the cross product of its watch and update names: watch {A, B} and update {C} give
// (A, C) and (B, C).
DeviceShape::DeviceShape(hostrt::Host& host) : map(host) {
  for (const auto& ref : host.relationListObject()->items) {
    gdx::Text text;
    ref->get_Name(&text);
    const std::wstring name(gdx::View(text));
    if (!host.Compute(host::kRelationKind, name).ok()) continue;
    const auto* r = host.Find<hostrt::RefreshRelation>(name);
    if (!r) continue;
    for (const std::wstring& watch : Names(r->watchItems))
      for (const std::wstring& update : Names(r->updateItems))
        relations.emplace_back(watch, update);
  }
}

// Without a shape from another session, one is built from the host's values as they stand at
// construction.
DeviceSession::DeviceSession(online::MethodSession& methods,
                             std::shared_ptr<const DeviceShape> shape)
    : methods_(methods),
      shape_(shape ? std::move(shape) : std::make_shared<const DeviceShape>(methods.host())) {}

bool DeviceSession::Current(std::wstring_view variable) const {
  const auto it = reads_.find(variable);
  return it != reads_.end() && it->second.current;
}

std::optional<std::chrono::system_clock::time_point> DeviceSession::ReadAt(
    std::wstring_view variable) const {
  const auto it = reads_.find(variable);
  if (it == reads_.end()) return std::nullopt;
  return it->second.at;
}

// The read times stay, so ReadAt still answers. tried_ is emptied, so reads that failed earlier
// are tried again.
void DeviceSession::Forget() {
  for (auto& [variable, read] : reads_) read.current = false;
  tried_.clear();
}

void DeviceSession::Forget(std::wstring_view variable) {
  if (auto it = reads_.find(variable); it != reads_.end()) it->second.current = false;
  if (auto it = tried_.find(variable); it != tried_.end()) tried_.erase(it);
}

// `list` indexes the variable's action lists; an item that cannot be computed or has no such list
// has no actions.
std::vector<std::wstring> DeviceSession::Actions(std::wstring_view variable, int list) {
  if (!host().Compute(host::kVariableKind, variable).ok()) return {};
  const hostrt::Variable* v = host().Find<hostrt::Variable>(variable);
  if (!v || !v->actions[list]) return {};
  return Names(v->actions[list]->list);
}

// Only events added by this run are scanned, counted from `first`. A FloatValue, EnumeratedValue
// or IntegerValue call whose first argument is a string names a variable the action body read.
std::set<std::wstring> DeviceSession::RunActions(std::wstring_view variable, int list) {
  const size_t first = methods_.events().size();
  for (const std::wstring& method : Actions(variable, list)) methods_.Run(method, variable);
  std::set<std::wstring> read;
  const auto& events = methods_.events();
  for (size_t i = first; i < events.size(); ++i) {
    const online::ServiceEvent& e = events[i];
    if ((e.call == "FloatValue" || e.call == "EnumeratedValue" || e.call == "IntegerValue") &&
        !e.args.empty() && e.args[0].kind() == gdx::VarKind::String)
      read.insert(std::wstring(e.args[0].string_value()));
  }
  methods_.DropEvents(first);
  return read;
}

// A route that does not exist sends nothing and answers kNotDefined with no variables. An indexed
// route first sets its index variable so the transaction picks up the index.
Reply DeviceSession::Send(const Route& route) {
  if (!route.exists()) {
    Reply r;
    r.command = route.command;
    r.status = Reply::kNotDefined;
    return r;
  }
  if (route.indexed()) host().SetValue(route.indexVariable, Variant::FromInteger(route.index));
  return Taken(route, methods_.Transfer(route.command, route.transaction, false));
}

// The first readable variable whose read route uses this command and is not indexed supplies the
// route. No such route means kNotDefined with nothing taken.
Reply DeviceSession::Accept(int command, const hart::Frame& reply) {
  for (const std::wstring& v : shape_->map.Readable())
    if (const Route& route = shape_->map.ReadRoute(v); route.command == command && !route.indexed())
      return Taken(route, methods_.Accept(route.command, route.transaction, reply));
  Reply r;
  r.command = command;
  r.status = Reply::kNotDefined;
  return r;
}

// The carried variables are filled in even on a link failure, so Read(route) and ReadAll can
// attribute the failure to each of them.
Reply DeviceSession::Taken(const Route& route, const online::MethodSession::Outcome& o) {
  Reply r;
  r.command = route.command;
  r.variables = shape_->map.CarriedBy(route);
  // A service error maps to kNotDefined, no device to kNoDevice, and every other non-success to
  // kCommError. None of these touch reads_ or run actions.
  if (o.status != ServiceStatus::kSuccess) {
    r.status = o.status == ServiceStatus::kError      ? Reply::kNotDefined
               : o.status == ServiceStatus::kNoDevice ? Reply::kNoDevice
                                                      : Reply::kCommError;
    return r;
  }
  r.responseCode = o.responseCode;
  if (o.responseCode != 0) r.responseText = shape_->map.ResponseText(route.command, o.responseCode);
  // Only an error-class response becomes kRefused; a warning-class code leaves the reply kOk.
  if (o.responseClass == ResponseClass::kError)
    r.status = Reply::kRefused;
  if (r.ok())
    for (const std::wstring& v : r.variables)
      if (const auto it = o.noValue.find(v); it != o.noValue.end())
        r.noValue.emplace(v, it->second);
  // A variable counts as placed only in an ok reply that held a value for it; every placed
  // variable gets the same timestamp.
  const auto placed = [&](const std::wstring& v) { return r.ok() && !r.noValue.count(v); };
  const auto now = std::chrono::system_clock::now();
  for (const std::wstring& v : r.variables)
    if (placed(v)) reads_[v] = {now, true};
  // Post-read actions of what the reply carried; the status byte comes with every reply.
  for (const std::wstring& v : r.variables)
    if (placed(v)) RunActions(v, hostrt::Variable::kPostRead);
  // These actions also run for a kRefused reply, but not after a link failure, which returned
  // early.
  RunActions(L"device_status", hostrt::Variable::kPostRead);
  return r;
}

// Every non-ok result enters tried_, including kNotDefined and kNoValue, so MakeCurrent will not
// ask again this session.
Reply DeviceSession::Read(std::wstring_view variable) {
  Reply r = Send(shape_->map.ReadRoute(variable));
  if (const auto it = r.noValue.find(variable); r.ok() && it != r.noValue.end()) {
    r.status = Reply::kNoValue;
    r.noValueReason = it->second;
  }
  if (!r.ok()) tried_.emplace(variable);
  return r;
}

// A kNotDefined reply has no variables, so nothing enters tried_ for it.
Reply DeviceSession::Read(const Route& route) {
  Reply r = Send(route);
  if (!r.ok())
    for (const std::wstring& v : r.variables) tried_.insert(v);
  return r;
}

std::optional<Reply> DeviceSession::MakeCurrent(std::wstring_view variable) {
  return MakeCurrent(host::kVariableKind, variable);
}

// A variable is due when it is not current, has not been tried and has a read route. Values just
// read can change what the computation looks up, so each round recomputes; at most 8 rounds run.
// Reads that fail without a link failure land in tried_ and are not due next round. Only a link
// failure ends early with its reply.
std::optional<Reply> DeviceSession::MakeCurrent(int32_t kind, std::wstring_view name) {
  const auto due = [&](const std::wstring& v) {
    return !Current(v) && tried_.find(v) == tried_.end() && shape_->map.ReadRoute(v).exists();
  };
  for (int round = 0; round < 8; ++round) {
    std::vector<std::wstring> reads;
    if (kind == host::kVariableKind && due(std::wstring(name))) reads.emplace_back(name);
    const hostrt::Computation c = host().Compute(kind, name);
    for (const hostrt::Lookup& l : c.lookups)
      if (l.kind == host::kVariableKind && due(l.name) &&
          std::find(reads.begin(), reads.end(), l.name) == reads.end())
        reads.push_back(l.name);
    if (reads.empty()) return std::nullopt;
    for (const std::wstring& v : reads)
      if (Reply r = Read(v); r.linkFailed()) return r;
  }
  return std::nullopt;
}

// done keeps each transaction from being sent twice. Progress is clamped to all.size(), because a
// reply may carry variables that `wanted` left out.
Upload DeviceSession::ReadAll(const std::function<void(size_t, size_t)>& progress,
                              const std::function<bool(std::wstring_view)>& wanted) {
  Upload u;
  std::vector<std::wstring> all;
  for (const std::wstring& v : shape_->map.Readable())
    if (!wanted || wanted(v)) all.push_back(v);
  std::set<std::wstring, std::less<>> done;
  for (const std::wstring& variable : all) {
    if (done.count(variable)) continue;
    // The identity does not change within a session: what command 0 carries is read once.
    if (const Route& route = shape_->map.ReadRoute(variable); route.command == 0 && Current(variable)) {
      for (const std::wstring& v : shape_->map.CarriedBy(route)) done.insert(v);
      if (progress) progress(std::min(done.size(), all.size()), all.size());
      continue;
    }
    Reply r = Read(variable);
    if (r.linkFailed()) {
      u.failure = std::move(r);
      break;
    }
    std::vector<std::wstring> carried = r.variables;
    // A reply with no variables (kNotDefined) is charged to the variable that was read.
    if (carried.empty()) carried.push_back(variable);
    for (const std::wstring& v : carried) {
      // The first reply that covered a variable decides its entry. refused collects kRefused and
      // kNotDefined; kNoValue entries go to noValue instead.
      if (!done.insert(v).second) continue;
      if (const auto it = r.noValue.find(v); it != r.noValue.end()) {
        u.noValue.emplace(v, it->second);
      } else if (!r.ok() && r.status != Reply::kNoValue) {
        u.refused.emplace(v, r);
      }
    }
    if (progress) progress(std::min(done.size(), all.size()), all.size());
  }
  // u.read follows the order of `all` and holds only variables that are current, were covered by
  // this upload and were neither refused nor without a value.
  for (const std::wstring& v : all)
    if (Current(v) && done.count(v) && !u.refused.count(v) && !u.noValue.count(v))
      u.read.push_back(v);
  return u;
}

// `why` must not be null: every failure writes it, and the message is prefixed with the variable's
// name.
std::optional<Variant> DeviceSession::Parse(std::wstring_view variable, std::string_view text,
                                            std::string* why) {
  const std::string name = Narrow(variable);
  if (!host().Registered(variable, host::kVariableKind)) {
    *why = "no variable " + name;
    return std::nullopt;
  }
  if (!host().Compute(host::kVariableKind, variable).ok()) {
    *why = "the server could not compute " + name;
    return std::nullopt;
  }
  std::optional<GivenValue> given = GivenFromText(text, why, variable);
  std::optional<Variant> v;
  if (given) v = FitValue(variable, *host().Find<hostrt::Variable>(variable), *given, why);
  if (!v) *why = name + ": " + *why;
  return v;
}

// Registration and computation are checked first, so CheckWrite always gets a found, computed
// variable.
std::string DeviceSession::Check(std::wstring_view variable, const Variant& value) {
  const std::string name = Narrow(variable);
  if (!host().Registered(variable, host::kVariableKind)) return "no variable " + name;
  if (!host().Compute(host::kVariableKind, variable).ok())
    return "the server could not compute " + name;
  return CheckWrite(variable, *host().Find<hostrt::Variable>(variable), value);
}

// The unit is recorded only when the item computes and is found; otherwise it stays empty.
Change DeviceSession::Snapshot(std::wstring_view variable) {
  Change c;
  c.variable = std::wstring(variable);
  c.before = host().GetValue(variable);
  if (host().Compute(host::kVariableKind, variable).ok())
    if (const auto* v = host().Find<hostrt::Variable>(variable)) c.unitBefore = Text(v->unit);
  return c;
}

// An empty value clears the host's value instead of setting an empty one.
void DeviceSession::Restore(std::wstring_view variable, const Variant& value) {
  if (value.IsEmpty()) {
    host().ClearValue(variable);
  } else {
    host().SetValue(variable, value);
  }
}

// Duplicates are dropped while keeping relation order. A variable that watches itself is listed
// too; WriteEdit leaves it out of its other snapshots.
std::vector<std::wstring> DeviceSession::Refreshed(std::wstring_view variable) const {
  std::vector<std::wstring> out;
  for (const auto& [watch, update] : shape_->relations)
    if (watch == variable && std::find(out.begin(), out.end(), update) == out.end())
      out.push_back(update);
  return out;
}

Edit DeviceSession::Write(std::wstring_view variable, const Variant& value, bool dryRun) {
  Edit e = WriteEdit(variable, value, dryRun);
  if (audit_ && !dryRun) ReportEdit(variable, value, e);
  return e;
}

// With no change recorded for the item, before equals after. For a secret, the requested value,
// before and after are all masked.
void DeviceSession::ReportEdit(std::wstring_view variable, const Variant& value, const Edit& e) {
  AuditEntry a;
  a.operation = auditOperation_;
  a.device = IdentityOf(host());
  a.variable = std::wstring(variable);
  a.requested = value;
  a.after = host().GetValue(variable);
  a.before = a.after;
  for (const Change& c : e.changes)
    if (c.variable == variable) a.before = c.before;
  if (text::IsSecretVariable(variable))
    a.requested = a.before = a.after = Variant::FromString(text::kMaskedWide);
  a.outcome = e.outcome;
  a.responseCode = e.reply.responseCode;
  a.reason = e.reason;
  audit_->Record(a);
}

// refuse and fail return a copy of e after setting outcome and reason.
Edit DeviceSession::WriteEdit(std::wstring_view variable, const Variant& value, bool dryRun) {
  Edit e;
  const auto refuse = [&](std::string why) {
    e.outcome = Edit::kRefusedByCheck;
    e.reason = std::move(why);
    return e;
  };
  const auto fail = [&](const Reply& r, const std::string& what) {
    e.outcome = Edit::kFailed;
    e.reply = r;
    e.reason = what + ": " + r.Describe();
    return e;
  };
  const std::string name = Narrow(variable);
  if (!host().Registered(variable, host::kVariableKind)) return refuse("no variable " + name);
  const Route route = shape_->map.WriteRoute(variable);
  if (!route.exists()) return refuse("no command of the description writes " + name);

  // What the checks and the write depend on comes from the device first.
  if (std::optional<Reply> r = MakeCurrent(variable)) return fail(*r, "reading " + name);
  // Other values sent with the route are read first, so the write carries the device's values.
  // Only a link failure stops the edit; refusals are ignored here.
  for (const std::wstring& other : shape_->map.SentWith(route))
    if (other != variable && !Current(other) && shape_->map.ReadRoute(other).exists())
      if (Reply r = Read(other); r.linkFailed()) return fail(r, "reading " + Narrow(other));

  // Pre-edit actions; what their bodies read must be the device's value too.
  bool again = false;
  // If the pre-edit actions read values that were not current, those are read and the actions run
  // once more with the device's values.
  for (const std::wstring& read : RunActions(variable, hostrt::Variable::kPreEdit))
    if (!Current(read) && tried_.find(read) == tried_.end() && shape_->map.ReadRoute(read).exists()) {
      if (Reply r = Read(read); r.linkFailed()) return fail(r, "reading " + Narrow(read));
      again = true;
    }
  if (again) RunActions(variable, hostrt::Variable::kPreEdit);

  // The check comes after the actions, because they can change the attributes it uses.
  if (std::string why = Check(variable, value); !why.empty()) return refuse(std::move(why));
  if (dryRun) return e;

  const std::vector<std::wstring> refreshed = Refreshed(variable);
  Change item = Snapshot(variable);
  std::vector<Change> others;
  for (const std::wstring& u : refreshed)
    if (u != variable) others.push_back(Snapshot(u));

  // The value is converted to the item's type before it is set; TypedFor gets the variable without
  // a null test, which Check has already guaranteed.
  host().SetValue(variable, TypedFor(host().Find<hostrt::Variable>(variable)->typeObject(), value));
  methods_.MarkEdited(variable);
  RunActions(variable, hostrt::Variable::kPostEdit);

  e.sent.emplace_back(variable);
  for (const std::wstring& other : shape_->map.SentWith(route))
    if (other != variable) e.sent.push_back(other);
  e.reply = Send(route);
  // After a refusal the value is read back. Only when that read-back fails is the snapshot
  // restored. Changes are still gathered afterwards, because the outcome is not returned here.
  if (e.reply.status == Reply::kRefused) {
    e.outcome = Edit::kRefusedByDevice;
    e.reason = name + ": the device refused the value, " + e.reply.Describe();
    // The host keeps the device's value.
    if (Reply back = Read(variable); !back.ok()) Restore(variable, item.before);
  } else if (!e.reply.ok()) {
    Restore(variable, item.before);
    return fail(e.reply, "writing " + name);
  } else {
    RunActions(variable, hostrt::Variable::kPostWrite);
    for (const std::wstring& u : refreshed)
      if (Reply r = Read(u); r.linkFailed()) {
        e.reason = "re-reading " + Narrow(u) + ": " + r.Describe();
        break;
      }
  }

  // What changed in the host: the item, then what the relations re-read.
  const auto finish = [&](Change c) {
    c.after = host().GetValue(c.variable);
    if (host().Compute(host::kVariableKind, c.variable).ok())
      if (const auto* v = host().Find<hostrt::Variable>(c.variable)) c.unitAfter = Text(v->unit);
    if (c.after == c.before && c.unitAfter == c.unitBefore) return;
    if (text::IsSecretVariable(c.variable))
      c.before = c.after = Variant::FromString(text::kMaskedWide);
    e.changes.push_back(std::move(c));
  };
  finish(std::move(item));
  for (Change& c : others) finish(std::move(c));
  return e;
}

}  // namespace online
