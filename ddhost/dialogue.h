// A method run as a dialogue with the operator: each prompt with the variable's label, current
// value, unit and the limits or entries it takes; answers checked at the prompt and asked again
// when refused; the device's error response codes (with the command's own texts) and device
// status changes (with the bits' texts) told as they happen; the run's outcome at the end.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ddhost/values.h"
#include "hostrt/method_services.h"

namespace ddhost {

class Session;

class Dialogue : public hostrt::Operator {
 public:
  // Answers come from `script` in order (with none left: acknowledge, keep the value), or, when
  // `in` is given, from that stream. The dialogue is written to `out` (nothing when null).
  Dialogue(Session& session, std::string language, std::vector<std::string> script,
           std::istream* in, std::ostream* out);

  // The run whose events are told between the prompts.
  void Attach(const hostrt::MethodSession* run) { run_ = run; }

  hostrt::OperatorAnswer Acknowledge(std::wstring_view prompt) override;
  hostrt::OperatorAnswer EnterValue(std::wstring_view prompt, std::wstring_view variable,
                                     std::wstring_view proposed) override;

  // Tells what the run's events since the last call brought: error response codes, a changed
  // device status.
  void Flush();
  // Writes one line of the dialogue.
  void Say(const std::string& line);

  // Answers refused at a prompt: {"prompt", "answer", "why"}.
  const Json& refused() const { return refused_; }
  // The text of a response code of a command (by number), in the dialogue's language; "".
  std::string ResponseText(int command, int code);
  // The name of the command with that number; "" when the description has none.
  std::string CommandName(int command);

 private:
  // The next answer: from the script (nothing when it is used up) or the stream (nothing at its
  // end, taken as abort).
  std::optional<std::string> Next(bool* ended);
  // An answer to a value prompt read as the variable takes it; nothing (and `why`) when refused.
  std::optional<double> Accept(const Json& attrs, const std::string& answer, std::string* why);

  Session& session_;
  std::string language_;
  std::vector<std::string> script_;
  size_t next_ = 0;
  std::istream* in_;
  std::ostream* out_;
  const hostrt::MethodSession* run_ = nullptr;
  size_t told_ = 0;                     // events told so far
  std::optional<gdx::Variant> status_;  // device status last told
  std::map<int, std::string> commands_;
  Json refused_ = Json::array();
};

// Checks an --answer: ok, abort, a number, or an entry text of an enumeration of the
// description; Refuse()s anything else.
void CheckAnswer(Session& session, const std::string& answer);

}  // namespace ddhost
