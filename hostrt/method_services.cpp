/*
 * Runs method bodies of the host's data model against a device link, giving each run a
 * MethodServices object that records every service call as an event, asks an operator (scripted or
 * interactive) for acknowledgements and values, reads and writes host variables and sends device
 * commands. MethodSession installs a factory on the host so every method run builds a
 * MethodServices, which lists itself in runs_ until destroyed. Assignments a run makes are undone
 * when it is destroyed unless it called SaveValues, while values that come back from the device
 * drop out of every run's undo. A transfer goes Define, Encode, Connect, link, then Distribute of
 * the reply into variables. The first host failure is latched, delivered once through Undelivered
 * and reported again by Run.
 */
#include "hostrt/method_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>

#include "hart/frame.h"
#include "text/date.h"

namespace hostrt {

namespace {

// Status codes of the communicating and prompting operations.
constexpr int32_t kSuccess = 0;
// Negative codes are failures; Commit may also answer a positive number, which is then a device
// response code.
constexpr int32_t kError = -1;
constexpr int32_t kAborted = -2;
constexpr int32_t kNoDevice = -3;
constexpr int32_t kCommError = -4;

std::string ToBytes(std::wstring_view w) {
  std::string s;
  for (wchar_t c : w) s.push_back(static_cast<char>(static_cast<unsigned char>(c)));
  return s;
}
std::wstring FromBytes(std::string_view s) {
  std::wstring w;
  for (char c : s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return w;
}
bool Latin1(std::wstring_view w) {
  return std::all_of(w.begin(), w.end(), [](wchar_t c) { return c <= 0xFF; });
}

// Empty counts 0; numbers, Booleans and texts that read as numbers count as themselves.
bool Number(const Variant& v, double* out) {
  // Texts must be consumed entirely by strtod: "12.5" gives 12.5, "12x" and "" fail; leading
  // blanks are skipped by strtod, so " 12" passes but "12 " does not.
  if (v.ToDouble(out)) return true;
  if (v.kind() != gdx::VarKind::String) return false;
  const std::string s = ToBytes(v.string_value());
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size();
}

// Dates as the host keeps them (text/date.h), to and from the three bytes of the wire.
bool ParseDate(std::wstring_view w, hart::Date* out) {
  const std::optional<text::Date> d = text::ParseDate(w);
  if (!d) return false;
  *out = {static_cast<uint8_t>(d->day), static_cast<uint8_t>(d->month),
          static_cast<uint16_t>(d->year)};
  return true;
}
std::wstring FormatDate(const hart::Date& d) {
  return text::FormatDate({d.day, d.month, d.year});
}

std::wstring DisplayValue(const Variant& v) {
  // Texts are shown as they are, numbers with %g (3.14159265 shows as "3.14159", 1e7 as "1e+07"),
  // and anything else as an empty proposal.
  if (v.kind() == gdx::VarKind::String) return std::wstring(v.string_value());
  double d = 0;
  if (!v.ToDouble(&d)) return L"";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", d);
  return FromBytes(buf);
}

Variant Text(std::wstring_view s) {
  return Variant::FromString(s);
}
Variant Long(int32_t v) {
  return Variant::FromLong(v);
}

HRESULT Refuse(HRESULT hr, const std::wstring& what) {
  // Sets the error info with "refhost" as source so the caller gets a description along with the
  // code.
  gdx::SetErrorInfo(hr, L"refhost", what);
  return hr;
}

std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

}  // namespace

bool OperatorAnswer::Parse(std::string_view text, OperatorAnswer* out) {
  // Only the exact words "ok" and "abort" are keywords; anything else must be a whole finite
  // number, so "inf", "nan" and "5 apples" are rejected.
  if (text == "ok") {
    *out = {kOk, 0};
    return true;
  }
  if (text == "abort") {
    *out = {kAbort, 0};
    return true;
  }
  const std::string s(text);
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(d)) return false;
  *out = {kNumber, d};
  return true;
}

ScriptedOperator::ScriptedOperator(std::vector<OperatorAnswer> answers)
    : answers_(answers.begin(), answers.end()) {}

OperatorAnswer ScriptedOperator::Next() {
  // When the script runs out, the default answer is given: OK for a plain prompt and
  // keep-the-proposal for a value prompt, the same as pressing Enter interactively.
  if (answers_.empty()) return {};
  const OperatorAnswer a = answers_.front();
  answers_.pop_front();
  return a;
}

OperatorAnswer ScriptedOperator::Acknowledge(std::wstring_view) {
  OperatorAnswer a = Next();
  // A scripted number at a plain prompt acknowledges it, so one answer list can serve both kinds
  // of prompt.
  if (a.kind == OperatorAnswer::kNumber) a = {};  // a number acknowledges a plain prompt
  return a;
}

OperatorAnswer ScriptedOperator::EnterValue(std::wstring_view, std::wstring_view,
                                            std::wstring_view) {
  return Next();
}

OperatorAnswer InteractiveOperator::Acknowledge(std::wstring_view prompt) {
  out_ << gdx::ToUtf8(prompt) << "\n  [Enter: OK, a: abort] " << std::flush;
  std::string line;
  // End of input counts as abort, so a closed input stream ends the run instead of looping.
  if (!std::getline(in_, line)) return {OperatorAnswer::kAbort, 0};
  line = TrimLine(line);
  if (line == "a" || line == "abort") return {OperatorAnswer::kAbort, 0};
  return {};
}

OperatorAnswer InteractiveOperator::EnterValue(std::wstring_view prompt, std::wstring_view variable,
                                               std::wstring_view proposed) {
  // Asks again until the line is empty, an abort word or a number; "ok" parses as kOk, not a
  // number, and is asked again.
  for (;;) {
    out_ << gdx::ToUtf8(prompt) << "\n  " << gdx::ToUtf8(variable) << " [" << gdx::ToUtf8(proposed)
         << "] (Enter: keep, a: abort) " << std::flush;
    std::string line;
    if (!std::getline(in_, line)) return {OperatorAnswer::kAbort, 0};
    line = TrimLine(line);
    // An empty line keeps the proposed value: the default answer assigns nothing.
    if (line.empty()) return {};
    if (line == "a" || line == "abort") return {OperatorAnswer::kAbort, 0};
    OperatorAnswer a;
    if (OperatorAnswer::Parse(line, &a) && a.kind == OperatorAnswer::kNumber) return a;
    out_ << "  not a number\n";
  }
}

// ---------------------------------------------------------------------------------------------
// The services object of one run.

class MethodServices final : public Object<host::IMethodServices> {
 public:
  MethodServices(MethodSession& session, std::wstring method, std::wstring actionVariable)
      : session_(session), method_(std::move(method)), action_(std::move(actionVariable)) {
    // The session must outlive every run, because the run lists itself in runs_ here and removes
    // itself in the destructor.
    session_.runs_.push_back(this);
  }
  ~MethodServices() override {
    auto& runs = session_.runs_;
    // Removed from runs_ first, so SetDeviceValue no longer reaches this run while it unwinds.
    runs.erase(std::remove(runs.begin(), runs.end(), this), runs.end());
    if (saved_) return;
    // Assignments of a run that did not save them fall back.
    for (const auto& [name, original] : undo_) {
      // An empty original means the variable had no value before the run, so it is cleared rather
      // than set to an empty value.
      if (original.value.IsEmpty()) {
        session_.host_.ClearValue(name);
      } else {
        session_.host_.SetValue(name, original.value);
      }
      // A variable that was not edited before the run is unmarked again; one that was stays
      // edited.
      if (!original.edited) session_.edited_.erase(name);
    }
  }

