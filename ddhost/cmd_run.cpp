// ddhost run: one method body through ExecuteMethodBody against the simulated flowmeter, with
// a scripted operator (--answer) or, on a terminal without answers, an interactive one. Prints
// every method-services call as an event, then the host's and the device's values. The access
// code and the private code are never shown in the clear.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "ddhost/inputs.h"
#include "ddhost/lookup.h"
#include "ddhost/session.h"
#include "ddhost/values.h"
#include "device/flowmeter.h"
#include "link/in_process.h"
#include "refhost/method_services.h"

namespace ddhost {

namespace {

constexpr const char* kMask = "****";

// A Variant as a plain JSON value (numbers as numbers, texts as strings, Empty as null).
Json PlainJson(const gdx::Variant& v) {
  if (v.kind() == gdx::VarKind::Empty) return nullptr;
  return VariantJson(v).value("value", Json());
}

Json MaskedVariantJson(std::string_view name, const gdx::Variant& v) {
  if (!refhost::IsSecretVariable(Wide(name))) return VariantJson(v);
  Json j;
  j["type"] = gdx::VarKindName(v.kind());
  j["value"] = kMask;
  return j;
}

Json AnswerJson(const refhost::ServiceEvent& e) {
  switch (e.answer->kind) {
    case refhost::OperatorAnswer::kOk:
      return "ok";
    case refhost::OperatorAnswer::kAbort:
      return "abort";
    case refhost::OperatorAnswer::kNumber:
      break;
  }
  if (e.answerMasked) return kMask;
  return e.answer->number;
}

Json EventJson(const refhost::ServiceEvent& e) {
  Json j;
  j["method"] = Utf8(e.method);
  j["call"] = e.call;
  j["args"] = Json::array();
  for (const gdx::Variant& a : e.args) j["args"].push_back(PlainJson(a));
  if (e.result) j["result"] = PlainJson(*e.result);
  if (e.prompt) j["prompt"] = Utf8(*e.prompt);
  if (e.answer) j["answer"] = AnswerJson(e);
  if (e.responseCode) j["responseCode"] = *e.responseCode;
  return j;
}

std::string Shown(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  return j.dump();
}

// One event as a transcript line.
std::string EventLine(const refhost::ServiceEvent& e) {
  const Json j = EventJson(e);
  std::string line = Utf8(e.method) + ": " + e.call;
  if (e.prompt) {
    line += " \"" + Utf8(*e.prompt) + "\"";
  } else if (e.call == "LanguageText") {
    // the argument is the whole MultiLanguageText; the result shows the part picked
  } else {
    std::string args;
    for (const Json& a : j["args"]) args += (args.empty() ? "" : ", ") + a.dump();
    line += "(" + args + ")";
  }
  if (j.contains("result")) line += " -> " + j["result"].dump();
  if (j.contains("answer")) line += "  [operator: " + Shown(j["answer"]) + "]";
  if (e.responseCode.value_or(0) != 0)
    line += "  [device: response code " + std::to_string(*e.responseCode) + "]";
  return line;
}

std::string ValueText(std::string_view name, const gdx::Variant& v) {
  return refhost::IsSecretVariable(Wide(name)) ? std::string(kMask) : VariantText(v);
}

struct Parsed {
  std::vector<refhost::OperatorAnswer> answers;
  std::vector<std::pair<uint8_t, uint8_t>> responses;
  std::vector<std::pair<std::string, gdx::Variant>> deviceSets;
};

Parsed ParseOptions(const RunOptions& options) {
  Parsed p;
  for (const std::string& a : options.answers) p.answers.push_back(ParseAnswer(a));
  for (const std::string& r : options.responses) p.responses.push_back(ParseResponse(r));
  for (const std::string& d : options.deviceSets) p.deviceSets.push_back(ParseDeviceSet(d));
  return p;
}

}  // namespace

int RunMethod(const ServerOptions& server, const ValueOptions& valueOptions,
              const RunOptions& options) {
  const Parsed parsed = ParseOptions(options);
  const ValueList values = ResolveValues(server, valueOptions, options.language);

  // The device starts as the default device, then takes the --device-set values.
  device::Flowmeter meter;
  for (const auto& [name, value] : DefaultDevice()) {
    std::string why;
    if (device::FindParam(name) && !meter.Set(name, value, &why))
      Fail("the default device does not fit the simulated flowmeter: " + why);
  }
  for (const auto& [name, value] : parsed.deviceSets) {
    std::string why;
    if (!meter.Set(name, value, &why)) Refuse("--device-set " + why);
  }
  for (const auto& [command, code] : parsed.responses) meter.ForceResponse(command, code);
  const auto deviceBefore = meter.Values();

  Session session(server, values);
  session.Init();
  refhost::Host& host = session.host();
  const std::string methodName =
      Catalog(session, options.language).Find(options.method, {host::kMethodKind}, "method").name;
  const std::wstring method = Wide(methodName);

  std::unique_ptr<refhost::Operator> op;
  if (options.answers.empty() && isatty(STDIN_FILENO)) {
    op = std::make_unique<refhost::InteractiveOperator>(std::cin,
                                                        options.json ? std::cerr : std::cout);
  } else {
    op = std::make_unique<refhost::ScriptedOperator>(parsed.answers);
  }

  Json out;
  std::vector<std::string> transcript;
  {
    hartlink::InProcessLink link(meter);
    refhost::MethodSession run(host, link, *op);
    run.SetLanguage(Wide(options.language));
    // What the operator changed against the default device is edited, not yet sent.
    const ValueList& defaults = DefaultDevice();
    for (size_t i = 0; i < values.size() && i < defaults.size(); ++i)
      if (!(values[i].second == defaults[i].second)) run.MarkEdited(Wide(values[i].first));

    gdx::ClearErrorInfo();
    Check(run.Run(method), "ExecuteMethodBody of " + methodName);

    out["format"] = "ddhost-run/1";
    out["method"] = methodName;
    out["events"] = Json::array();
    for (const refhost::ServiceEvent& e : run.events()) {
      out["events"].push_back(EventJson(e));
      transcript.push_back(EventLine(e));
    }
  }
  out["values"] = Json::object();
  for (const auto& [name, value] : host.values())
    out["values"][Utf8(name)] = MaskedVariantJson(Utf8(name), value);
  out["device"] = Json::object();
  for (const auto& [name, value] : meter.Values())
    out["device"][std::string(name)] = MaskedVariantJson(name, value);

  if (options.json) {
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << "run " << methodName << "\n";
    for (const std::string& line : transcript) std::cout << "  " << line << "\n";
    std::cout << "host values changed:\n";
    bool any = false;
    for (const auto& [name, value] : values) {
      const gdx::Variant now = host.GetValue(Wide(name));
      if (now == value || ValueText(name, now) == ValueText(name, value)) continue;
      any = true;
      std::cout << "  " << name << ": " << ValueText(name, value) << " -> " << ValueText(name, now)
                << "\n";
    }
    if (!any) std::cout << "  (none)\n";
    std::cout << "device values changed:\n";
    any = false;
    const auto deviceAfter = meter.Values();
    for (size_t i = 0; i < deviceAfter.size(); ++i) {
      const auto& [name, value] = deviceAfter[i];
      if (value == deviceBefore[i].second) continue;
      any = true;
      std::cout << "  " << name << ": " << ValueText(name, deviceBefore[i].second) << " -> "
                << ValueText(name, value) << "\n";
    }
    if (!any) std::cout << "  (none)\n";
  }
  std::cout.flush();
  session.Close();
  return 0;
}

}  // namespace ddhost
