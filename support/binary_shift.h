// Generic numeric routines: logical bit shifts of integer variants, and a test for
// non-finite doubles.
#pragma once

#include <gdx/platform.h>

namespace dd {

// Shift the Byte, Integer or Long in `value` by `count` bits (a negative count shifts the other
// way). A count of 0 returns the value unchanged, whatever its kind; any other kind raises
// E_INVALIDARG ("wrong data type", source "BinaryShift.RShift" / "BinaryShift.LShift").
gdx::Variant RShift(const gdx::Variant& value, int32_t count);
gdx::Variant LShift(const gdx::Variant& value, int32_t count);

// True for infinities and NaNs: all exponent bits of the double are set.
bool IsNaNOrInfinite(double value);

}  // namespace dd
