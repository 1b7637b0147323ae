// The operator of a method run: what a prompt answers (ok, abort or a number) and the interface
// the method services ask through; the scripted operator answers from a list.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

namespace online {

// One answer of the operator at a prompt.
struct OperatorAnswer {
  enum Kind { kOk, kAbort, kNumber };
  Kind kind = kOk;
  double number = 0;

  // "ok", "abort" or a number; false for anything else.
  static bool Parse(std::string_view text, OperatorAnswer* out);
};

class Operator {
 public:
  virtual ~Operator() = default;
  // A text to acknowledge (Acknowledge, DisplayResponseStatus).
  virtual OperatorAnswer Acknowledge(std::wstring_view prompt) = 0;
  // A new value for `variable`; `proposed` is its current value as text ("****" for a secret).
  virtual OperatorAnswer EnterValue(std::wstring_view prompt, std::wstring_view variable,
                                    std::wstring_view proposed) = 0;
};

// Answers from a script, in order; with none left it acknowledges and keeps proposed values.
class ScriptedOperator : public Operator {
 public:
  ScriptedOperator() = default;
  explicit ScriptedOperator(std::vector<OperatorAnswer> answers);
  OperatorAnswer Acknowledge(std::wstring_view prompt) override;
  OperatorAnswer EnterValue(std::wstring_view prompt, std::wstring_view variable,
                            std::wstring_view proposed) override;
  size_t remaining() const { return answers_.size(); }

 private:
  OperatorAnswer Next();
  std::deque<OperatorAnswer> answers_;
};

}  // namespace online
