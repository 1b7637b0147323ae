// ddhost run: one method body through ExecuteMethodBody against the device (--device; the
// simulated flowmeter by default), with
// a scripted operator (--answer) or, on a terminal without answers, an interactive one. Prints
// the dialogue with the operator (or, with --trace, every method-services call), the values
// that changed and the outcome: completed, aborted or failed. The access code and the private
// code are never shown in the clear.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "ddhost/online.h"
#include "online/catalog.h"
#include "online/command_map.h"
#include "online/dialogue.h"
#include "online/host_values.h"
#include "online/inputs.h"
#include "online/method_run.h"
#include "online/present.h"
#include "online/server_facts.h"
#include "online/server_host.h"
#include "sim/flowmeter.h"
#include "station/trace.h"

namespace ddhost {

namespace {

constexpr const char* kMask = "****";

// A Variant as a plain JSON value (numbers as numbers, texts as strings, Empty as null).
Json PlainJson(const gdx::Variant& v) {
  if (v.kind() == gdx::VarKind::Empty) return nullptr;
  return VariantJson(v).value("value", Json());
}

Json AnswerJson(const online::ServiceEvent& e) {
  switch (e.answer->kind) {
    case online::OperatorAnswer::kOk:
      return "ok";
    case online::OperatorAnswer::kAbort:
      return "abort";
    case online::OperatorAnswer::kNumber:
      break;
  }
  if (e.answerMasked) return kMask;
  return e.answer->number;
}

Json EventJson(const online::ServiceEvent& e) {
  Json j;
  j["method"] = Utf8(e.method);
  j["call"] = e.call;
  j["args"] = Json::array();
  for (const gdx::Variant& a : e.args) j["args"].push_back(PlainJson(a));
  if (e.result) j["result"] = PlainJson(*e.result);
  if (e.prompt) j["prompt"] = Utf8(*e.prompt);
  if (e.answer) j["answer"] = AnswerJson(e);
  if (e.responseCode) j["responseCode"] = *e.responseCode;
  if (e.responseCode.value_or(0) != 0)
    j["responseClass"] = e.responseClass == online::ResponseClass::kWarning ? "warning" : "error";
  return j;
}

std::string Shown(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  return j.dump();
}

// One event as a transcript line.
std::string EventLine(const online::ServiceEvent& e) {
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

}  // namespace

int RunMethod(const ServerOptions& server, const ValueOptions& valueOptions,
              const RunOptions& options, const DeviceOptions& deviceOptions) {
  // A simulated device starts as the default device, then takes the --device-set values.
  station::Device device(StationOptions(server, deviceOptions, options.language),
                         online::DefaultDevice());
  const ValueList values = online::ResolveValues(server, valueOptions, options.language);
  sim::Flowmeter* const meter = device.meter();
  const auto deviceBefore = meter ? meter->Values() : decltype(meter->Values()){};

  online::ServerHost session(server, values);
  session.Init();
  hostrt::Host& host = session.host();
  const std::string methodName = online::Catalog(session, options.language)
                                     .Find(options.method, {host::kMethodKind}, "method")
                                     .name;
  const std::wstring method = Wide(methodName);
  for (const std::string& a : options.answers) online::CheckAnswer(session, a);

  // The dialogue goes to the terminal (standard error beside JSON); a scripted run writes it
  // with the text transcript only.
  const bool interactive = options.answers.empty() && isatty(STDIN_FILENO);
  std::ostream* say =
      options.json ? (interactive ? &std::cerr : nullptr) : (options.calls ? nullptr : &std::cout);
  online::ServerFacts facts(session, options.language);
  online::ScriptAnswers answers(options.answers, interactive ? &std::cin : nullptr, say);
  online::Dialogue dialogue(facts, answers, options.language, [say](const std::string& line) {
    if (say) *say << "  " << line << "\n" << std::flush;
  });
  const std::string label =
      online::TextIn(session.Compute(host::kMethodKind, method), "label", options.language);
  if (!options.json && !options.calls)
    std::cout << "Run " << methodName
              << (label.empty() || label == methodName ? "" : " \"" + label + "\"") << "\n";

  Json out;
  std::vector<std::string> transcript;
  online::RunOutcome outcome;
  const bool sim = meter != nullptr;
  {
    const station::Identity& identity = device.Open();
    online::MethodSession run(host, device.connection().link(), dialogue);
    run.SetDevice(identity.address);
    dialogue.Attach(&run);
    run.SetLanguage(Wide(options.language));
    if (!deviceOptions.trace.empty())  // the link trace shows no secret
      device.connection().HideInTrace(station::SecretBytes(run, online::CommandMap(host)));
    // What the operator changed against the default device is edited, not yet sent.
    const ValueList& defaults = online::DefaultDevice();
    for (size_t i = 0; i < values.size() && i < defaults.size(); ++i)
      if (!(values[i].second == defaults[i].second)) run.MarkEdited(Wide(values[i].first));

    gdx::ClearErrorInfo();
    const gdx::HRESULT hr = run.Run(method);
    outcome = dialogue.Finish(method, hr);
    dialogue.Attach(nullptr);

    out["format"] = "ddhost-run/1";
    out["method"] = methodName;
    out["outcome"] = outcome.word();
    if (!outcome.reason.empty()) out["reason"] = outcome.reason;
    out["abortMethods"] = outcome.abortMethods;
    out["refusedAnswers"] = Json::array();
    for (const online::RefusedAnswer& r : dialogue.refused())
      out["refusedAnswers"].push_back(
          Json{{"prompt", r.prompt}, {"answer", r.answer}, {"why", r.why}});
    out["events"] = Json::array();
    for (const online::ServiceEvent& e : run.events()) {
      out["events"].push_back(EventJson(e));
      transcript.push_back(EventLine(e));
    }
  }
  out["values"] = online::HostValuesJson(host, values);
  if (sim) {
    out["device"] = Json::object();
    for (const auto& [name, value] : meter->Values())
      out["device"][std::string(name)] = ShownVariantJson(name, value);
  }

  if (options.json) {
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  } else {
    if (options.calls) {
      std::cout << "run " << methodName << "\n";
      for (const std::string& line : transcript) std::cout << "  " << line << "\n";
    }
    std::cout << "Host values changed:\n";
    bool any = false;
    for (const auto& [name, value] : values) {
      const gdx::Variant now = host.GetValue(Wide(name));
      if (now == value || online::IsSecret(name)) {
        if (!(now == value))
          std::cout << "  " << name << ": " << kMasked << " -> " << kMasked << "\n";
        any = any || !(now == value);
        continue;
      }
      any = true;
      const Json attrs = session.Compute(host::kVariableKind, Wide(name));
      std::string label = online::TextIn(attrs, "label", options.language);
      std::cout << "  " << name << (label.empty() ? "" : " (" + label + ")") << ": "
                << online::ValueShown(attrs, value, options.language) << " -> "
                << online::ValueShown(attrs, now, options.language) << "\n";
    }
    if (!any) std::cout << "  (none)\n";
    if (sim) std::cout << "Device values changed:\n";
    any = false;
    const auto deviceAfter = sim ? meter->Values() : decltype(meter->Values()){};
    for (size_t i = 0; sim && i < deviceAfter.size(); ++i) {
      const auto& [name, value] = deviceAfter[i];
      if (value == deviceBefore[i].second) continue;
      any = true;
      std::cout << "  " << name << ": " << ShownVariantText(name, deviceBefore[i].second) << " -> "
                << ShownVariantText(name, value) << "\n";
    }
    if (sim && !any) std::cout << "  (none)\n";
    std::cout << outcome.Line() << "\n";
  }
  std::cout.flush();
  session.Close();
  return outcome.kind == online::RunOutcome::kAborted  ? kRunAborted
         : outcome.kind == online::RunOutcome::kFailed ? kRunFailed
                                                       : 0;
}

}  // namespace ddhost
