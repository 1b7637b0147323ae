/*
 * Parses the run's command-line inputs: operator answers, CMD=CODE response settings and
 * NAME=VALUE device settings. Each parser returns the value or ends the subcommand through Refuse,
 * quoting the text on one line.
 */
#include "ddhost/inputs.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "ddhost/values.h"

namespace ddhost {

namespace {

// Control characters become blanks so a refusal stays on one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return s;
}

std::string Quoted(std::string_view text) {
  return "'" + OneLine(std::string(text)) + "'";
}

// Takes one to three decimal digits no greater than 255: "007" gives 7, while "256" and "-1" are
// refused.
bool ParseByte(std::string_view s, uint8_t* out) {
  if (s.empty() || s.size() > 3) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

online::OperatorAnswer ParseAnswer(std::string_view text) {
  // Only exact lowercase "ok" and "abort" match.
  if (text == "ok") return {online::OperatorAnswer::kOk, 0};
  if (text == "abort") return {online::OperatorAnswer::kAbort, 0};
  // Refuse never returns, so the lambda needs no return statement.
  const auto refuse = [&]() -> online::OperatorAnswer {
    Refuse("answer " + Quoted(text) + " is not ok, abort or a number within the single range");
  };
  // from_chars takes no blank, no '+' and no hexadecimal; "inf" and "nan" fail the range test.
  if (text.empty()) return refuse();
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The single-precision bound refuses, for example, 3.5e38, while 3.4e38 passes.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) ||
      std::fabs(v) > std::numeric_limits<float>::max())
    return refuse();
  return {online::OperatorAnswer::kNumber, v};
}

std::pair<uint8_t, uint8_t> ParseResponse(std::string_view text) {
  // Splits at the first '=', so "3=64" gives command 3 and code 64, and "3=6=4" is refused.
  const size_t eq = text.find('=');
  uint8_t command = 0, code = 0;
  if (eq == std::string_view::npos || !ParseByte(text.substr(0, eq), &command) ||
      !ParseByte(text.substr(eq + 1), &code))
    Refuse("response " + Quoted(text) + " is not CMD=CODE with both in 0..255");
  return {command, code};
}

std::pair<std::string, gdx::Variant> ParseDeviceSet(std::string_view text) {
  // Splits at the first '=', so the value may itself contain '='; an empty name is refused.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0)
    Refuse("device value " + Quoted(text) + " is not NAME=VALUE");
  std::string why;
  std::optional<gdx::Variant> v = text::ParseValue(text.substr(eq + 1), &why);
  if (!v) Refuse("bad value in --device-set " + Quoted(text) + ": " + OneLine(why));
  return {std::string(text.substr(0, eq)), std::move(*v)};
}

}  // namespace ddhost
