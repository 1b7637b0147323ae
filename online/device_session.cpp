#include "online/device_session.h"

#include "hostrt/text_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace online {

using hostrt::Concrete;

namespace {

// Status codes of MethodSession::Transfer.
constexpr int32_t kSent = 0;
constexpr int32_t kNotEncoded = -1;
constexpr int32_t kNoDevice = -3;

std::string Narrow(std::wstring_view w) {
  return gdx::ToUtf8(w);
}

std::string Number(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", d);
  return buf;
}

// The value as the refusal messages name it.
std::string Shown(std::wstring_view variable, const Variant& v) {
  if (hostrt::IsSecretVariable(variable)) return Narrow(hostrt::kMasked);
  if (v.kind() == gdx::VarKind::String) return "\"" + Narrow(v.string_value()) + "\"";
  double d = 0;
  if (v.ToDouble(&d)) return Number(d);
  return "(empty)";
}

bool WholeNumber(double d) {
  return std::isfinite(d) && d == std::floor(d);
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// "dd/mm/yyyy" with a real calendar date the HART date can carry.
bool ValidDate(std::wstring_view w) {
  unsigned day = 0, month = 0, year = 0;
  int used = 0;
  const std::string s = Narrow(w);
  if (std::sscanf(s.c_str(), "%2u/%2u/%4u%n", &day, &month, &year, &used) != 3 ||
      static_cast<size_t>(used) != s.size() || s.size() != 10)
    return false;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return year >= 1900 && year <= 2155 && month >= 1 && month <= 12 && day >= 1 &&
         day <= kDays[month - 1] &&
         !(month == 2 && day == 29 && (year % 4 != 0 || (year % 100 == 0 && year % 400 != 0)));
}

std::vector<std::wstring> Names(const gdx::ComPtr<host::IItemRefList>& list) {
  std::vector<std::wstring> out;
  if (const auto* l = Concrete<hostrt::ItemRefList>(list))
    for (const auto& ref : l->items) {
      gdx::Text name;
      if (ref && gdx::Succeeded(ref->get_Name(&name))) out.emplace_back(gdx::View(name));
    }
  return out;
}

std::vector<std::wstring> Names(const gdx::ComPtr<host::IRelationItemList>& list) {
  std::vector<std::wstring> out;
  if (const auto* l = Concrete<hostrt::RelationItemList>(list))
    for (const auto& ref : l->items) {
      gdx::Text name;
      if (ref && gdx::Succeeded(ref->get_Name(&name))) out.emplace_back(gdx::View(name));
    }
  return out;
}

std::wstring Text(const std::optional<std::wstring>& t) {
  return t.value_or(L"");
}

}  // namespace

std::string Reply::Describe() const {
  switch (status) {
    case kOk:
    case kRefused: {
      std::string s = "response code " + std::to_string(responseCode);
      const std::wstring text = hostrt::PickLanguage(responseText, L"en");
      if (!text.empty()) s += ": " + Narrow(text);
      return s;
    }
    case kNotDefined:
      return "no command of the description can carry it";
    case kNoDevice:
      return "no device answered";
    case kCommError:
      return "communication error (no valid reply)";
  }
  return "";
}

DeviceSession::DeviceSession(hostrt::Host& host, online::MethodSession& methods)
    : host_(host), methods_(methods), map_(host) {
  for (const auto& ref : host_.relationListObject()->items) {
    gdx::Text text;
    ref->get_Name(&text);
    const std::wstring name(gdx::View(text));
    if (!host_.Compute(host::kRelationKind, name).ok()) continue;
    const auto* r = host_.Find<hostrt::RefreshRelation>(name);
    if (!r) continue;
    for (const std::wstring& watch : Names(r->watchItems))
      for (const std::wstring& update : Names(r->updateItems))
        relations_.emplace_back(watch, update);
  }
}

bool DeviceSession::Current(std::wstring_view variable) const {
  return current_.find(variable) != current_.end();
}

std::vector<std::wstring> DeviceSession::Actions(std::wstring_view variable, int list) {
  if (!host_.Compute(host::kVariableKind, variable).ok()) return {};
  const hostrt::Variable* v = host_.Find<hostrt::Variable>(variable);
  if (!v || !v->actions[list]) return {};
  return Names(v->actions[list]->list);
}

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
  return read;
}

