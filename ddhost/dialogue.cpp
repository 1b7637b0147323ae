/*
 * Runs ddhost's side of a method's operator dialogue. Before each prompt, Dialogue reports any new
 * device refusals or device-status change, then shows the prompt with the item's label, current
 * value and offered range or entries. Answers come from a stream or, when there is none, from the
 * scripted list in order. Each answer is checked against the variable's computed type; a refused
 * answer is recorded with its reason and the prompt is asked again. CheckAnswer checks each
 * scripted answer against the whole description before any run.
 */
#include "ddhost/dialogue.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>

#include "ddhost/lookup.h"
#include "ddhost/present.h"
#include "ddhost/session.h"

namespace ddhost {

namespace {

// Strips blanks, tabs and carriage returns at both ends, so a CRLF line from getline loses its CR;
// an all-blank line gives "".
std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// An empty answer counts as ok, so a bare Enter acknowledges a prompt or keeps the value.
bool IsOk(const std::string& a) {
  return a.empty() || a == "ok" || a == "OK";
}
bool IsAbort(const std::string& a) {
  return a == "a" || a == "abort";
}

// The whole text must parse, since from_chars takes no leading blank or '+'; infinities and NaN
// are refused. For example "4.5" gives 4.5, while "4.5mA" and "" give nothing.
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
  // A limit of magnitude 1e21 or more is taken as open: a max of 1e30 with a min of 4 offers only
  // "at least 4".
  if (std::fabs(d) >= 1e21) return std::nullopt;
  return d;
}

std::string NumberText(double d) {
  return VariantText(gdx::Variant::FromDouble(d));
}

// "4 to 22 mA", "entries: 0 OFF, 1 4 mA", "" when the variable takes anything.
std::string Offered(const Json& attrs, std::string_view language) {
  const Json type = attrs.value("type", Json::object());
  const std::string unit = TextIn(attrs, "unit", language);
  // Enumerations are checked before bits, and the first one present decides; its entries replace
  // any range, and the unit is not appended to them.
  for (const char* key : {"enum", "bits"}) {
    if (!type.contains(key)) continue;
    std::string list;
    for (const Json& e : type[key])
      list += (list.empty() ? "" : ", ") +
              std::to_string(e.value(std::string(key) == "enum" ? "code" : "mask", 0)) + " " +
              TextIn(e, "description", language);
    return (std::string(key) == "enum" ? "entries: " : "bits: ") + list;
  }
  // With min 4, max 22 and unit "mA" this gives "4 to 22 mA"; with only min 4 it gives "at least 4
  // mA".
  const auto lo = Limit(attrs, "min"), hi = Limit(attrs, "max");
  std::string range;
  if (lo && hi)
    range = NumberText(*lo) + " to " + NumberText(*hi);
  else if (lo)
    range = "at least " + NumberText(*lo);
  else if (hi)
    range = "at most " + NumberText(*hi);
  if (!range.empty() && !unit.empty()) range += " " + unit;
  return range;
}

}  // namespace

// `in` and `out` may be null, and the session is held by reference, so it must outlive the
// dialogue.
Dialogue::Dialogue(Session& session, std::string language, std::vector<std::string> script,
                   std::istream* in, std::ostream* out)
    : session_(session),
      language_(std::move(language)),
      script_(std::move(script)),
      in_(in),
      out_(out) {}

// Each line is indented two spaces and flushed, so it appears before the next read from the
// stream.
void Dialogue::Say(const std::string& line) {
  if (out_) *out_ << "  " << line << "\n" << std::flush;
}

