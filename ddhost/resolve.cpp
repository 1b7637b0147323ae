// The host values of a command: the default device, then the --values file, then each --set,
// each variable named by its name or label and each value fitted to the variable's type.
#include <map>

#include "ddhost/lookup.h"
#include "ddhost/session.h"
#include "ddhost/values.h"

namespace ddhost {

namespace {

// Replaces line breaks and other control characters so a message stays on one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return s;
}

// One requested value before the server is asked: the name as given, the value as written.
struct Request {
  std::string name;
  Json value;        // a values-file entry
  std::string text;  // a --set VALUE (when `fromSet`)
  bool fromSet = false;
  std::string where;  // "in --set", "in values file 'f'"
};

std::vector<Request> ReadRequests(const ValueOptions& options) {
  std::vector<Request> out;
  if (!options.valuesFile.empty()) {
    const std::string& file = options.valuesFile;
    const std::string text = ReadValuesFile(file);
    Json j;
    try {
      j = Json::parse(text);
    } catch (const Json::exception& e) {
      // Syntax errors and numbers beyond the double range alike.
      Refuse(OneLine("values file '" + file + "' is not valid JSON: " + e.what()));
    }
    if (!j.is_object()) Refuse("values file '" + file + "' must hold a JSON object");
    // A document that ddhost wrote (describe, show, menu, run --json): its host values.
    if (j.contains("format") && j["format"].is_string() &&
        j["format"].get<std::string>().rfind("ddhost-", 0) == 0) {
      if (!j.contains("values") || !j["values"].is_object())
        Refuse("values file '" + file + "' is a " + j["format"].get<std::string>() +
               " document without host values");
      j = Json(j["values"]);
    }
    for (auto& [name, value] : j.items())
      out.push_back(Request{name, value, "", false, "in values file '" + file + "'"});
  }
  for (const std::string& set : options.sets) {
    const size_t eq = set.find('=');
    if (eq == std::string::npos || eq == 0)
      Refuse(OneLine("--set expects NAME=VALUE, got '" + set.substr(0, eq) + "'"));
    out.push_back(Request{set.substr(0, eq), Json(), set.substr(eq + 1), true, "in --set"});
  }
  return out;
}

// A VALUE's text and whether it names its TYPE ("Byte:3": typed, text "3").
void Split(const std::string& value, GivenValue* g) {
  const size_t colon = value.find(':');
  g->typed =
      colon != std::string::npos && colon > 0 &&
      value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == colon;
  g->text = g->typed ? value.substr(colon + 1) : value;
}

// The value as given, before the variable's type is known.
std::optional<GivenValue> Given(const Request& r, std::string* why) {
  GivenValue g;
  if (r.fromSet) {
    Split(r.text, &g);
    std::optional<gdx::Variant> v = ParseValue(r.text, why);
    if (!v) return std::nullopt;
    g.value = std::move(*v);
    return g;
  }
  const Json& j = r.value;
  if (j.is_object()) {
    // The typed form the JSON outputs write: {"type": T, "value": V}.
    if (!j.contains("type") || !j["type"].is_string() || j.size() > 2 ||
        (j.size() == 2 && !j.contains("value"))) {
      *why = "an object value must be {\"type\": TYPE, \"value\": VALUE}";
      return std::nullopt;
    }
    const std::string type = j["type"].get<std::string>();
    const Json value = j.value("value", Json());
    if (value.is_string()) {
      g.text = value.get<std::string>();
    } else if (value.is_number() || value.is_boolean()) {
      g.text = value.dump();
    } else if (!value.is_null()) {
      *why = "the value of a typed value must be a number, a text or a Boolean";
      return std::nullopt;
    }
    g.typed = true;
    std::optional<gdx::Variant> v = ParseValue(type + ":" + g.text, why);
    if (!v) return std::nullopt;
    g.value = std::move(*v);
    return g;
  }
  if (j.is_string())
    Split(j.get<std::string>(), &g);
  else
    g.text = j.dump();
  std::optional<gdx::Variant> v = ValueFromJson(j, why);
  if (!v) return std::nullopt;
  g.value = std::move(*v);
  return g;
}

}  // namespace

ValueList ResolveValues(const ServerOptions& server, const ValueOptions& options,
                        const std::string& language) {
  ValueList values = DefaultDevice();
  const std::vector<Request> requests = ReadRequests(options);
  if (requests.empty()) return values;

  std::map<std::string, size_t, std::less<>> index;
  for (size_t i = 0; i < values.size(); ++i) index.emplace(values[i].first, i);

  // A host of its own on the server: names, labels and types, with the values resolved so far
  // in force (an enumeration may offer an entry only while another value allows it).
  Session probe(server, values);
  probe.Init();
  Catalog catalog(probe, language);
  for (const Request& r : requests) {
    std::string name = r.name;
    if (!index.count(name)) {
      try {
        name = catalog.Find(r.name, {host::kVariableKind}, "variable").name;
      } catch (const Failure& f) {
        Refuse(OneLine(f.message() + " " + r.where));
      }
      if (!index.count(name)) Refuse(OneLine("no host value for '" + name + "' " + r.where));
    }
    if (IsSecret(name) && (r.fromSet ? r.text == kMasked : IsMaskedJson(r.value)))
      continue;  // a masked output read back: the host keeps the value it has
    std::string why;
    std::optional<GivenValue> given = Given(r, &why);
    std::optional<gdx::Variant> v;
    if (given) {
      const Json attrs = probe.Compute(host::kVariableKind, Wide(name));
      v = FitValue(name, attrs, *given, &why);
    }
    if (!v) {
      if (IsSecret(name)) why = "the value does not fit (" + std::string(kMasked) + ")";
      const std::string where =
          r.fromSet && !IsSecret(name) ? "in --set " + r.name + "=" + r.text : r.where;
      Refuse(OneLine("bad value for '" + name + "' " + where + ": " + why));
    }
    values[index[name]].second = *v;
    probe.host().SetValue(Wide(name), *v);
  }
  probe.Close();
  return values;
}

}  // namespace ddhost
