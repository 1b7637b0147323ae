// Host values of a command: the embedded default device, the --values file and the --set
// entries, each read and fitted by the value model (online/values.h).
#pragma once

#include <gdx/platform.h>

#include <string>
#include <utility>
#include <vector>

#include "online/server_error.h"
#include "online/values.h"
#include "text/value.h"

namespace online {

using text::VariantText;

struct ServerOptions;

// Host values requested on the command line, in the order given.
struct ValueOptions {
  std::string valuesFile;
  std::vector<std::string> sets;  // NAME=VALUE
};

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
// write. A plain value is fitted to the variable's type (FitValue: enumeration texts,
// no text for a number, within the bytes of an integer); a typed one is held exactly as given.
// A secret written masked keeps its value. Loads the server (`server`) to learn names, labels
// and types when there is anything to apply. Refuses (status 2) an unknown or ambiguous name,
// an unknown TYPE, a TEXT that is not a value of its TYPE, a plain value that does not fit the
// variable, an unreadable or malformed values file.
ValueList ResolveValues(const ServerOptions& server, const ValueOptions& options,
                        const std::string& language = "en");

// --device-set NAME=VALUE entries, in order: each VALUE read as --set reads it (ParseDeviceSet),
// each NAME a variable of the default device by its name or, as --set names it, by its label in
// `language` (Catalog). Loads the server (`server`) only when a NAME is not a variable's name.
// Throws kBadInput for a malformed entry or a NAME that names no variable.
ValueList ResolveDeviceSets(const ServerOptions& server, const std::vector<std::string>& sets,
                            const std::string& language = "en");

}  // namespace online
