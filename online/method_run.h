// Method runs of the online core: the built-in services a method body uses during one
// run, talking HART to a device over a link and prompting an operator.
//
//   sim::Flowmeter meter;                    // the field device on the wire
//   hartlink::InProcessLink link(meter);        // or a serial or HART-IP link
//   online::ScriptedOperator op({"ok", "abort"});
//   online::MethodSession session(host, link, op);    // installs GetMethodServices
//   session.MarkEdited(L"CURROUTPADJSEL");      // an operator edit not yet sent
//   HRESULT hr = session.Run(L"TrimmCurrOutp1");
//   for (const online::ServiceEvent& e : session.events()) ...
//
// Commands. SendTransaction / SendCommand ask the server for the command's definition
// (ComputeCmdAttrs on the registered command, through Host::Compute), encode the request from
// its data items (widths and encodings from the referenced variables' types, ComputeVarAttrs),
// frame it to the device's unique address (learnt once with command 0 over the polling
// addresses), check and decode the reply and store its data items into the host's values
// (response code and device status included). A command the description does not define is
// sent with an empty request (SendCommand only); its reply fills the status array alone.
//
// Status: 0 a reply arrived (whatever its response code: its verdict, from the command's
// definition, comes with it, see online/response_codes.h), -1 the definition or a value could
// not be encoded, -2 the status handling ended the run (AbortRequested is then true), -3 no
// device, -4 a communication error. Handling actions: 0 continue; any other value aborts. Until
// a body switches them, communication errors, a missing device and error response codes abort
// the run; device status bits do not.
//
// Values. Assign*, GetDeviceVariableValue and SetActionFloatValue change the host's values.
// Values assigned during a run (not SetActionFloatValue) fall back to what they were when the
// run ends without SaveValues, unless a reply from the device has replaced them since.
// CommitValue writes a value the operator edited (MarkEdited, GetDeviceVariableValue, an
// assignment) with the description's first write command that carries it, directly or as the
// element an index variable selects; an unedited value is already current and is left alone.
//
// Secrets. The values of HMIACCESSCODE and HMIPRIVATECODE never appear in events: arguments,
// results and answers that carry them read "****".
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hart/frame.h"
#include "hartlink/link.h"
#include "hostrt/hostrt.h"
#include "online/operator.h"
#include "online/response_codes.h"

namespace online {

using hostrt::Host;
using gdx::HRESULT;
using hostrt::Variant;

// Empty counts 0; numbers, Booleans and texts that read as numbers count as themselves.
bool NumberOf(const Variant& v, double* out);

// What a communicating or prompting service answers the body (see "Status" above).
struct ServiceStatus {
  static constexpr int32_t kSuccess = 0;
  static constexpr int32_t kError = -1;
  static constexpr int32_t kAborted = -2;
  static constexpr int32_t kNoDevice = -3;
  static constexpr int32_t kCommError = -4;
};

// One method-services operation a body called.
struct ServiceEvent {
  std::wstring method;                 // the body that made the call
  std::string call;                    // "SendTransaction"
  std::vector<Variant> args;           // names as String, numbers as numbers
  std::optional<Variant> result;       // where the operation has one
  std::optional<std::wstring> prompt;  // Acknowledge / GetDeviceVariableValue /
                                       // DisplayResponseStatus: the text shown
  std::optional<OperatorAnswer> answer;
  bool answerMasked = false;  // the answer was a secret value
  // SendCommand / SendTransaction: the response code of the device's reply, when one came;
  // CommitValue: the error response code of the write.
  std::optional<uint8_t> responseCode;
  // The verdict on `responseCode` from the command's definition.
  ResponseClass responseClass = ResponseClass::kSuccess;
};

// One request PDU sent to the device and the reply PDU that came back (empty: none).
struct Exchange {
  int command = 0;
  int transaction = -1;  // -1: sent without a definition (or to identify the device)
  std::vector<uint8_t> request;
  std::vector<uint8_t> reply;
};

class MethodServices;

// A session's hold on a host that it shares with other sessions (online/host_pool.h): while the
// session waits on the wire it puts its values aside and lets the host go (Park); Resume takes
// a host again, perhaps another one, with the session's values back in it.
class HostHold {
 public:
  virtual ~HostHold() = default;
  virtual Host& host() = 0;
  virtual void Park() = 0;
  virtual void Resume() = 0;
};

// The method services of one host session: the device on the wire, the operator, the events.
// Installs itself as the Host's method-services factory for its lifetime.
class MethodSession {
 public:
  MethodSession(Host& host, hartlink::Link& link, Operator& op);
  ~MethodSession();
  MethodSession(const MethodSession&) = delete;
  MethodSession& operator=(const MethodSession&) = delete;

  // Runs a method body as the host does (ExecuteMethodBody, InAbort false). `actionVariable`
  // names the variable whose action list started the method (SetActionFloatValue stores into
  // it); empty when the operator started it. Answers the body's result, or the host's own
  // failure when one happened (see hostFailure()).
  HRESULT Run(std::wstring_view method, std::wstring_view actionVariable = {});

  // A failure of the host's own machinery during the last Run: an operation on a host object
  // that the host itself made (the action variable's ItemRef, the services' names and abort
  // queue) or a computation that the services started (a command's definition, a variable's
  // type, an item array's elements). The services operation that met it answers it to the body
  // at once, and Run answers it even when the body went on; error info holds `error`.
  struct HostFailure {
    HRESULT hr = gdx::S_OK;
    gdx::ErrorInfo error;
    std::wstring during;  // "computing command write_member_of_array", "ItemRef.Init", ...
  };
  const std::optional<HostFailure>& hostFailure() const { return failure_; }

