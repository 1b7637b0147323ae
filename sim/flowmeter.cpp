/*
 * Simulates a flowmeter that answers HART requests, using a table of named parameters held as
 * variants. The constructor gives every table parameter a default and then sets identity values.
 * LoadJson and both Set overloads pass input through Convert, so values set by name take the
 * parameter's stored form. Transact decodes a frame, checks that it is addressed to this device,
 * runs Execute or applies a forced response code, and encodes the reply with the status byte.
 * Execute's write commands update values_ directly and call AfterWrite to raise the
 * configuration-changed bit. Each master has its own cold-start flag, which is cleared by the
 * first reply it receives.
 */
#include "sim/flowmeter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "hart/response.h"
#include "text/date.h"
#include "text/json.h"
#include "text/value.h"

namespace sim {

namespace {

// Command numbers for reading and writing one parameter by number and sub-index; Execute routes
// them to ReadParameter and WriteParameter.
constexpr uint16_t kReadMember = 174;
constexpr uint16_t kWriteMember = 175;
// The first byte of both identity replies, command 0 and command 11.
constexpr uint8_t kExpansion = 254;
// Sent as the unit byte in parameter replies and as the limits unit in command 14.
constexpr uint8_t kUnitNone = 251;
constexpr uint8_t kUnitSpecial = 253;  // a unit the common code table has no code for

// The common HART unit codes of the flow units the device offers (SYSUNITVOLFLOW and
// SYSUNITMASSFLOW choices); a unit without a code is reported as "special".
uint8_t UnitCodeOfChoice(bool mass, int choice) {
  struct Code {
    int choice;
    uint8_t code;
  };
  static constexpr Code kVolume[] = {
      {8, 28},   {9, 131},  {10, 19},  {11, 29},  {16, 24},  {17, 17},  {18, 138}, {27, 25},
      {36, 26},  {37, 15},  {38, 130}, {39, 27},  {44, 22},  {45, 16},  {46, 136}, {47, 235},
      {51, 23},  {60, 132}, {61, 133}, {62, 134}, {63, 135}, {68, 137}, {69, 18},  {70, 30},
      {71, 31},
  };
  static constexpr Code kMass[] = {
      {0, 70},  {1, 71},  {2, 72},  {4, 73},  {5, 74},  {6, 75},  {7, 76},  {9, 77},  {10, 78},
      {11, 79}, {16, 80}, {17, 81}, {18, 82}, {19, 83}, {21, 84}, {22, 85}, {23, 86},
  };
  for (const Code& c : mass ? std::span<const Code>(kMass) : std::span<const Code>(kVolume))
    if (c.choice == choice) return c.code;
  return kUnitSpecial;
}
// Written as four raw bytes, so this exact bit pattern goes on the wire rather than a converted
// float.
constexpr uint32_t kNotANumber = 0x7FA00000;  // HART's "not applicable" float

// These kinds share the whole-number path in Convert, DefaultValue and EncodeValue.
bool IsIntegerKind(ParamKind k) {
  return k == ParamKind::Unsigned || k == ParamKind::Enum || k == ParamKind::BitEnum;
}

// Texts are kept as wide strings; on the wire each character is one byte (Latin-1).
std::string ToBytes(std::wstring_view w) {
  std::string s;
  s.reserve(w.size());
  for (wchar_t c : w) s.push_back(static_cast<char>(static_cast<unsigned char>(c)));
  return s;
}
std::wstring FromBytes(std::string_view s) {
  std::wstring w;
  w.reserve(s.size());
  for (char c : s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return w;
}

// Succeeds only when strtod consumes the whole text and does not report ERANGE. "12.5" passes;
// "12.5x" and the empty text fail.
bool ParseDouble(std::string_view text, double* out) {
  if (text.empty()) return false;
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno == ERANGE) return false;
  *out = v;
  return true;
}

// A VALUE text, read as every host input reads it (text/value.h).
bool ParseValueText(std::string_view text, gdx::Variant* out, std::string* error) {
  // On failure the parser's reason is prefixed with the quoted input, as in value 'abc': followed
  // by that reason.
  std::optional<gdx::Variant> v = text::ParseValue(text, error);
  if (!v) {
    *error = "value '" + std::string(text) + "': " + *error;
    return false;
  }
  *out = std::move(*v);
  return true;
}

// Converts a variant to the parameter's stored form; false (with a reason) when it does not fit.
bool Convert(const ParamDef& def, const gdx::Variant& in, gdx::Variant* out, std::string* why) {
  // On the numeric path, texts are parsed, booleans become 1 or 0, and any other variant must be
  // non-empty and convertible to double.
  if (def.kind == ParamKind::Float || IsIntegerKind(def.kind)) {
    double d = 0;
    if (in.kind() == gdx::VarKind::String) {
      if (!ParseDouble(gdx::ToUtf8(in.string_value()), &d)) {
        *why = "not a number";
        return false;
      }
    } else if (in.kind() == gdx::VarKind::Boolean) {
      d = in.boolean_value() ? 1 : 0;  // a flag's two states
    } else if (in.IsEmpty() || !in.ToDouble(&d)) {
      *why = "not a number";
      return false;
    }
    if (def.kind == ParamKind::Float) {
      // The range is checked before narrowing to float: 1e39 is refused, while 3.0e38 is accepted.
      if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        *why = "not a finite number within the single-precision range";
        return false;
      }
      *out = gdx::Variant::FromSingle(static_cast<float>(d));
      return true;
    }
    // Only whole numbers inside min..max pass, so 2.5 fails and so does min − 1. The bounds shown
    // in the message are truncated to integers.
    if (d != std::floor(d) || d < def.min || d > def.max) {
      *why = "not a whole number in " + std::to_string(static_cast<int64_t>(def.min)) + ".." +
             std::to_string(static_cast<int64_t>(def.max));
      return false;
    }
    *out = def.size == 1 ? gdx::Variant::FromByte(static_cast<uint8_t>(d))
                         : gdx::Variant::FromLong(static_cast<int32_t>(d));
    return true;
  }
  // Every remaining kind, dates and texts, requires a string variant.
  if (in.kind() != gdx::VarKind::String) {
    *why = "not a text";
    return false;
  }
  const std::wstring w(in.string_value());
  if (def.kind == ParamKind::Date) {
    const std::optional<hart::Date> date = text::ParseDate(w);
    if (!date) {
      *why = "not a date DD/MM/YYYY";
      return false;
    }
    *out = gdx::Variant::FromString(text::FormatDate(*date));
    return true;
  }
  // Length is counted in wide characters against def.size, before the Latin-1 check.
  if (w.size() > def.size) {
    *why = "longer than " + std::to_string(def.size) + " characters";
    return false;
  }
  for (wchar_t c : w)
    if (c > 0xFF) {
      *why = "a character outside Latin-1";
      return false;
    }
  if (def.kind == ParamKind::PackedAscii) {
    // The text is first converted to packed ASCII case and only then checked character by
    // character, so lowercase input passes and is stored converted.
    const std::string upper = hart::ToPackedAsciiCase(ToBytes(w));
    for (char c : upper)
      if (!hart::IsPackedAsciiChar(c)) {
        *why = "a character packed ASCII cannot carry";
        return false;
      }
    *out = gdx::Variant::FromString(FromBytes(upper));
    return true;
  }
  *out = in;
  return true;
}

gdx::Variant DefaultValue(const ParamDef& def) {
  switch (def.kind) {
    case ParamKind::Float:
      // A float starts at min when min is positive and at zero otherwise: min 4 gives 4, and min
      // −10 gives 0.
      return gdx::Variant::FromSingle(static_cast<float>(def.min > 0 ? def.min : 0.0));
    case ParamKind::Unsigned:
    case ParamKind::Enum:
    case ParamKind::BitEnum: {
      // Integer kinds start at the lower bound of the first allowed range, or at 0 when no ranges
      // are listed.
      const uint16_t code = def.codes.empty() ? 0 : def.codes.front().lo;
      return def.size == 1 ? gdx::Variant::FromByte(static_cast<uint8_t>(code))
                           : gdx::Variant::FromLong(code);
    }
    case ParamKind::Date:
      // The text of a default-constructed Date.
      return gdx::Variant::FromString(text::FormatDate({}));
    case ParamKind::Ascii:
    case ParamKind::PackedAscii:
      break;
  }
  return gdx::Variant::FromString(L"");
}

// An empty code list allows any code; otherwise the code must lie within one of the inclusive
// ranges.
bool CodeAllowed(const ParamDef& def, uint32_t code) {
  for (const CodeRange& r : def.codes)
    if (code >= r.lo && code <= r.hi) return true;
  return def.codes.empty();
}

}  // namespace

