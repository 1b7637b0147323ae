// The declarative entry of one variable item. One routine (ComputeVariable) reads an entry and
// writes the host operations in the fixed attribute order; the validity routine applies the
// entry's rule, the very same Cond object the attribute routine applies.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "model/condition.h"
#include "model/table.h"

namespace dd {

// Order in which the attribute groups are written.
//  Device: validity, class, label, handling, unit, actions, type, formats and range, entries.
//  Universal (universal HART and generator items): help, label, handling, class, unit, type,
//  formats and range, entries, actions. Neither touches validity unless the entry has a rule.
enum class Style : uint8_t { Device, Universal };

enum class TypeCode : int32_t {
  Float = 0,
  Signed = 2,
  Unsigned = 3,
  Enumerated = 4,
  BitEnumerated = 5,
  Index = 6,
  Ascii = 7,
  PackedAscii = 8,
  Date = 11,
};

enum class ValidityRule : uint8_t {
  None,    // validity is left to the host
  Always,  // set to true
  Rule,    // set to true, then to the value of `rule`
};

enum class Handling : uint8_t {
  None,          // handling is left to the host
  R,             // read (index 1) only
  W,             // write (index 0) only
  RW,            // read, then write
  RWhen,         // read; and write as well while `handlingCond` holds (R; RW when ...)
  HeaderStatus,  // R, then W, while `handlingCond` holds; else the one flag `handlingIndex` picks
};

// A range limit, written as a Variant of the kind its constant calls for.
struct Limit {
  enum Kind : uint8_t { None, Integer, Long, Double };
  Kind kind = None;
  double value = 0;
};
constexpr Limit IntLimit(int16_t v) {
  return {Limit::Integer, static_cast<double>(v)};
}
constexpr Limit LongLimit(int32_t v) {
  return {Limit::Long, static_cast<double>(v)};
}
constexpr Limit DoubleLimit(double v) {
  return {Limit::Double, v};
}

struct EnumEntry {
  int32_t code;
  Text description;
  Text help = L"";
  const Cond* when = nullptr;  // added only while this holds
  // True when the entry is added under the same test as the entry before it (one
  // conditional group, one evaluation of `when`); false starts a test of its own. Only
  // SUPERVISIONASSIGNSYSERROR 1..15 use it. Groups matter for the EnumValueBound fold.
  bool sameTest = false;
};

// Entries whose texts are read, at each call, from a table variable's enumeration.
struct EnumCopy {
  std::wstring_view table;
  std::span<const int32_t> codes;
};

struct OutputClassDef {
  int16_t kind;
  bool flag0;
  bool flag1;
};

struct BitEntry {
  int32_t mask;
  Text description;
  uint32_t statusFlags = 0;  // bit i: status-class flag i
  std::span<const OutputClassDef> outputs = {};
};

// Bit entries whose texts are copied from a table variable (status class nothing).
struct BitCopy {
  std::wstring_view table;
  std::span<const int32_t> masks;
};

// Unit chosen from other variables' values.
struct UnitChoice {
  int32_t code;               // value of the selector that picks this table
  std::wstring_view unitVar;  // unit-code variable indexing the table
  std::span<const std::wstring_view> table;
};
struct UnitSelector {
  const Cond* gate = nullptr;  // nothing more is read while this is false
  std::wstring_view selector;  // empty: choices[0] applies unconditionally
  std::span<const UnitChoice> choices;
};

enum class ActionList : uint8_t { PreEdit, PostEdit, PreRead, PostRead, PreWrite, PostWrite };
struct Action {
  ActionList list;
  std::wstring_view method;
};

struct VarDef {
  std::wstring_view name;
  Style style = Style::Device;
  ValidityRule validity = ValidityRule::None;
  const Cond* rule = nullptr;
  uint16_t classFlags = 0;  // bit i: class flag i
  Text label = nullptr;     // nullptr: not set
  Text help = nullptr;
  Handling handling = Handling::None;
  const Cond* handlingCond = nullptr;
  Text unit = nullptr;  // constant unit; nullptr: none
  const UnitSelector* unitSelector = nullptr;
  std::span<const Action> actions = {};
  TypeCode type = TypeCode::Float;
  int16_t size = 0;  // 0: Size not set
  Text displayFormat = nullptr;
  Text editFormat = nullptr;
  Limit min = {};
  Limit max = {};
  int32_t bound = 0;  // EnumValueBound or BitValueBound
  std::span<const EnumEntry> entries = {};
  const EnumCopy* enumCopy = nullptr;
  std::span<const BitEntry> bits = {};
  const BitCopy* bitCopy = nullptr;
  std::wstring_view indexedArray = {};  // index items: the array they select into
  // Added by B (universal/generator items); existing fields keep their meaning.
  // Handling::HeaderStatus: while `handlingCond` is false, exactly one handling flag is set, the
  // one whose index is the result of this test (1 when it holds, 0 when not).
  const Cond* handlingIndex = nullptr;
};

constexpr uint16_t Flags(std::initializer_list<int> indices) {
  uint16_t f = 0;
  for (int i : indices) f = static_cast<uint16_t>(f | (1u << i));
  return f;
}

}  // namespace dd