  const char* ClassName() const override { return "MethodServices"; }

  // A reply from the device replaced the value: it stays whatever the run does.
  void Forget(std::wstring_view variable) {
    // Unknown variables are ignored, so this can be called for every run whatever it assigned.
    const auto it = undo_.find(variable);
    if (it != undo_.end()) undo_.erase(it);
  }

  HRESULT get_AbortRequested(gdx::Bool* out) override {
    REFHOST_OP("get_AbortRequested");
    if (!out) return gdx::E_POINTER;
    *out = abort_;
    // Every call records an event even when nothing changed, so the event list shows each poll of
    // the abort flag.
    Record("AbortRequested", {}, Variant::FromBoolean(abort_));
    return gdx::S_OK;
  }

  HRESULT get_AbortMethods(host::IItemRefList** out) override {
    REFHOST_OP("get_AbortMethods");
    if (!out) return gdx::E_POINTER;
    std::wstring names;
    // Each name is fetched through the interface; the first failure is latched in the session and
    // returned. Names join with commas, e.g. "m1,m2".
    for (const auto& ref : abortMethods_->items) {
      gdx::Text n;
      if (HRESULT hr = ref->get_Name(&n); gdx::Failed(hr))
        return session_.HostFailed(hr, L"ItemRef.get_Name of an abort method");
      names += (names.empty() ? L"" : L",") + std::wstring(gdx::View(n));
    }
    ServiceEvent& e = Record("AbortMethods", {});
    e.result = Text(names);
    return ComPtr<host::IItemRefList>(abortMethods_).CopyTo(out);
  }

  HRESULT AddAbortMethod(gdx::TextIn methodArg, gdx::Bool* out) override {
    const std::wstring_view method = gdx::View(methodArg);
    REFHOST_OP("AddAbortMethod", method);
    if (!out) return gdx::E_POINTER;
    *out = static_cast<bool>(session_.host_.Registered(method, host::kMethodKind));
    if (*out) {
      auto ref = ComPtr<ItemRef>::Attach(new ItemRef());
      if (HRESULT hr = ref->Init(gdx::Arg(method), host::kMethodKind); gdx::Failed(hr))
        return session_.HostFailed(hr, L"ItemRef.Init of abort method " + std::wstring(method));
      abortMethods_->items.emplace_back(ref.get());
    }
    Record("AddAbortMethod", {Text(method)}, Variant::FromBoolean(*out));
    return gdx::S_OK;
  }

  HRESULT SetCommStatusHandling(int32_t mask, int32_t action) override {
    REFHOST_OP("SetCommStatusHandling", mask, action);
    // Each status handling call only stores its settings; Handle applies them to later transfers.
    commMask_ = mask, commAction_ = action;
    Record("SetCommStatusHandling", {Long(mask), Long(action)});
    return gdx::S_OK;
  }
  HRESULT SetDeviceStatusHandling(int32_t mask, int32_t action) override {
    REFHOST_OP("SetDeviceStatusHandling", mask, action);
    deviceMask_ = mask, deviceAction_ = action;
    Record("SetDeviceStatusHandling", {Long(mask), Long(action)});
    return gdx::S_OK;
  }
  HRESULT SetResponseCodeHandling(int32_t action) override {
    REFHOST_OP("SetResponseCodeHandling", action);
    responseAction_ = action;
    Record("SetResponseCodeHandling", {Long(action)});
    return gdx::S_OK;
  }
  HRESULT SetNoDeviceHandling(int32_t action) override {
    REFHOST_OP("SetNoDeviceHandling", action);
    noDeviceAction_ = action;
    Record("SetNoDeviceHandling", {Long(action)});
    return gdx::S_OK;
  }

  HRESULT LanguageText(gdx::TextIn textArg, gdx::Text* out) override {
    const std::wstring_view text = gdx::View(textArg);
    REFHOST_OP("LanguageText", text);
    if (!out) return gdx::E_POINTER;
    *out = PickLanguage(text, session_.language_);
    Record("LanguageText", {Text(text)}, Text(*out));
    return gdx::S_OK;
  }

  HRESULT SetLocals(gdx::IStdCollection* locals) override {
    REFHOST_OP("SetLocals", locals);
    // Keys are read with 1-based indices 1 to n and only their names are recorded; a null
    // collection records no keys.
    locals_ = ComPtr<gdx::IStdCollection>(locals);
    std::vector<Variant> keys;
    int32_t n = 0;
    if (locals && gdx::Succeeded(locals->get_Count(&n))) {
      for (int32_t i = 1; i <= n; ++i) {
        gdx::Text key;
        locals->get_Key(i, &key);
        keys.push_back(Text(gdx::View(key)));
      }
    }
    Record("SetLocals", std::move(keys));
    return gdx::S_OK;
  }

