// Host values: the VALUE syntax, the --values file, the embedded default device and the JSON
// form of a Variant.
#pragma once

#include <gdx/platform.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ddhost/ddhost.h"

namespace ddhost {

using Json = nlohmann::ordered_json;

// A VALUE: "TYPE:TEXT" (TYPE one of Empty Byte Integer Long Single Double String Boolean), or
// bare: "empty" is Empty, an integer literal a Long, any other number a Double, anything else a
// String. On refusal returns nothing and sets `why` (naming the offending part).
std::optional<gdx::Variant> ParseValue(std::string_view text, std::string* why);

// A --values entry: a JSON number or string read like a VALUE, null as Empty.
std::optional<gdx::Variant> ValueFromJson(const Json& j, std::string* why);

// {"type": "Long", "value": 5}; {"type": "Empty"}.
Json VariantJson(const gdx::Variant& v);
// The value as an operator reads it ("42.5", "FT-101", "true"); "" for Empty.
std::string VariantText(const gdx::Variant& v);

// Name and value of every variable, in the order of the default device.
using ValueList = std::vector<std::pair<std::string, gdx::Variant>>;

// The embedded default device (every variable of the description once).
const ValueList& DefaultDevice();

// The largest --values file read.
inline constexpr size_t kMaxValuesFileBytes = 16 * 1024 * 1024;

// The text of a --values file; refuses one that cannot be read or is larger than the limit.
std::string ReadValuesFile(const std::string& file);
// The default device with the --values file and then the --set entries applied in order. A
// variable is named by its name or its label in `language` (lookup.h); a value is a VALUE, a
// JSON number, string or null, or the typed form {"type": T, "value": V} that the JSON outputs
// write, fitted to the variable's type (FitValue: enumeration texts, no text for a number); a
// secret written masked keeps its value. Loads the server (`server`) to learn names, labels and
// types when there is anything to apply. Refuses (status 2) an unknown or ambiguous name, an
// unknown TYPE, a TEXT that does not fit its TYPE or the variable, an unreadable or malformed
// values file.
ValueList ResolveValues(const ServerOptions& server, const ValueOptions& options,
                        const std::string& language = "en");

}  // namespace ddhost
