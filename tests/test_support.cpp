// Bit shifts of integer variants and the non-finite test.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "host/call.h"
#include "support/binary_shift.h"

namespace {

using gdx::Variant;

// Cases are named after `what` in the test listing.
struct ShiftCase {
  const char* what;
  bool left;
  Variant value;
  int32_t count;
  Variant expected;
};

// Lets gtest print a parameter as its label alone, both in failure output and in the listing, in
// place of a dump of the Variant fields.
void PrintTo(const ShiftCase& c, std::ostream* os) {
  *os << c.what;
}

// Parameterised fixture: one GivesTheExpectedKindAndValue test is run for each ShiftCase in the
// Cases instantiation below.
class Shift : public testing::TestWithParam<ShiftCase> {};

TEST_P(Shift, GivesTheExpectedKindAndValue) {
  const ShiftCase& c = GetParam();
  // The direction comes from c.left alone, so each case exercises exactly one of the two routines,
  // with the count passed unchanged, negative ones included.
  Variant r = c.left ? dd::LShift(c.value, c.count) : dd::RShift(c.value, c.count);
  // The result's kind name is printed on failure, so a right value in the wrong kind can be told
  // apart from a wrong value.
  EXPECT_EQ(r, c.expected) << c.what << ": got kind " << gdx::VarKindName(r.kind());
}

// Right shifts fill with zeros within the width of the kind: Integer -1 is 0xFFFF, and shifted by
// 1 it gives 0x7FFF = 32767. A count of at least the width gives 0. Left shifts drop bits beyond
// the width: Integer 16384 is 0x4000, and shifted by 1 it gives 0x8000 = -32768; Byte 0x81 shifted
// by 1 gives 0x102, which keeps 0x02. A Long shifted left by 32 comes back as an Integer 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shift,
    testing::Values(
        ShiftCase{"R Integer -1 by 1", false, Variant::FromInteger(-1), 1,
                  Variant::FromInteger(32767)},
        ShiftCase{"R Integer -32768 by 15", false, Variant::FromInteger(-32768), 15,
                  Variant::FromInteger(1)},
        ShiftCase{"R Integer 3 by 1", false, Variant::FromInteger(3), 1, Variant::FromInteger(1)},
        ShiftCase{"R Long -1 by 1", false, Variant::FromLong(-1), 1, Variant::FromLong(2147483647)},
        ShiftCase{"R Long by 32", false, Variant::FromLong(-5), 32, Variant::FromLong(0)},
        ShiftCase{"R Integer by 16", false, Variant::FromInteger(-5), 16, Variant::FromInteger(0)},
        ShiftCase{"R Byte 0x80 by 7", false, Variant::FromByte(0x80), 7, Variant::FromByte(1)},
        ShiftCase{"R Byte by 8", false, Variant::FromByte(0xFF), 8, Variant::FromByte(0)},
        ShiftCase{"L Integer 1 by 15", true, Variant::FromInteger(1), 15,
                  Variant::FromInteger(-32768)},
        ShiftCase{"L Integer 16383 by 1", true, Variant::FromInteger(16383), 1,
                  Variant::FromInteger(32766)},
        ShiftCase{"L Integer 16384 by 1", true, Variant::FromInteger(16384), 1,
                  Variant::FromInteger(-32768)},
        ShiftCase{"L Byte 0x81 by 1", true, Variant::FromByte(0x81), 1, Variant::FromByte(0x02)},
        ShiftCase{"L Long 0x40000000 by 1", true, Variant::FromLong(0x40000000), 1,
                  Variant::FromLong(INT32_MIN)},
        ShiftCase{"L Long by 32 is an Integer 0", true, Variant::FromLong(7), 32,
                  Variant::FromInteger(0)},
        ShiftCase{"R by -2 is L by 2", false, Variant::FromInteger(3), -2,
                  Variant::FromInteger(12)},
        ShiftCase{"L by -2 is R by 2", true, Variant::FromInteger(12), -2, Variant::FromInteger(3)},
        ShiftCase{"count 0 keeps a string", false, Variant::FromString(L"x"), 0,
                  Variant::FromString(L"x")},
        ShiftCase{"count 0 keeps a double", true, Variant::FromDouble(1.5), 0,
                  Variant::FromDouble(1.5)}),
    [](const testing::TestParamInfo<ShiftCase>& info) {
      // Test names may hold only letters, digits and underscores, so every other character of the
      // label becomes '_'; for example "R Integer -1 by 1" becomes "R_Integer__1_by_1".
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// A string with a nonzero count is not shifted. The call throws host::Raised, and the error info
// names the routine that refused it.
TEST(Shift, OtherKindsRaiseWrongDataTypeNamingTheRoutine) {
  const std::pair<bool, const wchar_t*> cases[] = {{false, L"BinaryShift.RShift"},
                                                   {true, L"BinaryShift.LShift"}};
  for (auto [left, source] : cases) {
    // The error info is cleared first, so the check below sees this pass's error and not one left
    // by the previous pass.
    gdx::ClearErrorInfo();
    Variant s = Variant::FromString(L"abc");
    EXPECT_THROW(left ? dd::LShift(s, 1) : dd::RShift(s, 1), host::Raised);
    gdx::ErrorInfo info;
    // ASSERT, because the fields of info mean nothing when no error was recorded.
    ASSERT_TRUE(gdx::GetErrorInfo(&info));
    EXPECT_EQ(info.code, gdx::E_INVALIDARG);
    EXPECT_EQ(info.source, source);
    EXPECT_EQ(info.description, L"wrong data type");
  }
}

TEST(IsNaNOrInfinite, SeparatesNonFiniteFromFinite) {
  using L = std::numeric_limits<double>;
  // Infinity and NaN are each tried with both signs, so a test that looked at the sign bit would
  // fail here.
  for (double v : {L::infinity(), -L::infinity(), L::quiet_NaN(), -L::quiet_NaN()})
    EXPECT_TRUE(dd::IsNaNOrInfinite(v)) << v;
  // denorm_min and max are the finite extremes: the smallest subnormal and the largest magnitude
  // must not be taken for non-finite values.
  for (double v : {0.0, -0.0, L::max(), -L::max(), L::denorm_min(), 1.0})
    EXPECT_FALSE(dd::IsNaNOrInfinite(v)) << v;
}

}  // namespace