  HRESULT Acknowledge(gdx::TextIn promptArg, const Variant& ids, int32_t* out) override {
    const std::wstring_view prompt = gdx::View(promptArg);
    REFHOST_OP("Acknowledge", prompt, ids);
    if (!out) return gdx::E_POINTER;
    const OperatorAnswer a = session_.operator_.Acknowledge(prompt);
    *out = Answered(a);
    ServiceEvent& e = Record("Acknowledge", {Text(prompt), ids}, Long(*out));
    e.prompt = std::wstring(prompt);
    e.answer = a;
    return gdx::S_OK;
  }

  HRESULT GetDeviceVariableValue(gdx::TextIn promptArg, const Variant& ids, gdx::TextIn variableArg,
                                 int32_t* out) override {
    const std::wstring_view prompt = gdx::View(promptArg);
    const std::wstring_view variable = gdx::View(variableArg);
    REFHOST_OP("GetDeviceVariableValue", prompt, ids, variable);
    if (!out) return gdx::E_POINTER;
    if (!session_.host_.Registered(variable, host::kVariableKind))
      return Refuse(gdx::E_INVALIDARG,
                    L"GetDeviceVariableValue: no variable " + std::wstring(variable));
    // Secret variables get kMasked as the proposal instead of their value, and the event marks a
    // number typed for them as masked.
    const bool secret = IsSecretVariable(variable);
    const std::wstring proposed =
        secret ? std::wstring(kMasked) : DisplayValue(session_.host_.GetValue(variable));
    const OperatorAnswer a = session_.operator_.EnterValue(prompt, variable, proposed);
    // Only a number is assigned, converted to the variable's type; keeping the proposal or
    // aborting leaves the value as it is.
    if (a.kind == OperatorAnswer::kNumber) Assign(variable, session_.Typed(variable, a.number));
    // Typing the value can compute the variable, which may latch a host failure; it is returned
    // here once, before any status is written.
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    *out = Answered(a);
    ServiceEvent& e =
        Record("GetDeviceVariableValue", {Text(prompt), ids, Text(variable)}, Long(*out));
    e.prompt = std::wstring(prompt);
    e.answer = a;
    e.answerMasked = secret && a.kind == OperatorAnswer::kNumber;
    return gdx::S_OK;
  }

  HRESULT SendCommand(int16_t command, host::ICharArray* status, int32_t* out) override {
    REFHOST_OP("SendCommand", command, status);
    if (!out) return gdx::E_POINTER;
    // The last argument lets SendCommand send a command number that has no definition, with an
    // empty data field and no reply distribution.
    const MethodSession::Outcome o = session_.Transfer(command, -1, true);
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    *out = Handle(o);
    if (status) {
      // The status array gets response code, communication status and device status in that order,
      // as elements 0 to 2.
      const uint8_t bytes[3] = {o.responseCode, o.commStatus, o.deviceStatus};
      for (int32_t i = 0; i < 3; ++i)
        if (HRESULT hr = status->put_Element(i, bytes[i]); gdx::Failed(hr)) return hr;
    }
    ServiceEvent& e = Record("SendCommand", {Long(command)}, Long(*out));
    // A response code is recorded only when the transfer reached the device.
    if (o.status == kSuccess) e.responseCode = o.responseCode;
    return gdx::S_OK;
  }

  HRESULT SendTransaction(int16_t command, int16_t transaction, int32_t* out) override {
    REFHOST_OP("SendTransaction", command, transaction);
    if (!out) return gdx::E_POINTER;
    // Here an undefined command is not sent: Transfer answers kError for it.
    const MethodSession::Outcome o = session_.Transfer(command, transaction, false);
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    *out = Handle(o);
    ServiceEvent& e = Record("SendTransaction", {Long(command), Long(transaction)}, Long(*out));
    if (o.status == kSuccess) e.responseCode = o.responseCode;
    return gdx::S_OK;
  }

  HRESULT DisplayResponseStatus(int16_t command, uint8_t code) override {
    REFHOST_OP("DisplayResponseStatus", command, code);
    std::wstring text;
    const std::wstring name = session_.CommandName(command);
    // Looking up the name may compute commands and latch a failure, which is delivered before the
    // prompt appears.
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    if (!name.empty()) {
      // The first response code entry with the same code and a description wins; its text is
      // picked for the session language.
      if (Command* c = session_.host_.Find<Command>(name); c && c->responseCodes) {
        for (const auto& rc : Concrete<ResponseCodeList>(c->responseCodes)->items) {
          const ResponseCode* r = Concrete<ResponseCode>(rc);
          if (r && r->code == code && r->description) {
            text = PickLanguage(*r->description, session_.language_);
            break;
          }
        }
      }
    }
    if (text.empty())
      text = L"Command " + std::to_wstring(command) + L": response code " + std::to_wstring(code);
    const OperatorAnswer a = session_.operator_.Acknowledge(text);
    // Only the abort flag is affected: this call answers S_OK whatever the operator chose.
    Answered(a);
    ServiceEvent& e = Record("DisplayResponseStatus", {Long(command), Long(code)});
    e.prompt = text;
    e.answer = a;
    return gdx::S_OK;
  }

  HRESULT CommitValue(gdx::TextIn variableArg, int16_t* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    REFHOST_OP("CommitValue", variable);
    if (!out) return gdx::E_POINTER;
    // Commit answers 0, a negative status, or a positive device response code.
    int32_t status = session_.Commit(variable);
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    const std::optional<uint8_t> code =
        status > 0 ? std::optional<uint8_t>(static_cast<uint8_t>(status)) : std::nullopt;
    // Success and kError skip the handling. For status 7, o becomes a success with response code
    // 7; with the default response handling and 7 not a warning, Handle stops and the caller gets
    // kAborted, otherwise 7 itself.
    if (status != kSuccess && status != kError) {
      MethodSession::Outcome o;
      o.status = status > 0 ? kSuccess : status;
      o.responseCode = status > 0 ? static_cast<uint8_t>(status) : 0;
      if (Handle(o) == kAborted) status = kAborted;
    }
    *out = static_cast<int16_t>(status);
    Record("CommitValue", {Text(variable)}, Long(*out)).responseCode = code;
    return gdx::S_OK;
  }

