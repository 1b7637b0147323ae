// The one operator dialogue of a method run: each prompt structured (text; for a value: the
// variable's label, current value, unit and the range or entries it takes), each answer checked
// here (not a number, out of range, not an entry offered now) and asked again when refused,
// abort on "a"/"abort" or when the answers run out for good (a closed page, the end of input),
// and a transcript of the steps a technician reads: the prompts, the answers, the device's error
// and warning response codes with the command's texts, device status changes and the outcome.
// Front ends supply where answers come from and how an item looks; they decide no rule.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "online/method_run.h"

namespace online {

// One prompt as the operator sees it.
struct Prompt {
  enum Kind { kAcknowledge, kValue };
  struct Entry {
    int64_t code = 0;  // the entry's value (a bit mask for bit entries)
    std::string text;
  };
  Kind kind = kAcknowledge;
  std::string text;  // the method's prompt text
  // Value prompts:
  std::string variable, label, current, unit;
  std::string proposed;  // the current value as plain text, for an input ("****" for a secret)
  std::optional<double> min, max;  // range 0 of the variable's type, when bounded
  std::vector<Entry> entries;
  bool bits = false;    // entries are bits, an answer may combine them
  bool secret = false;  // the current value and the answers are never shown
  // "4 to 22 mA", "entries: 0 OFF, 1 4 mA", "" when the variable takes any number.
  std::string Offered() const;
};

// How the description's items look now, as the front end reads them.
class ItemFacts {
 public:
  virtual ~ItemFacts() = default;
  // A value prompt's facts of `variable`: label, current value shown, unit, range or entries.
  virtual Prompt Describe(const std::wstring& variable) = 0;
  // The code of an entry text of `variable` (in any language); nothing, and why, when none.
  virtual std::optional<int64_t> EntryCode(const std::wstring& variable, const std::string& text,
                                           std::string* why) = 0;
  // The device status byte as the operator reads it.
  virtual std::string StatusShown(const gdx::Variant& status) = 0;
};

// Where the answers come from.
class AnswerSource {
 public:
  virtual ~AnswerSource() = default;
  // The answer to `prompt` (trimmed); nothing when none is given (acknowledge, keep the value).
  // `ended` is set when no answer will ever come (end of input, closed page): the run aborts.
  // `refused` is the why of the answer refused before at this prompt, "" at first asking.
  virtual std::optional<std::string> Next(const Prompt& prompt, const std::string& refused,
                                          bool* ended) = 0;
};

struct RefusedAnswer {
  std::string prompt, answer, why;
};

// The outcome of a run: completed, aborted by the operator, or failed.
struct RunOutcome {
  enum Kind { kCompleted, kAborted, kFailed };
  Kind kind = kCompleted;
  std::string reason;
  std::vector<std::string> abortMethods;  // abort methods that ran, in order
  const char* word() const;               // "completed", "aborted", "failed"
  std::string Line() const;               // "failed: ...; abort methods run: ..."
};

class Dialogue : public Operator {
 public:
  // `say` receives each line of the transcript as it happens (may be empty); `note` the lines a
  // terminal shows its own way (the answers, the outcome), when given.
  using Sink = std::function<void(const std::string&)>;
  Dialogue(ItemFacts& facts, AnswerSource& answers, std::string language, Sink say = {},
           Sink note = {});

  // The run whose events are told between the prompts.
  void Attach(MethodSession* run) { run_ = run; }

  OperatorAnswer Acknowledge(std::wstring_view prompt) override;
  OperatorAnswer EnterValue(std::wstring_view prompt, std::wstring_view variable,
                            std::wstring_view proposed) override;

  // Tells what the run's events since the last call brought: response codes other than
  // success, a changed device status.
  void Flush();
  // Judges the attached run of `method` that answered `hr`: the outcome, also the transcript's
  // last line.
  RunOutcome Finish(std::wstring_view method, gdx::HRESULT hr);

  // The answer read as the value prompt takes it: the number it enters; nothing, and why, when
  // it is refused.
  std::optional<double> Accept(const Prompt& prompt, const std::string& answer, std::string* why);
  // Asks until an answer is taken: the end of the answers and "a"/"abort" abort, Enter or "ok"
  // answer kOk (noted as `okNote`), any other answer goes to `other`, which takes it (an answer)
  // or refuses it (nothing, `why` set).
  OperatorAnswer Ask(const Prompt& prompt, const std::string& okNote,
                     const std::function<std::optional<OperatorAnswer>(const std::string&,
                                                                      std::string*)>& other);

  const std::vector<std::string>& transcript() const { return transcript_; }
  const std::vector<RefusedAnswer>& refused() const { return refused_; }
  // The name of the command with that number and the text of its response code, in the
  // dialogue's language; "" when the description has none.
  std::string CommandName(int command);
  std::string ResponseText(int command, int code);

 private:
  // A line of the transcript told to `say` as well; a line of the transcript only (what the
  // front end shows its own way: the answers, the outcome).
  void Say(const std::string& line);
  void Note(const std::string& line);

  ItemFacts& facts_;
  AnswerSource& answers_;
  std::string language_;
  Sink say_, note_;
  MethodSession* run_ = nullptr;
  size_t told_ = 0;                     // events told so far
  std::optional<gdx::Variant> status_;  // device status last told
  std::vector<std::string> transcript_;
  std::vector<RefusedAnswer> refused_;
};

// Whether an answer aborts ("a", "abort") or goes on ("", "ok", "OK").
bool IsAbortAnswer(const std::string& answer);
bool IsOkAnswer(const std::string& answer);

}  // namespace online
