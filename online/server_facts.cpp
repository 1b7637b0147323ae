/*
 * Answers a method dialogue's questions from the loaded server. ServerFacts recomputes a variable
 * through the session each time it is asked, so labels, shown values, ranges and entries follow
 * the current host values, in its language. ScriptAnswers supplies answers from a stream or a
 * fixed list. CheckAnswer vets a command-line answer before a run and accepts an entry text when
 * any enumerated variable recognizes it.
 */
#include "online/server_facts.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>

#include "online/catalog.h"
#include "online/present.h"
#include "online/server_host.h"

namespace online {

namespace {

// Strips spaces, tabs and carriage returns at both ends; a line of only those gives an empty
// string.
std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The whole string must parse as a finite number: "12abc", "inf" and "" all give nullopt.
std::optional<double> Number(const std::string& s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// A range limit of the variable (range 0), unless it stands for an open range.
std::optional<double> Limit(const Json& attrs, const char* key) {
  const Json type = attrs.value("type", Json::object());
  if (!type.contains(key) || !type[key].contains("0")) return std::nullopt;
  const Json& v = type[key]["0"];
  if (!v.contains("value") || !v["value"].is_number()) return std::nullopt;
  const double d = v["value"].get<double>();
  // A limit of magnitude 1e21 or more is taken as no limit.
  if (std::fabs(d) >= 1e21) return std::nullopt;
  return d;
}

}  // namespace

Prompt ServerFacts::Describe(const std::wstring& variable) {
  const Json attrs = session_.Compute(host::kVariableKind, variable);
  const Json type = attrs.value("type", Json::object());
  Prompt p;
  p.label = TextIn(attrs, "label", language_);
  p.unit = TextIn(attrs, "unit", language_);
  p.current = ValueShown(attrs, session_.host().GetValue(variable), language_);
  // Enumerations are tried before bit enumerations, and the first one present wins. A variable
  // with entries returns without range limits. Bit entries are keyed by their mask and the others
  // by their code, with 0 when the key is missing.
  for (const char* key : {"enum", "bits"}) {
    if (!type.contains(key)) continue;
    p.bits = std::string(key) == "bits";
    for (const Json& e : type[key])
      p.entries.push_back({e.value(p.bits ? "mask" : "code", int64_t{0}),
                           TextIn(e, "description", language_)});
    return p;
  }
  p.min = Limit(attrs, "min");
  p.max = Limit(attrs, "max");
  return p;
}

std::optional<int64_t> ServerFacts::EntryCode(const std::wstring& variable,
                                               const std::string& text, std::string* why) {
  return online::EntryCode(session_.Compute(host::kVariableKind, variable), text, why);
}

std::string ServerFacts::StatusShown(const gdx::Variant& status) {
  return ValueShown(session_.Compute(host::kVariableKind, L"device_status"), status, language_);
}

std::optional<std::string> ScriptAnswers::Next(const Prompt& prompt,
                                               const std::string& refused, bool* ended) {
  *ended = false;
  if (in_) {
    // The hint line is printed only on a first ask, not when re-asking after a refused answer.
    if (out_ && refused.empty())
      *out_ << (prompt.kind == Prompt::kValue
                    ? "  (Enter: keep, a or abort: abort)\n"
                    : "  (Enter or ok: go on, a or abort: abort)\n");
    if (out_) *out_ << "  > " << std::flush;
    std::string line;
    // The end of the stream sets ended so the caller aborts. An exhausted script instead returns
    // nullopt with ended left false.
    if (!std::getline(*in_, line)) {
      *ended = true;
      return std::nullopt;
    }
    return Trimmed(line);
  }
  if (next_ >= script_.size()) return std::nullopt;
  const std::string a = script_[next_++];
  if (out_) *out_ << "  > " << a << "\n";
  return a;
}

void CheckAnswer(ServerHost& session, const std::string& answer) {
  if (IsOkAnswer(answer) || IsAbortAnswer(answer)) return;
  // A number is accepted only within the float range: 1e39 is refused and -3e38 passes.
  if (const auto v = Number(answer)) {
    // The widest value a prompt of the description enters is a Single.
    if (std::fabs(*v) <= std::numeric_limits<float>::max()) return;
    errors::Throw(errors::Kind::kBadInput,
                  "answer '" + answer + "' is beyond the single-precision range");
  }
  // Every registered variable is computed with the current values. The text is accepted as soon as
  // one enumerated or bit-enumerated variable maps it to a code.
  for (const auto& view : session.host().registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    if (!item || item->kind() != host::kVariableKind) continue;
    const Json attrs = session.Compute(host::kVariableKind, item->name());
    const Json type = attrs.value("type", Json::object());
    std::string why;
    if ((type.contains("enum") || type.contains("bits")) && EntryCode(attrs, answer, &why)) return;
  }
  errors::Throw(errors::Kind::kBadInput,
                "answer '" + answer + "' is not ok, abort, a number or an entry text");
}

}  // namespace online
