/*
 * Parses two command-line texts, an operator answer (ok, abort or a number) and a --device-set
 * NAME=VALUE pair, throwing kBadInput with the offending text quoted on one line.
 */
#include "online/inputs.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "online/host_values.h"
#include "text/fold.h"

namespace online {

namespace {

std::string Quoted(std::string_view text) {
  return "'" + text::OneLine(std::string(text)) + "'";
}

}  // namespace

OperatorAnswer ParseAnswer(std::string_view text) {
  if (text == "ok") return {OperatorAnswer::kOk, 0};
  if (text == "abort") return {OperatorAnswer::kAbort, 0};
  // refuse always throws; its OperatorAnswer return type lets it stand in return statements.
  const auto refuse = [&]() -> OperatorAnswer {
    errors::Throw(
        errors::Kind::kBadInput,
        "answer " + Quoted(text) + " is not ok, abort or a number within the single range");
  };
  // from_chars takes no blank, no '+' and no hexadecimal; "inf" and "nan" fail the range test.
  if (text.empty()) return refuse();
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed: "1.5x" stops at 'x' and is refused; "1e39" parses as a double
  // but exceeds the float maximum and is refused.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) ||
      std::fabs(v) > std::numeric_limits<float>::max())
    return refuse();
  return {OperatorAnswer::kNumber, v};
}

std::pair<std::string, gdx::Variant> ParseDeviceSet(std::string_view text) {
  // The first '=' splits: "a=b=c" gives name "a" and value "b=c"; "=5" is refused for its empty
  // name.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0)
    errors::Throw(errors::Kind::kBadInput, "device value " + Quoted(text) + " is not NAME=VALUE");
  std::string why;
  std::optional<gdx::Variant> v = text::ParseValue(text.substr(eq + 1), &why);
  if (!v)
    errors::Throw(errors::Kind::kBadInput,
                  "bad value in --device-set " + Quoted(text) + ": " + text::OneLine(why));
  return {std::string(text.substr(0, eq)), std::move(*v)};
}

}  // namespace online