  HRESULT FloatValue(gdx::TextIn variableArg, float* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    REFHOST_OP("FloatValue", variable);
    double d = 0;
    // The variable is read and checked before out is, so a bad name is reported even with a null
    // out.
    if (HRESULT hr = Read(variable, &d); gdx::Failed(hr)) return hr;
    if (!out) return gdx::E_POINTER;
    *out = static_cast<float>(d);
    // The recorded value is the float after narrowing, shown masked for a secret variable.
    Record("FloatValue", {Text(variable)}, Shown(variable, Variant::FromDouble(*out)));
    return gdx::S_OK;
  }

  HRESULT EnumeratedValue(gdx::TextIn variableArg, int16_t* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    return ReadInteger("EnumeratedValue", variable, out);
  }
  HRESULT IntegerValue(gdx::TextIn variableArg, int16_t* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    return ReadInteger("IntegerValue", variable, out);
  }

  HRESULT AssignFloat(gdx::TextIn variableArg, float v, gdx::Bool* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    REFHOST_OP("AssignFloat", variable, v);
    return AssignNumber("AssignFloat", variable, v, Variant::FromDouble(v), out);
  }
  HRESULT AssignUnsigned(gdx::TextIn variableArg, int16_t v, gdx::Bool* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    REFHOST_OP("AssignUnsigned", variable, v);
    // The 16-bit argument is taken as unsigned, so -1 assigns 65535.
    const auto u = static_cast<uint16_t>(v);
    return AssignNumber("AssignUnsigned", variable, u, Long(u), out);
  }
  HRESULT AssignInteger(gdx::TextIn variableArg, int16_t v, gdx::Bool* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    REFHOST_OP("AssignInteger", variable, v);
    return AssignNumber("AssignInteger", variable, v, Long(v), out);
  }

  HRESULT AssignVariable(gdx::TextIn destinationArg, gdx::TextIn sourceArg,
                         gdx::Bool* out) override {
    const std::wstring_view destination = gdx::View(destinationArg);
    const std::wstring_view source = gdx::View(sourceArg);
    REFHOST_OP("AssignVariable", destination, source);
    if (!out) return gdx::E_POINTER;
    Host& host = session_.host_;
    *out = host.Registered(destination, host::kVariableKind) &&
           host.Registered(source, host::kVariableKind);
    if (*out) {
      const Variant v = host.GetValue(source);
      double d = 0;
      // A numeric value that is not text is converted to the destination's type; texts are copied
      // as they are, even when they read as numbers.
      Assign(destination, Number(v, &d) && v.kind() != gdx::VarKind::String
                              ? session_.Typed(destination, d)
                              : v);
    }
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    Record("AssignVariable", {Text(destination), Text(source)}, Variant::FromBoolean(*out));
    return gdx::S_OK;
  }

  HRESULT SetActionFloatValue(double v, double* out) override {
    REFHOST_OP("SetActionFloatValue", v);
    if (!out) return gdx::E_POINTER;
    // The action variable is set directly on the host, not through Assign: it is neither undone
    // with the run nor marked as edited. With no action variable only the event is recorded.
    if (!action_.empty()) session_.host_.SetValue(action_, session_.Typed(action_, v));
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    *out = v;
    const Variant shown = Shown(action_, Variant::FromDouble(v));
    Record("SetActionFloatValue", {shown}, shown);
    return gdx::S_OK;
  }

  HRESULT SaveValues(int32_t* out) override {
    REFHOST_OP("SaveValues");
    if (!out) return gdx::E_POINTER;
    // The flag is checked only in the destructor, so assignments made after SaveValues in the same
    // run are kept too.
    saved_ = true;
    *out = kSuccess;
    Record("SaveValues", {}, Long(*out));
    return gdx::S_OK;
  }

 private:
  struct Original {
    Variant value;
    bool edited = false;
  };

  ServiceEvent& Record(const char* call, std::vector<Variant> args,
                       std::optional<Variant> result = std::nullopt) {
    // Callers fill the prompt, answer or response code into the returned event right after this
    // call.
    ServiceEvent& e = session_.events_.emplace_back();
    e.method = method_;
    e.call = call;
    e.args = std::move(args);
    e.result = std::move(result);
    return e;
  }

  static Variant Shown(std::wstring_view variable, const Variant& v) {
    // Secret variables are recorded as kMasked so their values never reach the event list.
    return IsSecretVariable(variable) ? Text(kMasked) : v;
  }

  int32_t Answered(const OperatorAnswer& a) {
    if (a.kind != OperatorAnswer::kAbort) return kSuccess;
    abort_ = true;
    return kAborted;
  }

  // Applies the run's status handling to a transfer; answers the operation's status.
  int32_t Handle(const MethodSession::Outcome& o) {
    // With the defaults every communication error and every missing device stops the run, a
    // nonzero response code that is not a warning stops it, and device status is ignored until
    // SetDeviceStatusHandling sets an action. A communication status of 0 means the link itself
    // failed, which stops whenever the action is set; status 0x10 with mask 0xFF stops too.
    bool stop = false;
    switch (o.status) {
      case kCommError:
        stop = commAction_ != 0 && (o.commStatus == 0 || (o.commStatus & commMask_) != 0);
        break;
      case kNoDevice:
        stop = noDeviceAction_ != 0;
        break;
      case kSuccess:
        stop =
            (responseAction_ != 0 && o.responseCode != 0 && !sim::IsWarning(o.responseCode)) ||
            (deviceAction_ != 0 && (o.deviceStatus & deviceMask_) != 0);
        break;
      default:
        break;
    }
    // Statuses not stopped, kError included, pass through unchanged.
    if (!stop) return o.status;
    abort_ = true;
    return kAborted;
  }

  HRESULT Read(std::wstring_view variable, double* out) {
    if (!session_.host_.Registered(variable, host::kVariableKind))
      return Refuse(gdx::E_INVALIDARG, L"no variable " + std::wstring(variable));
    // Empty values read as 0 through Number, while texts that do not read as numbers are a type
    // mismatch.
    if (!Number(session_.host_.GetValue(variable), out))
      return Refuse(gdx::DISP_E_TYPEMISMATCH,
                    L"value of " + std::wstring(variable) + L" is not a number");
    return gdx::S_OK;
  }