Flowmeter::Flowmeter() {
  // Every table entry gets a value first, so Values and EncodeValue can use values_.at without a
  // missing key. The Sets below go through Convert, and a refused one would be skipped silently
  // because the error text is discarded.
  for (const ParamDef& def : ParamTable()) values_[def.name] = DefaultValue(def);
  // Identity and firmware data.
  std::string ignored;
  Set("manufacturer_id", gdx::Variant::FromByte(0x11), &ignored);
  Set("device_type", gdx::Variant::FromByte(0x46), &ignored);
  Set("request_preambles", gdx::Variant::FromByte(5), &ignored);
  Set("universal_revision", gdx::Variant::FromByte(5), &ignored);
  Set("transmitter_revision", gdx::Variant::FromByte(1), &ignored);
  Set("software_revision", gdx::Variant::FromByte(2), &ignored);
  Set("hardware_revision", gdx::Variant::FromByte(1), &ignored);
  Set("private_label_distributor", gdx::Variant::FromByte(0x11), &ignored);
  Set("ALARMSELECTCODEDUMMY", gdx::Variant::FromByte(0), &ignored);
  // Lock state 1 is the lowest that CheckWrite accepts for ordinary writes.
  Set("HMISTATELOCKING", gdx::Variant::FromByte(1), &ignored);
}

