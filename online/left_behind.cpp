/*
 * Describes, from the host's current values, what the device is left in. LeftBehindNow checks the
 * status for the fixed-current bit, then adds the loop current and each holder not at its
 * releasing value. It offers one write back to a releasing value. DeviceFactsJson reports each
 * guard as a known/on fact with labelled text and attaches that list. TakeWayBack rebuilds the
 * list and writes the matching action through the device session, so an action id only works while
 * its state still holds.
 */
#include "online/left_behind.h"

#include <cstdio>

#include "errors/error.h"
#include "online/present.h"
#include "online/read_plan.h"
#include "text/text.h"

namespace online {

namespace {

using text::Utf8;

constexpr int64_t kCurrentFixedBit = 0x08;  // device status: loop current fixed
constexpr const wchar_t* kDeviceStatus = L"device_status";
constexpr const wchar_t* kLoopCurrent = L"CURROUTPNOMINALCURR";

// What can hold the loop current fixed, and the entry that lets it follow the measurement.
struct Holder {
  const wchar_t* variable;
  int64_t free;  // the value that releases the current
};
// Both holders release at 0. The order matters: only the first holder found held supplies the
// offered action.
constexpr Holder kHolders[] = {{L"CURROUTPADJSEL", 0}, {L"CURROUTPSIMMODE", 0}};

// Whether writes are refused, and by what: the value of each, and the value meaning "on".
struct Guard {
  const char* key;
  const wchar_t* variable;
  int64_t on;
  int64_t off;
};
// writeProtect is on at 1 and off at 0. lock is on at 0, and its negative off lets DeviceFactsJson
// accept any value, so a lock value of 3 is known and not on.
constexpr Guard kGuards[] = {{"writeProtect", L"write_protect", 1, 0},
                             {"lock", L"HMISTATELOCKING", 0, -1}};

// Truncates toward zero through the cast, so 1.9 gives 1. Answers nullopt when the value does not
// convert, which callers treat as unknown.
std::optional<int64_t> Number(ServerHost& session, const std::wstring& name) {
  double d = 0;
  if (!session.host().GetValue(name).ToDouble(&d)) return std::nullopt;
  return static_cast<int64_t>(d);
}

// A missing type or enum yields empty defaults. A code with no matching entry falls back to its
// decimal text, so 7 reads "7".
std::string EntryText(const Json& variable, int64_t code, const std::string& language) {
  for (const Json& e : variable.value("type", Json::object()).value("enum", Json::array()))
    if (e.value("code", int64_t{-1}) == code) return TextIn(e, "description", language);
  return std::to_string(code);
}

// Falls back to the raw name, converted to UTF-8, when the language has no label.
std::string LabelOf(const Json& variable, const std::wstring& name, const std::string& language) {
  const std::string label = TextIn(variable, "label", language);
  return label.empty() ? Utf8(name) : label;
}

}  // namespace

std::vector<std::wstring> FactVariables() {
  std::vector<std::wstring> out{kDeviceStatus, kLoopCurrent};
  for (const Holder& h : kHolders) out.emplace_back(h.variable);
  for (const Guard& g : kGuards) out.emplace_back(g.variable);
  return out;
}

// Answers at most one entry. It is empty unless device_status is registered, numeric and has the
// fixed-current bit set.
std::vector<LeftBehind> LeftBehindNow(ServerHost& session, const std::string& language) {
  std::vector<LeftBehind> out;
  hostrt::Host& host = session.host();
  if (!host.Registered(kDeviceStatus, host::kVariableKind)) return out;
  const std::optional<int64_t> status = Number(session, kDeviceStatus);
  if (!status || !(*status & kCurrentFixedBit)) return out;

  // Stays empty when the loop current is unregistered or not numeric, so the sentence then reads
  // without a value. 4.0 with unit mA gives " at 4.000 mA".
  std::string at;
  if (host.Registered(kLoopCurrent, host::kVariableKind)) {
    const Json v = session.Compute(host::kVariableKind, kLoopCurrent);
    double mA = 0;
    if (host.GetValue(kLoopCurrent).ToDouble(&mA)) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.3f", mA);
      const std::string unit = TextIn(v, "unit", language);
      at = std::string(" at ") + buf + (unit.empty() ? "" : " " + unit);
    }
  }
  LeftBehind fixed{"fixed-current",
                   "The loop current is fixed" + at +
                       ": the output does not follow the measurement.",
                   std::nullopt};
  // Unregistered, unreadable or released holders are skipped. When none is held, the entry carries
  // text only and no action.
  for (const Holder& h : kHolders) {
    if (!host.Registered(h.variable, host::kVariableKind)) continue;
    const std::optional<int64_t> value = Number(session, h.variable);
    if (!value || *value == h.free) continue;
    const Json v = session.Compute(host::kVariableKind, h.variable);
    fixed.text += " " + LabelOf(v, h.variable, language) + " is " +
                  EntryText(v, *value, language) + ".";
    if (!fixed.action)
      fixed.action = WayBack{"release-fixed-current",
                             "Release the fixed current (" + LabelOf(v, h.variable, language) +
                                 ": " + EntryText(v, h.free, language) + ")",
                             h.variable, h.free};
  }
  out.push_back(std::move(fixed));
  return out;
}

Json LeftBehindJson(const std::vector<LeftBehind>& list) {
  Json out = Json::array();
  for (const LeftBehind& l : list) {
    Json j{{"id", l.id}, {"text", l.text}};
    if (l.action) j["action"] = {{"id", l.action->id}, {"label", l.action->label}};
    out.push_back(std::move(j));
  }
  return out;
}

// Each guard starts unknown. It becomes known only when registered, numeric, Ok or Stale for the
// device, and equal to on, equal to off, or anything when off is negative.
Json DeviceFactsJson(ServerHost& session, DeviceSession& device, const std::string& language) {
  Json facts = Json::object();
  for (const Guard& g : kGuards) {
    Json fact{{"known", false}, {"on", false}, {"text", ""}};
    const ValueState state = StateOf(device, g.variable);
    const std::optional<int64_t> value = Number(session, g.variable);
    if (session.host().Registered(g.variable, host::kVariableKind) && value &&
        (state == ValueState::kOk || state == ValueState::kStale) &&
        (*value == g.on || g.off < 0 || *value == g.off)) {
      const Json v = session.Compute(host::kVariableKind, g.variable);
      fact = {{"known", true},
              {"on", *value == g.on},
              {"text", LabelOf(v, g.variable, language) + ": " + EntryText(v, *value, language)}};
    }
    facts[g.key] = std::move(fact);
  }
  facts["leftBehind"] = LeftBehindJson(LeftBehindNow(session, language));
  return facts;
}

// Rebuilds the list rather than trusting an earlier one, so an id whose state has cleared since
// reaches the not-found error. The value is narrowed to 16 bits for the write.
Edit TakeWayBack(ServerHost& session, DeviceSession& device, const std::string& actionId,
                 const std::string& language) {
  for (const LeftBehind& l : LeftBehindNow(session, language))
    if (l.action && l.action->id == actionId)
      return device.Write(l.action->variable, gdx::Variant::FromInteger(static_cast<int16_t>(l.action->value)));
  errors::Throw(errors::Kind::kNotFound, "no way back '" + actionId + "' is offered now");
}

}  // namespace online