Reply DeviceSession::Send(const Route& route) {
  Reply r;
  r.command = route.command;
  if (!route.exists()) {
    r.status = Reply::kNotDefined;
    return r;
  }
  if (route.indexed()) host_.SetValue(route.indexVariable, Variant::FromInteger(route.index));
  const online::MethodSession::Outcome o =
      methods_.Transfer(route.command, route.transaction, false);
  r.variables = map_.CarriedBy(route);
  if (o.status != kSent) {
    r.status = o.status == kNotEncoded ? Reply::kNotDefined
               : o.status == kNoDevice ? Reply::kNoDevice
                                       : Reply::kCommError;
    return r;
  }
  r.responseCode = o.responseCode;
  if (o.responseCode != 0) r.responseText = map_.ResponseText(route.command, o.responseCode);
  if (o.responseClass == ResponseClass::kError)
    r.status = Reply::kRefused;
  if (r.ok())
    for (const std::wstring& v : r.variables) current_.insert(v);
  // Post-read actions of what the reply carried; the status byte comes with every reply.
  if (r.ok())
    for (const std::wstring& v : r.variables) RunActions(v, hostrt::Variable::kPostRead);
  RunActions(L"device_status", hostrt::Variable::kPostRead);
  return r;
}

Reply DeviceSession::Read(std::wstring_view variable) {
  Reply r = Send(map_.ReadRoute(variable));
  if (!r.ok()) tried_.emplace(variable);
  return r;
}

std::optional<Reply> DeviceSession::MakeCurrent(std::wstring_view variable) {
  return MakeCurrent(host::kVariableKind, variable);
}

