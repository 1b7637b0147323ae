// The flowmeter firmware's parameter table.
#include <algorithm>

#include "sim/flowmeter.h"

namespace sim {

namespace {

// Open bound for numeric ranges. Its magnitude equals the default min and max of ParamDef, so a
// Flt entry that keeps its default bounds matches a default-constructed definition and is in
// effect unlimited.
constexpr double kOpen = 1e21;

// Each array lists the closed intervals of enumeration codes a parameter accepts. The name gives
// the bounds, so k023 allows 0 through 23, and k0 (for CURROUTPSPAN) allows only 0.
constexpr CodeRange k01[] = {{0, 1}};
constexpr CodeRange k02[] = {{0, 2}};
constexpr CodeRange k03[] = {{0, 3}};
constexpr CodeRange k04[] = {{0, 4}};
constexpr CodeRange k05[] = {{0, 5}};
constexpr CodeRange k0[] = {{0, 0}};
constexpr CodeRange k010[] = {{0, 10}};
constexpr CodeRange k011[] = {{0, 11}};
constexpr CodeRange k019[] = {{0, 19}};
constexpr CodeRange k020[] = {{0, 20}};
constexpr CodeRange k021[] = {{0, 21}};
constexpr CodeRange k023[] = {{0, 23}};
constexpr CodeRange k027[] = {{0, 27}};
constexpr CodeRange k083[] = {{0, 83}};
// Arrays with several intervals leave gaps. Here 5, 6 and 7 fall outside both intervals, while
// 0..4 and 8..11 lie inside.
constexpr CodeRange kAssignLine[] = {{0, 4}, {8, 11}};
constexpr CodeRange kAssignLineAdd[] = {{0, 14}, {19, 19}};
// A single allowed code is written as an interval with equal ends. The codes allowed here are 0, 3
// to 15, 17 and 19, so 1, 2, 16 and 18 are excluded.
constexpr CodeRange kAssignLineInfo[] = {{0, 0}, {3, 15}, {17, 17}, {19, 19}};
constexpr CodeRange kSystemReset[] = {{0, 0}, {2, 3}};
constexpr CodeRange kBlockReset[] = {{0, 3}, {5, 8}, {12, 15}, {18, 21}};

// Builds a Float parameter of 4 bytes at sub-index 1. The sub-index comes last, so the
// switch-point entries spell out -kOpen and kOpen just to reach it.
constexpr ParamDef Flt(std::string_view name, uint16_t number, Access access, double min = -kOpen,
                       double max = kOpen, uint8_t subIndex = 1) {
  // Fields are filled one by one so the helper stays constexpr and the whole table can be a
  // compile-time array.
  ParamDef p;
  p.name = name;
  p.number = number;
  p.subIndex = subIndex;
  p.kind = ParamKind::Float;
  p.size = 4;
  p.access = access;
  p.min = min;
  p.max = max;
  return p;
}

// Builds a one-byte enumeration at sub-index 1. min and max are set to the full byte range 0..255,
// and the codes the firmware accepts are carried separately in codes.
constexpr ParamDef Enm(std::string_view name, uint16_t number, Access access,
                       std::span<const CodeRange> codes) {
  ParamDef p;
  p.name = name;
  p.number = number;
  p.subIndex = 1;
  p.kind = ParamKind::Enum;
  p.size = 1;
  p.access = access;
  p.min = 0;
  p.max = 255;
  // The span refers to one of the static CodeRange arrays above, so it stays valid for the
  // program's lifetime.
  p.codes = codes;
  return p;
}

// Builds a plain ASCII parameter at sub-index 1. For this kind, size is both the character count
// and the wire byte count, because WireBytes only converts PackedAscii. The numeric range stays at
// the defaults.
constexpr ParamDef Asc(std::string_view name, uint16_t number, uint8_t chars, Access access) {
  ParamDef p;
  p.name = name;
  p.number = number;
  p.subIndex = 1;
  p.kind = ParamKind::Ascii;
  p.size = chars;
  p.access = access;
  return p;
}

// Data that only the universal commands carry.
constexpr ParamDef Uni(std::string_view name, ParamKind kind, uint8_t size, double max = 255) {
  // Universal entries keep number 0 and sub-index 0. FindParam(number, subIndex) therefore never
  // returns them, and they are reached only by name.
  ParamDef p;
  p.name = name;
  p.kind = kind;
  p.size = size;
  p.access = Access::None;
  // Float data such as flow_percent_range keeps the open default range. Every other kind gets
  // 0..max, where max defaults to 255 for one byte; the 3-byte fields pass 0xFFFFFF and
  // hardware_revision is capped at 31.
  if (kind != ParamKind::Float) {
    p.min = 0;
    p.max = max;
  }
  return p;
}

// Short aliases keep the table rows compact.
constexpr auto RW = Access::ReadWrite;
constexpr auto RO = Access::ReadOnly;
constexpr auto SV = Access::Service;
constexpr auto AD = Access::Admin;

// Table order matters. Both lookups scan linearly and return the first match, and the header
// documents Values() as listing parameters in table order. Numbers are not sorted (10375 precedes
// 10373), so no binary search may be used on this array.
constexpr ParamDef kParams[] = {
    // Universal data.
    Uni("device_status", ParamKind::BitEnum, 1),
    Uni("manufacturer_id", ParamKind::Enum, 1),
    Uni("device_type", ParamKind::Enum, 1),
    Uni("request_preambles", ParamKind::Unsigned, 1),
    Uni("universal_revision", ParamKind::Unsigned, 1),
    Uni("transmitter_revision", ParamKind::Unsigned, 1),
    Uni("software_revision", ParamKind::Unsigned, 1),
    Uni("hardware_revision", ParamKind::Unsigned, 1, 31),
    Uni("physical_signaling_code", ParamKind::Enum, 1, 7),
    Uni("device_flags", ParamKind::BitEnum, 1),
    Uni("device_id", ParamKind::Unsigned, 3, 0xFFFFFF),
    Uni("polling_address", ParamKind::Unsigned, 1, 15),
    Uni("tag", ParamKind::PackedAscii, 8),
    Uni("message", ParamKind::PackedAscii, 32),
    Uni("descriptor", ParamKind::PackedAscii, 16),
    Uni("date", ParamKind::Date, 3),
    Uni("final_assembly_number", ParamKind::Unsigned, 3, 0xFFFFFF),
    Uni("private_label_distributor", ParamKind::Enum, 1),
    Uni("transfer_function", ParamKind::Enum, 1),
    Uni("ALARMSELECTCODEDUMMY", ParamKind::Enum, 1),
    Uni("flow_percent_range", ParamKind::Float, 4),
    // Measured values.
    Flt("MEASVARMASSFLOW", 2153, AD),
    Flt("MEASVARVOLFLOW", 2154, AD),
    Flt("MEASVARDENSITY", 2156, AD),
    // System units.
    Enm("SYSUNITMASSFLOW", 7268, RW, k023),
    Enm("SYSUNITMASS", 7269, RW, k05),
    Enm("SYSUNITVOLFLOW", 7270, RW, k083),
    Enm("SYSUNITVOL", 7271, RW, k020),
    Enm("SYSUNITDENSITY", 7274, RW, k019),
    Enm("SYSUNITNOMINALDIAMETER", 7296, RW, k01),
    // Density.
    Flt("DENSITYPARASTDDENSITY", 8292, RW, 0, kOpen),
    // Local display.
    Enm("HMILANGUAGE", 10340, RW, k01),
    Flt("HMIDAMPING", 10342, RW, 0, 100),
    Flt("HMILCDCONTRAST", 10343, RW, 10, 100),
    Flt("HMIACCESSCODE", 10350, RW, 0, 9999),
    Flt("HMIPRIVATECODE", 10351, RW, 0, 9999),
    Enm("HMISTATELOCKING", 10352, RO, k03),
    Enm("HMITST", 10360, RW, k01),
    Enm("HMIASSIGNLINE", 10370, RW, kAssignLine),
    Flt("HMIHUNDREDPERCENTVAL", 10375, RW),
    Enm("HMIFORMAT", 10373, RW, k04),
    Enm("HMIASSIGNLINEADD", 10381, RW, kAssignLineAdd),
    Flt("HMIHUNDREDPERCENTVALADD", 10383, RW),
    Enm("HMIFORMATADD", 10382, RW, k04),
    Enm("HMIDISPLAYMODEADD", 10384, RW, k01),
    Enm("HMIASSIGNLINEINFO", 10389, RW, kAssignLineInfo),
    Flt("HMIHUNDREDPERCENTVALINFO", 10391, RW),
    Enm("HMIFORMATINFO", 10390, RW, k04),
    Enm("HMIDISPLAYMODEINFO", 10392, RW, k01),
    // Totalizer 1 (with the settings of both totalizers).
    Enm("TOTASSIGN1", 11364, RW, k02),
    Enm("TOTUNITVOL1", 11366, RW, k020),
    Enm("TOTUNITMASS1", 11365, RW, k05),
    Enm("TOTMODE1", 11368, RW, k02),
    Enm("TOTRST1", 11371, RW, k01),
    Flt("TOTSUM1", 11374, SV),
    Flt("TOTOVERFLOW1", 11375, SV),
    Flt("TOTSUMTOT1", 11376, AD),
    Enm("TOTALLRST", 11372, RW, k01),
    Enm("TOTALLFAILSAFEMODE", 11370, RW, k03),
    // Totalizer 2.
    Enm("TOTASSIGN2", 11620, RW, k02),
    Enm("TOTUNITVOL2", 11622, RW, k020),
    Enm("TOTUNITMASS2", 11621, RW, k05),
    Enm("TOTMODE2", 11624, RW, k02),
    Enm("TOTRST2", 11627, RW, k01),
    Flt("TOTSUM2", 11630, SV),
    Flt("TOTOVERFLOW2", 11631, SV),
    Flt("TOTSUMTOT2", 11632, AD),
    // Current output.
    Enm("CURROUTPASSIGN", 24676, RW, k02),
    Enm("CURROUTPSPAN", 24677, AD, k0),
    Flt("CURROUTPASSIGNEDVAL04MA", 24678, RW),
    Flt("CURROUTPASSIGNEDVAL20MA", 24679, RW),
    Enm("CURROUTPMEASURINGMODE", 24680, RW, k01),
    Flt("CURROUTPTIMECONST", 24681, RW, 0, 100),
    Enm("CURROUTPFAILSAFEMODE", 24682, RW, k02),
    Flt("CURROUTPNOMINALCURR", 24683, AD, 0, 22),
    Enm("CURROUTPSIMMODE", 24684, RW, k01),
    Flt("CURROUTPSIMVAL", 24685, RW, 4, 22),
    Enm("CURROUTPADJSEL", 24686, RW, k02),
    Flt("CURROUTPADJVAL", 24687, RW, 4, 22),
    // Pulse, frequency and status output.
    Enm("PULSEFREQOUTPOPERATIONMODE", 17508, RW, k02),
    Enm("FREQOUTPASSIGN", 17509, RW, k02),
    Flt("FREQOUTPSTARTFREQ", 17510, RW, 0, 10000),
    Flt("FREQOUTPENDFREQ", 17511, RW, 500, 10000),
    Flt("FREQOUTPSTARTVAL", 17512, RW),
    Flt("FREQOUTPENDVAL", 17513, RW),
    Enm("FREQOUTPMEASURINGMODE", 17514, RW, k01),
    Enm("FREQOUTPSIGNAL", 17515, RW, k01),
    Flt("FREQOUTPTIMECONST", 17516, RW, 0, 100),
    Enm("FREQOUTPFAILSAFEMODE", 17517, RW, k03),
    Flt("FREQOUTPFAILSAFEVAL", 17518, RW, 0, 12500),
    Enm("PULSEOUTPASSIGN", 17528, RW, k02),
    Flt("PULSEOUTPVAL", 17529, RW, 0, kOpen),
    Flt("PULSEOUTPWIDTH", 17530, RW, 0.01, 10),
    Flt("PULSEOUTPMAXFREQ", 17531, RW, 0, 50),
    Enm("PULSEOUTPMEASURINGMODE", 17532, RW, k01),
    Enm("PULSEOUTPSIGNAL", 17533, RW, k01),
    Enm("PULSEOUTPFAILSAFEMODE", 17535, RW, k02),
    Enm("STATEOUTPASSIGN", 17548, RW, k010),
    Flt("STATEOUTPONVAL", 17549, RW),
    Flt("STATEOUTPPICKUPDELAY", 17550, RW, 0, 100),
    Flt("STATEOUTPDROPOUTDELAY", 17552, RW, 0, 100),
    Enm("STATEOUTPTOTMEASURINGMODE", 17558, RW, k01),
    Flt("STATEOUTPTIMECONST", 17554, RW, 0, 100),
    Flt("FREQOUTPNOMINALVAL", 17519, AD, 0, 12500),
    Enm("FREQOUTPSIMMODE", 17520, RW, k01),
    Flt("FREQOUTPSIMVAL", 17521, RW, 0, 12500),
    Flt("PULSEOUTPNOMINALVAL", 17536, AD, 0, 50),
    Enm("PULSEOUTPSIMMODE", 17537, RW, k01),
    Flt("PULSEOUTPSIMVAL", 17538, RW, 0, 10000),
    Enm("STATEOUTPNOMINALSTATE", 17555, AD, k01),
    Enm("STATEOUTPSIMSWITCHPOINT", 17556, RW, k01),
    Enm("STATEOUTPSIMVAL", 17557, RW, k01),
    // Switch points of the limit assignments (sub-indexes 2, 30, 31).
    Flt("STATEOUTPONVAL2", 17549, RW, -kOpen, kOpen, 2),
    Flt("STATEOUTPOFFVAL2", 17551, RW, -kOpen, kOpen, 2),
    Flt("STATEOUTPONVAL30", 17549, RW, -kOpen, kOpen, 30),
    Flt("STATEOUTPOFFVAL30", 17551, RW, -kOpen, kOpen, 30),
    Flt("STATEOUTPONVAL31", 17549, RW, -kOpen, kOpen, 31),
    Flt("STATEOUTPOFFVAL31", 17551, RW, -kOpen, kOpen, 31),
    // HART communication.
    Asc("COMMHARTTAGNAME", 21604, 8, RW),
    Asc("COMMHARTTAGDESCRIPTION", 21605, 16, RW),
    Flt("COMMHARTBUSADDRESS", 21606, RW, 0, 15),
    Enm("COMMHARTWRITEPROTECT", 21607, AD, k01),
    Asc("COMMHARTMANUFACTID", 21609, 16, AD),
    Asc("COMMHARTDEVICEID", 21610, 16, AD),
    // Process parameters.
    Enm("PROCPARAASSIGNLOWFLOW", 22628, RW, k02),
    Flt("PROCPARALOWFLOWCUTON", 22629, RW, 0, kOpen),
    Flt("PROCPARALOWFLOWCUTONMASSF", 22642, RW, 0, kOpen),
    Flt("PROCPARALOWFLOWCUTHYST", 22630, RW, 0, 100),
    Enm("PROCPARAEPD", 22631, RW, k01),
    Flt("PROCPARAEPDEMPTYADJUST", 22634, RW, 0.0001, 10000),
    Flt("PROCPARAEPDFULLADJUST", 22635, RW, 0.0001, 10000),
    Flt("PROCPARAEPDRESPONSETIME", 22633, RW, 1, 60),
    Enm("PROCPARAEPDADJ", 22632, RW, k02),
    // System parameters.
    Enm("SYSPARAINSTALLEDDIRECTION", 23652, RW, k01),
    Flt("SYSPARASYSTEMDAMPING", 23655, RW, 0, 15),
    Enm("SYSPARAPOSITIVEZERORETURN", 23654, RW, k01),
    Enm("SYSPARAINTEGRATIONTIME", 23656, RW, k01),
    Flt("SYSPARAOPTIONS", 23657, RW, 0, kOpen),
    // Sensor data.
    Flt("SENSPARACALFACTORPOSITIVE", 16484, SV, 0.5, 2),
    Flt("SENSPARACALFACTORNEGATIVE", 16485, SV, 0.5, 2),
    Flt("SENSPARAZEROPOINT", 16486, SV, -1000, 1000),
    Enm("SENSPARANOMINALDIAMETERMM", 16487, SV, k021),
    Enm("SENSPARANOMINALDIAMETERINCH", 16488, SV, k021),
    Flt("SENSPARAREALDIAMETER", 16489, RW, 0, kOpen),
    Flt("SENSPARAMEASURINGPERIOD", 16490, SV, 0, 1000),
    Flt("SENSPARASHOT", 16493, SV, 0, 100),
    Enm("SENSPARAEPD", 16491, SV, k01),
    // Amplifier.
    Flt("AMPPARAMGAIN", 25709, RW, 12, 15),
    Flt("AMPPARAACTCOILCURRENT", 25710, RW, 11000, 12000),
    Flt("AMPPARATOLCOILCURRENT", 25711, RW, 0.1, 5),
    Flt("AMPPARASELFCHKREPETITION", 25712, RW, 0, 3600),
    Flt("AMPPARATOLCORRFACTOR", 25713, RW, 0.1, 5),
    // Supervision.
    Enm("SUPERVISIONASSIGNSYSERROR", 28774, RW, k027),
    Enm("SUPERVISIONCATEGORYSYSERROR", 28775, RW, k01),
    Enm("SUPERVISIONASSIGNPROCERROR", 28776, RW, k03),
    Enm("SUPERVISIONCATEGORYPROCERROR", 28777, RW, k01),
    Enm("SUPERVISIONRECEIPTFAILURE", 28778, RW, k01),
    Flt("SUPERVISIONALARMDELAY", 28779, RW, 0, 100),
    Enm("SUPERVISIONSIMFAILSAFEMODE", 28781, RW, k01),
    Enm("SUPERVISIONSIMMEASVAR", 28782, RW, k02),
    Flt("SUPERVISIONSIMVAL", 28783, RW),
    Flt("SUPERVISIONSIMMASSVAL", 28787, RW),
    Enm("SUPERVISIONRST", 28785, RW, kSystemReset),
    Enm("SUPERVISIONRSTFCTBLOCKFAILURE", 28786, RW, kBlockReset),
    // Version information.
    Asc("VERSIONINFODEVICENAME", 29796, 16, RW),
    Flt("VERSIONINFODEVICEFAMILY", 29797, RW, 0, 1000),
    Flt("VERSIONINFODEVICETYPE", 29798, RW, 0, 1000),
    Asc("VERSIONINFODEVICEPRODID", 29799, 16, SV),
    Asc("VERSIONINFOSENSTYPE", 29800, 16, AD),
    Asc("VERSIONINFOSENSHWREV", 29801, 16, SV),
    Asc("VERSIONINFOSENSHWID", 29802, 16, AD),
    Asc("VERSIONINFOSENSPRODID", 29803, 16, AD),
    Asc("VERSIONINFOSENSDATSWREV", 29804, 16, SV),
    Asc("VERSIONINFOAMPHWREV", 29806, 16, SV),
    Asc("VERSIONINFOAMPHWID", 29807, 16, RW),
    Asc("VERSIONINFOAMPSWREV", 29808, 16, AD),
    Asc("VERSIONINFOAMPSWID", 29809, 16, AD),
    Asc("VERSIONINFOAMPPRODID", 29810, 16, RW),
    Enm("VERSIONINFOINPOUTPTYPE", 29826, AD, k011),
    Asc("VERSIONINFOINPOUTPHWREV", 29827, 16, SV),
    Asc("VERSIONINFOINPOUTPHWID", 29828, 16, RW),
    Asc("VERSIONINFOINPOUTPSWREV", 29829, 16, AD),
    Asc("VERSIONINFOINPOUTPSWID", 29830, 16, AD),
    Asc("VERSIONINFOINPOUTPPRODID", 29831, 16, RW),
    Asc("VERSIONINFOTRANSMDATSWREV", 29811, 16, SV),
};

}  // namespace

// Only PackedAscii differs from size: its byte count is what hart::PackedAsciiBytes gives for size
// characters. For every other kind, including the 3-byte Date and the 3-byte device_id, size
// already counts bytes.
int ParamDef::WireBytes() const {
  return kind == ParamKind::PackedAscii ? hart::PackedAsciiBytes(size) : size;
}

// The span views the static array, so ParamDef pointers taken from it remain valid for as long as
// the program runs.
std::span<const ParamDef> ParamTable() {
  return kParams;
}

// Exact, case-sensitive comparison in table order. Returns nullptr for an unknown name, and
// universal entries are found this way even though they carry no number.
const ParamDef* FindParam(std::string_view name) {
  const auto it = std::find_if(std::begin(kParams), std::end(kParams),
                               [&](const ParamDef& p) { return p.name == name; });
  return it == std::end(kParams) ? nullptr : &*it;
}

const ParamDef* FindParam(uint16_t number, uint8_t subIndex) {
  // Rejecting 0 up front matters: every universal entry has number 0 and sub-index 0. Without this
  // check, a request for 0/0 would match device_status, the first row.
  if (number == 0) return nullptr;
  // Both number and sub-index must match. For example, 17549 with sub-index 30 yields
  // STATEOUTPONVAL30, 17549 with sub-index 1 yields STATEOUTPONVAL, and 17549 with sub-index 3
  // yields nullptr.
  const auto it = std::find_if(std::begin(kParams), std::end(kParams), [&](const ParamDef& p) {
    return p.number == number && p.subIndex == subIndex;
  });
  // nullptr means no row has this number and sub-index pair.
  return it == std::end(kParams) ? nullptr : &*it;
}

}  // namespace sim
