/*
 * Implements the method services a host method body calls during one run, and the session that
 * hands them out. MethodSession installs a factory on the host. Run wraps the action variable in
 * an ItemRef and lets the host execute the body, which gets a MethodServices object from that
 * factory. Each service records a ServiceEvent, sends prompts to the operator and transfers to the
 * session, and applies the run's status handling. Assignments go into an undo map that is reverted
 * when the services object dies without SaveValues. Host-machinery failures are noted once on the
 * session and surfaced through Undelivered and Run.
 */
#include "online/method_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "online/response_codes.h"
#include "text/language.h"
#include "text/text.h"

namespace online {

using text::IsSecretVariable;
using text::PickLanguage;
constexpr std::wstring_view kMasked = text::kMaskedWide;

using namespace hostrt;

namespace {

std::wstring DisplayValue(const Variant& v) {
  if (v.kind() == gdx::VarKind::String) return std::wstring(v.string_value());
  double d = 0;
  if (!v.ToDouble(&d)) return L"";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", d);
  return std::wstring(buf, buf + std::char_traits<char>::length(buf));
}

Variant Text(std::wstring_view s) {
  return Variant::FromString(s);
}
Variant Long(int32_t v) {
  return Variant::FromLong(v);
}

// Sets error info with source refhost and returns hr unchanged, so callers can return the call
// directly.
HRESULT Refuse(HRESULT hr, const std::wstring& what) {
  gdx::SetErrorInfo(hr, L"refhost", what);
  return hr;
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// The services object of one run.

class MethodServices final : public Object<host::IMethodServices> {
 public:
  // Joins the session's runs_ so SetDeviceValue can reach this run; the destructor leaves it
  // again.
  MethodServices(MethodSession& session, std::wstring method, std::wstring actionVariable)
      : session_(session), method_(std::move(method)), action_(std::move(actionVariable)) {
    session_.runs_.push_back(this);
  }
  // Without SaveValues, each variable assigned in this run is restored. It is cleared if it was
  // empty before, otherwise set back. Its edited mark is dropped unless it was already edited
  // before its first assignment. Variables that Forget removed keep the device's value.
  ~MethodServices() override {
    auto& runs = session_.runs_;
    runs.erase(std::remove(runs.begin(), runs.end(), this), runs.end());
    if (saved_) return;
    // Assignments of a run that did not save them fall back.
    for (const auto& [name, original] : undo_) {
      if (original.value.IsEmpty()) {
        session_.host_->ClearValue(name);
      } else {
        session_.host_->SetValue(name, original.value);
      }
      if (!original.edited) session_.edited_.erase(name);
    }
  }

  const char* ClassName() const override { return "MethodServices"; }

  // A reply from the device replaced the value: it stays whatever the run does.
  void Forget(std::wstring_view variable) {
    // Without the undo entry the destructor leaves this variable as the device sent it.
    const auto it = undo_.find(variable);
    if (it != undo_.end()) undo_.erase(it);
  }

  HRESULT get_AbortRequested(gdx::Bool* out) override {
    REFHOST_OP("get_AbortRequested");
    if (!out) return gdx::E_POINTER;
    *out = abort_;
    Record("AbortRequested", {}, Variant::FromBoolean(abort_));
    return gdx::S_OK;
  }

  HRESULT get_AbortMethods(host::IItemRefList** out) override {
    REFHOST_OP("get_AbortMethods");
    if (!out) return gdx::E_POINTER;
    std::wstring names;
    // A failing get_Name ends the call with the host failure noted. The joined names serve only
    // the event.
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
    *out = static_cast<bool>(session_.host_->Registered(method, host::kMethodKind));
    if (*out) {
      auto ref = ComPtr<ItemRef>::Attach(new ItemRef());
      if (HRESULT hr = ref->Init(gdx::Arg(method), host::kMethodKind); gdx::Failed(hr))
        return session_.HostFailed(hr, L"ItemRef.Init of abort method " + std::wstring(method));
      abortMethods_->items.emplace_back(ref.get());
    }
    Record("AddAbortMethod", {Text(method)}, Variant::FromBoolean(*out));
    return gdx::S_OK;
  }

  // Kept for Handle: the mask selects comm-status bits, and any nonzero action aborts.
  HRESULT SetCommStatusHandling(int32_t mask, int32_t action) override {
    REFHOST_OP("SetCommStatusHandling", mask, action);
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
  // Any nonzero action aborts on a reply whose response code is error class.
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
    const std::wstring_view given = gdx::View(textArg);
    REFHOST_OP("LanguageText", given);
    if (!out) return gdx::E_POINTER;
    *out = PickLanguage(given, session_.language_);
    Record("LanguageText", {Text(given)}, Text(*out));
    return gdx::S_OK;
  }

  HRESULT SetLocals(gdx::IStdCollection* locals) override {
    REFHOST_OP("SetLocals", locals);
    // Records only the keys, read 1-based up to Count. A failing Count records none.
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
    // Answered maps the reply: an abort sets abort_ and yields -2, and any other answer yields 0.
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
    // Refused before the operator is asked, so the body gets E_INVALIDARG without a prompt.
    if (!session_.host_->Registered(variable, host::kVariableKind))
      return Refuse(gdx::E_INVALIDARG,
                    L"GetDeviceVariableValue: no variable " + std::wstring(variable));
    // Secret variables propose the mask instead of their value, and a number entered for them is
    // flagged as masked in the event.
    const bool secret = IsSecretVariable(variable);
    const std::wstring proposed =
        secret ? std::wstring(kMasked) : DisplayValue(session_.host_->GetValue(variable));
    const OperatorAnswer a = session_.operator_.EnterValue(prompt, variable, proposed);
    // Only a numeric answer is stored. It is typed to the variable and logged for undo like any
    // other assignment.
    if (a.kind == OperatorAnswer::kNumber) Assign(variable, session_.Typed(variable, a.number));
    // A host failure noted while typing or assigning reaches the body here, once, before out is
    // written.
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
    // SendCommand also sends commands without a definition, with an empty request; -1 picks the
    // first transaction.
    const MethodSession::Outcome o = session_.Transfer(command, -1, true);
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    *out = Handle(o);
    // Elements 0 to 2 take the response code, comm status and device status of the transfer, even
    // when Handle turned the result into an abort.
    if (status) {
      const uint8_t bytes[3] = {o.responseCode, o.commStatus, o.deviceStatus};
      for (int32_t i = 0; i < 3; ++i)
        if (HRESULT hr = status->put_Element(i, bytes[i]); gdx::Failed(hr)) return hr;
    }
    ServiceEvent& e = Record("SendCommand", {Long(command)}, Long(*out));
    // The response code is recorded only when a reply arrived.
    if (o.status == ServiceStatus::kSuccess) e.responseCode = o.responseCode, e.responseClass = o.responseClass;
    return gdx::S_OK;
  }

  HRESULT SendTransaction(int16_t command, int16_t transaction, int32_t* out) override {
    REFHOST_OP("SendTransaction", command, transaction);
    if (!out) return gdx::E_POINTER;
    // Unlike SendCommand, a command without a definition is not sent.
    const MethodSession::Outcome o = session_.Transfer(command, transaction, false);
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    *out = Handle(o);
    ServiceEvent& e = Record("SendTransaction", {Long(command), Long(transaction)}, Long(*out));
    if (o.status == ServiceStatus::kSuccess) e.responseCode = o.responseCode, e.responseClass = o.responseClass;
    return gdx::S_OK;
  }

  // Uses the command's own description of the code when the number is registered and has one.
  // Otherwise it uses e.g. "Command 48: response code 5". The operator's answer matters only for
  // its abort side effect.
  HRESULT DisplayResponseStatus(int16_t command, uint8_t code) override {
    REFHOST_OP("DisplayResponseStatus", command, code);
    std::wstring text;
    const std::wstring name = session_.CommandName(command);
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    if (!name.empty()) {
      const std::wstring description = DescriptionOf(session_.host_->Find<Command>(name), code);
      if (!description.empty()) text = PickLanguage(description, session_.language_);
    }
    if (text.empty())
      text = L"Command " + std::to_wstring(command) + L": response code " + std::to_wstring(code);
    const OperatorAnswer a = session_.operator_.Acknowledge(text);
    Answered(a);
    ServiceEvent& e = Record("DisplayResponseStatus", {Long(command), Long(code)});
    e.prompt = text;
    e.answer = a;
    return gdx::S_OK;
  }

  // Commit answers 0, a negative status or a positive error response code. kSuccess and kError
  // pass straight through. Other results go through Handle as an outcome. A code of 5 becomes a
  // success-status outcome with error class, which aborts to -2 when response handling is on and
  // otherwise is answered as 5.
  HRESULT CommitValue(gdx::TextIn variableArg, int16_t* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    REFHOST_OP("CommitValue", variable);
    if (!out) return gdx::E_POINTER;
    int32_t status = session_.Commit(variable);
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    const std::optional<uint8_t> code =
        status > 0 ? std::optional<uint8_t>(static_cast<uint8_t>(status)) : std::nullopt;
    if (status != ServiceStatus::kSuccess && status != ServiceStatus::kError) {
      MethodSession::Outcome o;
      o.status = status > 0 ? ServiceStatus::kSuccess : status;
      o.responseCode = status > 0 ? static_cast<uint8_t>(status) : 0;
      o.responseClass = status > 0 ? ResponseClass::kError : ResponseClass::kSuccess;
      if (Handle(o) == ServiceStatus::kAborted) status = ServiceStatus::kAborted;
    }
    *out = static_cast<int16_t>(status);
    ServiceEvent& e = Record("CommitValue", {Text(variable)}, Long(*out));
    // Taken from Commit's raw result, so an abort still records the device's error code.
    e.responseCode = code;
    if (code) e.responseClass = ResponseClass::kError;
    return gdx::S_OK;
  }

  HRESULT FloatValue(gdx::TextIn variableArg, float* out) override {
    const std::wstring_view variable = gdx::View(variableArg);
    REFHOST_OP("FloatValue", variable);
    double d = 0;
    // Read runs before out is checked, so a null out with an unknown variable answers E_INVALIDARG
    // rather than E_POINTER.
    if (HRESULT hr = Read(variable, &d); gdx::Failed(hr)) return hr;
    if (!out) return gdx::E_POINTER;
    *out = static_cast<float>(d);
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
    // Reinterprets the bits, so -1 is assigned as 65535.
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
    Host& host = *session_.host_;
    *out = host.Registered(destination, host::kVariableKind) &&
           host.Registered(source, host::kVariableKind);
    if (*out) {
      const Variant v = host.GetValue(source);
      double d = 0;
      // Numeric, non-string sources are retyped to the destination's type; other values are copied
      // as they are. Nothing changes unless both names are registered.
      Assign(destination, NumberOf(v, &d) && v.kind() != gdx::VarKind::String
                              ? session_.Typed(destination, d)
                              : v);
    }
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    Record("AssignVariable", {Text(destination), Text(source)}, Variant::FromBoolean(*out));
    return gdx::S_OK;
  }

  // Set directly rather than through Assign, so the value is neither undone at the run's end nor
  // marked edited. With no action variable only the event is recorded.
  HRESULT SetActionFloatValue(double v, double* out) override {
    REFHOST_OP("SetActionFloatValue", v);
    if (!out) return gdx::E_POINTER;
    if (!action_.empty()) session_.host_->SetValue(action_, session_.Typed(action_, v));
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    *out = v;
    const Variant shown = Shown(action_, Variant::FromDouble(v));
    Record("SetActionFloatValue", {shown}, shown);
    return gdx::S_OK;
  }

  HRESULT SaveValues(int32_t* out) override {
    REFHOST_OP("SaveValues");
    if (!out) return gdx::E_POINTER;
    // Only a flag: the values are already in the host, and the flag stops the destructor's
    // restore.
    saved_ = true;
    *out = ServiceStatus::kSuccess;
    Record("SaveValues", {}, Long(*out));
    return gdx::S_OK;
  }

 private:
  struct Original {
    Variant value;
    bool edited = false;
  };

  // Appends to the session's events. The returned reference lasts only until the next append, so
  // callers fill extra fields at once.
  ServiceEvent& Record(const char* call, std::vector<Variant> args,
                       std::optional<Variant> result = std::nullopt) {
    ServiceEvent& e = session_.events_.emplace_back();
    e.method = method_;
    e.call = call;
    e.args = std::move(args);
    e.result = std::move(result);
    return e;
  }

  static Variant Shown(std::wstring_view variable, const Variant& v) {
    return IsSecretVariable(variable) ? Text(kMasked) : v;
  }

  int32_t Answered(const OperatorAnswer& a) {
    if (a.kind != OperatorAnswer::kAbort) return ServiceStatus::kSuccess;
    abort_ = true;
    return ServiceStatus::kAborted;
  }

  // Applies the run's status handling to a transfer; answers the operation's status.
  int32_t Handle(const MethodSession::Outcome& o) {
    bool stop = false;
    switch (o.status) {
      case ServiceStatus::kCommError:
        // Stops when handling is on and either the comm-status byte is 0 or it shares a bit with
        // the mask. The default mask 0xFF stops on any bit set.
        stop = commAction_ != 0 && (o.commStatus == 0 || (o.commStatus & commMask_) != 0);
        break;
      case ServiceStatus::kNoDevice:
        stop = noDeviceAction_ != 0;
        break;
      case ServiceStatus::kSuccess:
        // Stops on an error-class response code when response handling is on, or on device-status
        // bits within deviceMask_. With the default mask 0, device status alone never stops the
        // run.
        stop =
            (responseAction_ != 0 && o.responseClass == ResponseClass::kError) ||
            (deviceAction_ != 0 && (o.deviceStatus & deviceMask_) != 0);
        break;
      // Other statuses, such as -1 for an encoding failure, come back unchanged.
      default:
        break;
    }
    if (!stop) return o.status;
    abort_ = true;
    return ServiceStatus::kAborted;
  }

  HRESULT Read(std::wstring_view variable, double* out) {
    if (!session_.host_->Registered(variable, host::kVariableKind))
      return Refuse(gdx::E_INVALIDARG, L"no variable " + std::wstring(variable));
    if (!NumberOf(session_.host_->GetValue(variable), out))
      return Refuse(gdx::DISP_E_TYPEMISMATCH,
                    L"value of " + std::wstring(variable) + L" is not a number");
    return gdx::S_OK;
  }

  // NaN reads as 0. The value is clamped to [-65536, 65535], truncated toward zero, and narrowed
  // through int32 keeping the low 16 bits. So -3.9 gives -3 and 70000 clamps to 65535, then reads
  // -1.
  HRESULT ReadInteger(const char* call, std::wstring_view variable, int16_t* out) {
    REFHOST_OP(call, variable);
    double d = 0;
    if (HRESULT hr = Read(variable, &d); gdx::Failed(hr)) return hr;
    if (!out) return gdx::E_POINTER;
    if (std::isnan(d)) d = 0;
    *out = static_cast<int16_t>(static_cast<int32_t>(std::trunc(std::clamp(d, -65536.0, 65535.0))));
    Record(call, {Text(variable)}, Shown(variable, Long(*out)));
    return gdx::S_OK;
  }

  HRESULT AssignNumber(const char* call, std::wstring_view variable, double v, const Variant& shown,
                       gdx::Bool* out) {
    if (!out) return gdx::E_POINTER;
    *out = static_cast<bool>(session_.host_->Registered(variable, host::kVariableKind));
    if (*out) Assign(variable, session_.Typed(variable, v));
    if (HRESULT hr = session_.Undelivered(); gdx::Failed(hr)) return hr;
    Record(call, {Text(variable), Shown(variable, shown)}, Variant::FromBoolean(*out));
    return gdx::S_OK;
  }

  // An assignment of the run: kept only when the run saves its values.
  void Assign(std::wstring_view variable, const Variant& v) {
    // Only the first assignment in a run records the original, so the destructor restores the
    // value from before the run, not an intermediate one.
    if (undo_.find(variable) == undo_.end())
      undo_.emplace(std::wstring(variable),
                    Original{session_.host_->GetValue(variable), session_.Edited(variable)});
    session_.host_->SetValue(variable, v);
    session_.MarkEdited(variable);
  }

  MethodSession& session_;
  std::wstring method_;
  std::wstring action_;
  bool abort_ = false;
  bool saved_ = false;
  ComPtr<ItemRefList> abortMethods_ = ComPtr<ItemRefList>::Attach(new ItemRefList());
  ComPtr<gdx::IStdCollection> locals_;
  std::map<std::wstring, Original, std::less<>> undo_;
  int32_t commMask_ = 0xFF, commAction_ = 1;
  int32_t deviceMask_ = 0, deviceAction_ = 0;
  int32_t responseAction_ = 1;
  int32_t noDeviceAction_ = 1;
};

// ---------------------------------------------------------------------------------------------
// The session.

MethodSession::MethodSession(Host& host, hartlink::Link& link, Operator& op)
    : host_(&host), link_(link), operator_(op) {
  Install();
}

void MethodSession::Install() {
  // Takes the action variable's name from an ItemRef passed as obj; a non-object or a non-ItemRef
  // gives an empty name.
  host_->SetMethodServicesFactory([this](Host&, const Variant& obj, std::wstring_view name,
                                         host::IMethodServices** out) -> HRESULT {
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

void MethodSession::Share(HostHold* hold) {
  // Drops the factory from the current host before switching, then installs it on the new one.
  // With nullptr the session stays on its last host.
  host_->SetMethodServicesFactory(nullptr);
  hold_ = hold;
  if (hold_) host_ = &hold_->host();
  Install();
}

MethodSession::~MethodSession() {
  if (host_) host_->SetMethodServicesFactory(nullptr);
}

HRESULT MethodSession::Run(std::wstring_view method, std::wstring_view actionVariable) {
  if (!host_->model()) return Refuse(gdx::E_UNEXPECTED, L"the host has no data model");
  // Clears the previous run's failure. A failure noted during the body overrides the body's
  // result, and its error info is set again because later calls may have replaced it.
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
  const HRESULT hr = host_->model()->ExecuteMethodBody(host_->kernel(), host_->componentModel(), &name,
                                                      &obj, &inAbort);
  if (!failure_) return hr;
  gdx::SetErrorInfo(failure_->hr, failure_->error.source, failure_->error.description);
  return failure_->hr;
}

HRESULT MethodSession::HostFailed(HRESULT hr, const gdx::ErrorInfo& error, std::wstring during) {
  // Keeps only the first failure of a run; later ones just return their hr.
  if (!failure_) {
    failure_ = HostFailure{hr, error, std::move(during)};
    failureDelivered_ = false;
  }
  return hr;
}

HRESULT MethodSession::HostFailed(HRESULT hr, std::wstring during) {
  gdx::ErrorInfo info;
  // Reuses the thread's current error info when its code matches hr. Otherwise it builds one from
  // source refhost and `during` plus " failed".
  if (!gdx::GetErrorInfo(&info) || info.code != hr) info = {hr, L"refhost", during + L" failed"};
  return HostFailed(hr, info, std::move(during));
}

bool MethodSession::Computed(int32_t kind, std::wstring_view name) {
  // An unregistered item answers false without noting a failure. A failed computation is noted as
  // e.g. "computing variable X", or "item" for an unknown kind.
  if (!host_->Registered(name, kind)) return false;
  const Computation c = host_->Compute(kind, name);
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
  // Each noted failure is answered once. Later calls get S_OK, so only the first service call
  // after it fails.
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


// A value the device sent: no run takes it back.
void MethodSession::SetDeviceValue(std::wstring_view variable, const Variant& value) {
  // Dropping the edited mark and every live run's undo entry keeps a later commit or run end from
  // overriding what the device sent.
  host_->SetValue(variable, value);
  edited_.erase(std::wstring(variable));
  for (MethodServices* run : runs_) run->Forget(variable);
}


}  // namespace online
