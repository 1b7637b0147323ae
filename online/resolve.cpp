// The host values of a command: the default device, then the --values file, then each --set,
// each variable named by its name or label and each value read by the value model.
#include <map>
#include <memory>
#include <set>

#include "online/catalog.h"
#include "online/host_values.h"
#include "online/inputs.h"
#include "online/server_host.h"
#include "text/fold.h"
#include "text/json.h"

namespace online {

namespace {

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
    // Syntax errors, numbers beyond the double range and too deep nesting alike.
    Json j = text::ParseJson<Json>(ReadValuesFile(file), "values file '" + file + "'");
    if (!j.is_object())
      errors::Throw(errors::Kind::kBadInput, "values file '" + file + "' must hold a JSON object");
    // A document that ddhost wrote (describe, show, menu, run --json): its host values.
    if (j.contains("format") && j["format"].is_string() &&
        j["format"].get<std::string>().rfind("ddhost-", 0) == 0) {
      if (!j.contains("values") || !j["values"].is_object())
        errors::Throw(errors::Kind::kBadInput, "values file '" + file + "' is a " +
                                                   j["format"].get<std::string>() +
                                                   " document without host values");
      j = Json(j["values"]);
    }
    for (auto& [name, value] : j.items())
      out.push_back(Request{name, value, "", false, "in values file '" + file + "'"});
  }
  for (const std::string& set : options.sets) {
    const size_t eq = set.find('=');
    if (eq == std::string::npos || eq == 0)
      errors::Throw(errors::Kind::kBadInput,
                    text::OneLine("--set expects NAME=VALUE, got '" + set.substr(0, eq) + "'"));
    out.push_back(Request{set.substr(0, eq), Json(), set.substr(eq + 1), true, "in --set"});
  }
  return out;
}

// The value as given, before the variable's type is known.
std::optional<GivenValue> Given(const Request& r, const std::wstring& variable, std::string* why) {
  return r.fromSet ? GivenFromText(r.text, why, variable) : GivenFromJson(r.value, why, variable);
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
  ServerHost probe(server, values);
  probe.Init();
  Catalog catalog(probe, language);
  for (const Request& r : requests) {
    std::string name = r.name;
    if (!index.count(name)) {
      try {
        name = catalog.Find(r.name, {host::kVariableKind}, "variable").name;
      } catch (const errors::Error& f) {
        errors::Throw(errors::Kind::kBadInput, text::OneLine(f.message() + " " + r.where));
      }
      if (!index.count(name))
        errors::Throw(errors::Kind::kBadInput,
                      text::OneLine("no host value for '" + name + "' " + r.where));
    }
    if (text::IsSecretVariable(name) && (r.fromSet ? r.text == kMasked : IsMaskedJson(r.value)))
      continue;  // a masked output read back: the host keeps the value it has
    std::string why;
    std::optional<GivenValue> given = Given(r, Wide(name), &why);
    std::optional<gdx::Variant> v;
    if (given) {
      const std::wstring wide = Wide(name);
      probe.host().Compute(host::kVariableKind, wide);
      const hostrt::Variable* variable = probe.host().Find<hostrt::Variable>(wide);
      v = variable ? FitValue(wide, *variable, *given, &why) : given->value;
    }
    if (!v) {
      if (text::IsSecretVariable(name))
        why = "the value does not fit (" + std::string(kMasked) + ")";
      const std::string where = r.fromSet && !text::IsSecretVariable(name)
                                    ? "in --set " + r.name + "=" + r.text
                                    : r.where;
      errors::Throw(errors::Kind::kBadInput,
                    text::OneLine("bad value for '" + name + "' " + where + ": " + why));
    }
    values[index[name]].second = *v;
    probe.host().SetValue(Wide(name), *v);
  }
  probe.Close();
  return values;
}

ValueList ResolveDeviceSets(const ServerOptions& server, const std::vector<std::string>& sets,
                            const std::string& language) {
  std::set<std::string, std::less<>> names;
  for (const auto& [name, value] : DefaultDevice()) names.insert(name);
  ValueList out;
  std::unique_ptr<ServerHost> probe;
  std::unique_ptr<Catalog> catalog;
  for (const std::string& set : sets) {
    auto [name, value] = ParseDeviceSet(set);
    if (!names.count(name)) {
      if (!catalog) {
        probe = std::make_unique<ServerHost>(server, DefaultDevice());
        probe->Init();
        catalog = std::make_unique<Catalog>(*probe, language);
      }
      try {
        name = catalog->Find(name, {host::kVariableKind}, "variable").name;
      } catch (const errors::Error& f) {
        errors::Throw(errors::Kind::kBadInput, text::OneLine(f.message() + " in --device-set " + set));
      }
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  // The probe is released without the unload check: the command's own session on the same
  // module may be alive, and it makes that check when it closes.
  return out;
}

}  // namespace online
