/*
 * Parses operator replies and replays a fixed script of answers to prompts. ScriptedOperator pops
 * answers from the front of a queue and, once the queue is empty, returns a default answer.
 */
#include "online/operator.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace online {

bool OperatorAnswer::Parse(std::string_view text, OperatorAnswer* out) {
  if (text == "ok") {
    *out = {kOk, 0};
    return true;
  }
  if (text == "abort") {
    *out = {kAbort, 0};
    return true;
  }
  const std::string s(text);
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // strtod must consume the whole string, so "1.5x" fails. An empty string fails. "inf" and "nan"
  // parse but isfinite rejects them.
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(d)) return false;
  *out = {kNumber, d};
  return true;
}

ScriptedOperator::ScriptedOperator(std::vector<OperatorAnswer> answers)
    : answers_(answers.begin(), answers.end()) {}

OperatorAnswer ScriptedOperator::Next() {
  // An exhausted script yields a default-constructed answer, kind kOk with number 0, for both
  // Acknowledge and EnterValue.
  if (answers_.empty()) return {};
  const OperatorAnswer a = answers_.front();
  answers_.pop_front();
  return a;
}

OperatorAnswer ScriptedOperator::Acknowledge(std::wstring_view) {
  OperatorAnswer a = Next();
  if (a.kind == OperatorAnswer::kNumber) a = {};  // a number acknowledges a plain prompt
  return a;
}

OperatorAnswer ScriptedOperator::EnterValue(std::wstring_view, std::wstring_view,
                                            std::wstring_view) {
  return Next();
}

}  // namespace online
