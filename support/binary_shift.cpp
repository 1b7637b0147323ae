/*
 * Shifts Byte, Integer and Long variants logically on their unsigned bit patterns and cuts each
 * result back to the kind's width. A negative count goes to the opposite helper, and a count at or
 * past the width gives 0. IsNaNOrInfinite tests the double's exponent field.
 */
#include "support/binary_shift.h"

#include <bit>
#include <cstdint>

#include "host/call.h"

namespace dd {

using gdx::Variant;
using gdx::VarKind;

namespace {

[[noreturn]] void WrongType(const wchar_t* source) {
  host::Raise(gdx::E_INVALIDARG, source, L"wrong data type");
}

// Shifts of a count taken as a non-negative magnitude; `count` > 0 here.
Variant Right(const Variant& v, int32_t count) {
  switch (v.kind()) {
    case VarKind::Byte:
      return Variant::FromByte(count < 8 ? static_cast<uint8_t>(v.byte_value() >> count) : 0);
    case VarKind::Integer: {
      if (count >= 16) return Variant::FromInteger(0);
      // -2 (0xFFFE) shifted right by 1 gives 0x7FFF, 32767, not -1.
      auto bits = static_cast<uint16_t>(v.integer_value());
      return Variant::FromInteger(static_cast<int16_t>(bits >> count));
    }
    case VarKind::Long: {
      // Shifting a 32-bit value by 32 or more is undefined in C++, so such counts return 0 before
      // any shift.
      if (count >= 32) return Variant::FromLong(0);
      auto bits = static_cast<uint32_t>(v.long_value());
      return Variant::FromLong(static_cast<int32_t>(bits >> count));
    }
    default:
      WrongType(L"BinaryShift.RShift");
  }
}

Variant Left(const Variant& v, int32_t count) {
  switch (v.kind()) {
    case VarKind::Byte:
      return Variant::FromByte(count < 8 ? static_cast<uint8_t>(v.byte_value() << count) : 0);
    case VarKind::Integer: {
      if (count >= 16) return Variant::FromInteger(0);
      // Bits past 16 are dropped: 0x4000 shifted left by 1 gives 0x8000, read back as -32768.
      auto bits = static_cast<uint16_t>(static_cast<uint16_t>(v.integer_value()) << count);
      return Variant::FromInteger(static_cast<int16_t>(bits));
    }
    case VarKind::Long: {
      if (count >= 32) return Variant::FromInteger(0);  // an Integer 0, as the routine has it
      auto bits = static_cast<uint32_t>(v.long_value()) << count;
      return Variant::FromLong(static_cast<int32_t>(bits));
    }
    default:
      WrongType(L"BinaryShift.LShift");
  }
}

}  // namespace

Variant RShift(const Variant& value, int32_t count) {
  if (count == 0) return value;
  // -INT32_MIN does not fit in int32_t, so INT32_MAX is used instead; a count that large gives 0
  // for all three kinds.
  if (count < 0) return count == INT32_MIN ? Left(value, INT32_MAX) : Left(value, -count);
  return Right(value, count);
}

Variant LShift(const Variant& value, int32_t count) {
  if (count == 0) return value;
  if (count < 0) return count == INT32_MIN ? Right(value, INT32_MAX) : Right(value, -count);
  return Left(value, count);
}

bool IsNaNOrInfinite(double value) {
  auto high = static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32);
  return (high & 0x7FF00000u) == 0x7FF00000u;
}

}  // namespace dd
