// The items a method run's dialogue shows, as the loaded server computes them (label, value
// shown, unit, range or entries, entry texts), and answers from a script or a stream. The
// dialogue itself (prompts, checks, re-asking, transcript) is in dialogue.h.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "online/dialogue.h"

namespace online {

class ServerHost;

// The items of the description as the session computes them now.
class ServerFacts : public ItemFacts {
 public:
  ServerFacts(ServerHost& session, std::string language)
      : session_(session), language_(std::move(language)) {}
  Prompt Describe(const std::wstring& variable) override;
  std::optional<int64_t> EntryCode(const std::wstring& variable, const std::string& text,
                                   std::string* why) override;
  std::string StatusShown(const gdx::Variant& status) override;

 private:
  ServerHost& session_;
  std::string language_;
};

// Answers from `script` in order (with none left: acknowledge, keep the value), or, when `in`
// is given, from that stream (its end aborts). Each answer is echoed to `out` (when not null)
// as "  > answer".
class ScriptAnswers : public AnswerSource {
 public:
  ScriptAnswers(std::vector<std::string> script, std::istream* in, std::ostream* out)
      : script_(std::move(script)), in_(in), out_(out) {}
  std::optional<std::string> Next(const Prompt& prompt, const std::string& refused,
                                  bool* ended) override;

 private:
  std::vector<std::string> script_;
  size_t next_ = 0;
  std::istream* in_;
  std::ostream* out_;
};

// Checks an --answer: ok, abort, a number, or an entry text of an enumeration of the
// description; throws kBadInput for anything else.
void CheckAnswer(ServerHost& session, const std::string& answer);

}  // namespace online