bool Flowmeter::LoadJson(std::string_view json, std::string* error) {
  nlohmann::json doc;
  try {
    // ParseJson reports bad input as errors::Error, which is turned into the returned message.
    doc = text::ParseJson<nlohmann::json>(json, "device values");  // bounded nesting
  } catch (const errors::Error& e) {
    *error = e.what();
    return false;
  }
  if (!doc.is_object()) {
    *error = "device values: not a JSON object";
    return false;
  }
  // Changes are applied to a copy, and the meter is replaced only when every entry converts. One
  // bad entry leaves it unchanged.
  Flowmeter staged = *this;
  for (const auto& [name, value] : doc.items()) {
    // Names that are not in the parameter table are skipped without error.
    if (!FindParam(name)) continue;
    // v stays empty for a JSON null; Convert then refuses it for numeric parameters as not a
    // number.
    gdx::Variant v;
    // Integers that fit in 32 bits become longs; larger integers and fractions go through double.
    if (value.is_number_integer() && value.get<int64_t>() >= INT32_MIN &&
        value.get<int64_t>() <= INT32_MAX) {
      v = gdx::Variant::FromLong(static_cast<int32_t>(value.get<int64_t>()));
    } else if (value.is_number()) {
      v = gdx::Variant::FromDouble(value.get<double>());
    } else if (value.is_string()) {
      // A JSON string is read as a value text, the way host input is read, not stored verbatim.
      if (!ParseValueText(value.get<std::string>(), &v, error)) {
        *error = name + ": " + *error;
        return false;
      }
    } else if (!value.is_null()) {
      *error = name + ": not a number, text or null";
      return false;
    }
    // Errors from Set already carry the parameter name.
    if (!staged.Set(name, v, error)) return false;
  }
  *this = std::move(staged);
  return true;
}

// The text form of Set parses the text as a value and then converts it exactly like the variant
// form.
bool Flowmeter::Set(std::string_view name, std::string_view valueText, std::string* error) {
  gdx::Variant v;
  if (!ParseValueText(valueText, &v, error)) {
    *error = std::string(name) + ": " + *error;
    return false;
  }
  return Set(name, v, error);
}

