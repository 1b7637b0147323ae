// The simulated two-wire magnetic flowmeter: a HART slave that keeps its own parameter table
// and answers request frames the way the device's firmware does.
//
// It serves every universal command of revision 5 (0, 1, 2, 3, 6, 11 to 19), command 38 (reset
// the configuration-changed flag) and the parameter commands 174 (read) and 175 (write), which
// address a parameter by its 16-bit number and a sub-index. Anything else answers response code
// 64 (command not implemented). The primary variable is the flow the current output is assigned
// to (volume flow when it is off), the secondary the other flow; unit codes read 251 (none).
// It answers short frames at its own polling address (0..63 decoded) with command 0 only, and a
// broadcast command 11 only when the data carry its tag.
//
// Device status: 0x20 (cold start) from power-up until the first reply to each master (primary
// and secondary each see it once); 0x40 (configuration
// changed) set by every accepted write and cleared by command 38; 0x08 (loop current fixed)
// while the current output is held by multidrop addressing, simulation or the trim selection;
// the other bits come from the stored parameter `device_status`.
//
// Access: HMISTATELOCKING 0 locked, 1 customer, 2 service, 3 administrator. A locked device
// accepts only the access code; writing the access code HMIACCESSCODE unlocks customer access
// when it equals the private code HMIPRIVATECODE and locks the device otherwise; the code itself
// is never kept. Software write protection (COMMHARTWRITEPROTECT 1) refuses every write but that
// of the write-protect parameter itself.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hart/frame.h"
#include "hart/responder.h"
#include "gdx/platform.h"

namespace sim {

enum class ParamKind : uint8_t { Float, Unsigned, Enum, BitEnum, Ascii, PackedAscii, Date };

// Who may write a parameter over HART.
enum class Access : uint8_t {
  None,       // not writable by command 174/175 (written by dedicated commands, if at all)
  ReadOnly,   // readable, never writable
  ReadWrite,  // writable once the device is unlocked
  Service,    // writable in the service or administrator state only
  Admin,      // writable in the administrator state only
};

// A closed range of allowed enumeration codes.
struct CodeRange {
  uint16_t lo;
  uint16_t hi;
};

struct ParamDef {
  std::string_view name;
  uint16_t number = 0;  // parameter number of commands 174/175; 0: not addressable
  uint8_t subIndex = 0;
  ParamKind kind = ParamKind::Float;
  uint8_t size = 4;  // bytes on the wire; characters for the two text kinds
  Access access = Access::None;
  double min = -1e21;  // numeric range (Float, Unsigned)
  double max = 1e21;
  std::span<const CodeRange> codes;  // enumerations: the codes the firmware accepts

  // Bytes the value takes in a data field.
  int WireBytes() const;
};

// The firmware's parameter table: universal data first, then the parameters of commands
// 174/175 in parameter-number groups.
std::span<const ParamDef> ParamTable();
const ParamDef* FindParam(std::string_view name);
const ParamDef* FindParam(uint16_t number, uint8_t subIndex);

// Response codes of the commands served.
namespace rc {
inline constexpr uint8_t kSuccess = 0;
inline constexpr uint8_t kInvalidSelection = 2;
inline constexpr uint8_t kTooHigh = 3;
inline constexpr uint8_t kTooLow = 4;
inline constexpr uint8_t kTooFewBytes = 5;
inline constexpr uint8_t kInvalidValue = 6;  // commands 174/175: invalid value selection
inline constexpr uint8_t kWriteProtected = 7;
inline constexpr uint8_t kNotImplemented = 64;
}  // namespace rc

namespace status {
inline constexpr uint8_t kMalfunction = 0x80;
inline constexpr uint8_t kConfigChanged = 0x40;
inline constexpr uint8_t kColdStart = 0x20;
inline constexpr uint8_t kMoreStatus = 0x10;
inline constexpr uint8_t kCurrentFixed = 0x08;
}  // namespace status

class Flowmeter : public hart::Responder {
 public:
  // Powers up with the firmware's defaults.
  Flowmeter();

  // Loads parameter values from a JSON object, name to VALUE (a JSON number, a JSON string in
  // the "TYPE:TEXT" or bare form, or null). Names the device does not hold are skipped. On a
  // refused value nothing is changed and `error` names the culprit.
  bool LoadJson(std::string_view json, std::string* error);

  // Sets one parameter from a VALUE text ("Single:4.5", "12", "FT-101", ...) or a variant;
  // the value is converted to the parameter's own type and must fit its encoding.
  bool Set(std::string_view name, std::string_view valueText, std::string* error);
  bool Set(std::string_view name, const gdx::Variant& value, std::string* error);

  // The stored value (Single, Byte, Long or String), or nothing for an unknown name.
  const gdx::Variant* Get(std::string_view name) const;
  // Every parameter with its value, in table order.
  std::vector<std::pair<std::string_view, gdx::Variant>> Values() const;

  // Makes the device answer `command` with `code` from now on (0 restores normal answers).
  // A warning code is sent with the command's data after carrying it out; any other code
  // without data and without carrying it out.
  void ForceResponse(uint8_t command, uint8_t code);

  // Handles one request frame and returns the reply frame; empty when the device stays
  // silent (a frame it cannot parse, or one addressed to another device).
  std::vector<uint8_t> Transact(std::span<const uint8_t> request) override;

  hart::Address UniqueAddress(bool primaryMaster = true) const;
  uint8_t StatusByte(bool primaryMaster = true) const;
  // The loop current the output drives now (mA).
  float LoopCurrent() const;

 private:
  struct Reply {
    uint8_t code = rc::kSuccess;
    std::vector<uint8_t> data;
    bool silent = false;  // no reply at all
  };

  Reply Execute(const hart::Frame& request);
  Reply Identity() const;
  Reply DynamicVariables(bool withCurrent, int count) const;
  // The common unit code of the mass or volume flow in the device's chosen unit.
  uint8_t FlowUnitCode(bool mass) const;
  Reply ReadParameter(std::span<const uint8_t> data) const;
  Reply WriteParameter(std::span<const uint8_t> data);
  bool EncodeValue(const ParamDef& def, hart::Writer* w) const;
  uint8_t CheckWrite(const ParamDef& def) const;
  void Store(const ParamDef& def, gdx::Variant value);
  void AfterWrite(const ParamDef& def);

  double Number(std::string_view name) const;
  std::string Text(std::string_view name) const;

  std::map<std::string_view, gdx::Variant, std::less<>> values_;
  std::map<uint8_t, uint8_t> forced_;
  bool coldStart_[2] = {true, true};  // secondary, primary master
};

}  // namespace sim
