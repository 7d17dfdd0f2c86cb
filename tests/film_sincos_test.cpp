#include "camera_film_trans/film_sincos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "camera_film_trans/float_bits.h"

namespace {

using filmtrans::bitsOf;
using filmtrans::floatFromBits;
using filmtrans::SinCosPath;

::testing::AssertionResult sameFloat(const char* what, std::uint32_t expected, float actual) {
    if (bitsOf(actual) == expected) {
        return ::testing::AssertionSuccess();
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: expected 0x%08X (%a), got 0x%08X (%a)", what,
                  static_cast<unsigned>(expected), static_cast<double>(floatFromBits(expected)),
                  static_cast<unsigned>(bitsOf(actual)), static_cast<double>(actual));
    return ::testing::AssertionFailure() << buf;
}

struct Case {
    const char* what;
    std::uint32_t angle;
    std::uint32_t sin;
    std::uint32_t cos;
    bool hard;  // the fast evaluation cannot round one of the two results
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

// Expected bits: MPFR's mpfr_sin_cos at 24 bits, rounded to nearest, in the
// exponent range of float with mpfr_subnormalize (the correctly rounded
// floats). The hard cases come from the exhaustive verifier's list.
const Case kCases[] = {
    {"zero", 0x00000000U, 0x00000000U, 0x3F800000U, false},
    {"negative zero keeps its sign in the sine", 0x80000000U, 0x80000000U, 0x3F800000U, false},
    {"smallest subnormal", 0x00000001U, 0x00000001U, 0x3F800000U, false},
    {"negative smallest subnormal", 0x80000001U, 0x80000001U, 0x3F800000U, false},
    {"largest subnormal", 0x007FFFFFU, 0x007FFFFFU, 0x3F800000U, false},
    {"smallest normal", 0x00800000U, 0x00800000U, 0x3F800000U, false},
    {"2^-20", 0x35800000U, 0x35800000U, 0x3F800000U, false},
    {"rotation threshold 1e-6", 0x358637BDU, 0x358637BDU, 0x3F800000U, false},
    {"2^-12, cosine just above the midpoint below 1", 0x39800000U, 0x39800000U, 0x3F800000U, true},
    {"-2^-12", 0xB9800000U, 0xB9800000U, 0x3F800000U, true},
    {"last angle without reduction", 0x3F47FFFFU, 0x3F344452U, 0x3F35C4C9U, false},
    {"first reduced angle", 0x3F480000U, 0x3F344452U, 0x3F35C4C8U, false},
    {"pi/4", 0x3F490FDBU, 0x3F3504F3U, 0x3F3504F3U, false},
    {"pi/2", 0x3FC90FDBU, 0x3F800000U, 0xB33BBD2EU, false},
    {"pi", 0x40490FDBU, 0xB3BBBD2EU, 0xBF800000U, false},
    {"3pi/2", 0x4096CBE4U, 0xBF800000U, 0x324CDE2EU, false},
    {"2pi", 0x40C90FDBU, 0x343BBD2EU, 0x3F800000U, false},
    {"one half", 0x3F000000U, 0x3EF57744U, 0x3F60A940U, false},
    {"minus one", 0xBF800000U, 0xBF576AA4U, 0x3F0A5140U, false},
    {"seven", 0x40E00000U, 0x3F283046U, 0x3F40FFBDU, false},
    {"one hundred", 0x42C80000U, 0xBF01A12EU, 0x3F5CC0EEU, false},
    {"one million", 0x49742400U, 0xBEB33259U, 0x3F6FCEFDU, false},
    {"2^100", 0x71800000U, 0xBF5F476DU, 0x3EFA75A0U, false},
    {"2^127", 0x7F000000U, 0x3F1F9631U, 0x3F482B8FU, false},
    {"FLT_MAX", 0x7F7FFFFFU, 0xBF0599B3U, 0x3F5A5F96U, false},
    {"-FLT_MAX", 0xFF7FFFFFU, 0x3F0599B3U, 0x3F5A5F96U, false},
    {"closest float to a multiple of pi/2", 0x6F79BE45U, 0x3F800000U, 0xB0DDEEA9U, false},
    {"hard: closest result to a midpoint", 0x6115CB11U, 0xBE7CC1E1U, 0x3F78142FU, true},
    {"hard: 0x3F8626A5", 0x3F8626A5U, 0x3F5DCFE5U, 0x3EFF9EB8U, true},
    {"hard: 0x3FA0FA4E", 0x3FA0FA4EU, 0x3F738CB1U, 0x3E9DBA98U, true},
    {"hard: 0x40E70813", 0x40E70813U, 0x3F4E3679U, 0x3F17B2B0U, true},
    {"hard: 0x3E5FA70E, unreduced", 0x3E5FA70EU, 0x3E5DE0EEU, 0x3F79EB10U, true},
    {"hard: -0x401F2100", 0xC01F2100U, 0xBF1BFC6FU, 0xBF4AFD10U, true},
    {"hard: 0x7F58CAD9, huge", 0x7F58CAD9U, 0xBF315ECFU, 0x3F3898A1U, true},
};

class CorrectlyRounded : public ::testing::TestWithParam<Case> {};

TEST_P(CorrectlyRounded, BothResultsEqualTheCorrectlyRoundedFloats) {
    const Case& c = GetParam();
    const filmtrans::SinCos sc = filmtrans::sinCosRounded(floatFromBits(c.angle));
    EXPECT_TRUE(sameFloat("sin", c.sin, sc.sin));
    EXPECT_TRUE(sameFloat("cos", c.cos, sc.cos));
}

TEST_P(CorrectlyRounded, HardCasesAreSettledByThePreciseEvaluationAndOthersByTheFastOne) {
    const Case& c = GetParam();
    const filmtrans::SinCosTrace tr = filmtrans::sinCosRoundedTraced(floatFromBits(c.angle));
    EXPECT_NE(tr.sinPath, SinCosPath::Unresolved);
    EXPECT_NE(tr.cosPath, SinCosPath::Unresolved);
    const bool precise = tr.sinPath == SinCosPath::Precise || tr.cosPath == SinCosPath::Precise;
    EXPECT_EQ(c.hard, precise);
    EXPECT_TRUE(sameFloat("traced sin", c.sin, tr.value.sin));
    EXPECT_TRUE(sameFloat("traced cos", c.cos, tr.value.cos));
}

INSTANTIATE_TEST_SUITE_P(SinCos, CorrectlyRounded, ::testing::ValuesIn(kCases));

TEST(SinCosRounded, NaNAndInfinitiesGiveNaNForBoth) {
    for (const std::uint32_t b : {0x7F800000U, 0xFF800000U, 0x7FC00000U, 0xFFC00000U, 0x7F800001U,
                                  0x7FFFFFFFU, 0xFFFFFFFFU}) {
        SCOPED_TRACE(std::to_string(b));
        const filmtrans::SinCosTrace tr = filmtrans::sinCosRoundedTraced(floatFromBits(b));
        EXPECT_NE(tr.value.sin, tr.value.sin);
        EXPECT_NE(tr.value.cos, tr.value.cos);
        EXPECT_EQ(tr.sinPath, SinCosPath::Special);
        EXPECT_EQ(tr.cosPath, SinCosPath::Special);
    }
}

// Below 2^-12 the sine rounds to the angle itself and the cosine to 1:
// x^2/6 and x^2/2 stay below half an ulp of x and of 1. Every exponent down to
// the subnormals, with varied significands.
TEST(SinCosRounded, TinyAnglesGiveTheAngleAndOne) {
    const std::uint32_t limit = bitsOf(0x1p-12F);
    for (std::uint32_t b = 1; b < limit; b += 997) {
        for (const std::uint32_t sign : {0U, 0x80000000U}) {
            const float x = floatFromBits(b | sign);
            const filmtrans::SinCos sc = filmtrans::sinCosRounded(x);
            ASSERT_TRUE(sameFloat("sin", b | sign, sc.sin)) << "angle " << x;
            ASSERT_TRUE(sameFloat("cos", 0x3F800000U, sc.cos)) << "angle " << x;
        }
    }
}

// Sine odd and cosine even, bit for bit, over every exponent: the reduction
// works on the magnitude, so a sign slip anywhere shows up here.
TEST(SinCosRounded, SineIsOddAndCosineIsEven) {
    for (std::uint32_t b = 0; b < 0x7F800000U; b += 65521) {
        const filmtrans::SinCos pos = filmtrans::sinCosRounded(floatFromBits(b));
        const filmtrans::SinCos neg = filmtrans::sinCosRounded(floatFromBits(b | 0x80000000U));
        ASSERT_EQ(bitsOf(pos.sin) ^ 0x80000000U, bitsOf(neg.sin)) << "angle bits " << b;
        ASSERT_EQ(bitsOf(pos.cos), bitsOf(neg.cos)) << "angle bits " << b;
    }
}

// |sin| and |cos| never exceed 1 and sin^2 + cos^2 stays within the two
// roundings of 1, for angles of every size: a wrong quadrant or a bad reduced
// argument breaks one of the two.
TEST(SinCosRounded, ResultsLieOnTheUnitCircle) {
    for (std::uint32_t b = 0x3F000000U; b < 0x7F800000U; b += 40009) {
        const filmtrans::SinCos sc = filmtrans::sinCosRounded(floatFromBits(b));
        const double s = sc.sin;
        const double c = sc.cos;
        ASSERT_LE(s * s, 1.0);
        ASSERT_LE(c * c, 1.0);
        ASSERT_NEAR(s * s + c * c, 1.0, 0x1p-22) << "angle bits " << b;
    }
}

}  // namespace