// With a stream, end of input sets *ended, and the caller treats that as abort. With a script, an
// exhausted list returns nothing with *ended false, which callers take as ok or keep. Only
// scripted answers are echoed, since a typed one is already on the terminal.
std::optional<std::string> Dialogue::Next(bool* ended) {
  *ended = false;
  if (in_) {
    if (out_) *out_ << "  > " << std::flush;
    std::string line;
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

// The number-to-name map is built once, on the first call, by computing every registered command,
// and is never refreshed. A command without a number lands under -1, and for duplicate numbers
// emplace keeps the first name. An unknown number gives "".
std::string Dialogue::CommandName(int command) {
  if (commands_.empty())
    for (const auto& view : session_.host().registered()) {
      const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
      if (!item || item->kind() != host::kCommandKind) continue;
      const Json c = session_.Compute(host::kCommandKind, item->name());
      commands_.emplace(c.value("number", -1), Utf8(item->name()));
    }
  const auto it = commands_.find(command);
  return it == commands_.end() ? "" : it->second;
}

// Recomputes the command by name on each call and returns the description of the first matching
// response code, or "" when the command or the code is unknown.
std::string Dialogue::ResponseText(int command, int code) {
  const std::string name = CommandName(command);
  if (name.empty()) return "";
  const Json c = session_.Compute(host::kCommandKind, Wide(name));
  for (const Json& r : c.value("responseCodes", Json::array()))
    if (r.value("code", -1) == code) return TextIn(r, "description", language_);
  return "";
}

// told_ counts the events already examined, so each event is reported at most once across prompts.
// Only SendCommand, SendTransaction and CommitValue with a nonzero response code are reported.
void Dialogue::Flush() {
  if (!run_) return;
  const auto& events = run_->events();
  for (; told_ < events.size(); ++told_) {
    const hostrt::ServiceEvent& e = events[told_];
    if (e.call != "SendCommand" && e.call != "SendTransaction" && e.call != "CommitValue") continue;
    if (e.responseCode.value_or(0) != 0) {
      const int code = *e.responseCode;
      std::string line;
      if (e.call == "CommitValue") {
        line = "the device refused the value of " + VariantText(e.args.at(0)) + ": response code " +
               std::to_string(code);
      } else {
        double number = 0;
        // The first argument holds the command number; it is read as a double and truncated to
        // int.
        e.args.at(0).ToDouble(&number);
        const int command = static_cast<int>(number);
        const std::string name = CommandName(command);
        const std::string text = ResponseText(command, code);
        line = "the device answered " +
               (name.empty() ? "command " + std::to_string(command)
                             : name + " (command " + std::to_string(command) + ")") +
               " with response code " + std::to_string(code);
        if (!text.empty()) line += ": " + text;
      }
      Say(line);
    }
  }
  // The first flush only records device_status, so a change is reported from the second prompt on,
  // as "device status: <old> -> <new>", each shown through the variable's attributes.
  const gdx::Variant now = session_.host().GetValue(L"device_status");
  if (!status_) {
    status_ = now;
  } else if (!(now == *status_)) {
    const Json attrs = session_.Compute(host::kVariableKind, L"device_status");
    Say("device status: " + ValueShown(attrs, *status_, language_) + " -> " +
        ValueShown(attrs, now, language_));
    status_ = now;
  }
}

// Loops until ok or abort, and end of input aborts. Any other answer is recorded in refused_ and
// asked again. With a script, each refused answer uses up a script entry, so the next entry is
// tried.
hostrt::OperatorAnswer Dialogue::Acknowledge(std::wstring_view prompt) {
  Flush();
  Say(Utf8(prompt));
  // The hint is printed only when reading a stream with output, that is, interactively.
  if (in_ && out_) *out_ << "  (Enter or ok: go on, a or abort: abort)\n";
  for (;;) {
    bool ended = false;
    const std::optional<std::string> a = Next(&ended);
    if (ended) return {hostrt::OperatorAnswer::kAbort, 0};
    if (!a || IsOk(*a)) return {};
    if (IsAbort(*a)) return {hostrt::OperatorAnswer::kAbort, 0};
    const std::string why = "answer with Enter or ok to go on, a or abort to abort";
    refused_.push_back(Json{{"prompt", Utf8(prompt)}, {"answer", *a}, {"why", why}});
    Say("  " + why);
  }
}

// A number is tried first. If the text is not a number and the variable has entries, the text is
// matched as an entry text through EntryCode, which sets *why. Enumerations need an exact code.
// Bits need a non-negative integer with no bit outside the union of masks: masks 1 and 4 give
// all=5, so 5 passes and 2 is refused. Otherwise the range limits are inclusive.
std::optional<double> Dialogue::Accept(const Json& attrs, const std::string& answer,
                                       std::string* why) {
  const Json type = attrs.value("type", Json::object());
  const bool entries = type.contains("enum") || type.contains("bits");
  std::optional<double> v = Number(answer);
  if (!v && entries) {
    if (std::optional<int64_t> code = EntryCode(attrs, answer, why))
      return static_cast<double>(*code);
    return std::nullopt;
  }
  if (!v) {
    *why = "'" + answer + "' is not a number";
    return std::nullopt;
  }
  if (type.contains("enum")) {
    for (const Json& e : type["enum"])
      if (e.value("code", -1.0) == *v) return v;
    *why = NumberText(*v) + " is none of the entries";
    return std::nullopt;
  }
  if (type.contains("bits")) {
    int64_t all = 0;
    for (const Json& e : type["bits"]) all |= e.value("mask", int64_t{0});
    // The sign and whole-number tests come before the cast to int64_t, so a fraction or negative
    // value never reaches the mask test.
    if (*v < 0 || *v != std::floor(*v) || (static_cast<int64_t>(*v) & ~all) != 0) {
      *why = NumberText(*v) + " holds a bit that is none of the entries";
      return std::nullopt;
    }
    return v;
  }
  const auto lo = Limit(attrs, "min"), hi = Limit(attrs, "max");
  if ((lo && *v < *lo) || (hi && *v > *hi)) {
    *why = NumberText(*v) + " is outside " + Offered(attrs, language_);
    return std::nullopt;
  }
  return v;
}

// The proposed value is not used. Ok or empty keeps the current value, and an accepted number is
// returned as kNumber. For a secret variable, both the current value and any refused answer are
// masked, and the reason is made generic so it does not echo the answer.
hostrt::OperatorAnswer Dialogue::EnterValue(std::wstring_view prompt, std::wstring_view variable,
                                             std::wstring_view proposed) {
  Flush();
  const std::string name = Utf8(variable);
  const Json attrs = session_.Compute(host::kVariableKind, std::wstring(variable));
  const bool secret = IsSecret(name);
  std::string label = TextIn(attrs, "label", language_);
  if (label.empty()) label = name;
  const std::string current =
      secret ? std::string(kMasked)
             : ValueShown(attrs, session_.host().GetValue(variable), language_);
  (void)proposed;
  Say(Utf8(prompt));
  const std::string offered = Offered(attrs, language_);
  Say("  " + label + " = " + current + (offered.empty() ? "" : "  (" + offered + ")"));
  if (in_ && out_) *out_ << "  (Enter: keep, a or abort: abort)\n";
  for (;;) {
    bool ended = false;
    const std::optional<std::string> a = Next(&ended);
    if (ended) return {hostrt::OperatorAnswer::kAbort, 0};
    if (!a || IsOk(*a)) return {};
    if (IsAbort(*a)) return {hostrt::OperatorAnswer::kAbort, 0};
    std::string why;
    if (std::optional<double> v = Accept(attrs, *a, &why))
      return {hostrt::OperatorAnswer::kNumber, *v};
    if (secret) why = "the value is refused";
    refused_.push_back(Json{
        {"prompt", Utf8(prompt)}, {"answer", secret ? std::string(kMasked) : *a}, {"why", why}});
    Say("  refused: " + why);
  }
}

// Runs before the method and knows no prompt, so any number within the float range passes whatever
// the variable's limits: 1e39 is refused, while -5 passes. A text passes if any enumerated or bit
// variable of the description has it as an entry.
void CheckAnswer(Session& session, const std::string& answer) {
  if (IsOk(answer) || IsAbort(answer)) return;
  if (const auto v = Number(answer)) {
    // The widest value a prompt of the description enters is a Single.
    if (std::fabs(*v) <= std::numeric_limits<float>::max()) return;
    Refuse("answer '" + answer + "' is beyond the single-precision range");
  }
  for (const auto& view : session.host().registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    if (!item || item->kind() != host::kVariableKind) continue;
    const Json attrs = session.Compute(host::kVariableKind, item->name());
    const Json type = attrs.value("type", Json::object());
    std::string why;
    if ((type.contains("enum") || type.contains("bits")) && EntryCode(attrs, answer, &why)) return;
  }
  Refuse("answer '" + answer + "' is not ok, abort, a number or an entry text");
}

}  // namespace ddhost
