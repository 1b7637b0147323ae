// The transfer engine of a method session: a command's definition as the server computes it,
// the request encoded from the host's values, the frame sent to the device, the reply decoded
// and distributed into the host's values, and the one verdict on its response code.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "hart/frame.h"
#include "hart/wire_time.h"
#include "online/method_run.h"
#include "online/response_codes.h"
#include "text/date.h"

namespace online {

using namespace hostrt;

namespace {

// Keeps only the low byte of each wide character; callers that must keep the text intact check
// Latin1 first.
std::string ToBytes(std::wstring_view w) {
  std::string s;
  for (wchar_t c : w) s.push_back(static_cast<char>(static_cast<unsigned char>(c)));
  return s;
}
// Widens each byte as unsigned, so byte 0xE9 becomes U+00E9 rather than a negative value.
std::wstring FromBytes(std::string_view s) {
  std::wstring w;
  for (char c : s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return w;
}
// True when every character fits in one byte, which ToBytes needs to keep the text intact; an
// empty string passes.
bool Latin1(std::wstring_view w) {
  return std::all_of(w.begin(), w.end(), [](wchar_t c) { return c <= 0xFF; });
}

}  // namespace

// Accepts any value the Variant converts to double. Failing that, a string counts only if strtod
// consumes all of it, so "" and "7 V" are not numbers.
bool NumberOf(const Variant& v, double* out) {
  if (v.ToDouble(out)) return true;
  if (v.kind() != gdx::VarKind::String) return false;
  const std::string s = ToBytes(v.string_value());
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size();
}


// Builds the number-to-name cache on first use by computing every command of the command list,
// then answers from it. An unknown number gives an empty name.
std::wstring MethodSession::CommandName(int number) {
  if (commandNames_.empty()) {
    const std::vector<ComPtr<host::IItemRef>> refs = host_->commandListObject()->items;
    for (const auto& ref : refs) {
      gdx::Text text;
      if (HRESULT hr = ref->get_Name(&text); gdx::Failed(hr)) {
        HostFailed(hr, L"ItemRef.get_Name in the command list");
        break;
      }
      const std::wstring name(gdx::View(text));
      if (!Computed(host::kCommandKind, name)) {
        // A command that cannot be computed is skipped, unless it set failure_, which stops the
        // scan.
        if (failure_) break;
        continue;
      }
      // Commands without a number are left out; when a number repeats, emplace keeps the first
      // name.
      if (const Command* c = host_->Find<Command>(name); c && c->number)
        commandNames_.emplace(*c->number, name);
    }
    if (failure_) commandNames_.clear();  // incomplete: filled again next time
  }
  const auto it = commandNames_.find(number);
  return it == commandNames_.end() ? std::wstring() : it->second;
}

// Fills out with the request and reply items of one transaction. A negative transaction takes the
// first one, otherwise the first whose number matches; a transaction without a number reports 0.
// Returns false when the number names no command, the command cannot be computed, or no
// transaction matches.
bool MethodSession::Define(int command, int transaction, Definition* out, int* transactionUsed) {
  const std::wstring name = CommandName(command);
  if (name.empty() || !Computed(host::kCommandKind, name)) return false;
  const Command* c = host_->Find<Command>(name);
  if (!c) return false;
  for (const auto& t : c->transactions->items) {
    const Transaction* tr = Concrete<Transaction>(t);
    if (!tr || (transaction >= 0 && tr->number != transaction)) continue;
    *out = {};
    // out is reset only once a transaction is chosen, so a false return leaves it as it was.
    for (int side = 0; side < 2; ++side) {
      const DataItemList* list = Concrete<DataItemList>(side == 0 ? tr->request : tr->reply);
      if (!list) continue;
      for (const auto& added : list->items) {
        const DataItem* d = Concrete<DataItem>(added.item);
        if (!d) continue;
        Item item;
        // A data item without a kind is treated as a variable reference. Kind 0 is a constant, and
        // its value and mask default to 0.
        item.constant = d->kind.value_or(1) == 0;
        item.value = d->constantValue.value_or(0);
        item.mask = d->mask.value_or(0);
        item.isIndex = d->isIndex.value_or(false);
        if (!item.constant) {
          const ItemRef* ref = Concrete<ItemRef>(d->reference);
          if (ref && ref->name) {
            item.variable = *ref->name;
          } else {
            // A reference without a name keeps the item in place with an empty variable but marks
            // the definition incomplete. Transfer and Accept refuse such a definition, and Layout
            // and Distribute stop at the item.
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

// Returns a default Type when the variable cannot be computed or has no type code. A missing size
// is 4 for floats and 1 for every other type.
MethodSession::Type MethodSession::TypeOf(std::wstring_view variable) {
  Type t;
  if (!Computed(host::kVariableKind, variable)) return t;
  const Variable* v = host_->Find<Variable>(variable);
  const VariableType* type = v ? v->typeObject() : nullptr;
  if (!type || !type->typeCode) return t;
  t.code = *type->typeCode;
  t.size = type->size.value_or(t.code == host::kFloatType ? 4 : 1);
  return t;
}

// Chooses the narrowest Variant that holds the value for the variable's type and falls back to a
// double. For an unsigned of size 1, 200 becomes a Byte, 300 an Integer and 70000 a Long.
Variant MethodSession::Typed(std::wstring_view variable, double value) {
  const Type t = TypeOf(variable);
  const auto within = [&](double lo, double hi) { return value >= lo && value <= hi; };  // no NaN
  switch (t.code) {
    case host::kFloatType:
      // A finite value outside the float range falls through to a double; infinities and NaN still
      // become a Single.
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
      if (t.size == 1 && within(0, 255)) return Variant::FromByte(static_cast<uint8_t>(value));
      if (t.size <= 2 && within(-32768, 32767))
        return Variant::FromInteger(static_cast<int16_t>(value));
      if (within(INT32_MIN, INT32_MAX)) return Variant::FromLong(static_cast<int32_t>(value));
      break;
    default:
      break;
  }
  // Unknown types end here, as do values outside every range above, including NaN for the integer
  // types.
  return Variant::FromDouble(value);
}

// Appends the items in order through a Writer. Returns false at the first item whose value is
// non-numeric where a number is needed, out of range, or not encodable for its type, leaving out
// partly written.
bool MethodSession::Encode(const std::vector<Item>& items, std::vector<uint8_t>* out) {
  hart::Writer w(out);
  int32_t usedMask = 0;  // bits of the last byte that masked items have filled
  for (const Item& item : items) {
    if (item.constant) {
      usedMask = 0;
      if (!w.Byte(static_cast<uint8_t>(item.value))) return false;
      continue;
    }
    const Type t = TypeOf(item.variable);
    const Variant v = host_->GetValue(item.variable);
    double d = 0;
    const bool numeric = NumberOf(v, &d);
    if (item.mask != 0) {
      if (!numeric || !(d >= 0 && d <= UINT32_MAX)) return false;
      const auto bits = static_cast<uint32_t>(d);
      // Masked items share one byte until a mask overlaps bits already used, or until no masked
      // item came just before. Masks 0xF0 then 0x0F fill one byte; 0xF0 then 0x30 take two.
      if ((usedMask & item.mask) != 0 || usedMask == 0) {
        out->push_back(0);
        usedMask = 0;
      }
      // The bits go into the last byte of out, whether it was just started or is shared with the
      // previous masked item.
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
        // A value that is not a string is encoded as the empty string.
        const std::wstring s(v.kind() == gdx::VarKind::String ? v.string_value() : L"");
        ok = Latin1(s) && (t.code == host::kAsciiType ? w.Ascii(ToBytes(s), t.size)
                                                      : w.PackedAscii(ToBytes(s), t.size));
        break;
      }
      case host::kDateType: {
        // A date must be a string that text::ParseDate accepts; anything else fails the encoding.
        const std::optional<text::Date> date =
            v.kind() == gdx::VarKind::String ? text::ParseDate(v.string_value()) : std::nullopt;
        ok = date && w.Date(*date);
        break;
      }
      default:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// Reads the reply field item by item and stores each value as a device value. Returns the
// variables left without a value, each with its reason. Masked items share bytes by the same rule
// as Encode.
std::map<std::wstring, std::string, std::less<>> MethodSession::Distribute(
    const std::vector<Item>& items, std::span<const uint8_t> field) {
  std::map<std::wstring, std::string, std::less<>> noValue;
  // The data ended (or could not be placed) from item `from` on: none of the rest has a value.
  const auto rest = [&](size_t from, const char* why) {
    for (size_t i = from; i < items.size(); ++i)
      if (!items[i].constant && !items[i].variable.empty()) noValue.emplace(items[i].variable, why);
    return noValue;
  };
  constexpr const char* kShort = "the reply was too short to hold it";
  hart::Reader r(field);
  int32_t usedMask = 0;
  uint8_t shared = 0;
  for (size_t at = 0; at < items.size(); ++at) {
    const Item& item = items[at];
    if (item.constant) {
      usedMask = 0;
      // A constant's byte is skipped and not compared with the definition's value.
      if (!r.Skip(1)) return rest(at, kShort);
      continue;
    }
    // An item without a variable ends the reading, and every later named item is reported without
    // a value.
    if (item.variable.empty()) return rest(at, "its place in the reply is unknown");
    if (item.mask != 0) {
      if ((usedMask & item.mask) != 0 || usedMask == 0) {
        // A fresh byte is read only when the mask overlaps bits already taken or follows an
        // unmasked item; otherwise the previous byte is read again.
        if (!r.Byte(&shared)) return rest(at, kShort);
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
        if (!r.Float(&f)) return rest(at, kShort);
        // A non-finite float is still stored, but its variable is also reported without a value.
        if (!std::isfinite(f))
          noValue.emplace(item.variable, std::isnan(f) ? "the device sent no number (NaN)"
                                                       : "the device sent an infinity");
        v = Variant::FromSingle(f);
        break;
      }
      case host::kSignedType: {
        int32_t i = 0;
        if (!r.Signed(t.size, &i)) return rest(at, kShort);
        v = Typed(item.variable, i);
        break;
      }
      case host::kUnsignedType:
      case host::kEnumeratedType:
      case host::kBitEnumeratedType:
      case host::kIndexType: {
        uint32_t u = 0;
        if (!r.Unsigned(t.size, &u)) return rest(at, kShort);
        v = Typed(item.variable, u);
        break;
      }
      case host::kAsciiType:
      case host::kPackedAsciiType: {
        std::string s;
        if (!(t.code == host::kAsciiType ? r.Ascii(t.size, &s) : r.PackedAscii(t.size, &s)))
          return rest(at, kShort);
        // Padding is trimmed before the bytes are widened to characters.
        v = Variant::FromString(FromBytes(hart::TrimPadding(s)));
        break;
      }
      case host::kDateType: {
        hart::Date date;
        if (!r.Date(&date)) return rest(at, kShort);
        v = Variant::FromString(text::FormatDate(date));
        break;
      }
      default:
        // An unknown type stops the reading, because its width, and so where the next item starts,
        // cannot be known.
        return rest(at, "the server gives it no type the host can read");
    }
    SetDeviceValue(item.variable, v);
  }
  return noValue;
}

// Gives each item's (offset, width) in the encoded data without reading any values. A constant,
// masks 0xF0 and 0x0F, then a 2-byte unsigned give (0,1), (1,1), (1,1), (2,2). Items from one
// without a variable, or with an unknown type, onward stay (0,0).
std::vector<std::pair<size_t, size_t>> MethodSession::Layout(const std::vector<Item>& items) {
  std::vector<std::pair<size_t, size_t>> out(items.size(), {0, 0});
  size_t at = 0;
  int32_t usedMask = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.constant) {
      usedMask = 0;
      out[i] = {at++, 1};
      continue;
    }
    if (item.variable.empty()) break;
    if (item.mask != 0) {
      if ((usedMask & item.mask) != 0 || usedMask == 0) {
        ++at;
        usedMask = 0;
      }
      usedMask |= item.mask;
      // at was advanced when the byte was started, so the shared byte sits at at - 1.
      out[i] = {at - 1, 1};
      continue;
    }
    usedMask = 0;
    const Type t = TypeOf(item.variable);
    size_t width = 0;
    switch (t.code) {
      case host::kFloatType:
        width = 4;
        break;
      case host::kSignedType:
      case host::kUnsignedType:
      case host::kEnumeratedType:
      case host::kBitEnumeratedType:
      case host::kIndexType:
      case host::kAsciiType:
        width = static_cast<size_t>(t.size);
        break;
      case host::kPackedAsciiType:
        width = static_cast<size_t>(hart::PackedAsciiBytes(t.size));
        break;
      case host::kDateType:
        width = 3;
        break;
      default:
        return out;
    }
    out[i] = {at, width};
    at += width;
  }
  return out;
}

// Finds the device once and keeps its long address. Polls short addresses 0 to 15 with command 0
// and takes the first reply with response code 0 and at least 12 data bytes.
bool MethodSession::Connect() {
  if (address_) return true;
  for (uint8_t polling = 0; polling <= 15; ++polling) {
    Exchange x;
    x.command = 0;
    hart::EncodeRequest(hart::Address::Short(polling), 0, {}, &x.request, 0);
    const hartlink::Result r = Exchanged(x);
    const hart::Frame& f = r.frame;
    if (!r.ok() || f.responseCode != 0 || f.data.size() < 12) continue;
    uint32_t id = 0;
    // The long address is made from data bytes 1 and 2 and the three bytes at offset 9; reading
    // those needs the 12 bytes checked above.
    hart::Reader(std::span(f.data).subspan(9)).Unsigned(3, &id);
    address_ = hart::Address::Long(f.data[1], f.data[2], id);
    return true;
  }
  // address_ stays empty, so the next call polls again.
  return false;
}

// Sends one request over the link and adds its wire time to loopTime_. When records are kept, it
// also stores the exchange with its raw reply.
hartlink::Result MethodSession::Exchanged(Exchange& x) {
  // Outside a method run nothing holds on to the host's items: the host can serve another
  // session while this one waits on the wire.
  const bool letGo = hold_ && runs_.empty();
  // Resuming gives back a host that may be another object, so host_ is taken again and the method
  // services are installed on it.
  const auto rejoin = [&] {
    hold_->Resume();
    host_ = &hold_->host();
    Install();
  };
  hartlink::Result r;
  if (letGo) {
    host_->SetMethodServicesFactory(nullptr);
    hold_->Park();
    host_ = nullptr;
    try {
      r = link_.Transact(x.request);
    } catch (...) {
      rejoin();
      throw;
    }
    rejoin();
    // The host may be another one, its command last computed for another session: a reply
    // with a response code is judged on this session's definition.
    if (r.ok() && r.frame.responseCode != 0)
      if (const std::wstring name = CommandName(x.command); !name.empty())
        Computed(host::kCommandKind, name);
  } else {
    r = link_.Transact(x.request);
  }
  loopTime_ += hart::ExchangeTime(x.request.size(), r.reply.size());
  if (keepRecords_) {
    x.reply = std::move(r.reply);  // the caller needs the frame alone
    exchanges_.push_back(std::move(x));
  }
  return r;
}

// Encodes the request from the host's values, finds the device if needed, sends the request and
// applies the reply. An undefined command is sent with no data, and only when undefinedToo is set.
MethodSession::Outcome MethodSession::Transfer(int command, int transaction, bool undefinedToo) {
  Outcome o;
  Definition def;
  int used = -1;
  const bool defined = Define(command, transaction, &def, &used);
  std::vector<uint8_t> data;
  // The command number must fit the frame's single byte, and a defined command needs a complete
  // definition whose request encodes.
  if ((!defined && !undefinedToo) || (defined && (!def.complete || !Encode(def.request, &data))) ||
      command < 0 || command > 255) {
    o.status = ServiceStatus::kError;
    return o;
  }
  if (!Connect()) {
    host_->SetValue(L"__GDX__LASTCOMMUNICATIONSTATUS", Variant::FromInteger(1));
    o.status = ServiceStatus::kNoDevice;
    return o;
  }
  Exchange x;
  x.command = command;
  // An undefined command is recorded with transaction -1.
  x.transaction = defined ? used : -1;
  if (hart::EncodeRequest(*address_, static_cast<uint8_t>(command), data, &x.request, 0) !=
      hart::FrameError::None) {
    o.status = ServiceStatus::kError;
    return o;
  }
  const hartlink::Result r = Exchanged(x);
  if (!r.ok()) {
    o.status = ServiceStatus::kCommError;
    // A failed exchange sets comm_status to 0 and the last communication status to 1, as a missing
    // device does.
    host_->SetValue(L"comm_status", Variant::FromByte(0));
    host_->SetValue(L"__GDX__LASTCOMMUNICATIONSTATUS", Variant::FromInteger(1));
    return o;
  }
  // Without a definition, only the response code and device status reach the host.
  return Apply(command, defined ? &def : nullptr, r.frame);
}

// Applies a reply frame obtained elsewhere, using the command's complete definition; nothing is
// sent.
MethodSession::Outcome MethodSession::Accept(int command, int transaction,
                                             const hart::Frame& reply) {
  Definition def;
  int used = -1;
  if (!Define(command, transaction, &def, &used) || !def.complete) {
    Outcome o;
    o.status = ServiceStatus::kError;
    return o;
  }
  return Apply(command, &def, reply);
}

MethodSession::Outcome MethodSession::Apply(int command, const Definition* def,
                                            const hart::Frame& f) {
  Outcome o;
  // With the communication-error flag set, the low seven bits are stored as comm_status and no
  // reply data is read.
  if ((f.responseCode & hart::kCommErrorFlag) != 0) {
    o.status = ServiceStatus::kCommError;
    o.commStatus = static_cast<uint8_t>(f.responseCode & 0x7F);
    host_->SetValue(L"comm_status", Variant::FromByte(o.commStatus));
    host_->SetValue(L"__GDX__LASTCOMMUNICATIONSTATUS", Variant::FromInteger(1));
    return o;
  }
  o.responseCode = f.responseCode;
  o.deviceStatus = f.deviceStatus;
  const std::wstring name = CommandName(command);
  // The class comes from the command's response-code list when the number names a command, and
  // otherwise from the protocol's class alone.
  o.responseClass = ClassOf(name.empty() ? nullptr : host_->Find<Command>(name), f.responseCode);
  host_->SetValue(L"comm_status", Variant::FromByte(0));
  host_->SetValue(L"__GDX__LASTCOMMUNICATIONSTATUS", Variant::FromInteger(0));
  SetDeviceValue(L"response_code", Variant::FromByte(f.responseCode));
  SetDeviceValue(L"device_status", Variant::FromByte(f.deviceStatus));
  if (def) {
    // The reply items are laid over the response code and device status followed by the data, so a
    // definition's first two reply items read those two bytes.
    std::vector<uint8_t> field = {f.responseCode, f.deviceStatus};
    field.insert(field.end(), f.data.begin(), f.data.end());
    o.noValue = Distribute(def->reply, field);
  }
  return o;
}

// Sends an edited variable to the device with the first transaction whose request carries it,
// among commands with operation 1. The variable may be carried directly or as an item-array
// element chosen by the transaction's index variable. An unedited variable is success with nothing
// sent.
int32_t MethodSession::Commit(std::wstring_view variable) {
  if (!Edited(variable)) return ServiceStatus::kSuccess;
  const auto sendIf = [&](int command, int transaction, const Definition& def,
                          int32_t* status) -> bool {
    for (const Item& item : def.request)
      if (!item.constant && item.variable == variable) {
        // A transport failure returns its service status, and a reply whose code the command
        // classes as an error returns that code. Anything else is success and clears the edit
        // mark. Once one transfer is sent, no other transaction is tried.
        const Outcome o = Transfer(command, transaction, false);
        *status = o.status != ServiceStatus::kSuccess                            ? o.status
                  : o.responseClass == ResponseClass::kError ? o.responseCode
                                                              : ServiceStatus::kSuccess;
        if (*status == ServiceStatus::kSuccess) edited_.erase(std::wstring(variable));
        return true;
      }
    return false;
  };

  CommandName(0);  // fills the number cache
  // Computing a command or an item array replaces the lists it holds: what is needed of them
  // is copied out before anything else is computed.
  const std::map<int, std::wstring> commands = commandNames_;
  std::vector<std::wstring> arrays;
  for (const auto& registered : host_->registered())
    if (const ItemBase* item = ItemOf(registered.get());
        item && item->kind() == host::kItemArrayKind)
      arrays.push_back(item->name());
  for (const auto& [number, name] : commands) {
    std::vector<int> transactions;
    // Only commands with operation 1 are searched, and each of their transactions is tried in
    // order.
    if (const Command* c = host_->Find<Command>(name); c && c->operation == 1)
      for (const auto& t : c->transactions->items)
        if (const Transaction* tr = Concrete<Transaction>(t))
          transactions.push_back(tr->number.value_or(0));
    for (const int wanted : transactions) {
      Definition def;
      int transaction = -1;
      if (!Define(number, wanted, &def, &transaction)) {
        // A definition that fails because a computation set failure_ ends the search with an
        // error; otherwise the transaction is skipped.
        if (failure_) return ServiceStatus::kError;
        continue;
      }
      int32_t status = ServiceStatus::kSuccess;
      if (sendIf(number, transaction, def, &status)) return status;
      // The variable may be the element that the transaction's index variable selects.
      const auto index = std::find_if(def.request.begin(), def.request.end(), [](const Item& i) {
        return i.isIndex && !i.variable.empty();
      });
      // Without an index variable in the request, there is no element to select.
      if (index == def.request.end()) continue;
      const std::wstring indexVariable = index->variable;
      for (const std::wstring& arrayName : arrays) {
        if (!Computed(host::kItemArrayKind, arrayName)) {
          if (failure_) return ServiceStatus::kError;
          continue;
        }
        std::vector<int16_t> selecting;  // the element indices that name the variable
        const ItemArray* a = host_->Find<ItemArray>(arrayName);
        if (const ArrayElementList* elements =
                a ? Concrete<ArrayElementList>(a->elements) : nullptr)
          for (const auto& e : elements->items) {
            const ArrayElement* element = Concrete<ArrayElement>(e.item);
            const ItemRef* ref = element ? Concrete<ItemRef>(element->reference) : nullptr;
            if (ref && ref->name == variable && element->elementIndex)
              selecting.push_back(*element->elementIndex);
          }
        for (const int16_t elementIndex : selecting) {
          // The index variable is set to the element's index so the definition is recomputed for
          // that element; it keeps that value when the transfer is sent.
          const Variant before = host_->GetValue(indexVariable);
          host_->SetValue(indexVariable, Variant::FromInteger(elementIndex));
          Definition selected;
          if (Define(number, transaction, &selected, &transaction) &&
              sendIf(number, transaction, selected, &status))
            return status;
          // When no transfer was sent for this element, the index variable gets its previous value
          // back.
          host_->SetValue(indexVariable, before);
          if (failure_) return ServiceStatus::kError;
        }
      }
    }
  }
  return ServiceStatus::kError;  // no write command carries it
}


}  // namespace online
