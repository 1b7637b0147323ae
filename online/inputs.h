// Operator answers and device settings as a user types them.
// Each parser throws kBadInput for a text it cannot take, naming it.
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "online/operator.h"

namespace online {

// --answer A: "ok", "abort" or a decimal number within the single-precision range (the widest
// value a prompt of the description enters).
OperatorAnswer ParseAnswer(std::string_view text);

// --device-set NAME=VALUE: the name and the VALUE read as --set reads it.
std::pair<std::string, gdx::Variant> ParseDeviceSet(std::string_view text);

}  // namespace online
