/*
 * Runs the operator side of a method run: Acknowledge and EnterValue build a Prompt, and Ask keeps
 * asking the AnswerSource until an answer is taken, aborted or the answers end. Accept checks
 * value answers against the prompt's entries, bits or range. Flush and Finish read the events of
 * the session set by Attach; without one they tell nothing and Finish reports completed. Every
 * line goes to the transcript, and Say lines also go to the say sink while Note lines go to the
 * note sink. Refused answers are kept with their reason.
 */
#include "online/dialogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/language.h"
#include "text/text.h"

namespace online {

namespace {

// The whole text must parse, so "12abc" is refused, and infinities and NaN are refused too. The
// empty check is needed because strtod on "" leaves end at the start, which equals the end of an
// empty string and would read as 0.
std::optional<double> NumberIn(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Prints at most ten significant digits with no trailing zeros, so 4.0 prints "4" and 22.5 prints
// "22.5".
std::string NumberText(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", d);
  return buf;
}

std::string Narrow(std::wstring_view w) {
  return gdx::ToUtf8(w);
}

// Prints eight uppercase hex digits of the bit pattern, so 5 prints "0x00000005".
std::string HrText(gdx::HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return code;
}

}  // namespace

// An empty answer is the bare Enter key, which counts as going on.
bool IsOkAnswer(const std::string& a) {
  return a.empty() || a == "ok" || a == "OK";
}
bool IsAbortAnswer(const std::string& a) {
  return a == "a" || a == "abort";
}

// Entries take precedence over a range. For example, min 4, max 22 and unit mA give "4 to 22 mA".
// A unit alone gives "", because the unit is added only to a range.
std::string Prompt::Offered() const {
  if (!entries.empty()) {
    std::string list;
    for (const Entry& e : entries)
      list += (list.empty() ? "" : ", ") + std::to_string(e.code) + " " + e.text;
    return (bits ? "bits: " : "entries: ") + list;
  }
  std::string range;
  if (min && max)
    range = NumberText(*min) + " to " + NumberText(*max);
  else if (min)
    range = "at least " + NumberText(*min);
  else if (max)
    range = "at most " + NumberText(*max);
  if (!range.empty() && !unit.empty()) range += " " + unit;
  return range;
}

// kCompleted breaks to the final return, so any value not listed also reads "completed".
const char* RunOutcome::word() const {
  switch (kind) {
    case kAborted:
      return "aborted";
    case kFailed:
      return "failed";
    case kCompleted:
      break;
  }
  return "completed";
}

std::string RunOutcome::Line() const {
  std::string line = word();
  if (!reason.empty()) line += ": " + reason;
  // The abort-method part is added to every outcome that is not completed, and to a completed one
  // only when abort methods ran. For example, a failure with reason x and no abort methods gives
  // "failed: x; no abort method ran".
  if (kind != kCompleted || !abortMethods.empty()) {
    std::string list;
    for (const std::string& m : abortMethods) list += (list.empty() ? "" : ", ") + m;
    line += list.empty() ? "; no abort method ran" : "; abort methods run: " + list;
  }
  return line;
}

Dialogue::Dialogue(ItemFacts& facts, AnswerSource& answers, std::string language, Sink say,
                   Sink note)
    : facts_(facts),
      answers_(answers),
      language_(std::move(language)),
      say_(std::move(say)),
      note_(std::move(note)) {}

void Dialogue::Say(const std::string& line) {
  transcript_.push_back(line);
  if (say_) say_(line);
}

void Dialogue::Note(const std::string& line) {
  transcript_.push_back(line);
  if (note_) note_(line);
}

std::string Dialogue::CommandName(int command) {
  return run_ ? Narrow(run_->CommandName(command)) : std::string();
}

// Resolves the command number to its name through the run, finds that command in the host, and
// picks the response code's description in the dialogue's language. It returns "" without a run or
// for an unnamed command.
std::string Dialogue::ResponseText(int command, int code) {
  if (!run_) return "";
  const std::wstring name = run_->CommandName(command);
  if (name.empty()) return "";
  const std::wstring text =
      DescriptionOf(run_->host().Find<hostrt::Command>(name), code);
  return Narrow(text::PickLanguage(text, gdx::FromUtf8(language_)));
}

void Dialogue::Flush() {
  if (!run_) return;
  const auto& events = run_->events();
  // told_ moves past every event it looks at, reported or skipped, so each event is considered
  // once across calls.
  for (; told_ < events.size(); ++told_) {
    const ServiceEvent& e = events[told_];
    if (e.call != "SendCommand" && e.call != "SendTransaction" && e.call != "CommitValue") continue;
    // A missing response code or 0 means success and is not told.
    if (e.responseCode.value_or(0) == 0) continue;
    const int code = *e.responseCode;
    std::string line;
    if (e.call == "CommitValue") {
      line = "the device refused the value of " + Narrow(e.args.at(0).string_value()) +
             ": response code " + std::to_string(code);
    } else {
      // The command number comes from the first argument as a double and is truncated to int.
      double number = 0;
      e.args.at(0).ToDouble(&number);
      const int command = static_cast<int>(number);
      const std::string name = CommandName(command);
      const std::string text = ResponseText(command, code);
      line = "the device answered " +
             (name.empty() ? "command " + std::to_string(command)
                           : name + " (command " + std::to_string(command) + ")") +
             " with " + (e.responseClass == ResponseClass::kWarning ? "the warning " : "") +
             "response code " + std::to_string(code);
      if (!text.empty()) line += ": " + text;
    }
    Say(line);
  }
  // The first Flush only records the status. Later calls tell a change as "old -> new" and then
  // record the new value.
  const gdx::Variant now = run_->host().GetValue(L"device_status");
  if (!status_) {
    status_ = now;
  } else if (!(now == *status_)) {
    Say("device status: " + facts_.StatusShown(*status_) + " -> " + facts_.StatusShown(now));
    status_ = now;
  }
}

// Flushing first puts the device's earlier events above the prompt. Any answer other than ok or
// abort is refused with the hint, and the prompt is asked again.
OperatorAnswer Dialogue::Acknowledge(std::wstring_view promptText) {
  Flush();
  Prompt prompt;
  prompt.text = Narrow(promptText);
  Say(prompt.text);
  return Ask(prompt, "operator: ok", [](const std::string&, std::string* why) {
    *why = "answer with Enter or ok to go on, a or abort to abort";
    return std::optional<OperatorAnswer>();
  });
}

OperatorAnswer Dialogue::Ask(
    const Prompt& prompt, const std::string& okNote,
    const std::function<std::optional<OperatorAnswer>(const std::string&, std::string*)>& other) {
  std::string why;
  for (;;) {
    bool ended = false;
    // why is "" at the first asking and the last refusal's reason afterwards, so the source can
    // show it.
    const std::optional<std::string> a = answers_.Next(prompt, why, &ended);
    if (ended) {
      Note("operator: abort (no answer)");
      return {OperatorAnswer::kAbort, 0};
    }
    // No answer at all counts as ok: the prompt is acknowledged or the value is kept.
    if (!a || IsOkAnswer(*a)) {
      Note(okNote);
      return {};
    }
    if (IsAbortAnswer(*a)) {
      Note("operator: abort");
      return {OperatorAnswer::kAbort, 0};
    }
    if (std::optional<OperatorAnswer> taken = other(*a, &why)) return *taken;
    // For a secret prompt the reason is replaced, so the refused answer cannot show through it,
    // and the refused list stores the mask instead of the answer.
    if (prompt.secret) why = "the value is refused";
    refused_.push_back({prompt.text, prompt.secret ? Narrow(text::kMaskedWide) : *a, why});
    // Value prompts show "refused:" before the reason, while acknowledge prompts show only the
    // hint.
    Say(prompt.kind == Prompt::kValue ? "  refused: " + why : "  " + why);
  }
}

std::optional<double> Dialogue::Accept(const Prompt& prompt, const std::string& answer,
                                       std::string* why) {
  std::optional<double> v = NumberIn(answer);
  // A text answer to a prompt with entries is resolved by its entry text and returned as that
  // code. The ItemFacts sets why when no entry matches.
  if (!v && !prompt.entries.empty()) {
    if (std::optional<int64_t> code = facts_.EntryCode(gdx::FromUtf8(prompt.variable), answer, why))
      return static_cast<double>(*code);
    return std::nullopt;
  }
  if (!v) {
    *why = "'" + answer + "' is not a number";
    return std::nullopt;
  }
  // With plain entries, a number must equal one code. With entries 0 and 1, the answer 2 gives "2
  // is none of the entries".
  if (!prompt.entries.empty() && !prompt.bits) {
    for (const Prompt::Entry& e : prompt.entries)
      if (static_cast<double>(e.code) == *v) return v;
    *why = NumberText(*v) + " is none of the entries";
    return std::nullopt;
  }
  // With bit entries, the union of the codes bounds the answer. Codes 1, 2 and 4 give 7, so 5 is
  // taken, while 8, 2.5 and -1 are refused.
  if (prompt.bits) {
    int64_t all = 0;
    for (const Prompt::Entry& e : prompt.entries) all |= e.code;
    if (*v < 0 || *v != std::floor(*v) || (static_cast<int64_t>(*v) & ~all) != 0) {
      *why = NumberText(*v) + " holds a bit that is none of the entries";
      return std::nullopt;
    }
    return v;
  }
  // Only prompts without entries reach the range check. With min 4 and max 22 mA, the answer 30
  // gives "30 is outside 4 to 22 mA".
  if ((prompt.min && *v < *prompt.min) || (prompt.max && *v > *prompt.max)) {
    *why = NumberText(*v) + " is outside " + prompt.Offered();
    return std::nullopt;
  }
  return v;
}

OperatorAnswer Dialogue::EnterValue(std::wstring_view promptText, std::wstring_view variable,
                                    std::wstring_view proposed) {
  Flush();
  // Describe supplies label, current value, unit, range and entries, and the fields set afterwards
  // override what it returned. A secret variable's proposed and current values are masked.
  Prompt prompt = facts_.Describe(std::wstring(variable));
  prompt.kind = Prompt::kValue;
  prompt.text = Narrow(promptText);
  prompt.variable = Narrow(variable);
  prompt.secret = text::IsSecretVariable(variable);
  prompt.proposed = Narrow(prompt.secret ? text::kMaskedWide : proposed);
  if (prompt.secret) prompt.current = Narrow(text::kMaskedWide);
  if (prompt.label.empty()) prompt.label = prompt.variable;
  Say(prompt.text);
  const std::string offered = prompt.Offered();
  // The line reads like "  label = current  (4 to 22 mA)", and the brackets are left out when
  // nothing is offered.
  Say("  " + prompt.label + " = " + prompt.current + (offered.empty() ? "" : "  (" + offered + ")"));
  // The lambda takes an answer Accept allows, notes it (masked if secret) and returns it as
  // kNumber. A refused answer returns nothing, so Ask asks again.
  return Ask(prompt, "operator: " + prompt.label + " kept",
             [&](const std::string& a, std::string* why) -> std::optional<OperatorAnswer> {
               const std::optional<double> v = Accept(prompt, a, why);
               if (!v) return std::nullopt;
               Note("operator: " + prompt.label + " = " +
                    (prompt.secret ? Narrow(text::kMaskedWide) : a));
               return OperatorAnswer{OperatorAnswer::kNumber, *v};
             });
}

RunOutcome Dialogue::Finish(std::wstring_view method, gdx::HRESULT hr) {
  // Flushing first tells the events not yet reported before the outcome line.
  Flush();
  RunOutcome o;
  if (!run_) return o;
  bool operatorAbort = false, handlingAbort = false;
  std::string failure;
  for (const ServiceEvent& e : run_->events()) {
    // Events of any other method count as abort methods. Each name is listed once, in the order of
    // its first event.
    if (e.method != method) {
      const std::string m = Narrow(e.method);
      if (std::find(o.abortMethods.begin(), o.abortMethods.end(), m) == o.abortMethods.end())
        o.abortMethods.push_back(m);
      continue;
    }
    // Operator aborts are checked before the transfer filter, so they are still found after a
    // failure has been recorded.
    if (e.answer && e.answer->kind == OperatorAnswer::kAbort) operatorAbort = true;
    const bool transfer =
        e.call == "SendCommand" || e.call == "SendTransaction" || e.call == "CommitValue";
    // Only the first failing transfer is kept, and the abort-status check stops there too.
    if (!transfer || !failure.empty()) continue;
    double status = 0;
    if (e.result) e.result->ToDouble(&status);
    double number = 0;
    if (!e.args.empty()) e.args[0].ToDouble(&number);
    const int command = static_cast<int>(number);
    const std::string name = e.call == "CommitValue" ? "" : CommandName(command);
    const std::string what = e.call == "CommitValue"
                                 ? "the write of " + Narrow(e.args.at(0).string_value())
                             : name.empty() ? "command " + std::to_string(command)
                                            : name;
    if (status == ServiceStatus::kAborted) handlingAbort = true;
    // An error-class response code outranks the call's status.
    if (e.responseCode && e.responseClass == ResponseClass::kError) {
      failure =
          "the device answered " + what + " with response code " + std::to_string(*e.responseCode);
      const std::string text =
          e.call == "CommitValue" ? "" : ResponseText(command, *e.responseCode);
      if (!text.empty()) failure += " (" + text + ")";
    } else if (status == ServiceStatus::kNoDevice) {
      failure = "no device answered " + what;
    } else if (status == ServiceStatus::kCommError) {
      failure = "a communication error ended " + what;
    } else if (status == ServiceStatus::kError) {
      failure = "the host could not build the request of " + what;
    }
  }
  // Precedence runs host failure, then a failed HRESULT, then operator abort, then a transfer
  // failure or status-handling abort. Otherwise the outcome stays completed.
  if (const auto& f = run_->hostFailure()) {
    o.kind = RunOutcome::kFailed;
    o.reason = "the host failed while " + Narrow(f->during) +
               (f->error.description.empty() ? "" : ": " + Narrow(f->error.description));
  } else if (gdx::Failed(hr)) {
    gdx::ErrorInfo info;
    o.kind = RunOutcome::kFailed;
    o.reason = "the method ended with error " + HrText(hr);
    // The error info's description is used only when its code is this hr.
    if (gdx::GetErrorInfo(&info) && info.code == hr && !info.description.empty())
      o.reason += ": " + Narrow(info.description);
  } else if (operatorAbort) {
    o.kind = RunOutcome::kAborted;
    o.reason = "by the operator";
  } else if (!failure.empty() || handlingAbort) {
    o.kind = RunOutcome::kFailed;
    o.reason = failure.empty() ? "the host's status handling ended it" : failure;
  }
  Note(o.Line());
  return o;
}

}  // namespace online