bool Flowmeter::Set(std::string_view name, const gdx::Variant& value, std::string* error) {
  const ParamDef* def = FindParam(name);
  if (!def) {
    *error = "unknown device parameter " + std::string(name);
    return false;
  }
  gdx::Variant stored;
  std::string why;
  if (!Convert(*def, value, &stored, &why)) {
    *error = std::string(name) + ": " + why;
    return false;
  }
  // The key is the table's name, the same key the constructor filled.
  values_[def->name] = std::move(stored);
  return true;
}

const gdx::Variant* Flowmeter::Get(std::string_view name) const {
  const auto it = values_.find(name);
  // Returns null for names not in values_; Number and Text then fall back to 0 or an empty text.
  return it == values_.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::string_view, gdx::Variant>> Flowmeter::Values() const {
  std::vector<std::pair<std::string_view, gdx::Variant>> out;
  // Listed in table order, not in the map's order.
  for (const ParamDef& def : ParamTable()) out.emplace_back(def.name, values_.at(def.name));
  return out;
}

void Flowmeter::ForceResponse(uint8_t command, uint8_t code) {
  // Code 0 removes the forcing, so zero itself can never be forced.
  if (code == 0) {
    forced_.erase(command);
  } else {
    forced_[command] = code;
  }
}

double Flowmeter::Number(std::string_view name) const {
  double d = 0;
  const gdx::Variant* v = Get(name);
  // Returns 0.0 both for a missing value and for one that does not convert.
  return v && v->ToDouble(&d) ? d : 0.0;
}

std::string Flowmeter::Text(std::string_view name) const {
  const gdx::Variant* v = Get(name);
  // Non-text values give an empty string; each wide character of a text becomes one byte.
  return v && v->kind() == gdx::VarKind::String ? ToBytes(v->string_value()) : std::string();
}

hart::Address Flowmeter::UniqueAddress(bool primaryMaster) const {
  // Built from the manufacturer id, device type and device id currently stored, with primaryMaster
  // passed through.
  return hart::Address::Long(static_cast<uint8_t>(Number("manufacturer_id")),
                             static_cast<uint8_t>(Number("device_type")),
                             static_cast<uint32_t>(Number("device_id")), primaryMaster);
}

float Flowmeter::LoopCurrent() const {
  // Order matters: a nonzero polling address wins over simulation, and simulation wins over the
  // adjust selection. An address of 3 with simulation on still reports 4 mA.
  if (Number("polling_address") != 0) return 4.0f;  // multidrop: parked at 4 mA
  if (Number("CURROUTPSIMMODE") != 0) return static_cast<float>(Number("CURROUTPSIMVAL"));
  const double adjust = Number("CURROUTPADJSEL");
  // Selections 1 and 2 pin the output at 4 and 20 mA; any other value falls back to the nominal
  // current.
  if (adjust == 1) return 4.0f;
  if (adjust == 2) return 20.0f;
  return static_cast<float>(Number("CURROUTPNOMINALCURR"));
}

uint8_t Flowmeter::StatusByte(bool primaryMaster) const {
  auto s = static_cast<uint8_t>(Number("device_status"));
  // Cold start is tracked per master, with index 1 for the primary.
  if (coldStart_[primaryMaster ? 1 : 0]) s |= status::kColdStart;
  // Any nonzero polling address, simulation mode or adjust selection sets the fixed-current bit.
  if (Number("polling_address") != 0 || Number("CURROUTPSIMMODE") != 0 ||
      Number("CURROUTPADJSEL") != 0)
    s |= status::kCurrentFixed;
  return s;
}

std::vector<uint8_t> Flowmeter::Transact(std::span<const uint8_t> request) {
  hart::Frame frame;
  const hart::FrameError err = hart::DecodeRequest(request, &frame);
  // A frame whose only fault is its check byte is still handled, so the device can answer with a
  // parity error. Any other decode error gets no answer.
  if (err != hart::FrameError::None && err != hart::FrameError::BadCheckByte) return {};

  const hart::Address self = UniqueAddress();
  bool addressed = false;
  if (!frame.address.isLong) {
    // Short frames carry command 0 only.
    addressed = frame.command == 0 && frame.address.pollingAddress == Number("polling_address");
  } else if (frame.address.IsBroadcast()) {
    // Too short to carry a tag: on a multidrop loop every device would answer at once.
    addressed = frame.command == 11 && frame.data.size() >= 6;
  } else {
    addressed = frame.address.SameDevice(self);
  }
  if (!addressed) return {};

  // The reply goes back to the requester's own address with the burst flag cleared.
  hart::Address replyAddress = frame.address;
  replyAddress.burst = false;
  const bool master = frame.address.primaryMaster;
  std::vector<uint8_t> out;
  // A bad check byte gets only the communication error and the status back, with no data, and the
  // command is not executed.
  if (err == hart::FrameError::BadCheckByte) {
    hart::EncodeReply(replyAddress, frame.command, hart::kCommErrorFlag | hart::kCommErrorParity,
                      StatusByte(master), {}, &out);
    // coldStart_ is indexed by the bool, 0 or 1, the same index StatusByte uses.
    coldStart_[master] = false;
    return out;
  }

  Reply reply;
  const auto forced = forced_.find(frame.command);
  // A forced error code replaces execution entirely, so the command has no effect. A forced
  // non-error code is applied after execution and keeps the reply's data.
  if (forced != forced_.end() && hart::ClassOfCode(forced->second) == hart::ResponseClass::kError) {
    reply.code = forced->second;
  } else {
    reply = Execute(frame);
    // A silent reply (command 11 with another device's tag) gets no answer even when a code is
    // forced.
    if (reply.silent) return {};
    if (forced != forced_.end()) reply.code = forced->second;
  }
  // Error replies carry no data, whether the code came from Execute or from forcing.
  if (hart::ClassOfCode(reply.code) == hart::ResponseClass::kError) reply.data.clear();
  hart::EncodeReply(replyAddress, frame.command, reply.code, StatusByte(master), reply.data, &out);
  coldStart_[master] = false;
  return out;
}

Flowmeter::Reply Flowmeter::Identity() const {
  Reply r;
  hart::Writer w(&r.data);
  w.Byte(kExpansion);
  w.Byte(static_cast<uint8_t>(Number("manufacturer_id")));
  w.Byte(static_cast<uint8_t>(Number("device_type")));
  w.Byte(static_cast<uint8_t>(Number("request_preambles")));
  w.Byte(static_cast<uint8_t>(Number("universal_revision")));
  w.Byte(static_cast<uint8_t>(Number("transmitter_revision")));
  w.Byte(static_cast<uint8_t>(Number("software_revision")));
  // Hardware revision and physical signalling code share one byte, under the masks 0xF8 and 0x07.
  w.Byte(
      hart::PutMasked(hart::PutMasked(0, 0xF8, static_cast<uint32_t>(Number("hardware_revision"))),
                      0x07, static_cast<uint32_t>(Number("physical_signaling_code"))));
  w.Byte(static_cast<uint8_t>(Number("device_flags")));
  // The device id is sent as three bytes.
  w.Unsigned(static_cast<uint32_t>(Number("device_id")), 3);
  return r;
}

uint8_t Flowmeter::FlowUnitCode(bool mass) const {
  // The stored unit choice for volume or mass flow is mapped to a unit code through
  // UnitCodeOfChoice.
  return UnitCodeOfChoice(mass, static_cast<int>(Number(mass ? "SYSUNITMASSFLOW" : "SYSUNITVOLFLOW")));
}

Flowmeter::Reply Flowmeter::DynamicVariables(bool withCurrent, int count) const {
  Reply r;
  hart::Writer w(&r.data);
  if (withCurrent) w.Float(LoopCurrent());
  const bool mass = Number("CURROUTPASSIGN") == 2;  // the primary variable is the mass flow
  for (int i = 0; i < count; ++i) {
    // The first variable is mass flow when the output is assigned to mass and volume flow
    // otherwise; the second is the other one. With assignment 2 and count 2, mass comes first and
    // then volume.
    const bool massValue = (i == 0) == mass;
    w.Byte(FlowUnitCode(massValue));
    w.Float(static_cast<float>(Number(massValue ? "MEASVARMASSFLOW" : "MEASVARVOLFLOW")));
  }
  return r;
}

Flowmeter::Reply Flowmeter::Execute(const hart::Frame& request) {
  const std::span<const uint8_t> data = request.data;
  // Read once for the write commands 6, 17, 18 and 19, which refuse with kWriteProtected. Command
  // 175 goes through CheckWrite instead.
  const bool writeProtected = Number("COMMHARTWRITEPROTECT") != 0;
  Reply r;
  hart::Writer w(&r.data);
  switch (request.command) {
    case 0:
      return Identity();
    case 11: {
      // The tag takes six bytes, which is eight packed characters; shorter requests are refused.
      if (data.size() < 6) return {rc::kTooFewBytes, {}};
      hart::Reader rd(data);
      std::string tag;
      rd.PackedAscii(8, &tag);
      if (hart::TrimPadding(tag) != hart::TrimPadding(Text("tag"))) {
        r.silent = true;  // another device's tag
        return r;
      }
      return Identity();
    }
    case 1:
      return DynamicVariables(false, 1);
    case 2:
      w.Float(LoopCurrent());
      w.Float(static_cast<float>(Number("flow_percent_range")));
      return r;
    case 3:
      return DynamicVariables(true, 2);
    case 14:
      // Sensor serial number, limits unit, upper and lower sensor limits, minimum span: the
      // flowmeter reports none of them.
      w.Unsigned(0, 3);
      w.Byte(kUnitNone);
      for (int i = 0; i < 3; ++i) w.Unsigned(kNotANumber, 4);
      return r;
    case 6: {
      if (data.empty()) return {rc::kTooFewBytes, {}};
      // Polling addresses above 15 are refused.
      if (data[0] > 15) return {rc::kInvalidSelection, {}};
      if (writeProtected) return {rc::kWriteProtected, {}};
      // Stored directly, bypassing Convert, with the checks above in its place. A nonzero address
      // makes LoopCurrent report 4 mA.
      values_["polling_address"] = gdx::Variant::FromByte(data[0]);
      AfterWrite(*FindParam("polling_address"));
      w.Byte(data[0]);
      return r;
    }
    case 12:
      w.PackedAscii(Text("message"), 32);
      return r;
    case 13: {
      // A stored date that does not parse is sent as a default Date.
      const hart::Date date = text::ParseDate(FromBytes(Text("date"))).value_or(hart::Date{});
      w.PackedAscii(Text("tag"), 8);
      w.PackedAscii(Text("descriptor"), 16);
      w.Date(date);
      return r;
    }
    case 15:
      w.Byte(static_cast<uint8_t>(Number("ALARMSELECTCODEDUMMY")));
      w.Byte(static_cast<uint8_t>(Number("transfer_function")));
      w.Byte(FlowUnitCode(Number("CURROUTPASSIGN") == 2));  // the range values are in the primary variable's unit
      w.Float(static_cast<float>(Number("CURROUTPASSIGNEDVAL20MA")));
      w.Float(static_cast<float>(Number("CURROUTPASSIGNEDVAL04MA")));
      w.Float(static_cast<float>(Number("CURROUTPTIMECONST")));
      w.Byte(writeProtected ? 1 : 0);
      w.Byte(static_cast<uint8_t>(Number("private_label_distributor")));
      return r;
    case 16:
      w.Unsigned(static_cast<uint32_t>(Number("final_assembly_number")), 3);
      return r;
    case 17: {
      // Twenty-four bytes carry the 32 packed characters of the message.
      if (data.size() < 24) return {rc::kTooFewBytes, {}};
      if (writeProtected) return {rc::kWriteProtected, {}};
      hart::Reader rd(data);
      std::string message;
      rd.PackedAscii(32, &message);
      // Padding is trimmed before storing, and the reply re-encodes the stored text.
      values_["message"] = gdx::Variant::FromString(FromBytes(hart::TrimPadding(message)));
      AfterWrite(*FindParam("message"));
      w.PackedAscii(Text("message"), 32);
      return r;
    }
    case 18: {
      // Twenty-one bytes: six for the tag, twelve for the descriptor and three for the date.
      if (data.size() < 21) return {rc::kTooFewBytes, {}};
      if (writeProtected) return {rc::kWriteProtected, {}};
      hart::Reader rd(data);
      std::string tag, descriptor;
      hart::Date date;
      rd.PackedAscii(8, &tag);
      rd.PackedAscii(16, &descriptor);
      rd.Date(&date);
      values_["tag"] = gdx::Variant::FromString(FromBytes(hart::TrimPadding(tag)));
      values_["descriptor"] = gdx::Variant::FromString(FromBytes(hart::TrimPadding(descriptor)));
      values_["date"] = gdx::Variant::FromString(text::FormatDate(date));
      // A single AfterWrite covers all three fields, since it only sets the status bit.
      AfterWrite(*FindParam("tag"));
      w.PackedAscii(Text("tag"), 8);
      w.PackedAscii(Text("descriptor"), 16);
      w.Date(date);
      return r;
    }
    case 19: {
      uint32_t number = 0;
      // A failed three-byte read is reported as too few bytes.
      if (!hart::Reader(data).Unsigned(3, &number)) return {rc::kTooFewBytes, {}};
      if (writeProtected) return {rc::kWriteProtected, {}};
      values_["final_assembly_number"] = gdx::Variant::FromLong(static_cast<int32_t>(number));
      AfterWrite(*FindParam("final_assembly_number"));
      w.Unsigned(number, 3);
      return r;
    }
    case 38:
      // Clears only the configuration-changed bit, and the reply carries no data.
      values_["device_status"] = gdx::Variant::FromByte(static_cast<uint8_t>(
          static_cast<uint8_t>(Number("device_status")) & ~status::kConfigChanged));
      return r;
    case kReadMember:
      return ReadParameter(data);
    case kWriteMember:
      return WriteParameter(data);
    default:
      // Unknown commands answer kNotImplemented; Transact then clears any data.
      return {rc::kNotImplemented, {}};
  }
}

bool Flowmeter::EncodeValue(const ParamDef& def, hart::Writer* w) const {
  const gdx::Variant& v = values_.at(def.name);
  switch (def.kind) {
    case ParamKind::Float:
      // CURROUTPNOMINALCURR reads back as the present loop current, so simulation or a fixed
      // output shows in it.
      return w->Float(def.name == "CURROUTPNOMINALCURR" ? LoopCurrent()
                                                        : static_cast<float>(Number(def.name)));
    case ParamKind::Unsigned:
    case ParamKind::Enum:
    case ParamKind::BitEnum:
      // Integer kinds are sent in def.size bytes.
      return w->Unsigned(static_cast<uint32_t>(Number(def.name)), def.size);
    case ParamKind::Ascii:
      return w->Ascii(ToBytes(v.string_value()), def.size);
    case ParamKind::PackedAscii:
      return w->PackedAscii(ToBytes(v.string_value()), def.size);
    case ParamKind::Date: {
      const std::optional<hart::Date> date = text::ParseDate(v.string_value());
      // A date text that does not parse returns false and writes nothing.
      return date && w->Date(*date);
    }
  }
  return false;
}

Flowmeter::Reply Flowmeter::ReadParameter(std::span<const uint8_t> data) const {
  hart::Reader rd(data);
  uint32_t number = 0, subIndex = 0;
  // Requests start with a two-byte parameter number and a one-byte sub-index.
  if (!rd.Unsigned(2, &number) || !rd.Unsigned(1, &subIndex)) return {rc::kTooFewBytes, {}};
  const ParamDef* def = FindParam(static_cast<uint16_t>(number), static_cast<uint8_t>(subIndex));
  if (!def) return {rc::kInvalidSelection, {}};
  Reply r;
  hart::Writer w(&r.data);
  w.Unsigned(number, 2);
  w.Byte(static_cast<uint8_t>(subIndex));
  // The reply echoes number and sub-index, then sends kUnitNone and the encoded value.
  w.Byte(kUnitNone);
  EncodeValue(*def, &w);
  return r;
}

uint8_t Flowmeter::CheckWrite(const ParamDef& def) const {
  // Checked first, so an access code can be entered even when write protection or locking refuses
  // everything else.
  if (def.name == "HMIACCESSCODE") return rc::kSuccess;  // the way to unlock
  if (def.access == Access::None || def.access == Access::ReadOnly) return rc::kWriteProtected;
  // COMMHARTWRITEPROTECT stays writable under write protection, so the protection can be turned
  // off again.
  if (Number("COMMHARTWRITEPROTECT") != 0 && def.name != "COMMHARTWRITEPROTECT")
    return rc::kWriteProtected;
  // Access levels require rising lock states: 1 for ordinary writes, 2 for Service, 3 for Admin.
  // State 2 allows Service parameters but refuses Admin ones.
  const double state = Number("HMISTATELOCKING");
  if (state < 1) return rc::kWriteProtected;
  if (def.access == Access::Service && state < 2) return rc::kWriteProtected;
  if (def.access == Access::Admin && state < 3) return rc::kWriteProtected;
  return rc::kSuccess;
}

Flowmeter::Reply Flowmeter::WriteParameter(std::span<const uint8_t> data) {
  hart::Reader rd(data);
  uint32_t number = 0, subIndex = 0;
  uint8_t unit = 0;
  if (!rd.Unsigned(2, &number) || !rd.Unsigned(1, &subIndex)) return {rc::kTooFewBytes, {}};
  const ParamDef* def = FindParam(static_cast<uint16_t>(number), static_cast<uint8_t>(subIndex));
  if (!def) return {rc::kInvalidSelection, {}};
  // The unit byte is read but not used; the rest of the request must hold at least the parameter's
  // wire size.
  if (!rd.Byte(&unit) || rd.remaining() < static_cast<size_t>(def->WireBytes()))
    return {rc::kTooFewBytes, {}};
  // Access is checked before the value is decoded, so a refused write is reported even when the
  // value would also be invalid.
  if (const uint8_t refused = CheckWrite(*def); refused != rc::kSuccess) return {refused, {}};

  gdx::Variant value;
  if (def->kind == ParamKind::Float) {
    float f = 0;
    rd.Float(&f);
    // NaN would fail both comparisons below, so it is rejected first.
    if (std::isnan(f)) return {rc::kInvalidValue, {}};
    if (f > def->max) return {rc::kTooHigh, {}};
    if (f < def->min) return {rc::kTooLow, {}};
    value = gdx::Variant::FromSingle(f);
  } else if (def->kind == ParamKind::Ascii) {
    std::string text;
    rd.Ascii(def->size, &text);
    value = gdx::Variant::FromString(FromBytes(hart::TrimPadding(text)));
  } else {
    uint32_t code = 0;
    rd.Unsigned(def->size, &code);
    if (!CodeAllowed(*def, code)) return {rc::kInvalidValue, {}};
    value = gdx::Variant::FromByte(static_cast<uint8_t>(code));
  }
  // Storing before AfterWrite and EncodeValue means the reply shows the new value and every
  // accepted write raises the status bit.
  Store(*def, std::move(value));
  AfterWrite(*def);

  Reply r;
  hart::Writer w(&r.data);
  w.Unsigned(number, 2);
  w.Byte(static_cast<uint8_t>(subIndex));
  w.Byte(kUnitNone);
  EncodeValue(*def, &w);
  return r;
}

void Flowmeter::Store(const ParamDef& def, gdx::Variant value) {
  if (def.name == "HMIACCESSCODE") {
    // The entered code selects the access state and is not kept.
    double code = 0;
    value.ToDouble(&code);
    // A code equal to HMIPRIVATECODE gives state 1. Anything else gives state 0, under which
    // CheckWrite refuses every write except a new access code.
    const bool customer = code == Number("HMIPRIVATECODE");
    values_["HMISTATELOCKING"] = gdx::Variant::FromByte(customer ? 1 : 0);
    // The entered code is replaced by 0.0, so it never reads back.
    values_[def.name] = gdx::Variant::FromSingle(0.0f);
    return;
  }
  values_[def.name] = std::move(value);
}

void Flowmeter::AfterWrite(const ParamDef&) {
  // Only sets the configuration-changed bit, which command 38 clears; the parameter itself is not
  // used.
  values_["device_status"] = gdx::Variant::FromByte(
      static_cast<uint8_t>(static_cast<uint8_t>(Number("device_status")) | status::kConfigChanged));
}

}  // namespace sim
