// ddhost's side of a method run's dialogue: the items as ddhost's session computes them (label,
// value shown, unit, range or entries, entry texts) and the answers from --answer or the
// terminal. The dialogue itself (prompts, checks, re-asking, transcript) is the online core's.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "online/dialogue.h"

namespace ddhost {

class Session;

// The items of the description as the session computes them now.
class SessionFacts : public online::ItemFacts {
 public:
  SessionFacts(Session& session, std::string language)
      : session_(session), language_(std::move(language)) {}
  online::Prompt Describe(const std::wstring& variable) override;
  std::optional<int64_t> EntryCode(const std::wstring& variable, const std::string& text,
                                   std::string* why) override;
  std::string StatusShown(const gdx::Variant& status) override;

 private:
  Session& session_;
  std::string language_;
};

// Answers from `script` in order (with none left: acknowledge, keep the value), or, when `in`
// is given, from that stream (its end aborts). Each answer is echoed to `out` (when not null)
// as "  > answer".
class ScriptAnswers : public online::AnswerSource {
 public:
  ScriptAnswers(std::vector<std::string> script, std::istream* in, std::ostream* out)
      : script_(std::move(script)), in_(in), out_(out) {}
  std::optional<std::string> Next(const online::Prompt& prompt, const std::string& refused,
                                  bool* ended) override;

 private:
  std::vector<std::string> script_;
  size_t next_ = 0;
  std::istream* in_;
  std::ostream* out_;
};

// Checks an --answer: ok, abort, a number, or an entry text of an enumeration of the
// description; Refuse()s anything else.
void CheckAnswer(Session& session, const std::string& answer);

}  // namespace ddhost