  HRESULT ReadInteger(const char* call, std::wstring_view variable, int16_t* out) {
    REFHOST_OP(call, variable);
    double d = 0;
    if (HRESULT hr = Read(variable, &d); gdx::Failed(hr)) return hr;
    if (!out) return gdx::E_POINTER;
    // NaN reads as 0; the value is clamped and truncated, then narrowed to 16 bits, so 65535 reads
    // as -1 and 40000 as -25536.
    if (std::isnan(d)) d = 0;
    *out = static_cast<int16_t>(static_cast<int32_t>(std::trunc(std::clamp(d, -65536.0, 65535.0))));
    Record(call, {Text(variable)}, Shown(variable, Long(*out)));
    return gdx::S_OK;
  }

  HRESULT AssignNumber(const char* call, std::wstring_view variable, double v, const Variant& shown,
                       gdx::Bool* out) {
    // Unregistered variables answer false with S_OK, and nothing is assigned.
    if (!out) return gdx::E_POINTER;
    *out = static_cast<bool>(session_.host_.Registered(variable, host::kVariableKind));
    if (*out) Assign(variable, session_.Typed(variable, v));
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    Record(call, {Text(variable), Shown(variable, shown)}, Variant::FromBoolean(*out));
    return gdx::S_OK;
  }

  // An assignment of the run: kept only when the run saves its values.
  void Assign(std::wstring_view variable, const Variant& v) {
    // Only the first assignment of a variable records its original value and edited flag, so undo
    // restores the value from before the run, not an intermediate one.
    if (undo_.find(variable) == undo_.end())
      undo_.emplace(std::wstring(variable),
                    Original{session_.host_.GetValue(variable), session_.Edited(variable)});
    session_.host_.SetValue(variable, v);
    session_.MarkEdited(variable);
  }