  // The host's value was changed by the operator and not yet sent to the device.
  void MarkEdited(std::wstring_view variable);
  // The device's unique address when the caller has found the device already; otherwise the
  // session polls addresses 0 to 15 with command 0 before its first command.
  void SetDevice(const hart::Address& address) { address_ = address; }
  bool Edited(std::wstring_view variable) const;
  void SetLanguage(std::wstring language) { language_ = std::move(language); }

  const std::vector<ServiceEvent>& events() const { return events_; }
  const std::vector<Exchange>& exchanges() const { return exchanges_; }
  // Whether the session keeps its events and its exchanges (default true). Off, the exchanges
  // only add to loopTime(); a fleet's sessions need no more.
  void SetKeepRecords(bool on) { keepRecords_ = on; }
  // Drops the events from `first` on, when the session keeps no records (a caller that has
  // looked at the events of its runs lets them go).
  void DropEvents(size_t first) {
    if (!keepRecords_ && first < events_.size()) events_.resize(first);
  }
  // The time every exchange so far kept the loop busy (hart::ExchangeTime).
  std::chrono::microseconds loopTime() const { return loopTime_; }
  // The host this session works on now: `host` of the constructor, or the hold's host.
  Host& host() { return *host_; }
  // Works on the hold's host from now on, letting it go while a transfer outside a method run
  // waits on the wire (the hold must hold a host now, and outlive the session or be cleared
  // with nullptr first). The device session above asks host() each time, so it follows.
  void Share(HostHold* hold);
  hartlink::Link& link() { return link_; }

  // The transfer machinery, shared with the host's own reads and writes outside method runs.
  struct Type {
    int32_t code = -1;  // VariableType.TypeCode; -1 unknown
    int32_t size = 0;
  };
  struct Item {
    bool constant = false;
    int32_t value = 0;  // constant byte
    std::wstring variable;
    int32_t mask = 0;
    bool isIndex = false;
  };
  struct Definition {
    std::vector<Item> request, reply;
    bool complete = true;  // every reference item has its variable
  };

  // The registered command with that number, or "".
  std::wstring CommandName(int number);
  // The definition of a command's transaction (the first one when transaction < 0).
  bool Define(int command, int transaction, Definition* out, int* transactionUsed);
  Type TypeOf(std::wstring_view variable);
  bool Connect();
  // What one transfer came to: a status of the list above (never -2) and the status bytes.
  struct Outcome {
    int32_t status = 0;
    uint8_t responseCode = 0;
    uint8_t commStatus = 0;
    uint8_t deviceStatus = 0;
    ResponseClass responseClass = ResponseClass::kSuccess;  // of responseCode
    // Items of the reply's definition that it brought no value for, with the reason: the
    // data ended before them, or a float that is no number (NaN, an infinity).
    std::map<std::wstring, std::string, std::less<>> noValue;
  };
  // Sends a transaction of a defined command (the first when transaction < 0); a command
  // without definition only when `undefinedToo`.
  Outcome Transfer(int command, int transaction, bool undefinedToo);
  // Takes a reply to a defined command that reached the host another way (the poll's
  // command 0) as if this session had sent the request: nothing is sent.
  Outcome Accept(int command, int transaction, const hart::Frame& reply);
  // Where each item of a request or reply definition sits in its field (a reply's field starts
  // with the two status bytes): {offset, width} in bytes, a masked item the byte it shares;
  // {0, 0} from an item whose width the host does not know on.
  std::vector<std::pair<size_t, size_t>> Layout(const std::vector<Item>& items);

 private:
  friend class MethodServices;

  bool Encode(const std::vector<Item>& items, std::vector<uint8_t>* out);
  // A reply of `command` into the host's values (its definition's reply items when `def`).
  Outcome Apply(int command, const Definition* def, const hart::Frame& reply);
  // Places the reply's field into the host's values; answers the items it held no value for.
  std::map<std::wstring, std::string, std::less<>> Distribute(const std::vector<Item>& items,
                                                              std::span<const uint8_t> field);
  // The value as the variable's type; one the type cannot hold stays a Double.
  Variant Typed(std::wstring_view variable, double value);
  // Notes a host failure (the first of the run is kept) and answers `hr`.
  HRESULT HostFailed(HRESULT hr, const gdx::ErrorInfo& error, std::wstring during);
  HRESULT HostFailed(HRESULT hr, std::wstring during);
  // A computation the services need; false (the failure noted) when it fails.
  bool Computed(int32_t kind, std::wstring_view name);
  // The noted host failure not yet answered to the body, with its error info set again.
  HRESULT Undelivered();
  void SetDeviceValue(std::wstring_view variable, const Variant& value);
  // 0 when current or written (a warning included); negative: a status above; positive: the
  // error response code.
  int32_t Commit(std::wstring_view variable);

  // The host's services factory is this session's.
  void Install();
  // One request to the device and its reply, counted and, when kept, recorded; the host let
  // go meanwhile when it is shared and no method runs.
  hartlink::Result Exchanged(Exchange& x);

  Host* host_;
  HostHold* hold_ = nullptr;
  bool keepRecords_ = true;
  std::chrono::microseconds loopTime_{0};
  hartlink::Link& link_;
  Operator& operator_;
  std::wstring language_ = L"en";
  std::optional<hart::Address> address_;
  std::map<int, std::wstring> commandNames_;
  std::set<std::wstring, std::less<>> edited_;
  std::vector<ServiceEvent> events_;
  std::vector<Exchange> exchanges_;
  std::vector<MethodServices*> runs_;  // runs whose services are alive
  std::optional<HostFailure> failure_;
  bool failureDelivered_ = false;
};

}  // namespace online
