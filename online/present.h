// Item texts as an operator reads them, from the JSON of a computed item.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "online/host_values.h"

namespace online {

// The `language` part of a MultiLanguageText held in `item[key]`; "" when the key is absent.
std::string TextIn(const Json& item, const char* key, std::string_view language);

// The value as shown with a variable: "42.5 m³/h", "1 (VOLUME FLOW)", "0x41 (a; b)", "FT-101".
std::string ValueShown(const Json& variable, const gdx::Variant& value, std::string_view language);
// The printf conversion for a double that a float variable's display format gives ("7.3f" ->
// "%7.3f"); "" for other variables and for formats a host cannot use.
std::string NumberFormat(const Json& variable);
// A float variable's number as its display format shows it (no unit, no padding); the plain
// value text for any other value or when there is no display format.
std::string NumberShown(const Json& variable, const gdx::Variant& value);

// "read, write", "read", "write", "none"; "" when handling was not written.
std::string HandlingShown(const Json& variable);

// The name of a reference ({"name", "kind"} or null): "tag", "(nothing)".
std::string ReferenceShown(const Json& ref);

class ServerHost;
// The menu path ("Main > Output") of the first menu, depth first from `root`, that shows each
// variable; `label` gives a computed menu's label ("" for its name).
std::map<std::wstring, std::string> MenuPaths(ServerHost& session, const std::wstring& root,
                                              const std::function<std::string(const Json&)>& label);

}  // namespace online