  MethodSession& session_;
  std::wstring method_;
  std::wstring action_;
  bool abort_ = false;
  bool saved_ = false;
  // Each run has its own list of abort methods, which starts empty.
  ComPtr<ItemRefList> abortMethods_ = ComPtr<ItemRefList>::Attach(new ItemRefList());
  ComPtr<gdx::IStdCollection> locals_;
  std::map<std::wstring, Original, std::less<>> undo_;
  // The communication mask covers all eight status bits, so any communication error stops the run
  // unless an action of 0 is set.
  int32_t commMask_ = 0xFF, commAction_ = 1;
  int32_t deviceMask_ = 0, deviceAction_ = 0;
  int32_t responseAction_ = 1;
  int32_t noDeviceAction_ = 1;
};

// ---------------------------------------------------------------------------------------------
// The session.

MethodSession::MethodSession(Host& host, hartlink::Link& link, Operator& op)
    : host_(host), link_(link), operator_(op) {
  host_.SetMethodServicesFactory([this](Host&, const Variant& obj, std::wstring_view name,
                                        host::IMethodServices** out) -> HRESULT {
    // The object passed by the host names the action variable only when it is an IItemRef;
    // otherwise the run has no action variable.
    if (!out) return gdx::E_POINTER;
    gdx::Text action;
    if (obj.kind() == gdx::VarKind::Object) {
      ComPtr<host::IItemRef> ref;
      if (obj.object_value() &&
          gdx::Succeeded(obj.object_value()->QueryInterface(host::IItemRef::iid, ref.put_void())))
        if (HRESULT hr = ref->get_Name(&action); gdx::Failed(hr))
          return HostFailed(hr, L"ItemRef.get_Name of the action variable");
    }
    *out = new MethodServices(*this, std::wstring(name), std::wstring(gdx::View(action)));
    return gdx::S_OK;
  });
}

MethodSession::~MethodSession() {
  // Clears the factory so the host no longer builds runs that point at this session.
  host_.SetMethodServicesFactory(nullptr);
}

HRESULT MethodSession::Run(std::wstring_view method, std::wstring_view actionVariable) {
  if (!host_.model()) return Refuse(gdx::E_UNEXPECTED, L"the host has no data model");
  // The failure latch is reset per run, so a failure from an earlier run does not stop this one.
  failure_.reset();
  failureDelivered_ = false;
  Variant obj;
  if (!actionVariable.empty()) {
    auto ref = ComPtr<ItemRef>::Attach(new ItemRef());
    if (HRESULT hr = ref->Init(gdx::Arg(actionVariable), host::kVariableKind); gdx::Failed(hr))
      return HostFailed(hr, L"ItemRef.Init of the action variable");
    obj = Variant::FromObject(static_cast<host::IItemRef*>(ref.get()));
  }
  gdx::Text name(method);
  gdx::Bool inAbort = false;
  const HRESULT hr = host_.model()->ExecuteMethodBody(host_.kernel(), host_.componentModel(), &name,
                                                      &obj, &inAbort);
  // A latched host failure outranks the method's own result, and its error info is set again
  // because later calls may have replaced it.
  if (!failure_) return hr;
  gdx::SetErrorInfo(failure_->hr, failure_->error.source, failure_->error.description);
  return failure_->hr;
}

HRESULT MethodSession::HostFailed(HRESULT hr, const gdx::ErrorInfo& error, std::wstring during) {
  // Only the first failure is kept; later ones return their code but do not replace it.
  if (!failure_) {
    failure_ = HostFailure{hr, error, std::move(during)};
    failureDelivered_ = false;
  }
  return hr;
}

HRESULT MethodSession::HostFailed(HRESULT hr, std::wstring during) {
  gdx::ErrorInfo info;
  // The current error info is used only when it carries the same code; otherwise a description
  // "<during> failed" is made up.
  if (!gdx::GetErrorInfo(&info) || info.code != hr) info = {hr, L"refhost", during + L" failed"};
  return HostFailed(hr, info, std::move(during));
}

bool MethodSession::Computed(int32_t kind, std::wstring_view name) {
  // An unregistered item is simply not computed and latches nothing; a failing computation latches
  // a description such as "computing variable <name>".
  if (!host_.Registered(name, kind)) return false;
  const Computation c = host_.Compute(kind, name);
  if (c.ok()) return true;
  static const std::map<int32_t, const wchar_t*> kKinds = {{host::kVariableKind, L"variable"},
                                                           {host::kCommandKind, L"command"},
                                                           {host::kItemArrayKind, L"item array"}};
  const auto kindName = kKinds.find(kind);
  HostFailed(c.hr, c.error,
             std::wstring(L"computing ") + (kindName == kKinds.end() ? L"item" : kindName->second) +
                 L" " + std::wstring(name));
  return false;
}

HRESULT MethodSession::Undelivered() {
  // Each failure is handed out once; after that calls succeed, so the method can go on and Run
  // still reports it at the end.
  if (!failure_ || failureDelivered_) return gdx::S_OK;
  failureDelivered_ = true;
  gdx::SetErrorInfo(failure_->hr, failure_->error.source, failure_->error.description);
  return failure_->hr;
}

void MethodSession::MarkEdited(std::wstring_view variable) {
  edited_.emplace(variable);
}

bool MethodSession::Edited(std::wstring_view variable) const {
  return edited_.find(variable) != edited_.end();
}

std::wstring MethodSession::CommandName(int number) {
  // The number-to-name cache is built on first use by computing every command in the host's
  // command list; commands without a number are left out.
  if (commandNames_.empty()) {
    const std::vector<ComPtr<host::IItemRef>> refs = host_.commandListObject()->items;
    for (const auto& ref : refs) {
      gdx::Text text;
      if (HRESULT hr = ref->get_Name(&text); gdx::Failed(hr)) {
        HostFailed(hr, L"ItemRef.get_Name in the command list");
        break;
      }
      const std::wstring name(gdx::View(text));
      if (!Computed(host::kCommandKind, name)) {
        if (failure_) break;
        continue;
      }
      if (const Command* c = host_.Find<Command>(name); c && c->number)
        commandNames_.emplace(*c->number, name);
    }
    // After a failure the cache is cleared so the next call rebuilds it; with no numbered commands
    // it also stays empty and is rebuilt each time.
    if (failure_) commandNames_.clear();  // incomplete: filled again next time
  }
  const auto it = commandNames_.find(number);
  return it == commandNames_.end() ? std::wstring() : it->second;
}

bool MethodSession::Define(int command, int transaction, Definition* out, int* transactionUsed) {
  const std::wstring name = CommandName(command);
  if (name.empty() || !Computed(host::kCommandKind, name)) return false;
  const Command* c = host_.Find<Command>(name);
  if (!c) return false;
  // The first transaction whose number matches is used, or the first one at all when transaction
  // is negative.
  for (const auto& t : c->transactions->items) {
    const Transaction* tr = Concrete<Transaction>(t);
    if (!tr || (transaction >= 0 && tr->number != transaction)) continue;
    *out = {};
    // Side 0 is the request list and side 1 the reply list; each data item keeps its position in
    // the list.
    for (int side = 0; side < 2; ++side) {
      const DataItemList* list = Concrete<DataItemList>(side == 0 ? tr->request : tr->reply);
      if (!list) continue;
      for (const auto& added : list->items) {
        const DataItem* d = Concrete<DataItem>(added.item);
        if (!d) continue;
        Item item;
        // A missing kind counts as 1, a variable item; only kind 0 is a constant byte.
        item.constant = d->kind.value_or(1) == 0;
        item.value = d->constantValue.value_or(0);
        item.mask = d->mask.value_or(0);
        item.isIndex = d->isIndex.value_or(false);
        if (!item.constant) {
          const ItemRef* ref = Concrete<ItemRef>(d->reference);
          if (ref && ref->name) {
            item.variable = *ref->name;
          } else {
            // A variable item without a named reference marks the definition incomplete; Transfer
            // refuses to send it and Distribute stops at it.
            out->complete = false;
          }
        }
        (side == 0 ? out->request : out->reply).push_back(std::move(item));
      }
    }
    *transactionUsed = tr->number.value_or(0);
    return true;
  }
  return false;
}

MethodSession::Type MethodSession::TypeOf(std::wstring_view variable) {
  Type t;
  if (!Computed(host::kVariableKind, variable)) return t;
  const Variable* v = host_.Find<Variable>(variable);
  const VariableType* type = v ? v->typeObject() : nullptr;
  if (!type || !type->typeCode) return t;
  t.code = *type->typeCode;
  // Without a size a float counts 4 bytes and every other type 1.
  t.size = type->size.value_or(t.code == host::kFloatType ? 4 : 1);
  return t;
}

Variant MethodSession::Typed(std::wstring_view variable, double value) {
  const Type t = TypeOf(variable);
  // Comparisons with NaN are false, so NaN falls through to a double for every type but float.
  const auto within = [&](double lo, double hi) { return value >= lo && value <= hi; };  // no NaN
  switch (t.code) {
    case host::kFloatType:
      // Finite values beyond float range are kept as a double; infinities and NaN become a single.
      if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) break;
      return Variant::FromSingle(static_cast<float>(value));
    case host::kSignedType:
      if (t.size <= 2 && within(INT16_MIN, INT16_MAX))
        return Variant::FromInteger(static_cast<int16_t>(value));
      if (t.size > 2 && within(INT32_MIN, INT32_MAX))
        return Variant::FromLong(static_cast<int32_t>(value));
      break;
    case host::kIndexType:
      if (within(INT16_MIN, INT16_MAX)) return Variant::FromInteger(static_cast<int16_t>(value));
      break;
    case host::kUnsignedType:
    case host::kEnumeratedType:
    case host::kBitEnumeratedType:
      // Picks the narrowest form that holds the value: 200 in a 1-byte unsigned becomes a byte,
      // 300 in a 2-byte one an integer, 70000 a long, and out-of-range values such as 40000 in a
      // 2-byte signed a double.
      if (t.size == 1 && within(0, 255)) return Variant::FromByte(static_cast<uint8_t>(value));
      if (t.size <= 2 && within(-32768, 32767))
        return Variant::FromInteger(static_cast<int16_t>(value));
      if (within(INT32_MIN, INT32_MAX)) return Variant::FromLong(static_cast<int32_t>(value));
      break;
    default:
      break;
  }
  return Variant::FromDouble(value);
}

