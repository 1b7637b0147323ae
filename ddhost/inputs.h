// The run's command-line inputs: operator answers and device settings.
// Each parser Refuse()s a text it cannot take, naming it.
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "online/operator.h"

namespace ddhost {

// --answer A: "ok", "abort" or a decimal number within the single-precision range (the widest
// value a prompt of the description enters).
online::OperatorAnswer ParseAnswer(std::string_view text);

// --device-set NAME=VALUE: the name and the VALUE read as --set reads it.
std::pair<std::string, gdx::Variant> ParseDeviceSet(std::string_view text);

}  // namespace ddhost
