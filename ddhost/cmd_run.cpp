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
#include "ddhost/dialogue.h"
#include "ddhost/inputs.h"
#include "ddhost/lookup.h"
#include "ddhost/present.h"
#include "ddhost/session.h"
#include "ddhost/values.h"
#include "sim/flowmeter.h"
#include "hostrt/method_services.h"

namespace ddhost {

namespace {

constexpr const char* kMask = "****";

// A Variant as a plain JSON value (numbers as numbers, texts as strings, Empty as null).
Json PlainJson(const gdx::Variant& v) {
  if (v.kind() == gdx::VarKind::Empty) return nullptr;
  return VariantJson(v).value("value", Json());
}

Json AnswerJson(const hostrt::ServiceEvent& e) {
  switch (e.answer->kind) {
    case hostrt::OperatorAnswer::kOk:
      return "ok";
    case hostrt::OperatorAnswer::kAbort:
      return "abort";
    case hostrt::OperatorAnswer::kNumber:
      break;
  }
  if (e.answerMasked) return kMask;
  return e.answer->number;
}

Json EventJson(const hostrt::ServiceEvent& e) {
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
std::string EventLine(const hostrt::ServiceEvent& e) {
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

// The run's outcome: completed, aborted by the operator, or failed.
struct Outcome {
  std::string word = "completed";
  std::string reason;
  std::vector<std::string> abortMethods;
  int status = 0;
};

Outcome Judge(const hostrt::MethodSession& run, const std::wstring& method, gdx::HRESULT hr,
              Dialogue& dialogue) {
  Outcome o;
  bool operatorAbort = false, handlingAbort = false;
  std::string failure;
  std::vector<std::string> abortMethods;
  for (const hostrt::ServiceEvent& e : run.events()) {
    if (e.method != method) {
      const std::string m = Utf8(e.method);
      if (std::find(abortMethods.begin(), abortMethods.end(), m) == abortMethods.end())
        abortMethods.push_back(m);
      continue;
    }
    if (e.answer && e.answer->kind == hostrt::OperatorAnswer::kAbort) operatorAbort = true;
    const bool transfer =
        e.call == "SendCommand" || e.call == "SendTransaction" || e.call == "CommitValue";
    if (!transfer || !failure.empty()) continue;
    double status = 0;
    if (e.result) e.result->ToDouble(&status);
    double command = 0;
    if (!e.args.empty()) e.args[0].ToDouble(&command);
    const std::string what = e.call == "CommitValue"
                                 ? "the write of " + VariantText(e.args.at(0))
                                 : (dialogue.CommandName(static_cast<int>(command)).empty()
                                        ? "command " + std::to_string(static_cast<int>(command))
                                        : dialogue.CommandName(static_cast<int>(command)));
    if (status == -2) handlingAbort = true;
    if (e.responseCode && *e.responseCode != 0 && !sim::IsWarning(*e.responseCode)) {
      failure =
          "the device answered " + what + " with response code " + std::to_string(*e.responseCode);
      const std::string text =
          e.call == "CommitValue"
              ? ""
              : dialogue.ResponseText(static_cast<int>(command), *e.responseCode);
      if (!text.empty()) failure += " (" + text + ")";
    } else if (status == -3) {
      failure = "no device answered " + what;
    } else if (status == -4) {
      failure = "a communication error ended " + what;
    } else if (status == -1) {
      failure = "ddhost could not build the request of " + what;
    }
  }
  if (const auto& f = run.hostFailure()) {
    o.word = "failed";
    o.reason = "the host failed while " + Utf8(f->during) +
               (f->error.description.empty() ? "" : ": " + Utf8(f->error.description));
    o.status = kRunFailed;
  } else if (gdx::Failed(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    gdx::ErrorInfo info;
    o.word = "failed";
    o.reason = std::string("the method ended with error ") + code;
    if (gdx::GetErrorInfo(&info) && info.code == hr && !info.description.empty())
      o.reason += ": " + Utf8(info.description);
    o.status = kRunFailed;
  } else if (operatorAbort) {
    o.word = "aborted";
    o.reason = "by the operator";
    o.status = kRunAborted;
  } else if (!failure.empty() || handlingAbort) {
    o.word = "failed";
    o.reason = failure.empty() ? "the host's status handling ended it" : failure;
    o.status = kRunFailed;
  }
  o.abortMethods = abortMethods;
  return o;
}

std::string OutcomeLine(const Outcome& o) {
  std::string line = o.word;
  if (!o.reason.empty()) line += ": " + o.reason;
  if (o.word != "completed" || !o.abortMethods.empty()) {
    std::string list;
    for (const std::string& m : o.abortMethods) list += (list.empty() ? "" : ", ") + m;
    line += list.empty() ? "; no abort method ran" : "; abort methods run: " + list;
  }
  return line;
}

}  // namespace

int RunMethod(const ServerOptions& server, const ValueOptions& valueOptions,
              const RunOptions& options, const DeviceOptions& deviceOptions) {
  // A simulated device starts as the default device, then takes the --device-set values.
  station::Device device(StationOptions(deviceOptions), DefaultDevice());
  const ValueList values = ResolveValues(server, valueOptions, options.language);
  sim::Flowmeter* const meter = device.meter();
  const auto deviceBefore = meter ? meter->Values() : decltype(meter->Values()){};

  Session session(server, values);
  session.Init();
  hostrt::Host& host = session.host();
  const std::string methodName =
      Catalog(session, options.language).Find(options.method, {host::kMethodKind}, "method").name;
  const std::wstring method = Wide(methodName);
  for (const std::string& a : options.answers) CheckAnswer(session, a);

  // The dialogue goes to the terminal (standard error beside JSON); a scripted run writes it
  // with the text transcript only.
  const bool interactive = options.answers.empty() && isatty(STDIN_FILENO);
  std::ostream* say =
      options.json ? (interactive ? &std::cerr : nullptr) : (options.trace ? nullptr : &std::cout);
  Dialogue dialogue(session, options.language, options.answers, interactive ? &std::cin : nullptr,
                    say);
  const std::string label =
      TextIn(session.Compute(host::kMethodKind, method), "label", options.language);
  if (!options.json && !options.trace)
    std::cout << "Run " << methodName
              << (label.empty() || label == methodName ? "" : " \"" + label + "\"") << "\n";

  Json out;
  std::vector<std::string> transcript;
  Outcome outcome;
  const bool sim = meter != nullptr;
  {
    const station::Identity& identity = device.Open();
    hostrt::MethodSession run(host, device.connection().link(), dialogue);
    run.SetDevice(identity.address);
    dialogue.Attach(&run);
    run.SetLanguage(Wide(options.language));
    // What the operator changed against the default device is edited, not yet sent.
    const ValueList& defaults = DefaultDevice();
    for (size_t i = 0; i < values.size() && i < defaults.size(); ++i)
      if (!(values[i].second == defaults[i].second)) run.MarkEdited(Wide(values[i].first));

    gdx::ClearErrorInfo();
    const gdx::HRESULT hr = run.Run(method);
    outcome = Judge(run, method, hr, dialogue);
    dialogue.Flush();
    dialogue.Attach(nullptr);

    out["format"] = "ddhost-run/1";
    out["method"] = methodName;
    out["outcome"] = outcome.word;
    if (!outcome.reason.empty()) out["reason"] = outcome.reason;
    out["abortMethods"] = outcome.abortMethods;
    out["refusedAnswers"] = dialogue.refused();
    out["events"] = Json::array();
    for (const hostrt::ServiceEvent& e : run.events()) {
      out["events"].push_back(EventJson(e));
      transcript.push_back(EventLine(e));
    }
  }
  out["values"] = HostValuesJson(host, values);
  if (sim) {
    out["device"] = Json::object();
    for (const auto& [name, value] : meter->Values())
      out["device"][std::string(name)] = ShownVariantJson(name, value);
  }

  if (options.json) {
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  } else {
    if (options.trace) {
      std::cout << "run " << methodName << "\n";
      for (const std::string& line : transcript) std::cout << "  " << line << "\n";
    }
    std::cout << "Host values changed:\n";
    bool any = false;
    for (const auto& [name, value] : values) {
      const gdx::Variant now = host.GetValue(Wide(name));
      if (now == value || IsSecret(name)) {
        if (!(now == value))
          std::cout << "  " << name << ": " << kMasked << " -> " << kMasked << "\n";
        any = any || !(now == value);
        continue;
      }
      any = true;
      const Json attrs = session.Compute(host::kVariableKind, Wide(name));
      std::string label = TextIn(attrs, "label", options.language);
      std::cout << "  " << name << (label.empty() ? "" : " (" + label + ")") << ": "
                << ValueShown(attrs, value, options.language) << " -> "
                << ValueShown(attrs, now, options.language) << "\n";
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
    std::cout << OutcomeLine(outcome) << "\n";
  }
  std::cout.flush();
  session.Close();
  return outcome.status;
}

}  // namespace ddhost