bool MethodSession::Encode(const std::vector<Item>& items, std::vector<uint8_t>* out) {
  hart::Writer w(out);
  // Masked items share a byte: masks 0x0F then 0xF0 fill one byte, 0x0F then 0x0F take two.
  int32_t usedMask = 0;  // bits of the last byte that masked items have filled
  for (const Item& item : items) {
    if (item.constant) {
      usedMask = 0;
      if (!w.Byte(static_cast<uint8_t>(item.value))) return false;
      continue;
    }
    const Type t = TypeOf(item.variable);
    const Variant v = host_.GetValue(item.variable);
    double d = 0;
    const bool numeric = Number(v, &d);
    if (item.mask != 0) {
      // Masked items must be non-negative whole numbers within 32 bits; anything else fails the
      // whole encoding.
      if (!numeric || !(d >= 0 && d <= UINT32_MAX)) return false;
      const auto bits = static_cast<uint32_t>(d);
      // A zero mask means the last byte belongs to a non-masked item, so a masked run always
      // starts a fresh byte.
      if ((usedMask & item.mask) != 0 || usedMask == 0) {
        out->push_back(0);
        usedMask = 0;
      }
      out->back() = hart::PutMasked(out->back(), static_cast<uint8_t>(item.mask), bits);
      usedMask |= item.mask;
      continue;
    }
    usedMask = 0;
    bool ok = false;
    switch (t.code) {
      case host::kFloatType:
        ok = numeric && !(std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) &&
             w.Float(static_cast<float>(d));
        break;
      case host::kSignedType:
        ok = numeric && d >= INT32_MIN && d <= INT32_MAX &&
             w.Signed(static_cast<int32_t>(d), t.size);
        break;
      case host::kUnsignedType:
      case host::kEnumeratedType:
      case host::kBitEnumeratedType:
      case host::kIndexType:
        ok = numeric && d >= 0 && d <= UINT32_MAX && w.Unsigned(static_cast<uint32_t>(d), t.size);
        break;
      case host::kAsciiType:
      case host::kPackedAsciiType: {
        // A variable whose value is not text encodes as an empty string padded to its size.
        const std::wstring s(v.kind() == gdx::VarKind::String ? v.string_value() : L"");
        ok = Latin1(s) && (t.code == host::kAsciiType ? w.Ascii(ToBytes(s), t.size)
                                                      : w.PackedAscii(ToBytes(s), t.size));
        break;
      }
      case host::kDateType: {
        hart::Date date;
        ok = v.kind() == gdx::VarKind::String && ParseDate(v.string_value(), &date) && w.Date(date);
        break;
      }
      default:
        break;
    }
    // Any item that cannot be written fails the encoding, so no partial request is ever sent.
    if (!ok) return false;
  }
  return true;
}

void MethodSession::SetDeviceValue(std::wstring_view variable, const Variant& value) {
  host_.SetValue(variable, value);
  // A value from the device is no longer an edit, and it drops out of every live run's undo so it
  // stays even if that run does not save.
  edited_.erase(std::wstring(variable));
  for (MethodServices* run : runs_) run->Forget(variable);
}

void MethodSession::Distribute(const std::vector<Item>& items, std::span<const uint8_t> field) {
  // The field is read in the same layout Encode writes, shared bytes for masked items included.
  hart::Reader r(field);
  int32_t usedMask = 0;
  uint8_t shared = 0;
  for (const Item& item : items) {
    if (item.constant) {
      usedMask = 0;
      // Reading stops at the first item the field is too short for; earlier items keep their new
      // values and later ones are left unchanged.
      if (!r.Skip(1)) return;
      continue;
    }
    if (item.variable.empty()) return;  // unknown width: nothing after it can be placed
    if (item.mask != 0) {
      if ((usedMask & item.mask) != 0 || usedMask == 0) {
        if (!r.Byte(&shared)) return;
        usedMask = 0;
      }
      usedMask |= item.mask;
      SetDeviceValue(
          item.variable,
          Typed(item.variable, hart::GetMasked(shared, static_cast<uint8_t>(item.mask))));
      continue;
    }
    usedMask = 0;
    const Type t = TypeOf(item.variable);
    Variant v;
    switch (t.code) {
      case host::kFloatType: {
        float f = 0;
        if (!r.Float(&f)) return;
        v = Variant::FromSingle(f);
        break;
      }
      case host::kSignedType: {
        int32_t i = 0;
        if (!r.Signed(t.size, &i)) return;
        v = Typed(item.variable, i);
        break;
      }
      case host::kUnsignedType:
      case host::kEnumeratedType:
      case host::kBitEnumeratedType:
      case host::kIndexType: {
        uint32_t u = 0;
        if (!r.Unsigned(t.size, &u)) return;
        v = Typed(item.variable, u);
        break;
      }
      case host::kAsciiType:
      case host::kPackedAsciiType: {
        std::string s;
        if (!(t.code == host::kAsciiType ? r.Ascii(t.size, &s) : r.PackedAscii(t.size, &s))) return;
        v = Variant::FromString(FromBytes(hart::TrimPadding(s)));
        break;
      }
      case host::kDateType: {
        hart::Date date;
        if (!r.Date(&date)) return;
        v = Variant::FromString(FormatDate(date));
        break;
      }
      default:
        return;
    }
    SetDeviceValue(item.variable, v);
  }
}

bool MethodSession::Connect() {
  // Once an address is found it is reused for the whole session.
  if (address_) return true;
  // Polls short addresses 0 to 15 with command 0, logging every attempt as an exchange, and takes
  // the first reply that succeeded with response code 0 and at least 12 data bytes.
  for (uint8_t polling = 0; polling <= 15; ++polling) {
    Exchange& x = exchanges_.emplace_back();
    x.command = 0;
    hart::EncodeRequest(hart::Address::Short(polling), 0, {}, &x.request, 0);
    hartlink::Result r = link_.Transact(x.request);
    x.reply = std::move(r.reply);
    const hart::Frame& f = r.frame;
    if (!r.ok() || f.responseCode != 0 || f.data.size() < 12) continue;
    uint32_t id = 0;
    // The long address is built from data bytes 1 and 2 and the 3-byte identifier in bytes 9 to
    // 11.
    hart::Reader(std::span(f.data).subspan(9)).Unsigned(3, &id);
    address_ = hart::Address::Long(f.data[1], f.data[2], id);
    return true;
  }
  return false;
}

