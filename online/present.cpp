/*
 * Turns the JSON of computed items into the texts an operator reads. These are language-picked
 * texts, numbers in a float variable's display format, enumeration and bit-set descriptions,
 * units, access handling and reference names. MenuPaths walks menus depth first through a
 * ServerHost and records, for each variable, the path of the first menu that lists it.
 */
#include "online/present.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

#include "online/server_host.h"
#include "text/language.h"

namespace online {

namespace {

// Widens the text so text::PickLanguage can choose the part for `language`, then converts the
// result back to UTF-8.
std::string Pick(const std::string& text, std::string_view language) {
  std::wstring wide = Wide(text);
  return Utf8(text::PickLanguage(wide, Wide(language)));
}

}  // namespace

std::string TextIn(const Json& item, const char* key, std::string_view language) {
  auto it = item.find(key);
  // A missing key or a non-string value gives "" rather than an error.
  if (it == item.end() || !it->is_string()) return "";
  return Pick(it->get<std::string>(), language);
}

std::string NumberFormat(const Json& variable) {
  const Json type = variable.value("type", Json::object());
  // A missing type or code defaults to -1, so only an explicit code 0 gets a format.
  if (type.value("code", -1) != 0) return "";  // floats only
  // "7.6f", "4.0f", "%G": width and precision of two digits at most, one conversion.
  static const std::regex kFormat(R"(%?(\d{0,2}(\.\d{1,2})?)([fFeEgG]))");
  const std::string format = type.value("displayFormat", std::string());
  std::smatch m;
  // "7.3f" gives m[1]="7.3" and m[3]="f", so "%7.3f". "%G" gives "%G". "123.4f" fails on its
  // three-digit width and gives "".
  if (!std::regex_match(format, m, kFormat)) return "";
  return "%" + m[1].str() + m[3].str();
}

std::string NumberShown(const Json& variable, const gdx::Variant& value) {
  double number = 0;
  const std::string format = NumberFormat(variable);
  // Falls back to the plain value text when there is no usable format, the value is not numeric,
  // or it is NaN or infinite.
  if (format.empty() || !value.ToDouble(&number) || !std::isfinite(number))
    return VariantText(value);
  char buf[64];
  std::snprintf(buf, sizeof buf, format.c_str(), number);
  std::string s = buf;
  // The format's width pads on the left: "%7.3f" of 2.5 gives "  2.500", trimmed here to "2.500".
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first);
}

std::string ValueShown(const Json& variable, const gdx::Variant& value, std::string_view language) {
  std::string shown = NumberShown(variable, value);
  const Json type = variable.value("type", Json::object());
  double number = 0;
  if (value.ToDouble(&number)) {
    // Truncates toward zero: 3.7 gives code 3.
    auto code = static_cast<int64_t>(number);
    // The enum branch needs an "enum" key and an integral value. Otherwise the bits branch is
    // tried, so 3.7 gets no enum text.
    if (auto it = type.find("enum"); it != type.end() && static_cast<double>(code) == number) {
      for (const Json& entry : *it)
        if (entry.value("code", int64_t{-1}) == code) {
          shown += " (" + TextIn(entry, "description", language) + ")";
          break;
        }
    } else if (auto bits = type.find("bits"); bits != type.end()) {
      std::string set;
      for (const Json& entry : *bits)
        if (code & entry.value("mask", int64_t{0}))
          set += (set.empty() ? "" : "; ") + TextIn(entry, "description", language);
      char hex[16];
      // A bit set replaces the formatted number with hex of at least two digits. For example, 65
      // with masks 1 "a" and 64 "b" gives "0x41 (a; b)".
      std::snprintf(hex, sizeof hex, "0x%02llX", static_cast<unsigned long long>(code));
      shown = hex;
      if (!set.empty()) shown += " (" + set + ")";
    }
  }
  std::string unit = TextIn(variable, "unit", language);
  // The unit comes after any enum or bit text, as in "1 (VOLUME FLOW) m³/h".
  if (!unit.empty()) shown += " " + unit;
  return shown;
}

std::string HandlingShown(const Json& variable) {
  auto it = variable.find("handling");
  if (it == variable.end()) return "";
  // Absent flags count as false, so a handling object with neither flag gives "none".
  bool read = it->value("read", false), write = it->value("write", false);
  if (read && write) return "read, write";
  if (read) return "read";
  if (write) return "write";
  return "none";
}

std::string ReferenceShown(const Json& ref) {
  // A null or any other non-object gives "(nothing)". An object without a name gives "".
  if (!ref.is_object()) return "(nothing)";
  return ref.value("name", std::string());
}

std::map<std::wstring, std::string> MenuPaths(
    ServerHost& session, const std::wstring& root,
    const std::function<std::string(const Json&)>& label) {
  std::map<std::wstring, std::string> paths;
  std::set<std::wstring> open;
  // Held in a std::function so the lambda can call itself.
  std::function<void(const std::wstring&, const std::string&)> walk = [&](const std::wstring& menu,
                                                                          const std::string& path) {
    // Each menu is walked at most once, so cycles end. A submenu reached again by a second path
    // adds nothing.
    if (!open.insert(menu).second) return;
    const Json m = session.Compute(host::kMenuKind, menu);
    std::string shown = label(m);
    // An empty label falls back to the menu's own name.
    if (shown.empty()) shown = Utf8(menu);
    const std::string here = path.empty() ? shown : path + " > " + shown;
    for (const Json& entry : m.value("items", Json::array())) {
      const Json& ref = entry["ref"];
      if (!ref.is_object()) continue;
      const std::wstring name = Wide(ref.value("name", std::string()));
      // A submenu is walked before the entries after it, so depth-first order decides which path
      // comes first.
      if (ref.value("kind", -1) == host::kMenuKind) walk(name, here);
      // try_emplace keeps the first path found for a variable, and later menus showing it are
      // ignored.
      if (ref.value("kind", -1) == host::kVariableKind) paths.try_emplace(name, here);
    }
  };
  walk(root, "");
  return paths;
}

}  // namespace online