std::optional<Reply> DeviceSession::MakeCurrent(int32_t kind, std::wstring_view name) {
  const auto due = [&](const std::wstring& v) {
    return !Current(v) && tried_.find(v) == tried_.end() && map_.ReadRoute(v).exists();
  };
  for (int round = 0; round < 8; ++round) {
    std::vector<std::wstring> reads;
    if (kind == host::kVariableKind && due(std::wstring(name))) reads.emplace_back(name);
    const hostrt::Computation c = host_.Compute(kind, name);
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

Upload DeviceSession::ReadAll(const std::function<void(size_t, size_t)>& progress) {
  Upload u;
  const std::vector<std::wstring>& all = map_.Readable();
  std::set<std::wstring, std::less<>> done;
  for (const std::wstring& variable : all) {
    if (done.count(variable)) continue;
    Reply r = Read(variable);
    if (r.linkFailed()) {
      u.failure = std::move(r);
      break;
    }
    std::vector<std::wstring> carried = r.variables;
    if (carried.empty()) carried.push_back(variable);
    for (const std::wstring& v : carried) {
      if (!done.insert(v).second) continue;
      if (!r.ok()) u.refused.emplace(v, r);
    }
    if (progress) progress(std::min(done.size(), all.size()), all.size());
  }
  for (const std::wstring& v : all)
    if (Current(v) && done.count(v) && !u.refused.count(v)) u.read.push_back(v);
  return u;
}

std::optional<Variant> DeviceSession::Parse(std::wstring_view variable, std::string_view text,
                                            std::string* why) {
  const std::string name = Narrow(variable);
  if (!host_.Registered(variable, host::kVariableKind)) {
    *why = "no variable " + name;
    return std::nullopt;
  }
  if (!host_.Compute(host::kVariableKind, variable).ok()) {
    *why = "the server could not compute " + name;
    return std::nullopt;
  }
  const hostrt::VariableType* type = host_.Find<hostrt::Variable>(variable)->typeObject();
  const int32_t code = type && type->typeCode ? *type->typeCode : -1;
  if (code == host::kAsciiType || code == host::kPackedAsciiType || code == host::kDateType)
    return Variant::FromString(gdx::FromUtf8(text));
  const std::string s(text);
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(d)) return Variant::FromDouble(d);
  if (code == host::kEnumeratedType) {
    // An entry by its text, in any language.
    const std::wstring wanted = Lower(gdx::FromUtf8(text));
    for (const auto& keyed : type->enumEntries) {
      const auto* e = Concrete<hostrt::EnumValue>(keyed.item);
      if (!e || !e->description) continue;
      for (const wchar_t* language : {L"en", L"de", L"fr", L"kt"})
        if (Lower(hostrt::PickLanguage(*e->description, language)) == wanted)
          return Variant::FromLong(keyed.key);
    }
    *why = name + ": '" + s + "' is neither a code nor the text of an entry offered now";
    return std::nullopt;
  }
  *why = name + ": '" + s + "' is not a number";
  return std::nullopt;
}

std::string DeviceSession::Check(std::wstring_view variable, const Variant& value) {
  const std::string name = Narrow(variable);
  if (!host_.Registered(variable, host::kVariableKind)) return "no variable " + name;
  if (!host_.Compute(host::kVariableKind, variable).ok())
    return "the server could not compute " + name;
  const hostrt::Variable* v = host_.Find<hostrt::Variable>(variable);
  // Handling the server leaves unset keeps the host's default: read and write.
  const auto writable = v->handling.find(host::kHandlingWrite);
  if (writable != v->handling.end() && !writable->second) return name + " is read-only";
  if (!v->validity) return name + " is not valid in the device's present configuration";
  const hostrt::VariableType* type = v->typeObject();
  const int32_t code = type && type->typeCode ? *type->typeCode : -1;
  const int32_t size = type && type->size ? *type->size : (code == host::kFloatType ? 4 : 1);
  const std::string shown = Shown(variable, value);

  if (code == host::kAsciiType || code == host::kPackedAsciiType || code == host::kDateType) {
    if (value.kind() != gdx::VarKind::String) return name + ": " + shown + " is not a text";
    const std::wstring_view w = value.string_value();
    if (code == host::kDateType)
      return ValidDate(w) ? "" : name + ": " + shown + " is not a date dd/mm/yyyy";
    if (static_cast<int32_t>(w.size()) > size)
      return name + ": " + shown + " is longer than " + std::to_string(size) + " characters";
    for (wchar_t c : w) {
      const wchar_t up = c >= L'a' && c <= L'z' ? c - 32 : c;
      if (code == host::kPackedAsciiType ? (up < 0x20 || up > 0x5F) : (c < 0x20 || c > 0xFF))
        return name + ": " + shown + " holds a character the device cannot store";
    }
    return "";
  }

  double d = 0;
  if (value.kind() == gdx::VarKind::String || !value.ToDouble(&d) || !std::isfinite(d))
    return name + ": " + shown + " is not a number";
  switch (code) {
    case host::kFloatType:
      if (std::fabs(d) > std::numeric_limits<float>::max())
        return name + ": " + shown + " is outside the single-precision range";
      break;
    case host::kSignedType:
    case host::kUnsignedType: {
      if (!WholeNumber(d)) return name + ": " + shown + " is not a whole number";
      const double span = std::ldexp(1.0, 8 * std::clamp(size, 1, 4));
      const double lo = code == host::kSignedType ? -span / 2 : 0,
                   hi = code == host::kSignedType ? span / 2 - 1 : span - 1;
      if (d < lo || d > hi)
        return name + ": " + shown + " does not fit " + std::to_string(size) + " byte(s)";
      break;
    }
    case host::kEnumeratedType: {
      std::string offered;
      for (const auto& keyed : type->enumEntries) {
        if (WholeNumber(d) && keyed.key == d) return "";
        const auto* e = Concrete<hostrt::EnumValue>(keyed.item);
        offered += (offered.empty() ? "" : ", ") + std::to_string(keyed.key);
        if (e && e->description)
          offered += " " + Narrow(hostrt::PickLanguage(*e->description, L"en"));
      }
      return name + ": " + shown + " is not an entry offered now (" + offered + ")";
    }
    case host::kBitEnumeratedType: {
      if (!WholeNumber(d) || d < 0) return name + ": " + shown + " is not a set of bits";
      int64_t allowed = 0;
      for (const auto& keyed : type->bitEntries) allowed |= keyed.key;
      if ((static_cast<int64_t>(d) & ~allowed) != 0)
        return name + ": " + shown + " sets bits that are not entries";
      return "";
    }
    case host::kIndexType: {
      const auto* list = Concrete<hostrt::IndexValueList>(type->validIndexes);
      if (list)
        for (const Variant& allowed : list->items) {
          double a = 0;
          if (allowed.ToDouble(&a) && a == d) return "";
        }
      return name + ": " + shown + " is not an index of its array";
    }
    default:
      return name + ": the server gives no type the host can write";
  }
  // Range 0, where the item has one.
  double limit = 0;
  if (const auto lo = type->minValue.find(0);
      lo != type->minValue.end() && lo->second.ToDouble(&limit) && d < limit)
    return name + ": " + shown + " is below the minimum " + Number(limit);
  if (const auto hi = type->maxValue.find(0);
      hi != type->maxValue.end() && hi->second.ToDouble(&limit) && d > limit)
    return name + ": " + shown + " is above the maximum " + Number(limit);
  return "";
}

Change DeviceSession::Snapshot(std::wstring_view variable) {
  Change c;
  c.variable = std::wstring(variable);
  c.before = host_.GetValue(variable);
  if (host_.Compute(host::kVariableKind, variable).ok())
    if (const auto* v = host_.Find<hostrt::Variable>(variable)) c.unitBefore = Text(v->unit);
  return c;
}

void DeviceSession::Restore(std::wstring_view variable, const Variant& value) {
  if (value.IsEmpty()) {
    host_.ClearValue(variable);
  } else {
    host_.SetValue(variable, value);
  }
}

std::vector<std::wstring> DeviceSession::Refreshed(std::wstring_view variable) const {
  std::vector<std::wstring> out;
  for (const auto& [watch, update] : relations_)
    if (watch == variable && std::find(out.begin(), out.end(), update) == out.end())
      out.push_back(update);
  return out;
}

namespace {

// The value in the form the host keeps for the item's type (as a reply would bring it).
Variant Typed(const hostrt::VariableType* type, const Variant& value) {
  double d = 0;
  if (!type || !type->typeCode || value.kind() == gdx::VarKind::String || !value.ToDouble(&d))
    return value;
  const int32_t size = type->size.value_or(1);
  switch (*type->typeCode) {
    case host::kFloatType:
      return Variant::FromSingle(static_cast<float>(d));
    case host::kSignedType:
    case host::kIndexType:
      return size <= 2 ? Variant::FromInteger(static_cast<int16_t>(d))
                       : Variant::FromLong(static_cast<int32_t>(d));
    default:
      if (size == 1) return Variant::FromByte(static_cast<uint8_t>(d));
      if (size == 2 && d <= 32767) return Variant::FromInteger(static_cast<int16_t>(d));
      return Variant::FromLong(static_cast<int32_t>(d));
  }
}

}  // namespace

Edit DeviceSession::Write(std::wstring_view variable, const Variant& value, bool dryRun) {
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
  if (!host_.Registered(variable, host::kVariableKind)) return refuse("no variable " + name);
  const Route route = map_.WriteRoute(variable);
  if (!route.exists()) return refuse("no command of the description writes " + name);

  // What the checks and the write depend on comes from the device first.
  if (std::optional<Reply> r = MakeCurrent(variable)) return fail(*r, "reading " + name);
  for (const std::wstring& other : map_.SentWith(route))
    if (other != variable && !Current(other) && map_.ReadRoute(other).exists())
      if (Reply r = Read(other); r.linkFailed()) return fail(r, "reading " + Narrow(other));

  // Pre-edit actions; what their bodies read must be the device's value too.
  bool again = false;
  for (const std::wstring& read : RunActions(variable, hostrt::Variable::kPreEdit))
    if (!Current(read) && tried_.find(read) == tried_.end() && map_.ReadRoute(read).exists()) {
      if (Reply r = Read(read); r.linkFailed()) return fail(r, "reading " + Narrow(read));
      again = true;
    }
  if (again) RunActions(variable, hostrt::Variable::kPreEdit);

  if (std::string why = Check(variable, value); !why.empty()) return refuse(std::move(why));
  if (dryRun) return e;

  const std::vector<std::wstring> refreshed = Refreshed(variable);
  Change item = Snapshot(variable);
  std::vector<Change> others;
  for (const std::wstring& u : refreshed)
    if (u != variable) others.push_back(Snapshot(u));

  host_.SetValue(variable, Typed(host_.Find<hostrt::Variable>(variable)->typeObject(), value));
  methods_.MarkEdited(variable);
  RunActions(variable, hostrt::Variable::kPostEdit);

  e.sent.emplace_back(variable);
  for (const std::wstring& other : map_.SentWith(route))
    if (other != variable) e.sent.push_back(other);
  e.reply = Send(route);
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
    c.after = host_.GetValue(c.variable);
    if (host_.Compute(host::kVariableKind, c.variable).ok())
      if (const auto* v = host_.Find<hostrt::Variable>(c.variable)) c.unitAfter = Text(v->unit);
    if (c.after == c.before && c.unitAfter == c.unitBefore) return;
    if (hostrt::IsSecretVariable(c.variable))
      c.before = c.after = Variant::FromString(hostrt::kMasked);
    e.changes.push_back(std::move(c));
  };
  finish(std::move(item));
  for (Change& c : others) finish(std::move(c));
  return e;
}

}  // namespace online