MethodSession::Outcome MethodSession::Transfer(int command, int transaction, bool undefinedToo) {
  Outcome o;
  Definition def;
  int used = -1;
  const bool defined = Define(command, transaction, &def, &used);
  std::vector<uint8_t> data;
  // Nothing is sent when the command is undefined and undefined commands are not allowed, when the
  // definition is incomplete or fails to encode, or when the number does not fit one byte.
  if ((!defined && !undefinedToo) || (defined && (!def.complete || !Encode(def.request, &data))) ||
      command < 0 || command > 255) {
    o.status = kError;
    return o;
  }
  if (!Connect()) {
    host_.SetValue(L"__GDX__LASTCOMMUNICATIONSTATUS", Variant::FromInteger(1));
    o.status = kNoDevice;
    return o;
  }
  Exchange& x = exchanges_.emplace_back();
  x.command = command;
  // Undefined commands are logged with transaction -1.
  x.transaction = defined ? used : -1;
  if (hart::EncodeRequest(*address_, static_cast<uint8_t>(command), data, &x.request, 0) !=
      hart::FrameError::None) {
    o.status = kError;
    return o;
  }
  hartlink::Result r = link_.Transact(x.request);
  x.reply = std::move(r.reply);
  const hart::Frame& f = r.frame;
  const bool ok = r.ok();
  // A failed link or a response code with the communication error flag is a communication error;
  // its status is the low seven bits, or 0 when no frame arrived.
  if (!ok || (f.responseCode & hart::kCommErrorFlag) != 0) {
    o.status = kCommError;
    o.commStatus = ok ? static_cast<uint8_t>(f.responseCode & 0x7F) : 0;
    host_.SetValue(L"comm_status", Variant::FromByte(o.commStatus));
    host_.SetValue(L"__GDX__LASTCOMMUNICATIONSTATUS", Variant::FromInteger(1));
    return o;
  }
  o.responseCode = f.responseCode;
  o.deviceStatus = f.deviceStatus;
  host_.SetValue(L"comm_status", Variant::FromByte(0));
  host_.SetValue(L"__GDX__LASTCOMMUNICATIONSTATUS", Variant::FromInteger(0));
  // Response code and device status go through SetDeviceValue so no run's undo restores them;
  // comm_status is set directly.
  SetDeviceValue(L"response_code", Variant::FromByte(f.responseCode));
  SetDeviceValue(L"device_status", Variant::FromByte(f.deviceStatus));
  if (defined) {
    // The reply items are read from a field that starts with the response code and device status
    // bytes, followed by the frame's data.
    std::vector<uint8_t> field = {f.responseCode, f.deviceStatus};
    field.insert(field.end(), f.data.begin(), f.data.end());
    Distribute(def.reply, field);
  }
  return o;
}

int32_t MethodSession::Commit(std::wstring_view variable) {
  // A variable never edited needs no write and counts as committed.
  if (!Edited(variable)) return kSuccess;
  const auto sendIf = [&](int command, int transaction, const Definition& def,
                          int32_t* status) -> bool {
    for (const Item& item : def.request)
      if (!item.constant && item.variable == variable) {
        const Outcome o = Transfer(command, transaction, false);
        *status = o.status != kSuccess                                        ? o.status
                  : o.responseCode != 0 && !sim::IsWarning(o.responseCode) ? o.responseCode
                                                                              : kSuccess;
        if (*status == kSuccess) edited_.erase(std::wstring(variable));
        return true;
      }
    return false;
  };

  // Called for its side effect of filling the number cache.
  CommandName(0);  // fills the number cache
  // Computing a command or an item array replaces the lists it holds: what is needed of them
  // is copied out before anything else is computed.
  const std::map<int, std::wstring> commands = commandNames_;
  std::vector<std::wstring> arrays;
  for (const auto& registered : host_.registered())
    if (const ItemBase* item = ItemOf(registered.get());
        item && item->kind() == host::kItemArrayKind)
      arrays.push_back(item->name());
  for (const auto& [number, name] : commands) {
    std::vector<int> transactions;
    // Only commands whose operation is 1 are tried, each of their transactions in turn.
    if (const Command* c = host_.Find<Command>(name); c && c->operation == 1)
      for (const auto& t : c->transactions->items)
        if (const Transaction* tr = Concrete<Transaction>(t))
          transactions.push_back(tr->number.value_or(0));
    for (const int wanted : transactions) {
      Definition def;
      int transaction = -1;
      if (!Define(number, wanted, &def, &transaction)) {
        // A definition that failed because of a host failure ends the commit with kError; other
        // failures just skip the transaction.
        if (failure_) return kError;
        continue;
      }
      int32_t status = kSuccess;
      if (sendIf(number, transaction, def, &status)) return status;
      // The variable may be the element that the transaction's index variable selects.
      const auto index = std::find_if(def.request.begin(), def.request.end(), [](const Item& i) {
        // The first request item marked as an index that names a variable selects the element.
        return i.isIndex && !i.variable.empty();
      });
      if (index == def.request.end()) continue;
      const std::wstring indexVariable = index->variable;
      for (const std::wstring& arrayName : arrays) {
        if (!Computed(host::kItemArrayKind, arrayName)) {
          if (failure_) return kError;
          continue;
        }
        std::vector<int16_t> selecting;  // the element indices that name the variable
        const ItemArray* a = host_.Find<ItemArray>(arrayName);
        if (const ArrayElementList* elements =
                a ? Concrete<ArrayElementList>(a->elements) : nullptr)
          for (const auto& e : elements->items) {
            const ArrayElement* element = Concrete<ArrayElement>(e.item);
            const ItemRef* ref = element ? Concrete<ItemRef>(element->reference) : nullptr;
            // Collects every element index whose element refers to the variable being committed.
            if (ref && ref->name == variable && element->elementIndex)
              selecting.push_back(*element->elementIndex);
          }
        for (const int16_t elementIndex : selecting) {
          const Variant before = host_.GetValue(indexVariable);
          // The index variable is set to each selecting index before the command is defined again,
          // because the request then carries that index.
          host_.SetValue(indexVariable, Variant::FromInteger(elementIndex));
          Definition selected;
          if (Define(number, transaction, &selected, &transaction) &&
              sendIf(number, transaction, selected, &status))
            return status;
          // The index variable is restored only when nothing was sent; after a send it keeps the
          // selecting index.
          host_.SetValue(indexVariable, before);
          if (failure_) return kError;
        }
      }
    }
  }
  // Reached when no tried command carries the variable.
  return kError;  // no write command carries it
}

}  // namespace hostrt
